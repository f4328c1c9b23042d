// What the script readers take from the rest of the bot library: its memory, its log and the
// import table's print and file services.
// Stand-in declarations until the library's own headers exist.
#pragma once

#include <cstddef>

#include "filesystem/filesystem.h"

#define BOTPRINT_MESSAGE 1
#define BOTPRINT_WARNING 2
#define BOTPRINT_ERROR 3
#define BOTPRINT_FATAL 4
#define BOTPRINT_EXIT 5

struct botlib_import_t {
  void (*Print)(int type, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  int (*FS_FOpenFile)(const char *gamePath, fileHandle_t *f, int mode);
  int (*FS_Read)(void *buffer, int len, fileHandle_t f);
  void (*FS_FCloseFile)(fileHandle_t f);
};
extern botlib_import_t botimport;

void *GetMemory(size_t size);
void *GetClearedMemory(size_t size);
void FreeMemory(void *ptr);
void Log_Write(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
