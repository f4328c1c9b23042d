// Channels and spatialisation: volumes around the listener, the 50 ms duplicate rule and the
// per-entity allowances, channel stealing, entity range checks, loop merging and doppler.
#include <functional>
#include <string>

#include "tests/fixtures/sound/wav.h"
#include "tests/sound/media/device.h"

namespace {


// Read with the cases below, the rows are forward, left and up: +x is ahead and +y is to the left,
// so {0, 80, 0} is heard on the left side only.
const vec3_t kAxis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Gives each test four registered sounds of their own files and a listener, entity 0, at the
// origin. No test here calls S_Update, so nothing is mixed and a started sound keeps its channel
// however far the clock is moved; the channel counts rely on that.
class ChannelTest : public sndtest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    for (int i = 0; i < 4; i++) {
      File("sound/s" + std::to_string(i) + ".wav", fixtures::wav16(1, 22050, fixtures::sawSamples(2000, 100, 1000)));
    }
    StartDevice();
    for (int i = 0; i < 4; i++) sfx[i] = S_RegisterSound(("sound/s" + std::to_string(i) + ".wav").c_str(), false);
    vec3_t zero = {0, 0, 0};
    S_Respatialize(0, zero, kAxis, 0);
  }
  // A free channel has a null thesfx, so counting the others gives the channels in use.
  static int Busy() {
    int n = 0;
    for (const channel_t &c : s_channels) n += c.thesfx != nullptr;
    return n;
  }
  static int Playing(int entnum, sfxHandle_t h) {
    int n = 0;
    // A handle is an index into s_knownSfx, so the channel's pointer is compared with that
    // element's address.
    for (const channel_t &c : s_channels) n += c.thesfx == &s_knownSfx[h] && c.entnum == entnum;
    return n;
  }
  // A drop error with the text, the clock moved first so that no run of quick errors builds.
  static void ExpectDrop(const std::function<void()> &call, const char *text) {
    sndtest::AdvanceClockMs(1000);
    EXPECT_THROW(call(), ComErrorUnwind) << text;
    // The throw alone would accept an error from some other check, so the message must also
    // contain the expected text.
    EXPECT_NE(std::string(com_errorMessage).find(text), std::string::npos) << com_errorMessage;
  }
  sfxHandle_t sfx[4];
};

struct SpatialCase {
  const char *what;
  vec3_t origin;
  int master, left, right;
};

TEST_F(ChannelTest, SpatialisationAroundTheListener) {
  const SpatialCase cases[] = {
      {"80 units ahead", {80, 0, 0}, 127, 63, 63},
      {"80 units to the left", {0, 80, 0}, 127, 127, 0},
      {"80 units to the right", {0, -80, 0}, 127, 0, 127},
      {"at the listener", {0, 0, 0}, 127, 63, 63},
      {"705 units ahead: half the distance volume", {705, 0, 0}, 127, 31, 31},
      {"1330 units ahead: silent", {1330, 0, 0}, 127, 0, 0},
      {"beyond 1330 units: never negative", {5000, 0, 0}, 127, 0, 0},
      {"loop master 90 to the left", {0, 40, 0}, 90, 90, 0},
      {"raw master 256 ahead", {10, 0, 0}, 256, 128, 128},
  };
  for (const SpatialCase &c : cases) {
    int left, right;
    // The listener is not an argument: position and axes are those of the last S_Respatialize,
    // here the one in SetUp.
    S_SpatializeOrigin(c.origin, c.master, &left, &right);
    EXPECT_EQ(left, c.left) << c.what;
    EXPECT_EQ(right, c.right) << c.what;
  }
  // A listener turned a quarter to the left hears "ahead" on its right.
  const vec3_t turned[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  vec3_t zero = {0, 0, 0};
  S_Respatialize(0, zero, turned, 0);
  int left, right;
  // The left row is now {-1, 0, 0}, so +x lies to the right and the whole master goes to that
  // side.
  vec3_t ahead = {80, 0, 0};
  S_SpatializeOrigin(ahead, 127, &left, &right);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 127);
}

