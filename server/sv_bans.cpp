// Banned address ranges and exceptions to them, kept in memory and mirrored to the ban file
// after every change.
#include <cstdlib>
#include <cstring>

#include "server/server_local.h"

serverBan_t serverBans[SERVER_MAXBANS];
int serverBansCount;

namespace {

// 1024 entries fit in far less; the rest of a larger file is never looked at.
constexpr int MAX_BANFILE_BYTES = 1 << 20;

// A bit count of any length of digits; out-of-range values become the full length later.
int MaskValue(const char *s) {
  const long v = strtol(s, nullptr, 10);
  return (v < 0 || v > 1024) ? 0 : static_cast<int>(v);
}

int FullMask(const netadr_t &adr) { return adr.type == ADDR_IP6 ? 128 : 32; }

// A mask outside the address family's range counts as the whole address.
int CorrectMask(const netadr_t &adr, int bits) {
  if (adr.type == ADDR_IP) return (bits < 1 || bits > 32) ? 32 : bits;
  return (bits < 1 || bits > 128) ? 128 : bits;
}

bool BanFilePath(char *path, int size) {
  if (!sv_banFile || !sv_banFile->text[0]) return false;
  Com_sprintf(path, size, "%s/%s", FS_GetCurrentGameDir(), sv_banFile->text);
  return true;
}

const char *KindName(const serverBan_t &ban) { return ban.isexception ? "exception" : "ban"; }

void DeleteBan(int index) {
  memmove(&serverBans[index], &serverBans[index + 1],
          sizeof(serverBans[0]) * static_cast<size_t>(serverBansCount - index - 1));
  serverBansCount--;
}

// "address[/bits]" (an address holds '.' or ':'). False with the error printed.
bool ParseAddressArg(const char *arg, netadr_t *adr, int *bits) {
  char text[NET_ADDRSTRMAXLEN];
  X_strncpyz(text, arg, sizeof(text));
  char *slash = strchr(text, '/');
  int given = 0;
  if (slash) {
    *slash = '\0';
    given = MaskValue(slash + 1);
  }
  if (!NET_StringToAdr(text, adr, ADDR_BAD)) {
    Com_Printf("Error: Invalid address %s\n", text);
    return false;
  }
  *bits = slash ? CorrectMask(*adr, given) : FullMask(*adr);
  return true;
}

bool IsAddressArg(const char *arg) { return strchr(arg, '.') || strchr(arg, ':'); }

// Saved addresses are dotted quads, the only form this build writes: a line never makes the
// server look a name up.
bool DottedQuad(const char *s) {
  for (int part = 0; part < 4; part++) {
    int value = 0, digits = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
      value = value * 10 + (*s - '0');
      if (++digits > 3) return false;
    }
    if (!digits || value > 255) return false;
    if (part < 3 && *s++ != '.') return false;
  }
  return *s == '\0';
}

// Parses one "flag address mask" line (without its line feed). False for a line that is not an
// entry: those are dropped, so the next rewrite of the file leaves them out.
bool ParseBanLine(const char *line, serverBan_t *ban) {
  if (strlen(line) < 3) return false;
  char text[NET_ADDRSTRMAXLEN + 8];
  X_strncpyz(text, line + 2, sizeof(text));
  char *space = strchr(text, ' ');
  if (!space || !space[1]) return false;
  *space = '\0';
  if (!DottedQuad(text)) return false;
  netadr_t adr{};
  if (!NET_StringToAdr(text, &adr, ADDR_BAD)) return false;
  if (adr.type != ADDR_IP && adr.type != ADDR_IP6) return false;
  *ban = {};
  ban->ip = adr;
  ban->isexception = line[0] != '0';
  ban->subnet = CorrectMask(adr, MaskValue(line + 2 + (space - text) + 1));
  return true;
}

}  // namespace

void SV_LoadBans(void) {
  serverBansCount = 0;
  char path[MAX_QPATH];
  if (!BanFilePath(path, sizeof(path))) return;
  fileHandle_t f;
  const int len = FS_SV_FOpenFileRead(path, &f);
  if (!f) return;
  if (len < 2) {
    FS_FCloseFile(f);
    return;
  }
  const int want = len < MAX_BANFILE_BYTES ? len : MAX_BANFILE_BYTES;
  char *text = static_cast<char *>(Z_Malloc(want + 1));
  const int got = FS_Read(text, want, f);
  FS_FCloseFile(f);
  text[got > 0 ? got : 0] = '\0';
  const int skipped = SV_ParseBans(text);
  Z_Free(text);
  if (skipped) Com_Printf("%s: skipped %i unreadable line(s)\n", path, skipped);
}

