// Weapon configuration and weapon choice: the weapon file reader, the weapon states and their
// weights, and the choice of the best fight weapon.
#include "botlib/ai_weap.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "botlib/ai_weight.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "botlib/bl_memory.h"
#include "botlib/struct_reader.h"
#include "core/shared.h"

// Loads weapon and projectile definitions into one shared configuration and picks, from a bot's
// inventory, the weapon with the highest fuzzy weight. BotSetupWeaponAI must run before
// BotLoadWeaponWeights, because the weight indices are built from the weapon names in the
// configuration. A caller takes a handle from BotAllocWeaponState, loads weights into it, then
// asks BotChooseBestFightWeapon for a weapon number and BotGetWeaponInfo for its record. The
// configuration is shared by all states, while a state holds its own index array and a weight
// configuration that may belong to the cache in ai_weight.cpp.
struct bot_weaponstate_t {
  weightconfig_t *weaponweightconfig;
  int *weaponweightindex;  // per weapon slot: its weight's index, -1 for none
};

// Null until a load succeeds and again after shutdown; the functions that read it test for null
// first.
static weaponconfig_t *weaponconfig;
// Indexed by handle. Slot 0 stays empty so that 0 can mean "no state", hence the one extra entry.
static bot_weaponstate_t *botweaponstates[MAX_WEAPONSTATES + 1];

