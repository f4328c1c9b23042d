// Genetic selection by ranking: roulette-wheel draws over a private copy of the ranks.
#include "botlib/ai_gen.h"

#include "botlib/ai_random.h"
#include "botlib/bl_local.h"

int GeneticSelection(int numranks, const float *rankings) {
  if (numranks <= 0) {
    BotRandom();  // drawn and not used, as every selection draws on this path
    return 0;
  }
  float sum = 0;
  for (int i = 0; i < numranks; i++) {
    if (rankings[i] >= 0) sum += rankings[i];
  }
  if (sum > 0) {
    for (int i = 0; i < numranks; i++) {
      if (rankings[i] < 0) continue;
      sum -= rankings[i];
      if (sum <= 0) return i;
    }
  }
  // A draw of exactly 1 would start past the end: it starts at the last index.
  int start = static_cast<int>(BotRandom() * static_cast<float>(numranks));
  if (start >= numranks) start = numranks - 1;
  for (int i = 0; i < numranks; i++) {
    const int index = (start + i) % numranks;
    if (rankings[index] >= 0) return index;
  }
  return 0;
}

int GeneticParentsAndChildSelection(int numranks, float *ranks, int *parent1, int *parent2, int *child) {
  *parent1 = *parent2 = *child = 0;
  if (numranks > MAX_GENETIC_RANKS) {
    botimport.Print(BOTPRINT_WARNING, "GeneticParentsAndChildSelection: too many bots\n");
    return 0;
  }
  int valid = 0;
  for (int i = 0; i < numranks; i++) {
    if (ranks[i] >= 0) valid++;
  }
  if (valid < 3) {
    botimport.Print(BOTPRINT_WARNING, "GeneticParentsAndChildSelection: too few valid bots\n");
    return 0;
  }
  float rankings[MAX_GENETIC_RANKS];
  for (int i = 0; i < numranks; i++) rankings[i] = ranks[i];
  const int p1 = GeneticSelection(numranks, rankings);
  rankings[p1] = -1;
  const int p2 = GeneticSelection(numranks, rankings);
  rankings[p2] = -1;
  // The worst of the rest ranks highest, the best 0.
  float max = 0;
  for (int i = 0; i < numranks; i++) {
    if (rankings[i] >= 0 && rankings[i] > max) max = rankings[i];
  }
  for (int i = 0; i < numranks; i++) {
    if (rankings[i] >= 0) rankings[i] = max - rankings[i];
  }
  *parent1 = p1;
  *parent2 = p2;
  *child = GeneticSelection(numranks, rankings);
  return 1;
}
