// Network channel over the loopback queues: headers, fragments, drops, the check word; the
// loopback queues, delayed packets and connectionless packets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "net/net_local.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/net_recorder.h"

using fixtures::PrintCapture;

namespace {

// Tests the network channel by sending through one netchan_t, taking its packets out of the
// in-memory loopback queue and feeding them by hand to the opposite channel. Delivery by hand lets
// a test reorder, repeat or damage packets before Netchan_Process sees them. sendAll does the
// sending half and feed the receiving half; the two ends share a challenge except where a mismatch
// is the point. The Routing tests go on to remote addresses, with a recorder in place of the wire
// and a clock that moves only when a test sets it.
netadr_t loopback() {
  netadr_t a = {};
  a.type = ADDR_LOOPBACK;
  return a;
}

struct Packet {
  std::vector<byte> bytes;
};

// Takes every packet queued for a side.
std::vector<Packet> drain(netsrc_t side) {
  std::vector<Packet> out;
  byte buf[MAX_MSGLEN];
  msg_t msg;
  netadr_t from;
  MSG_Init(&msg, buf, sizeof(buf));
  while (NET_GetLoopPacket(side, &from, &msg)) {
    EXPECT_EQ(from.type, ADDR_LOOPBACK);
    out.push_back({std::vector<byte>(buf, buf + msg.cursize)});
  }
  return out;
}

int32_t le32(const std::vector<byte> &b, int at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24); }
// The cast to int16_t keeps the field's sign: bytes FB FF read as -5, not 65531.
int le16(const std::vector<byte> &b, int at) { return static_cast<int16_t>(b[at] | (b[at + 1] << 8)); }

std::vector<byte> pattern(int length) {
  std::vector<byte> data(length);
  // The i / 251 term keeps the sequence from repeating every 256 bytes: index 0 gives 0, but index
  // 256 gives 1792 + 1, which is 1 as a byte. Data put back 256 places off therefore does not
  // match.
  for (int i = 0; i < length; i++) data[i] = static_cast<byte>(i * 7 + i / 251);
  return data;
}

// Feeds one packet to a channel; returns the result and leaves the message for inspection.
struct Received {
  bool ready;
  std::vector<byte> area;
  // msg points into the storage of area. Returning or move-assigning a Received hands that storage
  // over, so the pointer stays good; a copy would leave msg on the original's bytes.
  msg_t msg;
};
Received feed(netchan_t *chan, const Packet &p) {
  Received r;
  // Holds 16385 bytes rather than just the packet, because Netchan_Process writes a rebuilt
  // message back into this same area.
  r.area.assign(MAX_MSGLEN + 1, 0);
  std::copy(p.bytes.begin(), p.bytes.end(), r.area.begin());
  MSG_Init(&r.msg, r.area.data(), static_cast<int>(r.area.size()));
  r.msg.cursize = static_cast<int>(p.bytes.size());
  r.ready = Netchan_Process(chan, &r.msg);
  return r;
}

class Netchan : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::StartCommandSystem();
    Netchan_Init(0x12345);
    // The queues are global and may still hold packets of an earlier test, which sendAll would
    // return ahead of its own.
    drain(NETSRC_CLIENT);
    drain(NETSRC_SERVER);
  }
  // Sends a whole message from the client channel and returns its packets as the server sees them.
  std::vector<Packet> sendAll(netchan_t *chan, int length) {
    std::vector<byte> data = pattern(length);
    // A message too long for one packet goes out as fragments, and unsentFragments stays set until
    // the last has gone, so the loop is needed to get all of it out.
    Netchan_Transmit(chan, length, data.data());
    while (chan->unsentFragments) Netchan_TransmitNextFragment(chan);
    // Packets sent by one side land in the other side's queue. A queue keeps 16, enough for the 13
    // packets of the longest message sent here.
    return drain(chan->side == NETSRC_CLIENT ? NETSRC_SERVER : NETSRC_CLIENT);
  }
};

