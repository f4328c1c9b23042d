// Input into user commands: the "+name"/"-name" button commands with the keys and times that
// hold each button, mouse and joystick motion, and the one user command built per client frame
// into the ring cl.cmds.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "client/client_local.h"
#include "core/common.h"
#include "core/mathlib.h"
#include "vm/vm.h"

cvar_t *cl_nodelta, *cl_debugMove;

namespace {

struct inButton_t {
  int down[2];            // keys holding it; 0 free, -1 held from the console without a key
  unsigned downtime;      // event time of the press that made it active
  unsigned msec;          // held and already released during this frame
  int active;             // held now
  int wasPressed;         // pressed since the last user command
};

inButton_t in_left, in_right, in_forward, in_back, in_lookup, in_lookdown, in_moveleft, in_moveright, in_strafe,
    in_speed, in_up, in_down, in_voiprecord;
constexpr int kGeneralButtons = 15;  // slot 15 has no command
inButton_t in_buttons[16];
int in_mlooking;
unsigned frame_msec;
int old_com_frameTime;

void IN_KeyDown(inButton_t *b) {
  const char *c = Cmd_Argv(1);
  const int k = c[0] ? atoi(c) : -1;  // typed at the console: held until released the same way
  if (k == b->down[0] || k == b->down[1]) return;  // key repeat
  if (!b->down[0]) {
    b->down[0] = k;
  } else if (!b->down[1]) {
    b->down[1] = k;
  } else {
    Com_Printf("Three keys down for a button!\n");
    return;
  }
  if (b->active) return;  // a second key on a held button
  b->downtime = static_cast<unsigned>(atoi(Cmd_Argv(2)));
  b->active = 1;
  b->wasPressed = 1;
}

void IN_KeyUp(inButton_t *b) {
  const char *c = Cmd_Argv(1);
  if (!c[0]) {  // typed at the console: releases whatever holds it, adding no time
    b->down[0] = b->down[1] = 0;
    b->active = 0;
    return;
  }
  const int k = atoi(c);
  if (b->down[0] == k) {
    b->down[0] = 0;
  } else if (b->down[1] == k) {
    b->down[1] = 0;
  } else {
    return;  // never pressed here (its press may have gone to a menu)
  }
  if (b->down[0] || b->down[1]) return;  // another key still holds it
  b->active = 0;
  const unsigned uptime = static_cast<unsigned>(atoi(Cmd_Argv(2)));
  if (uptime) {
    b->msec += uptime - b->downtime;
  } else {
    b->msec += frame_msec / 2;
  }
}

// Fraction of this frame the button was held, 0..1; the time counted is consumed.
float CL_KeyState(inButton_t *b) {
  int msec = static_cast<int>(b->msec);
  b->msec = 0;
  if (b->active) {
    const int now = cl_hooks.frameTime();
    if (!b->downtime) {
      msec = now;
    } else {
      // Times come from bindings and typed commands: wrap instead of overflowing.
      msec = static_cast<int>(static_cast<unsigned>(msec) + static_cast<unsigned>(now) - b->downtime);
    }
    b->downtime = static_cast<unsigned>(now);
  }
  float val = static_cast<float>(msec) / static_cast<float>(frame_msec);
  if (val < 0) val = 0;
  if (val > 1) val = 1;
  return val;
}

#define VDL_BUTTON_PAIR(Name, record)              \
  void IN_##Name##Down(void) { IN_KeyDown(&record); } \
  void IN_##Name##Up(void) { IN_KeyUp(&record); }

VDL_BUTTON_PAIR(Up, in_up)
VDL_BUTTON_PAIR(Down, in_down)
VDL_BUTTON_PAIR(Left, in_left)
VDL_BUTTON_PAIR(Right, in_right)
VDL_BUTTON_PAIR(Forward, in_forward)
VDL_BUTTON_PAIR(Back, in_back)
VDL_BUTTON_PAIR(Lookup, in_lookup)
VDL_BUTTON_PAIR(Lookdown, in_lookdown)
VDL_BUTTON_PAIR(Strafe, in_strafe)
VDL_BUTTON_PAIR(Moveleft, in_moveleft)
VDL_BUTTON_PAIR(Moveright, in_moveright)
VDL_BUTTON_PAIR(Speed, in_speed)
#undef VDL_BUTTON_PAIR

template <int I>
void IN_ButtonDown(void) {
  IN_KeyDown(&in_buttons[I]);
}
template <int I>
void IN_ButtonUp(void) {
  IN_KeyUp(&in_buttons[I]);
}

// Degrees in 16-bit fractions of a turn: the product truncated, its low 16 bits. The product
// is reduced first (exactly, and the same modulo 65536) so that no angle turned up over a long
// game overflows the conversion.
int ANGLE2SHORT(float degrees) {
  const float turns = fmodf(degrees * (65536.0f / 360.0f), 65536.0f);
  return std::isfinite(turns) ? static_cast<int>(turns) & 0xFFFF : 0;
}

// A scaled motion as an integer, truncated; motion beyond any move (or no number at all) is
// held at a bound that clamps to the same move, so that no conversion overflows.
int MoveInt(float v) {
  if (std::isnan(v)) return 0;
  if (v > 1e6f) return 1000000;
  if (v < -1e6f) return -1000000;
  return static_cast<int>(v);
}
float SHORT2ANGLE(int s) { return static_cast<float>(s) * (360.0f / 65536.0f); }

void IN_CenterView(void) { cl.viewangles[PITCH] = -SHORT2ANGLE(cl.snap.ps.delta_angles[PITCH]); }

void IN_MLookDown(void) { in_mlooking = 1; }
void IN_MLookUp(void) {
  in_mlooking = 0;
  if (!Cvar_VariableIntegerValue("cl_freelook")) IN_CenterView();
}

void IN_VoipRecordDown(void) {
  IN_KeyDown(&in_voiprecord);
  Cvar_Set("cl_voipSend", "1");
}
void IN_VoipRecordUp(void) {
  IN_KeyUp(&in_voiprecord);
  Cvar_Set("cl_voipSend", "0");
}

struct inputCommand_t {
  const char *name;
  xcommand_t handler;
};

// Registration order; CL_ShutdownInput removes them in the same order.
const inputCommand_t inputCommands[] = {
    {"centerview", IN_CenterView},
    {"+moveup", IN_UpDown},       {"-moveup", IN_UpUp},
    {"+movedown", IN_DownDown},   {"-movedown", IN_DownUp},
    {"+left", IN_LeftDown},       {"-left", IN_LeftUp},
    {"+right", IN_RightDown},     {"-right", IN_RightUp},
    {"+forward", IN_ForwardDown}, {"-forward", IN_ForwardUp},
    {"+back", IN_BackDown},       {"-back", IN_BackUp},
    {"+lookup", IN_LookupDown},   {"-lookup", IN_LookupUp},
    {"+lookdown", IN_LookdownDown}, {"-lookdown", IN_LookdownUp},
    {"+strafe", IN_StrafeDown},   {"-strafe", IN_StrafeUp},
    {"+moveleft", IN_MoveleftDown}, {"-moveleft", IN_MoveleftUp},
    {"+moveright", IN_MoverightDown}, {"-moveright", IN_MoverightUp},
    {"+speed", IN_SpeedDown},     {"-speed", IN_SpeedUp},
    {"+attack", IN_ButtonDown<0>}, {"-attack", IN_ButtonUp<0>},
    {"+button0", IN_ButtonDown<0>}, {"-button0", IN_ButtonUp<0>},
    {"+button1", IN_ButtonDown<1>}, {"-button1", IN_ButtonUp<1>},
    {"+button2", IN_ButtonDown<2>}, {"-button2", IN_ButtonUp<2>},
    {"+button3", IN_ButtonDown<3>}, {"-button3", IN_ButtonUp<3>},
    {"+button4", IN_ButtonDown<4>}, {"-button4", IN_ButtonUp<4>},
    {"+button5", IN_ButtonDown<5>}, {"-button5", IN_ButtonUp<5>},
    {"+button6", IN_ButtonDown<6>}, {"-button6", IN_ButtonUp<6>},
    {"+button7", IN_ButtonDown<7>}, {"-button7", IN_ButtonUp<7>},
    {"+button8", IN_ButtonDown<8>}, {"-button8", IN_ButtonUp<8>},
    {"+button9", IN_ButtonDown<9>}, {"-button9", IN_ButtonUp<9>},
    {"+button10", IN_ButtonDown<10>}, {"-button10", IN_ButtonUp<10>},
    {"+button11", IN_ButtonDown<11>}, {"-button11", IN_ButtonUp<11>},
    {"+button12", IN_ButtonDown<12>}, {"-button12", IN_ButtonUp<12>},
    {"+button13", IN_ButtonDown<13>}, {"-button13", IN_ButtonUp<13>},
    {"+button14", IN_ButtonDown<14>}, {"-button14", IN_ButtonUp<14>},
    {"+mlook", IN_MLookDown},     {"-mlook", IN_MLookUp},
    {"+voiprecord", IN_VoipRecordDown}, {"-voiprecord", IN_VoipRecordUp},
};

float CvarValue(const char *name) { return Cvar_VariableValue(name); }

void CL_AdjustAngles(void) {
  float speed = 0.001f * static_cast<float>(cls.frametime);
  if (in_speed.active) speed *= CvarValue("cl_anglespeedkey");
  const float yawspeed = CvarValue("cl_yawspeed"), pitchspeed = CvarValue("cl_pitchspeed");
  if (!in_strafe.active) {
    cl.viewangles[YAW] -= speed * yawspeed * CL_KeyState(&in_right);
    cl.viewangles[YAW] += speed * yawspeed * CL_KeyState(&in_left);
  }
  cl.viewangles[PITCH] -= speed * pitchspeed * CL_KeyState(&in_lookup);
  cl.viewangles[PITCH] += speed * pitchspeed * CL_KeyState(&in_lookdown);
}

bool CL_Walking(void) { return in_speed.active == Cvar_VariableIntegerValue("cl_run"); }

void CL_KeyMove(usercmd_t *cmd) {
  int movespeed;
  if (CL_Walking()) {
    cmd->buttons |= BUTTONBIT_WALKING;
    movespeed = 64;
  } else {
    cmd->buttons &= ~BUTTONBIT_WALKING;
    movespeed = 127;
  }
  // Each step truncates at once, as the move is built up.
  int side = 0, up = 0, forward = 0;
  if (in_strafe.active) {
    side += static_cast<int>(movespeed * CL_KeyState(&in_right));
    side -= static_cast<int>(movespeed * CL_KeyState(&in_left));
  }
  side += static_cast<int>(movespeed * CL_KeyState(&in_moveright));
  side -= static_cast<int>(movespeed * CL_KeyState(&in_moveleft));
  up += static_cast<int>(movespeed * CL_KeyState(&in_up));
  up -= static_cast<int>(movespeed * CL_KeyState(&in_down));
  forward += static_cast<int>(movespeed * CL_KeyState(&in_forward));
  forward -= static_cast<int>(movespeed * CL_KeyState(&in_back));
  cmd->forwardmove = static_cast<signed char>(ClampChar(forward));
  cmd->rightmove = static_cast<signed char>(ClampChar(side));
  cmd->upmove = static_cast<signed char>(ClampChar(up));
}

void CL_MouseMove(usercmd_t *cmd) {
  float mx, my;
  if (Cvar_VariableIntegerValue("m_filter")) {
    mx = (static_cast<float>(cl.mouseDx[0]) + static_cast<float>(cl.mouseDx[1])) * 0.5f;
    my = (static_cast<float>(cl.mouseDy[0]) + static_cast<float>(cl.mouseDy[1])) * 0.5f;
  } else {
    mx = static_cast<float>(cl.mouseDx[cl.mouseIndex]);
    my = static_cast<float>(cl.mouseDy[cl.mouseIndex]);
  }
  cl.mouseIndex ^= 1;
  cl.mouseDx[cl.mouseIndex] = 0;
  cl.mouseDy[cl.mouseIndex] = 0;
  if (mx == 0.0f && my == 0.0f) return;

  const float sensitivity = CvarValue("sensitivity");
  const float accel = CvarValue("cl_mouseAccel");
  const bool showRate = Cvar_VariableIntegerValue("cl_showmouserate") != 0;
  if (accel == 0.0f) {
    mx *= sensitivity;
    my *= sensitivity;
  } else if (!Cvar_VariableIntegerValue("cl_mouseAccelStyle")) {
    const float rate = sqrtf(mx * mx + my * my) / static_cast<float>(frame_msec);
    const float accelSensitivity = sensitivity + rate * accel;
    mx *= accelSensitivity;
    my *= accelSensitivity;
    if (showRate) Com_Printf("rate: %f, accelSensitivity: %f\n", rate, accelSensitivity);
  } else {
    const float offset = CvarValue("cl_mouseAccelOffset");
    const float ratex = fabsf(mx) / static_cast<float>(frame_msec);
    const float ratey = fabsf(my) / static_cast<float>(frame_msec);
    float powx = powf(ratex / offset, accel) * offset;
    float powy = powf(ratey / offset, accel) * offset;
    if (mx < 0) powx = -powx;
    if (my < 0) powy = -powy;
    mx = (mx + powx) * sensitivity;
    my = (my + powy) * sensitivity;
    if (showRate) Com_Printf("ratex: %f, ratey: %f, powx: %f, powy: %f\n", ratex, ratey, powx, powy);
  }
  mx *= cl.cgameSensitivity;
  my *= cl.cgameSensitivity;

  if (in_strafe.active) {
    cmd->rightmove = static_cast<signed char>(ClampChar(MoveInt(cmd->rightmove + CvarValue("m_side") * mx)));
  } else {
    cl.viewangles[YAW] -= CvarValue("m_yaw") * mx;
  }
  if ((in_mlooking || Cvar_VariableIntegerValue("cl_freelook")) && !in_strafe.active) {
    cl.viewangles[PITCH] += CvarValue("m_pitch") * my;
  } else {
    cmd->forwardmove =
        static_cast<signed char>(ClampChar(MoveInt(cmd->forwardmove - CvarValue("m_forward") * my)));
  }
}

// The joystick's value on the axis a j_*_axis variable names (kept within 0..15 by its range).
float CL_Axis(const char *axisVar) {
  const int axis = Cvar_VariableIntegerValue(axisVar);
  if (axis < 0 || axis >= MAX_JOYSTICK_AXIS) return 0;
  return static_cast<float>(cl.joystickAxis[axis]);
}

void CL_JoystickMove(usercmd_t *cmd) {
  if (CL_Walking()) cmd->buttons |= BUTTONBIT_WALKING;
  float anglespeed = 0.001f * static_cast<float>(cls.frametime);
  if (in_speed.active) anglespeed *= CvarValue("cl_anglespeedkey");
  const float yaw = CvarValue("j_yaw") * CL_Axis("j_yaw_axis");
  const float side = CvarValue("j_side") * CL_Axis("j_side_axis");
  const float pitch = CvarValue("j_pitch") * CL_Axis("j_pitch_axis");
  const float forward = CvarValue("j_forward") * CL_Axis("j_forward_axis");
  const float up = CvarValue("j_up") * CL_Axis("j_up_axis");
  if (!in_strafe.active) {
    cl.viewangles[YAW] += anglespeed * yaw;
    cmd->rightmove = static_cast<signed char>(ClampChar(cmd->rightmove + MoveInt(side)));
  } else {
    cl.viewangles[YAW] += anglespeed * side;
    cmd->rightmove = static_cast<signed char>(ClampChar(cmd->rightmove + MoveInt(yaw)));
  }
  if (in_mlooking) {
    cl.viewangles[PITCH] += anglespeed * forward;
    cmd->forwardmove = static_cast<signed char>(ClampChar(cmd->forwardmove + MoveInt(pitch)));
  } else {
    cl.viewangles[PITCH] += anglespeed * pitch;
    cmd->forwardmove = static_cast<signed char>(ClampChar(cmd->forwardmove + MoveInt(forward)));
  }
  cmd->upmove = static_cast<signed char>(ClampChar(cmd->upmove + MoveInt(up)));
}

void CL_CmdButtons(usercmd_t *cmd) {
  for (int i = 0; i < kGeneralButtons; i++) {
    if (in_buttons[i].active || in_buttons[i].wasPressed) cmd->buttons |= 1 << i;
    in_buttons[i].wasPressed = 0;
  }
  if (Key_GetCatcher()) cmd->buttons |= BUTTONBIT_TALK;
  if (anykeydown && !Key_GetCatcher()) cmd->buttons |= BUTTONBIT_ANY;
}

void CL_FinishMove(usercmd_t *cmd) {
  cmd->weapon = static_cast<byte>(cl.cgameUserCmdValue);
  cmd->serverTime = cl.serverTime;
  for (int i = 0; i < 3; i++) cmd->angles[i] = ANGLE2SHORT(cl.viewangles[i]);
}

// Motion from the event queue (and a replayed journal) adds up without overflowing.
int SaturatedAdd(int a, int b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<int>(sum);
}

}  // namespace

