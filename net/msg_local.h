// Inside message coding: the static code pair and the tree steps that the tests look at.
#pragma once

#include <cstring>

#include "net/msg.h"

// The static byte code of the bit stream, built once by MSG_initHuffman.
extern huffman_t msgHuff;
// Its tables for the bit writer and reader, made from the trained pair (msg_bits.cpp).
void MSG_buildStaticTables();

constexpr int kMsgLookupBits = 11;  // most codes are shorter; longer ones walk the tree from there
constexpr int kMsgPairBits = 12;
struct msgStaticCode_t {
  uint32_t code[HUFF_NYT + 1];    // path from the root, first step in bit 0
  uint8_t length[HUFF_NYT + 1];   // 0: no leaf, or a code longer than 32 bits
  uint16_t lookup[1 << kMsgLookupBits];  // symbol << 4 | length; 0: a code longer than the index
  uint8_t lookupLength[1 << kMsgLookupBits];  // the length alone, for the single-byte reader
  // The value readers': byte << 6 | length, so that a shift by the entry (whose count the
  // hardware takes mod 64) moves past the code; 0 for a longer code and for the escape leaf.
  uint16_t byteLookup[1 << kMsgLookupBits];
  // The span reader's: the one or two whole byte codes that the next kMsgPairBits bits begin
  // with, as their length | their count << 6 | first << 8 | second << 16 (the length in the low
  // six bits: a shift by the entry moves past the codes); count 0 for a long code or the escape leaf.
  uint32_t pair[1 << kMsgPairBits];
  int longestByteCode;  // of the 256 byte values; 0 when one is longer than kMsgRunCodeBits
};
// Bit runs need every byte code within this, so that a prefix of up to 3 bits and a 32-bit
// value's codes make one 64-bit word.
constexpr int kMsgRunCodeBits = 13;
static_assert(3 + 7 + 3 * kMsgRunCodeBits <= 64 && 3 + 4 * kMsgRunCodeBits <= 64);
extern msgStaticCode_t msgStaticCode;

