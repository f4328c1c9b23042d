// Game entities and game clients live in the module's memory at the strides it located them
// with; these map numbers to addresses and back.
#include "server/server_local.h"

int SV_NumForGentity(const gentity_t *ent) {
  return static_cast<int>((reinterpret_cast<const byte *>(ent) -
                           reinterpret_cast<const byte *>(sv.gentities)) /
                          sv.gentitySize);
}

svEntity_t *SV_SvEntityForGentity(const gentity_t *gEnt) {
  if (!gEnt || gEnt->s.number < 0 || gEnt->s.number >= MAX_GENTITIES)
    Com_Error(ERRLEVEL_DROP, "SV_SvEntityForGentity: bad gEnt");
  return &sv.svEntities[gEnt->s.number];
}

gentity_t *SV_GEntityForSvEntity(const svEntity_t *svEnt) {
  return SV_GentityNum(static_cast<int>(svEnt - sv.svEntities));
}
