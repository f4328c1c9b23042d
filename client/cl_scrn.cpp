// Screen composition: each frame between the renderer's begin and end, what the connection
// state shows, the meters, the console on top and the debug graph; and the 2D drawing helpers
// of a virtual 640x480 screen and the character set.
#include <cmath>
#include <cstring>

#include "client/client_local.h"
#include "core/common.h"
#include "core/mathlib.h"
#include "filesystem/filesystem.h"
#include "sound/sound.h"

bool scr_initialized;

namespace {

cvar_t *cl_timegraph, *cl_debuggraph, *cl_graphheight, *cl_graphscale, *cl_graphshift;

constexpr int GRAPH_VALUES = 1024;
float graphValues[GRAPH_VALUES];
int graphCurrent;

bool scr_updating;  // a module's draw call asked for another screen update

// What a window that shows only the console (a dedicated server's) depends on. Under software
// GL drawing it costs several times the server's own frame, so a frame that would look like
// the last one drawn is not drawn again.
struct ConsoleView {
  unsigned changes;
  int current, x, display, catchers, width, height, stereo, shader, blink;
  float frac;
  editField_t input;
};
ConsoleView drawnView;
bool drawnViewValid;

ConsoleView CurrentConsoleView(void) {
  ConsoleView v{};
  v.changes = con.changes;
  v.current = con.current;
  v.x = con.x;
  v.display = con.display;
  v.catchers = Key_GetCatcher();
  v.width = cls.glconfig.vidWidth;
  v.height = cls.glconfig.vidHeight;
  v.stereo = Cvar_VariableIntegerValue("r_anaglyphMode") * 2 + (cls.glconfig.stereoEnabled ? 1 : 0);
  v.shader = cls.consoleShader;
  v.blink = cls.realtime & 256;  // the input cursor's phase
  v.frac = con.displayFrac;
  v.input = g_consoleField;
  return v;
}

bool SameView(const ConsoleView &a, const ConsoleView &b) {
  return a.changes == b.changes && a.current == b.current && a.x == b.x && a.display == b.display &&
         a.catchers == b.catchers && a.width == b.width && a.height == b.height && a.stereo == b.stereo &&
         a.shader == b.shader && a.blink == b.blink && a.frac == b.frac && a.input.cursor == b.input.cursor &&
         a.input.scroll == b.input.scroll && a.input.width == b.input.width &&
         strncmp(a.input.text, b.input.text, sizeof(a.input.text)) == 0;
}

// Whether this update of a console-only window would draw what the window already shows.
bool ConsoleUnchanged(void) {
  // Connected, the console shows notify lines that expire and whatever else a test draws.
  static cvarRef_t dedicated = {"dedicated"}, debugMove = {"cl_debugMove"};
  if (!Cvar_KeptInteger(&dedicated) || CL_UIActive() || clc.state != CONN_DISCONNECTED) return false;
  if (cl_debuggraph->integer || cl_timegraph->integer || Cvar_KeptInteger(&debugMove)) return false;
  const ConsoleView view = CurrentConsoleView();
  if (drawnViewValid && SameView(view, drawnView)) return true;
  drawnView = view;
  drawnViewValid = true;
  return false;
}

// One character of the character set: 16 by 16 cells, each 1/16 of the texture.
void DrawGlyph(float x, float y, float w, float h, int ch) {
  const float size = 0.0625f;
  float frow = (ch >> 4) * size, fcol = (ch & 15) * size;
  re.DrawStretchPic(x, y, w, h, fcol, frow, fcol + size, frow + size, cls.charSetShader);
}

// A character of size virtual units at virtual (x, y).
void SCR_DrawChar(int x, int y, float size, int ch) {
  ch &= 255;
  if (ch == ' ') return;
  if (y < -size) return;
  float ax = x, ay = y, aw = size, ah = size;
  SCR_AdjustFrom640(&ax, &ay, &aw, &ah);
  DrawGlyph(ax, ay, aw, ah, ch);
}

// At a colour escape, sets its colour with setColor's alpha unless the colour is forced; true
// when the escape is consumed rather than drawn.
bool SCR_ColorEscape(const char *s, const float *setColor, bool forceColor, bool noColorEscape) {
  if (!X_IsColorString(s)) return false;
  if (!forceColor) {
    vec4_t color;
    memcpy(color, g_color_table[ColorIndex(s[1])], sizeof(color));
    color[3] = setColor[3];
    re.SetColor(color);
  }
  return !noColorEscape;
}

// A meter text centred at y in white, the colour escapes of the name consumed.
void SCR_DrawMeter(int y, const char *text) {
  int len = static_cast<int>(strlen(text));
  SCR_DrawStringExt(320 - len * 4, y, 8, text, g_color_table[ColorIndex(7)], true, false);
}

}  // namespace

