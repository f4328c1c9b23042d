// The free-block index of a zone. Every free block's size sits at the slot of its address, and
// above the slots a tree of bounds (16 children a node) tells where a large enough free block
// may lie, so the first fit from the rover is found without walking the blocks in use.
//
// A slot covers 1 << ZI_SLOT_SHIFT bytes, no more than the smallest block, so no two blocks
// start in one slot. Block sizes are multiples of ZONE_ALIGN: the low bits of a slot's value
// say where in the slot the block starts, and never change a comparison with a needed size.
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/zone_index.h"

#define ZI_MAX_ZONES 4   // the main and small zones, and one being made in their place

static zoneIndex_t zi_indexes[ZI_MAX_ZONES];

zoneIndex_t *zi_last = &zi_indexes[0];

zoneIndex_t *Z_IndexLookup(const memzone_t *zone) {
  for (zoneIndex_t &index : zi_indexes) {
    if (index.zone == zone) return zi_last = &index;
  }
  Com_Error(ERRLEVEL_FATAL, "Z_Malloc: zone without an index");
}

static void ZI_Release(zoneIndex_t *index) {
  for (int i = 0; i < index->levels; i++) free(index->level[i]);
  free(index->recent);
  memset(index, 0, sizeof(*index));
}

static int ZI_Slot(const memzone_t *zone, const zoneBlock_t *block) {
  return static_cast<int>((reinterpret_cast<const byte *>(block) - reinterpret_cast<const byte *>(zone)) >>
                          ZI_SLOT_SHIFT);
}

static zoneBlock_t *ZI_Block(const memzone_t *zone, int slot, uint32_t value) {
  auto offset = (static_cast<intptr_t>(slot) << ZI_SLOT_SHIFT) + (value & (ZONE_ALIGN - 1)) * ZONE_ALIGN;
  return reinterpret_cast<zoneBlock_t *>(reinterpret_cast<byte *>(const_cast<memzone_t *>(zone)) + offset);
}

void Z_IndexReset(memzone_t *zone) {
  zoneIndex_t *index = nullptr;
  for (zoneIndex_t &candidate : zi_indexes) {
    if (candidate.zone == zone) index = &candidate;
  }
  // Otherwise an entry of a zone that is no longer in use.
  for (zoneIndex_t &candidate : zi_indexes) {
    if (!index && (!candidate.zone || (candidate.zone != mainzone && candidate.zone != smallzone))) {
      index = &candidate;
    }
  }
  if (!index) Com_Error(ERRLEVEL_FATAL, "Z_ClearZone: too many zones");
  ZI_Release(index);

  index->recent = static_cast<zoneRecent_t *>(calloc(1, sizeof(zoneRecent_t)));
  if (!index->recent) Com_Error(ERRLEVEL_FATAL, "Zone index failed to allocate");
  int count = ((zone->size - 1) >> ZI_SLOT_SHIFT) + 1;
  for (;;) {
    uint32_t *values = static_cast<uint32_t *>(calloc(static_cast<size_t>(count), sizeof(uint32_t)));
    if (!values) {
      ZI_Release(index);
      Com_Error(ERRLEVEL_FATAL, "Zone index failed to allocate");
    }
    index->count[index->levels] = count;
    index->level[index->levels++] = values;
    if (count == 1) break;
    count = ((count - 1) >> ZI_SHIFT) + 1;
  }
  index->zone = zone;
}

void Z_IndexDrop(const memzone_t *zone) {
  for (zoneIndex_t &index : zi_indexes) {
    if (index.zone == zone) ZI_Release(&index);
  }
}

// The first slot below node i of level lvl holding at least `needed`, or -1; a node whose
// slots hold no such block gets the largest bound of its children instead (see Z_IndexSet).
static int ZI_Descend(zoneIndex_t *index, int lvl, int i, uint32_t needed) {
  if (lvl == 0) return index->level[0][i] >= needed ? i : -1;
  const uint32_t *children = index->level[lvl - 1];
  int first = i << ZI_SHIFT;
  int end = first + ZI_FANOUT < index->count[lvl - 1] ? first + ZI_FANOUT : index->count[lvl - 1];
  uint32_t bound = 0;
  for (int c = first; c < end; c++) {
    if (children[c] >= needed) {
      int found = ZI_Descend(index, lvl - 1, c, needed);
      if (found >= 0) return found;
    }
    bound = children[c] > bound ? children[c] : bound;
  }
  index->level[lvl][i] = bound;
  return -1;
}

// The first slot at or after `from` holding at least `needed`, or -1.
static int ZI_Search(zoneIndex_t *index, int from, uint32_t needed) {
  int lvl = 0, i = from;
  // Up: the rest of the current group at each level, each node that may hold a fit searched.
  for (;;) {
    const uint32_t *values = index->level[lvl];
    int end = (i | (ZI_FANOUT - 1)) + 1;
    if (end > index->count[lvl]) end = index->count[lvl];
    for (; i < end; i++) {
      if (values[i] >= needed) {
        int found = ZI_Descend(index, lvl, i, needed);
        if (found >= 0) return found;
      }
    }
    if (lvl == index->levels - 1) return -1;
    i = ((end - 1) >> ZI_SHIFT) + 1;
    lvl++;
    if (i >= index->count[lvl]) return -1;
  }
}

zoneBlock_t *Z_IndexFirstFit(zoneIndex_t *index, memzone_t *zone, int needed) {
  // The walk from the rover goes to the end of the zone, then from its first block round again.
  int from = zone->rover == &zone->blocklist ? 0 : ZI_Slot(zone, zone->rover);
  int slot = ZI_Search(index, from, static_cast<uint32_t>(needed));
  if (slot < 0 && from > 0) slot = ZI_Search(index, 0, static_cast<uint32_t>(needed));
  if (slot < 0) return nullptr;
  return ZI_Block(zone, slot, index->level[0][slot]);
}
