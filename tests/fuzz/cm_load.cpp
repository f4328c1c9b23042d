// The map loader over hostile files: the input is loaded as it is, and again as a list of byte
// edits to one of the named test maps, so that most runs get past the header. Every map that
// loads is then queried and traced through, so that an index the loader let through shows.
#include <cstdint>
#include <string>

#include "collision/cm.h"
#include "core/common.h"
#include "core/memory_local.h"
#include "tests/fixtures/bspmaps.h"
#include "tests/fuzz/fuzz_start.h"

namespace {

void Start() {
  static bool started;
  if (started) return;
  started = true;
  fuzzing::StartErrors();
  Z_CreateMainZone(MIN_ZONE_MEGS);
  Hunk_Create(64);
}

const std::string &Base(int which) {
  static std::string maps[4];
  static const char *names[4] = {"room", "portal", "vis", "patches"};
  if (maps[which].empty()) {
    fixtures::BspScene s;
    fixtures::maps::ByName(names[which], &s);
    maps[which] = fixtures::WriteBsp(s);
  }
  return maps[which];
}

void Exercise(const uint8_t *data, size_t size) {
  vec3_t a = {0, 0, 64}, b = {0, 0, 64};
  for (size_t i = 0; i + 6 <= size && i < 60; i += 6) {
    for (int k = 0; k < 3; k++) {
      a[k] = static_cast<float>(static_cast<int8_t>(data[i + k])) * 4;
      b[k] = static_cast<float>(static_cast<int8_t>(data[i + 3 + k])) * 4;
    }
    CM_PointContents(a, 0);
    int leafs[64], last;
    vec3_t mins = {-16, -16, -16}, maxs = {16, 16, 16};
    CM_BoxLeafnums(a, b, leafs, 64, &last);
    CM_ClusterPVS(CM_LeafCluster(CM_PointLeafnum(a)));
    int area = CM_LeafArea(CM_PointLeafnum(b));
    byte bits[MAX_MAP_AREA_BYTES] = {};
    CM_WriteAreaBits(bits, area);
    trace_t tr;
    CM_BoxTrace(&tr, a, b, nullptr, nullptr, 0, -1, false);
    CM_BoxTrace(&tr, a, b, mins, maxs, 0, -1, false);
    CM_BoxTrace(&tr, a, b, mins, maxs, 0, -1, true);
    CM_BoxTrace(&tr, a, a, mins, maxs, 0, -1, false);
    for (int m = 1; m < CM_NumInlineModels() && m < 4; m++) {
      vec3_t angles = {a[0], a[1], b[2]};
      CM_TransformedBoxTrace(&tr, a, b, mins, maxs, m, -1, b, angles, true);
      CM_PointContents(a, m);
    }
  }
  CM_EntityString();
}

void Load(const void *bytes, size_t size, const uint8_t *data, size_t dataSize) {
  int checksum;
  try {
    CM_LoadMapFromBuffer("maps/fuzz.bsp", bytes, static_cast<int>(size), false, &checksum);
    Exercise(data, dataSize);
  } catch (const ComErrorUnwind &) {
    // a refused map is the expected outcome for most inputs
  }
  CM_ClearMap();
  Hunk_Clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  Start();
  Load(data, size, data, size);

  // byte 0 picks a map; then edits of 4 bytes: a 24-bit position and the value
  std::string map = Base(data[0] & 3);
  for (size_t i = 1; i + 4 <= size; i += 4) {
    size_t at = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % map.size();
    map[at] = static_cast<char>(data[i + 3]);
  }
  if (data[0] & 0x80) map.resize(map.size() * (data[0] & 0x7f) / 128);
  Load(map.data(), map.size(), data, size);
  return 0;
}
