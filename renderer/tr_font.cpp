// Fonts: the description file of a point size read field by field (little-endian on every
// host), one 2D shader registered per glyph, and a cache of six fonts.
#include "renderer/tr_local.h"

namespace {

fontData_t registeredFont[MAX_FONTS];
int registeredFontCount;

const byte *fdFile;
int fdOffset;

}  // namespace

static int readInt(void) {
  int32_t value;
  memcpy(&value, fdFile + fdOffset, 4);
  fdOffset += 4;
  return LittleLong(value);
}

static float readFloat(void) {
  float value;
  memcpy(&value, fdFile + fdOffset, 4);
  fdOffset += 4;
  return LittleFloat(value);
}

void RE_RegisterFont(const char *fontName, int pointSize, fontData_t *font) {
  if (!fontName) {
    ri.Printf(REFPRINT_ALL, "RE_RegisterFont: called with empty name\n");
    return;
  }
  if (pointSize <= 0) pointSize = 12;
  R_IssuePendingRenderCommands();

  char name[1024];
  Com_sprintf(name, sizeof(name), "fonts/fontImage_%i.dat", pointSize);
  // A cached size is answered even with the cache full: only a new size needs a slot.
  for (int i = 0; i < registeredFontCount; i++) {
    if (!X_stricmp(name, registeredFont[i].name)) {
      memcpy(font, &registeredFont[i], sizeof(fontData_t));
      return;
    }
  }
  if (registeredFontCount >= MAX_FONTS) {
    ri.Printf(REFPRINT_WARNING, "RE_RegisterFont: Too many fonts registered already.\n");
    return;
  }

  if (ri.FS_ReadFile(name, nullptr) != FONT_FILE_SIZE) {
    ri.Printf(REFPRINT_WARNING, "RE_RegisterFont: FreeType code not available\n");
    return;
  }
  void *data = nullptr;
  int len = ri.FS_ReadFile(name, &data);
  if (!data) {
    ri.Printf(REFPRINT_WARNING, "RE_RegisterFont: FreeType code not available\n");
    return;
  }
  if (len != FONT_FILE_SIZE) {  // changed between the two reads
    ri.FS_FreeFile(data);
    ri.Printf(REFPRINT_WARNING, "RE_RegisterFont: FreeType code not available\n");
    return;
  }

  // Filled apart from the caller's record, and the file given back before any shader is made:
  // an error while registering loses nothing and leaves the caller's record as it was.
  static fontData_t loaded;
  fdFile = static_cast<const byte *>(data);
  fdOffset = 0;
  for (fontGlyph_t &g : loaded.glyphs) {
    g.height = readInt();
    g.top = readInt();
    g.bottom = readInt();
    g.pitch = readInt();
    g.xSkip = readInt();
    g.imageWidth = readInt();
    g.imageHeight = readInt();
    g.s = readFloat();
    g.t = readFloat();
    g.s2 = readFloat();
    g.t2 = readFloat();
    g.glyph = readInt();
    char shaderName[sizeof(g.shaderName) + 1];
    memcpy(shaderName, fdFile + fdOffset, sizeof(g.shaderName));
    shaderName[sizeof(g.shaderName)] = '\0';  // the file's field need not be terminated
    X_strncpyz(g.shaderName, shaderName, sizeof(g.shaderName));
    fdOffset += sizeof(g.shaderName);
  }
  loaded.glyphScale = readFloat();
  X_strncpyz(loaded.name, name, sizeof(loaded.name));
  ri.FS_FreeFile(data);
  fdFile = nullptr;

  for (fontGlyph_t &g : loaded.glyphs) g.glyph = RE_RegisterShaderNoMip(g.shaderName);
  registeredFont[registeredFontCount++] = loaded;
  *font = loaded;
}

void R_InitFreeType(void) { registeredFontCount = 0; }
void R_DoneFreeType(void) { registeredFontCount = 0; }
