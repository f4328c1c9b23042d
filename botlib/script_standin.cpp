// Stand-ins of the library's memory, log and import table until they exist.
#include <cstdlib>
#include <cstring>

#include "botlib/script_import.h"

static void NoPrint(int, const char *, ...) {}
static int NoOpen(const char *, fileHandle_t *f, int) {
  *f = 0;
  return -1;
}
static int NoRead(void *, int, fileHandle_t) { return 0; }
static void NoClose(fileHandle_t) {}

botlib_import_t botimport = {NoPrint, NoOpen, NoRead, NoClose};

void *GetMemory(size_t size) { return malloc(size ? size : 1); }
void *GetClearedMemory(size_t size) { return calloc(1, size ? size : 1); }
void FreeMemory(void *ptr) { free(ptr); }
void Log_Write(const char *, ...) {}
