// The back end: the GL state cache, the views' sorted surfaces drawn in batches, 2D pictures,
// the buffer commands, the swap, the image overview and the raw cinematic frames.
#include <cstring>

#include "renderer/tr_image_upload.h"
#include "renderer/tr_local.h"
#include "renderer/tr_present.h"

// Each GL setter compares its argument with glState first and sends only a change, so a direct GL
// call that alters a cached state would leave the cache stale. Each command executor returns the
// address just past its record, which lets a caller walk a packed list. Pictures and view surfaces
// both gather in tess and are drawn by RB_EndSurface, so drawing a view, clearing depth and
// swapping flush pending indexes first. backEnd.projection2D tells whether the 2D setup is in
// force: RB_SetGL2D raises it, and beginning a view or swapping lowers it.
void GL_Bind(image_t *image) {
  if (!image) {
    ri.Printf(REFPRINT_WARNING, "GL_Bind: NULL image\n");
    image = tr.defaultImage;
  }
  // When the default image is missing too, texture 0 is bound and the frame stamp below is
  // skipped.
  int32_t texnum = image ? static_cast<int32_t>(image->texnum) : 0;
  // r_nobind puts the dlight texture in place of the one asked for; the frame stamp still goes to
  // the image that was passed in.
  if (r_nobind->integer && tr.dlightImage) {
    texnum = static_cast<int32_t>(tr.dlightImage->texnum);
  }
  if (glState.currenttextures[glState.currenttmu] != texnum) {
    // The stamp moves only on a cache miss, so an image that stays bound over several frames keeps
    // its older number.
    if (image) image->frameUsed = tr.frameCount;
    glState.currenttextures[glState.currenttmu] = texnum;
    xglBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texnum));
  }
}

// The active unit steers binds and environments, the client-active unit steers texture coordinate
// arrays. Both move together, so the single cached number currenttmu describes the two.
void GL_SelectTexture(int unit) {
  if (glState.currenttmu == unit) {
    return;
  }
  if (unit == 0) {
    xglActiveTextureARB(GL_TEXTURE0_ARB);
    GLimp_LogComment("glActiveTextureARB( GL_TEXTURE0_ARB )\n");
    xglClientActiveTextureARB(GL_TEXTURE0_ARB);
    GLimp_LogComment("glClientActiveTextureARB( GL_TEXTURE0_ARB )\n");
  } else if (unit == 1) {
    xglActiveTextureARB(GL_TEXTURE1_ARB);
    GLimp_LogComment("glActiveTextureARB( GL_TEXTURE1_ARB )\n");
    xglClientActiveTextureARB(GL_TEXTURE1_ARB);
    GLimp_LogComment("glClientActiveTextureARB( GL_TEXTURE1_ARB )\n");
  } else {
    ri.Error(ERRLEVEL_DROP, "GL_SelectTexture: unit = %i", unit);
  }
  glState.currenttmu = unit;
}

// Unit 1 is handled first, so unit 0 ends up active when both textures change. If only texture 1
// changes, unit 1 stays active, and if neither does, the unit is not touched; a caller that needs
// a certain unit must select it. Neither image may be null.
void GL_BindMultitexture(image_t *image0, int, image_t *image1, int) {
  int32_t texnum0 = static_cast<int32_t>(image0->texnum), texnum1 = static_cast<int32_t>(image1->texnum);
  if (r_nobind->integer && tr.dlightImage) {
    texnum0 = texnum1 = static_cast<int32_t>(tr.dlightImage->texnum);
  }
  if (glState.currenttextures[1] != texnum1) {
    GL_SelectTexture(1);
    image1->frameUsed = tr.frameCount;
    glState.currenttextures[1] = texnum1;
    xglBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texnum1));
  }
  if (glState.currenttextures[0] != texnum0) {
    GL_SelectTexture(0);
    image0->frameUsed = tr.frameCount;
    glState.currenttextures[0] = texnum0;
    xglBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texnum0));
  }
}

