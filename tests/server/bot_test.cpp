// The bot glue: binding the library, its import services, bot client slots, the bots' server
// commands and snapshot entities, and the debug polygons.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/fixtures/botlib_recorder.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/neighbours.h"
#include "tests/server/server_test.h"

namespace {

// Checks the server's side of the bot library interface from both ends: game traps and direct
// calls going in, and the import table the library would call coming back. A recorder stands in
// for the library, so calls that reach its exports are logged by name; tests read the log through
// Last and can preset an answer. Binding comes after the base set-up and before the spawn, and
// teardown unbinds before the base class takes the server down. Polygon tests draw through a
// static callback that collects what it is given.
class BotGlue : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    sv_hooks.getBotLibAPI = fixtures::RecordingGetBotLibAPI;
    SV_BotInitBotLib();
    Spawn();
    // Drops what binding and spawning logged, so that "<not called>" speaks for the test body
    // alone.
    fixtures::clearNeighbourCalls();
  }
  void TearDown() override {
    botlib_export = nullptr;
    SV_ResetHooks();
    ServerTest::TearDown();
  }
  const botlib_import_t &Import() { return fixtures::recordedBotImport(); }
  // The marker for no call differs from an empty argument list, which a recorded call without
  // arguments may leave.
  std::string Last(const std::string &name) {
    auto calls = fixtures::neighbourCallsNamed(name);
    return calls.empty() ? "<not called>" : calls.back().args;
  }
  // Rebinds with another polygon count.
  void Polygons(const char *count) {
    Cvar_Set("bot_maxdebugpolys", count);
    SV_BotInitBotLib();
  }
  struct Drawn {
    int color, numPoints;
    std::vector<float> points;
  };
  // Static because the draw callback is a plain function pointer with no context argument to carry
  // the fixture.
  static std::vector<Drawn> drawn;
  static void Draw(int color, int numPoints, float *points) {
    // Copies three floats per point, so a triangle gives nine; the copy stays valid after the
    // polygon is changed or deleted.
    drawn.push_back({color, numPoints, std::vector<float>(points, points + 3 * numPoints)});
  }
  std::vector<Drawn> DrawAll() {
    // The list is shared by all draws, so without this an earlier drawing would be counted again.
    drawn.clear();
    BotDrawDebugPolygons(Draw, 0);
    return drawn;
  }
};
std::vector<BotGlue::Drawn> BotGlue::drawn;

TEST_F(BotGlue, VariablesAreRegisteredWithTheirDefaultsAndFlags) {
  struct Case {
    const char *name, *value;
    bool cheat;
  } cases[] = {{"bot_enable", "1", false},        {"bot_developer", "0", true}, {"bot_maxdebugpolys", "2", false},
               {"bot_thinktime", "100", true},    {"bot_rocketjump", "1", false}, {"bot_interbreedchar", "", true},
               {"bot_interbreedcycle", "20", true}, {"bot_minplayers", "0", false}};
  for (const Case &c : cases) {
    cvar_t *var = Cvar_FindVar(c.name);
    ASSERT_NE(var, nullptr) << c.name;
    // Compares the registered default and not the current value, which something else may have
    // set.
    EXPECT_STREQ(var->defaultText, c.value) << c.name;
    EXPECT_EQ((var->flags & CVAR_CHEAT) != 0, c.cheat) << c.name;
  }
}

