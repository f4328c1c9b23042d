// Seed corpora of the fuzz targets, written by our own code at build time: tests/fuzz/seeds/
// <target>.cpp defines MakeSeeds for fuzz_<target> and calls AddSeed for each input.
#pragma once

#include <string>

namespace fuzzing {

// One seed input; the file name is its number.
void AddSeed(const std::string &bytes);

// Defined by each seed program.
void MakeSeeds();

// One datagram of the packet targets' input: a sender byte, a 16-bit length, the bytes.
inline std::string Datagram(int sender, const std::string &bytes) {
  std::string out(1, static_cast<char>(sender));
  out += static_cast<char>(bytes.size() & 0xff);
  out += static_cast<char>(bytes.size() >> 8);
  return out + bytes;
}

}  // namespace fuzzing
