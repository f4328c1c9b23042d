// The bot library's diagnostic log: one text file under the home path, opened at set-up when
// library variable "log" is non-zero, closed at shutdown.
#pragma once

#include <cstdio>

// Opens fs_homepath/fs_game/filename for writing (truncating) when "log" is non-zero.
void Log_Open(const char *filename);
// Closes an open log; nothing otherwise. Log_Close is the same.
void Log_Shutdown(void);
void Log_Close(void);
// Writes the formatted text as it stands and flushes; nothing while closed.
void Log_Write(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Writes "<count>   hh:mm:ss:cc   " of the library time, the text and CR LF; counts the write.
void Log_WriteTimeStamped(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Log_Flush(void);
// The open stream or null (the chat code writes its tables into it).
FILE *Log_FilePointer(void);
