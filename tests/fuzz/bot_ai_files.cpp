// The AI's script readers on one file served under every name: byte 0 picks characters (with
// every getter), fuzzy weights (evaluated, evolved, interbred with themselves), the weapon
// configuration (with a weight file and a choice) or the item configuration (with item weights
// and the goal lookups). A crash, a hang or a leak fails it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "botlib/ai.h"
#include "botlib/ai_char.h"
#include "botlib/ai_goal.h"
#include "botlib/ai_weap.h"
#include "botlib/ai_weight.h"
#include "botlib/bl_libvar.h"
#include "botlib/precomp.h"
#include "tests/fuzz/botscript_env.h"
#include "tests/fuzz/fuzz_start.h"

namespace {

std::string file;
size_t filePos;
std::vector<void *> hunk;

void BindFileImport() {
  botimport.FS_FOpenFile = [](const char *, fileHandle_t *f, int) {
    *f = 1;
    filePos = 0;
    return static_cast<int>(file.size());
  };
  botimport.FS_Read = [](void *buffer, int len, fileHandle_t) {
    const size_t n = std::min(static_cast<size_t>(len < 0 ? 0 : len), file.size() - filePos);
    memcpy(buffer, file.data() + filePos, n);
    filePos += n;
    return static_cast<int>(n);
  };
  botimport.HunkAlloc = [](int size) {
    void *p = calloc(static_cast<size_t>(size), 1);
    hunk.push_back(p);
    return p;
  };
}

void Characters() {
  for (float skill : {1.0f, 2.5f, 4.5f}) {
    const int h = BotLoadCharacter("bots/x_c.c", skill);
    for (int i = -1; i <= MAX_CHARACTERISTICS; i++) {
      char buf[16];
      Characteristic_BFloat(h, i, 0, 1);
      Characteristic_BInteger(h, i, -5, 5);
      Characteristic_String(h, i, buf, sizeof(buf));
    }
    BotFreeCharacter(h);
  }
  BotShutdownCharacters();
}

void Weights() {
  LibVarSet("bot_reloadcharacters", "1");  // owned, so freed here
  weightconfig_t *wc = ReadWeightConfig("w.c");
  if (!wc) return;
  std::vector<int> inventory(WEIGHT_INVENTORY_SIZE);
  for (int round = 0; round < 4; round++) {
    for (int i = 0; i < WEIGHT_INVENTORY_SIZE; i++) inventory[static_cast<size_t>(i)] = (i * 37 + round * 101) % 300 - 20;
    for (int w = 0; w < wc->numweights; w++) {
      FuzzyWeight(inventory.data(), wc, w);
      FuzzyWeightUndecided(inventory.data(), wc, w);
    }
    EvolveWeightConfig(wc);
  }
  InterbreedWeightConfigs(wc, wc, wc);
  ScaleFuzzyBalanceRange(wc, 2);
  if (wc->numweights) ScaleWeight(wc, wc->weights[0].name, 0.5f);
  FreeWeightConfig(wc);
}

void WeaponConfig() {
  if (BotSetupWeaponAI() == BOTRESULT_OK) {
    const int ws = BotAllocWeaponState();
    BotLoadWeaponWeights(ws, "weapons.c");  // the same text as weights: mostly refused
    std::vector<int> inventory(WEIGHT_INVENTORY_SIZE, 1);
    BotChooseBestFightWeapon(ws, inventory.data());
    weaponinfo_t wi;
    for (int n = 0; n < 34; n++) BotGetWeaponInfo(ws, n, &wi);
  }
  BotShutdownWeaponAI();
}

void ItemConfig() {
  if (BotSetupGoalAI() == BOTRESULT_OK) {
    const int gs = BotAllocGoalState(0);
    BotLoadItemWeights(gs, "items.c");  // the same text as weights: mostly refused
    char name[8];
    for (int n = -1; n < 3; n++) BotGoalName(n, name, sizeof(name));
    bot_goal_t goal;
    BotGetLevelItemGoal(-1, "x", &goal);
  }
  BotShutdownGoalAI();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartErrors();
  fuzzing::BindBotScriptImport();
  BindFileImport();
  if (size < 1 || size > (1 << 18)) return 0;
  file.assign(reinterpret_cast<const char *>(data + 1), size - 1);
  srand(data[0]);
  switch (data[0] % 4) {
    case 0: Characters(); break;
    case 1: Weights(); break;
    case 2: WeaponConfig(); break;
    default: ItemConfig(); break;
  }
  BotShutdownWeights();
  LibVarDeAllocAll();
  PC_RemoveAllGlobalDefines();
  for (void *p : hunk) free(p);
  hunk.clear();
  return 0;
}
