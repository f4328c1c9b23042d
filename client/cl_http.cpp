// HTTP and FTP downloads through libcurl, loaded at run time by name: seventeen entry points
// resolved into pointers, one transfer at a time driven through the multi interface, one step
// per client frame. Without the library downloads stay inside the connection.
#include <sys/select.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/platform/sys.h"
#include "filesystem/filesystem.h"

namespace {

// The library's own types as its interface fixes them; only handles and this one record are
// looked into.
typedef void CURL;
typedef void CURLM;
struct CURLMsg {
  int msg;  // CURLMSG_DONE: the transfer ended
  CURL *easy_handle;
  // Which member holds a value depends on msg: result is filled for CURLMSG_DONE.
  union {
    void *whatever;
    int result;  // CURLcode
  } data;
};
#define CURLE_OK 0
#define CURLM_OK 0
// Not an error: the library asks for xcurl_multi_perform to be called again at once, which
// CL_cURL_PerformDownload does up to a limit.
#define CURLM_CALL_MULTI_PERFORM (-1)
#define CURLMSG_DONE 1
#define CURLINFO_RESPONSE_CODE 0x200002

// Option numbers: below 10000 a long, then pointers, from 20000 functions, from 30000 64 bits.
enum {
  // The number carries the argument type: 10001 is 10000 + 1, so a pointer is read from the
  // variable arguments. The wrappers below must pass just that type.
  CURLOPT_WRITEDATA = 10001,
  CURLOPT_URL = 10002,
  CURLOPT_REFERER = 10016,
  CURLOPT_USERAGENT = 10018,
  CURLOPT_WRITEFUNCTION = 20011,
  CURLOPT_VERBOSE = 41,
  CURLOPT_NOPROGRESS = 43,
  CURLOPT_FAILONERROR = 45,
  CURLOPT_FOLLOWLOCATION = 52,
  CURLOPT_TRANSFERTEXT = 53,
  CURLOPT_PROGRESSFUNCTION = 20056,
  CURLOPT_PROGRESSDATA = 10057,
  CURLOPT_MAXREDIRS = 68,
  CURLOPT_PROTOCOLS = 181,
  CURLOPT_REDIR_PROTOCOLS = 182,
};
// One bit for each protocol: 1 + 2 + 4 + 8 = 15.
#define CURLPROTO_HTTP_FTP 15  // HTTP, HTTPS, FTP, FTPS

typedef size_t (*curlWrite_t)(void *buffer, size_t size, size_t count, void *stream);
typedef int (*curlProgress_t)(void *clientp, double dltotal, double dlnow, double ultotal, double ulnow);

// Null while no library is loaded. CL_cURL_Init tests it to avoid a second load, and
// CL_cURL_Shutdown sets it back to null.
void *cURLLib;

char *(*xcurl_version)(void);
CURL *(*xcurl_easy_init)(void);
int (*xcurl_easy_setopt)(CURL *curl, int option, ...);
int (*xcurl_easy_perform)(CURL *curl);
void (*xcurl_easy_cleanup)(CURL *curl);
int (*xcurl_easy_getinfo)(CURL *curl, int info, ...);
CURL *(*xcurl_easy_duphandle)(CURL *curl);
void (*xcurl_easy_reset)(CURL *curl);
const char *(*xcurl_easy_strerror)(int code);
CURLM *(*xcurl_multi_init)(void);
int (*xcurl_multi_add_handle)(CURLM *multi, CURL *curl);
int (*xcurl_multi_remove_handle)(CURLM *multi, CURL *curl);
int (*xcurl_multi_fdset)(CURLM *multi, fd_set *readSet, fd_set *writeSet, fd_set *excSet, int *maxFd);
int (*xcurl_multi_perform)(CURLM *multi, int *runningHandles);
int (*xcurl_multi_cleanup)(CURLM *multi);
CURLMsg *(*xcurl_multi_info_read)(CURLM *multi, int *msgsInQueue);
const char *(*xcurl_multi_strerror)(int code);

struct curlSymbol_t {
  const char *name;
  void *pointer;  // address of the function pointer it fills
};
// CL_cURL_Init fills the pointers from this table and ClearSymbols empties them, so an entry point
// added above needs a row here too, and the count below has to follow.
const curlSymbol_t curlSymbols[] = {
    {"curl_version", &xcurl_version},
    {"curl_easy_init", &xcurl_easy_init},
    {"curl_easy_setopt", &xcurl_easy_setopt},
    {"curl_easy_perform", &xcurl_easy_perform},
    {"curl_easy_cleanup", &xcurl_easy_cleanup},
    {"curl_easy_getinfo", &xcurl_easy_getinfo},
    {"curl_easy_duphandle", &xcurl_easy_duphandle},
    {"curl_easy_reset", &xcurl_easy_reset},
    {"curl_easy_strerror", &xcurl_easy_strerror},
    {"curl_multi_init", &xcurl_multi_init},
    {"curl_multi_add_handle", &xcurl_multi_add_handle},
    {"curl_multi_remove_handle", &xcurl_multi_remove_handle},
    {"curl_multi_fdset", &xcurl_multi_fdset},
    {"curl_multi_perform", &xcurl_multi_perform},
    {"curl_multi_cleanup", &xcurl_multi_cleanup},
    {"curl_multi_info_read", &xcurl_multi_info_read},
    {"curl_multi_strerror", &xcurl_multi_strerror},
};
static_assert(sizeof(curlSymbols) / sizeof(curlSymbols[0]) == 17, "every entry point is resolved");

// Nulls the pointers, so that none keeps an address inside an unloaded library. memcpy writes the
// bytes because the pointers have different function types behind one void *.
void ClearSymbols(void) {
  for (const curlSymbol_t &s : curlSymbols) {
    void *none = nullptr;
    memcpy(s.pointer, &none, sizeof(none));
  }
}

// A refused option is logged and no more: setting up the transfer goes on without it.
void Warn(int result) {
  if (result != CURLE_OK) Com_DPrintf("xcurl_easy_setopt failed: %s\n", xcurl_easy_strerror(result));
}

// The overloads fix the argument type, since a variadic call converts nothing to what the library
// will read. Callers write 0L because a plain 0 would fit both the long and the pointer overload
// and not compile.
void xcurl_easy_setopt_warn(CURL *curl, int option, long value) {
  // Options from 30000 are read as 64 bits, and long may have only 32.
  if (option >= 30000) {
    Warn(xcurl_easy_setopt(curl, option, static_cast<int64_t>(value)));
  } else {
    Warn(xcurl_easy_setopt(curl, option, value));
  }
}
void xcurl_easy_setopt_warn(CURL *curl, int option, const void *value) {
  Warn(xcurl_easy_setopt(curl, option, value));
}
void xcurl_easy_setopt_warn(CURL *curl, int option, curlWrite_t value) {
  Warn(xcurl_easy_setopt(curl, option, value));
}
void xcurl_easy_setopt_warn(CURL *curl, int option, curlProgress_t value) {
  Warn(xcurl_easy_setopt(curl, option, value));
}

// Writes what arrived to the download file. A short write answers 0, which ends the transfer
// with an error instead of storing a file with a hole.
size_t CL_cURL_CallbackWrite(void *buffer, size_t size, size_t count, void *stream) {
  const uint64_t total = static_cast<uint64_t>(size) * count;
  // Checking both factors as well as the product catches a product that wrapped: size 2^63 + 1
  // with count 2 gives a total of 2, but the size alone is refused. Within the bounds the cast to
  // int for FS_Write loses nothing.
  if (!total || total > INT_MAX || size > INT_MAX || count > INT_MAX) return 0;
  // The stream is the address of clc.download, handed over in CL_cURL_BeginDownload, so each call
  // reads the handle held at that moment.
  const fileHandle_t f = *static_cast<const fileHandle_t *>(stream);
  return FS_Write(buffer, static_cast<int>(total), f) == static_cast<int>(total) ? static_cast<size_t>(total) : 0;
}

// The negated test also sends NaN to 0. The upper bound comes before the cast, which would be
// undefined beyond int: 3e9 bytes become INT_MAX.
int ProgressInt(double v) {
  if (!(v > 0)) return 0;
  return v >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(v);
}

// Called by the library from inside xcurl_multi_perform. It copies the counts to clc and the
// cvars; a return other than 0 would abort the transfer.
int CL_cURL_CallbackProgress(void *, double dltotal, double dlnow, double, double) {
  clc.downloadSize = ProgressInt(dltotal);
  clc.downloadCount = ProgressInt(dlnow);
  Cvar_SetValue("cl_downloadSize", static_cast<float>(clc.downloadSize));
  Cvar_SetValue("cl_downloadCount", static_cast<float>(clc.downloadCount));
  return 0;
}

}  // namespace

