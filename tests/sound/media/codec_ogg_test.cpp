// Ogg Vorbis and Ogg Opus loads and streams against the libraries' own decode of the same file,
// from loose files and from stored and deflated archives, and the extension fallbacks to them.
#include <string>
#include <vector>

#include "tests/fixtures/sound/media/ogg.h"
#include "tests/fixtures/sound/wav.h"
#include "tests/sound/snd_env.h"

namespace {

using sndtest::SoundTest;

// One encoded file together with the samples that the codec library itself decodes from the same
// bytes. The encoding is lossy, so the engine's output is compared with this decode and not with
// the sine that went in.
struct OggCase {
  const char *what;
  const char *ext;
  std::string file;
  fixtures::DecodedSound reference;
};

std::vector<OggCase> OggCases() {
  std::vector<OggCase> out;
  auto add = [&](const char *what, const char *ext, std::string file, bool vorbis) {
    // The reference has to be decoded before the next line moves the file's bytes away.
    fixtures::DecodedSound ref = vorbis ? fixtures::decodeVorbis(file) : fixtures::decodeOpus(file);
    out.push_back({what, ext, std::move(file), std::move(ref)});
  };
  // The order of the cases matters: other tests take cases[0] as a 22050 Hz Vorbis file and
  // cases[2] as a 48000 Hz Opus file.
  add("vorbis mono 22050", "ogg", fixtures::vorbisFile(1, 22050, fixtures::sineFloat(5000, 1, 22050, 440)), true);
  add("vorbis stereo 44100", "ogg", fixtures::vorbisFile(2, 44100, fixtures::sineFloat(9000, 2, 44100, 300)), true);
  add("opus mono", "opus", fixtures::opusFile(1, fixtures::sine16(4800, 1, 48000, 440)), false);
  add("opus stereo", "opus", fixtures::opusFile(2, fixtures::sine16(7000, 2, 48000, 500)), false);
  return out;
}

class OggTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    cases = OggCases();
    // A fatal failure in SetUp keeps the test body from running, so no test compares against a
    // reference that failed to decode.
    for (const OggCase &c : cases) ASSERT_TRUE(c.reference.ok) << c.what;
  }
  std::vector<OggCase> cases;
};

void ExpectLoadEqualsReference(const OggCase &c, const char *name) {
  snd_info_t info;
  // The result is temporary hunk memory, released at the end of this function.
  const int16_t *data = static_cast<const int16_t *>(S_CodecLoad(name, &info));
  // On failure this leaves only the helper; the caller's loop goes on with the next file.
  ASSERT_NE(data, nullptr) << c.what << " " << name;
  EXPECT_EQ(info.rate, c.reference.rate) << c.what;
  EXPECT_EQ(info.channels, c.reference.channels) << c.what;
  EXPECT_EQ(info.width, 2) << c.what;
  EXPECT_EQ(info.dataofs, 0) << c.what;
  // info.samples counts per channel, while the reference holds the channels interleaved. For
  // stereo, 100 samples are 200 values and, at two bytes each, a size of 400.
  EXPECT_EQ(static_cast<size_t>(info.samples) * info.channels, c.reference.samples.size()) << c.what;
  EXPECT_EQ(info.size, info.samples * info.channels * 2) << c.what;
  EXPECT_EQ(std::vector<int16_t>(data, data + info.samples * info.channels), c.reference.samples)
      << c.what << " " << name;
  Hunk_FreeTempMemory(const_cast<int16_t *>(data));
}

TEST_F(OggTest, LoadsEqualTheLibrarysOwnDecode) {
  // The two lists hold the same files; the last member of each entry, false or true, selects
  // stored or deflated.
  std::vector<fixtures::Pk3Member> stored, deflated;
  for (size_t i = 0; i < cases.size(); i++) {
    const std::string base = "sound/s" + std::to_string(i) + "." + cases[i].ext;
    File("sound/loose" + std::to_string(i) + "." + cases[i].ext, cases[i].file);
    stored.push_back({"sound/stored" + std::to_string(i) + "." + cases[i].ext, cases[i].file, false});
    deflated.push_back({"sound/deflated" + std::to_string(i) + "." + cases[i].ext, cases[i].file, true});
  }
  // The archives have to be on disk before the filesystem starts, because that is when it looks
  // for them.
  Pak("stored.pk3", stored);
  Pak("deflated.pk3", deflated);
  StartFs();
  S_CodecInit();
  for (size_t i = 0; i < cases.size(); i++) {
    for (const char *where : {"loose", "stored", "deflated"}) {
      // Each name exists in one place only, so a load that succeeds must have come through the
      // route being tested.
      const std::string name = std::string("sound/") + where + std::to_string(i) + "." + cases[i].ext;
      ExpectLoadEqualsReference(cases[i], name.c_str());
    }
  }
  // Each file read into memory for a load has been given back.
  EXPECT_EQ(FS_LoadStack(), 0);
}

