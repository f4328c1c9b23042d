// Map loading, first half: the header and lump bounds, shaders, lightmaps, planes, fog volumes
// and the drawable surfaces; then the patch passes and the tree steps of tr_bsp_tree.cpp.
// Maps are downloaded data: every count, run and index is checked before use.
#include <cmath>
#include <cstdio>
#include <cstdarg>

#include "renderer/tr_bsp_local.h"
#include "renderer/tr_curve.h"

// Builds s_worldData on the hunk from a map file in memory and hands it out as tr.world only when
// everything has loaded. RE_LoadWorldMap checks the header, notes each lump's place in s_bspLoad
// and runs the loaders in a fixed order: fogs read the planes, and surfaces need the shaders and
// the fog count. Patch grids live outside the hunk until all surfaces are read and stitched, then
// move there. A failure goes through the host's Error, and the LoadGuard in RE_LoadWorldMap
// releases the file and the remaining grids.
worldMap_t s_worldData;
// State of one load, zeroed at its start. The lump pointers lead into the file buffer and are dead
// once that is freed.
bspLoad_t s_bspLoad;

// Shared by all nodraw patches: a surface kind with no geometry behind it.
static surfaceKind_t skipData = SURFKIND_SKIP;

// Each value is the lump's position in the header's table, so the order is part of the file
// format.
enum {
  LUMP_ENTITIES, LUMP_SHADERS, LUMP_PLANES, LUMP_NODES, LUMP_LEAFS, LUMP_LEAFSURFACES, LUMP_LEAFBRUSHES,
  LUMP_MODELS, LUMP_BRUSHES, LUMP_BRUSHSIDES, LUMP_DRAWVERTS, LUMP_DRAWINDEXES, LUMP_FOGS, LUMP_SURFACES,
  LUMP_LIGHTMAPS, LUMP_LIGHTGRID, LUMP_VISIBILITY
};

#define SURFACE_RECORD 104
// 64 bytes of shader name, then the brush number and the visible side, 4 bytes each.
#define FOG_RECORD 72

void R_BspError(const char *fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  ri.Error(ERRLEVEL_DROP, "LoadMap: %s in %s", text, s_worldData.name);
  abort();  // the host's Error never returns
}

// A lump must hold whole records: 48 bytes of 16-byte planes give 3, while 50 bytes are a drop
// error.
int R_BspRecords(int lump, int recordSize) {
  if (s_bspLoad.lumps[lump].length % recordSize) {
    ri.Error(ERRLEVEL_DROP, "LoadMap: funny lump size in %s", s_worldData.name);
  }
  return s_bspLoad.lumps[lump].length / recordSize;
}

// Callers multiply file counts in 64 bits, and the result is narrowed to int only after this test,
// so a huge count cannot wrap into a small block.
void *R_BspHunk(int64_t bytes) {
  if (bytes < 0 || bytes > 0x7fffffff - 64) R_BspError("%lld bytes do not fit the hunk", static_cast<long long>(bytes));
  return ri.Hunk_Alloc(static_cast<int>(bytes), REF_HUNK_PREF_LOW);
}

static int ColorShift(void) {
  // With r_mapOverBrightBits at 2 and overbrightBits at 1 the shift is 1, which doubles the map's
  // light.
  int shift = r_mapOverBrightBits->integer - tr.overbrightBits;
  return shift > 0 ? shift : 0;  // a map darker than the display's overbright is not darkened
}

// Brightens a colour and, if a channel passes 255, scales all three by the largest so that the hue
// stays. With a shift of 2, (100, 50, 25) becomes (400, 200, 100) and then (255, 127, 63).
void R_ColorShiftLightingBytes(const byte in[3], byte out[3]) {
  int shift = ColorShift();
  int r = in[0] << shift, g = in[1] << shift, b = in[2] << shift;
  // The OR passes 255 exactly when one of the channels does, since only then is a bit above the
  // low eight set.
  if ((r | g | b) > 255) {
    int max = r > g ? r : g;
    max = max > b ? max : b;
    r = r * 255 / max;
    g = g * 255 / max;
    b = b * 255 / max;
  }
  out[0] = static_cast<byte>(r);
  out[1] = static_cast<byte>(g);
  out[2] = static_cast<byte>(b);
}

