// The renderer's view of OpenGL: the types and constants it uses and one function pointer per
// entry point ("xgl" + the name without "gl"). The GL layer fills the pointers from the context
// (renderer/sdl); tests put recorders in them. No system GL header is needed, so this builds on
// targets without GL.
#pragma once

#include <cstdint>

// Gives the renderer its GL vocabulary: type names, constant values and lists of entry points.
// Each list row holds a return type, a name, parameters and arguments; XGL_ALL_FUNCS strings the
// lists together, and the macro passed in decides what a row becomes. Here rows become extern
// pointers, while renderer/tr_gl.cpp expands the same rows into their definitions, so the two
// cannot drift apart. Desktop and ES pointers are declared side by side whatever the context is,
// so a pointer must have been filled before it is called.
typedef unsigned int GLenum;
// One byte wide, so the four answers of GL_COLOR_WRITEMASK fill four consecutive bytes, not four
// ints.
typedef unsigned char GLboolean;
typedef unsigned int GLbitfield;
typedef void GLvoid;
typedef signed char GLbyte;
typedef short GLshort;
typedef int GLint;
typedef unsigned char GLubyte;
typedef unsigned short GLushort;
typedef unsigned int GLuint;
// Signed although it holds sizes and counts: GL answers a negative one with GL_INVALID_VALUE
// instead of taking it for a huge number.
typedef int GLsizei;
typedef float GLfloat;
// The same type as GLfloat in C++; the name marks arguments that GL clamps to 0 .. 1, such as
// clear colours and the alpha reference.
typedef float GLclampf;
// Doubles occur in the desktop list alone. The ES counterparts (xglOrthof, xglFrustumf,
// xglClipPlanef) take floats, so a pointer of one kind cannot stand in for the other.
typedef double GLdouble;
typedef double GLclampd;

#define GL_FALSE 0
#define GL_TRUE 1
// Zero ends an error drain: GL keeps an error flag until xglGetError reads it, so _glCheckError
// asks again until this value comes back or its bound is reached.
#define GL_NO_ERROR 0
#define GL_INVALID_ENUM 0x0500
#define GL_INVALID_VALUE 0x0501
#define GL_INVALID_OPERATION 0x0502
#define GL_STACK_OVERFLOW 0x0503
#define GL_STACK_UNDERFLOW 0x0504
#define GL_OUT_OF_MEMORY 0x0505
#define GL_INVALID_FRAMEBUFFER_OPERATION 0x0506

#define GL_VENDOR 0x1F00
#define GL_RENDERER 0x1F01
#define GL_VERSION 0x1F02
#define GL_EXTENSIONS 0x1F03
// Goes with xglGetStringi: from OpenGL 3.0 the extensions can be read one by one with indices 0 to
// this count less one. A core profile refuses GL_EXTENSIONS in xglGetString, so there this is the
// way to list them.
#define GL_NUM_EXTENSIONS 0x821D
#define GL_MAX_TEXTURE_SIZE 0x0D33
#define GL_MAX_TEXTURE_UNITS_ARB 0x84E2
// Valid in a query only where the anisotropic filtering extension is present; elsewhere it raises
// GL_INVALID_ENUM and leaves the result variable unwritten.
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF

// Buffer names for xglDrawBuffer and xglReadBuffer. The left and right ones matter for stereo;
// naming a buffer the context does not have raises GL_INVALID_OPERATION. GL_FRONT, GL_BACK and
// GL_FRONT_AND_BACK also name polygon faces for xglCullFace and xglPolygonMode.
#define GL_FRONT_LEFT 0x0400
#define GL_FRONT_RIGHT 0x0401
#define GL_BACK_LEFT 0x0402
#define GL_BACK_RIGHT 0x0403
#define GL_FRONT 0x0404
#define GL_BACK 0x0405
#define GL_FRONT_AND_BACK 0x0408
// The type argument of xglCopyPixels that copies colour, not depth or stencil.
#define GL_COLOR 0x1800

// Separate bits, joined with | into one xglClear call: colour and depth together are 0x4100. A
// clear obeys the scissor box and the colour, depth and stencil write masks, so a mask left off
// also keeps that buffer from being cleared.
#define GL_COLOR_BUFFER_BIT 0x00004000
#define GL_DEPTH_BUFFER_BIT 0x00000100
#define GL_STENCIL_BUFFER_BIT 0x00000400

