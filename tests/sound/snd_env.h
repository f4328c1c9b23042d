// Shared set-up of the sound tests: the core services, a game tree with the filesystem on it,
// a clock the test moves by hand, and what is printed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sound/snd_local.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/gametree.h"

namespace sndtest {

// Memory, variables, commands and the hand clock, once per process.
void InitCore();

// The clock of the core and of sound: set and moved only by the test.
void SetClockMs(int64_t ms);
void AdvanceClockMs(int64_t ms);

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a file under basex3 in the base root.
  void File(const std::string &gamePath, const std::string &contents) const;
  // Writes an archive under basex3 in the base root.
  void Pak(const std::string &name, const std::vector<fixtures::Pk3Member> &members) const;
  // Starts the filesystem on the tree (once per test).
  void StartFs();

  fixtures::GameTree tree;
};

}  // namespace sndtest