TEST_F(Netchan, CheckWord) {
  // The word is the challenge XORed with challenge times sequence: 5 ^ 15 = 10.
  EXPECT_EQ(Netchan_Check(5, 3), 10);
  // The product wraps at 32 bits: 0x7FFFFFFF * 3 leaves 0x7FFFFFFD, and the XOR gives 2.
  EXPECT_EQ(Netchan_Check(0x7FFFFFFF, 3), static_cast<int32_t>(0x7FFFFFFFu ^ 0x7FFFFFFDu));
  EXPECT_EQ(Cvar_VariableIntegerValue("net_xport"), 0x2345);
}

TEST_F(Netchan, FragmentTable) {
  struct Case {
    int length;
    std::vector<std::pair<int, int>> fragments;  // (start, length); empty: one plain packet
  };
  // A fragment shorter than 1300 bytes ends a message, so a multiple of 1300 needs an empty one at
  // the end: 2600 gives 1300, 1300 and 0, while 2601 ends with a fragment of 1 byte. 1299 still
  // travels as one plain packet.
  const Case cases[] = {
      {1299, {}},
      {1300, {{0, 1300}, {1300, 0}}},
      {2600, {{0, 1300}, {1300, 1300}, {2600, 0}}},
      {2601, {{0, 1300}, {1300, 1300}, {2600, 1}}},
      {16381, {}},  // the largest that a reader's 16385-byte area takes back whole
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    netchan_t client, server;
    Netchan_Setup(NETSRC_CLIENT, &client, loopback(), 0x2345, 77, false);
    Netchan_Setup(NETSRC_SERVER, &server, loopback(), 0x2345, 77, false);
    std::vector<Packet> packets = sendAll(&client, c.length);
    // The counter moves by one for the message, not for each fragment; the fragments share
    // sequence 1.
    EXPECT_EQ(client.outgoingSequence, 2);
    EXPECT_FALSE(client.unsentFragments);
    // This length has an empty fragment list but is not a plain packet, so it must be tested
    // before the empty() branch. 16381 is 12 * 1300 + 781, and with the 4-byte sequence in front
    // it fills the 16385 bytes of feed's area exactly.
    if (c.length == 16381) {
      ASSERT_EQ(packets.size(), 13u);  // 12 full fragments and the rest
    } else if (c.fragments.empty()) {
      ASSERT_EQ(packets.size(), 1u);
      const std::vector<byte> &b = packets[0].bytes;
      // A plain header is 4 bytes of sequence, 2 of port and 4 of check word, so data starts at
      // 10. Fragments add a 16-bit start and length, which makes 14.
      EXPECT_EQ(le32(b, 0), 1);
      EXPECT_EQ(le16(b, 4), 0x2345);
      EXPECT_EQ(le32(b, 6), Netchan_Check(77, 1));
      EXPECT_EQ(static_cast<int>(b.size()), 10 + c.length);
    } else {
      ASSERT_EQ(packets.size(), c.fragments.size());
      for (size_t i = 0; i < packets.size(); i++) {
        const std::vector<byte> &b = packets[i].bytes;
        EXPECT_EQ(static_cast<uint32_t>(le32(b, 0)), 1u | NETCHAN_FRAGMENT_FLAG);
        EXPECT_EQ(le32(b, 6), Netchan_Check(77, 1));
        EXPECT_EQ(le16(b, 10), c.fragments[i].first);
        EXPECT_EQ(le16(b, 12), c.fragments[i].second);
        EXPECT_EQ(static_cast<int>(b.size()), 14 + c.fragments[i].second);
      }
    }
    // Only the last packet completes the message, rebuilt with its sequence in front.
    for (size_t i = 0; i < packets.size(); i++) {
      Received r = feed(&server, packets[i]);
      ASSERT_EQ(r.ready, i + 1 == packets.size()) << i;
      if (!r.ready) continue;
      std::vector<byte> expected = pattern(c.length);
      // Counts from readcount because what precedes the data differs: a 10-byte header in a plain
      // packet, the 4-byte sequence in a rebuilt message.
      ASSERT_EQ(r.msg.cursize - r.msg.readcount, c.length);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), r.area.begin() + r.msg.readcount));
      if (packets.size() > 1) {
        EXPECT_EQ(r.msg.readcount, 4);
        EXPECT_EQ(r.msg.bitpos, 32);
        EXPECT_EQ(le32(r.area, 0), 1);
      }
    }
    EXPECT_EQ(server.incomingSequence, 1);
  }
}

