// The navigation file: reading "maps/%s.aas" into aasworld (every offset, length, count and
// cross reference checked), writing the world back as a version-5 file, emptying the world and
// the byte-order conversion of its records.
#pragma once

#include <cstdint>

#include "botlib/aas_def.h"

// Empties the world, then reads the file through the import table's file services. A
// BOTRESULT_*: OK, AAS_OPEN_FAILED (cannot open), AAS_WRONG_MAGIC, AAS_WRONG_VERSION (version
// or checksum), AAS_LUMP_FAILED (a short read or a bad lump or reference). Any failure leaves
// loaded 0 and no lump arrays.
int AAS_LoadAASFile(const char *filename);
// Writes the whole world as a version-5 file; false when it cannot be opened or written. The
// world is in host order again when it returns.
bool AAS_WriteAASFile(const char *filename);
// Frees the 14 lump arrays, zeroes their counts, clears loaded, initialized and savefile.
void AAS_DumpAASData(void);
// Converts every lump record between file (little-endian) and host order, in place.
void AAS_SwapAASData(void);
// The header scramble over header bytes 8..123 of a version-5 file; applying it twice
// restores the bytes. data: 116 bytes.
void AAS_HeaderScramble(uint8_t *data, int size);
