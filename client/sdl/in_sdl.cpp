// The SDL input layer: keyboard, text, mouse, joystick, game controller and window events
// become the engine's system events; the mouse is grabbed while playing and released in the
// console, while loading and without focus.
#include "client/sdl/in_sdl.h"

#include <cstdlib>
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"
#include "core/events.h"
#include "core/platform/sys.h"

namespace {

// Driven by IN_Frame, which polls the joystick or controller, decides whether the mouse is
// grabbed, then drains SDL's event queue into Com_QueueEvent. IN_Init needs SDL's video started
// and stores the window that the grab code works on; IN_Shutdown clears it, after which IN_Restart
// does nothing. Polled devices are compared with stick_state, so their keys and axes are queued on
// change, while key and text events share lastKeyDown to keep the console key from typing. A
// resize sets a deadline that a later IN_Frame turns into a video restart.
SDL_Window *SDL_window;
// Taken from in_mouse by IN_Init and cleared by IN_Shutdown; while it is false IN_ActivateMouse
// does nothing.
bool mouseAvailable;
// True while mouse motion is passed on, even if in_nograb leaves the pointer free.
bool mouseActive;
// Time stamp put on queued events; IN_Frame renews it after the event pump, so a frame's events
// carry the time taken in the frame before.
int in_eventTime;
// Time in milliseconds at which the pending video restart is due; 0 means none is pending.
int vidRestartTime;
// Engine key of the latest key press, 0 after a release. SDL sends a key's text after its press,
// so this tells whether the text came from the console key.
int lastKeyDown;

// Null until IN_Init has run, so code that can be reached earlier tests the pointer first.
// cl_consoleKeys is fetched by IN_IsConsoleKey on first use instead.
cvar_t *in_keyboardDebug, *in_mouse, *in_nograb, *in_joystick, *in_joystickNo, *in_joystickUseAnalog,
    *j_threshold, *cl_consoleKeys;

// A recognised controller is open through both handles, and IN_JoyMove then reads it through
// gamepad alone.
SDL_Joystick *stick;
SDL_GameController *gamepad;

constexpr int MAX_CONSOLE_KEYS = 16;
// One entry of cl_consoleKeys: KEY holds an engine key number to match against pressed keys,
// CHARACTER a code point to match against typed text.
struct consoleKey_t {
  enum { KEY, CHARACTER } type;
  int value;
};
consoleKey_t consoleKeys[MAX_CONSOLE_KEYS];
int numConsoleKeys;
bool consoleKeysParsed;

// Per hat the keys of up, right, down and left.
const int hat_keys[16] = {
    KEY_JOY29, KEY_JOY29 + 1, KEY_JOY29 + 2, KEY_JOY29 + 3, KEY_JOY25, KEY_JOY25 + 1, KEY_JOY25 + 2, KEY_JOY25 + 3,
    KEY_JOY21, KEY_JOY21 + 1, KEY_JOY21 + 2, KEY_JOY21 + 3, KEY_JOY17, KEY_JOY17 + 1, KEY_JOY17 + 2, KEY_JOY17 + 3,
};
// The keys of the axis bits: bit 2n below -threshold, bit 2n+1 above.
const int joy_keys[16] = {
    KEY_LEFTARROW, KEY_RIGHTARROW, KEY_UPARROW, KEY_DOWNARROW, KEY_JOY17,      KEY_JOY17 + 1,
    KEY_JOY17 + 2, KEY_JOY17 + 3,  KEY_JOY17 + 4, KEY_JOY17 + 5, KEY_JOY17 + 6, KEY_JOY17 + 7,
    KEY_JOY17 + 8, KEY_JOY17 + 9,  KEY_JOY17 + 10, KEY_JOY17 + 11,
};

// The game controller's axes in SDL's order and their direction keys (0: none).
const int padPositiveKeys[SDL_CONTROLLER_AXIS_MAX] = {
    KEY_PAD0_LEFTSTICK_RIGHT, KEY_PAD0_LEFTSTICK_DOWN, KEY_PAD0_RIGHTSTICK_RIGHT,
    KEY_PAD0_RIGHTSTICK_DOWN, KEY_PAD0_LEFTTRIGGER,    KEY_PAD0_RIGHTTRIGGER,
};
const int padNegativeKeys[SDL_CONTROLLER_AXIS_MAX] = {
    KEY_PAD0_LEFTSTICK_LEFT, KEY_PAD0_LEFTSTICK_UP, KEY_PAD0_RIGHTSTICK_LEFT, KEY_PAD0_RIGHTSTICK_UP, 0, 0,
};

// Must cover the controller buttons that IN_GamepadMove walks, SDL_CONTROLLER_BUTTON_DPAD_RIGHT +
// 1 = 15, because it indexes stick_state.buttons without a check.
constexpr int MAX_STICK_BUTTONS = 16;
// Four hats fill both the 32 bits of oldhats, at 8 bits a hat, and the 16 entries of hat_keys, at
// four keys a hat; raising this needs both to grow.
constexpr int MAX_STICK_HATS = 4;

}  // namespace

// Last state of the open joystick or controller.
struct stickState_t {
  int buttons[MAX_STICK_BUTTONS];
  unsigned int oldaxes;  // bits of the axes past the threshold
  // Values after the dead zone, not raw readings, so jitter inside the zone queues nothing.
  int oldaaxes[MAX_JOYSTICK_AXIS];
  unsigned int oldhats;  // one byte per hat
} stick_state;

