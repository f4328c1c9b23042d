// Seeds of fuzz_cl_packet: the handshake replies in each state, from the server and elsewhere.
#include <string>

#include "tests/fuzz/seeds/common/seeds.h"

namespace {

using fuzzing::Datagram;

std::string OutOfBand(const std::string &text) { return "\xff\xff\xff\xff" + text; }

}  // namespace

void fuzzing::MakeSeeds() {
  const char *replies[] = {
      "challengeResponse 555 4660 71", "challengeResponse 555 4660 68", "challengeResponse 555",
      "connectResponse 4660",          "connectResponse",               "print\nhello\n",
      "echo back",                     "infoResponse\n\\hostname\\x",   "statusResponse\n\\a\\b\n0 0 \"p\"\n",
      "getserversResponse\\",          "motd \"x\"",                    "nonsense",
  };
  for (int state = 0; state < 4; state++) {
    for (const char *reply : replies) {
      for (int sender = 0; sender < 3; sender++) {
        AddSeed(std::string(1, static_cast<char>(state)) + Datagram(sender, OutOfBand(reply)));
      }
    }
    // A sequenced packet: sequence word, then payload.
    AddSeed(std::string(1, static_cast<char>(state)) + Datagram(0, std::string("\x01\x00\x00\x00\x05\x06\x07", 7)));
    AddSeed(std::string(1, static_cast<char>(state)) + Datagram(0, "ab"));
  }
}