TEST_F(Netchan, FragmentsOutOfOrderAndResent) {
  netchan_t client, server;
  Netchan_Setup(NETSRC_CLIENT, &client, loopback(), 1, 9, false);
  Netchan_Setup(NETSRC_SERVER, &server, loopback(), 1, 9, false);
  std::vector<Packet> packets = sendAll(&client, 1301);
  ASSERT_EQ(packets.size(), 2u);
  Cvar_Set("showdrop", "1");
  PrintCapture capture;
  // This fragment starts at 1300 while nothing has been gathered yet, so it is refused. The
  // refusal does not use up the sequence: the same packet is accepted once the first fragment is
  // in.
  EXPECT_FALSE(feed(&server, packets[1]).ready);
  EXPECT_EQ(capture.text(), "loopback:Dropped a message fragment\n");
  EXPECT_FALSE(feed(&server, packets[0]).ready);
  Received r = feed(&server, packets[1]);
  ASSERT_TRUE(r.ready);
  EXPECT_EQ(r.msg.cursize, 4 + 1301);
}

TEST_F(Netchan, OutOfOrderAndDroppedPackets) {
  netchan_t client, server;
  Netchan_Setup(NETSRC_CLIENT, &client, loopback(), 1, 9, false);
  Netchan_Setup(NETSRC_SERVER, &server, loopback(), 1, 9, false);
  std::vector<Packet> all;
  for (int i = 0; i < 4; i++) {
    std::vector<Packet> p = sendAll(&client, 20);
    all.push_back(p[0]);
  }
  EXPECT_TRUE(feed(&server, all[0]).ready);
  Cvar_Set("showdrop", "1");
  {
    PrintCapture capture;
    // A repeat counts as out of order, since a sequence must be higher than the last one accepted.
    EXPECT_FALSE(feed(&server, all[0]).ready);
    EXPECT_EQ(capture.text(), "loopback:Out of order packet 1 at 1\n");
  }
  {
    PrintCapture capture;
    EXPECT_TRUE(feed(&server, all[3]).ready);
    // Going from 1 to 4 leaves out 2 and 3: 4 - (1 + 1) = 2.
    EXPECT_EQ(server.dropped, 2);
    EXPECT_EQ(capture.text(), "loopback:Dropped 2 packets at 4\n");
  }
  EXPECT_EQ(server.incomingSequence, 4);
  EXPECT_FALSE(feed(&server, all[2]).ready);
}

TEST_F(Netchan, WrongCheckWordIsDroppedSilently) {
  netchan_t client, server;
  Netchan_Setup(NETSRC_CLIENT, &client, loopback(), 1, 9, false);
  Netchan_Setup(NETSRC_SERVER, &server, loopback(), 1, 11, false);
  sendAll(&client, 30);  // sequence 1 checks to 0 with every challenge
  // Sequence 2 tells the challenges apart: 9 ^ 18 = 27 on one side, 11 ^ 22 = 29 on the other.
  std::vector<Packet> packets = sendAll(&client, 30);
  Cvar_Set("showdrop", "1");
  Cvar_Set("showpackets", "1");
  PrintCapture capture;
  EXPECT_FALSE(feed(&server, packets[0]).ready);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(server.incomingSequence, 0);
}

TEST_F(Netchan, LegacyHeadersHaveNoCheckWord) {
  netchan_t client, server;
  Netchan_Setup(NETSRC_CLIENT, &client, loopback(), 0x1111, 9, true);
  Netchan_Setup(NETSRC_SERVER, &server, loopback(), 0x1111, 9, true);
  std::vector<Packet> up = sendAll(&client, 5);
  ASSERT_EQ(up.size(), 1u);
  // Towards the server a legacy header is sequence and port, 4 + 2 bytes; towards the client it is
  // the 4-byte sequence alone.
  EXPECT_EQ(up[0].bytes.size(), 6u + 5u);
  Received r = feed(&server, up[0]);
  ASSERT_TRUE(r.ready);
  EXPECT_EQ(r.msg.readcount, 6);
  std::vector<Packet> down = sendAll(&server, 5);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].bytes.size(), 4u + 5u);
  r = feed(&client, down[0]);
  ASSERT_TRUE(r.ready);
  EXPECT_EQ(r.msg.readcount, 4);
}

