// The SDL window layer against a scripted SDL: pixel-format attempts, full-screen and input
// grabs, the mode list, GL versions and entry points, extensions, swaps, gamma.
#include <algorithm>

#include "core/common.h"
#include "renderer/sdl/sdl_calls.h"
#include "tests/fixtures/renderer/sdl/sdl_script.h"
#include "tests/renderer/renderer_env.h"

namespace rtest {
namespace {

using fixtures::gl;
using fixtures::refHost;
using fixtures::refPrinted;
using fixtures::sdl;

struct GlimpTest : RendererTest {
  void SetUp() override {
    RendererTest::SetUp();
    Cvar_Set("r_fullscreen", "0");
    // Setting the cvar may leave it marked as changed, and the end of a frame acts on that mark.
    // Clearing it keeps a frame from handling a full-screen change no test asked for.
    r_fullscreen->modified = false;
  }
  // Looks for the text anywhere in what was printed. It says nothing about order, except within
  // one text that spans several lines.
  bool printed(const std::string &text) { return refPrinted().find(text) != std::string::npos; }
  // Tells whether the window layer asked SDL for the named GL function, whether or not it got one.
  bool fetched(const char *name) {
    return std::find(sdl().fetched.begin(), sdl().fetched.end(), name) != sdl().fetched.end();
  }
};

// The defaulted comparison lets whole lists of attempts be compared at once.
struct Bits {
  int color, depth, stencil;
  bool operator==(const Bits &) const = default;
};

// One entry per attempt to open a window, in the order tried, failed attempts included.
std::vector<Bits> triedBits() {
  std::vector<Bits> out;
  for (const auto &a : sdl().attempts) out.push_back({a.color, a.depth, a.stencil});
  return out;
}

TEST_F(GlimpTest, PixelFormatsFallBackInOrder) {
  // Four failures make the fifth attempt the one that opens. The first lowers nothing, the next
  // three lower stencil, depth and colour in turn, each from the original request. The fifth
  // starts the second round, where depth stays at 16.
  sdl().createWindowFailures = 4;
  start();
  EXPECT_EQ(triedBits(), (std::vector<Bits>{{24, 24, 8}, {24, 24, 0}, {24, 16, 8}, {16, 24, 8}, {24, 16, 8}}));
  EXPECT_TRUE(printed("Using 24 color bits, 16 depth, 8 stencil display.\n"));
  EXPECT_EQ(glConfig.colorBits, 24);
  EXPECT_EQ(glConfig.depthBits, 16);
  EXPECT_EQ(glConfig.stencilBits, 8);
}

TEST_F(GlimpTest, LaterAttemptsLowerRequestsForGood) {
  Cvar_Set("r_stencilbits", "24");
  // Each start makes 16 attempts, and 3 * 16 = 48 failures leave none of them a window.
  sdl().createWindowFailures = 48;  // all three starts
  EXPECT_EQ(refError([&] { re->BeginRegistration(&config); }).message,
            "GLimp_Init() - could not load OpenGL subsystem");
  std::vector<Bits> bits = triedBits();
  ASSERT_GE(bits.size(), 16u);
  bits.resize(16);
  // Each round of four tries the current request, then less stencil, less depth and less colour.
  // Between rounds the request itself drops: first depth and stencil to 16, then colour to 16,
  // then stencil to 8. Repeated entries such as {16, 16, 16} arise because colour is already at 16
  // and cannot go lower.
  EXPECT_EQ(bits, (std::vector<Bits>{{24, 24, 24}, {24, 24, 16}, {24, 16, 24}, {16, 24, 24},
                                     {24, 16, 16}, {24, 16, 8}, {24, 8, 16}, {16, 16, 16},
                                     {16, 16, 16}, {16, 16, 8}, {16, 8, 16}, {16, 16, 16},
                                     {16, 16, 8}, {16, 16, 0}, {16, 8, 8}, {16, 16, 8}}));
  EXPECT_TRUE(printed("Couldn't get a visual\n"));
  EXPECT_TRUE(printed("...WARNING: could not set the given mode (3)\n"));
}

// The first two fields are the cvar texts, the last two the sizes the first attempt must ask for.
struct RequestCase {
  const char *colorbits, *depthbits;
  int color, depth;
};

TEST_F(GlimpTest, RequestedSizes) {
  // A setting of "0" asks for 24 bits, and colour settings above 24, here 32 and 40, come down to
  // 24. Smaller sizes such as 16 or a depth of 8 are passed on unchanged.
  for (const RequestCase &c : {RequestCase{"32", "0", 24, 24}, RequestCase{"0", "16", 24, 16},
                               RequestCase{"16", "24", 16, 24}, RequestCase{"40", "8", 24, 8}}) {
    SCOPED_TRACE(c.colorbits);
    // Takes the window down first; a restart that kept it would make no new attempt to look at.
    RE_Shutdown(1);
    installWindowDouble();
    Cvar_Set("r_colorbits", c.colorbits);
    Cvar_Set("r_depthbits", c.depthbits);
    start();
    ASSERT_FALSE(sdl().attempts.empty());
    EXPECT_EQ(sdl().attempts[0].color, c.color);
    EXPECT_EQ(sdl().attempts[0].depth, c.depth);
  }
}

TEST_F(GlimpTest, FullscreenWithNoGrabOpensAWindow) {
  Cvar_Set("r_fullscreen", "1");
  Cvar_Set("in_nograb", "1");
  start();
  EXPECT_TRUE(printed("Fullscreen not allowed with in_nograb 1\n"));
  // The refusal is written back to the cvar and its changed mark cleared, so later code sees a
  // plain windowed setting and the next frame does not try again.
  EXPECT_EQ(r_fullscreen->integer, 0);
  EXPECT_FALSE(r_fullscreen->modified);
  ASSERT_EQ(sdl().attempts.size(), 1u);
  EXPECT_EQ(sdl().attempts[0].flags & SDL_WINDOW_FULLSCREEN, 0u);
  EXPECT_EQ(glConfig.isFullscreen, 0);
}

TEST_F(GlimpTest, FullscreenSetsTheDisplayMode) {
  Cvar_Set("r_fullscreen", "1");
  Cvar_Set("r_displayRefresh", "75");
  start();
  ASSERT_EQ(sdl().attempts.size(), 1u);
  EXPECT_NE(sdl().attempts[0].flags & SDL_WINDOW_FULLSCREEN, 0u);
  EXPECT_EQ(glConfig.isFullscreen, 1);
  EXPECT_EQ(glConfig.displayFrequency, 75);
  // The refresh rate goes to SDL through the display mode, so the full-screen flag alone would not
  // be enough.
  EXPECT_EQ(std::count(sdl().calls.begin(), sdl().calls.end(), "SDL_SetWindowDisplayMode"), 1);
}

TEST_F(GlimpTest, ModeListPutsTheDesktopAspectFirstSmallestFirst) {
  const Uint32 f = SDL_PIXELFORMAT_RGB888;
  sdl().desktop = {f, 1920, 1080, 60, nullptr};
  // 1920x1080 comes at two refresh rates but is listed once. 640x360 has the desktop's aspect, yet
  // is left out: it is the one mode in another pixel format. Of the rest, the 16:9 modes come
  // first by size, then the others by size.
  sdl().modes = {{f, 1920, 1080, 60, nullptr}, {f, 1920, 1080, 50, nullptr}, {f, 1280, 1024, 60, nullptr},
                 {f, 1024, 768, 60, nullptr},  {f, 1280, 720, 60, nullptr},  {SDL_PIXELFORMAT_RGB565, 640, 360, 60, nullptr},
                 {f, 800, 600, 60, nullptr},   {f, 1600, 900, 60, nullptr}};
  start();
  EXPECT_TRUE(printed("Display aspect: 1.778\n"));
  EXPECT_STREQ(Cvar_VariableString("r_availableModes"), "1280x720 1600x900 1920x1080 800x600 1024x768 1280x1024");
  EXPECT_TRUE(printed("Available modes: '1280x720 1600x900 1920x1080 800x600 1024x768 1280x1024'\n"));
  EXPECT_NE(Cvar_Flags("r_availableModes") & CVAR_ROM, 0u);
}

TEST_F(GlimpTest, AnyResolutionGivesNoList) {
  // A mode of 0 by 0 means that any size will do. It ends the listing even though a real mode
  // follows it.
  sdl().modes = {{SDL_PIXELFORMAT_RGB888, 0, 0, 0, nullptr}, {SDL_PIXELFORMAT_RGB888, 800, 600, 60, nullptr}};
  start();
  EXPECT_TRUE(printed("Display supports any resolution\n"));
  EXPECT_STREQ(Cvar_VariableString("r_availableModes"), "");
}

TEST_F(GlimpTest, ModeListThatDoesNotFitSkipsModes) {
  sdl().modes.clear();
  // Every name has 8 characters, as in "1000x700", so 120 of them with separators need 120 * 8 +
  // 119 = 1079 characters, more than the 1024 the list may take. Those that do not fit are
  // reported and left out.
  for (int i = 0; i < 120; i++) sdl().modes.push_back({SDL_PIXELFORMAT_RGB888, 1000 + i, 700 + i, 60, nullptr});
  start();
  EXPECT_LT(strlen(Cvar_VariableString("r_availableModes")), 1024u);
  EXPECT_NE(refPrinted(REFPRINT_WARNING).find("Skipping mode "), std::string::npos);
}

TEST_F(GlimpTest, UnknownDesktopAssumesFourThirds) {
  sdl().desktopKnown = false;
  // Mode -2 takes the desktop's size, so with the desktop unknown both the aspect and the size
  // need a fallback: 4:3 and 640x480.
  Cvar_Set("r_mode", "-2");
  start();
  EXPECT_TRUE(printed("Cannot determine display aspect, assuming 1.333\n"));
  EXPECT_TRUE(printed("Cannot determine display resolution, assuming 640x480\n"));
  EXPECT_EQ(glConfig.vidWidth, 640);
  EXPECT_EQ(glConfig.vidHeight, 480);
}

TEST_F(GlimpTest, DesktopModeTakesTheDesktopSize) {
  sdl().desktop = {SDL_PIXELFORMAT_RGB888, 1366, 768, 60, nullptr};
  Cvar_Set("r_mode", "-2");
  start();
  EXPECT_EQ(glConfig.vidWidth, 1366);
  EXPECT_EQ(glConfig.vidHeight, 768);
  EXPECT_FLOAT_EQ(glConfig.windowAspect, 1366.0f / 768.0f);
  EXPECT_TRUE(printed("...setting mode -2: 1366 768\n"));
}

TEST_F(GlimpTest, InvalidModeFallsBackOnModeThree) {
  // A number outside the mode table fails before any window is tried, and mode 3, 640 wide, takes
  // over.
  Cvar_Set("r_mode", "40");
  start();
  EXPECT_TRUE(printed("...setting mode 40: invalid mode\n...WARNING: could not set the given mode (40)\n"));
  EXPECT_TRUE(printed("Setting r_mode 40 failed, falling back on r_mode 3\n"));
  EXPECT_EQ(glConfig.vidWidth, 640);
  std::vector<std::string> hooks;
  for (const auto &c : refHost().calls) {
    // rfind with position 0 matches at the start of the text only, so this keeps the calls that
    // begin with "Sys_GLimp".
    if (c.rfind("Sys_GLimp", 0) == 0) hooks.push_back(c);
  }
  // The order matters: the ordinary hook runs before the first try, the safe one before the
  // fallback.
  EXPECT_EQ(hooks, (std::vector<std::string>{"Sys_GLimpInit", "Sys_GLimpSafeInit"}));
}

TEST_F(GlimpTest, VideoStartFailureIsFatal) {
  // Without the video subsystem no mode can work, so the start ends in a fatal error rather than
  // in a fallback.
  sdl().initFails = true;
  fixtures::RefError e = refError([&] { re->BeginRegistration(&config); });
  EXPECT_EQ(e.level, ERRLEVEL_FATAL);
  EXPECT_EQ(e.message, "GLimp_Init() - could not load OpenGL subsystem");
  EXPECT_TRUE(printed("SDL_Init( SDL_INIT_VIDEO ) FAILED (scripted failure)\n"));
}

TEST_F(GlimpTest, AbnormalExitStartsSafe) {
  // The flag overrides the user's mode and full-screen settings for this start. It is cleared in
  // the process, so the next start follows the settings again.
  Cvar_Set("com_abnormalExit", "1");
  Cvar_Set("r_mode", "6");
  Cvar_Set("r_fullscreen", "1");
  start();
  EXPECT_EQ(r_mode->integer, 3);
  EXPECT_EQ(r_fullscreen->integer, 0);
  EXPECT_EQ(Cvar_VariableIntegerValue("com_abnormalExit"), 0);
  EXPECT_EQ(glConfig.vidWidth, 640);
}

TEST_F(GlimpTest, DriverNameIsPublished) {
  start();
  EXPECT_TRUE(printed("SDL using driver \"scripted\"\n"));
  EXPECT_STREQ(Cvar_VariableString("r_sdlDriver"), "scripted");
  // The read-only flag keeps the user from changing what merely reports the driver in use.
  EXPECT_NE(Cvar_Flags("r_sdlDriver") & CVAR_ROM, 0u);
}

TEST_F(GlimpTest, InputStartsWithTheWindowAndStopsBeforeItGoes) {
  start();
  EXPECT_EQ(std::count(refHost().calls.begin(), refHost().calls.end(), "IN_Init"), 1);
  RE_Shutdown(1);
  // Shutting down input must be the last thing the host hears of. The GL function pointers are
  // null afterwards, as the context they belonged to is gone.
  EXPECT_EQ(refHost().calls.back(), "IN_Shutdown");
  EXPECT_FALSE(sdl().windowExists);
  EXPECT_FALSE(sdl().contextExists);
  EXPECT_FALSE(sdl().videoRunning);
  EXPECT_EQ(xglClear, nullptr);
}

TEST_F(GlimpTest, FirstFrameIsClearedToBlackAndShown) {
  start();
  auto clears = fixtures::glCallsNamed("glClearColor");
  ASSERT_FALSE(clears.empty());
  EXPECT_EQ(clears[0].args, "0,0,0,1");
  EXPECT_GE(sdl().swaps, 1);
  // Filled with 9 beforehand, so that a read that writes nothing is not taken for black. The
  // values are unsigned, so a sum of 0 means that each one is 0.
  GLubyte pixel[4] = {9, 9, 9, 9};
  xglReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0] + pixel[1] + pixel[2], 0);
}

