// The keywords of a shader definition: shader-wide keywords, stage blocks, texture modifiers,
// deforms, skies and the small readers they share. Parameters come from the keyword's own line.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/mathlib.h"
#include "renderer/tr_shader_local.h"

namespace {

// One row of the surfaceParm table. ParseShader ORs both words into the record, so a 0 adds
// nothing: "water" gives content flag 0x20 and no surface flag, "slick" the surface flag 0x2 and
// no content flag.
struct infoParm_t {
  const char *name;
  int contentFlags;
  int surfaceFlags;
};

// The surface parameters of "surfaceParm".
const infoParm_t infoParms[] = {
    {"water", 0x20, 0},         {"slime", 0x10, 0},          {"lava", 0x8, 0},
    {"playerclip", 0x10000, 0}, {"monsterclip", 0x20000, 0}, {"nodrop", static_cast<int>(0x80000000u), 0},
    {"nonsolid", 0, 0x4000},    {"origin", 0x1000000, 0},    {"trans", 0x20000000, 0},
    {"detail", 0x8000000, 0},   {"structural", 0x10000000, 0}, {"areaportal", 0x8000, 0},
    {"clusterportal", 0x100000, 0}, {"donotenter", 0x200000, 0}, {"fog", CONTENTFLAG_FOG, 0},
    {"sky", 0, 0x4},            {"lightfilter", 0, 0x8000},  {"alphashadow", 0, 0x10000},
    {"hint", 0, 0x100},         {"slick", 0, 0x2},           {"noimpact", 0, 0x10},
    {"nomarks", 0, 0x20},       {"ladder", 0, 0x8},          {"nodamage", 0, 0x1},
    {"metalsteps", 0, 0x1000},  {"flesh", 0, 0x40},          {"nosteps", 0, 0x2000},
    {"nodraw", 0, 0x80},        {"pointlight", 0, 0x800},    {"nolightmap", 0, 0x400},
    {"nodlight", 0, 0x20000},   {"dust", 0, 0x40000},
};
// Pins the table at 32 rows: adding or dropping a row fails the build until this number is changed
// with it.
static_assert(sizeof(infoParms) / sizeof(infoParms[0]) == 32);

// A script word and its value, shared by the blend, wave and sort tables. Values are ints, so
// ParseSort converts its row to a float.
struct nameValue_t {
  const char *name;
  int value;
};

// Source factors of a two-word blendfunc. A name found only in the destination table is unknown
// here: GL_SRC_COLOR as a source warns and becomes GL_ONE.
const nameValue_t srcBlendNames[] = {
    {"GL_ONE", GLSTATE_SRCBLEND_ONE},
    {"GL_ZERO", GLSTATE_SRCBLEND_ZERO},
    {"GL_DST_COLOR", GLSTATE_SRCBLEND_DST_COLOR},
    {"GL_ONE_MINUS_DST_COLOR", GLSTATE_SRCBLEND_ONE_MINUS_DST_COLOR},
    {"GL_SRC_ALPHA", GLSTATE_SRCBLEND_SRC_ALPHA},
    {"GL_ONE_MINUS_SRC_ALPHA", GLSTATE_SRCBLEND_ONE_MINUS_SRC_ALPHA},
    {"GL_DST_ALPHA", GLSTATE_SRCBLEND_DST_ALPHA},
    {"GL_ONE_MINUS_DST_ALPHA", GLSTATE_SRCBLEND_ONE_MINUS_DST_ALPHA},
    {"GL_SRC_ALPHA_SATURATE", GLSTATE_SRCBLEND_ALPHA_SATURATE},
};

// Destination factors. A name found in both tables needs its own value in each, because ParseStage
// ORs the source and destination choices into one state word.
const nameValue_t dstBlendNames[] = {
    {"GL_ONE", GLSTATE_DSTBLEND_ONE},
    {"GL_ZERO", GLSTATE_DSTBLEND_ZERO},
    {"GL_SRC_ALPHA", GLSTATE_DSTBLEND_SRC_ALPHA},
    {"GL_ONE_MINUS_SRC_ALPHA", GLSTATE_DSTBLEND_ONE_MINUS_SRC_ALPHA},
    {"GL_DST_ALPHA", GLSTATE_DSTBLEND_DST_ALPHA},
    {"GL_ONE_MINUS_DST_ALPHA", GLSTATE_DSTBLEND_ONE_MINUS_DST_ALPHA},
    {"GL_SRC_COLOR", GLSTATE_DSTBLEND_SRC_COLOR},
    {"GL_ONE_MINUS_SRC_COLOR", GLSTATE_DSTBLEND_ONE_MINUS_SRC_COLOR},
};

// WAVE_NONE has no row, so a parsed function is never none; NameToGenFunc turns an unknown name
// into a sine.
const nameValue_t genFuncNames[] = {
    {"sin", WAVE_SIN},           {"square", WAVE_SQUARE},
    {"triangle", WAVE_TRIANGLE}, {"sawtooth", WAVE_SAWTOOTH},
    {"inversesawtooth", WAVE_INVERSE_SAWTOOTH}, {"noise", WAVE_NOISE},
};

// Sort names; "seeThrough" and the rest compare ignoring case like every keyword.
const nameValue_t sortNames[] = {
    {"portal", 1}, {"sky", 2}, {"opaque", 3},    {"decal", 4},        {"seeThrough", 5},
    {"banner", 6}, {"additive", 10}, {"nearest", 16}, {"underwater", 8},
};

// Linear search ignoring case; the first match wins and null means no row. Taking the array by
// reference carries its length, so the tables need no end marker.
template <size_t N>
const nameValue_t *findName(const nameValue_t (&table)[N], const char *name) {
  for (const nameValue_t &row : table) {
    if (!X_stricmp(row.name, name)) return &row;
  }
  return nullptr;
}

// Read from the working record, so its name must be set before parsing starts or the warnings name
// the wrong shader.
const char *shaderName() { return s_work.shader.name; }

// The attribute lets the compiler check the arguments against a literal format, as for printf.
void warn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void warn(const char *fmt, ...) {
  char text[MAX_STRING_CHARS];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  // The finished text goes through "%s", so a percent sign that came from a script token is not
  // read as a format a second time. Text longer than the buffer has been cut by vsnprintf.
  ri.Printf(REFPRINT_WARNING, "%s", text);
}

// A colour byte from 255 x value; values outside 0..1 (and NaN) are held at the ends, since a
// float beyond a byte's range has no conversion.
byte colorByte(double value) {
  double scaled = 255.0 * value;
  // Written as "not greater" because every comparison with NaN is false: NaN ends here as 0, where
  // a test for <= 0 would let it through to the cast.
  if (!(scaled > 0)) return 0;
  if (scaled >= 255) return 255;
  // The cast drops the fraction: 0.5 gives 127.5 and so the byte 127.
  return static_cast<byte>(scaled);
}

// Token of the keyword's own line ("" when the line has no more).
const char *lineToken(const char **text) { return COM_ParseExt(text, false); }

// An unknown name gives 0, which adds no alpha test bits; the stage is kept and drawn without the
// test.
int NameToAFunc(const char *funcname) {
  if (!X_stricmp(funcname, "GT0")) return GLSTATE_ATEST_GT_0;
  if (!X_stricmp(funcname, "LT128")) return GLSTATE_ATEST_LT_HALF;
  if (!X_stricmp(funcname, "GE128")) return GLSTATE_ATEST_GE_HALF;
  warn("WARNING: invalid alphaFunc name '%s' in shader '%s'\n", funcname, shaderName());
  return 0;
}

// The warning text names GL_ONE whatever the fallback is, so each caller has to pass the GL_ONE
// value of its own table.
int NameToBlendMode(const nameValue_t *table, size_t rows, const char *name, int fallback) {
  for (size_t i = 0; i < rows; i++) {
    if (!X_stricmp(table[i].name, name)) return table[i].value;
  }
  warn("WARNING: unknown blend mode '%s' in shader '%s', substituting GL_ONE\n", name, shaderName());
  return fallback;
}

int NameToSrcBlendMode(const char *name) {
  return NameToBlendMode(srcBlendNames, sizeof(srcBlendNames) / sizeof(srcBlendNames[0]), name,
                         GLSTATE_SRCBLEND_ONE);
}

int NameToDstBlendMode(const char *name) {
  return NameToBlendMode(dstBlendNames, sizeof(dstBlendNames) / sizeof(dstBlendNames[0]), name,
                         GLSTATE_DSTBLEND_ONE);
}

}  // namespace

