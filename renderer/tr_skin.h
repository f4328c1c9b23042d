// Skins: model surface names mapped to shaders, from ".skin" files or one shader for every
// surface.
#pragma once

#include <cstdint>

#include "renderer/tr_public.h"

#define MAX_SKINS 1024
#define MAX_SKIN_SURFACES 256

struct shaderRecord_t;

struct skinSurface_t {
  char name[MAX_QPATH];  // lower case; empty in a one-shader skin
  shaderRecord_t *shader;
};

struct skin_t {
  char name[MAX_QPATH];  // as registered
  int32_t numSurfaces;   // 0: the name answers the default skin
  skinSurface_t *surfaces;
};

// Makes the registry hold only the default skin (after the shaders exist).
void R_InitSkins(void);
void R_SkinList_f(void);
// Handle of the skin of that name (0, the default skin, on any failure).
rhandle_t RE_RegisterSkin(const char *name);
// A handle below 1 or not below the count gives the default skin.
skin_t *R_GetSkinByHandle(rhandle_t hSkin);
// The skin file tokenizer: the next token of *text (a static buffer of 1024 bytes), ending at a
// blank or a comma, which it leaves in the text; "" at the end. A null *text gives "".
const char *CommaParse(const char **text);
