// The front end without a running back end: disabled sound, an empty table, a device that does
// not open, the slot check and the minimised and unfocused mute rules.
#include <cstdlib>

#include "tests/sound/snd_env.h"

namespace {

using sndtest::SoundTest;

// Fills table slots in the slot test, which needs a non-null address and never calls it.
void Nothing(void) {}

// Every front-end call, with harmless arguments.
void CallEverything() {
  vec3_t origin = {1, 2, 3}, velocity = {0, 0, 0};
  vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  byte data[4] = {};
  S_StartSound(origin, 1, 0, 0);
  S_StartLocalSound(0, 0);
  S_StartBackgroundTrack("music/a.wav", nullptr);
  S_StopBackgroundTrack();
  S_RawSamples(0, 1, 22050, 2, 1, data, 1.0f, -1);
  S_StopAllSounds();
  S_ClearLoopingSounds(true);
  S_AddLoopingSound(1, origin, velocity, 0);
  S_AddRealLoopingSound(1, origin, velocity, 0);
  S_StopLoopingSound(1);
  S_Respatialize(0, origin, axis, 0);
  S_UpdateEntityPosition(1, origin);
  S_Update();
  S_DisableSounds();
  S_BeginRegistration();
  // With no back end to register the sound, the handle is 0.
  EXPECT_EQ(S_RegisterSound("sound/a.wav", false), 0);
  S_ClearSoundBuffer();
  S_SoundInfo();
  S_SoundList();
  S_StartCapture();
  EXPECT_EQ(S_AvailableCaptureSamples(), 0);
  S_Capture(4, data);
  S_StopCapture();
  S_MasterGain(0.5f);
}

TEST_F(SoundTest, DisabledSoundLeavesTheTableEmptyAndAddsNoCommands) {
  Cvar_Set("s_initsound", "0");
  fixtures::PrintCapture out;
  S_Init();
  const std::string text = out.text();
  EXPECT_NE(text.find("------ Initializing Sound ------\nSound disabled.\n--------------------------------\n"),
            std::string::npos)
      << text;
  // S_Init stopped before filling the table, so the first slot is already empty and its index, 0,
  // comes back. A complete table would give -1.
  EXPECT_EQ(S_FirstEmptySlot(&si), 0);
  EXPECT_EQ(Cmd_FindCommand("play"), nullptr);
  EXPECT_EQ(Cmd_FindCommand("s_info"), nullptr);
  EXPECT_EQ(S_CodecList(), nullptr);  // no codecs either
  CallEverything();
}

TEST_F(SoundTest, EveryCallIsHarmlessBeforeStart) { CallEverything(); }

TEST_F(SoundTest, DeviceFailureLeavesTheEngineRunningSilently) {
  // A driver that does not exist: SDL's audio start fails where there is SDL.
  setenv("SDL_AUDIODRIVER", "vdl-no-such-driver", 1);
  fixtures::PrintCapture out;
  S_Init();
  const std::string text = out.text();
  // The environment belongs to the whole process. Left on the missing driver, it would also make
  // later tests fail to open a device.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_NE(text.find("Sound initialization failed.\n"), std::string::npos) << text;
  // The variable reads base although no back end runs, so its value alone does not show that sound
  // works.
  EXPECT_STREQ(Cvar_VariableString("s_backend"), "base");
  EXPECT_EQ(S_FirstEmptySlot(&si), 0);
  EXPECT_EQ(s_soundStarted, 0);
  // The commands exist and do nothing without a back end.
  EXPECT_NE(Cmd_FindCommand("play"), nullptr);
  Cmd_ExecuteString("play sound/a.wav");
  Cmd_ExecuteString("music a b");
  Cmd_ExecuteString("s_info");
  CallEverything();
  // Shutdown has to remove the commands and codecs even though no back end ever started.
  S_Shutdown();
  EXPECT_EQ(Cmd_FindCommand("play"), nullptr);
  EXPECT_EQ(Cmd_FindCommand("music"), nullptr);
  EXPECT_EQ(Cmd_FindCommand("stopmusic"), nullptr);
  EXPECT_EQ(Cmd_FindCommand("s_list"), nullptr);
  EXPECT_EQ(Cmd_FindCommand("s_stop"), nullptr);
  EXPECT_EQ(Cmd_FindCommand("s_info"), nullptr);
  EXPECT_EQ(S_CodecList(), nullptr);
}

TEST_F(SoundTest, SlotCheckFindsEachMissingSlot) {
  for (int missing = 0; missing < SOUND_INTERFACE_SLOTS; missing++) {
    soundInterface_t table;
    // Views the table as an array of function pointers. This holds only while soundInterface_t
    // consists of nothing but SOUND_INTERFACE_SLOTS such pointers; a member of another kind would
    // break the indexing.
    void (**slots)(void) = reinterpret_cast<void (**)(void)>(&table);
    for (int i = 0; i < SOUND_INTERFACE_SLOTS; i++) slots[i] = Nothing;
    EXPECT_EQ(S_FirstEmptySlot(&table), -1);
    // Exactly one hole is made in a full table, so the index returned must be that of the hole:
    // with missing at 3, slots 0 to 2 pass and 3 is reported.
    slots[missing] = nullptr;
    EXPECT_EQ(S_FirstEmptySlot(&table), missing);
  }
  EXPECT_FALSE(S_AL_Init(&si));
  EXPECT_FALSE(S_Base_Init(nullptr));
}

// The values before and after are s_muted's integer around one S_Update. It ends as 1 when either
// window state holds together with its own "mute when" setting, whatever it was before. For
// example, 1, 0, 0, 0 with 1 before gives 0, because the window is no longer minimised.
struct MuteCase {
  const char *what;
  int whenMinimized, minimized, whenUnfocused, unfocused;
  int before, after;
};

TEST_F(SoundTest, MuteFollowsTheWindowState) {
  const MuteCase cases[] = {
      {"minimised and asked to mute", 1, 1, 0, 0, 0, 1},
      {"minimised, not asked", 0, 1, 0, 0, 0, 0},
      {"unfocused and asked to mute", 0, 0, 1, 1, 0, 1},
      {"unfocused, not asked", 0, 0, 0, 1, 0, 0},
      {"asked, window normal", 1, 0, 1, 0, 0, 0},
      {"restored after minimising", 1, 0, 0, 0, 1, 0},
      {"still minimised", 1, 1, 0, 0, 1, 1},
      {"refocused", 0, 0, 1, 0, 1, 0},
      {"minimised while unfocus rule holds", 1, 1, 1, 0, 1, 1},
  };
  // The mute rules must work with sound disabled, so no device is needed, but S_Init still runs
  // before the loop uses s_muted.
  Cvar_Set("s_initsound", "0");
  S_Init();
  for (const MuteCase &c : cases) {
    Cvar_Set("s_muteWhenMinimized", c.whenMinimized ? "1" : "0");
    Cvar_Set("s_muteWhenUnfocused", c.whenUnfocused ? "1" : "0");
    Cvar_Set("com_minimized", c.minimized ? "1" : "0");
    Cvar_Set("com_unfocused", c.unfocused ? "1" : "0");
    // Written directly rather than through Cvar_Set, so the text stays "0" even when the integer
    // starts at 1.
    s_muted->integer = c.before;
    // Cleared so that a flag found set afterwards comes from S_Update, which must raise it only on
    // a change: 1 to 1 leaves it 0.
    s_muted->modified = 0;
    S_Update();
    EXPECT_EQ(s_muted->integer, c.after) << c.what;
    EXPECT_EQ(s_muted->modified, c.before != c.after ? 1 : 0) << c.what;
    EXPECT_STREQ(s_muted->text, "0") << c.what;  // only the integer is written
  }
}

}  // namespace
