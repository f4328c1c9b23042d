// The sound system on SDL's dummy driver, and a hold on the audio thread so that the device's
// read position moves only when the test moves it.
#pragma once

#include <SDL.h>

#include "tests/fixtures/sound/wav.h"
#include "tests/sound/snd_env.h"

namespace sndtest {

// Starts sound on SDL's dummy driver (true when the base back end runs).
inline bool StartDummyDevice() {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  S_Init();
  return s_soundStarted != 0;
}

// Tests of a started sound system; the first registered sound is on disk.
class DeviceTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    File("sound/feedback/hit.wav", fixtures::wav16(1, 22050, {1, 2, 3}));
  }
  // The filesystem, the dummy device and the first registration.
  void StartDevice() {
    StartFs();
    ASSERT_TRUE(StartDummyDevice());
    S_BeginRegistration();
  }
};

// While it lives the audio callback does not run.
class DeviceHold {
 public:
  DeviceHold() { SDL_LockAudio(); }
  ~DeviceHold() { SDL_UnlockAudio(); }
  DeviceHold(const DeviceHold &) = delete;
  DeviceHold &operator=(const DeviceHold &) = delete;
};

}  // namespace sndtest