TEST_F(BotGlue, BindsTheLibraryAndSetsItUpThroughTheGameTraps) {
  EXPECT_EQ(botlib_export, fixtures::BotLibRecorder());
  EXPECT_NE(Import().DebugPolygonCreate, nullptr);
  EXPECT_NE(Import().FS_Seek, nullptr);

  // 7 cannot be taken for the -1 of an unbound library or the 0 of disabled bots, so it must have
  // come from the library.
  fixtures::setNeighbourAnswer("Export_BotLibSetup", 7);
  EXPECT_EQ(Trap(200), 7);
  // The log was empty before the trap, so this variable was set by the set-up trap itself.
  EXPECT_EQ(Last("Export_BotLibVarSet"), "basegame,basex3");
  fixtures::setNeighbourAnswer("Export_BotLibSetup", 0);
  fixtures::setNeighbourAnswer("Export_BotLibShutdown", 1);
  EXPECT_EQ(Trap(201), 1);
  fixtures::setNeighbourAnswer("Export_BotLibShutdown", 0);

  // A library that refuses the version leaves nothing bound.
  sv_hooks.getBotLibAPI = [](int, const botlib_import_t *) -> botlib_export_t * { return nullptr; };
  SV_BotInitBotLib();
  EXPECT_EQ(botlib_export, nullptr);
  fixtures::PrintCapture print;
  EXPECT_EQ(Trap(200), -1);
  EXPECT_EQ(print.text(), "^1Error: SV_BotLibSetup without SV_BotInitBotLib\n");
  EXPECT_EQ(Trap(201), -1);

  // With bots disabled setup answers 0 untried.
  bot_enable = 0;
  // The library is still unbound here, so an answer of 0 instead of -1 shows that bot_enable is
  // looked at first.
  EXPECT_EQ(Trap(200), 0);
  // A global that outlives the test, so it is put back by hand.
  bot_enable = 1;
}

TEST_F(BotGlue, PrintsByLevelAndExitsWithADropError) {
  // Levels 1 to 4 differ only in their prefix; for an unknown level the message text itself is not
  // printed.
  struct Case {
    int level;
    const char *printed;
  } cases[] = {{1, "hi 3"}, {2, "^3Warning: hi 3"}, {3, "^1Error: hi 3"}, {4, "^1Fatal: hi 3"},
               {7, "unknown print type\n"}};
  for (const Case &c : cases) {
    fixtures::PrintCapture print;
    Import().Print(c.level, "hi %d", 3);
    EXPECT_EQ(print.text(), c.printed) << c.level;
  }
  // Level 5 does not return to the caller: the formatted text, prefix included, becomes the
  // message of a drop error.
  EXPECT_EQ(DropMessage([&] { Import().Print(5, "gone %s", "now"); }), "^1Exit: gone now");
}

TEST_F(BotGlue, ServesTheMapThroughTheImportTable) {
  // The origin starts at 9 so that the zeros expected below must have been written by the call.
  vec3_t mins, maxs, origin = {9, 9, 9}, wantMins, wantMaxs;
  const vec3_t still = {0, 0, 0}, turned = {0, 90, 0};
  CM_ModelBounds(CM_InlineModel(1), wantMins, wantMaxs);
  Import().BSPModelMinsMaxsOrigin(1, still, mins, maxs, origin);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(mins[i], wantMins[i]);
    EXPECT_EQ(maxs[i], wantMaxs[i]);
    EXPECT_EQ(origin[i], 0.0f);
  }
  // A turned model gets a cube that holds it at any angle, with half its side the distance to the
  // farthest corner: a box reaching 3, 4 and 0 from the origin would give 5. The null origin shows
  // that this output is optional.
  Import().BSPModelMinsMaxsOrigin(1, turned, mins, maxs, nullptr);
  const float r = RadiusFromBounds(wantMins, wantMaxs);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(mins[i], -r);
    EXPECT_EQ(maxs[i], r);
  }
  EXPECT_STREQ(Import().BSPEntityData(), CM_EntityString());

  // A trace into the room's side wall, in the library's record; the surface name is kept.
  bsp_trace_t trace;
  // The fill pattern keeps a field that was never written from passing as zero; the name is set
  // afterwards, so it shows whether the service touches it.
  memset(&trace, 0x55, sizeof(trace));
  strcpy(trace.surface.name, "keep");
  // The line runs toward negative y, so the wall it hits faces back along positive y, hence the
  // normal of 1 below. Null bounds make it a point trace.
  const vec3_t start = {-256, 0, 40}, end = {-256, -400, 40};
  Import().Trace(&trace, start, nullptr, nullptr, end, ENTNUM_NONE, CONTENTFLAG_SOLID);
  EXPECT_LT(trace.fraction, 1.0f);
  EXPECT_EQ(trace.entityNum, ENTNUM_WORLD);
  EXPECT_EQ(trace.plane.normal[1], 1.0f);
  EXPECT_EQ(trace.expDist, 0.0f);
  EXPECT_EQ(trace.sideNum, 0);
  EXPECT_EQ(trace.contents, 0);
  EXPECT_EQ(trace.surface.value, 0);
  EXPECT_STREQ(trace.surface.name, "keep");

  // The library's hunk memory comes only while a level loads.
  EXPECT_EQ(DropMessage([&] { Import().HunkAlloc(64); }), "SV_Bot_HunkAlloc: Alloc with marks already set");
}

