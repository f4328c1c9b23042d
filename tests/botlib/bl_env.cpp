/*
 * Stands in for the server that the bot library runs in. fakeImport fills the import table with
 * functions that work on the file-level lists and maps below, while the public helpers let a test
 * fill or inspect the same state. Traces treat map and entity boxes alike: SweepBox tests one box
 * and lowers the trace's fraction, so running through the boxes leaves the nearest hit. Because
 * this state outlives a test, BotLibTest::TearDown must shut the library down first, then check
 * for leaks, then empty everything.
 */
#include "tests/botlib/bl_env.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "botlib/bl_log.h"
#include "core/common.h"
#include "tests/botlib/nav_draw_env.h"
#include "tests/fixtures/console.h"

namespace bltest {
namespace {

std::vector<std::string> printList;
std::vector<std::string> commandList;
// A set, so that a free can be checked against what was handed out. Hunk blocks need just a list,
// as they are released together.
std::set<void *> heapBlocks;
std::vector<void *> hunkBlocks;

// The level goes in front of the text, as in "3:message". Text beyond 2047 characters is cut off.
void FakePrint(int type, const char *fmt, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  printList.push_back(std::to_string(type) + ":" + text);
}

void FakeClientCommand(int client, const char *command) {
  commandList.push_back(std::to_string(client) + ":" + command);
}

void *FakeGetMemory(int size) {
  void *p = malloc(static_cast<size_t>(size));
  memset(p, 0xCD, static_cast<size_t>(size));  // not cleared, as the zone's are not
  heapBlocks.insert(p);
  return p;
}

// The assertion returns before free, so an unknown pointer, a null or a second free of a block
// fails the test without reaching the C heap.
void FakeFreeMemory(void *p) {
  ASSERT_EQ(heapBlocks.erase(p), 1u) << "freed a block the fake server did not hand out";
  free(p);
}

// Zeroed, unlike heap blocks, and not counted as a leak: the block lives until freeHunkBlocks.
void *FakeHunkAlloc(int size) {
  void *p = calloc(static_cast<size_t>(size), 1);
  hunkBlocks.push_back(p);
  return p;
}

int FakeAvailableMemory(void) { return 4321; }

// ---- files

std::map<std::string, std::string> files;
// An open file holds its path and position, not the bytes, so each access sees the file's current
// content.
struct OpenFile {
  std::string path;
  size_t pos = 0;
  bool write = false;
};
std::map<int, OpenFile> open;
// Starts at 1 because handle 0 means that the open failed. It is not reset between tests, so an
// old handle does not come to name a new file.
int nextHandle = 1;

// Reading a missing file gives handle 0 and length -1. A null handle pointer asks for the length
// alone and opens nothing, so no close is owed. Writing empties an existing file at once, and
// other modes are refused.
int FakeFOpenFile(const char *path, fileHandle_t *f, int mode) {
  if (mode == FSMODE_READ) {
    auto it = files.find(path);
    if (it == files.end()) {
      if (f) *f = 0;
      return -1;
    }
    if (!f) return static_cast<int>(it->second.size());
    *f = nextHandle++;
    open[*f] = {path, 0, false};
    return static_cast<int>(it->second.size());
  }
  if (mode != FSMODE_WRITE || !f) return -1;
  *f = nextHandle++;
  files[path].clear();
  open[*f] = {path, 0, true};
  return 0;
}

int FakeFRead(void *buffer, int len, fileHandle_t f) {
  auto it = open.find(f);
  if (it == open.end() || len < 0) return 0;
  const std::string &bytes = files[it->second.path];
  // Limits the read to what is left: with 10 bytes, position 8 and a request for 4, it copies 2,
  // and the next read returns 0. The inner min keeps the unsigned subtraction from wrapping if the
  // file has become shorter than the position.
  size_t n = std::min(static_cast<size_t>(len), bytes.size() - std::min(bytes.size(), it->second.pos));
  memcpy(buffer, bytes.data() + it->second.pos, n);
  it->second.pos += n;
  return static_cast<int>(n);
}

bool writesFail;

int FakeFWrite(const void *buffer, int len, fileHandle_t f) {
  auto it = open.find(f);
  if (it == open.end() || len < 0 || writesFail) return 0;
  std::string &bytes = files[it->second.path];
  // Grows the file only when the write runs past its end, so writing after a seek back overwrites
  // in place.
  if (bytes.size() < it->second.pos + len) bytes.resize(it->second.pos + len);
  memcpy(&bytes[it->second.pos], buffer, static_cast<size_t>(len));
  it->second.pos += len;
  return len;
}

void FakeFCloseFile(fileHandle_t f) { open.erase(f); }

int FakeFSeek(fileHandle_t f, long offset, int origin) {
  auto it = open.find(f);
  if (it == open.end()) return -1;
  long size = static_cast<long>(files[it->second.path].size());
  // An origin that is neither start nor end counts from the current position. A target outside the
  // file is refused and the position stays, but the end itself is allowed.
  long base = origin == FSSEEK_SET ? 0 : origin == FSSEEK_END ? size : static_cast<long>(it->second.pos);
  long to = base + offset;
  if (to < 0 || to > size) return -1;
  it->second.pos = static_cast<size_t>(to);
  return 0;
}

// ---- the map

struct Solid {
  // Absolute bounds for map and entity boxes. Brush models use the same type with contents 0, as
  // they are looked up and not traced.
  fixtures::Vec3 mins, maxs;
  int contents;
};
std::vector<Solid> solids;
bool haveWorld;
std::string entityText;
std::map<int, Solid> entityBoxes;
std::map<int, Solid> modelBoxes;

// Traces test these bits against the library's own content masks, so the values have to agree with
// the library's.
constexpr int kContentsSolid = 0x1, kContentsLava = 0x8, kContentsSlime = 0x10, kContentsWater = 0x20;

// A box swept from start to end against one box (the slab test of the Minkowski sum); touching
// is no hit. True when it starts inside or enters before *fraction, which it then lowers.
bool SweepBox(const Solid &s, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
              bsp_trace_t *trace) {
  float enter = -1, exit = 2;
  int axis = -1;
  bool inside = true;
  for (int i = 0; i < 3; i++) {
    // Growing the box by the mover's size turns the sweep into that of a point. A wall from 100 to
    // 120 met by a mover of -15 to 15 gives 85 to 135; going from 0 to 170, the point enters at
    // 0.5 and leaves at about 0.79.
    float lo = s.mins[i] - maxs[i], hi = s.maxs[i] - mins[i];
    float d = end[i] - start[i];
    if (!(start[i] > lo && start[i] < hi)) inside = false;
    // Without motion on this axis there is nothing to divide by: the box is missed unless the
    // point already lies strictly between its faces.
    if (d == 0) {
      if (start[i] <= lo || start[i] >= hi) return false;
      continue;
    }
    float t1 = (lo - start[i]) / d, t2 = (hi - start[i]) / d;
    if (t1 > t2) std::swap(t1, t2);
    // The axis entered last decides the hit, since only then does the point lie within all three
    // pairs of faces. It also tells which face was struck.
    if (t1 > enter) enter = t1, axis = i;
    exit = std::min(exit, t2);
  }
  if (inside) {
    trace->startSolid = 1;
    trace->allSolid = 1;
    trace->fraction = 0;
    VectorCopy(start, trace->endPos);
    trace->contents = s.contents;
    return true;
  }
  // Rejects paths that leave one pair of faces before entering another, boxes behind the start,
  // and hits no nearer than one already found. A move that ends exactly on a face enters at 1,
  // which does not beat the initial fraction of 1, so it counts as open.
  if (enter >= exit || enter < 0 || enter >= trace->fraction || axis < 0) return false;
  float len = 0;
  for (int i = 0; i < 3; i++) len += (end[i] - start[i]) * (end[i] - start[i]);
  len = std::sqrt(len);
  // Stops 1/32 unit short of the face, so that the next sweep does not start on it. In the example
  // above the end is 84.96875 instead of 85. A hit closer than that is held at fraction 0.
  trace->fraction = std::max(0.0f, enter - (len > 0 ? 0.03125f / len : 0));
  for (int i = 0; i < 3; i++) trace->endPos[i] = start[i] + trace->fraction * (end[i] - start[i]);
  VectorClear(trace->plane.normal);
  // The normal points against the motion, and the distance uses the real face, not the grown one:
  // moving up into a face at 100 gives normal -1 and distance -100.
  trace->plane.normal[axis] = end[axis] > start[axis] ? -1 : 1;
  trace->plane.dist = trace->plane.normal[axis] * (end[axis] > start[axis] ? s.mins[axis] : s.maxs[axis]);
  trace->contents = s.contents;
  return true;
}

bsp_trace_t OpenTrace(const vec3_t end) {
  bsp_trace_t t{};
  t.fraction = 1;
  VectorCopy(end, t.endPos);
  t.entityNum = 1023;  // none
  return t;
}

void FakeTrace(bsp_trace_t *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
               int passent, int contentmask) {
  *trace = OpenTrace(end);
  for (const Solid &s : solids) {
    // The number is set only when SweepBox found a nearer hit, so it belongs to the box that set
    // the fraction.
    if ((s.contents & contentmask) && SweepBox(s, start, mins, maxs, end, trace)) trace->entityNum = 1022;
    // A start inside a box already has fraction 0, so no later box can be nearer.
    if (trace->startSolid) return;
  }
  // The entity boxes too, as the server's world trace meets its entities.
  for (const auto &[entnum, s] : entityBoxes) {
    if (entnum == passent || !(s.contents & contentmask)) continue;
    if (SweepBox(s, start, mins, maxs, end, trace)) trace->entityNum = entnum;
    if (trace->startSolid) return;
  }
}

void FakeEntityTrace(bsp_trace_t *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                     int entnum, int contentmask) {
  *trace = OpenTrace(end);
  // Tests this one entity and ignores the map. An entity without a box leaves the trace open.
  auto it = entityBoxes.find(entnum);
  if (it != entityBoxes.end() && (it->second.contents & contentmask) &&
      SweepBox(it->second, start, mins, maxs, end, trace))
    trace->entityNum = entnum;
}

int FakePointContents(const vec3_t p) {
  if (!haveWorld) return 0;
  int contents = 0;
  for (const Solid &s : solids) {
    bool in = true;
    // The faces count as inside here, while touching is no hit in a sweep. A point on a face
    // shared by two boxes gets the contents of both.
    for (int i = 0; i < 3; i++) in = in && p[i] >= s.mins[i] && p[i] <= s.maxs[i];
    if (in) contents |= s.contents;
  }
  return contents;
}

int FakeInPVS(const vec3_t, const vec3_t) { return 1; }
const char *FakeBSPEntityData(void) { return entityText.c_str(); }

// Unknown models get zero bounds, the origin is zero for every model, and null outputs are
// skipped.
void FakeBSPModelMinsMaxsOrigin(int modelnum, const vec3_t, vec3_t mins, vec3_t maxs, vec3_t origin) {
  auto it = modelBoxes.find(modelnum);
  for (int i = 0; i < 3; i++) {
    if (mins) mins[i] = it == modelBoxes.end() ? 0 : it->second.mins[i];
    if (maxs) maxs[i] = it == modelBoxes.end() ? 0 : it->second.maxs[i];
    if (origin) origin[i] = 0;
  }
}

}  // namespace

void StartCoreOnce() {
  static bool done;
  if (done) return;
  done = true;
  fixtures::StartCore();
}

const std::vector<std::string> &prints() { return printList; }
void clearPrints() { printList.clear(); }

std::string printedText() {
  std::string all;
  // Cuts at the first colon, which ends the level, so colons in the message survive: "3:a:b" gives
  // "a:b".
  for (const std::string &p : printList) all += p.substr(p.find(':') + 1);
  return all;
}

const std::vector<std::string> &clientCommands() { return commandList; }

int countPrints(const std::string &text) {
  int n = 0;
  // Searches the stored entry with its level, so "1:loaded" matches that level alone. An entry
  // counts once, however often it holds the text.
  for (const std::string &p : printList) n += p.find(text) != std::string::npos;
  return n;
}

void freeHunkBlocks() {
  for (void *p : hunkBlocks) free(p);
  hunkBlocks.clear();
}

int liveHeapBlocks() { return static_cast<int>(heapBlocks.size()); }

void skipFileSetUps() {
  botlib_steps.BotSetupWeaponAI = [] { return static_cast<int>(BOTRESULT_OK); };
  botlib_steps.BotSetupChatAI = [] { return static_cast<int>(BOTRESULT_OK); };
  botlib_steps.BotSetupGoalAI = [] { return static_cast<int>(BOTRESULT_OK); };
}

void putFile(const std::string &path, const std::string &bytes) { files[path] = bytes; }
std::string fileBytes(const std::string &path) {
  auto it = files.find(path);
  return it == files.end() ? std::string() : it->second;
}
bool hasFile(const std::string &path) { return files.count(path) != 0; }
int openFiles() { return static_cast<int>(open.size()); }
void failWrites(bool fail) { writesFail = fail; }

void useBoxWorld(const fixtures::aas::World &world) {
  solids.clear();
  haveWorld = true;
  for (const fixtures::aas::SolidBox &b : fixtures::aas::SolidBoxes(world)) solids.push_back({b.mins, b.maxs, kContentsSolid});
  for (const fixtures::aas::Box &b : world.boxes) {
    // A box gets one liquid, with water before slime before lava. Boxes without liquid are skipped
    // here because the solid space was added above.
    int c = (b.contents & fixtures::aas::kContentWater)   ? kContentsWater
            : (b.contents & fixtures::aas::kContentSlime) ? kContentsSlime
            : (b.contents & fixtures::aas::kContentLava)  ? kContentsLava
                                                          : 0;
    if (c) solids.push_back({b.mins, b.maxs, c});
  }
}

void setEntityText(const std::string &text) { entityText = text; }
void setEntityBox(int entnum, fixtures::Vec3 absmins, fixtures::Vec3 absmaxs) {
  entityBoxes[entnum] = {absmins, absmaxs, kContentsSolid};
}
void setModelBox(int modelnum, fixtures::Vec3 mins, fixtures::Vec3 maxs) { modelBoxes[modelnum] = {mins, maxs, 0}; }

void installBoxWorld(const std::string &name, fixtures::aas::World world) {
  // The checksum must be set before the navigation file is written, as the file carries it. It is
  // stored in this function's own copy, so the caller's world stays unchanged.
  world.bspchecksum = fixtures::aas::BspChecksum(fixtures::WriteBsp(fixtures::aas::Scene(world)));
  putFile("maps/" + name + ".aas", fixtures::aas::Write(world));
  useBoxWorld(world);
  LibVarSet("sv_mapChecksum", std::to_string(world.bspchecksum).c_str());
}

botlib_import_t fakeImport() {
  botlib_import_t import{};
  import.Print = FakePrint;
  import.BotClientCommand = FakeClientCommand;
  import.GetMemory = FakeGetMemory;
  import.FreeMemory = FakeFreeMemory;
  import.AvailableMemory = FakeAvailableMemory;
  import.HunkAlloc = FakeHunkAlloc;
  import.Trace = FakeTrace;
  import.EntityTrace = FakeEntityTrace;
  import.PointContents = FakePointContents;
  import.inPVS = FakeInPVS;
  import.BSPEntityData = FakeBSPEntityData;
  import.BSPModelMinsMaxsOrigin = FakeBSPModelMinsMaxsOrigin;
  import.FS_FOpenFile = FakeFOpenFile;
  import.FS_Read = FakeFRead;
  import.FS_Write = FakeFWrite;
  import.FS_FCloseFile = FakeFCloseFile;
  import.FS_Seek = FakeFSeek;
  SetDebugServices(&import);
  return import;
}

void BotLibTest::SetUp() {
  StartCoreOnce();
  botlib_import_t import = fakeImport();
  be = GetBotLibAPI(BOTLIB_API_VERSION, &import);
  ASSERT_NE(be, nullptr);
  // Comes after the binding, so that anything printed while binding is not counted for the test.
  clearPrints();
  commandList.clear();
}

void BotLibTest::TearDown() {
  if (botlibglobals.setup) be->Export_BotLibShutdown();
  BotLib_ResetSteps();
  // Library variables and the log are released before the checks below; otherwise what they still
  // hold would be reported as leaks.
  LibVarDeAllocAll();
  Log_Shutdown();
  EXPECT_EQ(liveHeapBlocks(), 0) << "the library leaked heap blocks";
  EXPECT_EQ(openFiles(), 0) << "the library left files open";
  // Frees what a failed test leaked, so that the next test's count starts at zero.
  for (void *p : heapBlocks) free(p);
  heapBlocks.clear();
  freeHunkBlocks();
  clearPrints();
  files.clear();
  open.clear();
  writesFail = false;
  solids.clear();
  haveWorld = false;
  entityText.clear();
  entityBoxes.clear();
  modelBoxes.clear();
}

}  // namespace bltest
