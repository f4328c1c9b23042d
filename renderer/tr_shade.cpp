// The batch `tess`: its start and end, the element drawing modes, animated images, the stage
// iterators and the dynamic-light and fog passes they end with.
#include <cmath>
#include <cstring>

#include "collision/cm.h"
#include "renderer/tr_local.h"

// Draws surfaces in batches through one global, `tess`. RB_BeginSurface empties it and records the
// shader, fog volume and time; once vertexes and indexes have been added, RB_EndSurface checks for
// overflow and calls the stage iterator stored in the batch. The generic iterator computes colours
// and coordinates on the CPU into tess.svars for one stage, draws, and overwrites them for the
// next; the two special iterators draw a single pass. Each iterator may then add dynamic lights
// and fog over the same positions, before it unlocks the arrays.
shaderCommands_t tess;

namespace {

// Set by the generic iterator when one stage's colour and coordinate pointers can be given
// before the arrays are locked.
int setArraysOnce;

// Promises the driver that vertexes 0 to numVertexes - 1 stay as they are until UnlockArrays, so
// that it can transform them once and reuse them in each pass. Without the extension this does
// nothing and drawing still works.
void LockArrays(void) {
  if (xglLockArraysEXT) {
    xglLockArraysEXT(0, tess.numVertexes);
    GLimp_LogComment("glLockArraysEXT\n");
  }
}

void UnlockArrays(void) {
  if (xglLockArraysEXT && xglUnlockArraysEXT) {
    xglUnlockArraysEXT();
    GLimp_LogComment("glUnlockArraysEXT\n");
  }
}

// Saturates instead of wrapping: 300 becomes 255 and -5 becomes 0, where a plain cast would give
// 44 and 251.
byte ClampByte(long v) { return static_cast<byte>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Rec. 709 luminance weights. They sum to 1, so a colour that is already grey keeps its level
// apart from rounding.
const float kLumR = 0.2126f, kLumG = 0.7152f, kLumB = 0.0722f;

// The packed colour of the batch's fog volume, or null when the batch has none.
const fogVolume_t *BatchFog(void) {
  // Index 0 means no fog, so usable volumes run from 1 to numfogs - 1. Callers must handle the
  // null result.
  if (!tr.world || tess.fogNum <= 0 || tess.fogNum >= tr.world->numfogs) {
    return nullptr;
  }
  return tr.world->fogs + tess.fogNum;
}

// Copies four bytes in memory order, so a packed colour gives the same result on either byte
// order.
void FillColor(byte (*colors)[4], const byte *color) {
  for (int i = 0; i < tess.numVertexes; i++) {
    std::memcpy(colors[i], color, 4);
  }
}

// rgbGen, alphaGen, fog adjustment and greyscale of one stage, into the stage colours.
void ComputeColors(const stageRecord_t *stage) {
  // The order of the steps matters. Several rgbGen cases write the alpha byte as well, alphaGen
  // then replaces or keeps it, and fog and greyscale work on the finished colour.
  byte(*colors)[4] = tess.svars.colors;
  const int n = tess.numVertexes;
  const bool lightIsOne = tr.identityLight == 1.0f;

  switch (stage->rgbGen) {
    case RGBGEN_IDENTITY:
      std::memset(colors, 0xff, static_cast<size_t>(n) * 4);
      break;
    case RGBGEN_LIGHTING_DIFFUSE:
      RB_CalcDiffuseColor(colors[0]);
      break;
    case RGBGEN_EXACT_VERTEX:
      std::memcpy(colors, tess.vertexColors, static_cast<size_t>(n) * 4);
      break;
    case RGBGEN_CONST:
      FillColor(colors, stage->constantColor);
      break;
    case RGBGEN_VERTEX:
      // Only rgb is scaled by the identity light: at 0.5 a vertex red of 200 becomes 100, while
      // alpha is copied unchanged.
      if (lightIsOne) {
        std::memcpy(colors, tess.vertexColors, static_cast<size_t>(n) * 4);
      } else {
        for (int i = 0; i < n; i++) {
          for (int k = 0; k < 3; k++) {
            colors[i][k] = static_cast<byte>(tess.vertexColors[i][k] * tr.identityLight);
          }
          colors[i][3] = tess.vertexColors[i][3];
        }
      }
      break;
    // Writes rgb only and leaves the alpha byte to alphaGen. A vertex value of 200 gives 55, or 27
    // with an identity light of 0.5.
    case RGBGEN_ONE_MINUS_VERTEX:
      for (int i = 0; i < n; i++) {
        for (int k = 0; k < 3; k++) {
          int c = 255 - tess.vertexColors[i][k];
          colors[i][k] = lightIsOne ? static_cast<byte>(c) : static_cast<byte>(c * tr.identityLight);
        }
      }
      break;
    case RGBGEN_FOG: {
      const fogVolume_t *fog = BatchFog();
      // Without a valid volume the colours stay as the previous contents of the array.
      if (fog) {
        byte packed[4];
        std::memcpy(packed, &fog->colorInt, 4);
        FillColor(colors, packed);
      }
      break;
    }
    case RGBGEN_WAVEFORM:
      RB_CalcWaveColor(&stage->rgbWave, colors[0]);
      break;
    case RGBGEN_ENTITY:
      RB_CalcColorFromEntity(colors[0]);
      break;
    case RGBGEN_ONE_MINUS_ENTITY:
      RB_CalcColorFromOneMinusEntity(colors[0]);
      break;
    // The fill covers alpha too, so the alpha byte holds the identity level until alphaGen sets
    // it.
    default:  // identity lighting, unset
      std::memset(colors, tr.identityLightByte, static_cast<size_t>(n) * 4);
      break;
  }

  switch (stage->alphaGen) {
    case ALPHAGEN_SKIP:
      break;
    case ALPHAGEN_IDENTITY:
      // RGBGEN_IDENTITY has already written 255 to alpha. For RGBGEN_VERTEX with an identity light
      // of one, the alpha copied from the vertexes is kept.
      if (stage->rgbGen != RGBGEN_IDENTITY && !(stage->rgbGen == RGBGEN_VERTEX && lightIsOne)) {
        for (int i = 0; i < n; i++) colors[i][3] = 255;
      }
      break;
    case ALPHAGEN_CONST:
      // RGBGEN_CONST copied all four bytes of the constant colour, so its alpha is already in
      // place.
      if (stage->rgbGen != RGBGEN_CONST) {
        for (int i = 0; i < n; i++) colors[i][3] = stage->constantColor[3];
      }
      break;
    case ALPHAGEN_WAVEFORM:
      RB_CalcWaveAlpha(&stage->alphaWave, colors[0]);
      break;
    case ALPHAGEN_LIGHTING_SPECULAR:
      RB_CalcSpecularAlpha(colors[0]);
      break;
    case ALPHAGEN_ENTITY:
      RB_CalcAlphaFromEntity(colors[0]);
      break;
    case ALPHAGEN_ONE_MINUS_ENTITY:
      RB_CalcAlphaFromOneMinusEntity(colors[0]);
      break;
    case ALPHAGEN_VERTEX:
      // Both branches of RGBGEN_VERTEX have copied the vertex alpha already.
      if (stage->rgbGen != RGBGEN_VERTEX) {
        for (int i = 0; i < n; i++) colors[i][3] = tess.vertexColors[i][3];
      }
      break;
    case ALPHAGEN_ONE_MINUS_VERTEX:
      for (int i = 0; i < n; i++) colors[i][3] = static_cast<byte>(255 - tess.vertexColors[i][3]);
      break;
    case ALPHAGEN_PORTAL: {
      // Alpha rises linearly with the distance from the view origin to the vertex. With a
      // portalRange of 256, a vertex 64 units away gets 0.25 * 255, stored as 63.
      const float inverseRange = 1.0f / tess.shader->portalRange;
      for (int i = 0; i < n; i++) {
        vec3_t v;
        VectorSubtract(tess.xyz[i], backEnd.viewParms.orientation.origin, v);
        float d = VectorLength(v) * inverseRange;
        if (d < 0) {
          colors[i][3] = 0;
        } else if (!(d <= 1)) {  // beyond the range, or no range at all
          // The test is negated so that NaN ends here too. A range of 0 makes inverseRange
          // infinite, and a vertex at distance 0 then yields 0 * infinity, which must not reach
          // the byte cast.
          colors[i][3] = 255;
        } else {
          colors[i][3] = static_cast<byte>(d * 255);
        }
      }
      break;
    }
    default:
      break;
  }

  // Fades the stage itself by the fog density. It has to follow rgbGen and alphaGen because it
  // multiplies the values they wrote.
  if (tess.fogNum) {
    switch (stage->fogAdjust) {
      case FOGADJUST_RGB:
        RB_CalcModulateColorsByFog(colors[0]);
        break;
      case FOGADJUST_ALPHA:
        RB_CalcModulateAlphasByFog(colors[0]);
        break;
      case FOGADJUST_RGBA:
        RB_CalcModulateRGBAsByFog(colors[0]);
        break;
      default:
        break;
    }
  }

  // A non-zero integer setting gives full grey. A fraction such as 0.5 has integer 0 and takes the
  // second branch, which mixes: pure red has luminance 54.2, so (255, 0, 0) becomes (154, 27, 27).
  if (r_greyscale->integer) {
    for (int i = 0; i < n; i++) {
      byte l = ClampByte(static_cast<long>(kLumR * colors[i][0] + kLumG * colors[i][1] + kLumB * colors[i][2]));
      colors[i][0] = colors[i][1] = colors[i][2] = l;
    }
  } else if (r_greyscale->value != 0) {
    const float g = r_greyscale->value;
    for (int i = 0; i < n; i++) {
      float l = kLumR * colors[i][0] + kLumG * colors[i][1] + kLumB * colors[i][2];
      for (int k = 0; k < 3; k++) {
        colors[i][k] = ClampByte(static_cast<long>(colors[i][k] * (1 - g) + l * g));
      }
    }
  }
}

// texGen and the modifiers of both bundles, into the stage coordinate sets.
void ComputeTexCoords(const stageRecord_t *stage) {
  const int n = tess.numVertexes;
  for (int b = 0; b < NUM_TEXTURE_BUNDLES; b++) {
    const texBundle_t &bundle = stage->bundle[b];
    // A flat view of the set: vertex i has s at st[2 * i] and t at st[2 * i + 1]. The RB_Calc
    // functions step through this same layout.
    float *st = tess.svars.texcoords[b][0];
    switch (bundle.texGen) {
      case TEXGEN_IDENTITY:
        // Every vertex gets (0, 0), so without modifiers the whole surface samples one point of
        // the image.
        std::memset(st, 0, sizeof(float) * 2 * static_cast<size_t>(n));
        break;
      case TEXGEN_TEXTURE:
      case TEXGEN_LIGHTMAP: {
        const int set = bundle.texGen == TEXGEN_LIGHTMAP ? 1 : 0;
        for (int i = 0; i < n; i++) {
          st[2 * i] = tess.texCoords[i][set][0];
          st[2 * i + 1] = tess.texCoords[i][set][1];
        }
        break;
      }
      // Planar projection: each coordinate is the position dotted with a vector. A first vector of
      // (1/64, 0, 0) makes s grow by 1 for every 64 units along x.
      case TEXGEN_VECTOR:
        for (int i = 0; i < n; i++) {
          st[2 * i] = DotProduct(tess.xyz[i], bundle.texGenVectors[0]);
          st[2 * i + 1] = DotProduct(tess.xyz[i], bundle.texGenVectors[1]);
        }
        break;
      case TEXGEN_FOG:
        RB_CalcFogTexCoords(st);
        break;
      case TEXGEN_ENVIRONMENT_MAPPED:
        RB_CalcEnvironmentTexCoords(st);
        break;
      default:  // unset: this bundle and the next keep what they hold
        return;
    }

    // Modifiers run in list order, each on the result of the one before, so the order is
    // significant. For s = 1, scaling by 2 and then scrolling by 0.25 gives 2.25, but scrolling
    // first gives 2.5.
    for (int m = 0; m < bundle.texModCount; m++) {
      const texModRecord_t &tm = bundle.texMods[m];
      switch (tm.kind) {
        case TEXMOD_NONE:
          // Ends the list early. A break leaves only the switch, so the counter is moved to the
          // end to make the loop test fail.
          m = bundle.texModCount;
          break;
        case TEXMOD_TRANSFORM:
          RB_CalcTransformTexCoords(&tm, st);
          break;
        case TEXMOD_TURBULENT:
          RB_CalcTurbulentTexCoords(&tm.wave, st);
          break;
        case TEXMOD_SCROLL:
          RB_CalcScrollTexCoords(tm.scroll, st);
          break;
        case TEXMOD_SCALE:
          RB_CalcScaleTexCoords(tm.scale, st);
          break;
        case TEXMOD_STRETCH:
          RB_CalcStretchTexCoords(&tm.wave, st);
          break;
        case TEXMOD_ROTATE:
          RB_CalcRotateTexCoords(tm.rotateSpeed, st);
          break;
        case TEXMOD_ENTITY_TRANSLATE:
          // The entity's pair is used as a scroll speed, so it is multiplied by the shader time
          // and is not a fixed offset.
          RB_CalcScrollTexCoords(backEnd.currentEntity->e.shaderTexCoord, st);
          break;
        default:
          ri.Error(ERRLEVEL_DROP, "ERROR: unknown texmod '%d' in shader '%s'", tm.kind, tess.shader->name);
      }
    }
  }
}

// A stage with images on both units: its first bundle modulated (or replaced) by the second.
void DrawMultitextured(const stageRecord_t *stage) {
  GL_State(stage->stateBits);
  // Comes after GL_State so that it overrides a line mode which the stage bits may have set.
  if (backEnd.viewParms.isPortal) {
    xglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  }
  // Coordinate pointers, texture enables and bindings apply to the selected unit, so each unit is
  // selected before its own setup.
  GL_SelectTexture(0);
  xglTexCoordPointer(2, GL_FLOAT, 0, tess.svars.texcoords[0]);
  R_BindAnimatedImage(&stage->bundle[0]);

  GL_SelectTexture(1);
  xglEnable(GL_TEXTURE_2D);
  xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
  // With r_lightmap set, the second image replaces the first instead of being combined with it.
  GL_TexEnv(r_lightmap->integer ? GL_REPLACE : tess.shader->multitextureMode);
  xglTexCoordPointer(2, GL_FLOAT, 0, tess.svars.texcoords[1]);
  R_BindAnimatedImage(&stage->bundle[1]);

  // Unit 1 is still selected here. R_ArrayElementDiscrete relies on that to send both coordinate
  // sets.
  R_DrawElements(tess.numIndexes, tess.indexes);

  // Unit 1 has to be disabled while it is selected. Unit 0 is then selected again because later
  // stages and passes set their pointers and images without choosing a unit.
  xglDisable(GL_TEXTURE_2D);
  GL_SelectTexture(0);
}

// The dynamic-light pass's own arrays.
float dlightTexCoords[SHADER_MAX_VERTEXES][2];
// These arrays hold one light at a time and are refilled for the next one.
byte dlightColors[SHADER_MAX_VERTEXES][4];
// One bit per side of the light's box: 1 and 2 for s, 4 and 8 for t, 16 and 32 for z. A vertex
// that faces away has all six, 63.
byte dlightClipBits[SHADER_MAX_VERTEXES];
uint32_t dlightIndexes[SHADER_MAX_INDEXES];

// Shaders sorted after opaque get no light pass. Only the generic iterator asks for the surface
// flags to be checked; the two single-pass iterators pass false.
bool DlightsApply(bool checkSurfaceFlags) {
  const shaderRecord_t *shader = tess.shader;
  if (!tess.dlightBits || shader->sort > SORT_OPAQUE) {
    return false;
  }
  return !checkSurfaceFlags || !(shader->surfaceFlags & (SURFACEFLAG_NODLIGHT | SURFACEFLAG_SKY));
}

void DrawShowTris(void) {
  GL_Bind(tr.whiteImage);
  xglColor3f(1, 1, 1);
  GL_State(GLSTATE_POLYMODE_LINE | GLSTATE_DEPTHMASK_TRUE);
  // A depth range of 0 to 0 puts every line at the near plane, so edges hidden behind other
  // surfaces show as well. The normal range must be restored afterwards or all later drawing would
  // be flattened too.
  xglDepthRange(0, 0);
  // With the colour array off, the constant white set above is used for every vertex.
  xglDisableClientState(GL_COLOR_ARRAY);
  xglDisableClientState(GL_TEXTURE_COORD_ARRAY);
  xglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
  LockArrays();
  R_DrawElements(tess.numIndexes, tess.indexes);
  UnlockArrays();
  xglDepthRange(0, 1);
}

void DrawShowNormals(void) {
  GL_Bind(tr.whiteImage);
  xglColor3f(1, 1, 1);
  xglDepthRange(0, 0);
  GL_State(GLSTATE_POLYMODE_LINE | GLSTATE_DEPTHMASK_TRUE);
  xglBegin(GL_LINES);
  for (int i = 0; i < tess.numVertexes; i++) {
    vec3_t tip;
    xglVertex3fv(tess.xyz[i]);
    // Each normal is drawn as a line from the vertex to a point 2 normal lengths away.
    VectorMA(tess.xyz[i], 2, tess.normal[i], tip);
    xglVertex3fv(tip);
  }
  xglEnd();
  xglDepthRange(0, 1);
}

}  // namespace

// Resets the counts but not the array contents. Call it before adding anything, since the shader,
// pass count and iterator used at the end are fixed here.
void RB_BeginSurface(shaderRecord_t *shader, int fogNum) {
  // Follows one remapping only: a remap target that is itself remapped is used as it stands.
  shaderRecord_t *state = shader->remapTo ? shader->remapTo : shader;
  tess.numIndexes = 0;
  tess.numVertexes = 0;
  tess.dlightBits = 0;
  tess.shader = state;
  tess.fogNum = fogNum;
  tess.xstages = state->stages;
  tess.numPasses = state->passCount;
  tess.currentStageIteratorFunc = state->iterator;
  // The offset is subtracted so that a remapped shader's animation can count from its own start.
  tess.shaderTime = backEnd.refdef.floatTime - state->remapTimeOffset;
  // A clampTime of 0 means no limit. Otherwise time stops there: with a clampTime of 2, a shader
  // time of 5 becomes 2 and waves, scrolls and animated images freeze.
  if (state->clampTime != 0 && tess.shaderTime >= state->clampTime) {
    tess.shaderTime = state->clampTime;
  }
}

void RB_EndSurface(void) {
  if (tess.numIndexes == 0) {
    return;
  }
  // The last slot of each array is a sentinel. As a global, `tess` starts zeroed, so a non-zero
  // value there shows that filling reached the end. A legal batch must therefore stay below the
  // maximum.
  if (tess.indexes[SHADER_MAX_INDEXES - 1] != 0) {
    ri.Error(ERRLEVEL_DROP, "RB_EndSurface() - SHADER_MAX_INDEXES hit");
  }
  if (tess.xyz[SHADER_MAX_VERTEXES - 1][0] != 0) {
    ri.Error(ERRLEVEL_DROP, "RB_EndSurface() - SHADER_MAX_VERTEXES hit");
  }
  // Shadow batches go to their own routine in place of a stage iterator and are left out of the
  // counters below.
  if (tess.shader == tr.stencilShadowShader) {
    RB_ShadowTessEnd();
    return;
  }
  // A debugging limit: a value of 3 hides every shader whose sort is above 3, and 0 hides nothing.
  if (r_debugSort->integer && r_debugSort->integer < tess.shader->sort) {
    return;
  }
  backEnd.pc.c_shaders++;
  backEnd.pc.c_vertexes += tess.numVertexes;
  backEnd.pc.c_indexes += tess.numIndexes;
  // Counts the indexes once per pass, so 300 indexes with 2 passes add 600. The light pass adds
  // its own share.
  backEnd.pc.c_totalIndexes += tess.numIndexes * tess.numPasses;
  if (tess.currentStageIteratorFunc) {
    tess.currentStageIteratorFunc();
  }
  if (r_showtris->integer) {
    DrawShowTris();
  }
  if (r_shownormals->integer) {
    DrawShowNormals();
  }
  // Closes the batch: another RB_EndSurface before new indexes arrive returns at its first test.
  tess.numIndexes = 0;
  GLimp_LogComment("----------\n");
}

// Colour and coordinates go first because the vertex call emits the vertex with whatever
// attributes are current at that moment.
void R_ArrayElementDiscrete(GLint index) {
  xglColor4ubv(tess.svars.colors[index]);
  if (glState.currenttmu) {
    xglMultiTexCoord2fARB(GL_TEXTURE0_ARB, tess.svars.texcoords[0][index][0], tess.svars.texcoords[0][index][1]);
    xglMultiTexCoord2fARB(GL_TEXTURE1_ARB, tess.svars.texcoords[1][index][0], tess.svars.texcoords[1][index][1]);
  } else {
    xglTexCoord2fv(tess.svars.texcoords[0][index]);
  }
  xglVertex3fv(tess.xyz[index]);
}

// Consecutive triangles that continue the strip in its winding order send one vertex each.
void R_DrawStripElements(int numIndexes, const uint32_t *indexes, void (*element)(GLint)) {
  // Fewer than three indexes make no triangle, and the reads of indexes[0] to [2] below depend on
  // this test.
  if (numIndexes < 3) {
    return;
  }
  xglBegin(GL_TRIANGLE_STRIP);
  uint32_t last[3] = {indexes[0], indexes[1], indexes[2]};
  for (uint32_t v : last) {
    element(static_cast<GLint>(v));
  }
  // Tells which winding the next triangle needs, as a strip reverses every second triangle. After
  // 0 1 2, the triangle 2 1 3 starts with last[2], last[1], so only 3 is sent. After that, 2 3 4
  // starts with last[0], last[2], so only 4 is sent.
  bool even = false;
  // The bound drops an incomplete triangle at the end of the list.
  for (int i = 3; i + 2 < numIndexes; i += 3) {
    const uint32_t a = indexes[i], b = indexes[i + 1], c = indexes[i + 2];
    if (!even && a == last[2] && b == last[1]) {
      element(static_cast<GLint>(c));
      even = true;
    } else if (even && a == last[0] && b == last[2]) {
      element(static_cast<GLint>(c));
      even = false;
    } else {
      // The triangle does not continue the strip, so a new one starts with three vertexes and the
      // winding state is reset.
      xglEnd();
      xglBegin(GL_TRIANGLE_STRIP);
      element(static_cast<GLint>(a));
      element(static_cast<GLint>(b));
      element(static_cast<GLint>(c));
      even = false;
    }
    // Keeps the triangle in list order, not strip order; both continuation tests compare against
    // that order.
    last[0] = a;
    last[1] = b;
    last[2] = c;
  }
  xglEnd();
}

void R_DrawElements(int numIndexes, const uint32_t *indexes) {
  int primitives = r_primitives->integer;
  if (primitives == 0) {
    // With locked arrays one indexed call can reuse the transformed vertexes; without them, strips
    // reduce the number of vertexes sent.
    primitives = xglLockArraysEXT ? 2 : 1;
  }
  switch (primitives) {
    case 1:
      R_DrawStripElements(numIndexes, indexes, xglArrayElement);
      break;
    case 2:
      xglDrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, indexes);
      break;
    case 3:
      R_DrawStripElements(numIndexes, indexes, R_ArrayElementDiscrete);
      break;
    default:
      break;
  }
}

