// The table coder of the bit stream against the tree walks it replaces: random writes and
// reads of single bytes, of every width and of data spans, on areas of every capacity with stale bytes in
// them, must leave the same bytes, fields and shared cursor as one tree walk per byte.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "core/common.h"
#include "net/msg_local.h"

namespace {

// The bit writer and reader as one tree walk per byte and one Huff_putBit or Huff_getBit per
// leftover bit (bit mode only).
void treeWriteBits(msg_t *msg, int value, int bits) {
  if (msg->overflowed) return;
  int w = bits < 0 ? -bits : bits;
  uint32_t v = static_cast<uint32_t>(value);
  const int limit = msg->maxsize * 8;
  if (w != 32) v &= (1u << w) - 1;
  int n = w & 7;
  if (n) {
    if (msg->bitpos + n >= limit) {
      msg->overflowed = 1;
      return;
    }
    for (int i = 0; i < n; i++) {
      Huff_putBit(static_cast<int>(v & 1), msg->data, &msg->bitpos);
      v >>= 1;
    }
  }
  for (int i = n; i < w; i += 8) {
    Huff_offsetTransmit(&msgHuff.compressor, static_cast<int>(v & 0xff), msg->data, &msg->bitpos, limit);
    v >>= 8;
    if (msg->bitpos >= limit) {
      msg->overflowed = 1;
      return;
    }
  }
  msg->cursize = msg->bitpos / 8 + 1;
}

int treeReadBits(msg_t *msg, int bits) {
  if (msg->readcount > msg->cursize) return 0;
  bool sign = bits < 0;
  int w = sign ? -bits : bits;
  uint32_t value = 0;
  const int limit = msg->cursize * 8;
  int n = w & 7;
  if (n) {
    if (msg->bitpos + n > limit) {
      msg->readcount = msg->cursize + 1;
      return 0;
    }
    for (int i = 0; i < n; i++) value |= static_cast<uint32_t>(Huff_getBit(msg->data, &msg->bitpos)) << i;
  }
  for (int i = 0; i < w - n; i += 8) {
    int sym;
    Huff_offsetReceive(msgHuff.decompressor.root, &sym, msg->data, &msg->bitpos, limit);
    if (msg->bitpos > limit || sym == HUFF_NYT) {
      msg->readcount = msg->cursize + 1;
      return 0;
    }
    value |= static_cast<uint32_t>(sym) << (i + n);
  }
  msg->readcount = msg->bitpos / 8 + 1;
  if (sign && w < 32 && (value & (1u << (w - 1)))) value |= ~((1u << w) - 1);
  return static_cast<int>(value);
}

int treeReadByte(msg_t *msg) {
  int c = static_cast<unsigned char>(treeReadBits(msg, 8));
  return msg->readcount > msg->cursize ? -1 : c;
}

// One message and its area under each coder.
struct Twin {
  std::vector<byte> tableArea, treeArea;
  msg_t table, tree;
};

void expectSame(const Twin &t, int bloc, int treeBloc) {
  ASSERT_EQ(t.tableArea, t.treeArea);
  EXPECT_EQ(t.table.overflowed, t.tree.overflowed);
  EXPECT_EQ(t.table.cursize, t.tree.cursize);
  EXPECT_EQ(t.table.readcount, t.tree.readcount);
  EXPECT_EQ(t.table.bitpos, t.tree.bitpos);
  EXPECT_EQ(bloc, treeBloc);
}

// One byte from each coder: both must agree on it and on everything they leave.
void readByteBoth(Twin &t) {
  Huff_setBloc(-7);
  const int got = MSG_ReadByte(&t.table);
  const int bloc = Huff_getBloc();
  Huff_setBloc(-7);
  ASSERT_EQ(got, treeReadByte(&t.tree));
  expectSame(t, bloc, Huff_getBloc());
}

// A byte value: mostly small ones as in game traffic, now and then any, so both short and
// long codes occur.
byte randomByte(std::mt19937 &rng) {
  return static_cast<byte>(rng() % 4 == 0 ? rng() % 256 : rng() % 12);
}

int randomWidth(std::mt19937 &rng) {
  int w = static_cast<int>(rng() % 32) + 1;
  return (rng() % 4 == 0 && w < 32) ? -w : w;
}

TEST(MsgBitsTable, WritesMatchTheTreeWalks) {
  std::mt19937 rng(12);
  for (int round = 0; round < 3000; round++) {
    SCOPED_TRACE(round);
    const int capacity = 1 + static_cast<int>(rng() % (round % 10 == 0 ? 600 : 40));
    Twin t;
    t.tableArea.resize(capacity);
    for (byte &b : t.tableArea) b = static_cast<byte>(rng());  // stale bytes from earlier use
    t.treeArea = t.tableArea;
    MSG_Init(&t.table, t.tableArea.data(), capacity);
    MSG_Init(&t.tree, t.treeArea.data(), capacity);
    // Now and then the write starts inside a byte whose higher bits are stale.
    if (rng() % 5 == 0) t.table.bitpos = t.tree.bitpos = static_cast<int>(rng() % (capacity * 8));
    while (!t.tree.overflowed) {
      const int op = static_cast<int>(rng() % 3);
      if (op == 0) {
        const byte b = randomByte(rng);
        Huff_setBloc(-7);
        MSG_WriteByte(&t.table, b);
        const int bloc = Huff_getBloc();
        Huff_setBloc(-7);
        treeWriteBits(&t.tree, b, 8);
        expectSame(t, bloc, Huff_getBloc());
      } else if (op == 1) {
        std::vector<byte> span(rng() % 70);
        for (byte &b : span) b = randomByte(rng);
        Huff_setBloc(-7);  // each coder must leave the shared cursor where the other does
        MSG_WriteData(&t.table, span.data(), static_cast<int>(span.size()));
        const int bloc = Huff_getBloc();
        Huff_setBloc(-7);
        for (byte b : span) treeWriteBits(&t.tree, b, 8);
        expectSame(t, bloc, Huff_getBloc());
      } else {
        const int bits = randomWidth(rng);
        const int value = rng() % 2 ? static_cast<int>(rng()) : randomByte(rng);
        Huff_setBloc(-7);
        MSG_WriteBits(&t.table, value, bits);
        const int bloc = Huff_getBloc();
        Huff_setBloc(-7);
        treeWriteBits(&t.tree, value, bits);
        expectSame(t, bloc, Huff_getBloc());
      }
      if (HasFatalFailure()) return;
    }
    // Once overflowed nothing more is written.
    byte one = 1;
    MSG_WriteData(&t.table, &one, 1);
    MSG_WriteBits(&t.table, 3, 5);
    expectSame(t, 0, 0);
  }
}

TEST(MsgBitsTable, ReadsMatchTheTreeWalks) {
  std::mt19937 rng(34);
  for (int round = 0; round < 3000; round++) {
    SCOPED_TRACE(round);
    // A written message, or noise; read with its own length or cut short.
    const int capacity = 1 + static_cast<int>(rng() % (round % 10 == 0 ? 900 : 60));
    std::vector<byte> area(capacity);
    for (byte &b : area) b = static_cast<byte>(rng());
    msg_t w;
    MSG_Init(&w, area.data(), capacity);
    if (rng() % 4 != 0) {
      while (!w.overflowed) MSG_WriteBits(&w, randomByte(rng), rng() % 3 ? 8 : randomWidth(rng));
    } else {
      w.cursize = capacity;
    }
    const int cursize = rng() % 3 == 0 ? static_cast<int>(rng() % (w.cursize + 1)) : w.cursize;

    Twin t;
    t.tableArea = area;
    t.treeArea = area;
    MSG_Init(&t.table, t.tableArea.data(), capacity);
    MSG_Init(&t.tree, t.treeArea.data(), capacity);
    t.table.cursize = t.tree.cursize = cursize;
    while (t.tree.readcount <= t.tree.cursize) {
      const int op = static_cast<int>(rng() % 4);
      if (op == 3) {
        // A record's reads with the position kept in the reader, the message brought up to
        // date at the end: each value and then the fields as the tree walks leave them.
        Huff_setBloc(-7);
        msgBitReader_t r;
        MSG_ReaderBegin(&t.table, &r);
        std::vector<int> widths(1 + rng() % 12);
        for (int &bits : widths) bits = rng() % 2 ? 1 : randomWidth(rng);
        std::vector<int> got;
        for (int bits : widths) got.push_back(MSG_ReaderBits(&r, bits));
        MSG_ReaderSync(&r);
        const int gotBloc = Huff_getBloc();
        Huff_setBloc(-7);
        std::vector<int> want;
        for (int bits : widths) want.push_back(treeReadBits(&t.tree, bits));
        EXPECT_EQ(got, want);
        expectSame(t, gotBloc, Huff_getBloc());
      } else if (op == 0) {
        readByteBoth(t);
      } else if (op == 1) {
        std::vector<byte> got(rng() % 90, 0), want(got.size(), 0);
        Huff_setBloc(-7);
        MSG_ReadData(&t.table, got.data(), static_cast<int>(got.size()));
        const int bloc = Huff_getBloc();
        Huff_setBloc(-7);
        for (byte &b : want) b = static_cast<byte>(treeReadByte(&t.tree));
        EXPECT_EQ(got, want);
        expectSame(t, bloc, Huff_getBloc());
      } else {
        const int bits = randomWidth(rng);
        Huff_setBloc(-7);
        const int got = MSG_ReadBits(&t.table, bits);
        const int bloc = Huff_getBloc();
        Huff_setBloc(-7);
        EXPECT_EQ(got, treeReadBits(&t.tree, bits));
        expectSame(t, bloc, Huff_getBloc());
      }
      if (HasFatalFailure()) return;
    }
  }
}

// The single-byte reader looks at a window that may reach past the message into the rest of
// the area: whatever those bytes hold, every read gives what the tree walk gives on an area
// that is zero past the message.
TEST(MsgBitsTable, ByteReadsIgnoreTheAreaPastTheMessage) {
  std::mt19937 rng(35);
  for (int round = 0; round < 2000; round++) {
    SCOPED_TRACE(round);
    const int capacity = 9 + static_cast<int>(rng() % 120);
    std::vector<byte> area(capacity, 0);
    msg_t w;
    MSG_Init(&w, area.data(), capacity);
    for (int n = static_cast<int>(rng() % (2 * capacity)); n > 0 && !w.overflowed; n--) {
      MSG_WriteBits(&w, randomByte(rng), 8);
    }
    const int cursize = rng() % 3 == 0 ? static_cast<int>(rng() % (w.cursize + 1)) : w.cursize;
    Twin t;
    t.treeArea = area;
    for (int i = cursize; i < capacity; i++) t.treeArea[i] = 0;
    t.tableArea = t.treeArea;
    const byte fill = static_cast<byte>(rng() % 3 == 0 ? 0xFF : rng());
    for (int i = cursize; i < capacity; i++) t.tableArea[i] = rng() % 2 ? fill : static_cast<byte>(rng());
    const std::vector<byte> tableBefore = t.tableArea;
    MSG_Init(&t.table, t.tableArea.data(), capacity);
    MSG_Init(&t.tree, t.treeArea.data(), capacity);
    t.table.cursize = t.tree.cursize = cursize;
    while (t.tree.readcount <= t.tree.cursize) {
      Huff_setBloc(-7);
      const int got = MSG_ReadByte(&t.table);
      const int bloc = Huff_getBloc();
      Huff_setBloc(-7);
      ASSERT_EQ(got, treeReadByte(&t.tree));
      EXPECT_EQ(t.table.readcount, t.tree.readcount);
      EXPECT_EQ(t.table.bitpos, t.tree.bitpos);
      EXPECT_EQ(bloc, Huff_getBloc());
    }
    EXPECT_EQ(t.tableArea, tableBefore);  // reading writes nothing
  }
}

// A byte read starts from the bits the previous table read left behind and checks them against
// the area. Whatever happens between two reads (another message read, the position moved, the
// bytes ahead rewritten, bits just past the next code's index changed), every read gives what
// the tree walk gives on the area as it is then.
TEST(MsgBitsTable, ByteReadsFollowTheAreaNotTheLastRead) {
  enum Between { kOtherMessage, kPositionMoved, kBytesAheadRewritten, kBitsPastTheIndexFlipped };
  const struct {
    const char *name;
    Between between;
  } cases[] = {
      {"another message read", kOtherMessage},
      {"position moved", kPositionMoved},
      {"bytes ahead rewritten", kBytesAheadRewritten},
      {"bits past the index flipped", kBitsPastTheIndexFlipped},
  };
  std::mt19937 rng(36);
  // A twin pair of messages holding random bytes coded by the writer, with room past the end.
  auto written = [&rng](int capacity) {
    auto t = std::make_unique<Twin>();
    t->tableArea.resize(capacity);
    MSG_Init(&t->table, t->tableArea.data(), capacity);
    while (t->table.cursize < capacity - 16) MSG_WriteByte(&t->table, randomByte(rng));
    MSG_BeginReading(&t->table);
    t->treeArea = t->tableArea;
    MSG_Init(&t->tree, t->treeArea.data(), capacity);
    t->tree.cursize = t->table.cursize;
    return t;
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 200; round++) {
      SCOPED_TRACE(round);
      auto a = written(16 + static_cast<int>(rng() % 300));
      auto b = written(16 + static_cast<int>(rng() % 300));
      int moves = 8;  // so that the reads reach the end
      while (a->tree.readcount <= a->tree.cursize) {
        readByteBoth(*a);
        if (HasFatalFailure()) return;
        if (a->tree.readcount > a->tree.cursize) break;
        switch (c.between) {
          case kOtherMessage:
            if (b->tree.readcount <= b->tree.cursize) readByteBoth(*b);
            break;
          case kPositionMoved:
            if (moves > 0 && rng() % 4 == 0) {
              moves--;
              const int pos = static_cast<int>(rng() % (a->tree.cursize * 8));
              a->table.bitpos = a->tree.bitpos = pos;
              a->table.readcount = a->tree.readcount = pos / 8 + 1;
            }
            break;
          case kBytesAheadRewritten: {
            const int at = a->tree.bitpos / 8 + static_cast<int>(rng() % 3);
            for (int i = at; i < at + 4 && i < a->tree.cursize; i++) {
              a->tableArea[i] = a->treeArea[i] = rng() % 2 ? randomByte(rng) : static_cast<byte>(rng());
            }
            break;
          }
          case kBitsPastTheIndexFlipped: {
            const int bit = a->tree.bitpos + kMsgLookupBits + static_cast<int>(rng() % 48);
            if (bit < a->tree.cursize * 8) {
              a->tableArea[bit / 8] ^= static_cast<byte>(1 << (bit % 8));
              a->treeArea[bit / 8] ^= static_cast<byte>(1 << (bit % 8));
            }
            break;
          }
        }
        if (HasFatalFailure()) return;
      }
    }
  }
}

