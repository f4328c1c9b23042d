// Writes the seeds of one target into the directory named on the command line.
#include <cstdio>
#include <string>

#include "tests/fuzz/seeds/common/seeds.h"

namespace {
std::string outDir;
int written;
bool failed;
}  // namespace

void fuzzing::AddSeed(const std::string &bytes) {
  char name[32];
  snprintf(name, sizeof(name), "/seed%03d", written++);
  FILE *f = fopen((outDir + name).c_str(), "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) failed = true;
  if (f && fclose(f) != 0) failed = true;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  outDir = argv[1];
  fuzzing::MakeSeeds();
  if (failed) {
    fprintf(stderr, "%s: could not write the seeds into %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
