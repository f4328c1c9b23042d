// The console: a ring of coloured character cells fed by every print, drawn as a sliding pane
// or as notify lines over the game, and the console and chat commands.
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"
#include "core/field.h"
#include "core/mathlib.h"
#include "core/platform/sys.h"
#include "core/version.h"
#include "filesystem/filesystem.h"

// Stores console text as 16-bit cells in a ring, feeds it from CL_ConsolePrint, and draws it as a
// pane or as timed notify lines. Line numbers in con.current and con.display keep counting up, and
// ConLine folds them onto the ring. A print wraps words, stores cells and stamps lines in
// con.times, which Con_DrawNotify later reads to decide what is still fresh. The toggle command
// flips a key catcher bit; Con_RunConsole slides con.displayFrac towards the height that bit asks
// for, and Con_DrawConsole picks the view from it. Con_CheckResize has to set the ring's geometry
// before lines are addressed.
conState_t con;

namespace {

// Two columns fewer than fit in 640 units, because Con_DrawLine starts one column in and leaves
// one free on the right. A character width of 8 would give 80 - 2 = 78.
constexpr int CON_LINEWIDTH = 640 / SMALLCHAR_WIDTH - 2;
// A cell holds the colour index in its high byte and the character in its low byte.
constexpr uint16_t EMPTY_CELL = (ColorIndex(7) << 8) | ' ';
constexpr int PM_INTERMISSION = 5;

// Null until Con_Init runs, so the readers test them and fall back to built-in values.
cvar_t *con_notifytime, *scr_conspeed, *con_autoclear;

uint16_t *ConLine(int line) { return con.text + (line % con.totallines) * con.linewidth; }

void FillEmpty(uint16_t *cells, int count) {
  for (int i = 0; i < count; i++) cells[i] = EMPTY_CELL;
}

void Con_MessageModeOpen(int width) {
  Field_Clear(&chatField);
  chatField.width = width;
  // The exclusive or makes this a toggle: if the message catcher is already on, the same command
  // closes the chat line.
  Key_SetCatcher(Key_GetCatcher() ^ KEYCATCH_MESSAGE);
}

void Con_MessageMode_f(void) {
  chat_playerNum = -1;
  chat_team = 0;
  Con_MessageModeOpen(30);
}

void Con_MessageMode2_f(void) {
  chat_playerNum = -1;
  chat_team = 1;
  // Five characters narrower than plain chat, since the longer say_team: prompt makes
  // Con_DrawNotify start the field at 160 instead of 80.
  Con_MessageModeOpen(25);
}

// A private message to a player the client game module names.
void Con_MessageModeTo(int (*who)(void)) {
  // The game module is asked only while it is active; otherwise -1 fails the range check below and
  // no chat line opens.
  chat_playerNum = CL_CGameActive() ? who() : -1;
  if (chat_playerNum < 0 || chat_playerNum >= MAX_CLIENTS) {
    chat_playerNum = -1;
    return;
  }
  chat_team = 0;
  Con_MessageModeOpen(30);
}

void Con_MessageMode3_f(void) { Con_MessageModeTo(CL_CGameCrosshairPlayer); }
void Con_MessageMode4_f(void) { Con_MessageModeTo(CL_CGameLastAttacker); }

void Con_ToggleMenu_f(void) {
  // The press is followed by its release, so Escape does not stay held down.
  CL_KeyEvent(KEY_ESCAPE, true, Sys_Milliseconds());
  CL_KeyEvent(KEY_ESCAPE, false, Sys_Milliseconds());
}

void Con_Dump_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("usage: condump <filename>\n");
    return;
  }
  char filename[MAX_QPATH];
  X_strncpyz(filename, Cmd_Argv(1), sizeof(filename));
  const char *ext = COM_GetExtension(filename);
  if (!ext[0]) {
    COM_DefaultExtension(filename, sizeof(filename), ".txt");
  } else if (X_stricmp(ext, "txt")) {
    Com_Printf("Con_Dump_f: Only the \".txt\" extension is supported by this command!\n");
    return;
  }
  fileHandle_t f = FS_FOpenFileWrite(filename);
  if (!f) {
    Com_Printf("ERROR: couldn't open %s.\n", filename);
    return;
  }
  Com_Printf("Dumped console text to %s.\n", filename);
  Con_CheckResize();

  // The oldest line still in the ring. With current at 500 and 400 lines that is 101; before the
  // ring has filled, the result is negative and becomes 0.
  int l = con.current - con.totallines + 1;
  if (l < 0) l = 0;
  for (; l <= con.current; l++) {
    const uint16_t *line = ConLine(l);
    // This loop passes over blank lines at the top, so the file begins with the first line that
    // has text.
    int x = 0;
    while (x < con.linewidth && (line[x] & 0xff) == ' ') x++;
    if (x != con.linewidth) break;
  }
  char *buffer = static_cast<char *>(Hunk_AllocateTempMemory(con.linewidth + 2));
  for (; l <= con.current; l++) {
    const uint16_t *line = ConLine(l);
    // Ends up one past the last non-space, which trims the padding: "ab c" followed by blanks
    // gives 4, and a blank line writes just the newline.
    int len = 0;
    for (int x = 0; x < con.linewidth; x++) {
      buffer[x] = static_cast<char>(line[x] & 0xff);
      if (buffer[x] != ' ') len = x + 1;
    }
    buffer[len] = '\n';
    FS_Write(buffer, len + 1, f);
  }
  Hunk_FreeTempMemory(buffer);
  FS_FCloseFile(f);
}