namespace {

void QueueKey(int key, bool down) { Com_QueueEvent(in_eventTime, SYSEV_KEY, key, down ? 1 : 0, 0, nullptr); }

// Debug print of one key event. The key shown is the one found before the console key test, so a
// console key appears under its own name.
void PrintKey(const SDL_Keysym *keysym, int key, bool down) {
  Com_Printf(down ? "+ " : "  ");
  Com_Printf("Scancode: 0x%02x(%s) Sym: 0x%02x(%s)", keysym->scancode, SDL_GetScancodeName(keysym->scancode),
             static_cast<unsigned>(keysym->sym), SDL_GetKeyName(keysym->sym));
  static const struct {
    Uint16 bit;
    const char *name;
  } mods[] = {
      {KMOD_LSHIFT, " KMOD_LSHIFT"}, {KMOD_RSHIFT, " KMOD_RSHIFT"}, {KMOD_LCTRL, " KMOD_LCTRL"},
      {KMOD_RCTRL, " KMOD_RCTRL"},   {KMOD_LALT, " KMOD_LALT"},     {KMOD_RALT, " KMOD_RALT"},
      {KMOD_LGUI, " KMOD_LGUI"},     {KMOD_RGUI, " KMOD_RGUI"},     {KMOD_NUM, " KMOD_NUM"},
      {KMOD_CAPS, " KMOD_CAPS"},     {KMOD_MODE, " KMOD_MODE"},     {0x8000, " KMOD_RESERVED"},
  };
  for (const auto &m : mods) {
    if (keysym->mod & m.bit) Com_Printf("%s", m.name);
  }
  Com_Printf(" X:0x%02x(%s)\n", key, Key_KeynumToString(key));
}

// Maps SDL keys outside printable ASCII to engine keys. Left and right modifiers share one engine
// key, and keypad digits become keypad keys whatever the state of Num Lock.
struct symKey_t {
  SDL_Keycode sym;
  int key;
};
const symKey_t symKeys[] = {
    {SDLK_CAPSLOCK, KEY_CAPSLOCK},
    {SDLK_F1, KEY_F1},
    {SDLK_F2, KEY_F2},
    {SDLK_F3, KEY_F3},
    {SDLK_F4, KEY_F4},
    {SDLK_F5, KEY_F5},
    {SDLK_F6, KEY_F6},
    {SDLK_F7, KEY_F7},
    {SDLK_F8, KEY_F8},
    {SDLK_F9, KEY_F9},
    {SDLK_F10, KEY_F10},
    {SDLK_F11, KEY_F11},
    {SDLK_F12, KEY_F12},
    {SDLK_F13, KEY_F13},
    {SDLK_F14, KEY_F14},
    {SDLK_F15, KEY_F15},
    {SDLK_PRINTSCREEN, KEY_PRINT},
    {SDLK_SCROLLLOCK, KEY_SCROLLOCK},
    {SDLK_PAUSE, KEY_PAUSE},
    {SDLK_INSERT, KEY_INS},
    {SDLK_HOME, KEY_HOME},
    {SDLK_PAGEUP, KEY_PGUP},
    {SDLK_END, KEY_END},
    {SDLK_PAGEDOWN, KEY_PGDN},
    {SDLK_RIGHT, KEY_RIGHTARROW},
    {SDLK_LEFT, KEY_LEFTARROW},
    {SDLK_DOWN, KEY_DOWNARROW},
    {SDLK_UP, KEY_UPARROW},
    {SDLK_NUMLOCKCLEAR, KEY_KP_NUMLOCK},
    {SDLK_KP_DIVIDE, KEY_KP_SLASH},
    {SDLK_KP_MULTIPLY, KEY_KP_STAR},
    {SDLK_KP_MINUS, KEY_KP_MINUS},
    {SDLK_KP_PLUS, KEY_KP_PLUS},
    {SDLK_KP_ENTER, KEY_KP_ENTER},
    {SDLK_KP_1, KEY_KP_END},
    {SDLK_KP_2, KEY_KP_DOWNARROW},
    {SDLK_KP_3, KEY_KP_PGDN},
    {SDLK_KP_4, KEY_KP_LEFTARROW},
    {SDLK_KP_5, KEY_KP_5},
    {SDLK_KP_6, KEY_KP_RIGHTARROW},
    {SDLK_KP_7, KEY_KP_HOME},
    {SDLK_KP_8, KEY_KP_UPARROW},
    {SDLK_KP_9, KEY_KP_PGUP},
    {SDLK_KP_0, KEY_KP_INS},
    {SDLK_KP_PERIOD, KEY_KP_DEL},
    {SDLK_APPLICATION, KEY_MENU},
    {SDLK_MENU, KEY_MENU},
    {SDLK_POWER, KEY_POWER},
    {SDLK_HELP, KEY_HELP},
    {SDLK_UNDO, KEY_UNDO},
    {SDLK_SYSREQ, KEY_SYSREQ},
    {SDLK_LCTRL, KEY_CTRL},
    {SDLK_RCTRL, KEY_CTRL},
    {SDLK_LSHIFT, KEY_SHIFT},
    {SDLK_RSHIFT, KEY_SHIFT},
    {SDLK_LALT, KEY_ALT},
    {SDLK_RALT, KEY_ALT},
    {SDLK_LGUI, KEY_WINDOWS},
    {SDLK_RGUI, KEY_WINDOWS},
    {SDLK_MODE, KEY_MODE},
};

// Throws away motion queued before the mouse changes mode, which would otherwise reach the game as
// a sudden turn. The pump comes first so that motion still waiting in the system is drained too.
void IN_GobbleMotionEvents(void) {
  SDL_Event dummy[1];
  int val;
  SDL_PumpEvents();
  while ((val = SDL_PeepEvents(dummy, 1, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION)) > 0) {
  }
  if (val < 0) Com_Printf("IN_GobbleMotionEvents failed: %s\n", SDL_GetError());
}

// Called on each frame that wants the mouse, so the full grab is done just on the change from
// inactive to active.
void IN_ActivateMouse(void) {
  if (!mouseAvailable || !SDL_WasInit(SDL_INIT_VIDEO)) return;
  if (!mouseActive) {
    SDL_SetRelativeMouseMode(SDL_TRUE);
    SDL_SetWindowGrab(SDL_window, SDL_TRUE);
    IN_GobbleMotionEvents();
  }
  // In a window the player may keep the pointer free.
  if (!Cvar_VariableIntegerValue("r_fullscreen") && (in_nograb->modified || !mouseActive)) {
    SDL_bool grab = in_nograb->integer ? SDL_FALSE : SDL_TRUE;
    SDL_SetRelativeMouseMode(grab);
    SDL_SetWindowGrab(SDL_window, grab);
    in_nograb->modified = false;
  }
  mouseActive = true;
}

// Safe to call repeatedly: past the cursor call, it returns unless the mouse is active.
// mouseAvailable must still be true here, or the grab would stay in place.
void IN_DeactivateMouse(void) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  static cvarRef_t fullscreen = {"r_fullscreen"};
  if (!Cvar_KeptInteger(&fullscreen)) SDL_ShowCursor(SDL_ENABLE);
  if (!mouseAvailable || !mouseActive) return;
  IN_GobbleMotionEvents();
  SDL_SetWindowGrab(SDL_window, SDL_FALSE);
  SDL_SetRelativeMouseMode(SDL_FALSE);
  // The pointer is put in the middle of the window after relative mode ends, and left alone if it
  // is over another window.
  if (SDL_window && (SDL_GetWindowFlags(SDL_window) & SDL_WINDOW_MOUSE_FOCUS)) {
    SDL_WarpMouseInWindow(SDL_window, cls.glconfig.vidWidth / 2, cls.glconfig.vidHeight / 2);
  }
  mouseActive = false;
}

