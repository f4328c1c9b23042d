// Seeds of fuzz_tokenizer: command lines and script texts of the kinds the engine reads.
#include <string>

#include "tests/fuzz/seeds/common/seeds.h"

// Each seed is an option byte and then the text: bit 0 lets the script parser cross line ends, bit
// 1 skips braced sections, bit 2 skips the rest of the line after a parenthesis, bit 3 adds the
// matrix parse.
void fuzzing::MakeSeeds() {
  AddSeed(std::string(1, '\x01') + "bind x \"say a;b\"");
  AddSeed(std::string(1, '\x00') + "a // comment ; here\nb");
  AddSeed(std::string(1, '\x03') + "a /* block ; */ b \"quoted // text\"next");
  AddSeed(std::string(1, '\x07') + "textures/base/wall\n{\n  map $lightmap\n  { blendfunc add }\n}\n( 1 2 3 )");
  AddSeed(std::string(1, '\x08') + "( ( 1 2 3 4 ) ( 5 6 7 8 ) ( 9 10 11 12 ) ) ( ( 1 ) )");
  AddSeed(std::string(1, '\x01') + "a//b \"open quote");
  AddSeed(std::string(1, '\x00') + "connect \"\\name\\p\\rate\\25000\" ; wait 3; vstr next\r\n");
  std::string many(1, '\x01');
  for (int i = 0; i < 1100; i++) many += "t ";
  AddSeed(many);
}
