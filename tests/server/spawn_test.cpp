// Server start-up, map spawning with the bytecode module, client slot resizing between levels
// and the shutdown.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/fixtures/console.h"
#include "tests/fixtures/neighbours.h"
#include "tests/server/server_test.h"

namespace {

using Names = std::vector<std::string>;

// Apart from the cvar table, these tests start a real level with Spawn() or SV_SpawnServer and
// then read what it leaves in the globals: sv for the level, svs for what outlives it, and the
// cvars. A second Spawn() without a shutdown is a level change, which carries client slots over.
// SV_Shutdown frees them, so tests that need a first start again call it in between.
class Spawning : public ServerTest {};

TEST_F(Spawning, VariablesOfTheServer) {
  struct Case {
    const char *name, *value;
    int flags;
  };
  const Case cases[] = {
      {"g_gametype", "0", CVAR_SERVERINFO | CVAR_LATCH},
      {"mapname", "nomap", CVAR_SERVERINFO | CVAR_ROM},
      {"sv_maxclients", "8", CVAR_SERVERINFO | CVAR_LATCH},
      {"sv_voipProtocol", "opus", CVAR_SYSTEMINFO | CVAR_ROM},
      {"sv_master3", "", CVAR_ARCHIVE},
      {"sv_banFile", "serverbans.dat", CVAR_ARCHIVE},
      {"rconPassword", "", CVAR_TEMP},
      {"sv_fps", "20", CVAR_TEMP},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    cvar_t *var = Cvar_FindVar(c.name);
    ASSERT_NE(var, nullptr);
    EXPECT_STREQ(var->text, c.value);
    // Only the listed bits are required; a variable may carry others.
    EXPECT_EQ(var->flags & c.flags, c.flags);
  }
  // The global must be the registered variable itself, not a second object with an equal value, or
  // later changes would not reach the server.
  EXPECT_EQ(sv_maxclients, Cvar_FindVar("sv_maxclients"));
  EXPECT_EQ(sv_banFile, Cvar_FindVar("sv_banFile"));
}

TEST_F(Spawning, StepsInOrder) {
  // Clearing the calls and starting the capture come before Spawn(), so that calls[0] and the
  // first text found belong to this start.
  fixtures::clearNeighbourCalls();
  fixtures::PrintCapture print;
  Cvar_Set("dedicated", "1");
  Spawn();
  std::string text = print.text();
  Names calls = fixtures::neighbourCallNames();
  // The local client first prepares and stops, then the hunk is cleared (its modules go), and
  // a dedicated server starts only its renderer at the end.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "CL_MapLoading");
  EXPECT_EQ(calls[1], "CL_ShutdownAll");
  EXPECT_EQ(fixtures::neighbourCallsNamed("CL_ShutdownAll")[0].args, "0");
  EXPECT_EQ(calls.back(), "CL_StartHunkUsers");
  EXPECT_EQ(fixtures::neighbourCallsNamed("CL_StartHunkUsers")[0].args, "1");

  size_t init = text.find("------ Server Initialization ------\nServer: test\n");
  size_t moduleInit = text.find("xagame: init\n");
  size_t spawned = text.find("xagame: level spawned\n");
  // Searching from the back takes the last rule, since the same dashes may be printed earlier. A
  // missing module line gives npos, the largest size_t, and fails the comparison where it stands
  // on the left.
  size_t end = text.rfind("-----------------------------------\n");
  ASSERT_NE(init, std::string::npos);
  EXPECT_LT(init, moduleInit);
  EXPECT_LT(moduleInit, spawned);
  EXPECT_LT(spawned, end);

  EXPECT_EQ(sv.state, SVSTATE_RUNNING);
  EXPECT_EQ(sv.time, 400);  // three settling frames and one after the clients
  // The pool grows with the slots: 8 of them at 8192 entries each with "dedicated" set, against
  // 1024 each in the tests that leave it alone.
  EXPECT_EQ(svs.numSnapshotEntities, 8 * 8192);
  EXPECT_STREQ(Cvar_VariableString("mapname"), "test");
  EXPECT_STREQ(Cvar_VariableString("nextmap"), "map_restart 0");
  EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 1);
  EXPECT_STREQ(Info_ValueForKey(sv.configstrings[CONFIGSTR_SERVERINFO], "mapname"), "test");
  EXPECT_STREQ(Info_ValueForKey(sv.configstrings[CONFIGSTR_SYSTEMINFO], "sv_serverid"),
               Cvar_VariableString("sv_serverid"));
  // Slots 0 and 1 hold the server and system info. The others must be empty strings, not null
  // pointers, which this comparison would reject.
  for (int i = 2; i < MAX_CONFIGSTRINGS; i++) ASSERT_STREQ(sv.configstrings[i], "") << i;
  // The door (entity 66) was linked, so it has a baseline; entity 0 never gets one here.
  EXPECT_EQ(sv.svEntities[66].baseline.number, 66);
  EXPECT_EQ(sv.svEntities[66].baseline.modelindex, 1);
  // One more than the highest number in use, not a count of live entities: 64 client slots, two
  // spawn points at 64 and 65, the door at 66.
  EXPECT_EQ(sv.numEntities, 67);
}

