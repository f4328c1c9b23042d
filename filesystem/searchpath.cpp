// The search path: game directories and their archives under the home, base, Steam and GOG
// roots, the first start, restarts with roll-back to the last working settings, shutdown.
#include "filesystem/fs_local.h"

#include "core/common.h"
#include "core/cmdline.h"
#include "core/platform/sys.h"

#include <cstdlib>

searchpath_t *fs_searchpaths;
// Name of the game directory added last. FS_BuildOSPath and the opens under the home path use it,
// so the order of adding also decides where files are written.
char fs_gamedir[FS_PATH_CHARS];
// Value given to the last restart; FS_ConditionalRestart rebuilds the path when a different one
// arrives.
int fs_checksumFeed;
int fs_packFiles;
int fs_numServerPaks;
int fs_serverPaks[MAX_SEARCH_PATHS];
int fs_numServerReferencedPaks;
int fs_serverReferencedPaks[MAX_SEARCH_PATHS];
char *fs_serverReferencedPakNames[MAX_SEARCH_PATHS];
// True once at least one archive has been placed by the server's list. FS_ConditionalRestart uses
// it to avoid repeating the reordering.
bool fs_reordered;

cvar_t *fs_debug;
cvar_t *fs_homepath;
cvar_t *fs_basepath;
cvar_t *fs_basegame;
cvar_t *fs_gamedirvar;
cvar_t *fs_steampath;
cvar_t *fs_gogpath;

// Settings of the last start that found default.cfg; an empty base means none.
static char lastValidBase[FS_PATH_CHARS];
static char lastValidComBaseGame[FS_PATH_CHARS];
static char lastValidFsBaseGame[FS_PATH_CHARS];
static char lastValidGame[FS_PATH_CHARS];

static const char *FS_BaseGameName(void) { return Cvar_VariableString("com_basegame"); }

static searchpath_t *FS_NewDirectoryElement(const char *basePath, const char *fullPath, const char *gameDir) {
  searchDir_t *dir = static_cast<searchDir_t *>(Z_Malloc(sizeof(searchDir_t)));
  X_strncpyz(dir->basePath, basePath, sizeof(dir->basePath));
  X_strncpyz(dir->fullPath, fullPath, sizeof(dir->fullPath));
  X_strncpyz(dir->gameDir, gameDir, sizeof(dir->gameDir));
  searchpath_t *search = static_cast<searchpath_t *>(Z_Malloc(sizeof(searchpath_t)));
  search->archive = nullptr;
  search->directory = dir;
  return search;
}

static void FS_PushElement(searchpath_t *search) {
  search->next = fs_searchpaths;
  fs_searchpaths = search;
}

// Every element goes to the head: the directory itself is searched before its archives, and
// those in descending path order.
static void FS_AddGameDirectory(const char *root, const char *game) {
  // A directory already listed under this root is not added twice, and fs_gamedir then keeps its
  // value.
  for (searchpath_t *sp = fs_searchpaths; sp; sp = sp->next) {
    if (sp->directory && !X_stricmp(sp->directory->basePath, root) && !X_stricmp(sp->directory->gameDir, game)) {
      return;
    }
  }
  X_strncpyz(fs_gamedir, game, sizeof(fs_gamedir));

  char curpath[FS_PATH_CHARS + 1];
  X_strncpyz(curpath, FS_BuildOSPath(root, game, ""), sizeof(curpath));
  size_t curLength = strlen(curpath);
  if (curLength && curpath[curLength - 1] == '/') {
    curpath[curLength - 1] = '\0';
  }

  int numPaks = 0;
  char **paks = Sys_ListFiles(curpath, ".pk3", nullptr, &numPaks, false);
  if (paks) {
    qsort(paks, numPaks, sizeof(char *), paksort);
  }
  int numDirs = 0;
  char **dirs = nullptr;
  // Under a server pak list .pk3dir directories are not even listed; numDirs stays 0 and the merge
  // below handles archives alone.
  if (!fs_numServerPaks) {
    dirs = Sys_ListFiles(curpath, "/", nullptr, &numDirs, false);
    if (dirs) {
      qsort(dirs, numDirs, sizeof(char *), paksort);
    }
  }

  int p = 0;
  int d = 0;
  // Merges two sorted lists into one path order. With pak0.pk3, pak2.pk3 and pak1.pk3dir the
  // pushes are pak0, pak1, pak2, so pak2 ends up searched first.
  while (p < numPaks || d < numDirs) {
    if (p < numPaks && (d >= numDirs || FS_PathCmp(paks[p], dirs[d]) < 0)) {
      const char *name = paks[p++];
      pak_t *pak = FS_LoadZipFile(FS_BuildOSPath(root, game, name), name);
      if (!pak) {
        continue;  // not a readable zip
      }
      X_strncpyz(pak->dirPath, curpath, sizeof(pak->dirPath));
      X_strncpyz(pak->gameName, game, sizeof(pak->gameName));
      fs_packFiles += pak->fileCount;
      searchpath_t *search = static_cast<searchpath_t *>(Z_Malloc(sizeof(searchpath_t)));
      search->archive = pak;
      search->directory = nullptr;
      FS_PushElement(search);
    } else {
      const char *name = dirs[d++];
      size_t length = strlen(name);
      if (length < 7 || X_stricmp(name + length - 7, ".pk3dir")) {
        continue;
      }
      // The enclosing directory serves as base path and the .pk3dir name as game directory, so
      // FS_BuildOSPath reaches the files inside without a special case.
      FS_PushElement(FS_NewDirectoryElement(curpath, FS_BuildOSPath(root, game, name), name));
    }
  }
  Sys_FreeFileList(paks);
  Sys_FreeFileList(dirs);

  FS_PushElement(FS_NewDirectoryElement(root, curpath, game));
}

