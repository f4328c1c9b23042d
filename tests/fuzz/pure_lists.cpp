// The pure and download lists a server sends: checksums and names of the loaded and the
// referenced archives, as the client receives them, against a search path of three archives.
// The input is four texts split at zero bytes, and again byte edits to the lists this
// installation would send itself, so that many checksums match.
#include <cstdint>
#include <string>

#include "tests/fixtures/pk3.h"
#include "tests/fuzz/fuzz_fs.h"

namespace {

void Install() {
  static bool done;
  if (done) return;
  done = true;
  for (int i = 0; i < 3; i++) {
    std::string bytes = fixtures::buildPk3(fixtures::numberedMembers(3 + i, "p" + std::to_string(i) + "/f"));
    fuzzing::WriteFile(fuzzing::GameDir() + "/pak" + std::to_string(i) + ".pk3", bytes.data(), bytes.size());
  }
  FS_Restart(1);
}

// The lists this installation sends, joined with zero bytes.
const std::string &Own() {
  static std::string own = [] {
    std::string s = FS_LoadedPakChecksums();
    s += '\0';
    s += FS_LoadedPakNames();
    s += '\0';
    s += FS_LoadedPakChecksums();
    s += '\0';
    s += "basex3/pak0 basex3/pak1 basex3/other ../up";
    return s;
  }();
  return own;
}

void Apply(const std::string &input) {
  std::string parts[4];
  size_t at = 0;
  for (std::string &part : parts) {
    size_t end = input.find('\0', at);
    part = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? input.size() : end + 1;
  }
  try {
    FS_PureServerSetLoadedPaks(parts[0].c_str(), parts[1].c_str());
    FS_PureServerSetReferencedPaks(parts[2].c_str(), parts[3].c_str());
    char needed[4096];
    FS_ComparePaks(needed, sizeof(needed), true);
    FS_ComparePaks(needed, sizeof(needed), false);
    char small[24];
    FS_ComparePaks(small, sizeof(small), true);
    FS_ReferencedPakNames();
    FS_ReferencedPakPureChecksums();
    int sum;
    FS_FileIsInPAK("p0/f0000.txt", &sum);
    static int feed;
    if (input.size() & 1) FS_Restart(++feed);  // the pure list reorders the search path
    void *buffer = nullptr;
    if (FS_ReadFile("p1/f0001.txt", &buffer) >= 0 && buffer) FS_FreeFile(buffer);
  } catch (const ComErrorUnwind &) {
    // a refused list is the expected outcome for many inputs
  }
  FS_PureServerSetLoadedPaks("", "");
  FS_PureServerSetReferencedPaks("", "");
  fuzzing::CheckNothingHeld();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 16)) return 0;
  fuzzing::StartFilesystem();
  Install();
  Apply(std::string(reinterpret_cast<const char *>(data), size));

  // edits of 3 bytes to the installation's own lists: a 16-bit position and the value
  std::string own = Own();
  for (size_t i = 0; i + 3 <= size; i += 3) {
    own[(data[i] | data[i + 1] << 8) % own.size()] = static_cast<char>(data[i + 2]);
  }
  Apply(own);
  return 0;
}
