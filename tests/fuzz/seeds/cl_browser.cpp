// Seeds of fuzz_cl_browser: master replies, cache files, info and status replies as servers and
// this client write them, and near misses.
#include <cstring>
#include <string>

#include "client/client_local.h"
#include "tests/fuzz/seeds/common/seeds.h"

namespace {

// Each entry takes seven bytes: a backslash, four address bytes and the port 0x6D38, 27960, high
// byte first. The low 24 bits of i fill the address after 127, so 300 gives 127.0.1.44.
std::string Entries(int first, int n) {
  std::string s;
  for (int i = first; i < first + n; i++) {
    s += '\\';
    s += static_cast<char>(127);
    s += static_cast<char>(i >> 16);
    s += static_cast<char>(i >> 8);
    s += static_cast<char>(i);
    s += "\x6d\x38";
  }
  return s;
}

// Keeps zero bytes inside the literal, which a conversion from a plain char pointer would stop at;
// N - 1 drops only the terminator.
template <size_t N>
std::string Bytes(const char (&s)[N]) {
  return std::string(s, N - 1);
}

std::string Int32(int32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }

// The three header numbers are independent of the data, so they can contradict the entries filled
// in. The copy has no bounds check: entries * sizeof(serverEntry_t) must fit in the tables.
std::string Cache(int32_t global, int32_t favorites, int32_t size, int entries) {
  std::string tables(726528, '\0');
  for (int i = 0; i < entries; i++) {
    serverEntry_t e{};
    e.adr.type = ADDR_IP;
    e.adr.ip[0] = 127;
    e.adr.ip[3] = static_cast<byte>(i + 1);
    e.adr.port = BigShort(static_cast<uint16_t>(27960));
    e.ping = -1;
    e.visible = 1;
    // Fills the whole name, leaving no terminating zero.
    memset(e.hostName, 'h', sizeof(e.hostName));
    memcpy(tables.data() + i * sizeof(e), &e, sizeof(e));
  }
  return Int32(global) + Int32(favorites) + Int32(size) + tables;
}

}  // namespace

void fuzzing::MakeSeeds() {
  const std::string end("\\EOT\0\0\0", 7);
  AddSeed(Bytes("\x00getserversResponse") + Entries(1, 5) + end);
  AddSeed(Bytes("\x00getserversResponse") + Entries(1, 300) + end);
  AddSeed(Bytes("\x00getserversResponse") + Entries(1, 2) + Bytes("\\\x7f\x00\x00\x09\x6d\x38"));
  AddSeed(Bytes("\x01getserversExtResponse/") + std::string(16, '\x20') + "\x6d\x38" + Entries(3, 2) + end);
  AddSeed("\x02" + Cache(3, 1, 726528, 3));
  AddSeed("\x02" + Cache(5000, 1, 726528, 1));
  AddSeed("\x02" + Cache(2, 200, 726528, 2));
  // Keeps the 12 header bytes and 52 bytes of the tables.
  AddSeed("\x02" + Cache(1, 0, 0, 1).substr(0, 64));
  AddSeed(Bytes("\x03infoResponse\n\\gamename\\Xarvon3Arena\\protocol\\71\\hostname\\x\0hello"));
  AddSeed("\x03infoResponse\n\\protocol\\68\\clients\\-5\\sv_maxclients\\99999999999");
  AddSeed("\x04statusResponse\n\\sv_hostname\\x\\mapname\\m\n5 40 \"a\"\n7\n-1 2 \"b c\"\n");
  AddSeed("\x04statusResponse\n" + std::string(2000, 'k') + "\n" + std::string(1500, 'p') + "\n");
}