TEST_F(GlimpTest, MissingFunctionFailsTheAttempt) {
  // One missing function is enough to give up the attempt, and the window and context already
  // created are taken down again.
  sdl().missingProcs = {"glFinish"};
  fixtures::RefError e = refError([&] { re->BeginRegistration(&config); });
  EXPECT_EQ(e.message, "GLimp_Init() - could not load OpenGL subsystem");
  EXPECT_TRUE(printed("ERROR: Missing OpenGL function glFinish\nGLimp_GetProcAddresses() failed\n"));
  EXPECT_FALSE(sdl().contextExists);
  EXPECT_FALSE(sdl().windowExists);
}

// The last three fields tell which groups of functions must have been looked up, each checked by
// one typical name: glOrthof for ES, glBegin for desktop GL, glGetStringi for the indexed queries.
// A refused version can still have had its group fetched, as ES-CM 1.1 shows.
struct VersionCase {
  const char *version;
  const char *fatal;  // null: starts
  bool es, desktop, stringi;
};

TEST_F(GlimpTest, VersionDecidesTheEntryPoints) {
  for (const VersionCase &c : {VersionCase{"2.1 Mesa", nullptr, false, true, false},
                               VersionCase{"4.5 (Compatibility Profile) Mesa", nullptr, false, true, true},
                               VersionCase{"1.1", nullptr, false, true, false},
                               VersionCase{"OpenGL ES-CM 1.1", "Unsupported OpenGL Version: OpenGL ES-CM 1.1\n", true, false, false},
                               VersionCase{"OpenGL ES-CL 1.1", "Unsupported OpenGL Version: OpenGL ES-CL 1.1\n", false, false, false},
                               VersionCase{"1.0", "Unsupported OpenGL Version: 1.0\n", false, false, false}}) {
    SCOPED_TRACE(c.version);
    RE_Shutdown(1);
    fixtures::installGlRecorder();
    installWindowDouble();
    gl().answers.version = c.version;
    fixtures::RefError e = refError([&] { re->BeginRegistration(&config); });
    if (c.fatal) {
      EXPECT_EQ(e.level, ERRLEVEL_FATAL);
      EXPECT_EQ(e.message, c.fatal);
    } else {
      // Level -1 means that no error was raised; the message is shown in case there was one.
      EXPECT_EQ(e.level, -1) << e.message;
    }
    // Needed in every case, since the version text it returns decides which other functions to
    // fetch.
    EXPECT_TRUE(fetched("glGetString"));
    EXPECT_EQ(fetched("glClear"), c.es || c.desktop);
    EXPECT_EQ(fetched("glOrthof"), c.es);
    EXPECT_EQ(fetched("glBegin"), c.desktop);
    EXPECT_EQ(fetched("glGetStringi"), c.stringi);
  }
}