TEST_F(Spawning, MaxClientsIsBoundedAtTheFirstStart) {
  struct Case {
    const char *set;
    int expected;
  };
  // One value below the range, one above it and one inside. The shutdown at the end of each round
  // makes the next Spawn() a first start instead of a resize.
  for (const Case &c : {Case{"0", 1}, Case{"100", 64}, Case{"3", 3}}) {
    SCOPED_TRACE(c.set);
    Cvar_Set("sv_maxclients", c.set);
    Spawn();
    EXPECT_EQ(sv_maxclients->integer, c.expected);
    EXPECT_EQ(svs.numSnapshotEntities, c.expected * 1024);
    SV_Shutdown("next case");
    EXPECT_EQ(svs.clients, nullptr);
  }
}

TEST_F(Spawning, ResizingKeepsOccupiedSlots) {
  Spawn();
  client_t *cl = Occupy(5, CS_CONNECTED);
  X_strncpyz(cl->userinfo, "\\name\\five", sizeof(cl->userinfo));
  Cvar_Get("sv_maxclients", "8", 0);
  Cvar_Set2("sv_maxclients", "3", false);  // latched until the next spawn
  EXPECT_EQ(sv_maxclients->integer, 8);
  Spawn();
  EXPECT_EQ(sv_maxclients->integer, 6);  // raised to the highest occupied slot + 1
  // Read through svs.clients again, because cl points into the array from before the resize.
  EXPECT_EQ(svs.clients[5].state, CS_CONNECTED);
  EXPECT_STREQ(svs.clients[5].userinfo, "\\name\\five");
  EXPECT_EQ(svs.numSnapshotEntities, 6 * 1024);

  // The same value again leaves the array as it is.
  client_t *array = svs.clients;
  // Six slots are already there, so an equal pointer shows that nothing was reallocated.
  Cvar_Set2("sv_maxclients", "6", false);
  Spawn();
  EXPECT_EQ(svs.clients, array);

  // Growing keeps the old slots, and the added ones, 6 to 11, must start out free.
  Cvar_Set2("sv_maxclients", "12", false);
  Spawn();
  EXPECT_EQ(sv_maxclients->integer, 12);
  EXPECT_STREQ(svs.clients[5].userinfo, "\\name\\five");
  EXPECT_EQ(svs.clients[11].state, CS_FREE);
}

TEST_F(Spawning, EveryLevelTogglesTheSnapshotBit) {
  Spawn();
  // Masked, because other bits of the word may change for other reasons.
  int first = svs.snapFlagServerBit & SNAPBIT_LEVELTOGGLE;
  Spawn();
  EXPECT_NE(svs.snapFlagServerBit & SNAPBIT_LEVELTOGGLE, first);
}

TEST_F(Spawning, BotsComeBackActiveOrAreDropped) {
  Spawn();
  // Both pointers stay good across the next Spawn() because sv_maxclients does not change, so the
  // client array stays in place.
  client_t *bot = Occupy(2, CS_ACTIVE);
  bot->netchan.remote.type = ADDR_BOT;
  client_t *human = Occupy(3, CS_ACTIVE);
  Spawn();
  EXPECT_EQ(bot->state, CS_ACTIVE);
  EXPECT_EQ(human->state, CS_CONNECTED);
  ASSERT_EQ(bot->gentity, SV_GentityNum(2));
  EXPECT_EQ(bot->gentity->s.number, 2);
  EXPECT_EQ(bot->gentity->r.isLinked, 1);  // the module's begin call linked it
  // No earlier frame may serve as a delta base after a level change, so the next snapshot has to
  // be a full one.
  EXPECT_EQ(bot->deltaMessage, -1);

  // The second argument drops bots instead of bringing them back. The comparison below allows a
  // zombie or an already freed slot, as both states sort before CS_CONNECTED.
  SV_SpawnServer("test", true);
  EXPECT_LE(bot->state, CS_ZOMBIE);  // dropped
  EXPECT_EQ(human->state, CS_CONNECTED);
}

