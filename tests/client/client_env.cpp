/*
 * Runs the client against a renderer that only records and a network that tests feed by hand.
 * SetUp brings up the core, registers the variables the client expects, installs the hooks and the
 * network, and calls CL_Init last; TearDown undoes this in reverse. RecordingGetRefAPI hands the
 * client a table of functions that append to shared lists, which tests then read. The lists
 * outlive a single test, so SetUp empties them. Server traffic goes in through deliverOutOfBand,
 * and sentTo reads what the client answered.
 */
#include "tests/client/client_env.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "core/hooks.h"
#include "core/platform/sys.h"
#include "tests/fixtures/client_modules.h"
#include "tests/fixtures/console.h"

namespace cltest {

namespace {

refApi_t fakeRef;
refHost_t lastHost;


}  // namespace

std::vector<std::string> &RefCalls() {
  static std::vector<std::string> calls;
  return calls;
}

const refHost_t &LastRefHost() { return lastHost; }

std::vector<std::string> &Draws() {
  static std::vector<std::string> draws;
  return draws;
}

// Rebuilds text from the recorded pictures. The font is a 16x16 grid, so s1 and t1 give column and
// row: 0.0625 and 0.25 are column 1 and row 4, character 4 * 16 + 1 = 65, 'A'. Adding 0.5 rounds
// away what the printed number lost. Colour lines don't match the pattern and are skipped.
std::string DrawnText() {
  std::string text;
  for (const std::string &d : Draws()) {
    float v[8];
    int shader;
    if (sscanf(d.c_str(), "pic %g %g %g %g %g %g %g %g %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
               &shader) == 9 &&
        shader == 1) {
      int col = static_cast<int>(v[4] * 16 + 0.5f), row = static_cast<int>(v[5] * 16 + 0.5f);
      text += static_cast<char>(row * 16 + col);
    }
  }
  return text;
}

std::vector<RawPicture> &RawPictures() {
  static std::vector<RawPicture> pictures;
  return pictures;
}

// Empty unless a test sets it, and then the renderer's TakeVideoFrame does nothing.
VideoFrameHandler &TakeVideoFrameHandler() {
  static VideoFrameHandler handler;
  return handler;
}

// The table is rebuilt for each call but lives in a static, so the returned pointer stays valid.
// The host's functions are copied for LastRefHost.
refApi_t *RecordingGetRefAPI(int, const refHost_t *host) {
  RefCalls().push_back("GetRefAPI");
  lastHost = *host;
  fakeRef = refApi_t{};
  // The table holds plain function pointers, so these lambdas can't capture anything and reach the
  // lists through functions.
  fakeRef.Shutdown = [](int destroyWindow) { RefCalls().push_back("Shutdown " + std::to_string(destroyWindow)); };
  fakeRef.BeginRegistration = [](glConfig_t *config) {
    RefCalls().push_back("BeginRegistration");
    config->vidWidth = 640;
    config->vidHeight = 480;
  };
  fakeRef.RegisterShader = [](const char *name) {
    RefCalls().push_back(std::string("RegisterShader ") + name);
    std::string n = name;
    // DrawnText counts only shader 1 as text, so "white" and "console" need numbers of their own
    // to stay out of it.
    return n == "white" ? 2 : n == "console" ? 3 : 1;
  };
  fakeRef.BeginFrame = [](int stereo) { RefCalls().push_back("BeginFrame " + std::to_string(stereo)); };
  fakeRef.EndFrame = [](int *, int *) { RefCalls().push_back("EndFrame"); };
  // What the modules reach: scene and 2D calls recorded with their values.
  fakeRef.EndRegistration = [] { RefCalls().push_back("EndRegistration"); };
  fakeRef.RegisterShaderNoMip = [](const char *name) {
    RefCalls().push_back(std::string("RegisterShaderNoMip ") + name);
    return 2;
  };
  fakeRef.RegisterModel = [](const char *name) {
    RefCalls().push_back(std::string("RegisterModel ") + name);
    return 3;
  };
  fakeRef.RegisterSkin = [](const char *name) {
    RefCalls().push_back(std::string("RegisterSkin ") + name);
    return 4;
  };
  fakeRef.ClearScene = [] { RefCalls().push_back("ClearScene"); };
  fakeRef.AddRefEntityToScene = [](const refEntity_t *) { RefCalls().push_back("AddRefEntityToScene"); };
  fakeRef.AddPolyToScene = [](rhandle_t shader, int numVerts, const polyVert_t *, int numPolys) {
    RefCalls().push_back("AddPolyToScene " + std::to_string(shader) + " " + std::to_string(numVerts) + " " +
                         std::to_string(numPolys));
  };
  fakeRef.RenderScene = [](const sceneDef_t *) { RefCalls().push_back("RenderScene"); };
  fakeRef.SetColor = [](const float *rgba) {
    char text[128];
    if (rgba) {
      snprintf(text, sizeof(text), "SetColor %g %g %g %g", rgba[0], rgba[1], rgba[2], rgba[3]);
    } else {
      snprintf(text, sizeof(text), "SetColor null");
    }
    RefCalls().push_back(text);
    // Skipping 8 characters drops "SetColor" and keeps the space, giving "color 1 0 0 1".
    Draws().push_back(rgba ? "color" + std::string(text + 8) : std::string("color none"));
  };
  fakeRef.DrawStretchPic = [](float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                              rhandle_t shader) {
    char text[160];
    snprintf(text, sizeof(text), "DrawStretchPic %g %g %g %g %g %g %g %g %d", x, y, w, h, s1, t1, s2, t2, shader);
    RefCalls().push_back(text);
    // Skipping the 14 characters of "DrawStretchPic" leaves the "pic ..." form that DrawnText
    // parses.
    Draws().push_back("pic" + std::string(text + 14));
  };
  fakeRef.LoadWorld = [](const char *name) { RefCalls().push_back(std::string("LoadWorld ") + name); };
  fakeRef.DrawStretchRaw = [](int x, int y, int w, int h, int cols, int rows, const byte *data, int client,
                              int dirty) {
    // The pixels are copied, 4 bytes each, because the decoder reuses its buffers: 16x16 makes
    // 1024 bytes.
    RawPictures().push_back({"DrawStretchRaw", x, y, w, h, cols, rows, client, dirty,
                             std::vector<byte>(data, data + cols * rows * 4)});
  };
  fakeRef.UploadCinematic = [](int w, int h, int cols, int rows, const byte *data, int client, int dirty) {
    RawPictures().push_back({"UploadCinematic", 0, 0, w, h, cols, rows, client, dirty,
                             std::vector<byte>(data, data + cols * rows * 4)});
  };
  fakeRef.TakeVideoFrame = [](int w, int h, byte *capture, byte *encode, int motionJpeg) {
    if (TakeVideoFrameHandler()) TakeVideoFrameHandler()(w, h, capture, encode, motionJpeg);
  };
  return &fakeRef;
}

std::vector<std::string> &Probed() {
  static std::vector<std::string> lines;
  return lines;
}

// Each probe logs its own name and arguments joined by bars, so "+probe 32 100" becomes
// "+probe|32|100".
void AddProbes() {
  Probed().clear();
  for (const char *name : {"probe", "+probe", "-probe", "+probe2", "-probe2"}) {
    Cmd_AddCommand(name, [] {
      std::string line;
      for (int i = 0; i < Cmd_Argc(); i++) line += (i ? "|" : "") + std::string(Cmd_Argv(i));
      Probed().push_back(line);
    });
  }
}

// Gives the error's message, or an empty string when fn returns normally. Other exceptions pass
// through.
std::string DropError(const std::function<void()> &fn) {
  try {
    fn();
  } catch (const ComErrorUnwind &) {
    return Cvar_VariableString("com_errorMessage");
  }
  return "";
}

netadr_t Address(const std::string &text) {
  netadr_t a{};
  NET_StringToAdr(text.c_str(), &a, ADDR_BAD);
  return a;
}

void ClientTest::SetUp() {
  // The menu module starts with the hunk users; the client game module with a level.
  tree.file(fixtures::Root::Base, "basex3", "vm/ui.xvm", fixtures::UiModuleXvm());
  tree.file(fixtures::Root::Base, "basex3", "vm/cgame.xvm", fixtures::CgameModuleXvm());
  CoreWithFiles::SetUp();
  Cbuf_Init();
  com_hooks.randomBytes = Sys_RandomBytes;  // the identity key and the challenges need it
  com_hooks.forwardCommand = CL_ForwardCommandToServer;
  Cvar_Get("cl_running", "0", CVAR_ROM);
  Cvar_Get("sv_running", "0", CVAR_ROM);
  Cvar_Get("cl_paused", "0", CVAR_ROM);
  Cvar_Get("sv_paused", "0", CVAR_ROM);
  Cvar_Get("dedicated", "0", 0);
  Cvar_Get("timescale", "1", 0);
  Cvar_Get("com_gamename", "Xarvon3Arena", 0);
  Cvar_Get("net_xport", "4660", 0);
  Cvar_Set("cl_motd", "0");  // tests never reach the update server
  cl_hooks.getRefAPI = RecordingGetRefAPI;
  // Emptied before CL_Init, so calls made during startup stay in the lists for tests to see.
  RefCalls().clear();
  Draws().clear();
  RawPictures().clear();
  TakeVideoFrameHandler() = nullptr;
  net.install();
  CL_Init();
}

void ClientTest::TearDown() {
  // Goes first, while the network and the hooks it may still use are in place.
  CL_Shutdown("test done", true, true);
  net.uninstall();
  CL_ResetHooks();
  Com_ResetHooks();
  CoreWithFiles::TearDown();
}

// Four 0xff bytes mark a packet as outside the normal sequence. Together with the text it must fit
// into MAX_MSGLEN bytes, as the copy has no check.
void ClientTest::deliverOutOfBand(const std::string &from, const std::string &text) {
  std::string bytes = "\xff\xff\xff\xff" + text;
  byte data[MAX_MSGLEN];
  msg_t msg;
  MSG_InitOOB(&msg, data, sizeof(data));
  memcpy(data, bytes.data(), bytes.size());
  // The bytes were copied past the message functions, so the length has to be set by hand.
  msg.cursize = static_cast<int>(bytes.size());
  CL_PacketEvent(Address(from), &msg);
}

// Returns the out-of-band texts sent to one address, without their marker. The whole record is
// then emptied, including datagrams to other addresses.
std::vector<std::string> ClientTest::sentTo(const std::string &to) {
  std::vector<std::string> texts;
  for (const fixtures::SentDatagram &d : net.sent()) {
    if (d.to != to) continue;
    if (d.bytes.compare(0, 4, "\xff\xff\xff\xff") == 0) texts.push_back(d.bytes.substr(4));
  }
  net.clear();
  return texts;
}

// Rounds up to whole frames: 100 with steps of 30 runs four of them. msec must be above zero, or
// the loop never ends.
void ClientTest::frames(int total, int msec) {
  for (int t = 0; t < total; t += msec) CL_Frame(msec);
}

// Plays the server's side of the handshake. The client's own challenge is read only after connect
// and one frame, because the reply has to repeat it. Clearing at the end leaves later checks only
// with traffic from after the connection.
void ClientTest::connectTo(const std::string &address, int serverChallenge) {
  run("connect " + address);
  CL_Frame(1);
  deliverOutOfBand(address, "challengeResponse " + std::to_string(serverChallenge) + " " +
                                std::to_string(clc.challenge) + " 71");
  CL_Frame(1);
  deliverOutOfBand(address, "connectResponse " + std::to_string(serverChallenge));
  net.clear();
}

std::string ClientTest::run(const std::string &commands) { return fixtures::RunCommands(commands + "\n"); }

// A missing file reads as an empty string; exists tells the two apart.
std::string ClientTest::file(const std::string &name) const {
  std::ifstream in(tree.path(fixtures::Root::Home, "basex3", name), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool ClientTest::exists(const std::string &name) const {
  return std::ifstream(tree.path(fixtures::Root::Home, "basex3", name)).good();
}

}  // namespace cltest