// An unknown name warns and counts as a sine, so the caller can go on reading the numbers that
// follow it.
int NameToGenFunc(const char *funcname) {
  if (const nameValue_t *row = findName(genFuncNames, funcname)) return row->value;
  warn("WARNING: invalid genfunc name '%s' in shader '%s'\n", funcname, shaderName());
  return WAVE_SIN;
}

// Each parenthesis must be a token of its own, as in "( 1 0.5 0 )". Elements are stored as they
// are read, so after a failure v holds the ones before the gap: "( 1 0.5" returns false with v[0]
// and v[1] set and v[2] untouched.
bool ParseVector(const char **text, int count, float *v) {
  const char *token = lineToken(text);
  if (strcmp(token, "(")) {
    warn("WARNING: missing parenthesis in shader '%s'\n", shaderName());
    return false;
  }
  for (int i = 0; i < count; i++) {
    token = lineToken(text);
    if (!token[0]) {
      warn("WARNING: missing vector element in shader '%s'\n", shaderName());
      return false;
    }
    v[i] = static_cast<float>(atof(token));
  }
  token = lineToken(text);
  if (strcmp(token, ")")) {
    warn("WARNING: missing parenthesis in shader '%s'\n", shaderName());
    return false;
  }
  return true;
}

// Function, base, amplitude, phase, frequency; the first missing one warns and the later ones
// keep their values.
void ParseWaveForm(const char **text, waveParms_t *wave) {
  const char *token = lineToken(text);
  if (!token[0]) {
    warn("WARNING: missing waveform parm in shader '%s'\n", shaderName());
    return;
  }
  wave->func = NameToGenFunc(token);
  // In script order. "sin 0.5 0.25" sets the function, base and amplitude, then warns and leaves
  // phase and frequency as they were.
  float *fields[] = {&wave->base, &wave->amplitude, &wave->phase, &wave->frequency};
  for (float *field : fields) {
    token = lineToken(text);
    if (!token[0]) {
      warn("WARNING: missing waveform parm in shader '%s'\n", shaderName());
      return;
    }
    *field = static_cast<float>(atof(token));
  }
}

// Takes a name or a number: "decal" gives 4, "9" gives SORT_BLEND, and "4.5" falls between two
// named ranks. A word that is neither reads as 0, which is SORT_BAD. With no parameter the sort
// stays as it was.
void ParseSort(const char **text) {
  const char *token = lineToken(text);
  if (!token[0]) {
    warn("WARNING: missing sort parameter in shader '%s'\n", shaderName());
    return;
  }
  const nameValue_t *row = findName(sortNames, token);
  s_work.shader.sort = row ? static_cast<float>(row->value) : static_cast<float>(atof(token));
}

