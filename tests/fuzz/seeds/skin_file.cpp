// Seeds of fuzz_skin_file: surface lines, tags, quotes, comments and the blank-before-comma case.
#include "tests/fixtures/renderer/shader_scripts.h"
#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  AddSeed(fixtures::skinText({{"h_head", "models/x/head.tga"}, {"tag_head", ""}, {"u_body", "textures/a"}}));
  AddSeed("Body , Skin/Red\n\"Quoted Name\",\"a shader\"\n// comment\n/* block */ x,y");
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 260; i++) many.push_back({"s" + std::to_string(i), "t"});
  AddSeed(fixtures::skinText(many));
}