void Cmd_CompleteTxtName(const char *, int argNum) {
  if (argNum == 2) Field_CompleteFilename("", "txt", false, true);
}

struct conCommand_t {
  const char *name;
  xcommand_t function;
};

// Con_Init and Con_Shutdown both walk this table, so a command added here is registered and
// removed together.
const conCommand_t conCommands[] = {
    {"toggleconsole", Con_ToggleConsole_f}, {"togglemenu", Con_ToggleMenu_f},
    {"messagemode", Con_MessageMode_f},     {"messagemode2", Con_MessageMode2_f},
    {"messagemode3", Con_MessageMode3_f},   {"messagemode4", Con_MessageMode4_f},
    {"clear", Con_Clear_f},                 {"condump", Con_Dump_f},
};

// Draws the non-space cells of one line, changing the colour only where it changes.
void Con_DrawLine(const uint16_t *text, float x0, int y, int *currentColor) {
  for (int x = 0; x < con.linewidth; x++) {
    // The caller must have set the renderer to *currentColor beforehand; the value then carries
    // over from line to line, which saves repeated colour calls.
    if ((text[x] & 0xff) == ' ') continue;
    int color = ColorIndex(text[x] >> 8);
    if (color != *currentColor) {
      *currentColor = color;
      re.SetColor(g_color_table[color]);
    }
    SCR_DrawSmallChar(static_cast<int>(x0 + (x + 1) * SMALLCHAR_WIDTH), y, text[x] & 0xff);
  }
}

void Con_DrawInput(void) {
  // While connected, the prompt disappears as soon as the console gives up the keys, even though
  // the pane is still sliding shut.
  if (clc.state != CONN_DISCONNECTED && !(Key_GetCatcher() & KEYCATCH_CONSOLE)) return;
  int y = con.vislines - SMALLCHAR_HEIGHT * 2;
  re.SetColor(con.color);
  SCR_DrawSmallChar(static_cast<int>(con.xadjust + SMALLCHAR_WIDTH), y, ']');
  Field_Draw(&g_consoleField, static_cast<int>(con.xadjust + 2 * SMALLCHAR_WIDTH), y,
             cls.glconfig.vidWidth - 3 * SMALLCHAR_WIDTH, true, true);
}

}  // namespace

void Con_Init(void) {
  con_notifytime = Cvar_Get("con_notifytime", "3", 0);
  scr_conspeed = Cvar_Get("scr_conspeed", "3", 0);
  con_autoclear = Cvar_Get("con_autoclear", "1", CVAR_ARCHIVE);
  Cvar_Get("con_autochat", "1", CVAR_ARCHIVE);  // the core's; a client alone still chats by default
  Field_Clear(&g_consoleField);
  g_consoleField.width = g_console_field_width;
  for (editField_t &line : historyEditLines) {
    Field_Clear(&line);
    line.width = g_console_field_width;
  }
  // Has to follow the loop above, which would otherwise blank the loaded lines.
  CL_LoadConsoleHistory();
  for (const conCommand_t &c : conCommands) Cmd_AddCommand(c.name, c.function);
  Cmd_SetCommandCompletionFunc("condump", Cmd_CompleteTxtName);
}

