// The SDL input layer: key translation, events pushed into SDL's queue, SDL's virtual
// joysticks and game controllers, and real key presses into a window on the X server.
#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/client_local.h"
#include "client/sdl/in_sdl.h"
#include "core/common.h"
#include "core/events.h"
#include "core/platform/sys.h"
#include "tests/client/client_env.h"
#include "tests/fixtures/console.h"

namespace {

using cltest::Probed;

// A clock the test moves by hand.
int64_t clockMs;
// Splits the milliseconds into whole seconds and the rest in microseconds: 5000500 becomes 5000
// and 500000.
void HandClock(int64_t *seconds, int32_t *microseconds) {
  *seconds = clockMs / 1000;
  *microseconds = static_cast<int32_t>(clockMs % 1000) * 1000;
}

// The push helpers put events into SDL's queue, and frame runs the input layer once and returns
// what it made of them as text. The window is held from startVideo to stopVideo, and a test may
// swap it for one on another video driver in between.
struct InputTest : cltest::ClientTest {
  void SetUp() override {
    ClientTest::SetUp();
    cltest::AddProbes();
    // Events left over from earlier would otherwise show up in the first frame's list.
    Com_ClearEventQueue();
    startVideo("dummy");
  }
  void TearDown() override {
    stopVideo();
    Key_ClearStates();
    Key_SetCatcher(0);
    clc.state = CONN_DISCONNECTED;
    // Takes HandClock out again for the tests that installed it.
    Sys_SetClock(nullptr);
    ClientTest::TearDown();
  }
  void startVideo(const char *driver) {
    // SDL chooses its video driver during initialisation, so the hint has to come first.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window = SDL_CreateWindow("vdl input", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    cls.glconfig.vidWidth = 640;
    cls.glconfig.vidHeight = 480;
    IN_Init(window);
    // Creating and showing the window queues events of its own; dropping them leaves the first
    // frame with only what the test pushes.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void stopVideo() {
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);  // later tests in the process open real windows
    // With no window there is nothing to undo, so a test may stop the video itself and TearDown
    // can still call this again.
    if (!window) return;
    // The input layer was given this window, so it shuts down before the window is destroyed.
    IN_Shutdown();
    SDL_DestroyWindow(window);
    window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // The events the frame queued, as "key 97 1", "char 3", "mouse 1 2", "axis 0 100".
  std::vector<std::string> frame() {
    // IN_Frame moves SDL's events into the engine's queue, and the loop empties that queue into
    // text. The events are not passed on to the client's key handling, so a console key reported
    // here does not open the console.
    IN_Frame();
    std::vector<std::string> out;
    for (;;) {
      systemEvent_t ev = Com_GetSystemEvent();
      if (ev.type == SYSEV_NONE) break;
      const char *kind = ev.type == SYSEV_KEY ? "key" : ev.type == SYSEV_CHAR ? "char" : ev.type == SYSEV_MOUSE ? "mouse" : "axis";
      std::string line = std::string(kind) + " " + std::to_string(ev.value);
      // A character has one value; the other kinds carry two, such as key and down, or axis and
      // position.
      if (ev.type != SYSEV_CHAR) line += " " + std::to_string(ev.value2);
      out.push_back(line);
      Com_FreeEventData(&ev);
    }
    return out;
  }
  // The symbol and the scancode are given separately, so a test can describe any layout: '&' with
  // the scancode of 1 is the first digit key of a layout that has '&' there.
  void pushKey(bool down, SDL_Keycode sym, SDL_Scancode scancode, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode;
    SDL_PushEvent(&e);
  }
  void pushText(const char *text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The event starts zeroed and the last byte is never written, so the text stays terminated
    // even when it is cut.
    strncpy(e.text.text, text, sizeof(e.text.text) - 1);
    SDL_PushEvent(&e);
  }
  // For a resize, data1 and data2 are the new width and height; the other events leave them at
  // zero.
  void pushWindow(Uint8 event, int data1 = 0, int data2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    e.window.data1 = data1;
    e.window.data2 = data2;
    SDL_PushEvent(&e);
  }
  // Opens joystick index (a controller when it is one) as the player would with in_restart.
  void openJoystick(int index) {
    // The dummy window never has the focus SDL wants before it reports joystick changes.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The joystick is opened during IN_Restart, so both settings have to be in place before it.
    Cvar_Set("in_joystick", "1");
    Cvar_Set("in_joystickNo", std::to_string(index).c_str());
    IN_Restart();
    frame();  // the device's first state
  }
  SDL_Window *window = nullptr;
};

TEST_F(InputTest, KeyTranslation) {
  struct Case {
    const char *name;
    SDL_Keycode sym;
    SDL_Scancode scancode;
    int key;
  };
  // Digits follow the key's position, so '&' on the 1 key is '1', while letters follow the layout,
  // so 'q' on the A position is 'q'. A symbol beyond ASCII with no key of its own becomes
  // KEY_WORLD_0 plus its scancode, and a key that fits nothing gives 0.
  const Case cases[] = {
      {"digit row on another layout", '&', SDL_SCANCODE_1, '1'},
      {"zero on another layout", 0xe0, SDL_SCANCODE_0, '0'},
      {"nine", '9', SDL_SCANCODE_9, '9'},
      {"letter", 'q', SDL_SCANCODE_A, 'q'},
      {"escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KEY_ESCAPE},
      {"backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KEY_BACKSPACE},
      {"delete", SDLK_DELETE, SDL_SCANCODE_DELETE, KEY_DEL},
      {"return", SDLK_RETURN, SDL_SCANCODE_RETURN, KEY_ENTER},
      {"tab", SDLK_TAB, SDL_SCANCODE_TAB, KEY_TAB},
      {"F13", SDLK_F13, SDL_SCANCODE_F13, KEY_F13},
      {"keypad 7", SDLK_KP_7, SDL_SCANCODE_KP_7, KEY_KP_HOME},
      {"keypad enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KEY_KP_ENTER},
      {"right GUI", SDLK_RGUI, SDL_SCANCODE_RGUI, KEY_WINDOWS},
      {"right alt", SDLK_RALT, SDL_SCANCODE_RALT, KEY_ALT},
      {"application", SDLK_APPLICATION, SDL_SCANCODE_APPLICATION, KEY_MENU},
      {"a layout's own character", 0xe9, SDL_SCANCODE_SLASH, KEY_WORLD_0 + int(SDL_SCANCODE_SLASH)},
      {"a key with no character", SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY, 0},
      {"grave accent: the console", '`', SDL_SCANCODE_GRAVE, KEY_CONSOLE},
      {"tilde: the console", '~', SDL_SCANCODE_GRAVE, KEY_CONSOLE},
  };
  for (const Case &c : cases) {
    SDL_Keysym keysym{};
    keysym.sym = c.sym;
    keysym.scancode = c.scancode;
    EXPECT_EQ(IN_TranslateSDLToX3Key(&keysym, true), c.key) << c.name;
  }
  // Other console keys: a key name and a character code.
  Cvar_Set("cl_consoleKeys", "F1 0x7c nokey");
  // The list takes names and hexadecimal codes: 0x7c is 124, the '|' below. It replaces the
  // previous list, so the grave accent no longer counts.
  EXPECT_TRUE(IN_IsConsoleKey(KEY_F1, 0));
  EXPECT_TRUE(IN_IsConsoleKey(0, '|'));
  EXPECT_FALSE(IN_IsConsoleKey('`', 0));
  EXPECT_FALSE(IN_IsConsoleKey(KEY_F1, KEY_F1)) << "a key equal to the character is the character";
  // Makes the grave accent and the tilde console keys again, once as characters and once by their
  // codes.
  Cvar_Set("cl_consoleKeys", "~ ` 0x7e 0x60");
  // The debug print.
  Cvar_Set("in_keyboardDebug", "1");
  fixtures::PrintCapture capture;
  SDL_Keysym keysym{};
  keysym.sym = 'q';
  keysym.scancode = SDL_SCANCODE_Q;
  keysym.mod = KMOD_LSHIFT | KMOD_CAPS;
  IN_TranslateSDLToX3Key(&keysym, true);
  // The leading '+' stands for a key going down, the flag passed above, and the last field is the
  // engine's key after translation.
  EXPECT_NE(capture.text().find("+ Scancode: 0x14(Q) Sym: 0x71(Q) KMOD_LSHIFT KMOD_CAPS X:0x71(q)\n"), std::string::npos);
  Cvar_Set("in_keyboardDebug", "0");
}

TEST_F(InputTest, KeysAndCharacters) {
  pushKey(true, 'a', SDL_SCANCODE_A);
  pushText("a");
  pushKey(true, 'a', SDL_SCANCODE_A, true);  // auto-repeat in game: dropped
  pushKey(false, 'a', SDL_SCANCODE_A);
  pushKey(true, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
  // The key 'a' goes down once although two presses were pushed. Backspace had no text event
  // pushed for it, so the layer adds character 8 itself.
  EXPECT_EQ(frame(), (std::vector<std::string>{"key 97 1", "char 97", "key 97 0", "key 127 1", "char 8"}));
  // In the console keys repeat.
  Key_SetCatcher(KEYCATCH_CONSOLE);
  pushKey(true, 'b', SDL_SCANCODE_B, true);
  EXPECT_EQ(frame(), (std::vector<std::string>{"key 98 1"}));
  // CTRL held: a letter also types its control character (CTRL+C clears the line).
  CL_KeyEvent(KEY_CTRL, true, 1);
  pushKey(true, 'c', SDL_SCANCODE_C);
  // The control character is the letter's place in the alphabet: 'c' is 99, and 99 - 97 + 1 = 3.
  EXPECT_EQ(frame(), (std::vector<std::string>{"key 99 1", "char 3"}));
  // The key state belongs to the client and outlives a frame, so CTRL is released again.
  CL_KeyEvent(KEY_CTRL, false, 2);
}

TEST_F(InputTest, ConsoleKeySwallowsItsCharacter) {
  pushKey(true, '`', SDL_SCANCODE_GRAVE);
  pushText("`");
  pushKey(false, '`', SDL_SCANCODE_GRAVE);
  // 365 is KEY_CONSOLE, the key for the grave accent in the translation test. The pushed text
  // gives no "char" line, so the accent is not typed into the console it opens.
  EXPECT_EQ(frame(), (std::vector<std::string>{"key 365 1", "key 365 0"}));
  // A '~' typed by another key toggles too.
  pushKey(true, 'n', SDL_SCANCODE_N);
  pushText("~");
  // The '~' came as text, with no key of its own to be released later, so the console key goes
  // down and up at once. 110 is 'n', which is still held.
  EXPECT_EQ(frame(), (std::vector<std::string>{"key 110 1", "key 365 1", "key 365 0"}));
}

TEST_F(InputTest, Utf8Text) {
  struct Case {
    const char *name;
    const char *text;
    std::vector<std::string> events;
  };
  // The lead byte's low bits come first and each following byte adds six: c3 a9 gives 3 * 64 + 41
  // = 233, and e2 82 ac gives 2 * 4096 + 2 * 64 + 44 = 8364. A malformed sequence yields no
  // character, and decoding goes on with the next usable byte.
  const Case cases[] = {
      {"two bytes", "\xc3\xa9", {"char 233"}},
      {"three bytes", "\xe2\x82\xac", {"char 8364"}},
      {"four bytes", "\xf0\x9f\x98\x80", {"char 128512"}},
      {"a broken sequence resumes at the breaking byte", "\xc3(", {"char 40"}},
      {"a lone continuation byte", "\x80z", {"char 122"}},
      {"cut short by the terminator", "x\xe2\x82", {"char 120"}},
      {"an impossible lead byte", "\xff!", {"char 33"}},
  };
  for (const Case &c : cases) {
    pushText(c.text);
    EXPECT_EQ(frame(), c.events) << c.name;
  }
}

TEST_F(InputTest, MouseButtonsAndWheel) {
  // SDL counts the middle button as 2 and the right one as 3, the engine the other way round.
  // Buttons past 5 share the AUX keys and wrap, which fits (button - 4) modulo 16: 6 gives 2, the
  // third key, and 20 gives 0, the first.
  const std::pair<Uint8, int> buttons[] = {{1, KEY_MOUSE1}, {2, KEY_MOUSE3}, {3, KEY_MOUSE2}, {4, KEY_MOUSE4},
                                           {5, KEY_MOUSE5}, {6, KEY_AUX3},   {20, KEY_AUX1}};
  for (const auto &[button, key] : buttons) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = button;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    EXPECT_EQ(frame(), (std::vector<std::string>{"key " + std::to_string(key) + " 1", "key " + std::to_string(key) + " 0"}))
        << int(button);
  }
  // A wheel has no held state, so one event makes a press and a release together. The distance
  // does not matter: -2 gives one pair like -1 would, and 0 gives nothing.
  for (int y : {1, -2, 0}) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    SDL_PushEvent(&e);
    int key = y > 0 ? KEY_MWHEELUP : KEY_MWHEELDOWN;
    std::vector<std::string> expected;
    if (y) expected = {"key " + std::to_string(key) + " 1", "key " + std::to_string(key) + " 0"};
    EXPECT_EQ(frame(), expected) << y;
  }
  // Motion counts only while the mouse is grabbed: not in the console.
  Key_SetCatcher(KEYCATCH_CONSOLE);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = 3;
  e.motion.yrel = -4;
  SDL_PushEvent(&e);
  EXPECT_TRUE(frame().empty());
}

TEST_F(InputTest, WindowEvents) {
  struct Case {
    Uint8 event;
    const char *cvar;
    int value;
  };
  // The order matters: each row that expects 0 follows one that set the same variable to 1, so it
  // sees a real change.
  const Case cases[] = {
      {SDL_WINDOWEVENT_MINIMIZED, "com_minimized", 1},  {SDL_WINDOWEVENT_RESTORED, "com_minimized", 0},
      {SDL_WINDOWEVENT_MINIMIZED, "com_minimized", 1},  {SDL_WINDOWEVENT_MAXIMIZED, "com_minimized", 0},
      {SDL_WINDOWEVENT_FOCUS_LOST, "com_unfocused", 1}, {SDL_WINDOWEVENT_FOCUS_GAINED, "com_unfocused", 0},
  };
  for (const Case &c : cases) {
    pushWindow(c.event);
    frame();
    EXPECT_EQ(Cvar_VariableIntegerValue(c.cvar), c.value) << int(c.event);
  }
  Cmd_AddCommand("quit", [] { Probed().push_back(std::string("quit ") + Cmd_Args()); });
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  frame();
  // The command has already run when the frame returns; it does not wait in the command buffer.
  EXPECT_EQ(Probed(), (std::vector<std::string>{"quit Closed window"}));
  Cmd_RemoveCommand("quit");
}

// Two resizes within a second restart the video once, a second after the last.
TEST_F(InputTest, ResizeDebounce) {
  clockMs = 5000000;
  Sys_SetClock(HandClock);
  // The real command is removed first, so the probe takes its name and no video restart happens.
  Cmd_RemoveCommand("vid_restart");
  Cmd_AddCommand("vid_restart", [] { Probed().push_back("vid_restart"); });
  pushWindow(SDL_WINDOWEVENT_RESIZED, 800, 600);
  frame();
  EXPECT_EQ(Cvar_VariableIntegerValue("r_customwidth"), 800);
  EXPECT_EQ(Cvar_VariableIntegerValue("r_customheight"), 600);
  // Mode -1 makes the renderer use the custom width and height set along with it.
  EXPECT_STREQ(Cvar_VariableString("r_mode"), "-1");
  struct Step {
    int advance;
    int width;  // 0: no resize this frame
    int restarts;
  };
  // The restart counts are running totals. The second resize comes 500 ms after the first and
  // starts the wait anew; 900 and 99 more make 999 ms and still nothing, 1 more reaches 1000 and
  // restarts, and the last 5000 add no second restart.
  const Step steps[] = {{500, 1024, 0}, {900, 0, 0}, {99, 0, 0}, {1, 0, 1}, {5000, 0, 1}};
  for (const Step &s : steps) {
    clockMs += s.advance;
    if (s.width) pushWindow(SDL_WINDOWEVENT_RESIZED, s.width, 768);
    frame();
    // The restart is queued as a command, so the probe sees it only after the buffer has run.
    Cbuf_Execute();
    EXPECT_EQ(static_cast<int>(Probed().size()), s.restarts) << s.advance;
  }
  EXPECT_EQ(Cvar_VariableIntegerValue("r_customwidth"), 1024);
  // The configured size, or a full-screen window, restarts nothing.
  pushWindow(SDL_WINDOWEVENT_RESIZED, 640, 480);
  cls.glconfig.isFullscreen = 1;
  pushWindow(SDL_WINDOWEVENT_RESIZED, 1280, 720);
  frame();
  cls.glconfig.isFullscreen = 0;
  // Well past the one-second wait, so a restart still pending would show up in the count below.
  clockMs += 5000;
  frame();
  Cbuf_Execute();
  EXPECT_EQ(Probed().size(), 1u);
}

TEST_F(InputTest, JoystickButtonsHatsAndAxes) {
  // Four axes, sixteen buttons and two hats.
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 16, 2);
  ASSERT_GE(index, 0) << SDL_GetError();
  openJoystick(index);
  // SDL finds a joystick by its instance only while it is open, so a null here means that
  // openJoystick did not open it.
  SDL_Joystick *j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(j, nullptr);
  EXPECT_NE(std::string(Cvar_VariableString("in_availableJoysticks")).find("\n"), std::string::npos);
  struct Step {
    const char *name;
    void (*act)(SDL_Joystick *j);
    std::vector<std::string> events;
  };
  // The steps build on each other, since the device keeps its state: moving hat 0 from right-up to
  // left releases two keys before it presses one. Each hat has four keys in the order up, right,
  // down, left, from 213 for hat 0 and from 209 for hat 1, so down on hat 1 is 211. Axis 3 stays
  // pushed for the analog part.
  const Step steps[] = {
      {"button 4", [](SDL_Joystick *j) { SDL_JoystickSetVirtualButton(j, 3, 1); }, {"key 188 1"}},
      {"button 4 up", [](SDL_Joystick *j) { SDL_JoystickSetVirtualButton(j, 3, 0); }, {"key 188 0"}},
      {"hat 0 right-up", [](SDL_Joystick *j) { SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHTUP); },
       {"key 213 1", "key 214 1"}},
      {"hat 0 left", [](SDL_Joystick *j) { SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_LEFT); },
       {"key 213 0", "key 214 0", "key 216 1"}},
      {"hat 1 down", [](SDL_Joystick *j) { SDL_JoystickSetVirtualHat(j, 1, SDL_HAT_DOWN); }, {"key 211 1"}},
      {"axis 0 left", [](SDL_Joystick *j) { SDL_JoystickSetVirtualAxis(j, 0, -20000); }, {"key 134 1"}},
      {"axis 0 back inside the dead zone", [](SDL_Joystick *j) { SDL_JoystickSetVirtualAxis(j, 0, 4000); },
       {"key 134 0"}},
      {"axis 3 right", [](SDL_Joystick *j) { SDL_JoystickSetVirtualAxis(j, 3, 30000); }, {"key 204 1"}},
  };
  for (const Step &s : steps) {
    s.act(j);
    EXPECT_EQ(frame(), s.events) << s.name;
  }
  // Analog axes: raw values past the threshold; the keys still held come up.
  Cvar_Set("in_joystickUseAnalog", "1");
  SDL_JoystickSetVirtualAxis(j, 1, 20000);
  // Axis 3 has not moved since the last step; it is now reported as an axis, and the key it held
  // down is released.
  EXPECT_EQ(frame(), (std::vector<std::string>{"axis 1 20000", "axis 3 30000", "key 204 0"}));
  SDL_JoystickSetVirtualAxis(j, 1, 3000);
  // 3000 lies inside the dead zone and is reported as 0, not as its raw value.
  EXPECT_EQ(frame(), (std::vector<std::string>{"axis 1 0"}));
  // Later tests expect axes to act as keys again.
  Cvar_Set("in_joystickUseAnalog", "0");
  SDL_JoystickDetachVirtual(index);
}