void R_BindAnimatedImage(const texBundle_t *bundle) {
  if (bundle->isVideoMap) {
    ri.CIN_RunCinematic(bundle->videoHandle);
    ri.CIN_UploadCinematic(bundle->videoHandle);
    return;
  }
  if (bundle->imageCount <= 1) {
    GL_Bind(bundle->image[0]);
    return;
  }
  // Frames of 1/1024 s steps, so that they change together with waveforms of the same frequency.
  const double ticks = tess.shaderTime * 1024.0 * bundle->animSpeed;
  // Stays 0 for times at or before zero, for NaN and for products too large for 64 bits. With an
  // animSpeed of 8 at 1.5 seconds, ticks is 12288 and the shift gives frame 12; with 5 images that
  // selects image 2.
  int64_t frame = 0;
  if (ticks > 0 && ticks < 9.0e18) {
    frame = static_cast<int64_t>(ticks) >> 10;
  }
  // The cap keeps the index within the animation limit. The early return for one image or none
  // rules out a modulo by zero from the bundle's count.
  const int count = bundle->imageCount < MAX_IMAGE_ANIMATIONS ? bundle->imageCount : MAX_IMAGE_ANIMATIONS;
  GL_Bind(bundle->image[frame % count]);
}

void RB_StageIteratorGeneric(void) {
  const shaderRecord_t *shader = tess.shader;
  if (r_logFile->integer) {
    GLimp_LogComment(va("--- RB_StageIteratorGeneric( %s ) ---\n", shader->name));
  }
  // Must come first: colours, generated coordinates and the locked positions are all taken from
  // the deformed geometry.
  RB_DeformTessGeometry();

  GL_Cull(shader->cull);
  // The offset stays on through the light and fog passes, whose depth-equal tests need the same
  // depths that the stages wrote.
  if (shader->polygonOffset) {
    xglEnable(GL_POLYGON_OFFSET_FILL);
    xglPolygonOffset(r_offsetfactor->value, r_offsetunits->value);
  }

  // Multi-pass shaders give colours and coordinates after the lock, so only positions are locked.
  if (tess.numPasses > 1 || shader->multitextureMode) {
    // The arrays are disabled before the lock and enabled again after it, which keeps them out of
    // the locked set while each stage supplies new data.
    setArraysOnce = 0;
    xglDisableClientState(GL_COLOR_ARRAY);
    xglDisableClientState(GL_TEXTURE_COORD_ARRAY);
  } else {
    // A single pass needs its pointers set only once, so the stage loop skips them.
    setArraysOnce = 1;
    xglEnableClientState(GL_COLOR_ARRAY);
    xglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.svars.colors);
    xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    xglTexCoordPointer(2, GL_FLOAT, 0, tess.svars.texcoords[0]);
  }

  // The stride is 16 because each position holds four floats, of which the first three are read.
  xglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
  LockArrays();
  if (!setArraysOnce) {
    xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    xglEnableClientState(GL_COLOR_ARRAY);
  }

  // The stage list ends at the first null pointer or at the maximum count.
  for (int s = 0; s < MAX_SHADER_STAGES; s++) {
    const stageRecord_t *stage = tess.xstages[s];
    if (!stage) {
      break;
    }
    // Both calls overwrite tess.svars, so a stage must be drawn before the next one is computed.
    ComputeColors(stage);
    ComputeTexCoords(stage);
    if (!setArraysOnce) {
      xglEnableClientState(GL_COLOR_ARRAY);
      xglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.svars.colors);
    }
    // An image in the second bundle is what selects the two-unit path.
    if (stage->bundle[1].image[0]) {
      DrawMultitextured(stage);
    } else {
      if (!setArraysOnce) {
        xglTexCoordPointer(2, GL_FLOAT, 0, tess.svars.texcoords[0]);
      }
      R_BindAnimatedImage(&stage->bundle[0]);
      GL_State(stage->stateBits);
      R_DrawElements(tess.numIndexes, tess.indexes);
    }
    // Stops once the lightmap has been drawn, so that no later stage covers it.
    if (r_lightmap->integer && (stage->bundle[0].isLightmap || stage->bundle[1].isLightmap)) {
      break;
    }
  }

  if (DlightsApply(true)) {
    ProjectDlightTexture_scalar();
  }
  // Fog follows the lights so that it also covers the brightness they added.
  if (tess.fogNum && shader->fogPassMode != FOGPASS_NONE) {
    RB_FogPass();
  }
  UnlockArrays();
  if (shader->polygonOffset) {
    xglDisable(GL_POLYGON_OFFSET_FILL);
  }
}

