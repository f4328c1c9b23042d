/*
 * Gives the collision tests one engine start per process and short wrappers for loading,
 * checksumming and tracing. StartEngine has to run before a map is loaded, because the loader
 * takes its memory from the hunk.
 */
#include "tests/collision/cm_env.h"

#include "core/common.h"
#include "core/memory_local.h"

namespace cmtest {

void StartEngine() {
  static bool started;
  if (started) {
    return;
  }
  // Set before the work, so a start that fails partway is not repeated.
  started = true;
  Com_InitSmallZoneMemory();
  Cvar_Init();
  Z_CreateMainZone(MIN_ZONE_MEGS);
  Hunk_Create(96);
}

int LoadBytes(const std::string &bytes, const char *name, bool clientload) {
  int checksum = 0;
  CM_LoadMapFromBuffer(name, bytes.data(), static_cast<int>(bytes.size()), clientload, &checksum);
  return checksum;
}

int FileChecksum(const std::string &bytes) {
  return LittleLong(static_cast<int>(Com_BlockChecksum(bytes.data(), static_cast<int>(bytes.size()))));
}

trace_t Trace(const vec3_t start, const vec3_t end, float s, int mask, clipHandle_t model, bool capsule) {
  vec3_t mins = {-s, -s, -s}, maxs = {s, s, s};
  trace_t tr;
  CM_BoxTrace(&tr, start, end, mins, maxs, model, mask, capsule);
  return tr;
}

}  // namespace cmtest