TEST_F(ChannelTest, StartedSoundsAreSpatialisedOnRespatialise) {
  vec3_t left = {0, 80, 0};
  S_StartSound(left, 3, 0, sfx[0]);
  S_StartSound(nullptr, 4, 0, sfx[1]);  // follows entity 4
  S_StartLocalSound(sfx[2], 0);
  vec3_t at = {80, 0, 0};
  // The position arrives after the sound was started and still counts, because a following sound
  // is placed when S_Respatialize runs.
  S_UpdateEntityPosition(4, at);
  vec3_t zero = {0, 0, 0};
  S_Respatialize(0, zero, kAxis, 0);
  for (const channel_t &c : s_channels) {
    if (!c.thesfx) continue;
    // Channels are not in a promised order, so the handle is recovered by pointer difference to
    // tell which of the three sounds this is.
    const sfxHandle_t h = static_cast<sfxHandle_t>(c.thesfx - s_knownSfx);
    if (h == sfx[0]) {
      EXPECT_EQ(c.leftvol, 127);
      EXPECT_EQ(c.rightvol, 0);
      EXPECT_EQ(c.fixed_origin, 1);
    } else if (h == sfx[1]) {
      EXPECT_EQ(c.leftvol, 63);
      EXPECT_EQ(c.rightvol, 63);
      EXPECT_EQ(c.fixed_origin, 0);
    } else {
      // A local sound has no place: it keeps the full 127 on both sides, where a positioned sound
      // at the listener would get 63.
      EXPECT_EQ(c.fullVolume, 1);
      EXPECT_EQ(c.leftvol, 127);
      EXPECT_EQ(c.rightvol, 127);
    }
    // The start time is settled only when the sound is mixed, so before an update the marker is
    // still there.
    EXPECT_EQ(c.startSample, START_SAMPLE_IMMEDIATE);
    EXPECT_EQ(c.master_vol, 127);
  }
  EXPECT_EQ(Busy(), 3);
}

TEST_F(ChannelTest, DuplicatesWithin50MsPlayOnce) {
  vec3_t o = {10, 0, 0};
  S_StartSound(o, 5, 0, sfx[0]);
  // One millisecond short of the limit: the second start is refused and the count stays at 1.
  sndtest::AdvanceClockMs(49);
  S_StartSound(o, 5, 0, sfx[0]);
  EXPECT_EQ(Playing(5, sfx[0]), 1);
  // Now exactly 50 ms have passed since the first start, and that is enough. It also shows that
  // the refused start did not begin a new period, since only 1 ms has passed since that one.
  sndtest::AdvanceClockMs(1);
  S_StartSound(o, 5, 0, sfx[0]);
  EXPECT_EQ(Playing(5, sfx[0]), 2);
  // Another entity or another sound is no duplicate.
  S_StartSound(o, 6, 0, sfx[0]);
  S_StartSound(o, 5, 0, sfx[1]);
  // Two copies for entity 5, one for entity 6 and one of the other sound.
  EXPECT_EQ(Busy(), 4);
}

TEST_F(ChannelTest, AllowancesPerEntity) {
  struct Case {
    int entity;
    int allowed;  // copies that may play at once
  } cases[] = {{7, 5}, {0, 9}};  // 4 (or 8 for the listener) playing still admit one more
  for (const Case &c : cases) {
    // Three starts more than allowed: entity 7 tries 8 times and gets 5, the listener, entity 0,
    // tries 12 times and gets 9.
    for (int i = 0; i < c.allowed + 3; i++) {
      // A step above 50 ms keeps the duplicate rule out of play, so a refusal can only come from
      // the allowance.
      sndtest::AdvanceClockMs(60);
      vec3_t o = {10, 0, 0};
      S_StartSound(o, c.entity, 0, sfx[3]);
    }
    EXPECT_EQ(Playing(c.entity, sfx[3]), c.allowed) << c.entity;
  }
}