TEST_F(GlimpTest, MissingGetStringIsFatal) {
  // Without this function the version cannot be read, so the start stops with its own message
  // instead of trying other modes.
  sdl().missingProcs = {"glGetString"};
  EXPECT_EQ(refError([&] { re->BeginRegistration(&config); }).message, "glGetString is NULL");
}

TEST_F(GlimpTest, ConfigStrings) {
  // The line break at the end is there to be removed: the stored name must come without it.
  gl().answers.renderer = "Scripted Rasteriser\n";
  gl().answers.vendor = "Nobody";
  gl().answers.extensions = "GL_A GL_B";
  start();
  EXPECT_STREQ(glConfig.renderer_string, "Scripted Rasteriser");
  EXPECT_STREQ(glConfig.vendor_string, "Nobody");
  EXPECT_STREQ(glConfig.version_string, "2.1 recorder");
  EXPECT_STREQ(glConfig.extensions_string, "GL_A GL_B");
  EXPECT_EQ(glConfig.driverType, 0);
  EXPECT_EQ(glConfig.hardwareType, 0);
}

TEST_F(GlimpTest, IndexedExtensionListStopsBeforeOverflow) {
  gl().answers.version = "3.3 recorder";
  // The names alone come to 22890 characters, far more than the 8192 the config string can hold.
  for (int i = 0; i < 2000; i++) gl().answers.extensionList.push_back("GL_X_ext" + std::to_string(i));
  start();
  size_t len = strlen(glConfig.extensions_string);
  // The string is cut between names, close to its limit, and ends without a space after the last
  // name that fits.
  EXPECT_LT(len, 8192u);
  EXPECT_GT(len, 8000u);
  EXPECT_EQ(std::string(glConfig.extensions_string).substr(0, 21), "GL_X_ext0 GL_X_ext1 G");
  EXPECT_NE(glConfig.extensions_string[len - 1], ' ');
  // gfxinfo lists them from the indexed query.
  fixtures::resetRefHost();
  // The last name did not fit the config string, so finding it here shows that the listing does
  // not depend on that string. The prints were reset so that the start's own output cannot match.
  GfxInfo_f();
  EXPECT_TRUE(printed("GL_X_ext1999 \n"));
}

