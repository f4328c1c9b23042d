// Seeds of fuzz_info: user information texts as clients send them, with a key and a value.
#include <string>

#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  const std::string z(1, '\0');
  AddSeed("\\name\\player\\rate\\25000\\snaps\\20\\model\\sarge" + z + "rate" + z + "9000");
  AddSeed("\\name\\player" + z + "NAME" + z + "");
  AddSeed("\\a\\1\\b\\2\\c" + z + "c" + z + "3");
  AddSeed("\\\\\\" + z + "" + z + "x");
  AddSeed("noleading\\value\\k\\v" + z + "k" + z + "semi;colon");
  AddSeed(std::string(1100, 'x') + z + "key" + z + std::string(900, 'v'));
  AddSeed("\\sv_hostname\\A server\\g_gametype\\0\\sv_maxclients\\16\\mapname\\arena" + z + "mapname" + z + "q\"uote");
}
