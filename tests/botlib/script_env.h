// The script readers' test environment: the library's print service recorded and its file
// service answering from an in-memory set of files; both put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "botlib/precomp.h"

namespace bltest {

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // A file the file service serves under this game path.
  void addFile(const std::string &path, const std::string &text);
  // Everything printed, each message as "<level>:<text>".
  const std::vector<std::string> &messages() const;
  std::string allText() const;
  bool printed(const std::string &part) const;  // some message holds part
  void clearMessages();
  // Paths the readers asked to open, in order.
  const std::vector<std::string> &opened() const;

  // A source over text named "test.c".
  source_t *source(const std::string &text);
  // Every token's text a source over text gives, until PC_ReadToken gives 0; *result gets
  // whether the last read ended cleanly (no error printed).
  std::vector<std::string> tokens(const std::string &text, bool *clean = nullptr);
  std::string joined(const std::string &text, bool *clean = nullptr);  // tokens separated by ' '
};

}  // namespace bltest
