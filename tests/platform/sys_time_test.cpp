/*
 * Checks the elapsed-time functions against a fake clock that returns two file-level variables, so
 * exact values can be expected. The tests rely on each Sys_SetClock call starting a new time base
 * at the next reading, so the clock is installed first and the system clock is put back at the
 * end. The real clock and Com_RealTime are checked only against ranges.
 */
#include <gtest/gtest.h>

#include "core/platform/sys.h"

namespace {

int64_t fakeSeconds;
int32_t fakeMicroseconds;

void FakeClock(int64_t *seconds, int32_t *microseconds) {
  *seconds = fakeSeconds;
  *microseconds = fakeMicroseconds;
}

}  // namespace

TEST(SysMilliseconds, CountsFromTheSecondOfTheFirstCall) {
  Sys_SetClock(FakeClock);
  fakeSeconds = 12;
  fakeMicroseconds = 345000;
  EXPECT_EQ(Sys_Milliseconds(), 345);
  fakeSeconds = 13;
  EXPECT_EQ(Sys_Milliseconds(), 1345);
  fakeSeconds = 112;
  fakeMicroseconds = 999;
  EXPECT_EQ(Sys_Milliseconds(), 100000);
  EXPECT_EQ(Sys_Microseconds(), 100000999);  // the same base, finer
  fakeSeconds = 12 + 4294968;                // past the 32-bit millisecond wrap
  fakeMicroseconds = 0;
  EXPECT_EQ(Sys_Microseconds(), 4294968000000);
  // 4294968000 ms is 704 above 2^32, so the millisecond count reads 704 while the microsecond
  // count stays whole.
  EXPECT_EQ(Sys_Milliseconds(), static_cast<int>(static_cast<uint32_t>(4294968000u)));
  Sys_SetClock(nullptr);
}

TEST(SysMilliseconds, TimeBaseOfZeroSecondsIsStillABase) {
  Sys_SetClock(FakeClock);
  fakeSeconds = 0;
  fakeMicroseconds = 5000;
  EXPECT_EQ(Sys_Milliseconds(), 5);
  fakeSeconds = 2;
  EXPECT_EQ(Sys_Milliseconds(), 2005);
  Sys_SetClock(nullptr);
}

TEST(SysMilliseconds, SystemClockAdvances) {
  Sys_SetClock(nullptr);
  int first = Sys_Milliseconds();
  Sys_Sleep(20);
  int second = Sys_Milliseconds();
  EXPECT_GE(second - first, 15);
  EXPECT_GE(first, 0);
  EXPECT_LT(first, 1000);
}

TEST(ComRealTime, FillsTheRecordFromLocalTime) {
  realTime_t t;
  // Filling with 0xff makes an integer field -1, so one left unset fails its lower bound.
  memset(&t, 0xff, sizeof(t));
  int seconds = Com_RealTime(&t);
  EXPECT_GT(seconds, 1600000000);
  EXPECT_GE(t.tm_year, 120);
  EXPECT_GE(t.tm_mon, 0);
  EXPECT_LE(t.tm_mon, 11);
  EXPECT_GE(t.tm_mday, 1);
  EXPECT_LE(t.tm_mday, 31);
  EXPECT_GE(t.tm_wday, 0);
  EXPECT_LE(t.tm_wday, 6);
  EXPECT_LE(Com_RealTime(nullptr) - seconds, 2);
}
