// Seeds of fuzz_huffman: byte 0 picks the tail's offset (modulo the length), then a
// connectionless connect packet whose tail was compressed as the client sends it, and plain
// texts.
#include <string>
#include <vector>

#include "core/common.h"
#include "net/msg.h"
#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  Com_InitSmallZoneMemory();
  Cvar_Init();
  const std::string request =
      "\xFF\xFF\xFF\xFF" "connect \"\\name\\player\\rate\\25000\\snaps\\20\\protocol\\71\\challenge\\12345\\qport\\4711\"";
  std::vector<byte> area(4096);
  std::copy(request.begin(), request.end(), area.begin());
  msg_t msg;
  MSG_InitOOB(&msg, area.data(), static_cast<int>(area.size()));
  msg.cursize = static_cast<int>(request.size());
  if (Huff_Compress(&msg, 12)) {
    AddSeed(std::string(1, '\x0C') + std::string(reinterpret_cast<char *>(area.data()), msg.cursize));
  }
  AddSeed(std::string(1, '\x00') + std::string("\x00\x01\x82\x00", 4));
  AddSeed(std::string(1, '\x03') + "aaaaabbbbbcccccdddddeeeee" + std::string(40, 'z'));
}