void RB_StageIteratorVertexLitTexture(void) {
  const shaderRecord_t *shader = tess.shader;
  const stageRecord_t *stage = tess.xstages[0];
  if (r_logFile->integer) {
    GLimp_LogComment(va("--- RB_StageIteratorVertexLitTexture( %s ) ---\n", shader->name));
  }
  if (!stage) {
    return;
  }
  // Colours come from the entity lighting whatever the stage's rgbGen says; its alphaGen and
  // texture modifiers are not applied either.
  RB_CalcDiffuseColor(tess.svars.colors[0]);
  GL_Cull(shader->cull);

  xglEnableClientState(GL_COLOR_ARRAY);
  xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
  xglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.svars.colors);
  // Each vertex holds two (s, t) pairs, 16 bytes in all, so this stride steps over the lightmap
  // pair.
  xglTexCoordPointer(2, GL_FLOAT, 16, tess.texCoords[0][0]);
  xglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
  LockArrays();

  R_BindAnimatedImage(&stage->bundle[0]);
  GL_State(stage->stateBits);
  R_DrawElements(tess.numIndexes, tess.indexes);

  if (DlightsApply(false)) {
    ProjectDlightTexture_scalar();
  }
  if (tess.fogNum && shader->fogPassMode != FOGPASS_NONE) {
    RB_FogPass();
  }
  UnlockArrays();
}

