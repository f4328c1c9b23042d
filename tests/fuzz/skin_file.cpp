// Skin files: the input is a ".skin" file registered on an empty shader registry; the skin
// must hold at most 256 lower-case, terminated surface names, each with a shader.
#include "tests/fuzz/fuzz_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 16)) return 0;
  if (fuzzing::StartShaders("models/fuzz.skin", data, size)) {
    R_InitSkins();
    rhandle_t h = RE_RegisterSkin("models/fuzz.skin");
    if (h < 0 || h >= tr.numSkins) __builtin_trap();
    const skin_t *skin = R_GetSkinByHandle(h);
    if (skin->numSurfaces < 0 || skin->numSurfaces > MAX_SKIN_SURFACES) __builtin_trap();
    for (int i = 0; i < skin->numSurfaces; i++) {
      const skinSurface_t &s = skin->surfaces[i];
      if (!s.shader || strnlen(s.name, sizeof(s.name)) >= sizeof(s.name)) __builtin_trap();
      for (const char *c = s.name; *c; c++) {
        if (*c >= 'A' && *c <= 'Z') __builtin_trap();
      }
    }
    fuzzing::CheckShaders();
  }
  fuzzing::StopShaders();
  return 0;
}
