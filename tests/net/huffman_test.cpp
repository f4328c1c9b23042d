// Adaptive Huffman coder: tree updates, codes, and in-place compression of a message tail.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/common.h"
#include "net/msg_local.h"

namespace {

std::unique_ptr<huffman_t> freshPair() {
  auto pair = std::make_unique<huffman_t>();
  Huff_Init(pair.get());
  return pair;
}

// Compresses bytes at the given offset of a message with the given capacity.
std::vector<byte> compress(const std::vector<byte> &in, int offset, int capacity, bool *ok = nullptr) {
  std::vector<byte> area(capacity);
  std::copy(in.begin(), in.end(), area.begin() + offset);
  msg_t msg;
  MSG_InitOOB(&msg, area.data(), capacity);
  msg.cursize = offset + static_cast<int>(in.size());
  bool done = Huff_Compress(&msg, offset);
  if (ok) *ok = done;
  return std::vector<byte>(area.begin() + offset, area.begin() + msg.cursize);
}

// Expands bytes placed at the given offset; the rest of the area is filled with fill.
std::vector<byte> expand(const std::vector<byte> &in, int offset, int capacity, byte fill = 0) {
  std::vector<byte> area(capacity, fill);
  std::copy(in.begin(), in.end(), area.begin() + offset);
  msg_t msg;
  MSG_InitOOB(&msg, area.data(), capacity);
  msg.cursize = offset + static_cast<int>(in.size());
  Huff_Decompress(&msg, offset);
  return std::vector<byte>(area.begin() + offset, area.begin() + msg.cursize);
}

std::vector<byte> bytesOf(const std::string &s) { return std::vector<byte>(s.begin(), s.end()); }

// Code of a leaf as a string of 0 and 1, root first.
std::string codeOf(const huffNode_t *node) {
  std::string code;
  for (; node->parent; node = node->parent) code.insert(code.begin(), node->parent->right == node ? '1' : '0');
  return code;
}

// Checks the links of a tree and of its rank list; returns the leaves with their depths.
void checkTree(const huff_t &t, const huffNode_t *node, int depth, std::vector<std::pair<int, int>> *leaves) {
  if (node->symbol == HUFF_INTERNAL) {
    ASSERT_NE(node->left, nullptr);
    ASSERT_NE(node->right, nullptr);
    EXPECT_EQ(node->left->parent, node);
    EXPECT_EQ(node->right->parent, node);
    EXPECT_EQ(node->weight, node->left->weight + node->right->weight);
    checkTree(t, node->left, depth + 1, leaves);
    checkTree(t, node->right, depth + 1, leaves);
  } else {
    leaves->push_back({node->symbol, depth});
  }
}

void checkRankList(const huff_t &t) {
  int count = 0;
  for (const huffNode_t *n = t.listHead; n; n = n->next) {
    if (n->next) {
      EXPECT_EQ(n->next->prev, n);
      EXPECT_LE(n->weight, n->next->weight);
      if (n->weight > 0 && n->next->weight == n->weight) {
        EXPECT_EQ(n->head, n->next->head);
      }
    }
    if (n->weight > 0 && (!n->next || n->next->weight != n->weight)) {
      EXPECT_EQ(n->head->node, n) << "block leader";
    }
    count++;
  }
  EXPECT_EQ(count, t.nodesUsed);
}

// Sum over the leaves of 2^-depth, exact: in units of 2^-60.
uint64_t kraftSum(const std::vector<std::pair<int, int>> &leaves) {
  uint64_t sum = 0;
  for (auto [symbol, depth] : leaves) sum += uint64_t{1} << (60 - depth);
  return sum;
}

TEST(Huffman, FirstByteIsTheLiteralAfterTheLengthPrefix) {
  bool ok;
  std::vector<byte> out = compress({0x41}, 0, 64, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, (std::vector<byte>{0x00, 0x01, 0x82, 0x00}));
  EXPECT_EQ(expand(out, 0, 64), (std::vector<byte>{0x41}));
}

// Two new bytes code longer than themselves: the second literal follows the first one's
// escape ("0") whole, instead of landing on the first one's bits.
TEST(Huffman, ASecondLiteralFollowsTheFirstAndEachBitTakesItsNewValue) {
  bool ok;
  std::vector<byte> out = compress({0x41, 0x42}, 0, 64, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, (std::vector<byte>{0x00, 0x02, 0x82, 0x84, 0x00}));
  EXPECT_EQ(expand(out, 0, 64), (std::vector<byte>{0x41, 0x42}));

  // The same rule for single bits: a set bit written as 0 is cleared, a byte is cleared only
  // when its first bit is written.
  byte area[2] = {0xFF, 0xFF};
  int offset = 3;
  Huff_putBit(0, area, &offset);
  EXPECT_EQ(area[0], 0xF7);
  offset = 8;
  Huff_putBit(0, area, &offset);
  EXPECT_EQ(area[1], 0x00);
  EXPECT_EQ(offset, 9);
  EXPECT_EQ(Huff_getBloc(), 9);
}

TEST(Huffman, CodesOfAFreshTree) {
  auto pair = freshPair();
  huff_t *t = &pair->compressor;
  Huff_addRef(t, 'a');
  EXPECT_EQ(codeOf(t->symbolNode['a']), "1");
  EXPECT_EQ(codeOf(t->symbolNode[HUFF_NYT]), "0");

  // An unseen byte: the escape code, then its 8 bits from the most significant down.
  byte out[8] = {};
  Huff_setBloc(0);
  Huff_transmit(t, 0x80, out, 64);
  EXPECT_EQ(Huff_getBloc(), 9);
  EXPECT_EQ(out[0], 0x02);  // bit 0 = escape 0, bit 1 = the literal's top bit
  EXPECT_EQ(out[1], 0x00);
  Huff_setBloc(0);
  Huff_transmit(t, 'a', out, 64);
  EXPECT_EQ(Huff_getBloc(), 1);
  EXPECT_EQ(out[0] & 1, 1);
}

TEST(Huffman, TransmitStopsAtTheLimit) {
  auto pair = freshPair();
  huff_t *t = &pair->compressor;
  for (int c : {'a', 'b', 'c', 'd'}) Huff_addRef(t, static_cast<byte>(c));
  std::string code = codeOf(t->symbolNode['a']);
  ASSERT_GE(code.size(), 2u);
  byte out[4] = {};
  int offset = 0;
  Huff_offsetTransmit(t, 'a', out, &offset, 1);
  EXPECT_EQ(offset, 2);  // pinned one past the limit
  EXPECT_EQ(Huff_getBloc(), 2);

  int sym = -5;
  offset = 0;
  Huff_offsetReceive(t->root, &sym, out, &offset, 1);
  EXPECT_EQ(sym, 0);
  EXPECT_EQ(offset, 2);
}

TEST(Huffman, SiblingSwapWithTheLeftChildFirstKeepsTheTree) {
  auto pair = freshPair();
  huff_t *t = &pair->compressor;
  Huff_addRef(t, 'x');
  huffNode_t *parent = t->root;
  huffNode_t *left = parent->left, *right = parent->right;
  Huff_treeSwap(t, left, right);
  EXPECT_EQ(parent->left, left);
  EXPECT_EQ(parent->right, right);
  EXPECT_EQ(left->parent, parent);
  EXPECT_EQ(right->parent, parent);
}

TEST(Huffman, SiblingSwapWithTheRightChildFirstExchangesThem) {
  auto pair = freshPair();
  huff_t *t = &pair->compressor;
  Huff_addRef(t, 'x');
  huffNode_t *parent = t->root;
  huffNode_t *left = parent->left, *right = parent->right;
  Huff_treeSwap(t, right, left);
  EXPECT_EQ(parent->left, right);
  EXPECT_EQ(parent->right, left);
  EXPECT_EQ(left->parent, parent);
  EXPECT_EQ(right->parent, parent);
}

TEST(Huffman, ListSwapOfNeighboursAndOfDistantNodes) {
  huffNode_t n[4] = {};
  for (int i = 0; i < 4; i++) {
    n[i].prev = i > 0 ? &n[i - 1] : nullptr;
    n[i].next = i < 3 ? &n[i + 1] : nullptr;
  }
  auto order = [&]() {
    std::string s;
    const huffNode_t *p = &n[0];
    while (p->prev) p = p->prev;
    for (; p; p = p->next) {
      s += static_cast<char>('0' + (p - n));
      if (p->next) {
        EXPECT_EQ(p->next->prev, p);
      }
    }
    return s;
  };
  Huff_listSwap(&n[1], &n[2]);
  EXPECT_EQ(order(), "0213");
  Huff_listSwap(&n[2], &n[1]);
  EXPECT_EQ(order(), "0123");
  Huff_listSwap(&n[0], &n[3]);
  EXPECT_EQ(order(), "3120");
}

TEST(Huffman, StaticPairIsIdenticalAndAPrefixCode) {
  MSG_initHuffman();
  const huff_t &c = msgHuff.compressor;
  const huff_t &d = msgHuff.decompressor;
  EXPECT_EQ(c.nodesUsed, 513);
  EXPECT_EQ(d.nodesUsed, 513);
  for (int s = 0; s <= HUFF_NYT; s++) {
    ASSERT_NE(c.symbolNode[s], nullptr) << s;
    EXPECT_EQ(codeOf(c.symbolNode[s]), codeOf(d.symbolNode[s])) << s;
  }
  std::vector<std::pair<int, int>> leaves;
  checkTree(c, c.root, 0, &leaves);
  EXPECT_EQ(leaves.size(), 257u);
  EXPECT_EQ(kraftSum(leaves), uint64_t{1} << 60);
  EXPECT_EQ(c.root->weight, 1053340);
  checkRankList(c);
  // The most frequent byte gets the shortest code.
  size_t shortest = codeOf(c.symbolNode[0]).size();
  for (int s = 1; s < 256; s++) EXPECT_LE(shortest, codeOf(c.symbolNode[s]).size());
}

TEST(Huffman, RandomUpdatesKeepTreeAndListConsistent) {
  auto pair = freshPair();
  huff_t *t = &pair->compressor;
  std::mt19937 rng(3);
  std::geometric_distribution<int> dist(0.05);
  for (int i = 0; i < 5000; i++) {
    Huff_addRef(t, static_cast<byte>(dist(rng) & 0xff));
    if (i % 500 == 0 || i == 4999) {
      std::vector<std::pair<int, int>> leaves;
      checkTree(*t, t->root, 0, &leaves);
      if (leaves.size() > 1) {
        EXPECT_EQ(kraftSum(leaves), uint64_t{1} << 60);
      }
      checkRankList(*t);
      EXPECT_EQ(t->root->weight, i + 1);
    }
  }
}

TEST(Huffman, UserInformationRoundTrip) {
  std::string info =
      "\\cl_guid\\0123456789ABCDEF0123456789ABCDEF\\model\\runner/blue\\headmodel\\runner/blue\\name\\Player"
      "\\rate\\25000\\snaps\\20\\color1\\4\\color2\\5\\handicap\\100\\sex\\male\\protocol\\71\\xport\\4711";
  info.resize(192, 'x');
  std::vector<byte> in = bytesOf(info);
  bool ok;
  std::vector<byte> packed = compress(in, 12, 32768, &ok);
  EXPECT_TRUE(ok);
  EXPECT_LT(packed.size(), 170u);
  EXPECT_GT(packed.size(), 100u);
  EXPECT_EQ(expand(packed, 12, 32768), in);
}

TEST(Huffman, CompressionRoundTripsOfRandomTexts) {
  std::mt19937 rng(11);
  for (int round = 0; round < 50; round++) {
    int len = 20 + static_cast<int>(rng() % 2000);
    std::vector<byte> in(len);
    for (byte &b : in) b = static_cast<byte>('a' + rng() % 20);
    bool ok;
    std::vector<byte> packed = compress(in, 0, 8192, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(expand(packed, 0, 8192), in) << round;
  }
}

// Texts of mostly new bytes code longer than themselves (an escape costs more than the byte):
// with room in the message they are kept whole, never cut.
TEST(Huffman, TextsWhoseCodeIsLongerThanThemselvesExpandBackWhole) {
  std::string everyByte;
  for (int i = 0; i < 256; i++) everyByte += static_cast<char>(i);
  const struct {
    const char *name;
    std::string text;
  } cases[] = {
      {"one byte", "Z"},
      {"three new bytes", "\x01\x02\x03"},
      {"a short connect text", "\"\\name\\Q\""},
      {"every byte once", everyByte},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<byte> in = bytesOf(c.text);
    bool ok = false;
    const std::vector<byte> packed = compress(in, 12, 12 + 4 * static_cast<int>(in.size()) + 16, &ok);
    ASSERT_TRUE(ok);
    EXPECT_GT(packed.size(), in.size());
    EXPECT_EQ(expand(packed, 12, 12 + 4 * static_cast<int>(in.size()) + 16), in);
  }
}

TEST(Huffman, CompressRefusesAResultLargerThanTheMessage) {
  // Every byte new: escapes make the output longer than the input.
  std::vector<byte> in(40);
  for (int i = 0; i < 40; i++) in[i] = static_cast<byte>(i * 5);
  std::vector<byte> area(40);
  std::copy(in.begin(), in.end(), area.begin());
  msg_t msg;
  MSG_InitOOB(&msg, area.data(), 40);
  msg.cursize = 40;
  EXPECT_FALSE(Huff_Compress(&msg, 0));
  EXPECT_EQ(msg.cursize, 40);
  EXPECT_TRUE(std::equal(in.begin(), in.end(), area.begin()));
}

TEST(Huffman, CompressOfNothingChangesNothing) {
  byte area[8] = {1, 2, 3};
  msg_t msg;
  MSG_InitOOB(&msg, area, 8);
  msg.cursize = 3;
  EXPECT_TRUE(Huff_Compress(&msg, 3));
  EXPECT_EQ(msg.cursize, 3);
  Huff_Decompress(&msg, 3);
  EXPECT_EQ(msg.cursize, 3);
}

TEST(Huffman, LengthPrefixIsCutToTheCapacity) {
  std::vector<byte> packed = compress(bytesOf("hello hello hello hello"), 0, 256);
  packed[0] = 0x7F;  // claims 32 KB
  std::vector<byte> out = expand(packed, 4, 64);
  EXPECT_EQ(out.size(), 60u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 23), "hello hello hello hello");
  // Once the input is used up the rest of the announced length is zero.
  for (size_t i = 40; i < out.size(); i++) EXPECT_EQ(out[i], 0) << i;
}

TEST(Huffman, TailOfOneByteTakesTheNextByteAsLengthAndExpandsZeros) {
  // Byte 0 of the tail is 0; the byte behind the tail is 5.
  std::vector<byte> area(32, 0);
  area[10] = 0x00;
  area[11] = 0x05;
  msg_t msg;
  MSG_InitOOB(&msg, area.data(), 32);
  msg.cursize = 11;
  Huff_Decompress(&msg, 10);
  EXPECT_EQ(msg.cursize, 15);
  for (int i = 10; i < 15; i++) EXPECT_EQ(area[i], 0) << i;
}

TEST(Huffman, TailAtTheVeryEndOfTheAreaReadsNothingBehindIt) {
  std::vector<byte> area(16, 0xFF);
  msg_t msg;
  MSG_InitOOB(&msg, area.data(), 16);
  msg.cursize = 16;
  Huff_Decompress(&msg, 15);  // ASan: no read at byte 16
  EXPECT_EQ(msg.cursize, 16);
}

TEST(Huffman, ExpansionOfGarbageStaysInsideTheArea) {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; round++) {
    int capacity = 1 + static_cast<int>(rng() % 300);
    auto area = std::make_unique<byte[]>(capacity);  // exact size, so ASan sees any overrun
    for (int i = 0; i < capacity; i++) area[i] = static_cast<byte>(rng());
    msg_t msg;
    MSG_InitOOB(&msg, area.get(), capacity);
    msg.cursize = 1 + static_cast<int>(rng() % capacity);
    int offset = static_cast<int>(rng() % msg.cursize);
    Huff_Decompress(&msg, offset);
    EXPECT_LE(msg.cursize, capacity);
  }
}

}  // namespace