void RB_StageIteratorLightmappedMultitexture(void) {
  const shaderRecord_t *shader = tess.shader;
  const stageRecord_t *stage = tess.xstages[0];
  if (r_logFile->integer) {
    GLimp_LogComment(va("--- RB_StageIteratorLightmappedMultitexture( %s ) ---\n", shader->name));
  }
  if (!stage) {
    return;
  }
  GL_Cull(shader->cull);
  // Draws opaque with depth writes and ignores the stage's own state bits.
  GL_State(GLSTATE_DEPTHMASK_TRUE);
  xglVertexPointer(3, GL_FLOAT, 16, tess.xyz);
  xglEnableClientState(GL_COLOR_ARRAY);
  // Constant white leaves the product of texture and lightmap untinted.
  xglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.constantColor255);

  GL_SelectTexture(0);
  xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
  R_BindAnimatedImage(&stage->bundle[0]);
  xglTexCoordPointer(2, GL_FLOAT, 16, tess.texCoords[0][0]);

  GL_SelectTexture(1);
  xglEnable(GL_TEXTURE_2D);
  GL_TexEnv(r_lightmap->integer ? GL_REPLACE : GL_MODULATE);
  R_BindAnimatedImage(&stage->bundle[1]);
  xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
  // Starts at the first vertex's second pair, 8 bytes in, and uses the same 16-byte stride.
  xglTexCoordPointer(2, GL_FLOAT, 16, tess.texCoords[0][1]);

  // Locks only after the pointers of both units are set, since nothing changes between here and
  // the draw.
  LockArrays();
  R_DrawElements(tess.numIndexes, tess.indexes);

  // Unit 1 is shut down while still selected, because the light and fog passes use unit 0 alone.
  xglDisable(GL_TEXTURE_2D);
  xglDisableClientState(GL_TEXTURE_COORD_ARRAY);
  GL_SelectTexture(0);

  if (DlightsApply(false)) {
    ProjectDlightTexture_scalar();
  }
  if (tess.fogNum && shader->fogPassMode != FOGPASS_NONE) {
    RB_FogPass();
  }
  UnlockArrays();
}