TEST_F(Netchan, ShowPacketsLines) {
  netchan_t client, server;
  Netchan_Setup(NETSRC_CLIENT, &client, loopback(), 1, 9, false);
  Netchan_Setup(NETSRC_SERVER, &server, loopback(), 1, 9, false);
  Cvar_Set("showpackets", "1");
  PrintCapture capture;
  std::vector<Packet> p = sendAll(&client, 1300);
  feed(&server, p[0]);
  // Sizes include the 14-byte header: 1314 carries 1300 bytes, and the bare 14 is the empty
  // fragment that ends a message of exactly 1300.
  EXPECT_EQ(capture.text(),
            "client send 1314 : s=1 fragment=0,1300\n"
            "client send   14 : s=1 fragment=1300,0\n"
            "server recv 1314 : s=1 fragment=0,1300\n");
}

TEST_F(Netchan, MalformedFragments) {
  netchan_t client, server;
  Netchan_Setup(NETSRC_CLIENT, &client, loopback(), 1, 9, false);
  Netchan_Setup(NETSRC_SERVER, &server, loopback(), 1, 9, false);
  std::vector<Packet> p = sendAll(&client, 1400);
  Cvar_Set("showdrop", "1");
  struct Case {
    const char *name;
    int length;      // written into the fragment length field
    size_t cut;      // bytes removed from the end
    const char *line;
  };
  // Cutting one byte leaves 1299 bytes of data behind a length field that says 1300.
  const Case cases[] = {
      {"longer than the packet", 1300, 1, "loopback:illegal fragment length\n"},
      {"negative", -5, 0, "loopback:illegal fragment length\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Packet bad = p[0];
    // The length field sits at offset 12, low byte first: -5 is written as FB FF and read back as
    // a negative number.
    bad.bytes[12] = static_cast<byte>(c.length);
    bad.bytes[13] = static_cast<byte>(c.length >> 8);
    bad.bytes.resize(bad.bytes.size() - c.cut);
    PrintCapture capture;
    EXPECT_FALSE(feed(&server, bad).ready);
    EXPECT_EQ(capture.text(), c.line);
  }
  // The channel survived: the real fragments still complete the message.
  EXPECT_FALSE(feed(&server, p[0]).ready);
  // Each start must equal the length gathered so far, 0 for p[0] and 1300 for p[1], so this
  // succeeds only if the refused copies added nothing.
  EXPECT_TRUE(feed(&server, p[1]).ready);
}

TEST_F(Netchan, TooLongMessageIsADropError) {
  netchan_t client;
  Netchan_Setup(NETSRC_CLIENT, &client, loopback(), 1, 9, false);
  std::vector<byte> data(MAX_MSGLEN + 1);
  EXPECT_THROW(Netchan_Transmit(&client, MAX_MSGLEN + 1, data.data()), ComErrorUnwind);
  EXPECT_STREQ(com_errorMessage, "Netchan_Transmit: length = 16385");
}

// ------------------------------------------------------------------------------------------
// Loopback queues

TEST_F(Netchan, LoopbackKeepsTheLastSixteen) {
  // Each packet carries its own number, so the survivors can be told apart: 20 packets into 16
  // places lose 0 to 3 and leave 4 to 19.
  for (int i = 0; i < 20; i++) {
    byte b = static_cast<byte>(i);
    NET_SendLoopPacket(NETSRC_CLIENT, 1, &b, loopback());
  }
  std::vector<Packet> got = drain(NETSRC_SERVER);
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got.front().bytes[0], 4);
  EXPECT_EQ(got.back().bytes[0], 19);
  EXPECT_TRUE(drain(NETSRC_CLIENT).empty());
}

