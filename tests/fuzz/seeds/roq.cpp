// Seeds of fuzz_roq: small whole cinematics (code book, frames with every code, motion, audio,
// a packet) under each flag combination, one cut short, and the looping one that was playing
// when the target's stepping clock first passed 2^31 ms.
#include "tests/fixtures/roq_writer.h"
#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  using fixtures::RoqCodes;
  using fixtures::RoqWriter;
  RoqCodes first, second;
  for (uint8_t b = 0; b < 4; b++) first.code(2, {b});
  second.code(1, {0x08}).code(3).code(2, {1}).code(3, {0, 1, 2, 3}).code(1, {0xff}).code(0).code(0).code(0);
  RoqWriter w;
  w.stereo(0x0102, "\x02\x03\x82\x81").quadInfo(32, 16);
  w.codebook({{{16, 16, 16, 16}, 128, 128}, {{200, 90, 30, 10}, 60, 200}}, {{0, 1, 1, 0}, {1, 1, 0, 0}});
  w.vq(first).mono(1000, "\x01\x81").vq(second, 3, -2);
  const std::string contents = RoqWriter().vq(first).bytes().substr(8);
  w.packet(1, static_cast<int>(contents.size()));
  std::string file = w.bytes() + contents + RoqWriter().chunk(0x1012, 0, "").bytes().substr(8);
  for (char flags : {'\x00', '\x01', '\x02', '\x04', '\x08', '\x10'}) AddSeed(std::string(1, flags) + file);
  AddSeed(std::string(1, '\x01') + file.substr(0, file.size() / 2));
  static const char kFrameStep[] =
      "\x01\x84\x10\xff\x01\x02\x03\x82\x81\x01\x10\x08\x00\x00\x00\x00\x00\x20\x00\x10\xf8\xff\xfb\x10"
      "\x00\x02\x10\x14\x00\x00\x00\x02\x02\x10\x18\x10\x10\x80\x80\xc8\x5a\x1e\x0a\x3c\xc8\x00\x01\x01"
      "\x00\xe8\x03\x01\x81\x11\x10\x09\x00\x00\x82\x81\x01\x10\x08\x00\x00\x00\x00\x00\x20\x00\x10\xf8"
      "\xff\xfb\x10\x00\x02\x00\xfe\x03\x43\x7b\x08\x01\x00\x01\x02\x03\xff\x30\x10\x01\x01\x2e\x5f\x10"
      "\x66\x67\x00\x00\x00";
  AddSeed(std::string(kFrameStep, sizeof(kFrameStep) - 1));
}
