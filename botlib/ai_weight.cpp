// Fuzzy weights: the weight file reader, its cache, evaluation, evolution and interbreeding.
#include "botlib/ai_weight.h"

#include <cstdint>
#include <cstring>

#include "botlib/ai_random.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "botlib/bl_memory.h"
#include "botlib/precomp.h"
#include "core/shared.h"

// Turns weight files into trees of switch cases, evaluates them against an inventory, and alters
// their balance weights for evolution. ReadWeightConfig parses a file into named weights, each the
// head of a separator list whose entries hold either a value or a nested list. FindFuzzyWeight
// gives the index that FuzzyWeight and FuzzyWeightUndecided take. This table shares loaded files
// by name: a cached configuration is one object for all its users, so changes made by evolving or
// scaling are seen by all of them. Cached entries live until BotShutdownWeights; uncached ones
// belong to the caller and end with FreeWeightConfig.
static weightconfig_t *weightFileList[MAX_WEIGHT_FILES];

// While this is on, ReadWeightConfig neither searches nor fills the cache, so the file is read
// anew and the caller owns the result.
static bool Reloading(void) { return LibVarValue("bot_reloadcharacters", "0") != 0; }

// Frees a separator tree: nexts in a loop, children by recursion (their depth is bounded at load).
static void FreeFuzzySeperators_r(fuzzyseperator_t *fs) {
  while (fs) {
    // Taken before the node is freed, as the link lies inside it. A null list or child ends at the
    // loop test.
    fuzzyseperator_t *next = fs->next;
    FreeFuzzySeperators_r(fs->child);
    FreeMemory(fs);
    fs = next;
  }
}

// Ignores the cached flag, so it is for failed loads and the shutdown. It copes with a partly read
// configuration: a counted weight has its name, and a null tree is accepted.
static void FreeWeightConfigMemory(weightconfig_t *config) {
  for (int i = 0; i < config->numweights; i++) {
    FreeFuzzySeperators_r(config->weights[i].firstseperator);
    FreeMemory(config->weights[i].name);
  }
  FreeMemory(config);
}

void FreeWeightConfig(weightconfig_t *config) {
  // A cached configuration may be in use by other holders, so releasing it here does nothing.
  if (config && !config->cached) FreeWeightConfigMemory(config);
}

// ---------------------------------------------------------------------------------------------
// Reading

// A number of a weight value; a leading "-" is read and stored as 0 with a warning.
static int ReadValue(source_t *source, float *value) {
  token_t token;
  if (!PC_ExpectAnyToken(source, &token)) return 0;
  if (!strcmp(token.text, "-")) {
    SourceWarning(source, "negative value set to zero");
    // The number after the sign is still consumed, so "-5" gives 0 and parsing goes on behind the
    // 5.
    if (!PC_ReadToken(source, &token) || token.type != TOKEN_NUMBER) {
      SourceError(source, "Missing return value");
      return 0;
    }
    *value = 0;
    return 1;
  }
  if (token.type != TOKEN_NUMBER) {
    SourceError(source, "invalid return value %s", token.text);
    return 0;
  }
  *value = token.floatValue;
  return 1;
}

// A number, or "balance" "(" weight "," minimum "," maximum ")", then ";".
static int ReadFuzzyWeight(source_t *source, fuzzyseperator_t *fs) {
  // "balance(50, 20, 80);" gives weight 50 with a range of 20 to 80. Only balance leaves are
  // changed by evolution, interbreeding and scaling.
  if (PC_CheckTokenString(source, "balance")) {
    fs->type = WEIGHTTYPE_BALANCE;
    if (!PC_ExpectTokenString(source, "(")) return 0;
    if (!ReadValue(source, &fs->weight)) return 0;
    if (!PC_ExpectTokenString(source, ",")) return 0;
    if (!ReadValue(source, &fs->minWeight)) return 0;
    if (!PC_ExpectTokenString(source, ",")) return 0;
    if (!ReadValue(source, &fs->maxWeight)) return 0;
    if (!PC_ExpectTokenString(source, ")")) return 0;
  } else {
    fs->type = WEIGHTTYPE_FIXED;
    if (!ReadValue(source, &fs->weight)) return 0;
    // An empty range makes Draw return exactly the weight, so fixed leaves need no special case
    // there.
    fs->minWeight = fs->maxWeight = fs->weight;
  }
  return PC_ExpectTokenString(source, ";");
}

