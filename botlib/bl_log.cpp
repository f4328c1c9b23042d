// The bot log: a C-library stream on a path under the home directory, flushed after each write
// so that a crash loses nothing.
#include "botlib/bl_log.h"

#include <cstdarg>

#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "core/cvar.h"
#include "core/shared.h"
#include "filesystem/filesystem.h"

namespace {

struct logfile_t {
  char filename[1024];
  FILE *fp;
  int numwrites;  // time-stamped writes so far
};

logfile_t logfile;

}  // namespace

void Log_Open(const char *filename) {
  if (!LibVarValue("log", "0")) return;
  if (!filename || !*filename) {
    botimport.Print(BOTPRINT_MESSAGE, "openlog <filename>\n");
    return;
  }
  if (logfile.fp) {
    botimport.Print(BOTPRINT_ERROR, "log file %s is already opened\n", logfile.filename);
    return;
  }
  const char *path =
      FS_BuildOSPath(Cvar_VariableString("fs_homepath"), Cvar_VariableString("fs_game"), filename);
  logfile.fp = fopen(path, "wb");
  if (!logfile.fp) {
    botimport.Print(BOTPRINT_ERROR, "can't open the log file %s\n", filename);
    return;
  }
  X_strncpyz(logfile.filename, filename, sizeof(logfile.filename));
  logfile.numwrites = 0;  // counts the writes of this file
  botimport.Print(BOTPRINT_MESSAGE, "Opened log %s\n", logfile.filename);
}

void Log_Close(void) {
  if (!logfile.fp) return;
  // The stream is gone whether or not the close succeeded: it is never used again.
  int failed = fclose(logfile.fp);
  logfile.fp = nullptr;
  if (failed) {
    botimport.Print(BOTPRINT_ERROR, "can't close log file %s\n", logfile.filename);
    return;
  }
  botimport.Print(BOTPRINT_MESSAGE, "Closed log %s\n", logfile.filename);
}

void Log_Shutdown(void) { Log_Close(); }

void Log_Write(const char *fmt, ...) {
  if (!logfile.fp) return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(logfile.fp, fmt, ap);
  va_end(ap);
  fflush(logfile.fp);
}

void Log_WriteTimeStamped(const char *fmt, ...) {
  if (!logfile.fp) return;
  // Each field is truncated from the total: minutes and seconds are not reduced below 60.
  float t = botlibglobals.time;
  int hours = static_cast<int>(t / 3600);
  int minutes = static_cast<int>(t / 60);
  int seconds = static_cast<int>(t);
  int hundredths = static_cast<int>(t * 100) - seconds * 100;
  fprintf(logfile.fp, "%d   %02d:%02d:%02d:%02d   ", logfile.numwrites, hours, minutes, seconds, hundredths);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(logfile.fp, fmt, ap);
  va_end(ap);
  fprintf(logfile.fp, "\r\n");
  logfile.numwrites++;
  fflush(logfile.fp);
}

void Log_Flush(void) {
  if (logfile.fp) fflush(logfile.fp);
}

FILE *Log_FilePointer(void) { return logfile.fp; }
