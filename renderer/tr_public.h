// The renderer's two tables: the 30 operations it exports (refApi_t, returned by GetRefAPI) and
// the 40 host services the client hands in (refHost_t), with the GL configuration record that
// the client and the game modules receive. Slot orders and record layouts are binding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/shared.h"

#define REF_API_VERSION 8

// Print levels of refHost_t::Printf.
enum refPrintLevel_t {
  REFPRINT_ALL = 0,
  REFPRINT_DEVELOPER = 1,  // shown only while developer is set
  REFPRINT_WARNING = 2,
};

// Hunk preference of refHost_t::Hunk_Alloc (the renderer always asks for the low end).
enum refHunkPref_t { REF_HUNK_PREF_LOW = 1 };

typedef int32_t rhandle_t;  // renderer handle: 0 none or the default

// Records of the later operations; their layouts live with the code that reads them.
struct markFragment_t;
// A tag's place: origin, then three axis vectors (48 bytes, shared by layout with the modules).
struct orientation_t {
  vec3_t origin;
  vec3_t axis[3];
};
static_assert(sizeof(orientation_t) == 48, "orientation_t is shared with the game modules");
struct cvar_t;

// One vertex of a polygon added to a scene.
struct polyVert_t {
  vec3_t xyz;
  float st[2];
  byte modulate[4];
};
static_assert(sizeof(polyVert_t) == 24, "polyVert_t is shared with the game modules");

// Entity kinds of refEntity_t::reType; above REFTYPE_PORTALSURFACE is refused.
enum refEntityType_t {
  REFTYPE_MODEL = 0,
  REFTYPE_POLY = 1,  // accepted when added, refused when the scene is rendered
  REFTYPE_SPRITE = 2,
  REFTYPE_BEAM = 3,
  REFTYPE_RAILCORE = 4,
  REFTYPE_RAILRINGS = 5,
  REFTYPE_LIGHTNING = 6,
  REFTYPE_PORTALSURFACE = 7,  // no surface: where a portal's camera stands
};

// Render flags of refEntity_t::renderfx.
#define RENDERFLAG_THIRDPERSON 0x2    // drawn only in portal and mirror views
#define RENDERFLAG_FIRSTPERSON 0x4    // never drawn in portal and mirror views
#define RENDERFLAG_DEPTHHACK 0x8      // compressed depth range
#define RENDERFLAG_OVERLAY 0x10       // screen overlay: never fogged as a sprite
#define RENDERFLAG_NOSHADOW 0x40
#define RENDERFLAG_LIGHTINGORIGIN 0x80
#define RENDERFLAG_SHADOWPLANE 0x100
#define RENDERFLAG_WRAPFRAMES 0x200

// An entity added to a scene: 140 bytes, host byte order, shared by layout with the modules.
struct refEntity_t {
  int32_t reType;  // refEntityType_t
  int32_t renderfx;
  rhandle_t hModel;
  vec3_t lightingOrigin;  // with RENDERFLAG_LIGHTINGORIGIN
  float shadowPlane;      // with RENDERFLAG_SHADOWPLANE
  vec3_t axis[3];         // forward, left, up; may carry a scale
  int32_t nonNormalizedAxes;
  vec3_t origin;
  int32_t frame;
  vec3_t oldorigin;  // previous position; the end point of beams, rails and lightning
  int32_t oldframe;
  float backlerp;  // 0 the frame, 1 the old frame
  int32_t skinNum;
  rhandle_t customSkin;
  rhandle_t customShader;  // the shader of every kind but models
  byte shaderRGBA[4];
  float shaderTexCoord[2];
  float shaderTime;  // seconds, subtracted from the scene time for this entity's shaders
  float radius;      // sprites and rail rings
  float rotation;    // degrees, sprites
};
static_assert(sizeof(refEntity_t) == 140, "refEntity_t is shared with the game modules");
static_assert(offsetof(refEntity_t, lightingOrigin) == 12);
static_assert(offsetof(refEntity_t, axis) == 28);
static_assert(offsetof(refEntity_t, origin) == 68);
static_assert(offsetof(refEntity_t, oldorigin) == 84);
static_assert(offsetof(refEntity_t, skinNum) == 104);
static_assert(offsetof(refEntity_t, shaderRGBA) == 116);
static_assert(offsetof(refEntity_t, shaderTime) == 128);
static_assert(offsetof(refEntity_t, rotation) == 136);

