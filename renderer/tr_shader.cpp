// The shader registry: the script text store and its name index, lookup and creation of shaders
// (from a definition or implicitly from an image), their completion, the sorted list with the
// queued draw surfaces kept in step, registration, remapping and the shader list.
#include <cstdlib>

#include "renderer/tr_present.h"
#include "renderer/tr_shader_local.h"

// Builds one shader at a time in `s_work` and then copies it to permanent memory. A lookup goes to
// the name chains first; on a miss the work state is reset, filled from a script definition or
// from an image, and passed to FinishShader, which settles sort, stages and iterator before
// GeneratePermanentShader stores and links the result. R_InitShaders has to run first, as it
// empties the tables, makes the default shader and loads the script text. A handle is a shader's
// creation index and stays fixed, while its sorted position may shift whenever another shader is
// added.
shaderWorkState_t s_work;

namespace {

// Chains are linked through hashNext with the newest shader first. One name may occur several
// times in a chain, with different lightmap indexes.
shaderRecord_t *hashTable[SHADER_HASH_SIZE];

// The compressed text of every kept script file, last listed first, and per bucket of the name
// hash a null-ended run of positions just before a definition's name.
char *s_shaderText;
const char **shaderTextHashTable[SHADER_TEXT_HASH_SIZE];

// Names compare ignoring letter case and with '\' equal to '/', as they hash.
int foldChar(int c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c == '\\') return '/';
  return c;
}