// The cache holds the shader's cull type, not the GL face that came of it. A change between a
// mirror and a normal view therefore does not show in the comparison, and RB_BeginDrawingView has
// to invalidate the cached value.
void GL_Cull(int cullType) {
  if (glState.faceCulling == cullType) {
    return;
  }
  glState.faceCulling = cullType;
  if (cullType == CULLFACE_NONE) {
    xglDisable(GL_CULL_FACE);
    return;
  }
  xglEnable(GL_CULL_FACE);
  bool cullFront = cullType == CULLFACE_FRONT;
  if (backEnd.viewParms.isMirror) {  // a mirror turns the winding round
    cullFront = !cullFront;
  }
  // In a normal view CULLFACE_FRONT culls GL_FRONT; in a mirror view the same type culls GL_BACK.
  xglCullFace(cullFront ? GL_FRONT : GL_BACK);
}

// GL keeps the environment per texture unit, and so does the cache. The value is checked only on a
// miss, before it is stored.
void GL_TexEnv(int env) {
  if (env == glState.texEnv[glState.currenttmu]) {
    return;
  }
  switch (env) {
    case GL_MODULATE:
    case GL_REPLACE:
    case GL_DECAL:
    case GL_ADD:
      break;
    default:
      ri.Error(ERRLEVEL_DROP, "GL_TexEnv: invalid env '%d' passed", env);
  }
  glState.texEnv[glState.currenttmu] = env;
  xglTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(env));
}

