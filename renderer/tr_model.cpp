// The model registry (names to handles, loaders chosen by extension with fall-back to the other
// formats) and what the MD3, MDR and IXM kinds share when queued: level of detail, whole-model
// cull, fog volume, skin shaders, shadow surfaces; the tag and bounds queries; modellist.
#include <cmath>

#include "renderer/tr_local.h"
#include "renderer/tr_ixm.h"
#include "renderer/tr_mdr.h"

namespace {

// Keeps loaded models under integer handles and supplies the steps the animated kinds share when
// they are queued. RE_RegisterModel takes a record from R_AllocModel and offers it to the loaders
// in turn; later calls reach it through R_GetModelByHandle. R_ModelInit must run first, because
// unknown handles resolve to the record it creates. The queuing helpers work on the entity and
// tr.currentModel, and R_CheckModelFrames has to come before those that index frames with e.frame.
// The tag and bounds queries start from a handle instead and need no entity.
struct modelLoader_t {
  const char *ext;
  rhandle_t (*load)(const char *name, modelRecord_t *mod);
};

// Tried in this order when a name has no known extension or its file fails.
const modelLoader_t modelLoaders[] = {
    {"ixm", R_RegisterIXM},
    {"mdr", R_RegisterMDR},
    {"md3", R_RegisterMD3},
};
constexpr int numModelLoaders = sizeof(modelLoaders) / sizeof(modelLoaders[0]);

}  // namespace

void R_ModelInit(void) {
  // The count must be zero before the allocation so that the bad model lands at index 0.
  tr.numModels = 0;
  modelRecord_t *bad = R_AllocModel();
  bad->type = MODELKIND_BAD;
}

modelRecord_t *R_AllocModel(void) {
  // Record 0 counts towards the limit, which leaves 1023 handles for real models.
  if (tr.numModels == MAX_MOD_KNOWN) return nullptr;
  auto *mod = static_cast<modelRecord_t *>(ri.Hunk_Alloc(sizeof(modelRecord_t), REF_HUNK_PREF_LOW));
  // Stored before the count goes up, so a record's index equals its handle.
  mod->index = tr.numModels;
  tr.models[tr.numModels++] = mod;
  return mod;
}

modelRecord_t *R_GetModelByHandle(rhandle_t handle) {
  // Handle 0, negative handles and those past the end all give the bad model, so callers need no
  // null check after R_ModelInit.
  if (handle < 1 || handle >= tr.numModels) return tr.models[0];
  return tr.models[handle];
}

// Returns the existing handle for a known name. Otherwise it tries the loader named by the
// extension, then the remaining loaders in table order.
rhandle_t RE_RegisterModel(const char *name) {
  if (!name || !name[0]) {
    ri.Printf(REFPRINT_ALL, "RE_RegisterModel: NULL name\n");
    return 0;
  }
  // A name of MAX_QPATH - 1 characters is the longest that fits with its terminator.
  if (strlen(name) >= MAX_QPATH) {
    ri.Printf(REFPRINT_ALL, "Model name exceeds MAX_XPATH\n");
    return 0;
  }
  // A name that failed stays a bad model for the level: its files are not read again.
  for (rhandle_t h = 1; h < tr.numModels; h++) {
    const modelRecord_t *mod = tr.models[h];
    // The comparison is exact, so names that differ only in case get separate records.
    if (!strcmp(mod->name, name)) return mod->type == MODELKIND_BAD ? 0 : h;
  }
  modelRecord_t *mod = R_AllocModel();
  if (!mod) {
    ri.Printf(REFPRINT_WARNING, "RE_RegisterModel: R_AllocModel() failed for '%s'\n", name);
    return 0;
  }
  // The name is stored before any loader runs, so the search above also finds a failed attempt
  // next time.
  X_strncpyz(mod->name, name, sizeof(mod->name));
  // Loading creates shaders while queued commands may refer to shaders.
  R_IssuePendingRenderCommands();
  mod->type = MODELKIND_BAD;
  mod->numLods = 0;

  char base[MAX_QPATH];
  X_strncpyz(base, name, sizeof(base));
  const char *slash = strrchr(base, '/');
  // The dot is searched only after the last slash: in "models/v1.2/head" the directory's dot is
  // not taken for an extension.
  char *dot = strrchr(slash ? const_cast<char *>(slash) : base, '.');
  int triedLoader = -1;
  bool requestedFailed = false;
  if (dot) {
    for (int i = 0; i < numModelLoaders; i++) {
      if (X_stricmp(dot + 1, modelLoaders[i].ext)) continue;
      rhandle_t h = modelLoaders[i].load(name, mod);
      if (h) return h;
      // Remembered so the fall-back does not read the same file again. The extension is cut from
      // base here, so a failed "gun.md3" goes on to "gun.ixm" and "gun.mdr"; an unknown extension
      // stays, and "gun.foo" is tried as "gun.foo.ixm".
      triedLoader = i;
      requestedFailed = true;
      *dot = 0;
      break;
    }
  }
  for (int i = 0; i < numModelLoaders; i++) {
    if (i == triedLoader) continue;
    char altName[MAX_QPATH];
    Com_sprintf(altName, sizeof(altName), "%s.%s", base, modelLoaders[i].ext);
    rhandle_t h = modelLoaders[i].load(altName, mod);
    if (!h) continue;
    // Only a name whose own extension failed is reported; a name without one is expected to be
    // completed here.
    if (requestedFailed) {
      ri.Printf(REFPRINT_DEVELOPER, "WARNING: %s not present, using %s instead\n", name, altName);
    }
    return h;
  }
  return 0;
}

