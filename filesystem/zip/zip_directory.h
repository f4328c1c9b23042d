// Reading an archive's central directory in one pass from memory (zip/zip_directory.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "filesystem/fs_local.h"

// One entry of the central directory, as the member table needs it.
struct zipEntry_t {
  uint32_t nameOffset;  // into zipDirectory_t::names
  uint32_t crc;
  uint64_t size;         // uncompressed size as the 32-bit field gives it
  unsigned long zipPos;  // minizip's position of the entry (unzGetOffset), for unzSetOffset
};

struct zipDirectory_t {
  std::vector<zipEntry_t> entries;
  std::vector<char> names;  // each name cut to MAX_ZPATH - 1 characters and terminated
};

// Reads the entries of the archive at zipPath the way minizip's walk over them reads them:
// at most `declared` entries, stopping at the first that cannot be read. `firstPos` is
// minizip's position of the first entry; a directory laid out otherwise than found here
// (false) is read through minizip instead.
bool FS_ReadZipDirectory(const char *zipPath, uint64_t declared, unsigned long firstPos, zipDirectory_t *out);
