// The back end: the GL state cache, the executors of the command records and the raw-image
// operations.
#pragma once

#include "renderer/tr_public.h"
#include "renderer/tr_scene.h"

// State bits of the GL state cache (glState.glStateBits).
#define GLSTATE_DEPTHMASK_TRUE 0x00000100    // depth writes on
#define GLSTATE_DEPTHTEST_DISABLE 0x00010000 // depth test off

struct image_t;

// Binds image (the default image, with a warning, for null) on the current unit when the cache
// holds another texture, stamping the image's last-used frame.
void GL_Bind(image_t *image);
// Makes unit 0 or 1 the active and client-active texture unit; another unit is a drop error.
void GL_SelectTexture(int unit);
// image1 on unit 1, then image0 on unit 0, each only when the cache holds another texture.
void GL_BindMultitexture(image_t *image0, int env0, image_t *image1, int env1);
// CULLFACE_* of the shaders; front and back exchange in a mirror view.
void GL_Cull(int cullType);
// GL_MODULATE, GL_REPLACE, GL_DECAL or GL_ADD on the current unit; another is a drop error.
void GL_TexEnv(int env);
// Sends only the GLSTATE_* bits that differ from the cache.
void GL_State(uint32_t stateBits);

// 2D drawing: the whole window, an orthographic projection, blending on, depth test off.
void RB_SetGL2D(void);
// Draws the sorted surfaces of one view in batches.
void RB_RenderDrawSurfList(sortedSurf_t *drawSurfs, int numDrawSurfs);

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

// The rest of the GL state word of a stage (with GLSTATE_DEPTHMASK_TRUE and
// GLSTATE_DEPTHTEST_DISABLE above).
#define GLSTATE_SRCBLEND_ZERO 0x00000001
#define GLSTATE_SRCBLEND_ONE 0x00000002
#define GLSTATE_SRCBLEND_DST_COLOR 0x00000003
#define GLSTATE_SRCBLEND_ONE_MINUS_DST_COLOR 0x00000004
#define GLSTATE_SRCBLEND_SRC_ALPHA 0x00000005
#define GLSTATE_SRCBLEND_ONE_MINUS_SRC_ALPHA 0x00000006
#define GLSTATE_SRCBLEND_DST_ALPHA 0x00000007
#define GLSTATE_SRCBLEND_ONE_MINUS_DST_ALPHA 0x00000008
#define GLSTATE_SRCBLEND_ALPHA_SATURATE 0x00000009
#define GLSTATE_SRCBLEND_BITS 0x0000000f
#define GLSTATE_DSTBLEND_ZERO 0x00000010
#define GLSTATE_DSTBLEND_ONE 0x00000020
#define GLSTATE_DSTBLEND_SRC_COLOR 0x00000030
#define GLSTATE_DSTBLEND_ONE_MINUS_SRC_COLOR 0x00000040
#define GLSTATE_DSTBLEND_SRC_ALPHA 0x00000050
#define GLSTATE_DSTBLEND_ONE_MINUS_SRC_ALPHA 0x00000060
#define GLSTATE_DSTBLEND_DST_ALPHA 0x00000070
#define GLSTATE_DSTBLEND_ONE_MINUS_DST_ALPHA 0x00000080
#define GLSTATE_DSTBLEND_BITS 0x000000f0
#define GLSTATE_POLYMODE_LINE 0x00001000
#define GLSTATE_DEPTHFUNC_EQUAL 0x00020000
#define GLSTATE_ATEST_GT_0 0x10000000
#define GLSTATE_ATEST_LT_HALF 0x20000000
#define GLSTATE_ATEST_GE_HALF 0x40000000
#define GLSTATE_ATEST_BITS 0x70000000
