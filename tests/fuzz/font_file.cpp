// Font description files: byte 0 chooses whether the rest is served as it is or cut or padded
// to the one size read; the glyphs' shader names come from the file and must be terminated.
#include "tests/fuzz/fuzz_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 2 * FONT_FILE_SIZE) return 0;
  std::vector<uint8_t> file(data + 1, data + size);
  if (data[0] & 1) file.resize(FONT_FILE_SIZE, 0);
  if (fuzzing::StartShaders("fonts/fontImage_12.dat", file.data(), file.size())) {
    R_InitFreeType();
    static fontData_t font;
    memset(&font, 0x5a, sizeof(font));
    RE_RegisterFont("fuzz", data[0] & 2 ? 0 : 12, &font);
    if (file.size() == FONT_FILE_SIZE) {
      if (strcmp(font.name, "fonts/fontImage_12.dat")) __builtin_trap();
      for (const fontGlyph_t &g : font.glyphs) {
        if (strnlen(g.shaderName, sizeof(g.shaderName)) >= sizeof(g.shaderName)) __builtin_trap();
        if (g.glyph < 0 || g.glyph >= tr.shaderCount) __builtin_trap();
      }
    }
    fuzzing::CheckShaders();
  }
  fuzzing::StopShaders();
  return 0;
}
