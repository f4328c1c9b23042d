// Binding, set-up, shutdown and the frame operations of the export table.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "botlib/bl_log.h"
#include "tests/botlib/bl_env.h"

namespace bltest {
namespace {

// The steps of the other subsystems, recorded; a set-up answers its forced result.
std::vector<std::string> steps;
std::string failingStep;
int failingCode;
// Library variable "bot_developer" as EA_Shutdown saw it (shutdown order: before the variables go).
std::string developerAtEAShutdown;

// The name is recorded before the result is chosen, so a failing step also shows up in steps. That
// is how the tests tell a step that ran and failed from one that was not reached.
int Forced(const char *name) {
  steps.push_back(name);
  return failingStep == name ? failingCode : BOTRESULT_OK;
}

// One name makes both the function and the text it records: SETUP_STEP(AAS_Setup) defines
// Rec_AAS_Setup and records "AAS_Setup". failingStep must be spelled like the macro argument to
// match.
#define SETUP_STEP(name) \
  int Rec_##name(void) { return Forced(#name); }
#define SHUTDOWN_STEP(name) \
  void Rec_##name(void) { steps.push_back(#name); }

SETUP_STEP(AAS_Setup)
SETUP_STEP(EA_Setup)
SETUP_STEP(BotSetupWeaponAI)
SETUP_STEP(BotSetupGoalAI)
SETUP_STEP(BotSetupChatAI)
SETUP_STEP(BotSetupMoveAI)
SHUTDOWN_STEP(BotShutdownChatAI)
SHUTDOWN_STEP(BotShutdownMoveAI)
SHUTDOWN_STEP(BotShutdownGoalAI)
SHUTDOWN_STEP(BotShutdownWeaponAI)
SHUTDOWN_STEP(BotShutdownWeights)
SHUTDOWN_STEP(BotShutdownCharacters)
SHUTDOWN_STEP(AAS_Shutdown)
SHUTDOWN_STEP(PC_RemoveAllGlobalDefines)
SHUTDOWN_STEP(BotInitLevelItems)
SHUTDOWN_STEP(BotSetBrushModelTypes)

void Rec_EA_Shutdown(void) {
  steps.push_back("EA_Shutdown");
  // The text is copied into a std::string here, because the same shutdown releases the variables
  // later and a kept pointer would then dangle.
  developerAtEAShutdown = LibVarGetString("bot_developer");
}
void Rec_PC_CheckOpenSourceHandles(void) {
  // The recorded text carries the state of the setup flag at this moment. The shutdown test
  // expects the plain name, so the flag has to be cleared before the open handles are checked.
  steps.push_back(botlibglobals.setup ? "PC_CheckOpenSourceHandles(set up)" : "PC_CheckOpenSourceHandles");
}
int Rec_AAS_StartFrame(float time) {
  // Each call leaves two entries, this one with the argument and then the bare name from Forced.
  // std::to_string writes six decimals, so 2.5 is recorded as "AAS_StartFrame 2.500000".
  steps.push_back("AAS_StartFrame " + std::to_string(time));
  return Forced("AAS_StartFrame");
}
int Rec_AAS_LoadMap(const char *name) {
  steps.push_back(std::string("AAS_LoadMap ") + name);
  return Forced("AAS_LoadMap");
}
int Rec_AAS_UpdateEntity(int ent, const bot_entityupdate_t *state) {
  steps.push_back("AAS_UpdateEntity " + std::to_string(ent) + (state ? "" : " gone"));
  return Forced("AAS_UpdateEntity");
}

class Interface : public BotLibTest {
 protected:
  void SetUp() override {
    BotLibTest::SetUp();
    steps.clear();
    failingStep.clear();
    failingCode = 0;
    developerAtEAShutdown.clear();
    // The table is filled by position, so this order has to follow the member order of
    // botlib_steps. Two swapped entries with the same signature would still compile, and the tests
    // would then see a wrong name. The last entry is the library's real clock, not a recorder.
    botlib_steps = {
        Rec_AAS_Setup,          Rec_EA_Setup,           Rec_BotSetupWeaponAI,  Rec_BotSetupGoalAI,
        Rec_BotSetupChatAI,     Rec_BotSetupMoveAI,     Rec_BotShutdownChatAI, Rec_BotShutdownMoveAI,
        Rec_BotShutdownGoalAI,  Rec_BotShutdownWeaponAI, Rec_BotShutdownWeights, Rec_BotShutdownCharacters,
        Rec_AAS_Shutdown,       Rec_EA_Shutdown,        Rec_PC_RemoveAllGlobalDefines,
        Rec_PC_CheckOpenSourceHandles, Rec_AAS_StartFrame, Rec_AAS_LoadMap, Rec_BotInitLevelItems,
        Rec_BotSetBrushModelTypes, Rec_AAS_UpdateEntity, BotLib_ProcessMilliseconds,
    };
  }

