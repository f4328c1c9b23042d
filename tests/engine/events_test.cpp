// The event queue, the pushed ring, the event loop's dispatch and the command pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "client/client.h"
#include "core/common.h"
#include "core/events.h"
#include "engine/mainloop.h"
#include "net/net.h"
#include "core/memory_local.h"
#include "core/platform/sys.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/neighbours.h"

namespace {

// A clock the test moves by hand: Sys_Milliseconds answers fakeMs (the base is second 1000).
int fakeMs;
// The base of 1000 seconds drops out of the reading: with fakeMs at 4321 this gives second 1004
// and 321000 microseconds, which Sys_Milliseconds turns back into 4321.
void FakeClock(int64_t *seconds, int32_t *microseconds) {
  *seconds = 1000 + fakeMs / 1000;
  *microseconds = (fakeMs % 1000) * 1000;
}

// Gives each test an empty queue, an empty pushed ring and a clock at 0. The fixtures for the
// journal and the pipe build on it, so their own set-up has to come after this one.
class Events : public ::testing::Test {
 protected:
  // The clock and its base come first, since events queued with time 0 are stamped from it. The
  // recorded calls are cleared last, so that nothing done during set-up shows up in a test's list.
  void SetUp() override {
    fakeMs = 0;
    Sys_SetClock(FakeClock);
    Sys_Milliseconds();  // the base: second 1000
    fixtures::StartCommandSystem();
    Z_CreateMainZone(2);
    Com_ClearEventQueue();
    Com_InitPushEvent();
    fixtures::clearNeighbourCalls();
  }
  void TearDown() override { Sys_SetClock(nullptr); }

  // Queues a console line with its text in main-zone memory, as the platform does.
  static void QueueConsole(const char *text) {
    // The length counts the closing NUL, which is copied along with the text.
    int len = static_cast<int>(strlen(text)) + 1;
    char *copy = static_cast<char *>(Z_Malloc(len));
    memcpy(copy, text, len);
    // The block now belongs to the queue: whoever takes the event frees it, and the queue frees it
    // if the event is dropped.
    Com_QueueEvent(0, SYSEV_CONSOLE, 0, 0, len, copy);
  }

