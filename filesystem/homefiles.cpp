// Files under the home and install roots: opens for writing, appending and the command pipe,
// reads from the install roots, the module open by mode, existence tests, removal, renaming,
// and the refusal to touch native libraries, bytecode modules and archives.
#include "filesystem/fs_local.h"

#include "core/common.h"
#include "core/platform/sys.h"

// Where the command pipe was created: it is removed there and nowhere else.
static char fs_pipeName[MAX_ZPATH];
static char fs_pipePath[FS_PATH_CHARS];

// home/path (path already names any game directory): FS_BuildOSPath's trailing '/' cut.
static char *FS_BuildSVPath(const char *base, const char *path) {
  // The path goes in as the game argument. Base "/h" and path "a/b.cfg" give "/h/a/b.cfg/", and
  // the last slash is then cut. An empty path would be replaced by fs_gamedir inside
  // FS_BuildOSPath.
  char *ospath = FS_BuildOSPath(base, path, "");
  size_t length = strlen(ospath);
  if (length && ospath[length - 1] == '/') {
    ospath[length - 1] = '\0';
  }
  return ospath;
}

static bool FS_Debug(void) { return fs_debug && fs_debug->integer; }

// Raises a fatal error for a native library name or one ending in .xvm or .pk3, ignoring the case
// of those two. The length tests keep the pointer from stepping before the start of a short name.
void FS_CheckFilenameIsMutable(const char *filename, const char *function) {
  size_t length = strlen(filename);
  bool xvm = length >= 4 && !X_stricmp(filename + length - 4, ".xvm");
  bool pk3 = length >= 4 && !X_stricmp(filename + length - 4, ".pk3");
  if (Sys_DllExtension(filename) || xvm || pk3) {
    const char *dot = strrchr(filename, '.');
    Com_Error(ERRLEVEL_FATAL, "%s: Not allowed to manipulate '%s' due to %s extension", function, filename,
              dot ? dot + 1 : "");
  }
}

// The home path accepts no parent steps and no volume names, for any operation.
static bool FS_RefuseUnsafePath(const char *path, const char *action) {
  if (FS_HasUnsafeComponent(path)) {
    Com_Printf("WARNING: refusing to %s relative path \"%s\"\n", action, path);
    return true;
  }
  return false;
}

// Shared tail of the write and append opens: checks, directories, open.
static fileHandle_t FS_OpenHomeFile(fileHandle_t f, const char *ospath, const char *gamePath, const char *mode,
                                    const char *function, bool announce = false, bool ownerOnly = false) {
  if (FS_Debug()) {
    Com_Printf("%s: %s\n", function, ospath);
  }
  // Runs before FS_CreatePath, so a refused name leaves no new directories behind.
  FS_CheckFilenameIsMutable(ospath, function);
  // True means the path was refused. The slot's file is still null, so the slot stays free and
  // needs no cleanup.
  if (FS_CreatePath(ospath)) {
    return 0;
  }
  if (announce) {
    Com_DPrintf("writing to: %s\n", ospath);
  }
  // With ownerOnly set, mode is not used: Sys_FOpenOwnerOnly receives the path alone.
  fsh[f].file = ownerOnly ? Sys_FOpenOwnerOnly(ospath) : Sys_FOpen(ospath, mode);
  X_strncpyz(fsh[f].name, gamePath, sizeof(fsh[f].name));
  fsh[f].sync = false;
  // A failed open leaves file null and the slot free; the copied name is wiped by the next
  // FS_HandleForFile.
  return fsh[f].file ? f : 0;
}

// Shared head of the opens under the game directory of the home path: a handle named after
// gamePath and the OS path. The sound buffer is cleared first where the open may take long.
static fileHandle_t FS_StartGameDirOpen(const char *gamePath, bool clearSound, char **ospath) {
  FS_CheckInit();
  fileHandle_t f = FS_HandleForFile();
  X_strncpyz(fsh[f].name, gamePath, sizeof(fsh[f].name));
  if (clearSound) {
    fs_hooks.fileWriting();
  }
  *ospath = FS_BuildOSPath(fs_homepath->text, fs_gamedir, gamePath);
  return f;
}

fileHandle_t FS_FOpenFileWrite(const char *gamePath) {
  char *ospath;
  fileHandle_t f = FS_StartGameDirOpen(gamePath, false, &ospath);
  return FS_OpenHomeFile(f, ospath, gamePath, "wb", "FS_FOpenFileWrite");
}

fileHandle_t FS_FOpenFileAppend(const char *gamePath) {
  char *ospath;
  fileHandle_t f = FS_StartGameDirOpen(gamePath, true, &ospath);
  return FS_OpenHomeFile(f, ospath, gamePath, "ab", "FS_FOpenFileAppend");
}