void IN_ShutdownJoystick(void) {
  if (gamepad) {
    SDL_GameControllerClose(gamepad);
    gamepad = nullptr;
  }
  if (stick) {
    SDL_JoystickClose(stick);
    stick = nullptr;
  }
}

// The controller subsystem is built on the joystick one, so it is stopped first.
void IN_QuitJoystickSubsystems(void) {
  if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_WasInit(SDL_INIT_JOYSTICK)) {
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
}

// Returns true when the subsystem is already running, so IN_InitJoystick can be repeated on a
// device change without starting it twice.
bool IN_StartSubsystem(Uint32 flag, const char *name) {
  if (SDL_WasInit(flag)) return true;
  Com_DPrintf("Calling SDL_Init(%s)...\n", name);
  if (SDL_Init(flag) != 0) {
    Com_DPrintf("SDL_Init(%s) failed: %s\n", name, SDL_GetError());
    return false;
  }
  Com_DPrintf("SDL_Init(%s) passed.\n", name);
  return true;
}

// Opens the chosen device from scratch: old handles are closed and stick_state is zeroed, because
// the last state of one device means nothing for the next. It also runs when a device is plugged
// in or removed.
void IN_InitJoystick(void) {
  IN_ShutdownJoystick();
  memset(&stick_state, 0, sizeof(stick_state));
  if (!IN_StartSubsystem(SDL_INIT_JOYSTICK, "SDL_INIT_JOYSTICK")) return;
  if (!IN_StartSubsystem(SDL_INIT_GAMECONTROLLER, "SDL_INIT_GAMECONTROLLER")) return;

  int total = SDL_NumJoysticks();
  Com_DPrintf("%d possible joysticks\n", total);
  char buf[16384] = "";
  for (int i = 0; i < total; i++) {
    const char *name = SDL_JoystickNameForIndex(i);
    if (!name) name = "";
    // The 1 is for the newline, and >= keeps a byte for the terminator. The list ends at the first
    // name that does not fit.
    if (strlen(buf) + strlen(name) + 1 >= sizeof(buf)) break;
    X_strcat(buf, sizeof(buf), name);
    X_strcat(buf, sizeof(buf), "\n");
  }
  Cvar_Get("in_availableJoysticks", "", CVAR_ROM);
  // Published before the in_joystick test, so the device names can be read even while joystick
  // input is off.
  Cvar_Set("in_availableJoysticks", buf);

  if (!in_joystick->integer) {
    Com_DPrintf("Joystick is not active.\n");
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    return;
  }
  in_joystickNo = Cvar_Get("in_joystickNo", "0", CVAR_ARCHIVE);
  // An index outside the list falls back to device 0. With no devices at all, opening 0 fails and
  // the null test below ends the setup.
  if (in_joystickNo->integer < 0 || in_joystickNo->integer >= total) Cvar_Set("in_joystickNo", "0");
  in_joystickUseAnalog = Cvar_Get("in_joystickUseAnalog", "0", CVAR_ARCHIVE);

  stick = SDL_JoystickOpen(in_joystickNo->integer);
  if (!stick) {
    Com_DPrintf("No joystick opened: %s\n", SDL_GetError());
    return;
  }
  if (SDL_IsGameController(in_joystickNo->integer)) gamepad = SDL_GameControllerOpen(in_joystickNo->integer);

  Com_DPrintf("Joystick %d opened\n", in_joystickNo->integer);
  Com_DPrintf("Name:       %s\n", SDL_JoystickNameForIndex(in_joystickNo->integer));
  Com_DPrintf("Axes:       %d\n", SDL_JoystickNumAxes(stick));
  Com_DPrintf("Hats:       %d\n", SDL_JoystickNumHats(stick));
  Com_DPrintf("Buttons:    %d\n", SDL_JoystickNumButtons(stick));
  Com_DPrintf("Balls:      %d\n", SDL_JoystickNumBalls(stick));
  Com_DPrintf("Use Analog: %s\n", in_joystickUseAnalog->integer ? "Yes" : "No");
  Com_DPrintf("Is gamepad: %s\n", gamepad ? "Yes" : "No");
  SDL_JoystickEventState(SDL_QUERY);
  SDL_GameControllerEventState(SDL_QUERY);
}

