// Seeds of fuzz_cmd: command text, then the files a.cfg, b.cfg and c.cfg.
#include <string>

#include "tests/fuzz/seeds/common/seeds.h"

namespace {

// Writes all three separators even when files are left out, so each file keeps its position:
// join("exec a", "x") gives the command, a zero, x and two more zeros.
std::string join(const std::string &text, const std::string &a = "", const std::string &b = "",
                 const std::string &c = "") {
  const std::string z(1, '\0');
  return text + z + a + z + b + z + c;
}

}  // namespace

void fuzzing::MakeSeeds() {
  AddSeed(join("exec a", "set x 1\nexec b.cfg\n", "seta y \"2\"; echo $x\n"));
  AddSeed(join("exec a; exec c", "wait 2; set late 1", "", "vstr late\n"));
  // The variable runs itself again after each wait, so the text never finishes by itself.
  AddSeed(join("set loop \"echo hi; wait; vstr loop\"; vstr loop"));
  AddSeed(join("execq b", "", "// comment ; not a line\n/* block ; */ set z 3\r\n"));
  AddSeed(join("exec ../escape; exec /abs; exec a.txt; exec", "x"));
  AddSeed(join("cvarlist; cmdlist e*; toggle t 1 2 3; reset t; unset t; cvar_restart"));
  AddSeed(join("exec a", "exec b", "exec a"));  // files that run each other
  AddSeed(join("bind x \"say a;b\"; echo \"a;b\"; wait -1; wait 0; sets s 1; setu u 2"));
}
