// File helpers and directory listings.

// 64-bit inode numbers and offsets on a 32-bit host: without this, readdir and stat fail with
// EOVERFLOW on large filesystems. Must come before any system header.
#define _FILE_OFFSET_BITS 64
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "core/common.h"
#include "core/platform/sys.h"

// Opens files, makes directories and builds directory listings on top of the POSIX calls. A
// listing gathers string pointers in a static array, then Sys_FinishList copies them into an
// exactly sized, null-terminated block that goes back through Sys_FreeFileList. With a filter,
// Sys_ListFiles walks the tree through Sys_ListFilteredFiles and reports paths; without one it
// reads a single directory and reports bare names. The openers refuse directories first, because
// fopen can open one for reading and only the later reads would fail.
FILE *Sys_FOpen(const char *ospath, const char *mode) {
  struct stat buf;
  if (stat(ospath, &buf) == 0 && S_ISDIR(buf.st_mode)) return nullptr;
  return fopen(ospath, mode);
}

FILE *Sys_FOpenOwnerOnly(const char *ospath) {
  struct stat buf;
  if (stat(ospath, &buf) == 0 && S_ISDIR(buf.st_mode)) return nullptr;
  // The mode given here applies only when the file is created, so an existing file keeps its wider
  // permissions until fchmod narrows them.
  int fd = open(ospath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return nullptr;
  FILE *f = fchmod(fd, 0600) == 0 ? fdopen(fd, "wb") : nullptr;
  // Covers a failed fchmod as well as a failed fdopen; after success the stream owns the
  // descriptor and fclose closes it.
  if (!f) close(fd);
  return f;
}

bool Sys_Mkdir(const char *path) {
  if (mkdir(path, 0750) == 0) return true;
  return errno == EEXIST;
}

FILE *Sys_Mkfifo(const char *ospath) {
  (void)ospath;
  Com_Printf("Sys_Mkfifo missing\n");
  return nullptr;
}

int Sys_FileTime(const char *path) {
  struct stat buf;
  if (stat(path, &buf) == -1) return -1;
  return static_cast<int>(buf.st_mtime);
}

// Examines an entry, following symbolic links: a linked mod, game directory or unpacked
// archive is a directory like any other. The identity lets a recursive listing cut loops.
typedef std::pair<dev_t, ino_t> sysEntryId_t;

static bool Sys_Examine(const char *path, bool *isDir, sysEntryId_t *id = nullptr) {
  struct stat st;
  // A dangling link fails here and leaves both outputs unset, so they may be read only after a
  // true result.
  if (stat(path, &st) == -1) return false;
  *isDir = S_ISDIR(st.st_mode);
  if (id) *id = {st.st_dev, st.st_ino};
  return true;
}

// A recursive listing descends at most this deep, and into each directory (by device and
// inode) once: links that loop or share a directory cannot make it run without end.
#define MAX_LIST_DEPTH 32

struct sysListWalk_t {
  const char *filter;
  char **list;
  int *numfiles;
  std::set<sysEntryId_t> visited;
};

static bool Sys_FirstVisit(sysListWalk_t *walk, const sysEntryId_t &id) { return walk->visited.insert(id).second; }

static void Sys_ListFilteredFiles(sysListWalk_t *walk, const char *basedir, const char *subdirs, int depth) {
  // One slot stays free for the null that Sys_ListFiles writes after the walk.
  if (*walk->numfiles >= MAX_FOUND_FILES - 1) return;

  char search[MAX_SYS_PATH];
  if (*subdirs) {
    Com_sprintf(search, sizeof(search), "%s/%s", basedir, subdirs);
  } else {
    Com_sprintf(search, sizeof(search), "%s", basedir);
  }

  DIR *fdir = opendir(search);
  if (!fdir) return;

  struct dirent *d;
  while ((d = readdir(fdir)) != nullptr) {
    char filename[MAX_SYS_PATH];
    Com_sprintf(filename, sizeof(filename), "%s/%s", search, d->d_name);
    bool isDir;
    sysEntryId_t id;
    if (!Sys_Examine(filename, &isDir, &id)) continue;

    // The visit test stands last because it records the directory: one refused for its depth stays
    // unmarked and can still be entered by a shorter route.
    if (isDir && strcmp(d->d_name, ".") && strcmp(d->d_name, "..") && depth < MAX_LIST_DEPTH &&
        Sys_FirstVisit(walk, id)) {
      char newsubdirs[MAX_SYS_PATH];
      if (*subdirs) {
        Com_sprintf(newsubdirs, sizeof(newsubdirs), "%s/%s", subdirs, d->d_name);
      } else {
        Com_sprintf(newsubdirs, sizeof(newsubdirs), "%s", d->d_name);
      }
      Sys_ListFilteredFiles(walk, basedir, newsubdirs, depth + 1);
    }
    // The recursion may have filled the list; break rather than return, so the directory is still
    // closed.
    if (*walk->numfiles >= MAX_FOUND_FILES - 1) break;
    // The filter sees the path below basedir: maps and a.txt give maps/a.txt, while an entry at
    // the top, where subdirs is empty, gives /a.txt. Directories are offered too, after their
    // contents.
    Com_sprintf(filename, sizeof(filename), "%s/%s", subdirs, d->d_name);
    if (!Com_FilterPath(walk->filter, filename, false)) continue;
    walk->list[*walk->numfiles] = CopyString(filename);
    (*walk->numfiles)++;
  }
  closedir(fdir);
}

static char **Sys_FinishList(char **list, int nfiles, int *numfiles) {
  *numfiles = nfiles;
  // An empty listing is a null pointer with a count of 0, which Sys_FreeFileList accepts.
  if (!nfiles) return nullptr;
  char **listCopy = static_cast<char **>(Z_Malloc(static_cast<int>((nfiles + 1) * sizeof(*listCopy))));
  for (int i = 0; i < nfiles; i++) listCopy[i] = list[i];
  listCopy[nfiles] = nullptr;
  return listCopy;
}

char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numfiles,
                     bool wantsubs) {
  static char *list[MAX_FOUND_FILES];  // the listing is not re-entrant
  int nfiles = 0;

  if (filter) {
    sysListWalk_t walk{filter, list, &nfiles, {}};
    sysEntryId_t top;
    bool isDir;
    // Marks the starting directory as visited, so a link back to it is not entered again.
    if (Sys_Examine(directory, &isDir, &top)) walk.visited.insert(top);
    Sys_ListFilteredFiles(&walk, directory, "", 0);
    list[nfiles] = nullptr;
    return Sys_FinishList(list, nfiles, numfiles);
  }

  if (!extension) extension = "";
  bool dironly = wantsubs;
  if (extension[0] == '/' && extension[1] == 0) {
    extension = "";
    dironly = true;
  }
  size_t extLen = strlen(extension);

  DIR *fdir = opendir(directory);
  if (!fdir) {
    *numfiles = 0;
    return nullptr;
  }

  struct dirent *d;
  while ((d = readdir(fdir)) != nullptr) {
    char search[MAX_SYS_PATH];
    Com_sprintf(search, sizeof(search), "%s/%s", directory, d->d_name);
    bool isDir;
    if (!Sys_Examine(search, &isDir)) continue;
    if (dironly != isDir) continue;
    if (*extension) {
      size_t len = strlen(d->d_name);
      // The length test keeps the pointer inside the name. For a.CFG and .cfg, 5 - 4 leaves offset
      // 1, and the suffixes match whatever their case.
      if (len < extLen || X_stricmp(d->d_name + len - extLen, extension)) continue;
    }
    if (nfiles == MAX_FOUND_FILES - 1) break;
    list[nfiles] = CopyString(d->d_name);
    nfiles++;
  }
  list[nfiles] = nullptr;
  closedir(fdir);
  return Sys_FinishList(list, nfiles, numfiles);
}

void Sys_FreeFileList(char **list) {
  if (!list) return;
  for (int i = 0; list[i]; i++) Z_Free(list[i]);
  Z_Free(list);
}