TEST_F(BotGlue, BotClientsAreAllocatedAndFreed) {
  // With slot 0 taken, the first free slot is 1, which is the number expected from the trap.
  Occupy(0, CS_ACTIVE);
  svs.time = 1234;
  int bot = static_cast<int>(Trap(34));
  ASSERT_EQ(bot, 1);
  client_t *cl = &svs.clients[bot];
  EXPECT_EQ(cl->state, CS_ACTIVE);
  EXPECT_EQ(cl->netchan.remote.type, ADDR_BOT);
  EXPECT_EQ(cl->rate, 16384);
  EXPECT_EQ(cl->lastPacketTime, 1234);
  ASSERT_EQ(cl->gentity, SV_GentityNum(bot));
  EXPECT_EQ(cl->gentity->s.number, bot);

  // Gives the freeing something to clear. SVF_NOCLIENT is set beside SVF_BOT to show that only the
  // bot flag is removed.
  strcpy(cl->name, "Bot");
  cl->gentity->r.serverFlags = SVF_BOT | SVF_NOCLIENT;
  Trap(35, bot);
  EXPECT_EQ(cl->state, CS_FREE);
  EXPECT_EQ(cl->name[0], '\0');
  EXPECT_EQ(cl->gentity->r.serverFlags, SVF_NOCLIENT);

  // A human's slot is not a bot's to free; numbers out of range are drop errors.
  Trap(35, 0);
  EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
  // The nearest numbers on either side of the valid range, which ends at sv_maxclients - 1.
  for (int bad : {-1, sv_maxclients->integer}) {
    EXPECT_EQ(DropMessage([&] { Trap(35, bad); }), "SV_BotFreeClient: bad clientNum: " + std::to_string(bad));
  }

  // A slot whose entity the module has not located is not handed out.
  const int located = sv.numEntities;
  // Slot 1 is free again, but its entity number 1 lies beyond a count of 1, so no free slot
  // qualifies.
  sv.numEntities = 1;
  EXPECT_EQ(Trap(34), -1);
  sv.numEntities = located;

  // Every slot taken, zombies included: none for a bot.
  for (int i = 0; i < sv_maxclients->integer; i++) Occupy(i, i % 2 ? CS_ZOMBIE : CS_CONNECTED);
  EXPECT_EQ(Trap(34), -1);
}