// Whether a direction key is bound to a movement command that takes analog values, and to
// which client axis with which sign.
bool KeyToAxisAndSign(int keynum, int *outAxis, int *outSign) {
  const char *bind = Key_GetBinding(keynum);
  if (!bind || !bind[0]) return false;
  static const struct {
    const char *positive, *negative, *scale, *axis;
  } moves[] = {
      {"+forward", "+back", "j_forward", "j_forward_axis"}, {"+moveright", "+moveleft", "j_side", "j_side_axis"},
      {"+lookdown", "+lookup", "j_pitch", "j_pitch_axis"},  {"+left", "+right", "j_yaw", "j_yaw_axis"},
      {"+moveup", "+movedown", "j_up", "j_up_axis"},
  };
  for (const auto &m : moves) {
    // The whole binding must equal the command, ignoring case; a binding with further commands
    // after it does not count as analog.
    bool positive = !X_stricmp(bind, m.positive);
    if (!positive && X_stricmp(bind, m.negative)) continue;
    int axis = Cvar_VariableIntegerValue(m.axis);
    if (axis < 0 || axis >= MAX_JOYSTICK_AXIS) return false;  // no client axis to feed
    // The sign of the scale cvar sets the direction: with j_side above 0, +moveright gives 1 and
    // +moveleft gives -1; at 0 or below they swap.
    int sign = Cvar_VariableValue(m.scale) > 0 ? 1 : -1;
    *outAxis = axis;
    *outSign = positive ? sign : -sign;
    return true;
  }
  return false;
}

// Dead zone with a ramp to full scale; a threshold of 1 or more leaves no live zone at all.
int PadAxisValue(int raw, float threshold) {
  if (threshold >= 1.0f) return 0;
  // Subtracting the threshold makes the output start at 0 on the edge of the dead zone instead of
  // jumping. With threshold 0.15, raw 16384 gives (0.5 - 0.15) / 0.85 = 0.4118, so 13492, while
  // raw 4000 (0.12) goes negative and is cut to 0.
  float f = (std::abs(raw) / 32767.0f - threshold) / (1.0f - threshold);
  if (f < 0) f = 0;
  if (f > 1.0001f) f = 1.0001f;
  int value = static_cast<int>(f * 32767);
  return raw < 0 ? -value : value;
}

// Turns buttons into key events and stick or trigger movement into either client axis values or
// direction keys, as the binding of each direction decides. Axis values are gathered first and
// queued at the end, so a client axis gets at most one event per call.
void IN_GamepadMove(void) {
  SDL_GameControllerUpdate();
  for (int i = 0; i < SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1; i++) {
    int pressed = SDL_GameControllerGetButton(gamepad, static_cast<SDL_GameControllerButton>(i));
    if (pressed != stick_state.buttons[i]) {
      QueueKey(KEY_PAD0_A + i, pressed);
      stick_state.buttons[i] = pressed;
    }
  }
  bool analog = in_joystickUseAnalog->integer != 0;
  int translatedAxes[MAX_JOYSTICK_AXIS] = {};
  // Tells an axis that must be sent as 0 from one that nothing touched. Several pad directions may
  // feed the same client axis.
  bool translatedAxesSet[MAX_JOYSTICK_AXIS] = {};
  for (int i = 0; i < SDL_CONTROLLER_AXIS_MAX; i++) {
    int newValue = PadAxisValue(SDL_GameControllerGetAxis(gamepad, static_cast<SDL_GameControllerAxis>(i)),
                                j_threshold->value);
    int oldValue = stick_state.oldaaxes[i];
    if (newValue != oldValue) {
      int posKey = padPositiveKeys[i], negKey = padNegativeKeys[i];
      int posAxis = 0, posSign = 0, negAxis = 0, negSign = 0;
      // Each direction is judged by itself: one side of a stick can feed an axis while the other
      // still acts as a key.
      bool posAnalog = analog && posKey && KeyToAxisAndSign(posKey, &posAxis, &posSign);
      bool negAnalog = analog && negKey && KeyToAxisAndSign(negKey, &negAxis, &negSign);
      // A direction that ends sends 0, but it must not wipe a value that another pad axis already
      // put on this client axis in the same call.
      if (posAnalog && !translatedAxesSet[posAxis] && oldValue > 0 && newValue <= 0) {
        translatedAxes[posAxis] = 0;
        translatedAxesSet[posAxis] = true;
      }
      if (negAnalog && !translatedAxesSet[negAxis] && oldValue < 0 && newValue >= 0) {
        translatedAxes[negAxis] = 0;
        translatedAxesSet[negAxis] = true;
      }
      // Live values come after the zeros and overwrite them. For a flick from 5000 to -8000 with
      // +moveright and +moveleft bound and j_side above 0, the release sets 0, then the left side
      // sets 8000 * -1 = -8000.
      if (posAnalog && newValue > 0) {
        translatedAxes[posAxis] = newValue * posSign;
        translatedAxesSet[posAxis] = true;
      }
      if (negAnalog && newValue < 0) {
        // newValue is negative here, so the minus yields the size of the push and negSign alone
        // gives the direction.
        translatedAxes[negAxis] = -newValue * negSign;
        translatedAxesSet[negAxis] = true;
      }
      // Releases first, so a flick through the centre ends one direction before the other.
      if (posKey && !posAnalog && oldValue > 0 && newValue <= 0) QueueKey(posKey, false);
      if (negKey && !negAnalog && oldValue < 0 && newValue >= 0) QueueKey(negKey, false);
      if (posKey && !posAnalog && oldValue <= 0 && newValue > 0) QueueKey(posKey, true);
      if (negKey && !negAnalog && oldValue >= 0 && newValue < 0) QueueKey(negKey, true);
    }
    // Stored as the scaled value, which is what the next call compares with.
    stick_state.oldaaxes[i] = newValue;
  }
  if (analog) {
    for (int i = 0; i < MAX_JOYSTICK_AXIS; i++) {
      if (translatedAxesSet[i]) Com_QueueEvent(in_eventTime, SYSEV_JOYSTICK_AXIS, i, translatedAxes[i], 0, nullptr);
    }
  }
}

