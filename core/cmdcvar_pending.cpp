// Weak stand-ins for text helpers whose definitions have not landed yet; removed when they do.
#include "core/shared.h"

__attribute__((weak)) bool Com_Filter(const char *filter, const char *name, bool casesensitive) {
  return casesensitive ? !strcmp(filter, name) : !X_stricmp(filter, name);
}

__attribute__((weak)) void Info_SetValueForKey(char *s, const char *key, const char *value) {
  (void)s;
  (void)key;
  (void)value;
}

__attribute__((weak)) void Info_SetValueForKey_Big(char *s, const char *key, const char *value) {
  (void)s;
  (void)key;
  (void)value;
}

// The filesystem's, until it lands: no files.
#include "filesystem/filesystem.h"

__attribute__((weak)) int FS_ReadFile(const char *gamePath, void **buffer) {
  (void)gamePath;
  if (buffer) *buffer = nullptr;
  return -1;
}

__attribute__((weak)) void FS_FreeFile(void *buffer) { (void)buffer; }

__attribute__((weak)) int FS_Write(const void *buffer, int len, fileHandle_t f) {
  (void)buffer;
  (void)len;
  (void)f;
  return 0;
}

__attribute__((weak)) void FS_Printf(fileHandle_t f, const char *fmt, ...) {
  (void)f;
  (void)fmt;
}