TEST_F(ChannelTest, StealingOrder) {
  vec3_t o = {10, 0, 0};
  // Entity 5 holds the oldest channel on the announcer channel, then an ordinary one.
  S_StartSound(o, 5, CHAN_ANNOUNCER, sfx[0]);
  // Each start gets its own millisecond, so that "oldest" names exactly one channel.
  sndtest::AdvanceClockMs(1);
  S_StartSound(o, 5, 1, sfx[1]);
  sndtest::AdvanceClockMs(1);
  // Two channels are taken already, so counting from 2 fills the rest. Each filler has an entity
  // of its own, 102 and up, which keeps the per-entity allowance from refusing one.
  for (int i = 2; i < MAX_CHANNELS; i++) {
    S_StartSound(o, 100 + i, 1, sfx[2]);
    sndtest::AdvanceClockMs(1);
  }
  ASSERT_EQ(Busy(), MAX_CHANNELS);
  // With the free list empty, the next start has to take a channel from a playing sound.
  ASSERT_EQ(freelist, nullptr);
  // The first choice: entity 5's oldest channel that is not the announcer's.
  S_StartSound(o, 5, 1, sfx[3]);
  EXPECT_EQ(Playing(5, sfx[1]), 0);
  EXPECT_EQ(Playing(5, sfx[0]), 1);
  EXPECT_EQ(Playing(5, sfx[3]), 1);
  // For another entity the oldest channel of anyone but the listener, announcers spared.
  sndtest::AdvanceClockMs(1);
  // Entity 9 owns no channel to give up. The oldest of all is entity 5's announcer, which is
  // spared, so the next oldest, the filler of entity 102, goes.
  S_StartSound(o, 9, 1, sfx[3]);
  EXPECT_EQ(Playing(102, sfx[2]), 0);
  EXPECT_EQ(Playing(9, sfx[3]), 1);
  EXPECT_EQ(Playing(5, sfx[0]), 1);
  // Stealing reuses a channel, so the total stays the same.
  EXPECT_EQ(Busy(), MAX_CHANNELS);
}

TEST_F(ChannelTest, NothingToStealDropsTheSound) {
  vec3_t o = {10, 0, 0};
  for (int i = 0; i < MAX_CHANNELS; i++) {
    // With each channel on the announcer channel, neither choice of the stealing order finds a
    // candidate.
    S_StartSound(o, 200 + i, CHAN_ANNOUNCER, sfx[0]);
    sndtest::AdvanceClockMs(1);
  }
  fixtures::PrintCapture out;
  S_StartSound(o, 9, 1, sfx[1]);
  // Having no channel is not an error: the call prints, returns, and leaves the playing sounds
  // alone.
  EXPECT_NE(out.text().find("dropping sound\n"), std::string::npos);
  EXPECT_EQ(Playing(9, sfx[1]), 0);
}

TEST_F(ChannelTest, BadHandlesWarnAndBadEntitiesDrop) {
  fixtures::PrintCapture out;
  vec3_t o = {1, 2, 3}, v = {0, 0, 0};
  // A bad sound handle only warns and the call returns, unlike a bad entity number below, which
  // throws. Both negative and too large handles are tried.
  S_StartSound(o, 1, 0, 99);
  S_StartLocalSound(-1, 0);
  S_AddLoopingSound(1, o, v, 4096);
  S_AddRealLoopingSound(1, o, v, -5);
  const std::string text = out.text();
  EXPECT_NE(text.find("^3S_StartSound: handle 99 out of range\n"), std::string::npos) << text;
  EXPECT_NE(text.find("^3S_StartLocalSound: handle -1 out of range\n"), std::string::npos) << text;
  EXPECT_NE(text.find("^3S_AddLoopingSound: handle 4096 out of range\n"), std::string::npos) << text;
  EXPECT_NE(text.find("^3S_AddRealLoopingSound: handle -5 out of range\n"), std::string::npos) << text;
  EXPECT_EQ(Busy(), 0);

  for (int bad : {-1, 1024, 1 << 30}) {
    // The null origin matters: such a sound takes its place from the entity's record, so the
    // number is used as an index and must be in range. The positioned start at the end of the test
    // shows the contrast.
    ExpectDrop([&] { S_StartSound(nullptr, bad, 0, sfx[0]); }, "S_StartSound: bad entitynum");
    ExpectDrop([&] { S_UpdateEntityPosition(bad, o); }, "S_UpdateEntityPosition: bad entitynum");
    ExpectDrop([&] { S_AddLoopingSound(bad, o, v, sfx[0]); }, "S_AddLoopingSound: bad entitynum");
    ExpectDrop([&] { S_AddRealLoopingSound(bad, o, v, sfx[0]); }, "S_AddRealLoopingSound: bad entitynum");
    ExpectDrop([&] { S_StopLoopingSound(bad); }, "S_StopLoopingSound: bad entitynum");
    ExpectDrop([&] { S_Respatialize(bad, o, kAxis, 0); }, "S_Respatialize: bad entitynum");
  }
  // A positioned sound may name any entity: it never reads the entity's record.
  S_StartSound(o, 5000, 0, sfx[0]);
  EXPECT_EQ(Busy(), 1);
}

