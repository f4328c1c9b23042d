// The identity key: a file of random bytes in the home path from which the player identifier
// cl_guid is derived, so a server sees a stable value without learning the key.
#include "client/client.h"
#include "core/common.h"
#include "core/field.h"

namespace {

constexpr int XKEY_LENGTH = 2048;
constexpr const char *XKEY_FILE = "xkey";

// The key file's length, -1 when it is missing.
int CL_XKeyLength(void) {
  fileHandle_t f;
  int length = FS_SV_FOpenFileRead(XKEY_FILE, &f);
  if (f) FS_FCloseFile(f);
  return length;
}

}  // namespace

void CL_GenerateXKey(void) {
  int length = CL_XKeyLength();
  if (length == XKEY_LENGTH) {
    Com_Printf("XKEY found.\n");
    return;
  }
  if (length > 0) Com_Printf("XKEY file size != %d, regenerating\n", XKEY_LENGTH);
  Com_Printf("XKEY building random string\n");
  byte buffer[XKEY_LENGTH];
  Com_RandomBytes(buffer, sizeof(buffer));  // says so when the platform has no random source
  // The key is a secret: nobody but its owner reads it.
  fileHandle_t f = FS_SV_FOpenFileWriteOwnerOnly(XKEY_FILE);
  if (!f) {
    Com_Printf("XKEY could not open %s for write\n", XKEY_FILE);
    return;
  }
  int written = FS_Write(buffer, sizeof(buffer), f);
  FS_FCloseFile(f);
  if (written != XKEY_LENGTH) {
    // A short key has the wrong length: no guid comes of it and the next start rebuilds it.
    Com_Printf("XKEY could not open %s for write\n", XKEY_FILE);
    return;
  }
  Com_Printf("XKEY generated\n");
}

void CL_UpdateGUID(const char *prefix, int prefix_len) {
  if (CL_XKeyLength() != XKEY_LENGTH) {
    Cvar_Set("cl_guid", "");
    return;
  }
  Cvar_Set("cl_guid", Com_MD5File(XKEY_FILE, XKEY_LENGTH, prefix, prefix_len));
}