// The lines must appear in the given order, though other text may stand between them.
struct ExtCase {
  std::set<std::string> supported;
  const char *setting;  // cvar set to "0" (null: defaults)
  std::vector<const char *> lines;
};

TEST_F(GlimpTest, ExtensionProbes) {
  const std::set<std::string> all = {"GL_ARB_texture_compression", "GL_EXT_texture_compression_s3tc", "GL_S3_s3tc",
                                     "GL_EXT_texture_env_add", "GL_ARB_multitexture", "GL_EXT_compiled_vertex_array",
                                     "GL_EXT_texture_filter_anisotropic"};
  // With no extensions each probe reports "not found". With all present, compression and
  // anisotropy are still ignored, since their settings are off by default. In the last case the
  // longer name GL_EXT_compiled_vertex_arrays counts as the extension, so the expected line is
  // "ignoring", not "not found".
  for (const ExtCase &c : std::vector<ExtCase>{
           {{}, nullptr,
            {"Initializing OpenGL extensions\n", "...GL_EXT_texture_compression_s3tc not found\n",
             "...GL_S3_s3tc not found\n", "...GL_EXT_texture_env_add not found\n", "...GL_ARB_multitexture not found\n",
             "...GL_EXT_compiled_vertex_array not found\n", "...GL_EXT_texture_filter_anisotropic not found\n"}},
           {all, nullptr,
            {"...ignoring GL_EXT_texture_compression_s3tc\n", "...ignoring GL_S3_s3tc\n",
             "...using GL_EXT_texture_env_add\n", "...using GL_ARB_multitexture\n",
             "...using GL_EXT_compiled_vertex_array\n", "...ignoring GL_EXT_texture_filter_anisotropic\n"}},
           {all, "r_allowExtensions", {"* IGNORING OPENGL EXTENSIONS *\n"}},
           {{"GL_S3_s3tc", "GL_EXT_compiled_vertex_arrays"}, "r_ext_compiled_vertex_array",
            {"...GL_EXT_texture_compression_s3tc not found\n", "...ignoring GL_S3_s3tc\n",
             "...ignoring GL_EXT_compiled_vertex_array\n"}},
       }) {
    SCOPED_TRACE(c.lines[0]);
    RE_Shutdown(1);
    fixtures::installGlRecorder();
    installWindowDouble();
    // Undoes the setting of the previous case. This resets r_fullscreen as well, so the windowed
    // start from SetUp has to be set up again.
    resetRendererCvars();
    Cvar_Set("r_fullscreen", "0");
    r_fullscreen->modified = false;
    if (c.setting) Cvar_Set(c.setting, "0");
    sdl().extensions = c.supported;
    fixtures::resetRefHost();
    start();
    std::string out = refPrinted(REFPRINT_ALL);
    size_t pos = 0;
    for (const char *line : c.lines) {
      size_t at = out.find(line, pos);
      EXPECT_NE(at, std::string::npos) << line;
      // A line that is missing leaves the position alone, so the lines after it are still checked.
      if (at != std::string::npos) pos = at;
    }
  }
}

