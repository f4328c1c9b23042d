// The defaults of the core's upward calls.
#include "core/hooks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Gives the hook table a working initial state: text goes to standard error, time comes from a
// monotonic clock, and most other entries do nothing or report that they had nothing to give.
// Startup and Com_ResetHooks both copy the same constant table.
void DefaultPrint(const char *text) { fputs(text, stderr); }

void DefaultFatalExit(const char *message) {
  fprintf(stderr, "%s\n", message);
  exit(3);
}

// The first call fixes the base, so time counts from that call, not from process start.
int DefaultMilliseconds(void) {
  static const auto base = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::steady_clock::now() - base;
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

bool DefaultRandomBytes(byte *, int) { return false; }
const char *DefaultConsoleInput(void) { return nullptr; }
void DefaultErrorDrop(int, const char *) {}
void DefaultErrorFatal(const char *) {}
void DefaultForwardCommand(const char *) {}
void DefaultNothing(void) {}

int DefaultReadFile(const char *, void **buffer) {
  if (buffer) *buffer = nullptr;
  return -1;
}

void DefaultFreeFile(void *) {}
int DefaultWriteFile(const void *, int, int32_t) { return 0; }
void DefaultLogWrite(const char *) {}
void DefaultFilenameCompletion(const char *, const char *, bool, void (*)(const char *), bool) {}
void DefaultKeynameCompletion(void (*)(const char *)) {}

// Filled by position, so the order must follow the fields of comHooks_t.
constexpr comHooks_t defaults = {
    DefaultPrint,        DefaultFatalExit,    DefaultMilliseconds,      DefaultRandomBytes,
    DefaultConsoleInput, DefaultErrorDrop,    DefaultErrorFatal,        DefaultForwardCommand,
    DefaultNothing,      DefaultNothing,      DefaultReadFile,          DefaultFreeFile,
    DefaultWriteFile,    DefaultLogWrite,     DefaultFilenameCompletion, DefaultKeynameCompletion,
};

}  // namespace

// Initialized from a constant, so constructors of static objects can already use it.
comHooks_t com_hooks = defaults;

void Com_ResetHooks(void) { com_hooks = defaults; }