// Scene flags of sceneDef_t::rdflags.
#define SCENEFLAG_NOWORLD 1     // no world: allowed without a loaded map
#define SCENEFLAG_HYPERSPACE 4  // a grey flash instead of the scene

#define REF_AREAMASK_BYTES 32
#define MAX_RENDER_STRINGS 8
#define MAX_RENDER_STRING_LENGTH 32

// A view of a scene: 368 bytes, shared the same way.
struct sceneDef_t {
  int32_t x, y, width, height;  // pixels, y from the top of the window
  float fov_x, fov_y;           // degrees
  vec3_t vieworg;
  vec3_t viewaxis[3];  // forward, left, up
  int32_t time;        // milliseconds, drives shader animation
  int32_t rdflags;     // SCENEFLAG_*
  byte areamask[REF_AREAMASK_BYTES];  // a set bit hides the area
  char text[MAX_RENDER_STRINGS][MAX_RENDER_STRING_LENGTH];  // for text deformations
};
static_assert(sizeof(sceneDef_t) == 368, "sceneDef_t is shared with the game modules");
static_assert(offsetof(sceneDef_t, fov_x) == 16);
static_assert(offsetof(sceneDef_t, vieworg) == 24);
static_assert(offsetof(sceneDef_t, viewaxis) == 36);
static_assert(offsetof(sceneDef_t, time) == 72);
static_assert(offsetof(sceneDef_t, areamask) == 80);
static_assert(offsetof(sceneDef_t, text) == 112);

// Flags of CIN_PlayCinematic.
#define CINFLAG_SYSTEM 0x01
#define CINFLAG_LOOP 0x02
#define CINFLAG_HOLD 0x04
#define CINFLAG_SILENT 0x08
#define CINFLAG_SHADER 0x10

// Status of a cinematic handle, as CIN_RunCinematic and CIN_StopCinematic return it (3, 4 and 6
// are never produced).
enum cinStatus_t : int32_t {
  FMV_IDLE = 0,    // not running (held at its end)
  FMV_PLAY = 1,    // playing
  FMV_EOF = 2,     // finished (or no such handle)
  FMV_LOOPED = 5,  // restarted from its beginning
};

// One glyph of a font: 80 bytes, host byte order, shared by layout with the game modules.
struct fontGlyph_t {
  int32_t height;       // pixels
  int32_t top;          // baseline to glyph top
  int32_t bottom;       // baseline to glyph bottom
  int32_t pitch;
  int32_t xSkip;        // horizontal advance
  int32_t imageWidth;   // the glyph's rectangle in the sheet
  int32_t imageHeight;
  float s, t, s2, t2;   // texture coordinates of the rectangle
  int32_t glyph;        // shader handle of the sheet, set at registration
  char shaderName[32];
};
static_assert(sizeof(fontGlyph_t) == 80, "fontGlyph_t is shared with the game modules");
static_assert(offsetof(fontGlyph_t, s) == 28);
static_assert(offsetof(fontGlyph_t, glyph) == 44);
static_assert(offsetof(fontGlyph_t, shaderName) == 48);

#define GLYPHS_PER_FONT 256

// A font: 20548 bytes, shared the same way.
struct fontData_t {
  fontGlyph_t glyphs[GLYPHS_PER_FONT];  // by character code
  float glyphScale;                     // sheet point size to the requested one
  char name[MAX_QPATH];                 // the description file's game path
};
static_assert(sizeof(fontData_t) == 20548, "fontData_t is shared with the game modules");
static_assert(offsetof(fontData_t, glyphScale) == 20480);
static_assert(offsetof(fontData_t, name) == 20484);