TEST_F(ChannelTest, ZeroLengthLoopIsADropError) {
  File("sound/empty.wav", fixtures::wav16(1, 22050, {}));
  const sfxHandle_t empty = S_RegisterSound("sound/empty.wav", false);
  // A handle above 0 shows that the empty file was registered as a sound of its own, so the error
  // below comes from adding the loop and not from loading.
  ASSERT_GT(empty, 0);
  vec3_t o = {1, 2, 3}, v = {0, 0, 0};
  // A loop's phase is the sample time modulo its length, which has no meaning for length 0.
  ExpectDrop([&] { S_AddLoopingSound(3, o, v, empty); }, "sound/empty.wav has length 0");
  // Clearing tests the sound's length only where there is a sound.
  S_ClearLoopingSounds(false);
}

TEST_F(ChannelTest, LoopsMergeAndLiveAsTheirKind) {
  vec3_t a = {0, 40, 0}, b = {0, 40, 0}, far = {0, -40, 0}, v = {0, 0, 0};
  S_AddLoopingSound(10, a, v, sfx[0]);
  S_AddLoopingSound(11, b, v, sfx[0]);
  S_AddLoopingSound(12, far, v, sfx[0]);
  S_AddRealLoopingSound(13, a, v, sfx[1]);
  vec3_t zero = {0, 0, 0};
  // This call builds loop_channels from the active loops, merging those of the same sound; adding
  // a loop by itself makes no channel.
  S_Respatialize(0, zero, kAxis, 0);
  // Four loops of two sounds: entities 10, 11 and 12 share one channel, entity 13 has the other.
  ASSERT_EQ(numLoopChannels, 2);
  // Three loops of one sound: 127 + 127 + 0 on the left (capped at 255), 0 + 0 + 127 on the right.
  EXPECT_EQ(loop_channels[0].thesfx, &s_knownSfx[sfx[0]]);
  EXPECT_EQ(loop_channels[0].leftvol, 254);
  EXPECT_EQ(loop_channels[0].rightvol, 127);
  EXPECT_EQ(loop_channels[1].leftvol, 90);  // a real loop is spatialised with 90
  EXPECT_EQ(loop_channels[1].rightvol, 0);

  // A third loop on the left would bring the sum to 3 * 127 = 381, which meets the cap of 255.
  S_AddLoopingSound(14, a, v, sfx[0]);
  S_Respatialize(0, zero, kAxis, 0);
  EXPECT_EQ(loop_channels[0].leftvol, 255);

  // A normal loop lives one frame; a real loop stays until stopped.
  S_ClearLoopingSounds(false);
  // Clearing empties the channel list at once; the next S_Respatialize rebuilds it from the loops
  // that are left.
  EXPECT_EQ(numLoopChannels, 0);
  S_Respatialize(0, zero, kAxis, 0);
  ASSERT_EQ(numLoopChannels, 1);
  EXPECT_EQ(loop_channels[0].thesfx, &s_knownSfx[sfx[1]]);
  S_StopLoopingSound(13);
  S_Respatialize(0, zero, kAxis, 0);
  EXPECT_EQ(numLoopChannels, 0);
  S_AddRealLoopingSound(13, a, v, sfx[1]);
  // With true, real loops are removed as well, without a stop for each entity.
  S_ClearLoopingSounds(true);
  S_Respatialize(0, zero, kAxis, 0);
  EXPECT_EQ(numLoopChannels, 0);
}

