/*
 * Runs the program with each version flag alone and matches its whole output, allowing a
 * Sys_SetFloatEnv notice before and after the version line.
 */
#include <gtest/gtest.h>

#include <regex>

#include "tests/fixtures/tempdir.h"

TEST(Version, SoleArgumentPrintsVersionAndExits) {
  for (const char *flag : {"--version", "-v"}) {
    fixtures::ProgramResult r = fixtures::runVdl(flag);
    EXPECT_EQ(r.exitCode, 0) << flag;
    EXPECT_TRUE(std::regex_match(r.output, std::regex(R"((Sys_SetFloatEnv missing\n)?vdl 1\.36 client \([A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}\)\n(Sys_SetFloatEnv missing\n)?)")))
        << flag << ": " << r.output;
  }
}
