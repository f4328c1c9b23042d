// Operator commands name players by slot number or by name, with or without colour escapes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/common.h"
#include "server/server_local.h"
#include "tests/fixtures/console.h"

namespace {

class Players : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::StartCommandSystem();
    sv_maxclients = Cvar_Get("sv_maxclients", "4", 0);
    Cvar_Get("sv_running", "1", 0);
    svs.clients = new client_t[4]();
    svs.clients[0].state = CS_ACTIVE;
    strcpy(svs.clients[0].name, "^1Red^7Baron");
    svs.clients[2].state = CS_CONNECTED;
    strcpy(svs.clients[2].name, "12");
  }
  void TearDown() override {
    delete[] svs.clients;
    svs = {};
    sv_maxclients = nullptr;
  }
  // The client found for the command line, as a slot number (-1 none) and what was printed.
  static std::pair<int, std::string> Find(client_t *(*lookup)(void), const char *line) {
    Cmd_TokenizeString(line);
    fixtures::PrintCapture capture;
    client_t *cl = lookup();
    return {cl ? static_cast<int>(cl - svs.clients) : -1, capture.text()};
  }
};

TEST_F(Players, ByNumber) {
  struct {
    const char *line;
    int slot;
    const char *printed;
  } cases[] = {
      {"kicknum 0", 0, ""},
      {"kicknum", -1, "No player specified.\n"},
      {"kicknum 1x", -1, "Bad slot number: 1x\n"},
      {"kicknum 4", -1, "Bad client slot: 4\n"},
      {"kicknum 99999999999999999999", -1, "Bad client slot: 2147483647\n"},
      {"kicknum 1", -1, "Client 1 is not active\n"},
      {"kicknum \"\"", 0, ""},  // an empty argument counts as slot 0
  };
  for (const auto &c : cases) {
    auto [slot, printed] = Find(SV_GetPlayerByNum, c.line);
    EXPECT_EQ(slot, c.slot) << c.line;
    EXPECT_EQ(printed, c.printed) << c.line;
  }
}

TEST_F(Players, ByHandle) {
  struct {
    const char *line;
    int slot;
  } cases[] = {
      {"kick 0", 0},
      {"kick 2", 2},
      {"kick ^1red^7baron", 0},  // the name itself, ignoring case
      {"kick REDBARON", 0},      // the name without its colour escapes
      {"kick 12", 2},            // slot 12 does not exist: a player named "12"
      {"kick 1", -1},
      {"kick nobody", -1},
  };
  for (const auto &c : cases) EXPECT_EQ(Find(SV_GetPlayerByHandle, c.line).first, c.slot) << c.line;
  EXPECT_EQ(Find(SV_GetPlayerByHandle, "kick nobody").second, "Player nobody is not on the server\n");

  Cvar_Set("sv_running", "0");
  EXPECT_EQ(Find(SV_GetPlayerByHandle, "kick 0"), std::make_pair(-1, std::string()));
  EXPECT_EQ(Find(SV_GetPlayerByNum, "kicknum 0"), std::make_pair(-1, std::string()));
}

}  // namespace