// --- queuing ---

bool R_IsPersonalModel(const sceneEntity_t *ent) {
  return (ent->e.renderfx & RENDERFLAG_THIRDPERSON) && !tr.viewParms.isPortal;
}

// Must run before the level of detail, cull and fog steps, which use the frame numbers without a
// check of their own.
void R_CheckModelFrames(sceneEntity_t *ent, int numFrames, const char *caller) {
  // The count test avoids a remainder by zero. With 10 frames, frame 13 wraps to 3.
  if ((ent->e.renderfx & RENDERFLAG_WRAPFRAMES) && numFrames > 0) {
    // The remainder keeps the sign: a negative frame still fails the check below.
    ent->e.frame %= numFrames;
    ent->e.oldframe %= numFrames;
  }
  // One bad frame resets both, so no blend runs between a valid frame and a replaced one.
  if (ent->e.frame < 0 || ent->e.frame >= numFrames || ent->e.oldframe < 0 || ent->e.oldframe >= numFrames) {
    ri.Printf(REFPRINT_DEVELOPER, "%s: no such frame %d to %d for '%s'\n", caller, ent->e.oldframe, ent->e.frame,
              tr.currentModel->name);
    ent->e.frame = 0;
    ent->e.oldframe = 0;
  }
}

namespace {

// The share of the view's height a sphere of that radius at location covers, up to 1; 0
// behind the view plane.
float ProjectRadius(float r, const vec3_t location) {
  const viewOrient_t &view = tr.viewParms.orientation;
  // Depth along the view's forward axis, not the straight distance to the point.
  float dist = DotProduct(view.axis[0], location) - DotProduct(view.axis[0], view.origin);
  if (dist <= 0) return 0;
  const float *P = tr.viewParms.projectionMatrix;
  r = fabsf(r);
  // Projects the point r above the view axis at depth dist: the numerator is its clip-space y, the
  // denominator its w. With P[5] = 1, P[11] = -1 and the other terms 0 this is r / dist, so radius
  // 32 at depth 128 gives 0.25.
  float pr = (r * P[5] - dist * P[9] + P[13]) / (r * P[7] - dist * P[11] + P[15]);
  return pr > 1.0f ? 1.0f : pr;
}

}  // namespace

