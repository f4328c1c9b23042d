// Skins: the registry of surface-to-shader maps, read from ".skin" files of "surface,shader"
// lines, or one shader for every surface.
#include "renderer/tr_local.h"

// Turns a skin name into a handle in tr.skins, and a handle back into its surface-to-shader map.
// R_InitSkins has to run first: it fills slot 0, the answer for failures and bad handles.
// RE_RegisterSkin reuses a known name or reads a file through CommaParse, which skips blanks and
// comments and returns the next quoted or bare token, a bare one ending before a comma. The token
// lives in one static buffer that the next call overwrites, so it must be used or copied first. It
// is empty at the end of the text.
const char *CommaParse(const char **text) {
  static char com_token[MAX_TOKEN_CHARS];
  com_token[0] = 0;
  const char *data = *text;
  if (!data) {
    *text = nullptr;
    return com_token;
  }

  for (;;) {
    while (*data && static_cast<unsigned char>(*data) < '!') data++;
    if (!*data) return com_token;  // the cursor stays where it was
    if (data[0] == '/' && data[1] == '/') {
      data += 2;
      while (*data && *data != '\n') data++;
    } else if (data[0] == '/' && data[1] == '*') {
      data += 2;
      while (*data && !(data[0] == '*' && data[1] == '/')) data++;
      if (*data) data += 2;
    } else {
      break;
    }
  }

  int len = 0;
  if (*data == '"') {
    data++;
    while (*data && *data != '"') {
      if (len < MAX_TOKEN_CHARS - 1) com_token[len++] = *data;
      data++;
    }
    if (*data == '"') data++;
  } else {
    // The first character is always taken: a comma the cursor stands on is a token itself.
    do {
      if (len < MAX_TOKEN_CHARS - 1) com_token[len++] = *data;
      data++;
    } while (*data && static_cast<unsigned char>(*data) >= '!' && *data != ',');
  }
  com_token[len] = 0;
  *text = data;
  return com_token;
}

namespace {

// The length test keeps the pointer from starting before the string. The match is case-sensitive.
bool endsWithSkin(const char *name) {
  size_t len = strlen(name);
  return len >= 5 && !strcmp(name + len - 5, ".skin");
}

}  // namespace

