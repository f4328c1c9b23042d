// The SDL input layer's translations, for the tests: SDL key symbols to key numbers and the
// console-key test.
#pragma once

#include <SDL.h>

// The key number of a key event (0: no key); a console key gives KEY_CONSOLE.
int IN_TranslateSDLToX3Key(const SDL_Keysym *keysym, bool down);
// Whether key (a key number, 0 for none) or character (a code point, 0 for none) is one of
// cl_consoleKeys; a key equal to the character is taken as the character.
bool IN_IsConsoleKey(int key, int character);