// Each light of the batch is projected along z onto the dynamic-light image: (s, t) from the
// offset in x and y, brightness falling off in z, and only triangles not wholly outside drawn.
void ProjectDlightTexture_scalar(void) {
  if (!backEnd.refdef.num_dlights) {
    return;
  }
  float modulate = 0.0f;  // kept from the previous vertex for one that faces away
  const int numLights = backEnd.refdef.num_dlights < MAX_DLIGHTS ? backEnd.refdef.num_dlights : MAX_DLIGHTS;
  for (int l = 0; l < numLights; l++) {
    // Bit l of the batch mask says whether light l reaches it, so the loop limit and the mask
    // share the same light order.
    if (!(tess.dlightBits & (1 << l))) {
      continue;
    }
    const sceneLight_t *dl = &backEnd.refdef.dlights[l];
    const float radius = dl->radius;
    if (!(radius > 0)) {  // no extent: nothing to project
      continue;
    }
    const float scale = 1.0f / radius;
    vec3_t origin;
    // The transformed position is in the same space as tess.xyz, which lets the vertexes be
    // subtracted from it directly.
    VectorCopy(dl->transformed, origin);
    // Scaled to the byte range here, so that the falloff alone remains to be applied per vertex.
    float color[3] = {dl->color[0] * 255, dl->color[1] * 255, dl->color[2] * 255};
    if (r_greyscale->integer) {
      float l255 = (kLumR * dl->color[0] + kLumG * dl->color[1] + kLumB * dl->color[2]) * 255;
      color[0] = color[1] = color[2] = l255;
    } else if (r_greyscale->value != 0) {
      const float g = r_greyscale->value;
      float l255 = (kLumR * dl->color[0] + kLumG * dl->color[1] + kLumB * dl->color[2]) * 255;
      for (float &c : color) c = (1 - g) * c + g * l255;
    }

    for (int i = 0; i < tess.numVertexes; i++) {
      vec3_t dist;
      VectorSubtract(origin, tess.xyz[i], dist);
      backEnd.pc.c_dlightVertexes++;
      // The light's centre maps to the middle of the image. With a radius of 200, an offset of 50
      // gives 0.75 and an offset of 100 gives 1, so the image spans half the radius to each side.
      dlightTexCoords[i][0] = 0.5f + dist[0] * scale;
      dlightTexCoords[i][1] = 0.5f + dist[1] * scale;
      int clip = 0;
      if (!r_dlightBacks->integer && DotProduct(dist, tess.normal[i]) < 0) {
        // All six bits are set, so a vertex facing away never keeps a triangle by itself; the
        // other two corners decide.
        clip = 63;
      } else {
        const float s = dlightTexCoords[i][0], t = dlightTexCoords[i][1];
        if (s < 0) {
          clip |= 1;
        } else if (s > 1) {
          clip |= 2;
        }
        if (t < 0) {
          clip |= 4;
        } else if (t > 1) {
          clip |= 8;
        }
        if (dist[2] > radius) {
          clip |= 16;
          modulate = 0;
        } else if (dist[2] < -radius) {
          clip |= 32;
          modulate = 0;
        } else {
          const float z = std::fabs(dist[2]);
          // Full brightness up to half the radius, then linear down to zero. With a radius of 200,
          // z = 100 gives 1 and z = 150 gives 2 * 50 / 200 = 0.5.
          modulate = z < radius * 0.5f ? 1.0f : 2.0f * (radius - z) * scale;
        }
      }
      dlightClipBits[i] = static_cast<byte>(clip);
      // Clamped before the byte store: a module's light colour above 1 must not wrap.
      for (int k = 0; k < 3; k++) {
        dlightColors[i][k] = ClampByte(ri.ftol(color[k] * modulate));
      }
      dlightColors[i][3] = 255;
    }

    int kept = 0;
    for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
      const uint32_t a = tess.indexes[i], b = tess.indexes[i + 1], c = tess.indexes[i + 2];
      // Skips a triangle only when all three corners lie beyond the same side. Corners with bits 1
      // and 2 give 0 and are kept, since such a triangle may cross the light.
      if (dlightClipBits[a] & dlightClipBits[b] & dlightClipBits[c]) {
        continue;
      }
      dlightIndexes[kept++] = a;
      dlightIndexes[kept++] = b;
      dlightIndexes[kept++] = c;
    }
    // With nothing left to draw, the state changes are avoided as well.
    if (!kept) {
      continue;
    }
    xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
    xglTexCoordPointer(2, GL_FLOAT, 0, dlightTexCoords[0]);
    xglEnableClientState(GL_COLOR_ARRAY);
    xglColorPointer(4, GL_UNSIGNED_BYTE, 0, dlightColors);
    GL_Bind(tr.dlightImage);
    // An additive light adds its colour as it is; the other blend multiplies it by the colour
    // already drawn before adding, so dark surfaces brighten less. Equal depth limits both to the
    // pixels that the surface itself shows.
    GL_State(dl->additive ? GLSTATE_SRCBLEND_ONE | GLSTATE_DSTBLEND_ONE | GLSTATE_DEPTHFUNC_EQUAL
                          : GLSTATE_SRCBLEND_DST_COLOR | GLSTATE_DSTBLEND_ONE | GLSTATE_DEPTHFUNC_EQUAL);
    R_DrawElements(kept, dlightIndexes);
    backEnd.pc.c_totalIndexes += kept;
    backEnd.pc.c_dlightIndexes += kept;
  }
}

