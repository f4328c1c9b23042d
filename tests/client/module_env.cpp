/*
 * Gives module tests a print recorder, a minimal game state, direct system calls and handmade
 * snapshots. Prints pass through a hook into one shared buffer, which lines() splits and empties.
 * The hook is in place from SetUp to TearDown, and the previous one still gets the text.
 */
#include "tests/client/module_env.h"

#include <cstring>

#include "core/hooks.h"
#include "tests/fixtures/client_modules.h"
#include "tests/fixtures/clock.h"

namespace cltest {

namespace {

std::string printed;
void (*previousPrint)(const char *text);

void RecordPrint(const char *text) {
  printed += text;
  if (previousPrint) previousPrint(text);
}

}  // namespace

void ModuleTest::SetUp() {
  ClientTest::SetUp();
  fixtures::useSteppingClock();  // many drop errors in one test are never a quick run
  printed.clear();
  previousPrint = com_hooks.print;
  com_hooks.print = RecordPrint;
}

void ModuleTest::TearDown() {
  com_hooks.print = previousPrint;
  ClientTest::TearDown();
}

// Empties the whole buffer, so lines with other prefixes are lost to later calls. A last line
// without a newline counts too.
std::vector<std::string> ModuleTest::lines(const std::string &prefix) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < printed.size()) {
    size_t end = printed.find('\n', start);
    if (end == std::string::npos) end = printed.size();
    std::string line = printed.substr(start, end - start);
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    start = end + 1;
  }
  printed.clear();
  return out;
}

void ModuleTest::setConfigStrings(const std::vector<std::pair<int, std::string>> &strings) {
  memset(&cl.gameState, 0, sizeof(cl.gameState));
  // Text starts at 1 because offset 0 stays an empty string, which indexes not set here point to.
  // A first string "ab" takes bytes 1 to 3 with its terminator, so the next starts at 4.
  cl.gameState.dataCount = 1;
  for (const auto &[index, text] : strings) {
    cl.gameState.stringOffsets[index] = cl.gameState.dataCount;
    memcpy(cl.gameState.stringData + cl.gameState.dataCount, text.c_str(), text.size() + 1);
    cl.gameState.dataCount += static_cast<int>(text.size()) + 1;
  }
}

void ModuleTest::startCgame() {
  setConfigStrings({{CS_SERVERINFO, "\\mapname\\arena1\\sv_hostname\\test"}});
  clc.state = CONN_CONNECTED;
  clc.serverMessageSequence = 7;
  // Equal numbers mean no server command is waiting when the module starts.
  clc.lastExecutedServerCommand = 2;
  clc.serverCommandSequence = 2;
  clc.clientNum = 3;
  cls.cgameStarted = true;
  CL_InitCGame();
}

intptr_t ModuleTest::trap(vm_t *vm, int number, std::vector<int32_t> words) {
  // Pads missing arguments with zeros and drops words past the ninth.
  words.resize(9, 0);
  return VM_Call(vm, fixtures::kClientModuleTrampoline, number, words[0], words[1], words[2], words[3], words[4],
                 words[5], words[6], words[7], words[8]);
}

int ModuleTest::scratch() { return fixtures::ClientModuleScratch(); }

char *ModuleTest::scratchPtr(vm_t *vm) { return reinterpret_cast<char *>(vm->dataBase) + scratch(); }

int ModuleTest::imageSize(vm_t *vm) { return vm->dataMask + 1; }

void ModuleTest::addSnapshot(int messageNum, int serverTime, int numEntities, int serverCommandNum) {
  clSnap_t &s = cl.snapshots[messageNum & (PACKET_BACKUP - 1)];
  memset(&s, 0, sizeof(s));
  s.valid = 1;
  s.messageNum = messageNum;
  s.serverTime = serverTime;
  s.numEntities = numEntities;
  s.parseEntitiesNum = cl.parseEntitiesNum;
  s.serverCommandNum = serverCommandNum;
  for (int i = 0; i < numEntities; i++) {
    // The entity counter only grows; masking it wraps the index into the ring, so old entries are
    // overwritten.
    entityState_t &e = cl.parseEntities[(cl.parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)];
    memset(&e, 0, sizeof(e));
    e.number = i;
  }
  cl.parseEntitiesNum += numEntities;
  // Copied last, once the ring entry is complete.
  cl.snap = s;
  cl.newSnapshots = 1;
}

}  // namespace cltest
