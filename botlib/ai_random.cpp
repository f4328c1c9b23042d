#include "botlib/ai_random.h"

#include <cstdlib>

int (*botRandomSource)(void) = rand;

float BotRandom(void) { return static_cast<float>(botRandomSource() & 0x7FFF) * (1.0f / 32767.0f); }