void Con_Shutdown(void) {
  for (const conCommand_t &c : conCommands) Cmd_RemoveCommand(c.name);
}

void Con_ToggleConsole_f(void) {
  // The full-screen console of a disconnected client stays.
  if (clc.state == CONN_DISCONNECTED && Key_GetCatcher() == KEYCATCH_CONSOLE) return;
  if (con_autoclear && con_autoclear->integer) Field_Clear(&g_consoleField);
  g_consoleField.width = g_console_field_width;
  Con_ClearNotify();
  Key_SetCatcher(Key_GetCatcher() ^ KEYCATCH_CONSOLE);
}

void Con_Clear_f(void) {
  // Only the cells are blanked. The line count and the column stay, so later prints carry on from
  // the same place.
  FillEmpty(con.text, CON_TEXTSIZE);
  Con_Bottom();
  con.changes++;
}

void Con_ClearNotify(void) {
  for (int &t : con.times) t = 0;
}

void Con_CheckResize(void) {
  // The geometry is fixed, so the rest runs when linewidth holds something else: 0 at program
  // start, or the -1 that CL_ConsolePrint sets.
  if (con.linewidth == CON_LINEWIDTH) return;
  int oldwidth = con.linewidth, oldtotal = con.totallines;
  con.linewidth = CON_LINEWIDTH;
  con.totallines = CON_TEXTSIZE / CON_LINEWIDTH;
  static uint16_t tbuf[CON_TEXTSIZE];
  memcpy(tbuf, con.text, sizeof(tbuf));
  FillEmpty(con.text, CON_TEXTSIZE);
  if (oldwidth > 0 && oldtotal > 0) {
    int numlines = oldtotal < con.totallines ? oldtotal : con.totallines;
    int numchars = oldwidth < con.linewidth ? oldwidth : con.linewidth;
    for (int i = 0; i < numlines; i++) {
      for (int j = 0; j < numchars; j++) {
        // Copies the newest line to the last row and works upwards. Adding oldtotal keeps the
        // remainder from going negative: with 4 old lines, current 1 and i 3, the source row is (1
        // - 3 + 4) % 4 = 2.
        con.text[(con.totallines - 1 - i) * con.linewidth + j] =
            tbuf[((con.current - i + oldtotal) % oldtotal) * oldwidth + j];
      }
    }
  }
  // The stamps are indexed by line number, and the lines are renumbered just below.
  Con_ClearNotify();
  con.current = con.totallines - 1;
  con.display = con.current;
  con.changes++;
}

void Con_Linefeed(bool skipNotify) {
  if (con.current >= 0) con.times[con.current % NUM_CON_TIMES] = skipNotify ? 0 : cls.realtime;
  con.x = 0;
  if (con.display == con.current) con.display++;  // follow the output unless scrolled back
  con.current++;
  // The row still holds the line that was totallines earlier, so it must be blanked before new
  // text goes in.
  FillEmpty(ConLine(con.current), con.linewidth);
}

