// Frame presentation: which frames of pictures only are drawn and copied inside the region that
// changed since the last one, found by comparing their pictures in order.
#include "renderer/tr_present.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "renderer/tr_local.h"

framePresent_t rb_present = {PRESENT_SWAP, 0, 0, 0, 0};

namespace {

// One picture as the list gives it: the colour set before it and the command's floats. Colours
// that differ only beyond what the back end saturates to count as a change, which costs a copy,
// never a wrong pixel.
struct drawnPicture_t {
  const shaderRecord_t *shader;
  float color[4];
  float rect[8];  // x, y, w, h, s1, t1, s2, t2
};

bool SamePicture(const drawnPicture_t &a, const drawnPicture_t &b) { return memcmp(&a, &b, sizeof(a)) == 0; }

struct presentState_t {
  std::vector<drawnPicture_t> last, current;
  bool lastKnown;     // last holds the pictures of the last frame, drawn in the context below
  bool backHoldsLast; // the back buffer still holds that frame (it was copied, not swapped)
  bool drawnOutside;  // the frame being built drew outside its list
  int width, height;
  unsigned generation, lastGeneration;
};
presentState_t ps;

// Whether a stage's look is the same at every time and view of a 2D frame.
bool StageIsStill(const stageRecord_t *stage) {
  switch (stage->rgbGen) {
    case RGBGEN_BAD:  // the default the stage's blend chooses
    case RGBGEN_IDENTITY_LIGHTING:
    case RGBGEN_IDENTITY:
    case RGBGEN_EXACT_VERTEX:
    case RGBGEN_VERTEX:
    case RGBGEN_ONE_MINUS_VERTEX:
    case RGBGEN_CONST:
      break;
    default:
      return false;
  }
  switch (stage->alphaGen) {
    case ALPHAGEN_IDENTITY:
    case ALPHAGEN_SKIP:
    case ALPHAGEN_VERTEX:
    case ALPHAGEN_ONE_MINUS_VERTEX:
    case ALPHAGEN_CONST:
      break;
    default:
      return false;
  }
  for (const texBundle_t &bundle : stage->bundle) {
    if (bundle.isVideoMap || bundle.imageCount > 1) return false;
    if (bundle.texGen != TEXGEN_TEXTURE && bundle.texGen != TEXGEN_LIGHTMAP && bundle.texGen != TEXGEN_IDENTITY &&
        bundle.texGen != TEXGEN_BAD) {
      return false;
    }
    for (int i = 0; i < bundle.texModCount; i++) {
      int kind = bundle.texMods[i].kind;
      if (kind != TEXMOD_TRANSFORM && kind != TEXMOD_SCALE && kind != TEXMOD_NONE) return false;
    }
  }
  return true;
}

bool ShaderIsStill(const shaderRecord_t *shader) {
  if (!shader) return false;
  const shaderRecord_t *drawn = shader->remapTo ? shader->remapTo : shader;
  if (drawn->deformCount) return false;
  for (int i = 0; i < MAX_SHADER_STAGES && drawn->stages[i] && drawn->stages[i]->active; i++) {
    if (!StageIsStill(drawn->stages[i])) return false;
  }
  return true;
}

// Reads the pictures of a list into ps.current; false when the list holds anything else or a
// picture whose look moves with time.
bool ReadPictures(const byte *cmds, int length, bool *endsFrame) {
  ps.current.clear();
  *endsFrame = false;
  float color[4] = {1, 1, 1, 1};
  const shaderRecord_t *stillShader = nullptr;
  bool only = true;
  for (int at = 0; at + 4 <= length;) {
    at = R_CommandAlign(at);
    if (at + 4 > length) break;
    int32_t id;
    memcpy(&id, cmds + at, sizeof(id));
    int size = R_CommandSize(id);
    if (id == RC_END_OF_LIST || size == 0 || at + size > length) break;
    switch (id) {
      case RC_SET_COLOR: {
        setColorCommand_t cmd;
        memcpy(&cmd, cmds + at, sizeof(cmd));
        memcpy(color, cmd.color, sizeof(color));
        break;
      }
      case RC_STRETCH_PIC: {
        if (!only) break;  // the frame is swapped whatever its pictures are
        stretchPicCommand_t cmd;
        memcpy(&cmd, cmds + at, sizeof(cmd));
        if (cmd.shader != stillShader) {
          if (!ShaderIsStill(cmd.shader)) only = false;
          stillShader = cmd.shader;
        }
        drawnPicture_t pic{};
        pic.shader = cmd.shader;
        memcpy(pic.color, color, sizeof(color));
        const float rect[8] = {cmd.x, cmd.y, cmd.w, cmd.h, cmd.s1, cmd.t1, cmd.s2, cmd.t2};
        memcpy(pic.rect, rect, sizeof(rect));
        ps.current.push_back(pic);
        break;
      }
      case RC_DRAW_BUFFER: {
        drawBufferCommand_t cmd;
        memcpy(&cmd, cmds + at, sizeof(cmd));
        if (cmd.buffer != GL_BACK) only = false;
        break;
      }
      case RC_SWAP_BUFFERS:
        *endsFrame = true;
        break;
      default:
        only = false;
        break;
    }
    at += size;
  }
  return only;
}

// Grows the box (left, top, right, bottom in window pixels from the top left) by a picture's
// rectangle (x, y, w, h).
void AddBounds(const float *rect, double box[4]) {
  double x0 = rect[0], y0 = rect[1], x1 = x0 + rect[2], y1 = y0 + rect[3];
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
    box[0] = box[1] = -1e30;
    box[2] = box[3] = 1e30;
    return;
  }
  // A pixel whose centre the quad covers is drawn; one pixel more on each side for rounding.
  box[0] = fmin(box[0], fmin(x0, x1) - 1);
  box[1] = fmin(box[1], fmin(y0, y1) - 1);
  box[2] = fmax(box[2], fmax(x0, x1) + 1);
  box[3] = fmax(box[3], fmax(y0, y1) + 1);
}

