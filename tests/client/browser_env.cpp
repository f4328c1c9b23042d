/*
 * Runs the browser tests on simulated time and builds the packets that servers and masters would
 * send. SetUp installs a clock that reads one shared millisecond count, which moves only when a
 * test advances it, and TearDown removes it again. The builders return packet text without the
 * out-of-band prefix; the fixture's methods set up a master query or deliver a packet and collect
 * what the client prints.
 */
#include "tests/client/browser_env.h"

#include "core/cvar.h"
#include "core/platform/sys.h"
#include "tests/fixtures/console.h"

namespace cltest {

namespace {

int64_t clockMs;
const char *savedUpdateServer;

void ManualClock(int64_t *seconds, int32_t *microseconds) {
  *seconds = clockMs / 1000;
  *microseconds = static_cast<int32_t>(clockMs % 1000) * 1000;
}

}  // namespace

void SetClock(int ms) {
  clockMs = 5000000 + ms;
  // Must come before the Sys_Milliseconds call, so that the time base is taken from the manual
  // clock.
  Sys_SetClock(ManualClock);
  Sys_Milliseconds();  // fixes the time base at 0 for ms
  clockMs = 5000000 + ms;
}

void AdvanceClock(int ms) { clockMs += ms; }

MasterEntry LoopEntry(int n, int port) {
  // The low 24 bits of n become the last three bytes: 300 gives 127.0.1.44.
  return MasterEntry{{127, static_cast<byte>(n >> 16), static_cast<byte>(n >> 8), static_cast<byte>(n)}, port};
}

std::vector<MasterEntry> LoopEntries(int first, int n) {
  std::vector<MasterEntry> out;
  for (int i = 0; i < n; i++) out.push_back(LoopEntry(first + i));
  return out;
}

std::string EntryText(const MasterEntry &e) {
  return std::to_string(e.ip[0]) + "." + std::to_string(e.ip[1]) + "." + std::to_string(e.ip[2]) + "." +
         std::to_string(e.ip[3]) + ":" + std::to_string(e.port);
}

std::string MasterReply(const std::vector<MasterEntry> &entries, bool endMarker) {
  std::string s = "getserversResponse";
  for (const MasterEntry &e : entries) {
    s += '\\';
    s.append(reinterpret_cast<const char *>(e.ip), 4);
    // High byte first, as on the network: 27960 is 0x6d38, sent as 6d 38.
    s += static_cast<char>(e.port >> 8);
    s += static_cast<char>(e.port & 0xff);
  }
  // The length is explicit because the marker ends in three zero bytes, which a plain C string
  // would drop.
  if (endMarker) s += std::string("\\EOT\0\0\0", 7);
  return s;
}

std::string InfoReply(const std::string &extra) {
  return "infoResponse\n\\gamename\\Xarvon3Arena\\protocol\\71" + extra;
}

void BrowserTest::SetUp() {
  ClientTest::SetUp();
  savedUpdateServer = cl_updateServerName;
  SetClock(0);
  Cvar_Get("com_protocol", "71", 0);
  Cvar_Get("com_legacyprotocol", "0", 0);
  Cvar_Set("com_legacyprotocol", "0");
  Cvar_Set("developer", "1");
  // With all masters empty, a query reaches only the address a test has set.
  for (int i = 1; i <= MAX_MASTER_SERVERS; i++) Cvar_Set(va("sv_master%d", i), "");
}

void BrowserTest::TearDown() {
  cl_updateServerName = savedUpdateServer;
  ClientTest::TearDown();
  // Last, so that the client is still torn down on the manual clock.
  Sys_SetClock(nullptr);
}

void BrowserTest::queryMaster(const std::string &address, int master) {
  Cvar_Set(va("sv_master%d", master), address.c_str());
  run("globalservers " + std::to_string(master) + " 71");
  net.clear();
}

std::string BrowserTest::deliverPrinted(const std::string &from, const std::string &text) {
  fixtures::PrintCapture capture;
  deliverOutOfBand(from, text);
  return capture.text();
}

}  // namespace cltest