// The hat directions of a position: bit 0 up, 1 right, 2 down, 3 left.
unsigned HatDirections(Uint8 position) {
  switch (position) {
    case SDL_HAT_UP: return 1;
    case SDL_HAT_RIGHT: return 2;
    case SDL_HAT_DOWN: return 4;
    case SDL_HAT_LEFT: return 8;
    case SDL_HAT_RIGHTUP: return 1 | 2;
    case SDL_HAT_RIGHTDOWN: return 4 | 2;
    case SDL_HAT_LEFTUP: return 1 | 8;
    case SDL_HAT_LEFTDOWN: return 4 | 8;
    default: return 0;
  }
}

// Reads a plain joystick in the order balls, buttons, hats, axes. Balls act as mouse motion,
// buttons and hats as keys, and axes as client axes or keys depending on in_joystickUseAnalog.
void IN_JoystickStickMove(void) {
  SDL_JoystickUpdate();

  int balldx = 0, balldy = 0;
  for (int i = 0, n = SDL_JoystickNumBalls(stick); i < n; i++) {
    int dx = 0, dy = 0;
    SDL_JoystickGetBall(stick, i, &dx, &dy);
    balldx += dx;
    balldy += dy;
  }
  if (balldx || balldy) {
    // Faster motion counts double.
    if (std::abs(balldx) > 1) balldx *= 2;
    // Both directions are doubled on their own: a summed motion of 3 and 1 is queued as 6 and 1.
    if (std::abs(balldy) > 1) balldy *= 2;
    Com_QueueEvent(in_eventTime, SYSEV_MOUSE, balldx, balldy, 0, nullptr);
  }

  int total = SDL_JoystickNumButtons(stick);
  // Buttons past the limit are ignored, as stick_state has no slot for them.
  if (total > MAX_STICK_BUTTONS) total = MAX_STICK_BUTTONS;
  for (int i = 0; i < total; i++) {
    int pressed = SDL_JoystickGetButton(stick, i) ? 1 : 0;
    if (pressed != stick_state.buttons[i]) {
      QueueKey(KEY_JOY1 + i, pressed);
      stick_state.buttons[i] = pressed;
    }
  }

  total = SDL_JoystickNumHats(stick);
  if (total > MAX_STICK_HATS) total = MAX_STICK_HATS;
  unsigned hats = 0;
  // One byte per hat lets a single comparison find a change in any of them. Hat 1 pressed down
  // (SDL_HAT_DOWN, 4) adds 4 << 8 = 0x400.
  for (int i = 0; i < total; i++) hats |= static_cast<unsigned>(SDL_JoystickGetHat(stick, i)) << (i * 8);
  if (hats != stick_state.oldhats) {
    for (int i = 0; i < MAX_STICK_HATS; i++) {
      Uint8 oldPos = static_cast<Uint8>(stick_state.oldhats >> (i * 8));
      Uint8 newPos = static_cast<Uint8>(hats >> (i * 8));
      if (oldPos == newPos) continue;
      // All directions of the old position are released before those of the new one are pressed.
      // Going from up to right-up therefore sends up released, then up and right pressed.
      unsigned released = HatDirections(oldPos), pressed = HatDirections(newPos);
      for (int d = 0; d < 4; d++) {
        if (released & (1u << d)) QueueKey(hat_keys[4 * i + d], false);
      }
      for (int d = 0; d < 4; d++) {
        if (pressed & (1u << d)) QueueKey(hat_keys[4 * i + d], true);
      }
    }
    stick_state.oldhats = hats;
  }

  total = SDL_JoystickNumAxes(stick);
  if (total > MAX_JOYSTICK_AXIS) total = MAX_JOYSTICK_AXIS;
  unsigned axes = 0;
  float threshold = j_threshold->value;
  if (in_joystickUseAnalog->integer) {
    for (int i = 0; i < total; i++) {
      int axis = SDL_JoystickGetAxis(stick, i);
      // Unlike the controller path there is no ramp: at threshold 0.15 a reading of 4000 (0.12)
      // becomes 0, while 6000 (0.18) is sent as 6000.
      if (std::abs(axis) / 32767.0f < threshold) axis = 0;
      if (axis != stick_state.oldaaxes[i]) {
        Com_QueueEvent(in_eventTime, SYSEV_JOYSTICK_AXIS, i, axis, 0, nullptr);
        stick_state.oldaaxes[i] = axis;
      }
    }
  } else {
    for (int i = 0; i < total; i++) {
      float f = SDL_JoystickGetAxis(stick, i) / 32767.0f;
      // With threshold 0.15, axis 1 at -20000 gives -0.61 and sets bit 2, whose key in joy_keys is
      // KEY_UPARROW; +20000 sets bit 3, KEY_DOWNARROW.
      if (f < -threshold) {
        axes |= 1u << (i * 2);
      } else if (f > threshold) {
        axes |= 1u << (i * 2 + 1);
      }
    }
  }
  // In analog mode the mask is empty: keys still held from key mode are released.
  if (axes != stick_state.oldaxes) {
    for (int i = 0; i < 16; i++) {
      unsigned bit = 1u << i;
      if ((axes & bit) && !(stick_state.oldaxes & bit)) QueueKey(joy_keys[i], true);
      if (!(axes & bit) && (stick_state.oldaxes & bit)) QueueKey(joy_keys[i], false);
    }
  }
  // Saved in both modes, so switching to analog releases held keys once and not again on the next
  // call.
  stick_state.oldaxes = axes;
}