TEST_F(OggTest, StreamsInPiecesEqualTheWholeDecode) {
  std::vector<fixtures::Pk3Member> deflated;
  for (size_t i = 0; i < cases.size(); i++) {
    // Only deflated members are used, so the stream has to work on data that is inflated as it is
    // read.
    deflated.push_back({"music/m" + std::to_string(i) + "." + cases[i].ext, cases[i].file, true});
  }
  Pak("music.pk3", deflated);
  StartFs();
  S_CodecInit();
  for (size_t i = 0; i < cases.size(); i++) {
    const std::string name = "music/m" + std::to_string(i) + "." + cases[i].ext;
    snd_stream_t *stream = S_CodecOpenStream(name.c_str());
    ASSERT_NE(stream, nullptr) << cases[i].what;
    std::vector<int16_t> got;
    int16_t piece[777];  // odd byte counts: reads give whole samples of whole frames
    for (;;) {
      // The request is 1554 - 3 = 1551 bytes, which is no whole number of samples. A mono read can
      // return at most 1550 bytes and a stereo read at most 1548.
      const int r = S_CodecReadStream(stream, sizeof(piece) - 3, piece);
      if (r <= 0) break;
      // A read that ended inside a frame would swap left and right in the pieces that follow.
      EXPECT_EQ(r % (2 * stream->info.channels), 0) << cases[i].what;
      // r is in bytes, and each value takes two.
      got.insert(got.end(), piece, piece + r / 2);
    }
    EXPECT_EQ(got, cases[i].reference.samples) << cases[i].what;
    // Asking for no bytes, or passing no buffer, gives 0, and nothing is written through the null
    // pointer.
    EXPECT_EQ(S_CodecReadStream(stream, 0, piece), 0);
    EXPECT_EQ(S_CodecReadStream(stream, 100, nullptr), 0);
    S_CodecCloseStream(stream);
  }
}

TEST_F(OggTest, ExtensionFallbacksReachTheCompressedFiles) {
  File("sound/a.ogg", cases[0].file);
  File("sound/b.opus", cases[2].file);
  // Three samples, far fewer than in the Ogg file of the same base name, so the two can be told
  // apart by length.
  File("sound/c.wav", fixtures::wav16(1, 22050, {7, 8, 9}));
  File("sound/c.ogg", cases[0].file);
  StartFs();
  S_CodecInit();
  Cvar_Set("developer", "1");
  // A name with an extension that is not there is served by another codec with a warning. A name
  // without an extension promises no format, so finding one is silent. The rate shows which kind
  // was loaded: 22050 for the Vorbis file, 48000 for Opus.
  struct Case {
    const char *name;
    int rate;
    const char *warning;  // empty: none expected
  } table[] = {
      {"sound/a.wav", 22050, "^3WARNING: sound/a.wav not present, using sound/a.ogg instead\n"},
      {"sound/a", 22050, ""},
      {"sound/b.wav", 48000, "^3WARNING: sound/b.wav not present, using sound/b.opus instead\n"},
      {"sound/b.ogg", 48000, "^3WARNING: sound/b.ogg not present, using sound/b.opus instead\n"},
      {"sound/b", 48000, ""},
      {"sound/c", 22050, ""},  // the wav codec is tried first
  };
  for (const Case &c : table) {
    snd_info_t info;
    fixtures::PrintCapture out;
    void *data = S_CodecLoad(c.name, &info);
    const std::string text = out.text();
    ASSERT_NE(data, nullptr) << c.name << ": " << text;
    EXPECT_EQ(info.rate, c.rate) << c.name;
    if (c.warning[0]) {
      EXPECT_NE(text.find(c.warning), std::string::npos) << c.name << ": " << text;
    } else {
      // An empty entry is a check too: the fallback message must be absent.
      EXPECT_EQ(text.find("not present"), std::string::npos) << c.name << ": " << text;
    }
    Hunk_FreeTempMemory(data);
  }
  snd_info_t info;
  // The table can't settle this one, because both files named c have the rate 22050; the sample
  // count does.
  void *c = S_CodecLoad("sound/c", &info);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(info.samples, 3);  // the WAV file, not the Ogg one
  Hunk_FreeTempMemory(c);
}

