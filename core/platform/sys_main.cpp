// Terminal output, fatal exit and the version switches.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/platform/sys.h"
#include "core/version.h"

void Sys_Print(const char *msg) {
  fputs(msg, stdout);
  fflush(stdout);
}

void Sys_Error(const char *fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  fprintf(stderr, "%s\n", text);
  exit(3);
}

void Sys_ParseArgs(int argc, char **argv) {
  if (argc == 2 && (!strcmp(argv[1], "--version") || !strcmp(argv[1], "-v"))) {
    printf("%s client (%s)\n", ENGINE_VERSION, BUILD_DATE);
    exit(0);
  }
}
