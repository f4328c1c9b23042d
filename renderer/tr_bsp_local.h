// What the steps of the map load share: the file's lumps as read from the header, checked to lie
// inside the file, and the little-endian readers.
#pragma once

#include <cstring>

#include "renderer/tr_local.h"

struct bspLump_t {
  const byte *data;
  int32_t length;
};

struct bspLoad_t {
  bspLump_t lumps[BSP_LUMP_COUNT];
  bool gridsInZone;  // grids not yet moved to the hunk (freed by the load's unwinding)
  int gridsMovedBelow;  // surfaces below this index already hold hunk grids
};
extern bspLoad_t s_bspLoad;

inline int32_t R_BspInt(const byte *p) {
  int32_t v;
  memcpy(&v, p, 4);
  return LittleLong(v);
}
inline float R_BspFloat(const byte *p) {
  float v;
  memcpy(&v, p, 4);
  return LittleFloat(v);
}

// Record count of a lump of recordSize-byte records; "funny lump size" when not whole.
int R_BspRecords(int lump, int recordSize);
// Level memory of a size worked out in 64 bits; a drop error when it cannot be an int.
void *R_BspHunk(int64_t bytes);
// Drop error naming the map.
[[noreturn]] void R_BspError(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Steps of the load after the surfaces (tr_bsp_tree.cpp).
void R_LoadMarksurfaces(void);
void R_LoadNodesAndLeafs(void);
void R_LoadSubmodels(void);
void R_LoadVisibility(void);
void R_LoadEntities(void);
void R_LoadLightGrid(void);
