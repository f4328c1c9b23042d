// The deflate decoder on hand-made streams (every result code) and, in media builds, against
// zlib's raw inflate on generated streams at every level.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "renderer/tr_puff.h"

#if VDL_TEST_MEDIA
#include <zlib.h>
#endif

namespace {

using Bytes = std::vector<unsigned char>;

// Deflate's bit order: fields least significant bit first, Huffman codes most significant first.
struct BitWriter {
  // The last byte of out is the one being filled. used counts the bits already taken in it, 0 to
  // 7, and 0 means the next bit must open a new byte.
  Bytes out;
  int used = 0;
  // Goes from bit 0 of value upwards, so bits(2, 2) writes a 0 and then a 1. A field may cross a
  // byte boundary, because the check for a new byte is made for each bit.
  void bits(unsigned value, int n) {
    for (int i = 0; i < n; i++) {
      if (used == 0) out.push_back(0);
      out.back() |= ((value >> i) & 1) << used;
      used = (used + 1) & 7;
    }
  }
  // Sends the top bit first by passing single bits to bits(), which would reverse a whole code.
  void code(unsigned code, int len) {
    for (int i = len - 1; i >= 0; i--) bits((code >> i) & 1, 1);
  }
};

// Canonical codes of a set of code lengths.
std::vector<unsigned> canonical(const std::vector<int> &lengths) {
  // Lengths index these arrays, so they must lie between 0 and 15.
  int count[16] = {}, next[16] = {};
  for (int l : lengths) count[l]++;
  // Symbols of length 0 have no code. Left in, their count would push up the first code of length
  // 1.
  count[0] = 0;
  int code = 0;
  // The first code of a length follows the last one of the length before, with a zero bit
  // appended. For lengths 1, 2 and 2, next[1] is 0 and next[2] is (0 + 1) << 1 = 2, so the codes
  // are 0, 10 and 11 in binary.
  for (int l = 1; l < 16; l++) next[l] = code = (code + count[l - 1]) << 1;
  std::vector<unsigned> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); s++)
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  return codes;
}

// Fixed-code symbols (RFC 1951 3.2.6).
void fixedSymbol(BitWriter &w, int symbol) {
  // 'h' is 104 and becomes 0x30 + 104 = 0x98 in 8 bits; the end symbol 256 becomes seven zero
  // bits.
  if (symbol < 144) w.code(0x30 + symbol, 8);
  else if (symbol < 256) w.code(0x190 + symbol - 144, 9);
  else if (symbol < 280) w.code(symbol - 256, 7);
  else w.code(0xc0 + symbol - 280, 8);
}

// Writes one final block of type 1. The loop variable is unsigned, so bytes above 127 stay
// positive symbols and reach the 9-bit branch.
Bytes fixedLiterals(const std::string &text) {
  BitWriter w;
  w.bits(1, 1);
  w.bits(1, 2);
  for (unsigned char c : text) fixedSymbol(w, c);
  fixedSymbol(w, 256);
  return w.out;
}

// outlen and inlen go into puff as the output room and input size, and hold whatever puff left
// there when it returns.
struct Result {
  int code;
  unsigned long outlen, inlen;
  Bytes out;
};

// With measure set, puff gets a null output pointer and can only report lengths, so callers pass a
// capacity of 0.
Result run(const Bytes &in, unsigned long capacity, bool measure = false) {
  Result r;
  // The filler makes a byte that was never written differ from a decoded zero.
  r.out.assign(capacity, 0xee);
  r.outlen = capacity;
  r.inlen = in.size();
  r.code = puff(measure ? nullptr : r.out.data(), &r.outlen, in.data(), &r.inlen);
  return r;
}

