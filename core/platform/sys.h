// The operating-system layer: clock, random bytes, paths, directory listings, the PID file,
// dialogs, the terminal console and its colour output, the console ring, native libraries,
// processor features, signals and the exit path. POSIX here; what this platform lacks prints a
// fixed message or answers a fixed value.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/shared.h"

#define MAX_SYS_PATH 1024  // longest platform path text, terminator included

// ---------------------------------------------------------------------------------------------
// Clock and random bytes.

// Milliseconds since the start of the second of the first call: the first call returns only the
// milliseconds within its second. Wraps after about 24 days.
int Sys_Milliseconds(void);
// The same clock in microseconds, not wrapped: Sys_Milliseconds is this divided by 1000, taken to
// 32 bits. Waits that must end on a millisecond's tick are timed with it.
int64_t Sys_Microseconds(void);
// Waits msec milliseconds (negative: on a terminal without limit, else 10 ms); 0 returns at once.
void Sys_Sleep(int msec);
// Fills buffer[0..length) from /dev/urandom (unbuffered). False when it cannot deliver them all.
bool Sys_RandomBytes(byte *buffer, int length);

// Test seams. The clock answers the current time as whole seconds and microseconds (like
// gettimeofday); the random source fills a buffer like Sys_RandomBytes. NULL restores the system's.
// Setting a clock starts a new time base: its first reading fixes the base, as at start-up.
typedef void (*sysClock_t)(int64_t *seconds, int32_t *microseconds);
typedef bool (*sysRandomSource_t)(byte *buffer, int length);
void Sys_SetClock(sysClock_t clock);
void Sys_SetRandomSource(sysRandomSource_t source);

// Calendar time shared with the game modules: nine signed 32-bit integers in this order.
struct realTime_t {
  int32_t tm_sec;    // 0-60
  int32_t tm_min;    // 0-59
  int32_t tm_hour;   // 0-23
  int32_t tm_mday;   // 1-31
  int32_t tm_mon;    // 0-11
  int32_t tm_year;   // years since 1900
  int32_t tm_wday;   // 0 = Sunday
  int32_t tm_yday;   // 0-365
  int32_t tm_isdst;  // daylight-saving flag
};
static_assert(sizeof(realTime_t) == 36, "realTime_t is shared with the game modules");

// Seconds since 1970; fills *qtime (may be NULL) from the local calendar time when the
// conversion succeeds, else leaves it as it was.
int Com_RealTime(realTime_t *qtime);

// ---------------------------------------------------------------------------------------------
// Paths and files. Returned texts live in static buffers until the next call of the same function.

const char *Sys_GetCurrentUser(void);  // user name of the process's user, else "player"
bool Sys_LowPhysicalMemory(void);      // always false
const char *Sys_Basename(char *path);  // the C library's base name (may modify path)
const char *Sys_Dirname(char *path);   // directory part; "." becomes "" (may modify path)
const char *Sys_Cwd(void);             // current directory (at most 1023 characters), NULL on failure

// Opens a file with the C library; NULL when path is a directory or cannot be opened.
FILE *Sys_FOpen(const char *ospath, const char *mode);
// Opens a file for binary writing, created or truncated, readable and writable by its owner only
// (an existing file's wider permissions are narrowed too); NULL as Sys_FOpen.
FILE *Sys_FOpenOwnerOnly(const char *ospath);
// Creates a directory with permission 0750; true also when it exists already.
bool Sys_Mkdir(const char *path);
// Named pipes do not exist here: prints "Sys_Mkfifo missing" and returns NULL.
FILE *Sys_Mkfifo(const char *ospath);
// Modification time in seconds, -1 when the file cannot be examined.
int Sys_FileTime(const char *path);

#define MAX_FOUND_FILES 4096  // a listing holds at most MAX_FOUND_FILES - 1 names

// Lists the entries of directory. extension: NULL or "" for any, "/" for directories only, else
// a case-insensitive name tail. filter (may be NULL): when set, lists recursively every relative
// path "/sub/name" that matches the wild-card filter, directories included, and ignores
// extension and wantsubs. wantsubs: keep only directories. *numfiles gets the count. Symbolic
// links count as what they point to; a recursive listing enters each directory once, at most 32
// levels deep. Returns a NULL-terminated list (free it with
// Sys_FreeFileList) or NULL when nothing was found or the directory cannot be opened.
char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numfiles,
                     bool wantsubs);