// A name field of the file: it must end within its bytes.
static void CheckName(const char *name, int size, const char *what) {
  if (!memchr(name, '\0', static_cast<size_t>(size))) R_BspError("%s name without an end", what);
}

static shaderRecord_t *ShaderForShaderNum(int shaderNum, int lightmapIndex) {
  if (shaderNum < 0 || shaderNum >= s_worldData.numShaders) {
    ri.Error(ERRLEVEL_DROP, "ShaderForShaderNum: bad num %i", shaderNum);
  }
  if (r_vertexLight->integer) lightmapIndex = LMINDEX_VERTEX;
  // Tested last, so r_fullbright wins over r_vertexLight.
  if (r_fullbright->integer) lightmapIndex = LMINDEX_WHITE;
  shaderRecord_t *sh = R_FindShader(s_worldData.shaders[shaderNum].name, lightmapIndex, 1);
  // A shader marked as defaulted is replaced by the one shared default shader.
  return sh->defaulted ? tr.defaultShader : sh;
}

static shaderRecord_t *SingleShader(shaderRecord_t *sh) {
  // Sky shaders keep their own look even under r_singleShader.
  return r_singleShader->integer && !sh->hasSky ? tr.defaultShader : sh;
}

// ---------------------------------------------------------------------------------------------

static void LoadShaders(void) {
  // The struct's size also serves as the record size in the file, so worldShader_t must keep the
  // file's layout: a 64-byte name and two integers.
  int count = R_BspRecords(LUMP_SHADERS, sizeof(worldShader_t));
  auto *out = static_cast<worldShader_t *>(R_BspHunk(static_cast<int64_t>(count) * sizeof(worldShader_t)));
  const byte *in = s_bspLoad.lumps[LUMP_SHADERS].data;
  for (int i = 0; i < count; i++, in += sizeof(worldShader_t)) {
    memcpy(out[i].name, in, MAX_QPATH);
    CheckName(out[i].name, MAX_QPATH, "shader");
    out[i].surfaceFlags = R_BspInt(in + 64);
    out[i].contentFlags = R_BspInt(in + 68);
  }
  s_worldData.numShaders = count;
  s_worldData.shaders = out;
}

// Brightness shown as a colour for r_lightmap 2; returns the intensity counted (0..1).
static float LightmapIntensityColor(const byte rgb[3], byte out[4]) {
  // The weights add up to 1.078, so a bright grey can pass 255: 240 gives about 258.7 and takes
  // the fixed purple below.
  float intensity = 0.33f * rgb[0] + 0.685f * rgb[1] + 0.063f * rgb[2];
  out[3] = 255;
  if (intensity > 255) {
    out[0] = 127;
    out[1] = 0;
    out[2] = 127;
    return 1.0f;
  }
  intensity /= 255;
  // Intensity becomes a hue from red over green and blue to purple, at half brightness. Grey 100
  // gives 107.8 / 255, so h is about 2.11, the sector is 2, and the colour is (0, 127, 14).
  float h = intensity * 5, v = 0.5f;
  int sector = static_cast<int>(floorf(h));
  float f = h - sector, q = 0.5f * (1 - f), t = 0.5f * f;
  float c[3];
  switch (sector) {
    case 0: c[0] = v; c[1] = t; c[2] = 0; break;
    case 1: c[0] = q; c[1] = v; c[2] = 0; break;
    case 2: c[0] = 0; c[1] = v; c[2] = t; break;
    case 3: c[0] = 0; c[1] = q; c[2] = v; break;
    case 4: c[0] = t; c[1] = 0; c[2] = v; break;
    case 5: c[0] = v; c[1] = 0; c[2] = q; break;
    default: c[0] = c[1] = c[2] = 0; break;
  }
  for (int i = 0; i < 3; i++) out[i] = static_cast<byte>(c[i] * 255);
  return intensity;
}

