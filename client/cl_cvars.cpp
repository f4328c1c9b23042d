// The client's console variables, registered in this order at every client start.
#include "client/client_local.h"
#include "core/common.h"

// Registers the client's console variables from one table and keeps pointers to the few that
// client code reads directly. CL_RegisterCvars walks the rows in order: it creates each variable,
// applies a range where the row gives one, and stores the record through the row's keep pointer.
// The pointers declared here are null until that has run, which is why CL_ConsolePrint tests
// cl_noprint before using it. Rows without a keep pointer are looked up by name where needed, as
// the console does with cl_conXOffset.
cvar_t *cl_noprint, *cl_motd, *cl_timeout, *cl_shownet, *cl_showSend, *cl_timedemo, *cl_autoRecordDemo,
    *cl_aviFrameRate, *cl_forceavidemo, *cl_guidServerUniq, *rconPassword, *rconAddress, *cl_voip;

namespace {

// One row of the table. The defaults are text, as Cvar_Get takes them, even for numbers.
struct clientCvar_t {
  const char *name;
  const char *defaultValue;
  int flags;
  // The address of one of the pointers above, not the pointer itself, so a constant table can
  // still fill them in.
  cvar_t **keep;  // where the client keeps the record, or null
  // Cvar_CheckRange when max > min.
  float min, max;
  // Passed to Cvar_CheckRange to ask for whole numbers, as for the joystick axis rows; it has no
  // effect in a row without a range.
  bool integral;
};

// To add a variable, add a row; it needs a pointer above only if code wants the record without a
// lookup by name. A min and max of 0, 0 means no range check. A variable that needs only a lower
// limit must still give a large max, as cl_mouseAccelOffset does with 0.001 to 50000. The cl_voip
// row must keep its pointer, because CL_RegisterCvars reads through it once the loop is done.
const clientCvar_t clientCvars[] = {
    {"cl_noprint", "0", 0, &cl_noprint, 0, 0, false},
    {"cl_motd", "1", 0, &cl_motd, 0, 0, false},
    {"cl_timeout", "200", 0, &cl_timeout, 0, 0, false},
    {"cl_timeNudge", "0", CVAR_TEMP, nullptr, 0, 0, false},
    {"cl_shownet", "0", CVAR_TEMP, &cl_shownet, 0, 0, false},
    {"cl_showSend", "0", CVAR_TEMP, &cl_showSend, 0, 0, false},
    {"cl_showTimeDelta", "0", CVAR_TEMP, nullptr, 0, 0, false},
    {"cl_freezeDemo", "0", CVAR_TEMP, nullptr, 0, 0, false},
    {"rconPassword", "", CVAR_TEMP, &rconPassword, 0, 0, false},
    {"activeAction", "", CVAR_TEMP, nullptr, 0, 0, false},
    {"timedemo", "0", 0, &cl_timedemo, 0, 0, false},
    {"cl_timedemoLog", "", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_autoRecordDemo", "0", CVAR_ARCHIVE, &cl_autoRecordDemo, 0, 0, false},
    {"cl_aviFrameRate", "25", CVAR_ARCHIVE, &cl_aviFrameRate, 0, 0, false},
    {"cl_aviMotionJpeg", "1", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_forceavidemo", "0", 0, &cl_forceavidemo, 0, 0, false},
    {"rconAddress", "", 0, &rconAddress, 0, 0, false},
    {"cl_yawspeed", "140", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_pitchspeed", "140", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_anglespeedkey", "1.5", 0, nullptr, 0, 0, false},
    {"cl_maxpackets", "30", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_packetdup", "1", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_run", "1", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"sensitivity", "5", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_mouseAccel", "0", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_freelook", "1", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_mouseAccelStyle", "0", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_mouseAccelOffset", "5", CVAR_ARCHIVE, nullptr, 0.001f, 50000, false},
    {"cl_showmouserate", "0", 0, nullptr, 0, 0, false},
    {"cl_allowDownload", "0", CVAR_ARCHIVE, nullptr, 0, 0, false},
    // Protected: module-queued text must not choose the library the client loads.
    {"cl_cURLLib", "libcurl.so.4", CVAR_ARCHIVE | CVAR_PROTECTED, nullptr, 0, 0, false},
    {"cl_conXOffset", "0", 0, nullptr, 0, 0, false},
    {"r_inGameVideo", "1", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_serverStatusResendTime", "750", 0, nullptr, 0, 0, false},
    {"cg_autoswitch", "1", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"m_pitch", "0.022", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"m_yaw", "0.022", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"m_forward", "0.25", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"m_side", "0.25", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"m_filter", "0", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"j_pitch", "0.022", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"j_yaw", "-0.022", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"j_forward", "-0.25", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"j_side", "0.25", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"j_up", "0", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"j_pitch_axis", "3", CVAR_ARCHIVE, nullptr, 0, 15, true},
    {"j_yaw_axis", "2", CVAR_ARCHIVE, nullptr, 0, 15, true},
    {"j_forward_axis", "1", CVAR_ARCHIVE, nullptr, 0, 15, true},
    {"j_side_axis", "0", CVAR_ARCHIVE, nullptr, 0, 15, true},
    {"j_up_axis", "4", CVAR_ARCHIVE, nullptr, 0, 15, true},
    {"cl_motdString", "", CVAR_ROM, nullptr, 0, 0, false},
    {"cl_maxPing", "800", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_lanForcePackets", "1", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_guidServerUniq", "1", CVAR_ARCHIVE, &cl_guidServerUniq, 0, 0, false},
    {"cl_consoleKeys", "~ ` 0x7e 0x60", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"name", "UnnamedPlayer", CVAR_ARCHIVE | CVAR_USERINFO, nullptr, 0, 0, false},
    {"rate", "25000", CVAR_ARCHIVE | CVAR_USERINFO, nullptr, 0, 0, false},
    {"snaps", "20", CVAR_ARCHIVE | CVAR_USERINFO, nullptr, 0, 0, false},
    {"model", "grendo", CVAR_ARCHIVE | CVAR_USERINFO, nullptr, 0, 0, false},
    {"headmodel", "grendo", CVAR_ARCHIVE | CVAR_USERINFO, nullptr, 0, 0, false},
    {"team_model", "pelto", CVAR_ARCHIVE | CVAR_USERINFO, nullptr, 0, 0, false},
    {"team_headmodel", "*pelto", CVAR_ARCHIVE | CVAR_USERINFO, nullptr, 0, 0, false},
    {"g_redTeam", "Vorgaths", CVAR_ARCHIVE | CVAR_SERVERINFO, nullptr, 0, 0, false},
    {"g_blueTeam", "Davazo", CVAR_ARCHIVE | CVAR_SERVERINFO, nullptr, 0, 0, false},
    {"color1", "4", CVAR_ARCHIVE | CVAR_USERINFO, nullptr, 0, 0, false},
    {"color2", "5", CVAR_ARCHIVE | CVAR_USERINFO, nullptr, 0, 0, false},
    {"handicap", "100", CVAR_ARCHIVE | CVAR_USERINFO, nullptr, 0, 0, false},
    {"teamtask", "0", CVAR_USERINFO, nullptr, 0, 0, false},
    {"sex", "male", CVAR_ARCHIVE | CVAR_USERINFO, nullptr, 0, 0, false},
    {"password", "", CVAR_USERINFO, nullptr, 0, 0, false},
    {"cg_predictItems", "1", CVAR_ARCHIVE | CVAR_USERINFO, nullptr, 0, 0, false},
    {"cl_voipSend", "0", 0, nullptr, 0, 0, false},
    {"cl_voipSendTarget", "spatial", 0, nullptr, 0, 0, false},
    {"cl_voipGainDuringCapture", "0.2", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_voipCaptureMult", "2.0", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_voipUseVAD", "0", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_voipVADThreshold", "0.25", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_voipShowMeter", "1", CVAR_ARCHIVE, nullptr, 0, 0, false},
    {"cl_voip", "1", CVAR_ARCHIVE, &cl_voip, 0, 1, true},
};

}  // namespace

// Runs the whole table first and only then derives cl_voipProtocol, since that value depends on
// cl_voip being both registered and range checked. With cl_voip at its default of 1 the derived
// value is "opus"; at 0 it is empty. The value is worked out once per call, so changing cl_voip
// afterwards does not bring this code back to update it.
void CL_RegisterCvars(void) {
  for (const clientCvar_t &c : clientCvars) {
    cvar_t *var = Cvar_Get(c.name, c.defaultValue, c.flags);
    // Rows with 0, 0 fail this test and stay unlimited. An axis row with 0 and 15 passes, and so
    // does cl_voip with 0 and 1. Equal limits cannot be expressed, as they read as no range.
    if (c.max > c.min) Cvar_CheckRange(var, c.min, c.max, c.integral);
    // Done after the range check, though the order does not matter to the pointer: it refers to
    // the record, so later changes to the value show through it.
    if (c.keep) *c.keep = var;
  }
  // Announces voice support to the server, as the range check left cl_voip.
  Cvar_Get("cl_voipProtocol", cl_voip->integer ? "opus" : "", CVAR_USERINFO | CVAR_ROM);
  // These two have neither a range nor a kept pointer; the call is made only to register them with
  // their default and flags.
  Cvar_Get("cg_viewsize", "100", CVAR_ARCHIVE);
  Cvar_Get("cg_stereoSeparation", "0", CVAR_ROM);
}