// One game directory under every root, in the order that leaves the home path searched first.
static void FS_AddGameDirectoryUnderRoots(const char *game) {
  if (fs_gogpath->text[0]) {
    FS_AddGameDirectory(fs_gogpath->text, game);
  }
  if (fs_steampath->text[0]) {
    FS_AddGameDirectory(fs_steampath->text, game);
  }
  if (fs_basepath->text[0]) {
    FS_AddGameDirectory(fs_basepath->text, game);
  }
  // When home and base are the same root it has just been added, so it is skipped here.
  if (fs_homepath->text[0] && X_stricmp(fs_homepath->text, fs_basepath->text)) {
    FS_CreatePath(fs_homepath->text);
    FS_AddGameDirectory(fs_homepath->text, game);
  }
}

// Moves the archives on the server's list to the front, in the server's order. With elements A B C
// D and a list naming D then B, the first pass gives D A B C and the second D B A C.
void FS_ReorderPurePaks(void) {
  fs_reordered = false;
  if (!fs_numServerPaks) {
    return;
  }
  searchpath_t **insertAt = &fs_searchpaths;
  for (int i = 0; i < fs_numServerPaks; i++) {
    // Starting at the insertion point leaves archives already placed alone. A checksum that
    // matches no loaded archive is passed over.
    for (searchpath_t **link = insertAt; *link; link = &(*link)->next) {
      searchpath_t *search = *link;
      if (search->archive && search->archive->checksum == fs_serverPaks[i]) {
        *link = search->next;  // unlink, then insert at the insertion point
        // If the match already stands at the insertion point, link and insertAt are the same
        // pointer and these assignments put it back where it was; fs_reordered is still set.
        search->next = *insertAt;
        *insertAt = search;
        insertAt = &search->next;
        fs_reordered = true;
        break;
      }
    }
  }
}

void FS_Path_f(void) {
  Com_Printf("We are looking in the current search path:\n");
  for (searchpath_t *search = fs_searchpaths; search; search = search->next) {
    if (search->archive) {
      Com_Printf("%s (%i files)\n", search->archive->filePath, search->archive->fileCount);
      if (fs_numServerPaks) {
        Com_Printf(FS_PakIsPure(search->archive) ? "    on the pure list\n" : "    not on the pure list\n");
      }
    } else {
      Com_Printf("%s%c%s\n", search->directory->basePath, '/', search->directory->gameDir);
    }
  }
  Com_Printf("\n");
  for (int i = 1; i < MAX_FILE_HANDLES; i++) {
    if (fsh[i].file || fsh[i].zip) {
      Com_Printf("handle %i: %s\n", i, fsh[i].name);
    }
  }
}

