// An archive file as minizip reads it, and its central directory read in one piece from memory
// (zip/zip_directory.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include <ioapi.h>

#include "filesystem/fs_local.h"

// One entry of the central directory, as the member table needs it.
struct zipEntry_t {
  uint32_t nameOffset;   // into zipDirectory_t::names
  uint32_t nameLength;   // cut at a zero byte and to MAX_ZPATH - 1 characters; not terminated
  uint32_t crc;
  uint64_t size;         // uncompressed size as the 32-bit field gives it
  unsigned long zipPos;  // minizip's position of the entry (unzGetOffset), for unzSetOffset
};

struct zipDirectory_t {
  std::vector<zipEntry_t> entries;
  const char *names = nullptr;  // the primed directory bytes, or walked.data()
  uint64_t nameBytes = 0;       // the names' lengths plus one terminator each
  std::vector<char> walked;     // names read through minizip's own walk
};

// An open archive file. Until FS_ZipStreamDrop, reads that fall inside the bytes FS_ZipStreamPrime
// read are served from them, so minizip's open (its end-record searches, its first entry) costs no
// file access; every other read goes through stdio as minizip's own file functions do.
struct zipStream_t;

// Opens the file for reading; null when it cannot be opened.
zipStream_t *FS_ZipStreamOpen(const char *path);
// File functions for unzOpen2_64(stream, ...): its open takes the stream over, its close
// closes and frees it (minizip closes it on every failure of the open).
void FS_ZipStreamFunctions(zlib_filefunc64_def *out);
// Reads the file's last 64 KiB once, and when an end record there names a central directory in
// the file, the directory up to the file's end in one piece. False when no directory was read
// (the tail alone is then kept).
bool FS_ZipStreamPrime(zipStream_t *stream);
// Frees the bytes read by FS_ZipStreamPrime; the entries' names read from them go with them.
void FS_ZipStreamDrop(zipStream_t *stream);

// Reads the entries of the primed directory the way minizip's walk over them reads them: at
// most `declared` entries, stopping at the first that cannot be read. `firstPos` is minizip's
// position of the first entry; a directory laid out otherwise than found by the prime (false)
// is read through minizip instead.
bool FS_ReadZipDirectory(const zipStream_t *stream, uint64_t declared, unsigned long firstPos, zipDirectory_t *out);
