// The virtual filesystem: game paths resolved along a search path of game directories and
// .pk3 archives, handles for open files, whole-file loads and the search for game modules.
//
// A game path is relative, uses '/' as separator (a '\' is accepted) and is compared ignoring
// letter case. Every written file goes under fs_homepath. Names ending in a native-library
// extension, ".xvm" or ".pk3" are never written, renamed or removed. A missing file is never
// an error: opens return 0 or a negative length and the caller decides.
#pragma once

#include "core/shared.h"

#include <cstdio>

// Handle of an open file: 0 is no file, 1..MAX_FILE_HANDLES-1 index the handle table.
// Shared with game modules, so it stays a 32-bit integer on every host.
typedef int32_t fileHandle_t;
static_assert(sizeof(fileHandle_t) == 4, "fileHandle_t is a 32-bit module value");

#define MAX_FILE_HANDLES 64  // slot 0 is never handed out
#define MAX_SEARCH_PATHS 4096  // longest pure and referenced archive lists
#define MAX_ZPATH 256          // longest member name read from an archive, terminator included

// Open modes of the module interface (FS_FOpenFileByMode).
enum fsMode_t {
  FSMODE_READ = 0,
  FSMODE_WRITE = 1,
  FSMODE_APPEND = 2,
  FSMODE_APPENDSYNC = 3,  // append, flushing after every write
};

// Seek origins; for disk files they map to SEEK_CUR, SEEK_END, SEEK_SET.
enum fsOrigin_t {
  FSSEEK_CUR = 0,
  FSSEEK_END = 1,
  FSSEEK_SET = 2,
};

// Reference flags of an archive, set when its members are opened.
#define PAKREF_GENERAL 1
#define PAKREF_UI 2
#define PAKREF_CGAME 4

// One element of the search path (archive or directory); internals in filesystem/fs_local.h.
struct searchpath_t;
struct pak_t;

// ---------------------------------------------------------------------------------------------
// Start, restart, shutdown and path helpers.

// First start, once from Com_Init. Fatal "Couldn't load default.cfg" when it is not found.
void FS_InitFilesystem(void);
// Shuts down and starts again with a new checksum feed; rolls back to the last working game
// settings (drop "Invalid game folder") when the new ones lack default.cfg.
void FS_Restart(int checksumFeed);
// Restarts when the feed or the game directory changed. True when it asked the core for a game
// restart instead (Com_GameRestart).
bool FS_ConditionalRestart(int checksumFeed, bool disconnect);
// Closes the handles with a recorded size, frees the search path, removes the commands.
void FS_Shutdown(void);
// Whether the search path exists.
bool FS_Initialized(void);
// fs_game, or com_basegame when fs_game is empty.
const char *FS_GetCurrentGameDir(void);
// base + "/" + game + "/" + gamePath with the part behind base normalised to single '/'.
// game null or empty: the current game directory. The result lies in one of two static
// 1024-byte buffers used alternately: valid until two more calls.
char *FS_BuildOSPath(const char *base, const char *game, const char *gamePath);
// Creates every directory of osPath except its last component. True when the path was refused
// (it holds ".." or "::"; a warning is printed), false after creating. Fatal on mkdir failure.
bool FS_CreatePath(const char *osPath);
// True for a name that may not be a game directory ("." "..", or holding '/', '\' or ':').
bool FS_InvalidGameDir(const char *gamedir);
// True when the name holds "../" or "..\".
bool FS_CheckDirTraversal(const char *checkdir);
// Game path equality ignoring case, '\' and ':' equal to '/': 0 when equal, 1 otherwise.
int FS_FilenameCompare(const char *s1, const char *s2);
// Order of game paths under the same mapping: -1, 0, 1.
int FS_PathCmp(const char *s1, const char *s2);
// qsort comparison of two `const char *` array entries by FS_PathCmp.
int paksort(const void *a, const void *b);
// Console command "path": the search path and the open handles.
void FS_Path_f(void);

// ---------------------------------------------------------------------------------------------
// Archives.

// True when the pure list is empty or holds the archive's checksum.
bool FS_PakIsPure(const pak_t *pak);
// 1 when gamePath is a member of an archive the pure list allows (its pure checksum stored
// through pureChecksum when not null), -1 otherwise.
int FS_FileIsInPAK(const char *gamePath, int *pureChecksum);
// True when the archive at osPath loads and its checksum is on the server's referenced list.
bool FS_CompareZipChecksum(const char *zipPath);

// ---------------------------------------------------------------------------------------------
// Handles: opening for writing and from the install roots, reading, writing, seeking.
// Every open takes the lowest free slot (drop "FS_HandleForFile: none free" when none is).

