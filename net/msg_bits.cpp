// The bit stream of messages: the static Huffman code as tables (built once from the trained
// trees), the bit writer and reader on them, and the data spans of both modes.
//
// Writing takes each byte's (code, length) from a table and merges it into the stream with one
// 64-bit load and store; reading looks the next kLookupBits bits up in a table that gives the
// symbol and its length. Both give exactly what the tree walks of the adaptive coder give, bit
// for bit: codes too long for a table, and every write or read near the end of the area, go
// through the tree.
#include <cstring>

#include "core/common.h"
#include "net/msg_local.h"

msgStaticCode_t msgStaticCode;
msgBufferedEnd_t msgBufferedEnd;

namespace {

constexpr int kLookupBits = kMsgLookupBits;
constexpr int kMaxTableCode = 32;

msgStaticCode_t &staticCode = msgStaticCode;

static_assert(HUFF_NYT < (1 << 12) && kLookupBits < 16, "lookup entries pack symbol and length");
static_assert(kLookupBits < 64 && (255 << 6 | 63) <= 0xFFFF, "byte entries pack byte and length");
constexpr uint32_t kLookupMask = (1u << kLookupBits) - 1;

// The stream bits from where the last table read ended, as that read saw them. A byte read
// takes its table index from here and checks it against the area, so the next position waits
// for one table load and a shift instead of the area load at the new position as well; a
// wrong guess (another message, a moved position, changed bytes) costs a branch, never a
// result.
uint64_t expectedWindow;

inline uint64_t load64(const byte *p) { return MSG_Load64(p); }

// Writes the len (1..32) low bits of code at bit pos, as Huff_putBit would one by one: a byte
// whose bit 0 is written is cleared first, each written bit takes its value, and the other
// bits of the first byte keep theirs. The bits must lie inside the area. Byte stores only: a
// wide load of bytes just stored would wait for the stores, and bytes past the write stay as
// they are.
inline void writeBits(byte *data, int pos, uint32_t code, int len) {
  const int s = pos & 7;
  byte *p = data + (pos >> 3);
  const uint64_t bits = static_cast<uint64_t>(code) << s;
  const int end = s + len;
  if (end <= 8) {
    // Within one byte: cleared when the write starts at its bit 0, else merged.
    const byte mask = s == 0 ? 0xFF : static_cast<byte>(((1u << end) - 1) & ~((1u << s) - 1));
    p[0] = static_cast<byte>((p[0] & ~mask) | bits);
    return;
  }
  p[0] = static_cast<byte>((p[0] & ((1u << s) - 1)) | bits);
  for (int i = 8; i < end; i += 8) p[i >> 3] = static_cast<byte>(bits >> i);
}

// The stream bits from pos on, as many as lie before byte endByte (the rest read as 0).
inline uint64_t peekBits(const byte *data, int endByte, int pos) {
  const int at = pos >> 3;
  uint64_t v;
  if (endByte - at >= 8) {
    v = load64(data + at);
  } else {
    v = 0;
    for (int i = endByte - at - 1; i >= 0; i--) v = (v << 8) | data[at + i];
  }
  return v >> (pos & 7);
}

// One byte's code at msg->bitpos, limit = maxsize * 8: the table when the code ends before
// the limit, else the tree (which drops the bits at and past it and pins the cursor).
inline void putSymbol(msg_t *msg, int sym, int limit) {
  const int len = staticCode.length[sym];
  if (len && msg->bitpos + len <= limit) {
    writeBits(msg->data, msg->bitpos, staticCode.code[sym], len);
    msg->bitpos += len;
    huff_bloc = msg->bitpos;
    return;
  }
  Huff_offsetTransmit(&msgHuff.compressor, sym, msg->data, &msg->bitpos, limit);
}

// One symbol at msg->bitpos, limit = cursize * 8. Returns it, or -1 when the read reached the
// limit inside a code (bitpos is then limit + 1, as the tree walk leaves it).
inline int getSymbol(msg_t *msg, int limit) {
  const int pos = msg->bitpos;
  if (pos < limit) {
    const uint64_t window = peekBits(msg->data, msg->cursize, pos);
    const int entry = staticCode.lookup[window & kLookupMask];
    const int len = entry & 15;
    if (len) {
      if (pos + len > limit) {
        huff_bloc = limit;  // where the walk would have stopped
        msg->bitpos = limit + 1;
        return -1;
      }
      msg->bitpos = pos + len;
      huff_bloc = msg->bitpos;
      expectedWindow = window >> len;
      return entry >> 4;
    }
  }
  int sym;
  Huff_offsetReceive(msgHuff.decompressor.root, &sym, msg->data, &msg->bitpos, limit);
  return msg->bitpos > limit ? -1 : sym;
}

// Codes a run of bytes while every code ends well before the limit (so no byte of the run can
// overflow). Returns how many bytes were coded; the caller codes the rest one by one.
int writeSpan(msg_t *msg, const byte *b, int length, int limit) {
  msgBitRun_t run;
  MSG_StartRun(msg, &run);
  int i = 0;
  // Bytes whose longest codes all end before the limit are coded without a test each.
  const int longest = staticCode.longestByteCode;
  if (longest) {
    const int64_t room = (int64_t{limit} - 1 - MSG_RunPosition(run, msg)) / longest;
    const int sure = room < length ? static_cast<int>(room > 0 ? room : 0) : length;
    for (; i < sure; i++) MSG_RunPut(&run, staticCode.code[b[i]], staticCode.length[b[i]]);
  }
  for (; i < length; i++) {
    const int len = staticCode.length[b[i]];
    if (!len || MSG_RunPosition(run, msg) + len >= static_cast<uint32_t>(limit)) break;
    MSG_RunPut(&run, staticCode.code[b[i]], len);
  }
  if (i > 0) MSG_EndRun(msg, run);
  return i;
}

// Decodes a run of bytes from a bit buffer held in a register (bits consumed from its low end,
// whole bytes loaded behind them, so that a lookup never waits for a load) while every load
// ends before the last byte of the message (so no code reaches the limit). Returns how many
// bytes were read; the caller reads the rest one by one.
int readSpan(msg_t *msg, byte *b, int len) {
  if (msg->readcount > msg->cursize || msg->bitpos < 0) return 0;
  const int64_t size = msg->cursize < msg->maxsize ? msg->cursize : msg->maxsize;
  const uint32_t start = static_cast<uint32_t>(msg->bitpos);
  if (int64_t{start >> 3} + 9 > size) return 0;
  msgBitBuffer_t r;
  MSG_BufferStart(&r, msg->data, msg->data + size - 9, start);
  int i = 0;
  // Two codes a lookup where they fit: four lookups of at most kMsgPairBits bits after each
  // load, eight bytes at most (a lookup that gives one byte leaves a spare byte behind, which
  // the next one overwrites).
  static_assert(4 * kMsgPairBits <= 56);
  while (i + 8 <= len) {
    if (r.left < 4 * kMsgPairBits && !MSG_BufferFill(&r)) goto done;
    for (int k = 0; k < 4; k++) {
      const uint32_t entry = staticCode.pair[r.buf & ((1u << kMsgPairBits) - 1)];
      const int count = static_cast<int>((entry >> 6) & 3);
      if (!count) goto single;
      b[i] = static_cast<byte>(entry >> 8);
      b[i + 1] = static_cast<byte>(entry >> 16);
      i += count;
      MSG_BufferConsume(&r, entry & 63);
    }
  }
single:
  while (i < len) {
    if (r.left < static_cast<uint32_t>(kLookupBits) && !MSG_BufferFill(&r)) break;
    const uint32_t entry = staticCode.byteLookup[r.buf & kLookupMask];
    if (!entry) break;  // a long code or the escape: one by one
    b[i++] = static_cast<byte>(entry >> 6);
    MSG_BufferConsume(&r, entry & 63);
  }
done:
  if (i > 0) {
    const int pos = static_cast<int>(MSG_BufferPosition(r));
    msg->bitpos = pos;
    msg->readcount = pos / 8 + 1;
    huff_bloc = pos;
  }
  return i;
}

}  // namespace