#define WFOFS(x) static_cast<int>(offsetof(weaponinfo_t, x))
// Maps the keywords of a weaponinfo block to offsets in the record; the array rows hold 3 floats,
// and the null name closes the table. The record's valid and proj members have no row, so a file
// cannot set them: the loader fills them itself.
static const structField_t weaponinfo_fields[] = {
    {"number", WFOFS(number), FIELDTYPE_INT, 0, 0, 0, nullptr},
    {"name", WFOFS(name), FIELDTYPE_STRING, 0, 0, 0, nullptr},
    {"level", WFOFS(level), FIELDTYPE_INT, 0, 0, 0, nullptr},
    {"model", WFOFS(model), FIELDTYPE_STRING, 0, 0, 0, nullptr},
    {"weaponindex", WFOFS(weaponindex), FIELDTYPE_INT, 0, 0, 0, nullptr},
    {"flags", WFOFS(flags), FIELDTYPE_INT, 0, 0, 0, nullptr},
    {"projectile", WFOFS(projectile), FIELDTYPE_STRING, 0, 0, 0, nullptr},
    {"numprojectiles", WFOFS(numprojectiles), FIELDTYPE_INT, 0, 0, 0, nullptr},
    {"hspread", WFOFS(hspread), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {"vspread", WFOFS(vspread), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {"speed", WFOFS(speed), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {"acceleration", WFOFS(acceleration), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {"recoil", WFOFS(recoil), FIELDTYPE_FLOAT | FIELDFLAG_ARRAY, 3, 0, 0, nullptr},
    {"offset", WFOFS(offset), FIELDTYPE_FLOAT | FIELDFLAG_ARRAY, 3, 0, 0, nullptr},
    {"angleoffset", WFOFS(angleoffset), FIELDTYPE_FLOAT | FIELDFLAG_ARRAY, 3, 0, 0, nullptr},
    {"extrazvelocity", WFOFS(extrazvelocity), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {"ammoamount", WFOFS(ammoamount), FIELDTYPE_INT, 0, 0, 0, nullptr},
    {"ammoindex", WFOFS(ammoindex), FIELDTYPE_INT, 0, 0, 0, nullptr},
    {"activate", WFOFS(activate), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {"reload", WFOFS(reload), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {"spinup", WFOFS(spinup), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {"spindown", WFOFS(spindown), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {nullptr, 0, 0, 0, 0, 0, nullptr}};
#undef WFOFS

#define PFOFS(x) static_cast<int>(offsetof(projectileinfo_t, x))
static const structField_t projectileinfo_fields[] = {
    {"name", PFOFS(name), FIELDTYPE_STRING, 0, 0, 0, nullptr},
    {"model", PFOFS(model), FIELDTYPE_STRING, 0, 0, 0, nullptr},
    {"flags", PFOFS(flags), FIELDTYPE_INT, 0, 0, 0, nullptr},
    {"gravity", PFOFS(gravity), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {"damage", PFOFS(damage), FIELDTYPE_INT, 0, 0, 0, nullptr},
    {"radius", PFOFS(radius), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {"visdamage", PFOFS(visdamage), FIELDTYPE_INT, 0, 0, 0, nullptr},
    {"damagetype", PFOFS(damagetype), FIELDTYPE_INT, 0, 0, 0, nullptr},
    {"healthinc", PFOFS(healthinc), FIELDTYPE_INT, 0, 0, 0, nullptr},
    {"push", PFOFS(push), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {"detonation", PFOFS(detonation), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {"bounce", PFOFS(bounce), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {"bouncefric", PFOFS(bouncefric), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {"bouncestop", PFOFS(bouncestop), FIELDTYPE_FLOAT, 0, 0, 0, nullptr},
    {nullptr, 0, 0, 0, 0, 0, nullptr}};
#undef PFOFS

static const structLayout_t weaponinfo_struct = {sizeof(weaponinfo_t), weaponinfo_fields};
static const structLayout_t projectileinfo_struct = {sizeof(projectileinfo_t), projectileinfo_fields};

// A capacity variable's integer part; a negative one is reported and set back to 32.
static int Capacity(const char *name) {
  const float value = LibVarValue(name, "32");
  if (value < 0) {
    botimport.Print(BOTPRINT_ERROR, "%s = %d\n", name, static_cast<int>(value));
    LibVarSet(name, "32");
    return 32;
  }
  // Held far below int's range: one weapon record is 552 bytes of hunk.
  return value >= 1 << 20 ? 1 << 20 : static_cast<int>(value);
}

// Steps 4 and 5 of the load: the definitions, then each weapon's projectile. 0 after an error.
static int ReadWeaponDefinitions(source_t *source, weaponconfig_t *wc, int maxprojectiles, const char *filename) {
  token_t token;
  while (PC_ReadToken(source, &token)) {
    if (!strcmp(token.text, "weaponinfo")) {
      // Read into a local first, because the slot is known only once the number has been parsed
      // and checked.
      weaponinfo_t weapon;
      memset(&weapon, 0, sizeof(weapon));
      if (!ReadStructure(source, &weaponinfo_struct, reinterpret_cast<char *>(&weapon))) return 0;
      // With a capacity of 32 the numbers 0 to 31 pass and 32 ends the load; this check is what
      // keeps the store below inside the array.
      if (weapon.number < 0 || weapon.number >= wc->numweapons) {
        botimport.Print(BOTPRINT_ERROR, "weapon info number %d out of range in %s\n", weapon.number, filename);
        return 0;
      }
      // A number defined twice keeps the later definition, since the whole record is overwritten.
      wc->weaponinfo[weapon.number] = weapon;
      // Must follow the copy, which brings a zero flag from the cleared local.
      wc->weaponinfo[weapon.number].valid = 1;
    } else if (!strcmp(token.text, "projectileinfo")) {
      if (wc->numprojectiles >= maxprojectiles) {
        botimport.Print(BOTPRINT_ERROR, "more than %d projectiles defined in %s\n", maxprojectiles, filename);
        return 0;
      }
      // Parsed straight into the next free entry. The count rises only after a full read, so a
      // half-read projectile is never counted.
      projectileinfo_t *proj = &wc->projectileinfo[wc->numprojectiles];
      memset(proj, 0, sizeof(*proj));
      if (!ReadStructure(source, &projectileinfo_struct, reinterpret_cast<char *>(proj))) return 0;
      wc->numprojectiles++;
    } else {
      botimport.Print(BOTPRINT_ERROR, "unknown definition %s in %s\n", token.text, filename);
      return 0;
    }
  }
  // The token loop also stops when a read fails, so the error count tells a broken file from one
  // that ended normally.
  if (source->errors) return 0;
  // Projectiles are matched after the whole file is read, so a weapon may name one that is defined
  // further down. Slots no definition filled are skipped.
  for (int i = 0; i < wc->numweapons; i++) {
    weaponinfo_t *weapon = &wc->weaponinfo[i];
    if (!weapon->valid) continue;
    if (!weapon->name[0]) {
      botimport.Print(BOTPRINT_ERROR, "weapon %d has no name in %s\n", i, filename);
      return 0;
    }
    if (!weapon->projectile[0]) {
      botimport.Print(BOTPRINT_ERROR, "weapon %s has no projectile in %s\n", weapon->name, filename);
      return 0;
    }
    // Linear search by exact, case-sensitive name; if two projectiles share a name the first one
    // is used.
    int j = 0;
    while (j < wc->numprojectiles && strcmp(wc->projectileinfo[j].name, weapon->projectile)) j++;
    if (j == wc->numprojectiles) {
      botimport.Print(BOTPRINT_ERROR, "weapon %s uses undefined projectile in %s\n", weapon->name, filename);
      return 0;
    }
    // A copy by value, so a weapon record handed out by BotGetWeaponInfo carries its projectile
    // with it.
    weapon->proj = wc->projectileinfo[j];
  }
  return 1;
}

weaponconfig_t *LoadWeaponConfig(const char *filename) {
  const int maxweapons = Capacity("max_weaponinfo");
  const int maxprojectiles = Capacity("max_projectileinfo");
  PC_SetBaseFolder("botfiles");
  source_t *source = LoadSourceFile(filename);
  if (!source) {
    botimport.Print(BOTPRINT_ERROR, "counldn't load %s\n", filename);
    return nullptr;
  }
  // One block: the header, the projectiles, then the weapons (both record sizes keep alignment).
  const size_t size = sizeof(weaponconfig_t) + static_cast<size_t>(maxprojectiles) * sizeof(projectileinfo_t) +
                      static_cast<size_t>(maxweapons) * sizeof(weaponinfo_t);
  // The cleared memory matters: valid is 0 in slots the file leaves undefined, and numprojectiles
  // starts at 0.
  auto *wc = static_cast<weaponconfig_t *>(GetClearedHunkMemory(size));
  // The capacity, not the number of weapons defined; loops over the weapons therefore have to test
  // valid.
  wc->numweapons = maxweapons;
  wc->projectileinfo = reinterpret_cast<projectileinfo_t *>(wc + 1);
  wc->weaponinfo = reinterpret_cast<weaponinfo_t *>(wc->projectileinfo + maxprojectiles);
  const int ok = ReadWeaponDefinitions(source, wc, maxprojectiles, filename);
  FreeSource(source);
  if (!ok) {
    FreeMemory(wc);  // a hunk block: reclaimed only with the hunk
    return nullptr;
  }
  if (!wc->numweapons) botimport.Print(BOTPRINT_WARNING, "no weapon info loaded\n");
  botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", filename);
  return wc;
}

// ---------------------------------------------------------------------------------------------
// Weapon states

static bot_weaponstate_t *BotWeaponStateFromHandle(int handle) {
  // The range test comes first because it guards the array access below. Callers get null for a
  // bad or free handle and must stop there.
  if (handle <= 0 || handle > MAX_WEAPONSTATES) {
    botimport.Print(BOTPRINT_FATAL, "weapon state handle %d out of range\n", handle);
    return nullptr;
  }
  if (!botweaponstates[handle]) {
    botimport.Print(BOTPRINT_FATAL, "invalid weapon state %d\n", handle);
    return nullptr;
  }
  return botweaponstates[handle];
}

// Number 0 is refused because BotChooseBestFightWeapon returns it for "no weapon". A number that
// passes also proves that weaponconfig is not null. The slot's valid flag is not looked at, so an
// undefined weapon passes and has a zeroed record.
static int BotValidWeaponNumber(int weaponnum) {
  if (!weaponconfig || weaponnum <= 0 || weaponnum >= weaponconfig->numweapons) {
    botimport.Print(BOTPRINT_ERROR, "weapon number out of range\n");
    return 0;
  }
  return 1;
}

// Resolves names to weight indices once, so that choosing a weapon needs no string compares. The
// caller owns the array, which fits only this pair of weight and weapon configurations and has to
// be rebuilt if either changes.
static int *WeaponWeightIndex(const weightconfig_t *wwc, const weaponconfig_t *wc) {
  int *index = static_cast<int *>(GetClearedMemory(static_cast<size_t>(wc->numweapons) * sizeof(int)));
  for (int i = 0; i < wc->numweapons; i++) index[i] = FindFuzzyWeight(wwc, wc->weaponinfo[i].name);
  return index;
}

// Leaves the state allocated but without weights, so it can be loaded again. FreeWeightConfig
// ignores null and cached configurations, which makes this usable on a fresh state too.
static void FreeWeaponWeights(bot_weaponstate_t *ws) {
  FreeWeightConfig(ws->weaponweightconfig);
  if (ws->weaponweightindex) FreeMemory(ws->weaponweightindex);
  ws->weaponweightconfig = nullptr;
  ws->weaponweightindex = nullptr;
}

static void FreeWeaponState(int handle) {
  FreeWeaponWeights(botweaponstates[handle]);
  FreeMemory(botweaponstates[handle]);
  botweaponstates[handle] = nullptr;
}

int BotLoadWeaponWeights(int weaponstate, const char *filename) {
  bot_weaponstate_t *ws = BotWeaponStateFromHandle(weaponstate);
  if (!ws) return BOTRESULT_WEAPON_WEIGHTS_FAILED;
  // The old weights go before the new file is tried, so after a failed load the state has none and
  // the weapon choice returns 0.
  FreeWeaponWeights(ws);
  ws->weaponweightconfig = filename ? ReadWeightConfig(filename) : nullptr;
  if (!ws->weaponweightconfig) {
    botimport.Print(BOTPRINT_FATAL, "couldn't load weapon config %s\n", filename ? filename : "");
    return BOTRESULT_WEAPON_WEIGHTS_FAILED;
  }
  // The weights stay in the state here but without an index array; BotChooseBestFightWeapon tests
  // for that and returns 0. Loading again once the configuration exists completes the state.
  if (!weaponconfig) return BOTRESULT_WEAPON_CONFIG_FAILED;
  ws->weaponweightindex = WeaponWeightIndex(ws->weaponweightconfig, weaponconfig);
  return BOTRESULT_OK;
}

int BotChooseBestFightWeapon(int weaponstate, int *inventory) {
  const bot_weaponstate_t *ws = BotWeaponStateFromHandle(weaponstate);
  if (!ws || !weaponconfig || !ws->weaponweightconfig || !ws->weaponweightindex || !inventory) return 0;
  const weaponconfig_t *wc = weaponconfig;
  int best = 0;
  // Starting at 0 with a strict compare drops weights of 0 or less and settles ties. If weapons 1
  // to 4 weigh 0, 40, 70 and 70, weapon 3 is returned.
  float bestweight = 0;
  for (int i = 0; i < wc->numweapons; i++) {
    if (!wc->weaponinfo[i].valid) continue;
    const int index = ws->weaponweightindex[i];
    // The weight file has no weight of this weapon's name, so the weapon is never chosen.
    if (index < 0) continue;
    const float weight = FuzzyWeight(inventory, ws->weaponweightconfig, index);
    if (weight > bestweight) {
      bestweight = weight;
      best = i;
    }
  }
  return best;
}

void BotGetWeaponInfo(int weaponstate, int weapon, weaponinfo_t *weaponinfo) {
  // Checked before the handle, so when both are bad only the weapon number is reported.
  if (!BotValidWeaponNumber(weapon)) return;
  if (!BotWeaponStateFromHandle(weaponstate)) return;
  if (weaponinfo) memcpy(weaponinfo, &weaponconfig->weaponinfo[weapon], sizeof(weaponinfo_t));
}

int BotAllocWeaponState(void) {
  // A freed handle is handed out again by a later call, so a caller must not keep using one after
  // BotFreeWeaponState.
  for (int h = 1; h <= MAX_WEAPONSTATES; h++) {
    if (!botweaponstates[h]) {
      botweaponstates[h] = static_cast<bot_weaponstate_t *>(GetClearedMemory(sizeof(bot_weaponstate_t)));
      return h;
    }
  }
  return 0;
}

void BotFreeWeaponState(int weaponstate) {
  if (BotWeaponStateFromHandle(weaponstate)) FreeWeaponState(weaponstate);
}

void BotResetWeaponState(int weaponstate) { BotWeaponStateFromHandle(weaponstate); }

int BotSetupWeaponAI(void) {
  char filename[64];  // longer names are cut to 63 characters
  X_strncpyz(filename, LibVarString("weaponconfig", "weapons.c"), sizeof(filename));
  // A failed load stores null, which leaves the module in its "no configuration" condition rather
  // than with a partly read one.
  weaponconfig = LoadWeaponConfig(filename);
  if (!weaponconfig) {
    botimport.Print(BOTPRINT_FATAL, "couldn't load the weapon config\n");
    return BOTRESULT_WEAPON_CONFIG_FAILED;
  }
  return BOTRESULT_OK;
}

void BotShutdownWeaponAI(void) {
  weaponconfig = nullptr;  // hunk memory
  // Handles from before the shutdown are invalid afterwards. This has to run before
  // BotShutdownWeights, because releasing a state reads the cached flag of its weight
  // configuration.
  for (int h = 1; h <= MAX_WEAPONSTATES; h++) {
    if (botweaponstates[h]) FreeWeaponState(h);
  }
}
