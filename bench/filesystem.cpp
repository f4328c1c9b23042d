// Filesystem speed: a restart over many large archives against a bare minizip walk of their
// central directories (each walked once, as the loader reads each once), and sequential reads
// of a deflated member against inflating it directly with the CRC the reader checks.
#include <benchmark/benchmark.h>

#include <minizip/unzip.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/memory.h"
#include "filesystem/fs_local.h"
#include "tests/fixtures/gametree.h"
#include "tests/fixtures/console.h"

namespace {

// Together 100,000 members: the item count of the three directory benchmarks, and the total that
// BM_Restart and BM_BareDirectoryRead check against.
constexpr int kArchives = 20;
constexpr int kMembers = 5000;

// Each filesystem benchmark comes through here, but the core may be started only once per process.
void InitCore() {
  static bool done;
  if (done) return;
  done = true;
  fixtures::StartCore();
}

// Contents of the deflated member streamed by the read benchmarks.
const std::string &BigData() {
  static const std::string big = [] {
    std::string b;
    // The i / 977 term shifts the pattern by one letter every 977 characters; without it the text
    // would repeat every 26 bytes, as 31 and 26 share no factor. The largest product, about 130
    // million, fits an int.
    for (int i = 0; i < 4 << 20; i++) b += static_cast<char>('a' + (i * 31 + i / 977) % 26);
    return b;
  }();
  return big;
}

// One installation shared by every benchmark of the run.
fixtures::GameTree &Tree() {
  static fixtures::GameTree *tree = [] {
    auto *t = new fixtures::GameTree;
    t->configs();
    for (int i = 0; i < kArchives; i++) {
      // Each archive has its own directory prefix, so no member name occurs in two archives.
      t->pk3(fixtures::Root::Base, "basex3", "pak" + std::to_string(i) + ".pk3",
             fixtures::numberedMembers(kMembers, "dir" + std::to_string(i) + "/file"));
    }
    // Kept in a game directory of its own, so that this member does not enter the count BM_Restart
    // checks.
    t->pk3(fixtures::Root::Base, "stream", "big.pk3", {{"big.bin", BigData(), true}});
    return t;
  }();
  return *tree;
}

// The order matters: the core must run before variables can be set, an earlier benchmark's
// filesystem must be shut down, and the paths must be in place before FS_InitFilesystem uses them.
void StartFilesystem(const char *game) {
  InitCore();
  if (FS_Initialized()) FS_Shutdown();
  Cvar_Set("fs_basepath", Tree().root(fixtures::Root::Base).c_str());
  Cvar_Set("fs_homepath", Tree().root(fixtures::Root::Home).c_str());
  Cvar_Set("fs_basegame", game);
  FS_InitFilesystem();
}

void BM_Restart(benchmark::State &state) {
  StartFilesystem("");
  int feed = 1;
  // The feed rises with each pass, so no two restarts of a run get the same value.
  for (auto _ : state) FS_Restart(feed++);
  int members = 0;
  // Search path entries without an archive add nothing. The check runs after the timing and keeps
  // a restart that loaded too little from passing as a fast one.
  for (searchpath_t *s = fs_searchpaths; s; s = s->next) members += s->archive ? s->archive->numMembers : 0;
  if (members != kArchives * kMembers) state.SkipWithError("the archives were not all loaded");
  state.SetItemsProcessed(state.iterations() * kArchives * kMembers);
}
BENCHMARK(BM_Restart)->Unit(benchmark::kMillisecond);

void BM_MinizipDirectoryWalk(benchmark::State &state) {
  std::vector<std::string> paths;
  for (int i = 0; i < kArchives; i++) {
    paths.push_back(Tree().path(fixtures::Root::Base, "basex3", "pak" + std::to_string(i) + ".pk3"));
  }
  for (auto _ : state) {
    for (const std::string &p : paths) {
      unzFile zip = unzOpen(p.c_str());
      char name[256];
      unz_file_info info;
      for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        // Only the name and the fixed fields are asked for; the null buffers skip the extra field
        // and the comment.
        unzGetCurrentFileInfo(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
        benchmark::DoNotOptimize(unzGetOffset(zip));
      }
      unzClose(zip);
    }
  }
  state.SetItemsProcessed(state.iterations() * kArchives * kMembers);
}
BENCHMARK(BM_MinizipDirectoryWalk)->Unit(benchmark::kMillisecond);

// Little-endian reads byte by byte, so the fields need no alignment: bytes 34 12 (hex) give
// 0x1234.
uint32_t Get16(const unsigned char *p) { return p[0] | p[1] << 8; }
uint32_t Get32(const unsigned char *p) { return Get16(p) | Get16(p + 2) << 16; }

// The least a restart must do per archive: read its central directory in one piece (found
// through the end record at the file's end) and hash every name, lowercased, into buckets.
void BM_BareDirectoryRead(benchmark::State &state) {
  std::vector<std::string> paths;
  for (int i = 0; i < kArchives; i++) {
    paths.push_back(Tree().path(fixtures::Root::Base, "basex3", "pak" + std::to_string(i) + ".pk3"));
  }
  std::vector<unsigned char> dir;
  for (auto _ : state) {
    uint32_t sum = 0;
    int names = 0;
    for (const std::string &p : paths) {
      FILE *f = fopen(p.c_str(), "rb");
      // The end record is 22 bytes when the archive has no comment, so it is exactly the file's
      // tail; with a comment the signature test below would fail.
      unsigned char end[22];
      if (!f || fseek(f, -22, SEEK_END) != 0 || fread(end, 1, sizeof(end), f) != sizeof(end) ||
          Get32(end) != 0x06054b50) {
        state.SkipWithError("no end record");
        break;
      }
      uint32_t bytes = Get32(end + 12), offset = Get32(end + 16);
      // The buffer is shared by all archives and keeps its capacity, so it soon stops allocating.
      dir.resize(bytes);
      fseek(f, offset, SEEK_SET);
      if (fread(dir.data(), 1, bytes, f) != bytes) state.SkipWithError("short directory");
      fclose(f);
      // An entry is 46 fixed bytes followed by name, extra field and comment, whose lengths stand
      // at 28, 30 and 32. A 10-byte name with neither of the others moves on by 56.
      for (uint32_t at = 0; at + 46 <= bytes; names++) {
        const unsigned char *e = &dir[at];
        uint32_t nameLength = Get16(e + 28);
        const char *name = reinterpret_cast<const char *>(e + 46);
        uint32_t hash = 0;
        for (uint32_t i = 0; i < nameLength && name[i] != '.'; i++) {
          uint32_t c = static_cast<unsigned char>(name[i]);
          // The subtraction is unsigned, so one comparison tests both ends of the range: 'B' gives
          // 1 and becomes 'b', while '0' wraps to a huge number and is left alone.
          hash += (c - 'A' < 26 ? c + 32 : c) * (i + 119);
        }
        // The mask picks one of 8192 buckets; summing them gives a result that depends on each
        // name.
        sum += (hash ^ (hash >> 10) ^ (hash >> 20)) & 8191;
        at += 46 + nameLength + Get16(e + 30) + Get16(e + 32);
      }
    }
    benchmark::DoNotOptimize(sum);
    if (names != kArchives * kMembers) state.SkipWithError("the directories were not all read");
  }
  state.SetItemsProcessed(state.iterations() * kArchives * kMembers);
}
BENCHMARK(BM_BareDirectoryRead)->Unit(benchmark::kMillisecond);

void BM_ReadDeflatedMember(benchmark::State &state) {
  StartFilesystem("stream");
  std::vector<char> buffer(state.range(0));
  for (auto _ : state) {
    fileHandle_t f;
    int length = FS_FOpenFileRead("big.bin", &f, true);
    // Both buffer sizes divide the 4 MB member evenly, so this takes 1024 reads of 4096 bytes or
    // 64 of 65536. A negative length skips the loop.
    for (int done = 0; done < length;) done += FS_Read(buffer.data(), static_cast<int>(buffer.size()), f);
    FS_FCloseFile(f);
    state.SetBytesProcessed(state.bytes_processed() + length);
  }
}
BENCHMARK(BM_ReadDeflatedMember)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_RawInflate(benchmark::State &state) {
  std::string raw = fixtures::deflateFixed(BigData());  // the stream the archive holds
  std::vector<unsigned char> out(state.range(0));
  for (auto _ : state) {
    z_stream z{};
    // Negative window bits select raw deflate, without zlib's header and trailer, which is how zip
    // archives store members.
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef *>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    size_t total = 0;
    uLong crc = crc32(0, nullptr, 0);
    int r;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      r = inflate(&z, Z_NO_FLUSH);
      // Only the bytes this call produced are summed, since the last call may leave the buffer
      // partly filled.
      crc = crc32(crc, out.data(), static_cast<uInt>(out.size() - z.avail_out));  // as the reader checks it
      total += out.size() - z.avail_out;
    } while (r == Z_OK);
    inflateEnd(&z);
    benchmark::DoNotOptimize(crc);
    state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(total));
  }
}
BENCHMARK(BM_RawInflate)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
