// The console input line: its keys (submit, completion, history, scroll-back) and the command
// history with its file x3history.
#include <cstdlib>
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"
#include "filesystem/filesystem.h"

// The input line is an edit field that Console_Key changes and Console_Submit queues as command
// text, then stores in a ring of past lines. Each submitted line that is not empty also rewrites
// the history file. Loading fills the ring from slot 0 and sets both counters, so it discards
// whatever history was in memory.
editField_t g_consoleField;
int g_console_field_width = 78;
editField_t historyEditLines[COMMAND_HISTORY];
// Counts the stored lines without wrapping; the slot is this value modulo COMMAND_HISTORY.
int nextHistoryLine;
// The line being browsed, counted the same way. It equals nextHistoryLine when no old line is
// shown.
int historyLine;

namespace {

const char *const CONSOLE_HISTORY_FILE = "x3history";
constexpr int MAX_CONSOLE_SAVE_BUFFER = 1024;

char consoleSaveBuffer[MAX_CONSOLE_SAVE_BUFFER];
int consoleSaveBufferSize;

bool IsSecretName(const char *word) { return !X_stricmp(word, "rconPassword") || !X_stricmp(word, "password"); }

// Whether a command of the line sets a password, which must never reach the history file.
bool SetsSecret(const char *line) {
  // strtok writes into its input, so the split works on a copy.
  char copy[MAX_EDIT_LINE];
  X_strncpyz(copy, line, sizeof(copy));
  // Each command between semicolons is checked by itself: in "\map x; set password y" the second
  // part yields "set" and "password", and the whole line is kept out of the history.
  for (char *cmd = strtok(copy, ";"); cmd; cmd = strtok(nullptr, ";")) {
    while (*cmd == ' ' || *cmd == '\\' || *cmd == '/') cmd++;
    char first[MAX_EDIT_LINE], second[MAX_EDIT_LINE];
    first[0] = second[0] = '\0';
    sscanf(cmd, "%255s %255s", first, second);
    if (IsSecretName(first)) return true;
    bool setter = !X_stricmp(first, "set") || !X_stricmp(first, "seta") || !X_stricmp(first, "sets") ||
                  !X_stricmp(first, "setu");
    if (setter && IsSecretName(second)) return true;
  }
  return false;
}

void ClearToWidth(editField_t *edit) {
  Field_Clear(edit);
  edit->width = g_console_field_width;
}

void Console_Submit(void) {
  // Outside a game a typed line is a command.
  if (clc.state != CONN_ACTIVE && Cvar_VariableIntegerValue("con_autochat") && g_consoleField.text[0] &&
      g_consoleField.text[0] != '\\' && g_consoleField.text[0] != '/') {
    // One byte shorter than the field, which leaves room for the backslash put in front.
    char temp[MAX_EDIT_LINE - 1];
    X_strncpyz(temp, g_consoleField.text, sizeof(temp));
    Com_sprintf(g_consoleField.text, sizeof(g_consoleField.text), "\\%s", temp);
    g_consoleField.cursor++;
  }
  Com_Printf("]%s\n", g_consoleField.text);
  if (g_consoleField.text[0] == '\\' || g_consoleField.text[0] == '/') {
    Cbuf_AddText(g_consoleField.text + 1);
    Cbuf_AddText("\n");
  } else if (!g_consoleField.text[0]) {
    // An empty line only echoes the prompt; it is neither stored nor saved.
    return;
  } else {
    // With con_autochat set, "hello" typed in a game is queued as "cmd say hello"; without it the
    // text is queued as a command.
    if (Cvar_VariableIntegerValue("con_autochat")) Cbuf_AddText("cmd say ");
    Cbuf_AddText(g_consoleField.text);
    Cbuf_AddText("\n");
  }
  if (!SetsSecret(g_consoleField.text)) {
    historyEditLines[nextHistoryLine % COMMAND_HISTORY] = g_consoleField;
    nextHistoryLine++;
  }
  // Browsing starts again from the newest line, even when this one was not stored.
  historyLine = nextHistoryLine;
  ClearToWidth(&g_consoleField);
  CL_SaveConsoleHistory();
  if (clc.state == CONN_DISCONNECTED) SCR_UpdateScreen();  // the command may take a while
}

}  // namespace

