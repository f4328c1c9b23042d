// Listings over the search path, the mod list and descriptions, sorting, file-name completion,
// and the console commands "dir", "fdir", "which" and "touchFile".
#include <cstring>

#include "core/common.h"
#include "core/platform/sys.h"
#include "filesystem/fs_local.h"

// Walks the search path from front to back and gathers names in a fixed array, where the first
// spelling of a name wins and later duplicates are dropped. FS_ListFilteredFiles does this for the
// plain listings, completion and the directory commands, and returns a null-terminated array of
// copied strings that goes back through FS_FreeFileList. FS_GetFileList repacks such an array into
// one flat buffer for its caller. The mod list takes another route: it reads the directories under
// four root paths through Sys_ListFiles instead of walking the search path.
#define MAX_FOUND_NAMES 4095  // names kept by one listing
#define MAX_DESCRIPTION 1024  // bytes read of a mod's description.txt

// Adds name unless the list has it already (case ignored) or is full.
static int FS_AddFileToList(const char *name, char **list, int count) {
  if (count == MAX_FOUND_NAMES) return count;
  for (int i = 0; i < count; i++) {
    if (!X_stricmp(name, list[i])) return count;
  }
  // The list owns its own copy, so the source listing can be freed straight after.
  list[count] = CopyString(name);
  return count + 1;
}

static int FS_CountSeparators(const char *s) {
  int n = 0;
  for (; *s; s++) n += *s == '/' || *s == '\\';
  return n;
}

// Position of the last separator, 0 when there is none.
static int FS_LastSeparator(const char *s) {
  // A separator at position 0 also gives 0, the same as none at all.
  int last = 0;
  for (int i = 0; s[i]; i++) {
    if (s[i] == '/' || s[i] == '\\') last = i;
  }
  return last;
}

// Members of one archive below path (relative to it) or matching filter (full names).
static int FS_ListPakMembers(const pak_t *pak, const char *path, int pathLength, int pathDepth,
                             const char *extension, const char *filter, char **list, int count) {
  int extensionLength = static_cast<int>(strlen(extension));
  for (int m = 0; m < pak->numMembers; m++) {
    const char *name = pak->members[m].name;
    if (filter) {
      // With a filter, path and extension play no part and the full member name is listed.
      if (Com_FilterPath(filter, name, false)) count = FS_AddFileToList(name, list, count);
      continue;
    }
    // For path "maps" (depth 0), "maps/x/a.bsp" with two separators passes and "maps/x/y/a.bsp"
    // with three is skipped.
    if (FS_CountSeparators(name) - pathDepth > 2) continue;
    // For "maps" (length 4) the last separator must be at index 4 or later, which rules out
    // "map.bsp".
    if (FS_LastSeparator(name) < pathLength) continue;
    if (X_stricmpn(name, path, pathLength)) continue;
    int length = static_cast<int>(strlen(name));
    // The length test comes first so that the suffix pointer cannot fall before the name. An empty
    // extension matches every name.
    if (length < extensionLength || X_stricmp(name + length - extensionLength, extension)) continue;
    // Drops the path and its separator: "maps/a.bsp" listed under "maps" becomes "a.bsp". With an
    // empty path nothing is cut.
    count = FS_AddFileToList(name + (pathLength ? pathLength + 1 : 0), list, count);
  }
  return count;
}