void Sys_FreeFileList(char **list);  // NULL is allowed

// Stored paths; each setter copies at most 1023 characters.
const char *Sys_DefaultHomePath(void);  // empty here
const char *Sys_SteamPath(void);        // empty here
const char *Sys_GogPath(void);          // empty here
void Sys_SetBinaryPath(const char *path);
// The real directory (links resolved) of the program started as argv0: a name without a slash
// is looked up along PATH, else the system's record of the running image is asked. Never the
// current directory in place of an unknown one: empty when it cannot be found.
const char *Sys_ProgramDirectory(const char *argv0);
const char *Sys_BinaryPath(void);
void Sys_SetDefaultInstallPath(const char *path);
const char *Sys_DefaultInstallPath(void);  // Sys_Cwd() while the install path is empty
const char *Sys_DefaultAppPath(void);      // the binary path

// Sets an environment variable (overwriting); a NULL or empty value prints "Sys_SetEnv missing".
void Sys_SetEnv(const char *name, const char *value);

// Clipboard text cut at the first line feed, carriage return or backspace, in the main zone
// (the caller frees it with Z_Free); NULL when empty or unavailable.
char *Sys_GetClipboardData(void);

// ---------------------------------------------------------------------------------------------
// Processor features and the SDL version.

#define CPUFEAT_RDTSC 0x1
#define CPUFEAT_MMX 0x2
#define CPUFEAT_3DNOW 0x8
#define CPUFEAT_SSE 0x20
#define CPUFEAT_SSE2 0x40
#define CPUFEAT_ALTIVEC 0x80

// The feature bits that SDL reports (0 in a build without SDL).
int Sys_GetProcessorFeatures(void);
// The linked SDL version; false (and 0.0.0) in a build without SDL.
bool Sys_SDLVersion(int *major, int *minor, int *patch);
// Test seams; NULL restores the real queries (the SDL version source answers false for "no SDL").
typedef int (*sysProcessorFeatures_t)(void);
typedef bool (*sysSDLVersion_t)(int *major, int *minor, int *patch);
void Sys_SetProcessorFeatureSource(sysProcessorFeatures_t source);
void Sys_SetSDLVersionSource(sysSDLVersion_t source);
// Start-up check: with SDL older than 2.0.0 shows the error dialog and exits with code 1; a build
// without SDL passes.
void Sys_CheckSDLVersion(void);

// ---------------------------------------------------------------------------------------------
// Process numbers.

int Sys_PID(void);
bool Sys_PIDIsRunning(int pid);  // a signal 0 can be delivered; false for pid <= 0

// ---------------------------------------------------------------------------------------------
// Dialogs.

enum dialogType_t {
  DT_INFO = 0,
  DT_WARNING = 1,
  DT_ERROR = 2,
  DT_YES_NO = 3,
  DT_OK_CANCEL = 4,
};

enum dialogResult_t {
  DR_YES = 0,
  DR_NO = 1,
  DR_OK = 0,
  DR_CANCEL = 1,
};

// This platform cannot run the dialog tools: every try prints "Sys_Exec missing" and the
// answer is always DR_YES / DR_OK.
dialogResult_t Sys_Dialog(dialogType_t type, const char *message, const char *title);

// ---------------------------------------------------------------------------------------------
// Start, signals and exit.

// Lifts a stack limit below 1,000,000 bytes, installs the first signal handlers (hang-up, quit,
// trap, abort, bus error), prints "Sys_SetFloatEnv missing" and decides whether standard input is
// a terminal (and TERM neither "raw" nor "dumb").
void Sys_PlatformInit(void);
// Registers in_restart (sys_hooks.inputRestart) and sets the arch and username variables.
void Sys_Init(void);
// Handles the version switches: exits with code 0 after printing the version.
void Sys_ParseArgs(int argc, char **argv);

