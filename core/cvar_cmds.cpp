// The console commands over the variable table.
#include <cstdlib>

#include "core/common.h"
#include "core/cvar_local.h"

// Turns console lines into reads and changes of the variable table. Cvar_Command handles a line
// whose first token is itself a variable name, while the handlers registered by Cvar_InitCommands
// serve the named commands; both take their arguments from the current command tokens. Typed
// values go through unforced sets, so the table's read-only, init, latch and cheat rules decide
// whether they take effect. The listings walk the cvar_vars chain and mask secret texts.
static void Cvar_Print(const cvar_t *v) {
  Com_Printf("\"%s\" is:\"%s^7\"", v->name, v->text);
  if (!(v->flags & CVAR_ROM)) {
    if (!X_stricmp(v->text, v->defaultText)) {
      Com_Printf(", the default");
    } else {
      Com_Printf(" default:\"%s^7\"", v->defaultText);
    }
  }
  Com_Printf("\n");
  if (v->latchedText) Com_Printf("latched: \"%s\"\n", v->latchedText);
  if (v->description) Com_Printf("%s\n", v->description);
}

// False tells the dispatch that token 0 names no variable. A lone name prints the variable; with
// more tokens, the rest of the line becomes its value.
bool Cvar_Command(void) {
  cvar_t *v = Cvar_FindVar(Cmd_Argv(0));
  if (!v) return false;
  if (Cmd_Argc() == 1) {
    Cvar_Print(v);
    return true;
  }
  Cvar_Set2(v->name, Cmd_Args(), false);
  return true;
}

static void Cvar_PrintNamed(const char *name) {
  cvar_t *v = Cvar_FindVar(name);
  if (v) {
    Cvar_Print(v);
  } else {
    Com_Printf("Cvar %s does not exist.\n", name);
  }
}

static void Cvar_Print_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("usage: print <variable>\n");
    return;
  }
  Cvar_PrintNamed(Cmd_Argv(1));
}

static void Cvar_Toggle_f(void) {
  int c = Cmd_Argc();
  if (c < 2) {
    Com_Printf("usage: toggle <variable> [value1, value2, ...]\n");
    return;
  }
  if (c == 2) {
    // Read as a number, a missing variable or plain text counts as 0, so the new value is "1"; a
    // nonzero value such as 0.5 gives "0".
    Cvar_Set2(Cmd_Argv(1), va("%d", !Cvar_VariableValue(Cmd_Argv(1))), false);
    return;
  }
  if (c == 3) {
    Com_Printf("toggle: nothing to toggle to\n");
    return;
  }
  const char *curval = Cvar_VariableString(Cmd_Argv(1));
  // The value after the first match, else value1; the last value only ever follows a match.
  for (int i = 2; i + 1 < c; i++) {
    // For "toggle x 0 1 2" with x at "1", the match at i = 3 sets "2". With x at "2" the loop ends
    // before comparing the last token, and the final set wraps to "0".
    if (!strcmp(curval, Cmd_Argv(i))) {
      Cvar_Set2(Cmd_Argv(1), Cmd_Argv(i + 1), false);
      return;
    }
  }
  Cvar_Set2(Cmd_Argv(1), Cmd_Argv(2), false);
}

// set, sets, setu and seta: the fourth letter as typed (case-sensitive) adds a flag.
static void Cvar_Set_f(void) {
  int c = Cmd_Argc();
  const char *cmd = Cmd_Argv(0);
  if (c < 2) {
    Com_Printf("usage: %s <variable> <value>\n", cmd);
    return;
  }
  if (c == 2) {
    Cvar_PrintNamed(Cmd_Argv(1));
    return;
  }
  cvar_t *v = Cvar_Set2(Cmd_Argv(1), Cmd_ArgsFrom(2), false);
  if (!v) return;
  int flag = 0;
  switch (strlen(cmd) > 3 ? cmd[3] : 0) {
    case 's': flag = CVAR_SERVERINFO; break;
    case 'u': flag = CVAR_USERINFO; break;
    case 'a': flag = CVAR_ARCHIVE; break;
    default: break;
  }
  // A refused or latched set still returns the record, so the flag is added even then. Cvar_Set2
  // ran before the flag was there, hence the separate mark in cvar_modifiedFlags.
  if (flag && !(v->flags & flag)) {
    v->flags |= flag;
    cvar_modifiedFlags |= flag;
  }
}

