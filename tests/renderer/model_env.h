// The model tests: a started scene over a game directory with the model shaders defined, model
// files written by the fixture writers, a recorder of the files the loaders ask for, and
// helpers that render one entity and read back its queued surfaces.
#pragma once

#include <string>
#include <vector>

#include "renderer/tr_md3.h"
#include "renderer/tr_mdr.h"
#include "tests/fixtures/renderer/le_bytes.h"
#include "tests/fixtures/renderer/md3_writer.h"
#include "tests/fixtures/renderer/mdr_writer.h"
#include "tests/renderer/scene_env.h"

namespace rtest {

inline std::vector<std::string> &readsAsked() {
  static std::vector<std::string> names;
  return names;
}

struct ModelTest : SceneTest {
  int (*realRead)(const char *, void **) = nullptr;

  void SetUp() override {
    SceneTest::SetUp();
    startScene({{"models.shader", fixtures::shaderDef("models/box/skin", fixtures::shaderStage("map textures/p.tga\n")) +
                                      fixtures::shaderDef("models/box/red", fixtures::shaderStage("map textures/a.tga\n")) +
                                      fixtures::shaderDef("models/mdr/skin", fixtures::shaderStage("map textures/b.tga\n")) +
                                      fixtures::shaderDef("models/blend", fixtures::shaderStage(
                                          "map textures/a.tga\nblendFunc GL_ONE GL_ONE\n"))}});
    realRead = ri.FS_ReadFile;
    ri.FS_ReadFile = recordingRead;
    readsAsked().clear();
  }
  void TearDown() override {
    ri.FS_ReadFile = realRead;
    SceneTest::TearDown();
  }
  static int recordingRead(const char *name, void **buf) {
    readsAsked().push_back(name);
    return fixtures::makeRefHost().FS_ReadFile(name, buf);
  }
  // The model files asked for since the start (images the shaders load are left out).
  static std::vector<std::string> modelReads() {
    std::vector<std::string> out;
    for (const std::string &n : readsAsked()) {
      if (!n.compare(0, 7, "models/")) out.push_back(n);
    }
    return out;
  }
  void write(const std::string &path, const std::string &bytes) { fixtures::writeGameFile(dir.path(), path, bytes); }

  // The entity of the model x units ahead of the viewer.
  static refEntity_t ahead(rhandle_t h, float x = 40) {
    refEntity_t e = entity(REFTYPE_MODEL, x, 0, 0);
    e.hModel = h;
    return e;
  }
  // Renders the entities in one view from the origin along +x and returns that view's queue.
  const drawSurfsCommand_t *render(const std::vector<refEntity_t> &ents, int rdflags = SCENEFLAG_NOWORLD) {
    backEndData->commands.used = 0;
    re->ClearScene();
    for (const refEntity_t &e : ents) re->AddRefEntityToScene(&e);
    sceneDef_t fd = view(rdflags);
    re->RenderScene(&fd);
    auto views = queuedViews();
    return views.empty() ? nullptr : views.back();
  }
  // The shaders of a view's surfaces, in sorted order.
  static std::vector<shaderRecord_t *> shadersOf(const drawSurfsCommand_t *cmd) {
    std::vector<shaderRecord_t *> out;
    for (int i = 0; i < cmd->numDrawSurfs; i++) {
      out.push_back(tr.shaderBySort[R_SortKeyParts(cmd->drawSurfs[i].sort).sortedIndex]);
    }
    return out;
  }
  static std::string developerPrints() { return fixtures::refPrinted(REFPRINT_DEVELOPER); }
};

}  // namespace rtest