void CL_ConsolePrint(const char *txt) {
  bool skipNotify = false;
  if (!strncmp(txt, "[skipnotify]", 12)) {
    skipNotify = true;
    txt += 12;
  }
  if (cl_noprint && cl_noprint->integer) return;
  if (!con.initialized) {
    for (int i = 0; i < 4; i++) con.color[i] = 1.0f;
    // Forces Con_CheckResize to set up the ring, and being negative also makes it skip the copying
    // of old lines.
    con.linewidth = -1;
    Con_CheckResize();
    con.initialized = 1;
  }
  int color = ColorIndex(7);
  bool inWord = false;
  while (*txt) {
    if (X_IsColorString(txt)) {
      color = ColorIndex(txt[1]);
      txt += 2;
      // inWord is left as it was, so a colour code inside a word does not trigger the wrap test
      // again.
      continue;
    }
    // Wrap before a word that does not fit. Only at the word's start: a word as long as a line
    // is broken where the line ends, not early where its rest would fit the next line.
    unsigned char c = static_cast<unsigned char>(*txt);
    if (!inWord) {
      int l = 0;
      while (l < con.linewidth && static_cast<unsigned char>(txt[l]) > ' ') l++;
      // At width 78, a five-letter word at column 75 starts a new line because 75 + 5 >= 78. One
      // that would exactly fill the line, from column 73, moves down too.
      if (l != con.linewidth && con.x + l >= con.linewidth) Con_Linefeed(skipNotify);
    }
    inWord = c > ' ';
    txt++;
    if (c == '\n') {
      Con_Linefeed(skipNotify);
    } else if (c == '\r') {
      // Goes back to the first column without blanking the line, so following text overwrites it
      // cell by cell.
      con.x = 0;
    } else {
      ConLine(con.current)[con.x] = static_cast<uint16_t>((color << 8) | c);
      // Feeding as soon as the line is full keeps con.x below linewidth for the next store.
      if (++con.x >= con.linewidth) Con_Linefeed(skipNotify);
    }
  }
  con.changes++;
  if (con.current >= 0) {
    if (!skipNotify) {
      con.times[con.current % NUM_CON_TIMES] = cls.realtime;
    } else {
      // A print that ended in a newline has already moved on, so the slot before the current one
      // is cleared. Slot 0 wraps round to the last slot.
      int prev = con.current % NUM_CON_TIMES - 1;
      con.times[prev < 0 ? NUM_CON_TIMES - 1 : prev] = 0;
    }
  }
}

void Con_DrawNotify(void) {
  int currentColor = ColorIndex(7);
  re.SetColor(g_color_table[currentColor]);
  int v = 0;
  int catchers = Key_GetCatcher();
  float notifyMsec = con_notifytime ? con_notifytime->value * 1000 : 3000;
  float xoffset = Cvar_VariableValue("cl_conXOffset");
  for (int i = con.current - NUM_CON_TIMES + 1; i <= con.current; i++) {
    if (i < 0) continue;
    int time = con.times[i % NUM_CON_TIMES];
    if (time == 0) continue;
    if (static_cast<float>(cls.realtime - time) > notifyMsec) continue;
    // An open menu or game module overlay hides the notify lines, except during intermission.
    if (cl.snap.ps.pm_type != PM_INTERMISSION && (catchers & (KEYCATCH_UI | KEYCATCH_CGAME))) continue;
    Con_DrawLine(ConLine(i), xoffset + con.xadjust, v, &currentColor);
    // Moves down only for lines really drawn, so expired ones leave no gap and the chat prompt
    // sits right below the last.
    v += SMALLCHAR_HEIGHT;
  }
  re.SetColor(nullptr);
  if (!(catchers & (KEYCATCH_UI | KEYCATCH_CGAME)) && (catchers & KEYCATCH_MESSAGE)) {
    if (chat_team) {
      SCR_DrawBigString(8, v, "say_team:", 1.0f, false);
      Field_BigDraw(&chatField, 160, v, 640 - 176, true, true);
    } else {
      SCR_DrawBigString(8, v, "say:", 1.0f, false);
      Field_BigDraw(&chatField, 80, v, 640 - 96, true, true);
    }
  }
}