// Comparisons shared by the depth, alpha and stencil tests. Depth and alpha compare the incoming
// value with the stored or reference one, while the stencil test puts the reference on the left:
// GL_LESS passes where the reference is below the stored value.
#define GL_NEVER 0x0200
#define GL_LESS 0x0201
#define GL_EQUAL 0x0202
#define GL_LEQUAL 0x0203
#define GL_ALWAYS 0x0207
#define GL_KEEP 0x1E00
// GL_INCR stops at the largest stencil value and GL_DECR at 0; neither wraps. A count that hits
// either end no longer balances: from 0, a decrement followed by an increment leaves 1, not 0.
#define GL_INCR 0x1E02
#define GL_DECR 0x1E03
#define GL_NOTEQUAL 0x0205
// Row alignment in bytes of what xglReadPixels writes, 4 by default. A row of 5 RGB pixels is 15
// bytes but then takes up 16, so a buffer sized by width * 3 alone can be overrun.
#define GL_PACK_ALIGNMENT 0x0D05
// The query answers four values (red, green, blue, alpha), so the array given to xglGetBooleanv
// needs room for four.
#define GL_COLOR_WRITEMASK 0x0C23

#define GL_CULL_FACE 0x0B44
// Disabling the depth test also stops depth writes, whatever xglDepthMask says. To write depth
// without rejecting anything, leave it enabled with GL_ALWAYS.
#define GL_DEPTH_TEST 0x0B71
#define GL_STENCIL_TEST 0x0B90
#define GL_ALPHA_TEST 0x0BC0
#define GL_BLEND 0x0BE2
// The box limits clears as well as drawing, so a full-buffer clear needs it disabled or set to the
// whole window.
#define GL_SCISSOR_TEST 0x0C11
#define GL_TEXTURE_2D 0x0DE1
// Further planes follow by adding their number to this value. GL transforms an equation by the
// modelview matrix current when it is set, so that matrix has to be loaded first.
#define GL_CLIP_PLANE0 0x3000
// Acts on filled polygons, not on those drawn as lines or points; the amount comes from
// xglPolygonOffset.
#define GL_POLYGON_OFFSET_FILL 0x8037
// Client arrays, switched with xglEnableClientState and xglDisableClientState, not xglEnable. An
// enabled array is read by every array draw, so its pointer must stay valid as long as it is on.
#define GL_VERTEX_ARRAY 0x8074
#define GL_COLOR_ARRAY 0x8076
// Kept per texture unit: the switch and xglTexCoordPointer act on the unit last chosen with
// xglClientActiveTextureARB, which is separate from the one xglActiveTextureARB chooses.
#define GL_TEXTURE_COORD_ARRAY 0x8078

// Flat shading gives a whole primitive the colour of one of its vertices; smooth interpolates
// between them.
#define GL_FLAT 0x1D00
#define GL_SMOOTH 0x1D01
#define GL_POINT 0x1B00
#define GL_LINE 0x1B01
#define GL_FILL 0x1B02

// Matrix stacks for xglMatrixMode. The mode stays set, so later load, push and pop calls go to the
// stack chosen last; GL_TEXTURE means the stack of the active texture unit.
#define GL_MODELVIEW 0x1700
#define GL_PROJECTION 0x1701
#define GL_TEXTURE 0x1702

#define GL_TEXTURE_ENV 0x2300
#define GL_TEXTURE_ENV_MODE 0x2200
// Multiplies the texel by the incoming colour: a texel of 0.5 under a colour of 0.5 gives 0.25. A
// white colour leaves the texture unchanged.
#define GL_MODULATE 0x2100
#define GL_DECAL 0x2101
// Serves as a texture environment mode and also as a stencil operation, which is why its value
// lies between GL_KEEP and GL_INCR.
#define GL_REPLACE 0x1E01
#define GL_ADD 0x0104
// Units are numbered consecutively, so unit n is GL_TEXTURE0_ARB + n, as long as n is below the
// GL_MAX_TEXTURE_UNITS_ARB limit.
#define GL_TEXTURE0_ARB 0x84C0
#define GL_TEXTURE1_ARB 0x84C1

