// Shared set-up of the server browser's tests: the client over the recording socket layer with a
// clock the test moves by hand, and builders of the replies that servers and masters send.
#pragma once

#include <string>
#include <vector>

#include "tests/client/client_env.h"

namespace cltest {

// Sys_Milliseconds (and so the client's event clock) reads this value while a BrowserTest runs.
void SetClock(int ms);
void AdvanceClock(int ms);

// One master-reply entry: IPv4 bytes and port.
struct MasterEntry {
  byte ip[4];
  int port;
};
// 127.a.b.c:port entries, distinct for distinct n.
MasterEntry LoopEntry(int n, int port = 27960);
// "getserversResponse" followed by the entries and the end marker.
std::string MasterReply(const std::vector<MasterEntry> &entries, bool endMarker = true);
// entries count..count+n-1 of LoopEntry.
std::vector<MasterEntry> LoopEntries(int first, int n);
// "127.a.b.c:port" as the client prints it.
std::string EntryText(const MasterEntry &e);

// An infoResponse for a server of this game and protocol 71, with extra pairs appended.
std::string InfoReply(const std::string &extra = "");

class BrowserTest : public ClientTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Sends "globalservers <master> 71" to sv_master<master> = address and forgets the sends.
  void queryMaster(const std::string &address, int master = 1);
  std::string deliverPrinted(const std::string &from, const std::string &text);
};

}  // namespace cltest
