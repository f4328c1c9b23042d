// Seeds of fuzz_socks: byte 0 picks sender and capacity, then the datagram.
#include <string>

#include "tests/fuzz/seeds/common/seeds.h"

// Puts a selector byte before datagrams whose ten-byte SOCKS header is whole, marked as a
// fragment, cut to nine bytes or absent.
void fuzzing::MakeSeeds() {
  const std::string header("\x00\x00\x00\x01\xCB\x00\x71\x09\x6D\x38", 10);  // 203.0.113.9:27960
  AddSeed(std::string(1, '\x02') + header + "\xFF\xFF\xFF\xFFgetinfo xyz");
  AddSeed(std::string(1, '\x00') + header + std::string(40, 'p'));
  // Swaps the first four bytes for ones with fragment number 1, keeping address and port.
  AddSeed(std::string(1, '\x02') + std::string("\x00\x00\x01\x01", 4) + header.substr(4) + "fragment 1");
  AddSeed(std::string(1, '\x02') + std::string("\x00\x00\x00\x03", 4) + "\x04" "host" "\x00\x50" "domain");
  AddSeed(std::string(1, '\x02') + header.substr(0, 9));
  AddSeed(std::string(1, '\x03') + "\xFF\xFF\xFF\xFFstatusResponse\n");
}