// Returns null with a count of 0 when path is null or nothing matches; otherwise the caller owns
// the result.
char **FS_ListFilteredFiles(const char *path, const char *extension, const char *filter, int *numfiles,
                            bool allowNonPureFilesOnDisk) {
  FS_CheckInit();
  *numfiles = 0;
  if (!path) return nullptr;
  if (!extension) extension = "";

  int pathLength = static_cast<int>(strlen(path));
  // Only the length is trimmed, the string keeps its separator. So "maps" and "maps/" both have
  // length 4, but depths 0 and 1.
  if (pathLength && (path[pathLength - 1] == '/' || path[pathLength - 1] == '\\')) pathLength--;
  int pathDepth = FS_CountSeparators(path);  // a final separator counts: one level deeper

  char *found[MAX_FOUND_NAMES];
  int count = 0;
  for (searchpath_t *search = fs_searchpaths; search; search = search->next) {
    if (search->archive) {
      if (!FS_PakIsPure(search->archive)) continue;
      count = FS_ListPakMembers(search->archive, path, pathLength, pathDepth, extension, filter, found, count);
      continue;
    }
    // While a pure list is set, loose files on disk are left out unless the caller allows them.
    if (fs_numServerPaks && !allowNonPureFilesOnDisk) continue;
    const searchDir_t *dir = search->directory;
    int sysCount;
    char **sysFiles =
        Sys_ListFiles(FS_BuildOSPath(dir->basePath, dir->gameDir, path), extension, filter, &sysCount, false);
    for (int i = 0; i < sysCount && sysFiles; i++) count = FS_AddFileToList(sysFiles[i], found, count);
    Sys_FreeFileList(sysFiles);
  }

  *numfiles = count;
  if (!count) return nullptr;
  // The extra slot holds the null that FS_FreeFileList stops at, since it is given no count.
  char **list = static_cast<char **>(Z_Malloc((count + 1) * sizeof(*list)));
  memcpy(list, found, count * sizeof(*list));
  list[count] = nullptr;
  return list;
}

char **FS_ListFiles(const char *path, const char *extension, int *numfiles) {
  return FS_ListFilteredFiles(path, extension, nullptr, numfiles, false);
}

// Accepts the null that an empty listing returns, but still needs a started filesystem because the
// check comes first.
void FS_FreeFileList(char **list) {
  FS_CheckInit();
  if (!list) return;
  for (char **p = list; *p; p++) Z_Free(*p);
  Z_Free(list);
}

// Packs the names back to back, each with its terminator, and returns how many fit. The buffer
// needs room for at least one byte.
int FS_GetFileList(const char *path, const char *extension, char *listbuf, int bufsize) {
  *listbuf = 0;
  if (!X_stricmp(path, "$modlist")) return FS_GetModList(listbuf, bufsize);
  // Game modules ask for these: keep them inside the game directories.
  if (FS_HasUnsafeComponent(path) || (extension && FS_HasUnsafeComponent(extension))) {
    Com_Printf("WARNING: refusing to list \"%s\"\n", path);
    return 0;
  }

  int count;
  char **list = FS_ListFiles(path, extension, &count);
  int total = 0;
  for (int i = 0; i < count; i++) {
    int length = static_cast<int>(strlen(list[i]));
    // Names go in whole or not at all. With bufsize 16 and five-letter names, the tests give 7, 13
    // and 19, so two are packed and the third ends the loop.
    if (total + length + 1 + 1 >= bufsize) {
      // Lowering count leaks nothing, as the list is freed up to its null entry.
      count = i;
      break;
    }
    memcpy(listbuf + total, list[i], length + 1);
    total += length + 1;
  }
  FS_FreeFileList(list);
  return count;
}

// Whether root/name holds an archive or an unpacked one (a subdirectory "*.pk3dir").
static bool FS_HoldsArchives(const char *root, const char *name) {
  const char *dir = FS_BuildOSPath(root, name, "");
  int n;
  char **paks = Sys_ListFiles(dir, ".pk3", nullptr, &n, false);
  Sys_FreeFileList(paks);
  if (n > 0) return true;
  char **subs = Sys_ListFiles(dir, "/", nullptr, &n, true);
  bool found = false;
  for (int i = 0; i < n && subs && !found; i++) {
    int length = static_cast<int>(strlen(subs[i]));
    // ".pk3dir" has seven characters, so shorter names are rejected before the pointer steps back
    // seven.
    found = length > 6 && !X_stricmp(subs[i] + length - 7, ".pk3dir");
  }
  Sys_FreeFileList(subs);
  return found;
}

