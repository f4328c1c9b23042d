// Pure lists, referenced archives and the download list: the texts a server publishes about its
// archives, the client's answer over the archives it used, and what it must download.
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "filesystem/fs_local.h"

#define FS_LIST_TEXT 8192  // every list text has a static buffer of this size

static void AppendChecksum(char *text, int checksum) { X_strcat(text, FS_LIST_TEXT, va("%i ", checksum)); }

// An archive the server's clients need: one with opened members, or any outside the base game.
static bool FS_PakIsNeeded(const pak_t *pak) {
  const char *base = Cvar_VariableString("com_basegame");
  return pak->referenced || X_stricmpn(pak->gameName, base, static_cast<int>(strlen(base)));
}

const char *FS_LoadedPakChecksums(void) {
  static char info[FS_LIST_TEXT];
  info[0] = 0;
  for (searchpath_t *search = fs_searchpaths; search; search = search->next) {
    if (search->archive) AppendChecksum(info, search->archive->checksum);
  }
  return info;
}

const char *FS_LoadedPakNames(void) {
  static char info[FS_LIST_TEXT];
  info[0] = 0;
  for (searchpath_t *search = fs_searchpaths; search; search = search->next) {
    if (!search->archive) continue;
    if (info[0]) X_strcat(info, sizeof(info), " ");
    X_strcat(info, sizeof(info), search->archive->baseName);
  }
  return info;
}

const char *FS_LoadedPakPureChecksums(void) {
  static char info[FS_LIST_TEXT];
  info[0] = 0;
  for (searchpath_t *search = fs_searchpaths; search; search = search->next) {
    if (search->archive) AppendChecksum(info, search->archive->pureChecksum);
  }
  return info;
}

const char *FS_ReferencedPakChecksums(void) {
  static char info[FS_LIST_TEXT];
  info[0] = 0;
  for (searchpath_t *search = fs_searchpaths; search; search = search->next) {
    if (search->archive && FS_PakIsNeeded(search->archive)) AppendChecksum(info, search->archive->checksum);
  }
  return info;
}

const char *FS_ReferencedPakNames(void) {
  static char info[FS_LIST_TEXT];
  info[0] = 0;
  for (searchpath_t *search = fs_searchpaths; search; search = search->next) {
    const pak_t *pak = search->archive;
    if (!pak || !FS_PakIsNeeded(pak)) continue;
    if (info[0]) X_strcat(info, sizeof(info), " ");
    X_strcat(info, sizeof(info), pak->gameName);
    X_strcat(info, sizeof(info), "/");
    X_strcat(info, sizeof(info), pak->baseName);
  }
  return info;
}

// The first archive with the module's reference flag, or null.
static const pak_t *FS_FirstPakWith(int flag) {
  for (searchpath_t *search = fs_searchpaths; search; search = search->next) {
    if (search->archive && (search->archive->referenced & flag)) return search->archive;
  }
  return nullptr;
}

const char *FS_ReferencedPakPureChecksums(void) {
  static char info[FS_LIST_TEXT];
  info[0] = 0;
  if (const pak_t *cgame = FS_FirstPakWith(PAKREF_CGAME)) AppendChecksum(info, cgame->pureChecksum);
  if (const pak_t *ui = FS_FirstPakWith(PAKREF_UI)) AppendChecksum(info, ui->pureChecksum);
  X_strcat(info, sizeof(info), "@ ");

  // The last number binds the count of general archives to this server's checksum feed.
  int checksum = fs_checksumFeed;
  int numPaks = 0;
  for (searchpath_t *search = fs_searchpaths; search; search = search->next) {
    const pak_t *pak = search->archive;
    if (!pak || !(pak->referenced & PAKREF_GENERAL)) continue;
    AppendChecksum(info, pak->pureChecksum);
    checksum ^= pak->pureChecksum;
    numPaks++;
  }
  AppendChecksum(info, numPaks ^ checksum);
  return info;
}

