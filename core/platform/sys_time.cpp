// The clock, sleeping and the calendar time.
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>

#include "core/platform/sys.h"
#include "core/platform/sys_local.h"

// Supplies elapsed time, sleeping and the calendar date. Elapsed time counts from the second of
// the first reading, taken through a replaceable clock, and Sys_Milliseconds derives its count
// from Sys_Microseconds. Sys_Sleep chooses its way of waiting by sys_stdinIsATTY, which is false
// until the platform start sets it.
bool sys_stdinIsATTY;

static int64_t sys_timeBase;  // seconds of the first call
static bool sys_timeBaseSet;
static int curtime;

static void Sys_SystemClock(int64_t *seconds, int32_t *microseconds) {
  struct timeval tp;
  gettimeofday(&tp, nullptr);
  *seconds = tp.tv_sec;
  *microseconds = static_cast<int32_t>(tp.tv_usec);
}

static sysClock_t sys_clock = Sys_SystemClock;

void Sys_SetClock(sysClock_t clock) {
  sys_clock = clock ? clock : Sys_SystemClock;
  sys_timeBaseSet = false;  // a new source counts from its own first reading
}

int64_t Sys_Microseconds(void) {
  int64_t seconds;
  int32_t microseconds;
  sys_clock(&seconds, &microseconds);
  if (!sys_timeBaseSet) {
    sys_timeBase = seconds;
    sys_timeBaseSet = true;
  }
  // Only whole seconds are rebased: a first reading of 100 s and 250000 us returns 250000, and a
  // later one of 102 s and 10 us returns 2000010.
  return (seconds - sys_timeBase) * 1000000 + microseconds;
}

int Sys_Milliseconds(void) {
  // Unsigned arithmetic: the count wraps like a 32-bit counter instead of overflowing.
  curtime = static_cast<int>(static_cast<uint32_t>(Sys_Microseconds() / 1000));
  return curtime;
}

void Sys_Sleep(int msec) {
  if (msec == 0) return;
  if (sys_stdinIsATTY) {
    fd_set fdset;
    FD_ZERO(&fdset);
    FD_SET(STDIN_FILENO, &fdset);
    if (msec < 0) {
      // Waits without a limit until input arrives or a signal interrupts.
      select(STDIN_FILENO + 1, &fdset, nullptr, nullptr, nullptr);
    } else {
      struct timeval timeout;
      timeout.tv_sec = msec / 1000;
      timeout.tv_usec = (msec % 1000) * 1000;
      select(STDIN_FILENO + 1, &fdset, nullptr, nullptr, &timeout);
    }
  } else {
    // With no terminal there is no input to wait for, so an endless wait becomes one of 10 ms.
    if (msec < 0) msec = 10;
    usleep(static_cast<useconds_t>(msec) * 1000);
  }
}

int Com_RealTime(realTime_t *qtime) {
  time_t t = time(nullptr);
  if (!qtime) return static_cast<int>(t);
  struct tm tms;
  // If the conversion fails, qtime keeps its former contents while the time is still returned.
  if (localtime_r(&t, &tms)) {
    qtime->tm_sec = tms.tm_sec;
    qtime->tm_min = tms.tm_min;
    qtime->tm_hour = tms.tm_hour;
    qtime->tm_mday = tms.tm_mday;
    qtime->tm_mon = tms.tm_mon;
    qtime->tm_year = tms.tm_year;
    qtime->tm_wday = tms.tm_wday;
    qtime->tm_yday = tms.tm_yday;
    qtime->tm_isdst = tms.tm_isdst;
  }
  return static_cast<int>(t);
}