  // Brings the library up, then drops what set-up recorded and printed, so a test compares only
  // the effects of its own calls. Variables that set-up reads have to be set before this call.
  void setupOk() {
    ASSERT_EQ(be->Export_BotLibSetup(), BOTRESULT_OK);
    steps.clear();
    clearPrints();
  }
};

const std::vector<std::string> kSetupOrder = {"AAS_Setup",      "EA_Setup",       "BotSetupWeaponAI",
                                              "BotSetupGoalAI", "BotSetupChatAI", "BotSetupMoveAI"};

TEST_F(Interface, VersionOtherThanTwoIsRefusedThroughTheCallersPrint) {
  for (int version : {1, 3, 0, -2}) {
    clearPrints();
    botlib_import_t import = fakeImport();
    EXPECT_EQ(GetBotLibAPI(version, &import), nullptr) << version;
    ASSERT_EQ(prints().size(), 1u);
    // prints() puts the print type and a colon before the text, so the refusal of version 3 starts
    // with "3:" and ends with "expected 2, got 3" and a newline. printedText() gives the text
    // alone.
    EXPECT_EQ(prints()[0], "3:Mismatched BOTLIB_API_VERSION: expected 2, got " + std::to_string(version) + "\n");
  }
  // Binding again with 2 refills the same table.
  botlib_import_t import = fakeImport();
  botlib_export_t *again = GetBotLibAPI(BOTLIB_API_VERSION, &import);
  EXPECT_EQ(again, be);
  EXPECT_NE(again->Export_BotLibSetup, nullptr);
  // No table to copy: nothing to print through, so null quietly.
  EXPECT_EQ(GetBotLibAPI(BOTLIB_API_VERSION, nullptr), nullptr);
}

TEST_F(Interface, EverySlotIsFilled) {
  // The table is read as 134 pointer-sized words in a row, so no slot has to be named. The count
  // has to follow the table: slots added beyond it would go unchecked.
  for (int i = 0; i < 134; i++) {
    uintptr_t slot;
    memcpy(&slot, reinterpret_cast<const char *>(be) + i * sizeof(void *), sizeof(slot));
    EXPECT_NE(slot, 0u) << "slot " << i;
  }
  // Slots whose subsystems do not exist yet answer 0 and leave outputs alone.
  bot_goal_t goal;
  // The 0x5A pattern makes a write to the goal visible; with a zeroed goal, an output that was
  // cleared would look untouched.
  memset(&goal, 0x5A, sizeof(goal));
  EXPECT_EQ(be->BotGetTopGoal(1, &goal), 0);
  EXPECT_EQ(reinterpret_cast<unsigned char *>(&goal)[0], 0x5A);
  EXPECT_EQ(be->AAS_Time(), 0.0f);
  EXPECT_EQ(be->BotExportTest(7, nullptr, vec3_origin, vec3_origin), 0);
}

TEST_F(Interface, GuardedOperationsBeforeSetUp) {
  struct Case {
    const char *name;
    int (*call)(botlib_export_t *);
  };
  // The name is the one the message prints, which can differ from the slot's:
  // Export_BotLibStartFrame reports itself as BotStartFrame. Lambdas without captures convert to
  // plain function pointers, so calls with different parameters fit one table.
  const Case cases[] = {
      {"BotLibShutdown", [](botlib_export_t *e) { return e->Export_BotLibShutdown(); }},
      {"BotStartFrame", [](botlib_export_t *e) { return e->Export_BotLibStartFrame(1.5f); }},
      {"BotLoadMap", [](botlib_export_t *e) { return e->Export_BotLibLoadMap("q1"); }},
      {"BotUpdateEntity", [](botlib_export_t *e) { return e->Export_BotLibUpdateEntity(0, nullptr); }},
  };
  for (const Case &c : cases) {
    clearPrints();
    EXPECT_EQ(c.call(be), BOTRESULT_NOT_SET_UP) << c.name;
    ASSERT_EQ(prints().size(), 1u) << c.name;
    EXPECT_EQ(prints()[0], std::string("3:") + c.name + ": bot library used before being setup\n");
  }
  EXPECT_TRUE(steps.empty());
}

TEST_F(Interface, SetUpRunsTheStepsInOrderAndPrintsTheBanner) {
  LibVarSet("maxclients", "16");
  EXPECT_EQ(be->Export_BotLibSetup(), BOTRESULT_OK);
  EXPECT_EQ(steps, kSetupOrder);
  EXPECT_EQ(printedText(), "------- BotLib Initialization -------\n");
  EXPECT_EQ(botlibglobals.setup, 1);
  EXPECT_EQ(botlibglobals.maxclients, 16);
  EXPECT_EQ(botlibglobals.maxentities, 1024);  // the default, created by the read
  EXPECT_STREQ(LibVarGetString("maxentities"), "1024");
  EXPECT_EQ(botDeveloper, 0);
  EXPECT_EQ(LibVarGet("bot_developer"), nullptr);  // read without being created
}

TEST_F(Interface, AFailedStepGivesItsCodeAndTakesDownWhatFinished) {
  struct Case {
    const char *step;
    int code;
    std::vector<std::string> expected;
  };
  // The expected list is the whole record: the steps up to and including the failing one, then the
  // shutdowns of those that finished, newest first. When chat fails, goal, weapon, EA and AAS go
  // down in that order, but not chat itself. The plain 99 shows that a code is passed on as it is.
  const Case cases[] = {
      {"AAS_Setup", BOTRESULT_AAS_OPEN_FAILED, {"AAS_Setup"}},
      {"EA_Setup", 99, {"AAS_Setup", "EA_Setup", "AAS_Shutdown"}},
      {"BotSetupWeaponAI",
       BOTRESULT_WEAPON_CONFIG_FAILED,
       {"AAS_Setup", "EA_Setup", "BotSetupWeaponAI", "EA_Shutdown", "AAS_Shutdown"}},
      {"BotSetupChatAI",
       BOTRESULT_CHAT_FAILED,
       {"AAS_Setup", "EA_Setup", "BotSetupWeaponAI", "BotSetupGoalAI", "BotSetupChatAI", "BotShutdownGoalAI",
        "BotShutdownWeaponAI", "EA_Shutdown", "AAS_Shutdown"}},
      {"BotSetupMoveAI",
       BOTRESULT_ITEM_CONFIG_FAILED,
       {"AAS_Setup", "EA_Setup", "BotSetupWeaponAI", "BotSetupGoalAI", "BotSetupChatAI", "BotSetupMoveAI",
        "BotShutdownChatAI", "BotShutdownGoalAI", "BotShutdownWeaponAI", "EA_Shutdown", "AAS_Shutdown"}},
  };
  for (const Case &c : cases) {
    steps.clear();
    failingStep = c.step;
    failingCode = c.code;
    EXPECT_EQ(be->Export_BotLibSetup(), c.code) << c.step;
    EXPECT_EQ(steps, c.expected) << c.step;
    // The next case depends on this flag being 0. A library still marked as set up would be taken
    // down first, and those shutdowns would appear ahead of the expected steps.
    EXPECT_EQ(botlibglobals.setup, 0) << c.step;
    // Not set up: the frame is refused.
    EXPECT_EQ(be->Export_BotLibStartFrame(0.1f), BOTRESULT_NOT_SET_UP) << c.step;
    EXPECT_EQ(be->Export_BotLibShutdown(), BOTRESULT_NOT_SET_UP) << c.step;
  }
  // A retry once the step works builds everything from the start.
  steps.clear();
  failingStep.clear();
  EXPECT_EQ(be->Export_BotLibSetup(), BOTRESULT_OK);
  EXPECT_EQ(steps, kSetupOrder);
}

TEST_F(Interface, ShutdownOrderAndWhatItClears) {
  setupOk();
  LibVarSet("bot_developer", "0");
  LibVarSet("basegame", "basex3");
  EXPECT_EQ(be->Export_BotLibShutdown(), BOTRESULT_OK);
  // A full shutdown has its own fixed order and is not the reverse of set-up: chat goes before
  // move, and AAS before EA, while after a failed step EA goes before AAS. Weights and characters
  // have no set-up step but are released here.
  const std::vector<std::string> expected = {
      "BotShutdownChatAI",   "BotShutdownMoveAI",     "BotShutdownGoalAI", "BotShutdownWeaponAI",
      "BotShutdownWeights",  "BotShutdownCharacters", "AAS_Shutdown",      "EA_Shutdown",
      "PC_RemoveAllGlobalDefines", "PC_CheckOpenSourceHandles"};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(developerAtEAShutdown, "0");           // variables still there for the AI's shutdown
  EXPECT_EQ(LibVarGet("basegame"), nullptr);       // and gone afterwards, the server's included
  EXPECT_EQ(botlibglobals.setup, 0);
  // Counts the library's heap blocks still in use. Zero means that the records, names and texts of
  // the variables are gone, both those set here and those created by set-up's own reads.
  EXPECT_EQ(liveHeapBlocks(), 0);
  clearPrints();
  EXPECT_EQ(be->Export_BotLibShutdown(), BOTRESULT_NOT_SET_UP);
}

TEST_F(Interface, SetUpWhileSetUpTakesTheFirstDownFirst) {
  setupOk();
  LibVarSet("basegame", "basex3");
  EXPECT_EQ(be->Export_BotLibSetup(), BOTRESULT_OK);
  // PC_RemoveAllGlobalDefines and PC_CheckOpenSourceHandles are not in this list, as they belong
  // to the full shutdown. That one also releases the variables, which must survive here because
  // the second set-up reads them again.
  std::vector<std::string> expected = {"BotShutdownChatAI",   "BotShutdownMoveAI",     "BotShutdownGoalAI",
                                       "BotShutdownWeaponAI", "BotShutdownWeights",    "BotShutdownCharacters",
                                       "AAS_Shutdown",        "EA_Shutdown"};
  expected.insert(expected.end(), kSetupOrder.begin(), kSetupOrder.end());
  EXPECT_EQ(steps, expected);
  EXPECT_STREQ(LibVarGetString("basegame"), "basex3");  // the variables stay
}

TEST_F(Interface, StartFrameReachesNavigation) {
  setupOk();
  failingStep = "AAS_StartFrame";
  failingCode = 7;
  EXPECT_EQ(be->Export_BotLibStartFrame(2.5f), 7);
  EXPECT_EQ(steps, (std::vector<std::string>{"AAS_StartFrame 2.500000", "AAS_StartFrame"}));
}

TEST_F(Interface, MapLoad) {
  setupOk();
  EXPECT_EQ(be->Export_BotLibLoadMap("testmap"), BOTRESULT_OK);
  EXPECT_EQ(steps, (std::vector<std::string>{"AAS_LoadMap testmap", "AAS_LoadMap", "BotInitLevelItems",
                                             "BotSetBrushModelTypes"}));
  EXPECT_EQ(printedText(), "------------ Map Loading ------------\n-------------------------------------\n");

  // A navigation failure is given back at once: no items, no closing line.
  steps.clear();
  clearPrints();
  failingStep = "AAS_LoadMap";
  failingCode = BOTRESULT_AAS_OPEN_FAILED;
  EXPECT_EQ(be->Export_BotLibLoadMap("nomap"), BOTRESULT_AAS_OPEN_FAILED);
  EXPECT_EQ(steps, (std::vector<std::string>{"AAS_LoadMap nomap", "AAS_LoadMap"}));
  EXPECT_EQ(printedText(), "------------ Map Loading ------------\n");
}

TEST_F(Interface, EntityNumbers) {
  // Set-up copies this limit into botlibglobals, so it has to be set first. With 64 the valid
  // numbers are 0 to 63.
  LibVarSet("maxentities", "64");
  setupOk();
  bot_entityupdate_t state{};
  struct Case {
    int ent;
    int result;
  };
  // Both ends are tried from each side: 0 and 63 pass, -1 and 64 do not. INT32_MIN checks that the
  // lower test also holds for the most negative int.
  const Case cases[] = {{-1, BOTRESULT_INVALID_ENTITY}, {64, BOTRESULT_INVALID_ENTITY}, {63, BOTRESULT_OK},
                        {0, BOTRESULT_OK}, {INT32_MIN, BOTRESULT_INVALID_ENTITY}};
  for (const Case &c : cases) {
    steps.clear();
    clearPrints();
    EXPECT_EQ(be->Export_BotLibUpdateEntity(c.ent, &state), c.result) << c.ent;
    if (c.result == BOTRESULT_INVALID_ENTITY) {
      EXPECT_TRUE(steps.empty());
      EXPECT_EQ(printedText(),
                "BotUpdateEntity: invalid entity number " + std::to_string(c.ent) + ", [0, 63]\n");
      EXPECT_EQ(prints()[0][0], '3');
    } else {
      EXPECT_EQ(steps, (std::vector<std::string>{"AAS_UpdateEntity " + std::to_string(c.ent), "AAS_UpdateEntity"}));
    }
  }
  // A null record (the entity is gone) reaches navigation.
  steps.clear();
  EXPECT_EQ(be->Export_BotLibUpdateEntity(5, nullptr), BOTRESULT_OK);
  EXPECT_EQ(steps[0], "AAS_UpdateEntity 5 gone");
}

TEST_F(Interface, ClientNumbers) {
  LibVarSet("maxclients", "8");
  setupOk();
  EXPECT_EQ(ValidClientNumber(7, "Test"), 1);
  EXPECT_EQ(ValidClientNumber(0, "Test"), 1);
  EXPECT_TRUE(prints().empty());
  EXPECT_EQ(ValidClientNumber(8, "Test"), 0);
  EXPECT_EQ(printedText(), "Test: invalid client number 8, [0, 7]\n");
}

TEST_F(Interface, HugeOrMalformedCountsStayInRange) {
  // Twenty digits are far beyond an int, and converting such a float to int is undefined in C++,
  // so the value has to be limited to INT32_MAX before the cast.
  LibVarSet("maxentities", "99999999999999999999");
  // The number conversion accepts no minus sign and gives 0 for "-4", so the count ends up as 0
  // and not negative.
  LibVarSet("maxclients", "-4");
  setupOk();
  EXPECT_EQ(botlibglobals.maxentities, INT32_MAX);
  EXPECT_EQ(botlibglobals.maxclients, 0);
}

TEST_F(Interface, LibraryVariablesThroughTheTable) {
  EXPECT_EQ(be->Export_BotLibVarSet("Basegame", "basex3"), 0);
  char buf[16];
  EXPECT_EQ(be->Export_BotLibVarGet("basegame", buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "basex3");
  // Cut to the buffer, always terminated.
  EXPECT_EQ(be->Export_BotLibVarGet("basegame", buf, 4), 0);
  // Size 4 leaves room for three characters and the terminator, so "basex3" is cut to "bas".
  EXPECT_STREQ(buf, "bas");
  // Missing: empty, and nothing is created.
  char one[1] = {'x'};
  // A buffer of one byte has room for the terminator alone; the 'x' must be overwritten even
  // though the variable is missing.
  EXPECT_EQ(be->Export_BotLibVarGet("nosuchvar", one, 1), 0);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(LibVarGet("nosuchvar"), nullptr);
  // A size below 1 writes nothing.
  buf[0] = 'z';
  EXPECT_EQ(be->Export_BotLibVarGet("basegame", buf, 0), 0);
  EXPECT_EQ(be->Export_BotLibVarGet("basegame", buf, -5), 0);
  EXPECT_EQ(buf[0], 'z');
}

TEST_F(Interface, DeveloperModeOpensNoLogWhileLogIsOff) {
  LibVarSet("bot_developer", "1.7");
  EXPECT_EQ(be->Export_BotLibSetup(), BOTRESULT_OK);
  // The value 1.7 is cut to 1, not rounded to 2.
  EXPECT_EQ(botDeveloper, 1);
  // Developer mode asks for the log, but the variable "log" is not set, so the open does nothing
  // and prints nothing.
  EXPECT_EQ(Log_FilePointer(), nullptr);
  EXPECT_EQ(printedText(), "------- BotLib Initialization -------\n");  // nothing about the log
}

TEST_F(Interface, ProcessClockNeverGoesBack) {
  int first = BotLib_ProcessMilliseconds();
  int second = BotLib_ProcessMilliseconds();
  EXPECT_GE(first, 0);
  // Equal is allowed, since both calls can fall within the same millisecond.
  EXPECT_GE(second, first);
}

}  // namespace
}  // namespace bltest
