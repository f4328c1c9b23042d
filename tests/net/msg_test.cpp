// Message buffer: raw and bit modes, typed values, strings, limits and the golden bit stream.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/common.h"
#include "net/msg_local.h"
#include "tests/fixtures/clock.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/msg_stream.h"
#include "tests/net/golden_stream.h"

namespace {

// Checks the message buffer by writing values through a msg_t, rewinding it and reading them back,
// and by looking at the stored bytes and counters in between. Most tests start from a Buffer,
// whose zero-filled vector is the memory its msg writes into, so the struct has to stay in place
// while msg is used. Reads must repeat the order and widths of the writes, because the stream
// holds no field markers. Where the bounds or a copy matter, a test sets up a bare msg_t over its
// own area instead. Values that no writer here would produce are made by setting cursize or
// overflowed by hand, or by calling the Huffman coder directly.
struct Buffer {
  std::vector<byte> bytes;
  msg_t msg;
  explicit Buffer(int size, bool raw = false) : bytes(size) {
    if (raw) {
      MSG_InitOOB(&msg, bytes.data(), size);
    } else {
      MSG_Init(&msg, bytes.data(), size);
    }
  }
  // Rewinds for reading what was written.
  msg_t *read() {
    // The mode is taken from the message as it is now, not from the constructor argument, so a
    // buffer switched with MSG_Bitstream is rewound in bit mode.
    if (msg.oob) {
      MSG_BeginReadingOOB(&msg);
    } else {
      MSG_BeginReading(&msg);
    }
    return &msg;
  }
};

// ------------------------------------------------------------------------------------------
// Raw mode

struct RawCase {
  const char *name;
  int value;
  int bits;
  std::vector<byte> bytes;
  // A negative width asks for a sign-extended read: the byte 0x80 is 128 at width 8 and -128 at
  // width -8.
  int readBits;
  int readBack;
};

TEST(MsgRaw, WidthsAndByteOrderTable) {
  // Raw values are stored low byte first: 258 is 0x0102 and becomes 02 01. A width of 8 keeps only
  // the low byte, so 0x1FE is stored as FE. Raw 16-bit reads sign-extend even with a positive
  // width, so FF FF gives -1, while the same read in bit mode gives 65535.
  const RawCase cases[] = {
      {"byte", 0x1FE, 8, {0xFE}, 8, 0xFE},
      {"byte signed read", 0x80, 8, {0x80}, -8, -128},
      {"short 258", 258, 16, {0x02, 0x01}, 16, 258},
      {"short sign-extends", 0xFFFF, 16, {0xFF, 0xFF}, 16, -1},
      {"long 258", 258, 32, {0x02, 0x01, 0x00, 0x00}, 32, 258},
      {"long negative", -2, 32, {0xFE, 0xFF, 0xFF, 0xFF}, 32, -2},
      {"long read as short", 258, 32, {0x02, 0x01, 0x00, 0x00}, 16, 258},
  };
  for (const RawCase &c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b(8, true);
    MSG_WriteBits(&b.msg, c.value, c.bits);
    // This must stop the case on failure, since cursize is used below to cut the compared range
    // out of the vector.
    ASSERT_EQ(b.msg.cursize, static_cast<int>(c.bytes.size()));
    EXPECT_EQ(b.msg.bitpos, c.bits * 1);
    EXPECT_EQ(std::vector<byte>(b.bytes.begin(), b.bytes.begin() + b.msg.cursize), c.bytes);
    msg_t *m = b.read();
    EXPECT_EQ(MSG_ReadBits(m, c.readBits), c.readBack);
    // In raw mode both counters move together. When the long is read as a short, only two of its
    // four bytes are consumed: readcount is 2 and bitpos is 16.
    EXPECT_EQ(m->bitpos, 8 * m->readcount);
  }
}

TEST(MsgRaw, OddWidthsAreErrors) {
  fixtures::StartCommandSystem();  // a drop error needs the variable table
  Buffer b(8, true);
  EXPECT_THROW(MSG_WriteBits(&b.msg, 1, 1), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "can't write 1 bits");
  // Four bytes are made readable by hand, enough for 12 bits, so the error can only come from the
  // width.
  b.msg.cursize = 4;
  msg_t *m = b.read();
  EXPECT_THROW(MSG_ReadBits(m, 12), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "can't read 12 bits");
}

TEST(MsgRaw, OverflowAndReadPastTheEnd) {
  // The first short fills two of the three bytes. The second would need four, so it sets
  // overflowed and leaves cursize at 2 instead of storing half a value.
  Buffer b(3, true);
  MSG_WriteShort(&b.msg, 7);
  MSG_WriteShort(&b.msg, 8);
  EXPECT_TRUE(b.msg.overflowed);
  EXPECT_EQ(b.msg.cursize, 2);
  MSG_WriteByte(&b.msg, 9);  // skipped once overflowed
  EXPECT_EQ(b.msg.cursize, 2);
  msg_t *m = b.read();
  EXPECT_EQ(MSG_ReadShort(m), 7);
  EXPECT_EQ(MSG_ReadLong(m), -1);
  // A failed read puts readcount at cursize + 1, here 2 + 1 = 3, and not at 2 + 4. That one value
  // past the end is how a reader can tell that the data ran out, and later reads keep failing.
  EXPECT_EQ(m->readcount, 3);
  EXPECT_EQ(MSG_ReadByte(m), -1);
}

// ------------------------------------------------------------------------------------------
// Bit mode

TEST(MsgBits, RandomValueAndWidthSequencesRoundTrip) {
  // The seeds are fixed, so a failure named by seed and value index can be repeated.
  for (uint32_t seed = 1; seed <= 20; seed++) {
    std::vector<fixtures::StreamValue> values = fixtures::streamValues(300, seed);
    Buffer b(4096);
    for (const auto &v : values) {
      MSG_WriteBits(&b.msg, v.value, v.bits);
      // In bit mode cursize is the byte holding the next free bit, counted from one. At bitpos 5
      // it is 1, and at bitpos 8 it is already 2, although the second byte has no bits yet.
      ASSERT_EQ(b.msg.cursize, b.msg.bitpos / 8 + 1);
    }
    ASSERT_FALSE(b.msg.overflowed);
    msg_t *m = b.read();
    for (size_t i = 0; i < values.size(); i++) {
      ASSERT_EQ(MSG_ReadBits(m, values[i].bits), values[i].value) << "seed " << seed << " value " << i;
      ASSERT_EQ(m->readcount, m->bitpos / 8 + 1);
    }
    EXPECT_EQ(m->bitpos, b.msg.bitpos);
    // MSG_ReadBits itself returns 0 past the end, which looks like a real value, so readcount has
    // to be checked as well. The typed readers turn the same state into -1.
    EXPECT_EQ(MSG_ReadBits(m, 32), 0);  // past the end
    EXPECT_EQ(m->readcount, m->cursize + 1);
  }
}

TEST(MsgBits, ThirteenBitsAreFiveRawBitsThenOneCodedByte) {
  // 0x1ABC already fits in 13 bits. Its low five bits are 0x1C and the remaining eight are 0x1ABC
  // >> 5 = 0xD5, which is the symbol expected below.
  const int value = 0x1ABC & 0x1FFF;
  Buffer b(16);
  MSG_WriteBits(&b.msg, value, 13);
  EXPECT_EQ(b.bytes[0] & 0x1F, value & 0x1F);
  // The rest is the static code of bits 5..12.
  int offset = 5;
  int sym = -1;
  // Decoding starts right behind the five raw bits and may use at most 128 bits, the 16 bytes of
  // the buffer. The call moves offset to the end of the code.
  Huff_offsetReceive(msgHuff.decompressor.root, &sym, b.bytes.data(), &offset, 128);
  EXPECT_EQ(sym, value >> 5);
  // The decoded code ends exactly where the writer stopped, so nothing else was written for the 13
  // bits.
  EXPECT_EQ(offset, b.msg.bitpos);
}

TEST(MsgBits, FreshProcessByteZeroUsesTheTrainedCode) {
  Buffer b(4);
  MSG_WriteByte(&b.msg, 0);
  const huffNode_t *leaf = msgHuff.compressor.symbolNode[0];
  int depth = 0;
  // Each step to a parent is one bit of the code, so the depth of the leaf is the code length.
  for (; leaf->parent; leaf = leaf->parent) depth++;
  EXPECT_EQ(b.msg.bitpos, depth);
  // A tree that gave all bytes equal codes would need eight bits here. A shorter code for zero
  // shows that the tree was already trained before the first write.
  EXPECT_LT(depth, 8);
  EXPECT_EQ(MSG_ReadByte(b.read()), 0);
}

TEST(MsgBits, SignedAndUnsignedReads) {
  Buffer b(16);
  MSG_WriteBits(&b.msg, 0x80, 8);
  MSG_WriteBits(&b.msg, 0x80, 8);
  MSG_WriteBits(&b.msg, 0xFFFF, 16);
  MSG_WriteBits(&b.msg, 0xFFFF, 16);
  // A negative width is accepted by the writer too, and stores the same low 16 bits as width 16.
  MSG_WriteBits(&b.msg, -1, -16);
  msg_t *m = b.read();
  EXPECT_EQ(MSG_ReadBits(m, -8), -128);
  EXPECT_EQ(MSG_ReadBits(m, 8), 128);
  EXPECT_EQ(MSG_ReadBits(m, 16), 65535);
  // MSG_ReadShort sign-extends, unlike the plain 16-bit read on the line before, which returns the
  // same stored bits as 65535.
  EXPECT_EQ(MSG_ReadShort(m), -1);
  EXPECT_EQ(MSG_ReadBits(m, -16), -1);
}

TEST(MsgBits, BadWidths) {
  fixtures::StartCommandSystem();  // a drop error needs the variable table
  fixtures::useSteppingClock();     // many errors in a row, none of them quick
  Buffer b(16);
  // The writer refuses -32, while the reader accepts it, as the last read of this message shows.
  for (int bits : {0, -32, 33}) {
    EXPECT_THROW(MSG_WriteBits(&b.msg, 1, bits), ComErrorUnwind);
    EXPECT_EQ(std::string(com_errorMessage), "MSG_WriteBits: bad bits " + std::to_string(bits));
  }
  MSG_WriteLong(&b.msg, 1);
  msg_t *m = b.read();
  for (int bits : {33, -33, 64}) {
    EXPECT_THROW(MSG_ReadBits(m, bits), ComErrorUnwind);
    EXPECT_EQ(std::string(com_errorMessage), "MSG_ReadBits: bad bits " + std::to_string(bits));
  }
  // The value is still the first one in the stream: the refused writes stored nothing and the
  // refused reads consumed nothing.
  EXPECT_EQ(MSG_ReadBits(m, -32), 1);
  // An overflowed buffer skips even a bad width.
  Buffer full(1);
  // The overflow test comes before the width test, so the write below returns quietly. An error
  // thrown there would fail this test without any further check.
  full.msg.overflowed = 1;
  MSG_WriteBits(&full.msg, 1, 99);
}

TEST(MsgBits, EmptyMessageReadsPastTheEnd) {
  Buffer b(8);
  msg_t *m = b.read();
  EXPECT_EQ(MSG_ReadByte(m), -1);
  EXPECT_EQ(m->readcount, 1);
  EXPECT_EQ(MSG_ReadFloat(m), -1.0f);
  // The missing short is read as -1 and then scaled like any other angle, one step of 360/65536
  // below zero. Callers therefore can't recognise the end of the message by a special angle.
  EXPECT_EQ(MSG_ReadAngle16(m), -360.0f / 65536.0f);
  // The bytes start with other values so that the 0xFF fill, which is -1 stored in a byte, is seen
  // to be written.
  byte data[3] = {1, 2, 3};
  MSG_ReadData(m, data, 3);
  EXPECT_EQ(data[0], 0xFF);
  EXPECT_EQ(data[2], 0xFF);
}

TEST(MsgBits, CapacityOneOverflows) {
  Buffer b(1);
  MSG_WriteLong(&b.msg, 0x12345678);
  EXPECT_TRUE(b.msg.overflowed);
  // How much of the long was counted before the overflow is not fixed here, only that later writes
  // leave the count alone.
  int cursize = b.msg.cursize;
  MSG_WriteByte(&b.msg, 0);
  EXPECT_EQ(b.msg.cursize, cursize);
}

TEST(MsgBits, WritesNeverCountBytesBeyondTheArea) {
  // Fill an area with one-bit values: the last write that fits leaves cursize at most maxsize.
  for (int size : {1, 2, 5}) {
    // Four guard bytes follow the area given to the message. They must keep 0xAB whatever is
    // written.
    std::vector<byte> area(size + 4, 0xAB);
    msg_t msg;
    MSG_Init(&msg, area.data(), size);
    int written = 0;
    while (!msg.overflowed) {
      MSG_WriteBits(&msg, 1, 1);
      if (!msg.overflowed) written++;
      ASSERT_LE(msg.cursize, size);
    }
    // The last bit of the area is not usable: the eighth bit in a one-byte area would make cursize
    // 8 / 8 + 1 = 2. So one byte takes 7 bits, and five bytes take 39.
    EXPECT_EQ(written, size * 8 - 1);
    for (int i = size; i < size + 4; i++) EXPECT_EQ(area[i], 0xAB);
    // Whole coded bytes as well.
    MSG_Init(&msg, area.data(), size);
    while (!msg.overflowed) MSG_WriteByte(&msg, 0xC7);
    // The number of whole bytes that fit depends on the code length, so only the upper bound is
    // checked.
    EXPECT_LE(msg.cursize, size);
    for (int i = size; i < size + 4; i++) EXPECT_EQ(area[i], 0xAB);
  }
}

TEST(MsgBits, EscapeCodeFromAPeerIsAReadPastTheEnd) {
  Buffer b(16);
  int offset = 0;
  Huff_offsetTransmit(&msgHuff.compressor, HUFF_NYT, b.bytes.data(), &offset, 128);
  // All 16 bytes are declared valid, so the -1 below comes from the escape symbol and not from a
  // short message.
  b.msg.cursize = 16;
  msg_t *m = b.read();
  EXPECT_EQ(MSG_ReadByte(m), -1);
  EXPECT_EQ(m->readcount, m->cursize + 1);
}

TEST(MsgBits, SwitchFromRawToBitModeContinuesAtTheBytePosition) {
  Buffer b(64, true);
  MSG_WriteLong(&b.msg, 77);
  MSG_WriteShort(&b.msg, 5);
  // Four raw bytes and two more have been written, so the bit stream begins at byte 6, which is
  // bit 48.
  MSG_Bitstream(&b.msg);
  MSG_WriteString(&b.msg, "bits");
  MSG_WriteBits(&b.msg, 3, 2);
  MSG_BeginReadingOOB(&b.msg);
  EXPECT_EQ(MSG_ReadLong(&b.msg), 77);
  EXPECT_EQ(MSG_ReadShort(&b.msg), 5);
  // The reader has to switch after the same six bytes as the writer, or decoding would start at
  // the wrong bit.
  MSG_Bitstream(&b.msg);
  EXPECT_STREQ(MSG_ReadString(&b.msg), "bits");
  EXPECT_EQ(MSG_ReadBits(&b.msg, 2), 3);
}

TEST(MsgBits, LookaheadLeavesTheByteUnread) {
  Buffer b(8);
  MSG_WriteByte(&b.msg, 42);
  MSG_WriteByte(&b.msg, 43);
  msg_t *m = b.read();
  // The coder keeps its bit position in shared state. The mark 999 shows that a lookahead leaves
  // that state as it found it, so it can't disturb other coding in progress.
  Huff_setBloc(999);
  EXPECT_EQ(MSG_LookaheadByte(m), 42);
  EXPECT_EQ(MSG_LookaheadByte(m), 42);
  EXPECT_EQ(Huff_getBloc(), 999);
  EXPECT_EQ(m->bitpos, 0);
  EXPECT_EQ(MSG_ReadByte(m), 42);
  EXPECT_EQ(MSG_ReadByte(m), 43);
  EXPECT_EQ(MSG_LookaheadByte(m), -1);
}

TEST(MsgTyped, AnglesFloatsAndCharacters) {
  struct AngleCase {
    float degrees;
    int bits;
    int expected;
  };
  // An angle is scaled to 256 or 65536 steps per turn, cut toward zero and masked. For -10 degrees
  // that is -7.11, then -7, then 249. At -3.0e10 the scaled value is near -2.1e10, where floats
  // lie 2048 apart, so its low eight bits are zero. NaN and infinity are written as 0.
  const AngleCase cases[] = {
      {-10.0f, 8, 249}, {90.0f, 16, 16384}, {360.0f, 8, 0}, {-90.0f, 16, 49152},
      {3.0e30f, 16, 0}, {-3.0e10f, 8, 0},   {NAN, 8, 0},    {INFINITY, 16, 0},
  };
  for (const AngleCase &c : cases) {
    Buffer b(8);
    if (c.bits == 8) {
      MSG_WriteAngle(&b.msg, c.degrees);
    } else {
      MSG_WriteAngle16(&b.msg, c.degrees);
    }
    EXPECT_EQ(MSG_ReadBits(b.read(), c.bits), c.expected) << c.degrees;
  }
  // Out-of-range angles keep the low bits of the value truncated toward zero.
  {
    Buffer b(8);
    const float degrees = 1.0e10f;
    MSG_WriteAngle(&b.msg, degrees);
    const float scaled = degrees * (256.0f / 360.0f);
    // The expected value is computed in double because the scaled angle, about 7.1e9, does not fit
    // a 32-bit int.
    EXPECT_EQ(MSG_ReadBits(b.read(), 8), static_cast<int>(std::fmod(std::trunc(double{scaled}), 256.0)));
  }
  Buffer b(16);
  MSG_WriteFloat(&b.msg, -0.0f);
  MSG_WriteChar(&b.msg, -5);
  MSG_WriteAngle16(&b.msg, 180.0f);
  msg_t *m = b.read();
  float f = MSG_ReadFloat(m);
  // A comparison with == can't tell -0.0f from 0.0f, so the sign bit is checked to show that the
  // float's bits were kept.
  EXPECT_TRUE(std::signbit(f));
  EXPECT_EQ(MSG_ReadChar(m), -5);
  // 180 degrees is 32768 steps, which a signed short reads back as -32768, hence -180.
  EXPECT_EQ(MSG_ReadAngle16(m), -180.0f);
}

TEST(MsgTyped, CopyTakesTheNewCapacity) {
  fixtures::StartCommandSystem();  // a drop error needs the variable table
  Buffer src(64);
  MSG_WriteString(&src.msg, "copy me");
  std::vector<byte> area(src.msg.cursize);
  msg_t dest;
  MSG_Copy(&dest, area.data(), static_cast<int>(area.size()), &src.msg);
  // The capacity is that of the new area, not the source's 64. Keeping 64 would let later writes
  // run past the copy.
  EXPECT_EQ(dest.maxsize, src.msg.cursize);
  EXPECT_EQ(dest.cursize, src.msg.cursize);
  EXPECT_EQ(dest.data, area.data());
  MSG_BeginReading(&dest);
  EXPECT_STREQ(MSG_ReadString(&dest), "copy me");
  MSG_WriteLong(&dest, 1);  // would run past the small area: overflow, no write
  EXPECT_TRUE(dest.overflowed);

  std::vector<byte> small(2);
  EXPECT_THROW(MSG_Copy(&dest, small.data(), 2, &src.msg), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "MSG_Copy: can't copy into a smaller msg_t buffer");
}

TEST(MsgTyped, ClearKeepsReadPositionAndMode) {
  Buffer b(8, true);
  MSG_WriteLong(&b.msg, 1);
  b.msg.readcount = 3;
  b.msg.overflowed = 1;
  MSG_Clear(&b.msg);
  EXPECT_EQ(b.msg.cursize, 0);
  EXPECT_EQ(b.msg.bitpos, 0);
  EXPECT_EQ(b.msg.overflowed, 0);
  // Clearing resets only the write side and the overflow flag. Reading after new writes therefore
  // needs a rewind first, and the buffer stays in raw mode.
  EXPECT_EQ(b.msg.readcount, 3);
  EXPECT_EQ(b.msg.oob, 1);
}

// ------------------------------------------------------------------------------------------
// Strings

TEST(MsgStrings, LimitsPercentAndHighBytes) {
  Buffer b(8192);
  // 1023 characters and the terminator fill the 1024-byte limit exactly, so one more character is
  // refused.
  std::string longest(1023, 'a');
  std::string tooLong(1024, 'b');
  MSG_WriteString(&b.msg, longest.c_str());
  testing::internal::CaptureStderr();
  MSG_WriteString(&b.msg, tooLong.c_str());
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "MSG_WriteString: MAX_STRING_CHARS");
  MSG_WriteString(&b.msg, "50% \xE9t\xE9");
  MSG_WriteString(&b.msg, nullptr);
  msg_t *m = b.read();
  EXPECT_EQ(std::string(MSG_ReadString(m)), longest);
  // A refused string is sent as an empty one, so the reader still finds a field in its place and
  // the strings behind it keep their order.
  EXPECT_STREQ(MSG_ReadString(m), "");
  // The percent sign and bytes above 127 arrive as dots.
  EXPECT_STREQ(MSG_ReadString(m), "50. .t.");
  EXPECT_STREQ(MSG_ReadString(m), "");
  EXPECT_FALSE(b.msg.overflowed);
}