// A dynamic block: 'a' (length 1), end and length-3 symbols (length 2), with the given
// distance code lengths; the data is 'a' then a copy of 3 from distance 1, then the end.
Bytes dynamicBlock(const std::vector<int> &distLengths, int distSymbol) {
  // Symbols 0 to 257. Lengths 1, 2 and 2 use up the code space exactly, 1/2 + 1/4 + 1/4, so this
  // code is complete.
  std::vector<int> lit(258, 0);
  lit['a'] = 1;
  lit[256] = 2;
  lit[257] = 2;
  // Code-length code: symbols 0, 1, 2 and 18 of length 2.
  std::vector<int> cl(19, 0);
  // Four codes of two bits are also a complete set: 00, 01, 10 and 11 for 0, 1, 2 and 18.
  cl[0] = cl[1] = cl[2] = cl[18] = 2;
  const std::vector<unsigned> clc = canonical(cl);
  // Lengths of the code-length code are sent in this order. Symbol 1 stands at index 17, so 18
  // entries must be sent and just the last can be left out.
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

  BitWriter w;
  w.bits(1, 1);
  w.bits(2, 2);
  w.bits(258 - 257, 5);
  w.bits(static_cast<unsigned>(distLengths.size()) - 1, 5);
  w.bits(18 - 4, 4);
  for (int i = 0; i < 18; i++) w.bits(cl[order[i]], 3);

  std::vector<int> all = lit;
  all.insert(all.end(), distLengths.begin(), distLengths.end());
  // Literal and distance lengths are sent as one sequence. The 97 zeros before 'a' become one
  // symbol 18 with 97 - 11 = 86 in its extra bits; the 158 zeros after it split into runs of 138
  // and 20.
  for (size_t i = 0; i < all.size();) {
    size_t run = 0;
    while (i + run < all.size() && all[i + run] == 0 && run < 138) run++;
    if (run >= 11) {
      w.code(clc[18], 2);
      w.bits(static_cast<unsigned>(run) - 11, 7);
      i += run;
    } else {
      // Only 0, 1 and 2 have a code here, so distLengths must not hold a longer length.
      w.code(clc[all[i]], 2);
      i++;
    }
  }
  const std::vector<int> dist = distLengths;
  const std::vector<unsigned> litc = canonical(lit), distc = canonical(dist);
  w.code(litc['a'], lit['a']);
  w.code(litc[257], lit[257]);
  // No extra bits follow, which is right for distance symbols 0 to 3 only. Symbol 0 is distance 1,
  // which turns the one 'a' into "aaaa".
  w.code(distc[distSymbol], dist[distSymbol]);
  w.code(litc[256], lit[256]);
  return w.out;
}

