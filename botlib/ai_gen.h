// Genetic selection: which two bots breed and which one takes their interbred weights, chosen
// from the game module's ranking of its bots. Keeps no state.
#pragma once

#define MAX_GENETIC_RANKS 256

// Export slot 120. ranks: numranks floats (negative: not to be chosen), only read. Gives 1
// with three different indexes, else 0 with all three outputs 0 (more than 256 ranks, or fewer
// than 3 that may be chosen).
int GeneticParentsAndChildSelection(int numranks, float *ranks, int *parent1, int *parent2, int *child);
// One index drawn in proportion to the rankings (the random path when they sum to 0 or less).
int GeneticSelection(int numranks, const float *rankings);
