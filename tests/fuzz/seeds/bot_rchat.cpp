// Seeds of fuzz_bot_rchat: every kind of key, prefixes, priorities and variable answers.
#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  AddSeed("[ \"hello\", &\"bot\", !\"bye\" ] = 5 { \"hi there\"; \"hey \", 1, \"!\"; }\n"
          "[ name, female ] = 2.7 { \"yes?\"; }\n[ &male, it, <\"alice\", \"bob\"> ] = 2.5 { \"who\"; }\n"
          "[ (\"my name is \", 0), !(\"not\", 1) ] = 3 { \"hello \", 0, \"~\"; }\n");
  AddSeed("[ &\"x\" ] = 1 { \"never\"; }\n[ (\"a\" | \"\", 0), \"b\" ] = 1 { 0, 7; }\n");
}
