// Seeds of fuzz_bot_ichat: several chats and types, skipped blocks and escapes.
#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  AddSeed("chat \"other\" { type \"t\" { \"{\"; } }\n"
          "chat \"c\" { type \"enter\" { \"hi \", 0; \"hello \", 1, \"~\"; } type \"leave\" { \"bye\", 8; } }\n"
          "chat \"C\" { type \"enter\" { \"again \", 2; } }\n");
  AddSeed("chat \"c\" { type \"x\" { \"" + std::string(250, 'q') + "\", 0; } }");
}
