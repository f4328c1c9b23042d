// Game paths and OS paths: building, comparing, checking and creating directories.
#include "filesystem/fs_local.h"

#include "core/common.h"
#include "core/platform/sys.h"

#include <cctype>

// Builds, normalizes, compares and checks paths for the rest of the filesystem. FS_BuildOSPath
// returns two static buffers in turn, so a result survives one more call but not two. FS_PathCmp
// folds case and separators and serves both the equality test and the archive sort. FS_CheckInit
// makes any use before the search path exists a fatal error.
void FS_CheckInit(void) {
  if (!fs_searchpaths) {
    Com_Error(ERRLEVEL_FATAL, "Filesystem call made without initialization");
  }
}

bool FS_Initialized(void) { return fs_searchpaths != nullptr; }

// Can work in place because out never passes in. Runs of separators shrink to one: "a//b" becomes
// "a/b".
void FS_NormalizeSeparators(char *path) {
  char *out = path;
  for (const char *in = path; *in; in++) {
    char c = (*in == '\\') ? '/' : *in;
    if (c == '/' && out > path && out[-1] == '/') {
      continue;
    }
    *out++ = c;
  }
  *out = '\0';
}

bool FS_HasUnsafeComponent(const char *path) {
  // A plain substring test, so a name such as "a..b" is refused too.
  return strstr(path, "..") != nullptr || strstr(path, "::") != nullptr;
}

char *FS_BuildOSPath(const char *base, const char *game, const char *gamePath) {
  static char buffers[2][FS_PATH_CHARS];
  static int toggle;
  char scratch[FS_PATH_CHARS];

  toggle ^= 1;
  char *result = buffers[toggle];
  if (!game || !game[0]) {
    game = fs_gamedir;
  }
  Com_sprintf(scratch, sizeof(scratch), "/%s/%s", game, gamePath ? gamePath : "");
  // Only the part after the base is normalized; the base is copied as given.
  FS_NormalizeSeparators(scratch);
  Com_sprintf(result, FS_PATH_CHARS, "%s%s", base ? base : "", scratch);
  return result;
}

// Returns true when the path is refused and false when the directories are in place; a failed
// creation is a fatal error.
bool FS_CreatePath(const char *osPath) {
  if (FS_HasUnsafeComponent(osPath)) {
    Com_Printf("WARNING: refusing to create relative path \"%s\"\n", osPath);
    return true;
  }
  char path[FS_PATH_CHARS];
  X_strncpyz(path, osPath, sizeof(path));
  FS_NormalizeSeparators(path);

  char *ofs = strchr(path, '/');  // the part before the first separator is taken to exist
  if (!ofs) {
    return false;
  }
  // Cuts the string at each later separator in turn: "/a/b/c.txt" creates "/a" and "/a/b". The
  // last part is taken as the file name and not created.
  for (ofs = strchr(ofs + 1, '/'); ofs; ofs = strchr(ofs + 1, '/')) {
    *ofs = '\0';
    if (!Sys_Mkdir(path)) {
      Com_Error(ERRLEVEL_FATAL, "FS_CreatePath: failed to create path \"%s\"", path);
    }
    *ofs = '/';
  }
  return false;
}

bool FS_InvalidGameDir(const char *gamedir) {
  if (!strcmp(gamedir, ".") || !strcmp(gamedir, "..")) {
    return true;
  }
  // ':' would name another volume on the target.
  return strpbrk(gamedir, "/\\:") != nullptr;
}

bool FS_CheckDirTraversal(const char *checkdir) {
  return strstr(checkdir, "../") != nullptr || strstr(checkdir, "..\\") != nullptr;
}

// The byte both path comparisons see: upper case, '\' and ':' as '/'.
static int FS_PathChar(const char *s) {
  // The unsigned cast makes bytes above 127 sort after ASCII instead of as negative numbers.
  int c = static_cast<unsigned char>(*s);
  if (c >= 'a' && c <= 'z') {
    c -= 'a' - 'A';
  }
  if (c == '\\' || c == ':') {
    c = '/';
  }
  return c;
}

int FS_PathCmp(const char *s1, const char *s2) {
  for (;; s1++, s2++) {
    int c1 = FS_PathChar(s1);
    int c2 = FS_PathChar(s2);
    if (c1 < c2) {
      return -1;
    }
    if (c1 > c2) {
      return 1;
    }
    if (!c1) {
      return 0;
    }
  }
}

int FS_FilenameCompare(const char *s1, const char *s2) { return FS_PathCmp(s1, s2) != 0; }

int paksort(const void *a, const void *b) {
  // qsort passes pointers to the array's elements, hence the extra dereference.
  return FS_PathCmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

bool FS_IsExt(const char *filename, const char *ext, int namelen) {
  int extlen = static_cast<int>(strlen(ext));
  if (extlen > namelen) {
    return false;
  }
  // The comparison runs to the terminator, so namelen has to be the real string length.
  return !X_stricmp(filename + namelen - extlen, ext);
}

const char *FS_GetCurrentGameDir(void) {
  if (fs_gamedirvar && fs_gamedirvar->text[0]) {
    return fs_gamedirvar->text;
  }
  return Cvar_VariableString("com_basegame");
}
