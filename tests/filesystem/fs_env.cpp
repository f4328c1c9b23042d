#include "tests/filesystem/fs_env.h"

#include <filesystem>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/memory.h"
#include "tests/fixtures/clock.h"

namespace fstest {

void InitCore() {
  static bool done;
  if (done) return;
  done = true;
  fixtures::useSteppingClock();  // tests raise many drop errors: never a quick run of them
  Com_InitSmallZoneMemory();
  Cvar_Init();
  Cbuf_Init();
  Com_InitZoneMemory();
  Cmd_Init();
  Cvar_Get("com_basegame", "basex3", CVAR_INIT);
  Cvar_Get("com_protocol", "71", CVAR_INIT);
  Cvar_Get("com_legacyprotocol", "68", CVAR_INIT);
}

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
  tree.configs();
}

void FsTest::TearDown() {
  if (FS_Initialized()) FS_Shutdown();
}

void FsTest::Start(bool withSteamAndGog) {
  Cvar_Set("fs_basepath", tree.root(fixtures::Root::Base).c_str());
  Cvar_Set("fs_homepath", tree.root(fixtures::Root::Home).c_str());
  Cvar_Set("fs_steampath", withSteamAndGog ? tree.root(fixtures::Root::Steam).c_str() : "");
  Cvar_Set("fs_gogpath", withSteamAndGog ? tree.root(fixtures::Root::Gog).c_str() : "");
  FS_InitFilesystem();
}

std::string FsTest::Short(const std::string &path) const {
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
  std::string out(static_cast<const char *>(buffer), length);
  FS_FreeFile(buffer);
  return out;
}

}  // namespace fstest