TEST_F(Netchan, LoopbackRefusesOversizeAndRespectsTheReader) {
  // One byte over the datagram size: the packet is refused whole, not cut.
  std::vector<byte> big(NET_DATAGRAM_BYTES + 1, 0xAA);
  NET_SendLoopPacket(NETSRC_SERVER, static_cast<int>(big.size()), big.data(), loopback());
  EXPECT_TRUE(drain(NETSRC_CLIENT).empty());

  std::vector<byte> full(NET_DATAGRAM_BYTES, 0xBB);
  NET_SendLoopPacket(NETSRC_SERVER, static_cast<int>(full.size()), full.data(), loopback());
  std::vector<byte> small(100, 0);
  std::vector<byte> guard(8, 0x11);
  msg_t msg;
  // The size given here limits the copy: the reader gets the first 100 bytes of the larger packet,
  // and cursize reports what was stored.
  MSG_Init(&msg, small.data(), 100);
  netadr_t from;
  ASSERT_TRUE(NET_GetLoopPacket(NETSRC_CLIENT, &from, &msg));
  EXPECT_EQ(msg.cursize, 100);
  EXPECT_EQ(small[99], 0xBB);
}

// ------------------------------------------------------------------------------------------
// Routing, delayed and connectionless packets (sends recorded, never on the wire)

class Routing : public Netchan {
 protected:
  void SetUp() override {
    Netchan::SetUp();
    recorder_.install();
    // The lambda captures nothing, so it can reach only static data; fakeNow has to be static for
    // that.
    net_milliseconds = [] { return fakeNow; };
    fakeNow = 1000;
  }
  void TearDown() override { recorder_.uninstall(); }
  static int fakeNow;
  fixtures::NetRecorder recorder_;
};
int Routing::fakeNow;

netadr_t remote(int last, int port) {
  netadr_t a = {};
  a.type = ADDR_IP;
  a.ip[0] = 203;
  a.ip[1] = 0;
  a.ip[2] = 113;
  a.ip[3] = static_cast<byte>(last);
  a.port = htons(static_cast<uint16_t>(port));
  return a;
}

TEST_F(Routing, BadAndBotAddressesSendNothing) {
  byte b[4] = {1, 2, 3, 4};
  netadr_t a = {};
  a.type = ADDR_BAD;
  NET_SendPacket(NETSRC_SERVER, 4, b, a);
  a.type = ADDR_BOT;
  NET_SendPacket(NETSRC_SERVER, 4, b, a);
  EXPECT_TRUE(recorder_.sent().empty());
  // An ordinary address shows that the recorder is listening, so the empty list above means
  // nothing was sent.
  NET_SendPacket(NETSRC_SERVER, 4, b, remote(1, 27960));
  ASSERT_EQ(recorder_.sent().size(), 1u);
  EXPECT_EQ(recorder_.sent()[0].to, "203.0.113.1:27960");
}

TEST_F(Routing, DelayedPacketsLeaveInOrderWhenDue) {
  struct Case {
    const char *timescale;
    int held;  // milliseconds
  };
  // The delay of 5000 is capped at 999 before the timescale divides it: 999 / 2 gives 499, whereas
  // capping 5000 / 2 afterwards would give 999. A timescale of 0 or below does not divide.
  const Case cases[] = {{"1", 999}, {"2", 499}, {"0", 999}, {"-1", 999}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.timescale);
    recorder_.clear();
    Cvar_Set("timescale", c.timescale);
    Cvar_Get("cl_packetdelay", "0", 0);
    Cvar_Set("cl_packetdelay", "5000");
    fakeNow = 1000;
    byte a = 'a', b = 'b';
    NET_SendPacket(NETSRC_CLIENT, 1, &a, remote(1, 1));
    fakeNow = 1001;
    NET_SendPacket(NETSRC_CLIENT, 1, &b, remote(2, 2));
    EXPECT_TRUE(recorder_.sent().empty());
    // With 999 held, the packet sent at 1000 is still there at 1999 and gone at 2000; the one sent
    // at 1001 follows at 2001.
    fakeNow = 1000 + c.held;
    NET_FlushPacketQueue();
    EXPECT_TRUE(recorder_.sent().empty());  // due only when strictly earlier than now
    fakeNow = 1000 + c.held + 1;
    NET_FlushPacketQueue();
    ASSERT_EQ(recorder_.sent().size(), 1u);
    EXPECT_EQ(recorder_.sent()[0].bytes, "a");
    fakeNow = 1000 + c.held + 2;
    NET_FlushPacketQueue();
    ASSERT_EQ(recorder_.sent().size(), 2u);
    EXPECT_EQ(recorder_.sent()[1].bytes, "b");
  }
  // The server side has its own delay.
  Cvar_Set("cl_packetdelay", "0");
  Cvar_Set("timescale", "1");
  recorder_.clear();
  byte c = 'c';
  NET_SendPacket(NETSRC_CLIENT, 1, &c, remote(3, 3));
  EXPECT_EQ(recorder_.sent().size(), 1u);
}