TEST_F(InputTest, GameControllerButtonsSticksAndAnalogMoves) {
  // The axis and button counts are SDL's own for a controller, so its button and axis constants
  // can be used as indices on the virtual joystick.
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                        SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  openJoystick(index);
  SDL_Joystick *j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(j, nullptr);
  struct Step {
    const char *name;
    int button, axis, value;  // -1: not this one
    std::vector<std::string> events;
  };
  // A jump from full right to full left in one frame releases the old direction's key before
  // pressing the new one. The trigger stays pulled after the last row, and its key 364 is released
  // only further down.
  const Step steps[] = {
      {"A", SDL_CONTROLLER_BUTTON_A, -1, 0, {"key 340 1"}},
      {"A up", SDL_CONTROLLER_BUTTON_A, -1, 0, {"key 340 0"}},
      {"stick right past the dead zone", -1, SDL_CONTROLLER_AXIS_LEFTX, 32767, {"key 356 1"}},
      {"through the centre to the left", -1, SDL_CONTROLLER_AXIS_LEFTX, -32767, {"key 356 0", "key 355 1"}},
      {"back", -1, SDL_CONTROLLER_AXIS_LEFTX, 0, {"key 355 0"}},
      {"inside the dead zone", -1, SDL_CONTROLLER_AXIS_LEFTX, 3000, {}},
      {"trigger", -1, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, {"key 364 1"}},
  };
  bool pressed = false;
  for (const Step &s : steps) {
    if (s.button >= 0) {
      // A button row flips the state, so the two rows for A are a press and a release.
      pressed = !pressed;
      SDL_JoystickSetVirtualButton(j, s.button, pressed);
    } else {
      SDL_JoystickSetVirtualAxis(j, s.axis, s.value);
    }
    EXPECT_EQ(frame(), s.events) << s.name;
  }
  // With analog moves, a stick direction bound to a movement goes to its client axis instead.
  Cvar_Set("in_joystickUseAnalog", "1");
  Key_SetBinding(KEY_PAD0_LEFTSTICK_UP, "+forward");
  Cvar_Set("j_forward", "-0.25");  // a negative scale reverses the sign
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -32767);
  // The event carries the full 32767, not a quarter of it: the scale of -0.25 gives only the sign.
  // No key event comes with it.
  EXPECT_EQ(frame(), (std::vector<std::string>{"axis 1 -32767"}));
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, 0);
  EXPECT_EQ(frame(), (std::vector<std::string>{"axis 1 0"}));
  // A threshold of 1 or more is all dead zone.
  Cvar_Set("joy_threshold", "1");
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
  // The right stick at its full value reports nothing, and the trigger held since the table above
  // falls into the dead zone too, so its key comes up.
  EXPECT_EQ(frame(), (std::vector<std::string>{"key 364 0"}));
  // At 0.15 the dead zone ends near 0.15 * 32767 = 4915, above the 3000 and 4000 that these tests
  // use as small movements.
  Cvar_Set("joy_threshold", "0.15");
  Cvar_Set("in_joystickUseAnalog", "0");
  SDL_JoystickDetachVirtual(index);
}

