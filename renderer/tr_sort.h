// The draw-surface sort key: the shader's sorted position in bits 17..30, the entity number in
// bits 7..16, the fog number in bits 2..6, the dynamic-light marker in bits 0..1.
#pragma once

#include <cstdint>

#define QSORT_SHADERNUM_SHIFT 17
#define QSORT_SHADERNUM_MASK 0x3fff
#define QSORT_ENTITYNUM_SHIFT 7
#define QSORT_ENTITYNUM_MASK 0x3ff
#define QSORT_FOGNUM_SHIFT 2
#define QSORT_FOGNUM_MASK 31
#define QSORT_DLIGHT_MASK 3

struct sortKeyParts_t {
  int sortedIndex;  // position in tr.shaderBySort
  int entityNum;
  int fogNum;
  int dlightMap;
};

inline uint32_t R_ComposeSort(const sortKeyParts_t &p) {
  return (static_cast<uint32_t>(p.sortedIndex & QSORT_SHADERNUM_MASK) << QSORT_SHADERNUM_SHIFT) |
         (static_cast<uint32_t>(p.entityNum & QSORT_ENTITYNUM_MASK) << QSORT_ENTITYNUM_SHIFT) |
         (static_cast<uint32_t>(p.fogNum & QSORT_FOGNUM_MASK) << QSORT_FOGNUM_SHIFT) |
         static_cast<uint32_t>(p.dlightMap & QSORT_DLIGHT_MASK);
}

inline sortKeyParts_t R_SortKeyParts(uint32_t key) {
  return {static_cast<int>((key >> QSORT_SHADERNUM_SHIFT) & QSORT_SHADERNUM_MASK),
          static_cast<int>((key >> QSORT_ENTITYNUM_SHIFT) & QSORT_ENTITYNUM_MASK),
          static_cast<int>((key >> QSORT_FOGNUM_SHIFT) & QSORT_FOGNUM_MASK), static_cast<int>(key & QSORT_DLIGHT_MASK)};
}
