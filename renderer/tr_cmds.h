// The render command queue between the front end and the back end: records written back to back
// in one byte array of backEndData, each starting with its 32-bit number, 4-byte aligned.
#pragma once

#include <cstdint>

#include "renderer/tr_public.h"
#include "renderer/tr_scene.h"

#define MAX_RENDER_COMMANDS 0x40000

// Records are aligned to 4 bytes on the 32-bit target; a 64-bit host keeps its pointers aligned.
inline constexpr int R_COMMAND_ALIGN = alignof(void *) > 4 ? alignof(void *) : 4;
inline int R_CommandAlign(int bytes) { return (bytes + R_COMMAND_ALIGN - 1) & ~(R_COMMAND_ALIGN - 1); }

struct renderCommandList_t {
  alignas(8) byte cmds[MAX_RENDER_COMMANDS];
  int32_t used;
};

// ORDER RENDERCMD: the dispatcher's table in tr_cmds.cpp.
enum renderCommand_t {
  RC_END_OF_LIST = 0,
  RC_SET_COLOR = 1,
  RC_STRETCH_PIC = 2,
  RC_DRAW_SURFS = 3,
  RC_DRAW_BUFFER = 4,
  RC_SWAP_BUFFERS = 5,
  RC_SCREENSHOT = 6,
  RC_VIDEOFRAME = 7,
  RC_COLORMASK = 8,
  RC_CLEARDEPTH = 9,
};

// Stereo eyes of RE_BeginFrame.
enum stereoFrame_t { STEREO_CENTER = 0, STEREO_LEFT = 1, STEREO_RIGHT = 2 };

struct shaderRecord_t;
struct sortedSurf_t;

struct setColorCommand_t {
  int32_t commandId;
  float color[4];
};
static_assert(sizeof(setColorCommand_t) == 20);

struct stretchPicCommand_t {
  int32_t commandId;
  shaderRecord_t *shader;
  float x, y, w, h;
  float s1, t1, s2, t2;
};

struct drawBufferCommand_t {
  int32_t commandId;
  int32_t buffer;  // GL_FRONT, GL_BACK, GL_BACK_LEFT, GL_BACK_RIGHT
};
static_assert(sizeof(drawBufferCommand_t) == 8);

struct swapBuffersCommand_t {
  int32_t commandId;
};
static_assert(sizeof(swapBuffersCommand_t) == 4);

struct clearDepthCommand_t {
  int32_t commandId;
};

struct colorMaskCommand_t {
  int32_t commandId;
  byte rgba[4];  // write enables, 1 on
};
static_assert(sizeof(colorMaskCommand_t) == 8);

#define SCREENSHOT_NAME_SIZE 1024

// Each record keeps its own name, so two shots of one frame write two files.
struct screenshotCommand_t {
  int32_t commandId;
  int32_t x, y, width, height;
  char fileName[SCREENSHOT_NAME_SIZE];
  int32_t jpeg;
  int32_t silent;  // no "Wrote" line once written
};

struct videoFrameCommand_t {
  int32_t commandId;
  int32_t width, height;
  byte *captureBuffer;
  byte *encodeBuffer;
  int32_t motionJpeg;
};

struct drawSurfsCommand_t {
  int32_t commandId;
  alignas(8) sceneState_t refdef;  // copies: later scenes of the frame may change the originals
  viewSetup_t viewParms;
  sortedSurf_t *drawSurfs;
  int32_t numDrawSurfs;
};

// Room for a record of bytes (aligned up to 4) leaving reserved bytes more free, or null when the
// queue is full (the command is dropped). A record that can never fit is fatal.
void *R_GetCommandBufferReserved(int bytes, int reservedBytes);
// The same leaving 4 bytes for the swap record of RE_EndFrame.
void *R_GetCommandBuffer(int bytes);
// The size of a record of that number before alignment, 0 for an unknown number.
int R_CommandSize(int32_t id);
// Ends the list, resets the queue and runs the back end over it (unless r_skipBackEnd).
void R_IssueRenderCommands(bool runPerformanceCounters);
// While registered: queued drawing reaches GL before the caller changes GL state itself.
void R_IssuePendingRenderCommands(void);
// Clears rgba and sets the write enables of an anaglyph eye.
void R_SetColorMode(byte *rgba, int stereoFrame, int colormode);
void R_PerformanceCounters(void);
// Queues the draw-surfaces record of the current view.
void R_AddDrawSurfCmd(sortedSurf_t *drawSurfs, int numDrawSurfs);
// Runs every record from data on up to the end of the list (or an unknown number).
void RB_ExecuteRenderCommands(const void *data);

void RE_SetColor(const float *rgba);
void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, rhandle_t hShader);
void RE_BeginFrame(int stereoFrame);
void RE_EndFrame(int *frontEndMsec, int *backEndMsec);
void RE_TakeVideoFrame(int width, int height, byte *captureBuffer, byte *encodeBuffer, int motionJpeg);