TEST_F(GlimpTest, ExtensionsEnabledFillTheConfig) {
  sdl().extensions = {"GL_ARB_texture_compression", "GL_EXT_texture_compression_s3tc", "GL_EXT_texture_env_add",
                      "GL_ARB_multitexture", "GL_EXT_compiled_vertex_array", "GL_EXT_texture_filter_anisotropic"};
  Cvar_Set("r_ext_compressed_textures", "1");
  Cvar_Set("r_ext_texture_filter_anisotropic", "1");
  gl().answers.integers[GL_MAX_TEXTURE_UNITS_ARB] = 4;
  start();
  EXPECT_EQ(glConfig.textureCompression, 2);
  EXPECT_EQ(glConfig.textureEnvAddAvailable, 1);
  // The count comes from the answer given for GL_MAX_TEXTURE_UNITS_ARB above, not from the
  // extension's presence.
  EXPECT_EQ(glConfig.numTextureUnits, 4);
  EXPECT_NE(xglActiveTextureARB, nullptr);
  EXPECT_NE(xglLockArraysEXT, nullptr);
  EXPECT_TRUE(printed("...using GL_EXT_texture_filter_anisotropic (max: 16)\n"));
  // Multitexture made the default state touch the second unit.
  EXPECT_EQ(fixtures::glCallsNamed("glActiveTextureARB").front().args, "0x84c1");
}

