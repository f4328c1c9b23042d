// Bit-serial canonical Huffman decoding of deflate blocks (stored, fixed, dynamic).
#include "renderer/tr_puff.h"

#include <csetjmp>

namespace {

constexpr int kMaxBits = 15;
constexpr int kMaxLCodes = 286;
constexpr int kMaxDCodes = 30;
constexpr int kMaxCodes = kMaxLCodes + kMaxDCodes;
constexpr int kFixLCodes = 288;

struct State {
  unsigned char *out;
  unsigned long outlen;
  unsigned long outcnt;
  const unsigned char *in;
  unsigned long inlen;
  unsigned long incnt;
  unsigned bitbuf;
  int bitcnt;
  std::jmp_buf env;  // out of input: back to puff, which returns 2
};

struct Huffman {
  short *count;   // codes of each length 0..15
  short *symbol;  // symbols ordered by length, then value
};

// Only plain data lives between setjmp and longjmp, so the jump skips no destructor.
int bits(State *s, int need) {
  unsigned long val = s->bitbuf;
  while (s->bitcnt < need) {
    if (s->incnt == s->inlen) std::longjmp(s->env, 1);
    val |= static_cast<unsigned long>(s->in[s->incnt++]) << s->bitcnt;
    s->bitcnt += 8;
  }
  s->bitbuf = static_cast<unsigned>(val >> need);
  s->bitcnt -= need;
  return static_cast<int>(val & ((1UL << need) - 1));
}

int stored(State *s) {
  s->bitbuf = 0;
  s->bitcnt = 0;
  if (s->inlen - s->incnt < 4) return 2;
  unsigned len = s->in[s->incnt] | (s->in[s->incnt + 1] << 8);
  unsigned nlen = s->in[s->incnt + 2] | (s->in[s->incnt + 3] << 8);
  s->incnt += 4;
  if (len != (~nlen & 0xffff)) return -2;
  if (s->inlen - s->incnt < len) return 2;
  if (s->out != nullptr) {
    if (s->outlen - s->outcnt < len) return 1;
    for (unsigned i = 0; i < len; i++) s->out[s->outcnt + i] = s->in[s->incnt + i];
  }
  s->outcnt += len;
  s->incnt += len;
  return 0;
}

int decode(State *s, const Huffman *h) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= kMaxBits; len++) {
    code |= bits(s, 1);
    const int count = h->count[len];
    if (code - count < first) return h->symbol[index + (code - first)];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -9;
}

// Returns 0 for a complete code, above 0 incomplete, below 0 over-subscribed.
int construct(Huffman *h, const short *length, int n) {
  for (int len = 0; len <= kMaxBits; len++) h->count[len] = 0;
  for (int symbol = 0; symbol < n; symbol++) h->count[length[symbol]]++;
  if (h->count[0] == n) return 0;
  int left = 1;
  for (int len = 1; len <= kMaxBits; len++) {
    left <<= 1;
    left -= h->count[len];
    if (left < 0) return left;
  }
  short offs[kMaxBits + 1];
  offs[1] = 0;
  for (int len = 1; len < kMaxBits; len++) offs[len + 1] = offs[len] + h->count[len];
  for (int symbol = 0; symbol < n; symbol++)
    if (length[symbol] != 0) h->symbol[offs[length[symbol]]++] = static_cast<short>(symbol);
  return left;
}