void Con_DrawSolidConsole(float frac) {
  int height = cls.glconfig.vidHeight;
  int lines = static_cast<int>(height * frac);
  if (lines <= 0) return;
  if (lines > height) lines = height;

  con.xadjust = 0;
  SCR_AdjustFrom640(&con.xadjust, nullptr, nullptr, nullptr);

  // The pane is measured twice: lines in real pixels for the text, y on a 480-high grid for the
  // background and the bar. At frac 0.5 on a 1080-pixel screen they are 540 and 240.
  int y = static_cast<int>(frac * 480);
  if (y < 1) {
    y = 0;
  } else {
    SCR_DrawPic(0, 0, 640, y, cls.consoleShader);
  }
  SCR_FillRect(0, y, 640, 2, g_color_table[ColorIndex(1)]);

  static const char version[] = ENGINE_VERSION;
  int n = static_cast<int>(strlen(version));
  re.SetColor(g_color_table[ColorIndex(1)]);
  for (int i = 0; i < n; i++) {
    SCR_DrawSmallChar(cls.glconfig.vidWidth - (n - i + 1) * SMALLCHAR_WIDTH, lines - SMALLCHAR_HEIGHT, version[i]);
  }

  // Con_DrawInput places the prompt from this, so it must be set before that call.
  con.vislines = lines;
  int rows = (lines - SMALLCHAR_HEIGHT) / SMALLCHAR_HEIGHT;
  // The bottom row holds the version and the one above it the input prompt, so text starts on the
  // third and goes up.
  y = lines - SMALLCHAR_HEIGHT * 3;
  if (con.display != con.current) {
    // Marks that the view is scrolled back.
    re.SetColor(g_color_table[ColorIndex(1)]);
    for (int x = 0; x < con.linewidth; x += 4) {
      SCR_DrawSmallChar(static_cast<int>(con.xadjust + (x + 1) * SMALLCHAR_WIDTH), y, '^');
    }
    y -= SMALLCHAR_HEIGHT;
    rows--;
  }
  int row = con.display;
  if (con.x == 0) row--;  // the current line is empty
  int currentColor = ColorIndex(7);
  re.SetColor(g_color_table[currentColor]);
  for (int i = 0; i < rows; i++, y -= SMALLCHAR_HEIGHT, row--) {
    if (row < 0) break;
    if (con.current - row >= con.totallines) continue;  // overwritten
    Con_DrawLine(ConLine(row), con.xadjust, y, &currentColor);
  }
  Con_DrawInput();
  re.SetColor(nullptr);
}

void Con_DrawConsole(void) {
  Con_CheckResize();
  int catchers = Key_GetCatcher();
  if (clc.state == CONN_DISCONNECTED && !(catchers & (KEYCATCH_UI | KEYCATCH_CGAME))) {
    Con_DrawSolidConsole(1.0f);
  } else if (con.displayFrac) {
    Con_DrawSolidConsole(con.displayFrac);
  } else if (clc.state == CONN_ACTIVE) {
    Con_DrawNotify();
  }
}

void Con_RunConsole(void) {
  // The target is half the screen while the console holds the keys, and zero otherwise.
  con.finalFrac = (Key_GetCatcher() & KEYCATCH_CONSOLE) ? 0.5f : 0.0f;
  // The speed is in screen heights per second. At 3 and a 16 ms frame the step is 0.048, so the
  // half screen opens in 11 frames.
  float step = (scr_conspeed ? scr_conspeed->value : 3.0f) * cls.realFrametime * 0.001f;
  if (con.finalFrac < con.displayFrac) {
    con.displayFrac -= step;
    if (con.finalFrac > con.displayFrac) con.displayFrac = con.finalFrac;
  } else if (con.finalFrac > con.displayFrac) {
    con.displayFrac += step;
    if (con.finalFrac < con.displayFrac) con.displayFrac = con.finalFrac;
  }
}

void Con_PageUp(void) {
  con.display -= 2;
  // Stops at the oldest line the ring still holds.
  if (con.current - con.display >= con.totallines) con.display = con.current - con.totallines + 1;
}

void Con_PageDown(void) {
  con.display += 2;
  // Reaching the current line again also makes Con_Linefeed resume following new output.
  if (con.display > con.current) con.display = con.current;
}

void Con_Top(void) {
  con.display = con.totallines;
  if (con.current - con.display >= con.totallines) con.display = con.current - con.totallines + 1;
}

void Con_Bottom(void) { con.display = con.current; }

void Con_Close(void) {
  if (!Cvar_VariableIntegerValue("cl_running")) return;
  Field_Clear(&g_consoleField);
  Con_ClearNotify();
  // Clears the bit instead of flipping it, so closing a closed console cannot open it.
  Key_SetCatcher(Key_GetCatcher() & ~KEYCATCH_CONSOLE);
  con.finalFrac = 0;
  // Zeroing the shown height as well makes the pane vanish at once instead of sliding up.
  con.displayFrac = 0;
}