TEST(MsgStrings, BigStringLimit) {
  Buffer b(16384);
  std::string longest(8191, 'c');
  MSG_WriteBigString(&b.msg, longest.c_str());
  testing::internal::CaptureStderr();
  MSG_WriteBigString(&b.msg, std::string(8192, 'd').c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "MSG_WriteString: BIG_INFO_STRING");
  msg_t *m = b.read();
  EXPECT_EQ(std::string(MSG_ReadBigString(m)), longest);
  EXPECT_STREQ(MSG_ReadBigString(m), "");
}

TEST(MsgStrings, StringAtTheReadersLimitLeavesTheNextFieldsInPlace) {
  Buffer b(4096);
  std::string longest(1023, 'e');
  MSG_WriteString(&b.msg, longest.c_str());
  MSG_WriteByte(&b.msg, 0x5A);
  MSG_WriteLong(&b.msg, 123456789);
  msg_t *m = b.read();
  // The reader's buffer is full after 1023 characters, but the terminator still has to be
  // consumed. Left in the stream, it would be returned as the next byte instead of 0x5A.
  EXPECT_EQ(std::string(MSG_ReadString(m)), longest);
  EXPECT_EQ(MSG_ReadByte(m), 0x5A);
  EXPECT_EQ(MSG_ReadLong(m), 123456789);
}