int CL_cURL_Init(void) {
  if (cURLLib) return 1;
  const char *libName = Cvar_VariableString("cl_cURLLib");
  Com_Printf("Loading \"%s\"...", libName);
  cURLLib = Sys_LoadDll(libName, true);
  // Second try under a fixed name when the one from the cvar does not load.
  if (!cURLLib) cURLLib = Sys_LoadDll("libcurl.so.3", true);
  if (!cURLLib) return 0;

  bool all = true;
  // Goes on after a missing symbol, so that one attempt reports all that are absent.
  for (const curlSymbol_t &s : curlSymbols) {
    void *address = Sys_LoadFunction(cURLLib, s.name);
    if (address) {
      Com_DPrintf("Loaded symbol %s (0x%p)\n", s.name, address);
    } else {
      Com_Printf("Can't load symbol %s\n", s.name);
      all = false;
    }
    memcpy(s.pointer, &address, sizeof(address));
  }
  if (all) {
    Com_Printf("OK\n");
    return 1;
  }
  // A partly resolved library is not kept: unloading it clears the pointers already filled and
  // lets a later call try again.
  CL_cURL_Shutdown();
  Com_Printf("FAIL One or more symbols not found\n");
  return 0;
}

// Frees whichever handles exist and nulls them, so a repeated call does nothing. The easy handle
// leaves the multi handle before it is freed, and the multi handle goes last, the order libcurl
// asks for.
void CL_cURL_Cleanup(void) {
  if (clc.downloadCURLM) {
    if (clc.downloadCURL) {
      const int result = xcurl_multi_remove_handle(clc.downloadCURLM, clc.downloadCURL);
      if (result != CURLM_OK) Com_DPrintf("xcurl_multi_remove_handle failed: %s\n", xcurl_multi_strerror(result));
      xcurl_easy_cleanup(clc.downloadCURL);
    }
    const int result = xcurl_multi_cleanup(clc.downloadCURLM);
    if (result != CURLM_OK) {
      Com_DPrintf("CL_cURL_Cleanup: xcurl_multi_cleanup failed: %s\n", xcurl_multi_strerror(result));
    }
    clc.downloadCURLM = nullptr;
    clc.downloadCURL = nullptr;
  } else if (clc.downloadCURL) {
    xcurl_easy_cleanup(clc.downloadCURL);
    clc.downloadCURL = nullptr;
  }
}