bool WindowAllowsCopies(void) {
  return xglCopyPixels && xglReadBuffer && xglRasterPos3f && xglDrawBuffer && !glConfig.stereoEnabled &&
         !r_anaglyphMode->integer && X_stricmp(r_drawBuffer->text, "GL_FRONT") != 0 && !r_clear->integer &&
         !r_measureOverdraw->integer && !r_showImages->integer;
}

// Plans a frame whose pictures are in ps.current.
void PlanFrame(void) {
  rb_present = {PRESENT_SWAP, 0, 0, 0, 0};
  const int width = glConfig.vidWidth, height = glConfig.vidHeight;
  const bool comparable = ps.lastKnown && !ps.drawnOutside && width == ps.width && height == ps.height &&
                          ps.generation == ps.lastGeneration && WindowAllowsCopies();
  const bool heldBack = ps.backHoldsLast;
  ps.last.swap(ps.current);
  ps.lastKnown = true;
  ps.backHoldsLast = false;
  ps.drawnOutside = false;
  ps.width = width;
  ps.height = height;
  ps.lastGeneration = ps.generation;
  if (!comparable || width <= 0 || height <= 0) return;

  // The pictures the two frames share at their start and end look the same in both; only the
  // ones between can differ on screen.
  const std::vector<drawnPicture_t> &now = ps.last, &before = ps.current;
  size_t prefix = 0;
  while (prefix < now.size() && prefix < before.size() && SamePicture(now[prefix], before[prefix])) prefix++;
  size_t suffix = 0;
  while (suffix < now.size() - prefix && suffix < before.size() - prefix &&
         SamePicture(now[now.size() - 1 - suffix], before[before.size() - 1 - suffix])) {
    suffix++;
  }
  if (prefix + suffix == now.size() && prefix + suffix == before.size()) return;  // drawn again as asked

  double box[4] = {1e30, 1e30, -1e30, -1e30};
  for (size_t i = prefix; i < now.size() - suffix; i++) AddBounds(now[i].rect, box);
  for (size_t i = prefix; i < before.size() - suffix; i++) AddBounds(before[i].rect, box);
  const double left = fmax(0.0, floor(box[0])), top = fmax(0.0, floor(box[1]));
  const double right = fmin(width, ceil(box[2])), bottom = fmin(height, ceil(box[3]));
  if (right <= left || bottom <= top) return;
  // A large change is cheaper to swap than to copy.
  if ((right - left) * (bottom - top) * 4 > static_cast<double>(width) * height) return;

  ps.backHoldsLast = true;
  if (!heldBack) {
    rb_present = {PRESENT_COPY_WHOLE, 0, 0, width, height};
    return;
  }
  rb_present.mode = PRESENT_COPY_REGION;
  rb_present.x = static_cast<int>(left);
  rb_present.y = height - static_cast<int>(bottom);
  rb_present.width = static_cast<int>(right - left);
  rb_present.height = static_cast<int>(bottom - top);
}

}  // namespace

void R_PlanPresent(const byte *cmds, int length) {
  bool endsFrame;
  bool pictures = ReadPictures(cmds, length, &endsFrame);
  if (!endsFrame) {
    if (length > 0) ps.drawnOutside = true;
    return;
  }
  if (!pictures) {
    R_ResetPresent();
    return;
  }
  PlanFrame();
}

void R_FrameDrawnOutsideList(void) { ps.drawnOutside = true; }

bool RB_PictureOutsideRegion(float x, float y, float w, float h) {
  const framePresent_t &p = rb_present;
  if (p.mode != PRESENT_COPY_REGION) return false;
  const float rect[4] = {x, y, w, h};
  double box[4] = {1e30, 1e30, -1e30, -1e30};
  AddBounds(rect, box);
  const double top = glConfig.vidHeight - (p.y + p.height), bottom = glConfig.vidHeight - p.y;
  return box[2] <= p.x || box[0] >= p.x + p.width || box[3] <= top || box[1] >= bottom;
}

void R_PicturesChanged(void) { ps.generation++; }

void R_ResetPresent(void) {
  ps.last.clear();
  ps.current.clear();
  ps.lastKnown = ps.backHoldsLast = ps.drawnOutside = false;
  rb_present = {PRESENT_SWAP, 0, 0, 0, 0};
}

void RB_PresentCopy(void) {
  const framePresent_t &p = rb_present;
  // Copied fragments are textured, blended and tested like any other: all of that off.
  GL_State(GLSTATE_DEPTHTEST_DISABLE);
  GL_SelectTexture(0);
  xglDisable(GL_TEXTURE_2D);
  xglScissor(p.x, p.y, p.width, p.height);
  xglReadBuffer(GL_BACK);
  xglDrawBuffer(GL_FRONT);
  // The 2D projection counts from the top; a quarter pixel in puts the copy's corner on the
  // pixel grid.
  xglRasterPos3f(p.x + 0.25f, static_cast<float>(glConfig.vidHeight - p.y) - 0.25f, -0.5f);
  xglCopyPixels(p.x, p.y, p.width, p.height, GL_COLOR);
  xglDrawBuffer(GL_BACK);
  xglEnable(GL_TEXTURE_2D);
  xglScissor(0, 0, glConfig.vidWidth, glConfig.vidHeight);
  xglFlush();
}
