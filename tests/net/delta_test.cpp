// Delta coding of user commands, entity states and player states.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <random>
#include <vector>

#include "core/common.h"
#include "net/msg_local.h"
#include "tests/fixtures/clock.h"
#include "tests/fixtures/console.h"

namespace {

// Checks the delta coding in three ways: records are written and read back, the bits on the wire
// are read one by one, and the writers and readers are compared with models made of single
// MSG_WriteBits and MSG_ReadBits calls. Records are treated as 32-bit words at the offsets in the
// field tables, where width 0 marks a float and a negative width a signed integer. The random
// tests use fixed seeds, so a failing round can be repeated. The coder cursor huff_bloc is global,
// so comparisons save it between the two ways of coding.
struct Buffer {
  std::vector<byte> bytes;
  msg_t msg;
  explicit Buffer(int size = 8192) : bytes(size) { MSG_Init(&msg, bytes.data(), size); }
  // Rewinds msg itself and returns its address, so all writing has to be done before this call.
  msg_t *read() {
    MSG_BeginReading(&msg);
    return &msg;
  }
};

// Goes through memcpy, so neither alignment nor the field's type matters, and floats are compared
// by their bits: 0.0 and -0.0 differ, while a NaN equals itself.
int32_t wordAt(const void *record, int offset) {
  int32_t w;
  memcpy(&w, static_cast<const byte *>(record) + offset, 4);
  return w;
}

void setWordAt(void *record, int offset, int32_t w) { memcpy(static_cast<byte *>(record) + offset, &w, 4); }

int32_t floatWord(float f) {
  int32_t w;
  memcpy(&w, &f, 4);
  return w;
}

// Float values that exercise every branch of the float coding.
int32_t randomFloatWord(std::mt19937 &rng) {
  // The short float form holds whole numbers from -4096 to 4095, so both ends and their outer
  // neighbours 4096 and -4097 are here.
  const float choices[] = {0.0f,   -0.0f,    1.0f,      -4096.0f, 4095.0f, 4096.0f, -4097.0f,
                           0.5f,   -123.25f, 1.0e30f,   -3.0e-30f, 77.0f,  INFINITY, -INFINITY};
  // Picks 0 to 13 index the fourteen choices; 14 and 15 return before the array is used.
  int pick = static_cast<int>(rng() % 16);
  if (pick == 14) return 0x7FC00001;                        // a NaN with a payload
  if (pick == 15) return static_cast<int32_t>(rng());       // any pattern
  return floatWord(choices[pick]);
}

// A value that fits the field's width (signed widths as their sign-extended value).
int32_t randomIntWord(std::mt19937 &rng, int bits) {
  uint32_t v = static_cast<uint32_t>(rng());
  // At least a quarter of the values are zero, so the entity coding's zero flag is exercised for
  // wide fields too.
  if (rng() % 4 == 0) v = 0;
  int w = bits < 0 ? -bits : bits;
  if (w < 32) v &= (1u << w) - 1;
  // Copies the sign bit upwards: with bits -8 and v 0xF0, bit 7 is set and the word becomes
  // 0xFFFFFFF0, which is -16. With bits 8 the same 0xF0 stays 240.
  if (bits < 0 && w < 32 && (v & (1u << (w - 1)))) v |= ~((1u << w) - 1);
  return static_cast<int32_t>(v);
}

// What the receiver holds for a changed float: zero of either sign arrives as +0.0.
int32_t receivedFloat(int32_t w) { return (w & 0x7FFFFFFF) == 0 ? 0 : w; }

// Gives both records the same random fields, then redraws some fields of to. changes is an upper
// bound, since a field can be picked twice or draw the value it had. Members outside the table are
// not touched, so callers set those themselves.
template <typename Record>
void randomize(std::mt19937 &rng, Record *from, Record *to, const netField_t *fields, int count, int changes) {
  for (int i = 0; i < count; i++) {
    int32_t w = fields[i].bits == 0 ? randomFloatWord(rng) : randomIntWord(rng, fields[i].bits);
    setWordAt(from, fields[i].offset, w);
    setWordAt(to, fields[i].offset, w);
  }
  for (int c = 0; c < changes; c++) {
    const netField_t &f = fields[rng() % count];
    setWordAt(to, f.offset, f.bits == 0 ? randomFloatWord(rng) : randomIntWord(rng, f.bits));
  }
}

template <typename Record>
Record expectedAfterRead(const Record &from, const Record &to, const netField_t *fields, int count) {
  Record expected = to;
  for (int i = 0; i < count; i++) {
    int32_t wf = wordAt(&from, fields[i].offset), wt = wordAt(&to, fields[i].offset);
    // Only a float that changed is sent and loses the sign of a zero. From 5.0 to -0.0 gives word
    // 0, but a -0.0 in both records comes from the baseline and keeps its sign bit.
    if (fields[i].bits == 0 && wf != wt) setWordAt(&expected, fields[i].offset, receivedFloat(wt));
  }
  return expected;
}

// ------------------------------------------------------------------------------------------
// Entities

// Reads back, with the writer's widths (bit mode codes each write's whole bytes), the number
// and the flags of a changed entity.
void readEntityHeader(msg_t *m, int number) {
  EXPECT_EQ(MSG_ReadBits(m, ENTNUM_BITS), number);
  EXPECT_EQ(MSG_ReadBits(m, 1), 0);  // not removed
  EXPECT_EQ(MSG_ReadBits(m, 1), 1);  // changed
}

TEST(DeltaEntity, RandomPairsRoundTrip) {
  std::mt19937 rng(21);
  for (int round = 0; round < 400; round++) {
    entityState_t from = {}, to = {};
    randomize(rng, &from, &to, entityStateFields, 51, static_cast<int>(rng() % 12));
    from.number = to.number = static_cast<int>(rng() % MAX_GENTITIES);
    Buffer b;
    // Forced, because the random changes can come to nothing and the reader below needs a number
    // in the message then too.
    MSG_WriteDeltaEntity(&b.msg, &from, &to, true);
    MSG_WriteBits(&b.msg, 0x2B, 7);  // the reader must stop exactly where the delta ends
    ASSERT_FALSE(b.msg.overflowed);
    msg_t *m = b.read();
    ASSERT_EQ(MSG_ReadBits(m, ENTNUM_BITS), to.number);
    // got starts with indeterminate bytes and the memcmp below covers the whole record, so the
    // reader has to fill unsent members as well.
    entityState_t got;
    MSG_ReadDeltaEntity(m, &from, &got, to.number);
    entityState_t expected = expectedAfterRead(from, to, entityStateFields, 51);
    ASSERT_EQ(memcmp(&got, &expected, sizeof(got)), 0) << "round " << round;
    ASSERT_EQ(MSG_ReadBits(m, 7), 0x2B);
    ASSERT_LE(m->readcount, m->cursize);
  }
}

// The entity delta spelled out as single MSG_WriteBits calls, the wire format's own terms.
void writeEntityBitByBit(msg_t *msg, const entityState_t *from, const entityState_t *to, bool force) {
  // lc is one more than the index of the last changed field, or 0 if none changed. Fields after it
  // are not sent; unchanged ones before it cost one bit each.
  int lc = 0;
  for (int i = 0; i < 51; i++) {
    if (wordAt(from, entityStateFields[i].offset) != wordAt(to, entityStateFields[i].offset)) lc = i + 1;
  }
  // An unchanged entity leaves nothing in the message unless forced; then it is the number and two
  // zero bits. Both records must exist here, since this model has no removal.
  if (!lc && !force) return;
  MSG_WriteBits(msg, to->number, ENTNUM_BITS);
  MSG_WriteBits(msg, 0, 1);
  MSG_WriteBits(msg, lc ? 1 : 0, 1);
  if (!lc) return;
  MSG_WriteBits(msg, lc, 8);
  for (int i = 0; i < lc; i++) {
    const netField_t &f = entityStateFields[i];
    const int32_t w = wordAt(to, f.offset);
    const bool changed = wordAt(from, f.offset) != w;
    MSG_WriteBits(msg, changed ? 1 : 0, 1);
    if (!changed) continue;
    float value;
    memcpy(&value, &w, 4);
    // Floats are tested by value, so -0.0 also takes the zero flag and loses its sign; integers
    // are tested by word.
    if (f.bits == 0 ? value == 0.0f : w == 0) {
      MSG_WriteBits(msg, 0, 1);
      continue;
    }
    MSG_WriteBits(msg, 1, 1);
    if (f.bits != 0) {
      MSG_WriteBits(msg, w, f.bits);
    } else if (value >= -4096 && value <= 4095 && static_cast<float>(static_cast<int>(value)) == value) {
      MSG_WriteBits(msg, 0, 1);
      // The range was tested before the cast, so the conversion to int is defined; a NaN fails
      // that test and goes out as 32 raw bits. The bias makes the number unsigned: -4096 becomes
      // 0, 1.0 becomes 4097 and 4095 becomes 8191.
      MSG_WriteBits(msg, static_cast<int>(value) + 4096, 13);
    } else {
      MSG_WriteBits(msg, 1, 1);
      MSG_WriteBits(msg, w, 32);
    }
  }
}

// Byte for byte what the single writes give, at any bit offset over any earlier bytes, and
// where the area is about to end (where the single writes overflow or walk the tree).
TEST(DeltaEntity, WriterMatchesTheSingleWrites) {
  std::mt19937 rng(33);
  for (int round = 0; round < 3000; round++) {
    entityState_t from = {}, to = {};
    randomize(rng, &from, &to, entityStateFields, 51, static_cast<int>(rng() % 14));
    from.number = to.number = static_cast<int>(rng() % MAX_GENTITIES);
    const bool force = rng() % 2;
    // Every third round gets only 8 to 207 bytes, so the delta can meet the end of the area.
    const int size = round % 3 == 0 ? 8 + static_cast<int>(rng() % 200) : 1400;
    std::vector<byte> garbage(size);
    // Both areas start with the same noise, so a byte that one way of writing clears and the other
    // leaves alone shows up in the comparison.
    for (byte &g : garbage) g = static_cast<byte>(rng());
    const int lead = static_cast<int>(rng() % 40);
    const int leadWidth = 1 + static_cast<int>(rng() % 7);
    Buffer got(size), want(size);
    got.bytes = want.bytes = garbage;
    for (Buffer *b : {&got, &want}) {
      for (int i = 0; i < lead; i++) MSG_WriteBits(&b->msg, i * 37, leadWidth);
    }
    MSG_WriteDeltaEntity(&got.msg, &from, &to, force);
    // The single writes move the same global cursor next, so its value is taken before they run.
    const int gotBloc = huff_bloc;
    writeEntityBitByBit(&want.msg, &from, &to, force);
    ASSERT_EQ(got.bytes, want.bytes) << "round " << round;
    ASSERT_EQ(got.msg.bitpos, want.msg.bitpos) << "round " << round;
    ASSERT_EQ(got.msg.cursize, want.msg.cursize) << "round " << round;
    ASSERT_EQ(got.msg.overflowed, want.msg.overflowed) << "round " << round;
    ASSERT_EQ(gotBloc, huff_bloc) << "round " << round;
  }
}

TEST(DeltaEntity, EveryFieldAloneRoundTrips) {
  for (int i = 0; i < 51; i++) {
    const netField_t &f = entityStateFields[i];
    entityState_t from = {}, to = {};
    to.number = 3;
    setWordAt(&to, f.offset, f.bits == 0 ? floatWord(-17.75f) : 1);
    Buffer b;
    MSG_WriteDeltaEntity(&b.msg, &from, &to, false);
    msg_t *m = b.read();
    EXPECT_EQ(MSG_ReadBits(m, ENTNUM_BITS), 3);
    EXPECT_EQ(MSG_ReadBits(m, 1), 0);
    EXPECT_EQ(MSG_ReadBits(m, 1), 1);
    // A change in entry i alone must announce i + 1 fields, as everything after it is left out.
    EXPECT_EQ(MSG_ReadBits(m, 8), i + 1) << f.name;
    MSG_BeginReading(m);
    MSG_ReadBits(m, ENTNUM_BITS);
    entityState_t got;
    MSG_ReadDeltaEntity(m, &from, &got, 3);
    EXPECT_EQ(memcmp(&got, &to, sizeof(got)), 0) << f.name;
  }
}

TEST(DeltaEntity, OnlyTheLastFieldSendsTheWholeCount) {
  entityState_t from = {}, to = {};
  to.number = 9;
  // frame is entry 50, the last in the table. 0xBEEF has its top bit set, so a read that took the
  // 16 bits as signed would not match.
  to.frame = 0xBEEF;
  Buffer b;
  MSG_WriteDeltaEntity(&b.msg, &from, &to, false);
  msg_t *m = b.read();
  EXPECT_EQ(MSG_ReadBits(m, ENTNUM_BITS), 9);
  EXPECT_EQ(MSG_ReadBits(m, 1), 0);
  EXPECT_EQ(MSG_ReadBits(m, 1), 1);
  EXPECT_EQ(MSG_ReadBits(m, 8), 51);
  for (int i = 0; i < 50; i++) ASSERT_EQ(MSG_ReadBits(m, 1), 0) << i;
  EXPECT_EQ(MSG_ReadBits(m, 1), 1);  // changed
  EXPECT_EQ(MSG_ReadBits(m, 1), 1);  // not zero
  EXPECT_EQ(MSG_ReadBits(m, 16), 0xBEEF);
  EXPECT_EQ(m->bitpos, b.msg.bitpos);
}

TEST(DeltaEntity, ZeroFloatsOfEitherSign) {
  for (float target : {0.0f, -0.0f}) {
    entityState_t from = {}, to = {};
    // The baseline is nonzero, so both zeros count as changes; from a zero baseline, 0.0 would not
    // be sent.
    from.pos.trBase[0] = 5.0f;
    to.pos.trBase[0] = target;
    Buffer b;
    MSG_WriteDeltaEntity(&b.msg, &from, &to, false);
    msg_t *m = b.read();
    readEntityHeader(m, 0);
    EXPECT_EQ(MSG_ReadBits(m, 8), 2);
    EXPECT_EQ(MSG_ReadBits(m, 1), 0);  // pos.trTime unchanged
    EXPECT_EQ(MSG_ReadBits(m, 1), 1);  // changed
    EXPECT_EQ(MSG_ReadBits(m, 1), 0);  // zero
    EXPECT_EQ(m->bitpos, b.msg.bitpos);
    MSG_BeginReading(m);
    MSG_ReadBits(m, ENTNUM_BITS);
    entityState_t got;
    MSG_ReadDeltaEntity(m, &from, &got, 0);
    // Compared as a word, because -0.0 == 0.0 holds for floats and would hide a sign bit that got
    // through.
    EXPECT_EQ(floatWord(got.pos.trBase[0]), 0);
  }
}

TEST(DeltaEntity, FloatCodingTable) {
  struct Case {
    float value;
    bool small;
    int thirteen;
  };
  // 4095 and -4096 are the last values for 13 bits, 4096 and -4097 the first beyond them. 3.0e9
  // and -1.0e38 do not fit an int, so the writer has to test the range before it converts.
  const Case cases[] = {
      {4095.0f, true, 4095 + 4096}, {-4096.0f, true, 0}, {1.0f, true, 4097},
      {4096.0f, false, 0},          {0.5f, false, 0},    {-4097.0f, false, 0},
      {NAN, false, 0},              {3.0e9f, false, 0},  {-1.0e38f, false, 0},
  };
  for (const Case &c : cases) {
    entityState_t from = {}, to = {};
    to.pos.trBase[0] = c.value;
    Buffer b;
    MSG_WriteDeltaEntity(&b.msg, &from, &to, false);
    msg_t *m = b.read();
    readEntityHeader(m, 0);
    EXPECT_EQ(MSG_ReadBits(m, 8), 2);
    EXPECT_EQ(MSG_ReadBits(m, 1), 0);
    EXPECT_EQ(MSG_ReadBits(m, 1), 1);
    EXPECT_EQ(MSG_ReadBits(m, 1), 1) << c.value;           // not zero
    EXPECT_EQ(MSG_ReadBits(m, 1), c.small ? 0 : 1) << c.value;
    if (c.small) {
      EXPECT_EQ(MSG_ReadBits(m, 13), c.thirteen) << c.value;
    } else {
      // Compared as words, since a NaN does not equal itself as a float.
      EXPECT_EQ(MSG_ReadBits(m, 32), floatWord(c.value)) << c.value;
    }
    EXPECT_EQ(m->bitpos, b.msg.bitpos);
  }
}

TEST(DeltaEntity, UnchangedForcedAndRemoved) {
  entityState_t e = {};
  e.number = 5;
  e.origin[1] = 3.0f;
  Buffer none;
  MSG_WriteDeltaEntity(&none.msg, &e, &e, false);
  EXPECT_EQ(none.msg.cursize, 0);
  EXPECT_EQ(none.msg.bitpos, 0);
  MSG_WriteDeltaEntity(&none.msg, nullptr, nullptr, false);
  EXPECT_EQ(none.msg.bitpos, 0);

  Buffer forced;
  MSG_WriteDeltaEntity(&forced.msg, &e, &e, true);
  msg_t *m = forced.read();
  EXPECT_EQ(MSG_ReadBits(m, ENTNUM_BITS), 5);
  // Both flags in one read: not removed and not changed. The reader then hands back the baseline.
  EXPECT_EQ(MSG_ReadBits(m, 2), 0);
  EXPECT_EQ(m->bitpos, forced.msg.bitpos);
  MSG_BeginReading(m);
  MSG_ReadBits(m, ENTNUM_BITS);
  entityState_t got;
  MSG_ReadDeltaEntity(m, &e, &got, 5);
  EXPECT_EQ(memcmp(&got, &e, sizeof(e)), 0);

  Buffer removed;
  // A null target record means removal, so the number has to come from the baseline.
  MSG_WriteDeltaEntity(&removed.msg, &e, nullptr, false);
  m = removed.read();
  EXPECT_EQ(MSG_ReadBits(m, ENTNUM_BITS), 5);
  EXPECT_EQ(MSG_ReadBits(m, 1), 1);
  EXPECT_EQ(m->bitpos, removed.msg.bitpos);
  MSG_BeginReading(m);
  MSG_ReadBits(m, ENTNUM_BITS);
  // The pattern shows up any byte the reader leaves alone: a removed entity must come back all
  // zero except for its number.
  memset(&got, 0x55, sizeof(got));
  MSG_ReadDeltaEntity(m, &e, &got, 5);
  entityState_t cleared = {};
  cleared.number = ENTNUM_NONE;
  EXPECT_EQ(memcmp(&got, &cleared, sizeof(got)), 0);
}

TEST(DeltaEntity, ReadIntoTheBaselineItself) {
  entityState_t from = {}, to = {};
  from.eType = 2;
  to.eType = 2;
  to.origin[0] = 64.0f;
  Buffer b;
  MSG_WriteDeltaEntity(&b.msg, &from, &to, false);
  msg_t *m = b.read();
  MSG_ReadBits(m, ENTNUM_BITS);
  // Baseline and output are the same record here. eType is unchanged, so its value is not in the
  // message, and the reader must not clear the output before it has taken the baseline from it.
  MSG_ReadDeltaEntity(m, &from, &from, 0);
  EXPECT_EQ(memcmp(&from, &to, sizeof(to)), 0);
}

TEST(DeltaEntity, MalformedCountsAndNumbers) {
  fixtures::StartCommandSystem();  // a drop error needs the variable table
  fixtures::useSteppingClock();     // many errors in a row, none of them quick
  struct Case {
    const char *name;
    std::vector<std::pair<int, int>> bits;  // (value, width) after the entity number
    int number;
    const char *error;
  };
  // The table has 51 entries, so 52 is the first bad count; entity numbers end at 1023, so 1024 is
  // the first bad number above the range.
  const Case cases[] = {
      {"count 52", {{0, 1}, {1, 1}, {52, 8}}, 4, "invalid entityState field count"},
      {"count 255", {{0, 1}, {1, 1}, {255, 8}}, 4, "invalid entityState field count"},
      {"count past the end", {{0, 1}, {1, 1}}, 4, "invalid entityState field count"},
      {"number 1024", {{0, 1}}, 1024, "Bad delta entity number: 1024"},
      {"number -1", {{0, 1}}, -1, "Bad delta entity number: -1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b(8);
    for (auto [value, width] : c.bits) MSG_WriteBits(&b.msg, value, width);
    // Rounds the written bits up to bytes. Two flags alone give (2 + 7) / 8 = 1, so the 8-bit
    // count starts inside the message and runs past its end.
    b.msg.cursize = (b.msg.bitpos + 7) / 8;  // no slack byte: the count read runs out
    msg_t *m = b.read();
    entityState_t from = {}, to;
    EXPECT_THROW(MSG_ReadDeltaEntity(m, &from, &to, c.number), ComErrorUnwind);
    // Each bad input throws the same type, so the text is what tells which check refused it.
    EXPECT_STREQ(com_errorMessage, c.error);
  }
}

TEST(DeltaEntityDeathTest, WriterRefusesBadNumbers) {
  entityState_t e = {};
  // This is one above the highest valid number. Unlike the readers' drop errors, the writer's
  // error ends the process, with code 3, so the call runs in the child process of a death test.
  e.number = MAX_GENTITIES;
  Buffer b;
  EXPECT_EXIT(MSG_WriteDeltaEntity(&b.msg, nullptr, &e, true), ::testing::ExitedWithCode(3),
              "MSG_WriteDeltaEntity: Bad entity number: 1024");
}

// ------------------------------------------------------------------------------------------
// Player states

TEST(DeltaPlayer, RandomPairsRoundTrip) {
  std::mt19937 rng(8);
  for (int round = 0; round < 300; round++) {
    playerState_t from = {}, to = {};
    randomize(rng, &from, &to, playerStateFields, 48, static_cast<int>(rng() % 10));
    // Arrays: every one of them, with random elements changed.
    for (int i = 0; i < 16; i++) {
      // stats, persistant and ammo elements are sent in 16 bits, so they are drawn as signed
      // shorts to come back unchanged; powerups elements use all 32 bits.
      from.stats[i] = to.stats[i] = static_cast<int16_t>(rng());
      from.persistant[i] = to.persistant[i] = static_cast<int16_t>(rng());
      from.ammo[i] = to.ammo[i] = static_cast<int16_t>(rng());
      from.powerups[i] = to.powerups[i] = static_cast<int32_t>(rng());
    }
    int changes = static_cast<int>(rng() % 6);
    for (int c = 0; c < changes; c++) {
      int i = static_cast<int>(rng() % 16);
      switch (rng() % 4) {
        case 0: to.stats[i] = static_cast<int16_t>(rng()); break;
        case 1: to.persistant[i] = static_cast<int16_t>(rng()); break;
        case 2: to.ammo[i] = static_cast<int16_t>(rng()); break;
        default: to.powerups[i] = static_cast<int32_t>(rng()); break;
      }
    }
    // The unsent words come from the baseline.
    from.unsentWord = 11;
    from.ping = 22;
    from.localWords[1] = 33;
    to.unsentWord = -1;
    to.ping = -2;
    to.localWords[1] = -3;

    Buffer b;
    const playerState_t *base = round % 5 == 0 ? nullptr : &from;
    // A null baseline stands for an all-zero record. from is cleared to match, so the unsent words
    // expected below become zero as well.
    if (!base) from = playerState_t{};
    MSG_WriteDeltaPlayerstate(&b.msg, base, &to);
    MSG_WriteBits(&b.msg, 0x15, 5);
    ASSERT_FALSE(b.msg.overflowed);
    msg_t *m = b.read();
    playerState_t got;
    MSG_ReadDeltaPlayerstate(m, base, &got);
    playerState_t expected = expectedAfterRead(from, to, playerStateFields, 48);
    // expected began as a copy of to, so the members that are not sent are put back to the
    // baseline's values.
    expected.unsentWord = from.unsentWord;
    expected.ping = from.ping;
    memcpy(expected.localWords, from.localWords, sizeof(expected.localWords));
    ASSERT_EQ(memcmp(&got, &expected, sizeof(got)), 0) << "round " << round;
    ASSERT_EQ(MSG_ReadBits(m, 5), 0x15);
  }
}

TEST(DeltaPlayer, OnlyAPowerupChanged) {
  playerState_t from = {}, to = {};
  to.powerups[3] = -5;
  Buffer b;
  MSG_WriteDeltaPlayerstate(&b.msg, &from, &to);
  msg_t *m = b.read();
  // No table field changed, but the count is sent all the same, and the bit after it tells whether
  // arrays follow.
  EXPECT_EQ(MSG_ReadBits(m, 8), 0);  // lc
  EXPECT_EQ(MSG_ReadBits(m, 1), 1);  // arrays follow
  EXPECT_EQ(MSG_ReadBits(m, 1), 0);  // stats
  EXPECT_EQ(MSG_ReadBits(m, 1), 0);  // persistant
  EXPECT_EQ(MSG_ReadBits(m, 1), 0);  // ammo
  EXPECT_EQ(MSG_ReadBits(m, 1), 1);  // powerups
  // The mask has one bit per element: element 3 alone gives 1 << 3 = 8.
  EXPECT_EQ(MSG_ReadBits(m, 16), 8);
  EXPECT_EQ(MSG_ReadBits(m, 32), -5);
  EXPECT_EQ(m->bitpos, b.msg.bitpos);
}

TEST(DeltaPlayer, SignedAndUnsignedWidths) {
  playerState_t to = {};
  // -1 and -8 need their sign restored by the reader, while 255 in eight bits must not turn into
  // -1.
  to.weaponTime = -1;
  to.bobCycle = 255;
  to.viewheight = -8;
  Buffer b;
  MSG_WriteDeltaPlayerstate(&b.msg, nullptr, &to);
  msg_t *m = b.read();
  EXPECT_EQ(MSG_ReadBits(m, 8), 29);  // viewheight is entry 28
  EXPECT_EQ(MSG_ReadBits(m, 1), 0);   // commandTime
  EXPECT_EQ(MSG_ReadBits(m, 2), 0);   // origin[0], origin[1]
  EXPECT_EQ(MSG_ReadBits(m, 1), 1);
  EXPECT_EQ(MSG_ReadBits(m, 8), 255);
  EXPECT_EQ(MSG_ReadBits(m, 4), 0);  // velocity[0], velocity[1], viewangles[1], viewangles[0]
  EXPECT_EQ(MSG_ReadBits(m, 1), 1);
  // A positive width returns the bits without a sign, 0xFFFF. The real reader below goes by the
  // table's width and must turn the same bits into -1.
  EXPECT_EQ(MSG_ReadBits(m, 16), 0xFFFF);  // weaponTime: sixteen one-bits
  MSG_BeginReading(m);
  playerState_t got;
  MSG_ReadDeltaPlayerstate(m, nullptr, &got);
  EXPECT_EQ(got.weaponTime, -1);
  EXPECT_EQ(got.bobCycle, 255);
  EXPECT_EQ(got.viewheight, -8);
}

TEST(DeltaPlayer, FloatsHaveNoZeroFlag) {
  playerState_t from = {}, to = {};
  from.origin[0] = 3.0f;
  // -0.0 differs from 3.0 and counts as the whole number 0, so it goes out in 13 bits as 0 + 4096.
  // An entity would send its zero flag in place of those bits.
  to.origin[0] = -0.0f;
  Buffer b;
  MSG_WriteDeltaPlayerstate(&b.msg, &from, &to);
  msg_t *m = b.read();
  EXPECT_EQ(MSG_ReadBits(m, 8), 2);
  EXPECT_EQ(MSG_ReadBits(m, 1), 0);
  EXPECT_EQ(MSG_ReadBits(m, 1), 1);
  EXPECT_EQ(MSG_ReadBits(m, 1), 0);  // integral
  EXPECT_EQ(MSG_ReadBits(m, 13), 4096);
  EXPECT_EQ(MSG_ReadBits(m, 1), 0);  // no arrays
  EXPECT_EQ(m->bitpos, b.msg.bitpos);
}

TEST(DeltaPlayer, MalformedCountAndShortArrays) {
  fixtures::StartCommandSystem();  // a drop error needs the variable table
  for (int lc : {49, 200}) {
    Buffer b(8);
    MSG_WriteBits(&b.msg, lc, 8);
    playerState_t to;
    EXPECT_THROW(MSG_ReadDeltaPlayerstate(b.read(), nullptr, &to), ComErrorUnwind);
    EXPECT_STREQ(com_errorMessage, "invalid playerState field count");
  }
  {
    Buffer b(8);
    // The message is empty, so the count itself cannot be read; the error is the same as for a
    // count above 48.
    b.msg.cursize = 0;
    playerState_t to;
    EXPECT_THROW(MSG_ReadDeltaPlayerstate(b.read(), nullptr, &to), ComErrorUnwind);
    EXPECT_STREQ(com_errorMessage, "invalid playerState field count");
  }
  // An array mask whose elements are missing: they read as -1.
  Buffer b(8);
  MSG_WriteBits(&b.msg, 0, 8);
  MSG_WriteBits(&b.msg, 1, 1);
  MSG_WriteBits(&b.msg, 1, 1);
  MSG_WriteBits(&b.msg, 0x0003, 16);
  b.msg.cursize = (b.msg.bitpos + 7) / 8;
  playerState_t to;
  MSG_ReadDeltaPlayerstate(b.read(), nullptr, &to);
  EXPECT_EQ(to.stats[0], -1);
  EXPECT_EQ(to.stats[1], -1);
  EXPECT_EQ(to.stats[2], 0);
  // Missing elements raise no drop error; a caller can see them by readcount having passed
  // cursize.
  EXPECT_GT(b.msg.readcount, b.msg.cursize);
}

// ------------------------------------------------------------------------------------------
// Whole snapshot messages: the player state, entity deltas in number order, the end marker

bool smallIntegralFloat(int32_t w) {
  float value;
  memcpy(&value, &w, 4);
  // NaN and the infinities fail the range test before the cast is reached. -0.0 passes, since it
  // equals 0.
  return value >= -4096 && value <= 4095 && static_cast<float>(static_cast<int>(value)) == value;
}

// The player-state delta spelled out as single MSG_WriteBits calls.
void writePlayerBitByBit(msg_t *msg, const playerState_t *from, const playerState_t *to) {
  int lc = 0;
  for (int i = 0; i < 48; i++) {
    if (wordAt(from, playerStateFields[i].offset) != wordAt(to, playerStateFields[i].offset)) lc = i + 1;
  }
  // Sent even when it is 0: unlike an entity, a player state has no changed flag in front of the
  // count.
  MSG_WriteBits(msg, lc, 8);
  for (int i = 0; i < lc; i++) {
    const netField_t &f = playerStateFields[i];
    const int32_t w = wordAt(to, f.offset);
    const bool changed = wordAt(from, f.offset) != w;
    MSG_WriteBits(msg, changed ? 1 : 0, 1);
    if (!changed) continue;
    if (f.bits != 0) {
      MSG_WriteBits(msg, w, f.bits);
    } else if (smallIntegralFloat(w)) {
      float value;
      memcpy(&value, &w, 4);
      MSG_WriteBits(msg, 0, 1);
      MSG_WriteBits(msg, static_cast<int>(value) + 4096, 13);
    } else {
      MSG_WriteBits(msg, 1, 1);
      MSG_WriteBits(msg, w, 32);
    }
  }
  // The order of these lists is the order on the wire, and index 3, powerups, is the one with
  // 32-bit elements.
  const int32_t *arraysFrom[4] = {from->stats, from->persistant, from->ammo, from->powerups};
  const int32_t *arraysTo[4] = {to->stats, to->persistant, to->ammo, to->powerups};
  int masks[4] = {};
  for (int a = 0; a < 4; a++) {
    // Bit i stands for element i: changes in elements 0 and 4 give 1 + 16 = 17.
    for (int i = 0; i < 16; i++) masks[a] |= (arraysFrom[a][i] != arraysTo[a][i]) << i;
  }
  if (!(masks[0] | masks[1] | masks[2] | masks[3])) {
    MSG_WriteBits(msg, 0, 1);
    return;
  }
  MSG_WriteBits(msg, 1, 1);
  for (int a = 0; a < 4; a++) {
    MSG_WriteBits(msg, masks[a] ? 1 : 0, 1);
    if (!masks[a]) continue;
    MSG_WriteBits(msg, masks[a], 16);
    for (int i = 0; i < 16; i++) {
      if (masks[a] & (1 << i)) MSG_WriteBits(msg, arraysTo[a][i], a == 3 ? 32 : 16);
    }
  }
}

// The readers spelled out as single MSG_ReadBits calls. False: the count is invalid (the
// readers' drop error).
bool readEntityBitByBit(msg_t *msg, const entityState_t *from, entityState_t *to, int number) {
  if (MSG_ReadBits(msg, 1)) {
    *to = entityState_t{};
    to->number = ENTNUM_NONE;
    return true;
  }
  if (!MSG_ReadBits(msg, 1)) {
    *to = *from;
    to->number = number;
    return true;
  }
  const int lc = MSG_ReadBits(msg, 8);
  // A count read past the end is caught by readcount, one above the table's length by its value. A
  // message that ends later, among the fields, is not refused: the reads go on and the callers
  // compare readcount.
  if (msg->readcount > msg->cursize || lc > 51) return false;
  // Starts from the baseline, so unchanged fields and those beyond lc keep its values. The output
  // is written only at the end, so it may be the same record as the baseline.
  entityState_t r = *from;
  r.number = number;
  for (int i = 0; i < lc; i++) {
    const netField_t &f = entityStateFields[i];
    if (!MSG_ReadBits(msg, 1)) continue;
    if (!MSG_ReadBits(msg, 1)) {
      setWordAt(&r, f.offset, 0);
    } else if (f.bits != 0) {
      // A negative width makes MSG_ReadBits extend the sign, so sixteen one-bits in a signed field
      // come back as -1.
      setWordAt(&r, f.offset, MSG_ReadBits(msg, f.bits));
    } else if (!MSG_ReadBits(msg, 1)) {
      setWordAt(&r, f.offset, floatWord(static_cast<float>(MSG_ReadBits(msg, 13) - 4096)));
    } else {
      setWordAt(&r, f.offset, MSG_ReadBits(msg, 32));
    }
  }
  *to = r;
  return true;
}

bool readPlayerBitByBit(msg_t *msg, const playerState_t *from, playerState_t *to) {
  playerState_t r = *from;
  const int lc = MSG_ReadBits(msg, 8);
  if (msg->readcount > msg->cursize || lc > 48) return false;
  for (int i = 0; i < lc; i++) {
    const netField_t &f = playerStateFields[i];
    if (!MSG_ReadBits(msg, 1)) continue;
    if (f.bits != 0) {
      setWordAt(&r, f.offset, MSG_ReadBits(msg, f.bits));
    } else if (!MSG_ReadBits(msg, 1)) {
      setWordAt(&r, f.offset, floatWord(static_cast<float>(MSG_ReadBits(msg, 13) - 4096)));
    } else {
      setWordAt(&r, f.offset, MSG_ReadBits(msg, 32));
    }
  }
  // This bit follows even a count of 0. Arrays without a flag and elements outside a mask keep the
  // baseline's values, already in r.
  if (MSG_ReadBits(msg, 1)) {
    int32_t *arrays[4] = {r.stats, r.persistant, r.ammo, r.powerups};
    for (int a = 0; a < 4; a++) {
      if (!MSG_ReadBits(msg, 1)) continue;
      const int mask = MSG_ReadBits(msg, 16);
      for (int i = 0; i < 16; i++) {
        // The widths must match the writer's. MSG_ReadShort also restores the sign, which a read
        // of 16 bits with a positive width would not do.
        if (mask & (1 << i)) arrays[a][i] = a == 3 ? MSG_ReadLong(msg) : MSG_ReadShort(msg);
      }
    }
  }
  *to = r;
  return true;
}

// A snapshot with every kind of entry: changed entities (few or many fields, floats of every
// coding), unchanged ones left out or forced, removed ones.
struct SnapshotCase {
  playerState_t psFrom = {}, psTo = {};
  // These two and kind run in parallel, one entry for each entity. A removed entity has a record
  // in to as well, but writeSnapshot does not use it.
  std::vector<entityState_t> from, to;
  std::vector<int> kind;  // 0 removed, 1 unchanged and left out, 2 forced, 3 changed
};

SnapshotCase randomSnapshot(std::mt19937 &rng) {
  SnapshotCase s;
  randomize(rng, &s.psFrom, &s.psTo, playerStateFields, 48, static_cast<int>(rng() % 12));
  // Only the new state's arrays are changed; the baseline's stay zero. Up to four picks can hit
  // the same element or draw 0, so the arrays may end up equal.
  for (int c = static_cast<int>(rng() % 5); c > 0; c--) {
    int32_t *arrays[4] = {s.psTo.stats, s.psTo.persistant, s.psTo.ammo, s.psTo.powerups};
    const int a = static_cast<int>(rng() % 4);
    arrays[a][rng() % 16] = a == 3 ? static_cast<int32_t>(rng()) : static_cast<int16_t>(rng());
  }
  int number = static_cast<int>(rng() % 8);
  // Numbers rise by 1 to 12 from a start of 0 to 7, so there are no duplicates and the last is at
  // most 7 + 63 * 12 = 763, well inside the valid range.
  for (int e = 0; e < 64; e++, number += 1 + static_cast<int>(rng() % 12)) {
    entityState_t from = {}, to = {};
    // About seven in eight entities are changed ones; the rest fall on kinds 0 to 2 and get two
    // equal records.
    const int kind = rng() % 8 == 0 ? static_cast<int>(rng() % 3) : 3;
    randomize(rng, &from, &to, entityStateFields, 51, kind == 3 ? 1 + static_cast<int>(rng() % 10) : 0);
    from.number = to.number = number;
    // The picks can redraw the old values. Such an entity would be left out by the writers, and
    // the count of entities read back would then be one short.
    if (kind == 3 && memcmp(&from, &to, sizeof(to)) == 0) to.frame = from.frame + 1;
    s.from.push_back(from);
    s.to.push_back(to);
    s.kind.push_back(kind);
  }
  return s;
}

void writeSnapshot(msg_t *msg, const SnapshotCase &s, bool bitByBit) {
  (bitByBit ? writePlayerBitByBit : MSG_WriteDeltaPlayerstate)(msg, &s.psFrom, &s.psTo);
  for (size_t e = 0; e < s.to.size(); e++) {
    // A null record asks for removal. Kind 1 is passed on with force off, and the writers must add
    // nothing for it.
    const entityState_t *to = s.kind[e] == 0 ? nullptr : &s.to[e];
    if (bitByBit && to) {
      writeEntityBitByBit(msg, &s.from[e], to, s.kind[e] == 2);
    } else if (bitByBit) {
      // The entity model cannot express removal, so it is spelled out here: the number, then a 1
      // bit.
      MSG_WriteBits(msg, s.from[e].number, ENTNUM_BITS);
      MSG_WriteBits(msg, 1, 1);
    } else {
      MSG_WriteDeltaEntity(msg, &s.from[e], to, s.kind[e] == 2);
    }
  }
  MSG_WriteBits(msg, ENTNUM_NONE, ENTNUM_BITS);
}

// Byte for byte the single writes, over stale bytes, whole and where the area runs out at any
// point of the message (the writers then leave their runs for the general path).
TEST(DeltaSnapshot, WholeMessageMatchesTheSingleWrites) {
  std::mt19937 rng(61);
  for (int round = 0; round < 200; round++) {
    SCOPED_TRACE(round);
    const SnapshotCase s = randomSnapshot(rng);
    // Odd rounds have ample room. Even ones get 16 to 1515 bytes, so the area can end in the
    // player state as well as among the entities.
    const int size = round % 2 ? 16384 : 16 + static_cast<int>(rng() % 1500);
    std::vector<byte> stale(size);
    for (byte &x : stale) x = static_cast<byte>(rng());
    Buffer got(size), want(size);
    got.bytes = want.bytes = stale;
    writeSnapshot(&got.msg, s, false);
    const int gotBloc = huff_bloc;
    writeSnapshot(&want.msg, s, true);
    ASSERT_EQ(got.bytes, want.bytes);
    ASSERT_EQ(got.msg.bitpos, want.msg.bitpos);
    ASSERT_EQ(got.msg.cursize, want.msg.cursize);
    ASSERT_EQ(got.msg.overflowed, want.msg.overflowed);
    ASSERT_EQ(gotBloc, huff_bloc);
    if (round % 2) {
      ASSERT_FALSE(got.msg.overflowed);
    }
  }
}

// What the real reader does with the baseline of each number: the case's own where it has one,
// else an empty one.
std::function<entityState_t(int)> baseline(const SnapshotCase &s) {
  // The case is held by reference, so the returned function must not outlive it.
  return [&s](int number) {
    for (size_t e = 0; e < s.from.size(); e++) {
      if (s.from[e].number == number) return s.from[e];
    }
    // Noise and damaged messages can name numbers that the case does not have.
    return entityState_t{};
  };
}

// The next entity number and entity of got with the readers, of want with single reads: the same
// number, record, positions, coder cursor and errors. False at the end of the entities, at the
// end of the message or after an error (*threw), or on a mismatch (a test failure).
bool readNextEntityAlike(msg_t *got, msg_t *want, const std::function<entityState_t(int)> &baseline, bool *threw,
                         const std::function<void()> &between = nullptr) {
  const int number = MSG_ReadBits(got, ENTNUM_BITS);
  EXPECT_EQ(number, MSG_ReadBits(want, ENTNUM_BITS));
  EXPECT_EQ(got->bitpos, want->bitpos);
  // Tested before the entity is read: the end marker has no entity after it, and a number read
  // past the end means nothing.
  if (number == ENTNUM_NONE || got->readcount > got->cursize || ::testing::Test::HasFailure()) return false;
  // Runs when both messages stand just behind the number, so a caller can change bytes that the
  // reader may already have taken ahead.
  if (between) between();
  const entityState_t from = baseline(number);
  entityState_t entGot, entWant;
  memset(&entGot, 0x5A, sizeof(entGot));
  try {
    MSG_ReadDeltaEntity(got, &from, &entGot, number);
  } catch (const ComErrorUnwind &) {
    *threw = true;
  }
  // Saved now, because the single reads on the next line move the same global cursor.
  const int bloc = huff_bloc;
  // The reader's drop error and the model's false must come together. After an error neither
  // record nor positions are compared.
  EXPECT_EQ(*threw, !readEntityBitByBit(want, &from, &entWant, number)) << "entity " << number;
  if (*threw) return false;
  EXPECT_EQ(memcmp(&entGot, &entWant, sizeof(entGot)), 0) << "entity " << number;
  EXPECT_EQ(got->bitpos, want->bitpos);
  EXPECT_EQ(got->readcount, want->readcount);
  EXPECT_EQ(bloc, huff_bloc);
  return !::testing::Test::HasFailure();
}

// The readers against the single reads, on whole messages (which must give the records back),
// the same cut anywhere, and noise: the same records, positions, coder cursor and errors.
TEST(DeltaSnapshot, ReadersMatchTheSingleReads) {
  fixtures::StartCommandSystem();  // a drop error needs the variable table
  fixtures::useSteppingClock();
  std::mt19937 rng(62);
  fixtures::PrintCapture quiet;  // the drop errors' console lines
  for (int round = 0; round < 400; round++) {
    SCOPED_TRACE(round);
    const SnapshotCase s = randomSnapshot(rng);
    Buffer written(16384);
    const int form = round % 4;  // 0, 1: whole; 2: cut; 3: noise
    if (form < 3) {
      writeSnapshot(&written.msg, s, false);
      ASSERT_FALSE(written.msg.overflowed);
      // The new size runs from 0 to the full size, both included, so an empty message and an uncut
      // one can occur.
      if (form == 2) written.msg.cursize = static_cast<int>(rng() % (written.msg.cursize + 1));
    } else {
      written.msg.cursize = 1 + static_cast<int>(rng() % 1200);
      for (int i = 0; i < written.msg.cursize; i++) written.bytes[i] = static_cast<byte>(rng());
    }
    // Copying a Buffer copies the data pointer too, so the msg inside each copy still points at
    // written.bytes. That is why got and want are separate and get their data pointers set below.
    Buffer gotArea = written, wantArea = written;
    msg_t got = written.msg, want = written.msg;
    got.data = gotArea.bytes.data();
    want.data = wantArea.bytes.data();
    MSG_BeginReading(&got);
    MSG_BeginReading(&want);

    playerState_t psGot, psWant;
    bool threw = false;
    try {
      MSG_ReadDeltaPlayerstate(&got, &s.psFrom, &psGot);
    } catch (const ComErrorUnwind &) {
      threw = true;
    }
    const int gotBloc = huff_bloc;
    const bool valid = readPlayerBitByBit(&want, &s.psFrom, &psWant);
    ASSERT_EQ(threw, !valid);
    // Both sides refused the count, so there is no record to compare and no position to go on
    // from.
    if (threw) continue;
    ASSERT_EQ(memcmp(&psGot, &psWant, sizeof(psGot)), 0);
    ASSERT_EQ(got.bitpos, want.bitpos);
    ASSERT_EQ(got.readcount, want.readcount);
    ASSERT_EQ(gotBloc, huff_bloc);
    int entities = 0;
    while (readNextEntityAlike(&got, &want, baseline(s), &threw)) entities++;
    if (HasFatalFailure()) return;
    if (form < 2) {
      // A whole message gives every record back.
      const playerState_t psExpected = expectedAfterRead(s.psFrom, s.psTo, playerStateFields, 48);
      EXPECT_EQ(memcmp(&psGot, &psExpected, sizeof(psGot)), 0);
      int expected = 0;
      // Unchanged entities that were left out wrote nothing; removed and forced ones are read back
      // and do count.
      for (int kind : s.kind) expected += kind != 1;
      EXPECT_EQ(entities, expected);
      // The end marker was the last thing written, so reading it must use up the message.
      EXPECT_EQ(got.readcount, got.cursize);
    }
  }
}

// ------------------------------------------------------------------------------------------
// User commands

// An entity read leaves its bits for the number and the entity after it: they must follow the
// message when its bytes change after the read (before the number or between the number and its
// entity), when the position moves, when another message is read between, when the message is
// cut there and when its bytes move to another area.
TEST(DeltaSnapshot, KeptBitsFollowTheMessage) {
  fixtures::StartCommandSystem();
  fixtures::useSteppingClock();
  std::mt19937 rng(63);
  fixtures::PrintCapture quiet;
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    const SnapshotCase s = randomSnapshot(rng);
    Buffer written(16384);
    writeSnapshot(&written.msg, s, false);
    ASSERT_FALSE(written.msg.overflowed);
    Buffer gotArea = written, wantArea = written, otherArea = written, movedArea = written;
    msg_t got = written.msg, want = written.msg, other = written.msg;
    got.data = gotArea.bytes.data();
    want.data = wantArea.bytes.data();
    other.data = otherArea.bytes.data();
    MSG_BeginReading(&got);
    MSG_BeginReading(&want);
    MSG_BeginReading(&other);
    playerState_t psGot, psWant;
    MSG_ReadDeltaPlayerstate(&got, &s.psFrom, &psGot);
    ASSERT_TRUE(readPlayerBitByBit(&want, &s.psFrom, &psWant));
    // One bit flipped in both areas, somewhere in the next 12 bytes of the message.
    auto flip = [&]() {
      const int at = got.bitpos + static_cast<int>(rng() % 96);
      if (at / 8 >= got.cursize) return;
      // The model's copy needs the same flip, or the two sides would be reading different
      // messages.
      got.data[at / 8] ^= static_cast<byte>(1 << (at % 8));
      want.data[at / 8] ^= static_cast<byte>(1 << (at % 8));
    };
    bool threw = false, otherThrew = false;
    for (;;) {
      // One disturbance before each entity: 1 flips a bit ahead of the number, 2 moves the
      // position by one bit, 3 reads from the other message, 4 cuts, 5 points got at movedArea and
      // 6 flips a bit between number and entity. 0 changes nothing.
      const int change = static_cast<int>(rng() % 7);
      if (change == 1) flip();
      if (change == 2) {
        ASSERT_EQ(MSG_ReadBits(&got, 1), MSG_ReadBits(&want, 1));
      }
      // The other message is read without a baseline and its records are not checked; what matters
      // is that its reads come between two reads of got.
      if (change == 3 && !otherThrew && other.readcount <= other.cursize) {
        const int number = MSG_ReadBits(&other, ENTNUM_BITS);
        entityState_t e;
        try {
          if (number != ENTNUM_NONE) MSG_ReadDeltaEntity(&other, nullptr, &e, number);
        } catch (const ComErrorUnwind &) {
          otherThrew = true;
        }
      }
      if (change == 4) {
        // The new end lies 1 to 12 bytes from the start of the current byte. It is used only if it
        // makes the message shorter, and both copies get it.
        const int cut = got.bitpos / 8 + 1 + static_cast<int>(rng() % 12);
        if (cut < got.cursize) got.cursize = want.cursize = cut;
      }
      if (change == 5) {
        memcpy(movedArea.bytes.data(), got.data, movedArea.bytes.size());
        got.data = movedArea.bytes.data();
        flip();
      }
      if (!readNextEntityAlike(&got, &want, baseline(s), &threw, change == 6 ? std::function<void()>(flip) : nullptr)) break;
    }
    ASSERT_FALSE(HasFailure());
  }
}

// Sends one command with key and reads it with readKey, which may differ. Seven marker bits behind
// it show that the reader stopped at the right place; a wrong key spoils values but not widths, so
// they are found then too. firstBit receives the flag that selects the short time form.
usercmd_t roundTrip(int key, const usercmd_t &from, const usercmd_t &to, int readKey, int *firstBit) {
  Buffer b(256);
  MSG_WriteDeltaUsercmdKey(&b.msg, key, &from, &to);
  MSG_WriteBits(&b.msg, 0x6D, 7);
  msg_t *m = b.read();
  *firstBit = MSG_ReadBits(m, 1);
  MSG_BeginReading(m);
  usercmd_t got;
  MSG_ReadDeltaUsercmdKey(m, readKey, &from, &got);
  EXPECT_EQ(MSG_ReadBits(m, 7), 0x6D);
  return got;
}

TEST(DeltaUsercmd, TimeTable) {
  struct Case {
    int fromTime, toTime;
    int shortForm;
  };
  // The short form holds a step of 0 to 255: 1255 - 1000 = 255 fits and 256 does not. From
  // INT32_MAX to INT32_MIN a 32-bit difference would wrap round to 1, yet the full time is
  // expected there.
  const Case cases[] = {
      {1000, 1000, 1},       {1000, 1255, 1},       {1000, 1256, 0},          {1000, 1300, 0},
      {1000, 999, 0},        {1000, -5000, 0},      {INT32_MIN, INT32_MAX, 0}, {INT32_MAX, INT32_MIN, 0},
      {INT32_MAX - 10, INT32_MAX, 1},
  };
  for (const Case &c : cases) {
    usercmd_t from = {}, to = {};
    from.serverTime = c.fromTime;
    to.serverTime = c.toTime;
    int first;
    usercmd_t got = roundTrip(77, from, to, 77, &first);
    EXPECT_EQ(first, c.shortForm) << c.fromTime << " -> " << c.toTime;
    EXPECT_EQ(got.serverTime, c.toTime);
  }
}

TEST(DeltaUsercmd, RandomCommandsRoundTrip) {
  std::mt19937 rng(99);
  usercmd_t from = {};
  for (int round = 0; round < 500; round++) {
    usercmd_t to = from;
    // Steps of 0 to 399 cover both forms of the time.
    to.serverTime += static_cast<int>(rng() % 400);
    if (rng() % 2) to.angles[rng() % 3] = static_cast<int>(rng() & 0xFFFF);
    if (rng() % 3 == 0) to.buttons = static_cast<int>(rng() & 0xFFFF);
    if (rng() % 3 == 0) to.weapon = static_cast<byte>(rng());
    // Draws -127 to 127. -128 is left out because it does not come back as sent.
    if (rng() % 2) to.forwardmove = static_cast<signed char>(static_cast<int>(rng() % 255) - 127);
    if (rng() % 2) to.rightmove = static_cast<signed char>(static_cast<int>(rng() % 255) - 127);
    if (rng() % 4 == 0) to.upmove = static_cast<signed char>(static_cast<int>(rng() % 255) - 127);
    int key = static_cast<int>(rng());
    int first;
    usercmd_t got = roundTrip(key, from, to, key, &first);
    ASSERT_EQ(memcmp(&got, &to, sizeof(to)), 0) << round;
    // Each command is the baseline of the next, so nonzero old values build up and fields also
    // change from one nonzero value to another.
    from = to;
  }
}

TEST(DeltaUsercmd, MinusOneTwentyEightBecomesMinusOneTwentySeven) {
  usercmd_t from = {}, to = {};
  // This is the one signed char value that is changed on the way; the reader gets -127.
  to.forwardmove = -128;
  to.upmove = -128;
  int first;
  usercmd_t got = roundTrip(5, from, to, 5, &first);
  EXPECT_EQ(got.forwardmove, -127);
  EXPECT_EQ(got.upmove, -127);
}

TEST(DeltaUsercmd, KeysChangeTheBits) {
  usercmd_t from = {}, to = {};
  to.serverTime = 10;
  to.angles[0] = 0x1111;
  to.buttons = 1;
  to.weapon = 3;
  Buffer a(64), b(64);
  MSG_WriteDeltaUsercmdKey(&a.msg, 0x1234, &from, &to);
  MSG_WriteDeltaUsercmdKey(&b.msg, 0x4321, &from, &to);
  EXPECT_NE(std::vector<byte>(a.bytes.begin(), a.bytes.begin() + a.msg.cursize),
            std::vector<byte>(b.bytes.begin(), b.bytes.begin() + b.msg.cursize));
  int first;
  // Read with the wrong key, the time still comes out right because it is not keyed, while the
  // angle and the weapon are garbled.
  usercmd_t got = roundTrip(0x1234, from, to, 0x4321, &first);
  EXPECT_EQ(got.serverTime, 10);
  EXPECT_NE(got.angles[0], to.angles[0]);
  EXPECT_NE(got.weapon, to.weapon);
}

TEST(DeltaUsercmd, UnchangedCommandKeepsEverythingButTheTime) {
  usercmd_t from = {};
  from.angles[2] = 99;
  from.weapon = 4;
  usercmd_t to = from;
  to.serverTime = 50;
  Buffer b(16);
  MSG_WriteDeltaUsercmdKey(&b.msg, 1, &from, &to);
  msg_t *m = b.read();
  EXPECT_EQ(MSG_ReadBits(m, 1), 1);
  EXPECT_EQ(MSG_ReadBits(m, 8), 50);
  // One bit stands for all the other members. The nonzero angle and weapon are equal in both
  // commands, so they are not sent.
  EXPECT_EQ(MSG_ReadBits(m, 1), 0);
  EXPECT_EQ(m->bitpos, b.msg.bitpos);
}

TEST(DeltaKey, KeyedFloats) {
  Buffer b(64);
  MSG_WriteDeltaKeyFloat(&b.msg, 0x0F0F0F0F, 1.0f, 1.0f);
  MSG_WriteDeltaKeyFloat(&b.msg, 0x0F0F0F0F, 1.0f, -2.5f);
  msg_t *m = b.read();
  // The old value is not in the message when nothing changed, so the reader returns the one passed
  // in. Key and old value must be those of the writer, in the same order.
  EXPECT_EQ(MSG_ReadDeltaKeyFloat(m, 0x0F0F0F0F, 1.0f), 1.0f);
  EXPECT_EQ(MSG_ReadDeltaKeyFloat(m, 0x0F0F0F0F, 1.0f), -2.5f);
}

TEST(DeltaKey, HashKey) {
  EXPECT_EQ(MSG_HashKey("", 32), 0);
  // A limit of 0 or less hashes no characters, which gives the same 0 as an empty text.
  EXPECT_EQ(MSG_HashKey("abc", 0), 0);
  EXPECT_EQ(MSG_HashKey("abc", -4), 0);
  // 'a' * 119 + 'b' * 120 + 'c' * 121 = 35282; then hash ^ hash >> 10 ^ hash >> 20.
  EXPECT_EQ(MSG_HashKey("abc", 32), 35282 ^ (35282 >> 10));
  // The limit ends the hash after three characters, so the rest of the text has no influence.
  EXPECT_EQ(MSG_HashKey("abcdef", 3), MSG_HashKey("abc", 32));
  // A percent sign, and on the next line bytes above 127, are hashed as if they were dots, so both
  // sides get the same key if such characters were replaced on the way.
  EXPECT_EQ(MSG_HashKey("say 100%", 32), MSG_HashKey("say 100.", 32));
  EXPECT_EQ(MSG_HashKey("\xFF\x80", 32), MSG_HashKey("..", 32));
  // A long text wraps without undefined arithmetic; the shifts keep the sign.
  std::string longText(100000, '~');
  // Summed without a sign, so the overflow wraps by definition; 126 is the code of the tilde. The
  // conversion to int32_t comes after the sum, so the shifts below work on a signed value.
  uint32_t h = 0;
  for (int i = 0; i < 100000; i++) h += 126u * static_cast<uint32_t>(119 + i);
  int32_t s = static_cast<int32_t>(h);
  EXPECT_EQ(MSG_HashKey(longText.c_str(), 100000), s ^ (s >> 10) ^ (s >> 20));
}

TEST(DeltaReport, ChangeVectorsPrintNothingWhileNothingCounts) {
  testing::internal::CaptureStderr();
  MSG_ReportChangeVectors_f();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace

namespace {

// ------------------------------------------------------------------------------------------
// Trace output selected by cl_shownet

std::string traced(int shownet, const std::function<void(msg_t *)> &read, const std::function<void(msg_t *)> &write) {
  // A new variable table for each call, so no trace level is left over from an earlier one.
  fixtures::StartCommandSystem();
  Cvar_Get("cl_shownet", "0", CVAR_TEMP);
  Cvar_Set("cl_shownet", std::to_string(shownet).c_str());
  Buffer b;
  write(&b.msg);
  // Capturing starts after the write, so the text is what the reader printed. write runs first
  // although it is the last parameter.
  fixtures::PrintCapture capture;
  read(b.read());
  return capture.text();
}

TEST(DeltaTrace, EntityLines) {
  entityState_t from = {}, to = {};
  to.number = 7;
  to.pos.trBase[0] = 12.0f;
  to.pos.trDelta[0] = 0.5f;
  to.event = 3;
  auto write = [&](msg_t *m) { MSG_WriteDeltaEntity(m, &from, &to, false); };
  entityState_t got;
  auto read = [&](msg_t *m) {
    MSG_ReadBits(m, ENTNUM_BITS);
    MSG_ReadDeltaEntity(m, &from, &got, 7);
  };
  // Entity reads are traced at level 2 and above and at -1; -2 belongs to the player state.
  for (int level : {0, 1, -2}) EXPECT_EQ(traced(level, read, write), "") << level;
  for (int level : {2, -1}) {
    std::string text = traced(level, read, write);
    // Whole floats print without a fraction and the others with six digits. The text before the
    // colon and the number of bits are not pinned here.
    EXPECT_NE(text.find(": #7   pos.trBase[0]:12 pos.trDelta[0]:0.500000 event:3  ("), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 7), " bits)\n");
  }
  auto writeRemove = [&](msg_t *m) { MSG_WriteDeltaEntity(m, &to, nullptr, false); };
  EXPECT_NE(traced(3, read, writeRemove).find(": #7   remove\n"), std::string::npos);
}

// The variable may come and go between any two reads.
TEST(DeltaTrace, FollowsTheVariableAsItAppearsAndChanges) {
  fixtures::StartCommandSystem();
  entityState_t from = {}, to = {};
  to.number = 4;
  to.event = 2;
  Buffer b;
  MSG_WriteDeltaEntity(&b.msg, &from, &to, false);
  auto readTrace = [&] {
    // The message is written once and rewound for each read, so a change in the output can come
    // only from the variable.
    msg_t *m = b.read();
    MSG_ReadBits(m, ENTNUM_BITS);
    entityState_t got;
    fixtures::PrintCapture capture;
    MSG_ReadDeltaEntity(m, &from, &got, 4);
    return capture.text();
  };
  EXPECT_EQ(readTrace(), "");
  Cvar_Get("cl_shownet", "2", CVAR_TEMP);
  EXPECT_NE(readTrace().find(": #4   event:2  ("), std::string::npos);
  Cvar_Set("cl_shownet", "0");
  EXPECT_EQ(readTrace(), "");
  fixtures::StartCommandSystem();  // a new variable table, without it
  // A reader that kept a pointer to the variable in the old table would still be looking at it
  // here; it has to notice that the variable is gone.
  EXPECT_EQ(readTrace(), "");
}

TEST(DeltaTrace, PlayerStateLines) {
  playerState_t to = {};
  to.commandTime = 500;
  to.velocity[1] = 2.25f;
  to.stats[1] = 9;
  auto write = [&](msg_t *m) { MSG_WriteDeltaPlayerstate(m, nullptr, &to); };
  playerState_t got;
  auto read = [&](msg_t *m) { MSG_ReadDeltaPlayerstate(m, nullptr, &got); };
  // The negative levels are split: -1 traces entities and is silent here, -2 traces the player
  // state.
  EXPECT_EQ(traced(-1, read, write), "");
  std::string text = traced(-2, read, write);
  EXPECT_NE(text.find("  0: playerstate commandTime:500 velocity[1]:2.250000  ("), std::string::npos) << text;
  // The names of the changed arrays are added at level 4; level 3 still leaves them out.
  EXPECT_NE(traced(4, read, write).find("PS_STATS "), std::string::npos);
  EXPECT_EQ(traced(3, read, write).find("PS_STATS"), std::string::npos);
}

}  // namespace
