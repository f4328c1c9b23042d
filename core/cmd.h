// The command buffer and the command table: queued text is split into lines, each line is
// tokenized and dispatched to a command, a console variable, the game modules or the server.
#pragma once

#include "core/shared.h"

// ---------------------------------------------------------------------------------------------
// Command buffer.

// How Cbuf_ExecuteText runs its text.
enum cbufExec_t {
  EXEC_NOW = 0,     // run at once (an empty text runs the whole buffer)
  EXEC_INSERT = 1,  // put in front of the buffered text
  EXEC_ADD = 2,     // append to the buffered text
};

#define MAX_CMD_BUFFER 131072  // bytes of queued text
#define MAX_CMD_LINE 1024      // longest buffered line, terminator included

// The queued text; not terminated, its length is cursize.
struct cmdBuffer_t {
  byte *data;
  int32_t maxsize;
  int32_t cursize;
};

extern cmdBuffer_t cmd_text;
extern int cmd_wait;  // buffer runs still to skip (set by "wait")

// Points the buffer at its static storage, empty.
void Cbuf_Init(void);
// Appends text as it is (the caller adds any line feed); null adds nothing. Text that would fill the buffer is
// dropped whole with "Cbuf_AddText: overflow".
void Cbuf_AddText(const char *text);
// Puts text and a line feed in front of the queued text (so it runs next); dropped whole with
// "Cbuf_InsertText overflowed" when it does not fit; null inserts nothing.
void Cbuf_InsertText(const char *text);
// exec_when: one of cbufExec_t; any other value is fatal. text may be null for EXEC_NOW.
void Cbuf_ExecuteText(int exec_when, const char *text);
// Runs queued lines until the buffer is empty or a "wait" is pending.
void Cbuf_Execute(void);
// Scripts (exec, vstr) that one buffer run inserts at most: a script that runs itself, alone
// or through others, would otherwise never let the run end. Looping across runs with "wait"
// is not limited.
#define MAX_SCRIPTS_PER_RUN 1024
// Counts one more script inserted by command (its name, for the message) during a buffer
// run; false, with a message once per run, when this run has inserted MAX_SCRIPTS_PER_RUN
// already. Outside a run (a command run at once) always true.
bool Cbuf_AllowScript(const char *command);

// ---------------------------------------------------------------------------------------------
// Tokens of the line last tokenized. Every tokenization replaces them, so a handler that runs
// another line loses its own arguments. Texts returned stay valid until the next tokenization.

#define MAX_CMD_TOKENIZED 8192  // longest line that is tokenized, terminator included; the rest is ignored

// text may be null (no tokens). Only the first MAX_CMD_TOKENIZED-1 characters are read and at
// most MAX_STRING_TOKENS tokens are kept.
void Cmd_TokenizeString(const char *text);
// The same, with the double quote an ordinary character.
void Cmd_TokenizeStringIgnoreQuotes(const char *text);
int Cmd_Argc(void);
// Token arg, or "" when arg is out of range; never null.
const char *Cmd_Argv(int arg);
// Copies token arg (or "") into buffer of bufferLength bytes, terminated.
void Cmd_ArgvBuffer(int arg, char *buffer, int bufferLength);
// Tokens 1..argc-1 joined by single spaces, cut to 1023 characters.
const char *Cmd_Args(void);
// Tokens arg..argc-1 (arg < 0 counts as 0) joined by single spaces, cut to 8191 characters.
const char *Cmd_ArgsFrom(int arg);
void Cmd_ArgsBuffer(char *buffer, int bufferLength);
// The whole text of the line last tokenized (at most 8191 characters).
const char *Cmd_Cmd(void);
// Every token from 1 on: cut to 255 characters, line feeds, carriage returns and ';' become
// spaces (for commands that come from clients).
void Cmd_Args_Sanitize(void);

// ---------------------------------------------------------------------------------------------
// Command table.

typedef void (*xcommand_t)(void);
// Argument completion: args is the text of the line, argNum the number of the argument completed.
typedef void (*completionFunc_t)(const char *args, int argNum);

// One command; small-zone record in the list cmd_functions, newest (or most recently run) first.
struct cmdFunction_t {
  cmdFunction_t *next;
  char *name;
  xcommand_t function;       // null: exists for completion only, or a game module handles it
  completionFunc_t complete; // null: no argument completion
};

// First command named name (ignoring case), or null.
cmdFunction_t *Cmd_FindCommand(const char *name);
// Registers name; an existing name (ignoring case) is kept, and with a handler given the
// duplicate is reported.
void Cmd_AddCommand(const char *name, xcommand_t function);
// Removes the first command whose name equals name exactly (case-sensitive).
void Cmd_RemoveCommand(const char *name);
// On behalf of a game module: removing a command that has a handler is a drop error.
void Cmd_RemoveCommandSafe(const char *name);
void Cmd_SetCommandCompletionFunc(const char *name, completionFunc_t complete);
// Calls callback with every command name, in list order.
void Cmd_CommandCompletion(void (*callback)(const char *s));
// Runs the completion callback of command name, if it has one.
void Cmd_CompleteArgument(const char *name, const char *args, int argNum);
// Completion of configuration file names (argument 2 of exec and execq).
void Cmd_CompleteCfgName(const char *args, int argNum);
// Tokenizes and dispatches one line: command, console variable, client game module, server
// game module, menu module, then forwarding to the server.
void Cmd_ExecuteString(const char *text);
// Registers cmdlist, exec, execq, vstr, echo and wait.
void Cmd_Init(void);