void RB_FogPass(void) {
  const fogVolume_t *fog = BatchFog();
  if (!fog) {
    return;
  }
  xglEnableClientState(GL_COLOR_ARRAY);
  xglColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.svars.colors);
  xglEnableClientState(GL_TEXTURE_COORD_ARRAY);
  xglTexCoordPointer(2, GL_FLOAT, 0, tess.svars.texcoords[0]);
  // Reuses the stage arrays and so destroys the last stage's colours and coordinates. This pass
  // must come after the stages are drawn.
  byte packed[4];
  std::memcpy(packed, &fog->colorInt, 4);
  FillColor(tess.svars.colors, packed);
  RB_CalcFogTexCoords(tess.svars.texcoords[0][0]);
  GL_Bind(tr.fogImage);
  const uint32_t blend = GLSTATE_SRCBLEND_SRC_ALPHA | GLSTATE_DSTBLEND_ONE_MINUS_SRC_ALPHA;
  // FOGPASS_EQUAL touches only pixels whose stored depth matches this surface; the other modes
  // keep the depth test that GL_State sets by default.
  GL_State(tess.shader->fogPassMode == FOGPASS_EQUAL ? blend | GLSTATE_DEPTHFUNC_EQUAL : blend);
  R_DrawElements(tess.numIndexes, tess.indexes);
}
