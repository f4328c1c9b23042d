// Signals. Synchronous faults shut down inside the handler, since the faulting code cannot go on;
// asynchronous signals only record themselves (the shutdown is not async-signal-safe) and the
// main loop shuts down through Sys_CheckSignal.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/platform/sys.h"
#include "core/platform/sys_local.h"

static volatile sig_atomic_t signalcaught;     // the shutdown of a signal has begun
static volatile sig_atomic_t pendingSignal;    // an asynchronous signal waiting for the main loop
static int signalPipe[2] = {-1, -1};           // written by the handler to wake the network sleep

static bool Sys_IsAsynchronousSignal(int signal) {
  return signal == SIGHUP || signal == SIGINT || signal == SIGQUIT || signal == SIGTERM;
}

static int Sys_SignalExitCode(int signal) {
  return (signal == SIGTERM || signal == SIGINT) ? 1 : 2;
}

// Only async-signal-safe calls: the message is put together by hand.
static void Sys_WriteDoubleFault(int signal) {
  char text[96] = "DOUBLE SIGNAL FAULT: Received signal ";
  char digits[12];
  int n = 0;
  unsigned int v = static_cast<unsigned int>(signal);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && n < 11);
  size_t len = strlen(text);
  while (n) text[len++] = digits[--n];
  const char *tail = ", exiting...\n";
  memcpy(text + len, tail, strlen(tail));
  len += strlen(tail);
  if (write(STDERR_FILENO, text, len) < 0) {
    // Nothing more can be done about a failed write here.
  }
}

static void Sys_SignalShutdown(int signal) {
  signalcaught = 1;
  sys_hooks.signalShutdown(va("Received signal %d", signal));
}

void Sys_SigHandler(int signal) {
  // A signal during the shutdown or the exit that follows it leaves at once: the exit path may
  // be what faults, and running it again would fault again.
  if (signalcaught) {
    Sys_WriteDoubleFault(signal);
    _exit(Sys_SignalExitCode(signal));
  }
  if (Sys_IsAsynchronousSignal(signal)) {
    if (!pendingSignal) pendingSignal = signal;
    if (signalPipe[1] != -1) {
      char c = 1;
      if (write(signalPipe[1], &c, 1) < 0) {
        // A full pipe already wakes the sleep.
      }
    }
    return;
  }

  Sys_SignalShutdown(signal);
  Sys_Exit(Sys_SignalExitCode(signal));
}

void Sys_InstallSignalHandler(int signal) {
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = Sys_SigHandler;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocking call returns early so that the main loop sees the signal soon.
  // SA_NODEFER lets a fault inside the shutdown reach the handler again (the double-fault rule).
  sa.sa_flags = SA_NODEFER;
  sigaction(signal, &sa, nullptr);
}

void Sys_InitSignalPipe(void) {
  if (signalPipe[0] != -1) return;
  if (pipe(signalPipe) != 0) {
    signalPipe[0] = signalPipe[1] = -1;
    return;
  }
  for (int fd : signalPipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

int Sys_SignalWakeFd(void) {
  return signalPipe[0];
}

int Sys_PendingSignal(void) {
  return pendingSignal;
}

void Sys_CheckSignal(void) {
  int signal = pendingSignal;
  if (!signal || signalcaught) return;
  Sys_SignalShutdown(signal);
  Sys_Exit(Sys_SignalExitCode(signal));
}
