// The sample game a person walks through, run by the vdl executable in a window: its first
// picture against a stored reference, a scripted walk from the first spawn point through the
// door, a demo of a walk that plays back to the walk's last picture, and a second client over
// UDP that the first one sees in its snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include "tests/e2e/media/screenshot_picture.h"
#include "tests/fixtures/fake_client.h"
#include "tests/fixtures/gametree.h"
#include "tests/fixtures/net_peer.h"
#include "tests/fixtures/sample/sample_dir.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fixtures/udp_client.h"

namespace {

using fixtures::Root;

// The stored picture of the level's first frame, at a quarter of the window's size.
// VDL_WRITE_REFERENCE=1 makes the test write it from this run instead of comparing with it:
//   VDL_WRITE_REFERENCE=1 xvfb-run -a ./build/x86/tests/test_e2e --gtest_filter='*ReferencePicture*'
const char *const kReferencePicture = VDL_E2E_MEDIA_DIR "/sample_level_ref.tga";
constexpr int kShrink = 4;

// Two pictures of one frame drawn by different Mesa versions differ in the last bits of their
// shading and filtering, and in which pixels an edge covers; averaged over 4 x 4 blocks that
// stays within a level or two (nearest instead of trilinear filtering, or compressed textures,
// give a mean near 1 and no block far off). A real fault moves whole surfaces: a flipped
// lightmap gives a mean of 42, swapped red and blue in the texture loader 18, another texture on
// the door puts 6% of the blocks far off.
constexpr double kMaxMeanDifference = 3.0;
constexpr int kFarOff = 40;
constexpr double kMaxShareFarOff = 0.02;

void ExpectAlike(const fixtures::Picture &a, const fixtures::Picture &b, const std::string &what) {
  ASSERT_EQ(a.width, b.width) << what;
  ASSERT_EQ(a.height, b.height) << what;
  const fixtures::PictureDifference d = fixtures::ComparePictures(a, b, kFarOff);
  EXPECT_LE(d.meanAbsolute, kMaxMeanDifference) << what << ": far off in " << d.fractionOver * 100 << "% of blocks";
  EXPECT_LE(d.fractionOver, kMaxShareFarOff) << what << ": mean difference " << d.meanAbsolute;
}

// Compares with the stored quarter-size picture, or writes it with VDL_WRITE_REFERENCE=1.
void CompareWithReference(const fixtures::Picture &small, const std::string &reference, const std::string &what) {
  if (getenv("VDL_WRITE_REFERENCE")) {
    ASSERT_TRUE(fixtures::WriteTgaPicture(reference, small));
    GTEST_SKIP() << "wrote " << reference;
  }
  fixtures::Picture stored;
  std::string error;
  ASSERT_TRUE(fixtures::ReadTgaPicture(reference, &stored, &error)) << error;
  ExpectAlike(small, stored, what);
}

// The sum of a channel (-1: of all three) over the pixels x0..x1-1, y0..y1-1.
int RegionSum(const fixtures::Picture &p, int x0, int y0, int x1, int y1, int channel) {
  int sum = 0;
  for (int y = y0; y < y1; y++) {
    for (int x = x0; x < x1; x++) {
      for (int c = 0; c < 3; c++) sum += channel < 0 || channel == c ? p.at(x, y)[c] : 0;
    }
  }
  return sum;
}

// A screenshot of the window, made small.
fixtures::Picture Shot(const std::string &path) {
  fixtures::Picture p;
  std::string error;
  EXPECT_TRUE(fixtures::ReadTgaPicture(path, &p, &error)) << error;
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 480);
  if (p.width % kShrink || p.height % kShrink) return p;
  return fixtures::BlockAverage(p, kShrink);
}

// Where "where" put client n: false when it printed no such line.
bool ClientPosition(const std::string &output, int client, int xyz[3]) {
  std::smatch found;
  const std::regex line("sample game: client " + std::to_string(client) + " at (-?[0-9]+) (-?[0-9]+) (-?[0-9]+)");
  if (!std::regex_search(output, found, line)) return false;
  for (int c = 0; c < 3; c++) xyz[c] = std::atoi(found[c + 1].str().c_str());
  return true;
}

// The yaw "where" gave client n, or -1.
int ClientYaw(const std::string &output, int client) {
  std::smatch found;
  const std::regex line("sample game: client " + std::to_string(client) + " at -?[0-9]+ -?[0-9]+ -?[0-9]+ facing (-?[0-9]+)");
  return std::regex_search(output, found, line) ? std::atoi(found[1].str().c_str()) : -1;
}