TEST_F(InputTest, InitNeedsVideo) {
  stopVideo();
  IN_Restart();  // no window: nothing to restart
  IN_Frame();
  // The call ends the process, so it runs in a child that must exit with code 3. The message is a
  // regular expression, hence the escaped parentheses.
  EXPECT_EXIT(IN_Init(nullptr), ::testing::ExitedWithCode(3), "IN_Init called before SDL_Init\\( SDL_INIT_VIDEO \\)");
}

// Real key presses through the X server into an SDL window.
TEST_F(InputTest, RealKeysUnderX) {
  if (!getenv("DISPLAY") || system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no X or xdotool";
  // SetUp started the dummy driver, which receives no keys from the X server, so the video is
  // started again on the real one.
  stopVideo();
  startVideo("x11");
  for (int i = 0; i < 20; i++) frame();  // mapped
  // The same rules as for pushed events: 'a' and '1' each give a press, a character and a release,
  // while the grave accent gives the console key, 365, without a character.
  const std::vector<std::string> expected{"key 97 1", "char 97", "key 97 0", "key 365 1",
                                          "key 365 0", "key 49 1", "char 49", "key 49 0"};
  // Windows of other tests on the same X server can take the focus between our focusing and
  // typing: then the keys went elsewhere and we focus and type again.
  std::vector<std::string> all;
  for (int attempt = 0; attempt < 5 && all != expected; attempt++) {
    // The pattern is anchored at both ends, so only the window titled exactly as in startVideo
    // gets the focus.
    ASSERT_EQ(system("xdotool search --sync --name '^vdl input$' windowfocus --sync"), 0);
    for (int i = 0; i < 20; i++) frame();
    all.clear();
    ASSERT_EQ(system("xdotool key --delay 20 a grave 1"), 0);
    // The keys arrive some time after xdotool returns, so frames are run for up to 400 * 5 ms = 2
    // seconds. Only the number of events ends the wait; whether they are the right ones is decided
    // by the outer loop and the final check.
    for (int i = 0; i < 400 && all.size() < expected.size(); i++) {
      for (const std::string &e : frame()) all.push_back(e);
      SDL_Delay(5);
    }
    for (int i = 0; i < 20; i++) frame();  // releases that came late belong to this attempt
  }
  EXPECT_EQ(all, expected);
}

}  // namespace