TEST_F(GlimpTest, OneTextureUnitIsNoMultitexture) {
  sdl().extensions = {"GL_ARB_multitexture"};
  gl().answers.integers[GL_MAX_TEXTURE_UNITS_ARB] = 1;
  start();
  EXPECT_TRUE(printed("...not using GL_ARB_multitexture, < 2 texture units\n"));
  // Null pointers are how the renderer can tell that multitexture is off, so they must not stay
  // set when the extension is turned down after all.
  EXPECT_EQ(xglActiveTextureARB, nullptr);
  EXPECT_EQ(xglMultiTexCoord2fARB, nullptr);
}

TEST_F(GlimpTest, AnisotropyNotReallySupported) {
  sdl().extensions = {"GL_EXT_texture_filter_anisotropic"};
  Cvar_Set("r_ext_texture_filter_anisotropic", "1");
  // The extension is listed and wanted, but a maximum of 0 leaves nothing to use, so it is
  // reported as unusable.
  gl().answers.integers[GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT] = 0;
  start();
  EXPECT_TRUE(printed("...GL_EXT_texture_filter_anisotropic not properly supported!\n"));
}

TEST_F(GlimpTest, CompiledArraysWithoutEntryPointsAreFatal) {
  sdl().extensions = {"GL_EXT_compiled_vertex_array"};
  // Just one function of the lock and unlock pair is missing. An extension that is announced but
  // incomplete ends the start instead of being skipped.
  sdl().missingProcs = {"glUnlockArraysEXT"};
  EXPECT_EQ(refError([&] { re->BeginRegistration(&config); }).message, "bad getprocaddress");
}

