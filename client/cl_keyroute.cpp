// Key routing: each key event first runs the key's binding as queued commands, then goes to
// whoever catches keys (console line, menu module, client game module, chat field) or, while
// disconnected, to the console. Also the key catcher and the chat field's keys.
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"
#include "sound/sound.h"

editField_t chatField;
int chat_playerNum = -1;
int chat_team;

namespace {

int keyCatchers;
bool key_overstrikeMode;

// The release half of a key event (also what Key_ClearStates sends).
void CL_KeyReleaseSteps(int key, unsigned time) {
  CL_ParseBinding(key, false, time);
  if ((keyCatchers & KEYCATCH_UI) && CL_UIActive()) {
    CL_UIKeyEvent(key, false);
  } else if ((keyCatchers & KEYCATCH_CGAME) && CL_CGameActive()) {
    CL_CGameKeyEvent(key, false);
  }
}

bool ShiftEscape(int key) { return key == KEY_ESCAPE && keys[KEY_SHIFT].down; }

void CL_EscapeKey(void) {
  if (keyCatchers & KEYCATCH_MESSAGE) {
    Message_Key(KEY_ESCAPE);
  } else if (keyCatchers & KEYCATCH_CGAME) {
    Key_SetCatcher(keyCatchers & ~KEYCATCH_CGAME);
    CL_CGameEventHandling(0);
  } else if (keyCatchers & KEYCATCH_UI) {
    CL_UIKeyEvent(KEY_ESCAPE, true);
  } else if (clc.state == CONN_ACTIVE && !clc.demoplaying) {
    CL_UISetActiveMenu(2);  // the in-game menu
  } else if (clc.state != CONN_DISCONNECTED) {
    CL_Disconnect_f();  // unwinds unless a cinematic plays
    S_StopAllSounds();
    CL_UISetActiveMenu(1);
  }
}

}  // namespace

int Key_GetCatcher(void) { return keyCatchers; }

void Key_SetCatcher(int catcher) {
  if (catcher == keyCatchers) return;
  Key_ClearStates();  // the releases still reach the old catcher
  keyCatchers = catcher;
}

bool Key_GetOverstrikeMode(void) { return key_overstrikeMode; }
void Key_SetOverstrikeMode(bool state) { key_overstrikeMode = state; }

void Key_ClearStates(void) {
  anykeydown = 0;
  for (int i = 0; i < MAX_KEYS; i++) {
    bool release = keys[i].down && i != KEY_CONSOLE && !ShiftEscape(i);
    keys[i].down = 0;
    keys[i].repeats = 0;
    if (release) CL_KeyReleaseSteps(i, 0);
  }
}

void CL_ParseBinding(int key, bool down, unsigned time) {
  if (clc.state == CONN_DISCONNECTED && !keyCatchers) return;
  if (!keys[key].binding || !keys[key].binding[0]) return;
  char buf[MAX_STRING_CHARS];
  X_strncpyz(buf, keys[key].binding, sizeof(buf));
  int catchers = keyCatchers;
  bool disconnected = clc.state == CONN_DISCONNECTED;
  char *p = buf;
  while (p) {
    while (*p && static_cast<unsigned char>(*p) <= ' ') p++;
    char *end = strchr(p, ';');
    if (end) *end = '\0';
    if (*p == '+') {
      // The release of a '+' command passes every catcher: what was pressed must come up.
      if (!catchers || (!down && !disconnected)) {
        Cbuf_AddText(va("%c%s %d %d\n", down ? '+' : '-', p + 1, key, time));
      }
    } else if (down && *p) {
      if (!catchers) {
        Cbuf_AddText(p);
        Cbuf_AddText("\n");
      } else if (!(catchers & KEYCATCH_CONSOLE) && (!X_stricmp(p, "toggleconsole") || !X_stricmp(p, "togglemenu"))) {
        Cbuf_AddText(p);
        Cbuf_AddText("\n");
      }
    }
    p = end ? end + 1 : nullptr;
  }
}

