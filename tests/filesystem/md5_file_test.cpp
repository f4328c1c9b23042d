// MD5 digests of files read from the home and install roots, with prefixes and length limits.
#include <gtest/gtest.h>

#include <string>

#include "filesystem/filesystem.h"
#include "core/common.h"
#include "tests/fixtures/core_files.h"

namespace {

using fixtures::HexMd5;
using fixtures::Root;

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 131 + 7) & 0xff);
  return s;
}

class Md5File : public fixtures::CoreWithFiles {
 protected:
  void SetUp() override {
    tree.file(Root::Home, "keys", "abc", "abc");
    tree.file(Root::Home, "keys", "five", "12345");
    tree.file(Root::Home, "keys", "big", Pattern(5000));
    tree.file(Root::Home, "keys", "empty", "");
    tree.file(Root::Base, "keys", "baseonly", "from the base path");
    CoreWithFiles::SetUp();
  }
};

TEST_F(Md5File, DigestsWithLimitsAndPrefixes) {
  const std::string big = Pattern(5000);
  struct Case {
    const char *name;
    int length;
    const char *prefix;
    int prefixLength;
    std::string digested;
  } cases[] = {
      {"keys/abc", 0, nullptr, 0, "abc"},
      {"keys/five", 0, nullptr, 0, "12345"},
      {"keys/five", 10, nullptr, 0, "12345"},       // a limit past the end digests the file
      {"keys/big", 10, nullptr, 0, big.substr(0, 10)},
      {"keys/big", 0, nullptr, 0, big},               // read in several pieces
      {"keys/big", 4096, nullptr, 0, big.substr(0, 4096)},
      {"keys/five", 0, "salt", 0, "12345"},          // prefix length 0 adds nothing
      {"keys/five", 0, "", 4, "12345"},              // nor does an empty prefix
      {"keys/five", 0, "salt", 2, "sa12345"},
      {"keys/five", 3, "salt", 4, "salt123"},
      {"keys/baseonly", 0, nullptr, 0, "from the base path"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Com_MD5File(c.name, c.length, c.prefix, c.prefixLength), HexMd5(c.digested))
        << c.name << " " << c.length << " " << (c.prefix ? c.prefix : "(null)") << " " << c.prefixLength;
  }
  EXPECT_STREQ(Com_MD5File("keys/abc", 0, nullptr, 0), "900150983CD24FB0D6963F7D28E17F72");
}

TEST_F(Md5File, MissingOrEmptyFileGivesEmptyText) {
  EXPECT_STREQ(Com_MD5File("keys/missing", 0, nullptr, 0), "");
  EXPECT_STREQ(Com_MD5File("keys/empty", 0, "salt", 4), "");
  // The result buffer is reused: an earlier digest does not linger.
  Com_MD5File("keys/abc", 0, nullptr, 0);
  EXPECT_STREQ(Com_MD5File("keys/missing", 0, nullptr, 0), "");
}

}  // namespace
