// Entry point of the vdl executable.
#include "core/common.h"
#include "core/platform/sys.h"

int main(int argc, char **argv) {
  Sys_ParseArgs(argc, argv);
  return 0;
}
