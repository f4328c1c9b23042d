// Finding a game path along the search path and opening it: the pure-server rules, the
// reference flags, and the protection of the local configuration files against archives.
#include "filesystem/fs_local.h"

#include "core/common.h"
#include "core/platform/sys.h"

#include <cstdlib>

// Resolves a game path against the search path and opens it as a directory file or an archive
// member. FS_FOpenFileRead walks the elements from the head and passes each to
// FS_FOpenFileReadDir, which takes a slot, tries the element and clears the slot again on failure;
// the first hit wins. With a null file pointer the same walk is an existence query that takes no
// handle and applies no pure rules. For real opens, archives must pass FS_PakIsPure and, under a
// server pak list, directory files need an allowed extension.
bool FS_IsDemoExt(const char *filename, int namelen) {
  const char *ext = strrchr(filename, '.');
  if (!ext || ext >= filename + namelen || X_stricmpn(ext + 1, "dm_", 3)) {
    return false;
  }
  // For "a.dm_68", ext + 4 points at "68".
  int protocol = atoi(ext + 4);
  return protocol == Cvar_VariableIntegerValue("com_protocol") ||
         protocol == Cvar_VariableIntegerValue("com_legacyprotocol") || protocol == 67 || protocol == 66;
}

// Directory files a pure server still lets a client open.
static bool FS_AllowedOnPureDisk(const char *path) {
  int length = static_cast<int>(strlen(path));
  return FS_IsExt(path, ".cfg", length) || FS_IsExt(path, ".menu", length) || FS_IsExt(path, ".game", length) ||
         FS_IsExt(path, ".dat", length) || FS_IsDemoExt(path, length);
}

static void FS_MarkReferences(pak_t *pak, const char *path) {
  // Once the general flag is set the extension scan is pointless and skipped; the two module flags
  // below are still tested on every open.
  if (!(pak->referenced & PAKREF_GENERAL)) {
    static const char *const unreferenced[] = {".shader", ".txt", ".cfg", ".config", ".bot", ".arena", ".menu"};
    int length = static_cast<int>(strlen(path));
    // X_stricmp is non-zero for a different name, so the game module and paths containing
    // "levelshots" do not count. "maps/a.bsp" sets the flag, "scripts/a.shader" does not.
    bool general = X_stricmp(path, "vm/xagame.xvm") && !strstr(path, "levelshots");
    for (const char *ext : unreferenced) {
      general = general && !FS_IsExt(path, ext, length);
    }
    if (general) {
      pak->referenced |= PAKREF_GENERAL;
    }
  }
  if (strstr(path, "cgame.xvm")) {
    pak->referenced |= PAKREF_CGAME;
  }
  if (strstr(path, "ui.xvm")) {
    pak->referenced |= PAKREF_UI;
  }
}

// Existence query in one element: the length, 1 for an empty file, 0 when absent.
static int FS_QueryElement(const searchpath_t *search, const char *path) {
  if (search->archive) {
    const pakFile_t *member = FS_FindMember(search->archive, path);
    // Reported as absent because FS_OpenMember would refuse to open it.
    if (!member || member->length > FS_MAX_MEMBER_LENGTH) {
      return 0;
    }
    return member->length ? static_cast<int>(member->length) : 1;
  }
  const searchDir_t *dir = search->directory;
  FILE *file = Sys_FOpen(FS_BuildOSPath(dir->basePath, dir->gameDir, path), "rb");
  if (!file) {
    return 0;
  }
  int length = FS_fplength(file);
  fclose(file);
  return length ? length : 1;
}