static void LoadLightmaps(void) {
  const bspLump_t &lump = s_bspLoad.lumps[LUMP_LIGHTMAPS];
  if (lump.length == 0) return;
  R_IssuePendingRenderCommands();
  // Bytes after the last whole lightmap are ignored by this division.
  int inFile = lump.length / LIGHTMAP_BYTES;
  tr.numLightmaps = inFile == 1 ? 2 : inFile;  // a lone lightmap gets a black second
  if (r_vertexLight->integer) return;
  tr.lightmaps = static_cast<image_t **>(R_BspHunk(static_cast<int64_t>(tr.numLightmaps) * sizeof(image_t *)));
  static byte image[LIGHTMAP_SIZE * LIGHTMAP_SIZE * 4];
  float maxIntensity = 0;
  for (int i = 0; i < tr.numLightmaps; i++) {
    if (i < inFile) {
      const byte *src = lump.data + static_cast<int64_t>(i) * LIGHTMAP_BYTES;
      for (int j = 0; j < LIGHTMAP_SIZE * LIGHTMAP_SIZE; j++) {
        if (r_lightmap->integer == 2) {
          // This view is made from the raw file bytes, without the overbright shift.
          float intensity = LightmapIntensityColor(src + j * 3, image + j * 4);
          if (intensity > maxIntensity) maxIntensity = intensity;
        } else {
          R_ColorShiftLightingBytes(src + j * 3, image + j * 4);
          image[j * 4 + 3] = 255;
        }
      }
    } else {
      for (int j = 0; j < LIGHTMAP_SIZE * LIGHTMAP_SIZE; j++) {
        image[j * 4] = image[j * 4 + 1] = image[j * 4 + 2] = 0;
        image[j * 4 + 3] = 255;
      }
    }
    tr.lightmaps[i] = R_CreateImage(va("*lightmap%d", i), image, LIGHTMAP_SIZE, LIGHTMAP_SIZE, 0,
                                    IMGFLAG_NO_COMPRESSION | IMGFLAG_NOLIGHTSCALE | IMGFLAG_CLAMPTOEDGE, 0);
  }
  if (r_lightmap->integer == 2) {
    ri.Printf(REFPRINT_ALL, "Brightest lightmap value: %d\n", static_cast<int>(maxIntensity * 255));
  }
}

static void SetPlaneType(plane_t *plane) {
  // The match is exact and only for the positive direction: (1, 0, 0) is type 0, but (-1, 0, 0)
  // counts as non-axial.
  plane->type = plane->normal[0] == 1.0f   ? 0
                : plane->normal[1] == 1.0f ? 1
                : plane->normal[2] == 1.0f ? 2
                                           : PLANE_NON_AXIAL;
  SetPlaneSignbits(plane);
}

static void LoadPlanes(void) {
  int count = R_BspRecords(LUMP_PLANES, 16);
  auto *out = static_cast<plane_t *>(R_BspHunk(static_cast<int64_t>(count) * sizeof(plane_t)));
  const byte *in = s_bspLoad.lumps[LUMP_PLANES].data;
  for (int i = 0; i < count; i++, in += 16) {
    // A plane record is 16 bytes: three floats of normal, then the distance.
    for (int j = 0; j < 3; j++) out[i].normal[j] = R_BspFloat(in + 4 * j);
    out[i].dist = R_BspFloat(in + 12);
    SetPlaneType(&out[i]);
  }
  s_worldData.numplanes = count;
  s_worldData.planes = out;
}

// A brush side's plane, with both indexes checked.
static const plane_t *SidePlane(int64_t side, int numSides) {
  // The side number comes in as 64 bits, so a first side plus an offset from the file cannot wrap
  // before it is tested.
  if (side < 0 || side >= numSides) R_BspError("fog side %lld outside the side lump", static_cast<long long>(side));
  // Brush side records are 8 bytes long and begin with the plane number.
  int plane = R_BspInt(s_bspLoad.lumps[LUMP_BRUSHSIDES].data + side * 8);
  if (plane < 0 || plane >= s_worldData.numplanes) R_BspError("fog side plane %i out of range", plane);
  return &s_worldData.planes[plane];
}

