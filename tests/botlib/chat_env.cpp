/*
 * Runs the chat code with its outside inputs under the test's control. SetUp puts its own random
 * source, command recorder and zero clock into the library's globals, and TearDown shuts down what
 * was started and puts rand back. Tests may load single chat files into the globals, or call
 * setupLibrary for the whole library, after adding the files it reads.
 */
#include "tests/botlib/chat_env.h"

#include <deque>
#include <random>

#include "botlib/aas_def.h"
#include "botlib/ai_random.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "botlib/bl_log.h"
#include "tests/botlib/bl_env.h"

namespace bltest {
namespace {

std::deque<int> draws;
std::minstd_rand seeded;
std::vector<std::string> commandList;

int NextDraw(void) {
  // Masked to 15 bits, the same range as the values given to setDraws.
  if (draws.empty()) return static_cast<int>(seeded() & 0x7FFF);
  int v = draws.front();
  draws.pop_front();
  return v;
}

void RecordCommand(int client, const char *command) { commandList.push_back(std::to_string(client) + ":" + command); }

}  // namespace

void ChatTest::SetUp() {
  StartCoreOnce();  // the log's paths are console variables
  ScriptTest::SetUp();
  draws.clear();
  // A fixed seed makes the draws after the listed ones repeat from run to run.
  seeded.seed(57);
  commandList.clear();
  botRandomSource = NextDraw;
  // Set after the base class's SetUp, so that nothing done there can replace the recorder.
  botimport.BotClientCommand = RecordCommand;
  aasworld.time = 0;
}

void ChatTest::TearDown() {
  if (botlibglobals.setup) {
    botlib_import_t import = botimport;
    // The fixture keeps no export table, so it asks for one again with the current imports.
    GetBotLibAPI(BOTLIB_API_VERSION, &import)->Export_BotLibShutdown();
  }
  BotShutdownChatAI();  // what a test loaded by hand
  BotLib_ResetSteps();
  LibVarDeAllocAll();
  Log_Shutdown();
  botRandomSource = rand;
  aasworld.time = 0;
  freeHunkBlocks();
  ScriptTest::TearDown();
}

void ChatTest::setDraws(const std::vector<int> &values) { draws.assign(values.begin(), values.end()); }
void ChatTest::setTime(float seconds) { aasworld.time = seconds; }
const std::vector<std::string> &ChatTest::commands() const { return commandList; }

botlib_export_t *ChatTest::setupLibrary() {
  // Binding with a copy of the current imports keeps the command recorder in use.
  botlib_import_t import = botimport;
  botlib_export_t *be = GetBotLibAPI(BOTLIB_API_VERSION, &import);
  botlib_steps.BotSetupWeaponAI = [] { return static_cast<int>(BOTRESULT_OK); };  // no weapon file here
  botlib_steps.BotSetupGoalAI = [] { return static_cast<int>(BOTRESULT_OK); };    // nor an item file
  EXPECT_EQ(be->Export_BotLibSetup(), BOTRESULT_OK);
  return be;
}

void ChatTest::loadSynonyms(const std::string &text) {
  addBotFile("syn.c", text);
  synonyms = BotLoadSynonyms("syn.c");
}

void ChatTest::loadRandomStrings(const std::string &text) {
  addBotFile("rnd.c", text);
  randomstrings = BotLoadRandomStrings("rnd.c");
}

void ChatTest::loadMatchTemplates(const std::string &text) {
  addBotFile("match.c", text);
  matchtemplates = BotLoadMatchTemplates("match.c");
}

}  // namespace bltest