static int FS_OpenMember(pak_t *pak, const char *path, fileHandle_t f, bool unpure) {
  fileHandleSlot_t *slot = &fsh[f];
  // An empty hash bucket proves the path is not in this archive, which saves the purity test and
  // the name search.
  if (!pak->buckets[FS_HashFileName(path, pak->hashSize)]) {
    return -1;
  }
  if (!unpure && !FS_PakIsPure(pak)) {
    return -1;
  }
  pakFile_t *member = FS_FindMember(pak, path);
  if (!member || member->length > FS_MAX_MEMBER_LENGTH) {
    return -1;  // a member too long for a 32-bit length is never opened
  }
  FS_MarkReferences(pak, path);
  void *zip = pak->zip;
  // Handles that are not unique all use pak->zip. A unique one opens the archive again, so its
  // reads and seeks leave the shared handle alone.
  if (slot->unique) {
    zip = FS_ZipOpen(pak->filePath);
    if (!zip) {
      Com_Error(ERRLEVEL_FATAL, "Couldn't open %s", pak->filePath);
    }
  }
  if (!FS_ZipOpenMember(zip, member->zipPos)) {
    // The private archive handle is not in the slot yet, so it must be closed here; the caller's
    // clearing of the slot would not release it.
    if (slot->unique) {
      FS_ZipClose(zip);
    }
    return -1;
  }
  slot->zip = zip;
  X_strncpyz(slot->name, path, sizeof(slot->name));
  slot->inArchive = true;
  // FS_SeekMember needs this position to reopen the member for a backward seek.
  slot->zipPos = member->zipPos;
  slot->zipLength = static_cast<int>(member->length);
  if (fs_debug && fs_debug->integer) {
    Com_Printf("FS_FOpenFileRead: %s (found in '%s')\n", path, pak->filePath);
  }
  return slot->zipLength;
}

static int FS_OpenDirectoryFile(const searchDir_t *dir, const char *path, fileHandle_t f, bool unpure) {
  if (fs_numServerPaks && !unpure && !FS_AllowedOnPureDisk(path)) {
    return -1;
  }
  FILE *file = Sys_FOpen(FS_BuildOSPath(dir->basePath, dir->gameDir, path), "rb");
  if (!file) {
    return -1;
  }
  fileHandleSlot_t *slot = &fsh[f];
  X_strncpyz(slot->name, path, sizeof(slot->name));
  slot->inArchive = false;
  slot->file = file;
  if (fs_debug && fs_debug->integer) {
    Com_Printf("FS_FOpenFileRead: %s (found in '%s%c%s')\n", path, dir->basePath, '/', dir->gameDir);
  }
  return FS_fplength(file);
}

int FS_FOpenFileReadDir(const char *gamePath, searchpath_t *search, fileHandle_t *file, bool uniqueFILE,
                        bool unpure) {
  if (!gamePath) {
    Com_Error(ERRLEVEL_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed");
  }
  // One leading separator is dropped, so "/maps/a.bsp" is looked up as "maps/a.bsp".
  if (gamePath[0] == '/' || gamePath[0] == '\\') {
    gamePath++;
  }
  if (FS_HasUnsafeComponent(gamePath)) {
    if (file) {
      *file = 0;
      return -1;
    }
    return 0;
  }
  if (!file) {
    return FS_QueryElement(search, gamePath);
  }

  fileHandle_t f = FS_HandleForFile();
  // Must be set before the open, because FS_OpenMember reads the flag from the slot.
  fsh[f].unique = uniqueFILE;
  int length = search->archive ? FS_OpenMember(search->archive, gamePath, f, unpure)
                               : FS_OpenDirectoryFile(search->directory, gamePath, f, unpure);
  if (length < 0) {
    memset(&fsh[f], 0, sizeof(fsh[f]));
    *file = 0;
    return -1;
  }
  *file = f;
  return length;
}

int FS_FOpenFileRead(const char *gamePath, fileHandle_t *file, bool uniqueFILE) {
  FS_CheckInit();
  // The local configuration is never taken from an archive a server could have sent.
  bool localConfig = gamePath && (!strcmp(gamePath, "autoexec.cfg") || !strcmp(gamePath, "x3config.cfg"));
  for (searchpath_t *search = fs_searchpaths; search; search = search->next) {
    if (localConfig && search->archive) {
      continue;
    }
    int length = FS_FOpenFileReadDir(gamePath, search, file, uniqueFILE, false);
    if (file) {
      // An empty file opens with length 0, so 0 is a success here. In a query FS_QueryElement
      // reports such a file as 1, and 0 means absent.
      if (length >= 0 && *file) {
        return length;
      }
    } else if (length > 0) {
      return length;
    }
  }
  if (file) {
    *file = 0;
    return -1;
  }
  return 0;
}