namespace {

// Reads count numbers of the line into out; false (with the warning) at the first missing one.
bool readFloats(const char **text, float *const *out, int count, const char *missing) {
  // Numbers read before the gap stay written. The callers therefore set their kind last, so that a
  // half-read modifier or deform stays of kind none. The missing text is used as a format and must
  // hold exactly one %s.
  for (int i = 0; i < count; i++) {
    const char *token = lineToken(text);
    if (!token[0]) {
      warn(missing, shaderName());
      return false;
    }
    *out[i] = static_cast<float>(atof(token));
  }
  return true;
}

// One "tcMod" line, joined into text.
void ParseTexMod(const char *text, stageRecord_t *stage) {
  texBundle_t &bundle = stage->bundle[0];
  // Checked before the slot is taken: texMods points at a row of TR_MAX_TEXMODS records, and the
  // index below stays inside it because a drop error does not return here.
  if (bundle.texModCount >= TR_MAX_TEXMODS) {
    ri.Error(ERRLEVEL_DROP, "ERROR: too many tcMod stages in shader '%s'", shaderName());
  }
  // The count grows first: a modifier left of kind none ends the list where it is drawn.
  texModRecord_t *tmi = &bundle.texMods[bundle.texModCount];
  bundle.texModCount++;

  // Advances this function's own copy of the pointer, since the line was already taken from the
  // script by ParseStage.
  const char *token = lineToken(&text);
  if (!X_stricmp(token, "turb")) {
    // Unlike stretch, turb names no wave function: "turb 0 0.1 0 0.5" is base 0, amplitude 0.1,
    // phase 0 and frequency 0.5. The base is read apart from the rest just to give its own
    // warning.
    float *base[] = {&tmi->wave.base};
    if (!readFloats(&text, base, 1, "WARNING: missing tcMod turb parms in shader '%s'\n")) return;
    float *rest[] = {&tmi->wave.amplitude, &tmi->wave.phase, &tmi->wave.frequency};
    if (!readFloats(&text, rest, 3, "WARNING: missing tcMod turb in shader '%s'\n")) return;
    tmi->kind = TEXMOD_TURBULENT;
  } else if (!X_stricmp(token, "scale")) {
    float *st[] = {&tmi->scale[0], &tmi->scale[1]};
    if (!readFloats(&text, st, 2, "WARNING: missing scale parms in shader '%s'\n")) return;
    tmi->kind = TEXMOD_SCALE;
  } else if (!X_stricmp(token, "scroll")) {
    float *st[] = {&tmi->scroll[0], &tmi->scroll[1]};
    if (!readFloats(&text, st, 2, "WARNING: missing scale scroll parms in shader '%s'\n")) return;
    tmi->kind = TEXMOD_SCROLL;
  } else if (!X_stricmp(token, "stretch")) {
    const char *missing = "WARNING: missing stretch parms in shader '%s'\n";
    token = lineToken(&text);
    if (!token[0]) {
      warn(missing, shaderName());
      return;
    }
    // Stored before the numbers are read, but harmless if they fail, because the kind is not set
    // until all four are there.
    tmi->wave.func = NameToGenFunc(token);
    float *rest[] = {&tmi->wave.base, &tmi->wave.amplitude, &tmi->wave.phase, &tmi->wave.frequency};
    if (!readFloats(&text, rest, 4, missing)) return;
    tmi->kind = TEXMOD_STRETCH;
  } else if (!X_stricmp(token, "transform")) {
    // Script order is m00 m01 m10 m11 tx ty. "transform 1 0 0 1 0.5 0" keeps s and t and shifts s
    // by 0.5.
    float *m[] = {&tmi->matrix[0][0], &tmi->matrix[0][1], &tmi->matrix[1][0],
                  &tmi->matrix[1][1], &tmi->translate[0], &tmi->translate[1]};
    if (!readFloats(&text, m, 6, "WARNING: missing transform parms in shader '%s'\n")) return;
    tmi->kind = TEXMOD_TRANSFORM;
  } else if (!X_stricmp(token, "rotate")) {
    float *speed[] = {&tmi->rotateSpeed};
    if (!readFloats(&text, speed, 1, "WARNING: missing tcMod rotate parms in shader '%s'\n")) return;
    tmi->kind = TEXMOD_ROTATE;
  } else if (!X_stricmp(token, "entityTranslate")) {
    tmi->kind = TEXMOD_ENTITY_TRANSLATE;
  } else {
    // A warning is enough here: the stage and the shader go on parsing.
    warn("WARNING: unknown tcMod '%s' in shader '%s'\n", token, shaderName());
  }
}

// The image of an ordinary "map", "clampmap" or "animMap" name with the shader's mipmap
// choices; null after the warning.
image_t *findStageImage(const char *name, int extraFlags) {
  // The shader's choices are read at this moment, so nomipmaps and nopicmip affect the stages
  // below them in the script and not the images already found above.
  int flags = extraFlags;
  if (!s_work.shader.noMipMaps) flags |= IMGFLAG_MIPMAP;
  if (!s_work.shader.noPicMip) flags |= IMGFLAG_PICMIP;
  image_t *image = R_FindImageFile(name, 0, flags);
  if (!image) {
    warn("WARNING: R_FindImageFile could not find '%s' in shader '%s'\n", name, shaderName());
  }
  return image;
}

// Fills one stage up to its closing brace. Images and generators go straight into the record,
// while the state bits are gathered in locals and joined at the end, because keywords may come in
// any order. The stage must arrive zeroed: rgbGen 0 means "not chosen yet" and alphaGen 0 is
// identity. False fails the whole shader.
bool ParseStage(stageRecord_t *stage, const char **text) {
  int depthMaskBits = GLSTATE_DEPTHMASK_TRUE, blendSrcBits = 0, blendDstBits = 0, atestBits = 0, depthFuncBits = 0;
  // Remembers an explicit depthwrite, so that a blendfunc line does not turn depth writes off,
  // whichever of the two comes first.
  bool depthMaskExplicit = false;
  stage->active = 1;

  for (;;) {
    // Keywords may stand on a later line, hence true; their parameters are read with lineToken and
    // may not.
    const char *token = COM_ParseExt(text, true);
    if (!token[0]) {
      warn("WARNING: no matching '}' found\n");
      return false;
    }
    if (!strcmp(token, "}")) break;

    if (!X_stricmp(token, "map")) {
      token = lineToken(text);
      if (!token[0]) {
        warn("WARNING: missing parameter for 'map' keyword in shader '%s'\n", shaderName());
        return false;
      }
      if (!X_stricmp(token, "$whiteimage")) {
        stage->bundle[0].image[0] = tr.whiteImage;
        continue;
      }
      if (!X_stricmp(token, "$lightmap")) {
        stage->bundle[0].isLightmap = 1;
        // The LMINDEX_ values are negative and select no lightmap. They, and an index past the
        // loaded lightmaps, take the white image, which leaves colours unchanged when multiplied
        // in. The stage still counts as a lightmap stage.
        int lm = s_work.shader.lightmapIndex;
        stage->bundle[0].image[0] =
            (lm >= 0 && lm < tr.numLightmaps && tr.lightmaps) ? tr.lightmaps[lm] : tr.whiteImage;
        continue;
      }
      if (!(stage->bundle[0].image[0] = findStageImage(token, 0))) return false;
    } else if (!X_stricmp(token, "clampmap")) {
      token = lineToken(text);
      if (!token[0]) {
        warn("WARNING: missing parameter for 'clampmap' keyword in shader '%s'\n", shaderName());
        return false;
      }
      // Same path as "map" with edge clamping added, so the texture does not repeat outside 0..1.
      if (!(stage->bundle[0].image[0] = findStageImage(token, IMGFLAG_CLAMPTOEDGE))) return false;
    } else if (!X_stricmp(token, "animMap")) {
      token = lineToken(text);
      if (!token[0]) {
        warn("WARNING: missing parameter for 'animMap' keyword in shader '%s'\n", shaderName());
        return false;
      }
      // The first parameter is the rate in frames per second; the image names follow on the same
      // line.
      stage->bundle[0].animSpeed = static_cast<float>(atof(token));
      int total = 0;
      for (;;) {
        token = lineToken(text);
        if (!token[0]) break;
        // Names past the limit are counted but not loaded, so the warning can give the full
        // number: with 10 names, 8 images are kept, the warning says 10 and imageCount becomes 8.
        if (total < MAX_IMAGE_ANIMATIONS) {
          image_t *image = findStageImage(token, 0);
          if (!image) return false;
          stage->bundle[0].image[total] = image;
        }
        total++;
      }
      if (total > MAX_IMAGE_ANIMATIONS) {
        warn("WARNING: ignoring excess images for 'animMap' (found %d, max is %d) in shader '%s'\n", total,
             MAX_IMAGE_ANIMATIONS, shaderName());
      }
      stage->bundle[0].imageCount = total < MAX_IMAGE_ANIMATIONS ? total : MAX_IMAGE_ANIMATIONS;
    } else if (!X_stricmp(token, "videoMap")) {
      token = lineToken(text);
      if (!token[0]) {
        warn("WARNING: missing parameter for 'videoMap' keyword in shader '%s'\n", shaderName());
        return false;
      }
      int handle = ri.CIN_PlayCinematic(token, 0, 0, 256, 256, CINFLAG_LOOP | CINFLAG_SILENT | CINFLAG_SHADER);
      // The handle indexes the scratch images: one outside them is as good as none.
      if (handle < 0 || handle >= MAX_SCRATCH_IMAGES) {
        // A film that cannot be played does not fail the shader, unlike a missing image file; the
        // stage keeps the image it had.
        warn("WARNING: could not load '%s' for 'videoMap' keyword in shader '%s'\n", token, shaderName());
      } else {
        stage->bundle[0].videoHandle = handle;
        stage->bundle[0].isVideoMap = 1;
        // The scratch image with the handle's number stands for the film, which is why the handle
        // was checked against MAX_SCRATCH_IMAGES.
        stage->bundle[0].image[0] = tr.scratchImage[handle];
      }
    } else if (!X_stricmp(token, "alphaFunc")) {
      token = lineToken(text);
      if (!token[0]) {
        warn("WARNING: missing parameter for 'alphaFunc' keyword in shader '%s'\n", shaderName());
        return false;
      }
      atestBits = NameToAFunc(token);
    } else if (!X_stricmp(token, "depthfunc")) {
      token = lineToken(text);
      if (!token[0]) {
        warn("WARNING: missing parameter for 'depthfunc' keyword in shader '%s'\n", shaderName());
        return false;
      }
      if (!X_stricmp(token, "lequal")) {
        // Less-or-equal is the default and has no bits of its own, so naming it clears an earlier
        // "equal" in the same stage.
        depthFuncBits = 0;
      } else if (!X_stricmp(token, "equal")) {
        depthFuncBits = GLSTATE_DEPTHFUNC_EQUAL;
      } else {
        warn("WARNING: unknown depthfunc '%s' in shader '%s'\n", token, shaderName());
      }
    } else if (!X_stricmp(token, "detail")) {
      stage->isDetail = 1;
    } else if (!X_stricmp(token, "blendfunc")) {
      token = lineToken(text);
      if (!token[0]) {
        warn("WARNING: missing parm for blendFunc in shader '%s'\n", shaderName());
        // Leaves the blend bits as they were and also skips the depth mask step at the end of this
        // branch.
        continue;
      }
      if (!X_stricmp(token, "add")) {
        blendSrcBits = GLSTATE_SRCBLEND_ONE;
        blendDstBits = GLSTATE_DSTBLEND_ONE;
      } else if (!X_stricmp(token, "filter")) {
        // Multiplies the two colours: source x destination + destination x 0, so 0.5 drawn over
        // 0.8 gives 0.4.
        blendSrcBits = GLSTATE_SRCBLEND_DST_COLOR;
        blendDstBits = GLSTATE_DSTBLEND_ZERO;
      } else if (!X_stricmp(token, "blend")) {
        blendSrcBits = GLSTATE_SRCBLEND_SRC_ALPHA;
        blendDstBits = GLSTATE_DSTBLEND_ONE_MINUS_SRC_ALPHA;
      } else {
        blendSrcBits = NameToSrcBlendMode(token);
        token = lineToken(text);
        if (!token[0]) {
          warn("WARNING: missing parm for blendFunc in shader '%s'\n", shaderName());
          continue;
        }
        blendDstBits = NameToDstBlendMode(token);
      }
      // What lies behind a blended stage must stay visible, so it does not write depth unless the
      // script asked for it with depthwrite.
      if (!depthMaskExplicit) depthMaskBits = 0;
    } else if (!X_stricmp(token, "rgbGen")) {
      token = lineToken(text);
      if (!token[0]) {
        warn("WARNING: missing parameters for rgbGen in shader '%s'\n", shaderName());
        continue;
      }
      if (!X_stricmp(token, "wave")) {
        ParseWaveForm(text, &stage->rgbWave);
        // Set even when the waveform was incomplete; the values that were missing keep what the
        // record held.
        stage->rgbGen = RGBGEN_WAVEFORM;
      } else if (!X_stricmp(token, "const")) {
        vec3_t color = {0, 0, 0};
        ParseVector(text, 3, color);  // what could not be read counts as 0
        for (int i = 0; i < 3; i++) stage->constantColor[i] = colorByte(color[i]);
        stage->rgbGen = RGBGEN_CONST;
      } else if (!X_stricmp(token, "identity")) {
        stage->rgbGen = RGBGEN_IDENTITY;
      } else if (!X_stricmp(token, "identityLighting")) {
        stage->rgbGen = RGBGEN_IDENTITY_LIGHTING;
      } else if (!X_stricmp(token, "entity")) {
        stage->rgbGen = RGBGEN_ENTITY;
      } else if (!X_stricmp(token, "oneMinusEntity")) {
        stage->rgbGen = RGBGEN_ONE_MINUS_ENTITY;
      } else if (!X_stricmp(token, "vertex")) {
        stage->rgbGen = RGBGEN_VERTEX;
        // Vertex colours bring the vertex alpha along unless another alpha generator was chosen
        // above. Identity is also the starting value, so a written "alphaGen identity" above this
        // line is replaced too, while an alphaGen below it wins.
        if (stage->alphaGen == ALPHAGEN_IDENTITY) stage->alphaGen = ALPHAGEN_VERTEX;
      } else if (!X_stricmp(token, "exactVertex")) {
        stage->rgbGen = RGBGEN_EXACT_VERTEX;
      } else if (!X_stricmp(token, "lightingDiffuse")) {
        stage->rgbGen = RGBGEN_LIGHTING_DIFFUSE;
      } else if (!X_stricmp(token, "oneMinusVertex")) {
        stage->rgbGen = RGBGEN_ONE_MINUS_VERTEX;
      } else {
        warn("WARNING: unknown rgbGen parameter '%s' in shader '%s'\n", token, shaderName());
      }
    } else if (!X_stricmp(token, "alphaGen")) {
      token = lineToken(text);
      if (!token[0]) {
        warn("WARNING: missing parameters for alphaGen in shader '%s'\n", shaderName());
        continue;
      }
      if (!X_stricmp(token, "wave")) {
        ParseWaveForm(text, &stage->alphaWave);
        stage->alphaGen = ALPHAGEN_WAVEFORM;
      } else if (!X_stricmp(token, "const")) {
        // Shares constantColor with "rgbGen const", which writes the first three bytes, so one
        // stage can use both. A missing value reads as 0 and gives alpha 0.
        stage->constantColor[3] = colorByte(atof(lineToken(text)));
        stage->alphaGen = ALPHAGEN_CONST;
      } else if (!X_stricmp(token, "identity")) {
        stage->alphaGen = ALPHAGEN_IDENTITY;
      } else if (!X_stricmp(token, "entity")) {
        stage->alphaGen = ALPHAGEN_ENTITY;
      } else if (!X_stricmp(token, "oneMinusEntity")) {
        stage->alphaGen = ALPHAGEN_ONE_MINUS_ENTITY;
      } else if (!X_stricmp(token, "vertex")) {
        stage->alphaGen = ALPHAGEN_VERTEX;
      } else if (!X_stricmp(token, "lightingSpecular")) {
        stage->alphaGen = ALPHAGEN_LIGHTING_SPECULAR;
      } else if (!X_stricmp(token, "oneMinusVertex")) {
        stage->alphaGen = ALPHAGEN_ONE_MINUS_VERTEX;
      } else if (!X_stricmp(token, "portal")) {
        // The range belongs to the shader and not to the stage: if several stages use this
        // generator, the last one parsed decides it.
        stage->alphaGen = ALPHAGEN_PORTAL;
        token = lineToken(text);
        if (!token[0]) {
          s_work.shader.portalRange = 256;
          warn("WARNING: missing range parameter for alphaGen portal in shader '%s', defaulting to 256\n",
               shaderName());
        } else {
          // The range divides the distance when drawn: none, 0 or less (or NaN) takes 256 as well.
          float range = static_cast<float>(atof(token));
          s_work.shader.portalRange = range > 0 ? range : 256;
        }
      } else {
        warn("WARNING: unknown alphaGen parameter '%s' in shader '%s'\n", token, shaderName());
      }
    } else if (!X_stricmp(token, "texgen") || !X_stricmp(token, "tcGen")) {
      token = lineToken(text);
      if (!token[0]) {
        warn("WARNING: missing texgen parm in shader '%s'\n", shaderName());
        continue;
      }
      if (!X_stricmp(token, "environment")) {
        stage->bundle[0].texGen = TEXGEN_ENVIRONMENT_MAPPED;
      } else if (!X_stricmp(token, "lightmap")) {
        stage->bundle[0].texGen = TEXGEN_LIGHTMAP;
      } else if (!X_stricmp(token, "texture") || !X_stricmp(token, "base")) {
        stage->bundle[0].texGen = TEXGEN_TEXTURE;
      } else if (!X_stricmp(token, "vector")) {
        // Both vectors stand on the keyword's line. The results are not checked: a bad vector
        // warns, and the components that were not read keep their values.
        ParseVector(text, 3, stage->bundle[0].texGenVectors[0]);
        ParseVector(text, 3, stage->bundle[0].texGenVectors[1]);
        stage->bundle[0].texGen = TEXGEN_VECTOR;
      } else {
        warn("WARNING: unknown texgen parm in shader '%s'\n", shaderName());
      }
    } else if (!X_stricmp(token, "tcMod")) {
      // The whole line is taken before it is interpreted, so leftover words cannot be mistaken for
      // stage keywords. In "tcMod foo 1 2" only foo is warned about; a "1" left in the script
      // would fail the stage as an unknown keyword.
      char buffer[1024] = "";
      for (;;) {
        token = lineToken(text);
        if (!token[0]) break;
        X_strcat(buffer, sizeof(buffer), token);
        X_strcat(buffer, sizeof(buffer), " ");
      }
      ParseTexMod(buffer, stage);
    } else if (!X_stricmp(token, "depthwrite")) {
      depthMaskBits = GLSTATE_DEPTHMASK_TRUE;
      depthMaskExplicit = true;
    } else {
      // An unknown keyword fails the shader, while an unknown value after a known keyword in
      // general just warns.
      warn("WARNING: unknown parameter '%s' in shader '%s'\n", token, shaderName());
      return false;
    }
  }

  // Chosen after the loop because it depends on the blend, which may be written below everything
  // else. No blend, "add" and "blend" take identity lighting; "filter", whose source factor is
  // GL_DST_COLOR, takes plain identity.
  if (stage->rgbGen == RGBGEN_BAD) {
    if (blendSrcBits == 0 || blendSrcBits == GLSTATE_SRCBLEND_ONE || blendSrcBits == GLSTATE_SRCBLEND_SRC_ALPHA) {
      stage->rgbGen = RGBGEN_IDENTITY_LIGHTING;
    } else {
      stage->rgbGen = RGBGEN_IDENTITY;
    }
  }
  // Source x 1 + destination x 0 is the same as no blending, so the bits are dropped and the stage
  // writes depth like an opaque one.
  if (blendSrcBits == GLSTATE_SRCBLEND_ONE && blendDstBits == GLSTATE_DSTBLEND_ZERO) {
    blendSrcBits = blendDstBits = 0;
    depthMaskBits = GLSTATE_DEPTHMASK_TRUE;
  }
  // These two colour generators leave an alpha that can be kept, so no separate alpha step is
  // asked for. This has to follow the rgbGen default above, which may just have picked identity.
  if (stage->alphaGen == ALPHAGEN_IDENTITY &&
      (stage->rgbGen == RGBGEN_IDENTITY || stage->rgbGen == RGBGEN_LIGHTING_DIFFUSE)) {
    stage->alphaGen = ALPHAGEN_SKIP;
  }
  stage->stateBits = static_cast<uint32_t>(depthMaskBits | blendSrcBits | blendDstBits | atestBits | depthFuncBits);
  return true;
}

// Adds one deform to the working record. A line without a type returns before the count grows and
// uses up no slot.
void ParseDeform(const char **text) {
  shaderRecord_t &shader = s_work.shader;
  const char *token = lineToken(text);
  if (!token[0]) {
    warn("WARNING: missing deform parm in shader '%s'\n", shaderName());
    return;
  }
  if (shader.deformCount == MAX_SHADER_DEFORMS) {
    warn("WARNING: MAX_SHADER_DEFORMS in '%s'\n", shaderName());
    return;
  }
  deformRecord_t *ds = &shader.deforms[shader.deformCount];
  shader.deformCount++;  // even when the rest fails: the deform then stays of kind none

  const char *missing = "WARNING: missing deformVertexes parm in shader '%s'\n";
  if (!X_stricmp(token, "projectionShadow")) {
    ds->kind = DEFORMKIND_PROJECTIONSHADOW;
  } else if (!X_stricmp(token, "autosprite")) {
    ds->kind = DEFORMKIND_AUTOSPRITE;
  } else if (!X_stricmp(token, "autosprite2")) {
    ds->kind = DEFORMKIND_AUTOSPRITE2;
  } else if (!X_stricmpn(token, "text", 4)) {
    // The digit picks one of eight kinds: "text3" gives DEFORMKIND_TEXT0 + 3. Plain "text" has its
    // end mark at index 4, which gives -48, and so becomes 0; "text9" becomes 0 as well.
    int n = token[4] - '0';
    if (n < 0 || n > 7) n = 0;
    ds->kind = DEFORMKIND_TEXT0 + n;
  } else if (!X_stricmp(token, "bulge")) {
    float *parms[] = {&ds->bulgeWidth, &ds->bulgeHeight, &ds->bulgeSpeed};
    if (!readFloats(text, parms, 3, "WARNING: missing deformVertexes bulge parm in shader '%s'\n")) return;
    ds->kind = DEFORMKIND_BULGE;
  } else if (!X_stricmp(token, "wave")) {
    token = lineToken(text);
    if (!token[0]) {
      warn(missing, shaderName());
      return;
    }
    // The script gives a divisor and the record keeps its inverse: 50 becomes 0.02. A 0 cannot be
    // inverted and takes the spread 100.
    float div = static_cast<float>(atof(token));
    if (div != 0) {
      ds->spread = 1.0f / div;
    } else {
      ds->spread = 100.0f;
      warn("WARNING: illegal div value of 0 in deformVertexes command for shader '%s'\n", shaderName());
    }
    ParseWaveForm(text, &ds->wave);
    ds->kind = DEFORMKIND_WAVE;
  } else if (!X_stricmp(token, "normal")) {
    // Reuses the wave fields for its two numbers; the function, base and phase are not read.
    float *parms[] = {&ds->wave.amplitude, &ds->wave.frequency};
    if (!readFloats(text, parms, 2, missing)) return;
    ds->kind = DEFORMKIND_NORMAL;
  } else if (!X_stricmp(token, "move")) {
    // The direction comes first and the waveform follows on the same line. An incomplete direction
    // leaves the kind none, but an incomplete waveform just warns.
    float *parms[] = {&ds->moveVector[0], &ds->moveVector[1], &ds->moveVector[2]};
    if (!readFloats(text, parms, 3, missing)) return;
    ParseWaveForm(text, &ds->wave);
    ds->kind = DEFORMKIND_MOVE;
  } else {
    warn("WARNING: unknown deformVertexes subtype '%s' found in shader '%s'\n", token, shaderName());
  }
}

// The six faces of a sky box; a missing face is the default image.
void loadSkyBox(const char *base, image_t **box, int flags) {
  // The order must match the face order of the boxes in skyDef_t. With the base name "env/a" the
  // first file asked for is "env/a_rt.tga".
  static const char *const suf[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
  char name[MAX_TOKEN_CHARS];
  X_strncpyz(name, base, sizeof(name));  // the token buffer is the parser's
  for (int i = 0; i < 6; i++) {
    char path[MAX_QPATH];
    Com_sprintf(path, sizeof(path), "%s_%s.tga", name, suf[i]);
    box[i] = R_FindImageFile(path, 0, flags);
    if (!box[i]) box[i] = tr.defaultImage;
  }
}

// Takes an outer box, a cloud height and an inner box, as in "env/a 512 -", where "-" stands for
// no box. hasSky is set at the very end, so a line with a parameter missing does not make a sky,
// and a shader without stages then fails in ParseShader.
void ParseSkyParms(const char **text) {
  shaderRecord_t &shader = s_work.shader;
  const char *missing = "WARNING: 'skyParms' missing parameter in shader '%s'\n";
  const char *token = lineToken(text);
  if (!token[0]) {
    warn(missing, shaderName());
    return;
  }
  if (strcmp(token, "-")) {
    // The outer box clamps to the edge, which keeps filtering from mixing in the opposite border
    // and showing seams between faces; the inner box is loaded without it.
    loadSkyBox(token, shader.sky.outerBox, IMGFLAG_MIPMAP | IMGFLAG_PICMIP | IMGFLAG_CLAMPTOEDGE);
  }
  token = lineToken(text);
  if (!token[0]) {
    warn(missing, shaderName());
    return;
  }
  shader.sky.cloudHeight = static_cast<float>(atof(token));
  // A height of 0, and also "-" or any other word, which atof reads as 0, becomes 512. This has to
  // come before the texture coordinates are built from it.
  if (!shader.sky.cloudHeight) shader.sky.cloudHeight = 512;
  R_InitSkyTexCoords(shader.sky.cloudHeight);
  token = lineToken(text);
  if (!token[0]) {
    warn(missing, shaderName());
    return;
  }
  if (strcmp(token, "-")) {
    loadSkyBox(token, shader.sky.innerBox, IMGFLAG_MIPMAP | IMGFLAG_PICMIP);
  }
  shader.hasSky = 1;
}

// The map compiler's sun: colour, intensity, degrees and elevation.
void ParseSun(const char **text) {
  float v[6];
  // A missing number reads as 0, since an exhausted line gives an empty token.
  for (float &x : v) x = static_cast<float>(atof(lineToken(text)));
  vec3_t color = {v[0], v[1], v[2]};
  // Scaled to length 1 first, so the written colour sets the tint and the fourth number alone the
  // brightness: 1 1 1 with intensity 100 gives about 57.7 per channel.
  VectorNormalize(color);
  for (int i = 0; i < 3; i++) tr.sunLight[i] = color[i] * v[3];
  const float toRadians = (1.0f / 180.0f) * static_cast<float>(M_PI);
  float a = v[4] * toRadians, b = v[5] * toRadians;
  // Turns the two angles into a unit vector: degrees 90 with elevation 0 is (0, 1, 0), and
  // elevation 90 points straight up. The sun lives in tr and not in the shader, so the last one
  // parsed stays in force.
  tr.sunDirection[0] = cosf(a) * cosf(b);
  tr.sunDirection[1] = sinf(a) * cosf(b);
  tr.sunDirection[2] = sinf(b);
  // Drops further parameters, which the main loop would otherwise read as unknown keywords and
  // fail on.
  SkipRestOfLine(text);
}

// A bad colour clears ok and fails the shader; a missing depth just warns and leaves
// depthForOpaque as it was.
void ParseFogParms(const char **text, bool *ok) {
  shaderRecord_t &shader = s_work.shader;
  vec3_t &c = shader.fogParms.color;
  if (!ParseVector(text, 3, c)) {
    *ok = false;
    return;
  }
  // A whole number of 1 or more gives full grey, a fraction mixes. With 0.5, red (1, 0, 0) has
  // brightness 0.2126 and becomes about (0.606, 0.106, 0.106).
  if (r_greyscale->integer || r_greyscale->value) {
    float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    float g = r_greyscale->integer ? 1.0f : r_greyscale->value;
    for (int i = 0; i < 3; i++) c[i] = r_greyscale->integer ? l : c[i] * (1 - g) + l * g;
  }
  const char *token = lineToken(text);
  if (!token[0]) {
    warn("WARNING: missing parm for 'fogParms' keyword in shader '%s'\n", shaderName());
    return;
  }
  shader.fogParms.depthForOpaque = static_cast<float>(atof(token));
  SkipRestOfLine(text);
}

}  // namespace

// Reads one definition from "{" to its matching "}". The working record must already be reset and
// hold its name and lightmap index, which the warnings and "$lightmap" use. On false it may be
// partly filled, and fromScript is not set.
bool ParseShader(const char **text) {
  shaderRecord_t &shader = s_work.shader;
  const char *token = COM_ParseExt(text, true);
  if (strcmp(token, "{")) {
    warn("WARNING: expecting '{', found '%s' instead in shader '%s'\n", token, shaderName());
    return false;
  }

  // Counts the finished stages and is the index of the next, so stages fill the array without
  // gaps; a ninth block fails the shader.
  int s = 0;
  for (;;) {
    token = COM_ParseExt(text, true);
    if (!token[0]) {
      warn("WARNING: no concluding '}' in shader %s\n", shaderName());
      return false;
    }
    if (!strcmp(token, "}")) break;

    if (!strcmp(token, "{")) {
      if (s >= MAX_SHADER_STAGES) {
        warn("WARNING: too many stages in shader %s (max is %i)\n", shaderName(), MAX_SHADER_STAGES);
        return false;
      }
      if (!ParseStage(&s_work.stages[s], text)) return false;
      s_work.stages[s].active = 1;
      s++;
    } else if (!X_stricmpn(token, "xer", 3)) {
      SkipRestOfLine(text);
    } else if (!X_stricmp(token, "x3map_sun") || !X_stricmp(token, "x3map_sunExt")) {
      // Tested before the general "x3map" prefix further down, which would otherwise skip these
      // lines along with the other map compiler keywords.
      ParseSun(text);
    } else if (!X_stricmp(token, "deformVertexes")) {
      ParseDeform(text);
    } else if (!X_stricmp(token, "tesssize")) {
      SkipRestOfLine(text);
    } else if (!X_stricmp(token, "clampTime")) {
      token = lineToken(text);
      if (token[0]) shader.clampTime = atof(token);
    } else if (!X_stricmpn(token, "x3map", 5)) {
      SkipRestOfLine(text);
    } else if (!X_stricmp(token, "surfaceParm")) {
      token = lineToken(text);
      // Flags add up over several surfaceParm lines. A name that is not in the table, or a missing
      // one, changes nothing and gives no warning.
      for (const infoParm_t &parm : infoParms) {
        if (!X_stricmp(token, parm.name)) {
          shader.surfaceFlags |= parm.surfaceFlags;
          shader.contentFlags |= parm.contentFlags;
          break;
        }
      }
    } else if (!X_stricmp(token, "nomipmaps")) {
      shader.noMipMaps = 1;
      // An image without mipmaps is also kept at full size, so this keyword includes nopicmip.
      shader.noPicMip = 1;
    } else if (!X_stricmp(token, "nopicmip")) {
      shader.noPicMip = 1;
    } else if (!X_stricmp(token, "polygonOffset")) {
      shader.polygonOffset = 1;
    } else if (!X_stricmp(token, "entityMergable")) {
      shader.entityMergable = 1;
    } else if (!X_stricmp(token, "fogParms")) {
      bool ok = true;
      ParseFogParms(text, &ok);
      if (!ok) return false;
    } else if (!X_stricmp(token, "portal")) {
      // Same effect as "sort portal"; if both this and a sort line are present, the later one
      // counts.
      shader.sort = SORT_PORTAL;
    } else if (!X_stricmp(token, "skyparms")) {
      ParseSkyParms(text);
    } else if (!X_stricmp(token, "light")) {
      // The value is not used, but it has to be read, or the loop would take it for a keyword and
      // fail the shader.
      lineToken(text);
    } else if (!X_stricmp(token, "cull")) {
      token = lineToken(text);
      if (!token[0]) {
        warn("WARNING: missing cull parms in shader '%s'\n", shaderName());
      } else if (!X_stricmp(token, "none") || !X_stricmp(token, "twosided") || !X_stricmp(token, "disable")) {
        shader.cull = CULLFACE_NONE;
      } else if (!X_stricmp(token, "back") || !X_stricmp(token, "backside") || !X_stricmp(token, "backsided")) {
        shader.cull = CULLFACE_BACK;
      } else {
        // The cull mode stays as it was. "front" is not among the accepted words, so "cull front"
        // ends here too.
        warn("WARNING: invalid cull parm '%s' in shader '%s'\n", token, shaderName());
      }
    } else if (!X_stricmp(token, "sort")) {
      ParseSort(text);
    } else {
      warn("WARNING: unknown general shader parameter '%s' in '%s'\n", token, shaderName());
      return false;
    }
  }

  // A definition without stages draws nothing and so fails, except for a sky, which has its boxes,
  // and a fog volume, which is described by its fog parameters.
  if (s == 0 && !shader.hasSky && !(shader.contentFlags & CONTENTFLAG_FOG)) return false;
  shader.fromScript = 1;
  return true;
}