TEST_F(OggTest, BadFilesAreRefusedWithOneWarning) {
  // The first page of a Vorbis file holds only the identification header and takes 58 bytes, so 60
  // bytes look like Vorbis at the start but lack the other headers.
  std::string cut = cases[0].file.substr(0, 60);
  File("sound/garbage.ogg", std::string(3000, 'x'));
  File("sound/cut.ogg", cut);
  File("sound/garbage.opus", std::string(3000, 'y'));
  File("sound/two.opus", fixtures::opusFile(2, fixtures::sine16(2000, 2, 48000, 400), true));
  // This file is well formed but has no samples, and a sample count of 0 is refused like damage.
  File("sound/empty.ogg", fixtures::vorbisFile(1, 22050, {}));
  StartFs();
  S_CodecInit();
  struct Case {
    const char *name;
    const char *printed;
  } table[] = {
      {"sound/garbage.ogg", "^3WARNING: Failed to load sound sound/garbage.ogg!\n"},
      {"sound/cut.ogg", "^3WARNING: Failed to load sound sound/cut.ogg!\n"},
      {"sound/garbage.opus", "^3WARNING: Failed to load sound sound/garbage.opus!\n"},
      {"sound/two.opus", "Only Ogg Opus files with one stream are support\n"},
      {"sound/empty.ogg", "^3WARNING: Failed to load sound sound/empty.ogg!\n"},
  };
  // Taken after S_CodecInit, so that what the codecs keep for themselves does not count as a leak.
  const int zoneBefore = Z_AvailableMemory();
  for (const Case &c : table) {
    snd_info_t info;
    fixtures::PrintCapture out;
    EXPECT_EQ(S_CodecLoad(c.name, &info), nullptr) << c.name;
    const std::string text = out.text();
    EXPECT_NE(text.find(c.printed), std::string::npos) << c.name << ": " << text;
    // Opening as a stream takes the same files by the other entry point and must refuse them too.
    EXPECT_EQ(S_CodecOpenStream(c.name), nullptr) << c.name;
  }
  EXPECT_EQ(Z_AvailableMemory(), zoneBefore);  // every partial allocation released
  EXPECT_EQ(FS_LoadStack(), 0);
}

}  // namespace

#include "sound/ogg/snd_ogg_local.h"

namespace {

// The size is samples * channels * 2: 48000 * 2 * 2 = 192000. In 32 bits, 2^31 stereo samples
// would come to 2^33 and wrap to 0, so the product has to be formed in 64 bits and then compared.
// The largest mono count that fits is 0x3FFFFFFF, with 0x7FFFFFFE bytes; one more sample reaches
// 2^31.
TEST(OggSizes, ComputedIn64BitsAndRefusedBeforeAllocation) {
  struct Case {
    const char *what;
    int rate, channels;
    int64_t samples;
    bool ok;
    int size;
  } cases[] = {
      {"a second of stereo", 48000, 2, 48000, true, 192000},
      {"no samples", 48000, 2, 0, false, 0},
      {"negative samples", 48000, 2, -5, false, 0},
      {"size past 32 bits", 48000, 2, 1LL << 31, false, 0},
      {"samples past 32 bits", 48000, 1, 1LL << 40, false, 0},
      {"just under 2 GB", 44100, 1, 0x3FFFFFFF, true, 0x7FFFFFFE},
      {"rate 0", 0, 1, 100, false, 0},
      {"negative rate", -44100, 1, 100, false, 0},
      {"no channels", 22050, 0, 100, false, 0},
      {"three channels", 22050, 3, 100, false, 0},
  };
  for (const Case &c : cases) {
    snd_info_t info{};
    EXPECT_EQ(S_OggFile_SetInfo(&info, c.rate, c.channels, c.samples), c.ok) << c.what;
    // After a refusal only the return value counts; the contents of info are not checked.
    if (c.ok) {
      EXPECT_EQ(info.size, c.size) << c.what;
      EXPECT_EQ(info.width, 2) << c.what;
      EXPECT_EQ(info.samples, static_cast<int>(c.samples)) << c.what;
    }
  }
}

}  // namespace

namespace {

// Counts calls of FakeRead, to show that the refusal comes before any decoding.
int fakeReads;
snd_stream_t *FakeOpen(const char *) {
  snd_stream_t *s = static_cast<snd_stream_t *>(Z_Malloc(sizeof(snd_stream_t)));
  // 48000 * 3600 * 4 = 691200000 bytes still fit in an int, so S_OggFile_SetInfo accepts them. The
  // refusal tested below must come from the loader's own limit.
  S_OggFile_SetInfo(&s->info, 48000, 2, 48000LL * 3600);  // an hour: 691 MB decoded
  return s;
}
int FakeRead(snd_stream_t *, int, void *) {
  fakeReads++;
  return 0;
}
// Releases what FakeOpen allocated. If the loader refused without closing the stream, the zone
// comparison at the end of the test would fail.
void FakeClose(snd_stream_t *s) { Z_Free(s); }

TEST(OggSizes, WholeLoadsOfHugeSoundsAreRefusedBeforeAllocation) {
  sndtest::InitCore();
  // The load entry is null because the test calls S_OggFile_Load directly; the loader reaches the
  // fake through open, read and close.
  snd_codec_t fake = {"fake", nullptr, FakeOpen, FakeRead, FakeClose, nullptr};
  snd_info_t info;
  // Measured before the load, so it covers the stream object as well as a buffer for the samples.
  const int zone = Z_AvailableMemory();
  fixtures::PrintCapture out;
  EXPECT_EQ(S_OggFile_Load(&fake, "sound/hour.opus", &info), nullptr);
  EXPECT_NE(out.text().find("sound/hour.opus decodes to 691200000 bytes, too large to load"), std::string::npos);
  EXPECT_EQ(fakeReads, 0);
  EXPECT_EQ(Z_AvailableMemory(), zone);
}

}  // namespace
