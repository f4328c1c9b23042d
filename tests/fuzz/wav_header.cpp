// The RIFF WAV reader over hostile bytes: the header checks, then the sample data it accepted,
// read from an area of exactly the input's size so that the sanitizer sees any read outside it.
#include <cstdint>
#include <memory>

#include "sound/snd_local.h"
#include "tests/fuzz/fuzz_start.h"

namespace {

struct Memory {
  const uint8_t *data;
  size_t size;
  size_t pos;
};

int ReadMemory(void *ctx, void *buffer, int length) {
  Memory *m = static_cast<Memory *>(ctx);
  size_t n = static_cast<size_t>(length);
  if (n > m->size - m->pos) n = m->size - m->pos;
  memcpy(buffer, m->data + m->pos, n);
  m->pos += n;
  return static_cast<int>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 20) return 0;
  fuzzing::StartErrors();
  auto area = std::make_unique<uint8_t[]>(size);
  memcpy(area.get(), data, size);
  Memory m{area.get(), size, 0};
  wavSource_t src{ReadMemory, &m, static_cast<int64_t>(size), 0};
  snd_info_t info;
  if (!S_ReadRIFFHeader(&src, &info)) return 0;

  // What the loader relies on.
  if (info.channels < 1 || info.channels > 2 || (info.width != 1 && info.width != 2)) __builtin_trap();
  if (info.rate < 1 || info.rate > 192000 || info.size < 0) __builtin_trap();
  if (info.size > static_cast<int64_t>(size) - src.position) __builtin_trap();
  if (static_cast<int64_t>(info.samples) * info.channels * info.width > info.size) __builtin_trap();

  auto samples = std::make_unique<uint8_t[]>(static_cast<size_t>(info.size) + 1);
  if (!S_ReadWAVData(&src, &info, samples.get())) __builtin_trap();
  return 0;
}