// The controller is preferred because its buttons and axes have a known layout; with neither
// handle open nothing is read.
void IN_JoyMove(void) {
  if (gamepad) {
    IN_GamepadMove();
  } else if (stick) {
    IN_JoystickStickMove();
  }
}

// Decodes UTF-8 text up to its terminator (and within size bytes); a malformed sequence is
// skipped from its lead byte, and decoding goes on at the byte that broke it.
void IN_QueueText(const char *text, size_t size) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  // The text may fill the buffer without a terminator, so the length is bounded by size.
  const unsigned char *end = p + strnlen(text, size);
  while (p < end) {
    int lead = *p;
    int more;
    int cp;
    if (lead < 0x80) {
      more = 0;
      cp = lead;
    } else if ((lead & 0xe0) == 0xc0) {
      more = 1;
      cp = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      more = 2;
      cp = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
      more = 3;
      cp = lead & 0x07;
    } else {
      Com_DPrintf("Unrecognised UTF-8 lead byte: 0x%x\n", lead);
      p++;
      continue;
    }
    const unsigned char *q = p + 1;
    int i = 0;
    // Each continuation byte adds six bits. 0xC3 0xA9 starts with 0xC3 & 0x1f = 3, then (3 << 6) |
    // 0x29 = 233. The loop ends early at the end of the text or at a byte that is no continuation.
    for (; i < more && q < end && (*q & 0xc0) == 0x80; i++, q++) cp = (cp << 6) | (*q & 0x3f);
    if (i < more) {
      Com_DPrintf("Unrecognised UTF-8 sequence at lead byte 0x%x\n", lead);
      // q is at least one past the lead byte, so the outer loop moves forward even on broken text.
      p = q;
      continue;
    }
    p = q;
    // An overlong form such as 0xC0 0x80 decodes to 0, which is no character to queue.
    if (!cp) continue;
    // Catches console characters that the key test missed, for instance ones typed with Shift.
    // Text has no release, so press and release are queued together.
    if (IN_IsConsoleKey(0, cp)) {
      QueueKey(KEY_CONSOLE, true);
      QueueKey(KEY_CONSOLE, false);
    } else {
      Com_QueueEvent(in_eventTime, SYSEV_CHAR, cp, 0, 0, nullptr);
    }
  }
}