void MSG_FinishRun(msg_t *msg, byte *out, uint64_t acc, uint32_t nbits, uint32_t from) {
  const int pos = static_cast<int>((out - msg->data) * 8 + nbits);
  if (pos == msg->bitpos) return;
  for (uint32_t at = from; at < nbits; at += 32) {
    const uint32_t n = nbits - at < 32 ? nbits - at : 32;
    writeBits(out, static_cast<int>(at), static_cast<uint32_t>(acc >> at), static_cast<int>(n));
  }
  msg->bitpos = pos;
  msg->cursize = pos / 8 + 1;
  huff_bloc = pos;
}

namespace {

// Walks from node down to its leaves, recording each leaf's path and length.
void collectCodes(const huffNode_t *node, uint64_t path, int depth, uint32_t *code, uint8_t *length) {
  if (node->symbol != HUFF_INTERNAL) {
    if (depth > 0 && depth <= kMaxTableCode) {
      code[node->symbol] = static_cast<uint32_t>(path);
      length[node->symbol] = static_cast<uint8_t>(depth);
    }
    return;
  }
  if (depth >= 63) return;  // not for a trained tree; the tree itself serves such codes
  if (node->left) collectCodes(node->left, path, depth + 1, code, length);
  if (node->right) collectCodes(node->right, path | (uint64_t{1} << depth), depth + 1, code, length);
}

}  // namespace