void CL_KeyDownEvent(int key, unsigned time) {
  keys[key].down = 1;
  keys[key].repeats++;
  if (keys[key].repeats == 1) anykeydown++;

  if (keys[KEY_ALT].down && key == KEY_ENTER) {
    if (keys[key].repeats == 1) Cvar_SetValue("r_fullscreen", Cvar_VariableIntegerValue("r_fullscreen") ? 0 : 1);
    return;
  }
  if (key == KEY_CONSOLE || ShiftEscape(key)) {
    Con_ToggleConsole_f();
    Key_ClearStates();
    return;
  }
  // Any key stops a demo or a cinematic, as ESCAPE would.
  if ((key < 128 || key == KEY_MOUSE1) && (clc.demoplaying || clc.state == CONN_CINEMATIC) && !keyCatchers &&
      !Cvar_VariableIntegerValue("com_cameraMode")) {
    Cvar_Set("nextdemo", "");
    key = KEY_ESCAPE;
  }
  if (key == KEY_ESCAPE) {
    CL_EscapeKey();
    return;
  }

  CL_ParseBinding(key, true, time);
  if (keyCatchers & KEYCATCH_CONSOLE) {
    Console_Key(key);
  } else if (keyCatchers & KEYCATCH_UI) {
    if (CL_UIActive()) CL_UIKeyEvent(key, true);
  } else if (keyCatchers & KEYCATCH_CGAME) {
    if (CL_CGameActive()) CL_CGameKeyEvent(key, true);
  } else if (keyCatchers & KEYCATCH_MESSAGE) {
    Message_Key(key);
  } else if (clc.state == CONN_DISCONNECTED) {
    Console_Key(key);
  }
}

void CL_KeyUpEvent(int key, unsigned time) {
  keys[key].down = 0;
  keys[key].repeats = 0;
  if (--anykeydown < 0) anykeydown = 0;
  if (key == KEY_CONSOLE || ShiftEscape(key)) return;
  CL_KeyReleaseSteps(key, time);
}

void CL_KeyEvent(int key, bool down, unsigned time) {
  // The input layer makes only valid numbers, but a replayed journal may hold any.
  if (key < 0 || key >= MAX_KEYS) {
    Com_DPrintf("CL_KeyEvent: bad key %i\n", key);
    return;
  }
  if (down) {
    CL_KeyDownEvent(key, time);
  } else {
    CL_KeyUpEvent(key, time);
  }
}

void CL_CharEvent(int key) {
  if (key == 127) return;  // delete comes as a key
  if (keyCatchers & KEYCATCH_CONSOLE) {
    Field_CharEvent(&g_consoleField, key);
  } else if (keyCatchers & KEYCATCH_UI) {
    CL_UIKeyEvent(key | KEYCHAR_FLAG, true);
  } else if (keyCatchers & KEYCATCH_MESSAGE) {
    Field_CharEvent(&chatField, key);
  } else if (clc.state == CONN_DISCONNECTED) {
    Field_CharEvent(&g_consoleField, key);
  }
}

void Message_Key(int key) {
  if (key == KEY_ESCAPE) {
    Key_SetCatcher(keyCatchers & ~KEYCATCH_MESSAGE);
    Field_Clear(&chatField);
    return;
  }
  if (key == KEY_ENTER || key == KEY_KP_ENTER) {
    if (chatField.text[0] && clc.state == CONN_ACTIVE) {
      char buffer[MAX_STRING_CHARS];
      if (chat_playerNum != -1) {
        Com_sprintf(buffer, sizeof(buffer), "tell %i \"%s\"\n", chat_playerNum, chatField.text);
      } else if (chat_team) {
        Com_sprintf(buffer, sizeof(buffer), "say_team \"%s\"\n", chatField.text);
      } else {
        Com_sprintf(buffer, sizeof(buffer), "say \"%s\"\n", chatField.text);
      }
      CL_AddReliableCommand(buffer, false);
    }
    Key_SetCatcher(keyCatchers & ~KEYCATCH_MESSAGE);
    Field_Clear(&chatField);
    return;
  }
  Field_KeyDownEvent(&chatField, key);
}
