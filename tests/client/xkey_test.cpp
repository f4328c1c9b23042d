// The identity key file and the player identifier derived from it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "client/client.h"
#include "core/common.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/core_files.h"

namespace {

class XKey : public fixtures::CoreWithFiles {
 protected:
  void SetUp() override {
    CoreWithFiles::SetUp();
    Cvar_Get("cl_guid", "", CVAR_USERINFO | CVAR_ROM);
  }
  std::string keyPath() const { return tree.root(fixtures::Root::Home) + "/xkey"; }
  std::string readKey() const {
    std::ifstream in(keyPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void writeKey(const std::string &data) const {
    std::ofstream out(keyPath(), std::ios::binary | std::ios::trunc);
    out << data;
  }
  std::string generate() {
    fixtures::PrintCapture capture;
    CL_GenerateXKey();
    return capture.text();
  }
};

}  // namespace

// A missing or wrong-sized key is rebuilt with the messages saying which; a whole one is kept.
TEST_F(XKey, BuiltWhenMissingOrWrongSizeAndKeptWhenWhole) {
  struct Case {
    const char *name;
    int existing;  // -1: no file
    const char *sizeMessage;
  };
  const Case cases[] = {
      {"missing", -1, nullptr},
      {"empty", 0, nullptr},
      {"short", 100, "XKEY file size != 2048, regenerating\n"},
      {"long", 4096, "XKEY file size != 2048, regenerating\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(keyPath().c_str());
    if (c.existing >= 0) writeKey(std::string(c.existing, 'k'));
    std::string printed = generate();
    EXPECT_EQ(printed.find("XKEY file size") != std::string::npos, c.sizeMessage != nullptr) << printed;
    if (c.sizeMessage) {
      EXPECT_NE(printed.find(c.sizeMessage), std::string::npos) << printed;
    }
    EXPECT_NE(printed.find("XKEY building random string\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("XKEY generated\n"), std::string::npos) << printed;
    std::string key = readKey();
    ASSERT_EQ(key.size(), 2048u);
    EXPECT_NE(key, std::string(2048, 'k'));
    EXPECT_NE(key, std::string(2048, '\0'));
    struct stat st;
    ASSERT_EQ(stat(keyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string again = generate();
    EXPECT_EQ(again, "XKEY found.\n");
    EXPECT_EQ(readKey(), key);
  }
}

// An existing key file readable by others is narrowed to its owner when it is rewritten.
TEST_F(XKey, RewrittenKeyIsOwnerOnly) {
  writeKey("short");
  ASSERT_EQ(chmod(keyPath().c_str(), 0644), 0);
  generate();
  struct stat st;
  ASSERT_EQ(stat(keyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// cl_guid is the MD5 of the prefix and the key; empty without a whole key.
TEST_F(XKey, GuidIsDigestOfPrefixAndKey) {
  generate();
  std::string key = readKey();
  CL_UpdateGUID(nullptr, 0);
  std::string plain = Cvar_VariableString("cl_guid");
  EXPECT_EQ(plain, fixtures::HexMd5(key));
  EXPECT_EQ(plain.size(), 32u);

  CL_UpdateGUID("127.0.0.1:27960", 15);
  std::string first = Cvar_VariableString("cl_guid");
  CL_UpdateGUID("127.0.0.2:27960", 15);
  std::string second = Cvar_VariableString("cl_guid");
  EXPECT_EQ(first, fixtures::HexMd5("127.0.0.1:27960" + key));
  EXPECT_EQ(second, fixtures::HexMd5("127.0.0.2:27960" + key));
  EXPECT_NE(first, second);
  EXPECT_NE(first, plain);

  writeKey(std::string(100, 'x'));
  CL_UpdateGUID(nullptr, 0);
  EXPECT_STREQ(Cvar_VariableString("cl_guid"), "");
  std::remove(keyPath().c_str());
  CL_UpdateGUID(nullptr, 0);
  EXPECT_STREQ(Cvar_VariableString("cl_guid"), "");
}

// A home path where the key cannot be written leaves no key and no identifier.
TEST_F(XKey, UnwritableHomeLeavesNoKey) {
  std::remove(keyPath().c_str());
  ASSERT_EQ(mkdir(keyPath().c_str(), 0700), 0);  // a directory in the file's place
  std::string printed = generate();
  EXPECT_NE(printed.find("XKEY could not open xkey for write\n"), std::string::npos) << printed;
  CL_UpdateGUID(nullptr, 0);
  EXPECT_STREQ(Cvar_VariableString("cl_guid"), "");
  rmdir(keyPath().c_str());
}
