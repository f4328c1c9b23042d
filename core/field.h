// Edit fields and console completion: the edit-line record shared with the client's console and
// chat fields, completion of command lines, key names, file names and player names, the
// player-name escapes used in fields, and a few small shared helpers.
//
// One completion runs at a time: Field_AutoComplete sets the field that every completion
// callback writes back into. Completion tokenizes the field's text, replacing the command line
// last tokenized.
#pragma once

#include "core/shared.h"

#define MAX_EDIT_LINE 256  // text bytes of an edit field, terminator included

// An edit line. Shared with the client's fields, so its layout is fixed.
struct editField_t {
  int32_t cursor;            // insertion point in text
  int32_t scroll;            // first character shown
  int32_t width;             // visible width in characters
  char text[MAX_EDIT_LINE];  // the terminated line
};
static_assert(sizeof(editField_t) == 268, "editField_t is shared with the client's fields");

// Zeroes the text and sets cursor and scroll to 0; the width stays.
void Field_Clear(editField_t *edit);
// Makes field the completion field and completes its text with command and variable names.
void Field_AutoComplete(editField_t *field);

// The completions below write into the completion field and print candidates when several match.
// cmd: a command line (read only; it may lie in the completion field's text). doCommands and
// doCvars choose which names complete the command word.
void Field_CompleteCommand(char *cmd, bool doCommands, bool doCvars);
// Against the client's key names.
void Field_CompleteKeyname(void);
// Against the game paths under dir (a game path, "" for the top) with extension ext ("cfg",
// no dot); stripExt leaves the extension out of the candidates; allowNonPureFilesOnDisk offers
// files outside archives on a pure server.
void Field_CompleteFilename(const char *dir, const char *ext, bool stripExt, bool allowNonPureFilesOnDisk);
// Against count player names, sorted with Com_strCompare. Repeated completion of a full name
// steps to the next name.
void Field_CompletePlayerName(const char **names, int count);

// Field form of a player name: every byte of value 32 or below becomes "\0x" and two lower-case
// hex digits. Writes at most size-1 characters and a terminator; an escape that does not fit
// whole (with the terminator) ends the output. False when dest or name is null.
bool Com_PlayerNameToFieldString(char *dest, int size, const char *name);
// The reverse: a backslash whose next (up to four) characters read as "0x" and hex digits
// becomes that byte; any other text is copied. At most size-1 characters and a terminator.
// False when dest or text is null.
bool Com_FieldStringToPlayerName(char *dest, int size, const char *text);
// qsort comparison of two `const char *` array entries: strcmp of the texts (case-sensitive).
int Com_strCompare(const void *a, const void *b);
// Fills buffer[0..length) from the system's random source, else (with a warning) from rand().
void Com_RandomBytes(byte *buffer, int length);
// Whether client is a voice target in the bit array bits of size bytes: bit (client & 7) of
// byte client >> 3 (false beyond size); a negative client asks whether any bit is set.
bool Com_IsVoipTarget(const uint8_t *bits, int size, int client);
