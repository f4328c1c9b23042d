// Navigation start-up, frame and shutdown through the library's export table.
#include <gtest/gtest.h>

#include "botlib/aas_main.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "tests/botlib/aas_env.h"

namespace bltest {
namespace {

using namespace fixtures::aas;

using AasMain = NavTest;

// A text that was not printed gives npos, the largest size_t, which compares as later than any
// real index.
size_t IndexOf(const std::string &text) {
  const std::vector<std::string> &p = prints();
  for (size_t i = 0; i < p.size(); i++) {
    if (p[i].find(text) != std::string::npos) return i;
  }
  return std::string::npos;
}

TEST_F(AasMain, ClusteredFileInitialisesOnTheFirstFrameWithoutWriting) {
  ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
  EXPECT_EQ(countPrints("loaded maps/box.aas\n"), 1);
  EXPECT_TRUE(aasworld.loaded);
  EXPECT_FALSE(be->AAS_Initialized());
  EXPECT_STREQ(aasworld.filename, "maps/box.aas");
  EXPECT_STREQ(aasworld.mapname, "box");
  // Taken between the load and the first frame, so the comparison after the frame shows that a
  // file which already has clusters is not rewritten.
  std::string file = fileBytes("maps/box.aas");
  EXPECT_EQ(Frame(0.5f), BOTRESULT_OK);
  EXPECT_TRUE(be->AAS_Initialized());
  EXPECT_EQ(countPrints("AAS initialized.\n"), 1);
  EXPECT_EQ(countPrints("writing"), 0);
  EXPECT_EQ(fileBytes("maps/box.aas"), file);
  EXPECT_EQ(aasworld.numframes, 1);
}

TEST_F(AasMain, ForceWriteWritesBeforeInitialising) {
  LibVarSet("forcewrite", "1");
  ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
  Frame(0.1f);
  size_t written = IndexOf("maps/box.aas written successfully\n");
  // The index is used in the order checks below, so the test stops here if the line is missing.
  ASSERT_NE(written, std::string::npos) << printedText();
  EXPECT_LT(IndexOf("writing maps/box.aas\n"), written);
  EXPECT_LT(written, IndexOf("AAS initialized.\n"));
  std::string file = fileBytes("maps/box.aas");
  EXPECT_EQ(GetHeaderWord(file, 1), 5);
  // the written file loads again
  LibVarSet("forcewrite", "0");
  EXPECT_EQ(be->Export_BotLibLoadMap("box"), BOTRESULT_OK);
}

// A failed write is reported and initialisation goes on with the world in memory, which is in
// host order again.
TEST_F(AasMain, FailedWriteStillInitialises) {
  LibVarSet("forcewrite", "1");
  ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
  // Turned on after the load, so that it is the write during the first frame that fails.
  failWrites(true);
  Frame(0.1f);
  EXPECT_EQ(countPrints("couldn't write maps/box.aas\n"), 1);
  EXPECT_EQ(prints()[IndexOf("couldn't write")][0], '3');  // error level
  EXPECT_TRUE(be->AAS_Initialized());
  EXPECT_EQ(aasworld.areas[3].mins[0], 320.0f);
  EXPECT_EQ(aasworld.reachability[1].areanum, 2);
  const vec3_t corridor = {288, 128, 20};
  // Finding the corridor's area walks the node tree and its planes, so this checks more of the
  // restored world than the two fields above.
  EXPECT_EQ(be->AAS_PointAreaNum(corridor), 2);
}

TEST_F(AasMain, SaveRoutingCacheResetsAtTheNextFrame) {
  ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
  // Shows that the reset below does not depend on developer mode.
  ASSERT_EQ(botDeveloper, 0);
  // The variable works as a one-shot request: the frame that sees it sets it back to "0", so later
  // frames don't repeat the request.
  LibVarSet("saveroutingcache", "1");
  Frame(0.1f);
  EXPECT_STREQ(LibVarGetString("saveroutingcache"), "0");
}

TEST_F(AasMain, TimeIsTheLastFrameTime) {
  ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
  Frame(0.1f);
  Frame(123.456f);
  EXPECT_EQ(be->AAS_Time(), 123.456f);
  EXPECT_EQ(AAS_Time(), 123.456f);
}

// A null name counts as success and leaves the current world loaded and initialised, with nothing
// printed.
TEST_F(AasMain, LoadMapWithoutNameDoesNothing) {
  ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
  Frame(1);
  clearPrints();
  EXPECT_EQ(AAS_LoadMap(nullptr), BOTRESULT_OK);
  EXPECT_TRUE(aasworld.initialized);
  EXPECT_TRUE(prints().empty());
}

// Map names become file paths: no climbing out of "maps/", no absolute or device paths, and a
// path too long for 64 bytes is refused rather than cut to another file's name.
TEST_F(AasMain, MapNamesThatCannotBeFileNamesAreRefused) {
  ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
  // "maps/" + 54 + ".aas" is 63 characters, which with the terminator just fills 64 bytes; a name
  // of 55 needs 65.
  putFile("maps/" + std::string(54, 'x') + ".aas", fileBytes("maps/box.aas"));
  putFile("maps/" + std::string(55, 'x') + ".aa", fileBytes("maps/box.aas"));  // what a cut path names
  // This is the file that "../box" would reach. With such targets in place, a refusal can't be
  // explained by a missing file.
  putFile("box.aas", fileBytes("maps/box.aas"));
  const std::string names[] = {"../box", "/box", "\\box", "c:box", "a/../../box", std::string(55, 'x')};
  for (const std::string &name : names) {
    clearPrints();
    EXPECT_EQ(be->Export_BotLibLoadMap(name.c_str()), BOTRESULT_AAS_OPEN_FAILED) << name;
    EXPECT_EQ(countPrints("can't be a file name"), 1) << name;
    // The name is refused before any attempt to load, and the world that was loaded earlier is
    // gone as well.
    EXPECT_EQ(countPrints("trying to load"), 0) << name;
    EXPECT_FALSE(aasworld.loaded);
  }
  // the longest name that fits
  EXPECT_EQ(be->Export_BotLibLoadMap(std::string(54, 'x').c_str()), BOTRESULT_OK);
}

// The old world is released even though the new one can't be opened, and a later frame does not
// initialise what is left.
TEST_F(AasMain, FailedLoadLeavesNoWorld) {
  ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
  EXPECT_EQ(be->Export_BotLibLoadMap("nothere"), BOTRESULT_AAS_OPEN_FAILED);
  EXPECT_FALSE(aasworld.loaded);
  EXPECT_EQ(aasworld.areas, nullptr);
  Frame(1);
  EXPECT_FALSE(be->AAS_Initialized());
}

TEST_F(AasMain, ShutdownClearsTheWorld) {
  ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
  Frame(1);
  clearPrints();
  be->Export_BotLibShutdown();
  EXPECT_EQ(countPrints("AAS shutdown.\n"), 1);
  EXPECT_FALSE(aasworld.loaded);
  // Shutdown also releases the entity table and the link heap, which a failed map load is not
  // checked for.
  EXPECT_EQ(aasworld.entities, nullptr);
  EXPECT_EQ(aasworld.linkheap, nullptr);
  EXPECT_EQ(aasworld.time, 0.0f);
}

TEST_F(AasMain, SettingsComeFromLibraryVariables) {
  // Set before LoadWorld because the settings are copied from the variables during start-up; a
  // later change needs AAS_InitSettings to take effect. The two variables left unset show their
  // defaults.
  LibVarSet("phys_gravity", "1000");
  ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
  EXPECT_EQ(aassettings.phys_gravity, 1000.0f);
  EXPECT_EQ(aassettings.phys_maxsteepness, 0.7f);
  EXPECT_EQ(aassettings.rs_maxjumpfallheight, 450.0f);
}

TEST(AasProjectPoint, FootOfThePerpendicular) {
  const vec3_t p = {3, 4, 5}, a = {0, 0, 0}, b = {10, 0, 0};
  vec3_t out;
  // The result is a point on the line, not a distance: the line runs along x, so 3 is kept and the
  // offsets 4 and 5 drop out.
  AAS_ProjectPointOntoVector(p, a, b, out);
  EXPECT_EQ(out[0], 3.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], 0.0f);
}

}  // namespace
}  // namespace bltest
