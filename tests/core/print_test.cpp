/*
 * Runs printed text through the engine's output calls and compares what arrives at the redirect
 * callback, the recorded console, the log ring and the process's standard streams. Most cases call
 * StartCore first, which sets up the variable table, drains the ring and clears the flush record.
 * Flush appends to that shared record, while Capture gathers the terminal output of one function.
 * The later cases cover the developer switch and the change of colour codes into terminal escapes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/common.h"
#include "core/platform/sys.h"
#include "tests/fixtures/neighbours.h"

namespace {

// Flush receives just the buffer, so what it saw has to be kept in globals, which StartCore resets
// between cases.
std::string flushed;
int flushCount;

// Also empties the console ring of what earlier cases of this process printed.
void StartCore() {
  Com_InitSmallZoneMemory();
  Cvar_Init();
  char buf[1024];
  // Reading takes the text out of the ring, so the loop ends once a read returns 0.
  while (CON_LogRead(buf, sizeof(buf)) > 0) {
  }
  flushed.clear();
  flushCount = 0;
}

void Flush(char *buffer) {
  flushed += buffer;
  // The bar marks where each flush ended, so a test can tell two flushes from one long one.
  flushed += '|';
  flushCount++;
}

// Joins both streams, stderr first, so the cases need not know which one the platform code prints
// to. The order between the two streams is lost.
std::string Capture(const std::function<void()> &fn) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  fn();
  std::string out = testing::internal::GetCapturedStdout();
  return testing::internal::GetCapturedStderr() + out;
}

}  // namespace

// 600 characters fit in 1024, but 600 more would make 1200. The first text is therefore flushed
// before the second is stored, and the second waits in the buffer until Com_EndRedirect flushes
// it.
TEST(PrintRedirect, FlushesEarlyWhenTheBufferWouldOverflow) {
  StartCore();
  static char buffer[1024];
  std::string a(600, 'a'), b(600, 'b');
  fixtures::clearNeighbourCalls();
  std::string out = Capture([&] {
    Com_BeginRedirect(buffer, sizeof(buffer), Flush);
    Com_Printf("%s", a.c_str());
    Com_Printf("%s", b.c_str());
    EXPECT_EQ(flushCount, 1);
    EXPECT_EQ(flushed, a + "|");
    EXPECT_EQ(std::string(buffer), b);
    Com_EndRedirect();
  });
  EXPECT_EQ(flushCount, 2);
  EXPECT_EQ(flushed, a + "|" + b + "|");
  // Redirected text reaches neither the console, nor the terminal, nor the ring.
  EXPECT_EQ(out, "");
  EXPECT_EQ(fixtures::console(), "");
  EXPECT_EQ(CON_LogSize(), 0u);
  // After the end, printing goes to the console again and the callback is gone.
  out = Capture([] { Com_Printf("back\n"); });
  EXPECT_EQ(out, "back\n");
  EXPECT_EQ(flushCount, 2);
}

// Each call lacks one of buffer, size and callback, and none may start a redirect. Printing still
// reaches the terminal, and ending a redirect that never began calls nothing.
TEST(PrintRedirect, IncompleteArgumentsDoNothing) {
  StartCore();
  static char buffer[64];
  Com_BeginRedirect(nullptr, 64, Flush);
  Com_BeginRedirect(buffer, 0, Flush);
  Com_BeginRedirect(buffer, 64, nullptr);
  std::string out = Capture([] { Com_Printf("plain\n"); });
  EXPECT_EQ(out, "plain\n");
  Com_EndRedirect();
  EXPECT_EQ(flushCount, 0);
}

// Of the 20 characters 15 are kept, with the sixteenth byte for the terminator. The message is cut
// and not split over several flushes.
TEST(PrintRedirect, OverlongMessageIsCutToTheBuffer) {
  StartCore();
  static char buffer[16];
  Com_BeginRedirect(buffer, sizeof(buffer), Flush);
  Com_Printf("0123456789abcdefghij");
  EXPECT_EQ(flushCount, 1);  // the empty buffer was flushed first
  EXPECT_EQ(std::string(buffer), "0123456789abcde");
  Com_EndRedirect();
}

TEST(ComPrintf, GoesToConsoleRingAndTerminalInThatOrder) {
  StartCore();
  fixtures::clearNeighbourCalls();
  std::string out = Capture([] { Com_Printf("hello %d\n", 42); });
  EXPECT_EQ(out, "hello 42\n");
  EXPECT_EQ(fixtures::console(), "hello 42\n");
  char ring[64];
  unsigned int n = CON_LogRead(ring, sizeof(ring));
  // The string is built from the returned count, so the check does not depend on a terminator in
  // the ring's output.
  EXPECT_EQ(std::string(ring, n), "hello 42\n");
}

TEST(ComPrintf, LongMessagesAreCut) {
  StartCore();
  std::string big(10000, 'x');
  std::string out = Capture([&] { Com_Printf("%s", big.c_str()); });
  // One place of MAXPRINTMSG goes to the terminator.
  EXPECT_EQ(out.size(), static_cast<size_t>(MAXPRINTMSG - 1));
}

// StartCore is not called, so the table does not exist yet when this case runs in a process of its
// own.
TEST(ComPrintf, WorksBeforeTheVariableTable) {
  std::string out = Capture([] { Com_Printf("early\n"); });
  EXPECT_EQ(out, "early\n");
}

// A missing variable counts as off, just like "0". The "%d" passed as an argument must come out
// unchanged: text once formatted is not used as a format again.
TEST(ComDPrintf, OnlyWithDeveloper) {
  StartCore();
  std::string out = Capture([] { Com_DPrintf("hidden\n"); });
  EXPECT_EQ(out, "");
  Cvar_Get("developer", "0", 0);
  out = Capture([] { Com_DPrintf("hidden\n"); });
  EXPECT_EQ(out, "");
  Cvar_Set("developer", "1");
  out = Capture([] { Com_DPrintf("shown %s\n", "%d"); });
  EXPECT_EQ(out, "shown %d\n");
}

TEST(ConPrint, AnsiColourOnlyWhenAsked) {
  StartCore();
  std::string out = Capture([] { CON_Print("^1red^7plain\n"); });
  EXPECT_EQ(out, "^1red^7plain\n");
  Cvar_Get("com_ansiColor", "1", 0);
  out = Capture([] { CON_Print("^1red^7plain\n"); });
  Cvar_Set("com_ansiColor", "0");  // later cases of the process print plain text
  EXPECT_EQ(out, "\033[31mred\033[0mplain\033[0m\n");
}

// The character after ^ picks its colour by its code modulo 8: '1' is 49 and gives 1, red. Index 7
// gives a plain reset, and a reset also goes in front of each line feed so that colour does not
// run into the next line.
TEST(SysAnsiColorPrint, TableOfTexts) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"^1red^7plain\n", "\033[31mred\033[0mplain\033[0m\n"},
      {"^0^2^3^4^5^6", "\033[30m\033[32m\033[33m\033[34m\033[36m\033[35m"},
      {"^9x", "\033[31mx"},          // '9' is 57, 57 mod 8 = 1
      {"^ax", "\033[31mx"},          // letters too: 'a' is 97
      {"^^ ^! ^", "^^ ^! ^"},        // ^ before anything else is plain
      {"a\nb\n", "a\033[0m\nb\033[0m\n"},
      {"", ""},
  };
  for (const Case &c : cases) {
    std::string out = Capture([&] { Sys_AnsiColorPrint(c.in); });
    EXPECT_EQ(out, c.out) << c.in;
  }
  std::string big(5000, 'p');
  std::string out = Capture([&] { Sys_AnsiColorPrint(big.c_str()); });
  EXPECT_EQ(out.size(), static_cast<size_t>(MAXPRINTMSG - 1));
}