// Empties SDL's queue in one call. The branches for motion and text depend on state set elsewhere:
// mouseActive from this frame's grab decision and lastKeyDown from the preceding key event.
void IN_ProcessEvents(void) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_KEYDOWN: {
        // With a catcher such as the console open, repeats pass so that held keys go on editing
        // text.
        if (e.key.repeat && Key_GetCatcher() == 0) break;  // no auto-repeat in game
        int key = IN_TranslateSDLToX3Key(&e.key.keysym, true);
        if (key) QueueKey(key, true);
        // Backspace and Ctrl with a letter are sent as control characters besides their key
        // events: backspace as 8, the code of Ctrl-H, and Ctrl-C as 'c' - 'a' + 1 = 3.
        if (key == KEY_BACKSPACE) {
          Com_QueueEvent(in_eventTime, SYSEV_CHAR, 'h' - 'a' + 1, 0, 0, nullptr);
        } else if (keys[KEY_CTRL].down && key >= 'a' && key <= 'z') {
          Com_QueueEvent(in_eventTime, SYSEV_CHAR, key - 'a' + 1, 0, 0, nullptr);
        }
        lastKeyDown = key;
        break;
      }
      case SDL_KEYUP: {
        int key = IN_TranslateSDLToX3Key(&e.key.keysym, false);
        if (key) QueueKey(key, false);
        lastKeyDown = 0;
        break;
      }
      case SDL_TEXTINPUT:
        // Without this test the console key would open the console and then have its own character
        // handled as well.
        if (lastKeyDown != KEY_CONSOLE) IN_QueueText(e.text.text, sizeof(e.text.text));
        break;
      case SDL_MOUSEMOTION:
        if (mouseActive && (e.motion.xrel || e.motion.yrel)) {
          Com_QueueEvent(in_eventTime, SYSEV_MOUSE, e.motion.xrel, e.motion.yrel, 0, nullptr);
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        int b;
        switch (e.button.button) {
          case SDL_BUTTON_LEFT: b = KEY_MOUSE1; break;
          case SDL_BUTTON_MIDDLE: b = KEY_MOUSE3; break;
          case SDL_BUTTON_RIGHT: b = KEY_MOUSE2; break;
          case SDL_BUTTON_X1: b = KEY_MOUSE4; break;
          case SDL_BUTTON_X2: b = KEY_MOUSE5; break;
          // Further buttons share 16 keys, wrapped by the modulo: SDL button 6 gives KEY_AUX1 + 2,
          // since SDL_BUTTON_X1 is 4.
          default: b = KEY_AUX1 + (e.button.button - SDL_BUTTON_X1) % 16; break;
        }
        QueueKey(b, e.type == SDL_MOUSEBUTTONDOWN);
        break;
      }
      case SDL_MOUSEWHEEL:
        // The wheel has no held state, so a press and a release are queued at once. One event
        // makes one such pair however large its y is.
        if (e.wheel.y > 0) {
          QueueKey(KEY_MWHEELUP, true);
          QueueKey(KEY_MWHEELUP, false);
        } else if (e.wheel.y < 0) {
          QueueKey(KEY_MWHEELDOWN, true);
          QueueKey(KEY_MWHEELDOWN, false);
        }
        break;
      case SDL_CONTROLLERDEVICEADDED:
      case SDL_CONTROLLERDEVICEREMOVED:
        // Device indexes can shift when something is plugged in or removed, so the list and the
        // open handles are rebuilt.
        if (in_joystick->integer) IN_InitJoystick();
        break;
      case SDL_QUIT:
        Cbuf_ExecuteText(EXEC_NOW, "quit Closed window\n");
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_RESIZED: {
            int width = e.window.data1, height = e.window.data2;
            // A burst of resizes restarts the video once, a second after the last.
            if (!cls.glconfig.isFullscreen && (width != cls.glconfig.vidWidth || height != cls.glconfig.vidHeight)) {
              Cvar_SetValue("r_customwidth", width);
              Cvar_SetValue("r_customheight", height);
              Cvar_Set("r_mode", "-1");
              vidRestartTime = Sys_Milliseconds() + 1000;
            }
            break;
          }
          case SDL_WINDOWEVENT_EXPOSED: SCR_Invalidate(); break;
          case SDL_WINDOWEVENT_MINIMIZED: Cvar_SetValue("com_minimized", 1); break;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_MAXIMIZED: Cvar_SetValue("com_minimized", 0); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: Cvar_SetValue("com_unfocused", 1); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: Cvar_SetValue("com_unfocused", 0); break;
          default: break;
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace

// Called with a key and character 0 for presses, and with key 0 and a character for text. The list
// is parsed on the first call and again when cl_consoleKeys changes; entries past MAX_CONSOLE_KEYS
// are ignored.
bool IN_IsConsoleKey(int key, int character) {
  if (!cl_consoleKeys) cl_consoleKeys = Cvar_Get("cl_consoleKeys", "~ ` 0x7e 0x60", CVAR_ARCHIVE);
  if (cl_consoleKeys->modified || !consoleKeysParsed) {
    cl_consoleKeys->modified = false;
    consoleKeysParsed = true;
    numConsoleKeys = 0;
    const char *text = cl_consoleKeys->text;
    while (numConsoleKeys < MAX_CONSOLE_KEYS) {
      const char *token = COM_Parse(&text);
      if (!token[0]) break;
      consoleKey_t &c = consoleKeys[numConsoleKeys];
      int charCode = Com_HexStrToInt(token);
      // A positive hex code such as 0x7e is kept as a character; other tokens are looked up as key
      // names.
      if (charCode > 0) {
        c.type = consoleKey_t::CHARACTER;
        c.value = charCode;
      } else {
        c.type = consoleKey_t::KEY;
        c.value = Key_StringToKeynum(token);
        // Skipping the increment lets the next token reuse this slot.
        if (c.value == 0) continue;  // a name that is no key stays as -1, which never matches
      }
      numConsoleKeys++;
    }
  }
  if (key == character) key = 0;  // the character is the better test
  for (int i = 0; i < numConsoleKeys; i++) {
    const consoleKey_t &c = consoleKeys[i];
    // The test of key keeps a text call, which passes key 0, from matching a KEY entry. Character
    // 0 cannot match either, as stored codes are above 0.
    if (c.type == consoleKey_t::KEY ? (key && c.value == key) : (c.value == character)) return true;
  }
  return false;
}

