/*
 * Gives the sound tests one known starting state and undoes their changes afterwards. InitCore
 * builds the process-wide part; SetUp calls it before every test and then installs the hand clock
 * again. One table of variables serves both ends, registered by InitCore and reset by TearDown. A
 * test writes its files into the fixture's tree first, and StartFs then points the filesystem at
 * that tree.
 */
#include "tests/sound/snd_env.h"

#include "core/hooks.h"
#include "core/platform/sys.h"
#include "tests/fixtures/console.h"

namespace sndtest {

namespace {

// One value for the whole process. TearDown leaves it alone, so a test that depends on a certain
// time has to set it.
int64_t clockMs = 5000000;

// Splits the count into whole seconds and a remainder in microseconds: 5000250 ms gives 5000 s and
// 250000 us.
void HandClock(int64_t *seconds, int32_t *microseconds) {
  *seconds = clockMs / 1000;
  *microseconds = static_cast<int32_t>(clockMs % 1000) * 1000;
}

// Every variable the sound system registers, with its default: made before any test sets one
// (so a test's value never becomes the default) and put back after each test.
struct Variable {
  const char *name;
  const char *defaultValue;
};
const Variable kSoundVariables[] = {
    {"s_volume", "0.8"}, {"s_musicvolume", "0.25"}, {"s_muted", "0"}, {"s_doppler", "1"}, {"s_backend", ""},
    {"s_muteWhenMinimized", "0"}, {"s_muteWhenUnfocused", "0"}, {"s_initsound", "1"}, {"s_useOpenAL", "1"},
    {"s_mixahead", "0.2"}, {"s_mixPreStep", "0.05"}, {"s_show", "0"}, {"s_testsound", "0"},
    {"com_soundMegs", "8"}, {"s_sdlBits", "16"}, {"s_sdlSpeed", "0"}, {"s_sdlChannels", "2"},
    {"s_sdlDevSamps", "0"}, {"s_sdlMixSamps", "0"}, {"developer", "0"},
};

}  // namespace

void SetClockMs(int64_t ms) { clockMs = ms; }
void AdvanceClockMs(int64_t ms) { clockMs += ms; }

void InitCore() {
  static bool done;
  if (done) return;
  done = true;
  Sys_SetClock(HandClock);
  com_hooks.milliseconds = Sys_Milliseconds;
  fixtures::StartCore();
  Cvar_Get("com_protocol", "71", CVAR_INIT);
  Cvar_Get("com_legacyprotocol", "68", CVAR_INIT);
  Cvar_Get("com_minimized", "0", CVAR_ROM);
  Cvar_Get("com_unfocused", "0", CVAR_ROM);
  for (const Variable &v : kSoundVariables) Cvar_Get(v.name, v.defaultValue, 0);
}

void SoundTest::SetUp() {
  InitCore();
  // InitCore returns early after its first call, so the clock and the hook are installed again
  // here in case they changed since.
  Sys_SetClock(HandClock);
  com_hooks.milliseconds = Sys_Milliseconds;
  tree.configs();
}

void SoundTest::TearDown() {
  S_Shutdown();
  if (FS_Initialized()) FS_Shutdown();
  S_ResetHooks();
  for (const Variable &v : kSoundVariables) Cvar_Set(v.name, v.defaultValue);
  // S_Update writes s_muted's integer without its text, so the text alone does not reset it.
  if (s_muted) s_muted->integer = 0;
  Cvar_Set("com_minimized", "0");
  Cvar_Set("com_unfocused", "0");
}

void SoundTest::File(const std::string &gamePath, const std::string &contents) const {
  tree.file(fixtures::Root::Base, "basex3", gamePath, contents);
}

void SoundTest::Pak(const std::string &name, const std::vector<fixtures::Pk3Member> &members) const {
  tree.pk3(fixtures::Root::Base, "basex3", name, members);
}

void SoundTest::StartFs() {
  // A second call leaves the running filesystem and its paths as they are.
  if (FS_Initialized()) return;
  Cvar_Set("fs_basepath", tree.root(fixtures::Root::Base).c_str());
  Cvar_Set("fs_homepath", tree.root(fixtures::Root::Home).c_str());
  Cvar_Set("fs_steampath", "");
  Cvar_Set("fs_gogpath", "");
  FS_InitFilesystem();
}

}  // namespace sndtest
