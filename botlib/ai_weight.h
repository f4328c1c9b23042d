// Fuzzy weights: named piecewise-linear functions of a bot's inventory, read from weight files
// as nested switches. Balance weights carry a range and can be mutated and interbred, so that a
// population of bots can evolve its preferences. Loaded files are cached and shared while
// library variable "bot_reloadcharacters" is 0.
#pragma once

#define MAX_WEIGHTS 128
#define MAX_WEIGHT_FILES 128
#define WEIGHTTYPE_FIXED 0
#define WEIGHTTYPE_BALANCE 1
#define DEFAULT_CASE_VALUE 999999  // the default case's value and a plain return's
// Inventories are arrays of this many ints (the server checks the module's whole array); a
// weight file naming a slot beyond them is refused at load.
#define WEIGHT_INVENTORY_SIZE 256
// Switches nested inside one another in a weight file (bounds the readers' recursion).
#define MAX_SWITCH_DEPTH 32

// One case of a switch.
struct fuzzyseperator_t {
  int index;  // inventory slot the switch tests, below WEIGHT_INVENTORY_SIZE
  int value;  // case value; DEFAULT_CASE_VALUE for the default
  int type;   // WEIGHTTYPE_*
  float weight, minWeight, maxWeight;  // all equal for a fixed weight
  fuzzyseperator_t *child;  // a nested switch (its own weights then play no part)
  fuzzyseperator_t *next;   // the next case, in file order
};

struct weight_t {
  char *name;
  fuzzyseperator_t *firstseperator;
};

struct weightconfig_t {
  int numweights;
  weight_t weights[MAX_WEIGHTS];
  char filename[64];  // the cache key
  // Set when the configuration went into the cache (reloading was off at load): a cached one
  // is shared and only BotShutdownWeights frees it, whatever reloading says later.
  int cached;
};

// The configuration of the file (under "botfiles"), or null after the error is reported.
weightconfig_t *ReadWeightConfig(const char *filename);
// Releases a configuration its caller owns (loaded while reloading); a cached one stays.
void FreeWeightConfig(weightconfig_t *config);
// Index of the first weight named exactly name, or -1.
int FindFuzzyWeight(const weightconfig_t *wc, const char *name);
// inventory: WEIGHT_INVENTORY_SIZE ints. A weight number outside the configuration gives 0.
float FuzzyWeight(const int *inventory, const weightconfig_t *wc, int weightnum);
// The same walk with random draws between each leaf's bounds.
float FuzzyWeightUndecided(const int *inventory, const weightconfig_t *wc, int weightnum);
// Mutates every balance weight.
void EvolveWeightConfig(weightconfig_t *config);
// The child's balance weights become the means of the parents'; configurations of unequal
// shape are refused with a message (weights done before the mismatch stay changed).
void InterbreedWeightConfigs(const weightconfig_t *config1, const weightconfig_t *config2, weightconfig_t *configout);
// Balance leaves of one weight set to (max + min) x scale (0..1) within their bounds.
void ScaleWeight(weightconfig_t *config, const char *name, float scale);
// Every balance range narrowed or widened about its middle by scale (0..100).
void ScaleFuzzyBalanceRange(weightconfig_t *config, float scale);
// Releases every cached configuration (library shutdown).
void BotShutdownWeights(void);