static fuzzyseperator_t *NewSeperator(int index, int value) {
  // Cleared memory gives null links and zero weights, so a separator can be freed or evaluated
  // before anything more is read into it.
  auto *fs = static_cast<fuzzyseperator_t *>(GetClearedMemory(sizeof(fuzzyseperator_t)));
  fs->index = index;
  fs->value = value;
  return fs;
}

// The cases of a switch after the word "switch"; null after a reported error (nothing kept).
static fuzzyseperator_t *ReadFuzzySeperators_r(source_t *source, int depth) {
  // This bound also limits the recursion of the functions that later free, evaluate or change the
  // tree.
  if (depth >= MAX_SWITCH_DEPTH) {
    SourceError(source, "switches nested deeper than %d", MAX_SWITCH_DEPTH);
    return nullptr;
  }
  token_t token;
  if (!PC_ExpectTokenString(source, "(")) return nullptr;
  if (!PC_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &token)) return nullptr;
  // The lexer's value is unsigned: a huge index never passes as a negative one.
  if (token.intValue >= WEIGHT_INVENTORY_SIZE) {
    SourceError(source, "inventory index %u out of range [0, %d]", token.intValue, WEIGHT_INVENTORY_SIZE - 1);
    return nullptr;
  }
  const int index = static_cast<int>(token.intValue);
  if (!PC_ExpectTokenString(source, ")")) return nullptr;
  if (!PC_ExpectTokenString(source, "{")) return nullptr;
  if (!PC_ExpectAnyToken(source, &token)) return nullptr;

  fuzzyseperator_t *first = nullptr, *last = nullptr;
  bool founddefault = false;
  // Keeps the cases in file order. Evaluation walks them from the front and stops at the first
  // value above the inventory count, so the order decides the result.
  auto append = [&](fuzzyseperator_t *fs) {
    if (last)
      last->next = fs;
    else
      first = fs;
    last = fs;
  };
  // Frees what this level has built, nested lists included. A nested call that failed has already
  // freed its own part.
  auto fail = [&]() -> fuzzyseperator_t * {
    FreeFuzzySeperators_r(first);
    return nullptr;
  };
  // On entry to a pass, token holds the word that starts a case; the last read of the pass fetches
  // the next such word or the closing brace. An empty switch is therefore an error, and a
  // successful return is never null.
  do {
    const bool isDefault = !strcmp(token.text, "default");
    if (!isDefault && strcmp(token.text, "case")) {
      SourceError(source, "invalid name %s", token.text);
      return fail();
    }
    fuzzyseperator_t *fs = NewSeperator(index, DEFAULT_CASE_VALUE);
    // Linked before its contents are parsed, so that fail() reaches it on any later error.
    append(fs);
    if (isDefault) {
      if (founddefault) {
        SourceError(source, "switch already has a default");
        return fail();
      }
      founddefault = true;
    } else {
      if (!PC_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &token)) return fail();
      fs->value = static_cast<int>(token.intValue);
    }
    if (!PC_ExpectTokenString(source, ":")) return fail();
    // The braces around a single case are optional; the flag makes the closing one required only
    // where one was opened.
    const bool braced = PC_CheckTokenString(source, "{");
    if (!PC_ExpectAnyToken(source, &token)) return fail();
    if (!strcmp(token.text, "return")) {
      if (!ReadFuzzyWeight(source, fs)) return fail();
    } else if (!strcmp(token.text, "switch")) {
      fs->child = ReadFuzzySeperators_r(source, depth + 1);
      if (!fs->child) return fail();
    } else {
      SourceError(source, "invalid name %s", token.text);
      return fail();
    }
    if (braced && !PC_ExpectTokenString(source, "}")) return fail();
    if (!PC_ExpectAnyToken(source, &token)) return fail();
  } while (strcmp(token.text, "}"));

  if (!founddefault) {
    SourceWarning(source, "switch without default");
    // Gives counts at or beyond the last case value a defined result of 0.
    append(NewSeperator(index, DEFAULT_CASE_VALUE));  // weight 0, fixed
  }
  return first;
}

