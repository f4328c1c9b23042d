/*
 * Builds the renderer that a test runs against, takes it down again and reads back the command
 * queue it filled. SetUp installs the recording doubles and clears the global state before it asks
 * GetRefAPI for the function table; start then begins registration, and TearDown undoes both. Much
 * of the state is global and outlives a test, so variables are reset at both ends. queuedCommands
 * walks the queue by record size, and queuedViews repeats that walk to pick out the draw-surfaces
 * records.
 */
#include "tests/renderer/renderer_env.h"

#include <cstring>

#include "core/common.h"
#if VDL_TEST_MEDIA
#include "renderer/sdl/sdl_calls.h"
#include "tests/fixtures/renderer/sdl/sdl_script.h"
#endif

namespace rtest {

void resetRendererCvars() {
  auto reset = [](cvar_t *v) {
    if (v) {
      Cvar_ForceReset(v->name);
      // Cleared after the reset, so that a change made by the reset itself is not left flagged.
      v->modified = false;
    }
  };
#define RESET_ONE(name) reset(name);
  R_CVAR_LIST(RESET_ONE)
#undef RESET_ONE
  for (const char *name : {"r_allowResize", "r_centerWindow", "in_nograb", "com_abnormalExit", "developer",
                           "r_availableModes", "r_sdlDriver"}) {
    if (cvar_t *v = Cvar_FindVar(name)) reset(v);
  }
}

void installWindowDouble() {
#if VDL_TEST_MEDIA
  fixtures::installSdlScript();
#endif
}

void installMultitexture() {
  xglMultiTexCoord2fARB =
      reinterpret_cast<decltype(xglMultiTexCoord2fARB)>(fixtures::glRecorderProc("glMultiTexCoord2fARB"));
  xglActiveTextureARB = reinterpret_cast<decltype(xglActiveTextureARB)>(fixtures::glRecorderProc("glActiveTextureARB"));
  xglClientActiveTextureARB =
      reinterpret_cast<decltype(xglClientActiveTextureARB)>(fixtures::glRecorderProc("glClientActiveTextureARB"));
}

void installArrayLock() {
  xglLockArraysEXT = reinterpret_cast<decltype(xglLockArraysEXT)>(fixtures::glRecorderProc("glLockArraysEXT"));
  xglUnlockArraysEXT = reinterpret_cast<decltype(xglUnlockArraysEXT)>(fixtures::glRecorderProc("glUnlockArraysEXT"));
}

void RendererTest::SetUp() {
  fixtures::startRefCore();
  fixtures::resetRefHost();
  fixtures::installGlRecorder();
  installWindowDouble();
  memset(&glConfig, 0, sizeof(glConfig));
  memset(&glState, 0, sizeof(glState));
  memset(&config, 0, sizeof(config));
  refHost_t host = fixtures::makeRefHost();
  re = GetRefAPI(REF_API_VERSION, &host);
  ASSERT_NE(re, nullptr);
  // Every variable exists with its own default before a test sets one (a set would create it
  // with the test's value as default).
  static bool registered;
  // Variables outlive a test, so one registration per process is enough.
  if (!registered) {
    registered = true;
    R_Register();
    R_Unregister();
    Cvar_Get("r_allowResize", "0", CVAR_ARCHIVE | CVAR_LATCH);
    Cvar_Get("r_centerWindow", "0", CVAR_ARCHIVE | CVAR_LATCH);
    Cvar_Get("in_nograb", "0", 0);
    Cvar_Get("com_abnormalExit", "0", CVAR_ROM);
    Cvar_Get("developer", "0", 0);
    Cvar_Get("r_availableModes", "", CVAR_ROM);
    Cvar_Get("r_sdlDriver", "", CVAR_ROM);
    // Drops what registering left in the host, so the first test starts like later ones.
    fixtures::resetRefHost();
  }
  resetRendererCvars();
}

void RendererTest::TearDown() {
  // Also after a start that failed half-way: the commands and the window must go.
  RE_Shutdown(1);
  // The next test must not find this one's registered flag or queue.
  tr.registered = false;
  backEndData = nullptr;
  Hunk_Clear();
  resetRendererCvars();
}

void RendererTest::start() {
  try {
    re->BeginRegistration(&config);
  } catch (const fixtures::RefError &e) {
    ADD_FAILURE() << "renderer error " << e.level << ": " << e.message;
    // Rethrown so that the test body stops here instead of going on with a half-started renderer.
    throw;
  } catch (const ComErrorUnwind &e) {
    ADD_FAILURE() << "engine error " << e.level << ": " << com_errorMessage;
    throw;
  }
}

std::vector<const drawSurfsCommand_t *> queuedViews() {
  std::vector<const drawSurfsCommand_t *> views;
  std::vector<int> ids = queuedCommands();
  int pos = 0;
  for (int id : ids) {
    if (id == RC_DRAW_SURFS) {
      views.push_back(reinterpret_cast<const drawSurfsCommand_t *>(backEndData->commands.cmds + pos));
    }
    // Must advance exactly as queuedCommands does, or pos no longer matches the id.
    pos += R_CommandAlign(R_CommandSize(id));
  }
  return views;
}

std::vector<int> queuedCommands() {
  std::vector<int> ids;
  const renderCommandList_t &list = backEndData->commands;
  int pos = 0;
  while (pos < list.used) {
    int32_t id;
    memcpy(&id, list.cmds + pos, 4);
    ids.push_back(id);
    int size = R_CommandSize(id);
    // A record of size 0 cannot be stepped over; going on would loop forever. Its id is still
    // reported, as the last one.
    if (!size) {
      return ids;
    }
    pos += R_CommandAlign(size);
  }
  return ids;
}

}  // namespace rtest
