// The sound registry and sample store: name hashing and handles, name limits, resampling to the
// device rate, least-recently-used eviction with a stepped clock and loads that cannot fit.
#include <string>
#include <vector>

#include "tests/fixtures/sound/wav.h"
#include "tests/sound/media/device.h"

namespace {


// Registers sounds from generated files and looks straight into the registry, s_knownSfx, and the
// chunk store behind it to see what was kept, converted or thrown out. Registering a name gives a
// handle, which is the index of its record, and loads the samples into a chain of chunks. When
// chunks run out, the sound unused for longest loses its chain but keeps its record, so its handle
// stays good and a later use loads it again. Tests that depend on this order step the clock
// between loads, and those that need a small store set its size before the device starts.
class RegistryTest : public sndtest::DeviceTest {
 protected:
  void Start() { StartDevice(); }
  // A store of 1536 chunks and four sounds "sound/big0.wav" to "sound/big3.wav" of
  // chunksEach chunks each, three of which fit.
  void BigSounds(int chunksEach) {
    // This has to be set before Start, so that the store is made at this size.
    Cvar_Set("com_soundMegs", "1");
    for (int i = 0; i < 4; i++) {
      // Mono samples at the device rate are stored one for one, so each file fills exactly
      // chunksEach chunks.
      File("sound/big" + std::to_string(i) + ".wav",
           fixtures::wav16(1, 22050, fixtures::sawSamples(chunksEach * SND_CHUNK_SIZE, 300 + i, 1000)));
    }
  }
  // The stored samples of a sound, following its chain.
  static std::vector<int16_t> Stored(sfxHandle_t h) {
    const sfx_t &sfx = s_knownSfx[h];
    std::vector<int16_t> out;
    // soundLength counts frames, so stereo needs twice as many values; the product is widened
    // before multiplying so that it cannot overflow an int.
    const int64_t want = static_cast<int64_t>(sfx.soundLength) * sfx.soundChannels;
    // A chain that ends early gives a shorter result, which fails the caller's comparison instead
    // of following a null link.
    for (const sndBuffer_t *c = sfx.soundData; c && static_cast<int64_t>(out.size()) < want; c = c->next) {
      for (int i = 0; i < SND_CHUNK_SIZE && static_cast<int64_t>(out.size()) < want; i++) out.push_back(c->sndChunk[i]);
    }
    return out;
  }
};

TEST(SoundHash, FoldsCaseAndSlashesAndIgnoresTheExtension) {
  EXPECT_EQ(S_HashSFXName(""), 0);
  // Each character is weighted by 119 plus its position: 97 * 119 + 98 * 120 = 23303, and modulo
  // 128 that is 7.
  EXPECT_EQ(S_HashSFXName("ab"), ('a' * 119 + 'b' * 120) % 128);
  EXPECT_EQ(S_HashSFXName("Sound\\A.wav"), S_HashSFXName("sound/a.ogg"));
  EXPECT_EQ(S_HashSFXName("sound/a"), S_HashSFXName("SOUND/A.opus"));
  EXPECT_NE(S_HashSFXName("sound/a"), S_HashSFXName("sound/b"));
  // The last name has bytes above 127, which are negative where char is signed; the hash must
  // still be a valid table index.
  for (const char *name : {"x", "sound/weapons/rocket/rocklf1a.wav", "\xff\xfe"}) {
    EXPECT_GE(S_HashSFXName(name), 0);
    EXPECT_LT(S_HashSFXName(name), 128);
  }
}

TEST_F(RegistryTest, HandlesAndNames) {
  File("sound/a.wav", fixtures::wav16(1, 22050, {5, 6}));
  File("sound/a.ogg.wav", fixtures::wav16(1, 22050, {5}));
  const std::string longest = "sound/" + std::string(53, 'n') + ".wav";  // 63 characters
  File(longest, fixtures::wav16(1, 22050, {9}));
  Start();
  // Starting the device already registers the feedback sound as handle 0. Failed registrations
  // return 0 as well, so they play that sound.
  EXPECT_EQ(s_numSfx, 1);
  EXPECT_STREQ(s_knownSfx[0].soundName, "sound/feedback/hit.wav");

  const sfxHandle_t a = S_RegisterSound("sound/a.wav", false);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(S_RegisterSound("SOUND/A.WAV", false), a);  // found by name, whatever the case
  // The hash folds the backslash but the name comparison does not, so this lands in the same chain
  // and still gets a new record.
  EXPECT_EQ(S_RegisterSound("sound\\a.wav", false), 2);  // another name for the same file
  EXPECT_EQ(S_RegisterSound("sound/a.ogg", false), 3);   // shares the chain, another sound
  EXPECT_EQ(S_RegisterSound(longest.c_str(), false), 4);
  EXPECT_STREQ(s_knownSfx[a].soundName, "sound/a.wav");

  // The missing file is tried twice: the first try makes a record marked as default, the second
  // finds that record, and both must warn and return 0.
  struct Case {
    std::string name;
    const char *warning;
  } refused[] = {
      {"", "^3WARNING: Sound name is empty\n"},
      {"sound/" + std::string(54, 'n') + ".wav", "^3WARNING: Sound name is too long: sound/nnn"},
      {"*falling1.wav", "^3WARNING: Tried to load player sound directly: *falling1.wav\n"},
      {"sound/missing.wav", "^3WARNING: could not find sound/missing.wav - using default\n"},
      {"sound/missing.wav", "^3WARNING: could not find sound/missing.wav - using default\n"},
  };
  for (const Case &c : refused) {
    fixtures::PrintCapture out;
    EXPECT_EQ(S_RegisterSound(c.name.c_str(), false), 0) << c.name;
    const std::string text = out.text();
    EXPECT_NE(text.find(c.warning), std::string::npos) << c.name << ": " << text;
  }
  // One feedback sound, four good names and one missing file. The empty, overlong and player names
  // are turned away before they take a record.
  EXPECT_EQ(s_numSfx, 6);  // the missing file keeps its record
  // A later registration keeps every handle.
  S_BeginRegistration();
  EXPECT_EQ(S_RegisterSound("sound/a.wav", false), a);
}

TEST_F(RegistryTest, NullNameIsFatal) {
  // The threadsafe style runs the child as a fresh process; a plain fork would copy only the
  // calling thread and could leave locks held by the audio thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the audio thread runs
  Start();
  EXPECT_EXIT(S_RegisterSound(nullptr, false), ::testing::ExitedWithCode(3), "Sound name is NULL");
}

// Both lists are interleaved for stereo; stored holds what the chunks should contain at the
// device's 22050 Hz.
struct ResampleCase {
  const char *what;
  int rate, channels, bits;
  std::vector<int16_t> source;  // for 8-bit: byte values
  std::vector<int16_t> stored;
};

// Whole frames are dropped or repeated, never single values: stereo 1, 2, 3, 4 at 11025 Hz becomes
// 1, 2, 1, 2, 3, 4, 3, 4. Bytes become (value - 128) * 256, so 255 gives 32512 and 0 gives -32768.
TEST_F(RegistryTest, ResamplesToTheDeviceRate) {
  const std::vector<ResampleCase> cases = {
      {"44100 mono keeps every second sample", 44100, 1, 16, {10, 11, 12, 13, 14, 15, 16, 17}, {10, 12, 14, 16}},
      {"11025 mono repeats each sample", 11025, 1, 16, {10, -20, 30}, {10, 10, -20, -20, 30, 30}},
      {"22050 stereo as it is", 22050, 2, 16, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"44100 stereo keeps every second frame", 44100, 2, 16, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 5, 6}},
      {"11025 stereo repeats whole frames", 11025, 2, 16, {1, 2, 3, 4}, {1, 2, 1, 2, 3, 4, 3, 4}},
      {"8-bit centred on 128", 22050, 1, 8, {0, 128, 255, 129}, {-32768, 0, 32512, 256}},
  };
  std::vector<std::string> names;
  for (size_t i = 0; i < cases.size(); i++) {
    const ResampleCase &c = cases[i];
    std::string bytes;
    if (c.bits == 8) {
      for (int16_t v : c.source) bytes.push_back(static_cast<char>(v));
    } else {
      bytes = fixtures::pcm16(c.source);
    }
    names.push_back("sound/r" + std::to_string(i) + ".wav");
    File(names.back(), fixtures::wavFile(c.channels, c.rate, c.bits, bytes));
  }
  Start();
  for (size_t i = 0; i < cases.size(); i++) {
    const sfxHandle_t h = S_RegisterSound(names[i].c_str(), false);
    // Handle 0 would mean the load failed, and the checks below would then compare the feedback
    // sound.
    ASSERT_GT(h, 0) << cases[i].what;
    EXPECT_EQ(s_knownSfx[h].soundChannels, cases[i].channels) << cases[i].what;
    EXPECT_EQ(s_knownSfx[h].soundLength, static_cast<int>(cases[i].stored.size()) / cases[i].channels)
        << cases[i].what;
    EXPECT_EQ(Stored(h), cases[i].stored) << cases[i].what;
  }
}