// One definition after the word "weight"; 0 after a reported error.
static int ReadWeight(source_t *source, weightconfig_t *config) {
  token_t token;
  if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token)) return 0;
  StripDoubleQuotes(token.text);
  // Counted at once, so that FreeWeightConfigMemory releases the name and any tree if the rest of
  // the definition fails.
  weight_t *w = &config->weights[config->numweights++];
  w->name = static_cast<char *>(GetClearedMemory(strlen(token.text) + 1));
  strcpy(w->name, token.text);
  if (!PC_ExpectAnyToken(source, &token)) return 0;
  const bool braced = !strcmp(token.text, "{");
  if (braced && !PC_ExpectAnyToken(source, &token)) return 0;
  if (!strcmp(token.text, "switch")) {
    w->firstseperator = ReadFuzzySeperators_r(source, 0);
    if (!w->firstseperator) return 0;
  } else if (!strcmp(token.text, "return")) {
    // A weight without a switch becomes one separator. Its index 0 is only a legal place to read
    // from; the count found there does not choose between cases.
    w->firstseperator = NewSeperator(0, DEFAULT_CASE_VALUE);
    if (!ReadFuzzyWeight(source, w->firstseperator)) return 0;
  } else {
    SourceError(source, "invalid name %s", token.text);
    return 0;
  }
  return braced ? PC_ExpectTokenString(source, "}") : 1;
}

weightconfig_t *ReadWeightConfig(const char *filename) {
  const bool reload = Reloading();
  int avail = -1;
  if (!reload) {
    // The cache stores names cut to this size, so the lookup has to cut the same way or a long
    // name would never match its own entry.
    char key[sizeof(weightconfig_t::filename)];  // the name as the cache keeps it
    X_strncpyz(key, filename, sizeof(key));
    for (int n = 0; n < MAX_WEIGHT_FILES; n++) {
      weightconfig_t *wc = weightFileList[n];
      if (!wc) {
        // Remembers the first free slot but keeps looking, since the file may sit in a later one.
        if (avail == -1) avail = n;
      } else if (!strcmp(wc->filename, key)) {
        return wc;
      }
    }
    // A full cache fails before the file is opened; files already cached are still found by the
    // loop above.
    if (avail == -1) {
      botimport.Print(BOTPRINT_ERROR, "weightFileList was full trying to load %s\n", filename);
      return nullptr;
    }
  }
  PC_SetBaseFolder("botfiles");
  source_t *source = LoadSourceFile(filename);
  if (!source) {
    botimport.Print(BOTPRINT_ERROR, "counldn't load %s\n", filename);
    return nullptr;
  }
  auto *config = static_cast<weightconfig_t *>(GetClearedMemory(sizeof(weightconfig_t)));
  X_strncpyz(config->filename, filename, sizeof(config->filename));
  token_t token;
  while (PC_ReadToken(source, &token)) {
    bool ok;
    if (!strcmp(token.text, "weight")) {
      if (config->numweights >= MAX_WEIGHTS) {
        SourceWarning(source, "too many fuzzy weights");
        // Stops reading and leaves the weights gathered so far in place; the definitions after
        // them are not parsed.
        break;
      }
      ok = ReadWeight(source, config);
    } else {
      SourceError(source, "invalid name %s", token.text);
      ok = false;
    }
    if (!ok) {
      FreeWeightConfigMemory(config);
      FreeSource(source);
      return nullptr;
    }
  }
  // A read that ended on a reported error (not the input's end) loses the file too.
  const bool failed = source->errors > 0;
  FreeSource(source);
  if (failed) {
    FreeWeightConfigMemory(config);
    return nullptr;
  }
  botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", filename);
  // Entered only after a complete read, so a broken file takes no slot and is tried again on the
  // next call. The slot is known to be free here, because the search returned early when there was
  // none.
  if (!reload) {
    config->cached = 1;
    weightFileList[avail] = config;
  }
  return config;
}