// The signal handler. Synchronous faults (illegal instruction, trap, abort, bus error, floating
// point, segmentation) shut down (sys_hooks.signalShutdown) inside the handler and exit; asynchronous
// ones (hang-up, interrupt, quit, termination) only record the signal and wake the network
// sleep, and Sys_CheckSignal then runs the same shutdown from the main loop.
void Sys_SigHandler(int signal);
// Installs Sys_SigHandler for one signal.
void Sys_InstallSignalHandler(int signal);
// Called by the main loop: when an asynchronous signal arrived, shuts down and exits.
void Sys_CheckSignal(void);
// The number of a recorded asynchronous signal, 0 when none.
int Sys_PendingSignal(void);
// Read end of a pipe that becomes readable when an asynchronous signal arrives (for the network
// sleep's select); -1 before Sys_PlatformInit.
int Sys_SignalWakeFd(void);

// Leaves the process: console shut, SDL quit, then sys_hooks.exiting (the PID file and the
// network). Codes: 0 quit, 1 interrupt/termination or old SDL, 2 other signals, 3 fatal error.
[[noreturn]] void Sys_Exit(int code);
[[noreturn]] void Sys_Quit(void);  // Sys_Exit(0)

// What the platform calls of the layers above it; engine/ fills the table at start-up, a test
// may point entries at recorders. Each entry starts as the do-nothing default described.
struct sysHooks_t {
  // The shutdown of a signal, with the reason "Received signal %d". Default: nothing.
  void (*signalShutdown)(const char *reason);
  // Sys_Exit is leaving with code, after the console and SDL. Default: nothing.
  void (*exiting)(int code);
  // The in_restart command. Default: nothing.
  void (*inputRestart)(void);
};

extern sysHooks_t sys_hooks;
// Puts every entry back to its default.
void Sys_ResetHooks(void);

// Empty hooks, slots of the renderer's host table.
void Sys_LaunchAutoupdater(int argc, char **argv);
void Sys_PlatformExit(void);
void Sys_GLimpSafeInit(void);
void Sys_GLimpInit(void);
void Sys_SetFloatEnv(void);  // prints "Sys_SetFloatEnv missing"

// ---------------------------------------------------------------------------------------------
// Terminal console, the console ring and the fatal path.

void CON_Init(void);      // nothing here
void CON_Shutdown(void);  // nothing here
char *CON_Input(void);    // always NULL: no terminal input
char *Sys_ConsoleInput(void);
// Writes text to standard error, coloured when com_ansiColor is non-zero.
void CON_Print(const char *text);
// Writes text to standard error with the colour escapes turned into ANSI sequences.
void Sys_AnsiColorPrint(const char *msg);

// Appends to the console ring, then prints on the terminal.
void Sys_Print(const char *msg);

#define CON_LOG_SIZE 32768  // bytes of the console ring; it holds at most CON_LOG_SIZE - 1

// Stores text, dropping the oldest whole lines to make room; 0 when it cannot fit at all.
unsigned int CON_LogWrite(const char *in);
// Copies up to outSize held bytes (no terminator) into out and removes them; the count.
unsigned int CON_LogRead(char *out, unsigned int outSize);
unsigned int CON_LogSize(void);

// ---------------------------------------------------------------------------------------------
// Native libraries.

// True for names ending in ".so", or in ".so." followed by digits and dots not ending in a dot.
bool Sys_DllExtension(const char *name);
// Loads an optional library: through the system search when useSystemLib, then from the
// binary's directory, then from fs_basepath. NULL when every attempt failed.
void *Sys_LoadDll(const char *name, bool useSystemLib);
// The address of a symbol of a library Sys_LoadDll loaded, or NULL.
void *Sys_LoadFunction(void *dllHandle, const char *name);

// A native game module's vmMain (call number and 12 arguments) and the engine's system-call
// function handed to its dllEntry (call number and up to 15 arguments, pointers as real
// addresses). The same function types as the module manager's vmMainProc_t and vmDllSyscall_t.
typedef intptr_t (*sysGameEntry_t)(int callNum, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                   intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9, intptr_t a10,
                                   intptr_t a11);
typedef intptr_t (*sysGameSyscall_t)(intptr_t callNum, ...);

// Loads a game module library, stores its "vmMain" in *entryPoint and calls its "dllEntry" with
// systemcalls. NULL (with a message) when refused, missing or without either symbol.
void *Sys_LoadGameDll(const char *name, sysGameEntry_t *entryPoint, sysGameSyscall_t systemcalls);
void Sys_UnloadDll(void *dllHandle);  // NULL prints "Sys_UnloadDll(NULL)"