void MSG_buildStaticTables() {
  memset(&staticCode, 0, sizeof(staticCode));
  collectCodes(msgHuff.compressor.root, 0, 0, staticCode.code, staticCode.length);
  staticCode.longestByteCode = 0;
  for (int sym = 0; sym < 256; sym++) {
    if (!staticCode.length[sym] || staticCode.length[sym] > kMsgRunCodeBits) {  // runs are off
      staticCode.longestByteCode = 0;
      break;
    }
    if (staticCode.length[sym] > staticCode.longestByteCode) staticCode.longestByteCode = staticCode.length[sym];
  }
  // The reader's table comes from the decompressor's own tree (whose codes are the same).
  uint32_t code[HUFF_NYT + 1] = {};
  uint8_t length[HUFF_NYT + 1] = {};
  collectCodes(msgHuff.decompressor.root, 0, 0, code, length);
  for (int sym = 0; sym <= HUFF_NYT; sym++) {
    const int len = length[sym];
    if (!len || len > kLookupBits) continue;
    for (uint32_t high = 0; high < (1u << (kLookupBits - len)); high++) {
      staticCode.lookup[code[sym] | (high << len)] = static_cast<uint16_t>(sym << 4 | len);
      staticCode.lookupLength[code[sym] | (high << len)] = static_cast<uint8_t>(len);
      if (sym < HUFF_NYT) staticCode.byteLookup[code[sym] | (high << len)] = static_cast<uint16_t>(sym << 6 | len);
    }
  }
  static_assert(kMsgPairBits < 64 && kMsgPairBits > kLookupBits, "pair lengths fit 6 bits");
  for (uint32_t bits = 0; bits < (1u << kMsgPairBits); bits++) {
    const uint32_t first = staticCode.lookup[bits & kLookupMask];
    const uint32_t len1 = first & 15;
    if (!len1 || (first >> 4) == HUFF_NYT) continue;  // count 0
    // A second code is whole when its length fits the bits left: the code's own bits find its entry.
    const uint32_t second = staticCode.lookup[(bits >> len1) & kLookupMask];
    const uint32_t len2 = second & 15;
    if (len2 && len2 <= kMsgPairBits - len1 && (second >> 4) != HUFF_NYT) {
      staticCode.pair[bits] = (len1 + len2) | 2u << 6 | (first >> 4) << 8 | (second >> 4) << 16;
    } else {
      staticCode.pair[bits] = len1 | 1u << 6 | (first >> 4) << 8;
    }
  }
}

// =============================================================================================
// Bit writer and reader

void MSG_WriteBits(msg_t *msg, int value, int bits) {
  if (msg->overflowed) return;
  if (bits == 0 || bits < -31 || bits > 32) Com_Error(ERRLEVEL_DROP, "MSG_WriteBits: bad bits %i", bits);
  int w = bits < 0 ? -bits : bits;
  uint32_t v = static_cast<uint32_t>(value);

  if (msg->oob) {
    if (msg->cursize + w / 8 > msg->maxsize) {
      msg->overflowed = 1;
      return;
    }
    byte *out = msg->data + msg->cursize;
    if (w == 8) {
      out[0] = static_cast<byte>(v);
    } else if (w == 16) {
      out[0] = static_cast<byte>(v);
      out[1] = static_cast<byte>(v >> 8);
    } else if (w == 32) {
      for (int i = 0; i < 4; i++) out[i] = static_cast<byte>(v >> (8 * i));
    } else {
      Com_Error(ERRLEVEL_DROP, "can't write %d bits", w);
    }
    msg->cursize += w / 8;
    msg->bitpos += w;
    return;
  }

  // A write must end before the last bit of the area, since cursize counts the byte that
  // holds the next bit.
  const int limit = msg->maxsize * 8;
  if (w != 32) v &= (1u << w) - 1;
  int n = w & 7;
  if (n) {
    if (msg->bitpos + n >= limit) {
      msg->overflowed = 1;
      return;
    }
    writeBits(msg->data, msg->bitpos, v & ((1u << n) - 1), n);  // stored as they are
    msg->bitpos += n;
    huff_bloc = msg->bitpos;
    v >>= n;
  }
  for (int i = n; i < w; i += 8) {
    putSymbol(msg, static_cast<int>(v & 0xff), limit);
    v >>= 8;
    if (msg->bitpos >= limit) {
      msg->overflowed = 1;
      return;
    }
  }
  msg->cursize = msg->bitpos / 8 + 1;
}

