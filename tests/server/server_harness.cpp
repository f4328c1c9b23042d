/*
 * Runs the server's packet handling inside the test process: bytes made by a fake client go
 * straight into SV_PacketEvent, and what the server sends is collected from the loopback queue and
 * the socket recorder. Connect, Prime and Join build on each other, each taking a client one step
 * further into the game. The call log, the refusal text and the clock are file-level state shared
 * by the tests, so SetUp resets them. Collecting replies consumes them for all addresses at once,
 * so a test must look at them before the next helper that collects.
 */
#include "tests/server/server_harness.h"

#include <cstring>

#include "core/platform/sys.h"
#include "tests/fixtures/console.h"
#include "tests/fixtures/server_vars.h"

namespace svtest {

namespace {

std::vector<GameCall> calls;
std::string refusal;
// The fake module returns the address of this text, so it has to outlive the call.
char refusalText[1024];
int64_t clockMs = 0;

// Splits the test time into whole seconds and the rest, on a base of 1000 seconds: 2345 ms gives
// 1002 s and 345000 us.
void TestClock(int64_t *seconds, int32_t *microseconds) {
  *seconds = 1000 + clockMs / 1000;
  *microseconds = static_cast<int32_t>((clockMs % 1000) * 1000);
}

// Logs each call with its first three arguments and answers 0, which accepts a connecting client.
// With a refusal set, the connect call returns a pointer to the text instead.
intptr_t FakeGameEntry(int callNum, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t, intptr_t, intptr_t, intptr_t,
                       intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  calls.push_back({callNum, a0, a1, a2});
  if (callNum == GAME_CLIENT_CONNECT && !refusal.empty()) {
    X_strncpyz(refusalText, refusal.c_str(), sizeof(refusalText));
    return reinterpret_cast<intptr_t>(refusalText);
  }
  return 0;
}

vm_t fakeGame;
std::vector<byte> gentityArea;
std::vector<playerState_t> gameClientArea;

}  // namespace

std::vector<GameCall> &GameCalls() { return calls; }

std::vector<int> GameCallNums() {
  std::vector<int> out;
  for (const GameCall &c : calls) out.push_back(c.num);
  return out;
}

void SetConnectRefusal(const std::string &text) { refusal = text; }

void SetTime(int ms) { clockMs = ms; }
int Now() { return Sys_Milliseconds(); }
void Advance(int ms) { clockMs += ms; }

// The port is given in host order and stored in network order, as the address type keeps it.
netadr_t Ip(int a, int b, int c, int d, int port) {
  netadr_t adr{};
  adr.type = ADDR_IP;
  adr.ip[0] = static_cast<byte>(a);
  adr.ip[1] = static_cast<byte>(b);
  adr.ip[2] = static_cast<byte>(c);
  adr.ip[3] = static_cast<byte>(d);
  adr.port = BigShort(static_cast<uint16_t>(port));
  return adr;
}

netadr_t Loopback() {
  netadr_t adr{};
  adr.type = ADDR_LOOPBACK;
  return adr;
}

// The caller chooses only the last byte; bytes 4 to 14 stay zero, so two such hosts differ in that
// byte alone.
netadr_t Ip6(int lastByte, int port) {
  netadr_t adr{};
  adr.type = ADDR_IP6;
  adr.ip6[0] = 0x20;
  adr.ip6[1] = 0x01;
  adr.ip6[2] = 0x0d;
  adr.ip6[3] = 0xb8;
  adr.ip6[15] = static_cast<byte>(lastByte);
  adr.port = BigShort(static_cast<uint16_t>(port));
  return adr;
}

void ServerTest::StartServer(int maxclients) {
  Cvar_Set("sv_maxclients", std::to_string(maxclients).c_str());
  sv_maxclients = Cvar_Get("sv_maxclients", "8", 0);
  // Allocated with Z_Malloc because StopServer hands the array to Z_Free.
  svs.clients = static_cast<client_t *>(Z_Malloc(static_cast<int>(sizeof(client_t)) * maxclients));
  svs.initialized = 1;
  svs.time = 10000;
  // Both areas get their full size before their data pointers are taken, since a later resize
  // could move them. The server steps through them by the sizes set below.
  gentityArea.assign(sizeof(gentity_t) * MAX_GENTITIES, 0);
  gameClientArea.assign(MAX_CLIENTS, playerState_t{});
  sv.gentities = reinterpret_cast<gentity_t *>(gentityArea.data());
  sv.gentitySize = sizeof(gentity_t);
  sv.numEntities = MAX_CLIENTS;
  sv.gameClients = gameClientArea.data();
  sv.gameClientSize = sizeof(playerState_t);
  sv.state = SVSTATE_RUNNING;
  // The identifiers agree with each other and with the system info string, so a client's packets
  // count as belonging to the current level. Tests also write 4242 into their "cp" commands.
  sv.serverId = 4242;
  sv.restartedServerId = 4242;
  sv.checksumFeed = 0x1234567;
  sv.checksumFeedServerId = 4242;
  SV_SetConfigstring(CONFIGSTR_SYSTEMINFO, "\\sv_serverid\\4242");
}

// Frees what the slots own, then the slot array and the configstrings, and only then clears the
// structures: clearing first would lose the pointers. The null checks let it run when something is
// already gone.
void ServerTest::StopServer() {
  for (int i = 0; i < SV_ClientSlots(); i++) SV_FreeClient(&svs.clients[i]);
  if (svs.clients) Z_Free(svs.clients);
  for (char *&cs : sv.configstrings) {
    if (cs) Z_Free(cs);
    cs = nullptr;
  }
  memset(&sv, 0, sizeof(sv));
  memset(&svs, 0, sizeof(svs));
}

// Leaves the clock, the call log and the recorder alone, unlike SetUp, so a test can go on
// examining what happened before the shutdown.
void ServerTest::RestartServer() {
  StopServer();
  memset(&fakeGame, 0, sizeof(fakeGame));
  X_strncpyz(fakeGame.name, "xagame", sizeof(fakeGame.name));
  fakeGame.entryPoint = FakeGameEntry;
  gvm = &fakeGame;
  Cvar_Set("sv_running", "1");
  StartServer(8);
}

void ServerTest::StartCore() { fixtures::StartCore(); }

void ServerTest::SetUp() {
  StartCore();
  clockMs = 0;
  Sys_SetClock(TestClock);
  Sys_Milliseconds();  // fixes the time base: Sys_Milliseconds reads the test clock from here on
  fixtures::RegisterEngineVariables();
  SV_Init();
  Cvar_Set("sv_pure", "0");  // cases that check archives turn it on
  // The clock starts again at 0 for each test, so limits counted at an earlier test's times must
  // not carry over.
  SVC_ClearRateLimits();
  calls.clear();
  refusal.clear();
  memset(&fakeGame, 0, sizeof(fakeGame));
  X_strncpyz(fakeGame.name, "xagame", sizeof(fakeGame.name));
  fakeGame.entryPoint = FakeGameEntry;
  gvm = &fakeGame;
  recorder_.install();
  recorderSeen_ = 0;
  StartServer(8);
}

void ServerTest::TearDown() {
  StopServer();
  gvm = nullptr;
  fixtures::ForgetServerVariables();
  recorder_.uninstall();
  // Whatever the server left for the loopback client goes.
  byte buffer[MAX_MSGLEN];
  msg_t msg;
  netadr_t from;
  MSG_Init(&msg, buffer, sizeof(buffer));
  while (NET_GetLoopPacket(NETSRC_CLIENT, &from, &msg)) MSG_Clear(&msg);
  while (NET_GetLoopPacket(NETSRC_SERVER, &from, &msg)) MSG_Clear(&msg);
  Sys_SetClock(nullptr);
}

// The buffer has room for one byte more than MAX_MSGLEN, so a test can send a packet just over
// that size. A longer one fails the assertion, which leaves only this function: the calling test
// runs on.
void ServerTest::Deliver(netadr_t from, const std::string &bytes) {
  std::vector<byte> buffer(MAX_MSGLEN + 1);
  ASSERT_LE(bytes.size(), buffer.size());
  memcpy(buffer.data(), bytes.data(), bytes.size());
  msg_t msg;
  MSG_Init(&msg, buffer.data(), static_cast<int>(buffer.size()));
  msg.cursize = static_cast<int>(bytes.size());
  SV_PacketEvent(from, &msg);
}

// Loopback packets come before recorded ones, so order holds within each group but not between
// them. recorderSeen_ marks where the last call stopped: with 3 seen and 5 sent, entries 3 and 4
// are returned.
std::vector<Reply> ServerTest::Replies() {
  std::vector<Reply> out;
  byte buffer[MAX_MSGLEN];
  msg_t msg;
  netadr_t from;
  MSG_Init(&msg, buffer, sizeof(buffer));
  while (NET_GetLoopPacket(NETSRC_CLIENT, &from, &msg)) {
    out.push_back({"loopback", std::string(reinterpret_cast<char *>(msg.data), msg.cursize)});
    MSG_Clear(&msg);
  }
  const auto &sent = recorder_.sent();
  for (size_t i = recorderSeen_; i < sent.size(); i++) out.push_back({sent[i].to, sent[i].bytes});
  recorderSeen_ = sent.size();
  return out;
}

static std::string AddressText(netadr_t to) {
  return to.type == ADDR_LOOPBACK ? std::string("loopback") : std::string(NET_AdrToStringwPort(to));
}

// Sequenced packets and replies to other addresses are taken from the queues too and dropped here.
std::vector<std::string> ServerTest::TextsTo(const std::string &to) {
  std::vector<std::string> out;
  for (const Reply &r : Replies()) {
    std::string text;
    if (r.to == to && fixtures::ParseOutOfBand(r.bytes, &text)) out.push_back(text);
  }
  return out;
}

std::vector<std::string> ServerTest::TextsTo(netadr_t to) { return TextsTo(AddressText(to)); }

// A loopback client skips the challenge exchange. The slot is looked up by address and xport
// together, and slots below CS_CONNECTED are passed over, so a zombie left by the same client is
// not returned.
client_t *ServerTest::Connect(fixtures::FakeClient *client, netadr_t from, const std::string &extra) {
  if (from.type != ADDR_LOOPBACK) {
    Deliver(from, client->getChallenge("vdltest"));
    for (const std::string &text : TextsTo(from)) client->takeChallengeResponse(text);
  }
  Deliver(from, client->connect(extra));
  bool accepted = false;
  for (const std::string &text : TextsTo(from)) {
    if (text.rfind("connectResponse", 0) == 0) accepted = true;
  }
  if (!accepted) return nullptr;
  netadr_t server = from.type == ADDR_LOOPBACK ? Loopback() : Ip(127, 0, 0, 1, 27960);
  client->connected(server);
  for (int i = 0; i < SV_ClientSlots(); i++) {
    client_t *cl = &svs.clients[i];
    if (cl->state >= CS_CONNECTED && SV_CompareAdr(cl->netchan.remote, from, true) && cl->netchan.xport == client->xport())
      return cl;
  }
  return nullptr;
}

// Connectionless replies are skipped and lost, so read them with TextsTo before pumping.
int ServerTest::Pump(fixtures::FakeClient *client, netadr_t from) {
  int taken = 0;
  const std::string to = AddressText(from);
  for (const Reply &r : Replies()) {
    std::string text;
    if (r.to != to || fixtures::ParseOutOfBand(r.bytes, &text)) continue;
    if (client->receive(r.bytes)) taken++;
  }
  return taken;
}

client_t *ServerTest::Prime(fixtures::FakeClient *client, netadr_t from, const std::string &extra) {
  client_t *cl = Connect(client, from, extra);
  if (!cl) return nullptr;
  Deliver(from, client->commands());  // the first packet brings the gamestate
  Pump(client, from);
  return cl;
}

// The resulting state is not checked: on a pure server the move is ignored until the archive
// answer came, and the slot returned is still primed. Later moves need a serverTime above 100 to
// run.
client_t *ServerTest::Join(fixtures::FakeClient *client, netadr_t from, const std::string &extra) {
  client_t *cl = Prime(client, from, extra);
  if (!cl) return nullptr;
  usercmd_t cmd{};
  cmd.serverTime = 100;
  Deliver(from, client->move({cmd}));
  return cl;
}

}  // namespace svtest
