// A started core with a generated map and the bytecode server module in its game directory,
// and the server's variables registered.
#pragma once

#include <functional>
#include <string>

#include "server/server_local.h"
#include "tests/fixtures/bspwriter.h"
#include "tests/fixtures/core_files.h"
#include "tests/fixtures/server_module.h"

// The map "test": two rooms (areas 0 and 1) joined by a doorway holding an area portal and a
// door (brush model 1), two spawn points (the second with the visibility flag SVF_NOCLIENT).
fixtures::BspScene TestMap();

class ServerTest : public fixtures::CoreWithFiles {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Spawns "test" with the module interpreted.
  void Spawn(const char *map = "test");
  // The module's trampoline: system call `trap` with up to nine arguments, from inside it.
  template <typename... Args>
  intptr_t Trap(int trap, Args... args) {
    return VM_Call(gvm, fixtures::kServerModuleTrampoline, trap, static_cast<intptr_t>(args)...);
  }
  // Host address of a module offset.
  template <typename T = char>
  T *At(int offset) {
    return reinterpret_cast<T *>(gvm->dataBase + offset);
  }
  // Puts a text or a vector into the module's scratch memory at byte `at`; gives its module address.
  int Put(const char *text, int at);
  int PutVec(float x, float y, float z, int at);
  // Makes slot n a client in the given state.
  client_t *Occupy(int n, clientState_t state);

  fixtures::ServerModuleLayout mem = fixtures::ServerModuleMemory();
};

// The 32-bit pattern of a float, as a module passes it.
int32_t Bits(float f);

// The message of the drop error fn raises; "" when it returns.
std::string DropMessage(const std::function<void()> &fn);
