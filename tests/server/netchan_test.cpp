// The outgoing side of a client's channel: the rate wait, messages queued behind a fragmented
// one, the queue's cap, and the legacy payload coding against hand-computed bytes.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/fixtures/console.h"
#include "tests/server/server_harness.h"

namespace svtest {
namespace {

// Sends messages through SV_Netchan_Transmit and watches when they leave. A message too big for
// one packet goes out in fragments, and messages sent meanwhile wait in the client's queue until
// SV_SendQueuedMessages, limited by SV_RateMsec, has sent the fragments before them. The tests
// move the clock by hand to open or close the rate limit, and read the packets back from the
// loopback. The coding tests need no channel: they call the encoder and the decoder on a bare
// client_t.
class OutgoingTest : public ServerTest {
 protected:
  client_t *LoopbackClient() {
    client_t *cl = &svs.clients[0];
    cl->state = CS_ACTIVE;
    Netchan_Setup(NETSRC_SERVER, &cl->netchan, Loopback(), 5, 0, false);
    cl->netchan_start_queue = nullptr;
    // In an empty queue the end pointer holds the address of the start pointer, so appending needs
    // no special case for the first message.
    cl->netchan_end_queue = &cl->netchan_start_queue;
    cl->rate = 90000;
    return cl;
  }
  // A message of n bytes, each its index's low byte (the end marker is appended on send).
  void Send(client_t *cl, int n, int tag) {
    std::vector<byte> buffer(MAX_MSGLEN);
    msg_t msg;
    // Plain byte writing, so n writes make exactly n bytes and the tests can check sizes.
    MSG_InitOOB(&msg, buffer.data(), static_cast<int>(buffer.size()));
    // The tag is the first byte's value, which tells messages apart when they arrive.
    for (int i = 0; i < n; i++) MSG_WriteByte(&msg, (i + tag) & 0xFF);
    SV_Netchan_Transmit(cl, &msg);
  }
};

TEST_F(OutgoingTest, RateWaitOfTheWorkedExample) {
  client_t *cl = &svs.clients[0];
  cl->rate = 25000;
  cl->netchan.remote = Ip(203, 0, 113, 60, 1);
  cl->netchan.lastSentSize = 1372;
  SetTime(1000);
  cl->netchan.lastSentTime = 1000;
  EXPECT_EQ(SV_RateMsec(cl), 56);  // (1372 + 28) * 1000 / 25000
  SetTime(1020);
  // 20 of the 56 ms have passed; at 1056 none are left and the wait is 0, not negative.
  EXPECT_EQ(SV_RateMsec(cl), 36);
  SetTime(1056);
  EXPECT_EQ(SV_RateMsec(cl), 0);
  SetTime(1020);
  cl->netchan.remote = Ip6(1, 1);
  EXPECT_EQ(SV_RateMsec(cl), (1372 + 48) * 1000 / 25000 - 20);
}

TEST_F(OutgoingTest, RateBoundsAreRepairedAndTimeScaleZeroDoesNotWait) {
  client_t *cl = &svs.clients[0];
  cl->rate = 25000;
  cl->netchan.remote = Ip(203, 0, 113, 60, 1);
  // With the 28 header bytes this is 1000 bytes, which take 1000 ms at 1000 bytes a second.
  cl->netchan.lastSentSize = 972;
  SetTime(500);
  cl->netchan.lastSentTime = 500;
  Cvar_Set("sv_maxRate", "500");
  EXPECT_EQ(SV_RateMsec(cl), 1000);  // limited to the repaired 1000
  EXPECT_STREQ(Cvar_VariableString("sv_maxRate"), "1000");
  // 0 lifts the upper limit, so that the minimum alone decides: 20 is repaired to 1000 and raises
  // the client's 10 to it.
  Cvar_Set("sv_maxRate", "0");
  Cvar_Set("sv_minRate", "20");
  cl->rate = 10;
  EXPECT_EQ(SV_RateMsec(cl), 1000);
  EXPECT_STREQ(Cvar_VariableString("sv_minRate"), "1000");
  // With a time scale of zero or below there is no wait to work out, and the answer is 0.
  Cvar_Set("timescale", "0");
  EXPECT_EQ(SV_RateMsec(cl), 0);
  Cvar_Set("timescale", "-1");
  EXPECT_EQ(SV_RateMsec(cl), 0);
}

TEST_F(OutgoingTest, MessagesQueueBehindFragmentsAndLeaveInOrder) {
  client_t *cl = LoopbackClient();
  netchan_t receiver{};
  // Uses the same 5 and 0 as the sender's channel, so that the two ends match.
  Netchan_Setup(NETSRC_CLIENT, &receiver, Loopback(), 5, 0, false);
  Send(cl, 3000, 0);  // three fragments, the first sent at once
  EXPECT_TRUE(cl->netchan.unsentFragments);
  Cvar_Set("developer", "1");
  fixtures::PrintCapture capture;
  Send(cl, 10, 7);
  Send(cl, 12, 9);
  EXPECT_NE(capture.text().find("#462 SV_Netchan_Transmit: unsent fragments, stacked"), std::string::npos);
  Cvar_Set("developer", "0");
  ASSERT_NE(cl->netchan_start_queue, nullptr);

  std::vector<std::string> messages;
  auto drain = [&] {
    byte buffer[MAX_MSGLEN];
    msg_t msg;
    netadr_t from;
    MSG_Init(&msg, buffer, sizeof(buffer));
    while (NET_GetLoopPacket(NETSRC_CLIENT, &from, &msg)) {
      // True only once a message is complete, so fragments add nothing to the list until the last
      // one arrives.
      if (Netchan_Process(&receiver, &msg)) {
        messages.emplace_back(reinterpret_cast<char *>(msg.data) + msg.readcount, msg.cursize - msg.readcount);
      }
      // Each packet needs a fresh message, because the last one left its size and read position
      // behind.
      MSG_Init(&msg, buffer, sizeof(buffer));
    }
  };
  // The limit of 10 steps makes a queue that never empties fail the test instead of hanging it.
  for (int step = 0; step < 10 && (cl->netchan.unsentFragments || cl->netchan_start_queue); step++) {
    Advance(1000);  // the rate always allows the next packet
    EXPECT_GE(SV_SendQueuedMessages(), 0);
    drain();
  }
  drain();
  ASSERT_EQ(messages.size(), 3u);
  // 3000 bytes and the end marker; the other sizes are likewise one more than was written.
  EXPECT_EQ(messages[0].size(), 3001u);
  EXPECT_EQ(messages[1].size(), 11u);
  EXPECT_EQ(static_cast<byte>(messages[1][0]), 7);
  EXPECT_EQ(static_cast<byte>(messages[2][0]), 9);
  EXPECT_EQ(static_cast<byte>(messages[2].back()), svc_EOF);
  EXPECT_EQ(cl->netchan_end_queue, &cl->netchan_start_queue);
  Advance(1000);
  // -1 says that nothing is pending, and SV_SendQueuedPackets turns that into INT_MAX, no call
  // needed.
  EXPECT_EQ(SV_SendQueuedMessages(), -1);
  EXPECT_EQ(SV_SendQueuedPackets(), INT_MAX);
}

TEST_F(OutgoingTest, OneFragmentPerSlotPerCallWhenTheRateAllows) {
  client_t *cl = LoopbackClient();
  cl->rate = 1000;
  Send(cl, 3000, 0);
  const int afterFirst = cl->netchan.unsentFragmentStart;
  // The first fragment just went: the rate asks to wait.
  EXPECT_GT(SV_SendQueuedMessages(), 0);
  // The send position has not moved, so the call reported the wait without sending.
  EXPECT_EQ(cl->netchan.unsentFragmentStart, afterFirst);
}

TEST_F(OutgoingTest, ARateWaitWithNothingPendingAsksForNoCall) {
  client_t *cl = LoopbackClient();
  cl->rate = 1000;
  Send(cl, 200, 0);  // sent whole: the rate holds the next packet back, but none is queued
  EXPECT_GT(SV_RateMsec(cl), 0);
  // Returning the rate's wait here would wake the caller with nothing to send.
  EXPECT_EQ(SV_SendQueuedMessages(), -1);
  EXPECT_EQ(SV_SendQueuedPackets(), INT_MAX);
}

TEST_F(OutgoingTest, ClientThatCannotDrainItsQueueIsDropped) {
  client_t *cl = LoopbackClient();
  Send(cl, 3000, 0);
  // The fragmented message blocks the channel, so these fill the queue exactly to its cap; the
  // next one drops the client.
  for (int i = 0; i < MAX_QUEUED_MESSAGES; i++) Send(cl, 20, i);
  EXPECT_EQ(cl->state, CS_ACTIVE);
  Send(cl, 20, 99);
  EXPECT_EQ(cl->state, CS_ZOMBIE);
  // The drop also releases the messages that were still waiting.
  EXPECT_EQ(cl->netchan_start_queue, nullptr);
  EXPECT_STREQ(cl->reliableCommands[cl->reliableSequence & 63], "disconnect \"too many messages queued\"");
}

TEST_F(OutgoingTest, LegacyCodingOfOutgoingBytes) {
  struct Case {
    const char *text;
    std::vector<byte> expected;
  };
  // challenge 0x11 ^ sequence 0x22 = key 0x33; byte i takes key ^= c << (i & 1).
  const Case cases[] = {
      {"ab", {0xA1, 0xB2, 0xC3, 0xD4, 0x52, 0x96, 0xF7}},  // 33^61=52, 52^C4=96, 96^61=F7
      {"%", {0xA1, 0xB2, 0xC3, 0xD4, 0x1D, 0x41, 0x6F}},   // '%' counts as '.': 33^2E, ^5C, ^2E
      {"", {0xA1, 0xB2, 0xC3, 0xD4, 0x33, 0x33, 0x33}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    client_t cl{};
    cl.challenge = 0x11;
    cl.netchan.outgoingSequence = 0x22;
    // The first four bytes stay as they are. The coded ones are 0, so the result shows the key
    // itself at each step.
    byte data[7] = {0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0};
    msg_t msg;
    MSG_InitOOB(&msg, data, sizeof(data));
    // The bytes were put in place directly, not written through the message, so the size is set by
    // hand.
    msg.cursize = 7;
    SV_Netchan_Encode(&cl, &msg, c.text);
    EXPECT_EQ(std::vector<byte>(data, data + 7), c.expected);
  }
}

TEST_F(OutgoingTest, LegacyDecodingUsesTheAcknowledgedCommand) {
  client_t cl{};
  cl.challenge = 0x5A;
  // Slot 3 matches the acknowledge number written below; that command's text drives the key.
  X_strncpyz(cl.reliableCommands[3], "cs", sizeof(cl.reliableCommands[3]));
  std::vector<byte> buffer(64);
  msg_t msg;
  MSG_Init(&msg, buffer.data(), static_cast<int>(buffer.size()));
  MSG_WriteLong(&msg, 0x100);  // server id
  MSG_WriteLong(&msg, 0x0F);   // message acknowledge
  MSG_WriteLong(&msg, 3);      // reliable acknowledge
  const int coded = msg.cursize;
  for (int i = 0; i < 4; i++) MSG_WriteByte(&msg, 0);
  // Kept because the decoder works in place.
  const std::vector<byte> before(buffer.begin(), buffer.begin() + msg.cursize);
  msg.readcount = 0;
  msg.bitpos = 0;
  SV_Netchan_Decode(&cl, &msg);
  // The decoder reads the three numbers for its key and then puts the read position back, so the
  // message can be parsed from its start.
  EXPECT_EQ(msg.readcount, 0);
  // key = (0x5A ^ 0x100 ^ 0x0F) & 0xFF = 0x55, then 'c', 's'<<1, 'c', 's'<<1 ... from byte 12.
  int key = 0x55;
  const char *text = "cs";
  for (int i = 0; i < msg.cursize; i++) {
    if (i < 12) {
      EXPECT_EQ(buffer[i], before[i]) << i;
      continue;
    }
    const int c = text[(i - 12) % 2];
    // The shift follows the byte's index in the message: byte 12 gives 55^63=36, byte 13 gives
    // 36^E6=D0, and the mask keeps the key to one byte.
    key = (key ^ (c << (i & 1))) & 0xFF;
    EXPECT_EQ(buffer[i], before[i] ^ key) << i;
  }
  EXPECT_GE(msg.cursize, coded);
}

TEST_F(OutgoingTest, FreeingTheQueueLeavesItEmpty) {
  client_t *cl = LoopbackClient();
  // Its unsent fragments are what makes the next two messages wait in the queue.
  Send(cl, 3000, 0);
  Send(cl, 10, 1);
  Send(cl, 10, 2);
  SV_Netchan_FreeQueue(cl);
  EXPECT_EQ(cl->netchan_start_queue, nullptr);
  // The end pointer must return to the start pointer; left in a freed message, it would make the
  // next append write to freed memory.
  EXPECT_EQ(cl->netchan_end_queue, &cl->netchan_start_queue);
}

}  // namespace
}  // namespace svtest