// Picks a coarser level the smaller the model appears, then adds the r_lodbias offset.
int R_ComputeLOD(sceneEntity_t *ent) {
  const modelRecord_t *mod = tr.currentModel;
  int numLods = mod->numLods;
  int lod = 0;
  if (numLods >= 2) {
    const md3Frame_t *frame;
    // An MDR frame begins with the same bounds as an MD3 frame, so one pointer type serves both.
    if (mod->type == MODELKIND_MDR) {
      frame = MDR_Frame(static_cast<mdrHeader_t *>(mod->modelData), ent->e.frame);
    } else {
      const md3Header_t *h = mod->md3[0];
      frame = reinterpret_cast<const md3Frame_t *>(reinterpret_cast<const byte *>(h) + h->ofsFrames) + ent->e.frame;
    }
    float radius = RadiusFromBounds(frame->bounds[0], frame->bounds[1]);
    float projected = ProjectRadius(radius, ent->e.origin);
    // Stays 0, the most detailed level, when the model's origin is behind the view plane.
    float flod = 0;
    if (projected != 0) {
      float scale = r_lodscale->value > 20 ? 20 : r_lodscale->value;
      // With two levels and a scale of 4, a projected size of 0.125 gives 0.5 and so level 1; a
      // size of 0.5 gives -1, which the clamp below turns into level 0.
      flod = 1.0f - projected * scale;
    }
    lod = static_cast<int>(ri.ftol(flod * numLods));
    if (lod < 0) lod = 0;
    if (lod >= numLods) lod = numLods - 1;
  }
  lod += r_lodbias->integer;
  // The bias can leave the range either way and also reaches models with one level. The upper
  // limit comes first so that a model with no levels ends at 0, not -1.
  if (lod >= numLods) lod = numLods - 1;
  if (lod < 0) lod = 0;
  return lod;
}

// Tries the cheap sphere test first and falls back to the box when the spheres leave the answer
// open.
int R_CullModel(const md3Frame_t *frame, const md3Frame_t *oldFrame, const sceneEntity_t *ent) {
  // A scaled axis would need a scaled sphere: only the box is tested then.
  if (!ent->e.nonNormalizedAxes) {
    int sphereCull = R_CullLocalPointAndRadius(frame->localOrigin, frame->radius);
    bool decided = true;
    if (frame != oldFrame) {
      // With two different frames the spheres settle it only if both give the same result.
      decided = sphereCull == R_CullLocalPointAndRadius(oldFrame->localOrigin, oldFrame->radius);
    }
    if (decided) {
      if (sphereCull == CULLRESULT_OUT) {
        tr.pc.c_sphere_cull_md3_out++;
        return CULLRESULT_OUT;
      }
      if (sphereCull == CULLRESULT_IN) {
        tr.pc.c_sphere_cull_md3_in++;
        return CULLRESULT_IN;
      }
      // A sphere that crosses the frustum decides nothing; the tighter box below may still lie
      // fully inside or outside.
      tr.pc.c_sphere_cull_md3_clip++;
    }
  }
  vec3_t bounds[2];
  // Joins the boxes of both frames, so the test covers the old pose as well as the new one.
  for (int i = 0; i < 3; i++) {
    bounds[0][i] = frame->bounds[0][i] < oldFrame->bounds[0][i] ? frame->bounds[0][i] : oldFrame->bounds[0][i];
    bounds[1][i] = frame->bounds[1][i] > oldFrame->bounds[1][i] ? frame->bounds[1][i] : oldFrame->bounds[1][i];
  }
  switch (R_CullLocalBox(bounds)) {
    case CULLRESULT_IN:
      tr.pc.c_box_cull_md3_in++;
      return CULLRESULT_IN;
    case CULLRESULT_CLIP:
      tr.pc.c_box_cull_md3_clip++;
      return CULLRESULT_CLIP;
    default:
      tr.pc.c_box_cull_md3_out++;
      return CULLRESULT_OUT;
  }
}

int R_FogNumForSphere(const vec3_t centre, float radius) {
  if ((tr.refdef.rdflags & SCENEFLAG_NOWORLD) || !tr.world) return 0;
  // Volume 0 is skipped because 0 is the answer for no fog.
  for (int i = 1; i < tr.world->numfogs; i++) {
    const fogVolume_t *fog = &tr.world->fogs[i];
    int j;
    for (j = 0; j < 3; j++) {
      // Separation on one axis rules the volume out, and mere contact counts as separation: centre
      // 100 with radius 10 does not enter fog that begins at 110.
      if (centre[j] - radius >= fog->bounds[1][j] || centre[j] + radius <= fog->bounds[0][j]) break;
    }
    // j reaches 3 only if no axis separated the two boxes.
    if (j == 3) return i;
  }
  return 0;
}

