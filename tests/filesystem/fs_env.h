// Shared set-up of the filesystem tests: the core services the filesystem needs, a temporary
// installation, and the start of the filesystem on it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/common.h"
#include "filesystem/fs_local.h"
#include "tests/fixtures/gametree.h"

namespace fstest {

// Starts memory, console variables and commands once per test process.
void InitCore();

// Creates a small hunk once per test process (until then temporary loads come from the zone).
void StartHunk();

// Whether this build opens archives (builds without zlib and minizip do not).
bool ArchivesSupported();

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Points the roots at the tree (Steam and GOG only when asked) and runs FS_InitFilesystem.
  void Start(bool withSteamAndGog = false);
  // The search path as printable names: "dir:<root>/<game>" or "pak:<file name>".
  std::vector<std::string> Order() const;
  // Short name of a path below the tree's temporary directory.
  std::string Short(const std::string &path) const;
  // Contents of a whole file along the search path; "<missing>" when not found.
  std::string Read(const char *gamePath);

  fixtures::GameTree tree;
};

// A tiny archive with one member of the given contents.
std::vector<fixtures::Pk3Member> OneMember(const std::string &name, const std::string &data, bool deflate = false);

}  // namespace fstest

#define REQUIRE_ARCHIVES()                                                 \
  do {                                                                     \
    if (!fstest::ArchivesSupported()) GTEST_SKIP() << "no archive support"; \
  } while (0)