// The millisecond clock passes INT32_MAX after 24.8 days and wraps to negative values: packets
// held across that point leave when due, neither at once nor never.
TEST_F(Routing, DelayedPacketsAcrossTheClockWrap) {
  Cvar_Set("timescale", "1");
  Cvar_Get("sv_packetdelay", "0", 0);
  Cvar_Set("sv_packetdelay", "200");
  struct Case {
    int64_t sent;  // the clock's reading, taken as a 32-bit value
  };
  // The cases put the wrap at different points of the 200 ms: INT32_MAX - 199 is due on the first
  // wrapped value, INT32_MAX - 200 on the last positive one, and -1 passes from negative to
  // positive.
  const Case cases[] = {{INT32_MAX - 100}, {INT32_MAX}, {-1}, {INT32_MAX - 199}, {INT32_MAX - 200}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sent);
    recorder_.clear();
    // The sums are done unsigned, where wrapping is defined; overflow of a signed int would be
    // undefined behaviour.
    const uint32_t sent = static_cast<uint32_t>(c.sent);
    fakeNow = static_cast<int>(sent);
    byte a = 'a';
    NET_SendPacket(NETSRC_SERVER, 1, &a, remote(1, 1));
    for (uint32_t later : {1u, 100u, 200u}) {
      fakeNow = static_cast<int>(sent + later);
      NET_FlushPacketQueue();
      EXPECT_TRUE(recorder_.sent().empty()) << later;
    }
    // This flush also empties the queue, so the next case starts with nothing held.
    fakeNow = static_cast<int>(sent + 201);
    NET_FlushPacketQueue();
    EXPECT_EQ(recorder_.sent().size(), 1u);
  }
  Cvar_Set("sv_packetdelay", "0");
}

TEST_F(Routing, ConnectionlessText) {
  Cvar_Set("showpackets", "1");
  PrintCapture capture;
  NET_OutOfBandPrint(NETSRC_SERVER, remote(9, 27960), "print\n%s", "hello");
  // 4 marker bytes, 6 for "print" with its newline and 5 for "hello" make 15.
  EXPECT_EQ(capture.text(), "send packet   15\n");
  ASSERT_EQ(recorder_.sent().size(), 1u);
  EXPECT_EQ(recorder_.sent()[0].bytes, std::string("\xFF\xFF\xFF\xFFprint\nhello"));
}