int SV_ParseBans(char *text) {
  serverBansCount = 0;
  int skipped = 0;
  for (char *line = text; *line && serverBansCount < SERVER_MAXBANS;) {
    char *end = strchr(line, '\n');
    char *next = end ? end + 1 : line + strlen(line);
    if (end) *end = '\0';
    if (end > line && end[-1] == '\r') end[-1] = '\0';
    if (ParseBanLine(line, &serverBans[serverBansCount]))
      serverBansCount++;
    else if (*line)
      skipped++;
    line = next;
  }
  return skipped;
}

void SV_WriteBans(void) {
  char path[MAX_QPATH];
  if (!BanFilePath(path, sizeof(path))) return;
  // The whole list goes to a temporary file first so a failed write never truncates the bans.
  char tmp[MAX_QPATH + 4];
  Com_sprintf(tmp, sizeof(tmp), "%s.tmp", path);
  fileHandle_t f = FS_SV_FOpenFileWrite(tmp);
  if (!f) return;
  bool ok = true;
  for (int i = 0; i < serverBansCount; i++) {
    char line[128];
    const int n = Com_sprintf(line, sizeof(line), "%d %s %d\n", serverBans[i].isexception ? 1 : 0,
                              NET_AdrToString(serverBans[i].ip), serverBans[i].subnet);
    if (FS_Write(line, n, f) != n) ok = false;
  }
  FS_FCloseFile(f);
  if (ok)
    FS_SV_ReplaceFile(tmp, path);
  else
    Com_Printf("WARNING: could not write %s\n", path);
}

bool SV_IsBanned(const netadr_t *from) {
  for (int i = 0; i < serverBansCount; i++)
    if (serverBans[i].isexception && NET_CompareBaseAdrMask(serverBans[i].ip, *from, serverBans[i].subnet))
      return false;
  for (int i = 0; i < serverBansCount; i++)
    if (!serverBans[i].isexception && NET_CompareBaseAdrMask(serverBans[i].ip, *from, serverBans[i].subnet))
      return true;
  return false;
}

// Loads whether or not a server runs: the start-up reload comes before the first map, and a
// change made later must never rewrite the file from a list that was not loaded.
void SV_RehashBans_f(void) { SV_LoadBans(); }

static void SV_AddBanToList(bool isexception) {
  if (!SV_RequireRunning()) return;
  const int argc = Cmd_Argc();
  if (argc < 2 || argc > 3) {
    Com_Printf("Usage: %s (ip[/subnet] | clientnum [subnet])\n", Cmd_Argv(0));
    return;
  }
  if (serverBansCount >= SERVER_MAXBANS) {
    Com_Printf("Error: Maximum number of bans/exceptions exceeded.\n");
    return;
  }
  netadr_t ip{};
  int mask;
  if (IsAddressArg(Cmd_Argv(1))) {
    if (!ParseAddressArg(Cmd_Argv(1), &ip, &mask)) return;
  } else {
    client_t *cl = SV_GetPlayerByNum();
    if (!cl) {
      Com_Printf("Error: Playernum %s does not exist.\n", Cmd_Argv(1));
      return;
    }
    ip = cl->netchan.remote;
    if (argc == 3)
      mask = CorrectMask(ip, MaskValue(Cmd_Argv(2)));
    else
      mask = FullMask(ip);
  }
  if (ip.type != ADDR_IP && ip.type != ADDR_IP6) {
    Com_Printf("Error: Can ban players connected via the internet only.\n");
    return;
  }

  for (int i = 0; i < serverBansCount; i++) {
    const serverBan_t &cur = serverBans[i];
    if (cur.subnet <= mask && (cur.isexception || !isexception) &&
        NET_CompareBaseAdrMask(cur.ip, ip, cur.subnet)) {
      char curText[NET_ADDRSTRMAXLEN];
      X_strncpyz(curText, NET_AdrToString(cur.ip), sizeof(curText));
      Com_Printf("Error: %s %s/%d supersedes %s %s/%d\n", cur.isexception ? "Exception" : "Ban", curText,
                 cur.subnet, isexception ? "exception" : "ban", NET_AdrToString(ip), mask);
      return;
    }
    if (cur.subnet >= mask && !cur.isexception && isexception && NET_CompareBaseAdrMask(cur.ip, ip, mask)) {
      char newText[NET_ADDRSTRMAXLEN];
      X_strncpyz(newText, NET_AdrToString(ip), sizeof(newText));
      Com_Printf("Error: %s %s/%d supersedes already existing %s %s/%d\n", "Exception", newText, mask, "ban",
                 NET_AdrToString(cur.ip), cur.subnet);
      return;
    }
  }

  // Narrower entries of the kinds the new one covers are superseded by it.
  for (int i = 0; i < serverBansCount;) {
    const serverBan_t &cur = serverBans[i];
    if (cur.subnet > mask && (!cur.isexception || isexception) && NET_CompareBaseAdrMask(cur.ip, ip, mask))
      DeleteBan(i);
    else
      i++;
  }

  serverBan_t &added = serverBans[serverBansCount++];
  added = {};
  added.ip = ip;
  added.subnet = mask;
  added.isexception = isexception;
  SV_WriteBans();
  Com_Printf("Added %s: %s/%d\n", isexception ? "ban exception" : "ban", NET_AdrToString(ip), mask);
}

