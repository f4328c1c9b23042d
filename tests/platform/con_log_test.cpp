#include <gtest/gtest.h>

#include <string>

#include "core/platform/sys.h"

namespace {

std::string ReadAll() {
  std::string out;
  char buf[1000];
  unsigned int n;
  while ((n = CON_LogRead(buf, sizeof(buf))) > 0) out.append(buf, n);
  return out;
}

// The ring holds whatever the process printed before: each case starts from an empty one.
class ConLog : public ::testing::Test {
 protected:
  void SetUp() override { ReadAll(); }
};

}  // namespace

TEST_F(ConLog, WriteReadAndSize) {
  EXPECT_EQ(CON_LogSize(), 0u);
  EXPECT_EQ(CON_LogWrite("hello\n"), 6u);
  EXPECT_EQ(CON_LogWrite("world\n"), 6u);
  EXPECT_EQ(CON_LogSize(), 12u);
  char buf[4];
  EXPECT_EQ(CON_LogRead(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "hell");
  EXPECT_EQ(CON_LogSize(), 8u);
  EXPECT_EQ(ReadAll(), "o\nworld\n");
  EXPECT_EQ(CON_LogRead(buf, 4), 0u);
}

TEST_F(ConLog, HoldsAtMostOneByteLessThanTheRing) {
  std::string big(CON_LOG_SIZE - 1, 'x');
  EXPECT_EQ(CON_LogWrite(big.c_str()), static_cast<unsigned int>(CON_LOG_SIZE - 1));
  EXPECT_EQ(CON_LogSize(), static_cast<unsigned int>(CON_LOG_SIZE - 1));
  std::string tooBig(CON_LOG_SIZE, 'y');
  EXPECT_EQ(CON_LogWrite(tooBig.c_str()), 0u);
  std::string huge(40000, 'z');
  EXPECT_EQ(CON_LogWrite(huge.c_str()), 0u);
}

TEST_F(ConLog, DropsWholeOldestLinesToMakeRoom) {
  // Many short lines, then a 2000-byte text: whole lines go from the oldest end until it fits.
  int lines = 0;
  char line[32];
  while (CON_LogSize() + 10 <= CON_LOG_SIZE - 1) {
    snprintf(line, sizeof(line), "line%05d\n", lines++);
    ASSERT_EQ(CON_LogWrite(line), 10u);
  }
  unsigned int before = CON_LogSize();
  std::string text(1999, 't');
  text += '\n';
  ASSERT_EQ(CON_LogWrite(text.c_str()), 2000u);
  EXPECT_LE(CON_LogSize(), static_cast<unsigned int>(CON_LOG_SIZE - 1));
  std::string all = ReadAll();
  ASSERT_GE(all.size(), 2000u);
  EXPECT_EQ(all.substr(all.size() - 2000), text);
  // What is left of the old lines starts at a line start and ends at a line feed.
  std::string rest = all.substr(0, all.size() - 2000);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.compare(0, 4, "line"), 0);
  EXPECT_EQ(rest.back(), '\n');
  EXPECT_EQ(rest.size() % 10, 0u);
  EXPECT_GE(before - rest.size(), 2000u - (CON_LOG_SIZE - 1 - before));
  // The oldest lines went, the newest stayed.
  snprintf(line, sizeof(line), "line%05d\n", lines - 1);
  EXPECT_EQ(rest.substr(rest.size() - 10), line);
}

TEST_F(ConLog, WrapsAroundTheEndOfTheRing) {
  std::string a(30000, 'a');
  ASSERT_EQ(CON_LogWrite(a.c_str()), 30000u);
  char buf[1024];
  for (int i = 0; i < 29; i++) ASSERT_EQ(CON_LogRead(buf, sizeof(buf)), 1024u);
  std::string b = "0123456789";
  std::string wrap(5000, 'w');
  ASSERT_EQ(CON_LogWrite(wrap.c_str()), 5000u);  // crosses the end of the ring
  ASSERT_EQ(CON_LogWrite(b.c_str()), 10u);
  std::string all = ReadAll();
  EXPECT_EQ(all.size(), 30000u - 29 * 1024 + 5010u);
  EXPECT_EQ(all.substr(all.size() - 5010), wrap + b);
}
