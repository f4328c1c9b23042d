// Writing the configuration while a sound plays, on SDL's disk driver: the write must not cut it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/platform/sys.h"
#include "engine/config.h"
#include "filesystem/filesystem.h"
#include "sound/sound.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/gametree.h"
#include "tests/fixtures/sound/media/disk_capture.h"
#include "tests/fixtures/sound/wav.h"

namespace {

using fixtures::Root;

int handMs;
void HandClock(int64_t *seconds, int32_t *microseconds) {
  *seconds = 1000 + handMs / 1000;
  *microseconds = (handMs % 1000) * 1000;
}

TEST(ConfigSound, ChangingAnArchivedVariableKeepsTheSoundPlaying) {
  Sys_SetClock(HandClock);
  fixtures::StartCore();
  Cvar_Get("com_protocol", "71", CVAR_INIT);
  Cvar_Get("com_legacyprotocol", "68", CVAR_INIT);
  // A saw that never repeats within the sound, so the whole of it is found in the capture.
  const std::vector<int16_t> samples = fixtures::sawSamples(800, 797, 30000);
  fixtures::GameTree tree;
  tree.configs();
  tree.file(Root::Base, "basex3", "sound/feedback/hit.wav", fixtures::wav16(1, 22050, {1}));
  tree.file(Root::Base, "basex3", "sound/saw.wav", fixtures::wav16(1, 22050, samples));
  Cvar_Set("fs_basepath", tree.root(Root::Base).c_str());
  Cvar_Set("fs_homepath", tree.root(Root::Home).c_str());
  Cvar_Set("fs_steampath", "");
  Cvar_Set("fs_gogpath", "");
  FS_InitFilesystem();
  // As the engine joins them: the filesystem's writes that may hit a streamed file stop sound.
  const soundHooks_t soundHooks = s_hooks;
  const fsHooks_t fileHooks = fs_hooks;
  s_hooks.milliseconds = Sys_Milliseconds;
  fs_hooks.fileWriting = S_ClearSoundBuffer;

  const std::string capture = tree.root(Root::Home) + "/capture.raw";
  ASSERT_TRUE(fixtures::PlayOnDisk(capture, "sound/saw.wav"));
  fixtures::PaintedSound painted;
  SDL_LockAudio();
  handMs += 16;
  S_Update();
  painted = fixtures::WherePainted();
  // The same frame: a setting changes and the configuration is written; then the next frame.
  com_fullyInitialized = true;
  Com_ResetConfigWriting();  // a failed write in an earlier test would hold this one back
  Cvar_Get("ui_setting", "0", CVAR_ARCHIVE);
  Cvar_Set("ui_setting", "1");
  Com_WriteConfiguration();
  handMs += 16;
  S_Update();
  SDL_UnlockAudio();
  com_fullyInitialized = false;

  std::ifstream config(tree.path(Root::Home, "basex3", "x3config.cfg"));
  std::stringstream text;
  text << config.rdbuf();
  EXPECT_NE(text.str().find("seta ui_setting \"1\"\n"), std::string::npos) << text.str();
  ASSERT_GE(painted.soundStart, 0) << "the sound got no channel";
  ASSERT_TRUE(fixtures::WaitPastTheSound(painted, static_cast<int>(samples.size())));
  S_Shutdown();
  FS_Shutdown();
  s_hooks = soundHooks;
  fs_hooks = fileHooks;
  Sys_SetClock(nullptr);
  const std::string bytes = fixtures::TakeCapture(capture);
  EXPECT_NE(bytes.find(fixtures::MixedAtFullVolume(samples)), std::string::npos)
      << "captured " << bytes.size() << " bytes";
}

}  // namespace
