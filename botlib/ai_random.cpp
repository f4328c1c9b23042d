/*
 * Defines the source of the AI's random draws, initially rand.
 */
#include "botlib/ai_random.h"

int (*botRandomSource)(void) = rand;
