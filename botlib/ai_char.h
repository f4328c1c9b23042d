// Bot characters: numbered characteristics (integers, floats, texts) read per skill level from
// character files, blended for skills between levels, and shared through 64 handles.
#pragma once

#include <cstdint>

#define MAX_CHARACTERISTICS 80  // getters take indexes 0 to 79
#define MAX_CHARACTERS 64       // handles 1 to 64
#define DEFAULT_CHARACTER "bots/default_c.c"

#define CT_INTEGER 1
#define CT_FLOAT 2
#define CT_STRING 3

struct bot_characteristic_t {
  uint8_t type;  // 0 not set, else CT_*
  union {
    int32_t integer;
    float _float;
    char *string;  // owned by the record
  } value;
};

struct bot_character_t {
  char filename[64];  // as loaded (the cache key)
  float skill;  // the skill block's number, or the requested skill of a blended record
  // Set when the record was made with reloading off: it is shared and only
  // BotShutdownCharacters frees it, whatever "bot_reloadcharacters" says later.
  int cached;
  // Slot 80 holds an index 80 the file format accepts; no getter reaches it.
  bot_characteristic_t c[MAX_CHARACTERISTICS + 1];
};

// Export slots 46 to 52. Skills are clamped to 1..5; a handle is 1 to 64, 0 on failure.
int BotLoadCharacter(const char *charfile, float skill);
// Releases a record loaded while reloading; a shared (cached) one stays.
void BotFreeCharacter(int character);
// Bad handles print at BOTPRINT_FATAL, bad indexes and types at BOTPRINT_ERROR; failures give 0.
float Characteristic_Float(int character, int index);
float Characteristic_BFloat(int character, int index, float min, float max);
int Characteristic_Integer(int character, int index);
int Characteristic_BInteger(int character, int index, int min, int max);
// Copies at most size - 1 bytes and a terminator; on failure or a size below 1 buf is untouched.
void Characteristic_String(int character, int index, char *buf, int size);

// The handle's record or null (tests and the dump).
const bot_character_t *BotCharacterFromHandle(int handle);
// Releases every record (library shutdown).
void BotShutdownCharacters(void);
