// Seeds of fuzz_adr: byte 0 holds the options, the rest is the address text.
#include <string>

#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  for (const char *text : {"localhost", "localhost:27961", "127.0.0.1", "192.168.1.20:70000", "10.0.0.1:27960",
                           "[::1]:27960", "::1", "[fe80::1%eth0]", "203.0.113.7:", "1.2.3.4:-5", "0x7f.1",
                           "255.255.255.255:65535", "172.16.0.1:1:2"}) {
    AddSeed(std::string(1, '\x19') + text);
    AddSeed(std::string(1, '\xA0') + text);
  }
}
