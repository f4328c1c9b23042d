// The chat AI's test environment: the script readers' in-memory files under "botfiles", a
// fixed or seeded random source, a test clock (the library time) and the client commands the
// library issues; optionally the whole library set up through its export table.
#pragma once

#include <string>
#include <vector>

#include "botlib/ai_chat.h"
#include "tests/botlib/script_env.h"

namespace bltest {

class ChatTest : public ScriptTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  void addBotFile(const std::string &name, const std::string &text) { addFile("botfiles/" + name, text); }
  // The next draws' 15-bit values (0 to 32767) in order; after them a seeded generator.
  void setDraws(const std::vector<int> &values);
  void setTime(float seconds);
  // Client commands as "<client>:<command>", in order.
  const std::vector<std::string> &commands() const;
  // Binds the library to this environment and runs its set-up (chat files load from what was
  // added; the weapon set-up, which needs its file, is left out); the export table.
  botlib_export_t *setupLibrary();
  // The synonym, random string and match template files loaded from text into their globals.
  void loadSynonyms(const std::string &text);
  void loadRandomStrings(const std::string &text);
  void loadMatchTemplates(const std::string &text);
};

}  // namespace bltest
