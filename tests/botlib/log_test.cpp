// The bot log under the home path.
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "botlib/bl_log.h"
#include "core/common.h"
#include "tests/botlib/bl_env.h"
#include "tests/fixtures/tempdir.h"

namespace bltest {
namespace {

class Log : public BotLibTest {
 protected:
  void SetUp() override {
    BotLibTest::SetUp();
    skipFileSetUps();
    // Writing a file makes the game folder exist. Log_Open creates no folders, as the refusal of
    // missing/dir/x.log shows.
    home.write("basex3/placeholder", "");
    Cvar_Set("fs_homepath", home.path().c_str());
    Cvar_Set("fs_game", "basex3");
  }
  void TearDown() override {
    BotLibTest::TearDown();
    // Cvars outlive the fixture, so without this a later test would still point at this test's
    // temporary folder.
    Cvar_Set("fs_homepath", "");
    Cvar_Set("fs_game", "");
  }

  fixtures::TempDir home;
};

TEST_F(Log, OpensOnlyWhileLogIsSet) {
  Log_Open("botlib.log");
  EXPECT_EQ(Log_FilePointer(), nullptr);
  EXPECT_TRUE(prints().empty());
  LibVarSet("log", "1");
  Log_Open("botlib.log");
  ASSERT_NE(Log_FilePointer(), nullptr);
  EXPECT_EQ(printedText(), "Opened log botlib.log\n");
  Log_Write("value %d", 42);
  Log_Write(" and more\n");
  EXPECT_EQ(home.read("basex3/botlib.log"), "value 42 and more\n");  // flushed at each write
  clearPrints();
  Log_Shutdown();
  EXPECT_EQ(printedText(), "Closed log botlib.log\n");
  EXPECT_EQ(Log_FilePointer(), nullptr);
  // Closed: nothing is written, a second shutdown does nothing.
  Log_Write("lost");
  clearPrints();
  Log_Close();
  EXPECT_TRUE(prints().empty());
  EXPECT_EQ(home.read("basex3/botlib.log"), "value 42 and more\n");
}

TEST_F(Log, OpenRefusals) {
  LibVarSet("log", "1");
  Log_Open("");
  Log_Open(nullptr);
  EXPECT_EQ(prints(), (std::vector<std::string>{"1:openlog <filename>\n", "1:openlog <filename>\n"}));
  clearPrints();
  Log_Open("first.log");
  Log_Open("second.log");
  // The last entry is taken because the opening of first.log has printed its own line before it.
  EXPECT_EQ(prints().back(), "3:log file first.log is already opened\n");
  // Needed before the next open, which would otherwise be refused because first.log is still open
  // and would not get as far as the missing folder.
  Log_Shutdown();
  clearPrints();
  Log_Open("missing/dir/x.log");
  EXPECT_EQ(prints(), (std::vector<std::string>{"3:can't open the log file missing/dir/x.log\n"}));
  EXPECT_EQ(Log_FilePointer(), nullptr);
}

TEST_F(Log, OpeningTruncates) {
  home.write("basex3/botlib.log", "old text that must go");
  LibVarSet("log", "1");
  Log_Open("botlib.log");
  Log_Write("new");
  Log_Shutdown();
  EXPECT_EQ(home.read("basex3/botlib.log"), "new");
}

TEST_F(Log, TimeStampedLines) {
  LibVarSet("log", "1");
  Log_Open("botlib.log");
  Log_WriteTimeStamped("first %s", "line");
  botlibglobals.time = 3725.5f;  // 1 h, 62 min, 3725 s in total
  Log_WriteTimeStamped("second");
  Log_Flush();
  // Each line holds a running count, then hours, minutes and seconds, each as a total and not a
  // remainder, then hundredths. For 3725.5 that is 3725 / 3600 = 1, 3725 / 60 = 62, 3725, and 0.5
  // * 100 = 50.
  EXPECT_EQ(home.read("basex3/botlib.log"),
            "0   00:00:00:00   first line\r\n"
            "1   01:62:3725:50   second\r\n");
  botlibglobals.time = 0;
}

TEST_F(Log, SetUpInDeveloperModeOpensTheLogAndShutdownClosesIt) {
  LibVarSet("log", "1");
  LibVarSet("bot_developer", "1");
  ASSERT_EQ(be->Export_BotLibSetup(), BOTRESULT_OK);
  // The log is open before the banner appears, yet the banner goes to the server's print alone:
  // the file checked below holds just the written line.
  EXPECT_EQ(prints(), (std::vector<std::string>{"1:Opened log botlib.log\n",
                                                "1:------- BotLib Initialization -------\n"}));
  Log_Write("during the run\n");
  EXPECT_EQ(be->Export_BotLibShutdown(), BOTRESULT_OK);
  EXPECT_EQ(Log_FilePointer(), nullptr);
  EXPECT_EQ(home.read("basex3/botlib.log"), "during the run\n");
}

TEST_F(Log, AFailedSetUpClosesTheLogItOpened) {
  LibVarSet("log", "1");
  LibVarSet("bot_developer", "1");
  // The goal step runs after the log is opened and three steps have finished, so the failure path
  // has a log to close. The cast gives the lambda the int return type of the step.
  botlib_steps.BotSetupGoalAI = [] { return static_cast<int>(BOTRESULT_ITEM_CONFIG_FAILED); };
  EXPECT_EQ(be->Export_BotLibSetup(), BOTRESULT_ITEM_CONFIG_FAILED);
  EXPECT_EQ(Log_FilePointer(), nullptr);
  // A retry opens it again without complaint.
  BotLib_ResetSteps();
  // Resetting the steps drops the earlier replacements too, so the skip has to be applied again.
  skipFileSetUps();
  clearPrints();
  EXPECT_EQ(be->Export_BotLibSetup(), BOTRESULT_OK);
  EXPECT_EQ(prints()[0], "1:Opened log botlib.log\n");
}

}  // namespace
}  // namespace bltest