// Writes pairs of name and description, each string with its terminator, and returns the number of
// pairs.
int FS_GetModList(char *listbuf, int bufsize) {
  *listbuf = 0;
  const char *roots[] = {fs_basepath->text, fs_homepath->text, fs_steampath->text, fs_gogpath->text};
  char **lists[4];
  int counts[4];
  for (int r = 0; r < 4; r++) lists[r] = Sys_ListFiles(roots[r], "/", nullptr, &counts[r], true);

  // The four listings joined, in root order.
  static const char *names[4 * MAX_FOUND_FILES];
  int numNames = 0;
  for (int r = 0; r < 4; r++) {
    for (int i = 0; i < counts[r] && lists[r]; i++) names[numNames++] = lists[r][i];
  }

  const char *base = Cvar_VariableString("com_basegame");
  int total = 0, numMods = 0;
  for (int i = 0; i < numNames; i++) {
    const char *name = names[i];
    bool seen = false;
    // A name present under several roots is handled once, at its first position in the joined
    // list.
    for (int j = 0; j < i && !seen; j++) seen = !X_stricmp(names[j], name);
    if (seen || !X_stricmp(name, base) || name[0] == '.') continue;

    bool isMod = false;
    // Every root is tried, not just the one that supplied the name: later duplicates are skipped,
    // so archives under another root would otherwise be missed.
    for (int r = 0; r < 4 && !isMod; r++) isMod = FS_HoldsArchives(roots[r], name);
    if (!isMod) continue;

    char description[MAX_DESCRIPTION];
    FS_GetModDescription(name, description, sizeof(description));
    int nameSize = static_cast<int>(strlen(name)) + 1;
    int descSize = static_cast<int>(strlen(description)) + 1;
    // Both sizes already include their terminators; a pair that does not fit ends the list without
    // being cut.
    if (total + nameSize + descSize + 2 >= bufsize) break;
    memcpy(listbuf + total, name, nameSize);
    memcpy(listbuf + total + nameSize, description, descSize);
    total += nameSize + descSize;
    numMods++;
  }

  // Freed only here because names points into these listings.
  for (char **list : lists) Sys_FreeFileList(list);
  return numMods;
}

// Falls back to the directory name when the description is missing or empty.
void FS_GetModDescription(const char *modDir, char *description, int descriptionLen) {
  char path[64];
  Com_sprintf(path, sizeof(path), "%s/description.txt", modDir);
  fileHandle_t f = 0;
  // Before the filesystem starts (the PID file's question) nothing can be read: the name stays.
  int length = FS_Initialized() ? FS_SV_FOpenFileRead(path, &f) : -1;
  if (length > 0 && f) {
    memset(description, 0, descriptionLen);
    // Leaves a byte for the terminator: a 3000-byte file and a 1024-byte buffer give a read of
    // 1023.
    int want = length < descriptionLen - 1 ? length : descriptionLen - 1;
    int got = FS_Read(description, want, f);
    // A failed or empty read leaves an empty description, not the directory name.
    description[got > 0 ? got : 0] = 0;
  } else {
    X_strncpyz(description, modDir, descriptionLen);
  }
  // Outside the branches because a file of length 0 may still have given a handle.
  if (f) FS_FCloseFile(f);
}

// Insertion sort on a scratch array. Only pointers move, so the strings keep their owner. A null
// list is fine with a count of 0.
void FS_SortFileList(char **list, int numfiles) {
  if (numfiles <= 1) return;
  char **sorted = static_cast<char **>(Z_Malloc((numfiles + 1) * sizeof(*sorted)));
  int placed = 0;
  for (int i = 0; i < numfiles; i++) {
    int at = 0;
    while (at < placed && FS_PathCmp(list[i], sorted[at]) >= 0) at++;  // equal names keep their order
    // Opens a gap at the insert position: placing "b" into "a", "c" gives at 1 and shifts "c" to
    // slot 2. The ranges overlap, hence memmove.
    memmove(sorted + at + 1, sorted + at, (placed - at) * sizeof(*sorted));
    sorted[at] = list[i];
    placed++;
  }
  // Copies only the numfiles entries, so the null that ends the caller's list stays in place.
  memcpy(list, sorted, numfiles * sizeof(*list));
  Z_Free(sorted);
}

// Replaces characters one for one in place, so the length never changes. Null is accepted.
void FS_ConvertPath(char *s) {
  for (; s && *s; s++) {
    if (*s == '\\' || *s == ':') *s = '/';
  }
}