TEST_F(Spawning, PureServerWithoutArchivesWarns) {
  Cvar_Set("sv_pure", "1");
  fixtures::PrintCapture print;
  Spawn();
  EXPECT_NE(print.text().find("WARNING: sv_pure set but no PK3 files loaded\n"), std::string::npos);
  EXPECT_STREQ(Cvar_VariableString("sv_paks"), "");
}

TEST_F(Spawning, ShutdownReturnsToTheStateBeforeTheFirstSpawn) {
  {
    fixtures::PrintCapture print;
    fixtures::clearNeighbourCalls();
    // Without a running server the shutdown must return early, printing nothing and leaving the
    // client alone.
    SV_Shutdown("nothing runs");
    EXPECT_EQ(print.text(), "");
    EXPECT_TRUE(fixtures::neighbourCalls().empty());
  }
  Spawn();
  fixtures::clearNeighbourCalls();
  SV_Shutdown("bye");
  EXPECT_EQ(gvm, nullptr);
  EXPECT_EQ(svs.clients, nullptr);
  EXPECT_EQ(svs.initialized, 0);
  EXPECT_EQ(sv.state, SVSTATE_OFF);
  // Null again, where a running level holds at least an empty string.
  EXPECT_EQ(sv.configstrings[0], nullptr);
  EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 0);
  EXPECT_EQ(fixtures::neighbourCallNames(), (Names{"CL_Disconnect"}));

  // With sv_killserver at 2 the local client stays connected.
  Spawn();
  Cvar_Set("sv_killserver", "2");
  // Cleared after the spawn, whose own client calls would otherwise be counted as the shutdown's.
  fixtures::clearNeighbourCalls();
  SV_Shutdown("kill");
  EXPECT_TRUE(fixtures::neighbourCalls().empty());
}

TEST_F(Spawning, FinalMessagesGoToRemoteClients) {
  Spawn();
  client_t *remote = Occupy(0, CS_ACTIVE);
  client_t *local = Occupy(1, CS_ACTIVE);
  local->netchan.remote.type = ADDR_LOOPBACK;
  // Any non-zero value would do; it makes the reset to 0 visible.
  remote->lastSnapshotTime = 55;
  int r = remote->reliableSequence, l = local->reliableSequence;
  SV_FinalMessage("going down");
  EXPECT_EQ(remote->reliableSequence, r + 4);  // two rounds of two commands
  // The command list is a ring: a sequence number is masked down to its slot, and the first new
  // command has number r + 1.
  EXPECT_STREQ(remote->reliableCommands[(r + 1) & (MAX_RELIABLE_COMMANDS - 1)], "print \"going down\n\"\n");
  EXPECT_STREQ(remote->reliableCommands[(r + 2) & (MAX_RELIABLE_COMMANDS - 1)], "disconnect \"going down\"");
  EXPECT_EQ(local->reliableSequence, l);
  EXPECT_EQ(remote->lastSnapshotTime, 0);
}

// The module runs alike interpreted and compiled (compiled where the host has a code
// generator, interpreted elsewhere).
TEST_F(Spawning, EveryBytecodeModeSpawnsTheLevel) {
  for (const char *mode : {"1", "2"}) {
    SCOPED_TRACE(mode);
    // Set before Spawn(), which loads the module. The shutdown at the end of the round unloads it,
    // so the next mode starts from a fresh load.
    Cvar_Set("vm_game", mode);
    Spawn();
    client_t *bot = Occupy(2, CS_ACTIVE);
    bot->netchan.remote.type = ADDR_BOT;
    // The second spawn takes the bot through the module's begin call in this mode too.
    Spawn();
    EXPECT_EQ(sv.numEntities, 67);
    EXPECT_EQ(sv.svEntities[66].baseline.modelindex, 1);
    EXPECT_EQ(SV_GentityNum(66)->r.isBrushModel, 1);
    EXPECT_EQ(bot->gentity->r.isLinked, 1);
    EXPECT_EQ(bot->gentity->r.maxs[2], 32.0f);
    SV_Shutdown("next mode");
  }
}

}  // namespace
