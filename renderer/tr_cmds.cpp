// The render command queue: reserving records, issuing them to the back end, the frame's begin
// and end, the performance report and the back end's dispatcher.
#include <cstring>

#include "renderer/tr_local.h"
#include "renderer/tr_present.h"

// Front-end calls reserve a record in backEndData->commands and fill it in; the queued work
// reaches GL when the list is issued. Issuing writes the end number after the last record, empties
// the queue and lets the dispatcher walk the records in the order they were reserved, each handler
// returning where its record ends. A frame runs from RE_BeginFrame, which applies changed settings
// and selects the buffer, through colours, pictures and views, to RE_EndFrame, which adds the swap
// and issues the list. When the queue is full the reservation returns null, and callers return
// without queuing.
void *R_GetCommandBufferReserved(int bytes, int reservedBytes) {
  renderCommandList_t *cmdList = &backEndData->commands;
  // Rounding the size keeps used a multiple of the alignment, so the next record starts aligned. A
  // 20-byte colour record takes 20 bytes with 4-byte alignment and 24 with 8-byte alignment.
  bytes = R_CommandAlign(bytes);
  // 4 bytes always stay free for the end-of-list number.
  if (static_cast<int64_t>(cmdList->used) + bytes + 4 + reservedBytes > MAX_RENDER_COMMANDS) {
    // A record above this size would not fit an empty queue either, so dropping it would only hide
    // the mistake. Smaller ones just have to wait for the list to be issued.
    if (bytes > MAX_RENDER_COMMANDS - 4) {
      ri.Error(ERRLEVEL_FATAL, "R_GetCommandBuffer: bad size %i", bytes);
    }
    return nullptr;
  }
  cmdList->used += bytes;
  return cmdList->cmds + cmdList->used - bytes;
}

// RC_END_OF_LIST falls into the default too, so a result of 0 means that there is no record to
// step over.
int R_CommandSize(int32_t id) {
  switch (id) {
    case RC_SET_COLOR: return sizeof(setColorCommand_t);
    case RC_STRETCH_PIC: return sizeof(stretchPicCommand_t);
    case RC_DRAW_SURFS: return sizeof(drawSurfsCommand_t);
    case RC_DRAW_BUFFER: return sizeof(drawBufferCommand_t);
    case RC_SWAP_BUFFERS: return sizeof(swapBuffersCommand_t);
    case RC_SCREENSHOT: return sizeof(screenshotCommand_t);
    case RC_VIDEOFRAME: return sizeof(videoFrameCommand_t);
    case RC_COLORMASK: return sizeof(colorMaskCommand_t);
    case RC_CLEARDEPTH: return sizeof(clearDepthCommand_t);
    default: return 0;
  }
}

// An ordinary record must leave 8 bytes free: 4 for the end number and 4 held back. RE_EndFrame
// passes 0 instead and may use the part held back.
void *R_GetCommandBuffer(int bytes) { return R_GetCommandBufferReserved(bytes, 4); }

void R_IssueRenderCommands(bool runPerformanceCounters) {
  renderCommandList_t *cmdList = &backEndData->commands;
  int32_t end = RC_END_OF_LIST;
  // There is no bounds test here because each reservation has already left these 4 bytes free.
  memcpy(cmdList->cmds + cmdList->used, &end, sizeof(end));
  const int used = cmdList->used;
  // The queue is emptied before the back end runs, but the bytes stay in place and are read below.
  // A record reserved during that run would overwrite the list from its start.
  cmdList->used = 0;
  // The report comes before the list is executed, so its back-end counts are those gathered by
  // earlier runs, not by the list about to run.
  if (runPerformanceCounters) {
    R_PerformanceCounters();
  }
  if (!r_skipBackEnd->integer) {
    // The saved length is passed because cmdList->used is already zero at this point.
    R_PlanPresent(cmdList->cmds, used);
    RB_ExecuteRenderCommands(cmdList->cmds);
  } else {
    R_ResetPresent();
  }
}

void R_IssuePendingRenderCommands(void) {
  if (!tr.registered) {
    return;
  }
  // Passing false leaves the counters alone, so they keep adding up until the end of the frame.
  R_IssueRenderCommands(false);
}

