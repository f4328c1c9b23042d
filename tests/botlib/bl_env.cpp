#include "tests/botlib/bl_env.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "botlib/bl_log.h"
#include "core/common.h"
#include "tests/fixtures/console.h"

namespace bltest {
namespace {

std::vector<std::string> printList;
std::vector<std::string> commandList;
std::set<void *> heapBlocks;
std::vector<void *> hunkBlocks;

void FakePrint(int type, const char *fmt, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  printList.push_back(std::to_string(type) + ":" + text);
}

void FakeClientCommand(int client, const char *command) {
  commandList.push_back(std::to_string(client) + ":" + command);
}

void *FakeGetMemory(int size) {
  void *p = malloc(static_cast<size_t>(size));
  memset(p, 0xCD, static_cast<size_t>(size));  // not cleared, as the zone's are not
  heapBlocks.insert(p);
  return p;
}

void FakeFreeMemory(void *p) {
  ASSERT_EQ(heapBlocks.erase(p), 1u) << "freed a block the fake server did not hand out";
  free(p);
}

void *FakeHunkAlloc(int size) {
  void *p = calloc(static_cast<size_t>(size), 1);
  hunkBlocks.push_back(p);
  return p;
}

int FakeAvailableMemory(void) { return 4321; }

// No file exists: the loaders that set-up runs report their files missing and go on.
int FakeOpenFile(const char *, fileHandle_t *f, int) {
  *f = 0;
  return -1;
}

}  // namespace

void StartCoreOnce() {
  static bool done;
  if (done) return;
  done = true;
  fixtures::StartCore();
}

const std::vector<std::string> &prints() { return printList; }
void clearPrints() { printList.clear(); }

std::string printedText() {
  std::string all;
  for (const std::string &p : printList) all += p.substr(p.find(':') + 1);
  return all;
}

const std::vector<std::string> &clientCommands() { return commandList; }

int liveHeapBlocks() { return static_cast<int>(heapBlocks.size()); }

botlib_import_t fakeImport() {
  botlib_import_t import{};
  import.Print = FakePrint;
  import.BotClientCommand = FakeClientCommand;
  import.GetMemory = FakeGetMemory;
  import.FreeMemory = FakeFreeMemory;
  import.AvailableMemory = FakeAvailableMemory;
  import.HunkAlloc = FakeHunkAlloc;
  import.FS_FOpenFile = FakeOpenFile;
  return import;
}

void BotLibTest::SetUp() {
  StartCoreOnce();
  botlib_import_t import = fakeImport();
  be = GetBotLibAPI(BOTLIB_API_VERSION, &import);
  ASSERT_NE(be, nullptr);
  clearPrints();
  commandList.clear();
}

void BotLibTest::TearDown() {
  if (botlibglobals.setup) be->Export_BotLibShutdown();
  BotLib_ResetSteps();
  LibVarDeAllocAll();
  Log_Shutdown();
  EXPECT_EQ(liveHeapBlocks(), 0) << "the library leaked heap blocks";
  for (void *p : heapBlocks) free(p);
  heapBlocks.clear();
  for (void *p : hunkBlocks) free(p);
  hunkBlocks.clear();
  clearPrints();
}

}  // namespace bltest