// The GL configuration: 11332 bytes, host byte order, shared by layout with the game modules.
struct glConfig_t {
  char renderer_string[1024];
  char vendor_string[1024];
  char version_string[1024];
  char extensions_string[8192];  // names separated by blanks
  int32_t maxTextureSize;        // 0 when the driver reports less than 1
  int32_t numTextureUnits;
  int32_t colorBits;
  int32_t depthBits;
  int32_t stencilBits;
  int32_t driverType;    // always 0
  int32_t hardwareType;  // always 0 (generic)
  int32_t deviceSupportsGamma;  // the window took a brightness ramp and r_ignorehwgamma is 0
  int32_t textureCompression;   // 0 none, 1 GL_S3_s3tc, 2 GL_EXT_texture_compression_s3tc
  int32_t textureEnvAddAvailable;
  int32_t vidWidth;   // pixels; 0 while no window exists
  int32_t vidHeight;
  float windowAspect;  // physical width over height
  int32_t displayFrequency;  // Hz, 0 when the display does not say
  int32_t isFullscreen;
  int32_t stereoEnabled;  // quad-buffer stereo
  int32_t reserved;       // always 0
};
static_assert(sizeof(glConfig_t) == 11332, "glConfig_t is shared with the game modules");
static_assert(offsetof(glConfig_t, renderer_string) == 0);
static_assert(offsetof(glConfig_t, vendor_string) == 1024);
static_assert(offsetof(glConfig_t, version_string) == 2048);
static_assert(offsetof(glConfig_t, extensions_string) == 3072);
static_assert(offsetof(glConfig_t, maxTextureSize) == 11264);
static_assert(offsetof(glConfig_t, numTextureUnits) == 11268);
static_assert(offsetof(glConfig_t, colorBits) == 11272);
static_assert(offsetof(glConfig_t, depthBits) == 11276);
static_assert(offsetof(glConfig_t, stencilBits) == 11280);
static_assert(offsetof(glConfig_t, driverType) == 11284);
static_assert(offsetof(glConfig_t, hardwareType) == 11288);
static_assert(offsetof(glConfig_t, deviceSupportsGamma) == 11292);
static_assert(offsetof(glConfig_t, textureCompression) == 11296);
static_assert(offsetof(glConfig_t, textureEnvAddAvailable) == 11300);
static_assert(offsetof(glConfig_t, vidWidth) == 11304);
static_assert(offsetof(glConfig_t, vidHeight) == 11308);
static_assert(offsetof(glConfig_t, windowAspect) == 11312);
static_assert(offsetof(glConfig_t, displayFrequency) == 11316);
static_assert(offsetof(glConfig_t, isFullscreen) == 11320);
static_assert(offsetof(glConfig_t, stereoEnabled) == 11324);
static_assert(offsetof(glConfig_t, reserved) == 11328);

// Operations of the renderer (ORDER REFAPI: the client and the modules' system calls index it).
struct refApi_t {
  void (*Shutdown)(int destroyWindow);                                  // 0
  void (*BeginRegistration)(glConfig_t *config);                        // 1 fills *config
  rhandle_t (*RegisterModel)(const char *name);                         // 2
  rhandle_t (*RegisterSkin)(const char *name);                          // 3
  rhandle_t (*RegisterShader)(const char *name);                        // 4 mipmapped
  rhandle_t (*RegisterShaderNoMip)(const char *name);                   // 5 no mipmaps, no picmip
  void (*LoadWorld)(const char *name);                                  // 6
  void (*SetWorldVisData)(const byte *vis);                             // 7 never called by the client
  void (*EndRegistration)(void);                                        // 8
  void (*ClearScene)(void);                                             // 9
  void (*AddRefEntityToScene)(const refEntity_t *re);                   // 10
  void (*AddPolyToScene)(rhandle_t shader, int numVerts, const polyVert_t *verts, int numPolys);  // 11
  int (*LightForPoint)(vec3_t point, vec3_t ambient, vec3_t directed, vec3_t dir);  // 12 0: no grid
  void (*AddLightToScene)(const vec3_t org, float intensity, float r, float g, float b);            // 13
  void (*AddAdditiveLightToScene)(const vec3_t org, float intensity, float r, float g, float b);    // 14
  void (*RenderScene)(const sceneDef_t *fd);                            // 15
  void (*SetColor)(const float *rgba);                                  // 16 null: white
  void (*DrawStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                         rhandle_t shader);                             // 17
  void (*DrawStretchRaw)(int x, int y, int w, int h, int cols, int rows, const byte *data, int client,
                         int dirty);                                    // 18
  void (*UploadCinematic)(int w, int h, int cols, int rows, const byte *data, int client,
                          int dirty);                                   // 19
  void (*BeginFrame)(int stereoFrame);                                  // 20 0 centre, 1 left, 2 right
  void (*EndFrame)(int *frontEndMsec, int *backEndMsec);                // 21 either may be null
  int (*MarkFragments)(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints,
                       vec3_t pointBuffer, int maxFragments, markFragment_t *fragmentBuffer);  // 22
  int (*LerpTag)(orientation_t *tag, rhandle_t model, int startFrame, int endFrame, float frac,
                 const char *tagName);                                  // 23
  void (*ModelBounds)(rhandle_t model, vec3_t mins, vec3_t maxs);       // 24
  void (*RegisterFont)(const char *fontName, int pointSize, fontData_t *font);  // 25
  void (*RemapShader)(const char *oldShader, const char *newShader, const char *offsetTime);  // 26
  int (*GetEntityToken)(char *buffer, int size);                        // 27 0 at the end
  int (*inPVS)(const vec3_t p1, const vec3_t p2);                       // 28
  void (*TakeVideoFrame)(int w, int h, byte *captureBuffer, byte *encodeBuffer, int motionJpeg);  // 29
};
static_assert(sizeof(refApi_t) == 30 * sizeof(void *), "refApi_t has 30 slots");