void Console_Key(int key) {
  if (key >= 'A' && key <= 'Z') key = key - 'A' + 'a';
  bool ctrl = keys[KEY_CTRL].down, shift = keys[KEY_SHIFT].down;
  if (key == 'l' && ctrl) {
    Cbuf_AddText("clear\n");
    return;
  }
  if (key == KEY_ENTER || key == KEY_KP_ENTER) {
    Console_Submit();
    return;
  }
  if (key == KEY_TAB) {
    Field_AutoComplete(&g_consoleField);
    return;
  }
  if (key == KEY_UPARROW || key == KEY_KP_UPARROW || (key == KEY_MWHEELUP && shift) || (key == 'p' && ctrl)) {
    if (nextHistoryLine - historyLine < COMMAND_HISTORY && historyLine > 0) historyLine--;
    g_consoleField = historyEditLines[historyLine % COMMAND_HISTORY];
    return;
  }
  if (key == KEY_DOWNARROW || key == KEY_KP_DOWNARROW || (key == KEY_MWHEELDOWN && shift) || (key == 'n' && ctrl)) {
    historyLine++;
    // Stepping past the newest line gives an empty field.
    if (historyLine >= nextHistoryLine) {
      historyLine = nextHistoryLine;
      ClearToWidth(&g_consoleField);
    } else {
      g_consoleField = historyEditLines[historyLine % COMMAND_HISTORY];
    }
    return;
  }
  if (key == KEY_PGUP) {
    Con_PageUp();
  } else if (key == KEY_PGDN) {
    Con_PageDown();
  } else if (key == KEY_MWHEELUP) {
    for (int i = ctrl ? 3 : 1; i > 0; i--) Con_PageUp();
  } else if (key == KEY_MWHEELDOWN) {
    for (int i = ctrl ? 3 : 1; i > 0; i--) Con_PageDown();
  } else if (key == KEY_HOME && ctrl) {
    Con_Top();
  } else if (key == KEY_END && ctrl) {
    Con_Bottom();
  } else {
    Field_KeyDownEvent(&g_consoleField, key);
  }
}

void CL_SaveConsoleHistory(void) {
  consoleSaveBuffer[0] = '\0';
  consoleSaveBufferSize = 0;
  for (int i = 0; i < COMMAND_HISTORY; i++) {
    // Newest first, so that a full buffer costs the oldest lines. The mask needs COMMAND_HISTORY
    // to be a power of two, and it also turns the -1 of an empty history into the last slot.
    const editField_t &line = historyEditLines[(nextHistoryLine - 1 - i) & (COMMAND_HISTORY - 1)];
    if (!line.text[0]) continue;
    int len = static_cast<int>(strlen(line.text));
    char record[MAX_CONSOLE_SAVE_BUFFER];
    // The text "\map" with the cursor at its end becomes "4 0 4 \map ". The stored length lets the
    // reader take text with spaces in it.
    int recordLen = Com_sprintf(record, sizeof(record), "%d %d %d %s ", line.cursor, line.scroll, len, line.text);
    // Reserves at least 13 bytes beyond the text, though only recordLen is used: the 11 bytes of
    // "4 0 4 \map " need 17 free.
    int need = recordLen > len + 13 ? recordLen : len + 13;
    if (consoleSaveBufferSize + need >= MAX_CONSOLE_SAVE_BUFFER) break;
    memcpy(consoleSaveBuffer + consoleSaveBufferSize, record, recordLen + 1);
    consoleSaveBufferSize += recordLen;
  }
  fileHandle_t f = FS_FOpenFileWrite(CONSOLE_HISTORY_FILE);
  if (!f) {
    Com_Printf("Couldn't write %s.\n", CONSOLE_HISTORY_FILE);
    return;
  }
  if (FS_Write(consoleSaveBuffer, consoleSaveBufferSize, f) < consoleSaveBufferSize) {
    Com_Printf("Couldn't write %s.\n", CONSOLE_HISTORY_FILE);
  }
  FS_FCloseFile(f);
}

