// MD4 block checksums and MD5 digests on 64 MB, against OpenSSL's implementations.
#define OPENSSL_SUPPRESS_DEPRECATED  // the one-shot MD4/MD5 calls are what we compare with
#include <benchmark/benchmark.h>
#include <openssl/md4.h>
#include <openssl/md5.h>

#include <vector>

#include "core/checksum.h"

namespace {

// 67,108,864 bytes, which fits the int that Com_BlockChecksum takes as its length.
constexpr size_t kBytes = 64u << 20;

const std::vector<byte> &Data() {
  static std::vector<byte> data = [] {
    std::vector<byte> d(kBytes);
    uint32_t x = 12345;
    for (byte &b : d) {
      // A linear congruential generator with a fixed start, so each run hashes the same bytes.
      // Unsigned overflow supplies the modulus of 2^32. The top byte is taken because the low bits
      // of such a generator repeat quickly: the lowest one merely alternates.
      x = x * 1664525u + 1013904223u;
      b = static_cast<byte>(x >> 24);
    }
    return d;
  }();
  return data;
}

// Runs `digest` over the 64 MB per iteration.
template <typename Digest>
void RunDigest(benchmark::State &state, Digest digest) {
  // Fetched before the loop so that filling the buffer is not timed.
  const std::vector<byte> &d = Data();
  for (auto _ : state) digest(d.data(), d.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

void BM_BlockChecksum(benchmark::State &state) {
  // The result is handed to DoNotOptimize, as in the other three benchmarks, so that the compiler
  // cannot drop the work.
  RunDigest(state, [](const byte *p, size_t n) { benchmark::DoNotOptimize(Com_BlockChecksum(p, static_cast<int>(n))); });
}

void BM_OpenSSL_MD4(benchmark::State &state) {
  RunDigest(state, [](const byte *p, size_t n) {
    unsigned char digest[MD4_DIGEST_LENGTH];
    MD4(p, n, digest);
    benchmark::DoNotOptimize(digest);
  });
}

void BM_MD5(benchmark::State &state) {
  RunDigest(state, [](const byte *p, size_t n) {
    // A new context for each pass, because a digest must start from the initial state; OpenSSL's
    // one-shot call does the same three steps inside.
    MD5Context ctx;
    byte digest[16];
    MD5Init(&ctx);
    MD5Update(&ctx, p, n);
    MD5Final(&ctx, digest);
    benchmark::DoNotOptimize(digest);
  });
}

void BM_OpenSSL_MD5(benchmark::State &state) {
  RunDigest(state, [](const byte *p, size_t n) {
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(p, n, digest);
    benchmark::DoNotOptimize(digest);
  });
}

}  // namespace

BENCHMARK(BM_BlockChecksum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSL_MD4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MD5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSL_MD5)->Unit(benchmark::kMillisecond);