fileHandle_t FS_SV_FOpenFileWrite(const char *path) {
  FS_CheckInit();
  char *ospath = FS_BuildSVPath(fs_homepath->text, path);
  fileHandle_t f = FS_HandleForFile();
  return FS_OpenHomeFile(f, ospath, path, "wb", "FS_SV_FOpenFileWrite", true);
}

// Works as FS_SV_FOpenFileWrite does, except that the last argument selects Sys_FOpenOwnerOnly for
// the open.
fileHandle_t FS_SV_FOpenFileWriteOwnerOnly(const char *path) {
  FS_CheckInit();
  char *ospath = FS_BuildSVPath(fs_homepath->text, path);
  fileHandle_t f = FS_HandleForFile();
  return FS_OpenHomeFile(f, ospath, path, "wb", "FS_SV_FOpenFileWriteOwnerOnly", true, true);
}

fileHandle_t FS_FCreateOpenPipeFile(const char *gamePath) {
  char *ospath;
  fileHandle_t f = FS_StartGameDirOpen(gamePath, true, &ospath);
  if (FS_Debug()) {
    Com_Printf("FS_FCreateOpenPipeFile: %s\n", ospath);
  }
  FS_CheckFilenameIsMutable(ospath, "FS_FCreateOpenPipeFile");
  // FS_CreatePath is not called for the pipe, so its path check has to be made here, and the
  // directory must already exist.
  if (FS_RefuseUnsafePath(ospath, "create")) {
    fsh[f].name[0] = '\0';
    return 0;
  }
  fsh[f].file = Sys_Mkfifo(ospath);
  if (!fsh[f].file) {
    Com_Printf("^3WARNING: Could not create new com_pipefile at %s. com_pipefile will not be used.\n", ospath);
    fsh[f].name[0] = '\0';
    return 0;
  }
  // Recorded only once the pipe exists. FS_HomeRemove compares against the name and deletes the
  // stored OS path.
  X_strncpyz(fs_pipeName, gamePath, sizeof(fs_pipeName));
  X_strncpyz(fs_pipePath, ospath, sizeof(fs_pipePath));
  fsh[f].sync = false;
  return f;
}

// Tries the home, base, Steam and GOG roots in that order and keeps the first file that opens.
// Archives, the search path and the pure rules play no part. Returns the length, or -1 with *fp
// set to 0.
int FS_SV_FOpenFileRead(const char *path, fileHandle_t *fp) {
  FS_CheckInit();
  fileHandle_t f = FS_HandleForFile();
  X_strncpyz(fsh[f].name, path, sizeof(fsh[f].name));
  fs_hooks.fileWriting();

  struct Root {
    cvar_t *var;
    const char *label;
  };
  const Root roots[] = {{fs_homepath, "fs_homepath"}, {fs_basepath, "fs_basepath"},
                        {fs_steampath, "fs_steampath"}, {fs_gogpath, "fs_gogpath"}};
  for (const Root &root : roots) {
    if (!root.var || !root.var->text[0]) {
      continue;
    }
    if (root.var == fs_basepath && !X_stricmp(fs_homepath->text, fs_basepath->text)) {
      continue;  // the same root was just tried
    }
    char *ospath = FS_BuildSVPath(root.var->text, path);
    if (FS_Debug()) {
      Com_Printf("FS_SV_FOpenFileRead (%s): %s\n", root.label, ospath);
    }
    fsh[f].file = Sys_FOpen(ospath, "rb");
    if (fsh[f].file) {
      break;
    }
  }
  if (!fsh[f].file) {
    fsh[f].name[0] = '\0';
    *fp = 0;
    return -1;
  }
  *fp = f;
  // The slot holds a plain FILE here, so FS_filelength cannot run into its archive error.
  return FS_filelength(f);
}

// Returns the length for a read, 0 for a successful write or append and -1 on failure, then tags
// the slot so that FS_IsModuleHandle recognizes it.
int FS_FOpenFileByMode(const char *gamePath, fileHandle_t *f, int mode) {
  int result;
  bool sync = false;
  switch (mode) {
    case FSMODE_READ:
      // The last argument asks for a private archive handle, so this reader does not share one
      // with other open members. A null f is allowed here and makes the call an existence query;
      // the other modes refuse it.
      result = FS_FOpenFileRead(gamePath, f, true);
      break;
    case FSMODE_WRITE:
      if (!f) {
        return -1;
      }
      *f = FS_FOpenFileWrite(gamePath);
      result = *f ? 0 : -1;
      break;
    // Differs from FSMODE_APPEND only in the flag, which makes FS_Write flush after each completed
    // write.
    case FSMODE_APPENDSYNC:
      sync = true;
      [[fallthrough]];
    case FSMODE_APPEND:
      if (!f) {
        return -1;
      }
      *f = FS_FOpenFileAppend(gamePath);
      result = *f ? 0 : -1;
      break;
    default:
      Com_Error(ERRLEVEL_FATAL, "FS_FOpenFileByMode: bad mode");
  }
  if (f && *f) {
    // Only a read of a non-empty file stores a non-zero size, and FS_Shutdown closes handles by
    // that value. The sync assignment has to follow the open, which resets the flag to false.
    fsh[*f].fileSize = result;
    fsh[*f].sync = sync;
    fsh[*f].byMode = true;
  }
  return result;
}

