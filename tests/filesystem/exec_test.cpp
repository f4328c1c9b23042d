// The command system's configuration files go through the filesystem: exec reads along the
// search path (archives included), configuration writing lands under the home path.
#include "tests/filesystem/fs_env.h"

#include "core/cmd.h"
#include "engine/config.h"
#include "core/cvar.h"

namespace {

using fixtures::Root;

class FsExec : public fstest::FsTest {};

TEST_F(FsExec, ExecReadsFromDirectoriesAndArchives) {
  bool archives = fstest::ArchivesSupported();
  tree.file(Root::Base, "basex3", "loose.cfg", "set fromLoose 7\n");
  tree.pk3(Root::Base, "basex3", "cfgs.pk3", fstest::OneMember("packed.cfg", "set fromPak 9\n", true));
  Start();
  Cbuf_ExecuteText(EXEC_NOW, "exec loose.cfg");
  Cbuf_Execute();  // exec inserts the file into the buffer
  EXPECT_EQ(Cvar_VariableIntegerValue("fromLoose"), 7);
  Cbuf_ExecuteText(EXEC_NOW, "exec packed.cfg");
  Cbuf_Execute();
  EXPECT_EQ(Cvar_VariableIntegerValue("fromPak"), archives ? 9 : 0);
  EXPECT_EQ(FS_LoadStack(), 0);
}

// Files that run each other would hang the engine: the run stops after a bounded number.
TEST_F(FsExec, FilesThatRunEachOtherStop) {
  tree.file(Root::Base, "basex3", "ping.cfg", "exec pong\n");
  tree.file(Root::Base, "basex3", "pong.cfg", "exec ping\n");
  Start();
  Cbuf_AddText("exec ping\nset afterLoop 1\n");
  Cbuf_Execute();
  EXPECT_EQ(Cvar_VariableIntegerValue("afterLoop"), 1);
  EXPECT_EQ(cmd_text.cursize, 0);
  EXPECT_EQ(FS_LoadStack(), 0);
}

TEST_F(FsExec, ConfigurationIsWrittenUnderTheHomePath) {
  Start();
  Cvar_Get("archivedSetting", "5", CVAR_ARCHIVE);
  EXPECT_TRUE(Com_WriteConfigToFile("mine.cfg"));
  std::string written = Read("mine.cfg");
  EXPECT_NE(written.find("archivedSetting"), std::string::npos) << written;
  EXPECT_TRUE(FS_FileExists("mine.cfg"));
}

}  // namespace