  // Uses cursize for the length, so the buffer need not end in a NUL.
  static std::string BufferedCommands() {
    return std::string(reinterpret_cast<const char *>(cmd_text.data), cmd_text.cursize);
  }
};

int CountOf(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The movements add up, 2 + 3 - 1 = 4 and 1 + 0 + 4 = 5, while the time stays that of the first
// motion, 100.
TEST_F(Events, MouseMotionsMergeIntoTheFirst) {
  Com_QueueEvent(100, SYSEV_MOUSE, 2, 1, 0, nullptr);
  Com_QueueEvent(110, SYSEV_MOUSE, 3, 0, 0, nullptr);
  Com_QueueEvent(120, SYSEV_MOUSE, -1, 4, 0, nullptr);
  EXPECT_EQ(Com_QueuedEventCount(), 1);
  systemEvent_t ev = Com_GetSystemEvent();
  EXPECT_EQ(ev.type, SYSEV_MOUSE);
  EXPECT_EQ(ev.value, 4);
  EXPECT_EQ(ev.value2, 5);
  EXPECT_EQ(ev.time, 100);
  EXPECT_EQ(Com_GetSystemEvent().type, SYSEV_NONE);
}

// Merging reaches only a motion at the end of the queue, so input keeps its order around the key.
// The first motion stays at 2, and the two after the key become 3 - 1 = 2 and 0 + 4 = 4 with time
// 110.
TEST_F(Events, AKeyBetweenMouseMotionsSplitsTheMerge) {
  Com_QueueEvent(100, SYSEV_MOUSE, 2, 1, 0, nullptr);
  Com_QueueEvent(105, SYSEV_KEY, 13, 1, 0, nullptr);
  Com_QueueEvent(110, SYSEV_MOUSE, 3, 0, 0, nullptr);
  Com_QueueEvent(120, SYSEV_MOUSE, -1, 4, 0, nullptr);
  ASSERT_EQ(Com_QueuedEventCount(), 3);
  EXPECT_EQ(Com_GetSystemEvent().value, 2);
  EXPECT_EQ(Com_GetSystemEvent().type, SYSEV_KEY);
  systemEvent_t ev = Com_GetSystemEvent();
  EXPECT_EQ(ev.value, 2);
  EXPECT_EQ(ev.value2, 4);
  EXPECT_EQ(ev.time, 110);
}

TEST_F(Events, TimeZeroMeansNow) {
  fakeMs = 4321;
  Com_QueueEvent(0, SYSEV_CHAR, 'a', 0, 0, nullptr);
  EXPECT_EQ(Com_GetSystemEvent().time, 4321);
}

TEST_F(Events, OverflowKeepsTheNewestAndFreesTheOldest) {
  fixtures::PrintCapture capture;
  // Times start at 1 because 0 would be replaced by the clock. With room for 256 events, 300 key
  // events push out 300 - 256 = 44, so the oldest one left has value 44.
  for (int i = 0; i < 300; i++) Com_QueueEvent(1 + i, SYSEV_KEY, i, 1, 0, nullptr);
  EXPECT_EQ(CountOf(capture.text(), "Com_QueueEvent: overflow\n"), 44);
  EXPECT_EQ(Com_QueuedEventCount(), MAX_QUEUED_EVENTS);
  EXPECT_EQ(Com_GetSystemEvent().value, 44);

  // Dropped console lines give their memory back.
  Com_ClearEventQueue();
  // Measured after the queue is emptied. The ten lines that do not fit must be freed by the queue
  // itself and the rest are freed below, so one lost block would leave the figure short.
  int before = Z_AvailableMemory();
  for (int i = 0; i < MAX_QUEUED_EVENTS + 10; i++) QueueConsole("say hello");
  for (int i = 0; i < MAX_QUEUED_EVENTS; i++) {
    systemEvent_t ev = Com_GetSystemEvent();
    ASSERT_EQ(ev.type, SYSEV_CONSOLE);
    Z_Free(ev.ptr);
  }
  EXPECT_EQ(Z_AvailableMemory(), before);
}

TEST_F(Events, EmptyLoopReturnsTheCurrentTime) {
  fakeMs = 777;
  EXPECT_EQ(Com_EventLoop(), 777);
  EXPECT_EQ(Com_Milliseconds(), 777);
}

// The loop adds the newline that ends the command and frees the text once it has been copied to
// the command buffer.
TEST_F(Events, ConsoleLineBecomesACommandAndItsBlockIsFreed) {
  int before = Z_AvailableMemory();
  QueueConsole("status");
  Com_EventLoop();
  EXPECT_EQ(BufferedCommands(), "status\n");
  EXPECT_EQ(Z_AvailableMemory(), before);
}

TEST_F(Events, LoopDispatchesEachTypeInOrder) {
  Com_QueueEvent(10, SYSEV_KEY, 65, 1, 0, nullptr);
  Com_QueueEvent(11, SYSEV_CHAR, 'x', 0, 0, nullptr);
  Com_QueueEvent(12, SYSEV_MOUSE, 3, -2, 0, nullptr);
  Com_QueueEvent(13, SYSEV_JOYSTICK_AXIS, 2, 900, 0, nullptr);
  Com_QueueEvent(14, SYSEV_KEY, 65, 0, 0, nullptr);
  fakeMs = 20;
  EXPECT_EQ(Com_EventLoop(), 20);
  std::vector<std::string> got;
  for (const auto &c : fixtures::neighbourCalls()) {
    // Packet calls are left out because the test is only about queued input. In the expected list
    // a character carries no time, and 120 is the code of 'x'.
    if (c.name != "CL_PacketEvent") got.push_back(c.name + "(" + c.args + ")");
  }
  std::vector<std::string> want = {"CL_KeyEvent(65,1,10)", "CL_CharEvent(120)", "CL_MouseEvent(3,-2,12)",
                                   "CL_JoystickEvent(2,900,13)", "CL_KeyEvent(65,0,14)"};
  EXPECT_EQ(got, want);
}

TEST_F(Events, APacketHandlerMayRunTheLoopAgain) {
  // As the client's level load does: the packet being read keeps its bytes.
  netadr_t local = {};
  local.type = ADDR_LOOPBACK;
  NET_SendLoopPacket(NETSRC_SERVER, 5, "first", local);
  NET_SendLoopPacket(NETSRC_SERVER, 6, "second", local);
  // Static, so that the lambda can use it without a capture and still convert to a plain function
  // pointer. It is cleared below in case the test runs more than once in a process.
  static std::vector<std::string> seen;
  seen.clear();
  const auto saved = cl_export.PacketEvent;
  cl_export.PacketEvent = [](netadr_t, msg_t *msg) {
    const std::string before(reinterpret_cast<const char *>(msg->data), msg->cursize);
    // The inner loop delivers the second packet before the outer handler records its own, hence
    // the reversed order. The message is read again afterwards: if both reads shared one buffer,
    // the entry would be first/second.
    if (before == "first") Com_EventLoop();
    seen.push_back(before + "/" + std::string(reinterpret_cast<const char *>(msg->data), msg->cursize));
  };
  Com_EventLoop();
  cl_export.PacketEvent = saved;
  EXPECT_EQ(seen, (std::vector<std::string>{"second/second", "first/first"}));
}

TEST_F(Events, MillisecondsKeepsEventsForTheLoopInOrder) {
  Com_QueueEvent(5, SYSEV_KEY, 1, 1, 0, nullptr);
  Com_QueueEvent(6, SYSEV_KEY, 2, 1, 0, nullptr);
  fakeMs = 50;
  // To find the time, Com_Milliseconds takes events until an empty one comes, and moves the real
  // ones to the pushed ring. That leaves the queue at 0 and the ring at 2.
  EXPECT_EQ(Com_Milliseconds(), 50);
  EXPECT_EQ(Com_QueuedEventCount(), 0);
  EXPECT_EQ(Com_PushedEventCount(), 2);
  Com_QueueEvent(7, SYSEV_KEY, 3, 1, 0, nullptr);  // comes after the pushed ones
  Com_EventLoop();
  auto keys = fixtures::neighbourCallsNamed("CL_KeyEvent");
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].args, "1,1,5");
  EXPECT_EQ(keys[1].args, "2,1,6");
  EXPECT_EQ(keys[2].args, "3,1,7");
}