// The handles must go first, because freeing them runs code in the library; then the library is
// unloaded and the pointers into it are cleared.
void CL_cURL_Shutdown(void) {
  if (cURLLib) CL_cURL_Cleanup();
  if (cURLLib) {
    Sys_UnloadDll(cURLLib);
    cURLLib = nullptr;
  }
  ClearSymbols();
}

// Needs a successful CL_cURL_Init, as it calls through the pointers unchecked. It only prepares
// the transfer; the data moves in CL_cURL_PerformDownload.
void CL_cURL_BeginDownload(const char *localName, const char *remoteURL) {
  clc.cURLUsed = true;
  Com_Printf("URL: %s\n", remoteURL);
  Com_DPrintf("***** CL_cURL_BeginDownload *****\nLocalname: %s\nRemoteURL: %s\n****************************\n",
              localName, remoteURL);
  // Ends any earlier transfer, which keeps it to one at a time.
  CL_cURL_Cleanup();
  // The copy in clc outlives this call and is named again in the error message when the transfer
  // fails.
  X_strncpyz(clc.downloadURL, remoteURL, sizeof(clc.downloadURL));
  CL_SetDownloadTarget(localName, localName);

  clc.downloadCURL = xcurl_easy_init();
  if (!clc.downloadCURL) Com_Error(ERRLEVEL_DROP, "CL_cURL_BeginDownload: xcurl_easy_init() failed");
  clc.download = FS_SV_FOpenFileWrite(clc.downloadTempName);
  if (!clc.download) {
    Com_Error(ERRLEVEL_DROP, "CL_cURL_BeginDownload: failed to open %s for writing", clc.downloadTempName);
  }

  CURL *curl = clc.downloadCURL;
  if (Cvar_VariableIntegerValue("developer")) xcurl_easy_setopt_warn(curl, CURLOPT_VERBOSE, 1L);
  xcurl_easy_setopt_warn(curl, CURLOPT_URL, static_cast<const void *>(clc.downloadURL));
  // Asks for binary transfer; FTP's text mode could convert line ends and damage an archive.
  xcurl_easy_setopt_warn(curl, CURLOPT_TRANSFERTEXT, 0L);
  char referer[MAX_STRING_CHARS];
  Com_sprintf(referer, sizeof(referer), "vdL://%s", NET_AdrToStringwPort(clc.serverAddress));
  xcurl_easy_setopt_warn(curl, CURLOPT_REFERER, static_cast<const void *>(referer));
  char agent[MAX_STRING_CHARS];
  Com_sprintf(agent, sizeof(agent), "%s %s", "vdl 1.36", xcurl_version());
  xcurl_easy_setopt_warn(curl, CURLOPT_USERAGENT, static_cast<const void *>(agent));
  xcurl_easy_setopt_warn(curl, CURLOPT_WRITEFUNCTION, CL_cURL_CallbackWrite);
  xcurl_easy_setopt_warn(curl, CURLOPT_WRITEDATA, static_cast<const void *>(&clc.download));
  // The library leaves progress reports off by default; without this the callback set next would
  // not run.
  xcurl_easy_setopt_warn(curl, CURLOPT_NOPROGRESS, 0L);
  xcurl_easy_setopt_warn(curl, CURLOPT_PROGRESSFUNCTION, CL_cURL_CallbackProgress);
  // The cast picks the overload, since a bare nullptr would fit three of them. The callback
  // ignores this argument.
  xcurl_easy_setopt_warn(curl, CURLOPT_PROGRESSDATA, static_cast<const void *>(nullptr));
  // Turns HTTP answers of 400 and above into a failed transfer, so that a 404 page is not stored
  // as the file.
  xcurl_easy_setopt_warn(curl, CURLOPT_FAILONERROR, 1L);
  xcurl_easy_setopt_warn(curl, CURLOPT_FOLLOWLOCATION, 1L);
  xcurl_easy_setopt_warn(curl, CURLOPT_MAXREDIRS, 5L);
  xcurl_easy_setopt_warn(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP_FTP));
  // A redirection may not lead to another kind of address (a local file, say).
  xcurl_easy_setopt_warn(curl, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP_FTP));

  clc.downloadCURLM = xcurl_multi_init();
  if (!clc.downloadCURLM) {
    // Freed and nulled before the error is raised, so that a later CL_cURL_Cleanup does not free
    // it twice.
    xcurl_easy_cleanup(clc.downloadCURL);
    clc.downloadCURL = nullptr;
    Com_Error(ERRLEVEL_DROP, "CL_cURL_BeginDownload: xcurl_multi_init() failed");
  }
  const int added = xcurl_multi_add_handle(clc.downloadCURLM, clc.downloadCURL);
  if (added != CURLM_OK) {
    // The easy handle never joined the multi handle. With the pointer nulled, CL_cURL_Cleanup
    // skips the removal and frees the multi handle alone.
    xcurl_easy_cleanup(clc.downloadCURL);
    clc.downloadCURL = nullptr;
    Com_Error(ERRLEVEL_DROP, "CL_cURL_BeginDownload: xcurl_multi_add_handle() failed: %s", xcurl_multi_strerror(added));
  }

  // Leaves the server once, unless bit 8 is set: a value of 1 disconnects, 9 stays connected. The
  // flag keeps a second file from sending the command again.
  if (!clc.cURLDisconnected && !(clc.sv_allowDownload & 8)) {
    CL_AddReliableCommand("disconnect", true);
    CL_WritePacket();
    CL_WritePacket();
    CL_WritePacket();
    clc.cURLDisconnected = true;
  }
}

