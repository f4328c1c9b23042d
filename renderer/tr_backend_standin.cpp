// The least back end: draws nothing but selects the buffer, masks, clears depth and presents,
// so that empty frames reach the window.
#include "renderer/tr_local.h"

shaderCommands_t tess;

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
  xglFinish();
  int start = ri.Milliseconds();
  xglFinish();
  ri.Printf(REFPRINT_ALL, "%i msec to draw all images\n", ri.Milliseconds() - start);
}

void RE_StretchRaw(int, int, int, int, int, int, const byte *, int, int) {}
void RE_UploadCinematic(int, int, int, int, const byte *, int, int) {}
