// Whole-file loads into temporary hunk memory (recorded to and replayed from the journal for
// configuration files) and whole-file writes.
#include "filesystem/fs_local.h"

#include "core/common.h"
#include "core/events.h"

#include <climits>

static int fs_loadStack;

int FS_LoadStack(void) { return fs_loadStack; }

static int FS_JournalMode(void) { return com_journal ? com_journal->integer : 0; }

static void FS_JournalWrite(const void *data, int length) {
  FS_Write(data, length, com_journalDataFile);
  FS_Flush(com_journalDataFile);
}

// Playback: the journal holds each configuration file's length (0: it did not exist) and
// contents in host byte order.
static int FS_ReadFromJournal(const char *gamePath, void **buffer) {
  Com_DPrintf("Loading %s from journal file.\n", gamePath);
  int32_t length = 0;
  int read = FS_Read(&length, 4, com_journalDataFile);
  if (read != 4 || length < 0) {
    if (buffer) {
      *buffer = nullptr;
    }
    return -1;
  }
  if (!length) {
    if (!buffer) {
      return 1;
    }
    *buffer = nullptr;
    return -1;
  }
  if (!buffer) {
    return length;
  }
  byte *buf = static_cast<byte *>(Hunk_AllocateTempMemory(length + 1));
  *buffer = buf;
  if (FS_Read(buf, length, com_journalDataFile) != length) {
    Com_Error(ERRLEVEL_FATAL, "Read from journalDataFile failed");
  }
  fs_loadStack++;
  buf[length] = 0;
  return length;
}

int FS_ReadFileDir(const char *gamePath, searchpath_t *search, bool unpure, void **buffer) {
  FS_CheckInit();
  if (!gamePath || !gamePath[0]) {
    Com_Error(ERRLEVEL_FATAL, "FS_ReadFile with empty name");
  }
  bool isConfig = strstr(gamePath, ".cfg") != nullptr;
  int journal = FS_JournalMode();
  if (isConfig && journal == 2) {
    return FS_ReadFromJournal(gamePath, buffer);
  }
  bool recording = isConfig && journal == 1 && com_journalDataFile;

  fileHandle_t f;
  int length = search ? FS_FOpenFileReadDir(gamePath, search, &f, false, unpure)
                      : FS_FOpenFileRead(gamePath, &f, false);
  if (!f) {
    if (buffer) {
      *buffer = nullptr;
    }
    if (recording) {
      Com_DPrintf("Writing zero for %s to journal file.\n", gamePath);
      int32_t zero = 0;
      FS_JournalWrite(&zero, 4);
    }
    return -1;
  }

  if (!buffer) {
    if (recording) {
      Com_DPrintf("Writing len for %s to journal file.\n", gamePath);
      int32_t len32 = length;
      FS_JournalWrite(&len32, 4);
    }
    FS_FCloseFile(f);
    return length;
  }

  // The length and its terminator must fit an int; a member declaring more is refused.
  if (static_cast<int64_t>(length) + 1 > INT_MAX) {
    Com_Printf("FS_ReadFile: %s is too large (%i bytes)\n", gamePath, length);
    FS_FCloseFile(f);
    *buffer = nullptr;
    return -1;
  }
  byte *buf;
  try {
    buf = static_cast<byte *>(Hunk_AllocateTempMemory(length + 1));
  } catch (const ComErrorUnwind &) {
    FS_FCloseFile(f);  // a file larger than the free hunk must not keep its handle
    throw;
  }
  fs_loadStack++;
  int read = FS_Read(buf, length, f);
  FS_FCloseFile(f);
  if (read != length) {
    // Damaged archive data or a file cut short: no unread bytes ever reach the caller.
    FS_FreeFile(buf);
    *buffer = nullptr;
    return -1;
  }
  buf[length] = 0;
  *buffer = buf;
  if (recording) {
    Com_DPrintf("Writing %s to journal file.\n", gamePath);
    int32_t len32 = length;
    FS_Write(&len32, 4, com_journalDataFile);
    FS_JournalWrite(buf, length);
  }
  return length;
}

int FS_ReadFile(const char *gamePath, void **buffer) { return FS_ReadFileDir(gamePath, nullptr, false, buffer); }

void FS_FreeFile(void *buffer) {
  FS_CheckInit();
  if (!buffer) {
    Com_Error(ERRLEVEL_FATAL, "FS_FreeFile( NULL )");
  }
  fs_loadStack--;
  Hunk_FreeTempMemory(buffer);
  if (fs_loadStack == 0) {
    Hunk_ClearTempMemory();
  }
}

void FS_WriteFile(const char *gamePath, const void *buffer, int size) {
  FS_CheckInit();
  if (!gamePath || !buffer) {
    Com_Error(ERRLEVEL_FATAL, "FS_WriteFile: NULL parameter");
  }
  fileHandle_t f = FS_FOpenFileWrite(gamePath);
  if (!f) {
    Com_Printf("Failed to open %s\n", gamePath);
    return;
  }
  FS_Write(buffer, size, f);
  FS_FCloseFile(f);
}
