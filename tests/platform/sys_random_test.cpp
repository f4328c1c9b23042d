/*
 * Checks that Sys_RandomBytes fills a buffer from the system source and passes on the result of a
 * replacement source.
 */
#include <gtest/gtest.h>

#include "core/platform/sys.h"

namespace {

bool FailingSource(byte *, int) { return false; }

bool CountingSource(byte *buffer, int length) {
  for (int i = 0; i < length; i++) buffer[i] = static_cast<byte>(i + 1);
  return true;
}

}  // namespace

TEST(SysRandomBytes, SystemSourceFillsTheBuffer) {
  byte a[64] = {}, b[64] = {};
  ASSERT_TRUE(Sys_RandomBytes(a, sizeof(a)));
  ASSERT_TRUE(Sys_RandomBytes(b, sizeof(b)));
  // Two independent 64-byte draws agree with a chance of 1 in 2^512, so equality means the buffers
  // were not filled.
  EXPECT_NE(memcmp(a, b, sizeof(a)), 0);
}

TEST(SysRandomBytes, SourceCanBeReplacedAndRestored) {
  byte buf[4] = {};
  Sys_SetRandomSource(FailingSource);
  EXPECT_FALSE(Sys_RandomBytes(buf, 4));
  Sys_SetRandomSource(CountingSource);
  ASSERT_TRUE(Sys_RandomBytes(buf, 4));
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[3], 4);
  // The source is process-wide, so null restores the system one.
  Sys_SetRandomSource(nullptr);
  EXPECT_TRUE(Sys_RandomBytes(buf, 4));
}
