// One-line edit fields (the console line and the chat field): typed characters, editing keys,
// pasting, and drawing with scrolling and a blinking cursor.
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"
#include "core/platform/sys.h"

namespace {

// Room for a leading slash and the terminator.
constexpr int FIELD_LIMIT = MAX_EDIT_LINE - 2;

}  // namespace

void Field_CharEvent(editField_t *edit, int ch) {
  if (ch == 'v' - 'a' + 1) {  // ctrl-V
    Field_Paste(edit);
    return;
  }
  if (ch == 'c' - 'a' + 1) {  // ctrl-C
    Field_Clear(edit);
    return;
  }
  int len = static_cast<int>(strlen(edit->text));
  // A cursor from outside (a loaded history line) is kept inside the text.
  if (edit->cursor < 0) edit->cursor = 0;
  if (edit->cursor > len) edit->cursor = len;
  if (ch == 'h' - 'a' + 1) {  // ctrl-H, backspace
    if (edit->cursor > 0) {
      memmove(edit->text + edit->cursor - 1, edit->text + edit->cursor, len + 1 - edit->cursor);
      edit->cursor--;
      if (edit->cursor < edit->scroll) edit->scroll--;
    }
    return;
  }
  if (ch == 'a' - 'a' + 1) {  // ctrl-A
    edit->cursor = 0;
    edit->scroll = 0;
    return;
  }
  if (ch == 'e' - 'a' + 1) {  // ctrl-E
    edit->cursor = len;
    edit->scroll = edit->cursor - edit->width;
    return;
  }
  // Below 32 are control characters; above 255 no byte of the field or glyph of the
  // character set stands for the character (and 256 would end the text).
  if (ch < 32 || ch > 255) return;

  if (Key_GetOverstrikeMode()) {
    if (edit->cursor >= FIELD_LIMIT) return;
    edit->text[edit->cursor] = static_cast<char>(ch);
    edit->cursor++;
  } else {
    if (len >= FIELD_LIMIT) return;
    memmove(edit->text + edit->cursor + 1, edit->text + edit->cursor, len + 1 - edit->cursor);
    edit->text[edit->cursor] = static_cast<char>(ch);
    edit->cursor++;
  }
  if (edit->cursor >= edit->width) edit->scroll++;
  if (edit->cursor == len + 1) edit->text[edit->cursor] = '\0';
}

void Field_KeyDownEvent(editField_t *edit, int key) {
  if ((key == KEY_INS || key == KEY_KP_INS) && keys[KEY_SHIFT].down) {
    Field_Paste(edit);
    return;
  }
  if (key >= 'A' && key <= 'Z') key = key - 'A' + 'a';
  int len = static_cast<int>(strlen(edit->text));
  if (edit->cursor < 0) edit->cursor = 0;
  if (edit->cursor > len) edit->cursor = len;
  switch (key) {
    case KEY_DEL:
      if (edit->cursor < len) memmove(edit->text + edit->cursor, edit->text + edit->cursor + 1, len - edit->cursor);
      break;
    case KEY_RIGHTARROW:
      if (edit->cursor < len) edit->cursor++;
      break;
    case KEY_LEFTARROW:
      if (edit->cursor > 0) edit->cursor--;
      break;
    case KEY_HOME:
      edit->cursor = 0;
      break;
    case KEY_END:
      edit->cursor = len;
      break;
    case KEY_INS:
      Key_SetOverstrikeMode(!Key_GetOverstrikeMode());
      break;
    default:
      break;
  }
  // Keep the cursor in view.
  if (edit->cursor < edit->scroll) {
    edit->scroll = edit->cursor;
  } else if (edit->cursor >= edit->scroll + edit->width && edit->cursor <= len) {
    edit->scroll = edit->cursor - edit->width + 1;
  }
}

void Field_Paste(editField_t *edit) {
  char *cbd = Sys_GetClipboardData();
  if (!cbd) return;
  // The clipboard text is already cut at its first line break.
  for (const char *p = cbd; *p; p++) Field_CharEvent(edit, static_cast<unsigned char>(*p));
  Z_Free(cbd);
}

void Field_VariableSizeDraw(editField_t *edit, int x, int y, int, int size, bool showCursor, bool noColorEscape) {
  int drawLen = edit->width - 1;  // one column for the cursor
  int len = static_cast<int>(strlen(edit->text));
  int prestep;
  if (len > drawLen) {
    if (edit->scroll + drawLen > len) {
      edit->scroll = len - drawLen;
      if (edit->scroll < 0) edit->scroll = 0;
    }
    prestep = edit->scroll;
  } else {
    prestep = 0;
    if (len < drawLen) drawLen = len;
  }
  if (drawLen >= MAX_STRING_CHARS) Com_Error(ERRLEVEL_DROP, "drawLen >= MAX_STRING_CHARS");
  // A scroll set from outside (ctrl-E, a module) may point anywhere: keep the copy in the text.
  if (prestep < 0) prestep = 0;
  if (prestep > len) prestep = len;
  if (drawLen < 0) drawLen = 0;
  if (prestep + drawLen > len) drawLen = len - prestep;

  char str[MAX_STRING_CHARS];
  memcpy(str, edit->text + prestep, drawLen);
  str[drawLen] = '\0';

  if (size == SMALLCHAR_WIDTH) {
    static const float white[4] = {1, 1, 1, 1};
    SCR_DrawSmallStringExt(x, y, str, white, false, noColorEscape);
  } else {
    SCR_DrawBigString(x, y, str, 1.0f, noColorEscape);
  }

  if (!showCursor || (cls.realtime & 256)) return;
  int cursorChar = Key_GetOverstrikeMode() ? 11 : 10;
  int i = drawLen - static_cast<int>(strlen(str));
  int cx = x + (edit->cursor - prestep - i) * size;
  if (size == SMALLCHAR_WIDTH) {
    SCR_DrawSmallChar(cx, y, cursorChar);
  } else {
    char one[2] = {static_cast<char>(cursorChar), '\0'};
    SCR_DrawBigString(cx, y, one, 1.0f, false);
  }
}

void Field_Draw(editField_t *edit, int x, int y, int width, bool showCursor, bool noColorEscape) {
  Field_VariableSizeDraw(edit, x, y, width, SMALLCHAR_WIDTH, showCursor, noColorEscape);
}

void Field_BigDraw(editField_t *edit, int x, int y, int width, bool showCursor, bool noColorEscape) {
  Field_VariableSizeDraw(edit, x, y, width, BIGCHAR_WIDTH, showCursor, noColorEscape);
}