static void Cvar_Reset_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("usage: reset <variable>\n");
    return;
  }
  Cvar_Reset(Cmd_Argv(1));
}

static void Cvar_Unset_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("Usage: %s <varname>\n", Cmd_Argv(0));
    return;
  }
  cvar_t *cv = Cvar_FindVar(Cmd_Argv(1));
  if (!cv) return;
  if (cv->flags & CVAR_USER_CREATED) {
    Cvar_Unset(cv);
  } else {
    Com_Printf("Error: %s: Variable %s is not user created.\n", Cmd_Argv(0), cv->name);
  }
}

// The nine flag columns of the listings.
static const char *Cvar_FlagColumns(const cvar_t *v) {
  // Overwritten by the next call, so one print can show the columns of one variable only.
  static char cols[10];
  static const struct {
    int bit;
    char letter;
  } columns[9] = {
      {CVAR_SERVERINFO, 'S'}, {CVAR_SYSTEMINFO, 's'}, {CVAR_USERINFO, 'U'},
      {CVAR_ROM, 'R'},        {CVAR_INIT, 'I'},       {CVAR_ARCHIVE, 'A'},
      {CVAR_LATCH, 'L'},      {CVAR_CHEAT, 'C'},      {CVAR_USER_CREATED, '?'},
  };
  for (int i = 0; i < 9; i++) cols[i] = (v->flags & columns[i].bit) ? columns[i].letter : ' ';
  cols[9] = 0;
  return cols;
}

// A secret's text is never listed.
static const char *Cvar_ShownText(const cvar_t *v, const char *text) {
  // An empty secret is shown as empty, so a listing still tells whether it is set.
  return (v->flags & CVAR_SECRET) && text[0] ? "********" : text;
}

static void Cvar_List_f(void) {
  const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
  int total = 0;
  // The count sits in the loop header and so also runs on continue: the total includes variables
  // the filter hides.
  for (cvar_t *v = cvar_vars; v; v = v->next, total++) {
    if (!v->name || (match && !Com_Filter(match, v->name, false))) continue;
    Com_Printf("%s %s \"%s\"\n", Cvar_FlagColumns(v), v->name, Cvar_ShownText(v, v->text));
  }
  Com_Printf("\n%i total cvars\n", total);
  Com_Printf("%i cvar indexes\n", cvar_numIndexes);
}

static void Cvar_ListModified_f(void) {
  const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
  int total = 0;
  for (cvar_t *v = cvar_vars; v; v = v->next) {
    if (!v->name || !v->changeCount) continue;
    // A waiting value stands for the current one: a latched change is listed before it takes
    // effect, and a variable latched back to its default is not.
    const char *value = v->latchedText ? v->latchedText : v->text;
    if (!strcmp(value, v->defaultText)) continue;
    total++;
    if (match && !Com_Filter(match, v->name, false)) continue;
    Com_Printf("%s %s \"%s\", default \"%s\"\n", Cvar_FlagColumns(v), v->name, Cvar_ShownText(v, value),
               Cvar_ShownText(v, v->defaultText));
  }
  Com_Printf("\n%i total modified cvars\n", total);
}

// The false keeps variables made by game modules; they are reset like the others instead of
// deleted.
static void Cvar_Restart_f(void) { Cvar_Restart(false); }

void Cvar_InitCommands(void) {
  static const struct {
    const char *name;
    xcommand_t function;
    bool completeName;
  } commands[] = {
      {"print", Cvar_Print_f, false},
      {"toggle", Cvar_Toggle_f, true},
      {"set", Cvar_Set_f, true},
      {"sets", Cvar_Set_f, true},
      {"setu", Cvar_Set_f, true},
      {"seta", Cvar_Set_f, true},
      {"reset", Cvar_Reset_f, true},
      {"unset", Cvar_Unset_f, true},
      {"cvarlist", Cvar_List_f, false},
      {"cvar_modified", Cvar_ListModified_f, false},
      {"cvar_restart", Cvar_Restart_f, false},
  };
  // The four set names share one handler, which tells them apart by token 0.
  for (const auto &c : commands) {
    Cmd_AddCommand(c.name, c.function);
    if (c.completeName) Cmd_SetCommandCompletionFunc(c.name, Cvar_CompleteCvarName);
  }
}
