// The renderer's internal state and the calls between its files: the host table copy `ri`, the
// GL configuration, the front-end (`tr`) and back-end (`backEnd`) records, the GL state cache,
// the per-frame block `backEndData` and the start and stop of the whole renderer.
#pragma once

#include "core/common.h"
#include "renderer/tr_public.h"
#include "renderer/tr_gl.h"
#include "renderer/tr_cvars.h"
#include "renderer/tr_cmds.h"
#include "renderer/tr_glimp.h"
#include "renderer/tr_image.h"
#include "renderer/tr_shader.h"
#include "renderer/tr_skin.h"
#include "renderer/tr_model.h"
#include "renderer/tr_font.h"
#include "renderer/tr_flare.h"
#include "renderer/tr_scene.h"
#include "renderer/tr_bsp.h"
#include "renderer/tr_world.h"
#include "renderer/tr_light.h"
#include "renderer/tr_shade_calc.h"
#include "renderer/tr_shade.h"
#include "renderer/tr_sky.h"
#include "renderer/tr_shadow.h"
#include "renderer/tr_sort.h"
#include "renderer/tr_backend.h"
#include "renderer/tr_surface.h"
#include "renderer/tr_screenshot.h"
#include "renderer/tr_marks.h"

// Per-frame limits.
#define MAX_DRAWSURFS 0x10000  // indexes are taken modulo this
#define DRAWSURF_MASK (MAX_DRAWSURFS - 1)
#define MAX_DLIGHTS 32
#define MAX_REFENTITIES 1023
#define MAX_POLYS 600       // least room for polygons per frame
#define MAX_POLYVERTS 3000  // least room for polygon vertices per frame

extern refHost_t ri;
extern glConfig_t glConfig;  // all zeros while no window exists

// The GL state cache the back end keeps in step with GL.
struct glstate_t {
  int32_t currenttextures[2];  // bound texture per unit
  int32_t currenttmu;
  int32_t finishCalled;
  int32_t texEnv[2];
  int32_t faceCulling;
  uint32_t glStateBits;
};
static_assert(sizeof(glstate_t) == 8 * 4);
extern glstate_t glState;

// Front-end counters of the performance report.
struct frontEndCounters_t {
  int32_t c_sphere_cull_patch_in, c_sphere_cull_patch_clip, c_sphere_cull_patch_out;
  int32_t c_box_cull_patch_in, c_box_cull_patch_clip, c_box_cull_patch_out;
  int32_t c_sphere_cull_md3_in, c_sphere_cull_md3_clip, c_sphere_cull_md3_out;
  int32_t c_box_cull_md3_in, c_box_cull_md3_clip, c_box_cull_md3_out;
  int32_t c_leafs;
  int32_t c_dlightSurfaces, c_dlightSurfacesCulled;
};
static_assert(sizeof(frontEndCounters_t) == 15 * 4);

// Back-end counters of the performance report.
struct backEndCounters_t {
  int32_t c_surfaces, c_shaders, c_vertexes, c_indexes, c_totalIndexes;
  float c_overDraw;
  int32_t c_dlightVertexes, c_dlightIndexes;
  int32_t c_flareAdds, c_flareTests, c_flareRenders;
  int32_t msec;  // milliseconds of the last command execution
};

struct trGlobals_t {
  bool registered;  // between RE_BeginRegistration and RE_Shutdown: queuing operations run
  int32_t frameCount;
  int32_t frameSceneNum;  // scenes rendered this frame
  int32_t viewCluster;
  int32_t frontEndMsec;  // accumulated since the last RE_EndFrame
  int32_t overbrightBits;  // shift of the gamma ramp in effect
  float identityLight;     // 1 / 2^overbrightBits
  int32_t identityLightByte;  // 255 * identityLight, truncated

  // The image registry, in creation order, and the built-in images.
  int32_t numImages;
  image_t *images[MAX_DRAWIMAGES];
  image_t *defaultImage;
  image_t *scratchImage[MAX_SCRATCH_IMAGES];
  image_t *fogImage;
  image_t *dlightImage;
  image_t *whiteImage;
  image_t *identityLightImage;
  float fogTable[FOG_TABLE_SIZE];
  frontEndCounters_t pc;
  sceneState_t refdef;      // the current scene description (the frame's eye)
  viewSetup_t viewParms;  // the last view