static void FS_Startup(const char *gameName) {
  Com_Printf("----- FS_Startup -----\n");
  fs_packFiles = 0;

  fs_debug = Cvar_Get("fs_debug", "0", 0);
  fs_basepath = Cvar_Get("fs_basepath", Sys_DefaultInstallPath(), CVAR_INIT | CVAR_PROTECTED);
  fs_basegame = Cvar_Get("fs_basegame", "", CVAR_INIT);
  const char *homePath = Sys_DefaultHomePath();
  // fs_basepath has to be registered before this, as it stands in when the platform reports no
  // home path.
  if (!homePath || !homePath[0]) {
    homePath = fs_basepath->text;
  }
  fs_homepath = Cvar_Get("fs_homepath", homePath, CVAR_INIT | CVAR_PROTECTED);
  fs_gamedirvar = Cvar_Get("fs_game", "", CVAR_INIT | CVAR_SYSTEMINFO);

  if (!gameName[0]) {
    Cvar_ForceReset("com_basegame");
  }
  if (!FS_FilenameCompare(fs_gamedirvar->text, gameName)) {
    Cvar_ForceReset("fs_game");  // a modification equal to the base game is never used
  }
  // The three names become parts of OS paths, so they are checked before any directory is added.
  if (FS_InvalidGameDir(gameName)) {
    Com_Error(ERRLEVEL_DROP, "Invalid com_basegame '%s'", gameName);
  }
  if (FS_InvalidGameDir(fs_basegame->text)) {
    Com_Error(ERRLEVEL_DROP, "Invalid fs_basegame '%s'", fs_basegame->text);
  }
  if (FS_InvalidGameDir(fs_gamedirvar->text)) {
    Com_Error(ERRLEVEL_DROP, "Invalid fs_game '%s'", fs_gamedirvar->text);
  }

  fs_gogpath = Cvar_Get("fs_gogpath", Sys_GogPath(), CVAR_INIT | CVAR_PROTECTED);
  fs_steampath = Cvar_Get("fs_steampath", Sys_SteamPath(), CVAR_INIT | CVAR_PROTECTED);
  // Base game first, then fs_basegame, then fs_game: later additions are searched earlier, so a
  // modification's files override those of the base game.
  FS_AddGameDirectoryUnderRoots(gameName);
  if (fs_basegame->text[0] && X_stricmp(fs_basegame->text, gameName)) {
    FS_AddGameDirectoryUnderRoots(fs_basegame->text);
  }
  if (fs_gamedirvar->text[0] && X_stricmp(fs_gamedirvar->text, gameName)) {
    FS_AddGameDirectoryUnderRoots(fs_gamedirvar->text);
  }

  Cmd_AddCommand("path", FS_Path_f);
  Cmd_AddCommand("dir", FS_Dir_f);
  Cmd_AddCommand("fdir", FS_NewDir_f);
  Cmd_AddCommand("touchFile", FS_TouchFile_f);
  Cmd_AddCommand("which", FS_Which_f);

  // Has to follow the last directory added, since a later push would land in front of the server's
  // archives.
  FS_ReorderPurePaks();

  FS_Path_f();
  // The value has just been applied; left set, the flag would look like a pending change to
  // FS_ConditionalRestart.
  fs_gamedirvar->modified = false;
  Com_Printf("----------------------\n");
  Com_Printf("%d files in pk3 files\n", fs_packFiles);
}

static void FS_SaveLastValid(void) {
  X_strncpyz(lastValidBase, fs_basepath->text, sizeof(lastValidBase));
  X_strncpyz(lastValidComBaseGame, FS_BaseGameName(), sizeof(lastValidComBaseGame));
  X_strncpyz(lastValidFsBaseGame, fs_basegame->text, sizeof(lastValidFsBaseGame));
  X_strncpyz(lastValidGame, fs_gamedirvar->text, sizeof(lastValidGame));
}

static bool FS_DefaultConfigFound(void) { return FS_ReadFile("default.cfg", nullptr) > 0; }

void FS_InitFilesystem(void) {
  Com_StartupVariable("fs_basepath");
  Com_StartupVariable("fs_homepath");
  Com_StartupVariable("fs_game");
  if (!FS_FilenameCompare(Cvar_VariableString("fs_game"), FS_BaseGameName())) {
    Cvar_Set("fs_game", "");
  }

  char gameName[FS_PATH_CHARS];
  // A copy keeps the name stable, because FS_Startup can reset com_basegame while still using it.
  X_strncpyz(gameName, FS_BaseGameName(), sizeof(gameName));
  FS_Startup(gameName);
  if (!FS_DefaultConfigFound()) {
    Com_Error(ERRLEVEL_FATAL, "Couldn't load default.cfg");
  }
  FS_SaveLastValid();
}