static void LoadFogs(void) {
  int count = R_BspRecords(LUMP_FOGS, FOG_RECORD);
  // Slot 0 stands for no fog, so fog i of the file is stored at i + 1, and LoadSurfaces adds the
  // same 1 to its fog numbers.
  s_worldData.numfogs = count + 1;
  s_worldData.fogs = static_cast<fogVolume_t *>(R_BspHunk(static_cast<int64_t>(count + 1) * sizeof(fogVolume_t)));
  // Without fogs the brush and brush side lumps are not looked at here.
  if (count == 0) return;
  int numBrushes = R_BspRecords(LUMP_BRUSHES, 12);
  int numSides = R_BspRecords(LUMP_BRUSHSIDES, 8);
  const byte *in = s_bspLoad.lumps[LUMP_FOGS].data;
  for (int i = 0; i < count; i++, in += FOG_RECORD) {
    fogVolume_t *out = &s_worldData.fogs[i + 1];
    char name[MAX_QPATH];
    memcpy(name, in, MAX_QPATH);
    CheckName(name, MAX_QPATH, "fog shader");
    uint32_t brush = static_cast<uint32_t>(R_BspInt(in + 64));
    int visibleSide = R_BspInt(in + 68);
    out->originalBrushNumber = static_cast<int32_t>(brush);
    // The number is compared unsigned, so -1 turns into a huge value and fails the same test as
    // one that is too large.
    if (brush >= static_cast<uint32_t>(numBrushes)) ri.Error(ERRLEVEL_DROP, "fog brushNumber out of range");
    uint32_t firstSide = static_cast<uint32_t>(R_BspInt(s_bspLoad.lumps[LUMP_BRUSHES].data + brush * 12));
    // Six sides must follow firstSide. Testing numSides < 6 first keeps the subtraction from going
    // negative and wrapping in the cast.
    if (numSides < 6 || firstSide > static_cast<uint32_t>(numSides - 6)) {
      ri.Error(ERRLEVEL_DROP, "fog brush sideNumber out of range");
    }
    // The first six sides are taken as the box in the order -x, +x, -y, +y, -z, +z. A lower side
    // faces the negative way: normal (-1, 0, 0) with distance 64 is the plane x = -64, hence the
    // minus sign.
    for (int axis = 0; axis < 3; axis++) {
      out->bounds[0][axis] = -SidePlane(firstSide + axis * 2, numSides)->dist;
      out->bounds[1][axis] = SidePlane(firstSide + axis * 2 + 1, numSides)->dist;
    }
    shaderRecord_t *sh = R_FindShader(name, LMINDEX_NONE, 1);
    out->parms = sh->fogParms;
    out->colorInt = ColorBytes4(sh->fogParms.color[0] * tr.identityLight, sh->fogParms.color[1] * tr.identityLight,
                                sh->fogParms.color[2] * tr.identityLight, 1.0f);
    // A depth below 1 is raised to 1, which keeps the division valid; a depth of 500 gives a scale
    // of 1 / 4000.
    float depth = sh->fogParms.depthForOpaque < 1 ? 1 : sh->fogParms.depthForOpaque;
    out->tcScale = 1.0f / (depth * 8);
    // A visible side of -1 marks a fog without a surface; any other negative number is an error.
    if (visibleSide == -1) {
      out->hasSurface = 0;
    } else {
      if (visibleSide < 0) R_BspError("fog visible side %i", visibleSide);
      const plane_t *p = SidePlane(static_cast<int64_t>(firstSide) + visibleSide, numSides);
      out->hasSurface = 1;
      // Normal and distance are negated together, which gives the same plane facing the other way.
      for (int j = 0; j < 3; j++) out->surface[j] = -p->normal[j];
      out->surface[3] = -p->dist;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Surfaces

struct surfaceRecord_t {
  int32_t shaderNum, fogNum, surfaceType, firstVert, numVerts, firstIndex, numIndexes, lightmapNum;
  vec3_t lightmapOrigin;
  vec3_t lightmapVecs[3];
  int32_t patchWidth, patchHeight;
};

// Fields are read by their byte offsets in the 104-byte record; bytes 32 to 47 are not used.
static surfaceRecord_t ReadSurfaceRecord(const byte *in) {
  surfaceRecord_t r;
  r.shaderNum = R_BspInt(in);
  r.fogNum = R_BspInt(in + 4);
  r.surfaceType = R_BspInt(in + 8);
  r.firstVert = R_BspInt(in + 12);
  r.numVerts = R_BspInt(in + 16);
  r.firstIndex = R_BspInt(in + 20);
  r.numIndexes = R_BspInt(in + 24);
  r.lightmapNum = R_BspInt(in + 28);
  for (int j = 0; j < 3; j++) r.lightmapOrigin[j] = R_BspFloat(in + 48 + 4 * j);
  for (int k = 0; k < 3; k++) {
    for (int j = 0; j < 3; j++) r.lightmapVecs[k][j] = R_BspFloat(in + 60 + 12 * k + 4 * j);
  }
  r.patchWidth = R_BspInt(in + 96);
  r.patchHeight = R_BspInt(in + 100);
  return r;
}

// The vertex and index lumps with their record counts, for bounds tests, and the tallies for the
// closing report.
struct surfaceLoad_t {
  const byte *verts;
  int numVerts;
  const byte *indexes;
  int numIndexes;
  int faces, patches, trisurfs, flares;
};

// A vertex takes 44 bytes in the file. Its colour gets the same overbright shift as the lightmaps,
// while alpha is copied unchanged.
static void ReadVertex(const byte *in, worldVertex_t *out) {
  for (int j = 0; j < 3; j++) out->xyz[j] = R_BspFloat(in + 4 * j);
  for (int j = 0; j < 2; j++) {
    out->st[j] = R_BspFloat(in + 12 + 4 * j);
    out->lightmap[j] = R_BspFloat(in + 20 + 4 * j);
  }
  for (int j = 0; j < 3; j++) out->normal[j] = R_BspFloat(in + 28 + 4 * j);
  R_ColorShiftLightingBytes(in + 40, out->color);
  out->color[3] = in[43];
}

// Vertex and index runs of a record inside their lumps (64-bit sums).
static void CheckRuns(const surfaceRecord_t &r, const surfaceLoad_t &sl, int surfaceNum) {
  // A start and count of 2000000000 each would wrap in 32 bits and could pass. A run that ends
  // exactly at the end of the lump is allowed.
  if (r.firstVert < 0 || r.numVerts < 0 || static_cast<int64_t>(r.firstVert) + r.numVerts > sl.numVerts) {
    R_BspError("surface %i vertexes outside the vertex lump", surfaceNum);
  }
  if (r.firstIndex < 0 || r.numIndexes < 0 || static_cast<int64_t>(r.firstIndex) + r.numIndexes > sl.numIndexes) {
    R_BspError("surface %i indexes outside the index lump", surfaceNum);
  }
}

static void ParseFace(const surfaceRecord_t &r, worldSurface_t *surf, const surfaceLoad_t &sl, int surfaceNum) {
  CheckRuns(r, sl, surfaceNum);
  surf->shader = SingleShader(ShaderForShaderNum(r.shaderNum, r.lightmapNum));
  int numPoints = r.numVerts;
  // A face with too many points is cut to the limit and shown with the default shader.
  if (numPoints > MAX_FACE_POINTS) {
    ri.Printf(REFPRINT_WARNING, "WARNING: MAX_FACE_POINTS exceeded: %i\n", numPoints);
    numPoints = MAX_FACE_POINTS;
    surf->shader = tr.defaultShader;
  }
  int numIndexes = r.numIndexes;
  // One block holds the header, then the points, then the indexes; ofsIndices tells where the
  // indexes begin, in bytes from the start.
  int64_t ofsIndexes = static_cast<int64_t>(sizeof(faceSurface_t)) + static_cast<int64_t>(numPoints) * FACE_POINT_FLOATS * 4;
  auto *face = static_cast<faceSurface_t *>(R_BspHunk(ofsIndexes + static_cast<int64_t>(numIndexes) * 4));
  face->surfaceType = SURFKIND_FACE;
  face->numPoints = numPoints;
  face->numIndices = numIndexes;
  face->ofsIndices = static_cast<int32_t>(ofsIndexes);
  float *points = R_FacePoints(face);
  for (int i = 0; i < numPoints; i++) {
    worldVertex_t v;
    ReadVertex(sl.verts + (static_cast<int64_t>(r.firstVert) + i) * 44, &v);
    float *p = points + i * FACE_POINT_FLOATS;
    for (int j = 0; j < 3; j++) p[j] = v.xyz[j];
    p[3] = v.st[0];
    p[4] = v.st[1];
    p[5] = v.lightmap[0];
    p[6] = v.lightmap[1];
    // The four colour bytes are placed unchanged in the eighth float slot, which must not be read
    // as a number.
    memcpy(p + 7, v.color, 4);
  }
  int32_t *indexes = R_FaceIndexes(face);
  for (int i = 0; i < numIndexes; i++) {
    indexes[i] = R_BspInt(sl.indexes + (static_cast<int64_t>(r.firstIndex) + i) * 4);
    // The test is against the count after cutting, so the indexes stay inside the points that were
    // stored.
    if (indexes[i] < 0 || indexes[i] >= numPoints) R_BspError("bad index in face surface %i", surfaceNum);
  }
  // For a face the third lightmap vector carries the plane's normal; the distance comes from the
  // first point, or is 0 for a face without points.
  VectorCopy(r.lightmapVecs[2], face->plane.normal);
  face->plane.dist = numPoints > 0 ? DotProduct(points, face->plane.normal) : 0;
  SetPlaneType(&face->plane);
  surf->data = &face->surfaceType;
}

static void ParseMesh(const surfaceRecord_t &r, worldSurface_t *surf, const surfaceLoad_t &sl, int surfaceNum) {
  surf->shader = SingleShader(ShaderForShaderNum(r.shaderNum, r.lightmapNum));
  // ShaderForShaderNum has already refused a bad number, so the index is valid here. A nodraw
  // patch leaves before its size and vertexes are looked at.
  if (s_worldData.shaders[r.shaderNum].surfaceFlags & SURFACEFLAG_NODRAW) {
    surf->data = &skipData;
    return;
  }
  int width = r.patchWidth, height = r.patchHeight;
  // Both sides must be odd and at least 3, because curved pieces of 3 x 3 control points share
  // their edge rows: 3 makes one piece, 5 makes two.
  if (width < 3 || width > MAX_PATCH_SIZE - 1 || !(width & 1) || height < 3 || height > MAX_PATCH_SIZE - 1 ||
      !(height & 1)) {
    R_BspError("patch %i of bad size %i x %i", surfaceNum, width, height);
  }
  // Together with the size limits this also keeps numVerts within the points array below.
  if (static_cast<int64_t>(width) * height != r.numVerts) R_BspError("patch %i vertex count", surfaceNum);
  CheckRuns(r, sl, surfaceNum);
  static worldVertex_t points[MAX_PATCH_SIZE * MAX_PATCH_SIZE];  // large: not on the stack
  for (int i = 0; i < r.numVerts; i++) ReadVertex(sl.verts + (static_cast<int64_t>(r.firstVert) + i) * 44, &points[i]);
  gridSurface_t *grid = R_SubdividePatchToGrid(width, height, points);
  // The level-of-detail sphere of the patch's group, so that neighbours drop rows together.
  vec3_t bounds[2];
  // For a patch the first two lightmap vectors are the corners of a box. Its centre becomes
  // lodOrigin and the distance to a corner lodRadius: (0, 0, 0) and (6, 8, 0) give (3, 4, 0) and
  // 5.
  VectorCopy(r.lightmapVecs[0], bounds[0]);
  VectorCopy(r.lightmapVecs[1], bounds[1]);
  VectorAdd(bounds[0], bounds[1], grid->lodOrigin);
  VectorScale(grid->lodOrigin, 0.5f, grid->lodOrigin);
  vec3_t tmp;
  VectorSubtract(bounds[0], grid->lodOrigin, tmp);
  grid->lodRadius = VectorLength(tmp);
  surf->data = &grid->surfaceType;
}

static void ParseTriSurf(const surfaceRecord_t &r, worldSurface_t *surf, const surfaceLoad_t &sl, int surfaceNum) {
  CheckRuns(r, sl, surfaceNum);
  // Triangle surfaces are lit by their vertex colours; the record's lightmap number is not used.
  surf->shader = SingleShader(ShaderForShaderNum(r.shaderNum, LMINDEX_VERTEX));
  int64_t bytes = static_cast<int64_t>(sizeof(triangleSurface_t)) + static_cast<int64_t>(r.numVerts) * 44 +
                  static_cast<int64_t>(r.numIndexes) * 4;
  auto *tri = static_cast<triangleSurface_t *>(R_BspHunk(bytes));
  tri->surfaceType = SURFKIND_TRIANGLES;
  tri->numVerts = r.numVerts;
  tri->numIndexes = r.numIndexes;
  // The vertexes follow the struct and the indexes follow the vertexes, all in the one block. The
  // 44 bytes per vertex counted above must equal sizeof(worldVertex_t), as this arithmetic steps
  // by it.
  tri->verts = reinterpret_cast<worldVertex_t *>(tri + 1);
  tri->indexes = reinterpret_cast<int32_t *>(tri->verts + r.numVerts);
  ClearBounds(tri->bounds[0], tri->bounds[1]);
  for (int i = 0; i < r.numVerts; i++) {
    ReadVertex(sl.verts + (static_cast<int64_t>(r.firstVert) + i) * 44, &tri->verts[i]);
    AddPointToBounds(tri->verts[i].xyz, tri->bounds[0], tri->bounds[1]);
  }
  for (int i = 0; i < r.numIndexes; i++) {
    tri->indexes[i] = R_BspInt(sl.indexes + (static_cast<int64_t>(r.firstIndex) + i) * 4);
    if (tri->indexes[i] < 0 || tri->indexes[i] >= r.numVerts) {
      ri.Error(ERRLEVEL_DROP, "Bad index in triangle surface");
    }
  }
  surf->data = &tri->surfaceType;
}

// A flare has no vertexes, so the lightmap fields carry its data: the origin, the normal in the
// third vector and the colour in the first.
static void ParseFlare(const surfaceRecord_t &r, worldSurface_t *surf) {
  surf->shader = SingleShader(ShaderForShaderNum(r.shaderNum, LMINDEX_VERTEX));
  auto *flare = static_cast<flareSurface_t *>(R_BspHunk(sizeof(flareSurface_t)));
  flare->surfaceType = SURFKIND_FLARE;
  VectorCopy(r.lightmapOrigin, flare->origin);
  VectorCopy(r.lightmapVecs[2], flare->normal);
  VectorCopy(r.lightmapVecs[0], flare->color);
  surf->data = &flare->surfaceType;
}

static void LoadSurfaces(void) {
  surfaceLoad_t sl{};
  int count = R_BspRecords(LUMP_SURFACES, SURFACE_RECORD);
  sl.numVerts = R_BspRecords(LUMP_DRAWVERTS, 44);
  sl.numIndexes = R_BspRecords(LUMP_DRAWINDEXES, 4);
  sl.verts = s_bspLoad.lumps[LUMP_DRAWVERTS].data;
  sl.indexes = s_bspLoad.lumps[LUMP_DRAWINDEXES].data;
  s_worldData.surfaces = static_cast<worldSurface_t *>(R_BspHunk(static_cast<int64_t>(count) * sizeof(worldSurface_t)));
  // Set before the loop, because LoadGuard goes by this count if a surface fails; it passes over
  // entries whose data is null.
  s_worldData.numsurfaces = count;
  // From here until the move to the hunk, the guard is responsible for the patch grids.
  s_bspLoad.gridsInZone = true;
  const byte *in = s_bspLoad.lumps[LUMP_SURFACES].data;
  for (int i = 0; i < count; i++, in += SURFACE_RECORD) {
    surfaceRecord_t r = ReadSurfaceRecord(in);
    worldSurface_t *surf = &s_worldData.surfaces[i];
    // -1 means no fog and becomes slot 0. numfogs includes that slot, so with 3 fogs in the file
    // it is 4 and the numbers 0 to 2 are valid.
    if (r.fogNum < -1 || r.fogNum >= s_worldData.numfogs - 1) R_BspError("surface %i fog %i out of range", i, r.fogNum);
    surf->fogIndex = r.fogNum + 1;
    switch (r.surfaceType) {
      case 1: ParseFace(r, surf, sl, i); sl.faces++; break;
      case 2: ParseMesh(r, surf, sl, i); sl.patches++; break;
      case 3: ParseTriSurf(r, surf, sl, i); sl.trisurfs++; break;
      case 4: ParseFlare(r, surf); sl.flares++; break;
      default: ri.Error(ERRLEVEL_DROP, "Bad surfaceType");
    }
  }
  // Stitching compares patches with one another, so all of them must exist by now; the grids move
  // to the hunk only after their last change.
  R_StitchAllPatches();
  R_FixSharedVertexLodError();
  R_MovePatchSurfacesToHunk();
  s_bspLoad.gridsInZone = false;
  ri.Printf(REFPRINT_ALL, "...loaded %d faces, %i meshes, %i trisurfs, %i flares\n", sl.faces, sl.patches,
            sl.trisurfs, sl.flares);
}

// ---------------------------------------------------------------------------------------------

// Frees what a failed load holds outside the hunk (the file and the zone grids) as the drop
// error unwinds through RE_LoadWorldMap.
namespace {
// Runs on success as well, when gridsInZone is already false and only the file buffer is left to
// free.
struct LoadGuard {
  void *buffer;
  ~LoadGuard() {
    if (s_bspLoad.gridsInZone) {
      // Surfaces below gridsMovedBelow have their grids in the hunk already and must not be freed
      // here.
      for (int i = s_bspLoad.gridsMovedBelow; i < s_worldData.numsurfaces; i++) {
        surfaceKind_t *data = s_worldData.surfaces[i].data;
        if (data && *data == SURFKIND_GRID) {
          R_FreeSurfaceGridMesh(reinterpret_cast<gridSurface_t *>(data));
          s_worldData.surfaces[i].data = nullptr;
        }
      }
      s_bspLoad.gridsInZone = false;
    }
    if (buffer) ri.FS_FreeFile(buffer);
  }
};
}  // namespace

void RE_LoadWorldMap(const char *name) {
  if (tr.worldMapLoaded) ri.Error(ERRLEVEL_DROP, "ERROR: attempted to redundantly load world map");

  VectorSet(tr.sunDirection, 0.45f, 0.3f, 0.9f);
  VectorNormalize(tr.sunDirection);
  // From here a second call is refused, even if this load fails, until the flag is cleared.
  tr.worldMapLoaded = true;

  void *buffer = nullptr;
  int length = ri.FS_ReadFile(name, &buffer);
  if (!buffer) ri.Error(ERRLEVEL_DROP, "RE_LoadWorldMap: %s not found", name);
  LoadGuard guard{buffer};

  // Cleared first and set on the last line, so a load that fails midway does not leave a
  // half-built world in use.
  tr.world = nullptr;
  memset(&s_worldData, 0, sizeof(s_worldData));
  memset(&s_bspLoad, 0, sizeof(s_bspLoad));
  X_strncpyz(s_worldData.name, name, sizeof(s_worldData.name));
  X_strncpyz(s_worldData.baseName, COM_SkipPath(s_worldData.name), sizeof(s_worldData.baseName));
  COM_StripExtension(s_worldData.baseName, s_worldData.baseName, sizeof(s_worldData.baseName));

  // An allocation of zero bytes gives the hunk's current position; a second one at the end yields
  // dataSize as the difference.
  byte *startMarker = static_cast<byte *>(ri.Hunk_Alloc(0, REF_HUNK_PREF_LOW));
  const byte *file = static_cast<const byte *>(buffer);
  if (length < BSP_HEADER_SIZE) R_BspError("header cut short");
  int version = R_BspInt(file + 4);
  if (version != BSP_VERSION) {
    ri.Error(ERRLEVEL_DROP, "RE_LoadWorldMap: %s has wrong version number (%i should be %i)", name, version,
             BSP_VERSION);
  }
  for (int i = 0; i < BSP_LUMP_COUNT; i++) {
    // The table starts at byte 8 with 8 bytes per lump: lump 2 has its offset at byte 24 and its
    // length at byte 28.
    int32_t ofs = R_BspInt(file + 8 + 8 * i), len = R_BspInt(file + 12 + 8 * i);
    if (ofs < 0 || len < 0 || static_cast<int64_t>(ofs) + len > length) R_BspError("lump %i outside the file", i);
    s_bspLoad.lumps[i].data = file + ofs;
    s_bspLoad.lumps[i].length = len;
  }

  LoadShaders();
  LoadLightmaps();
  LoadPlanes();
  LoadFogs();
  LoadSurfaces();
  R_LoadMarksurfaces();
  R_LoadNodesAndLeafs();
  R_LoadSubmodels();
  R_LoadVisibility();
  R_LoadEntities();
  R_LoadLightGrid();

  s_worldData.dataSize = static_cast<int32_t>(static_cast<byte *>(ri.Hunk_Alloc(0, REF_HUNK_PREF_LOW)) - startMarker);
  tr.world = &s_worldData;
}

// Only the pointer is kept, so the caller's data must stay in place for as long as it is used.
void RE_SetWorldVisData(const byte *vis) { tr.externalVisData = vis; }
