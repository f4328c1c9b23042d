// Shader scripts: the input is the one script file; the start loads it, then every name at
// the top level of the text is looked up at several lightmap indexes and the registry checked.
#include "tests/fuzz/fuzz_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1 << 16)) return 0;
  if (fuzzing::StartShaders("scripts/fuzz.shader", data, size)) {
    std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> names;
    const char *p = text.c_str();
    while (names.size() < 256) {
      const char *token = COM_ParseExt(&p, true);
      if (!token[0]) break;
      names.push_back(token);
      SkipBracedSection(&p, 0);
    }
    for (const std::string &name : names) {
      for (int lightmapIndex : {LMINDEX_2D, LMINDEX_NONE, 0, -7}) {
        try {
          R_FindShader(name.c_str(), lightmapIndex, lightmapIndex & 1);
        } catch (const fuzzing::RendererDrop &) {
        }
      }
    }
    fuzzing::CheckShaders();
  }
  fuzzing::StopShaders();
  return 0;
}
