// The picture work of an upload against memory bandwidth: power-of-two resampling, one mipmap
// halving with the 2x2 box and with the 4x4 filter, and light scaling, each beside a plain copy
// of the same bytes. Rates are of the bytes read.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "renderer/tr_image_upload.h"
#include "renderer/tr_local.h"

namespace {

using Pixels = std::vector<byte>;

void *tempAlloc(int n) { return malloc(static_cast<size_t>(n)); }
void tempFree(void *p) { free(p); }
[[noreturn]] void error(int, const char *, ...) { abort(); }

cvar_t simpleMipMaps;

void installHost(int simple) {
  ri.Hunk_AllocateTempMemory = tempAlloc;
  ri.Hunk_FreeTempMemory = tempFree;
  ri.Error = error;
  simpleMipMaps.integer = simple;
  r_simpleMipMaps = &simpleMipMaps;
}

Pixels picture(int w, int h) {
  Pixels p(static_cast<size_t>(w) * h * 4);
  uint32_t r = 1;
  for (byte &b : p) {
    r = r * 1103515245u + 12345u;
    b = static_cast<byte>(r >> 16);
  }
  return p;
}

// The reference: reading and writing the same number of bytes.
void BM_Copy(benchmark::State &state) {
  const int side = static_cast<int>(state.range(0));
  const Pixels in = picture(side, side);
  Pixels out(in.size());
  for (auto _ : state) {
    memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_Copy)->Arg(1024)->Arg(2048);

// 1000 x 1000 up to 1024 x 1024 and 1500 x 1500 down to 1024 x 1024.
void BM_Resample(benchmark::State &state) {
  installHost(1);
  const int side = static_cast<int>(state.range(0));
  const Pixels in = picture(side, side);
  Pixels out(1024 * 1024 * 4);
  for (auto _ : state) {
    ResampleTexture(in.data(), side, side, out.data(), 1024, 1024);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_Resample)->Arg(1000)->Arg(1500);

// One halving of a 2048 x 2048 picture in place; arg 1 the box, 0 the 4x4 filter.
void BM_MipMap(benchmark::State &state) {
  installHost(static_cast<int>(state.range(0)));
  const Pixels in = picture(2048, 2048);
  Pixels work = in;
  for (auto _ : state) {
    state.PauseTiming();
    memcpy(work.data(), in.data(), in.size());
    state.ResumeTiming();
    R_MipMap(work.data(), 2048, 2048);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_MipMap)->Arg(1)->Arg(0);

void BM_LightScale(benchmark::State &state) {
  installHost(1);
  Pixels work = picture(2048, 2048);
  for (auto _ : state) {
    R_LightScaleTexture(work.data(), 2048, 2048, false);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(work.size()));
}
BENCHMARK(BM_LightScale);

}  // namespace
