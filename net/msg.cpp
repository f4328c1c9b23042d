// Message buffer: set-up, training of the static Huffman code, and the typed values built on
// the bit writer and reader (msg_bits.cpp).
#include <cmath>

#include "core/common.h"
#include "net/msg_local.h"

// Turns typed values into calls of the bit writer and reader, and trains the Huffman trees that
// bit mode relies on. MSG_Init must come before other use of a buffer, because it trains the code
// on its first call and zeroes the header. After that, the typed writers reduce each value to an
// integer of 8, 16 or 32 bits, and the readers undo this, comparing readcount with cursize after
// the read to detect the end. Strings travel as single bytes up to a zero.
huffman_t msgHuff;

namespace {

bool msgInit;

// Occurrences of each byte value; the static code is trained with exactly these, in this
// order, so every peer's code is the same.
const int msg_hData[256] = {
    250315, 41193, 6292,  7106,  3730,  3750,  6110,  23283, 33317, 6950,  7838,  9714,  9257,  17259, 3949,  1778,
    8288,   1604,  1590,  1663,  1100,  1213,  1238,  1134,  1749,  1059,  1246,  1149,  1273,  4486,  2805,  3472,
    21819,  1159,  1670,  1066,  1043,  1012,  1053,  1070,  1726,  888,   1180,  850,   960,   780,   1752,  3296,
    10630,  4514,  5881,  2685,  4650,  3837,  2093,  1867,  2584,  1949,  1972,  940,   1134,  1788,  1670,  1206,
    5719,   6128,  7222,  6654,  3710,  3795,  1492,  1524,  2215,  1140,  1355,  971,   2180,  1248,  1328,  1195,
    1770,   1078,  1264,  1266,  1168,  965,   1155,  1186,  1347,  1228,  1529,  1600,  2617,  2048,  2546,  3275,
    2410,   3585,  2504,  2800,  2675,  6146,  3663,  2840,  14253, 3164,  2221,  1687,  3208,  2739,  3512,  4796,
    4091,   3515,  5288,  4016,  7937,  6031,  5360,  3924,  4892,  3743,  4566,  4807,  5852,  6400,  6225,  8291,
    23243,  7838,  7073,  8935,  5437,  4483,  3641,  5256,  5312,  5328,  5370,  3492,  2458,  1694,  1821,  2121,
    1916,   1149,  1516,  1367,  1236,  1029,  1258,  1104,  1245,  1006,  1149,  1025,  1241,  952,   1287,  997,
    1713,   1009,  1187,  879,   1099,  929,   1078,  951,   1656,  930,   1153,  1030,  1262,  1062,  1214,  1060,
    1621,   930,   1106,  912,   1034,  892,   1158,  990,   1175,  850,   1121,  903,   1087,  920,   1144,  1056,
    3462,   2240,  4397,  12136, 7758,  1345,  1307,  3278,  1950,  886,   1023,  1112,  1077,  1042,  1061,  1071,
    1484,   1001,  1096,  915,   1052,  995,   1070,  876,   1111,  851,   1059,  805,   1112,  923,   1103,  817,
    1899,   1872,  976,   841,   1127,  956,   1159,  950,   7791,  954,   1289,  933,   1127,  3207,  1020,  927,
    1355,   768,   1040,  745,   952,   805,   1073,  740,   1013,  805,   1008,  796,   996,   1057,  11457, 13504,
};

// Low 8 or 16 bits of the value truncated toward zero, for any float: the conversion of a
// value outside the int range (or NaN) would be undefined.
int truncatedLowBits(float f, int bits) {
  // Masking a negative int keeps its two's complement low bits: -64 with 8 bits gives 192. NaN
  // fails both comparisons and falls through to the next test.
  if (f > -2147483648.0f && f < 2147483648.0f) return static_cast<int>(f) & ((1 << bits) - 1);
  if (!std::isfinite(f)) return 0;
  // Every finite float is exact as a double, so nothing is lost here. fmod keeps the sign of its
  // first argument, hence the correction below: -2147483904 with 16 bits leaves -256, which
  // becomes 65280.
  double low = std::fmod(std::trunc(static_cast<double>(f)), static_cast<double>(1 << bits));
  if (low < 0) low += (1 << bits);
  return static_cast<int>(low);
}

// Reads a string of at most limit - 1 characters into buffer. When the limit stops the copy,
// the rest of the string is skipped up to its terminator, so the next field starts where the
// writer put it.
char *readString(msg_t *msg, char *buffer, int limit, bool stopAtLineFeed) {
  int l = 0;
  for (;;) {
    // The -1 of an exhausted message ends the loop, even while the rest of an over-long string is
    // being skipped.
    int c = MSG_ReadByte(msg);
    if (c == -1 || c == 0) break;
    if (stopAtLineFeed && c == '\n') break;
    if (l >= limit - 1) continue;  // over-long: drop what the buffer cannot hold
    // Done on reading too, so the result is free of these bytes whatever the sender wrote.
    if (c == '%' || c > 127) c = '.';
    buffer[l++] = static_cast<char>(c);
  }
  // l is at most limit - 1 here, so the terminator fits.
  buffer[l] = 0;
  return buffer;
}

// A null or over-long string still sends a lone terminator, so the reader finds a complete, empty
// field and stays in step.
void writeString(msg_t *sb, const char *s, int limit, const char *tooLong) {
  if (!s) {
    MSG_WriteByte(sb, 0);
    return;
  }
  size_t l = strlen(s);
  // With a limit of 1024, 1023 characters pass, which just fills the reader's buffer together with
  // the terminator.
  if (l >= static_cast<size_t>(limit)) {
    Com_Printf("%s", tooLong);
    MSG_WriteByte(sb, 0);
    return;
  }
  // Runs through i == l so that the terminator is sent as well.
  for (size_t i = 0; i <= l; i++) {
    // Plain char may be signed; without the cast, bytes above 127 could turn negative and miss the
    // test.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c > 127 || c == '%') c = '.';
    MSG_WriteByte(sb, c);
  }
}

}  // namespace

