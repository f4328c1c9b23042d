// Library variables: the bot library's own named settings, independent of the engine's console
// variables. Names match without regard to case; every text is converted to a value on create
// and set (digits and at most one point; anything else gives 0).
#pragma once

struct libvar_t {
  char *name;
  char *string;
  int modified;  // 1 whenever created or set
  float value;
  libvar_t *next;
};

// The variable, created with defaultValue when missing (the default is ignored otherwise).
libvar_t *LibVar(const char *name, const char *defaultValue);
const char *LibVarString(const char *name, const char *defaultValue);
float LibVarValue(const char *name, const char *defaultValue);
// The record or null; nothing is created.
libvar_t *LibVarGet(const char *name);
// The text, "" when missing; nothing is created.
const char *LibVarGetString(const char *name);
// The value, 0 when missing; nothing is created.
float LibVarGetValue(const char *name);
// Creates or replaces the text; the value is converted again and modified set to 1.
void LibVarSet(const char *name, const char *value);
// The modified flag, 0 when missing.
int LibVarChanged(const char *name);
void LibVarSetNotModified(const char *name);
// Releases every variable (library shutdown).
void LibVarDeAllocAll(void);

// The value of a variable's text: digits with at most one point; empty or anything else gives 0.
float LibVarStringValue(const char *string);