void FS_FilenameCompletion(const char *dir, const char *ext, bool stripExt, void (*callback)(const char *s),
                           bool allowNonPureFilesOnDisk) {
  int count;
  char **list = FS_ListFilteredFiles(dir, ext, nullptr, &count, allowNonPureFilesOnDisk);
  FS_SortFileList(list, count);
  for (int i = 0; i < count; i++) {
    FS_ConvertPath(list[i]);
    char name[MAX_DESCRIPTION];
    X_strncpyz(name, list[i], sizeof(name));
    if (stripExt) COM_StripExtension(name, name, sizeof(name));
    // The callback gets a local buffer that is reused for the next name, so it must copy whatever
    // it wants to keep.
    callback(name);
  }
  FS_FreeFileList(list);
}

// Tests a single search path element, so callers loop over the path themselves. A result of zero
// or less counts as not found.
bool FS_Which(const char *gamePath, searchpath_t *search) {
  if (!gamePath) Com_Error(ERRLEVEL_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed");
  if (FS_FOpenFileReadDir(gamePath, search, nullptr, false, true) <= 0) return false;
  if (search->archive) {
    Com_Printf("File \"%s\" found in \"%s\"\n", gamePath, search->archive->filePath);
  } else {
    Com_Printf("File \"%s\" found at \"%s\"\n", gamePath, search->directory->fullPath);
  }
  return true;
}

void FS_Dir_f(void) {
  if (Cmd_Argc() < 2 || Cmd_Argc() > 3) {
    Com_Printf("usage: dir <directory> [extension]\n");
    return;
  }
  char path[MAX_OSPATH], extension[MAX_QPATH];
  X_strncpyz(path, Cmd_Argv(1), sizeof(path));
  X_strncpyz(extension, Cmd_Argc() == 3 ? Cmd_Argv(2) : "", sizeof(extension));
  Com_Printf("Directory of %s %s\n", path, extension);
  Com_Printf("---------------\n");
  int count;
  // Printed unsorted, in the order the search path yields the names.
  char **list = FS_ListFiles(path, extension, &count);
  for (int i = 0; i < count; i++) Com_Printf("%s\n", list[i]);
  FS_FreeFileList(list);
}

void FS_NewDir_f(void) {
  if (Cmd_Argc() < 2) {
    Com_Printf("usage: fdir <filter>\n");
    Com_Printf("example: fdir *x3dm*.bsp\n");
    return;
  }
  char filter[MAX_QPATH];
  X_strncpyz(filter, Cmd_Argv(1), sizeof(filter));
  Com_Printf("---------------\n");
  int count;
  // The empty path and extension are placeholders; the filter decides, so archive members at any
  // depth can match.
  char **list = FS_ListFilteredFiles("", "", filter, &count, false);
  FS_SortFileList(list, count);
  for (int i = 0; i < count; i++) {
    FS_ConvertPath(list[i]);
    Com_Printf("%s\n", list[i]);
  }
  Com_Printf("%d files listed\n", count);
  FS_FreeFileList(list);
}

void FS_Which_f(void) {
  const char *name = Cmd_Argv(1);
  if (!name[0]) {
    Com_Printf("Usage: which <file>\n");
    return;
  }
  // Game paths are relative, so "/maps/a.bsp" is looked up as "maps/a.bsp". Only one leading
  // separator is dropped.
  if (name[0] == '/' || name[0] == '\\') name++;
  for (searchpath_t *search = fs_searchpaths; search; search = search->next) {
    // Stops at the first element that has the file, so copies further down the path are not
    // reported.
    if (FS_Which(name, search)) return;
  }
  Com_Printf("File not found: \"%s\"\n", name);
}

void FS_TouchFile_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("Usage: touchFile <file>\n");
    return;
  }
  // Opening marks the archive holding the file as referenced.
  fileHandle_t f;
  FS_FOpenFileRead(Cmd_Argv(1), &f, false);
  // The file is opened only for its side effect, so the handle is closed at once.
  if (f) FS_FCloseFile(f);
}
