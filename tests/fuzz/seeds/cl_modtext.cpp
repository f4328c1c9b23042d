// Seeds of fuzz_cl_modtext: module console text, harmless and hostile.
#include "tests/fuzz/seeds/common/seeds.h"

// Pairs harmless commands on fuzz_free with attempts to change fuzz_guarded directly, in capitals,
// after quoted comment marks or through vstr, and adds exec lines with different file extensions
// and a cvar_restart.
void fuzzing::MakeSeeds() {
  AddSeed("set fuzz_free 1\nseta fuzz_free \"a;b\"; echo fuzz_guarded\n");
  AddSeed("set fuzz_guarded evil\n");
  AddSeed("echo \"x\" ; SET FUZZ_GUARDED evil // tail\n");
  AddSeed("echo \"/*\" */ set fuzz_guarded evil\n");
  AddSeed("set fuzz_free \"set fuzz_guarded evil\"; vstr fuzz_free\n");
  AddSeed("echo \"unclosed ; fuzz_guarded evil\n");
  AddSeed("toggle fuzz_guarded a b; reset fuzz_guarded; unset fuzz_guarded; fuzz_guarded evil\r\n");
  AddSeed("exec notes.txt; exec game.cfg; execq x.CFG\n");
  AddSeed("cvar_restart\n");
}
