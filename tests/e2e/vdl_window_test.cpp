// The vdl executable starts its renderer through the client: the window (on the X server in
// media builds, none without), the gfxinfo report, empty frames, the window gone at quit.
#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/gametree.h"
#include "tests/fixtures/tempdir.h"

namespace {

using fixtures::Root;

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(VdlWindow, RendererOpensReportsRunsFramesAndCloses) {
#if VDL_TEST_MEDIA
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
#endif
  fixtures::GameTree tree;
  tree.file(Root::Base, "basex3", "default.cfg", "\n");
  std::string args = "+set fs_basepath '" + tree.root(Root::Base) + "' +set fs_homepath '" + tree.root(Root::Home) +
                     "' +set net_ip 127.0.0.1 +set dedicated 1 +set r_fullscreen 0 +set r_mode 3 "
                     "+set r_ignorehwgamma 1 +set com_speeds 1 +gfxinfo +wait 5 +quit";
  fixtures::ProgramResult r = fixtures::runVdl(args, tree.root(Root::Home));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Count(r.output, "----- Initializing Renderer ----\n"), 1u) << r.output;
  EXPECT_EQ(Count(r.output, "----- finished R_Init -----\n"), 1u) << r.output;
#if VDL_TEST_MEDIA
  EXPECT_NE(r.output.find("Using 24 color bits, 24 depth, 8 stencil display.\n"), std::string::npos) << r.output;
#else
  EXPECT_NE(r.output.find("GL_RENDERER: no window\n"), std::string::npos) << r.output;
#endif
  // Once at the start, once for the command.
  EXPECT_EQ(Count(r.output, "\nPIXELFORMAT: color(24-bits) Z(24-bit) stencil(8-bits)\n"), 2u) << r.output;
  EXPECT_EQ(Count(r.output, "MODE: 3, 640 x 480 windowed hz:N/A\n"), 2u) << r.output;
  EXPECT_GE(Count(r.output, "frame:"), 2u) << r.output;
  size_t shutdown = r.output.find("RE_Shutdown( 1 )\n");
  ASSERT_NE(shutdown, std::string::npos) << r.output;
  EXPECT_GT(shutdown, r.output.rfind("frame:"));
}

}  // namespace