TEST(Puff, HandMadeStreamsGiveTheirResults) {
  struct Case {
    const char *name;
    Bytes in;
    int code;
    unsigned long outlen;
  };
  BitWriter farBack;  // fixed block: length 3 from distance 1 with nothing written yet
  farBack.bits(1, 1);
  farBack.bits(1, 2);
  fixedSymbol(farBack, 257);
  // Fixed distance codes are 5 bits wide, and code 0 means distance 1.
  farBack.code(0, 5);
  fixedSymbol(farBack, 256);
  BitWriter badType;
  badType.bits(1, 1);
  badType.bits(3, 2);
  BitWriter tooMany;  // 30 + 257 literal/length codes
  tooMany.bits(1, 1);
  tooMany.bits(2, 2);
  tooMany.bits(30, 5);
  tooMany.bits(0, 5);
  tooMany.bits(0, 4);
  tooMany.bits(0, 8);
  BitWriter halfCodeLengths;  // one code-length code of length 1: incomplete
  halfCodeLengths.bits(1, 1);
  halfCodeLengths.bits(2, 2);
  // Fourteen zero bits set the three counts to their minimum: 257 literal/length codes, 1 distance
  // code and 4 code-length codes.
  halfCodeLengths.bits(0, 14);
  // The third of the four lengths belongs to symbol 18. A single 1-bit code fills half of the code
  // space.
  for (int i = 0; i < 4; i++) halfCodeLengths.bits(i == 2 ? 1 : 0, 3);
  halfCodeLengths.bits(0, 8);
  const std::vector<int> tooFull = {1, 1, 1};  // over-subscribed distance code
  const std::vector<Case> cases = {
      {"empty stored block", {1, 0, 0, 255, 255}, 0, 0},
      {"stored block with its bytes", {1, 3, 0, 252, 255, 'x', 'y', 'z'}, 0, 3},
      {"bad NLEN", {1, 0, 0, 255, 254}, -2, 0},
      {"stored header cut", {1, 0, 0, 255}, 2, 0},
      {"stored data cut", {1, 3, 0, 252, 255, 'x'}, 2, 0},
      {"block type 3", badType.out, -1, 0},
      {"distance before the start", farBack.out, -10, 0},
      {"fixed literals", fixedLiterals("hello"), 0, 5},
      {"lone distance code", dynamicBlock({1}, 0), 0, 4},
      {"over-subscribed distance code", dynamicBlock(tooFull, 0), -8, 0},
      {"too many literal codes", tooMany.out, -3, 0},
      {"incomplete code-length code", halfCodeLengths.out, -4, 0},
      {"no input", {}, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Result r = run(c.in, 64);
    EXPECT_EQ(r.code, c.code);
    // For zero and negative codes outlen is the output produced; for positive ones both lengths
    // must still be what run passed in.
    if (c.code <= 0) {
      EXPECT_EQ(r.outlen, c.outlen);
    } else {
      EXPECT_EQ(r.outlen, 64u);
      EXPECT_EQ(r.inlen, c.in.size());
    }
    // This pass starts with outlen 0, so a matching length was counted without any buffer.
    Result m = run(c.in, 0, true);
    EXPECT_EQ(m.code, c.code);
    if (c.code <= 0) {
      EXPECT_EQ(m.outlen, c.outlen);
    }
  }
}

TEST(Puff, DecodedBytesAndConsumedInput) {
  Bytes in = fixedLiterals("hello");
  // The stream is 3 + 5 * 8 + 7 = 50 bits, hence 7 bytes. With this one in holds 8, and inlen must
  // come back as 7.
  in.push_back(0x55);  // trailing bytes are not consumed
  Result r = run(in, 16);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(std::string(r.out.begin(), r.out.begin() + 5), "hello");
  EXPECT_EQ(r.inlen, in.size() - 1);

  // The room is exactly the output size, so filling the buffer to its last byte must still
  // succeed.
  Result d = run(dynamicBlock({1}, 0), 4);
  ASSERT_EQ(d.code, 0);
  EXPECT_EQ(std::string(d.out.begin(), d.out.end()), "aaaa");
}

TEST(Puff, OneByteShortLeavesTheLengths) {
  const Bytes in = fixedLiterals("abc");
  // The first stream runs out of room at a literal, the second inside a copy: 'a' fits in 3 bytes,
  // but the copy needs 4 in total.
  for (const Bytes &stream : {in, dynamicBlock({1}, 0)}) {
    Result full = run(stream, 0, true);
    ASSERT_EQ(full.code, 0);
    Result r = run(stream, full.outlen - 1);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.outlen, full.outlen - 1);
    EXPECT_EQ(r.inlen, stream.size());
  }
}

TEST(Puff, EveryTruncationEndsInputEarly) {
  const Bytes in = dynamicBlock({1}, 0);
  // BitWriter opens a byte only when it has a bit to write, so the last byte holds part of the end
  // code and even a cut of one byte must be noticed.
  for (size_t n = 0; n < in.size(); n++) {
    Bytes cut(in.begin(), in.begin() + n);
    EXPECT_EQ(run(cut, 64).code, 2) << n;
  }
}

