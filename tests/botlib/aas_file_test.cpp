// The navigation file reader and writer: header checks, lump placement, every refused
// mutant, the write and read round trip.
#include <gtest/gtest.h>

#include <cstring>

#include "botlib/aas_file.h"
#include "botlib/bl_libvar.h"
#include "tests/botlib/aas_env.h"

namespace bltest {
namespace {

using namespace fixtures::aas;

// Two checksums have to agree for a load to succeed: File stamps one into the header, and Put sets
// the library variable it is compared with. Both default to 77, so a test causes a mismatch by
// passing different values.
class AasFile : public BotLibTest {
 protected:
  void Put(const std::string &bytes, int32_t checksum = 77) {
    putFile("maps/box.aas", bytes);
    LibVarSet("sv_mapChecksum", std::to_string(checksum).c_str());
  }
  static std::string File(World w, int32_t checksum = 77) {
    w.bspchecksum = checksum;
    return Write(w);
  }
  // These tests call the reader directly, so the world's arrays are released here, while the base
  // fixture's library environment is still up.
  void TearDown() override {
    AAS_DumpAASData();
    BotLibTest::TearDown();
  }
};

// Every lump's records as bytes, in lump order.
std::string WorldBytes() {
  std::string s;
  auto add = [&](const void *p, int64_t n) { s.append(static_cast<const char *>(p), static_cast<size_t>(n)); };
  // Each multiplier is the lump's record size in bytes, so four areas add 4 * 48 = 192 bytes.
  // Joining all lumps lets two worlds be compared as one string.
  add(aasworld.bboxes, aasworld.numbboxes * 32LL);
  add(aasworld.vertexes, aasworld.numvertexes * 12LL);
  add(aasworld.planes, aasworld.numplanes * 20LL);
  add(aasworld.edges, aasworld.numedges * 8LL);
  add(aasworld.edgeindex, aasworld.edgeindexsize * 4LL);
  add(aasworld.faces, aasworld.numfaces * 24LL);
  add(aasworld.faceindex, aasworld.faceindexsize * 4LL);
  add(aasworld.areas, aasworld.numareas * 48LL);
  add(aasworld.areasettings, aasworld.numareasettings * 28LL);
  for (int i = 0; i < aasworld.reachabilitysize; i++) add(&aasworld.reachability[i], 42);  // reserved bytes left out
  add(aasworld.nodes, aasworld.numnodes * 12LL);
  add(aasworld.portals, aasworld.numportals * 20LL);
  add(aasworld.portalindex, aasworld.portalindexsize * 4LL);
  add(aasworld.clusters, aasworld.numclusters * 16LL);
  return s;
}

// A refused load must leave null pointers as well as zero counts, so that nothing from a partly
// read file can be reached.
void ExpectEmptyWorld() {
  EXPECT_FALSE(aasworld.loaded);
  EXPECT_EQ(aasworld.areas, nullptr);
  EXPECT_EQ(aasworld.nodes, nullptr);
  EXPECT_EQ(aasworld.clusters, nullptr);
  EXPECT_EQ(aasworld.numareas, 0);
  EXPECT_EQ(aasworld.reachabilitysize, 0);
}

// The generator writes little-endian; the reader gives host values (checked on both orders).
TEST_F(AasFile, VersionFourFileLoadsWithHostValues) {
  Put(File(TwoRooms()));
  ASSERT_EQ(AAS_LoadAASFile("maps/box.aas"), BOTRESULT_OK);
  EXPECT_TRUE(aasworld.loaded);
  EXPECT_EQ(aasworld.bspchecksum, 77);
  ASSERT_EQ(aasworld.numareas, 4);
  EXPECT_EQ(aasworld.areas[3].mins[0], 320.0f);
  EXPECT_EQ(aasworld.areas[3].maxs[2], 128.0f);
  EXPECT_EQ(aasworld.areasettings[2].presencetype, PRESENCETYPE_CROUCH);
  // The negative value is a portal number with its sign turned: area 2 is portal 1, which joins
  // clusters 1 and 2 as checked below.
  EXPECT_EQ(aasworld.areasettings[2].cluster, -1);
  ASSERT_EQ(aasworld.reachabilitysize, 5);
  EXPECT_EQ(aasworld.reachability[1].traveltype, TRAVELTYPE_WALK);
  EXPECT_EQ(aasworld.reachability[1].areanum, 2);
  EXPECT_GT(aasworld.reachability[1].traveltime, 0);
  EXPECT_EQ(aasworld.portals[1].frontcluster, 1);
  EXPECT_EQ(aasworld.portals[1].backcluster, 2);
  EXPECT_EQ(aasworld.bboxes[0].maxs[2], 32.0f);
  EXPECT_EQ(openFiles(), 0);
}

TEST_F(AasFile, WriteAndReadBackGivesTheSameWorld) {
  // The negative checksum goes into both the file and the variable, so the round trip also covers
  // the sign.
  Put(File(TwoRooms(), -5), -5);
  ASSERT_EQ(AAS_LoadAASFile("maps/box.aas"), BOTRESULT_OK);
  std::string before = WorldBytes();
  ASSERT_TRUE(AAS_WriteAASFile("maps/out.aas"));
  EXPECT_EQ(WorldBytes(), before) << "the world is in host order after the write";
  std::string written = fileBytes("maps/out.aas");
  // The version word stays readable, since a reader needs it to tell whether the words after it
  // are scrambled.
  EXPECT_EQ(GetHeaderWord(written, 1), 5);
  EXPECT_NE(GetHeaderWord(written, 2), -5) << "the checksum and lump table are scrambled";
  ASSERT_EQ(AAS_LoadAASFile("maps/out.aas"), BOTRESULT_OK);
  EXPECT_EQ(WorldBytes(), before);
  EXPECT_EQ(aasworld.bspchecksum, -5);
  // The writer lays the lumps down in the order they are read, so reading them back needs no seek.
  EXPECT_EQ(countPrints("AAS file not sequentially read"), 0);
}

TEST_F(AasFile, HeaderChecks) {
  std::string good = File(TwoRooms());
  struct Case {
    const char *name;
    int result;
    const char *message;
    // This is a plain function pointer, so the lambdas in the table can't capture anything.
    void (*change)(std::string &);
  };
  const Case cases[] = {
      {"ident", BOTRESULT_AAS_WRONG_MAGIC, "maps/box.aas is not an AAS file\n",
       [](std::string &f) { SetHeaderWord(f, 0, 0x12345678); }},
      {"version 6", BOTRESULT_AAS_WRONG_VERSION, "aas file maps/box.aas is version 6, not 5\n",
       [](std::string &f) { SetHeaderWord(f, 1, 6); }},
      {"checksum", BOTRESULT_AAS_WRONG_VERSION, "aas file maps/box.aas is out of date\n",
       [](std::string &f) { SetHeaderWord(f, 2, 78); }},
  };
  for (const Case &c : cases) {
    // Each case changes one word of a fresh copy, so the result can't come from an earlier case's
    // change.
    std::string f = good;
    c.change(f);
    Put(f);
    clearPrints();
    EXPECT_EQ(AAS_LoadAASFile("maps/box.aas"), c.result) << c.name;
    EXPECT_EQ(countPrints(c.message), 1) << c.name << "\n" << printedText();
    ExpectEmptyWorld();
    EXPECT_EQ(openFiles(), 0);
  }
  clearPrints();
  EXPECT_EQ(AAS_LoadAASFile("maps/missing.aas"), BOTRESULT_AAS_OPEN_FAILED);
  EXPECT_EQ(countPrints("can't open maps/missing.aas\n"), 1);
}

// The server writes the checksum with a sign; the library's number conversion would read any
// negative text as 0.
TEST_F(AasFile, NegativeChecksumMatches) {
  Put(File(TwoRooms(), -123456789), -123456789);
  EXPECT_EQ(AAS_LoadAASFile("maps/box.aas"), BOTRESULT_OK);
  EXPECT_EQ(aasworld.bspchecksum, -123456789);
  // If the negative text were read as 0, this file stamped 0 would be accepted; the refusal shows
  // that the real value is compared.
  Put(File(TwoRooms(), 0), -123456789);
  EXPECT_EQ(AAS_LoadAASFile("maps/box.aas"), BOTRESULT_AAS_WRONG_VERSION);
}

TEST_F(AasFile, EmptyAndRaggedLumps) {
  // without clusters the portal, portal index and cluster lumps are empty
  Put(File(TwoRooms(false)));
  ASSERT_EQ(AAS_LoadAASFile("maps/box.aas"), BOTRESULT_OK);
  EXPECT_EQ(aasworld.numportals, 0);
  // An empty lump still gets a non-null array, so a null pointer means that no world is loaded,
  // not that a count is zero.
  EXPECT_NE(aasworld.portals, nullptr);
  EXPECT_EQ(aasworld.numclusters, 0);
  EXPECT_NE(aasworld.clusters, nullptr);
  // an area lump 5 bytes longer: the whole records only; the next lump is then sought
  std::string f = File(TwoRooms());
  // The length becomes 4 * 48 + 5 = 197 bytes, which still holds four whole records. The running
  // offset is then 5 past the start of the next lump, hence the seek and its warning.
  SetHeaderWord(f, 4 + 2 * AREAS, LumpLength(f, AREAS) + 5);
  Put(f);
  clearPrints();
  ASSERT_EQ(AAS_LoadAASFile("maps/box.aas"), BOTRESULT_OK);
  EXPECT_EQ(aasworld.numareas, 4);
  EXPECT_GE(countPrints("AAS file not sequentially read"), 1);
}

// Lumps stored last to first: each non-empty lump whose offset differs from the running offset
// (which only ever adds lengths) warns and is sought; empty lumps never are.
TEST_F(AasFile, LumpsOutOfOrderLoad) {
  std::string f = File(TwoRooms(false));
  // The header is 124 bytes: three words, then an offset and a length for each of 14 lumps (12 +
  // 14 * 8). Copying it keeps the lengths, so only the offsets need rewriting.
  std::string out = f.substr(0, 124);
  int expectWarnings = 0;
  int64_t running = 124;
  std::vector<int32_t> offsets(NUM_LUMPS);
  int32_t at = 124;
  for (int l = NUM_LUMPS - 1; l >= 0; l--) {
    offsets[l] = at;
    out += f.substr(LumpOffset(f, static_cast<Lump>(l)), LumpLength(f, static_cast<Lump>(l)));
    at += LumpLength(f, static_cast<Lump>(l));
  }
  // This repeats the reader's bookkeeping in lump order. The first lump is now stored last, so its
  // offset already differs from the starting 124 and counts as a warning.
  for (int l = 0; l < NUM_LUMPS; l++) {
    SetHeaderWord(out, 3 + 2 * l, offsets[l]);
    int32_t len = LumpLength(f, static_cast<Lump>(l));
    if (len == 0) continue;
    if (offsets[l] != running) expectWarnings++;
    running += len;
  }
  Put(out);
  clearPrints();
  ASSERT_EQ(AAS_LoadAASFile("maps/box.aas"), BOTRESULT_OK);
  EXPECT_EQ(countPrints("AAS file not sequentially read"), expectWarnings);
  // Guards the comparison above: an expected count near zero would mean the lumps had not really
  // been reordered.
  EXPECT_GT(expectWarnings, 5);
  EXPECT_EQ(aasworld.numareas, 4);
  EXPECT_EQ(aasworld.areas[2].maxs[2], 40.0f);
}

TEST_F(AasFile, EveryMutantIsRefusedClean) {
  std::string f = File(TwoRooms());
  // Each mutant carries its own expected result. The loop reuses one file name, so the empty-world
  // and open-file checks after each load also show that no refusal affects the next.
  for (const Mutant &m : Mutants(f)) {
    Put(m.bytes);
    clearPrints();
    EXPECT_EQ(AAS_LoadAASFile("maps/box.aas"), m.result) << m.name;
    ExpectEmptyWorld();
    EXPECT_EQ(openFiles(), 0) << m.name;
  }
}

TEST_F(AasFile, DumpEmptiesTheWorld) {
  Put(File(TwoRooms()));
  ASSERT_EQ(AAS_LoadAASFile("maps/box.aas"), BOTRESULT_OK);
  // The load leaves these flags unset, so they are raised by hand to show that the dump clears
  // them along with the arrays.
  aasworld.initialized = 1;
  aasworld.savefile = 1;
  AAS_DumpAASData();
  ExpectEmptyWorld();
  EXPECT_FALSE(aasworld.initialized);
  EXPECT_FALSE(aasworld.savefile);
}

// The scramble is its own inverse, so the same call serves for writing and reading. The 116 bytes
// are the 124-byte header less its first two words.
TEST(AasHeaderScramble, TwiceRestores) {
  uint8_t data[116], copy[116];
  for (int i = 0; i < 116; i++) data[i] = copy[i] = static_cast<uint8_t>(i * 7);
  AAS_HeaderScramble(data, 116);
  // Without this check a function that changed nothing would pass the test.
  EXPECT_NE(memcmp(data, copy, 116), 0);
  AAS_HeaderScramble(data, 116);
  EXPECT_EQ(memcmp(data, copy, 116), 0);
}

}  // namespace
}  // namespace bltest