TEST(MsgStrings, OverLongStringFromAPeerIsCutAndSkipped) {
  Buffer b(8192);
  for (int i = 0; i < 1500; i++) MSG_WriteByte(&b.msg, 'f');  // not written by MSG_WriteString
  MSG_WriteByte(&b.msg, 0);
  MSG_WriteShort(&b.msg, -300);
  // 9000 / 8 is 1125 characters, again more than the 1023 a reader keeps, this time for the line
  // reader.
  for (int i = 0; i < 9000 / 8; i++) MSG_WriteByte(&b.msg, 'g');
  MSG_WriteByte(&b.msg, 0);
  MSG_WriteByte(&b.msg, 7);
  msg_t *m = b.read();
  EXPECT_EQ(std::string(MSG_ReadString(m)), std::string(1023, 'f'));
  // The 477 characters that did not fit and the terminator were skipped, so the next field starts
  // where the writer put it.
  EXPECT_EQ(MSG_ReadShort(m), -300);
  EXPECT_EQ(std::string(MSG_ReadStringLine(m)), std::string(1023, 'g'));
  EXPECT_EQ(MSG_ReadByte(m), 7);
}

TEST(MsgStrings, UnterminatedAndLineStrings) {
  Buffer b(64);
  // The 13 bytes are eight characters, the newline and four more, so no terminator is written. The
  // line read ends at the newline and consumes it, and the second read ends with the data.
  MSG_WriteData(&b.msg, "line one\nrest", 13);
  msg_t *m = b.read();
  EXPECT_STREQ(MSG_ReadStringLine(m), "line one");
  EXPECT_STREQ(MSG_ReadString(m), "rest");
  EXPECT_EQ(MSG_ReadByte(m), -1);
}