#define GL_UNSIGNED_BYTE 0x1401
#define GL_FLOAT 0x1406
#define GL_RGBA 0x1908
#define GL_RGB 0x1907
// Together with GL_DEPTH_COMPONENT, a format that lets xglReadPixels fetch the stencil or depth
// buffer instead of colour.
#define GL_STENCIL_INDEX 0x1901
#define GL_DEPTH_COMPONENT 0x1902
#define GL_UNSIGNED_INT 0x1405
#define GL_LINES 0x0001
#define GL_TRIANGLES 0x0004
// A strip of n vertices makes n - 2 triangles, so 4 vertices draw a quad; GL swaps the winding of
// every second triangle to keep them facing the same way.
#define GL_TRIANGLE_STRIP 0x0005
// GL_QUADS and GL_POLYGON do not exist in OpenGL ES 1.1; code that must run there has to send
// triangles.
#define GL_QUADS 0x0007
#define GL_POLYGON 0x0009
#define GL_GREATER 0x0204
#define GL_GEQUAL 0x0206
// Values are unique within a parameter, not across GL: 0 is also GL_FALSE and GL_NO_ERROR, and 1
// is also GL_LINES. Text for a raw number therefore depends on the argument it came from.
#define GL_ZERO 0
#define GL_ONE 1
#define GL_SRC_COLOR 0x0300
#define GL_ONE_MINUS_SRC_COLOR 0x0301
// With GL_ONE_MINUS_SRC_ALPHA as the destination factor this is ordinary transparency: an alpha of
// 0.25 takes a quarter of the new colour and three quarters of the old.
#define GL_SRC_ALPHA 0x0302
#define GL_ONE_MINUS_SRC_ALPHA 0x0303
// Reads the alpha kept in the framebuffer; a framebuffer without alpha bits answers 1.
#define GL_DST_ALPHA 0x0304
#define GL_ONE_MINUS_DST_ALPHA 0x0305
#define GL_DST_COLOR 0x0306
#define GL_ONE_MINUS_DST_COLOR 0x0307
// Uses the smaller of source alpha and 1 - destination alpha for colour, and 1 for alpha.
#define GL_SRC_ALPHA_SATURATE 0x0308

// Entry points, X(return type, name without "gl", parameter list, argument list).
// Desktop OpenGL 1.1 and OpenGL ES 1.1 both have these.
#define XGL_COMMON_FUNCS(X)                                                                              \
  X(const GLubyte *, GetString, (GLenum name), (name))                                                   \
  X(void, AlphaFunc, (GLenum func, GLclampf ref), (func, ref))                                           \
  X(void, BindTexture, (GLenum target, GLuint texture), (target, texture))                               \
  X(void, BlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor))                               \
  X(void, ClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a))                    \
  X(void, Clear, (GLbitfield mask), (mask))                                                              \
  X(void, ClearStencil, (GLint s), (s))                                                                  \
  X(void, Color4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))                           \
  X(void, ColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))                 \
  X(void, ColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *ptr), (size, type, stride, ptr)) \
  X(void, CopyTexSubImage2D,                                                                             \
    (GLenum target, GLint level, GLint xoff, GLint yoff, GLint x, GLint y, GLsizei w, GLsizei h),        \
    (target, level, xoff, yoff, x, y, w, h))                                                             \
  X(void, CullFace, (GLenum mode), (mode))                                                               \
  X(void, DeleteTextures, (GLsizei n, const GLuint *textures), (n, textures))                            \
  X(void, DepthFunc, (GLenum func), (func))                                                              \
  X(void, DepthMask, (GLboolean flag), (flag))                                                           \
  X(void, DisableClientState, (GLenum cap), (cap))                                                       \
  X(void, Disable, (GLenum cap), (cap))                                                                  \
  X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))                   \
  X(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid *indices),                \
    (mode, count, type, indices))                                                                        \
  X(void, EnableClientState, (GLenum cap), (cap))                                                        \
  X(void, Enable, (GLenum cap), (cap))                                                                   \
  X(void, Finish, (void), ())                                                                            \
  X(void, Flush, (void), ())                                                                             \
  X(void, GenTextures, (GLsizei n, GLuint *textures), (n, textures))                                     \
  X(void, GetBooleanv, (GLenum pname, GLboolean *params), (pname, params))                               \
  X(GLenum, GetError, (void), ())                                                                        \
  X(void, GetIntegerv, (GLenum pname, GLint *params), (pname, params))                                   \
  X(void, LineWidth, (GLfloat width), (width))                                                           \
  X(void, LoadIdentity, (void), ())                                                                      \
  X(void, LoadMatrixf, (const GLfloat *m), (m))                                                          \
  X(void, MatrixMode, (GLenum mode), (mode))                                                             \
  X(void, PolygonOffset, (GLfloat factor, GLfloat units), (factor, units))                               \
  X(void, PopMatrix, (void), ())                                                                         \
  X(void, PushMatrix, (void), ())                                                                        \
  X(void, ReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, GLvoid *pixels), \
    (x, y, w, h, format, type, pixels))                                                                  \
  X(void, Scissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))                               \
  X(void, ShadeModel, (GLenum mode), (mode))                                                             \
  X(void, StencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask))                         \
  X(void, StencilMask, (GLuint mask), (mask))                                                            \
  X(void, StencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass))                    \
  X(void, TexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *ptr), (size, type, stride, ptr)) \
  X(void, TexEnvf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param))                 \
  X(void, TexImage2D,                                                                                    \
    (GLenum target, GLint level, GLint internalFormat, GLsizei w, GLsizei h, GLint border, GLenum format, \
     GLenum type, const GLvoid *pixels),                                                                 \
    (target, level, internalFormat, w, h, border, format, type, pixels))                                 \
  X(void, TexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param))           \
  X(void, TexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))             \
  X(void, TexSubImage2D,                                                                                 \
    (GLenum target, GLint level, GLint xoff, GLint yoff, GLsizei w, GLsizei h, GLenum format, GLenum type, \
     const GLvoid *pixels),                                                                              \
    (target, level, xoff, yoff, w, h, format, type, pixels))                                             \
  X(void, Translatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                      \
  X(void, VertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *ptr), (size, type, stride, ptr)) \
  X(void, Viewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))

