// The GL error trace of the window layer: error names and the drain to standard output.
#include <cstdio>

#include "renderer/tr_local.h"

const char *glGetErrorString(unsigned int error) {
  switch (error) {
    case GL_NO_ERROR: return "No Error";
    case GL_INVALID_ENUM: return "Invalid Enum";
    case GL_INVALID_VALUE: return "Invalid Value";
    case GL_INVALID_OPERATION: return "Invalid Operation";
    case GL_STACK_OVERFLOW: return "Stack Overflow";
    case GL_STACK_UNDERFLOW: return "Stack Underflow";
    case GL_OUT_OF_MEMORY: return "Out of Memory";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "Invalid Framebuffer Operation";
    default: return "Unknown Error";
  }
}

// A driver without a current context may answer an error to every query: the drain is bounded.
#define MAX_TRACED_GL_ERRORS 64

void _glCheckError(const char *file, int line) {
  if (!xglGetError) {
    return;
  }
  for (int i = 0; i < MAX_TRACED_GL_ERRORS; i++) {
    GLenum err = xglGetError();
    if (err == GL_NO_ERROR) {
      return;
    }
    printf("OpenGL Error: %s (%d) [%u] %s\n", file, line, err, glGetErrorString(err));
  }
}