// =============================================================================================
// Set-up and positioning

void MSG_initHuffman() {
  msgInit = true;
  Huff_Init(&msgHuff);
  // Each addRef may reshape the tree, so both trees get the same calls in the same order;
  // otherwise what one encodes the other could not decode.
  for (int s = 0; s < 256; s++) {
    for (int j = 0; j < msg_hData[s]; j++) {
      Huff_addRef(&msgHuff.compressor, static_cast<byte>(s));
      Huff_addRef(&msgHuff.decompressor, static_cast<byte>(s));
    }
  }
  MSG_buildStaticTables();
}

void MSG_Init(msg_t *buf, byte *data, int length) {
  if (!msgInit) MSG_initHuffman();
  memset(buf, 0, sizeof(*buf));
  buf->data = data;
  buf->maxsize = length;
}

void MSG_InitOOB(msg_t *buf, byte *data, int length) {
  MSG_Init(buf, data, length);
  // Has to follow MSG_Init, whose memset leaves oob at 0.
  buf->oob = 1;
}

void MSG_Clear(msg_t *buf) {
  buf->cursize = 0;
  buf->overflowed = 0;
  // Reading and writing share bitpos, so a cleared buffer must start again from bit 0.
  buf->bitpos = 0;
}

// Only the mode changes; bitpos stays, so coding continues from the current position.
void MSG_Bitstream(msg_t *buf) { buf->oob = 0; }

void MSG_BeginReading(msg_t *msg) {
  msg->readcount = 0;
  msg->bitpos = 0;
  msg->oob = 0;
}

void MSG_BeginReadingOOB(msg_t *msg) {
  msg->readcount = 0;
  msg->bitpos = 0;
  msg->oob = 1;
}

void MSG_Copy(msg_t *dest, byte *data, int length, const msg_t *src) {
  if (length < src->cursize) Com_Error(ERRLEVEL_DROP, "MSG_Copy: can't copy into a smaller msg_t buffer");
  *dest = *src;
  // The struct copy also took over src's data pointer; until it is replaced, dest would share the
  // area of src.
  dest->data = data;
  dest->maxsize = length;  // the copy may be written to: its capacity is the new area's
  if (src->cursize > 0) memcpy(dest->data, src->data, src->cursize);
}

// =============================================================================================
// Typed writers

