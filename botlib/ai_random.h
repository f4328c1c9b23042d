// The bot AI's random draws, from one replaceable source so that tests can seed or fix them.
#pragma once

// The C library's rand unless a test points it elsewhere; only its low 15 bits are used.
extern int (*botRandomSource)(void);
// (source & 0x7FFF) / 32767 in single precision: 0 to 1 with both ends possible.
float BotRandom(void);