void FS_Restart(int checksumFeed) {
  // FS_Startup pushes onto whatever list exists, so the old one must be freed first.
  FS_Shutdown();
  fs_checksumFeed = checksumFeed;

  char gameName[FS_PATH_CHARS];
  X_strncpyz(gameName, FS_BaseGameName(), sizeof(gameName));
  FS_Startup(gameName);

  if (!FS_DefaultConfigFound()) {
    if (lastValidBase[0]) {
      // The pure list is emptied before the retry so that it no longer restricts which files can
      // be found.
      FS_PureServerSetLoadedPaks("", "");
      Cvar_Set("fs_basepath", lastValidBase);
      Cvar_Set("com_basegame", lastValidComBaseGame);
      Cvar_Set("fs_basegame", lastValidFsBaseGame);
      Cvar_Set("fs_game", lastValidGame);
      // Clearing these bounds the recursion: if the old settings fail as well, the nested call
      // finds no saved base and ends in the fatal error. If they work, the nested call saves them
      // again, and the error after it reports the rejected folder.
      lastValidBase[0] = lastValidComBaseGame[0] = lastValidFsBaseGame[0] = lastValidGame[0] = '\0';
      FS_Restart(checksumFeed);
      Com_Error(ERRLEVEL_DROP, "Invalid game folder");
    }
    Com_Error(ERRLEVEL_FATAL, "Couldn't load default.cfg");
  }

  // An empty saved fs_game means the base game was in use, so its name is compared instead.
  const char *previous = lastValidGame[0] ? lastValidGame : lastValidComBaseGame;
  if (X_stricmp(FS_GetCurrentGameDir(), previous)) {
    fs_hooks.gameDirChanged(previous, FS_GetCurrentGameDir());
    if (!Com_SafeMode()) {
      Cbuf_AddText("exec x3config.cfg\n");
    }
  }
  FS_SaveLastValid();
}

// Returns true only when the change of game was handed to the gameRestart hook. A restart done
// here for a new checksum feed still returns false.
bool FS_ConditionalRestart(int checksumFeed, bool disconnect) {
  if (fs_gamedirvar->modified) {
    const char *game = fs_gamedirvar->text;
    const char *base = FS_BaseGameName();
    // An empty fs_game and one naming the base game mean the same thing. With com_basegame "base",
    // going from "" to "base" is no change, and only the modified flag is cleared.
    bool sameBase = (!game[0] && !FS_FilenameCompare(lastValidGame, base)) ||
                    (!lastValidGame[0] && !FS_FilenameCompare(game, base));
    if (FS_FilenameCompare(lastValidGame, game) && !sameBase) {
      fs_hooks.gameRestart(checksumFeed, disconnect);
      return true;
    }
    fs_gamedirvar->modified = false;
  }
  // A full restart reorders the archives itself through FS_Startup, so the separate reordering is
  // needed only when the feed is unchanged.
  if (checksumFeed != fs_checksumFeed) {
    FS_Restart(checksumFeed);
  } else if (fs_numServerPaks && !fs_reordered) {
    FS_ReorderPurePaks();
  }
  return false;
}

void FS_Shutdown(void) {
  for (int i = 1; i < MAX_FILE_HANDLES; i++) {
    if (!fsh[i].file && !fsh[i].zip) {
      continue;
    }
    // Shared member handles would outlive the archive handle freed below.
    if (fsh[i].fileSize || (fsh[i].inArchive && !fsh[i].unique)) {
      // A non-zero fileSize marks a non-empty file opened for reading by FS_FOpenFileByMode. Its
      // write and append handles store 0 and stay open through a restart.
      FS_CloseSlot(i);
    }
  }
  for (searchpath_t *search = fs_searchpaths; search;) {
    // Read before the element is freed below.
    searchpath_t *next = search->next;
    if (search->archive) {
      FS_FreePak(search->archive);
    }
    if (search->directory) {
      Z_Free(search->directory);
    }
    Z_Free(search);
    search = next;
  }
  // From here until the next FS_Startup adds an element, FS_CheckInit raises its fatal error.
  fs_searchpaths = nullptr;
  Cmd_RemoveCommand("path");
  Cmd_RemoveCommand("dir");
  Cmd_RemoveCommand("fdir");
  Cmd_RemoveCommand("touchFile");
  Cmd_RemoveCommand("which");
}
