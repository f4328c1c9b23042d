// The server browser's readers of outside data. Byte 0 picks the reader: 0 a master reply,
// 1 an extended master reply (both from the master that was asked), 2 the server cache file,
// 3 an info reply, 4 a status reply; the rest is the packet or the file. Then the lists are
// walked as the menu module walks them: every count must stay inside its table.
#include <cstdint>
#include <cstring>

#include "client/client_local.h"
#include "tests/fuzz/fuzz_client.h"
#include "tests/fuzz/fuzz_net.h"

namespace {

netadr_t Master() {
  netadr_t a{};
  a.type = ADDR_IP;
  a.ip[0] = 127, a.ip[3] = 1;
  a.port = BigShort(static_cast<uint16_t>(27950));
  return a;
}

void CheckCounts() {
  if (cls.numglobalservers < -1 || cls.numglobalservers > MAX_GLOBAL_SERVERS) __builtin_trap();
  if (cls.numGlobalServerAddresses < 0 || cls.numGlobalServerAddresses > MAX_GLOBAL_SERVERS) __builtin_trap();
  if (cls.numlocalservers < 0 || cls.numlocalservers > MAX_OTHER_SERVERS) __builtin_trap();
  if (cls.numfavoriteservers < 0 || cls.numfavoriteservers > MAX_OTHER_SERVERS) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartClient();
  fuzzing::StartNetwork();  // no input may make it ask a name server
  if (size < 1) return 0;
  memset(&cls, 0, sizeof(cls));
  CL_ClearBrowserQueries();
  CL_ServerStatus(nullptr, nullptr, 0);
  cls.masterAddress[0] = Master();
  cls.masterQueryPending[0] = 1;
  cls.numglobalservers = -1;

  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  MSG_InitOOB(&msg, buffer, sizeof(buffer));
  const size_t bytes = size - 1 < sizeof(buffer) ? size - 1 : sizeof(buffer);
  memcpy(buffer, data + 1, bytes);
  msg.cursize = static_cast<int>(bytes);
  const netadr_t from = Master();
  switch (data[0] % 5) {
    case 0:
    case 1: CL_ServersResponsePacket(&from, &msg, data[0] % 5 == 1); break;
    case 2:
      fuzzing::WriteFile(fuzzing::GameDir().substr(0, fuzzing::GameDir().rfind("/base/")) + "/home/servercache.dat",
                         data + 1, size - 1);
      LAN_LoadCachedServers();
      break;
    case 3:
      cl_pinglist[0].adr = from;  // a ping waits for this server
      CL_ServerInfoPacket(from, &msg);
      break;
    default:
      CL_ServerStatus("127.0.0.1:27950", reinterpret_cast<char *>(buffer), 16);
      CL_ServerStatusResponse(from, &msg);
      break;
  }
  CheckCounts();
  char text[MAX_INFO_STRING];
  for (int source = AS_LOCAL; source <= AS_FAVORITES; source++) {
    const int count = LAN_GetServerCount(source);
    for (int i = 0; i < count; i++) LAN_GetServerInfo(source, i, text, sizeof(text));
    LAN_MarkServerVisible(source, -1, true);
    CL_UpdateVisiblePings_f(source);
    CheckCounts();
  }
  CL_ServerStatus("127.0.0.1:27950", text, sizeof(text));
  fuzzing::CheckNothingHeld();
  return 0;
}
