// Seeds of fuzz_bot_ai_files: a character, a weight file, a weapon configuration and an item
// configuration (byte 0 modulo 4 picks the reader).
#include <string>

#include "tests/fuzz/seeds/common/seeds.h"

// Builds four script texts, each behind a selector byte from 0 to 3, so that each of the four
// readers gets one well-formed seed.
void fuzzing::MakeSeeds() {
  // The zero selector is built by count because a literal starting with \x00 would convert to an
  // empty string.
  AddSeed(std::string(1, '\x00') +
          "skill 1 { 0 \"name\" 1 0.5 2 7 80 3 } skill 4 { 1 0.75 2 9 } skill 5 { 1 1.0 { } }");
  AddSeed(std::string(1, '\x01') +
          "weight \"a\" { switch(3) { case 10: return 5; case 20: { return balance(15, 0, 30); }\n"
          "  default: switch(4) { case 1: return - 2; default: return 100; } } }\n"
          "weight \"b\" return 7; weight \"c\" { switch(255) { case 2: return 1; } }");
  // Both weapons name the projectile "bolt", which the text defines before them.
  AddSeed(std::string(1, '\x02') +
          "projectileinfo { name \"bolt\" damage 20 radius 5.5 }\n"
          "weaponinfo { number 1 name \"a\" projectile \"bolt\" recoil { 1, 2, 3 } }\n"
          "weaponinfo { number 31 name \"b\" projectile \"bolt\" speed 900 }");
  AddSeed(std::string(1, '\x03') +
          "iteminfo \"item_a\" { name \"A\" modelindex 1 respawntime 5 mins {-8,-8,-8} maxs {8,8,8} }\n"
          "iteminfo \"item_b\" { name \"B\" model \"m.md3\" type 2 index 3 }");
}