// Stream bits are numbered from the least significant bit of byte 0: a little-endian load puts
// them in order on every host.
inline uint64_t MSG_Load64(const byte *p) {
  uint64_t v;
  memcpy(&v, p, 8);
#if HOST_BIG_ENDIAN
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void MSG_Store64(byte *p, uint64_t v) {
#if HOST_BIG_ENDIAN
  v = __builtin_bswap64(v);
#endif
  memcpy(p, &v, 8);
}

// A run of bit-mode writes that cannot reach the end of the area: the bits gather in a 64-bit
// accumulator stored whole when it fills, and the message is updated once at the end. It
// leaves the message, its bytes and the coder's cursor exactly as the same MSG_WriteBits calls
// would: only bytes whose bits are all written are stored while it runs.
struct msgBitRun_t {
  byte *out;       // the byte that holds bit 0 of acc
  byte *first;     // the run's first byte
  uint64_t acc;    // bits 0 .. nbits - 1 are the stream's; the rest are 0
  uint32_t nbits;  // below 64, counting the kept bits before the run's start
  uint32_t start;  // the run's first bit in *first
};

// Starts a run when at most maxBits more bits of values, each byte at most
// msgStaticCode.longestByteCode bits, end before the area's last bit; false: the caller uses the
// general writers. maxBits is counted for the longest codes (see MSG_RunBitsBound).
inline bool MSG_BeginRun(msg_t *msg, int64_t maxBits, msgBitRun_t *run);

// A run at the message's position (0 <= bitpos < maxsize * 8), unchecked: the caller keeps
// every write before the area's last bit.
inline void MSG_StartRun(msg_t *msg, msgBitRun_t *run) {
  const uint32_t pos = static_cast<uint32_t>(msg->bitpos);
  run->out = msg->data + (pos >> 3);
  run->first = run->out;
  run->start = pos & 7;
  run->acc = run->out[0] & ((1u << run->start) - 1);  // the bits before the run keep their values
  run->nbits = run->start;
}

inline bool MSG_BeginRun(msg_t *msg, int64_t maxBits, msgBitRun_t *run) {
  if (msg->oob || msg->overflowed || !msgStaticCode.longestByteCode) return false;
  if (msg->bitpos < 0 || int64_t{msg->bitpos} + maxBits >= int64_t{msg->maxsize} * 8) return false;
  MSG_StartRun(msg, run);
  return true;
}

// The stream position after the run's bits.
inline uint32_t MSG_RunPosition(const msgBitRun_t &run, const msg_t *msg) {
  return static_cast<uint32_t>(run.out - msg->data) * 8 + run.nbits;
}

// The most bits a value of |bits| bits can take in a run.
inline int MSG_RunBitsBound(int bits) {
  const int w = bits < 0 ? -bits : bits;
  return (w & 7) + (w >> 3) * msgStaticCode.longestByteCode;
}

// len (0..64) bits of code, its bit 0 first; the bits of code from len up are 0.
inline void MSG_RunPut(msgBitRun_t *run, uint64_t code, uint32_t len) {
  const uint32_t n = run->nbits + len;
  run->acc |= code << run->nbits;
  if (n >= 64) {
    MSG_Store64(run->out, run->acc);
    run->out += 8;
    run->acc = (code >> 1) >> (63 - run->nbits);  // the bits that did not fit; none for nbits 0
    run->nbits = n - 64;
  } else {
    run->nbits = n;
  }
}

// prefix (prefixLen bits, at most 3), then a value as MSG_WriteBits (value, bits) writes it in
// bit mode: the w mod 8 low bits as they are, then each whole byte's code; one word, *len bits.
// For runs only (every byte code within kMsgRunCodeBits).
inline __attribute__((always_inline)) uint64_t MSG_ValueCode(uint32_t prefix, int prefixLen, uint32_t v, int bits, int *len) {
  const int w = bits < 0 ? -bits : bits;
  if (w != 32) v &= (1u << w) - 1;
  const int n = w & 7;
  uint64_t c = prefix | static_cast<uint64_t>(v & ((1u << n) - 1)) << prefixLen;
  int l = prefixLen + n;
  v >>= n;
  // The codes' table loads do not wait for one another; only the lengths add up.
#pragma GCC unroll 4
  for (int i = n; i < w; i += 8) {
    c |= static_cast<uint64_t>(msgStaticCode.code[v & 0xff]) << l;
    l += msgStaticCode.length[v & 0xff];
    v >>= 8;
  }
  *len = l;
  return c;
}

// As MSG_WriteBits in bit mode.
inline void MSG_RunBits(msgBitRun_t *run, int value, int bits) {
  int len;
  const uint64_t c = MSG_ValueCode(0, 0, static_cast<uint32_t>(value), bits, &len);
  MSG_RunPut(run, c, static_cast<uint32_t>(len));
}

// MSG_EndRun near the area's end, where no 8-byte merge fits: stores the bits of acc from bit
// `from` of *out to nbits byte by byte, and moves the message past them.
void MSG_FinishRun(msg_t *msg, byte *out, uint64_t acc, uint32_t nbits, uint32_t from);

// The bits of acc from bit `from` of *out to nbits, merged with one load and store (out + 8
// within the area): the bytes up to the last bit take acc's (0 above it), but for a write inside
// byte 0 that starts past its bit 0, which keeps the byte's higher bits.
inline void MSG_MergeRunEnd(byte *out, uint64_t acc, uint32_t nbits, uint32_t from) {
  const uint32_t ours = from && nbits <= 8 ? nbits : (nbits + 7) & ~7u;
  const uint64_t keep = ours >= 64 ? 0 : ~uint64_t{0} << ours;
  MSG_Store64(out, (MSG_Load64(out) & keep) | acc);
}

// The Huffman coder's shared bit cursor (Huff_getBloc); the table coder keeps it as the tree
// walks would.
extern int huff_bloc;

// Stores what is left and moves the message to the run's end. Merged as the bit writer would:
// from the run's own start while nothing was stored, so a run inside one byte keeps that byte's
// higher bits. The fields go by value, so that the run never leaves its caller's registers.
inline void MSG_EndRun(msg_t *msg, const msgBitRun_t &run) {
  const uint32_t from = run.out != run.first ? 0 : run.start;
  if (run.nbits > from && run.out - msg->data + 8 <= msg->maxsize) {
    MSG_MergeRunEnd(run.out, run.acc, run.nbits, from);
    const uint32_t pos = MSG_RunPosition(run, msg);
    msg->bitpos = static_cast<int>(pos);
    msg->cursize = static_cast<int>(pos >> 3) + 1;
    huff_bloc = static_cast<int>(pos);
    return;
  }
  MSG_FinishRun(msg, run.out, run.acc, run.nbits, from);
}

// A bit buffer kept in registers: bits are consumed from its low end and whole bytes loaded
// behind them, so that the next code's lookup never waits for a load. Every load starts at or
// before last; the caller stops where the next one would not.
// Invariant: bit 0 of buf is stream bit (next - data) * 8 - left, bits 0 .. left - 1 are the
// stream's, and every bit above them is the stream's or 0.
struct msgBitBuffer_t {
  const byte *data;
  const byte *last;  // the last byte a load may start at
  const byte *next;  // the byte the next load starts at
  uint64_t buf;
  uint32_t left;
};

// At stream bit pos, whose byte is at or before last.
inline void MSG_BufferStart(msgBitBuffer_t *b, const byte *data, const byte *last, uint32_t pos) {
  b->data = data;
  b->last = last;
  b->buf = MSG_Load64(data + (pos >> 3)) >> (pos & 7);
  b->next = data + (pos >> 3) + 7;
  b->left = 56 - (pos & 7);
}

inline uint32_t MSG_BufferPosition(const msgBitBuffer_t &b) {
  return static_cast<uint32_t>((b.next - b.data) * 8 - b.left);
}

inline void MSG_BufferConsume(msgBitBuffer_t *b, uint32_t n) {
  b->buf >>= n;
  b->left -= n;
}

// At least 56 bits in the buffer; false when that load would start past last.
inline bool MSG_BufferFill(msgBitBuffer_t *b) {
  if (b->next > b->last) return false;
  b->buf |= MSG_Load64(b->next) << b->left;
  b->next += (63 - b->left) >> 3;
  b->left |= 56;
  return true;
}

// A bit-mode value of bits (1..32, or negative: sign-extended) whose bit 0 is bit 0 of window,
// when the table holds each of its byte codes; *used: the bits it takes (at most 7 raw bits and
// four codes of at most kMsgLookupBits). False: the general path must read it.
inline bool MSG_WindowValue(uint64_t window, int bits, int32_t *value, uint32_t *used) {
  const int w = bits < 0 ? -bits : bits;
  const int n = w & 7;
  uint32_t v = static_cast<uint32_t>(window) & ((1u << n) - 1);
  window >>= n;
  uint32_t u = static_cast<uint32_t>(n);
#pragma GCC unroll 4
  for (int i = n; i < w; i += 8) {
    const uint32_t entry = msgStaticCode.byteLookup[window & ((1u << kMsgLookupBits) - 1)];
    if (!entry) return false;
    v |= (entry >> 6) << i;
    window >>= entry & 63;
    u += entry & 63;
  }
  if (bits < 0 && w < 32 && (v & (1u << (w - 1)))) v |= ~((1u << w) - 1);
  *value = static_cast<int32_t>(v);
  *used = u;
  return true;
}

// Where the last entity read through a bit buffer ended, with that buffer's bits and the entity
// number they begin with: the caller's read of the next number, and the entity read after it,
// start from these bits instead of waiting for the message's position and a load there. Each
// use first checks them against the message's bytes (a compare the reads do not wait for), so a
// wrong guess (another message, a moved position, changed bytes) costs a branch, never a result.
struct msgBufferedEnd_t {
  const msg_t *msg;
  const byte *data;
  const byte *next;     // the byte after the kept bits, where the resumed buffer's load starts
  uint32_t pos;
  uint32_t left;        // at most 56, so that one load checks them
  uint64_t buf;         // bits 0 .. left - 1 are the stream's from pos; the rest are 0
  uint64_t mask;        // bits 0 .. left - 1, so that a check needs no mask of its own
  int32_t number;       // the ENTNUM_BITS value at pos
  uint32_t numberUsed;  // its bits, within left; 0 when the buffer does not hold it whole
};
extern msgBufferedEnd_t msgBufferedEnd;

// True when the bits of mask (within the low 57) from stream bit pos, which lies 64 bits before
// the area's end, are buf's (which has no bits outside mask).
inline bool MSG_BitsAre(const byte *data, uint32_t pos, uint64_t buf, uint64_t mask) {
  return ((MSG_Load64(data + (pos >> 3)) >> (pos & 7)) & mask) == buf;
}

// Keeps the buffer of a record read that ended at the message's position.
inline void MSG_BufferKeep(const msg_t *msg, const msgBitBuffer_t &b) {
  msgBufferedEnd_t &k = msgBufferedEnd;
  uint32_t left = b.left;
  const byte *next = b.next;
  if (left > 56) {  // the byte below next holds bits that the buffer holds already
    left -= 8;
    next--;
  }
  k.msg = msg;
  k.data = b.data;
  k.next = next;
  k.left = left;
  k.pos = static_cast<uint32_t>((next - b.data) * 8 - left);
  k.mask = (uint64_t{1} << left) - 1;
  k.buf = b.buf & k.mask;
  int32_t number = 0;
  uint32_t used;
  // A code's own bits find its entry, so a value whose bits all lie within left is the stream's.
  const bool whole = MSG_WindowValue(k.buf, ENTNUM_BITS, &number, &used) && used <= left;
  k.number = number;
  k.numberUsed = whole ? used : 0;
}

// The reads of one record (an entity or a player state) with the position kept out of the
// message: a value that starts well inside the message and whose codes the lookup table holds
// comes from one 64-bit window; anything else (the last 64 bits, a long code, the escape leaf,
// a message read past its end, raw mode) goes through MSG_ReadBits. Results, positions and
// failures are those of the same MSG_ReadBits calls; MSG_ReaderSync brings the message up to
// date, and must come before anything else looks at it.
struct msgBitReader_t {
  msg_t *msg;
  uint32_t pos;
  uint32_t fastEnd;  // a value starting before this bit is read from one window
  bool dirty;        // pos moved since the message was last brought up to date
};

// From before the bit returned, 64 bits lie inside the area and end before the message's last
// bit; 0 when every read must take the general path.
inline uint32_t MSG_ReaderLimit(const msg_t *msg) {
  if (msg->oob || msg->readcount > msg->cursize || msg->bitpos < 0) return 0;
  const int64_t size = msg->cursize < msg->maxsize ? msg->cursize : msg->maxsize;
  const int64_t end = size * 8 - 64;
  return end > 0 ? static_cast<uint32_t>(end) : 0;
}

inline void MSG_ReaderBegin(msg_t *msg, msgBitReader_t *r) {
  r->msg = msg;
  r->pos = static_cast<uint32_t>(msg->bitpos);
  r->dirty = false;
  r->fastEnd = MSG_ReaderLimit(msg);
}

inline void MSG_ReaderStore(msg_t *msg, uint32_t pos) {
  msg->bitpos = static_cast<int>(pos);
  msg->readcount = static_cast<int>(pos >> 3) + 1;
  huff_bloc = static_cast<int>(pos);
}

inline void MSG_ReaderSync(msgBitReader_t *r) {
  if (!r->dirty) return;
  MSG_ReaderStore(r->msg, r->pos);
  r->dirty = false;
}

// The general path takes and gives the reader's fields by value, so that the reader itself
// never leaves its caller's registers.
struct msgReaderStep_t {
  int value;
  uint32_t pos;
  uint32_t fastEnd;
};

__attribute__((noinline)) inline msgReaderStep_t MSG_ReaderBitsGeneral(msg_t *msg, uint32_t pos, bool dirty, int bits) {
  if (dirty) MSG_ReaderStore(msg, pos);
  const int value = MSG_ReadBits(msg, bits);
  return {value, static_cast<uint32_t>(msg->bitpos), MSG_ReaderLimit(msg)};
}

inline int MSG_ReaderSlow(msgBitReader_t *r, int bits) {
  const msgReaderStep_t step = MSG_ReaderBitsGeneral(r->msg, r->pos, r->dirty, bits);
  r->pos = step.pos;
  r->fastEnd = step.fastEnd;
  r->dirty = false;
  return step.value;
}

// As MSG_ReadBits(msg, bits) in bit mode.
inline int MSG_ReaderBits(msgBitReader_t *r, int bits) {
  const uint32_t pos = r->pos;
  if (pos < r->fastEnd && bits >= -32 && bits <= 32) {
    int32_t value;
    uint32_t used;
    if (MSG_WindowValue(MSG_Load64(r->msg->data + (pos >> 3)) >> (pos & 7), bits, &value, &used)) {
      r->pos = pos + used;
      r->dirty = true;
      return value;
    }
  }
  return MSG_ReaderSlow(r, bits);
}

// Exchange the places of a and b in the tree (with their subtrees) and in the rank list.
void Huff_treeSwap(huff_t *huff, huffNode_t *a, huffNode_t *b);
void Huff_listSwap(huffNode_t *a, huffNode_t *b);

// Field tables of the delta coder, in wire order.
extern const netField_t entityStateFields[51];
extern const netField_t playerStateFields[48];