TEST_F(GlimpTest, FrontBufferNeverSwaps) {
  start();
  for (const char *buffer : {"GL_FRONT", "gl_front", "GL_BACK"}) {
    SCOPED_TRACE(buffer);
    Cvar_Set("r_drawBuffer", buffer);
    int before = sdl().swaps;
    re->BeginFrame(0);
    re->EndFrame(nullptr, nullptr);
    // Counts the swaps of this frame alone. X_stricmp gives 0 for equal texts whatever their case,
    // so "gl_front" must not swap either.
    EXPECT_EQ(sdl().swaps - before, X_stricmp(buffer, "GL_FRONT") ? 1 : 0);
  }
}

TEST_F(GlimpTest, EndFrameTracesGlErrorsWithTheLayersPlace) {
  start();
  // The single error waiting for the end of the frame; 1282 is GL_INVALID_OPERATION.
  gl().answers.errors = {1282};
  testing::internal::CaptureStdout();
  GLimp_EndFrame(false);
  // The trace goes to standard output, not through the host's print. Path and number are compared
  // as exact text, so changing either in the layer means changing it here.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "OpenGL Error: code/sdl/sdl_glimp.cpp (1075) [1282] Invalid Operation\n");
}

// toggled means that SDL was asked to switch, restart that input was restarted, and vidRestart
// that a full restart was queued because the switch failed.
struct ToggleCase {
  const char *fullscreen;
  int nograb;
  int toggleResult;
  bool toggled, restart, vidRestart;
};

TEST_F(GlimpTest, FullscreenChangesFollowAtTheEndOfTheFrame) {
  // The switch works, fails with -1, is refused by in_nograb, or is not needed because the window
  // already is as wanted. The changed mark is cleared in all four.
  for (const ToggleCase &c : {ToggleCase{"1", 0, 0, true, true, false}, ToggleCase{"1", 0, -1, true, true, true},
                              ToggleCase{"1", 1, 0, false, false, false}, ToggleCase{"0", 0, 0, false, false, false}}) {
    SCOPED_TRACE(std::string(c.fullscreen) + " " + std::to_string(c.nograb) + " " + std::to_string(c.toggleResult));
    RE_Shutdown(1);
    installWindowDouble();
    Cvar_Set("r_fullscreen", "0");
    Cvar_Set("in_nograb", std::to_string(c.nograb).c_str());
    start();
    // The scripted window reports that it is not full screen; the layer compares this with the
    // cvar to decide whether to switch.
    sdl().windowFlags = 0;
    sdl().setFullscreenResult = c.toggleResult;
    // Forgets the calls made by the start, so that the counts below cover the end of the frame
    // alone.
    fixtures::resetRefHost();
    Cvar_Set("r_fullscreen", c.fullscreen);
    r_fullscreen->modified = true;
    GLimp_EndFrame(false);
    EXPECT_FALSE(r_fullscreen->modified);
    EXPECT_EQ(std::count(sdl().calls.begin(), sdl().calls.end(), "SDL_SetWindowFullscreen"), c.toggled ? 1 : 0);
    EXPECT_EQ(std::count(refHost().calls.begin(), refHost().calls.end(), "IN_Restart"), c.restart ? 1 : 0);
    EXPECT_EQ(std::count(refHost().calls.begin(), refHost().calls.end(), "Cbuf_ExecuteText 2 vid_restart\n"),
              c.vidRestart ? 1 : 0);
    if (c.nograb) {
      EXPECT_EQ(r_fullscreen->integer, 0);
      EXPECT_TRUE(printed("Fullscreen not allowed with in_nograb 1\n"));
    }
  }
}