  // The world's lightmaps, which shaders made for a lightmap index draw with.
  int32_t numLightmaps;
  image_t **lightmaps;

  // The shader registry: handles are positions in shaderByIndex; shaderBySort holds the same
  // records in ascending sort order (a record's sortRank is its position there).
  int32_t shaderCount;
  shaderRecord_t *shaderByIndex[MAX_SHADERS];
  shaderRecord_t *shaderBySort[MAX_SHADERS];
  shaderRecord_t *defaultShader;
  shaderRecord_t *stencilShadowShader;
  shaderRecord_t *projectionShadowShader;
  shaderRecord_t *flareShader;
  shaderRecord_t *sunShader;
  vec3_t sunLight;      // colour times intensity of the map compiler's sun keywords
  vec3_t sunDirection;

  int32_t numSkins;
  skin_t *skins[MAX_SKINS];

  // Views: the loaded world (null: none), the counters that stamp views and scenes, and the
  // current entity, model and orientation of the surface producers.
  worldMap_t *world;
  int32_t viewCount;  // +2 per view
  int32_t visCount;   // +1 per leaf marking
  int32_t sceneCount;
  int32_t currentEntityNum;
  int32_t shiftedEntityNum;  // currentEntityNum << QSORT_ENTITYNUM_SHIFT
  sceneEntity_t *currentEntity;
  sceneEntity_t worldEntity;  // the entity of world surfaces
  modelRecord_t *currentModel;
  viewOrient_t orientation;

  int32_t numModels;
  modelRecord_t *models[MAX_MOD_KNOWN];

  // World loading: set when a load starts (the world above is valid only once it finished).
  bool worldMapLoaded;
  const byte *externalVisData;  // rows handed in by RE_SetWorldVisData

  // Waveform tables of shader animation, one period each.
  float waveTableSin[FUNCTABLE_SIZE];
  float waveTableSquare[FUNCTABLE_SIZE];
  float waveTableTriangle[FUNCTABLE_SIZE];
  float waveTableSawtooth[FUNCTABLE_SIZE];
  float waveTableInvSawtooth[FUNCTABLE_SIZE];
};
extern trGlobals_t tr;

struct backEndState_t {
  backEndCounters_t pc;
  bool projection2D;
  sceneState_t refdef;     // of the view being drawn
  viewSetup_t viewParms;
  viewOrient_t orientation;  // of the entity being drawn
  sceneEntity_t *currentEntity;
  sceneEntity_t entity2D;  // the entity of 2D pictures
  byte color2D[4];
  bool isHyperspace;
  bool skyRenderedThisView;
};
extern backEndState_t backEnd;

// Everything one frame produces, with the polygon arrays right behind it in the same block.
struct backEndData_t {
  sortedSurf_t drawSurfs[MAX_DRAWSURFS];
  sceneLight_t dlights[MAX_DLIGHTS];
  sceneEntity_t entities[MAX_REFENTITIES];
  srfPoly_t *polys;          // max_polys records
  polyVert_t *polyVerts;     // max_polyverts records
  renderCommandList_t commands;
};
extern backEndData_t *backEndData;
extern int max_polys, max_polyverts;  // read from r_maxpolys and r_maxpolyverts at R_Init

// Video modes.
struct vidmode_t {
  const char *description;
  int width, height;
  float pixelAspect;
};
extern const vidmode_t r_vidModes[];
extern const int s_numVidModes;  // 12
// Fills width, height and window aspect for mode (-1 custom, 0..11 the table) and returns 1;
// any other mode returns 0 and writes nothing.
int R_GetModeInfo(int *width, int *height, float *windowAspect, int mode);

void R_Init(void);
void GL_SetDefaultState(void);
// Fatal (unless r_ignoreGLErrors) when GL reports an error.
void GL_CheckErrors(void);
void GfxInfo_f(void);
void R_ModeList_f(void);
// Prints text of any length in pieces of at most 1023 characters.
void R_PrintLongString(const char *string);

// The operations of the export table that live in tr_init.cpp.
void RE_Shutdown(int destroyWindow);
void RE_BeginRegistration(glConfig_t *glconfigOut);
void RE_EndRegistration(void);
