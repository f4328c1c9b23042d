// Seeds of fuzz_bot_ai_files: a character, a weight file and a weapon configuration (byte 0
// modulo 3 picks the reader).
#include <string>

#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  AddSeed(std::string(1, '\x00') +
          "skill 1 { 0 \"name\" 1 0.5 2 7 80 3 } skill 4 { 1 0.75 2 9 } skill 5 { 1 1.0 { } }");
  AddSeed(std::string(1, '\x01') +
          "weight \"a\" { switch(3) { case 10: return 5; case 20: { return balance(15, 0, 30); }\n"
          "  default: switch(4) { case 1: return - 2; default: return 100; } } }\n"
          "weight \"b\" return 7; weight \"c\" { switch(255) { case 2: return 1; } }");
  AddSeed(std::string(1, '\x02') +
          "projectileinfo { name \"bolt\" damage 20 radius 5.5 }\n"
          "weaponinfo { number 1 name \"a\" projectile \"bolt\" recoil { 1, 2, 3 } }\n"
          "weaponinfo { number 31 name \"b\" projectile \"bolt\" speed 900 }");
}
