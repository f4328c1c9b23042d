// The least back end: draws nothing but binds textures, selects the buffer, masks, clears depth
// and presents, so that empty frames reach the window and images can be uploaded.
#include "renderer/tr_local.h"

// Offers the back end's entry points while drawing no pictures or views. Their records are stepped
// over by size, so a walk through a command list stays in step, while buffer, mask, depth and swap
// records act on GL at once. Binds and unit changes go through the glState cache, which must keep
// matching GL. Nothing here fills tess, so no function has a batch to flush.
shaderCommands_t tess;

void GL_Bind(image_t *image) {
  if (!image) {
    ri.Printf(REFPRINT_WARNING, "GL_Bind: NULL image\n");
    image = tr.defaultImage;
  }
  // Without a default image, texture 0 is bound and no frame is stamped.
  int32_t texnum = image ? static_cast<int32_t>(image->texnum) : 0;
  if (r_nobind->integer && tr.dlightImage) {
    texnum = static_cast<int32_t>(tr.dlightImage->texnum);
  }
  // Only a texture that differs from the one cached for the current unit is bound and stamped.
  if (glState.currenttextures[glState.currenttmu] != texnum) {
    if (image) image->frameUsed = tr.frameCount;
    glState.currenttextures[glState.currenttmu] = texnum;
    xglBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texnum));
  }
}

void GL_SelectTexture(int unit) {
  if (glState.currenttmu == unit) {
    return;
  }
  if (unit == 0) {
    xglActiveTextureARB(GL_TEXTURE0_ARB);
    GLimp_LogComment("glActiveTextureARB( GL_TEXTURE0_ARB )\n");
    xglClientActiveTextureARB(GL_TEXTURE0_ARB);
    GLimp_LogComment("glClientActiveTextureARB( GL_TEXTURE0_ARB )\n");
  } else if (unit == 1) {
    xglActiveTextureARB(GL_TEXTURE1_ARB);
    GLimp_LogComment("glActiveTextureARB( GL_TEXTURE1_ARB )\n");
    xglClientActiveTextureARB(GL_TEXTURE1_ARB);
    GLimp_LogComment("glClientActiveTextureARB( GL_TEXTURE1_ARB )\n");
  } else {
    ri.Error(ERRLEVEL_DROP, "GL_SelectTexture: unit = %i", unit);
  }
  // Binds look up the cache by this number, so it changes together with GL's active unit.
  glState.currenttmu = unit;
}

// The step is the size of the record's type, so it must be the same type the writer of the list
// used.
const void *RB_SetColor(const void *data) { return static_cast<const setColorCommand_t *>(data) + 1; }
const void *RB_StretchPic(const void *data) { return static_cast<const stretchPicCommand_t *>(data) + 1; }
const void *RB_DrawSurfs(const void *data) { return static_cast<const drawSurfsCommand_t *>(data) + 1; }

const void *RB_DrawBuffer(const void *data) {
  const auto *cmd = static_cast<const drawBufferCommand_t *>(data);
  xglDrawBuffer(static_cast<GLenum>(cmd->buffer));
  return cmd + 1;
}

const void *RB_ColorMask(const void *data) {
  const auto *cmd = static_cast<const colorMaskCommand_t *>(data);
  xglColorMask(cmd->rgba[0], cmd->rgba[1], cmd->rgba[2], cmd->rgba[3]);
  return cmd + 1;
}

const void *RB_ClearDepth(const void *data) {
  xglClear(GL_DEPTH_BUFFER_BIT);
  return static_cast<const clearDepthCommand_t *>(data) + 1;
}

const void *RB_SwapBuffers(const void *data) {
  // The wait is skipped when finishCalled is already raised.
  if (!glState.finishCalled) {
    xglFinish();
  }
  GLimp_EndFrame();
  backEnd.projection2D = false;
  return static_cast<const swapBuffersCommand_t *>(data) + 1;
}

// The registry is empty: only the clear, the waits and the report remain.
void RB_ShowImages(void) {
  xglClear(GL_COLOR_BUFFER_BIT);
  // Waiting here keeps the clear out of the measured time.
  xglFinish();
  int start = ri.Milliseconds();
  xglFinish();
  ri.Printf(REFPRINT_ALL, "%i msec to draw all images\n", ri.Milliseconds() - start);
}

// Raw frames are ignored, whatever their size or client number.
void RE_StretchRaw(int, int, int, int, int, int, const byte *, int, int) {}
void RE_UploadCinematic(int, int, int, int, const byte *, int, int) {}
