// How a frame reaches the window. A frame of pictures only (a dedicated server's console, a menu)
// that differs from the last one in a small region, say a blinking cursor, is drawn inside that
// region and copied from the back buffer to the front there; under a software rasteriser a full
// redraw of a large window costs tens of milliseconds. Every other frame is drawn whole and
// swapped. The back buffer keeps what it holds only while nothing swaps, so after a swap the
// first such frame is drawn whole and copied whole.
#pragma once

#include <cstdint>

#include "renderer/tr_public.h"

enum presentMode_t {
  PRESENT_SWAP,         // drawn whole, buffers swapped
  PRESENT_COPY_WHOLE,   // drawn whole, copied to the front
  PRESENT_COPY_REGION,  // drawn and copied inside the region only
};

struct framePresent_t {
  presentMode_t mode;
  int x, y, width, height;  // window pixels from the bottom left, as GL counts them
};

// How the frame being run presents itself; PRESENT_SWAP outside frames planned otherwise.
extern framePresent_t rb_present;

// Called with each command list before the back end runs it (length in bytes): plans the frame
// when the list ends one, else notes that the frame drew outside the list it will end with.
void R_PlanPresent(const byte *cmds, int length);
// The frame drew on its own (raw frames, the image overview, skipped back end): swapped whole.
void R_FrameDrawnOutsideList(void);
// What a picture looks like may have changed (uploads, remaps, filters, colour mappings): the
// next frame is compared with nothing.
void R_PicturesChanged(void);
// Forgets the last frame (renderer start and shutdown).
void R_ResetPresent(void);
// Whether a picture (x, y, w, h from the top left) lies wholly outside the region a frame is
// drawn in: the scissor would drop all of it, so it need not be drawn at all.
bool RB_PictureOutsideRegion(float x, float y, float w, float h);
// Copies the planned region (or the whole window) from the back buffer to the front.
void RB_PresentCopy(void);
