// End-to-end runs of the vdl executable on generated game trees: start-up, commands, frames,
// errors and quit.
#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/gametree.h"
#include "tests/fixtures/tempdir.h"

namespace {

using fixtures::Root;

// Position of what in text at or after from; npos when missing.
size_t Find(const std::string &text, const std::string &what, size_t from = 0) { return text.find(what, from); }

class VdlProcess : public ::testing::Test {
 protected:
  fixtures::GameTree tree;

  void SetUp() override {
    tree.file(Root::Base, "basex3", "default.cfg", "echo default.cfg ran\n");
    tree.file(Root::Base, "basex3", "x3config.cfg", "echo x3config.cfg ran\n");
    tree.file(Root::Base, "basex3", "autoexec.cfg", "echo autoexec.cfg ran\n");
  }

  // A dedicated run on the tree, its socket on the loopback address only.
  fixtures::ProgramResult Run(const std::string &commands) {
    std::string args = "+set fs_basepath '" + tree.root(Root::Base) + "' +set fs_homepath '" +
                       tree.root(Root::Home) + "' +set net_ip 127.0.0.1 +set dedicated 1 " + commands;
    return fixtures::runVdl(args, tree.root(Root::Home));
  }
};

TEST(VdlVersion, SoleArgumentPrintsTheVersion) {
  for (const char *arg : {"--version", "-v"}) {
    fixtures::ProgramResult r = fixtures::runVdl(arg);
    EXPECT_EQ(r.exitCode, 0) << arg;
    EXPECT_NE(Find(r.output, "vdl 1.36 client ("), std::string::npos) << r.output;
    EXPECT_EQ(Find(r.output, "Common Initialization"), std::string::npos) << r.output;
  }
}

TEST_F(VdlProcess, VersionAmongOtherArgumentsStartsTheEngine) {
  fixtures::ProgramResult r = Run("--version +quit");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Find(r.output, "--- Common Initialization Complete ---"), std::string::npos) << r.output;
}

TEST_F(VdlProcess, FramesArePacedByTheServer) {
  // Without a server frame rate the dedicated frames are 1 ms apart: 200 waits take a while
  // but finish well within the test's limit.
  fixtures::ProgramResult r = Run("+wait 200 +echo after the frames +quit");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(Find(r.output, "after the frames"), std::string::npos) << r.output;
}

TEST_F(VdlProcess, DropErrorIsRecoveredAtTheNextFrame) {
  fixtures::ProgramResult r = Run("+set developer 1 +error x +wait 2 +echo still running +quit");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  size_t e = Find(r.output, "Testing drop error");
  ASSERT_NE(e, std::string::npos) << r.output;
  EXPECT_NE(Find(r.output, "still running", e), std::string::npos) << r.output;
}

TEST_F(VdlProcess, FatalErrorEndsWithItsExitCode) {
  fixtures::ProgramResult r = Run("+set developer 1 +error +echo never +quit");
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_NE(Find(r.output, "Testing fatal error"), std::string::npos) << r.output;
  EXPECT_EQ(Find(r.output, "never"), std::string::npos) << r.output;
}

TEST_F(VdlProcess, ErrorCommandNeedsDeveloperAtStart) {
  fixtures::ProgramResult r = Run("+error +quit");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Find(r.output, "Testing fatal error"), std::string::npos) << r.output;
}


}  // namespace
