// The scene, view and back-end tests: a renderer started on the recording GL table with a
// 640 x 480 window, helpers that build entities, polygons and view definitions, and a
// hand-filled world record (for fog volumes) that a test may install as the loaded world.
#pragma once

#include <cstring>
#include <vector>

#include "tests/renderer/shader_env.h"

namespace rtest {

struct SceneTest : ShaderTest {
  worldMap_t world{};
  worldNode_t leaf{};
  std::vector<fogVolume_t> fogs;

  void SetUp() override {
    ShaderTest::SetUp();
    fixtures::writeTgaImage(dir.path(), "textures/p.tga");
  }
  void TearDown() override {
    tr.world = nullptr;
    ShaderTest::TearDown();
  }
  // Starts with the scripts and a 640 x 480 window; nothing queued, no calls recorded.
  void startScene(const std::vector<std::pair<std::string, std::string>> &scripts = {}) {
    startWith(scripts);
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;
    backEndData->commands.used = 0;
    fixtures::refHost().prints.clear();
    fixtures::refHost().calls.clear();
    fixtures::clearGlCalls();
  }
  // A world of one leaf without a cluster, far behind a viewer at the origin looking along +x
  // (so no view takes it), whose fog volumes are the boxes given (entry 0 stays empty).
  void installWorld(const std::vector<std::pair<std::vector<float>, std::vector<float>>> &fogBoxes = {}) {
    fogs.assign(fogBoxes.size() + 1, fogVolume_t{});
    for (size_t i = 0; i < fogBoxes.size(); i++) {
      for (int j = 0; j < 3; j++) {
        fogs[i + 1].bounds[0][j] = fogBoxes[i].first[j];
        fogs[i + 1].bounds[1][j] = fogBoxes[i].second[j];
      }
    }
    memset(&world, 0, sizeof(world));
    world.numfogs = static_cast<int>(fogs.size());
    world.fogs = fogs.data();
    memset(&leaf, 0, sizeof(leaf));
    leaf.cluster = leaf.area = -1;
    VectorSet(leaf.mins, -1e5f, -1, -1);
    VectorSet(leaf.maxs, -1e5f + 1, 1, 1);
    world.nodes = &leaf;
    world.numnodes = 1;
    tr.world = &world;
  }

  static refEntity_t entity(int reType = REFTYPE_MODEL, float x = 0, float y = 0, float z = 0) {
    refEntity_t e;
    memset(&e, 0, sizeof(e));
    e.reType = reType;
    VectorSet(e.origin, x, y, z);
    VectorCopy(e.origin, e.oldorigin);
    AxisClear(e.axis);
    return e;
  }
  // A view from the origin along +x, fov 90 x 73.74, over the rectangle.
  static sceneDef_t view(int rdflags = SCENEFLAG_NOWORLD, int x = 0, int y = 0, int w = 640, int h = 480) {
    sceneDef_t fd;
    memset(&fd, 0, sizeof(fd));
    fd.x = x;
    fd.y = y;
    fd.width = w;
    fd.height = h;
    fd.fov_x = 90;
    fd.fov_y = 73.74f;
    AxisClear(fd.viewaxis);
    fd.rdflags = rdflags;
    return fd;
  }
  // A square in the plane x = depth, centred on the view axis, facing the viewer at the origin.
  static std::vector<polyVert_t> square(float depth, float half, float cy = 0, float cz = 0) {
    std::vector<polyVert_t> v(4);
    const float ys[4] = {-half, half, half, -half}, zs[4] = {-half, -half, half, half};
    for (int i = 0; i < 4; i++) {
      memset(&v[i], 0, sizeof(v[i]));
      VectorSet(v[i].xyz, depth, cy + ys[i], cz + zs[i]);
      v[i].st[0] = i == 1 || i == 2 ? 1.0f : 0.0f;
      v[i].st[1] = i >= 2 ? 1.0f : 0.0f;
      v[i].modulate[0] = v[i].modulate[1] = v[i].modulate[2] = v[i].modulate[3] = 255;
    }
    return v;
  }
  // Entity numbers of a queued view's surfaces, in sorted order.
  static std::vector<int> entityNumbers(const drawSurfsCommand_t *cmd) {
    std::vector<int> out;
    for (int i = 0; i < cmd->numDrawSurfs; i++) out.push_back(R_SortKeyParts(cmd->drawSurfs[i].sort).entityNum);
    return out;
  }
};

}  // namespace rtest