void CL_MouseEvent(int dx, int dy, int) {
  if (Key_GetCatcher() & KEYCATCH_UI) {
    VM_Call(uivm, UI_MOUSE_EVENT, dx, dy);  // the catcher bit is set by that module only
  } else if (Key_GetCatcher() & KEYCATCH_CGAME) {
    VM_Call(cgvm, CG_MOUSE_EVENT, dx, dy);
  } else {
    cl.mouseDx[cl.mouseIndex] = SaturatedAdd(cl.mouseDx[cl.mouseIndex], dx);
    cl.mouseDy[cl.mouseIndex] = SaturatedAdd(cl.mouseDy[cl.mouseIndex], dy);
  }
}

void CL_JoystickEvent(int axis, int value, int) {
  if (static_cast<unsigned>(axis) >= MAX_JOYSTICK_AXIS) Com_Error(ERRLEVEL_DROP, "CL_JoystickEvent: bad axis %i", axis);
  cl.joystickAxis[axis] = value;
}

usercmd_t CL_CreateCmd(void) {
  vec3_t oldAngles;
  VectorCopy(cl.viewangles, oldAngles);
  CL_AdjustAngles();
  usercmd_t cmd = {};
  CL_CmdButtons(&cmd);
  CL_KeyMove(&cmd);
  CL_MouseMove(&cmd);
  CL_JoystickMove(&cmd);
  if (cl.viewangles[PITCH] - oldAngles[PITCH] > 90) {
    cl.viewangles[PITCH] = oldAngles[PITCH] + 90;
  } else if (oldAngles[PITCH] - cl.viewangles[PITCH] > 90) {
    cl.viewangles[PITCH] = oldAngles[PITCH] - 90;
  }
  CL_FinishMove(&cmd);
  if (cl_debugMove->integer == 1) SCR_DebugGraph(fabsf(cl.viewangles[YAW] - oldAngles[YAW]));
  if (cl_debugMove->integer == 2) SCR_DebugGraph(fabsf(cl.viewangles[PITCH] - oldAngles[PITCH]));
  return cmd;
}