void MSG_WriteChar(msg_t *sb, int c) { MSG_WriteBits(sb, c, 8); }

void MSG_WriteShort(msg_t *sb, int c) { MSG_WriteBits(sb, c, 16); }

void MSG_WriteLong(msg_t *sb, int c) { MSG_WriteBits(sb, c, 32); }

void MSG_WriteFloat(msg_t *sb, float f) {
  int bits;
  // Copies the bit pattern instead of converting the number, so fractions and special values
  // arrive unchanged.
  memcpy(&bits, &f, 4);
  MSG_WriteBits(sb, bits, 32);
}

// 90 degrees gives 64, -90 gives 192, and 360 wraps to 0.
void MSG_WriteAngle(msg_t *sb, float f) { MSG_WriteBits(sb, truncatedLowBits(f * (256.0f / 360.0f), 8), 8); }

void MSG_WriteAngle16(msg_t *sb, float f) {
  MSG_WriteBits(sb, truncatedLowBits(f * (65536.0f / 360.0f), 16), 16);
}

void MSG_WriteString(msg_t *sb, const char *s) {
  writeString(sb, s, MAX_STRING_CHARS, "MSG_WriteString: MAX_STRING_CHARS");
}

void MSG_WriteBigString(msg_t *sb, const char *s) {
  writeString(sb, s, BIG_INFO_STRING, "MSG_WriteString: BIG_INFO_STRING");
}

// =============================================================================================
// Typed readers

int MSG_ReadChar(msg_t *msg) {
  // The cast restores the sign: a byte of 200 becomes -56. A genuine -1 looks the same as the end
  // of the message, so callers needing the difference must compare readcount with cursize.
  int c = static_cast<signed char>(MSG_ReadBits(msg, 8));
  return msg->readcount > msg->cursize ? -1 : c;
}

int MSG_LookaheadByte(msg_t *msg) {
  const int readcount = msg->readcount;
  const int bitpos = msg->bitpos;
  // The Huffman coder's cursor is global, not part of msg, so it is saved and restored separately.
  const int savedBloc = Huff_getBloc();
  int c = MSG_ReadByte(msg);
  Huff_setBloc(savedBloc);
  msg->bitpos = bitpos;
  msg->readcount = readcount;
  return c;
}

void MSG_PeekLongs(const msg_t *msg, int bitpos, int *values, int count) {
  // Reading advances only this copy, though both share the same data; the global cursor still
  // needs saving.
  msg_t copy = *msg;
  copy.oob = 0;
  copy.bitpos = bitpos;
  copy.readcount = bitpos >> 3;
  const int savedBloc = Huff_getBloc();
  for (int i = 0; i < count; i++) values[i] = MSG_ReadLong(&copy);
  Huff_setBloc(savedBloc);
}

int MSG_ReadShort(msg_t *msg) {
  int c = static_cast<int16_t>(MSG_ReadBits(msg, 16));
  return msg->readcount > msg->cursize ? -1 : c;
}

int MSG_ReadLong(msg_t *msg) {
  int c = MSG_ReadBits(msg, 32);
  return msg->readcount > msg->cursize ? -1 : c;
}

float MSG_ReadFloat(msg_t *msg) {
  int bits = MSG_ReadBits(msg, 32);
  if (msg->readcount > msg->cursize) return -1.0f;
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

// Goes through a signed short, so 270 degrees, sent as 49152, comes back as -90. At the end of the
// message the -1 is scaled too, giving about -0.0055.
float MSG_ReadAngle16(msg_t *msg) { return static_cast<float>(MSG_ReadShort(msg)) * (360.0f / 65536.0f); }

char *MSG_ReadString(msg_t *msg) {
  static char string[MAX_STRING_CHARS];
  return readString(msg, string, sizeof(string), false);
}

char *MSG_ReadBigString(msg_t *msg) {
  static char string[BIG_INFO_STRING];
  return readString(msg, string, sizeof(string), false);
}

char *MSG_ReadStringLine(msg_t *msg) {
  // Separate from the buffer of MSG_ReadString, so a result of one survives a call of the other.
  static char string[MAX_STRING_CHARS];
  return readString(msg, string, sizeof(string), true);
}