void SCR_Init(void) {
  cl_timegraph = Cvar_Get("timegraph", "0", CVAR_CHEAT);
  cl_debuggraph = Cvar_Get("debuggraph", "0", CVAR_CHEAT);
  cl_graphheight = Cvar_Get("graphheight", "32", CVAR_CHEAT);
  cl_graphscale = Cvar_Get("graphscale", "1", CVAR_CHEAT);
  cl_graphshift = Cvar_Get("graphshift", "0", CVAR_CHEAT);
  scr_initialized = true;
}

void SCR_AdjustFrom640(float *x, float *y, float *w, float *h) {
  float xscale = cls.glconfig.vidWidth / 640.0f;
  float yscale = cls.glconfig.vidHeight / 480.0f;
  if (x) *x *= xscale;
  if (y) *y *= yscale;
  if (w) *w *= xscale;
  if (h) *h *= yscale;
}

void SCR_DrawPic(float x, float y, float width, float height, int hShader) {
  SCR_AdjustFrom640(&x, &y, &width, &height);
  re.DrawStretchPic(x, y, width, height, 0, 0, 1, 1, hShader);
}

void SCR_FillRect(float x, float y, float width, float height, const float *color) {
  re.SetColor(color);
  SCR_AdjustFrom640(&x, &y, &width, &height);
  re.DrawStretchPic(x, y, width, height, 0, 0, 0, 0, cls.whiteShader);
  re.SetColor(nullptr);
}

void SCR_DrawSmallChar(int x, int y, int ch) {
  ch &= 255;
  if (ch == ' ') return;
  if (y < -SMALLCHAR_HEIGHT) return;
  DrawGlyph(x, y, SMALLCHAR_WIDTH, SMALLCHAR_HEIGHT, ch);
}

void SCR_DrawStringExt(int x, int y, float size, const char *string, const float *setColor, bool forceColor,
                       bool noColorEscape) {
  // The drop shadow.
  vec4_t color = {0, 0, 0, setColor[3]};
  re.SetColor(color);
  float xx = x;
  for (const char *s = string; *s;) {
    if (!noColorEscape && X_IsColorString(s)) {
      s += 2;
      continue;
    }
    SCR_DrawChar(static_cast<int>(xx + 2), y + 2, size, *s);
    xx += size;
    s++;
  }
  // The text.
  xx = x;
  re.SetColor(setColor);
  for (const char *s = string; *s;) {
    if (SCR_ColorEscape(s, setColor, forceColor, noColorEscape)) {
      s += 2;
      continue;
    }
    SCR_DrawChar(static_cast<int>(xx), y, size, *s);
    xx += size;
    s++;
  }
  re.SetColor(nullptr);
}

void SCR_DrawSmallStringExt(int x, int y, const char *string, const float *setColor, bool forceColor,
                            bool noColorEscape) {
  int xx = x;
  re.SetColor(setColor);
  for (const char *s = string; *s;) {
    if (SCR_ColorEscape(s, setColor, forceColor, noColorEscape)) {
      s += 2;
      continue;
    }
    SCR_DrawSmallChar(xx, y, *s);
    xx += SMALLCHAR_WIDTH;
    s++;
  }
  re.SetColor(nullptr);
}

void SCR_DrawBigString(int x, int y, const char *s, float alpha, bool noColorEscape) {
  float color[4] = {1.0f, 1.0f, 1.0f, alpha};
  SCR_DrawStringExt(x, y, BIGCHAR_WIDTH, s, color, false, noColorEscape);
}

void SCR_DrawDemoRecording(void) {
  if (!clc.demorecording || clc.spDemoRecording) return;
  int pos = FS_FTell(clc.demofile);
  SCR_DrawMeter(20, va("RECORDING %s: %ik", clc.demoName, pos / 1024));
}

void SCR_DrawVoipMeter(void) {
  if (!Cvar_VariableIntegerValue("cl_voipShowMeter") || !Cvar_VariableIntegerValue("cl_voipSend")) return;
  if (!cl_voip || !cl_voip->integer || clc.state != CONN_ACTIVE || !clc.voipEnabled || clc.demoplaying) return;
  float power = clc.voipPower * 10.0f;
  int limit = power >= 10.0f ? 10 : power > 0.0f ? static_cast<int>(power) : 0;  // NaN and below 0 show none
  char buffer[16];
  for (int i = 0; i < 10; i++) buffer[i] = i < limit ? '*' : ' ';
  buffer[10] = '\0';
  SCR_DrawMeter(10, va("VoIP: [%s]", buffer));
}

