/*
 * Replaces the library's print and file services with ones that record messages and serve files
 * from a map. SetUp installs them over a saved copy of botimport and TearDown checks for open
 * files and leaked heap blocks before putting it back. The state lives in globals here because the
 * services are plain function pointers. source, tokens and joined then read a text through the
 * precompiler and give its tokens as strings.
 */
#include "tests/botlib/script_env.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "botlib/script_import.h"
#include "tests/botlib/bl_env.h"

namespace bltest {
namespace {

std::vector<std::string> messageList;
std::map<std::string, std::string> files;
std::vector<std::string> openList;
struct OpenFile {
  std::string data;
  size_t pos = 0;
};
std::map<int, OpenFile> handles;
// Starts at 1 because 0 is what a failed open hands back; it keeps counting across tests.
int nextHandle = 1;
botlib_import_t saved;

void RecordPrint(int type, const char *fmt, ...) {
  char text[4096];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  messageList.push_back(std::to_string(type) + ":" + text);
}

int OpenFromMemory(const char *path, fileHandle_t *f, int mode) {
  // Recorded before the lookup, so opened() also lists paths that were not found.
  openList.push_back(path);
  auto it = files.find(path);
  if (mode != FSMODE_READ || it == files.end()) {
    *f = 0;
    return -1;
  }
  *f = nextHandle++;
  // Each open gets its own copy and position, so one file can be open twice at once.
  handles[*f] = OpenFile{it->second, 0};
  return static_cast<int>(it->second.size());
}

int ReadFromMemory(void *buffer, int len, fileHandle_t f) {
  auto it = handles.find(f);
  // A negative length must be refused before the cast below, which would turn it into a huge size.
  if (it == handles.end() || len < 0) return 0;
  size_t n = std::min(static_cast<size_t>(len), it->second.data.size() - it->second.pos);
  memcpy(buffer, it->second.data.data() + it->second.pos, n);
  it->second.pos += n;
  return static_cast<int>(n);
}

void CloseInMemory(fileHandle_t f) { handles.erase(f); }

}  // namespace

void ScriptTest::SetUp() {
  saved = botimport;
  // The whole table is replaced first, then four entries are overridden; the other way round the
  // overrides would be lost.
  botimport = fakeImport();
  botimport.Print = RecordPrint;
  botimport.FS_FOpenFile = OpenFromMemory;
  botimport.FS_Read = ReadFromMemory;
  botimport.FS_FCloseFile = CloseInMemory;
  messageList.clear();
  files.clear();
  openList.clear();
  PS_SetBaseFolder("");
}

void ScriptTest::TearDown() {
  EXPECT_TRUE(handles.empty()) << "a script file was left open";
  // Cleared even after a failed check, so one test's open file does not fail the next.
  handles.clear();
  // Global defines live on the heap, so they go before the leak count.
  PC_RemoveAllGlobalDefines();
  PS_SetBaseFolder("");
  EXPECT_EQ(liveHeapBlocks(), 0) << "the script readers leaked heap blocks";
  botimport = saved;
}

void ScriptTest::addFile(const std::string &path, const std::string &text) { files[path] = text; }
const std::vector<std::string> &ScriptTest::messages() const { return messageList; }

std::string ScriptTest::allText() const {
  std::string all;
  for (const std::string &m : messageList) all += m;
  return all;
}

bool ScriptTest::printed(const std::string &part) const {
  for (const std::string &m : messageList) {
    if (m.find(part) != std::string::npos) return true;
  }
  return false;
}

void ScriptTest::clearMessages() { messageList.clear(); }
const std::vector<std::string> &ScriptTest::opened() const { return openList; }

source_t *ScriptTest::source(const std::string &text) {
  return LoadSourceMemory(text.data(), static_cast<int>(text.size()), "test.c");
}

std::vector<std::string> ScriptTest::tokens(const std::string &text, bool *clean) {
  // Messages from before this read are left out, so an older error does not make it unclean.
  size_t before = messageList.size();
  source_t *s = source(text);
  std::vector<std::string> out;
  token_t token;
  while (PC_ReadToken(s, &token)) out.push_back(token.text);
  FreeSource(s);
  if (clean) {
    *clean = true;
    for (size_t i = before; i < messageList.size(); i++) {
      // Messages are stored as "<level>:<text>", so a leading "3:" marks an error.
      if (messageList[i].rfind("3:", 0) == 0) *clean = false;
    }
  }
  return out;
}

std::string ScriptTest::joined(const std::string &text, bool *clean) {
  std::string all;
  for (const std::string &t : tokens(text, clean)) all += (all.empty() ? "" : " ") + t;
  return all;
}

}  // namespace bltest
