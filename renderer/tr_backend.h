// The back end's executors of the command records, the tessellator and the raw-image
// operations. Least stand-ins (tr_backend_standin.cpp) until the back end draws.
#pragma once

#include "renderer/tr_public.h"

#define SHADER_MAX_VERTEXES 1000

// State bits of the GL state cache (glState.glStateBits).
#define GLSTATE_DEPTHMASK_TRUE 0x00000100    // depth writes on
#define GLSTATE_DEPTHTEST_DISABLE 0x00010000 // depth test off

struct image_t;

// Binds image (the default image, with a warning, for null) on the current unit when the cache
// holds another texture, stamping the image's last-used frame.
void GL_Bind(image_t *image);
// Makes unit 0 or 1 the active and client-active texture unit; another unit is a drop error.
void GL_SelectTexture(int unit);

// The tessellator's batch.
struct shaderCommands_t {
  byte constantColor255[SHADER_MAX_VERTEXES][4];  // every byte 255
};
extern shaderCommands_t tess;

// Each executes its record and returns the position after it.
const void *RB_SetColor(const void *data);
const void *RB_StretchPic(const void *data);
const void *RB_DrawSurfs(const void *data);
const void *RB_DrawBuffer(const void *data);
const void *RB_SwapBuffers(const void *data);
const void *RB_ColorMask(const void *data);
const void *RB_ClearDepth(const void *data);
// Draws every loaded image once.
void RB_ShowImages(void);

void RE_StretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, int dirty);
void RE_UploadCinematic(int w, int h, int cols, int rows, const byte *data, int client, int dirty);
