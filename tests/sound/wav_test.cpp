// RIFF WAV headers as outside input, whole-file loads in host order, streams that return what
// they really read, and the codec chain's extension fallbacks.
#include <string>
#include <vector>

#include "tests/fixtures/sound/wav.h"
#include "tests/sound/snd_env.h"

namespace {

using fixtures::RiffChunk;
using sndtest::SoundTest;

// Context for ReadMemory. pos never passes bytes.size(), which keeps the subtraction there from
// wrapping round.
struct Memory {
  std::string bytes;
  size_t pos = 0;
};

// Reads as from a file: a request past the end is cut to what is left, and at the end the result
// is 0. With 8 bytes held and pos at 6, a request for 4 copies 2 and returns 2. A negative length
// turns into a huge size_t and is cut the same way.
int ReadMemory(void *ctx, void *buffer, int length) {
  Memory *m = static_cast<Memory *>(ctx);
  size_t n = static_cast<size_t>(length);
  if (n > m->bytes.size() - m->pos) n = m->bytes.size() - m->pos;
  memcpy(buffer, m->bytes.data() + m->pos, n);
  m->pos += n;
  return static_cast<int>(n);
}

// Takes the declared length apart from the data, so that a header can claim more bytes than follow
// it.
RiffChunk Chunk(const std::string &tag, const std::string &data, int64_t declared = -1) {
  RiffChunk c;
  c.tag = tag;
  c.data = data;
  c.declaredLength = declared;
  return c;
}

// Four 16-bit samples in 8 bytes, which count as 4 samples in mono and as 2 in stereo.
const std::string kFour = fixtures::pcm16({100, -200, 300, -400});

// A file image with either the header values expected from it or a part of the refusal message.
// The numbers of a refused row are zeros that nothing compares.
struct HeaderCase {
  const char *what;
  std::string file;
  bool ok;
  // width is in bytes, samples counts per channel and size is in bytes, so size is samples * width
  // * channels. The row with the 18-byte format chunk has 2 * 2 * 2 = 8.
  int rate, width, channels, samples, size;
  const char *message;  // printed on refusal (part of it)
};

// The refused lengths are picked for their value as signed 32-bit numbers: 0x80000000 is the
// lowest one and 0xFFFFFFF0 is -16, while 1000 is positive but far beyond the 8 bytes present. The
// rate limit is tried on both sides, 192000 accepted and 192001 refused.
std::vector<HeaderCase> HeaderCases() {
  RiffChunk oddList = Chunk("LIST", "abc");  // padded to 4 bytes
  RiffChunk unpadded = Chunk("LIST", "abc");
  // Without the pad byte, a reader that rounds the length 3 up to 4 lands one byte into the next
  // chunk and sees "ata" where its tag should start.
  unpadded.pad = false;
  return {
      {"16-byte format chunk", fixtures::wavFile(1, 22050, 16, kFour), true, 22050, 2, 1, 4, 8, ""},
      {"18-byte format chunk", fixtures::riffFile({fixtures::fmtChunk(2, 11025, 16, 2), fixtures::dataChunk(kFour)}),
       true, 11025, 2, 2, 2, 8, ""},
      {"20-byte format chunk", fixtures::riffFile({fixtures::fmtChunk(1, 8000, 8, 4), fixtures::dataChunk("abcd")}),
       true, 8000, 1, 1, 4, 4, ""},
      {"odd LIST chunk with its pad byte before the data",
       fixtures::riffFile({fixtures::fmtChunk(1, 22050, 16), oddList, fixtures::dataChunk(kFour)}), true, 22050, 2, 1,
       4, 8, ""},
      {"LIST chunk before the format chunk",
       fixtures::riffFile({oddList, fixtures::fmtChunk(2, 44100, 8), fixtures::dataChunk("abcdef")}), true, 44100, 1,
       2, 3, 6, ""},
      {"odd LIST chunk missing its pad byte",
       fixtures::riffFile({fixtures::fmtChunk(1, 22050, 16), unpadded, fixtures::dataChunk(kFour)}), false, 0, 0, 0, 0,
       0, "Couldn't find \"data\" chunk"},
      {"no format chunk", fixtures::riffFile({fixtures::dataChunk(kFour)}), false, 0, 0, 0, 0, 0,
       "Couldn't find \"fmt\" chunk"},
      {"no data chunk", fixtures::riffFile({fixtures::fmtChunk(1, 22050, 16)}), false, 0, 0, 0, 0, 0,
       "Couldn't find \"data\" chunk"},
      {"negative chunk length", fixtures::riffFile({Chunk("LIST", "", 0x80000000LL), fixtures::fmtChunk(1, 22050, 16)}),
       false, 0, 0, 0, 0, 0, "Negative chunk length"},
      {"negative data length",
       fixtures::riffFile({fixtures::fmtChunk(1, 22050, 16), Chunk("data", kFour, 0xFFFFFFF0LL)}), false, 0, 0, 0, 0,
       0, "Negative chunk length"},
      {"data longer than the file",
       fixtures::riffFile({fixtures::fmtChunk(1, 22050, 16), Chunk("data", kFour, 1000)}), false, 0, 0, 0, 0, 0,
       "runs past the end of the file"},
      {"24-bit samples", fixtures::wavFile(1, 22050, 24, "abcdef"), false, 0, 0, 0, 0, 0,
       "24 bit sound is not supported"},
      {"4-bit samples", fixtures::wavFile(1, 22050, 4, "ab"), false, 0, 0, 0, 0, 0,
       "Less than 8 bit sound is not supported"},
      {"no channels", fixtures::wavFile(0, 22050, 16, kFour), false, 0, 0, 0, 0, 0, "0 channels are not supported"},
      {"three channels", fixtures::wavFile(3, 22050, 16, kFour), false, 0, 0, 0, 0, 0,
       "3 channels are not supported"},
      {"rate 0", fixtures::wavFile(1, 0, 16, kFour), false, 0, 0, 0, 0, 0, "a rate of 0 Hz"},
      {"rate above 192000", fixtures::wavFile(1, 192001, 16, kFour), false, 0, 0, 0, 0, 0, "a rate of 192001 Hz"},
      {"rate 192000", fixtures::wavFile(1, 192000, 16, kFour), true, 192000, 2, 1, 4, 8, ""},
      {"format chunk of 14 bytes", fixtures::riffFile({Chunk("fmt ", std::string(14, '\1')), fixtures::dataChunk(kFour)}),
       false, 0, 0, 0, 0, 0, "too short"},
      {"file cut inside the format chunk", fixtures::wavFile(1, 22050, 16, kFour).substr(0, 30), false, 0, 0, 0, 0, 0,
       "cut short"},
      {"empty file", "", false, 0, 0, 0, 0, 0, "Couldn't find \"fmt\" chunk"},
      {"empty data chunk", fixtures::wavFile(2, 22050, 16, ""), true, 22050, 2, 2, 0, 0, ""},
  };
}

TEST(WavHeader, TableOfHeaders) {
  // A plain TEST has no SoundTest::SetUp to start the core, so it is started here.
  sndtest::InitCore();
  for (const HeaderCase &c : HeaderCases()) {
    Memory m{c.file};
    wavSource_t src{ReadMemory, &m, static_cast<int64_t>(c.file.size()), 0};
    snd_info_t info;
    // A new capture for each row, so that a message printed for an earlier row cannot satisfy this
    // one.
    fixtures::PrintCapture out;
    const bool ok = S_ReadRIFFHeader(&src, &info);
    const std::string text = out.text();
    EXPECT_EQ(ok, c.ok) << c.what << ": " << text;
    // Values are compared only where success was both expected and reported; a mismatch has
    // already failed above. A row that should be refused still has its message looked for.
    if (ok && c.ok) {
      EXPECT_EQ(info.rate, c.rate) << c.what;
      EXPECT_EQ(info.width, c.width) << c.what;
      EXPECT_EQ(info.channels, c.channels) << c.what;
      EXPECT_EQ(info.samples, c.samples) << c.what;
      EXPECT_EQ(info.size, c.size) << c.what;
      EXPECT_EQ(info.dataofs, 0) << c.what;
      // The source must be left at the first sample byte. Size minus data size gives that place
      // because the data chunk comes last in the accepted rows and has an even length, hence no
      // pad byte: 52 - 8 = 44 for a plain header with kFour.
      EXPECT_EQ(src.position, static_cast<int64_t>(c.file.size()) - c.size) << c.what;
    } else if (!c.ok) {
      EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
    }
  }
}

TEST_F(SoundTest, LoadGivesHostOrderSamples) {
  // Both signs, the limits of 16 bits and a value with unequal bytes: swapped, 0x1234 would come
  // back as 0x3412.
  const std::vector<int16_t> samples = {1, -1, 0x1234, -0x1234, 32767, -32768};
  File("sound/a.wav", fixtures::wav16(2, 22050, samples));
  // The explicit length is needed because the first byte is zero; built from the literal alone,
  // the string would be empty.
  File("sound/b.wav", fixtures::wavFile(1, 11025, 8, std::string("\x00\x80\xff", 3)));
  StartFs();
  S_CodecInit();
  snd_info_t info;
  int16_t *data = static_cast<int16_t *>(S_CodecLoad("sound/a.wav", &info));
  ASSERT_NE(data, nullptr);
  // Six values in two channels make 3 samples, though the buffer holds all six.
  EXPECT_EQ(info.samples, 3);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(std::vector<int16_t>(data, data + 6), samples);
  // The caller owns the loaded block and has to give it back to the hunk's temporary memory.
  Hunk_FreeTempMemory(data);

  byte *bytes = static_cast<byte *>(S_CodecLoad("sound/b.wav", &info));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(info.width, 1);
  // 8-bit samples keep the unsigned values of the file, so 0x80 is not shifted to a signed zero.
  EXPECT_EQ(std::vector<byte>(bytes, bytes + 3), (std::vector<byte>{0x00, 0x80, 0xff}));
  Hunk_FreeTempMemory(bytes);
}

TEST_F(SoundTest, RefusedFileNamesTheFormatOnce) {
  File("sound/deep.wav", fixtures::wavFile(1, 22050, 24, "abcdef"));
  StartFs();
  S_CodecInit();
  snd_info_t info;
  fixtures::PrintCapture out;
  EXPECT_EQ(S_CodecLoad("sound/deep.wav", &info), nullptr);
  const std::string text = out.text();
  EXPECT_NE(text.find("^1ERROR: Incorrect/unsupported format in \"sound/deep.wav\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("^3WARNING: Failed to load sound sound/deep.wav!\n"), std::string::npos) << text;
  // Giving up on a file must not leave a loaded file buffer behind.
  EXPECT_EQ(FS_LoadStack(), 0);
}

// 1001 samples are 2002 bytes, read 600 at a time: three full pieces, one of 202, then 0. The
// short piece is the one that shows the result to be the bytes read and not the bytes asked for.
TEST_F(SoundTest, StreamReturnsWhatItReallyRead) {
  const std::vector<int16_t> samples = fixtures::sawSamples(1001, 37, 20000);
  File("music/a.wav", fixtures::wav16(1, 22050, samples));
  StartFs();
  S_CodecInit();
  snd_stream_t *stream = S_CodecOpenStream("music/a.wav");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->info.size, 2002);
  EXPECT_EQ(stream->pos, 0);
  std::vector<int16_t> got;
  int16_t piece[300];
  for (;;) {
    const int r = S_CodecReadStream(stream, sizeof(piece), piece);
    if (r == 0) break;
    // A negative result would not end the loop, so it has to stop the test here.
    ASSERT_GT(r, 0);
    // r counts bytes and the pointer steps in samples, so the last piece of 202 bytes adds 101.
    got.insert(got.end(), piece, piece + r / 2);
  }
  EXPECT_EQ(stream->pos, 2002);
  EXPECT_EQ(got, samples);
  // Reading again at the end must give 0 again.
  EXPECT_EQ(S_CodecReadStream(stream, 10, piece), 0);
  S_CodecCloseStream(stream);
}

TEST_F(SoundTest, ExtensionFallbacks) {
  File("sound/plain.wav", fixtures::wav16(1, 22050, {1, 2, 3}));
  // Loads as "sound/odd.xyz" only if ".wav" is added to the whole name. Replacing ".xyz" would
  // look for sound/odd.wav, which does not exist.
  File("sound/odd.xyz.wav", fixtures::wav16(1, 22050, {4, 5}));
  StartFs();
  S_CodecInit();
  // Stays on for all the cases; TearDown sets it back to 0.
  Cvar_Set("developer", "1");
  struct Case {
    const char *name;
    int samples;  // -1: nothing loads
    const char *printed;
  } cases[] = {
      {"sound/plain.wav", 3, ""},
      {"sound/plain", 3, ""},
      {"sound/odd.xyz", 2, ""},
      {"sound/missing.wav", -1, "^3WARNING: Failed to load sound sound/missing.wav!\n"},
      {"sound/missing", -1, "^3WARNING: Failed to load sound sound/missing!\n"},
  };
  for (const Case &c : cases) {
    snd_info_t info;
    fixtures::PrintCapture out;
    void *data = S_CodecLoad(c.name, &info);
    const std::string text = out.text();
    if (c.samples < 0) {
      EXPECT_EQ(data, nullptr) << c.name;
    } else {
      // Stops the whole test at the first name that fails to load, as info and data are used right
      // after.
      ASSERT_NE(data, nullptr) << c.name << ": " << text;
      EXPECT_EQ(info.samples, c.samples) << c.name;
      Hunk_FreeTempMemory(data);
    }
    EXPECT_NE(text.find(c.printed), std::string::npos) << c.name << ": " << text;
  }
}

}  // namespace