void CL_CreateNewCommands(void) {
  if (clc.state < CONN_PRIMED) return;
  const int now = cl_hooks.frameTime();
  frame_msec = static_cast<unsigned>(now) - static_cast<unsigned>(old_com_frameTime);
  if (frame_msec == 0) frame_msec = 1;
  if (frame_msec > 200) frame_msec = 200;  // a negative difference too, compared unsigned
  old_com_frameTime = now;
  cl.cmdNumber++;
  cl.cmds[cl.cmdNumber & (CMD_BACKUP - 1)] = CL_CreateCmd();
}

void CL_InitInput(void) {
  for (const inputCommand_t &c : inputCommands) Cmd_AddCommand(c.name, c.handler);
  cl_nodelta = Cvar_Get("cl_nodelta", "0", 0);
  cl_debugMove = Cvar_Get("cl_debugMove", "0", 0);
}

void CL_ShutdownInput(void) {
  for (const inputCommand_t &c : inputCommands) Cmd_RemoveCommand(c.name);
  // With the commands gone nothing could release a held button: the next start begins unheld.
  for (inButton_t *b : {&in_left, &in_right, &in_forward, &in_back, &in_lookup, &in_lookdown, &in_moveleft,
                        &in_moveright, &in_strafe, &in_speed, &in_up, &in_down, &in_voiprecord}) {
    *b = inButton_t{};
  }
  for (inButton_t &b : in_buttons) b = inButton_t{};
  in_mlooking = 0;
  frame_msec = 0;
  old_com_frameTime = 0;
}
