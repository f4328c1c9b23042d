// Weapon configuration and weapon choice.
#include <cstring>
#include <string>

#include "botlib/ai_weap.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "tests/botlib/ai_env.h"

namespace bltest {
namespace {

// All weapons share speed and recoil, so only the number, the name made from it and the projectile
// tell them apart.
std::string Weapon(int number, const char *projectile) {
  return "weaponinfo { number " + std::to_string(number) + " name \"Gun" + std::to_string(number) +
         "\" projectile \"" + projectile + "\" speed 700 recoil { 1, 2, 3 } }\n";
}

// "shell" is defined after the weapons that name it, so projectiles can be matched to weapons only
// once the whole file is read. The parameter lets a test give Gun5 a projectile that does not
// exist.
std::string WeaponsFile(const char *fifthProjectile = "shell") {
  return "projectileinfo { name \"bolt\" damage 20 radius 5.5 }\n" + Weapon(1, "bolt") + Weapon(2, "bolt") +
         Weapon(3, "shell") + Weapon(4, "bolt") + Weapon(5, fifthProjectile) +
         "projectileinfo { name \"shell\" damage 100 bouncestop 0.25 }\n";
}

class Weapons : public AITest {
 protected:
  // Only the files are prepared here. Each test calls BotSetupWeaponAI itself, because some need
  // the weapon AI without a configuration.
  void SetUp() override {
    AITest::SetUp();
    addBotFile("weapons.c", WeaponsFile());
    // Gun3 and Gun5 tie at 0.5, Gun4 scores 0 and Gun1 has no weight at all. Gun2 depends on
    // inventory slot 7: 0 when it is empty, 2 when it holds 5.
    addBotFile("ww.c", "weight \"Gun3\" return 0.5; weight \"Gun5\" return 0.5; weight \"Gun4\" return 0;\n"
                       "weight \"Gun2\" { switch(7) { case 1: return 0; default: return 2; } }");
  }
  // Needs BotSetupWeaponAI first, as weights cannot be loaded without a configuration. It uses
  // EXPECT_EQ because the fatal ASSERT_EQ does not compile in a function that returns a value.
  int stateWith(const char *weights) {
    const int ws = BotAllocWeaponState();
    EXPECT_EQ(BotLoadWeaponWeights(ws, weights), BOTRESULT_OK);
    return ws;
  }
};

TEST_F(Weapons, TheConfigurationCarriesEachWeaponsProjectile) {
  ASSERT_EQ(BotSetupWeaponAI(), BOTRESULT_OK);
  EXPECT_TRUE(printed("1:loaded weapons.c\n"));
  const int ws = BotAllocWeaponState();
  weaponinfo_t wi;
  memset(&wi, 0, sizeof(wi));
  BotGetWeaponInfo(ws, 3, &wi);
  EXPECT_EQ(wi.valid, 1);
  EXPECT_EQ(wi.number, 3);
  EXPECT_STREQ(wi.name, "Gun3");
  EXPECT_EQ(wi.speed, 700);
  EXPECT_EQ(wi.recoil[2], 3);
  EXPECT_STREQ(wi.proj.name, "shell");
  EXPECT_EQ(wi.proj.damage, 100);
  EXPECT_EQ(wi.proj.bouncestop, 0.25f);
  // 31 is the last number the table takes. The call overwrites the Gun3 record still in wi, so
  // valid goes from 1 back to 0.
  BotGetWeaponInfo(ws, 31, &wi);
  EXPECT_EQ(wi.valid, 0) << "an undefined slot is copied as it is";
}

TEST_F(Weapons, BadConfigurationsFailTheLoad) {
  struct Case {
    std::string text;
    const char *message;
  };
  // Numbers are refused at both ends, 32 being the first one too high. The other cases break a
  // link between weapon and projectile, leave out a name, or use a word the reader does not know.
  const Case cases[] = {
      {Weapon(32, "bolt") + "projectileinfo { name \"bolt\" }", "3:weapon info number 32 out of range in weapons.c\n"},
      {Weapon(-1, "bolt") + "projectileinfo { name \"bolt\" }", "weapon info number -1 out of range"},
      {WeaponsFile("missing"), "3:weapon Gun5 uses undefined projectile in weapons.c\n"},
      {"weaponinfo { number 2 projectile \"bolt\" } projectileinfo { name \"bolt\" }", "3:weapon 2 has no name in weapons.c\n"},
      {"weaponinfo { number 2 name \"a\" }", "3:weapon a has no projectile in weapons.c\n"},
      {"itemsinfo { }", "3:unknown definition itemsinfo in weapons.c\n"},
      {"weaponinfo { number 2 colour 3 }", "unknown structure field colour"},
  };
  for (const Case &c : cases) {
    addBotFile("weapons.c", c.text);
    clearMessages();
    EXPECT_EQ(LoadWeaponConfig("weapons.c"), nullptr) << c.text;
    EXPECT_TRUE(printed(c.message)) << c.text << "\n" << allText();
  }
  // The file itself is sound but defines two projectiles, bolt and shell, one more than the limit
  // now allows. The variable has to be set before the load that reads it.
  LibVarSet("max_projectileinfo", "1");
  addBotFile("weapons.c", WeaponsFile());
  EXPECT_EQ(LoadWeaponConfig("weapons.c"), nullptr);
  EXPECT_TRUE(printed("3:more than 1 projectiles defined in weapons.c\n"));
}

TEST_F(Weapons, AFailedConfigurationFailsTheLibrarySetUp) {
  addBotFile("weapons.c", WeaponsFile("missing"));
  botlib_import_t import = botimport;
  botlib_export_t *be = GetBotLibAPI(BOTLIB_API_VERSION, &import);
  EXPECT_EQ(be->Export_BotLibSetup(), BOTRESULT_WEAPON_CONFIG_FAILED);
  EXPECT_TRUE(printed("4:couldn't load the weapon config\n"));
  EXPECT_FALSE(botlibglobals.setup);
  addBotFile("weapons.c", WeaponsFile());
  addBotFile("items.c", "");
  // The second set-up runs with no shutdown in between: a failed set-up leaves the library marked
  // as not set up, and it can be tried again once the file is mended.
  EXPECT_EQ(be->Export_BotLibSetup(), BOTRESULT_OK);
  EXPECT_EQ(be->Export_BotLibShutdown(), BOTRESULT_OK);
}

TEST_F(Weapons, HandlesAreCheckedAndBounded) {
  ASSERT_EQ(BotSetupWeaponAI(), BOTRESULT_OK);
  // Handles start at 1, which leaves 0 free to mean that no state could be had, as the next call
  // shows with the table full.
  for (int i = 1; i <= MAX_WEAPONSTATES; i++) ASSERT_EQ(BotAllocWeaponState(), i);
  EXPECT_EQ(BotAllocWeaponState(), 0);
  BotFreeWeaponState(7);
  struct Case {
    int handle;
    const char *message;
  };
  // Below the range, above it, and inside it but freed. The 65 is written out and is one past the
  // last handle, so a larger MAX_WEAPONSTATES needs this case changed.
  const Case cases[] = {{0, "4:weapon state handle 0 out of range\n"},
                        {65, "4:weapon state handle 65 out of range\n"},
                        {7, "4:invalid weapon state 7\n"}};
  for (const Case &c : cases) {
    clearMessages();
    EXPECT_EQ(BotLoadWeaponWeights(c.handle, "ww.c"), BOTRESULT_WEAPON_WEIGHTS_FAILED);
    EXPECT_EQ(BotChooseBestFightWeapon(c.handle, inventoryWith().data()), 0);
    BotResetWeaponState(c.handle);
    BotFreeWeaponState(c.handle);
    // Four calls were made with the bad handle, and each must print its message exactly once.
    EXPECT_EQ(messages(), std::vector<std::string>(4, c.message));
  }
  // Slot 7 is the only free one, so it is handed out again.
  EXPECT_EQ(BotAllocWeaponState(), 7);
}

TEST_F(Weapons, TheHighestWeightAboveZeroWins) {
  ASSERT_EQ(BotSetupWeaponAI(), BOTRESULT_OK);
  const int ws = stateWith("ww.c");
  EXPECT_EQ(BotChooseBestFightWeapon(ws, inventoryWith().data()), 3) << "a tie keeps the lower number";
  // With 5 in slot 7 Gun2 scores 2 and beats the 0.5 of Gun3 and Gun5.
  EXPECT_EQ(BotChooseBestFightWeapon(ws, inventoryWith(7, 5).data()), 2);
  EXPECT_EQ(BotChooseBestFightWeapon(ws, nullptr), 0);
  // Gun1 has no weight (index -1): even a weight file that scores everything else 0 never picks it.
  addBotFile("zero.c", "weight \"Gun3\" return 0; weight \"Gun5\" return 0;");
  // Loading into the same state replaces its earlier weights. A score of 0 does not count as a
  // choice, so the result is 0, no weapon.
  EXPECT_EQ(BotLoadWeaponWeights(ws, "zero.c"), BOTRESULT_OK);
  EXPECT_EQ(BotChooseBestFightWeapon(ws, inventoryWith().data()), 0);
  clearMessages();
  EXPECT_EQ(BotLoadWeaponWeights(ws, "absent.c"), BOTRESULT_WEAPON_WEIGHTS_FAILED);
  EXPECT_TRUE(printed("4:couldn't load weapon config absent.c\n"));
  EXPECT_EQ(BotChooseBestFightWeapon(ws, inventoryWith().data()), 0) << "no weights, no choice";
}

TEST_F(Weapons, WeaponNumbersOutsideTheTableLeaveTheOutput) {
  ASSERT_EQ(BotSetupWeaponAI(), BOTRESULT_OK);
  const int ws = BotAllocWeaponState();
  for (int number : {0, -3, 32}) {
    weaponinfo_t wi;
    // Filling with 0x77 makes an untouched int read 0x77777777, so a write to number, even of 0,
    // would show.
    memset(&wi, 0x77, sizeof(wi));
    clearMessages();
    BotGetWeaponInfo(ws, number, &wi);
    EXPECT_EQ(wi.number, 0x77777777);
    EXPECT_EQ(messages(), std::vector<std::string>{"3:weapon number out of range\n"});
  }
}

TEST_F(Weapons, WeightsWithoutAConfigurationGiveTwelve) {
  const int ws = BotAllocWeaponState();
  // No BotSetupWeaponAI has run here: a state can still be allocated, but the load reports the
  // missing configuration and not the weight file, and the choice then gives 0.
  EXPECT_EQ(BotLoadWeaponWeights(ws, "ww.c"), BOTRESULT_WEAPON_CONFIG_FAILED);
  EXPECT_EQ(BotChooseBestFightWeapon(ws, inventoryWith().data()), 0);
}

}  // namespace
}  // namespace bltest