TEST_F(RegistryTest, LongSoundsSpanChunks) {
  const std::vector<int16_t> samples = fixtures::sawSamples(2500, 1000, 20000);
  File("sound/long.wav", fixtures::wav16(2, 22050, samples));
  Start();
  const int before = inUse;
  const sfxHandle_t h = S_RegisterSound("sound/long.wav", false);
  ASSERT_GT(h, 0);
  EXPECT_EQ(s_knownSfx[h].soundLength, 1250);
  EXPECT_EQ(Stored(h), samples);
  // Despite its name inUse counts the free bytes, so it falls as a sound loads. With 1024 samples
  // to a chunk, 2500 take two full chunks and 452 samples of a third.
  EXPECT_EQ(before - inUse, 3 * SND_CHUNK_BYTES);  // 2500 samples: three chunks
}

TEST_F(RegistryTest, LeastRecentlyUsedSoundsAreEvictedAndReloaded) {
  const int chunksEach = 500;
  BigSounds(chunksEach);
  Start();
  sfxHandle_t h[4];
  for (int i = 0; i < 3; i++) {
    // Each load needs its own time of last use; with equal times there would be no oldest sound to
    // choose.
    sndtest::AdvanceClockMs(100);
    h[i] = S_RegisterSound(("sound/big" + std::to_string(i) + ".wav").c_str(), false);
    ASSERT_GT(h[i], 0);
  }
  // One chunk holds the feedback sound and 1500 hold the three big ones, which leaves 35, too few
  // for the 500 of the fourth.
  EXPECT_EQ(inUse, (1536 - 1 - 3 * chunksEach) * SND_CHUNK_BYTES);
  sndtest::AdvanceClockMs(100);
  h[3] = S_RegisterSound("sound/big3.wav", false);
  ASSERT_GT(h[3], 0);
  // The oldest went.
  EXPECT_EQ(s_knownSfx[h[0]].soundData, nullptr);
  EXPECT_EQ(s_knownSfx[h[0]].inMemory, 0);
  EXPECT_NE(s_knownSfx[h[1]].soundData, nullptr);
  {
    fixtures::PrintCapture out;
    Cmd_ExecuteString("s_list");
    const std::string text = out.text();
    EXPECT_NE(text.find("512000[16bit] : sound/big0.wav[paged out]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("512000[16bit] : sound/big1.wav[resident ]\n"), std::string::npos) << text;
    // The total covers paged-out sounds too: four times 512000 is 2048000, and the other 3 come
    // from the feedback sound.
    EXPECT_NE(text.find("Total resident: 2048003\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" bytes free sound buffer memory, "), std::string::npos) << text;
  }
  // Playing it loads it again, evicting the next oldest.
  sndtest::AdvanceClockMs(100);
  // big1 now has the oldest use, since big0 lost its chain earlier and is the one being loaded.
  S_StartLocalSound(h[0], 0);
  EXPECT_NE(s_knownSfx[h[0]].soundData, nullptr);
  EXPECT_EQ(s_knownSfx[h[1]].soundData, nullptr);
  EXPECT_NE(s_knownSfx[h[2]].soundData, nullptr);
  EXPECT_NE(s_knownSfx[0].soundData, nullptr);  // the first sound is never chosen while others qualify
}

// A record without samples (a failed or an empty load) frees nothing: eviction passes it by and
// takes the oldest sound that has some.
TEST_F(RegistryTest, EvictionPassesRecordsWithoutSamples) {
  const int chunksEach = 500;
  BigSounds(chunksEach);
  File("sound/empty.wav", fixtures::wav16(1, 22050, {}));
  struct Case {
    const char *what, *name;
  } cases[] = {{"failed load", "sound/missing.wav"}, {"empty sound", "sound/empty.wav"}};
  for (const Case &c : cases) {
    // Every case gets a fresh registry and store, which the shutdown at the end of the loop makes
    // possible.
    StartDevice();
    // First in line: registered before the others.
    sndtest::AdvanceClockMs(100);
    S_RegisterSound(c.name, false);
    // A failed registration returns 0, not the record's index, so the record is taken as the last
    // one added.
    const sfx_t &first = s_knownSfx[s_numSfx - 1];
    ASSERT_EQ(first.soundData, nullptr) << c.what;
    // The record counts as in memory although it has no samples, and it has the oldest time of the
    // big sounds' rivals. Eviction that went by these two alone would pick it and gain no chunk.
    ASSERT_EQ(first.inMemory, 1) << c.what;
    sfxHandle_t h[4];
    // The first three fit; the fourth forces an eviction, which has to take big0.
    for (int i = 0; i < 4; i++) {
      sndtest::AdvanceClockMs(100);
      h[i] = S_RegisterSound(("sound/big" + std::to_string(i) + ".wav").c_str(), false);
      EXPECT_GT(h[i], 0) << c.what << " " << i;
    }
    EXPECT_EQ(s_knownSfx[h[0]].soundData, nullptr) << c.what;
    EXPECT_NE(s_knownSfx[h[3]].soundData, nullptr) << c.what;
    EXPECT_NE(s_knownSfx[0].soundData, nullptr) << c.what;
    S_Shutdown();
  }
}

TEST_F(RegistryTest, SoundLargerThanTheStoreFailsInOrder) {
  Cvar_Set("com_soundMegs", "1");
  File("sound/small.wav", fixtures::wav16(1, 22050, fixtures::sawSamples(5000, 100, 1000)));
  // At 1600 chunks this cannot fit into 1536 even when everything else has been evicted.
  File("sound/huge.wav", fixtures::wav16(1, 22050, fixtures::sawSamples(1600 * SND_CHUNK_SIZE, 77, 1000)));
  Start();
  const sfxHandle_t small = S_RegisterSound("sound/small.wav", false);
  ASSERT_GT(small, 0);
  sndtest::AdvanceClockMs(100);
  fixtures::PrintCapture out;
  EXPECT_EQ(S_RegisterSound("sound/huge.wav", false), 0);
  const std::string text = out.text();
  // Two warnings are due: the loader reports the lack of memory, then the registration reports the
  // fallback to the default sound.
  EXPECT_NE(text.find("^3WARNING: not enough sound memory for sound/huge.wav\n"), std::string::npos) << text;
  EXPECT_NE(text.find("^3WARNING: could not find sound/huge.wav - using default\n"), std::string::npos) << text;
  const sfx_t &huge = s_knownSfx[s_numSfx - 1];
  EXPECT_EQ(huge.soundData, nullptr);
  EXPECT_EQ(huge.defaultSound, 1);
  // Its partial chain came back; every other sound went on the way, the first one last.
  EXPECT_EQ(inUse, 1536 * SND_CHUNK_BYTES);
  EXPECT_EQ(s_knownSfx[small].soundData, nullptr);
  EXPECT_EQ(s_knownSfx[0].soundData, nullptr);
  // The failed load must also give back the file it had read into temporary memory.
  EXPECT_EQ(FS_LoadStack(), 0);
  // The store still works.
  EXPECT_EQ(S_RegisterSound("sound/small.wav", false), small);
  EXPECT_NE(s_knownSfx[small].soundData, nullptr);
}

TEST_F(RegistryTest, LoadBeforeTheStoreExistsFails) {
  File("sound/a.wav", fixtures::wav16(1, 22050, {1, 2}));
  StartFs();
  // This opens the device without the rest of StartDevice, so there is no chunk store yet and the
  // loader has to fail without touching one.
  ASSERT_TRUE(sndtest::StartDummyDevice());
  // The record is built by hand and zeroed, as S_LoadSound is called directly and no registry
  // entry stands behind it.
  sfx_t record{};
  X_strncpyz(record.soundName, "sound/a.wav", sizeof(record.soundName));
  fixtures::PrintCapture out;
  EXPECT_FALSE(S_LoadSound(&record));
  EXPECT_EQ(record.soundData, nullptr);
  EXPECT_NE(out.text().find("not enough sound memory"), std::string::npos);
}

TEST_F(RegistryTest, RegistrationNeedsAStartedDevice) {
  StartFs();
  EXPECT_EQ(S_Base_RegisterSound("sound/feedback/hit.wav", false), 0);
}

}  // namespace
