// Listings and the file commands: stand-ins until listings are built.
#include "filesystem/fs_local.h"

void FS_Dir_f(void) {}
void FS_NewDir_f(void) {}
void FS_Which_f(void) {}
void FS_TouchFile_f(void) {}