// Services the client fills in for the renderer (ORDER REFHOST).
struct refHost_t {
  void (*Printf)(int printLevel, const char *fmt, ...) __attribute__((format(printf, 2, 3)));  // 0
  void (*Error)(int errorLevel, const char *fmt, ...) __attribute__((format(printf, 2, 3)));  // 1 never returns
  int (*Milliseconds)(void);                        // 2 scaled by timescale
  void *(*Hunk_Alloc)(int size, int preference);    // 3 zeroed level memory
  void *(*Hunk_AllocateTempMemory)(int size);       // 4
  void (*Hunk_FreeTempMemory)(void *block);         // 5 reverse order of allocation
  void *(*Malloc)(int bytes);                       // 6 zone memory with the renderer tag
  void (*Free)(void *block);                        // 7
  cvar_t *(*Cvar_Get)(const char *name, const char *value, int flags);  // 8 valid for the program's life
  void (*Cvar_Set)(const char *name, const char *value);                // 9 forced
  void (*Cvar_SetValue)(const char *name, float value);                 // 10 never called
  void (*Cvar_CheckRange)(cvar_t *cv, float minVal, float maxVal, bool integral);  // 11
  void (*Cvar_SetDescription)(cvar_t *cv, const char *description);     // 12 never called
  int (*Cvar_VariableIntegerValue)(const char *name);                   // 13 0 when missing
  void (*Cmd_AddCommand)(const char *name, void (*cmd)(void));          // 14
  void (*Cmd_RemoveCommand)(const char *name);                          // 15
  int (*Cmd_Argc)(void);                                                // 16
  const char *(*Cmd_Argv)(int i);                                       // 17
  void (*Cmd_ExecuteText)(int execWhen, const char *text);              // 18
  const byte *(*CM_ClusterPVS)(int cluster);                            // 19
  void (*CM_DrawDebugSurface)(void (*drawPoly)(int color, int numPoints, float *points));  // 20
  int (*FS_FileIsInPAK)(const char *name, int *checksum);               // 21 never called
  int (*FS_ReadFile)(const char *name, void **buf);                     // 22 <0 missing; buf null: length only
  void (*FS_FreeFile)(void *buf);                                       // 23
  char **(*FS_ListFiles)(const char *dir, const char *ext, int *numFiles);  // 24 null-terminated
  void (*FS_FreeFileList)(char **list);                                 // 25
  void (*FS_WriteFile)(const char *name, const void *buffer, int size); // 26
  bool (*FS_FileExists)(const char *file);                              // 27 home directory only
  void (*CIN_UploadCinematic)(int handle);                              // 28
  int (*CIN_PlayCinematic)(const char *name, int x, int y, int w, int h, int flags);  // 29
  int (*CIN_RunCinematic)(int handle);                                  // 30 status
  void (*CL_WriteAVIVideoFrame)(const byte *buffer, int size);          // 31
  void (*IN_Init)(void *windowData);                                    // 32 the GL layer's window
  void (*IN_Shutdown)(void);                                            // 33
  void (*IN_Restart)(void);                                             // 34
  long (*ftol)(float f);                                                // 35 nearest integer (lrintf)
  void (*Sys_SetEnv)(const char *name, const char *value);              // 36 never called
  void (*Sys_GLimpSafeInit)(void);                                      // 37
  void (*Sys_GLimpInit)(void);                                          // 38
  bool (*Sys_LowPhysicalMemory)(void);                                  // 39
};
static_assert(sizeof(refHost_t) == 40 * sizeof(void *), "refHost_t has 40 slots");

// Copies *host into the renderer's own table and returns the operation table, or null (with a
// printed reason) when apiVersion is not REF_API_VERSION.
refApi_t *GetRefAPI(int apiVersion, const refHost_t *host);
