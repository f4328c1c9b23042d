// R_Init, registration, shutdown, the default GL state, gfxinfo, the mode table.
#include <cmath>
#include <cstring>

#include "core/common.h"
#include "tests/renderer/renderer_env.h"

namespace rtest {
namespace {

using fixtures::gl;
using fixtures::refHost;
using fixtures::refPrinted;

// Starts the renderer against a recorded GL driver and host, then checks what start-up,
// registration and shutdown leave behind in the renderer's globals, the driver state, the command
// list and the printed text. Cvars and driver answers that initialisation reads are set before
// start(); those read by a later call are set after it. Where a test looks at the output of one
// function, resetRefHost() comes between start() and that call, so that start-up prints do not
// count. The renderer's globals are shared state, so a test that starts twice depends on what the
// shutdown between left in place.
struct InitTest : RendererTest {};

// Cvar texts going in, and the polygon and vertex counts the renderer must settle on.
struct PolyRoomCase {
  const char *maxpolys, *maxpolyverts;
  int polys, verts;
};

// The floors are 600 polygons and 3000 vertices: "100" and "0" are raised to them, 5000 and 20000
// pass unchanged, and the last case sits exactly on both floors.
TEST_F(InitTest, PolygonRoomHasAFloor) {
  for (const PolyRoomCase &c : {PolyRoomCase{"100", "0", 600, 3000}, PolyRoomCase{"5000", "20000", 5000, 20000},
                                PolyRoomCase{"600", "3000", 600, 3000}}) {
    SCOPED_TRACE(c.maxpolys);
    // A non-zero width means an earlier pass left the renderer running. It is shut down before
    // Hunk_Clear() takes away the memory it was using.
    if (glConfig.vidWidth) re->Shutdown(1);
    Hunk_Clear();
    Cvar_Set("r_maxpolys", c.maxpolys);
    Cvar_Set("r_maxpolyverts", c.maxpolyverts);
    start();
    EXPECT_EQ(max_polys, c.polys);
    EXPECT_EQ(max_polyverts, c.verts);
    // Both arrays follow the block, one after the other.
    EXPECT_EQ(reinterpret_cast<byte *>(backEndData->polys), reinterpret_cast<byte *>(backEndData) + sizeof(backEndData_t));
    // The offset uses the corrected count, so the first case expects room for 600 polygons, not
    // for the 100 asked for.
    EXPECT_EQ(reinterpret_cast<byte *>(backEndData->polyVerts),
              reinterpret_cast<byte *>(backEndData->polys) + sizeof(srfPoly_t) * static_cast<size_t>(c.polys));
  }
}

// BeginRegistration is called directly inside refError, which hands back the level and text of the
// error raised. An impossible size has to end in a drop, not in a fatal error.
TEST_F(InitTest, PolygonRoomTooLargeForTheHunkIsRefused) {
  Cvar_Set("r_maxpolys", "2000000000");
  fixtures::RefError e = refError([&] { re->BeginRegistration(&config); });
  EXPECT_EQ(e.level, ERRLEVEL_DROP);
  EXPECT_NE(e.message.find("too much memory"), std::string::npos) << e.message;
}

// A mode number with the return value and outputs expected for it; a result of 0 goes with outputs
// left as they were.
struct ModeCase {
  int mode;
  int result, width, height;
  float aspect;
};

// The table covers modes 0 to 11 and -1 stands for the custom cvars, so 12 and -2 are the nearest
// numbers outside on either side.
TEST_F(InitTest, ModeInfoFromTableAndCustom) {
  start();
  Cvar_Set("r_customwidth", "1600");
  Cvar_Set("r_customheight", "1024");
  Cvar_Set("r_customPixelAspect", "1");
  for (const ModeCase &c : {ModeCase{11, 1, 856, 480, 856.0f / 480.0f}, ModeCase{0, 1, 320, 240, 320.0f / 240.0f},
                            ModeCase{3, 1, 640, 480, 640.0f / 480.0f}, ModeCase{-1, 1, 1600, 1024, 1.5625f},
                            ModeCase{12, 0, -7, -7, -7.0f}, ModeCase{-2, 0, -7, -7, -7.0f}}) {
    SCOPED_TRACE(c.mode);
    // No valid mode yields -7, so finding it afterwards proves that a refused mode wrote nothing.
    int w = -7, h = -7;
    float aspect = -7;
    EXPECT_EQ(R_GetModeInfo(&w, &h, &aspect, c.mode), c.result);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_FLOAT_EQ(aspect, c.aspect);
  }
  Cvar_Set("r_customPixelAspect", "2");
  int w, h;
  float aspect;
  R_GetModeInfo(&w, &h, &aspect, -1);
  // The pixel aspect divides the result: 1600 / (1024 x 2) = 0.78125, half of the 1.5625 found
  // above.
  EXPECT_FLOAT_EQ(aspect, 1600.0f / (1024.0f * 2.0f));
}

// The list is framed by one empty line before and one after, and the comparison is of the whole
// output, so any extra print fails it.
TEST_F(InitTest, ModeListPrintsTheTwelveDescriptions) {
  start();
  fixtures::resetRefHost();
  R_ModeList_f();
  std::string expected = "\n";
  for (int i = 0; i < 12; i++) expected += std::string(r_vidModes[i].description) + "\n";
  expected += "\n";
  EXPECT_EQ(refPrinted(), expected);
  EXPECT_STREQ(r_vidModes[11].description, "Mode 11: 856x480 (wide)");
}

TEST_F(InitTest, InitPrintsItsFramesAndInfoOnce) {
  start();
  std::string out = refPrinted(REFPRINT_ALL);
  EXPECT_EQ(out.find("----- R_Init -----\n"), 0u);
  EXPECT_NE(out.find("\nGL_VENDOR: "), std::string::npos);
  size_t finished = out.find("----- finished R_Init -----\n");
  ASSERT_NE(finished, std::string::npos);
  // The search found the first closing line. That it also ends the output shows there is just one
  // and that nothing is printed after it.
  EXPECT_EQ(finished + strlen("----- finished R_Init -----\n"), out.size());
  EXPECT_TRUE(tr.registered);
  EXPECT_EQ(tr.viewCluster, -1);
  // The caller's copy must match the renderer's own configuration byte for byte.
  EXPECT_EQ(memcmp(&config, &glConfig, sizeof(glConfig)), 0);
  EXPECT_GT(config.vidWidth, 0);
  EXPECT_EQ(config.maxTextureSize, 2048);
}

TEST_F(InitTest, GlErrorAtTheEndOfInitIsPrintedOnly) {
  // Each of the 37 built-in images checks for errors after its upload first.
  gl().answers.errors.assign(37, GL_NO_ERROR);
  // This is the 38th answer, so it reaches the check at the end of initialisation. If the number
  // of built-in images changes, the 37 has to follow, or the error meets a different check.
  gl().answers.errors.push_back(0x502);
  start();
  EXPECT_NE(refPrinted(REFPRINT_ALL).find("glGetError() = 0x502\n"), std::string::npos);
  EXPECT_TRUE(tr.registered);
}

TEST_F(InitTest, TessellatorColoursAreWhiteAfterInit) {
  // Cleared first, so that the 255s found below can only come from initialisation.
  memset(&tess, 0, sizeof(tess));
  start();
  for (int i = 0; i < SHADER_MAX_VERTEXES; i++) {
    for (int c = 0; c < 4; c++) ASSERT_EQ(tess.constantColor255[i][c], 255);
  }
}

// A driver answer below zero must not survive as a negative limit; -3 is stored as 0.
TEST_F(InitTest, SmallTextureSizeBecomesZero) {
  gl().answers.integers[GL_MAX_TEXTURE_SIZE] = -3;
  start();
  EXPECT_EQ(glConfig.maxTextureSize, 0);
}

TEST_F(InitTest, DefaultStateIsWhatTheCacheAssumes) {
  start();
  const fixtures::GlState &s = gl().state;
  EXPECT_EQ(s.clearDepth, 1.0);
  EXPECT_EQ(s.cullFace, static_cast<GLenum>(GL_FRONT));
  EXPECT_EQ(s.color[0], 1.0f);
  EXPECT_EQ(s.color[3], 1.0f);
  EXPECT_TRUE(s.enabled.at(GL_TEXTURE_2D));
  EXPECT_EQ(s.shadeModel, static_cast<GLenum>(GL_SMOOTH));
  EXPECT_EQ(s.depthFunc, static_cast<GLenum>(GL_LEQUAL));
  EXPECT_TRUE(s.vertexArray.enabled);
  EXPECT_EQ(s.polygonMode, static_cast<GLenum>(GL_FILL));
  EXPECT_TRUE(s.depthMask);
  EXPECT_FALSE(s.enabled.at(GL_DEPTH_TEST));
  EXPECT_TRUE(s.enabled.at(GL_SCISSOR_TEST));
  EXPECT_FALSE(s.enabled.at(GL_CULL_FACE));
  EXPECT_FALSE(s.enabled.at(GL_BLEND));
  EXPECT_EQ(s.texEnvMode[0], static_cast<float>(GL_MODULATE));
  // The renderer's own record has to agree with the driver values checked above: depth test off,
  // depth writes on. If they differed, a later state change could be skipped as already made.
  EXPECT_EQ(glState.glStateBits, static_cast<uint32_t>(GLSTATE_DEPTHTEST_DISABLE | GLSTATE_DEPTHMASK_TRUE));
  EXPECT_EQ(s.activeUnit, 0);
}

// Contrasts a cvar that changes at once with a latched one: r_picmip still reads 1 after being set
// to 3, and takes the 3 only when the renderer starts again.
TEST_F(InitTest, SecondInitKeepsValuesAndCommands) {
  start();
  Cvar_Set("r_gamma", "1.5");
  Cvar_Set2("r_picmip", "3", false);  // latched until the next start
  EXPECT_EQ(r_picmip->integer, 1);
  // The argument 0 keeps the window but still removes the commands, which the second start has to
  // register afresh.
  re->Shutdown(0);
  EXPECT_EQ(Cmd_FindCommand("gfxinfo"), nullptr);
  start();
  EXPECT_FLOAT_EQ(r_gamma->value, 1.5f);
  EXPECT_EQ(r_picmip->integer, 3);
  EXPECT_NE(Cmd_FindCommand("gfxinfo"), nullptr);
  EXPECT_GT(glConfig.vidWidth, 0);  // the window stayed
}

TEST_F(InitTest, ShutdownRemovesTheNineCommands) {
  const char *names[] = {"imagelist",  "shaderlist",     "skinlist", "modellist", "modelist",
                         "screenshot", "screenshotJPEG", "gfxinfo",  "minimize"};
  start();
  for (const char *n : names) EXPECT_NE(Cmd_FindCommand(n), nullptr) << n;
  // Forgets the start-up prints, so that the shutdown line can be expected at position 0.
  fixtures::resetRefHost();
  re->Shutdown(1);
  for (const char *n : names) EXPECT_EQ(Cmd_FindCommand(n), nullptr) << n;
  EXPECT_EQ(refPrinted().find("RE_Shutdown( 1 )\n"), 0u);
  EXPECT_FALSE(tr.registered);
  glConfig_t zero;
  // memcmp compares padding too, so the reference is cleared as raw memory instead of being
  // initialised member by member.
  memset(&zero, 0, sizeof(zero));
  EXPECT_EQ(memcmp(&glConfig, &zero, sizeof(zero)), 0);
  // Input must be the last thing closed among the host calls recorded.
  EXPECT_EQ(refHost().calls.back(), "IN_Shutdown");
}

TEST_F(InitTest, ShutdownWithoutWindowKeepsIt) {
  start();
  glConfig_t before = glConfig;
  re->Shutdown(0);
  EXPECT_EQ(memcmp(&glConfig, &before, sizeof(before)), 0);
  EXPECT_FALSE(tr.registered);
  start();
  // The call list is deliberately not reset between the starts: one IN_Init over both shows that
  // the second reused the window.
  EXPECT_EQ(std::count(refHost().calls.begin(), refHost().calls.end(), "IN_Init"), 1);
}

// The timing line and the glFinish calls stand for the preloading pass. Both must appear with
// enough memory and both must be missing when the host reports little.
TEST_F(InitTest, EndRegistrationPreloadsUnlessMemoryIsLow) {
  for (bool low : {false, true}) {
    SCOPED_TRACE(low);
    start();
    fixtures::resetRefHost();
    refHost().lowMemory = low;
    // Drops the GL calls made by start(), so that a glFinish found below belongs to
    // EndRegistration.
    fixtures::clearGlCalls();
    re->EndRegistration();
    bool drew = refPrinted().find("msec to draw all images") != std::string::npos;
    EXPECT_EQ(drew, !low);
    EXPECT_EQ(fixtures::glCallsNamed("glFinish").empty(), low);
  }
}

TEST_F(InitTest, LongStringIsPrintedInPiecesWithNothingLost) {
  std::string text;
  for (int i = 0; i < 5000; i++) text += static_cast<char>('a' + i % 26);
  fixtures::resetRefHost();
  R_PrintLongString(text.c_str());
  const auto &prints = refHost().prints;
  // Each piece holds up to 1023 characters: four full ones make 4092, and the remaining 908 go
  // into a fifth.
  ASSERT_EQ(prints.size(), 5u);
  std::string joined;
  for (const auto &p : prints) {
    EXPECT_LE(p.text.size(), 1023u);
    EXPECT_EQ(p.level, REFPRINT_ALL);
    joined += p.text;
  }
  EXPECT_EQ(joined, text);
}

TEST_F(InitTest, GfxInfoPrintsALongExtensionListWhole) {
  std::string list;
  while (list.size() < 5000) list += "GL_EXT_n" + std::to_string(list.size()) + " ";
  // The loop stops at or past 5000, so the cut gives the exact length and may end in the middle of
  // a name.
  list.resize(5000);
  start();
  // Done after start(), because initialisation fills glConfig itself.
  X_strncpyz(glConfig.extensions_string, list.c_str(), sizeof(glConfig.extensions_string));
  // Without this entry point the command prints the string held in glConfig, which is the one
  // replaced here.
  xglGetStringi = nullptr;
  fixtures::resetRefHost();
  GfxInfo_f();
  std::string out = refPrinted();
  EXPECT_NE(out.find("GL_EXTENSIONS: " + list + "\n"), std::string::npos);
  for (const auto &p : refHost().prints) EXPECT_LE(p.text.size(), 1023u);
}

// The settings for one gfxinfo run and the words its mode and primitives lines must contain.
struct GfxCase {
  const char *fullscreen;
  const char *primitives;
  bool lock;
  const char *expectMode;
  const char *expectPrimitives;
};

// Value 0 chooses by the lock extension: glDrawElements with it, glArrayElement without. Values 1
// to 3 force a path whatever the extension says, -1 means none, and 7 has no name, so the next
// line's "texturemode: " follows directly. Only 1 counts as fullscreen; 2 reports windowed.
TEST_F(InitTest, GfxInfoReportsModeAndPrimitives) {
  Cvar_Set("r_fullscreen", "0");
  start();
  for (const GfxCase &c : {GfxCase{"2", "0", true, "windowed", "single glDrawElements\n"},
                           GfxCase{"1", "0", false, "fullscreen", "multiple glArrayElement\n"},
                           GfxCase{"0", "1", true, "windowed", "multiple glArrayElement\n"},
                           GfxCase{"0", "2", false, "windowed", "single glDrawElements\n"},
                           GfxCase{"0", "3", false, "windowed", "multiple glColor4ubv + glTexCoord2fv + glVertex3fv\n"},
                           GfxCase{"0", "-1", false, "windowed", "none\n"},
                           GfxCase{"0", "7", false, "windowed", "texturemode: "}}) {
    SCOPED_TRACE(std::string(c.fullscreen) + " " + c.primitives);
    Cvar_Set("r_fullscreen", c.fullscreen);
    r_fullscreen->modified = false;
    Cvar_Set("r_primitives", c.primitives);
    // The command judges compiled vertex arrays by this pointer, so setting or clearing it plays a
    // driver with or without the extension.
    xglLockArraysEXT =
        c.lock ? reinterpret_cast<decltype(xglLockArraysEXT)>(fixtures::glRecorderProc("glLockArraysEXT")) : nullptr;
    fixtures::resetRefHost();
    GfxInfo_f();
    std::string out = refPrinted();
    char mode[128];
    snprintf(mode, sizeof(mode), "MODE: %d, %d x %d %s hz:N/A\n", r_mode->integer, glConfig.vidWidth,
             glConfig.vidHeight, c.expectMode);
    EXPECT_NE(out.find(mode), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("rendering primitives: ") + c.expectPrimitives), std::string::npos) << out;
    EXPECT_NE(out.find(glConfig.deviceSupportsGamma ? "GAMMA: hardware w/ 0 overbright bits\n"
                                                    : "GAMMA: software w/ 0 overbright bits\n"),
              std::string::npos);
    EXPECT_NE(out.find(std::string("compiled vertex arrays: ") + (c.lock ? "enabled" : "disabled")), std::string::npos);
  }
}

TEST_F(InitTest, GfxInfoNotesVertexLightAndFinish) {
  start();
  Cvar_Set("r_vertexLight", "1");
  Cvar_Set("r_finish", "1");
  fixtures::resetRefHost();
  GfxInfo_f();
  std::string out = refPrinted();
  // Searching for both lines as one string also checks their order and that nothing comes between
  // them.
  EXPECT_NE(out.find("HACK: using vertex lightmap approximation\nForcing glFinish\n"), std::string::npos);
}

struct CheckCase {
  GLenum error;
  const char *ignore;
  const char *message;  // null: no error raised
};

// Known codes are reported by name and an unknown one in decimal: 0x999 prints as 2457. With
// r_ignoreGLErrors at 1 even a known error raises nothing.
TEST_F(InitTest, CheckErrorsNamesTheErrorUnlessIgnored) {
  start();
  for (const CheckCase &c : {CheckCase{0, "0", nullptr}, CheckCase{0x500, "0", "GL_CheckErrors: GL_INVALID_ENUM"},
                             CheckCase{0x501, "0", "GL_CheckErrors: GL_INVALID_VALUE"},
                             CheckCase{0x502, "0", "GL_CheckErrors: GL_INVALID_OPERATION"},
                             CheckCase{0x503, "0", "GL_CheckErrors: GL_STACK_OVERFLOW"},
                             CheckCase{0x504, "0", "GL_CheckErrors: GL_STACK_UNDERFLOW"},
                             CheckCase{0x505, "0", "GL_CheckErrors: GL_OUT_OF_MEMORY"},
                             CheckCase{0x999, "0", "GL_CheckErrors: 2457"}, CheckCase{0x502, "1", nullptr}}) {
    SCOPED_TRACE(c.error);
    Cvar_Set("r_ignoreGLErrors", c.ignore);
    // Removes answers left by start() or an earlier case, so that the check meets only this case's
    // error.
    gl().answers.errors.clear();
    if (c.error) gl().answers.errors.push_back(c.error);
    fixtures::RefError e = refError([] { GL_CheckErrors(); });
    if (c.message) {
      EXPECT_EQ(e.level, ERRLEVEL_FATAL);
      EXPECT_EQ(e.message, c.message);
    } else {
      // refError gives level -1 when the call returned without raising an error.
      EXPECT_EQ(e.level, -1);
    }
  }
}

// The named codes run from 1280 to 1286; 1287 is the first one past them and gets the fallback
// text.
TEST_F(InitTest, ErrorNamesOfTheTrace) {
  struct Name {
    unsigned code;
    const char *text;
  };
  for (const Name &n : {Name{0, "No Error"}, Name{1280, "Invalid Enum"}, Name{1281, "Invalid Value"},
                        Name{1282, "Invalid Operation"}, Name{1283, "Stack Overflow"}, Name{1284, "Stack Underflow"},
                        Name{1285, "Out of Memory"}, Name{1286, "Invalid Framebuffer Operation"},
                        Name{1287, "Unknown Error"}}) {
    EXPECT_STREQ(glGetErrorString(n.code), n.text);
  }
}

TEST_F(InitTest, ErrorTraceGoesToStandardOutputAndEnds) {
  start();
  // Two errors are queued because one trace call must empty the queue, printing a line for each in
  // the order received.
  gl().answers.errors = {1282, 1281};
  testing::internal::CaptureStdout();
  _glCheckError("here", 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "OpenGL Error: here (7) [1282] Invalid Operation\nOpenGL Error: here (7) [1281] Invalid Value\n");
  // A driver that answers an error to every query still lets the trace end.
  gl().answers.errors.assign(1000, 1282);
  testing::internal::CaptureStdout();
  _glCheckError("here", 8);
  std::string out = testing::internal::GetCapturedStdout();
  // A trace that ran until the driver reported no error would print all 1000 lines, so fewer shows
  // that it stops by a limit of its own.
  EXPECT_LT(std::count(out.begin(), out.end(), '\n'), 1000);
}

}  // namespace
}  // namespace rtest
