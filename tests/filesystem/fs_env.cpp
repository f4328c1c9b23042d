/*
 * Runs the real engine core and filesystem on a temporary installation, one per test. The core is
 * started once per process and stays up, so SetUp puts the shared console variables back to their
 * defaults before each test. A test then fills the tree and calls Start, which points the roots at
 * it and brings the filesystem up; Read and Order look at the result from outside. TearDown shuts
 * the filesystem down and only then looks for handles that survived.
 */
#include "tests/filesystem/fs_env.h"

#include <filesystem>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/memory.h"
#include "core/memory_local.h"
#include "tests/fixtures/clock.h"
#include "tests/fixtures/console.h"

namespace fstest {

void InitCore() {
  static bool done;
  if (done) return;
  done = true;
  fixtures::useSteppingClock();  // tests raise many drop errors: never a quick run of them
  fixtures::StartCore();
  Cvar_Get("com_protocol", "71", CVAR_INIT);
  Cvar_Get("com_legacyprotocol", "68", CVAR_INIT);
}

// Nothing here takes the hunk down again, so tests that run later in the same process load from it
// too.
void StartHunk() {
  static bool done;
  if (done) return;
  done = true;
  InitCore();
  Hunk_Create(8);
}

// Finds out by trying: it writes a one-member archive and loads it directly, which needs the core
// but no started filesystem.
bool ArchivesSupported() {
  InitCore();
  fixtures::TempDir dir;
  fixtures::writePk3(dir.file("probe.pk3"), OneMember("a.txt", "a"));
  pak_t *pak = FS_LoadZipFile(dir.file("probe.pk3").c_str(), "probe.pk3");
  if (!pak) return false;
  FS_FreePak(pak);
  return true;
}

std::vector<fixtures::Pk3Member> OneMember(const std::string &name, const std::string &data, bool deflate) {
  return {{name, data, deflate}};
}

void FsTest::SetUp() {
  InitCore();
  // Cases set the game variables; each starts from the defaults.
  Cvar_Set("com_basegame", "basex3");
  Cvar_Set("fs_basegame", "");
  Cvar_Set("fs_game", "");
  if (Cvar_FindVar("journal")) Cvar_Set("journal", "0");
  Cbuf_Init();  // restarts queue commands that an earlier case did not run
  tree.configs();
}

void FsTest::TearDown() {
  if (FS_Initialized()) FS_Shutdown();
  // Handles the engine keeps across a restart are the case's to close: report any it left.
  for (int i = 1; i < MAX_FILE_HANDLES; i++) {
    if (fsh[i].file || fsh[i].zip) {
      ADD_FAILURE() << "handle " << i << " (" << fsh[i].name << ") left open";
      // Closed after being reported, so that one leak does not fail the tests that follow.
      FS_CloseSlot(i);
    }
  }
}

void FsTest::Start(bool withSteamAndGog) {
  Cvar_Set("fs_basepath", tree.root(fixtures::Root::Base).c_str());
  Cvar_Set("fs_homepath", tree.root(fixtures::Root::Home).c_str());
  // Both variables are written even when not asked for, since they would otherwise keep the roots
  // of an earlier Start(true).
  Cvar_Set("fs_steampath", withSteamAndGog ? tree.root(fixtures::Root::Steam).c_str() : "");
  Cvar_Set("fs_gogpath", withSteamAndGog ? tree.root(fixtures::Root::Gog).c_str() : "");
  FS_InitFilesystem();
}

std::string FsTest::Short(const std::string &path) const {
  // Takes the directory above the base root as the common top: with a base of /tmp/t/base, the
  // path /tmp/t/base/basex3 becomes base/basex3. Paths elsewhere come back unchanged.
  std::string top = std::filesystem::path(tree.root(fixtures::Root::Base)).parent_path().string() + "/";
  if (path.compare(0, top.size(), top) == 0) return path.substr(top.size());
  return path;
}

std::vector<std::string> FsTest::Order() const {
  std::vector<std::string> out;
  for (searchpath_t *s = fs_searchpaths; s; s = s->next) {
    if (s->archive) {
      out.push_back("pak:" + Short(s->archive->filePath));
    } else {
      out.push_back("dir:" + Short(s->directory->fullPath));
    }
  }
  return out;
}

std::string FsTest::Read(const char *gamePath) {
  void *buffer = nullptr;
  int length = FS_ReadFile(gamePath, &buffer);
  if (length < 0) return "<missing>";
  // Built from the length, so zero bytes in the file survive.
  std::string out(static_cast<const char *>(buffer), length);
  FS_FreeFile(buffer);
  return out;
}

}  // namespace fstest
