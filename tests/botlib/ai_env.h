// The AI tests' environment: the script readers' in-memory files under "botfiles/", the AI's
// tables emptied after each test, and a seeded random source.
#pragma once

#include <string>
#include <vector>

#include "botlib/ai_weight.h"
#include "tests/botlib/script_env.h"

namespace bltest {

class AITest : public ScriptTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // A file the loaders find under this name (they read from "botfiles").
  void addBotFile(const std::string &name, const std::string &text) { addFile("botfiles/" + name, text); }
  // Sets library variable "bot_reloadcharacters".
  void reloading(bool on);
  // How many times the loaders opened the file.
  int timesOpened(const std::string &name) const;
};

// An inventory of WEIGHT_INVENTORY_SIZE zeros, with slot index set to value.
std::vector<int> inventoryWith(int index = 0, int value = 0);

}  // namespace bltest