TEST_F(ChannelTest, DopplerOfMovingLoops) {
  vec3_t listener = {0, 0, 0};
  // Doppler measures from the listener's entity record, so entity 0 needs a position here as well
  // as in S_Respatialize.
  S_UpdateEntityPosition(0, listener);
  // The scale is the squared distance after adding the velocity, divided by 100 times the squared
  // distance now: from 10 with velocity 100 it is 110 * 110 / (100 * 100) = 1.21. Doppler is on
  // only above 1, so 11 * 11 / 10000 = 0.0121 is stored but leaves it off. At distance 0 there is
  // nothing to divide by and the scale stays 1.
  struct Case {
    const char *what;
    vec3_t origin, velocity;
    int doppler;
    float scale;
  } cases[] = {
      {"no velocity", {10, 0, 0}, {0, 0, 0}, 0, 1.0f},
      {"moving away fast", {10, 0, 0}, {100, 0, 0}, 1, 1.21f},
      {"scale capped at 50", {1, 0, 0}, {1000, 0, 0}, 1, 50.0f},
      {"slow: no doppler", {10, 0, 0}, {1, 0, 0}, 0, 0.0121f},
      {"at the listener: no shift", {0, 0, 0}, {100, 0, 0}, 0, 1.0f},
  };
  for (const Case &c : cases) {
    S_AddLoopingSound(20, c.origin, c.velocity, sfx[0]);
    EXPECT_EQ(loopSounds[20].doppler, c.doppler) << c.what;
    EXPECT_FLOAT_EQ(loopSounds[20].dopplerScale, c.scale) << c.what;
  }
  Cvar_Set("s_doppler", "0");
  vec3_t o = {10, 0, 0}, v = {100, 0, 0};
  S_AddLoopingSound(20, o, v, sfx[0]);
  // The same origin and velocity gave doppler 1 in the table, so only the cvar makes the
  // difference.
  EXPECT_EQ(loopSounds[20].doppler, 0);

  // A doppler loop is not merged into another, but absorbs later plain loops.
  Cvar_Set("s_doppler", "1");
  S_ClearLoopingSounds(true);
  vec3_t still = {0, 0, 0};
  S_AddLoopingSound(30, o, v, sfx[0]);
  S_AddLoopingSound(31, o, still, sfx[0]);
  // Added last but handled first, since loops are gathered by entity number. Entity 29 therefore
  // meets both others: it takes in the plain loop 31 and leaves 30, which has doppler itself.
  S_AddLoopingSound(29, o, v, sfx[0]);
  vec3_t zero = {0, 0, 0};
  S_Respatialize(0, zero, kAxis, 0);
  ASSERT_EQ(numLoopChannels, 2);
  EXPECT_EQ(loop_channels[0].doppler, 1);  // entity 29 takes in 31
  EXPECT_EQ(loop_channels[1].doppler, 1);  // entity 30 stays alone
}

TEST_F(ChannelTest, MutedOrStoppedRefusesNewSounds) {
  vec3_t o = {10, 0, 0}, v = {0, 0, 0};
  S_DisableSounds();
  S_StartSound(o, 1, 0, sfx[0]);
  S_StartLocalSound(sfx[0], 0);
  S_AddLoopingSound(1, o, v, sfx[0]);
  EXPECT_EQ(Busy(), 0);
  EXPECT_EQ(loopSounds[1].active, 0);
  // The sound was registered in SetUp, so the same handle comes back.
  EXPECT_EQ(S_RegisterSound("sound/s0.wav", false), sfx[0]);  // registering still works
  S_UpdateEntityPosition(1, o);                                   // and so do positions
  EXPECT_FLOAT_EQ(loopSounds[1].origin[0], 10);
  // Beginning a registration lifts the mute, as the next start shows.
  S_BeginRegistration();
  S_StartSound(o, 1, 0, sfx[0]);
  EXPECT_EQ(Busy(), 1);
}

}  // namespace