// Five pushes too many drop values 0 to 4, so 5 is the oldest left, yet they print one warning.
// Taking one event makes room for the next push, and the push after that overflows again, which
// gives the second warning.
TEST_F(Events, PushedRingOverflowWarnsOncePerEpisode) {
  fixtures::PrintCapture capture;
  systemEvent_t ev{};
  ev.type = SYSEV_KEY;
  for (int i = 0; i < MAX_PUSHED_EVENTS + 5; i++) {
    ev.value = i;
    Com_PushEvent(&ev);
  }
  EXPECT_EQ(Com_PushedEventCount(), MAX_PUSHED_EVENTS);
  EXPECT_EQ(Com_GetEvent().value, 5);
  Com_PushEvent(&ev);  // room again: the episode ends
  Com_PushEvent(&ev);
  EXPECT_EQ(CountOf(capture.text(), "WARNING: Com_PushEvent overflow\n"), 2);
}

// EXPECT_EXIT runs the loop in a separate process, so the exit with code 3 does not end the test
// run.
TEST_F(Events, BadEventTypeIsFatal) {
  systemEvent_t ev{};
  ev.type = static_cast<sysEventType_t>(9);
  Com_PushEvent(&ev);
  EXPECT_EXIT(Com_EventLoop(), ::testing::ExitedWithCode(3), "Com_EventLoop: bad event type 9");
}

// ---------------------------------------------------------------------------------------------
// Journal replay, read from a buffer the test fills with records.

std::string journalBytes;
// Read position in journalBytes. It has to go back to 0 whenever the bytes are replaced.
size_t journalAt;
// Near the end it returns fewer bytes than asked for, and 0 once nothing is left, as a real file
// would.
int ReadTestJournal(void *buffer, int length) {
  size_t n = std::min(journalBytes.size() - journalAt, static_cast<size_t>(length));
  memcpy(buffer, journalBytes.data() + journalAt, n);
  journalAt += n;
  return static_cast<int>(n);
}

// Appends one record: six 32-bit words, then the raw data. The claimed length is passed apart from
// the data so that a test can write a record whose length does not match.
void AddJournalEvent(int time, sysEventType_t type, int value, int value2, const std::string &data, int ptrLength) {
  int32_t words[6] = {time, type, value, value2, ptrLength, 0};
  journalBytes.append(reinterpret_cast<const char *>(words), sizeof(words));
  journalBytes += data;
}

class Journal : public Events {
 protected:
  // The base set-up must run first because the journal variable is registered in the table it
  // prepares.
  void SetUp() override {
    Events::SetUp();
    journalBytes.clear();
    journalAt = 0;
    com_journal = Cvar_Get("journal", "2", CVAR_INIT);
    com_journalFile = 1;  // open: the reader stands for the file
    Com_SetJournalReader(ReadTestJournal);
  }
  // The reader and the journal variables are global, so they are reset here, or later tests would
  // take their events from the journal.
  void TearDown() override {
    Com_SetJournalReader(nullptr);
    com_journalFile = 0;
    com_journal = nullptr;
    Events::TearDown();
  }
};