// Desktop OpenGL only.
#define XGL_DESKTOP_FUNCS(X)                                                                             \
  X(void, ArrayElement, (GLint i), (i))                                                                  \
  X(void, Begin, (GLenum mode), (mode))                                                                  \
  X(void, ClearDepth, (GLclampd depth), (depth))                                                         \
  X(void, ClipPlane, (GLenum plane, const GLdouble *equation), (plane, equation))                        \
  X(void, Color3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b))                                         \
  X(void, Color4ubv, (const GLubyte *v), (v))                                                            \
  X(void, CopyPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum type), (x, y, w, h, type))         \
  X(void, DepthRange, (GLclampd nearVal, GLclampd farVal), (nearVal, farVal))                            \
  X(void, DrawBuffer, (GLenum mode), (mode))                                                             \
  X(void, End, (void), ())                                                                               \
  X(void, Frustum, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f), (l, r, b, t, n, f)) \
  X(void, Ortho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f), (l, r, b, t, n, f))   \
  X(void, PolygonMode, (GLenum face, GLenum mode), (face, mode))                                         \
  X(void, RasterPos3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                     \
  X(void, ReadBuffer, (GLenum mode), (mode))                                                             \
  X(void, TexCoord2f, (GLfloat s, GLfloat t), (s, t))                                                    \
  X(void, TexCoord2fv, (const GLfloat *v), (v))                                                          \
  X(void, Vertex2f, (GLfloat x, GLfloat y), (x, y))                                                      \
  X(void, Vertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                        \
  X(void, Vertex3fv, (const GLfloat *v), (v))

// OpenGL ES only.
#define XGL_ES_FUNCS(X)                                                                                  \
  X(void, ClearDepthf, (GLclampf depth), (depth))                                                        \
  X(void, ClipPlanef, (GLenum plane, const GLfloat *equation), (plane, equation))                        \
  X(void, DepthRangef, (GLclampf nearVal, GLclampf farVal), (nearVal, farVal))                           \
  X(void, Frustumf, (GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f), (l, r, b, t, n, f)) \
  X(void, Orthof, (GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f), (l, r, b, t, n, f))

// OpenGL 3.0 and later.
#define XGL_GL3_FUNCS(X) X(const GLubyte *, GetStringi, (GLenum name, GLuint index), (name, index))

// Extensions, fetched only when the extension is used.
#define XGL_EXT_FUNCS(X)                                                                                 \
  X(void, MultiTexCoord2fARB, (GLenum target, GLfloat s, GLfloat t), (target, s, t))                     \
  X(void, ActiveTextureARB, (GLenum texture), (texture))                                                 \
  X(void, ClientActiveTextureARB, (GLenum texture), (texture))                                           \
  X(void, LockArraysEXT, (GLint first, GLsizei count), (first, count))                                   \
  X(void, UnlockArraysEXT, (void), ())

// A new entry point belongs in one of the five lists and in only one of them, since a name in two
// would be defined twice by renderer/tr_gl.cpp.
#define XGL_ALL_FUNCS(X) XGL_COMMON_FUNCS(X) XGL_DESKTOP_FUNCS(X) XGL_ES_FUNCS(X) XGL_GL3_FUNCS(X) XGL_EXT_FUNCS(X)

// The row for Clear becomes "extern void(*xglClear)(GLbitfield mask);". The args column goes
// unused here; it suits expansions that pass a call on, where the bare names are needed.
#define XGL_DECLARE(ret, name, params, args) extern ret(*xgl##name) params;
XGL_ALL_FUNCS(XGL_DECLARE)
#undef XGL_DECLARE

// Version of the current context, 0 when unknown.
extern int xglMajorVersion, xglMinorVersion;
// Held apart from the desktop pair. Both pairs are plain globals without an initialiser, so they
// start at 0.
extern int xglesMajorVersion, xglesMinorVersion;
