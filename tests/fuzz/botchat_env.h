// The chat loaders' fuzz environment: one in-memory file under "botfiles" served to the script
// readers, heap and hunk blocks from the C heap (the hunk's given back after each input, as a
// level change would), prints dropped and a fixed random sequence.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "botlib/ai_chat.h"
#include "botlib/ai_random.h"
#include "botlib/bl_local.h"
#include "botlib/bl_memory.h"

namespace fuzzing {

struct BotChatFile {
  std::string path;  // "botfiles/<name>"
  std::string text;
  size_t pos = 0;
  bool open = false;
  std::vector<void *> hunk;
};

inline BotChatFile &ChatFile() {
  static BotChatFile file;
  return file;
}

inline void NoChatPrint(int, const char *, ...) {}

// Serves text as botfiles/name through the library's import table.
inline void BindBotChatImport(const char *name, const uint8_t *data, size_t size) {
  BotChatFile &f = ChatFile();
  f.path = std::string("botfiles/") + name;
  f.text.assign(reinterpret_cast<const char *>(data), size);
  botimport = botlib_import_t{};
  botimport.Print = NoChatPrint;
  botimport.GetMemory = [](int n) { return malloc(static_cast<size_t>(n)); };
  botimport.FreeMemory = [](void *p) { free(p); };
  botimport.HunkAlloc = [](int n) {
    void *p = calloc(static_cast<size_t>(n), 1);
    ChatFile().hunk.push_back(p);
    return p;
  };
  botimport.FS_FOpenFile = [](const char *path, fileHandle_t *h, int) {
    BotChatFile &file = ChatFile();
    if (file.path != path) {
      *h = 0;
      return -1;
    }
    file.pos = 0;
    file.open = true;
    *h = 1;
    return static_cast<int>(file.text.size());
  };
  botimport.FS_Read = [](void *buffer, int len, fileHandle_t) {
    BotChatFile &file = ChatFile();
    size_t n = std::min(static_cast<size_t>(len < 0 ? 0 : len), file.text.size() - file.pos);
    memcpy(buffer, file.text.data() + file.pos, n);
    file.pos += n;
    return static_cast<int>(n);
  };
  botimport.FS_FCloseFile = [](fileHandle_t) { ChatFile().open = false; };
  botRandomSource = rand;
  srand(57);
}

// Releases what the input's loads took from the hunk; a file left open is a fault.
inline void ReleaseBotChat() {
  BotChatFile &f = ChatFile();
  if (f.open) __builtin_trap();
  for (void *p : f.hunk) free(p);
  f.hunk.clear();
}

// Lines the loaded data are tried on: fixed ones and the input's first bytes.
inline std::vector<std::string> ChatLines(const uint8_t *data, size_t size) {
  std::vector<std::string> lines = {"hello there bot", "follow me", "bob says hi, you u lol", "my name is x",
                                    std::string(300, 'u') };
  lines.emplace_back(reinterpret_cast<const char *>(data), std::min<size_t>(size, 300));
  return lines;
}

// A message buffer filled to capacity is a fault.
inline void CheckMessage(const char *text) {
  if (strnlen(text, MAX_MESSAGE_SIZE) >= MAX_MESSAGE_SIZE) __builtin_trap();
}

}  // namespace fuzzing