void GL_State(uint32_t stateBits) {
  // The XOR leaves a one for each bit that differs. Going from 0x100 at the start of a view to the
  // 2D word 0x10065 gives 0x10165: blending, depth writes and the depth test are sent, while the
  // depth function, polygon mode and alpha test are left alone.
  uint32_t diff = stateBits ^ glState.glStateBits;
  if (!diff) {
    return;
  }
  if (diff & GLSTATE_DEPTHFUNC_EQUAL) {
    xglDepthFunc((stateBits & GLSTATE_DEPTHFUNC_EQUAL) ? GL_EQUAL : GL_LEQUAL);
  }
  // One GL call sets both factors, so a change in either field sends the pair again.
  if (diff & (GLSTATE_SRCBLEND_BITS | GLSTATE_DSTBLEND_BITS)) {
    if (stateBits & (GLSTATE_SRCBLEND_BITS | GLSTATE_DSTBLEND_BITS)) {
      // ORDER GLSTATE_SRCBLEND / GLSTATE_DSTBLEND
      static const GLenum srcFactors[] = {GL_ZERO,          GL_ONE,       GL_DST_COLOR,
                                          GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                          GL_DST_ALPHA,     GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE};
      static const GLenum dstFactors[] = {GL_ZERO,      GL_ONE,       GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                          GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
      // The fields count from 1 because 0 means no blending. For 0x65, src is 5 and picks
      // GL_SRC_ALPHA at index 4, and dst is 6 and picks GL_ONE_MINUS_SRC_ALPHA at index 5.
      uint32_t src = stateBits & GLSTATE_SRCBLEND_BITS, dst = (stateBits & GLSTATE_DSTBLEND_BITS) >> 4;
      // A word that sets only one of the two fields has 0 in the other and ends in one of these
      // errors, which also keep the table indexes in range.
      if (src < 1 || src > 9) {
        ri.Error(ERRLEVEL_DROP, "GL_State: invalid src blend state bits");
      }
      if (dst < 1 || dst > 8) {
        ri.Error(ERRLEVEL_DROP, "GL_State: invalid dst blend state bits");
      }
      xglEnable(GL_BLEND);
      xglBlendFunc(srcFactors[src - 1], dstFactors[dst - 1]);
    } else {
      xglDisable(GL_BLEND);
    }
  }
  if (diff & GLSTATE_DEPTHMASK_TRUE) {
    xglDepthMask((stateBits & GLSTATE_DEPTHMASK_TRUE) ? GL_TRUE : GL_FALSE);
  }
  if (diff & GLSTATE_POLYMODE_LINE) {
    xglPolygonMode(GL_FRONT_AND_BACK, (stateBits & GLSTATE_POLYMODE_LINE) ? GL_LINE : GL_FILL);
  }
  if (diff & GLSTATE_DEPTHTEST_DISABLE) {
    if (stateBits & GLSTATE_DEPTHTEST_DISABLE) {
      xglDisable(GL_DEPTH_TEST);
    } else {
      xglEnable(GL_DEPTH_TEST);
    }
  }
  if (diff & GLSTATE_ATEST_BITS) {
    switch (stateBits & GLSTATE_ATEST_BITS) {
      case 0:
        xglDisable(GL_ALPHA_TEST);
        break;
      case GLSTATE_ATEST_GT_0:
        xglEnable(GL_ALPHA_TEST);
        xglAlphaFunc(GL_GREATER, 0.0f);
        break;
      case GLSTATE_ATEST_LT_HALF:
        xglEnable(GL_ALPHA_TEST);
        xglAlphaFunc(GL_LESS, 0.5f);
        break;
      case GLSTATE_ATEST_GE_HALF:
        xglEnable(GL_ALPHA_TEST);
        xglAlphaFunc(GL_GEQUAL, 0.5f);
        break;
      default:  // no single test asked for: the alpha test stays as it was
        break;
    }
  }
  glState.glStateBits = stateBits;
}

// Leaves the modelview matrix current, which the other matrix loads of the view code count on.
static void RB_LoadProjection(const float *m) {
  xglMatrixMode(GL_PROJECTION);
  xglLoadMatrixf(m);
  xglMatrixMode(GL_MODELVIEW);
}

// A grey flash whose shade follows the scene time.
static void RB_Hyperspace(void) {
  // The low eight bits of the time make the shade climb from black to white over 256 steps and
  // then start again; a time of 128 gives about 0.5.
  float c = static_cast<float>(backEnd.refdef.time & 255) / 255.0f;
  xglClearColor(c, c, c, 1);
  xglClear(GL_COLOR_BUFFER_BIT);
  backEnd.isHyperspace = true;
}

static void RB_BeginDrawingView(void) {
  // With r_finish at 1 the first view waits for GL and later ones do not, as long as finishCalled
  // stays raised. With r_finish at 0 the flag is raised without any wait, so RB_SwapBuffers skips
  // its own finish too.
  if (r_finish->integer == 1 && !glState.finishCalled) {
    xglFinish();
    glState.finishCalled = true;
  }
  if (r_finish->integer == 0) {
    glState.finishCalled = true;
  }
  backEnd.projection2D = false;
  RB_LoadProjection(backEnd.viewParms.projectionMatrix);
  xglViewport(backEnd.viewParms.viewportX, backEnd.viewParms.viewportY, backEnd.viewParms.viewportWidth,
              backEnd.viewParms.viewportHeight);
  // GL clears only inside the scissor box, so this has to precede the clear below; otherwise a
  // small view could wipe what lies around it.
  xglScissor(backEnd.viewParms.viewportX, backEnd.viewParms.viewportY, backEnd.viewParms.viewportWidth,
             backEnd.viewParms.viewportHeight);

  GL_State(GLSTATE_DEPTHMASK_TRUE);  // the depth clear needs writes on
  GLbitfield clearBits = GL_DEPTH_BUFFER_BIT;
  // RB_SwapBuffers reads the stencil back when overdraw is measured, and shadow mode 2 uses it as
  // well, so both need it to start from zero.
  if (r_measureOverdraw->integer || r_shadows->integer == 2) {
    clearBits |= GL_STENCIL_BUFFER_BIT;
  }
  // A scene without a world keeps the colours already on the screen, so a model can be drawn over
  // a 2D background.
  if (r_fastsky->integer && !(backEnd.refdef.rdflags & SCENEFLAG_NOWORLD)) {
    clearBits |= GL_COLOR_BUFFER_BIT;
    xglClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  }
  xglClear(clearBits);

  if (backEnd.refdef.rdflags & SCENEFLAG_HYPERSPACE) {
    RB_Hyperspace();
    return;
  }
  backEnd.isHyperspace = false;
  // The value -1 marks the cached cull type as unknown, so the first GL_Cull of the view is sent
  // even when its type repeats, with the winding this view needs.
  glState.faceCulling = -1;
  backEnd.skyRenderedThisView = false;

  if (backEnd.viewParms.isPortal) {
    const viewOrient_t &view = backEnd.viewParms.orientation;
    const plane_t &portal = backEnd.viewParms.portalPlane;
    // The portal plane in the view's own axes: the normal along each axis, then the eye's signed
    // distance from the plane. GL keeps points where the sum is not negative. With normal (1,0,0),
    // distance 10 and the eye at x = 30 the last value is 20, so a point 25 units back against the
    // normal gives -5 and is cut.
    GLdouble plane[4] = {DotProduct(view.axis[0], portal.normal), DotProduct(view.axis[1], portal.normal),
                         DotProduct(view.axis[2], portal.normal), DotProduct(portal.normal, view.origin) - portal.dist};
    // GL transforms a clip plane by the modelview matrix in force when the plane is given. The
    // plane is in view axes, so the flip matrix alone must be loaded at this moment.
    xglLoadMatrixf(s_flipMatrix);
    xglClipPlane(GL_CLIP_PLANE0, plane);
    xglEnable(GL_CLIP_PLANE0);
  } else {
    xglDisable(GL_CLIP_PLANE0);
  }
}

// The list must be sorted already, because batches form only from neighbours. A new batch starts
// when the shader, fog or dlight state changes, or when the entity changes and the shader is not
// entityMergable. Entity state such as the matrix, shader time and depth range is switched
// separately, only when the entity number changes.
void RB_RenderDrawSurfList(sortedSurf_t *drawSurfs, int numDrawSurfs) {
  // floatTime is shifted for each entity below, so the scene's own value is kept here to work from
  // and to put back.
  double originalTime = backEnd.refdef.floatTime;
  RB_BeginDrawingView();
  backEnd.pc.c_surfaces += numDrawSurfs;
  backEnd.currentEntity = &tr.worldEntity;
  if (backEnd.isHyperspace) {  // the flash is all a hyperspace view shows
    return;
  }

  shaderRecord_t *oldShader = nullptr;
  int oldFogNum = -1, oldEntityNum = -1, oldDlighted = -1;
  bool depthRange = false, oldDepthRange = false, isOverlay = false, wasOverlay = false;
  uint32_t oldSort = ~0u;
  for (int i = 0; i < numDrawSurfs; i++) {
    sortedSurf_t *drawSurf = &drawSurfs[i];
    if (drawSurf->sort == oldSort) {  // the same batch, nothing to decode
      // The surface pointer leads to the surface's kind, which picks the drawing function from the
      // table.
      rb_surfaceTable[*drawSurf->surface](drawSurf->surface);
      continue;
    }
    oldSort = drawSurf->sort;
    shaderRecord_t *shader;
    int entityNum, fogNum, dlighted;
    R_DecomposeSort(drawSurf->sort, &entityNum, &shader, &fogNum, &dlighted);

    if (shader && (shader != oldShader || fogNum != oldFogNum || dlighted != oldDlighted ||
                   (entityNum != oldEntityNum && !shader->entityMergable))) {
      // The old batch goes out before the entity part below replaces the matrix and orientation it
      // was gathered under.
      if (oldShader) {
        RB_EndSurface();
      }
      RB_BeginSurface(shader, fogNum);
      oldShader = shader;
      oldFogNum = fogNum;
      oldDlighted = dlighted;
    }

    if (entityNum != oldEntityNum) {
      depthRange = isOverlay = false;
      if (entityNum != REFENTITYNUM_WORLD) {
        backEnd.currentEntity = &backEnd.refdef.entities[entityNum];
        // Shader time counts from the entity's own start: at scene time 12.5 an entity with
        // shaderTime 12 sees 0.5.
        backEnd.refdef.floatTime = originalTime - backEnd.currentEntity->e.shaderTime;
        R_RotateForEntity(backEnd.currentEntity, &backEnd.viewParms, &backEnd.orientation);
        if (backEnd.currentEntity->needDlights) {
          R_TransformDlights(backEnd.refdef.num_dlights, backEnd.refdef.dlights, &backEnd.orientation);
        }
        if (backEnd.currentEntity->e.renderfx & RENDERFLAG_DEPTHHACK) {
          depthRange = true;
          isOverlay = (backEnd.currentEntity->e.renderfx & RENDERFLAG_OVERLAY) != 0;
        }
      } else {
        backEnd.currentEntity = &tr.worldEntity;
        backEnd.refdef.floatTime = originalTime;
        backEnd.orientation = backEnd.viewParms.world;
        R_TransformDlights(backEnd.refdef.num_dlights, backEnd.refdef.dlights, &backEnd.orientation);
      }
      // The batch was begun while floatTime still belonged to the previous entity, so its shader
      // time is worked out again.
      if (tess.shader) {
        tess.shaderTime = backEnd.refdef.floatTime - tess.shader->remapTimeOffset;
      }
      xglLoadMatrixf(backEnd.orientation.modelMatrix);

      // Weapons in front of everything: a compressed depth range, and in stereo a projection
      // whose near plane is the weapon's.
      if (oldDepthRange != depthRange || wasOverlay != isOverlay) {
        bool stereo = backEnd.viewParms.stereoFrame != STEREO_CENTER;
        if (depthRange) {
          if (stereo) {
            if (isOverlay) {
              // An overlay entity following a plain depth-hack one needs the view's own projection
              // again; the depth range is already narrow and stays so.
              if (oldDepthRange) {
                RB_LoadProjection(backEnd.viewParms.projectionMatrix);
              }
            } else {
              // The changed projection is made in a copy, so backEnd.viewParms still holds the
              // matrix that is restored later.
              viewSetup_t temp = backEnd.viewParms;
              R_SetupProjection(&temp, r_znear->value, false);
              RB_LoadProjection(temp.projectionMatrix);
            }
          }
          if (!oldDepthRange) {
            xglDepthRange(0, 0.3);
          }
        } else {
          // Overlay entities were drawn with the view's own projection, so after one of them there
          // is nothing to restore.
          if (stereo && !wasOverlay) {
            RB_LoadProjection(backEnd.viewParms.projectionMatrix);
          }
          xglDepthRange(0, 1);
        }
        oldDepthRange = depthRange;
        wasOverlay = isOverlay;
      }
      oldEntityNum = entityNum;
    }
    rb_surfaceTable[*drawSurf->surface](drawSurf->surface);
  }

  backEnd.refdef.floatTime = originalTime;
  if (oldShader) {
    RB_EndSurface();
  }
  // The sun, shadow and flare passes below start from the world's matrix, not that of the last
  // entity.
  xglLoadMatrixf(backEnd.viewParms.world.modelMatrix);
  // If the last entity had the depth hack, no later one was there to widen the range again.
  if (depthRange) {
    xglDepthRange(0, 1);
  }
  if (r_drawSun->integer) {
    RB_DrawSun(0.1f, tr.sunShader);
  }
  RB_ShadowFinish();
  RB_RenderFlares();
}

void RB_SetGL2D(void) {
  backEnd.projection2D = true;
  xglViewport(0, 0, glConfig.vidWidth, glConfig.vidHeight);
  // In this mode the scissor keeps drawing inside the rectangle of rb_present, while coordinates
  // still span the whole window.
  if (rb_present.mode == PRESENT_COPY_REGION) {
    xglScissor(rb_present.x, rb_present.y, rb_present.width, rb_present.height);
  } else {
    xglScissor(0, 0, glConfig.vidWidth, glConfig.vidHeight);
  }
  xglMatrixMode(GL_PROJECTION);
  xglLoadIdentity();
  // Bottom is the window height and top is 0, so y grows downward from the top left corner, one
  // unit per pixel.
  xglOrtho(0, glConfig.vidWidth, glConfig.vidHeight, 0, 0, 1);
  xglMatrixMode(GL_MODELVIEW);
  xglLoadIdentity();
  GL_State(GLSTATE_DEPTHTEST_DISABLE | GLSTATE_SRCBLEND_SRC_ALPHA | GLSTATE_DSTBLEND_ONE_MINUS_SRC_ALPHA);
  GL_Cull(CULLFACE_NONE);
  xglDisable(GL_CLIP_PLANE0);
  // 2D shaders run on the clock instead of a scene time; 2500 ms gives a floatTime of 2.5. The
  // next RB_DrawSurfs replaces the whole refdef.
  backEnd.refdef.time = ri.Milliseconds();
  backEnd.refdef.floatTime = backEnd.refdef.time * 0.001;
}

// No flush is needed here, because RB_StretchPic copies the colour into every vertex it adds.
const void *RB_SetColor(const void *data) {
  const auto *cmd = static_cast<const setColorCommand_t *>(data);
  for (int i = 0; i < 4; i++) {
    // A module's colour outside 0..1 saturates instead of wrapping.
    float c = cmd->color[i] * 255;
    // The fraction is cut off: 0.5 becomes 127.5 and is stored as 127, while 1.7 becomes 433.5 and
    // is stored as 255.
    backEnd.color2D[i] = static_cast<byte>(c <= 0 ? 0 : c >= 255 ? 255 : c);
  }
  return cmd + 1;
}

const void *RB_StretchPic(const void *data) {
  const auto *cmd = static_cast<const stretchPicCommand_t *>(data);
  if (!backEnd.projection2D) {
    RB_SetGL2D();
  }
  // A picture wholly outside is skipped before tess is touched, so it does not break up the
  // running batch.
  if (RB_PictureOutsideRegion(cmd->x, cmd->y, cmd->w, cmd->h)) return cmd + 1;
  shaderRecord_t *shader = cmd->shader;
  // Consecutive pictures with the same shader share one batch; another shader flushes what is
  // pending first.
  if (shader != tess.shader) {
    if (tess.numIndexes) {
      RB_EndSurface();
    }
    backEnd.currentEntity = &backEnd.entity2D;
    RB_BeginSurface(shader, 0);
  }
  // This must come before the counts are read, since making room may change them.
  RB_CheckOverflow(4, 6);
  int numVerts = tess.numVertexes, numIndexes = tess.numIndexes;
  tess.numVertexes += 4;
  tess.numIndexes += 6;
  // The corners run top left, top right, bottom right, bottom left, and the triangles are 3-0-2
  // and 2-0-1. With 8 vertexes already gathered the indexes become 11, 8, 10, 10, 8, 9.
  static const int quad[6] = {3, 0, 2, 2, 0, 1};
  for (int i = 0; i < 6; i++) {
    tess.indexes[numIndexes + i] = static_cast<uint32_t>(numVerts + quad[i]);
  }
  for (int i = 0; i < 4; i++) {
    memcpy(tess.vertexColors[numVerts + i], backEnd.color2D, 4);
  }
  const float xs[4] = {cmd->x, cmd->x + cmd->w, cmd->x + cmd->w, cmd->x};
  const float ys[4] = {cmd->y, cmd->y, cmd->y + cmd->h, cmd->y + cmd->h};
  const float ss[4] = {cmd->s1, cmd->s2, cmd->s2, cmd->s1};
  const float ts[4] = {cmd->t1, cmd->t1, cmd->t2, cmd->t2};
  for (int i = 0; i < 4; i++) {
    tess.xyz[numVerts + i][0] = xs[i];
    tess.xyz[numVerts + i][1] = ys[i];
    tess.xyz[numVerts + i][2] = 0;
    tess.texCoords[numVerts + i][0][0] = ss[i];
    tess.texCoords[numVerts + i][0][1] = ts[i];
  }
  return cmd + 1;
}

const void *RB_DrawSurfs(const void *data) {
  const auto *cmd = static_cast<const drawSurfsCommand_t *>(data);
  // Pending pictures belong to the 2D projection, so they are drawn before the view's matrices
  // replace it.
  if (tess.numIndexes) {
    RB_EndSurface();
  }
  // The view works on copies, so the time shifts made for entities do not alter the record.
  backEnd.refdef = cmd->refdef;
  backEnd.viewParms = cmd->viewParms;
  RB_RenderDrawSurfList(cmd->drawSurfs, cmd->numDrawSurfs);
  return cmd + 1;
}

const void *RB_DrawBuffer(const void *data) {
  const auto *cmd = static_cast<const drawBufferCommand_t *>(data);
  xglDrawBuffer(static_cast<GLenum>(cmd->buffer));
  if (r_clear->integer) {  // a loud colour shows what was never drawn
    xglClearColor(1, 0, 0.5f, 1);
    xglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  return cmd + 1;
}

const void *RB_ColorMask(const void *data) {
  const auto *cmd = static_cast<const colorMaskCommand_t *>(data);
  // The mask stays in force for later draws and clears until another record changes it.
  xglColorMask(cmd->rgba[0], cmd->rgba[1], cmd->rgba[2], cmd->rgba[3]);
  return cmd + 1;
}

const void *RB_ClearDepth(const void *data) {
  if (tess.numIndexes) {
    RB_EndSurface();
  }
  if (r_showImages->integer) {
    RB_ShowImages();
  }
  xglClear(GL_DEPTH_BUFFER_BIT);
  return static_cast<const clearDepthCommand_t *>(data) + 1;
}

const void *RB_SwapBuffers(const void *data) {
  if (tess.numIndexes) {
    RB_EndSurface();
  }
  if (r_showImages->integer) {
    RB_ShowImages();
  }
  if (r_measureOverdraw->integer) {
    int pixels = glConfig.vidWidth * glConfig.vidHeight;
    byte *stencil = static_cast<byte *>(ri.Hunk_AllocateTempMemory(pixels));
    xglReadPixels(0, 0, glConfig.vidWidth, glConfig.vidHeight, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil);
    // The sum is 64 bits wide: with 255 in every byte, 32 signed bits would overflow beyond about
    // 8.4 million pixels.
    int64_t sum = 0;
    for (int i = 0; i < pixels; i++) {
      sum += stencil[i];
    }
    backEnd.pc.c_overDraw += static_cast<float>(sum);
    ri.Hunk_FreeTempMemory(stencil);
  }
  if (!glState.finishCalled) {
    xglFinish();
  }
  GLimp_LogComment("***************** RB_SwapBuffers *****************\n\n\n");
  const bool copied = rb_present.mode != PRESENT_SWAP;
  if (copied) RB_PresentCopy();
  // A copy request lasts for one frame only; the local copied still tells GLimp_EndFrame what was
  // done.
  rb_present.mode = PRESENT_SWAP;
  GLimp_EndFrame(copied);
  backEnd.projection2D = false;
  return static_cast<const swapBuffersCommand_t *>(data) + 1;
}

void RB_ShowImages(void) {
  if (!backEnd.projection2D) {
    RB_SetGL2D();
  }
  xglClear(GL_COLOR_BUFFER_BIT);
  // GL is drained here and again after the loop, so the reported time covers the drawing of the
  // images and not earlier work.
  xglFinish();
  int start = ri.Milliseconds();
  for (int i = 0; i < tr.numImages; i++) {
    image_t *image = tr.images[i];
    // The grid has 20 columns and 15 rows. At 640 x 480 a cell is 32 x 32, so image 23 stands at x
    // = 96, y = 32; images from number 300 on fall below the window.
    float w = static_cast<float>(glConfig.vidWidth / 20), h = static_cast<float>(glConfig.vidHeight / 15);
    float x = (i % 20) * w, y = (i / 20) * h;
    // Mode 2 shows relative sizes: a 256 x 128 image takes half the cell's width and a quarter of
    // its height, and one above 512 overlaps its neighbours.
    if (r_showImages->integer == 2) {
      w *= image->uploadWidth / 512.0f;
      h *= image->uploadHeight / 512.0f;
    }
    GL_Bind(image);
    xglBegin(GL_QUADS);
    xglTexCoord2f(0, 0);
    xglVertex2f(x, y);
    xglTexCoord2f(1, 0);
    xglVertex2f(x + w, y);
    xglTexCoord2f(1, 1);
    xglVertex2f(x + w, y + h);
    xglTexCoord2f(0, 1);
    xglVertex2f(x, y + h);
    xglEnd();
  }
  xglFinish();
  ri.Printf(REFPRINT_ALL, "%i msec to draw all images\n", ri.Milliseconds() - start);
}

// Puts a cols x rows RGBA frame into the client's scratch image; false when there is none.
static bool RB_UploadCinematic(int cols, int rows, const byte *data, int client, int dirty) {
  if (client < 0 || client >= MAX_SCRATCH_IMAGES) {
    ri.Error(ERRLEVEL_DROP, "RE_UploadCinematic: bad scratch image %i", client);
  }
  image_t *image = tr.scratchImage[client];
  if (!image) {
    return false;
  }
  GL_Bind(image);
  // A frame that has the stored size and is not dirty leaves the texture as it is; the call then
  // only binds it.
  if (cols != image->width || rows != image->height || dirty) R_PicturesChanged();
  if (cols != image->width || rows != image->height) {
    // The size is remembered so that the next frame of the same size can take the cheaper path
    // below.
    image->width = image->uploadWidth = cols;
    image->height = image->uploadHeight = rows;
    xglTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, cols, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    xglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    xglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    xglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    xglTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  } else if (dirty) {
    // Same size: the texture's storage is reused.
    xglTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cols, rows, GL_RGBA, GL_UNSIGNED_BYTE, data);
  }
  return true;
}

// n & (n - 1) clears the lowest set bit. For 256 nothing is left, while 320 leaves 256 and is
// refused; zero and negative sizes fail the first test.
static bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

void RE_StretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, int dirty) {
  if (!tr.registered) {
    return;
  }
  // The picture is drawn at once and not queued, so the commands queued before it are carried out
  // first to keep the order.
  R_IssuePendingRenderCommands();
  R_FrameDrawnOutsideList();
  if (tess.numIndexes) {
    RB_EndSurface();
  }
  // Earlier GL work is finished here so that it does not count in the upload time reported below.
  xglFinish();
  int start = r_speeds->integer ? ri.Milliseconds() : 0;
  if (!IsPowerOfTwo(cols) || !IsPowerOfTwo(rows)) {
    ri.Error(ERRLEVEL_DROP, "Draw_StretchRaw: size not a power of 2: %i by %i", cols, rows);
  }
  if (!RB_UploadCinematic(cols, rows, data, client, dirty)) {
    return;
  }
  if (r_speeds->integer) {
    ri.Printf(REFPRINT_ALL, "xglTexSubImage2D %i, %i: %i msec\n", cols, rows, ri.Milliseconds() - start);
  }
  RB_SetGL2D();
  xglColor3f(tr.identityLight, tr.identityLight, tr.identityLight);
  // Half a texel in from each edge, so that linear filtering never reads past the frame.
  float s1 = 0.5f / cols, s2 = (cols - 0.5f) / cols;
  // With 256 rows t runs from about 0.002 to 0.998, the centres of the first and last texel.
  float t1 = 0.5f / rows, t2 = (rows - 0.5f) / rows;
  xglBegin(GL_QUADS);
  xglTexCoord2f(s1, t1);
  xglVertex2f(static_cast<float>(x), static_cast<float>(y));
  xglTexCoord2f(s2, t1);
  xglVertex2f(static_cast<float>(x + w), static_cast<float>(y));
  xglTexCoord2f(s2, t2);
  xglVertex2f(static_cast<float>(x + w), static_cast<float>(y + h));
  xglTexCoord2f(s1, t2);
  xglVertex2f(static_cast<float>(x), static_cast<float>(y + h));
  xglEnd();
}

// The two unnamed sizes have no effect. A frame for a scratch image that does not exist is dropped
// quietly, and sizes need not be powers of two on this path.
void RE_UploadCinematic(int, int, int cols, int rows, const byte *data, int client, int dirty) {
  RB_UploadCinematic(cols, rows, data, client, dirty);
}
