// What every renderer test needs: the core started, the test host table handed to GetRefAPI,
// the recording GL table and (in media builds) the scripted SDL installed, every renderer
// variable back at its default, and the renderer shut down afterwards.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "renderer/tr_local.h"
#include "tests/fixtures/renderer/gl_recorder.h"
#include "tests/fixtures/renderer/ref_host.h"

namespace rtest {

// Puts every variable the renderer and its window layer registered back to its default, with
// its modified flag cleared.
void resetRendererCvars();

// Points the window layer at the test doubles: the scripted SDL of media builds, whose GL
// entry points are the recording table's; builds without media use the recording table as is.
void installWindowDouble();

// Gives the GL table the multitexture entry points of the recording table, as a window with a
// second texture unit has.
void installMultitexture();
// Gives the GL table the compiled-vertex-array lock of the recording table.
void installArrayLock();

struct RendererTest : ::testing::Test {
  refApi_t *re = nullptr;
  glConfig_t config;

  void SetUp() override;
  void TearDown() override;
  // RE_BeginRegistration into config.
  void start();
};

// Runs f, expecting the host's Error; returns what it raised (level -1 when nothing came).
template <class F>
fixtures::RefError refError(F &&f) {
  try {
    f();
  } catch (const fixtures::RefError &e) {
    return e;
  }
  return {-1, ""};
}

// Command numbers of the queue from its start up to the end of the list.
std::vector<int> queuedCommands();
// The queued draw-surfaces records, in queue order.
std::vector<const drawSurfsCommand_t *> queuedViews();

}  // namespace rtest
