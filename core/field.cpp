// Console completion: stand-in until the completion machinery is built; it completes nothing.
#include "core/field.h"

void Field_CompleteCommand(char *cmd, bool doCommands, bool doCvars) {
  (void)cmd;
  (void)doCommands;
  (void)doCvars;
}

void Field_CompleteFilename(const char *dir, const char *ext, bool stripExt, bool allowNonPureFilesOnDisk) {
  (void)dir;
  (void)ext;
  (void)stripExt;
  (void)allowNonPureFilesOnDisk;
}