int R_ComputeFogNum(md3Header_t *header, const sceneEntity_t *ent) {
  const md3Frame_t *frame =
      reinterpret_cast<const md3Frame_t *>(reinterpret_cast<const byte *>(header) + header->ofsFrames) + ent->e.frame;
  vec3_t centre;
  VectorAdd(ent->e.origin, frame->localOrigin, centre);  // the entity's axis is not applied
  return R_FogNumForSphere(centre, frame->radius);
}

// Returning null tells the caller to use the surface's own shader choice. skinOut is left
// untouched in that case, but is set when the surface name is not found in the skin.
shaderRecord_t *R_CustomSkinShader(const sceneEntity_t *ent, const char *surfaceName, const skin_t **skinOut) {
  if (ent->e.customSkin <= 0 || ent->e.customSkin >= tr.numSkins) return nullptr;
  const skin_t *skin = R_GetSkinByHandle(ent->e.customSkin);
  if (skinOut) *skinOut = skin;
  for (int j = 0; j < skin->numSurfaces; j++) {
    if (!strcmp(skin->surfaces[j].name, surfaceName)) return skin->surfaces[j].shader;
  }
  return tr.defaultShader;
}

void R_AddModelSurface(surfaceKind_t *surface, shaderRecord_t *shader, int fogNum, const sceneEntity_t *ent,
                       bool personal) {
  int renderfx = ent->e.renderfx;
  // Stencil shadows need an opaque shader outside fog and are not queued for a personal model.
  if (!personal && r_shadows->integer == 2 && fogNum == 0 &&
      !(renderfx & (RENDERFLAG_NOSHADOW | RENDERFLAG_DEPTHHACK)) && shader->sort == SORT_OPAQUE) {
    R_AddDrawSurf(surface, tr.stencilShadowShader, 0, 0);
  }
  // Unlike the stencil case, this one does not test personal, so a personal model still casts its
  // projected shadow.
  if (r_shadows->integer == 3 && fogNum == 0 && (renderfx & RENDERFLAG_SHADOWPLANE) && shader->sort == SORT_OPAQUE) {
    R_AddDrawSurf(surface, tr.projectionShadowShader, 0, 0);
  }
  if (!personal) R_AddDrawSurf(surface, shader, fogNum, 0);
}

// --- queries ---

namespace {

// The tag of that name in an MD3 level's frame (clamped into the frames), or null.
const md3Tag_t *R_GetTag(const md3Header_t *mod, int frame, const char *tagName) {
  // The upper clamp comes first, so a negative result is then raised to 0.
  if (frame >= mod->numFrames) frame = mod->numFrames - 1;
  if (frame < 0) frame = 0;
  // Tags are stored frame after frame, numTags in each: with 5 tags, frame 2 starts at tag 10.
  const md3Tag_t *tag = reinterpret_cast<const md3Tag_t *>(reinterpret_cast<const byte *>(mod) + mod->ofsTags) +
                        static_cast<int64_t>(frame) * mod->numTags;
  for (int i = 0; i < mod->numTags; i++, tag++) {
    if (!strcmp(tag->name, tagName)) return tag;
  }
  return nullptr;
}

int ClampFrame(int frame, int numFrames) {
  if (frame >= numFrames) frame = numFrames - 1;
  return frame < 0 ? 0 : frame;
}

}  // namespace

