// Pure lists: stand-in until the lists and their texts are built. Only emptying the pure list
// (what the restart's roll-back asks for) is supported.
#include "filesystem/fs_local.h"

void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames) {
  (void)pakSums;
  (void)pakNames;
  fs_numServerPaks = 0;
  if (fs_reordered) {
    FS_Restart(fs_checksumFeed);  // back to the normal search order
  }
}
