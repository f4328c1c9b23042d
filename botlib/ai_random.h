// The AI's random draws, from the C library's shared generator (seeded by whoever calls srand)
// unless a test points the source elsewhere to fix the draws.
#pragma once

#include <cstdlib>

// rand by default; only its low 15 bits are used.
extern int (*botRandomSource)(void);

// 0 to 1, both ends possible.
inline float BotRandom(void) { return static_cast<float>(botRandomSource() & 0x7FFF) / 32767.0f; }
// -1 to 1.
inline float BotCRandom(void) { return 2.0f * (BotRandom() - 0.5f); }
