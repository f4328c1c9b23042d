// Internals of the filesystem shared by its files: search-path elements, archive records, the
// handle table and the global state.
#pragma once

#include "filesystem/filesystem.h"

#include <cstdio>

#define FS_PATH_CHARS 1024    // OS paths, directory names and game names, terminator included
#define FS_MAX_HASH_SIZE 2048 // most buckets of an archive's member table
#define FS_MAX_MEMBER_LENGTH 0x7fffffffu  // longest archive member the engine opens

// One archive member.
struct pakFile_t {
  char *name;          // lower-case game path, in the member table's name area
  unsigned long zipPos;  // unzGetOffset's position, handed back to unzSetOffset
  uint32_t length;     // uncompressed size
  pakFile_t *next;     // next member of the same bucket
};

// One opened .pk3 archive; its bucket heads follow the record in the same allocation.
struct pak_t {
  char dirPath[FS_PATH_CHARS];   // directory holding the archive, no trailing separator
  char filePath[FS_PATH_CHARS];  // the archive file
  char baseName[FS_PATH_CHARS];  // file name without ".pk3"
  char gameName[FS_PATH_CHARS];  // game directory it belongs to
  void *zip;                     // open minizip handle, shared by non-unique member handles
  int32_t checksum;              // over the member CRCs
  int32_t pureChecksum;          // the same with the checksum feed in front
  int fileCount;                 // entries the central directory declares
  int numMembers;                // entries actually read (the size of `members`)
  int referenced;                // PAKREF_ bits
  int hashSize;                  // power of two, 1..FS_MAX_HASH_SIZE
  pakFile_t **buckets;           // hashSize chain heads behind the record
  pakFile_t *members;            // numMembers records followed by their names
};

// A directory element: a game directory or an unpacked archive (.pk3dir).
struct searchDir_t {
  char basePath[FS_PATH_CHARS];  // OS directory under which gameDir lies
  char fullPath[FS_PATH_CHARS];  // OS path of the directory itself
  char gameDir[FS_PATH_CHARS];   // last component
};

struct searchpath_t {
  searchpath_t *next;
  pak_t *archive;        // exactly one of archive and directory is set
  searchDir_t *directory;
};

// One slot of the handle table; free exactly when neither stream is set.
struct fileHandleSlot_t {
  FILE *file;       // disk file
  void *zip;        // minizip handle positioned on an archive member
  bool unique;      // the member handle owns zip and closes it
  bool sync;        // flush after every write
  bool byMode;      // opened through FS_FOpenFileByMode (the module interface)
  int fileSize;     // recorded by FS_FOpenFileByMode; non-zero slots close at shutdown
  unsigned long zipPos;
  int zipLength;
  bool inArchive;
  char name[MAX_ZPATH];
};

// Global state.
extern searchpath_t *fs_searchpaths;
extern char fs_gamedir[FS_PATH_CHARS];
extern int fs_checksumFeed;
extern int fs_packFiles;
extern int fs_numServerPaks;
extern int fs_serverPaks[MAX_SEARCH_PATHS];
extern int fs_numServerReferencedPaks;
extern int fs_serverReferencedPaks[MAX_SEARCH_PATHS];
extern char *fs_serverReferencedPakNames[MAX_SEARCH_PATHS];
extern bool fs_reordered;
extern fileHandleSlot_t fsh[MAX_FILE_HANDLES];

struct cvar_t;
extern cvar_t *fs_debug;
extern cvar_t *fs_homepath;
extern cvar_t *fs_basepath;
extern cvar_t *fs_basegame;
extern cvar_t *fs_gamedirvar;  // fs_game
extern cvar_t *fs_steampath;
extern cvar_t *fs_gogpath;

// Fatal "Filesystem call made without initialization" without a search path.
void FS_CheckInit(void);
// Separators normalised in place: '\' becomes '/', runs of '/' become one.
void FS_NormalizeSeparators(char *path);
// True when the path holds ".." or "::" (never created, opened or removed).
bool FS_HasUnsafeComponent(const char *path);
// Fatal "%s: Not allowed to manipulate '%s' due to %s extension" for native libraries,
// bytecode modules and archives.
void FS_CheckFilenameIsMutable(const char *filename, const char *function);
// The lowest free slot, cleared; drop "FS_HandleForFile: none free".
fileHandle_t FS_HandleForFile(void);
// The disk stream of a checked handle (drop errors for bad handles).
FILE *FS_FileForHandle(fileHandle_t f);
// Closes a checked handle and clears its slot (FS_FCloseFile without the start check).
void FS_CloseSlot(fileHandle_t f);
// Whether f is 1..63 and in use.
bool FS_ValidHandle(fileHandle_t f);
// Bucket of a game path in a table of hashSize buckets (a power of two).
int FS_HashFileName(const char *fname, int hashSize);
// Copies a member name of `length` bytes (no zero byte among them) lower-cased as X_strlwr does,
// terminated, and gives the bucket of the copy. Works on eight bytes at a time: reads up to
// length + 7 bytes of from and writes up to length + 8 of to (FS_NAME_SLACK past the name).
#define FS_NAME_SLACK 8
int FS_CopyLowerAndHash(char *to, const char *from, int length, int hashSize);
// The member of the archive named gamePath (compared with FS_FilenameCompare), or null.
pakFile_t *FS_FindMember(const pak_t *pak, const char *gamePath);
// Moves the pure list's archives to the front of the search path.
void FS_ReorderPurePaks(void);

// ---------------------------------------------------------------------------------------------
// Archive access; builds without zlib and minizip open no archives.

// Opens and indexes an archive; null when it is not a readable zip.
pak_t *FS_LoadZipFile(const char *zipPath, const char *baseName);
// Closes its zip handle and frees the record and its member table.
void FS_FreePak(pak_t *pak);
// A new handle on an archive file (for unique member handles), or null.
void *FS_ZipOpen(const char *zipPath);
void FS_ZipClose(void *zip);
// Positions the handle on the member at zipPos and starts decompressing; false on failure.
bool FS_ZipOpenMember(void *zip, unsigned long zipPos);
// Decompressed bytes delivered: up to len, 0 at the end, negative on a data error.
int FS_ZipRead(void *zip, void *buffer, int len);
// Decompressed bytes delivered so far.
int FS_ZipTell(void *zip);
void FS_ZipCloseMember(void *zip);
