// Configuration strings: storing, distribution by client state, splitting of long texts; user
// info storage.
#include <gtest/gtest.h>

#include <vector>

#include "tests/server/server_test.h"

namespace {

// The reliable commands queued for a client since the given sequence.
std::vector<std::string> CommandsSince(const client_t *cl, int sequence) {
  std::vector<std::string> out;
  // The sequence is the number of the last command queued, so new ones start one above it. The
  // commands sit in a ring indexed by the low bits of the sequence, so this works only while fewer
  // commands than the ring holds were added since.
  for (int s = sequence + 1; s <= cl->reliableSequence; s++)
    out.push_back(cl->reliableCommands[s & (MAX_RELIABLE_COMMANDS - 1)]);
  return out;
}

class Configstrings : public ServerTest {};

TEST_F(Configstrings, LongTextsGoInPiecesOf999) {
  Spawn();
  client_t *cl = Occupy(0, CS_ACTIVE);
  struct Case {
    int length;
    std::vector<std::pair<std::string, int>> pieces;  // name and length of each command's text
  };
  // Up to 999 characters fit in a single "cs". Longer texts open with "bcs0", close with "bcs2"
  // and use "bcs1" for what lies between. 1998 is exactly two full pieces and needs no middle one;
  // one character more forces a third.
  const Case cases[] = {
      {999, {{"cs", 999}}},
      {1000, {{"bcs0", 999}, {"bcs2", 1}}},
      {1998, {{"bcs0", 999}, {"bcs2", 999}}},
      {1999, {{"bcs0", 999}, {"bcs1", 999}, {"bcs2", 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    int before = cl->reliableSequence;
    std::string text;
    // Cycling letters make lost or swapped pieces visible. 999 is not a multiple of 26, so the
    // second piece starts with a different letter from the first.
    for (int i = 0; i < c.length; i++) text += static_cast<char>('a' + i % 26);
    // Each text differs from the one before, so the setter never takes it for an unchanged value
    // and skips sending.
    SV_SetConfigstring(7, text.c_str());
    std::vector<std::string> sent = CommandsSince(cl, before);
    ASSERT_EQ(sent.size(), c.pieces.size());
    std::string joined;
    for (size_t i = 0; i < sent.size(); i++) {
      // For example bcs0 7 " with the opening quote, so what follows it is the text itself.
      std::string prefix = c.pieces[i].first + " 7 \"";
      ASSERT_EQ(sent[i].compare(0, prefix.size(), prefix), 0) << sent[i].substr(0, 20);
      std::string body = sent[i].substr(prefix.size());
      ASSERT_EQ(body.substr(body.size() - 2), "\"\n");
      // Drops the closing quote and the newline checked just above, leaving only this piece's
      // share of the text.
      body.resize(body.size() - 2);
      EXPECT_EQ(static_cast<int>(body.size()), c.pieces[i].second);
      joined += body;
    }
    EXPECT_EQ(joined, text);
  }
}

TEST_F(Configstrings, DistributionFollowsTheClientState) {
  Spawn();
  client_t *active = Occupy(0, CS_ACTIVE);
  client_t *primed = Occupy(1, CS_PRIMED);
  client_t *connected = Occupy(2, CS_CONNECTED);
  // Every expectation below is relative to these positions, so commands queued earlier do not
  // matter.
  int a = active->reliableSequence, p = primed->reliableSequence, c = connected->reliableSequence;

  SV_SetConfigstring(9, "first");
  SV_SetConfigstring(9, "second");
  SV_SetConfigstring(9, "second");  // no change: nothing more
  EXPECT_EQ(CommandsSince(active, a), (std::vector<std::string>{"cs 9 \"first\"\n", "cs 9 \"second\"\n"}));
  EXPECT_EQ(primed->reliableSequence, p);
  EXPECT_EQ(connected->reliableSequence, c);
  // A primed client gets no command yet, only a mark that index 9 has changed. A merely connected
  // client gets neither.
  EXPECT_EQ(primed->csUpdated[9], 1);
  EXPECT_EQ(connected->csUpdated[9], 0);

  // Entering the game sends the latest text once.
  SV_UpdateConfigstrings(primed);
  // Two changes were made but one command goes out: the mark remembers the index, not the texts,
  // and the current text is read at this moment.
  EXPECT_EQ(CommandsSince(primed, p), (std::vector<std::string>{"cs 9 \"second\"\n"}));
  EXPECT_EQ(primed->csUpdated[9], 0);
  // The mark was cleared by the first call, so a second one has nothing to send.
  SV_UpdateConfigstrings(primed);
  EXPECT_EQ(primed->reliableSequence, p + 1);

  // While loading a change is only stored.
  sv.state = SVSTATE_LOADING;
  a = active->reliableSequence;
  SV_SetConfigstring(10, "stored");
  EXPECT_EQ(active->reliableSequence, a);
  char buf[32];
  SV_GetConfigstring(10, buf, sizeof(buf));
  EXPECT_STREQ(buf, "stored");
  sv.restarting = 1;  // a restart distributes while not running
  SV_SetConfigstring(10, "restart");
  EXPECT_EQ(CommandsSince(active, a), (std::vector<std::string>{"cs 10 \"restart\"\n"}));
}

TEST_F(Configstrings, NoServerInfoClientsNeverGetIndexZero) {
  Spawn();
  client_t *active = Occupy(0, CS_ACTIVE);
  client_t *primed = Occupy(1, CS_PRIMED);
  // The flag that hides the server info lives on the entity, so each client must be tied to one
  // before it can be set.
  active->gentity = SV_GentityNum(0);
  primed->gentity = SV_GentityNum(1);
  active->gentity->r.serverFlags = SVF_NOSERVERINFO;
  primed->gentity->r.serverFlags = SVF_NOSERVERINFO;
  int a = active->reliableSequence, p = primed->reliableSequence;
  SV_SetConfigstring(CONFIGSTR_SERVERINFO, "\\sv_hostname\\changed");
  SV_SetConfigstring(3, "other");
  // The change at index 0 is skipped for this client alone, while index 3 goes out as usual.
  EXPECT_EQ(CommandsSince(active, a), (std::vector<std::string>{"cs 3 \"other\"\n"}));
  // Marking does not look at the flag. The exclusion is applied only when the marked texts are
  // sent.
  EXPECT_EQ(primed->csUpdated[CONFIGSTR_SERVERINFO], 1);
  SV_UpdateConfigstrings(primed);
  EXPECT_EQ(CommandsSince(primed, p), (std::vector<std::string>{"cs 3 \"other\"\n"}));
  EXPECT_EQ(primed->csUpdated[CONFIGSTR_SERVERINFO], 1);  // left set
}

TEST_F(Configstrings, NullTextsAndBadArguments) {
  Spawn();
  client_t *active = Occupy(0, CS_ACTIVE);
  SV_SetConfigstring(11, "x");
  int a = active->reliableSequence;
  SV_SetConfigstring(11, nullptr);
  // A null is stored as an empty text, so the second null is no change and queues nothing.
  SV_SetConfigstring(11, nullptr);
  EXPECT_EQ(CommandsSince(active, a), (std::vector<std::string>{"cs 11 \"\"\n"}));
  char buf[4];
  SV_GetConfigstring(11, buf, sizeof(buf));
  EXPECT_STREQ(buf, "");
  // The buffer has four bytes: three characters and the terminator.
  SV_SetConfigstring(11, "abcdef");
  SV_GetConfigstring(11, buf, sizeof(buf));
  EXPECT_STREQ(buf, "abc");

  // Valid indexes run from 0 to 1023, so 1024 and -1 are the nearest bad values on either side.
  // DropMessage runs the call and hands back the text of the error it raised.
  EXPECT_EQ(DropMessage([] { SV_SetConfigstring(1024, ""); }), "SV_SetConfigstring: bad index 1024");
  EXPECT_EQ(DropMessage([] { SV_SetConfigstring(-1, ""); }), "SV_SetConfigstring: bad index -1");
  EXPECT_EQ(DropMessage([&] { SV_GetConfigstring(0, buf, 0); }), "SV_GetConfigstring: bufferSize == 0");
  EXPECT_EQ(DropMessage([&] { SV_GetConfigstring(1024, buf, 4); }), "SV_GetConfigstring: bad index 1024");
}

TEST_F(Configstrings, UserInfoIsCutToItsBuffers) {
  Spawn();
  // 6 + 40 + 6 + 2000 = 2052 characters, about twice what the client's buffer holds, with a name
  // that is too long for its own field as well.
  std::string info = "\\name\\" + std::string(40, 'n') + "\\rest\\" + std::string(2000, 'r');
  SV_SetUserinfo(3, info.c_str());
  EXPECT_EQ(strlen(svs.clients[3].userinfo), 1023u);
  // The name is taken from the info string and cut separately, to 31 characters and a terminator.
  EXPECT_EQ(std::string(svs.clients[3].name), std::string(31, 'n'));
  char buf[16];
  SV_GetUserinfo(3, buf, sizeof(buf));
  EXPECT_EQ(std::string(buf), info.substr(0, 15));
  // A null clears the stored text, and the name derived from it goes too.
  SV_SetUserinfo(3, nullptr);
  EXPECT_STREQ(svs.clients[3].userinfo, "");
  EXPECT_STREQ(svs.clients[3].name, "");

  // Slots run from 0 to max - 1, so the slot count itself is the first bad index.
  int max = sv_maxclients->integer;
  EXPECT_EQ(DropMessage([&] { SV_SetUserinfo(max, ""); }), "SV_SetUserinfo: bad index " + std::to_string(max));
  EXPECT_EQ(DropMessage([] { SV_SetUserinfo(-1, ""); }), "SV_SetUserinfo: bad index -1");
  EXPECT_EQ(DropMessage([&] { SV_GetUserinfo(0, buf, 0); }), "SV_GetUserinfo: bufferSize == 0");
  EXPECT_EQ(DropMessage([&] { SV_GetUserinfo(max, buf, 4); }), "SV_GetUserinfo: bad index " + std::to_string(max));
}

}  // namespace