// Exact, case-sensitive match; of two weights with the same name the first is found. The
// evaluators accept the -1 and return 0 for it.
int FindFuzzyWeight(const weightconfig_t *wc, const char *name) {
  for (int i = 0; i < wc->numweights; i++) {
    if (!strcmp(wc->weights[i].name, name)) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Evaluation

// The fraction of the way v lies from one case value to the next (differences taken in 64 bits:
// case values span the whole int range).
static float CaseScale(int v, const fuzzyseperator_t *fs) {
  // With cases 10 and 20, a count of 13 gives 3 / 10 = 0.3. Callers use it only when the count is
  // at or above this value and below the next, so the divisor is above 0.
  const float num = static_cast<float>(static_cast<int64_t>(v) - fs->value);
  const float den = static_cast<float>(static_cast<int64_t>(fs->next->value) - fs->value);
  return num / den;
}

// Loops along a list and recurses only into nested switches. Take case 10 with weight 100, case 20
// with weight 50, then a default. A count of 5 gives 100, 13 gives 0.7 * 100 + 0.3 * 50 = 85, and
// 20 or 25 gives the default's weight.
static float FuzzyWeight_r(const int *inventory, const fuzzyseperator_t *fs) {
  for (;;) {
    const int v = inventory[fs->index];
    if (v < fs->value) return fs->child ? FuzzyWeight_r(inventory, fs->child) : fs->weight;
    const fuzzyseperator_t *next = fs->next;
    if (!next) return fs->weight;
    if (v < next->value) {
      const float w1 = fs->child ? FuzzyWeight_r(inventory, fs->child) : fs->weight;
      const float w2 = next->child ? FuzzyWeight_r(inventory, next->child) : next->weight;
      // The default is not a point on the scale, so its weight is taken whole instead of being
      // blended in.
      if (next->value == DEFAULT_CASE_VALUE) return w2;
      const float scale = CaseScale(v, fs);
      return (1 - scale) * w1 + scale * w2;
    }
    fs = next;
  }
}

static float Draw(const fuzzyseperator_t *fs) {
  // For a range of 20 to 80, a random value of 0.25 gives 20 + 0.25 * 60 = 35.
  return fs->minWeight + BotRandom() * (fs->maxWeight - fs->minWeight);
}

// Finds its place between the cases as FuzzyWeight_r does, but takes the leaves on either side
// from Draw. Two calls with the same inventory can therefore differ where a balance range is
// involved.
static float FuzzyWeightUndecided_r(const int *inventory, const fuzzyseperator_t *fs) {
  for (;;) {
    const int v = inventory[fs->index];
    if (v < fs->value) return fs->child ? FuzzyWeightUndecided_r(inventory, fs->child) : Draw(fs);
    const fuzzyseperator_t *next = fs->next;
    if (!next) return fs->weight;
    if (v < next->value) {
      // Both sides are evaluated before the default test, so two leaves use up two random numbers
      // even when the first result is dropped. Skipping one would shift the random sequence.
      const float w1 = fs->child ? FuzzyWeightUndecided_r(inventory, fs->child) : Draw(fs);
      const float w2 = next->child ? FuzzyWeight_r(inventory, next->child) : Draw(next);
      if (next->value == DEFAULT_CASE_VALUE) return w2;
      const float scale = CaseScale(v, fs);
      return (1 - scale) * w1 + scale * w2;
    }
    fs = next;
  }
}

static const fuzzyseperator_t *FirstSeperator(const int *inventory, const weightconfig_t *wc, int weightnum) {
  // The one place where arguments are checked: a null pointer or an index outside the weights ends
  // as weight 0 in both public evaluators.
  if (!inventory || !wc || weightnum < 0 || weightnum >= wc->numweights) return nullptr;
  return wc->weights[weightnum].firstseperator;
}

float FuzzyWeight(const int *inventory, const weightconfig_t *wc, int weightnum) {
  const fuzzyseperator_t *fs = FirstSeperator(inventory, wc, weightnum);
  return fs ? FuzzyWeight_r(inventory, fs) : 0;
}

float FuzzyWeightUndecided(const int *inventory, const weightconfig_t *wc, int weightnum) {
  const fuzzyseperator_t *fs = FirstSeperator(inventory, wc, weightnum);
  return fs ? FuzzyWeightUndecided_r(inventory, fs) : 0;
}

// ---------------------------------------------------------------------------------------------
// Evolution, interbreeding and scaling

// Keeps a balance weight inside its range by widening the range.
static void WidenToWeight(fuzzyseperator_t *fs) {
  if (fs->weight < fs->minWeight)
    fs->minWeight = fs->weight;
  else if (fs->weight > fs->maxWeight)
    fs->maxWeight = fs->weight;
}

// Only leaves are changed; a separator with a nested switch passes the work down. A balance leaf
// whose range is empty never moves.
static void EvolveFuzzySeperator_r(fuzzyseperator_t *fs) {
  for (; fs; fs = fs->next) {
    if (fs->child) {
      EvolveFuzzySeperator_r(fs->child);
    } else if (fs->type == WEIGHTTYPE_BALANCE) {
      // Mostly small steps, and once in a hundred a step over the whole range.
      const float range = fs->maxWeight - fs->minWeight;
      // For a range of 20 to 80, a draw of 0.5 from BotCRandom moves the weight by 30 in the rare
      // branch and by 15 in the usual one.
      if (BotRandom() < 0.01f)
        fs->weight += BotCRandom() * range;
      else
        fs->weight += BotCRandom() * range * 0.5f;
      // The range can grow here, which makes the possible steps of the next round larger.
      WidenToWeight(fs);
    }
  }
}

// Works in place, so on a cached configuration the change reaches its other users and lasts until
// the cache is emptied.
void EvolveWeightConfig(weightconfig_t *config) {
  for (int i = 0; i < config->numweights; i++) EvolveFuzzySeperator_r(config->weights[i].firstseperator);
}

// Walks three trees in step, with p setting the shape that q and c must match. Only c is written.
// A mismatch stops this tree and leaves the averages already stored; case values and inventory
// indices are not compared.
static int InterbreedFuzzySeperator_r(const fuzzyseperator_t *p, const fuzzyseperator_t *q, fuzzyseperator_t *c) {
  for (;;) {
    if (p->child) {
      if (!q->child || !c->child) {
        botimport.Print(BOTPRINT_ERROR, "cannot interbreed weight configs, unequal child\n");
        return 0;
      }
      if (!InterbreedFuzzySeperator_r(p->child, q->child, c->child)) return 0;
    } else if (p->type == WEIGHTTYPE_BALANCE) {
      if (q->type != WEIGHTTYPE_BALANCE || c->type != WEIGHTTYPE_BALANCE) {
        botimport.Print(BOTPRINT_ERROR, "cannot interbreed weight configs, unequal balance\n");
        return 0;
      }
      // Parents of 30 and 50 give 40. The child's own range is then widened if needed; the
      // parents' ranges play no part.
      c->weight = (p->weight + q->weight) * 0.5f;
      if (c->weight > c->maxWeight) c->maxWeight = c->weight;
      if (c->weight < c->minWeight) c->minWeight = c->weight;
    }
    if (!p->next) return 1;
    if (!q->next || !c->next) {
      botimport.Print(BOTPRINT_ERROR, "cannot interbreed weight configs, unequal next\n");
      return 0;
    }
    p = p->next;
    q = q->next;
    c = c->next;
  }
}

void InterbreedWeightConfigs(const weightconfig_t *config1, const weightconfig_t *config2, weightconfig_t *configout) {
  if (config1->numweights != config2->numweights || config1->numweights != configout->numweights) {
    botimport.Print(BOTPRINT_ERROR, "cannot interbreed weight configs, unequal numweights\n");
    return;
  }
  for (int i = 0; i < config1->numweights; i++) {
    // The result is not used, so a mismatch in one weight is printed and the remaining weights are
    // still combined.
    InterbreedFuzzySeperator_r(config1->weights[i].firstseperator, config2->weights[i].firstseperator,
                               configout->weights[i].firstseperator);
  }
}

// Calls leaf on every balance leaf of the tree.
template <typename F>
static void ForEachBalance_r(fuzzyseperator_t *fs, F &leaf) {
  for (; fs; fs = fs->next) {
    if (fs->child)
      ForEachBalance_r(fs->child, leaf);
    else if (fs->type == WEIGHTTYPE_BALANCE)
      leaf(fs);
  }
}

void ScaleWeight(weightconfig_t *config, const char *name, float scale) {
  if (scale < 0) scale = 0;
  if (scale > 1) scale = 1;
  auto leaf = [scale](fuzzyseperator_t *fs) {
    // For a range of 20 to 80, scale 0.25 gives 25, 0.5 gives 50, and 1 gives 100, which is cut to
    // 80. Scale 0 gives 0, raised to 20. The old weight has no influence.
    fs->weight = (fs->maxWeight + fs->minWeight) * scale;
    if (fs->weight < fs->minWeight)
      fs->weight = fs->minWeight;
    else if (fs->weight > fs->maxWeight)
      fs->weight = fs->maxWeight;
  };
  for (int i = 0; i < config->numweights; i++) {
    if (!strcmp(name, config->weights[i].name)) {
      ForEachBalance_r(config->weights[i].firstseperator, leaf);
      // Only the first weight of that name is scaled; an unknown name changes nothing.
      break;
    }
  }
}

void ScaleFuzzyBalanceRange(weightconfig_t *config, float scale) {
  if (scale < 0) scale = 0;
  if (scale > 100) scale = 100;
  auto leaf = [scale](fuzzyseperator_t *fs) {
    // Computed before either end moves, since both are measured from it. A range of 20 to 80 has
    // its middle at 50: scale 0.5 gives 35 to 65, and scale 0 closes it to 50. The weight itself
    // is left as it was.
    const float mid = (fs->minWeight + fs->maxWeight) * 0.5f;
    fs->maxWeight = mid + (fs->maxWeight - mid) * scale;
    fs->minWeight = mid + (fs->minWeight - mid) * scale;
    if (fs->maxWeight < fs->minWeight) fs->maxWeight = fs->minWeight;
  };
  for (int i = 0; i < config->numweights; i++) ForEachBalance_r(config->weights[i].firstseperator, leaf);
}

void BotShutdownWeights(void) {
  for (weightconfig_t *&wc : weightFileList) {
    // Goes past FreeWeightConfig, which would skip cached entries. Pointers still held elsewhere
    // end here, so their holders must have let go of them first.
    if (wc) FreeWeightConfigMemory(wc);
    // An empty slot lets a later ReadWeightConfig load the file again instead of returning freed
    // memory.
    wc = nullptr;
  }
}