namespace {

// A bit-mode value from one 64-bit window: its start at least 64 bits before the end of the
// message (and of the area), every code of it in the table. False: the general path reads it.
inline bool readBitsWindow(msg_t *msg, int bits, int *result) {
  const uint32_t pos = static_cast<uint32_t>(msg->bitpos);
  const int64_t size = msg->cursize < msg->maxsize ? msg->cursize : msg->maxsize;
  if (msg->oob || msg->bitpos < 0 || int64_t{pos} + 64 > size * 8 || bits < -32 || bits > 32) return false;
  uint32_t used;
  if (!MSG_WindowValue(load64(msg->data + (pos >> 3)) >> (pos & 7), bits, result, &used)) return false;
  const int next = static_cast<int>(pos + used);
  msg->bitpos = next;
  huff_bloc = next;
  msg->readcount = (next >> 3) + 1;
  return true;
}

// Out of line, so that the window's path saves no registers.
__attribute__((noinline)) int readBitsGeneral(msg_t *msg, int bits);

// The entity number that the last entity read found after its end, when the message is still
// there (see msgBufferedEnd_t).
inline bool readKeptNumber(msg_t *msg, int *result) {
  const msgBufferedEnd_t &k = msgBufferedEnd;
  const uint32_t pos = static_cast<uint32_t>(msg->bitpos);
  if (k.msg != msg || k.pos != pos || !k.numberUsed || k.data != msg->data || msg->oob || msg->bitpos < 0) return false;
  const int64_t size = msg->cursize < msg->maxsize ? msg->cursize : msg->maxsize;
  if (int64_t{pos} + 64 > size * 8 || !MSG_BitsAre(msg->data, pos, k.buf, k.mask)) return false;
  const int next = static_cast<int>(pos + k.numberUsed);
  msg->bitpos = next;
  huff_bloc = next;
  msg->readcount = (next >> 3) + 1;
  *result = k.number;
  return true;
}

}  // namespace

int MSG_ReadBits(msg_t *msg, int bits) {
  if (msg->readcount > msg->cursize) return 0;
  int fast;
  if (bits == ENTNUM_BITS && readKeptNumber(msg, &fast)) return fast;
  if (readBitsWindow(msg, bits, &fast)) return fast;
  return readBitsGeneral(msg, bits);
}

namespace {

int readBitsGeneral(msg_t *msg, int bits) {
  if (bits < -32 || bits > 32) Com_Error(ERRLEVEL_DROP, "MSG_ReadBits: bad bits %i", bits);
  bool sign = bits < 0;
  int w = sign ? -bits : bits;
  uint32_t value = 0;

  if (msg->oob) {
    if (msg->readcount + w / 8 > msg->cursize) {
      msg->readcount = msg->cursize + 1;
      return 0;
    }
    const byte *in = msg->data + msg->readcount;
    if (w == 8) {
      value = in[0];
    } else if (w == 16) {
      value = static_cast<uint32_t>(static_cast<int16_t>(in[0] | (in[1] << 8)));
    } else if (w == 32) {
      value = in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<uint32_t>(in[3]) << 24);
    } else {
      Com_Error(ERRLEVEL_DROP, "can't read %d bits", w);
    }
    msg->readcount += w / 8;
    msg->bitpos += w;
  } else {
    const int limit = msg->cursize * 8;
    int n = w & 7;
    if (n) {
      if (msg->bitpos + n > limit) {
        msg->readcount = msg->cursize + 1;
        return 0;
      }
      value = static_cast<uint32_t>(peekBits(msg->data, msg->cursize, msg->bitpos)) & ((1u << n) - 1);
      msg->bitpos += n;
      huff_bloc = msg->bitpos;
    }
    for (int i = 0; i < w - n; i += 8) {
      const int sym = getSymbol(msg, limit);
      // The escape leaf is no byte: a peer that sends its code sent no valid value.
      if (sym < 0 || sym == HUFF_NYT) {
        msg->readcount = msg->cursize + 1;
        return 0;
      }
      value |= static_cast<uint32_t>(sym) << (i + n);
    }
    msg->readcount = msg->bitpos / 8 + 1;
  }