bool FS_FileInPathExists(const char *osPath) {
  FILE *file = Sys_FOpen(osPath, "rb");
  if (!file) {
    return false;
  }
  fclose(file);
  return true;
}

// Looks only in the current game directory under the home path, not in archives or the other
// roots.
bool FS_FileExists(const char *gamePath) {
  return FS_FileInPathExists(FS_BuildOSPath(fs_homepath->text, fs_gamedir, gamePath));
}

bool FS_SV_FileExists(const char *path) { return FS_FileInPathExists(FS_BuildSVPath(fs_homepath->text, path)); }

void FS_Remove(const char *osPath) {
  FS_CheckFilenameIsMutable(osPath, "FS_Remove");
  // This takes a finished OS path, so ".." in the root part also causes a refusal.
  if (FS_RefuseUnsafePath(osPath, "remove")) {
    return;
  }
  remove(osPath);
}

void FS_HomeRemove(const char *gamePath) {
  FS_CheckFilenameIsMutable(gamePath, "FS_HomeRemove");
  if (FS_RefuseUnsafePath(gamePath, "remove")) {
    return;
  }
  // FS_FilenameCompare returns 0 for a match and ignores case and separator style, so "Pipe" finds
  // "pipe".
  if (fs_pipeName[0] && !FS_FilenameCompare(gamePath, fs_pipeName)) {
    // The game directory may have changed since the pipe was made.
    remove(fs_pipePath);
    // With the record cleared, a later removal of the same name goes to the current game directory
    // as usual.
    fs_pipeName[0] = '\0';
    fs_pipePath[0] = '\0';
    return;
  }
  remove(FS_BuildOSPath(fs_homepath->text, fs_gamedir, gamePath));
}

// Shared tail of both renames.
static void FS_RenamePaths(const char *from, const char *to, const char *function, bool checkTarget) {
  if (FS_Debug()) {
    Com_Printf("%s: %s --> %s\n", function, from, to);
  }
  // Only the new name is tested for protected extensions, and only when the caller asks for it.
  if (checkTarget) {
    FS_CheckFilenameIsMutable(to, function);
  }
  if (FS_RefuseUnsafePath(from, "rename") || FS_RefuseUnsafePath(to, "rename")) {
    return;
  }
  rename(from, to);
}

// A rename within the home path and current game directory.
static void FS_GameDirRename(const char *from, const char *to, const char *function) {
  char fromPath[FS_PATH_CHARS];
  // FS_BuildOSPath returns one of two static buffers that later calls reuse; the copy keeps the
  // source path independent of them.
  X_strncpyz(fromPath, FS_BuildOSPath(fs_homepath->text, fs_gamedir, from), sizeof(fromPath));
  FS_RenamePaths(fromPath, FS_BuildOSPath(fs_homepath->text, fs_gamedir, to), function, true);
}

// A rename directly under the home path.
static void FS_HomeRename(const char *from, const char *to, const char *function, bool checkTarget) {
  char fromPath[FS_PATH_CHARS];
  X_strncpyz(fromPath, FS_BuildSVPath(fs_homepath->text, from), sizeof(fromPath));
  FS_RenamePaths(fromPath, FS_BuildSVPath(fs_homepath->text, to), function, checkTarget);
}

void FS_Rename(const char *from, const char *to) {
  FS_CheckInit();
  fs_hooks.fileWriting();
  FS_GameDirRename(from, to, "FS_Rename");
}

void FS_SV_Rename(const char *from, const char *to, bool checkTarget) {
  FS_CheckInit();
  fs_hooks.fileWriting();
  FS_HomeRename(from, to, "FS_SV_Rename", checkTarget);
}

void FS_ReplaceFile(const char *tempName, const char *name) {
  FS_CheckInit();
  // The same rename as FS_Rename, but without running the fileWriting hook first.
  FS_GameDirRename(tempName, name, "FS_ReplaceFile");
}

void FS_SV_ReplaceFile(const char *tempName, const char *name) {
  FS_CheckInit();
  // Passes false for checkTarget, so the replaced file may have an extension that FS_SV_Rename
  // refuses when its check is on.
  FS_HomeRename(tempName, name, "FS_SV_ReplaceFile", false);
}
