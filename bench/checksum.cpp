// MD4 block checksums and MD5 digests on 64 MB, against OpenSSL's implementations.
#define OPENSSL_SUPPRESS_DEPRECATED  // the one-shot MD4/MD5 calls are what we compare with
#include <benchmark/benchmark.h>
#include <openssl/md4.h>
#include <openssl/md5.h>

#include <vector>

#include "core/checksum.h"
#include "core/checksum_local.h"

namespace {

constexpr size_t kBytes = 64u << 20;

const std::vector<byte> &Data() {
  static std::vector<byte> data = [] {
    std::vector<byte> d(kBytes);
    uint32_t x = 12345;
    for (byte &b : d) {
      x = x * 1664525u + 1013904223u;
      b = static_cast<byte>(x >> 24);
    }
    return d;
  }();
  return data;
}

void BM_BlockChecksum(benchmark::State &state) {
  const std::vector<byte> &d = Data();
  for (auto _ : state) benchmark::DoNotOptimize(Com_BlockChecksum(d.data(), static_cast<int>(d.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

void BM_OpenSSL_MD4(benchmark::State &state) {
  const std::vector<byte> &d = Data();
  unsigned char digest[MD4_DIGEST_LENGTH];
  for (auto _ : state) {
    MD4(d.data(), d.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

void BM_MD5(benchmark::State &state) {
  const std::vector<byte> &d = Data();
  byte digest[16];
  for (auto _ : state) {
    MD5Context ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, d.data(), d.size());
    MD5Final(&ctx, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

void BM_OpenSSL_MD5(benchmark::State &state) {
  const std::vector<byte> &d = Data();
  unsigned char digest[MD5_DIGEST_LENGTH];
  for (auto _ : state) {
    MD5(d.data(), d.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

}  // namespace

BENCHMARK(BM_BlockChecksum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSL_MD4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MD5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSL_MD5)->Unit(benchmark::kMillisecond);