TEST_F(BotGlue, BotsReadTheirServerCommandsOneAtATime) {
  const int bot = SV_BotAllocateClient();
  client_t *cl = &svs.clients[bot];
  // Starts the bot with nothing pending; otherwise commands queued before this point would be read
  // ahead of the two below.
  cl->reliableAcknowledge = cl->reliableSequence;
  SV_SendServerCommand(cl, "print \"one\"");
  SV_SendServerCommand(cl, "print \"two\"");
  // Room for seven characters and the terminator, which is exactly the word print, a space and the
  // opening quote.
  char buf[8];
  svs.time = 500;
  EXPECT_EQ(SV_BotGetConsoleMessage(bot, buf, sizeof(buf)), 1);
  EXPECT_STREQ(buf, "print \"");  // bounded by the buffer
  EXPECT_EQ(cl->lastPacketTime, 500);
  char big[64];
  // The cut message counts as read: the next call gives the second command, not the rest of the
  // first.
  EXPECT_EQ(SV_BotGetConsoleMessage(bot, big, sizeof(big)), 1);
  EXPECT_STREQ(big, "print \"two\"");
  svs.time = 600;
  // An empty queue answers 0 but still stamps the packet time, as the 600 below shows.
  EXPECT_EQ(SV_BotGetConsoleMessage(bot, big, sizeof(big)), 0);
  EXPECT_EQ(cl->lastPacketTime, 600);

  // Not a bot, not in use, out of range: refused, nothing consumed.
  client_t *human = Occupy(0, CS_ACTIVE);
  SV_SendServerCommand(human, "print \"mine\"");
  const int ack = human->reliableAcknowledge;
  for (int bad : {0, bot + 1, -1, sv_maxclients->integer, 1 << 30}) {
    EXPECT_EQ(SV_BotGetConsoleMessage(bad, big, sizeof(big)), 0) << bad;
  }
  EXPECT_EQ(human->reliableAcknowledge, ack);
}

TEST_F(BotGlue, SnapshotEntitiesAreReadFromTheCurrentFrameAcrossTheRingsEnd) {
  const int bot = SV_BotAllocateClient();
  client_t *cl = &svs.clients[bot];
  // With more than two entries, the last and the first one are different places in the ring.
  ASSERT_GT(svs.numSnapshotEntities, 2);
  ASSERT_NE(svs.snapshotEntities, nullptr);
  const int n = svs.numSnapshotEntities;
  svs.snapshotEntities[n - 1].number = 17;
  svs.snapshotEntities[0].number = 42;
  cl->netchan.outgoingSequence = 37;
  clientSnapshot_t &frame = cl->frames[37 & PACKET_MASK];
  // The two entities straddle the wrap: with n = 10 the frame starts at 9, so index 0 reads entry
  // 9 and index 1 reads entry (9 + 1) % 10 = 0. Index 2 equals the frame's count and is already
  // past its end.
  frame.first_entity = n - 1;
  frame.num_entities = 2;
  EXPECT_EQ(SV_BotGetSnapshotEntity(bot, 0), 17);
  EXPECT_EQ(SV_BotGetSnapshotEntity(bot, 1), 42);
  EXPECT_EQ(SV_BotGetSnapshotEntity(bot, 2), -1);
  EXPECT_EQ(SV_BotGetSnapshotEntity(bot, -1), -1);

  // Slot 0 is taken only after the bot's own reads, because on an otherwise empty server it may be
  // the bot's slot.
  Occupy(0, CS_ACTIVE);
  for (int bad : {0, bot + 1, -1, sv_maxclients->integer}) EXPECT_EQ(SV_BotGetSnapshotEntity(bad, 0), -1) << bad;
}

TEST_F(BotGlue, DebugPolygonsAreKeptNumberedAndDrawn) {
  // The default 2 records hold exactly one polygon, number 1.
  const vec3_t tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  EXPECT_EQ(BotImport_DebugPolygonCreate(4, 3, tri), 1);
  // 0 means that no record was left, so it can never be a polygon's number.
  EXPECT_EQ(BotImport_DebugPolygonCreate(4, 3, tri), 0);
  auto shown = DrawAll();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].color, 4);
  EXPECT_EQ(shown[0].numPoints, 3);
  EXPECT_EQ(shown[0].points, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
  // Numbers never handed out are ignored.
  for (int bad : {0, 2, -1, 1 << 30}) BotImport_DebugPolygonDelete(bad);
  EXPECT_EQ(DrawAll().size(), 1u);
  Trap(40, 1);
  EXPECT_EQ(DrawAll().size(), 0u);
  // The deleted record is handed out again under the same number.
  EXPECT_EQ(BotImport_DebugPolygonCreate(4, 3, tri), 1);

  // More points than a record holds are refused.
  Polygons("4");
  // Static storage zeroes the points; only their count matters here.
  static vec3_t many[129];
  // Free records are left at this size, so the refusal comes from the count: 128 points is the
  // most a record takes, and a negative count is refused too.
  EXPECT_EQ(BotImport_DebugPolygonCreate(1, 129, many), 0);
  EXPECT_EQ(BotImport_DebugPolygonCreate(1, 128, many), 1);
  EXPECT_EQ(BotImport_DebugPolygonCreate(1, -1, many), 0);

  // No records at all: nothing is made or drawn.
  Polygons("1");
  // The single record would be number 0, which is the failure answer, so a count of 1 leaves
  // nothing usable.
  EXPECT_EQ(BotImport_DebugPolygonCreate(1, 3, tri), 0);
  EXPECT_EQ(Import().DebugLineCreate(), 0);
  EXPECT_EQ(DrawAll().size(), 0u);
  Polygons("2");
}

