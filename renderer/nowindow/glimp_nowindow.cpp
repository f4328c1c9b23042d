// The window layer of builds without SDL: no window system exists. Whatever GL function table is
// installed (a test's recording table) serves as the context; without one no window can be made.
#include "renderer/tr_local.h"

int textureFilterAnisotropic;
int maxAnisotropy;

void GLimp_Init(void) {
  ri.Printf(REFPRINT_DEVELOPER, "Glimp_Init( )\n");
  ri.Sys_GLimpInit();
  if (!xglGetString || !R_GetModeInfo(&glConfig.vidWidth, &glConfig.vidHeight, &glConfig.windowAspect, r_mode->integer)) {
    ri.Error(ERRLEVEL_FATAL, "GLimp_Init() - could not load OpenGL subsystem");
  }
  glConfig.colorBits = 24;
  glConfig.depthBits = 24;
  glConfig.stencilBits = r_stencilbits->integer;
  glConfig.numTextureUnits = 1;
  const GLubyte *s;
  if ((s = xglGetString(GL_VENDOR)) != nullptr) X_strncpyz(glConfig.vendor_string, reinterpret_cast<const char *>(s), 1024);
  if ((s = xglGetString(GL_RENDERER)) != nullptr) X_strncpyz(glConfig.renderer_string, reinterpret_cast<const char *>(s), 1024);
  if ((s = xglGetString(GL_VERSION)) != nullptr) X_strncpyz(glConfig.version_string, reinterpret_cast<const char *>(s), 1024);
  if ((s = xglGetString(GL_EXTENSIONS)) != nullptr) {
    X_strncpyz(glConfig.extensions_string, reinterpret_cast<const char *>(s), sizeof(glConfig.extensions_string));
  }
  ri.IN_Init(nullptr);
}

void GLimp_Shutdown(void) { ri.IN_Shutdown(); }
void GLimp_EndFrame(void) { _glCheckError("nowindow", 0); }
void GLimp_SetGamma(unsigned char *, unsigned char *, unsigned char *) {}
void GLimp_Minimize(void) {}
void GLimp_LogComment(const char *) {}