// Tries the digit row by position, then printable ASCII by symbol, then named keys, and last the
// position of a key whose symbol is a character outside ASCII. Returns 0 for a key none of these
// cover, which IN_ProcessEvents does not queue.
int IN_TranslateSDLToX3Key(const SDL_Keysym *keysym, bool down) {
  int key = 0;
  // SDL numbers 1 to 9 in a row with 0 after 9, so 0 needs its own case; the third key gives '1' +
  // 2 = '3'.
  if (keysym->scancode >= SDL_SCANCODE_1 && keysym->scancode <= SDL_SCANCODE_0) {
    // The digit row gives its digits on every layout, so bindings do not depend on it.
    key = keysym->scancode == SDL_SCANCODE_0 ? '0' : '1' + keysym->scancode - SDL_SCANCODE_1;
  } else if (keysym->sym >= SDLK_SPACE && keysym->sym < SDLK_DELETE) {
    key = keysym->sym;
  } else {
    switch (keysym->sym) {
      case SDLK_ESCAPE: key = KEY_ESCAPE; break;
      case SDLK_BACKSPACE: key = KEY_BACKSPACE; break;
      case SDLK_TAB: key = KEY_TAB; break;
      case SDLK_RETURN: key = KEY_ENTER; break;
      case SDLK_DELETE: key = KEY_DEL; break;
      default:
        for (const symKey_t &s : symKeys) {
          if (s.sym == keysym->sym) {
            key = s.key;
            break;
          }
        }
        // A symbol with SDLK_SCANCODE_MASK stands for a key without a character and is left out.
        // The German ä key has symbol 0xe4 and scancode 52, so it becomes KEY_WORLD_0 + 52.
        if (!key && !(keysym->sym & SDLK_SCANCODE_MASK) && keysym->scancode <= 95) {
          key = KEY_WORLD_0 + static_cast<int>(keysym->scancode);
        }
        break;
    }
  }
  if (in_keyboardDebug && in_keyboardDebug->integer) PrintKey(keysym, key, down);
  if (IN_IsConsoleKey(key, 0)) key = KEY_CONSOLE;  // never bound, types no character
  return key;
}

// Also called by IN_Restart with the stored window, so it must tolerate values left from an
// earlier run. The cvars are fetched before the mouse and joystick setup that reads them.
void IN_Init(void *windowData) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) Com_Error(ERRLEVEL_FATAL, "IN_Init called before SDL_Init( SDL_INIT_VIDEO )");
  SDL_window = static_cast<SDL_Window *>(windowData);
  Com_DPrintf("\n------- Input Initialization -------\n");
  in_keyboardDebug = Cvar_Get("in_keyboardDebug", "0", CVAR_ARCHIVE);
  in_mouse = Cvar_Get("in_mouse", "1", CVAR_ARCHIVE);
  in_nograb = Cvar_Get("in_nograb", "0", CVAR_ARCHIVE);
  in_joystick = Cvar_Get("in_joystick", "0", CVAR_ARCHIVE | CVAR_LATCH);
  j_threshold = Cvar_Get("joy_threshold", "0.15", CVAR_ARCHIVE);
  in_joystickUseAnalog = Cvar_Get("in_joystickUseAnalog", "0", CVAR_ARCHIVE);
  SDL_StartTextInput();
  mouseAvailable = in_mouse->value != 0;
  IN_DeactivateMouse();
  // Without a window the flags are 0, which counts as unfocused. Reading them here gives the right
  // start even if the focus event came before input was running.
  Uint32 appState = SDL_window ? SDL_GetWindowFlags(SDL_window) : 0;
  Cvar_SetValue("com_unfocused", (appState & SDL_WINDOW_INPUT_FOCUS) ? 0 : 1);
  Cvar_SetValue("com_minimized", appState & SDL_WINDOW_MINIMIZED);
  IN_InitJoystick();
  Com_DPrintf("------------------------------------\n");
}

// The mouse is released before mouseAvailable is cleared, and device handles are closed before
// their subsystems stop.
void IN_Shutdown(void) {
  SDL_StopTextInput();
  IN_DeactivateMouse();
  mouseAvailable = false;
  IN_ShutdownJoystick();
  IN_QuitJoystickSubsystems();
  SDL_window = nullptr;
}

void IN_Restart(void) {
  // "in_restart" before the window exists, or after it went, has no input to restart.
  if (!SDL_window) return;
  IN_ShutdownJoystick();
  IN_QuitJoystickSubsystems();
  IN_Init(SDL_window);
}

// The grab is settled before events are drained, so this frame's motion is kept or dropped by the
// current state.
void IN_Frame(void) {
  if (in_joystick) IN_JoyMove();

  // Every connection state between disconnected and active counts as loading.
  bool loading = clc.state != CONN_DISCONNECTED && clc.state != CONN_ACTIVE;
  // Fullscreen does not release the mouse for the console or loading, since there is no desktop
  // beside the window to reach; losing focus still does.
  if (!cls.glconfig.isFullscreen && ((Key_GetCatcher() & KEYCATCH_CONSOLE) || loading)) {
    IN_DeactivateMouse();
  } else if (!SDL_window || !(SDL_GetWindowFlags(SDL_window) & SDL_WINDOW_INPUT_FOCUS)) {
    IN_DeactivateMouse();
  } else {
    IN_ActivateMouse();
  }

  IN_ProcessEvents();
  in_eventTime = Sys_Milliseconds();

  // The time difference is compared instead of the two times, and the deadline is cleared first so
  // the restart is queued once.
  if (vidRestartTime && Com_TimeDiff(Sys_Milliseconds(), vidRestartTime) >= 0) {
    vidRestartTime = 0;
    Cbuf_AddText("vid_restart\n");
  }
}
