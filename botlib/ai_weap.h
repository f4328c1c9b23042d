// Weapon configuration and weapon choice: every weapon and projectile of the weapon
// configuration file, and per-bot weapon states whose fuzzy weights (ai_weight.h) over the
// bot's inventory choose the weapon to fight with.
#pragma once

#include "botlib/botlib_records.h"

#define MAX_WEAPONSTATES 64  // handles 1 to 64

// The loaded configuration (one hunk block), from set-up to shutdown.
struct weaponconfig_t {
  int numweapons;  // capacity: library variable "max_weaponinfo"
  int numprojectiles;
  projectileinfo_t *projectileinfo;  // "max_projectileinfo" entries
  weaponinfo_t *weaponinfo;          // numweapons entries, indexed by weapon number
};

// The configuration of the file (under "botfiles"), or null after the error is printed.
weaponconfig_t *LoadWeaponConfig(const char *filename);

// Export slots 114 to 119. Bad handles print at BOTPRINT_FATAL and do nothing.
// inventory: WEIGHT_INVENTORY_SIZE ints. The best-weighted valid weapon, 0 when none weighs
// above 0 (ties keep the lower number).
int BotChooseBestFightWeapon(int weaponstate, int *inventory);
// Copies the record of weapon 1 to capacity - 1; any other number prints "weapon number out of
// range" and leaves the output alone.
void BotGetWeaponInfo(int weaponstate, int weapon, weaponinfo_t *weaponinfo);
// A BOTRESULT_*: 11 when the weights cannot be loaded, 12 without a weapon configuration.
int BotLoadWeaponWeights(int weaponstate, const char *filename);
int BotAllocWeaponState(void);  // the lowest free handle, 0 when all 64 are in use
void BotFreeWeaponState(int weaponstate);
void BotResetWeaponState(int weaponstate);  // nothing to reset

// Loads the file named by "weaponconfig" (default "weapons.c"); BOTRESULT_WEAPON_CONFIG_FAILED
// when it cannot.
int BotSetupWeaponAI(void);
// Drops the configuration and releases every weapon state.
void BotShutdownWeaponAI(void);