// Create or truncate home/gamedir/gamePath. Handle or 0.
fileHandle_t FS_FOpenFileWrite(const char *gamePath);
// Open home/gamedir/gamePath for appending. Handle or 0.
fileHandle_t FS_FOpenFileAppend(const char *gamePath);
// Create a named pipe at home/gamedir/gamePath and open it. Handle or 0.
fileHandle_t FS_FCreateOpenPipeFile(const char *gamePath);
// Open path (already holding any game directory) under the home, base, Steam and GOG roots in
// that order. Length with *fp set, or -1 with *fp 0.
int FS_SV_FOpenFileRead(const char *path, fileHandle_t *fp);
// Create or truncate home/path. Handle or 0.
fileHandle_t FS_SV_FOpenFileWrite(const char *path);
// As FS_SV_FOpenFileWrite, the file readable and writable by its owner only (for secrets).
fileHandle_t FS_SV_FOpenFileWriteOwnerOnly(const char *path);
// Module interface. FSMODE_READ: the length or -1 (with f null: the existence result);
// writes and appends: 0 on success, -1 on failure.
int FS_FOpenFileByMode(const char *gamePath, fileHandle_t *f, int mode);

// Reads up to len bytes; returns the count read (0 for handle 0). Archive members: what the
// decompressor delivers, negative on a data error.
int FS_Read(void *buffer, int len, fileHandle_t f);
// Writes len bytes; returns len, or 0 on failure or for handle 0.
int FS_Write(const void *buffer, int len, fileHandle_t f);
// Formats (at most 4095 characters) and writes.
void FS_Printf(fileHandle_t f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// 0 on success, -1 on failure, for disk files and archive members alike (members past their
// end stop at the end and report -1). origin is an fsOrigin_t.
int FS_Seek(fileHandle_t f, long offset, int origin);
// Current position (uncompressed, for archive members).
int FS_FTell(fileHandle_t f);
void FS_Flush(fileHandle_t f);
// Makes the stream unbuffered.
void FS_ForceFlush(fileHandle_t f);
// Length of an open disk file; keeps the position.
int FS_filelength(fileHandle_t f);
// Length of a C stream; keeps the position.
int FS_fplength(FILE *h);
void FS_FCloseFile(fileHandle_t f);
// True when f is open and came from FS_FOpenFileByMode: the only handles a game module may
// read, write, seek or close (the engine's own files stay out of its reach).
bool FS_IsModuleHandle(fileHandle_t f);
// Every operation on handles raises a drop error for a handle outside 1..63 or not open
// ("FS_FileForHandle: out of range" / "FS_FileForHandle: NULL"); handle 0 (no file) reads,
// writes, flushes and closes nothing.

// Existence of home/gamedir/gamePath, home/path and an OS path (directories do not count).
bool FS_FileExists(const char *gamePath);
bool FS_SV_FileExists(const char *path);
bool FS_FileInPathExists(const char *osPath);
// Deletes an OS path / home/gamedir/gamePath. Paths holding ".." or "::" are refused with a
// warning, as for renames. The command pipe's name is removed where the pipe was created.
void FS_Remove(const char *osPath);
void FS_HomeRemove(const char *gamePath);
// Renames within home/gamedir.
void FS_Rename(const char *from, const char *to);
// Renames within home; checks the target's protected extension only when checkTarget.
void FS_SV_Rename(const char *from, const char *to, bool checkTarget);
// Puts a complete file the engine has just written (tempName) in the place of name, within
// home/gamedir or (SV) directly under home; the SV form does not check the target's extension.
// Unlike the renames above they leave the sound playing: neither file is one the mixer reads.
void FS_ReplaceFile(const char *tempName, const char *name);
void FS_SV_ReplaceFile(const char *tempName, const char *name);

// ---------------------------------------------------------------------------------------------
// Game path lookup, whole files and module files.

// Along the search path. With file: the length with *file set, or -1 with *file 0. Without
// (an existence query): the length, 1 for an empty file, 0 when not found.
// uniqueFILE: an archive member gets its own zip handle (needed by anything kept open).
int FS_FOpenFileRead(const char *gamePath, fileHandle_t *file, bool uniqueFILE);
// The same in one element; unpure waives the pure-server rules.
int FS_FOpenFileReadDir(const char *gamePath, searchpath_t *search, fileHandle_t *file,
                        bool uniqueFILE, bool unpure);
// Whole file into temporary hunk memory with a 0 byte behind it; -1 when not found or not
// fully read (*buffer null). buffer null: a length query. search null: the whole search path.
int FS_ReadFileDir(const char *gamePath, searchpath_t *search, bool unpure, void **buffer);
int FS_ReadFile(const char *gamePath, void **buffer);
// Frees a buffer of FS_ReadFile; when none is left, all temporary hunk memory is released.
void FS_FreeFile(void *buffer);
// Number of FS_ReadFile buffers not yet freed.
int FS_LoadStack(void);
// Writes size bytes to home/gamedir/gamePath.
void FS_WriteFile(const char *gamePath, const void *buffer, int size);

// Finds the next game module named name after *startSearch (null: from the first element).
// 0 (native) with its OS path in found (cut to foundlen), 2 (bytecode vm/<name>.xvm), or -1;
// *startSearch is set to the element it was found in.
int FS_FindVM(searchpath_t **startSearch, char *found, int foundlen, const char *name,
              bool allowNative);
// FS_FindVM's answers; the module manager's vmMode_t has the same values.
enum fsModuleKind_t { FS_MODULE_NATIVE = 0, FS_MODULE_BYTECODE = 2 };

// Whether the last characters of filename (of length namelen) equal ext, ignoring case.
bool FS_IsExt(const char *filename, const char *ext, int namelen);
// Whether filename is a demo of the current, legacy or older accepted protocols.
bool FS_IsDemoExt(const char *filename, int namelen);

// ---------------------------------------------------------------------------------------------
// Pure lists and listings.
//
// Every list text below lies in a static 8192-byte buffer of its own function, valid until that
// function is called again; longer texts are cut. Checksums are written as "%i " (so such a
// list ends with a space and an empty one is "").

// Of every archive on the search path, in order: checksums, base names (space-separated), pure
// checksums.
const char *FS_LoadedPakChecksums(void);
const char *FS_LoadedPakNames(void);
const char *FS_LoadedPakPureChecksums(void);
// Of every needed archive (one with reference flags, or outside the base game directory):
// checksums, and "game/base" names separated by spaces.
const char *FS_ReferencedPakChecksums(void);
const char *FS_ReferencedPakNames(void);
// The client's pure answer: cgame archive, ui archive, "@ ", the general archives' pure
// checksums and a last number binding their count to the checksum feed.
const char *FS_ReferencedPakPureChecksums(void);
// Sets the pure list from a text of decimal checksums (names are not kept). Emptying it after
// a pure server reordered the search path restarts the filesystem once.
void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames);
// Sets the server's referenced list; only checksums that have a name are kept.
void FS_PureServerSetReferencedPaks(const char *pakSums, const char *pakNames);
// Clears the given PAKREF_ bits on every archive (0: all of them).
void FS_ClearPakReferences(int flags);
// True when a referenced archive is missing here. downloadList: buffer receives "@remote@local"
// pairs (never a cut entry); otherwise a readable list, one archive per line. An empty
// referenced list returns false and leaves the buffer untouched.
bool FS_ComparePaks(char *neededpaks, int len, bool downloadList);

