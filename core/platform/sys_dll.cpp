// Native libraries: optional libraries and game modules.
#include <cctype>
#include <cstring>

#include "core/common.h"
#include "core/platform/sys.h"
#include "core/platform/sys_local.h"

// Loads native libraries through the SysMedia back end after checking the name's extension.
// Optional libraries are searched for in up to three places, and the first handle obtained ends
// the search. Game modules are opened by the given name alone and must export both dllEntry and
// vmMain; the module receives the system-call function before its handle is returned. Handles from
// either loader are released through Sys_UnloadDll.
typedef void (*dllEntry_t)(sysGameSyscall_t syscallptr);

// Paths compared as the filesystem compares them: letter case ignored, '\' and ':' as '/'.
static bool Sys_SamePath(const char *a, const char *b) {
  auto fold = [](unsigned char c) { return (c == '\\' || c == ':') ? '/' : toupper(c); };
  for (;; a++, b++) {
    int ca = fold(static_cast<unsigned char>(*a)), cb = fold(static_cast<unsigned char>(*b));
    if (ca != cb) return false;
    // Both texts end together here, as ca equals cb. A trailing slash counts as a difference:
    // "/opt/x/" and "/opt/x" do not match.
    if (!ca) return true;
  }
}

bool Sys_DllExtension(const char *name) {
  size_t nameLen = strlen(name);
  if (nameLen >= 3 && !X_stricmp(name + nameLen - 3, ".so")) return true;

  // Versioned names: ".so." followed by digits and dots, not ending in a dot.
  const char *p = strstr(name, ".so.");
  if (!p) return false;
  // Steps to the last dot of ".so.", so for "libz.so.1.2" the loop checks ".1.2"; in "a.so.b.so.1"
  // it meets 'b' and refuses.
  p += 3;
  if (name[nameLen - 1] == '.') return false;
  for (; *p; p++) {
    if (!isdigit(static_cast<unsigned char>(*p)) && *p != '.') return false;
  }
  return true;
}

static bool Sys_RefuseExtension(const char *name) {
  if (Sys_DllExtension(name)) return false;
  Com_Printf("Refusing to attempt to load library \"%s\": Extension not allowed.\n", name);
  return true;
}

// Joins dir, '/' and name; false, with the skipping message, when too long.
static bool Sys_JoinLibraryPath(char *out, const char *dir, const char *name) {
  // The 1 is the slash, and >= keeps a byte for the terminator: at most 1023 characters pass.
  if (strlen(dir) + 1 + strlen(name) >= MAX_SYS_PATH) {
    Com_Printf("Skipping trying to load \"%s\" from \"%s\", file name is too long.\n", name, dir);
    return false;
  }
  Com_sprintf(out, MAX_SYS_PATH, "%s%c%s", dir, '/', name);
  return true;
}

void *Sys_LoadDll(const char *name, bool useSystemLib) {
  if (Sys_RefuseExtension(name)) return nullptr;

  void *dllhandle = nullptr;
  if (useSystemLib) {
    Com_Printf("Trying to load \"%s\"...\n", name);
    dllhandle = SysMedia_LoadObject(name);
  }

  if (!dllhandle) {
    // Never the bare name nor "./name": those would load from the current directory. An
    // unknown binary directory is skipped.
    const char *binaryPath = Sys_BinaryPath();
    char libPath[MAX_SYS_PATH];
    if (*binaryPath && Sys_JoinLibraryPath(libPath, binaryPath, name)) {
      Com_Printf("Trying to load \"%s\" from \"%s\"...\n", name, binaryPath);
      dllhandle = SysMedia_LoadObject(libPath);
    }

    if (!dllhandle) {
      const char *basePath = Cvar_VariableString("fs_basepath");
      if (!*basePath) basePath = ".";
      // Skips the base path when it names the binary directory already handled; an empty binary
      // path never matches, so the base path is still tried.
      if (!Sys_SamePath(binaryPath, basePath)) {
        if (Sys_JoinLibraryPath(libPath, basePath, name)) {
          Com_Printf("Trying to load \"%s\" from \"%s\"...\n", name, basePath);
          dllhandle = SysMedia_LoadObject(libPath);
        }
      }
      if (!dllhandle) Com_Printf("Loading \"%s\" failed\n", name);
    }
  }
  return dllhandle;
}

// *entryPoint is written only once the library has opened; a refused name or failed load leaves
// the caller's value as it was.
void *Sys_LoadGameDll(const char *name, sysGameEntry_t *entryPoint, sysGameSyscall_t systemcalls) {
  if (Sys_RefuseExtension(name)) return nullptr;

  Com_Printf("Loading DLL file: %s\n", name);
  void *libHandle = SysMedia_LoadObject(name);
  if (!libHandle) {
    Com_Printf("Sys_LoadGameDll(%s) failed:\n\"%s\"\n", name, SysMedia_Error());
    return nullptr;
  }

  dllEntry_t dllEntry = reinterpret_cast<dllEntry_t>(SysMedia_LoadFunction(libHandle, "dllEntry"));
  *entryPoint = reinterpret_cast<sysGameEntry_t>(SysMedia_LoadFunction(libHandle, "vmMain"));
  if (!*entryPoint || !dllEntry) {
    Com_Printf("Sys_LoadGameDll(%s) failed to find vmMain function:\n\"%s\" !\n", name, SysMedia_Error());
    // A module lacking either symbol is unloaded, and *entryPoint is cleared because it could
    // point into the released library.
    SysMedia_UnloadObject(libHandle);
    *entryPoint = nullptr;
    return nullptr;
  }

  Com_Printf("Sys_LoadGameDll(%s) found vmMain function at %p\n", name, reinterpret_cast<void *>(*entryPoint));
  dllEntry(systemcalls);
  return libHandle;
}

void *Sys_LoadFunction(void *dllHandle, const char *name) {
  return dllHandle ? SysMedia_LoadFunction(dllHandle, name) : nullptr;
}

void Sys_UnloadDll(void *dllHandle) {
  if (!dllHandle) {
    Com_Printf("Sys_UnloadDll(NULL)\n");
    return;
  }
  SysMedia_UnloadObject(dllHandle);
}