// A damaged journal may give empty events carrying data: the loop and the clock free it.
TEST_F(Journal, DataOfEmptyEventsIsFreed) {
  AddJournalEvent(500, SYSEV_NONE, 0, 0, "junk", 4);
  AddJournalEvent(600, SYSEV_CHAR, 'a', 0, "", 0);
  AddJournalEvent(700, SYSEV_NONE, 0, 0, "more!", 5);
  const int before = Z_AvailableMemory();
  // The empty event at 500 ends the loop at once, so the loop returns 500 and the character after
  // it is not read until the next call.
  EXPECT_EQ(Com_EventLoop(), 500);
  EXPECT_EQ(Z_AvailableMemory(), before);
  EXPECT_EQ(Com_Milliseconds(), 700);  // the character waits in the pushed ring
  EXPECT_EQ(Z_AvailableMemory(), before);
  EXPECT_EQ(Com_PushedEventCount(), 1);
}

// An error raised by an event's handler (a bad joystick axis) still frees the event's data.
TEST_F(Journal, DataIsFreedWhenTheHandlerRaisesAnError) {
  AddJournalEvent(500, SYSEV_JOYSTICK_AXIS, 99, 0, "data", 4);
  // This empty event would end the loop at 600 if no error were raised, so the test would fail
  // instead of running out of records.
  AddJournalEvent(600, SYSEV_NONE, 0, 0, "", 0);
  Cvar_Get("com_errorMessage", "", CVAR_ROM);
  const int before = Z_AvailableMemory();
  EXPECT_THROW(Com_EventLoop(), ComErrorUnwind);
  EXPECT_EQ(Z_AvailableMemory(), before);
}

TEST_F(Journal, RecordClaimingMoreDataThanAnEventCarriesIsFatal) {
  // Covers a huge length, one just over the limit and a negative one. Each needs a fresh buffer
  // and position.
  for (int length : {INT32_MAX, MAX_JOURNAL_EVENT_DATA + 1, -1}) {
    journalBytes.clear();
    journalAt = 0;
    AddJournalEvent(500, SYSEV_CONSOLE, 0, 0, "x", length);
    EXPECT_EXIT(Com_EventLoop(), ::testing::ExitedWithCode(3), "Error reading from journal file") << length;
  }
}

// ---------------------------------------------------------------------------------------------
// The command pipe, read from a non-blocking pipe that the test writes.

int pipeFds[2];
// An empty pipe makes read return -1; this is turned into 0, meaning nothing to read for now.
int ReadTestPipe(void *buffer, int length) {
  ssize_t n = read(pipeFds[0], buffer, length);
  return n > 0 ? static_cast<int>(n) : 0;
}

class CommandPipe : public Events {
 protected:
  void SetUp() override {
    Events::SetUp();
    ASSERT_EQ(pipe(pipeFds), 0);
    // Only the reading end is non-blocking. Otherwise reading an empty pipe would hang the test.
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    // Drops an unfinished line that an earlier test may have left in the static buffer.
    Com_ResetPipeBuffer();
    Com_SetPipeReader(ReadTestPipe);
  }
  void TearDown() override {
    // The reader goes first, so that nothing reads from a closed descriptor.
    Com_SetPipeReader(nullptr);
    close(pipeFds[0]);
    close(pipeFds[1]);
    Events::TearDown();
  }
  static void Write(const std::string &text) {
    ASSERT_EQ(write(pipeFds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
};

// The part after a line end is kept too: "stat" waits until "us\r" completes it. A carriage return
// also ends a line and is passed on unchanged.
TEST_F(CommandPipe, UnfinishedLineWaitsForItsEnd) {
  Write("echo hel");
  Com_ReadFromPipe();
  EXPECT_EQ(BufferedCommands(), "");
  Write("lo\nstat");
  Com_ReadFromPipe();
  EXPECT_EQ(BufferedCommands(), "echo hello\n");
  Write("us\r");
  Com_ReadFromPipe();
  EXPECT_EQ(BufferedCommands(), "echo hello\nstatus\r");
}

TEST_F(CommandPipe, NulEndsALine) {
  // The length 5 is given explicitly, since the string would otherwise stop before the NUL.
  Write(std::string("quit\0", 5));
  Com_ReadFromPipe();
  EXPECT_EQ(BufferedCommands(), "quit\n");
}

TEST_F(CommandPipe, AFullBufferWithoutLineEndRunsAsItIs) {
  // The text is 1026 bytes with its newline. The part that fills the buffer goes on without an
  // added line end, so the command comes out whole after one call.
  std::string longLine(1023, 'a');
  Write(longLine + "bc\n");
  Com_ReadFromPipe();
  EXPECT_EQ(BufferedCommands(), longLine + "bc\n");
}

// The pipe holds a complete line, but without a reader it is left there and no command is added.
TEST_F(CommandPipe, NothingHappensWhenClosed) {
  Com_SetPipeReader(nullptr);
  Write("quit\n");
  Com_ReadFromPipe();
  EXPECT_EQ(BufferedCommands(), "");
}

}  // namespace