// Moves the transfer on by what is ready, without waiting, and runs the write and progress
// callbacks on the way. It needs the multi handle from CL_cURL_BeginDownload.
void CL_cURL_PerformDownload(void) {
  int running = 0;
  int result = xcurl_multi_perform(clc.downloadCURLM, &running);
  // At most 100 repeats after the first call, so that a library that keeps asking cannot hold up
  // the frame.
  for (int again = 0; result == CURLM_CALL_MULTI_PERFORM && again < 100; again++) {
    result = xcurl_multi_perform(clc.downloadCURLM, &running);
  }
  if (result == CURLM_CALL_MULTI_PERFORM) return;  // the next frame goes on

  int left = 0;
  const CURLMsg *msg = xcurl_multi_info_read(clc.downloadCURLM, &left);
  // No message means that the transfer is still under way.
  if (!msg) return;
  // Closed before the file is stored or removed below; the zero marks that no file is open.
  FS_FCloseFile(clc.download);
  clc.download = 0;
  if (msg->msg == CURLMSG_DONE && msg->data.result == CURLE_OK) {
    CL_StoreDownloadedFile();
    clc.downloadRestart = true;
    // May begin the next file, whose cleanup frees the handles that msg came from, so nothing
    // reads msg afterwards.
    CL_NextDownload();
    return;
  }
  // Stays 0 when no response code was received, for instance when the connection failed.
  long code = 0;
  xcurl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &code);
  const char *reason = xcurl_easy_strerror(msg->data.result);
  CL_RemoveDownloadTemp();  // what a failed transfer left is no archive
  Com_Error(ERRLEVEL_DROP, "Download Error: %s Code: %ld URL: %s", reason, code, clc.downloadURL);
}

// The multi handle stands for the whole transfer: it is created near the end of
// CL_cURL_BeginDownload and nulled in CL_cURL_Cleanup.
bool CL_HTTPDownloadRunning(void) { return clc.downloadCURLM != nullptr; }
bool CL_HTTPDownloadWithoutServer(void) { return clc.cURLDisconnected != 0; }
// To be called only while CL_HTTPDownloadRunning is true, since the handle is not checked further
// down.
void CL_HTTPDownloadFrame(void) { CL_cURL_PerformDownload(); }
void CL_HTTPShutdown(void) { CL_cURL_Shutdown(); }