TEST_F(BotGlue, DebugLinesAreRibbonsFourUnitsWide) {
  // The corners are start + 2 * side, start - 2 * side, end - 2 * side and end + 2 * side. For the
  // line along x, the direction crossed with up gives (0,-1,0), so the first corner is (0,-2,0).
  // The vertical line is parallel to up, where that product vanishes, and the x axis serves as
  // side instead.
  struct Case {
    vec3_t end;
    std::vector<float> points;
  } cases[] = {
      {{0, 0, 100}, {2, 0, 0, -2, 0, 0, -2, 0, 100, 2, 0, 100}},  // side (1,0,0)
      {{100, 0, 0}, {0, -2, 0, 0, 2, 0, 100, 2, 0, 100, -2, 0}},  // side (0,-1,0)
  };
  const vec3_t start = {0, 0, 0};
  for (const Case &c : cases) {
    const int line = Import().DebugLineCreate();
    ASSERT_EQ(line, 1);
    auto shown = DrawAll();
    ASSERT_EQ(shown.size(), 1u);
    // A new line already occupies a polygon but has no points until it is shown.
    EXPECT_EQ(shown[0].numPoints, 0);
    Import().DebugLineShow(line, start, c.end, 2);
    Import().DebugLineShow(line + 1, start, c.end, 2);  // not handed out: ignored
    shown = DrawAll();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].color, 2);
    EXPECT_EQ(shown[0].points, c.points);
    Import().DebugLineDelete(line);
    EXPECT_EQ(DrawAll().size(), 0u);
  }
}

TEST_F(BotGlue, DrawingWithBotDebugRunsTheLibrarysTest) {
  client_t *cl = Occupy(0, CS_ACTIVE);
  cl->gentity = SV_GentityNum(0);
  cl->lastUsercmd.buttons = 1;
  Cvar_Set("bot_highlightarea", "12");
  DrawAll();
  // The held button and the highlighted area are not enough: without bot_debug the library's test
  // is not run.
  EXPECT_EQ(Last("BotExportTest"), "<not called>");

  Cvar_Set("bot_debug", "1");
  Cvar_Set("bot_reachability", "1");
  DrawAll();
  EXPECT_EQ(Last("Export_BotLibVarSet"), "bot_highlightarea,12");
  // Compares only the first nine characters, the two leading arguments with their commas; the rest
  // is left open.
  EXPECT_EQ(Last("BotExportTest").substr(0, 9), "7,(null),");

  bot_enable = 0;
  // Without this, Last would still find the call made while bots were enabled.
  fixtures::clearNeighbourCalls();
  DrawAll();
  EXPECT_EQ(Last("BotExportTest"), "<not called>");
  bot_enable = 1;
  Cvar_Set("bot_debug", "0");
  Cvar_Set("bot_reachability", "0");
}

TEST_F(BotGlue, BotCommandsOfNonBotsAreRefused) {
  client_t *human = Occupy(0, CS_ACTIVE);
  const int seq = human->reliableSequence;
  for (int bad : {0, 5, -1, sv_maxclients->integer}) Import().BotClientCommand(bad, "say hi");
  // An unchanged sequence means that no reply or chat line was queued for the human.
  EXPECT_EQ(human->reliableSequence, seq);
}

}  // namespace