bool sameName(const char *a, const char *b) {
  for (;; a++, b++) {
    int ca = foldChar(static_cast<unsigned char>(*a)), cb = foldChar(static_cast<unsigned char>(*b));
    // Equality is tested before the end, so a zero on the next line ends both names at once; "abc"
    // against "abcd" already fails here at the fourth character.
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

void resetWorkState(const char *name, int lightmapIndex) {
  memset(&s_work, 0, sizeof(s_work));
  X_strncpyz(s_work.shader.name, name, sizeof(s_work.shader.name));
  s_work.shader.lightmapIndex = lightmapIndex;
  s_work.shader.needsNormal = s_work.shader.needsST1 = s_work.shader.needsST2 = s_work.shader.needsColor = 1;
  // The wipe above cleared these pointers, so each stage's first bundle is given its own modifier
  // array again. They point into s_work and have to be copied out before a shader is kept.
  for (int i = 0; i < MAX_SHADER_STAGES; i++) s_work.stages[i].bundle[0].texMods = s_work.texMods[i];
}

// ---------------------------------------------------------------------------------------------
// Script files.

void freeScriptFiles(char **buffers, int count, char **list) {
  for (int i = 0; i < count; i++) {
    // Files dropped by the check, and places not yet read, are null here and are passed over.
    if (buffers[i]) ri.FS_FreeFile(buffers[i]);
  }
  ri.FS_FreeFileList(list);
}

// Checks that every definition of a file is a name and a balanced braced section; false after
// the warning that drops the file.
bool checkScriptFile(const char *path, const char *text) {
  COM_BeginParseSession(path);
  const char *p = text;
  for (;;) {
    const char *token = COM_ParseExt(&p, true);
    if (!token[0]) return true;
    char name[MAX_TOKEN_CHARS];
    // The name is kept in its own buffer because the warnings need it after token has moved on to
    // the next word.
    X_strncpyz(name, token, sizeof(name));
    int nameLine = COM_GetCurrentParseLine();
    token = COM_ParseExt(&p, true);
    if (strcmp(token, "{")) {
      char found[MAX_TOKEN_CHARS + 64] = "";
      if (token[0]) Com_sprintf(found, sizeof(found), " (found \"%s\" on line %d)", token, COM_GetCurrentParseLine());
      ri.Printf(REFPRINT_WARNING, "WARNING: Ignoring shader file %s. Shader \"%s\" on line %d missing opening brace%s.\n",
                path, name, nameLine, found);
      return false;
    }
    // The 1 says that the opening brace has already been read. The walks over the joined text pass
    // 0, because there the brace still lies ahead.
    if (!SkipBracedSection(&p, 1)) {
      ri.Printf(REFPRINT_WARNING, "WARNING: Ignoring shader file %s. Shader \"%s\" on line %d missing closing brace.\n",
                path, name, nameLine);
      return false;
    }
  }
}

void ScanAndLoadShaderFiles(void) {
  static char *buffers[MAX_SHADER_FILES];
  int64_t lengths[MAX_SHADER_FILES];
  int numFiles = 0;
  char **list = ri.FS_ListFiles("scripts", ".shader", &numFiles);
  if (!list || numFiles <= 0) {
    ri.Printf(REFPRINT_WARNING, "WARNING: no shader files found\n");
    if (list) ri.FS_FreeFileList(list);
    return;
  }
  // The arrays hold MAX_SHADER_FILES entries, so files listed beyond that are not read.
  if (numFiles > MAX_SHADER_FILES) numFiles = MAX_SHADER_FILES;
  memset(buffers, 0, sizeof(buffers));

  int64_t sum = 0;
  for (int i = 0; i < numFiles && list[i]; i++) {
    char path[MAX_QPATH];
    Com_sprintf(path, sizeof(path), "scripts/%s", list[i]);
    ri.Printf(REFPRINT_DEVELOPER, "...loading '%s'\n", path);
    void *data = nullptr;
    ri.FS_ReadFile(path, &data);
    if (!data) {
      // What was read so far is released before the error is raised; the count i leaves out this
      // file, which has no buffer.
      freeScriptFiles(buffers, i, list);
      ri.Error(ERRLEVEL_DROP, "Couldn't load %s", path);
    }
    buffers[i] = static_cast<char *>(data);
    // A file's text ends at its first zero byte, whatever its length.
    lengths[i] = static_cast<int64_t>(strlen(buffers[i]));
    if (!checkScriptFile(path, buffers[i])) {
      ri.FS_FreeFile(buffers[i]);
      buffers[i] = nullptr;
      continue;
    }
    sum += lengths[i];
  }

  // Two extra bytes per file cover the newline after each and the final zero: three files of 100
  // bytes reserve 306 and fill at most 304.
  int64_t bytes = sum + 2 * static_cast<int64_t>(numFiles);
  // The sum is kept in 64 bits so that it can be tested before it is narrowed to the int that
  // Hunk_Alloc takes.
  if (bytes > 0x7fffffff - 64) {
    freeScriptFiles(buffers, numFiles, list);
    ri.Error(ERRLEVEL_DROP, "ScanAndLoadShaderFiles: %lld bytes of shader scripts is too much",
             static_cast<long long>(bytes));
  }
  s_shaderText = static_cast<char *>(ri.Hunk_Alloc(static_cast<int>(bytes), REF_HUNK_PREF_LOW));
  // Last listed first: a name defined in several files is found in the last one.
  char *end = s_shaderText;
  for (int i = numFiles - 1; i >= 0; i--) {
    if (!buffers[i]) continue;
    memcpy(end, buffers[i], static_cast<size_t>(lengths[i]));
    // The newline added after each file keeps its last word from joining the first word of the
    // next.
    end += lengths[i];
    *end++ = '\n';
    ri.FS_FreeFile(buffers[i]);
    buffers[i] = nullptr;
  }
  *end = '\0';
  // Compressing shifts the text in place, so it has to come before the index, whose entries point
  // into this buffer.
  COM_Compress(s_shaderText);
  ri.FS_FreeFileList(list);

  // Two passes of the same walk: count the names per bucket, then store their positions.
  static int bucketSizes[SHADER_TEXT_HASH_SIZE];
  memset(bucketSizes, 0, sizeof(bucketSizes));
  int64_t names = 0;
  const char *p = s_shaderText;
  for (;;) {
    const char *token = COM_ParseExt(&p, true);
    if (!token[0]) break;
    bucketSizes[R_ShaderNameHash(token, SHADER_TEXT_HASH_SIZE)]++;
    names++;
    SkipBracedSection(&p, 0);
  }
  // Each bucket gets one slot more than it has names: buckets with 2, 0 and 1 names take 3, 1 and
  // 2 slots. The end marks rely on the hunk memory being zero.
  const char **slots = static_cast<const char **>(
      ri.Hunk_Alloc(static_cast<int>((names + SHADER_TEXT_HASH_SIZE) * sizeof(char *)), REF_HUNK_PREF_LOW));
  for (int b = 0; b < SHADER_TEXT_HASH_SIZE; b++) {
    shaderTextHashTable[b] = slots;
    slots += bucketSizes[b] + 1;  // the spare slot stays null and ends the bucket
  }
  // The counts have done their work; from here the array holds the next free slot of each bucket.
  // Both walks must see the same names, or a bucket would run into its neighbour.
  memset(bucketSizes, 0, sizeof(bucketSizes));
  p = s_shaderText;
  for (;;) {
    // The position before the name is stored, so that a lookup can parse the name again, compare
    // it and end up just behind it.
    const char *before = p;
    const char *token = COM_ParseExt(&p, true);
    if (!token[0]) break;
    int b = R_ShaderNameHash(token, SHADER_TEXT_HASH_SIZE);
    shaderTextHashTable[b][bucketSizes[b]++] = before;
    SkipBracedSection(&p, 0);
  }
}

// The text just after the definition's name, or null: the index first, then the whole text.
const char *FindShaderInShaderText(const char *name) {
  // The built-in shaders are made before any script is loaded, and without script files the text
  // stays null, so nothing is found.
  if (!s_shaderText) return nullptr;
  int b = R_ShaderNameHash(name, SHADER_TEXT_HASH_SIZE);
  if (shaderTextHashTable[b]) {
    for (int i = 0; shaderTextHashTable[b][i]; i++) {
      const char *p = shaderTextHashTable[b][i];
      if (sameName(COM_ParseExt(&p, true), name)) return p;
    }
  }
  // A name missing from the index costs a walk through the whole text. The walk meets the last
  // listed file first, so it prefers the same definition as the index.
  const char *p = s_shaderText;
  for (;;) {
    const char *token = COM_ParseExt(&p, true);
    if (!token[0]) return nullptr;
    if (sameName(token, name)) return p;
    SkipBracedSection(&p, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Completing a shader.

void removeStage(int s) {
  stageRecord_t *stages = s_work.stages;
  int index;
  // Finds the first inactive slot, which is moved along as the new end mark. With stages 0 to 3
  // active and stage 1 removed, index is 4 and slots 2, 3 and 4 move to 1, 2 and 3.
  for (index = s + 1; index < MAX_SHADER_STAGES; index++) {
    if (!stages[index].active) break;
  }
  if (index < MAX_SHADER_STAGES) {
    memmove(&stages[s], &stages[s + 1], sizeof(stages[0]) * (index - s));
  } else {
    // With every slot in use there is no end mark to move, so the last slot is cleared by hand.
    memmove(&stages[s], &stages[s + 1], sizeof(stages[0]) * (MAX_SHADER_STAGES - 1 - s));
    memset(&stages[MAX_SHADER_STAGES - 1], 0, sizeof(stages[0]));
  }
}

// Many stages drawn as one under vertex lighting.
void VertexLightingCollapse(void) {
  shaderRecord_t &shader = s_work.shader;
  stageRecord_t *stages = s_work.stages;
  if (shader.sort == SORT_OPAQUE) {
    stageRecord_t *best = nullptr;
    int bestRank = -999999;
    for (int i = 0; i < MAX_SHADER_STAGES && stages[i].active; i++) {
      const stageRecord_t &st = stages[i];
      // The highest rank wins, and the earlier stage on a tie. A plain texture with identity
      // colour scores 0, while a lightmap with lightmap coordinates scores -105, so a lightmap is
      // picked when nothing better is there.
      int rank = 0;
      if (st.bundle[0].isLightmap) rank -= 100;
      if (st.bundle[0].texGen != TEXGEN_TEXTURE) rank -= 5;
      if (st.bundle[0].texModCount) rank -= 5;
      if (st.rgbGen != RGBGEN_IDENTITY && st.rgbGen != RGBGEN_IDENTITY_LIGHTING) rank -= 3;
      if (rank > bestRank) {
        bestRank = rank;
        best = &stages[i];
      }
    }
    // Stage 0 may have lost its image: then there is nothing to rank.
    if (best) {
      // The copied bundle still points at the modifiers of the stage it came from. Clearing the
      // later stages below leaves those arrays in s_work alone, so the pointer stays good.
      stages[0].bundle[0] = best->bundle[0];
      stages[0].stateBits &= ~(GLSTATE_SRCBLEND_BITS | GLSTATE_DSTBLEND_BITS);
      stages[0].stateBits |= GLSTATE_DEPTHMASK_TRUE;
      stages[0].rgbGen = shader.lightmapIndex == LMINDEX_NONE ? RGBGEN_LIGHTING_DIFFUSE : RGBGEN_EXACT_VERTEX;
      stages[0].alphaGen = ALPHAGEN_SKIP;
    }
  } else {
    // The stage that remains should carry the picture and not the light, so a leading lightmap
    // gives way to the stage after it.
    if (stages[0].bundle[0].isLightmap) stages[0] = stages[1];
    int g0 = stages[0].rgbGen, g1 = stages[1].rgbGen;
    int f0 = stages[0].rgbWave.func, f1 = stages[1].rgbWave.func;
    // Such pairs fade one stage in while the other fades out. With one stage left the fade would
    // darken the surface, so a steady light replaces it.
    if (g0 == RGBGEN_ONE_MINUS_ENTITY || g1 == RGBGEN_ONE_MINUS_ENTITY) {
      stages[0].rgbGen = RGBGEN_IDENTITY_LIGHTING;
    } else if (g0 == RGBGEN_WAVEFORM && g1 == RGBGEN_WAVEFORM &&
               ((f0 == WAVE_SAWTOOTH && f1 == WAVE_INVERSE_SAWTOOTH) ||
                (f0 == WAVE_INVERSE_SAWTOOTH && f1 == WAVE_SAWTOOTH))) {
      stages[0].rgbGen = RGBGEN_IDENTITY_LIGHTING;
    }
  }
  for (int i = 1; i < MAX_SHADER_STAGES && stages[i].active; i++) memset(&stages[i], 0, sizeof(stages[i]));
}

bool sameWave(const waveParms_t &a, const waveParms_t &b) {
  return a.func == b.func && a.base == b.base && a.amplitude == b.amplitude && a.phase == b.phase &&
         a.frequency == b.frequency;
}

// One row of the merge table: the blend bits of stage 0 and stage 1, the way the second texture
// combines with the first, and the blend bits of the merged pass. Zero bits mean no blending, and
// a blendA of -1 ends the table.
struct collapse_t {
  int blendA, blendB;
  int multitextureEnv;
  int multitextureBlend;
};

// Stage 0 and stage 1 blend bits that one multitexture pass can draw.
const collapse_t collapse[] = {
    {0, GLSTATE_DSTBLEND_SRC_COLOR | GLSTATE_SRCBLEND_ZERO, GL_MODULATE, 0},
    {0, GLSTATE_DSTBLEND_ZERO | GLSTATE_SRCBLEND_DST_COLOR, GL_MODULATE, 0},
    {GLSTATE_DSTBLEND_ZERO | GLSTATE_SRCBLEND_DST_COLOR, GLSTATE_DSTBLEND_ZERO | GLSTATE_SRCBLEND_DST_COLOR,
     GL_MODULATE, GLSTATE_DSTBLEND_ZERO | GLSTATE_SRCBLEND_DST_COLOR},
    {GLSTATE_DSTBLEND_SRC_COLOR | GLSTATE_SRCBLEND_ZERO, GLSTATE_DSTBLEND_ZERO | GLSTATE_SRCBLEND_DST_COLOR,
     GL_MODULATE, GLSTATE_DSTBLEND_ZERO | GLSTATE_SRCBLEND_DST_COLOR},
    {GLSTATE_DSTBLEND_ZERO | GLSTATE_SRCBLEND_DST_COLOR, GLSTATE_DSTBLEND_SRC_COLOR | GLSTATE_SRCBLEND_ZERO,
     GL_MODULATE, GLSTATE_DSTBLEND_ZERO | GLSTATE_SRCBLEND_DST_COLOR},
    {GLSTATE_DSTBLEND_SRC_COLOR | GLSTATE_SRCBLEND_ZERO, GLSTATE_DSTBLEND_SRC_COLOR | GLSTATE_SRCBLEND_ZERO,
     GL_MODULATE, GLSTATE_DSTBLEND_ZERO | GLSTATE_SRCBLEND_DST_COLOR},
    {0, GLSTATE_DSTBLEND_ONE | GLSTATE_SRCBLEND_ONE, GL_ADD, 0},
    {GLSTATE_DSTBLEND_ONE | GLSTATE_SRCBLEND_ONE, GLSTATE_DSTBLEND_ONE | GLSTATE_SRCBLEND_ONE, GL_ADD,
     GLSTATE_DSTBLEND_ONE | GLSTATE_SRCBLEND_ONE},
    {-1, 0, 0, 0},
};

// Draws stage 1 with stage 0 in one pass on two texture units when the pair allows it.
bool CollapseMultitexture(void) {
  shaderRecord_t &shader = s_work.shader;
  stageRecord_t *stages = s_work.stages;
  // The function pointer is null when the driver offers no multitexturing.
  if (!xglActiveTextureARB) return false;
  if (!stages[0].active || !stages[1].active) return false;
  image_t *a = stages[0].bundle[0].image[0], *b = stages[1].bundle[0].image[0];
  if (!a || !b) return false;
  if (glConfig.driverType == 2 && a->TMU == b->TMU) return false;

  const uint32_t blendBits = GLSTATE_SRCBLEND_BITS | GLSTATE_DSTBLEND_BITS;
  const uint32_t low9 = blendBits | GLSTATE_DEPTHMASK_TRUE;
  // One pass has one GL state, so everything except blending and depth writing has to agree. If
  // depth writing differs, stage 0 decides.
  if ((stages[0].stateBits & ~low9) != (stages[1].stateBits & ~low9)) return false;
  int abits = static_cast<int>(stages[0].stateBits & blendBits), bbits = static_cast<int>(stages[1].stateBits & blendBits);
  const collapse_t *row = collapse;
  for (; row->blendA != -1; row++) {
    if (row->blendA == abits && row->blendB == bbits) break;
  }
  if (row->blendA == -1) return false;
  if (row->multitextureEnv == GL_ADD && !glConfig.textureEnvAddAvailable) return false;
  if (stages[0].rgbGen != stages[1].rgbGen || stages[0].alphaGen != stages[1].alphaGen) return false;
  // When textures are added, the vertex colour scales the first one alone, whereas two passes
  // would scale both. The results agree for full white, hence the identity colour.
  if (row->multitextureEnv == GL_ADD && stages[0].rgbGen != RGBGEN_IDENTITY) return false;
  if (stages[0].rgbGen == RGBGEN_WAVEFORM && !sameWave(stages[0].rgbWave, stages[1].rgbWave)) return false;
  if (stages[0].alphaGen == ALPHAGEN_WAVEFORM && !sameWave(stages[0].alphaWave, stages[1].alphaWave)) return false;

  // The lightmap goes to the second bundle whichever stage it came from, as
  // ComputeStageIteratorFunc looks for it there.
  if (stages[0].bundle[0].isLightmap) {
    texBundle_t lightmap = stages[0].bundle[0];
    stages[0].bundle[0] = stages[1].bundle[0];
    stages[0].bundle[1] = lightmap;
  } else {
    stages[0].bundle[1] = stages[1].bundle[0];
  }
  shader.multitextureMode = row->multitextureEnv;
  stages[0].stateBits = (stages[0].stateBits & ~blendBits) | static_cast<uint32_t>(row->multitextureBlend);
  // Stage 1 now lives in stage 0, so the later stages close the gap and the freed last slot
  // becomes an end mark.
  memmove(&stages[1], &stages[2], sizeof(stages[0]) * (MAX_SHADER_STAGES - 2));
  memset(&stages[MAX_SHADER_STAGES - 1], 0, sizeof(stages[0]));
  return true;
}

void ComputeStageIteratorFunc(void) {
  shaderRecord_t &shader = s_work.shader;
  const stageRecord_t &st = s_work.stages[0];
  // The general iterator is the fallback. Sky is settled before the pass count is looked at,
  // because a sky shader may have any number of stages.
  shader.iterator = RB_StageIteratorGeneric;
  if (shader.hasSky) {
    shader.iterator = RB_StageIteratorSky;
    return;
  }
  // The special iterators draw a single pass, so passCount and multitextureMode must be final
  // before this function is called.
  if (r_ignoreFastPath->integer || shader.passCount != 1) return;
  if (st.rgbGen == RGBGEN_LIGHTING_DIFFUSE && st.alphaGen == ALPHAGEN_IDENTITY &&
      st.bundle[0].texGen == TEXGEN_TEXTURE && !shader.polygonOffset && !shader.multitextureMode &&
      !shader.deformCount) {
    shader.iterator = RB_StageIteratorVertexLitTexture;
    return;
  }
  if (st.rgbGen == RGBGEN_IDENTITY && st.alphaGen == ALPHAGEN_IDENTITY && st.bundle[0].texGen == TEXGEN_TEXTURE &&
      st.bundle[1].texGen == TEXGEN_LIGHTMAP && !shader.polygonOffset && !shader.deformCount &&
      shader.multitextureMode) {
    shader.iterator = RB_StageIteratorLightmappedMultitexture;
  }
}

// A shader took sorted position p: queued surfaces at p or above move up one. The queue has no
// end marker mid-frame, so the walk covers exactly its used bytes and steps over every kind.
void FixRenderCommandList(int p) {
  // The first shaders can be made before the back end has its data, and then nothing is queued.
  if (!backEndData) return;
  renderCommandList_t &list = backEndData->commands;
  int pos = 0;
  while (pos + 4 <= list.used) {
    int32_t id;
    memcpy(&id, list.cmds + pos, sizeof(id));
    int size = R_CommandSize(id);
    // A size of zero would keep the walk on the same spot for ever, and a command reaching past
    // the used bytes cannot be read, so both end it.
    if (!size || pos + size > list.used) return;
    if (id == RC_DRAW_SURFS) {
      const auto *cmd = reinterpret_cast<const drawSurfsCommand_t *>(list.cmds + pos);
      for (int i = 0; i < cmd->numDrawSurfs; i++) {
        sortedSurf_t &ds = cmd->drawSurfs[i];
        sortKeyParts_t parts = R_SortKeyParts(ds.sort);
        // The sorted position is packed inside the sort key, so the key is taken apart and put
        // together again. With p = 5, positions 5 and 6 become 6 and 7, and 4 stays.
        if (parts.sortedIndex >= p) {
          parts.sortedIndex++;
          ds.sort = R_ComposeSort(parts);
        }
      }
    }
    pos += R_CommandAlign(size);
  }
}

// Puts the newest shader in its place of the sorted list.
void SortNewShader(void) {
  shaderRecord_t *newShader = tr.shaderByIndex[tr.shaderCount - 1];
  float sort = newShader->sort;
  int i;
  // Stopping at an equal sort puts the newcomer behind its equals. With sorts 3, 3, 7 and a new 3,
  // the 7 moves from place 2 to place 3 and the new shader takes place 2.
  for (i = tr.shaderCount - 2; i >= 0; i--) {
    if (tr.shaderBySort[i]->sort <= sort) break;
    tr.shaderBySort[i + 1] = tr.shaderBySort[i];
    tr.shaderBySort[i + 1]->sortRank++;
  }
  FixRenderCommandList(i + 1);
  newShader->sortRank = i + 1;
  tr.shaderBySort[i + 1] = newShader;
}

shaderRecord_t *GeneratePermanentShader(void) {
  // A full table is not an error: callers get the default shader, and the work state is dropped.
  if (tr.shaderCount == MAX_SHADERS) {
    ri.Printf(REFPRINT_WARNING, "WARNING: GeneratePermanentShader - MAX_SHADERS hit\n");
    return tr.defaultShader;
  }
  auto *newShader = static_cast<shaderRecord_t *>(ri.Hunk_Alloc(sizeof(shaderRecord_t), REF_HUNK_PREF_LOW));
  *newShader = s_work.shader;
  if (newShader->sort <= SORT_OPAQUE) {
    newShader->fogPassMode = FOGPASS_EQUAL;
  } else if (newShader->contentFlags & CONTENTFLAG_FOG) {
    newShader->fogPassMode = FOGPASS_LEQUAL;
  } else {
    newShader->fogPassMode = FOGPASS_NONE;
  }
  tr.shaderByIndex[tr.shaderCount] = newShader;
  tr.shaderBySort[tr.shaderCount] = newShader;
  // The index is final, the rank provisional. SortNewShader finds the newcomer through
  // shaderByIndex and the raised count, so these have to be set before it runs.
  newShader->index = newShader->sortRank = tr.shaderCount;
  tr.shaderCount++;

  for (int i = 0; i < newShader->passCount && i < MAX_SHADER_STAGES; i++) {
    if (!s_work.stages[i].active) break;
    auto *stage = static_cast<stageRecord_t *>(ri.Hunk_Alloc(sizeof(stageRecord_t), REF_HUNK_PREF_LOW));
    *stage = s_work.stages[i];
    for (texBundle_t &bundle : stage->bundle) {
      // A work bundle points at a modifier array even when it has no modifiers. The pointer is
      // cleared here, or the kept shader would refer to memory that the next shader overwrites.
      if (!bundle.texMods || bundle.texModCount <= 0) {
        bundle.texMods = nullptr;
        bundle.texModCount = 0;
        continue;
      }
      int bytes = bundle.texModCount * static_cast<int>(sizeof(texModRecord_t));
      auto *mods = static_cast<texModRecord_t *>(ri.Hunk_Alloc(bytes, REF_HUNK_PREF_LOW));
      memcpy(mods, bundle.texMods, static_cast<size_t>(bytes));
      bundle.texMods = mods;
    }
    newShader->stages[i] = stage;
  }

  SortNewShader();
  // Linking at the head makes R_FindShader meet the newest match first, while R_FindShaderByName
  // walks on to the oldest.
  int hash = R_ShaderNameHash(newShader->name, SHADER_HASH_SIZE);
  newShader->hashNext = hashTable[hash];
  hashTable[hash] = newShader;
  return newShader;
}

shaderRecord_t *FinishShader(void) {
  shaderRecord_t &shader = s_work.shader;
  stageRecord_t *stages = s_work.stages;
  bool hasLightmapStage = false;

  // SORT_BAD marks a sort not yet chosen. Sky overrides whatever was set, while polygon offset
  // fills in a sort only if there is none.
  if (shader.hasSky) {
    shader.sort = SORT_SKY;
  } else if (shader.polygonOffset && shader.sort == SORT_BAD) {
    shader.sort = SORT_DECAL;
  }

  int s;
  for (s = 0; s < MAX_SHADER_STAGES; s++) {
    stageRecord_t *st = &stages[s];
    if (!st->active) break;
    if (!st->bundle[0].image[0]) {
      ri.Printf(REFPRINT_WARNING, "Shader %s has a stage with no image\n", shader.name);
      st->active = 0;
      continue;
    }
    if (st->isDetail && !r_detailtextures->integer) {
      removeStage(s);
      // The removal pulled the next stage into this slot, so the same number is examined again.
      s--;
      continue;
    }
    if (st->bundle[0].isLightmap) {
      // A coordinate source that was chosen earlier is kept; TEXGEN_BAD marks one still open.
      if (st->bundle[0].texGen == TEXGEN_BAD) st->bundle[0].texGen = TEXGEN_LIGHTMAP;
      hasLightmapStage = true;
    } else if (st->bundle[0].texGen == TEXGEN_BAD) {
      st->bundle[0].texGen = TEXGEN_TEXTURE;
    }
    const uint32_t blendBits = GLSTATE_SRCBLEND_BITS | GLSTATE_DSTBLEND_BITS;
    // Fog adjustment is needed when stage 0 blends too, since the surface then has no opaque base.
    // Added light is faded through its colour, alpha blending through its alpha, and colour
    // already multiplied by alpha through both.
    if ((st->stateBits & blendBits) && (stages[0].stateBits & blendBits)) {
      uint32_t src = st->stateBits & GLSTATE_SRCBLEND_BITS, dst = st->stateBits & GLSTATE_DSTBLEND_BITS;
      if ((src == GLSTATE_SRCBLEND_ONE && dst == GLSTATE_DSTBLEND_ONE) ||
          (src == GLSTATE_SRCBLEND_ZERO && dst == GLSTATE_DSTBLEND_ONE_MINUS_SRC_COLOR)) {
        st->fogAdjust = FOGADJUST_RGB;
      } else if (src == GLSTATE_SRCBLEND_SRC_ALPHA && dst == GLSTATE_DSTBLEND_ONE_MINUS_SRC_ALPHA) {
        st->fogAdjust = FOGADJUST_ALPHA;
      } else if (src == GLSTATE_SRCBLEND_ONE && dst == GLSTATE_DSTBLEND_ONE_MINUS_SRC_ALPHA) {
        st->fogAdjust = FOGADJUST_RGBA;
      }
      // The first blended stage to get here decides the sort; later ones find it set.
      if (shader.sort == SORT_BAD) {
        shader.sort = (st->stateBits & GLSTATE_DEPTHMASK_TRUE) ? SORT_SEETHROUGH : SORT_BLEND;
      }
    }
  }

  if (shader.sort == SORT_BAD) shader.sort = SORT_OPAQUE;

  if (s > 1 && r_vertexLight->integer && !r_uifullscreen->integer) {
    VertexLightingCollapse();
    s = 1;
    // The collapse keeps one stage and may have discarded the lightmap, so the shader is treated
    // as having none and its lightmap index is reset below.
    hasLightmapStage = false;
  }
  // At most the first two stages are merged, so the count falls by one at most. A lightmap among
  // them moves to the second bundle, which is why hasLightmapStage is left as it is.
  if (s > 1 && CollapseMultitexture()) s--;

  if (shader.lightmapIndex >= 0 && !hasLightmapStage) {
    ri.Printf(REFPRINT_DEVELOPER, "WARNING: shader '%s' has lightmap but no lightmap stage!\n", shader.name);
    shader.lightmapIndex = LMINDEX_NONE;
  }
  shader.passCount = s;
  // Without stages or sky there is no picture to draw, so the shader is sorted as fog.
  if (s == 0 && !shader.hasSky) shader.sort = SORT_FOG;
  ComputeStageIteratorFunc();
  return GeneratePermanentShader();
}

// The stages of a shader made from an image alone.
void ImplicitStages(image_t *image) {
  shaderRecord_t &shader = s_work.shader;
  stageRecord_t *stages = s_work.stages;
  stages[0].active = 1;
  switch (shader.lightmapIndex) {
    case LMINDEX_NONE:
      stages[0].bundle[0].image[0] = image;
      stages[0].rgbGen = RGBGEN_LIGHTING_DIFFUSE;
      stages[0].stateBits = GLSTATE_DEPTHMASK_TRUE;
      break;
    case LMINDEX_VERTEX:
      stages[0].bundle[0].image[0] = image;
      stages[0].rgbGen = RGBGEN_EXACT_VERTEX;
      stages[0].alphaGen = ALPHAGEN_SKIP;
      stages[0].stateBits = GLSTATE_DEPTHMASK_TRUE;
      break;
    // Pictures on the screen ignore depth, do not write it, and blend by the alpha of their vertex
    // colours.
    case LMINDEX_2D:
      stages[0].bundle[0].image[0] = image;
      stages[0].rgbGen = RGBGEN_VERTEX;
      stages[0].alphaGen = ALPHAGEN_VERTEX;
      stages[0].stateBits =
          GLSTATE_DEPTHTEST_DISABLE | GLSTATE_SRCBLEND_SRC_ALPHA | GLSTATE_DSTBLEND_ONE_MINUS_SRC_ALPHA;
      break;
    // The white stage lays down the light and the second stage multiplies it: a light of 0.5 and a
    // texel of 0.8 give 0.4. Their colour generators differ, so CollapseMultitexture leaves them
    // as two passes.
    case LMINDEX_WHITE:
      stages[0].bundle[0].image[0] = tr.whiteImage;
      stages[0].rgbGen = RGBGEN_IDENTITY_LIGHTING;
      stages[0].stateBits = GLSTATE_DEPTHMASK_TRUE;
      stages[1].active = 1;
      stages[1].bundle[0].image[0] = image;
      stages[1].rgbGen = RGBGEN_IDENTITY;
      stages[1].stateBits = GLSTATE_SRCBLEND_DST_COLOR | GLSTATE_DSTBLEND_ZERO;
      break;
    default:  // a lightmap of the world (the index was checked against the count)
      stages[0].bundle[0].image[0] = tr.lightmaps[shader.lightmapIndex];
      stages[0].bundle[0].isLightmap = 1;
      stages[0].rgbGen = RGBGEN_IDENTITY;
      // This state and the multiplying blend of stage 1 match a row of the collapse table, so the
      // two stages can become one multitexture pass.
      stages[0].stateBits = GLSTATE_DEPTHMASK_TRUE;
      stages[1].active = 1;
      stages[1].bundle[0].image[0] = image;
      stages[1].rgbGen = RGBGEN_IDENTITY;
      stages[1].stateBits = GLSTATE_SRCBLEND_DST_COLOR | GLSTATE_DSTBLEND_ZERO;
      break;
  }
}

const char *iteratorName(void (*iterator)(void)) {
  if (iterator == RB_StageIteratorGeneric) return "gen ";
  if (iterator == RB_StageIteratorSky) return "sky ";
  if (iterator == RB_StageIteratorLightmappedMultitexture) return "lmmt";
  if (iterator == RB_StageIteratorVertexLitTexture) return "vlt ";
  return "    ";
}

}  // namespace

int R_ShaderNameHash(const char *name, int size) {
  uint32_t sum = 0;
  for (int i = 0; name[i]; i++) {
    int letter = foldChar(static_cast<unsigned char>(name[i]));
    // The extension does not count, so "wall.tga" and "wall" share a bucket.
    if (letter == '.') break;
    // The weight grows with the position, so the order of letters matters: "ab" sums to 23303 and
    // "ba" to 23302. Unsigned arithmetic lets long names wrap without undefined behaviour.
    sum += static_cast<uint32_t>(letter) * static_cast<uint32_t>(i + 119);
  }
  int32_t hash = static_cast<int32_t>(sum);
  hash = hash ^ (hash >> 10) ^ (hash >> 20);
  // The mask needs a size that is a power of two, and it gives a valid bucket even for a negative
  // hash. For "ab" and a size of 1024 the result is 785.
  return hash & (size - 1);
}

shaderRecord_t *R_FindShader(const char *name, int lightmapIndex, int mipRawImage) {
  if (!name || !name[0]) return tr.defaultShader;

  // Only an index naming one of the world's lightmaps stays a lightmap index.
  if (lightmapIndex >= 0 && lightmapIndex >= tr.numLightmaps) {
    lightmapIndex = LMINDEX_VERTEX;
  } else if (lightmapIndex < LMINDEX_2D) {
    ri.Printf(REFPRINT_WARNING, "WARNING: shader '%s' has invalid lightmap index of %d\n", name, lightmapIndex);
    lightmapIndex = LMINDEX_VERTEX;
  }

  char strippedName[MAX_QPATH];
  COM_StripExtension(name, strippedName, sizeof(strippedName));
  int hash = R_ShaderNameHash(strippedName, SHADER_HASH_SIZE);
  for (shaderRecord_t *sh = hashTable[hash]; sh; sh = sh->hashNext) {
    // A defaulted shader answers for any lightmap index, so a name that failed once is not
    // searched for again with each lightmap.
    if ((sh->lightmapIndex == lightmapIndex || sh->defaulted) && sameName(sh->name, strippedName)) return sh;
  }

  resetWorkState(strippedName, lightmapIndex);

  const char *text = FindShaderInShaderText(strippedName);
  if (text) {
    if (r_printShaders->integer) ri.Printf(REFPRINT_ALL, "*SHADER* %s\n", name);
    // A definition that fails to parse is still finished and registered, marked as defaulted, so
    // the next lookup ends at the name chain.
    if (!ParseShader(&text)) s_work.shader.defaulted = 1;
    return FinishShader();
  }

  int flags = mipRawImage ? (IMGFLAG_MIPMAP | IMGFLAG_PICMIP) : IMGFLAG_CLAMPTOEDGE;
  // The image is looked up by the full name with its extension, while the shader is registered
  // under the stripped one.
  image_t *image = R_FindImageFile(name, 0, flags);
  if (!image) {
    ri.Printf(REFPRINT_DEVELOPER, "Couldn't find image file for shader %s\n", name);
    s_work.shader.defaulted = 1;
    return FinishShader();
  }
  ImplicitStages(image);
  return FinishShader();
}

shaderRecord_t *R_FindShaderByName(const char *name) {
  if (!name || !name[0]) return tr.defaultShader;
  char strippedName[MAX_QPATH];
  COM_StripExtension(name, strippedName, sizeof(strippedName));
  // The chain holds the newest first: the earliest registered match answers.
  shaderRecord_t *found = nullptr;
  for (shaderRecord_t *sh = hashTable[R_ShaderNameHash(strippedName, SHADER_HASH_SIZE)]; sh; sh = sh->hashNext) {
    if (sameName(sh->name, strippedName)) found = sh;
  }
  return found ? found : tr.defaultShader;
}

namespace {
rhandle_t registerShader(const char *name, int lightmapIndex, int mipRawImage) {
  if (!name) name = "";
  if (strlen(name) >= MAX_QPATH) {
    ri.Printf(REFPRINT_ALL, "Shader name exceeds MAX_XPATH\n");
    return 0;
  }
  shaderRecord_t *sh = R_FindShader(name, lightmapIndex, mipRawImage);
  // The default shader has index 0, so a handle of 0 both reports the failure and draws as the
  // default.
  return sh->defaulted ? 0 : sh->index;
}
}  // namespace

rhandle_t RE_RegisterShaderLightMap(const char *name, int lightmapIndex) { return registerShader(name, lightmapIndex, 1); }
rhandle_t RE_RegisterShader(const char *name) { return registerShader(name, LMINDEX_2D, 1); }
rhandle_t RE_RegisterShaderNoMip(const char *name) { return registerShader(name, LMINDEX_2D, 0); }

shaderRecord_t *R_GetShaderByHandle(rhandle_t hShader) {
  if (hShader < 0 || hShader >= tr.shaderCount) {
    ri.Printf(REFPRINT_WARNING, "R_GetShaderByHandle: out of range hShader '%d'\n", hShader);
    return tr.defaultShader;
  }
  return tr.shaderByIndex[hShader];
}

void R_RemapShader(const char *shaderName, const char *newShaderName, const char *timeOffset) {
  R_PicturesChanged();
  shaderRecord_t *sh = R_FindShaderByName(shaderName);
  // A shader not registered yet is loaded now, with lightmap 0, so that a remap can be set up
  // before its first use.
  if (!sh || sh == tr.defaultShader) sh = R_GetShaderByHandle(RE_RegisterShaderLightMap(shaderName, 0));
  if (!sh || sh == tr.defaultShader) {
    ri.Printf(REFPRINT_WARNING, "WARNING: R_RemapShader: shader %s not found\n", shaderName ? shaderName : "");
    return;
  }
  shaderRecord_t *sh2 = R_FindShaderByName(newShaderName);
  if (!sh2 || sh2 == tr.defaultShader) sh2 = R_GetShaderByHandle(RE_RegisterShaderLightMap(newShaderName, 0));
  if (!sh2 || sh2 == tr.defaultShader) {
    ri.Printf(REFPRINT_WARNING, "WARNING: R_RemapShader: new shader %s not found\n",
              newShaderName ? newShaderName : "");
    return;
  }
  char strippedName[MAX_QPATH];
  COM_StripExtension(shaderName, strippedName, sizeof(strippedName));
  for (shaderRecord_t *s = hashTable[R_ShaderNameHash(strippedName, SHADER_HASH_SIZE)]; s; s = s->hashNext) {
    // Every shader of that name is redirected, whatever its lightmap index. Remapping a shader to
    // itself clears the link, which is how a remap is undone.
    if (sameName(s->name, strippedName)) s->remapTo = s != sh2 ? sh2 : nullptr;
  }
  // The offset is stored on the target, so it shifts the time of everything drawn with that
  // shader, remapped or not.
  if (timeOffset) sh2->remapTimeOffset = atof(timeOffset);
}

void R_ShaderList_f(void) {
  ri.Printf(REFPRINT_ALL, "-----------------------\n");
  // Any argument lists the shaders in sorted order instead of creation order.
  bool bySort = ri.Cmd_Argc() > 1;
  for (int i = 0; i < tr.shaderCount; i++) {
    const shaderRecord_t *sh = bySort ? tr.shaderBySort[i] : tr.shaderByIndex[i];
    ri.Printf(REFPRINT_ALL, "%i ", sh->passCount);
    ri.Printf(REFPRINT_ALL, sh->lightmapIndex >= 0 ? "L " : "  ");
    if (sh->multitextureMode == GL_ADD) {
      ri.Printf(REFPRINT_ALL, "MT(a) ");
    } else if (sh->multitextureMode == GL_MODULATE) {
      ri.Printf(REFPRINT_ALL, "MT(m) ");
    } else if (sh->multitextureMode == 0x2101) {  // GL_DECAL
      ri.Printf(REFPRINT_ALL, "MT(d) ");
    } else {
      ri.Printf(REFPRINT_ALL, "      ");
    }
    ri.Printf(REFPRINT_ALL, sh->fromScript ? "E " : "  ");
    ri.Printf(REFPRINT_ALL, "%s", iteratorName(sh->iterator));
    ri.Printf(REFPRINT_ALL, sh->defaulted ? ": %s (DEFAULTED)\n" : ": %s\n", sh->name);
  }
  ri.Printf(REFPRINT_ALL, "%i total shaders\n", tr.shaderCount);
  ri.Printf(REFPRINT_ALL, "------------------\n");
}

void R_InitShaders(void) {
  ri.Printf(REFPRINT_ALL, "Initializing Shaders\n");
  memset(hashTable, 0, sizeof(hashTable));
  memset(shaderTextHashTable, 0, sizeof(shaderTextHashTable));
  s_shaderText = nullptr;
  tr.shaderCount = 0;

  resetWorkState("<default>", LMINDEX_NONE);
  s_work.stages[0].bundle[0].image[0] = tr.defaultImage;
  s_work.stages[0].active = 1;
  s_work.stages[0].stateBits = GLSTATE_DEPTHMASK_TRUE;
  // This has to be the first shader made: it gets index 0, the handle that registerShader returns
  // on failure.
  tr.defaultShader = FinishShader();

  // The work state is used again as the default shader left it, so this shader has the same stage
  // and image and differs in name and sort.
  X_strncpyz(s_work.shader.name, "<stencil shadow>", sizeof(s_work.shader.name));
  s_work.shader.sort = SORT_STENCILSHADOW;
  tr.stencilShadowShader = FinishShader();

  ScanAndLoadShaderFiles();

  // These names may be defined in scripts, so they are looked up after the text is loaded.
  tr.projectionShadowShader = R_FindShader("projectionShadow", LMINDEX_NONE, 1);
  tr.flareShader = R_FindShader("flareShader", LMINDEX_NONE, 1);
  // Flares fog themselves and test depth on their own; only the stages kept are touched.
  if (!tr.flareShader->defaulted) {
    for (int i = 0; i < tr.flareShader->passCount && i < MAX_SHADER_STAGES; i++) {
      // The stages are the shader's own permanent copies, so changing them here affects no other
      // shader.
      stageRecord_t *st = tr.flareShader->stages[i];
      if (!st) break;
      st->fogAdjust = FOGADJUST_NONE;
      st->stateBits |= GLSTATE_DEPTHTEST_DISABLE;
    }
  }
  tr.sunShader = R_FindShader("sun", LMINDEX_NONE, 1);
}