rhandle_t RE_RegisterSkin(const char *name) {
  if (!name || !name[0]) {
    ri.Printf(REFPRINT_DEVELOPER, "Empty name passed to RE_RegisterSkin\n");
    return 0;
  }
  if (strlen(name) >= MAX_QPATH) {
    ri.Printf(REFPRINT_DEVELOPER, "Skin name exceeds MAX_XPATH\n");
    return 0;
  }
  for (rhandle_t h = 1; h < tr.numSkins; h++) {
    const skin_t *skin = tr.skins[h];
    // Names match without regard to case. An entry with no surfaces is an earlier failure,
    // answered with 0 without reading the file again.
    if (!X_stricmp(skin->name, name)) return skin->numSurfaces ? h : 0;
  }
  if (tr.numSkins == MAX_SKINS) {
    ri.Printf(REFPRINT_WARNING, "WARNING: RE_RegisterSkin( '%s' ) MAX_SKINS hit\n", name);
    return 0;
  }

  // The handle is taken whatever follows: a name that yields nothing answers 0 from now on.
  rhandle_t hSkin = tr.numSkins++;
  auto *skin = static_cast<skin_t *>(ri.Hunk_Alloc(sizeof(skin_t), REF_HUNK_PREF_LOW));
  tr.skins[hSkin] = skin;
  X_strncpyz(skin->name, name, sizeof(skin->name));
  // Stays zero until the surfaces are in place, so each early return below leaves the slot marked
  // as failed.
  skin->numSurfaces = 0;

  // Shaders may be created below while queued commands refer to shaders.
  R_IssuePendingRenderCommands();

  if (!endsWithSkin(name)) {
    skin->surfaces = static_cast<skinSurface_t *>(ri.Hunk_Alloc(sizeof(skinSurface_t), REF_HUNK_PREF_LOW));
    // The name itself is taken as the shader's name.
    skin->surfaces[0].shader = R_FindShader(name, LMINDEX_NONE, 1);
    skin->numSurfaces = 1;
    return hSkin;
  }

  void *data = nullptr;
  ri.FS_ReadFile(name, &data);
  if (!data) return 0;

  // Scratch space, because the number of surfaces is known only after parsing; the hunk then gets
  // just what was kept.
  static skinSurface_t parsed[MAX_SKIN_SURFACES];
  int kept = 0, seen = 0;
  const char *text = static_cast<const char *>(data);
  while (text && *text) {
    char surfName[MAX_QPATH];
    X_strncpyz(surfName, CommaParse(&text), sizeof(surfName));
    if (!surfName[0]) break;
    // Done before the tag test, so "Tag_Head" is caught as well.
    X_strlwr(surfName);
    // For "head,skins/a" the cursor now stands on the comma. Left there, it would come back as the
    // shader name.
    if (text && *text == ',') text++;
    if (strstr(surfName, "tag_")) continue;  // model tags are not surfaces
    const char *shaderName = CommaParse(&text);
    if (kept < MAX_SKIN_SURFACES) {
      X_strncpyz(parsed[kept].name, surfName, sizeof(parsed[kept].name));
      parsed[kept].shader = R_FindShader(shaderName, LMINDEX_NONE, 1);
      kept++;
    }
    // Counts past the limit too, so the warning can give the full number found.
    seen++;
  }
  ri.FS_FreeFile(data);

  if (seen > MAX_SKIN_SURFACES) {
    ri.Printf(REFPRINT_WARNING, "WARNING: Ignoring excess surfaces (found %d, max is %d) in skin '%s'!\n", seen,
              MAX_SKIN_SURFACES, name);
  }
  // A file that is empty or lists only tags ends here.
  if (!kept) return 0;
  skin->surfaces =
      static_cast<skinSurface_t *>(ri.Hunk_Alloc(kept * static_cast<int>(sizeof(skinSurface_t)), REF_HUNK_PREF_LOW));
  memcpy(skin->surfaces, parsed, kept * sizeof(skinSurface_t));
  skin->numSurfaces = kept;
  return hSkin;
}

void R_InitSkins(void) {
  // Slot 0 counts as taken, so the first registered skin gets handle 1.
  tr.numSkins = 1;
  skin_t *skin = tr.skins[0] = static_cast<skin_t *>(ri.Hunk_Alloc(sizeof(skin_t), REF_HUNK_PREF_LOW));
  X_strncpyz(skin->name, "<default skin>", sizeof(skin->name));
  skin->numSurfaces = 1;
  skin->surfaces = static_cast<skinSurface_t *>(ri.Hunk_Alloc(sizeof(skinSurface_t), REF_HUNK_PREF_LOW));
  // The pointer is copied now, so tr.defaultShader must be set before this runs.
  skin->surfaces[0].shader = tr.defaultShader;
}

skin_t *R_GetSkinByHandle(rhandle_t hSkin) {
  // Zero, negative and too large handles all give the default skin, so the result is usable
  // without a check once R_InitSkins has run.
  if (hSkin < 1 || hSkin >= tr.numSkins) return tr.skins[0];
  return tr.skins[hSkin];
}

void R_SkinList_f(void) {
  ri.Printf(REFPRINT_ALL, "------------------\n");
  for (int i = 0; i < tr.numSkins; i++) {
    const skin_t *skin = tr.skins[i];
    // Names that failed to load are listed too, with 0 surfaces.
    ri.Printf(REFPRINT_ALL, "%3i:%s (%d surfaces)\n", i, skin->name, skin->numSurfaces);
    for (int j = 0; j < skin->numSurfaces; j++) {
      ri.Printf(REFPRINT_ALL, "       %s = %s\n", skin->surfaces[j].name, skin->surfaces[j].shader->name);
    }
  }
  ri.Printf(REFPRINT_ALL, "------------------\n");
}
