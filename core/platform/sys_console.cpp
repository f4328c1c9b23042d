// The terminal console: output to standard error, in colour on a colour terminal.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/platform/sys.h"

// Colour digit (modulo 8) of a ^ escape to its ANSI code; white is the reset code.
static const int x3ToAnsi[8] = {
    30,  // black
    31,  // red
    32,  // green
    33,  // yellow
    34,  // blue
    36,  // cyan
    35,  // magenta
    0,   // white
};

void CON_Init(void) {}
void CON_Shutdown(void) {}

char *CON_Input(void) {
  return nullptr;
}

char *Sys_ConsoleInput(void) {
  return CON_Input();
}

static void Sys_WriteErr(const char *text, size_t len) {
  if (len) fwrite(text, 1, len, stderr);
}

static bool Sys_IsColorEscape(const char *p) {
  return p[0] == '^' && p[1] && isalnum(static_cast<unsigned char>(p[1]));
}

void Sys_AnsiColorPrint(const char *msg) {
  static char buffer[MAXPRINTMSG];
  size_t length = 0;

  while (*msg) {
    if (Sys_IsColorEscape(msg) || *msg == '\n') {
      Sys_WriteErr(buffer, length);
      length = 0;
      if (*msg == '\n') {
        fputs("\033[0m\n", stderr);
        msg++;
      } else {
        fprintf(stderr, "\033[%dm", x3ToAnsi[static_cast<unsigned char>(msg[1]) % 8]);
        msg += 2;
      }
    } else {
      if (length >= MAXPRINTMSG - 1) break;  // the rest of an over-long text is dropped
      buffer[length++] = *msg++;
    }
  }
  Sys_WriteErr(buffer, length);
  fflush(stderr);
}

void CON_Print(const char *text) {
  if (Cvar_VariableIntegerValue("com_ansiColor")) {
    Sys_AnsiColorPrint(text);
  } else {
    fputs(text, stderr);
    fflush(stderr);
  }
}

void Sys_Print(const char *msg) {
  CON_LogWrite(msg);
  CON_Print(msg);
}