int codes(State *s, const Huffman *lencode, const Huffman *distcode) {
  static const short lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const short lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const short dbase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                  33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                  1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static const short dext[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  for (;;) {
    int symbol = decode(s, lencode);
    if (symbol < 0) return symbol;
    if (symbol < 256) {
      if (s->out != nullptr) {
        if (s->outcnt == s->outlen) return 1;
        s->out[s->outcnt] = static_cast<unsigned char>(symbol);
      }
      s->outcnt++;
    } else if (symbol == 256) {
      return 0;
    } else {
      symbol -= 257;
      if (symbol >= 29) return -9;
      const unsigned long len = lbase[symbol] + bits(s, lext[symbol]);
      symbol = decode(s, distcode);
      if (symbol < 0) return symbol;
      if (symbol >= 30) return -9;
      const unsigned long dist = dbase[symbol] + bits(s, dext[symbol]);
      if (dist > s->outcnt) return -10;
      if (s->out != nullptr) {
        if (s->outlen - s->outcnt < len) return 1;
        for (unsigned long i = 0; i < len; i++, s->outcnt++)
          s->out[s->outcnt] = s->out[s->outcnt - dist];
      } else {
        s->outcnt += len;
      }
    }
  }
}

int fixed(State *s) {
  static bool built = false;
  static short lencnt[kMaxBits + 1], lensym[kFixLCodes];
  static short distcnt[kMaxBits + 1], distsym[kMaxDCodes];
  static Huffman lencode = {lencnt, lensym}, distcode = {distcnt, distsym};
  if (!built) {
    short lengths[kFixLCodes];
    int symbol = 0;
    for (; symbol < 144; symbol++) lengths[symbol] = 8;
    for (; symbol < 256; symbol++) lengths[symbol] = 9;
    for (; symbol < 280; symbol++) lengths[symbol] = 7;
    for (; symbol < kFixLCodes; symbol++) lengths[symbol] = 8;
    construct(&lencode, lengths, kFixLCodes);
    for (symbol = 0; symbol < kMaxDCodes; symbol++) lengths[symbol] = 5;
    construct(&distcode, lengths, kMaxDCodes);
    built = true;
  }
  return codes(s, &lencode, &distcode);
}

int dynamic(State *s) {
  static const short order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  short lengths[kMaxCodes];
  short lencnt[kMaxBits + 1], lensym[kMaxLCodes];
  short distcnt[kMaxBits + 1], distsym[kMaxDCodes];
  Huffman lencode = {lencnt, lensym}, distcode = {distcnt, distsym};

  const int nlen = bits(s, 5) + 257;
  const int ndist = bits(s, 5) + 1;
  const int ncode = bits(s, 4) + 4;
  if (nlen > kMaxLCodes || ndist > kMaxDCodes) return -3;

  int index = 0;
  for (; index < ncode; index++) lengths[order[index]] = static_cast<short>(bits(s, 3));
  for (; index < 19; index++) lengths[order[index]] = 0;
  if (construct(&lencode, lengths, 19) != 0) return -4;

  index = 0;
  while (index < nlen + ndist) {
    int symbol = decode(s, &lencode);
    if (symbol < 0) return symbol;
    if (symbol < 16) {
      lengths[index++] = static_cast<short>(symbol);
      continue;
    }
    short len = 0;
    if (symbol == 16) {
      if (index == 0) return -5;
      len = lengths[index - 1];
      symbol = 3 + bits(s, 2);
    } else if (symbol == 17) {
      symbol = 3 + bits(s, 3);
    } else {
      symbol = 11 + bits(s, 7);
    }
    if (index + symbol > nlen + ndist) return -6;
    while (symbol--) lengths[index++] = len;
  }

  int err = construct(&lencode, lengths, nlen);
  if (err < 0 || (err > 0 && nlen - lencode.count[0] != 1)) return -7;
  err = construct(&distcode, lengths + nlen, ndist);
  if (err < 0 || (err > 0 && ndist - distcode.count[0] != 1)) return -8;

  return codes(s, &lencode, &distcode);
}

}  // namespace

int puff(unsigned char *dest, unsigned long *destlen, const unsigned char *source,
         unsigned long *sourcelen) {
  State s;
  s.out = dest;
  s.outlen = *destlen;
  s.outcnt = 0;
  s.in = source;
  s.inlen = *sourcelen;
  s.incnt = 0;
  s.bitbuf = 0;
  s.bitcnt = 0;

  int err;
  if (setjmp(s.env) != 0) {
    err = 2;
  } else {
    int last;
    do {
      last = bits(&s, 1);
      const int type = bits(&s, 2);
      err = type == 0 ? stored(&s) : type == 1 ? fixed(&s) : type == 2 ? dynamic(&s) : -1;
      if (err != 0) break;
    } while (!last);
  }
  if (err <= 0) {
    *destlen = s.outcnt;
    *sourcelen = s.incnt;
  }
  return err;
}
