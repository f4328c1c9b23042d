// The GL entry-point pointers, null until the GL layer (or a test) fills them.
#include "renderer/tr_gl.h"

#define XGL_DEFINE(ret, name, params, args) ret(*xgl##name) params;
XGL_ALL_FUNCS(XGL_DEFINE)
#undef XGL_DEFINE

int xglMajorVersion, xglMinorVersion;
int xglesMajorVersion, xglesMinorVersion;