void CL_LoadConsoleHistory(void) {
  // Whatever fails below leaves an empty history.
  for (editField_t &line : historyEditLines) Field_Clear(&line);
  historyLine = nextHistoryLine = 0;
  fileHandle_t f;
  int64_t size = FS_FOpenFileRead(CONSOLE_HISTORY_FILE, &f, false);
  if (!f) {
    Com_Printf("Couldn't read %s.\n", CONSOLE_HISTORY_FILE);
    return;
  }
  char buffer[MAX_CONSOLE_SAVE_BUFFER + 1];
  // The size is checked before the read, so the data and its terminator fit the buffer.
  if (size < 0 || size > MAX_CONSOLE_SAVE_BUFFER || FS_Read(buffer, static_cast<int>(size), f) != size) {
    Com_Printf("Couldn't read %s.\n", CONSOLE_HISTORY_FILE);
    FS_FCloseFile(f);
    return;
  }
  buffer[size] = '\0';
  FS_FCloseFile(f);
  consoleSaveBufferSize = static_cast<int>(size);
  memcpy(consoleSaveBuffer, buffer, consoleSaveBufferSize);
  CL_ParseConsoleHistory(buffer, consoleSaveBufferSize);
}

int CL_ParseConsoleHistory(const char *text, int size) {
  historyLine = nextHistoryLine = 0;
  if (size < 0) size = 0;
  // A terminated copy: the records are read with the tokenizer.
  char buffer[MAX_CONSOLE_SAVE_BUFFER + 1];
  if (size > MAX_CONSOLE_SAVE_BUFFER) size = MAX_CONSOLE_SAVE_BUFFER;
  memcpy(buffer, text, size);
  buffer[size] = '\0';
  const char *end = buffer + size;
  const char *p = buffer;
  int numLines = 0;
  for (; numLines < COMMAND_HISTORY; numLines++) {
    const char *token = COM_Parse(&p);
    // An empty token or a null pointer means the text ran out; the complete records before it are
    // kept.
    if (!token[0] || !p) break;
    int cursor = atoi(token);
    token = COM_Parse(&p);
    if (!token[0] || !p) break;
    int scroll = atoi(token);
    token = COM_Parse(&p);
    if (!token[0] || !p) break;
    int64_t length = strtoll(token, nullptr, 10);
    if (*p) p++;  // the one space after the length
    // A text longer than a field, or longer than what is left, is no record of ours.
    if (length < 0 || length > MAX_EDIT_LINE - 1 || length > end - p) {
      Com_DPrintf("^3WARNING: probable corrupt history\n");
      break;
    }
    // The file runs from newest to oldest, so the slots are filled from the last one down.
    editField_t &line = historyEditLines[COMMAND_HISTORY - 1 - numLines];
    memcpy(line.text, p, length);
    line.text[length] = '\0';
    // A zero byte inside the record can make the text shorter than its length, so cursor and
    // scroll are held to the real end.
    int textLen = static_cast<int>(strlen(line.text));
    line.cursor = cursor < 0 ? 0 : cursor > textLen ? textLen : cursor;
    line.scroll = scroll < 0 ? 0 : scroll > textLen ? textLen : scroll;
    p += length;
  }
  // Oldest first from slot 0.
  if (numLines < COMMAND_HISTORY) {
    // Three records sit in the last three slots with the oldest first, and move to slots 0 to 2.
    // The ranges can overlap, hence memmove; the loop then clears the slots left behind.
    memmove(historyEditLines, historyEditLines + COMMAND_HISTORY - numLines, numLines * sizeof(editField_t));
    for (int i = numLines; i < COMMAND_HISTORY; i++) Field_Clear(&historyEditLines[i]);
  }
  // The next submitted line goes to slot numLines, or, when the ring is full, wraps to slot 0 and
  // replaces the oldest.
  historyLine = nextHistoryLine = numLines;
  return numLines;
}