  if (sign && w < 32 && (value & (1u << (w - 1)))) value |= ~((1u << w) - 1);
  return static_cast<int>(value);
}

}  // namespace

// Single bytes, the most frequent values: a short path for a code that ends well inside the
// area (or a window well inside the message), the general one for everything else.
namespace {

__attribute__((noinline)) void writeByteGeneral(msg_t *sb, int c) {
  if (sb->oob || sb->overflowed) {
    MSG_WriteBits(sb, c, 8);
    return;
  }
  const int limit = sb->maxsize * 8;
  putSymbol(sb, c & 0xff, limit);
  if (sb->bitpos >= limit) {
    sb->overflowed = 1;
    return;
  }
  sb->cursize = sb->bitpos / 8 + 1;
}

__attribute__((noinline)) int readByteGeneral(msg_t *msg) {
  if (msg->oob || msg->readcount > msg->cursize) {
    int c = static_cast<unsigned char>(MSG_ReadBits(msg, 8));
    return msg->readcount > msg->cursize ? -1 : c;
  }
  const int sym = getSymbol(msg, msg->cursize * 8);
  if (sym < 0 || sym == HUFF_NYT) {
    msg->readcount = msg->cursize + 1;
    return -1;
  }
  msg->readcount = msg->bitpos / 8 + 1;
  return msg->readcount > msg->cursize ? -1 : sym;
}

}  // namespace

void MSG_WriteByte(msg_t *sb, int c) {
  if (!(sb->oob | sb->overflowed)) {
    const int pos = sb->bitpos;
    const int sym = c & 0xff;
    const int len = staticCode.length[sym];
    if (len && pos + len < sb->maxsize * 8) {  // ends before the last bit: no overflow
      writeBits(sb->data, pos, staticCode.code[sym], len);
      const int next = pos + len;
      sb->bitpos = next;
      huff_bloc = next;
      sb->cursize = (next >> 3) + 1;
      return;
    }
  }
  writeByteGeneral(sb, c);
}

namespace {

// The table byte at pos (bitpos, below maxsize * 8 - 63) from a lookup index that equals the
// area's bits there; window is the area's bits from pos on (at least 57). -2: not a table
// code ending before the message's last bit, for the general path.
__attribute__((always_inline)) inline int readByteIndexed(msg_t *msg, uint32_t pos, uint64_t window, uint32_t index) {
  // The length from its own table: the next position waits for one load and an add.
  const uint32_t len = staticCode.lookupLength[index];
  const uint32_t entry = staticCode.lookup[index];
  // A table code, not the escape leaf, ending before the message's last bit.
  if (len && entry < (HUFF_NYT << 4) && static_cast<int64_t>(pos) + len < int64_t{msg->cursize} * 8) {
    const int next = static_cast<int>(pos + len);
    msg->bitpos = next;
    huff_bloc = next;
    msg->readcount = (next >> 3) + 1;
    expectedWindow = window >> len;
    return static_cast<int>(entry >> 4);
  }
  return -2;
}

// The expected window was not the area's: the index from the area itself. Out of line, so
// that the expected case stays a branch and never becomes a select that waits for the area.
__attribute__((noinline)) int readByteUnexpected(msg_t *msg, uint32_t pos, uint64_t window) {
  const int c = readByteIndexed(msg, pos, window, static_cast<uint32_t>(window) & kLookupMask);
  return c != -2 ? c : readByteGeneral(msg);
}

}  // namespace

int MSG_ReadByte(msg_t *msg) {
  if (!msg->oob && msg->readcount <= msg->cursize) {
    // Unsigned, so that the chain from the position to the next position has no sign
    // extension in it (a negative position fails the window test and takes the general path).
    const uint32_t pos = static_cast<uint32_t>(msg->bitpos);
    const uint32_t at = pos >> 3;
    // The window may reach past the message into the rest of the area: bits past the end
    // decide nothing, since only a code that ends before the last bit is taken here (the
    // codes are a prefix code, so the bits of one code alone find its entry).
    if (static_cast<int64_t>(at) + 8 <= msg->maxsize) {
      const uint64_t window = load64(msg->data + at) >> (pos & 7);
      const uint64_t expected = expectedWindow;
      if ((expected ^ window) & kLookupMask) return readByteUnexpected(msg, pos, window);
      const int c = readByteIndexed(msg, pos, window, static_cast<uint32_t>(expected) & kLookupMask);
      if (c != -2) return c;
    }
  }
  return readByteGeneral(msg);
}

