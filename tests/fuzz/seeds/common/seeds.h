// Seed corpora of the fuzz targets, written by our own code at build time: tests/fuzz/seeds/
// <target>.cpp defines MakeSeeds for fuzz_<target> and calls AddSeed for each input.
#pragma once

#include <string>

namespace fuzzing {

// One seed input; the file name is its number.
void AddSeed(const std::string &bytes);

// Defined by each seed program.
void MakeSeeds();

}  // namespace fuzzing
