// The window layer: the renderer's only contact with the window system. The SDL layer
// (renderer/sdl) is it in desktop builds; builds without media have a windowless one
// (renderer/nowindow).
#pragma once

// Anisotropic filtering: on (1) when the extension is there and asked for, and its largest
// supported degree.
extern int textureFilterAnisotropic;
extern int maxAnisotropy;

// Creates the window and context, fills the window part of glConfig, fetches the GL entry points,
// probes the extensions and starts input. Fatal when no window can be made.
void GLimp_Init(void);
// Stops input and destroys context and window.
void GLimp_Shutdown(void);
// Presents the frame (unless the back end already copied it to the front) and follows
// full-screen changes.
void GLimp_EndFrame(bool copied);
// Three 256-entry ramps of 8-bit values.
void GLimp_SetGamma(unsigned char red[256], unsigned char green[256], unsigned char blue[256]);
// The "minimize" command.
void GLimp_Minimize(void);
// A trace comment of the back end; ignored.
void GLimp_LogComment(const char *comment);

// Textual name of a GL error code ("Invalid Enum" ...).
const char *glGetErrorString(unsigned int error);
// Writes every pending GL error to standard output with file and line.
void _glCheckError(const char *file, int line);
