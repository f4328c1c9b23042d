// The top of the program: it fills the lower libraries' hook tables, owns the event loop, the
// journal, the command pipe, the console log, the PID file, the crash log and the shutdowns.
#pragma once

#include "core/events.h"

struct msg_t;
struct netadr_t;

// Creates the hunk of com_hunkMegs MB (at least 56, or 1 on a dedicated server) and registers
// `meminfo`. Fatal when files read through the filesystem are still unfreed.
void Com_InitHunkMemory(void);

// Points every lower library's hook table at the engine's own functions (the real neighbours).
void Com_InstallHooks(void);

// ---------------------------------------------------------------------------------------------
// Event loop.

// Com_GetSystemEvent, recorded when journaling; the next journal event when replaying (running
// out of the journal is fatal).
systemEvent_t Com_GetRealEvent(void);
// Oldest pushed event, else Com_GetRealEvent.
systemEvent_t Com_GetEvent(void);
// Delivers every pending event, then the loopback packets of the client and (while a server
// runs) of the server. Returns the time of the empty event that ended it.
int Com_EventLoop(void);
// The current event time, fetched without losing events (they are pushed back for the loop).
int Com_Milliseconds(void);
// Hands a packet that arrived from a socket to the server, timed for com_speeds 3.
void Com_RunAndTimeServerPacket(const netadr_t *from, msg_t *msg);
// A datagram from a socket: to the server while one runs, else to the client.
void Com_PacketEvent(netadr_t from, msg_t *msg);

// ---------------------------------------------------------------------------------------------
// Journal.

// Creates "journal" (from the command line only) and opens the journal files; when they cannot
// be opened the engine runs without a journal ("Couldn't open journal files").
void Com_InitJournaling(void);
// Closes journal.dat (journaldata.dat stays open until the process ends).
void Com_ShutdownJournal(void);

// ---------------------------------------------------------------------------------------------
// Command pipe.

// Handle (fileHandle_t) of the command pipe; 0 when closed.
extern int32_t com_pipefileHandle;
// Reads what the pipe holds and appends each complete line to the command buffer; an unfinished
// line waits for its end, unless it fills the 1023-byte buffer.
void Com_ReadFromPipe(void);
// Forgets what Com_ReadFromPipe holds of an unfinished line.
void Com_ResetPipeBuffer(void);
// Test seam: reads the pipe through reader (up to length bytes into buffer, the count read,
// 0 or less for nothing) instead of the pipe's file handle; null restores the handle.
typedef int (*comPipeReader_t)(void *buffer, int length);
void Com_SetPipeReader(comPipeReader_t reader);

// ---------------------------------------------------------------------------------------------
// Printing and the console log.

// Where Com_Printf's text goes: the client console, the terminal (and the console ring) and,
// while the logfile variable is non-zero, the console log xconsole.log.
void Com_PrintToOutputs(const char *text);
// Writes text into the console log when it is open.
void Com_WriteToLogFile(const char *text);
// Closes the console log file when open.
void Com_CloseLogFile(void);
// Filesystem handle of the console log, 0 while closed.
extern int32_t logfile;
// Closes the engine's files at shutdown: the console log, the journal and the command pipe.
void Com_Shutdown(void);

// ---------------------------------------------------------------------------------------------
// Process number file (vdl.pid in the game directory under fs_homepath).

// Writes the PID file; asks about safe video settings when the previous run left a stale one.
void Sys_InitPIDFile(const char *gamedir);
void Sys_RemovePIDFile(const char *gamedir);

// ---------------------------------------------------------------------------------------------
// The fatal exit.

// Formats into 1024 bytes, writes the crash report and exits with code 3.
[[noreturn]] void Sys_Error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Shows the error dialog and writes crashlog.txt from the console ring.
void Sys_ErrorDialog(const char *error);
