// The client tests with the bytecode client game and menu modules: what they print is kept
// line by line, and the trampoline entry makes any system call with chosen words.
#pragma once

#include <string>
#include <vector>

#include "tests/client/client_env.h"
#include "vm/vm.h"

namespace cltest {

class ModuleTest : public ClientTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Printed lines since the last call that start with prefix (e.g. "cgame: ").
  std::vector<std::string> lines(const std::string &prefix);
  // Puts the configuration strings into cl.gameState.
  void setConfigStrings(const std::vector<std::pair<int, std::string>> &strings);
  // Starts the client game module as a new level does (state CONNECTED, then loading).
  void startCgame();
  // System call `trap` of the module with the argument words, through its trampoline.
  intptr_t trap(vm_t *vm, int number, std::vector<int32_t> words);
  // The module's scratch room: an image offset, and the engine's pointer to it.
  static int scratch();
  static char *scratchPtr(vm_t *vm);
  // Size of the module's data image.
  static int imageSize(vm_t *vm);
  // A new snapshot in the ring: message number, server time and entity count.
  void addSnapshot(int messageNum, int serverTime, int numEntities, int serverCommandNum = 0);
  // The drop error of running f, "" when none.
  template <typename F>
  std::string dropError(F f) {
    try {
      f();
    } catch (const ComErrorUnwind &) {
      return com_errorMessage;
    }
    return "";
  }
};

}  // namespace cltest