// Fetches the tag at both frames and blends them; returns 1 on success, or 0 with an identity axis
// and zero origin when either is missing.
int R_LerpTag(orientation_t *tag, rhandle_t handle, int startFrame, int endFrame, float frac, const char *tagName) {
  const modelRecord_t *model = R_GetModelByHandle(handle);
  const md3Tag_t *start = nullptr, *end = nullptr;
  // Room for R_GetAnimTag's results; an MD3 tag is instead read straight from the model's own
  // data.
  md3Tag_t startSpace, endSpace;
  if (model->md3[0]) {
    start = R_GetTag(model->md3[0], startFrame, tagName);
    end = R_GetTag(model->md3[0], endFrame, tagName);
  } else if (model->type == MODELKIND_MDR) {
    auto *mdr = static_cast<mdrHeader_t *>(model->modelData);
    start = R_GetAnimTag(mdr, ClampFrame(startFrame, mdr->numFrames), tagName, &startSpace);
    end = R_GetAnimTag(mdr, ClampFrame(endFrame, mdr->numFrames), tagName, &endSpace);
  } else if (model->type == MODELKIND_IXM) {
    // The IXM query does the whole job itself and receives the frames unclamped.
    return R_IXMLerpTag(tag, model->modelData, startFrame, endFrame, frac, tagName);
  }
  if (!start || !end) {
    AxisClear(tag->axis);
    VectorClear(tag->origin);
    return 0;
  }
  float frontLerp = frac, backLerp = 1.0f - frac;
  for (int i = 0; i < 3; i++) {
    // frac is the weight of the end frame: at 0.25, origins of 10 and 20 give 12.5.
    tag->origin[i] = start->origin[i] * backLerp + end->origin[i] * frontLerp;
    for (int j = 0; j < 3; j++) tag->axis[j][i] = start->axis[j][i] * backLerp + end->axis[j][i] * frontLerp;
  }
  // Blending shortens the axes: halfway between (1,0,0) and (0,1,0) lies (0.5,0.5,0), about 0.71
  // long. Only the lengths are restored.
  for (int j = 0; j < 3; j++) VectorNormalize(tag->axis[j]);
  return 1;
}

// Animated kinds report the box of frame 0, whatever frame an entity shows. A model without bounds
// gives two zero vectors.
void R_ModelBounds(rhandle_t handle, vec3_t mins, vec3_t maxs) {
  const modelRecord_t *model = R_GetModelByHandle(handle);
  const float *lo = nullptr, *hi = nullptr;
  if (model->type == MODELKIND_BRUSH && model->bmodel) {
    lo = model->bmodel->bounds[0];
    hi = model->bmodel->bounds[1];
  } else if (model->md3[0]) {
    const md3Header_t *h = model->md3[0];
    const auto *frame = reinterpret_cast<const md3Frame_t *>(reinterpret_cast<const byte *>(h) + h->ofsFrames);
    lo = frame->bounds[0];
    hi = frame->bounds[1];
  } else if (model->type == MODELKIND_MDR) {
    const mdrFrame_t *frame = MDR_Frame(static_cast<mdrHeader_t *>(model->modelData), 0);
    lo = frame->bounds[0];
    hi = frame->bounds[1];
  } else if (model->type == MODELKIND_IXM && model->modelData) {
    // Frame 0's box when the file has bounds.
    const float *bounds = static_cast<const ixmModelData_t *>(model->modelData)->bounds;
    if (bounds) {
      lo = bounds;
      hi = bounds + 3;
    }
  }
  // lo and hi are set together, so testing one is enough.
  if (!lo) {
    VectorClear(mins);
    VectorClear(maxs);
    return;
  }
  VectorCopy(lo, mins);
  VectorCopy(hi, maxs);
}

void R_Modellist_f(void) {
  int total = 0;
  for (int i = 1; i < tr.numModels; i++) {
    const modelRecord_t *mod = tr.models[i];
    int lods = 1;
    for (int j = 1; j < MD3_MAX_LODS; j++) {
      // A slot repeating the previous pointer is not a further level: slots A, A, B count as 2.
      if (mod->md3[j] && mod->md3[j] != mod->md3[j - 1]) lods++;
    }
    ri.Printf(REFPRINT_ALL, "%8i : (%i) %s\n", mod->dataSize, lods, mod->name);
    // Sums the sizes of the listed records, which leaves out record 0 but includes names that
    // failed to load.
    total += mod->dataSize;
  }
  ri.Printf(REFPRINT_ALL, "%8i : Total models\n", total);
}