TEST_F(Routing, ConnectionlessDataIsCompressedFromByteTwelve) {
  std::string request = "connect \"\\name\\player\\rate\\25000\\snaps\\20\\protocol\\71\\challenge\\12345\\qport\\4711\"";
  NET_OutOfBandData(NETSRC_CLIENT, remote(9, 27960), reinterpret_cast<const byte *>(request.data()),
                    static_cast<int>(request.size()));
  ASSERT_EQ(recorder_.sent().size(), 1u);
  std::string sent = recorder_.sent()[0].bytes;
  // The marker and the first 8 bytes, "connect ", stay readable. The strings are joined at run
  // time because in a single literal the c of connect would be taken as another hex digit of \xFF.
  EXPECT_EQ(sent.substr(0, 12), "\xFF\xFF\xFF\xFF" + request.substr(0, 8));
  // The server side expands it back in place.
  std::vector<byte> area(MAX_MSGLEN + 1);
  std::copy(sent.begin(), sent.end(), area.begin());
  msg_t msg;
  MSG_InitOOB(&msg, area.data(), static_cast<int>(area.size()));
  msg.cursize = static_cast<int>(sent.size());
  Huff_Decompress(&msg, 12);
  EXPECT_EQ(std::string(area.begin() + 4, area.begin() + msg.cursize), request);

  // A short request codes longer than itself and is still sent whole.
  recorder_.clear();
  const std::string shortRequest = "connect \"\\q\\1\"";
  NET_OutOfBandData(NETSRC_CLIENT, remote(9, 27960), reinterpret_cast<const byte *>(shortRequest.data()),
                    static_cast<int>(shortRequest.size()));
  ASSERT_EQ(recorder_.sent().size(), 1u);
  sent = recorder_.sent()[0].bytes;
  // 14 characters plus the marker are 18 bytes, and the coded packet is longer than that.
  EXPECT_GT(sent.size(), shortRequest.size() + 4);
  // The area still holds the longer first request, whose tail must not be left behind this packet.
  std::fill(area.begin(), area.end(), 0);
  std::copy(sent.begin(), sent.end(), area.begin());
  MSG_InitOOB(&msg, area.data(), static_cast<int>(area.size()));
  msg.cursize = static_cast<int>(sent.size());
  Huff_Decompress(&msg, 12);
  EXPECT_EQ(std::string(area.begin() + 4, area.begin() + msg.cursize), shortRequest);

  // Eight bytes or fewer stay as they are; a length beyond the buffer is refused.
  recorder_.clear();
  NET_OutOfBandData(NETSRC_CLIENT, remote(9, 27960), reinterpret_cast<const byte *>("getinfo"), 7);
  ASSERT_EQ(recorder_.sent().size(), 1u);
  EXPECT_EQ(recorder_.sent()[0].bytes, "\xFF\xFF\xFF\xFFgetinfo");
  recorder_.clear();
  std::vector<byte> huge(MAX_MSGLEN * 2);
  PrintCapture capture;
  // The 4 marker bytes bring 32765 to 32769, one more than MAX_MSGLEN * 2 = 32768.
  NET_OutOfBandData(NETSRC_CLIENT, remote(9, 27960), huge.data(), MAX_MSGLEN * 2 - 3);
  EXPECT_TRUE(recorder_.sent().empty());
  EXPECT_EQ(capture.text(), "NET_OutOfBandData: 32765 bytes do not fit a packet\n");
}

TEST_F(Routing, ReassemblyLargerThanTheReadersAreaIsRefusedWithARateLimitedLine) {
  netchan_t client, server;
  Netchan_Setup(NETSRC_CLIENT, &client, loopback(), 1, 9, false);
  Netchan_Setup(NETSRC_SERVER, &server, loopback(), 1, 9, false);
  // Each message of 1400 bytes arrives in fragments into a reader's area of 1000 bytes.
  auto refused = [&](int now) {
    fakeNow = now;
    std::vector<Packet> p = sendAll(&client, 1400);
    EXPECT_FALSE(feed(&server, p[0]).ready);
    // Only the last fragment is given the small area. Its own 114 bytes fit in 1000, but the 1400
    // bytes of the rebuilt message do not.
    std::vector<byte> area(1000);
    std::copy(p[1].bytes.begin(), p[1].bytes.end(), area.begin());
    msg_t msg;
    MSG_Init(&msg, area.data(), 1000);
    msg.cursize = static_cast<int>(p[1].bytes.size());
    PrintCapture capture;
    EXPECT_FALSE(Netchan_Process(&server, &msg));
    return capture.text();
  };
  const std::string line = "loopback:fragmentLength 1400 > msg->maxsize\n";
  // A full second must pass between lines: 5999 is 999 ms after the line at 5000, and 6000 is 1000
  // ms after it. The silent refusal in between does not restart the count.
  EXPECT_EQ(refused(5000), line);
  EXPECT_EQ(refused(5999), "");
  EXPECT_EQ(refused(6000), line);
  // Across the clock's wrap the second still counts from the last line.
  EXPECT_EQ(refused(INT32_MAX - 500), line);
  // This is 999 ms after INT32_MAX - 500, and the next call is 1000 ms after it.
  EXPECT_EQ(refused(static_cast<int>(static_cast<uint32_t>(INT32_MAX) + 499)), "");
  EXPECT_EQ(refused(static_cast<int>(static_cast<uint32_t>(INT32_MAX) + 500)), line);
}

}  // namespace