void R_AddDrawSurfCmd(sortedSurf_t *drawSurfs, int numDrawSurfs) {
  auto *cmd = static_cast<drawSurfsCommand_t *>(R_GetCommandBuffer(sizeof(drawSurfsCommand_t)));
  if (!cmd) {
    return;
  }
  cmd->commandId = RC_DRAW_SURFS;
  // Just the pointer is stored, unlike the two copies below. The sorted array must stay in place
  // and unchanged until the list has been issued.
  cmd->drawSurfs = drawSurfs;
  cmd->numDrawSurfs = numDrawSurfs;
  cmd->refdef = tr.refdef;
  cmd->viewParms = tr.viewParms;
}

void RE_SetColor(const float *rgba) {
  if (!tr.registered) {
    return;
  }
  auto *cmd = static_cast<setColorCommand_t *>(R_GetCommandBuffer(sizeof(setColorCommand_t)));
  if (!cmd) {
    return;
  }
  static const float white[4] = {1, 1, 1, 1};
  // Null means opaque white, which gives callers a short way to undo an earlier colour.
  if (!rgba) {
    rgba = white;
  }
  cmd->commandId = RC_SET_COLOR;
  for (int i = 0; i < 4; i++) {
    cmd->color[i] = rgba[i];
  }
}

void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, rhandle_t hShader) {
  if (!tr.registered) {
    return;
  }
  auto *cmd = static_cast<stretchPicCommand_t *>(R_GetCommandBuffer(sizeof(stretchPicCommand_t)));
  if (!cmd) {
    return;
  }
  cmd->commandId = RC_STRETCH_PIC;
  // The handle is resolved while queuing, so the record carries a shader pointer and the back end
  // needs no lookup.
  cmd->shader = R_GetShaderByHandle(hShader);
  cmd->x = x;
  cmd->y = y;
  cmd->w = w;
  cmd->h = h;
  cmd->s1 = s1;
  cmd->t1 = t1;
  cmd->s2 = s2;
  cmd->t2 = t2;
}

// Table of the anaglyph channels: per mode 1..9 the channels the left eye writes (the right eye
// writes the others of red, green and blue).
void R_SetColorMode(byte *rgba, int stereoFrame, int colormode) {
  // Everything starts enabled and the cases below switch channels off. None of them touches
  // rgba[3], so alpha is written by both eyes in each mode.
  rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1;
  if (colormode > 4) {  // 5..8 are 1..4 with the eyes exchanged; 9 and above as 5
    if (colormode > 8) {
      colormode = 5;
    } else {
      colormode -= 4;
    }
    // Mode 6 with the left eye becomes mode 2 with the right eye, which gives 0 0 1 1: blue and
    // alpha. The else matters, as a second independent test would turn the eye straight back.
    if (stereoFrame == STEREO_LEFT) {
      stereoFrame = STEREO_RIGHT;
    } else if (stereoFrame == STEREO_RIGHT) {
      stereoFrame = STEREO_LEFT;
    }
  }
  // In modes 2 and 3 one channel is written by neither eye: green in mode 2, blue in mode 3. The
  // other modes share out all three. A centre frame matches no test and keeps every channel on.
  switch (colormode) {
    case 2:  // red / blue
      if (stereoFrame == STEREO_LEFT) {
        rgba[1] = rgba[2] = 0;
      } else if (stereoFrame == STEREO_RIGHT) {
        rgba[0] = rgba[1] = 0;
      }
      break;
    case 3:  // red / green
      if (stereoFrame == STEREO_LEFT) {
        rgba[1] = rgba[2] = 0;
      } else if (stereoFrame == STEREO_RIGHT) {
        rgba[0] = rgba[2] = 0;
      }
      break;
    case 4:  // green / red and blue
      if (stereoFrame == STEREO_LEFT) {
        rgba[0] = rgba[2] = 0;
      } else if (stereoFrame == STEREO_RIGHT) {
        rgba[1] = 0;
      }
      break;
    default:  // 1 and below: red / green and blue
      if (stereoFrame == STEREO_LEFT) {
        rgba[1] = rgba[2] = 0;
      } else if (stereoFrame == STEREO_RIGHT) {
        rgba[0] = 0;
      }
      break;
  }
}