// =============================================================================================
// Data spans: the same bytes as one MSG_WriteByte or MSG_ReadByte each, without the per-byte
// calls; raw mode copies them whole.

void MSG_WriteData(msg_t *buf, const void *data, int length) {
  const byte *b = static_cast<const byte *>(data);
  if (length <= 0 || buf->overflowed) return;
  if (buf->oob) {
    const int room = buf->maxsize - buf->cursize;
    const int n = length < room ? length : (room > 0 ? room : 0);
    if (n > 0) memcpy(buf->data + buf->cursize, b, n);
    buf->cursize += n;
    buf->bitpos += 8 * n;
    if (n < length) buf->overflowed = 1;  // the first byte that did not fit stops the rest
    return;
  }
  const int limit = buf->maxsize * 8;
  int i = writeSpan(buf, b, length, limit);
  for (; i < length; i++) {
    putSymbol(buf, b[i], limit);
    if (buf->bitpos >= limit) {
      buf->overflowed = 1;
      return;
    }
    buf->cursize = buf->bitpos / 8 + 1;
  }
}

// Its span loop at a fixed place: a move of unrelated code before it changed its speed by a tenth.
[[gnu::aligned(64), gnu::optimize("align-loops=32")]] void MSG_ReadData(msg_t *msg, void *data, int len) {
  byte *b = static_cast<byte *>(data);
  if (len <= 0) return;
  int i = 0;
  if (msg->oob) {
    if (msg->readcount <= msg->cursize) {
      const int avail = msg->cursize - msg->readcount;
      i = len < avail ? len : avail;
      memcpy(b, msg->data + msg->readcount, i);
      msg->readcount += i;
      msg->bitpos += 8 * i;
      if (i < len) msg->readcount = msg->cursize + 1;  // the first byte past the end
    }
  } else {
    const int limit = msg->cursize * 8;
    i = readSpan(msg, b, len);
    for (; i < len && msg->readcount <= msg->cursize; i++) {
      const int sym = getSymbol(msg, limit);
      if (sym < 0 || sym == HUFF_NYT) {
        msg->readcount = msg->cursize + 1;
        break;
      }
      msg->readcount = msg->bitpos / 8 + 1;
      // A code that ends on the last bit leaves readcount past cursize: MSG_ReadByte gives
      // -1 for that byte as well.
      if (msg->readcount > msg->cursize) break;
      b[i] = static_cast<byte>(sym);
    }
  }
  if (i < len) memset(b + i, 0xFF, len - i);  // past the end, as MSG_ReadByte's -1
}

// =============================================================================================
// Coded bits

void MSG_CopyCodedBits(const msg_t *msg, int from, int count, uint64_t *words) {
  for (int i = 0; i < count; i += 64) {
    const int pos = from + i;
    // Two windows: peekBits gives at least 57 bits from any position.
    uint64_t w = peekBits(msg->data, msg->cursize, pos) & ((uint64_t{1} << 32) - 1);
    w |= (peekBits(msg->data, msg->cursize, pos + 32) & ((uint64_t{1} << 32) - 1)) << 32;
    const int n = count - i;
    if (n < 64) w &= (uint64_t{1} << n) - 1;
    words[i / 64] = w;
  }
}

bool MSG_WriteCodedBits(msg_t *msg, const uint64_t *words, int count) {
  if (msg->oob || msg->overflowed || msg->bitpos < 0) return false;
  if (int64_t{msg->bitpos} + count >= int64_t{msg->maxsize} * 8) return false;
  if (count <= 0) return true;
  msgBitRun_t run;
  MSG_StartRun(msg, &run);
  for (int i = 0; i < count; i += 64) {
    const int n = count - i < 64 ? count - i : 64;
    const uint64_t bits = words[i / 64];
    MSG_RunPut(&run, n == 64 ? bits : bits & ((uint64_t{1} << n) - 1), static_cast<uint32_t>(n));
  }
  MSG_EndRun(msg, run);
  return true;
}