// Random bytes never make it read or write outside its buffers (the sanitizers watch).
TEST(Puff, ArbitraryBytesEndWithAResultCode) {
  // A fixed seed gives the same 2000 streams in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; i++) {
    Bytes in(1 + rng() % 64);
    for (auto &b : in) b = static_cast<unsigned char>(rng());
    Result r = run(in, 256);
    EXPECT_GE(r.code, -10);
    EXPECT_LE(r.code, 2);
    if (r.code <= 0) {
      EXPECT_LE(r.inlen, in.size());
    }
  }
}

#if VDL_TEST_MEDIA
Bytes deflateRaw(const Bytes &data, int level, int strategy) {
  z_stream z = {};
  // Negative window bits select raw deflate, without the zlib header and checksum. The helper
  // returns a value, so it uses EXPECT: the ASSERT macros need a void function.
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  // deflateBound leaves enough room for a single Z_FINISH call to end the stream.
  Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = const_cast<unsigned char *>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes inflateRaw(const Bytes &stream, size_t size) {
  z_stream z = {};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  // The spare byte keeps the buffer non-empty for size 0, and lets output that is too long show up
  // as a different size.
  Bytes out(size + 1);
  z.next_in = const_cast<unsigned char *>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// Data of several kinds: noise, text-like words, long runs, short repeats far apart.
Bytes generated(int kind, size_t size, std::mt19937 &rng) {
  Bytes d(size);
  static const char *words[] = {"wall ", "floor ", "light ", "the ", "brick ", "\n", "metal "};
  size_t i = 0;
  while (i < size) {
    switch (kind) {
      case 0: d[i++] = static_cast<unsigned char>(rng()); break;
      case 1:
        for (const char *w = words[rng() % 7]; *w && i < size; w++) d[i++] = *w;
        break;
      case 2: {
        const unsigned char v = static_cast<unsigned char>(rng() % 4);
        // n may start at 0; nothing is written then and the outer loop draws again.
        for (size_t n = rng() % 400; n-- && i < size;) d[i++] = v;
        break;
      }
      default:
        // Past 40000 the unsigned i - 32768 cannot wrap. Of the sizes used, only 70000 gets that
        // far; smaller ones are low-valued noise throughout.
        if (i > 40000 && rng() % 3 == 0) {
          const size_t from = i - 32768 + rng() % 200;
          for (size_t n = 3 + rng() % 255; n-- && i < size;) d[i] = d[from + (i - from) % 32768], i++;
        } else {
          d[i++] = static_cast<unsigned char>(rng() % 16);
        }
    }
  }
  return d;
}

TEST(Puff, MatchesZlibRawInflate) {
  std::mt19937 rng(1234);
  const size_t sizes[] = {0, 1, 2, 100, 3000, 70000};
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  int streams = 0;
  for (int level = 0; level <= 9; level++)
    for (int kind = 0; kind < 4; kind++)
      for (size_t size : sizes)
        for (int strategy : strategies) {
          if (level == 0 && strategy != Z_DEFAULT_STRATEGY) continue;
          const Bytes data = generated(kind, size, rng);
          const Bytes stream = deflateRaw(data, level, strategy);
          SCOPED_TRACE(testing::Message() << "level " << level << " kind " << kind << " size "
                                          << size << " strategy " << strategy);
          // zlib must restore its own stream first, so that a failure further down points at puff
          // and not at the test data.
          ASSERT_EQ(inflateRaw(stream, data.size()), data);
          Result m = run(stream, 0, true);
          ASSERT_EQ(m.code, 0);
          ASSERT_EQ(m.outlen, data.size());
          ASSERT_EQ(m.inlen, stream.size());
          Result r = run(stream, data.size());
          ASSERT_EQ(r.code, 0);
          r.out.resize(r.outlen);
          ASSERT_EQ(r.out, data);
          streams++;
        }
  // Level 0 gives 4 * 6 = 24 streams and levels 1 to 9 give 9 * 4 * 6 * 5 = 1080. The bound
  // catches loops that skip most of their work.
  EXPECT_GT(streams, 500);
}
#endif

}  // namespace
