// Command text from a peer or a configuration file through the command buffer, with exec
// reading files along a real search path. The input holds up to four parts separated by a
// zero byte: the text run first, then the files a.cfg, b.cfg and c.cfg (which may exec each
// other). Each run starts from the same variables and an empty buffer.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/cmd.h"
#include "core/common.h"
#include "filesystem/filesystem.h"
#include "tests/fuzz/fuzz_start.h"

namespace {

std::string gameDir;

void writeFile(const char *name, const std::string &text) {
  FILE *f = fopen((gameDir + "/" + name).c_str(), "wb");
  if (!f) abort();
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

void start() {
  static bool started;
  if (started) return;
  started = true;
  fuzzing::StartErrors();
  Cbuf_Init();
  Com_InitZoneMemory();
  Cmd_Init();
  Cvar_Get("com_basegame", "basex3", CVAR_INIT);
  char root[] = "/tmp/vdl-fuzz-cmd-XXXXXX";
  if (!mkdtemp(root)) abort();
  gameDir = std::string(root) + "/basex3";
  if (mkdir(gameDir.c_str(), 0700) != 0) abort();
  writeFile("default.cfg", "set defaultcfg 1\n");  // the filesystem starts only with one
  Cvar_Set("fs_basepath", root);
  Cvar_Set("fs_homepath", root);
  Cvar_Set("fs_steampath", "");
  Cvar_Set("fs_gogpath", "");
  FS_InitFilesystem();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 64 * 1024) return 0;
  start();
  size_t at = 0;
  const std::string text = fuzzing::NextPart(data, size, &at);
  writeFile("a.cfg", fuzzing::NextPart(data, size, &at));
  writeFile("b.cfg", fuzzing::NextPart(data, size, &at));
  writeFile("c.cfg", fuzzing::NextPart(data, size, &at));

  try {
    Cbuf_AddText(text.c_str());
    // A few frames' worth of runs, for the waits.
    for (int run = 0; run < 8; run++) Cbuf_Execute();
  } catch (const ComErrorUnwind &) {
  }
  Cbuf_Init();  // what is left stays for a frame this run does not have
  cmd_wait = 0;
  Cvar_Restart(false);
  if (FS_LoadStack() != 0) __builtin_trap();  // every file read was freed
  return 0;
}