static void SV_DelBanFromList(bool isexception) {
  if (!SV_RequireRunning()) return;
  if (Cmd_Argc() != 2) {
    Com_Printf("Usage: %s (ip[/subnet] | num)\n", Cmd_Argv(0));
    return;
  }
  const char *arg = Cmd_Argv(1);
  if (IsAddressArg(arg)) {
    netadr_t ip{};
    int mask;
    if (!ParseAddressArg(arg, &ip, &mask)) return;
    for (int i = 0; i < serverBansCount;) {
      const serverBan_t &cur = serverBans[i];
      if (static_cast<bool>(cur.isexception) == isexception && cur.subnet >= mask &&
          NET_CompareBaseAdrMask(cur.ip, ip, mask)) {
        Com_Printf("Deleting %s %s/%d\n", KindName(cur), NET_AdrToString(cur.ip), cur.subnet);
        DeleteBan(i);
      } else {
        i++;
      }
    }
  } else {
    const long long n = strtoll(arg, nullptr, 10);
    if (n < 1 || n > serverBansCount) {
      Com_Printf("Error: Invalid ban number given\n");
      return;
    }
    for (int i = 0, seen = 0; i < serverBansCount; i++) {
      if (static_cast<bool>(serverBans[i].isexception) != isexception) continue;
      if (++seen == n) {
        Com_Printf("Deleting %s %s/%d\n", KindName(serverBans[i]), NET_AdrToString(serverBans[i].ip),
                   serverBans[i].subnet);
        DeleteBan(i);
        break;
      }
    }
  }
  SV_WriteBans();
}

void SV_BanAddr_f(void) { SV_AddBanToList(false); }
void SV_ExceptAddr_f(void) { SV_AddBanToList(true); }
void SV_BanDel_f(void) { SV_DelBanFromList(false); }
void SV_ExceptDel_f(void) { SV_DelBanFromList(true); }

void SV_ListBans_f(void) {
  if (!SV_RequireRunning()) return;
  for (int i = 0, n = 0; i < serverBansCount; i++)
    if (!serverBans[i].isexception)
      Com_Printf("Ban #%d: %s/%d\n", ++n, NET_AdrToString(serverBans[i].ip), serverBans[i].subnet);
  for (int i = 0, n = 0; i < serverBansCount; i++)
    if (serverBans[i].isexception)
      Com_Printf("Except #%d: %s/%d\n", ++n, NET_AdrToString(serverBans[i].ip), serverBans[i].subnet);
}

void SV_FlushBans_f(void) {
  if (!SV_RequireRunning()) return;
  serverBansCount = 0;
  SV_WriteBans();
  Com_Printf("All bans and exceptions have been deleted.\n");
}
