// Secret variables: masked in the listings and empty to the game modules.
#include <gtest/gtest.h>

#include "core/common.h"
#include "tests/fixtures/console.h"

using fixtures::RunCommands;

namespace {

// Checks that a variable flagged as secret shows its text to the engine but not in listings or to
// game modules. The text is set through the engine's own setter, then read through the list
// commands, a module's copy and the Safe getters, with a plain variable as the contrast.
TEST(CvarSecret, ListingsMaskTheText) {
  fixtures::StartCommandSystem();
  Cvar_Get("zz_secret", "", CVAR_LATCH | CVAR_SECRET);
  // This set is forced, so it takes effect at once despite the latch flag.
  Cvar_Set("zz_secret", "hunter2");
  Cvar_Get("zz_empty", "", CVAR_SECRET);
  // The mask has eight stars for a text of seven characters, so it does not follow the length. An
  // empty secret is shown as empty.
  EXPECT_EQ(RunCommands("cvarlist zz*\n"),
            "          zz_empty \"\"\n"
            "      L   zz_secret \"********\"\n"
            "\n3 total cvars\n3 cvar indexes\n");
  std::string modified = RunCommands("cvar_modified zz*\n");
  EXPECT_EQ(modified.find("hunter2"), std::string::npos);
  EXPECT_NE(modified.find("zz_secret \"********\", default \"\""), std::string::npos);
  // The engine itself reads it.
  EXPECT_STREQ(Cvar_VariableString("zz_secret"), "hunter2");
}

TEST(CvarSecret, GameModulesReadNothing) {
  fixtures::StartCommandSystem();
  Cvar_Get("zz_secret", "", CVAR_SECRET);
  Cvar_Set("zz_secret", "1234");
  vmCvar_t copy;
  Cvar_Register(&copy, "zz_secret", "", 0);
  EXPECT_STREQ(copy.text, "");
  EXPECT_EQ(copy.integer, 0);
  // The change makes the copy outdated, so the update has to refresh it and must still write an
  // empty text.
  Cvar_Set("zz_secret", "5678");
  Cvar_Update(&copy);
  EXPECT_STREQ(copy.text, "");
  EXPECT_EQ(copy.value, 0.0f);
  // The old content shows that the getter clears the buffer rather than leaving it alone.
  char buffer[64] = "stale";
  Cvar_VariableStringBufferSafe("zz_secret", buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(Cvar_VariableIntegerValueSafe("zz_secret"), 0);
  Cvar_Get("zz_plain", "42", 0);
  Cvar_VariableStringBufferSafe("zz_plain", buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "42");
  EXPECT_EQ(Cvar_VariableIntegerValueSafe("zz_plain"), 42);
  // A module cannot make its own variable secret, nor take the flag away.
  vmCvar_t mine;
  // Registration drops the secret flag, so the module can read its own value.
  Cvar_Register(&mine, "zz_module", "7", CVAR_SECRET);
  EXPECT_STREQ(mine.text, "7");
  EXPECT_FALSE(Cvar_Flags("zz_module") & CVAR_SECRET);
}

}  // namespace
