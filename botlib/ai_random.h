// The AI's random draws, from the C library's shared generator (seeded by whoever calls srand).
#pragma once

#include <cstdlib>

// 0 to 1, both ends possible.
inline float BotRandom(void) { return static_cast<float>(rand() & 0x7FFF) / 32767.0f; }
// -1 to 1.
inline float BotCRandom(void) { return 2.0f * (BotRandom() - 0.5f); }
