/*
 * Checks the recorder behind the client, server, renderer and sound calls that the other engine
 * tests rely on. Calls made through cl_export, sv_export and fs_hooks land in one list, in order,
 * with their arguments joined into text. A test can also preset the number a call returns or run
 * an action on calls. The list, the answers and the action are shared by the whole process, so a
 * case clears the list first and puts answers and action back when done.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "client/client.h"
#include "filesystem/filesystem.h"
#include "server/server.h"
#include "tests/fixtures/neighbours.h"

using Names = std::vector<std::string>;

TEST(NeighbourRecorder, RecordsCallsArgumentsAndOrder) {
  fixtures::clearNeighbourCalls();
  cl_export.Shutdown("Received signal 15", true, false);
  sv_export.Shutdown("Server quit");
  cl_export.KeyEvent(13, true, 250);
  // Two points of three coordinates each, which matches the count of 2 passed below.
  float points[6] = {1, 2, 3, 4.5f, 5, 6};
  fixtures::RecordDebugPolygon(4, 2, points);
  fs_hooks.fileWriting();
  EXPECT_EQ(fixtures::neighbourCallNames(),
            (Names{"CL_Shutdown", "SV_Shutdown", "CL_KeyEvent", "R_DebugPolygon", "S_ClearSoundBuffer"}));
  const auto &calls = fixtures::neighbourCalls();
  EXPECT_EQ(calls[0].args, "Received signal 15,1,0");
  EXPECT_EQ(calls[1].args, "Server quit");
  EXPECT_EQ(calls[2].args, "13,1,250");
  EXPECT_EQ(calls[3].args, "4,2,1 2 3 4.5 5 6");
  EXPECT_EQ(fixtures::neighbourCallsNamed("SV_Shutdown").size(), 1u);
  fixtures::clearNeighbourCalls();
  EXPECT_TRUE(fixtures::neighbourCalls().empty());
}

TEST(NeighbourRecorder, ActionsAndAnswers) {
  fixtures::clearNeighbourCalls();
  // A call without a preset answer returns 0.
  EXPECT_EQ(cl_export.GameCommand(), 0);
  fixtures::setNeighbourAnswer("CL_GameCommand", 1);
  EXPECT_EQ(cl_export.GameCommand(), 1);
  intptr_t args[16] = {100};
  fixtures::setNeighbourAnswer("CL_CgameSystemCalls", 77);
  EXPECT_EQ(cl_export.CgameSystemCalls(args), 77);
  EXPECT_EQ(fixtures::neighbourCallsNamed("CL_CgameSystemCalls")[0].args, "100");
  // Answers stay in force until changed, so they go back to 0 for later cases.
  fixtures::setNeighbourAnswer("CL_GameCommand", 0);
  fixtures::setNeighbourAnswer("CL_CgameSystemCalls", 0);

  // An action may call further neighbours; they are recorded after the call that ran it.
  fixtures::onNeighbourCall([](const fixtures::NeighbourCall &c) {
    // The name test limits the action to one call, so the nested CL_FlushMemory starts nothing
    // further.
    if (c.name == "CL_Disconnect") cl_export.FlushMemory();
  });
  fixtures::clearNeighbourCalls();
  cl_export.Disconnect(true);
  EXPECT_EQ(fixtures::neighbourCallNames(), (Names{"CL_Disconnect", "CL_FlushMemory"}));
  fixtures::onNeighbourCall(nullptr);
}

TEST(NeighbourRecorder, PacketsAreRecordedWithSenderAndUnreadBytes) {
  fixtures::clearNeighbourCalls();
  netadr_t from{};
  from.type = ADDR_IP;
  from.ip[0] = 127;
  from.ip[3] = 1;
  // The port is held in network byte order, hence the swap; the recorded text shows it as 27960
  // again.
  from.port = BigShort(27960);
  byte data[16] = {};
  msg_t msg;
  MSG_Init(&msg, data, sizeof(data));
  // Of 12 bytes 4 are already read, so the record shows 8 left.
  msg.cursize = 12;
  msg.readcount = 4;
  cl_export.PacketEvent(from, &msg);
  ASSERT_EQ(fixtures::neighbourCalls().size(), 1u);
  EXPECT_EQ(fixtures::neighbourCalls()[0].args, "127.0.0.1:27960,8");
}