// The longest codes (rare bytes, and the escape) are longer than the reader's table index:
// they are read through the tree, at any position.
TEST(MsgBitsTable, EveryByteValueRoundTripsAtEveryBitOffset) {
  for (int offset = 0; offset < 8; offset++) {
    std::vector<byte> area(1024);
    msg_t msg;
    MSG_Init(&msg, area.data(), static_cast<int>(area.size()));
    if (offset) MSG_WriteBits(&msg, 0x55, offset);
    for (int v = 0; v < 256; v++) MSG_WriteByte(&msg, v);
    std::vector<byte> values(256);
    for (int v = 0; v < 256; v++) values[v] = static_cast<byte>(255 - v);
    MSG_WriteData(&msg, values.data(), 256);
    ASSERT_FALSE(msg.overflowed);
    MSG_BeginReading(&msg);
    if (offset) {
      EXPECT_EQ(MSG_ReadBits(&msg, offset), 0x55 & ((1 << offset) - 1));
    }
    for (int v = 0; v < 256; v++) EXPECT_EQ(MSG_ReadByte(&msg), v);
    std::vector<byte> back(256);
    MSG_ReadData(&msg, back.data(), 256);
    EXPECT_EQ(back, values);
  }
}

// Coded bits copied out of one message and appended to another leave that one exactly as the
// writes that made them would, at any offset over stale bytes; where they would reach the end
// of the area they are refused and the message is left as it was.
TEST(MsgCodedBits, AppendedBitsEqualTheWritesThatMadeThem) {
  std::mt19937 rng(77);
  for (int round = 0; round < 2000; round++) {
    struct Write {
      int value, bits;
    };
    std::vector<Write> writes(1 + rng() % 40);
    for (Write &w : writes) {
      w.bits = 1 + static_cast<int>(rng() % 32);
      w.value = static_cast<int>(rng() % 4 ? rng() % 300 : rng());
    }
    // The source: the writes after a lead of its own.
    std::vector<byte> source(4096);
    msg_t src;
    MSG_Init(&src, source.data(), static_cast<int>(source.size()));
    MSG_WriteBits(&src, 5, 1 + static_cast<int>(rng() % 20));
    const int from = src.bitpos;
    for (const Write &w : writes) MSG_WriteBits(&src, w.value, w.bits);
    const int count = src.bitpos - from;
    std::vector<uint64_t> words((count + 63) / 64 + 1, ~uint64_t{0});
    MSG_CopyCodedBits(&src, from, count, words.data());

    // Two destinations over the same stale bytes and lead: writes on one, the copy on the other.
    const int size = round % 4 == 0 ? 4 + static_cast<int>(rng() % 64) : 2048;
    std::vector<byte> stale(size);
    for (byte &b : stale) b = static_cast<byte>(rng());
    std::vector<byte> a = stale, b = stale;
    msg_t ma, mb;
    MSG_Init(&ma, a.data(), size);
    MSG_Init(&mb, b.data(), size);
    const int lead = static_cast<int>(rng() % 9);
    for (msg_t *m : {&ma, &mb}) {
      for (int i = 0; i < lead; i++) MSG_WriteBits(m, i, 3);
    }
    const msg_t before = mb;
    const std::vector<byte> bytesBefore = b;
    const bool appended = MSG_WriteCodedBits(&mb, words.data(), count);
    const int blocAfterCopy = huff_bloc;
    if (!appended) {
      EXPECT_GE(int64_t{before.bitpos} + count, int64_t{size} * 8) << "round " << round;
      EXPECT_EQ(b, bytesBefore);
      EXPECT_EQ(mb.bitpos, before.bitpos);
      EXPECT_EQ(mb.cursize, before.cursize);
      continue;
    }
    for (const Write &w : writes) MSG_WriteBits(&ma, w.value, w.bits);
    ASSERT_FALSE(ma.overflowed) << "round " << round;
    ASSERT_EQ(a, b) << "round " << round;
    EXPECT_EQ(ma.bitpos, mb.bitpos);
    EXPECT_EQ(ma.cursize, mb.cursize);
    EXPECT_EQ(huff_bloc, blocAfterCopy);
  }
}

// A cursor moved back into a byte (as a writer that undoes a write does) leaves bits above it
// from the write undone; a run that stays inside that byte keeps them, as single writes do.
TEST(MsgCodedBits, RunsInsideOneByteKeepItsHigherBits) {
  for (int start = 1; start < 8; start++) {
    for (int count = 1; start + count <= 8; count++) {
      std::vector<byte> a(64, 0xA5), b(64, 0xA5);
      msg_t ma, mb;
      MSG_Init(&ma, a.data(), 64);
      MSG_Init(&mb, b.data(), 64);
      for (msg_t *m : {&ma, &mb}) {
        m->bitpos = start;
        m->cursize = 1;
      }
      const uint64_t word = 0x5A5A5A5Au & ((1u << count) - 1);
      MSG_WriteBits(&ma, static_cast<int>(word), count);
      ASSERT_TRUE(MSG_WriteCodedBits(&mb, &word, count));
      EXPECT_EQ(a, b) << "start " << start << " count " << count;
      EXPECT_EQ(ma.bitpos, mb.bitpos);
      EXPECT_EQ(ma.cursize, mb.cursize);
    }
  }
}

}  // namespace