void SCR_DebugGraph(float value) {
  graphValues[graphCurrent] = value;
  graphCurrent = (graphCurrent + 1) % GRAPH_VALUES;
}

void SCR_DrawDebugGraph(void) {
  int w = cls.glconfig.vidWidth;
  int y = cls.glconfig.vidHeight;
  int height = cl_graphheight->integer;
  re.SetColor(g_color_table[ColorIndex(0)]);
  re.DrawStretchPic(0, y - height, w, height, 0, 0, 0, 0, cls.whiteShader);
  re.SetColor(nullptr);
  if (height <= 0) return;  // no band to stand bars in
  for (int a = 0; a < w; a++) {
    int i = (GRAPH_VALUES + graphCurrent - 1 - (a % GRAPH_VALUES)) % GRAPH_VALUES;
    double v = static_cast<double>(graphValues[i]) * cl_graphscale->integer + cl_graphshift->integer;
    if (!std::isfinite(v)) continue;
    int h = static_cast<int>(std::fmod(std::trunc(v), height));
    if (h < 0) h += height;
    re.DrawStretchPic(w - 1 - a, y - h, 1, h, 0, 0, 0, 0, cls.whiteShader);
  }
}

void SCR_DrawScreenField(int stereoFrame) {
  re.BeginFrame(stereoFrame);
  bool uiLoaded = CL_UIActive();
  bool uiFullscreen = uiLoaded && CL_UIIsFullscreen();
  const glConfig_t &gl = cls.glconfig;

  // A wide screen gets black sides where the 4:3 menus do not reach.
  if ((uiFullscreen || clc.state < CONN_LOADING) &&
      static_cast<int64_t>(gl.vidWidth) * 480 > static_cast<int64_t>(gl.vidHeight) * 640) {
    re.SetColor(g_color_table[ColorIndex(0)]);
    re.DrawStretchPic(0, 0, gl.vidWidth, gl.vidHeight, 0, 0, 0, 0, cls.whiteShader);
    re.SetColor(nullptr);
  }

  if (uiLoaded && !uiFullscreen) {
    switch (clc.state) {
      case CONN_DISCONNECTED:
        S_StopAllSounds();
        CL_UISetActiveMenu(1);
        break;
      case CONN_CONNECTING:
      case CONN_CHALLENGING:
      case CONN_CONNECTED:
        CL_UIRefresh(cls.realtime);
        CL_UIDrawConnectScreen(false);
        break;
      case CONN_LOADING:
      case CONN_PRIMED:
        CL_CGameRendering(stereoFrame);  // its loading screen, the connection screen over it
        CL_UIRefresh(cls.realtime);
        CL_UIDrawConnectScreen(true);
        break;
      case CONN_ACTIVE:
        CL_CGameRendering(stereoFrame);
        SCR_DrawDemoRecording();
        SCR_DrawVoipMeter();
        break;
      case CONN_CINEMATIC:
        SCR_DrawCinematic();
        break;
      default:
        Com_Error(ERRLEVEL_FATAL, "SCR_DrawScreenField: bad clc.state");
    }
  }

  if ((Key_GetCatcher() & KEYCATCH_UI) && uiLoaded) CL_UIRefresh(cls.realtime);
  Con_DrawConsole();
  if (cl_debuggraph->integer || cl_timegraph->integer || Cvar_VariableIntegerValue("cl_debugMove")) {
    SCR_DrawDebugGraph();
  }
}

void SCR_Invalidate(void) { drawnViewValid = false; }

void SCR_UpdateScreen(void) {
  if (!scr_initialized || !cls.rendererStarted) return;
  if (!CL_UIActive() && !Cvar_VariableIntegerValue("dedicated")) return;
  if (scr_updating) Com_Error(ERRLEVEL_DROP, "SCR_UpdateScreen: recursively called");
  if (ConsoleUnchanged()) return;
  struct Updating {
    Updating() { scr_updating = true; }
    ~Updating() { scr_updating = false; }
  } updating;

  if (Cvar_VariableIntegerValue("r_anaglyphMode") || cls.glconfig.stereoEnabled) {
    SCR_DrawScreenField(1);
    SCR_DrawScreenField(2);
  } else {
    SCR_DrawScreenField(0);
  }
  if (Cvar_VariableIntegerValue("com_speeds")) {
    re.EndFrame(&time_frontend, &time_backend);
  } else {
    re.EndFrame(nullptr, nullptr);
  }
}