// ------------------------------------------------------------------------------------------
// Golden stream: the same bytes on every host, and they decode back.

TEST(MsgGolden, WriterProducesTheCommittedBytes) {
  Buffer b(4096);
  fixtures::writeGoldenStream(&b.msg);
  ASSERT_FALSE(b.msg.overflowed);
  std::vector<byte> written(b.bytes.begin(), b.bytes.begin() + b.msg.cursize);
  std::vector<byte> golden(std::begin(kGoldenStream), std::end(kGoldenStream));
  if (written != golden) {
    std::string hex;
    // The text is a comma-ended list of decimal values, despite the variable's name.
    for (byte x : written) hex += std::to_string(x) + ",";
    ADD_FAILURE() << "stream differs; written (" << written.size() << " bytes): " << hex;
  }
}

TEST(MsgGolden, CommittedBytesDecode) {
  std::vector<byte> area(std::begin(kGoldenStream), std::end(kGoldenStream));
  msg_t msg;
  MSG_Init(&msg, area.data(), static_cast<int>(area.size()));
  // Nothing was written through this msg, so the number of readable bytes has to be set by hand.
  msg.cursize = static_cast<int>(area.size());
  for (const auto &v : fixtures::streamValues(200, 7)) ASSERT_EQ(MSG_ReadBits(&msg, v.bits), v.value);
  EXPECT_STREQ(MSG_ReadString(&msg), "vdl . stream.. text");
  EXPECT_EQ(MSG_ReadFloat(&msg), -1.5f);
  EXPECT_EQ(MSG_ReadShort(&msg), 16384);

  fixtures::StreamRecords r = fixtures::streamRecords();
  // The entity number stands in the stream before the delta, and the delta reader takes it as an
  // argument, so it must be read first.
  EXPECT_EQ(MSG_ReadBits(&msg, ENTNUM_BITS), r.entityTo.number);
  entityState_t ent;
  MSG_ReadDeltaEntity(&msg, &r.entityFrom, &ent, r.entityTo.number);
  // The whole struct is compared, so fields the delta did not carry must have been filled from the
  // base state as well.
  EXPECT_EQ(memcmp(&ent, &r.entityTo, sizeof(ent)), 0);
  playerState_t ps;
  MSG_ReadDeltaPlayerstate(&msg, &r.playerFrom, &ps);
  EXPECT_EQ(memcmp(&ps, &r.playerTo, sizeof(ps)), 0);
  usercmd_t cmd;
  // The key must be the one used for writing, or the command would decode to other values.
  MSG_ReadDeltaUsercmdKey(&msg, fixtures::kStreamKey, &r.cmdFrom, &cmd);
  EXPECT_EQ(memcmp(&cmd, &r.cmdTo, sizeof(cmd)), 0);
  // The last read ends inside the final byte. A read past the end would have left readcount at
  // cursize + 1.
  EXPECT_EQ(msg.readcount, msg.cursize);
}

}  // namespace
