// The finished frame of a client draw test, read from the back buffer as the swap presents it
// (the front buffer of a window is not readable everywhere): install CaptureAndSwap as the
// window layer's swap.
#pragma once

#include <SDL.h>

#include <vector>

#include "renderer/sdl/sdl_calls.h"
#include "renderer/tr_gl.h"

namespace cltest {

constexpr int kShotWidth = 640, kShotHeight = 480;

// RGBA rows from the bottom of the last frame shown; empty until one is.
inline std::vector<GLubyte> &Shown() {
  static std::vector<GLubyte> frame;
  return frame;
}

inline void CaptureAndSwap(SDL_Window *window) {
  Shown().assign(static_cast<size_t>(kShotWidth) * kShotHeight * 4, 0x55);
  xglReadPixels(0, 0, kShotWidth, kShotHeight, GL_RGBA, GL_UNSIGNED_BYTE, Shown().data());
  SDL_GL_SwapWindow(window);
}

}  // namespace cltest