// The draw-buffer record shared by the anaglyph left eye and plain frames.
static void R_FinishDrawBuffer(drawBufferCommand_t *cmd) {
  if (r_anaglyphMode->modified) {  // anaglyph was just switched off
    // The mask is GL state that outlasts the frame, so without this call plain frames would keep
    // the channels of the last anaglyph eye.
    xglColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    r_anaglyphMode->modified = false;
  }
  // Any text other than GL_FRONT selects the back buffer.
  cmd->buffer = !X_stricmp(r_drawBuffer->text, "GL_FRONT") ? GL_FRONT : GL_BACK;
  cmd->commandId = RC_DRAW_BUFFER;
}

// Called once per eye in stereo and once per frame otherwise. Changed settings are applied to GL
// first, each behind a flush so that drawing already queued still uses the old state; then the
// records that select the eye or buffer are queued.
void RE_BeginFrame(int stereoFrame) {
  if (!tr.registered) {
    return;
  }
  glState.finishCalled = false;
  tr.frameCount++;
  tr.frameSceneNum = 0;

  if (r_measureOverdraw->integer) {
    if (glConfig.stencilBits < 4) {
      ri.Printf(REFPRINT_ALL, "Warning: not enough stencil bits to measure overdraw: %d\n", glConfig.stencilBits);
      ri.Cvar_Set("r_measureOverdraw", "0");
    } else if (r_shadows->integer == 2) {
      ri.Printf(REFPRINT_ALL, "Warning: stencil shadows and overdraw measurement are mutually exclusive\n");
      ri.Cvar_Set("r_measureOverdraw", "0");
    } else {
      R_IssuePendingRenderCommands();
      xglEnable(GL_STENCIL_TEST);
      xglStencilMask(~0U);
      xglClearStencil(0U);
      xglStencilFunc(GL_ALWAYS, 0U, ~0U);
      // The stencil test passes everywhere and both depth outcomes increment, so each pixel counts
      // all fragments that reach it, hidden ones included. GL_INCR stops at the maximum: 4 bits
      // count up to 15.
      xglStencilOp(GL_KEEP, GL_INCR, GL_INCR);
    }
    r_measureOverdraw->modified = false;
  } else {
    // Testing the flag limits the flush and the disable to the first frame after the setting
    // changed.
    if (r_measureOverdraw->modified) {
      R_IssuePendingRenderCommands();
      xglDisable(GL_STENCIL_TEST);
    }
    r_measureOverdraw->modified = false;
  }

  if (r_textureMode->modified) {
    R_IssuePendingRenderCommands();
    GL_TextureMode(r_textureMode->text);
    r_textureMode->modified = false;
  }

  if (r_gamma->modified) {
    r_gamma->modified = false;
    R_IssuePendingRenderCommands();
    R_SetColorMappings();
  }

  if (!r_ignoreGLErrors->integer) {
    // The flush comes first so that errors raised by the queued commands show up in the check
    // below. It also means that the queue is emptied here on every frame while errors are not
    // ignored.
    R_IssuePendingRenderCommands();
    GLenum err = xglGetError();
    if (err != GL_NO_ERROR) {
      ri.Error(ERRLEVEL_FATAL, "RE_BeginFrame() - glGetError() failed (0x%x)!", err);
    }
  }

  // Three exclusive ways to choose the target: real stereo buffers take precedence over anaglyph,
  // and anaglyph over the plain buffer. The first two demand a left or right eye, the last demands
  // the centre.
  if (glConfig.stereoEnabled) {
    auto *cmd = static_cast<drawBufferCommand_t *>(R_GetCommandBuffer(sizeof(drawBufferCommand_t)));
    if (!cmd) {
      return;
    }
    cmd->commandId = RC_DRAW_BUFFER;
    if (stereoFrame == STEREO_LEFT) {
      cmd->buffer = GL_BACK_LEFT;
    } else if (stereoFrame == STEREO_RIGHT) {
      cmd->buffer = GL_BACK_RIGHT;
    } else {
      ri.Error(ERRLEVEL_FATAL, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i", stereoFrame);
    }
  } else if (r_anaglyphMode->integer) {
    if (r_anaglyphMode->modified) {
      // Both buffers start clean so that no half of an old picture shows through a mask.
      xglColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      xglClearColor(0.0f, 0.0f, 0.0f, 1.0f);
      xglDrawBuffer(GL_FRONT);
      xglClear(GL_COLOR_BUFFER_BIT);
      xglDrawBuffer(GL_BACK);
      xglClear(GL_COLOR_BUFFER_BIT);
      r_anaglyphMode->modified = false;
    }
    if (stereoFrame == STEREO_LEFT) {
      auto *cmd = static_cast<drawBufferCommand_t *>(R_GetCommandBuffer(sizeof(drawBufferCommand_t)));
      if (!cmd) {
        return;
      }
      auto *mask = static_cast<colorMaskCommand_t *>(R_GetCommandBuffer(sizeof(colorMaskCommand_t)));
      if (!mask) {
        return;
      }
      mask->commandId = RC_COLORMASK;
      R_SetColorMode(mask->rgba, stereoFrame, r_anaglyphMode->integer);
      // This fills the record reserved before the mask. Execution follows the order of
      // reservation, so the buffer is selected first and the mask set after it.
      R_FinishDrawBuffer(cmd);
    } else if (stereoFrame == STEREO_RIGHT) {
      // The right eye is drawn over the left one in the same buffer, so no buffer record is
      // queued. Depth has to go, or the left eye's surfaces would hide parts of the right eye's;
      // the colour stays and the mask keeps the two apart.
      auto *clear = static_cast<clearDepthCommand_t *>(R_GetCommandBuffer(sizeof(clearDepthCommand_t)));
      if (!clear) {
        return;
      }
      clear->commandId = RC_CLEARDEPTH;
      auto *mask = static_cast<colorMaskCommand_t *>(R_GetCommandBuffer(sizeof(colorMaskCommand_t)));
      if (!mask) {
        return;
      }
      mask->commandId = RC_COLORMASK;
      R_SetColorMode(mask->rgba, stereoFrame, r_anaglyphMode->integer);
    } else {
      ri.Error(ERRLEVEL_FATAL, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i", stereoFrame);
    }
  } else {
    if (stereoFrame != STEREO_CENTER) {
      ri.Error(ERRLEVEL_FATAL, "RE_BeginFrame: Stereo is disabled, but stereoFrame was %i", stereoFrame);
    }
    auto *cmd = static_cast<drawBufferCommand_t *>(R_GetCommandBuffer(sizeof(drawBufferCommand_t)));
    if (!cmd) {
      return;
    }
    R_FinishDrawBuffer(cmd);
  }

  // R_AddDrawSurfCmd copies tr.refdef into its record, which is how the eye reaches the back end.
  tr.refdef.stereoFrame = stereoFrame;
}

void RE_EndFrame(int *frontEndMsec, int *backEndMsec) {
  if (!tr.registered) {
    return;
  }
  // The swap must be the last record of the frame, and with a reserve of 0 it may use the space
  // that R_GetCommandBuffer keeps from the others.
  auto *cmd = static_cast<swapBuffersCommand_t *>(R_GetCommandBufferReserved(sizeof(swapBuffersCommand_t), 0));
  if (!cmd) {
    return;
  }
  cmd->commandId = RC_SWAP_BUFFERS;

  // Passing true prints and clears the counters, which have been adding up over the flushes made
  // during the frame.
  R_IssueRenderCommands(true);
  R_InitNextFrame();

  // Either pointer may be null when the caller does not want that time. The counters are zeroed in
  // both cases, so the next frame starts fresh.
  if (frontEndMsec) {
    *frontEndMsec = tr.frontEndMsec;
  }
  tr.frontEndMsec = 0;
  if (backEndMsec) {
    *backEndMsec = backEnd.pc.msec;
  }
  backEnd.pc.msec = 0;
}

void RE_TakeVideoFrame(int width, int height, byte *captureBuffer, byte *encodeBuffer, int motionJpeg) {
  if (!tr.registered) {
    return;
  }
  auto *cmd = static_cast<videoFrameCommand_t *>(R_GetCommandBuffer(sizeof(videoFrameCommand_t)));
  if (!cmd) {
    return;
  }
  cmd->commandId = RC_VIDEOFRAME;
  cmd->width = width;
  cmd->height = height;
  // Both buffers are stored as pointers, so they must stay valid until the list has been executed.
  cmd->captureBuffer = captureBuffer;
  cmd->encodeBuffer = encodeBuffer;
  cmd->motionJpeg = motionJpeg;
}

void R_PerformanceCounters(void) {
  const backEndCounters_t &pc = backEnd.pc;
  switch (r_speeds->integer) {
    case 1:
      // Index counts are divided by 3 to give triangles. The last figure is the average number of
      // times a pixel was drawn: 614400 at 640 x 480 prints 2.00. A zero-sized window prints 0
      // instead of dividing by it.
      ri.Printf(REFPRINT_ALL, "%i/%i shaders/surfs %i leafs %i verts %i/%i tris %.2f mtex %.2f dc\n", pc.c_shaders,
                pc.c_surfaces, tr.pc.c_leafs, pc.c_vertexes, pc.c_indexes / 3, pc.c_totalIndexes / 3,
                R_SumOfUsedImages() * 0.000001,
                glConfig.vidWidth && glConfig.vidHeight
                    ? pc.c_overDraw / static_cast<float>(glConfig.vidWidth * glConfig.vidHeight)
                    : 0.0);
      break;
    case 2:
      ri.Printf(REFPRINT_ALL, "(patch) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n",
                tr.pc.c_sphere_cull_patch_in, tr.pc.c_sphere_cull_patch_clip, tr.pc.c_sphere_cull_patch_out,
                tr.pc.c_box_cull_patch_in, tr.pc.c_box_cull_patch_clip, tr.pc.c_box_cull_patch_out);
      ri.Printf(REFPRINT_ALL, "(md3) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n", tr.pc.c_sphere_cull_md3_in,
                tr.pc.c_sphere_cull_md3_clip, tr.pc.c_sphere_cull_md3_out, tr.pc.c_box_cull_md3_in,
                tr.pc.c_box_cull_md3_clip, tr.pc.c_box_cull_md3_out);
      break;
    case 3:
      ri.Printf(REFPRINT_ALL, "viewcluster: %i\n", tr.viewCluster);
      break;
    case 4:
      if (pc.c_dlightVertexes) {
        ri.Printf(REFPRINT_ALL, "dlight srf:%i  culled:%i  verts:%i  tris:%i\n", tr.pc.c_dlightSurfaces,
                  tr.pc.c_dlightSurfacesCulled, pc.c_dlightVertexes, pc.c_dlightIndexes / 3);
      }
      break;
    case 5:
      ri.Printf(REFPRINT_ALL, "zFar: %.0f\n", tr.viewParms.zFar);
      break;
    case 6:
      ri.Printf(REFPRINT_ALL, "flare adds:%i tests:%i renders:%i\n", pc.c_flareAdds, pc.c_flareTests,
                pc.c_flareRenders);
      break;
    default:
      break;
  }
  // The counters are cleared whatever r_speeds says, so switching a report on does not show totals
  // piled up since the start.
  memset(&tr.pc, 0, sizeof(tr.pc));
  memset(&backEnd.pc, 0, sizeof(backEnd.pc));
}

namespace {
// A handler receives the start of its record and returns the address just past it. That return
// value is what moves the dispatcher on.
typedef const void *(*renderCommandExecutor_t)(const void *data);
// ORDER RENDERCMD
const renderCommandExecutor_t executors[] = {
    nullptr,       RB_SetColor,          RB_StretchPic,        RB_DrawSurfs, RB_DrawBuffer,
    RB_SwapBuffers, RB_TakeScreenshotCmd, RB_TakeVideoFrameCmd, RB_ColorMask, RB_ClearDepth,
};
// Ten entries for numbers 0 to 9. This catches a missing entry but not two in the wrong order. The
// null at 0 is not called, because the dispatcher stops at that number.
static_assert(sizeof(executors) / sizeof(executors[0]) == RC_CLEARDEPTH + 1);
}  // namespace

void RB_ExecuteRenderCommands(const void *data) {
  int t1 = ri.Milliseconds();
  const byte *p = static_cast<const byte *>(data);
  const byte *base = p;
  for (;;) {
    // The offset from the start of the list is aligned, just as the reservation did it. After a
    // 20-byte record the next one is sought at 20 or 24, depending on the alignment.
    p = base + R_CommandAlign(static_cast<int>(p - base));
    int32_t id;
    memcpy(&id, p, sizeof(id));
    // The range is tested before the number indexes the table. Record sizes come from the
    // handlers, so nothing after an unknown number could be located.
    if (id <= RC_END_OF_LIST || id > RC_CLEARDEPTH) {
      break;
    }
    p = static_cast<const byte *>(executors[id](p));
  }
  // The time is assigned, not added, so it covers the latest run of the list.
  backEnd.pc.msec = ri.Milliseconds() - t1;
}