// A file list: a zone array of zone strings ending with a null entry. At most 4095 names.
//
// Game paths under path ending in extension ("/" for subdirectories of directories on disk),
// merged over the search path without duplicates (case ignored), in search order. Without a
// filter members at most two levels below path are taken, relative to it; with a filter
// (Com_FilterPath) members are matched by full name. *numfiles is always set; null for none.
char **FS_ListFilteredFiles(const char *path, const char *extension, const char *filter, int *numfiles,
                            bool allowNonPureFilesOnDisk);
char **FS_ListFiles(const char *path, const char *extension, int *numfiles);
// Accepts null.
void FS_FreeFileList(char **list);
// Names each with its zero byte into buffer (size bytes); the count written. path "$modlist"
// gives the mod list.
int FS_GetFileList(const char *path, const char *extension, char *listbuf, int bufsize);
// Pairs of game directory and description, each with its zero byte; the count of pairs.
int FS_GetModList(char *listbuf, int bufsize);
// The first size-1 bytes of gameDir/description.txt, else the directory name.
void FS_GetModDescription(const char *modDir, char *description, int descriptionLen);
// Sorts in place by FS_PathCmp; equal names keep their order.
void FS_SortFileList(char **list, int numfiles);
// Turns every '\' and ':' into '/' in place.
void FS_ConvertPath(char *s);
// Calls callback with every game path under dir with extension ext, sorted, separators
// converted, cut to 1023 characters, without the extension when stripExt.
void FS_FilenameCompletion(const char *dir, const char *ext, bool stripExt, void (*callback)(const char *s),
                           bool allowNonPureFilesOnDisk);
// True after printing where gamePath lies when the element holds it.
bool FS_Which(const char *gamePath, searchpath_t *search);
// Console commands "dir", "fdir", "which" and "touchFile".
void FS_Dir_f(void);
void FS_NewDir_f(void);
void FS_Which_f(void);
void FS_TouchFile_f(void);

// MD5 (RFC 1321) of `prefix_len` bytes of `prefix` (skipped when 0 or `prefix` is NULL or "")
// followed by the first `length` bytes of the file `filename` (the whole file when `length` is
// 0 or larger than the file), read from the home path, then the install paths. Returns 32
// upper-case hexadecimal characters in a static buffer overwritten by each call, or "" when the
// file is missing or empty.
char *Com_MD5File(const char *filename, int length, const char *prefix, int prefix_len);

// What the filesystem calls of the layers above it; engine/ fills the table at start-up, a test
// may point entries at recorders. Each entry starts as the do-nothing default described.
struct fsHooks_t {
  // A file is about to be opened for appending, created as a pipe, read from the install roots
  // or renamed (the engine silences the sound output). Default: nothing.
  void (*fileWriting)(void);
  // The game directory changed: restart everything that depends on it. Default: nothing.
  void (*gameRestart)(int checksumFeed, bool disconnect);
  // A restart moved from the game directory previous to current (the engine moves its PID
  // file). Default: nothing.
  void (*gameDirChanged)(const char *previous, const char *current);
};

extern fsHooks_t fs_hooks;
// Puts every entry back to its default.
void FS_ResetHooks(void);