void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames) {
  (void)pakNames;  // the pure list works on checksums alone
  Cmd_TokenizeString(pakSums ? pakSums : "");
  int count = Cmd_Argc();
  if (count > MAX_SEARCH_PATHS) count = MAX_SEARCH_PATHS;
  fs_numServerPaks = count;
  for (int i = 0; i < count; i++) fs_serverPaks[i] = atoi(Cmd_Argv(i));

  if (fs_numServerPaks) {
    Com_DPrintf("Connected to a pure server.\n");
  } else if (fs_reordered) {
    // The search path is still ordered for the previous pure server.
    Com_DPrintf("FS search reorder is required\n");
    FS_Restart(fs_checksumFeed);
  }
}

void FS_PureServerSetReferencedPaks(const char *pakSums, const char *pakNames) {
  Cmd_TokenizeString(pakSums ? pakSums : "");
  int count = Cmd_Argc();
  if (count > MAX_SEARCH_PATHS) count = MAX_SEARCH_PATHS;
  for (int i = 0; i < count; i++) fs_serverReferencedPaks[i] = atoi(Cmd_Argv(i));

  for (char *&name : fs_serverReferencedPakNames) {
    if (name) Z_Free(name);
    name = nullptr;
  }

  int named = 0;
  if (pakNames && *pakNames) {
    Cmd_TokenizeString(pakNames);
    named = Cmd_Argc();
    if (named > count) named = count;
    for (int i = 0; i < named; i++) fs_serverReferencedPakNames[i] = CopyString(Cmd_Argv(i));
  }
  // Only checksums that have a name count.
  fs_numServerReferencedPaks = named;
}

void FS_ClearPakReferences(int flags) {
  if (!flags) flags = -1;
  for (searchpath_t *search = fs_searchpaths; search; search = search->next) {
    if (search->archive) search->archive->referenced &= ~flags;
  }
}

static bool FS_HavePak(int checksum) {
  for (searchpath_t *search = fs_searchpaths; search; search = search->next) {
    if (search->archive && search->archive->checksum == checksum) return true;
  }
  return false;
}

bool FS_ComparePaks(char *neededpaks, int len, bool downloadList) {
  if (!fs_numServerReferencedPaks) return false;
  *neededpaks = 0;

  for (int i = 0; i < fs_numServerReferencedPaks; i++) {
    const char *name = fs_serverReferencedPakNames[i];
    if (FS_CheckDirTraversal(name)) {
      Com_Printf("WARNING: Invalid download name %s\n", name);
      continue;
    }
    if (FS_HavePak(fs_serverReferencedPaks[i])) continue;
    if (!name || !*name) continue;

    // A file of that name here has other contents: download under a name with the checksum.
    bool localExists = FS_SV_FileExists(va("%s.pk3", name));
    if (downloadList) {
      size_t entryStart = strlen(neededpaks);
      X_strcat(neededpaks, len, "@");
      X_strcat(neededpaks, len, name);
      X_strcat(neededpaks, len, ".pk3");
      X_strcat(neededpaks, len, "@");
      char local[MAX_ZPATH];
      if (localExists) {
        Com_sprintf(local, sizeof(local), "%s.%08x.pk3", name, static_cast<unsigned>(fs_serverReferencedPaks[i]));
      } else {
        Com_sprintf(local, sizeof(local), "%s.pk3", name);
      }
      X_strcat(neededpaks, len, local);
      if (static_cast<int>(strlen(neededpaks)) >= len - 1) {
        neededpaks[entryStart] = 0;  // never a cut entry
        break;
      }
    } else {
      X_strcat(neededpaks, len, name);
      X_strcat(neededpaks, len, ".pk3");
      if (localExists) X_strcat(neededpaks, len, " (local file exists with wrong checksum)");
      X_strcat(neededpaks, len, "\n");
    }
  }
  return *neededpaks != 0;
}
