// Seeds of fuzz_shader_script: the keyword snippets, the built-in and sky shaders, broken
// braces and a slice of the benchmark set.
#include "tests/fixtures/renderer/shader_scripts.h"
#include "tests/fuzz/seeds/common/seeds.h"

void fuzzing::MakeSeeds() {
  std::string all;
  for (const fixtures::ShaderSnippet &s : fixtures::shaderSnippets()) {
    AddSeed(s.text);
    all += s.text;
  }
  AddSeed(all);
  AddSeed(fixtures::builtinShaders(true));
  AddSeed(fixtures::skyShader("env/sky1"));
  AddSeed(fixtures::missingOpeningBrace());
  AddSeed(fixtures::missingClosingBrace());
}