// A remote console command from `from` to the engine at `port`; what it printed (empty when
// nothing answered).
std::string Rcon(const fixtures::UdpPeer &from, int port, const std::string &command) {
  from.sendTo(port, fixtures::OutOfBand("rcon sample " + command));
  std::string all;
  for (std::string got = from.receive(1000); !got.empty(); got = from.receive(200)) all += got;
  return all;
}

// Sends the command over the remote console until what it prints shows `shows` (10 s at most).
void RconUntil(const fixtures::UdpPeer &from, int port, const std::string &command, const std::string &shows) {
  for (int i = 0; i < 100 && Rcon(from, port, command).find(shows) == std::string::npos; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Waits for a screenshot the engine writes (10 s at most), and for it to be written whole.
void AwaitShot(const std::string &path) {
  for (int i = 0; i < 100 && !std::filesystem::exists(path); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

std::string Args(const fixtures::GameTree &tree, int port) {
  return "+set fs_basepath '" + tree.root(Root::Base) + "' +set fs_homepath '" + tree.root(Root::Home) +
         "' +set net_ip 127.0.0.1 +set net_port " + std::to_string(port) +
         " +set r_fullscreen 0 +set r_mode 3 +set developer 1 +set cl_motd 0"
         // Printed lines would otherwise show over the game for a while, differently in each run.
         " +set con_notifytime -1"
         // Windows of tests running beside take the focus; scripts count frames at full pace.
         " +set com_maxfpsUnfocused 0"
         // A test beside moving the pointer must not turn this view (the mouse test sets it back).
         " +set in_mouse 0";
}

class VdlSampleLevel : public ::testing::Test {
 public:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(fixtures::writeSampleGame(tree.root(Root::Base)));
  }
  // Runs the sample level with the script as a configuration file executed after the map.
  fixtures::ProgramResult playLevel(const std::string &script, int port) {
    tree.file(Root::Home, "basex3", "script.cfg", script);
    return fixtures::runVdlWithin(120, Args(tree, port) + " +map " + fixtures::kSampleLevel + " +exec script.cfg",
                                  tree.root(Root::Home));
  }
  // Runs the engine (net_port `port`) with args on a thread until `done` holds, then has it run
  // finish.cfg over rcon from port + 1 and waits for it to leave. The sample client game takes
  // its screenshot by queueing a command, which a script's pending "quit" would come before.
  fixtures::ProgramResult playUntil(const std::string &args, int port, const std::function<bool()> &done,
                                    const std::string &finish) {
    tree.file(Root::Home, "basex3", "finish.cfg", finish);
    fixtures::ProgramResult r{-1, {}};
    std::atomic<bool> ended{false};
    std::thread engine([&] {
      r = fixtures::runVdlWithin(120, Args(tree, port) + " +set rconPassword sample " + args, tree.root(Root::Home));
      ended = true;
    });
    for (int i = 0; i < 2000 && !ended && !done(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fixtures::UdpPeer op(port + 1);
    for (bool answered = false; !ended && !answered;) {
      op.sendTo(port, fixtures::OutOfBand("rcon sample exec finish.cfg"));
      answered = !op.receive(1000).empty();
    }
    engine.join();
    return r;
  }
  std::function<bool()> exists(const std::string &path) {
    return [path] { return std::filesystem::exists(path); };
  }
  fixtures::GameTree tree;
};

// The first frame of the level, the player standing at the first spawn point facing the door,
// looks like the stored picture. The client game takes the screenshot once the player has stood
// still for a second: nothing in the view moves then.
TEST_F(VdlSampleLevel, TheFirstFrameLooksLikeTheReferencePicture) {
  const int port = fixtures::FreeUdpPorts(2);
  ASSERT_GT(port, 0);
  const std::string shot = tree.path(Root::Home, "basex3", "screenshots/level.tga");
  fixtures::ProgramResult r =
      playUntil(std::string("+set sample_shot level +map ") + fixtures::kSampleLevel, port, exists(shot), "imagelist\nquit\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("cgame: screenshot level at -512 0"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Wrote screenshots/level.tga"), std::string::npos) << r.output;
  // Every picture and sound the client, the renderer and the sound system ask for at start is
  // in the sample.
  EXPECT_EQ(r.output.find("Couldn't find image file"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("could not find"), std::string::npos) << r.output;
  // The floor's texture is a PNG, the door's a JPEG.
  EXPECT_NE(r.output.find("textures/sample/tiles.png"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("textures/sample/metal.jpg"), std::string::npos) << r.output;
  CompareWithReference(Shot(shot), kReferencePicture, "the first frame against the reference");
}

// From the first spawn point (-512, 0) facing the door: the level loads and draws, the door rises
// in front of the player and lets it through into the rooms beyond.
TEST_F(VdlSampleLevel, AScriptedWalkGoesThroughTheDoor) {
  const int port = fixtures::FreeUdpPorts(1);
  ASSERT_GT(port, 0);
  fixtures::ProgramResult r = playLevel("wait 60\n+forward\nwait 400\n-forward\nwait 5\nwhere\nquit\n", port);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("sample game: level spawned, 3 spawn points"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("cgame: sample level for client 0"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("cgame: 1 players in sight"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("cgame: the door moves"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
  int at[3];
  ASSERT_TRUE(ClientPosition(r.output, 0, at)) << r.output;
  EXPECT_GT(at[0], -236) << "stopped before the door";
  EXPECT_LT(at[0], 768 - 15) << "left the level";
  EXPECT_EQ(at[1], 0);
  EXPECT_EQ(at[2], 25);
}

// A demo recorded during a walk plays back to where the walk ended and to the walk's last
// picture: the client game shoots both at the snapshot where the player, having walked, has
// stood still for a second, and the demo holds the same snapshots as the walk.
TEST_F(VdlSampleLevel, ADemoOfAWalkEndsWithTheWalksLastPicture) {
  const int port = fixtures::FreeUdpPorts(2);
  ASSERT_GT(port, 0);
  const std::string shotWhen = " +set sample_shotDistance 64";
  tree.file(Root::Home, "basex3", "script.cfg", "wait 60\nrecord walk\n+forward\nwait 150\n-forward\n");
  const std::string liveShot = tree.path(Root::Home, "basex3", "screenshots/walk-live.tga");
  fixtures::ProgramResult walk = playUntil("+set sample_shot walk-live" + shotWhen + " +set ui_recordSPDemo 1 +map " +
                                               fixtures::kSampleLevel + " +exec script.cfg",
                                           port, exists(liveShot), "wait 100\nstoprecord\nquit\n");
  ASSERT_EQ(walk.exitCode, 0) << walk.output;
  const std::regex last("cgame: last seen at (-?[0-9]+ -?[0-9]+ -?[0-9]+)"),
      shotAt("cgame: screenshot [a-z-]+ at (-?[0-9]+ -?[0-9]+)");
  std::smatch walked, walkShot;
  ASSERT_TRUE(std::regex_search(walk.output, walked, last)) << walk.output;
  EXPECT_NE(walked[1].str(), "-512 0 25") << "the walk did not move";
  ASSERT_TRUE(std::regex_search(walk.output, walkShot, shotAt)) << walk.output;

  fixtures::ProgramResult played = fixtures::runVdlWithin(
      120, Args(tree, port) + " +set sample_shot walk-demo" + shotWhen + " +set timedemo 1 +set nextdemo quit +demo walk",
      tree.root(Root::Home));
  ASSERT_EQ(played.exitCode, 0) << played.output;
  std::smatch replayed, playedShot;
  ASSERT_TRUE(std::regex_search(played.output, replayed, last)) << played.output;
  EXPECT_EQ(replayed[1].str(), walked[1].str()) << played.output;
  ASSERT_TRUE(std::regex_search(played.output, playedShot, shotAt)) << played.output;
  EXPECT_EQ(playedShot[1].str(), walkShot[1].str());
  ExpectAlike(Shot(tree.path(Root::Home, "basex3", "screenshots/walk-demo.tga")), Shot(liveShot),
              "the demo's last picture against the walk's");
}

// The walk's demo played back with capture on: the AVI it writes opens in ffprobe, an
// independent reader, with the window's size and a frame per 1/10 s of the demo.
TEST_F(VdlSampleLevel, ADemoPlayedBackIsCapturedAsAnAviAnotherReaderOpens) {
  const int port = fixtures::FreeUdpPorts(1);
  ASSERT_GT(port, 0);
  fixtures::ProgramResult walk = playLevel("wait 60\nrecord walk\n+forward\nwait 100\n-forward\nstoprecord\nquit\n", port);
  ASSERT_EQ(walk.exitCode, 0) << walk.output;
  fixtures::ProgramResult played = fixtures::runVdlWithin(
      120, Args(tree, port) + " +set cl_aviFrameRate 10 +set nextdemo quit +demo walk +video walk",
      tree.root(Root::Home));
  ASSERT_EQ(played.exitCode, 0) << played.output;
  const std::string path = tree.path(Root::Home, "basex3", "videos/walk.avi");
  std::string out;
  if (FILE *p = popen(("ffprobe -v error -count_frames -show_entries stream=codec_type,codec_name,width,height,"
                       "nb_read_frames -of compact=p=0:nk=0 '" + path + "' 2>&1").c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
  }
  EXPECT_NE(out.find("codec_name=mjpeg|codec_type=video|width=640|height=480"), std::string::npos) << out << played.output;
  std::smatch frames;
  ASSERT_TRUE(std::regex_search(out, frames, std::regex("nb_read_frames=([0-9]+)"))) << out;
  EXPECT_GE(std::atoi(frames[1].str().c_str()), 5) << out;
  EXPECT_EQ(out.find("rror"), std::string::npos) << out;
}

// Mouse motion through the X server turns the player: the client game gives the client its
// sensitivity scale, and the view follows the mouse to the right (the yaw falls).
TEST_F(VdlSampleLevel, MouseLookTurnsTheView) {
  if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  const int port = fixtures::FreeUdpPorts(3);
  ASSERT_GT(port, 0);
  // The engine's own process (not the timeout before it) has the home folder on its line.
  const std::string engine = "$(pgrep -n -f '^[^ ]*/vdl .*" + tree.root(Root::Home) + "')";
  int yaw = -1;
  auto turn = [&] {
    fixtures::UdpPeer op(port + 2);
    // The player is in the level once "where" names it.
    for (int i = 0; i < 100 && ClientYaw(Rcon(op, port, "where"), 0) < 0; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Windows of other tests on the same X server can take the focus: focus and move again.
    for (int attempt = 0; attempt < 5 && (yaw < 0 || yaw == 0); attempt++) {
      const std::string focus = "timeout 10 xdotool search --sync --all --pid " + engine + " --name '' windowfocus --sync";
      if (system(focus.c_str()) != 0) continue;
      for (int i = 0; i < 10; i++) {
        if (system("xdotool mousemove_relative -- 20 0") != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      yaw = ClientYaw(Rcon(op, port, "where"), 0);
    }
    return true;
  };
  fixtures::ProgramResult r =
      playUntil(std::string("+set in_mouse 1 +map ") + fixtures::kSampleLevel, port, turn, "quit\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_GT(yaw, 180) << "turned left or not at all";
  EXPECT_LT(yaw, 360) << r.output;
}

// The client game reads the server's commands: a player's chat reaches the screen, and after a
// restart of the level the client plays on (the level's new identifier reached it).
TEST_F(VdlSampleLevel, ChatAndALevelRestartReachTheClient) {
  const int port = fixtures::FreeUdpPorts(1);
  ASSERT_GT(port, 0);
  fixtures::ProgramResult r = playLevel(
      "wait 60\nsay hello there\nwait 20\nmap_restart 0\nwait 100\n+forward\nwait 100\n-forward\nwait 5\nwhere\nquit\n",
      port);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("say: UnnamedPlayer: hello there"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\nUnnamedPlayer: hello there"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("cgame: the level restarts"), std::string::npos) << r.output;
  int at[3];
  ASSERT_TRUE(ClientPosition(r.output, 0, at)) << r.output;
  EXPECT_GT(at[0], -512 + 100) << "stranded after the restart";
}

// The sample's own settings: a window at 1280 x 720 (no mode switch), the world's brightness
// independent of a gamma ramp, few frames while out of focus or minimised.
TEST_F(VdlSampleLevel, StartsInAWindowWithoutAGammaRampAndIdlesSlowly) {
  const int port = fixtures::FreeUdpPorts(1);
  ASSERT_GT(port, 0);
  fixtures::ProgramResult r = fixtures::runVdlWithin(
      120, "+set fs_basepath '" + tree.root(Root::Base) + "' +set fs_homepath '" + tree.root(Root::Home) +
               "' +set net_ip 127.0.0.1 +set net_port " + std::to_string(port) +
               " +set cl_motd 0 +wait 5 +com_maxfpsUnfocused +com_maxfpsMinimized +quit",
      tree.root(Root::Home));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("MODE: -1, 1280 x 720 windowed"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("GAMMA: software w/ 0 overbright bits"), std::string::npos) << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex("com_maxfpsUnfocused\" is:\"20")) &&
              std::regex_search(r.output, std::regex("com_maxfpsMinimized\" is:\"5")))
      << r.output;
}

// The picture the client game takes once the player, put at the eyes' position `viewpos`
// ("x y z", facing +x), has stood still there for a second (the script lines `then` run in that
// second); the run's output in *output.
fixtures::Picture ViewFrom(VdlSampleLevel &t, const std::string &name, const std::string &viewpos, int port,
                           std::string *output, const std::string &then = "") {
  t.tree.file(Root::Home, "basex3", "script.cfg", "wait 30\nsetviewpos " + viewpos + "\n" + then);
  const std::string shot = t.tree.path(Root::Home, "basex3", "screenshots/" + name + ".tga");
  fixtures::ProgramResult r = t.playUntil("+set sample_shot " + name + " +set sample_shotDistance 32 +map " +
                                              fixtures::kSampleLevel + " +exec script.cfg",
                                          port, t.exists(shot), "shaderlist\nquit\n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  *output = r.output;
  return Shot(shot);
}

// Near the door it rises, and the doorway shows the next room in its mist: the area portal's
// faces are not drawn (a map holds no face for a side that is never drawn), no shader is
// defaulted, and the far wall of the second room, red brick, shows bluish grey through the fog.
TEST_F(VdlSampleLevel, TheOpenDoorwayShowsTheMistyRoomBehindIt) {
  const int port = fixtures::FreeUdpPorts(2);
  ASSERT_GT(port, 0);
  std::string output;
  const fixtures::Picture small = ViewFrom(*this, "doorway", "-400 0 51", port, &output);
  EXPECT_NE(output.find("cgame: the door moves"), std::string::npos) << output;
  EXPECT_EQ(output.find("DEFAULTED"), std::string::npos) << output;
  ASSERT_EQ(small.width, 160) << output;
  EXPECT_GT(RegionSum(small, 52, 35, 66, 50, 2), RegionSum(small, 52, 35, 66, 50, 0))
      << "the far wall is not in the mist";
  CompareWithReference(small, VDL_E2E_MEDIA_DIR "/sample_doorway_ref.tga", "the open doorway");
}

// The curved wall of the third room shows its stripes across the whole patch, not one colour.
TEST_F(VdlSampleLevel, TheCurvedWallShowsItsTexture) {
  const int port = fixtures::FreeUdpPorts(2);
  ASSERT_GT(port, 0);
  std::string output;
  const fixtures::Picture small = ViewFrom(*this, "curve", "450 0 51", port, &output);
  ASSERT_EQ(small.width, 160) << output;
  // The middle of the view is all curved wall: its stripes give light and dark blocks.
  int darkest = 255, lightest = 0;
  for (int y = small.height * 3 / 10; y < small.height * 6 / 10; y++) {
    for (int x = small.width * 4 / 10; x < small.width * 6 / 10; x++) {
      darkest = std::min(darkest, static_cast<int>(small.at(x, y)[1]));
      lightest = std::max(lightest, static_cast<int>(small.at(x, y)[1]));
    }
  }
  EXPECT_GT(lightest - darkest, 30) << "the curved wall is one colour";
  CompareWithReference(small, VDL_E2E_MEDIA_DIR "/sample_curve_ref.tga", "the curved wall");
}

// The lamp high on the third room's end wall, left of the curved wall, shines with a flare:
// the same view without flares is darker there.
TEST_F(VdlSampleLevel, TheLampOnTheEndWallHasAFlare) {
  const int port = fixtures::FreeUdpPorts(2);
  ASSERT_GT(port, 0);
  std::string output;
  const fixtures::Picture lit = ViewFrom(*this, "flare", "450 0 51", port, &output);
  EXPECT_NE(output.find("1 flares"), std::string::npos) << output;
  const fixtures::Picture unlit = ViewFrom(*this, "noflare", "450 0 51", port, &output, "set r_flares 0\n");
  ASSERT_EQ(lit.width, 160);
  ASSERT_EQ(unlit.width, 160);
  auto brightness = [](const fixtures::Picture &p) { return RegionSum(p, 27, 20, 37, 30, -1) / 100; };
  EXPECT_GT(brightness(lit), brightness(unlit) + 60) << "no flare at the lamp";
}

// The item in the third room, a model, spins and bobs in a corner: from in front of it, the
// middle of the view is its gold (from any side: its two squares are crossed).
TEST_F(VdlSampleLevel, TheItemStandsInTheThirdRoom) {
  const int port = fixtures::FreeUdpPorts(2);
  ASSERT_GT(port, 0);
  std::string output;
  const fixtures::Picture small = ViewFrom(*this, "item", "420 -200 51", port, &output);
  ASSERT_EQ(small.width, 160) << output;
  EXPECT_GT(RegionSum(small, 78, 62, 82, 66, 0), 2 * RegionSum(small, 78, 62, 82, 66, 2))
      << "no gold in the middle of the view";
}

// Firing (the attack button) leaves a dark mark where the view meets the wall ahead, made of
// the renderer's mark fragments of that wall. The steps go over the remote console, each once
// the one before has shown: the move, the shot fired, the screenshot.
TEST_F(VdlSampleLevel, FiringLeavesAMarkOnTheWall) {
  const int port = fixtures::FreeUdpPorts(3);
  ASSERT_GT(port, 0);
  const std::string shot = tree.path(Root::Home, "basex3", "screenshots/mark.tga");
  auto steps = [&] {
    fixtures::UdpPeer op(port + 2);
    auto until = [&](const std::string &command, const std::string &shows) { RconUntil(op, port, command, shows); };
    // The remote console lets ten requests through at once, then one a second: pauses after the
    // polls let each single request that follows through.
    until("where", "client 0 at");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Rcon(op, port, "setviewpos 600 150 51");  // the local client's command, sent to the server
    until("where", "client 0 at 600 150 25");
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));  // the client has seen it
    Rcon(op, port, "+attack");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Rcon(op, port, "-attack");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Rcon(op, port, "screenshot mark");
    AwaitShot(shot);
    return true;
  };
  fixtures::ProgramResult r = playUntil(std::string("+map ") + fixtures::kSampleLevel, port, steps, "quit\n");
  const std::string &output = r.output;
  EXPECT_EQ(r.exitCode, 0) << output;
  EXPECT_NE(output.find("cgame: a mark at 767 150 51"), std::string::npos) << output;
  const fixtures::Picture small = Shot(shot);
  ASSERT_EQ(small.width, 160) << output;
  // The view's middle is the mark, darker than the brick around it.
  auto level = [&](int x, int y) { return RegionSum(small, x - 1, y - 1, x + 2, y + 2, -1); };
  EXPECT_LT(2 * level(79, 60), level(79, 40)) << "no mark in the middle of the view";
  CompareWithReference(small, VDL_E2E_MEDIA_DIR "/sample_mark_ref.tga", "the mark on the wall");
}

// The mixer's output through SDL's disk driver while the player, standing left of the doorway
// (the door ahead and to its right), makes the door rise: the door's sound comes from the door,
// so the right channel carries more of it than the left.
TEST_F(VdlSampleLevel, TheDoorSoundComesFromTheDoorsSide) {
  const int port = fixtures::FreeUdpPorts(1);
  ASSERT_GT(port, 0);
  const std::string capture = tree.path(Root::Home, "basex3", "capture.raw");
  const char *driver = getenv("SDL_AUDIODRIVER");
  const std::string previous = driver ? driver : "";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  fixtures::ProgramResult r = playLevel("set s_musicvolume 0\nwait 30\nsetviewpos -300 100 51\nwait 150\nquit\n", port);
  if (driver) setenv("SDL_AUDIODRIVER", previous.c_str(), 1);
  else unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("cgame: the door moves"), std::string::npos) << r.output;
  std::ifstream in(capture, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 4u * 22050) << "less than a second captured";
  double left = 0, right = 0;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    int16_t l, rr;
    memcpy(&l, bytes.data() + i, 2);
    memcpy(&rr, bytes.data() + i + 2, 2);
    left += static_cast<double>(l) * l;
    right += static_cast<double>(rr) * rr;
  }
  EXPECT_GT(right, 0) << "silence";
  EXPECT_GT(right, 1.5 * left) << "left " << left << " right " << right;
}

// A second engine joins the first one's level over UDP: the first one's client game sees it.
TEST_F(VdlSampleLevel, ASecondClientAppearsInTheFirstOnesSnapshots) {
  const int ports = fixtures::FreeUdpPorts(3);
  ASSERT_GT(ports, 0);
  fixtures::GameTree joiner;
  ASSERT_TRUE(fixtures::writeSampleGame(joiner.root(Root::Base)));
  joiner.file(Root::Home, "basex3", "join.cfg", "wait 200\n+back\nwait 100\n-back\nwait 200\nquit\n");

  fixtures::ProgramResult host{-1, {}};
  std::atomic<bool> hostDone{false};
  std::thread hostThread([&] {
    host = fixtures::runVdlWithin(120, Args(tree, ports) + " +set rconPassword sample +map " + fixtures::kSampleLevel,
                                  tree.root(Root::Home));
    hostDone = true;
  });
  fixtures::UdpPeer op(ports + 2);
  struct Stop {
    const fixtures::UdpPeer &op;
    int port;
    std::thread &thread;
    ~Stop() {
      for (int i = 0; i < 50 && thread.joinable(); i++) {
        op.sendTo(port, fixtures::OutOfBand("rcon sample where"));
        op.sendTo(port, fixtures::OutOfBand("rcon sample quit"));
        if (!op.receive(200).empty()) break;
      }
      if (thread.joinable()) thread.join();
    }
  } stop{op, ports, hostThread};
  // The host answers once its level runs.
  bool up = false;
  for (int i = 0; i < 300 && !up; i++) {
    op.sendTo(ports, fixtures::OutOfBand("getinfo sample"));
    up = !op.receive(200).empty();
  }
  ASSERT_TRUE(up) << "the host did not come up";

  fixtures::ProgramResult joined = fixtures::runVdlWithin(
      120, Args(joiner, ports + 1) + " +connect 127.0.0.1:" + std::to_string(ports) + " +exec join.cfg",
      joiner.root(Root::Home));
  EXPECT_EQ(joined.exitCode, 0) << joined.output;
  EXPECT_NE(joined.output.find("cgame: sample level for client 1"), std::string::npos) << joined.output;
  EXPECT_NE(joined.output.find("cgame: 2 players in sight"), std::string::npos) << joined.output;

  op.sendTo(ports, fixtures::OutOfBand("rcon sample where"));
  op.sendTo(ports, fixtures::OutOfBand("rcon sample quit"));
  hostThread.join();
  EXPECT_EQ(host.exitCode, 0) << host.output;
  EXPECT_NE(host.output.find("sample game: client 1 begins"), std::string::npos) << host.output;
  EXPECT_NE(host.output.find("cgame: 2 players in sight"), std::string::npos) << host.output;
}

// A second engine joins the level; the host's player, stepping into the second room, sees it
// where it spawned, ahead in the middle of the view: the players' model in its skin's blue
// coat, in the host's screenshot.
TEST_F(VdlSampleLevel, TheSecondPlayerIsDrawnWhereItStands) {
  const int ports = fixtures::FreeUdpPorts(4);
  ASSERT_GT(ports, 0);
  fixtures::GameTree joiner;
  ASSERT_TRUE(fixtures::writeSampleGame(joiner.root(Root::Base)));
  const std::string shot = tree.path(Root::Home, "basex3", "screenshots/other.tga");
  joiner.file(Root::Home, "basex3", "gone.cfg", "wait 10\nquit\n");  // runs once the menu shows the kick
  fixtures::ProgramResult joined{-1, {}};
  std::thread joinThread;
  auto steps = [&] {
    fixtures::UdpPeer op(ports + 2);
    auto until = [&](const std::string &command, const std::string &shows) { RconUntil(op, ports, command, shows); };
    until("where", "client 0 at");
    joinThread = std::thread([&] {
      // playUntil's operator speaks from ports + 1, this one's from ports + 2.
      joined = fixtures::runVdlWithin(
          120, Args(joiner, ports + 3) + " +set sample_menuShot gone +connect 127.0.0.1:" + std::to_string(ports),
          joiner.root(Root::Home));
    });
    until("where", "client 1 at 0 0");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // past the remote console's rate limit
    Rcon(op, ports, "setviewpos -150 0 51");
    until("where", "client 0 at -150 0 25");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the host has seen both
    Rcon(op, ports, "screenshot other");
    AwaitShot(shot);
    return true;
  };
  fixtures::ProgramResult r = playUntil(std::string("+map ") + fixtures::kSampleLevel, ports, steps,
                                        "clientkick 1\nwait 100\nquit\n");
  if (joinThread.joinable()) joinThread.join();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(joined.exitCode, 0) << joined.output;
  EXPECT_NE(r.output.find("cgame: 2 players in sight"), std::string::npos) << r.output;
  const fixtures::Picture small = Shot(shot);
  ASSERT_EQ(small.width, 160) << r.output;
  // The coat, under the middle of the view, is blue: far more blue than red.
  EXPECT_GT(RegionSum(small, 74, 70, 86, 80, 2), 3 * RegionSum(small, 74, 70, 86, 80, 0) / 2)
      << "no player in the middle of the view";
  CompareWithReference(small, VDL_E2E_MEDIA_DIR "/sample_other_ref.tga", "the second player");
}

// Connecting where nothing answers, the menu shows the handshake's step and its attempts as
// they go up; a server that then refuses has its refusal shown under them. The engine quits
// some 3000 frames in, well after the refusal.
TEST_F(VdlSampleLevel, TheConnectScreenCountsAttemptsAndShowsARefusal) {
  const int ports = fixtures::FreeUdpPorts(2);
  ASSERT_GT(ports, 0);
  tree.file(Root::Home, "basex3", "later.cfg", "wait 3000\nquit\n");
  fixtures::ProgramResult r{-1, {}};
  std::atomic<bool> ended{false};
  std::thread engine([&] {
    r = fixtures::runVdlWithin(120, Args(tree, ports + 1) + " +set com_maxfpsUnfocused 85 +connect 127.0.0.1:" +
                                        std::to_string(ports) + " +exec later.cfg",
                               tree.root(Root::Home));
    ended = true;
  });
  // The first two challenge requests (one every 3 s) go unanswered; the third is refused.
  fixtures::UdpPeer refuser(ports);
  int asked = 0;
  for (int i = 0; i < 300 && !ended && asked < 3; i++) {
    int from = 0;
    std::string text;
    if (!fixtures::ParseOutOfBand(refuser.receive(100, &from), &text) || text.rfind("getchallenge", 0) != 0) continue;
    if (++asked == 3) refuser.sendTo(from, fixtures::OutOfBand("print\nServer is full.\n"));
  }
  engine.join();
  EXPECT_EQ(asked, 3) << r.output;
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const char *shown : {"ui: awaiting challenge... 1\n", "ui: awaiting challenge... 2\n",
                            "ui: awaiting challenge... 3\n", "ui: Server is full.\n"}) {
    EXPECT_NE(r.output.find(shown), std::string::npos) << shown << r.output;
  }
  EXPECT_EQ(r.output.find("awaiting connection"), std::string::npos) << r.output;
}

// A client kicked by the server's operator leaves the level for the menu, which shows why; the
// host player's chat reached it before.
TEST_F(VdlSampleLevel, AKickedClientShowsTheReasonInTheMenu) {
  const int ports = fixtures::FreeUdpPorts(3);
  ASSERT_GT(ports, 0);
  fixtures::GameTree joiner;
  ASSERT_TRUE(fixtures::writeSampleGame(joiner.root(Root::Base)));
  const std::string shot = joiner.path(Root::Home, "basex3", "screenshots/kicked.tga");
  joiner.file(Root::Home, "basex3", "kicked.cfg", "wait 10\nquit\n");  // runs after the screenshot
  fixtures::ProgramResult host{-1, {}}, joined{-1, {}};
  std::atomic<bool> hostDone{false};
  std::thread hostThread([&] {
    host = fixtures::runVdlWithin(120, Args(tree, ports) + " +set rconPassword sample +map " + fixtures::kSampleLevel,
                                  tree.root(Root::Home));
    hostDone = true;
  });
  fixtures::UdpPeer op(ports + 2);
  bool up = false;
  for (int i = 0; i < 300 && !up; i++) up = !Rcon(op, ports, "status").empty();
  ASSERT_TRUE(up) << "the host did not come up";
  std::thread joinThread([&] {
    joined = fixtures::runVdlWithin(120, Args(joiner, ports + 1) + " +set sample_menuShot kicked"
                                         " +connect 127.0.0.1:" + std::to_string(ports),
                                    joiner.root(Root::Home));
  });
  bool in = false;
  for (int i = 0; i < 300 && !in; i++) {
    in = ClientYaw(Rcon(op, ports, "where"), 1) >= 0;
    if (!in) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(in) << "the second client did not enter the level";
  // The polls above may have filled the remote console's bucket of ten requests, which lets one
  // through a second: a request after a second's pause always passes.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Rcon(op, ports, "say welcome");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Rcon(op, ports, "clientkick 1");
  joinThread.join();
  for (int i = 0; i < 50 && !hostDone; i++) {
    Rcon(op, ports, "quit");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  }
  hostThread.join();
  EXPECT_EQ(host.exitCode, 0) << host.output;
  EXPECT_EQ(joined.exitCode, 0) << joined.output;
  EXPECT_NE(joined.output.find("\nUnnamedPlayer: welcome"), std::string::npos) << joined.output;
  EXPECT_NE(joined.output.find("ui: Server disconnected - was kicked"), std::string::npos) << joined.output;
  ASSERT_TRUE(std::filesystem::exists(shot)) << joined.output;
  CompareWithReference(Shot(shot), VDL_E2E_MEDIA_DIR "/sample_kicked_ref.tga", "the menu after the kick");
}

}  // namespace
