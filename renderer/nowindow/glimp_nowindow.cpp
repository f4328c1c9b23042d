// The window layer of builds without SDL: no window system exists, so the renderer draws into
// nothing. A GL function table already installed (a test's recording table) serves as the
// context; every entry point left empty gets a null one that does nothing.
#include <type_traits>

#include "renderer/tr_local.h"

// Start-up fills the empty GL pointers with typed functions that do nothing, takes the video size
// from r_mode and copies the GL strings into glConfig through whatever xglGetString then points
// to. The pointers must be filled before those strings are read. An entry that is already set is
// left alone, so a recording table keeps receiving its calls, and ending a frame does no more than
// check for GL errors.
int textureFilterAnisotropic;
int maxAnisotropy;

namespace {

template <class R, class... A>
R nothing(A...) {
  // Without this branch the void entry points would not compile; the others answer with a zero or
  // null value.
  if constexpr (!std::is_void_v<R>) return R{};
}

const GLubyte *nullStrings(GLenum name) {
  const char *text = name == GL_VENDOR ? "vdl" : name == GL_RENDERER ? "no window" : name == GL_VERSION ? "1.1" : "";
  return reinterpret_cast<const GLubyte *>(text);
}

#define XGL_NULL(ret, name, params, args) \
  ret null##name params { return nothing<ret> args; }
XGL_COMMON_FUNCS(XGL_NULL)
XGL_DESKTOP_FUNCS(XGL_NULL)
#undef XGL_NULL

void InstallNullGL(void) {
#define XGL_FILL(ret, name, params, args) \
  if (!xgl##name) xgl##name = null##name;
  // Set ahead of the lists, so that GetString answers with text even if a list names it too.
  if (!xglGetString) xglGetString = nullStrings;
  XGL_COMMON_FUNCS(XGL_FILL)
  XGL_DESKTOP_FUNCS(XGL_FILL)
#undef XGL_FILL
}

}  // namespace

void GLimp_Init(void) {
  ri.Printf(REFPRINT_DEVELOPER, "Glimp_Init( )\n");
  ri.Sys_GLimpInit();
  InstallNullGL();
  // The second call runs only when R_GetModeInfo refuses r_mode, so the error needs both r_mode
  // and mode 3 to fail.
  if (!R_GetModeInfo(&glConfig.vidWidth, &glConfig.vidHeight, &glConfig.windowAspect, r_mode->integer) &&
      !R_GetModeInfo(&glConfig.vidWidth, &glConfig.vidHeight, &glConfig.windowAspect, 3)) {
    ri.Error(ERRLEVEL_FATAL, "GLimp_Init() - could not load OpenGL subsystem");
  }
  glConfig.colorBits = 24;
  glConfig.depthBits = 24;
  glConfig.stencilBits = r_stencilbits->integer;
  glConfig.numTextureUnits = 1;
  const struct {
    GLenum name;
    char *dest;
    size_t size;
  } strings[] = {{GL_VENDOR, glConfig.vendor_string, sizeof(glConfig.vendor_string)},
                 {GL_RENDERER, glConfig.renderer_string, sizeof(glConfig.renderer_string)},
                 {GL_VERSION, glConfig.version_string, sizeof(glConfig.version_string)},
                 {GL_EXTENSIONS, glConfig.extensions_string, sizeof(glConfig.extensions_string)}};
  for (const auto &s : strings) {
    const GLubyte *text = xglGetString(s.name);
    // A null answer is stored as an empty string.
    X_strncpyz(s.dest, text ? reinterpret_cast<const char *>(text) : "", static_cast<int>(s.size));
  }
  ri.IN_Init(nullptr);
}

void GLimp_Shutdown(void) { ri.IN_Shutdown(); }
void GLimp_EndFrame(bool) { _glCheckError("nowindow", 0); }
void GLimp_SetGamma(unsigned char *, unsigned char *, unsigned char *) {}
void GLimp_Minimize(void) {}
void GLimp_LogComment(const char *) {}