TEST_F(GlimpTest, GammaRampsAreWidenedAndMadeNonDecreasing) {
  start();
  sdl().gammaRamps.clear();  // the start's own ramp
  glConfig.deviceSupportsGamma = 1;
  unsigned char red[256], green[256], blue[256];
  for (int i = 0; i < 256; i++) red[i] = green[i] = blue[i] = static_cast<unsigned char>(i);
  // Makes the red ramp fall from 10 to 5, which the layer has to level out.
  red[0] = 10;
  red[1] = 5;
  GLimp_SetGamma(red, green, blue);
  ASSERT_EQ(sdl().gammaRamps.size(), 1u);
  // Each byte is widened by 257, so that 255 becomes the full 65535. Entry 0 is 10 * 257 = 2570;
  // entry 1 would be 5 * 257 = 1285 and is raised to the 2570 before it. The indexes are call,
  // channel and entry.
  EXPECT_EQ(sdl().gammaRamps[0][0][0], 2570);
  EXPECT_EQ(sdl().gammaRamps[0][0][1], 2570);
  EXPECT_EQ(sdl().gammaRamps[0][1][255], 65535);
  EXPECT_EQ(sdl().gammaRamps[0][2][128], 128 * 257);
  // Refused by the settings or the window: nothing is set; a failing window is reported.
  Cvar_Set("r_ignorehwgamma", "1");
  GLimp_SetGamma(red, green, blue);
  Cvar_Set("r_ignorehwgamma", "0");
  glConfig.deviceSupportsGamma = 0;
  GLimp_SetGamma(red, green, blue);
  // Still the one ramp from the first call, so neither refused call reached the window.
  EXPECT_EQ(sdl().gammaRamps.size(), 1u);
  glConfig.deviceSupportsGamma = 1;
  sdl().gammaResult = -1;
  fixtures::resetRefHost();
  GLimp_SetGamma(red, green, blue);
  EXPECT_EQ(refPrinted(REFPRINT_DEVELOPER), "SDL_SetWindowGammaRamp() failed: scripted failure\n");
}

TEST_F(GlimpTest, HardwareGammaNeedsTheWindowAndTheSetting) {
  struct Case {
    const char *ignore;
    int brightness, expected;
  };
  // Gamma counts as supported when the setting does not ignore it and the window accepts a
  // brightness; either one alone turns it off.
  for (const Case &c : {Case{"0", 0, 1}, Case{"1", 0, 0}, Case{"0", -1, 0}}) {
    RE_Shutdown(1);
    installWindowDouble();
    Cvar_Set("r_ignorehwgamma", c.ignore);
    sdl().brightnessResult = c.brightness;
    start();
    EXPECT_EQ(glConfig.deviceSupportsGamma, c.expected);
  }
}

TEST_F(GlimpTest, MinimizeCommandMinimisesTheWindow) {
  start();
  Cmd_ExecuteString("minimize");
  EXPECT_EQ(std::count(sdl().calls.begin(), sdl().calls.end(), "SDL_MinimizeWindow"), 1);
}

TEST_F(GlimpTest, RestartWithoutWindowDestructionKeepsTheWindow) {
  start();
  // Taken as a starting count, so the checks below do not depend on how many windows the first
  // start opened.
  int windows = static_cast<int>(std::count(sdl().calls.begin(), sdl().calls.end(), "SDL_CreateWindow"));
  // The argument says whether the window goes too: 0 keeps it for the next start, 1 destroys it,
  // so the start after that opens one more.
  re->Shutdown(0);
  start();
  EXPECT_EQ(std::count(sdl().calls.begin(), sdl().calls.end(), "SDL_CreateWindow"), windows);
  re->Shutdown(1);
  start();
  EXPECT_EQ(std::count(sdl().calls.begin(), sdl().calls.end(), "SDL_CreateWindow"), windows + 1);
}

}  // namespace
}  // namespace rtest
