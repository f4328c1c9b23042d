// Message coding speed: bit-mode and raw writing and reading of 64 B, 1400 B and 16 KB payloads
// against memcpy of the same size and against zlib's raw inflate of the same payload coded
// Huffman-only, and delta coding of a whole snapshot.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <zlib.h>

#include "net/msg.h"

namespace {

constexpr int kEntities = 256;

// Payload bytes shaped like game traffic: mostly small values, many zeros.
std::vector<byte> payload(int size) {
  std::mt19937 rng(1);
  std::geometric_distribution<int> small(0.08);
  std::vector<byte> bytes(size);
  for (byte &b : bytes) b = static_cast<byte>(small(rng));
  return bytes;
}

// Every message benchmark counts the payload bytes it moves (never the coded size), so the
// figures compare with memcpy of the same amount. Sizes: a small packet, a full datagram, the
// largest message.
void sizes(benchmark::internal::Benchmark *b) { b->Arg(64)->Arg(1400)->Arg(16384); }

// The coded form of game-like bytes is shorter than the payload; rare bytes cost up to two
// bytes each, so the area has room for twice the payload.
struct Area {
  explicit Area(int size) : bytes(payload(size)), area(2 * size + 16) {}
  std::vector<byte> bytes;
  std::vector<byte> area;
};

void BM_Memcpy(benchmark::State &state) {
  const int size = static_cast<int>(state.range(0));
  std::vector<byte> bytes = payload(size);
  std::vector<byte> area(size);
  for (auto _ : state) {
    memcpy(area.data(), bytes.data(), size);
    benchmark::DoNotOptimize(area.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_Memcpy)->Apply(sizes);

// Bit-mode writing of the payload: one MSG_WriteByte per byte, or one MSG_WriteData.
void bitWrite(benchmark::State &state, bool byteByByte) {
  const int size = static_cast<int>(state.range(0));
  Area a(size);
  msg_t msg;
  MSG_Init(&msg, a.area.data(), static_cast<int>(a.area.size()));
  for (auto _ : state) {
    MSG_Clear(&msg);
    if (byteByByte) {
      for (int i = 0; i < size; i++) MSG_WriteByte(&msg, a.bytes[i]);
    } else {
      MSG_WriteData(&msg, a.bytes.data(), size);
    }
    benchmark::DoNotOptimize(a.area.data());
    benchmark::ClobberMemory();
  }
  if (msg.overflowed) state.SkipWithError("overflowed");
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["coded"] = msg.cursize;
}

// Bit-mode reading of the payload: one MSG_ReadByte per byte, or one MSG_ReadData.
void bitRead(benchmark::State &state, bool byteByByte) {
  const int size = static_cast<int>(state.range(0));
  Area a(size);
  msg_t msg;
  MSG_Init(&msg, a.area.data(), static_cast<int>(a.area.size()));
  MSG_WriteData(&msg, a.bytes.data(), size);
  std::vector<byte> out(size);
  for (auto _ : state) {
    MSG_BeginReading(&msg);
    if (byteByByte) {
      for (int i = 0; i < size; i++) out[i] = static_cast<byte>(MSG_ReadByte(&msg));
    } else {
      MSG_ReadData(&msg, out.data(), size);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (out != a.bytes) state.SkipWithError("read back differs");
  state.SetBytesProcessed(state.iterations() * size);
}

void BM_BitWriteBytes(benchmark::State &state) { bitWrite(state, true); }
void BM_BitWriteData(benchmark::State &state) { bitWrite(state, false); }
void BM_BitReadBytes(benchmark::State &state) { bitRead(state, true); }
void BM_BitReadData(benchmark::State &state) { bitRead(state, false); }
BENCHMARK(BM_BitWriteBytes)->Apply(sizes);
BENCHMARK(BM_BitWriteData)->Apply(sizes);
BENCHMARK(BM_BitReadBytes)->Apply(sizes);
BENCHMARK(BM_BitReadData)->Apply(sizes);

// The reference for span reads: zlib's raw inflate (no header, no check) of the same payload,
// deflated Huffman-only (one dynamic block of literal codes, no matches), into a buffer of the
// payload's size.
void BM_ZlibHuffmanInflate(benchmark::State &state) {
  const int size = static_cast<int>(state.range(0));
  std::vector<byte> bytes = payload(size);
  std::vector<byte> coded(compressBound(size) + 64);
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_HUFFMAN_ONLY);
  z.next_in = bytes.data();
  z.avail_in = static_cast<uInt>(size);
  z.next_out = coded.data();
  z.avail_out = static_cast<uInt>(coded.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate failed");
  coded.resize(z.total_out);
  deflateEnd(&z);
  std::vector<byte> out(size);
  z_stream in{};
  inflateInit2(&in, -MAX_WBITS);
  for (auto _ : state) {
    inflateReset(&in);
    in.next_in = coded.data();
    in.avail_in = static_cast<uInt>(coded.size());
    in.next_out = out.data();
    in.avail_out = static_cast<uInt>(size);
    if (inflate(&in, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  inflateEnd(&in);
  if (out != bytes) state.SkipWithError("inflated bytes differ");
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["coded"] = static_cast<double>(coded.size());
}
BENCHMARK(BM_ZlibHuffmanInflate)->Apply(sizes);

// Raw mode (connectionless packets, channel headers): whole spans.
void BM_RawWriteReadData(benchmark::State &state) {
  const int size = static_cast<int>(state.range(0));
  Area a(size);
  std::vector<byte> out(size);
  msg_t msg;
  MSG_InitOOB(&msg, a.area.data(), static_cast<int>(a.area.size()));
  for (auto _ : state) {
    MSG_Clear(&msg);
    MSG_WriteData(&msg, a.bytes.data(), size);
    MSG_BeginReadingOOB(&msg);
    MSG_ReadData(&msg, out.data(), size);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_RawWriteReadData)->Apply(sizes);

struct Snapshot {
  std::vector<entityState_t> from, to;
  playerState_t psFrom, psTo;
};

// Entities that moved a little since the last frame, as in a busy game.
Snapshot snapshot() {
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> pos(-2000.0f, 2000.0f);
  Snapshot s;
  s.from.resize(kEntities);
  s.to.resize(kEntities);
  for (int i = 0; i < kEntities; i++) {
    entityState_t &f = s.from[i];
    f = {};
    f.number = i;
    f.eType = static_cast<int>(rng() % 10);
    f.pos.trType = 1;
    f.pos.trTime = 1000;
    for (int k = 0; k < 3; k++) f.pos.trBase[k] = pos(rng);
    f.modelindex = static_cast<int>(rng() % 200);
    entityState_t &t = s.to[i];
    t = f;
    t.pos.trTime = 1050;
    t.pos.trBase[0] += 3.5f;
    t.pos.trBase[1] = static_cast<float>(static_cast<int>(t.pos.trBase[1]));
    if (i % 4 == 0) t.pos.trDelta[2] = -96.0f;
    if (i % 16 == 0) t.event = 5;
  }
  s.psFrom = {};
  s.psFrom.origin[0] = 100.0f;
  s.psTo = s.psFrom;
  s.psTo.commandTime = 1050;
  s.psTo.origin[0] = 104.25f;
  s.psTo.velocity[1] = 320.0f;
  s.psTo.viewangles[1] = 91.40625f;
  s.psTo.stats[0] = 95;
  s.psTo.ammo[2] = 17;
  return s;
}

void encodeSnapshot(msg_t *msg, const Snapshot &s) {
  MSG_WriteDeltaPlayerstate(msg, &s.psFrom, &s.psTo);
  for (int i = 0; i < kEntities; i++) MSG_WriteDeltaEntity(msg, &s.from[i], &s.to[i], false);
  MSG_WriteBits(msg, ENTNUM_NONE, ENTNUM_BITS);
}

void BM_DeltaEncodeSnapshot(benchmark::State &state) {
  Snapshot s = snapshot();
  std::vector<byte> area(65536);
  msg_t msg;
  MSG_Init(&msg, area.data(), static_cast<int>(area.size()));
  for (auto _ : state) {
    MSG_Clear(&msg);
    encodeSnapshot(&msg, s);
    benchmark::DoNotOptimize(area.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes"] = msg.cursize;
}
BENCHMARK(BM_DeltaEncodeSnapshot);

void BM_DeltaDecodeSnapshot(benchmark::State &state) {
  Snapshot s = snapshot();
  std::vector<byte> area(65536);
  msg_t msg;
  MSG_Init(&msg, area.data(), static_cast<int>(area.size()));
  encodeSnapshot(&msg, s);
  std::vector<entityState_t> out(kEntities);
  playerState_t ps;
  for (auto _ : state) {
    MSG_BeginReading(&msg);
    MSG_ReadDeltaPlayerstate(&msg, &s.psFrom, &ps);
    for (;;) {
      int number = MSG_ReadBits(&msg, ENTNUM_BITS);
      if (number == ENTNUM_NONE) break;
      MSG_ReadDeltaEntity(&msg, &s.from[number], &out[number], number);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeltaDecodeSnapshot);

// A whole snapshot message as the server sends one: the player state and 64 entity deltas,
// MB/s of message bytes (coded size).
constexpr int kMessageEntities = 64;

void writeSnapshotMessage(msg_t *msg, const Snapshot &s) {
  MSG_WriteDeltaPlayerstate(msg, &s.psFrom, &s.psTo);
  for (int i = 0; i < kMessageEntities; i++) MSG_WriteDeltaEntity(msg, &s.from[i], &s.to[i], false);
  MSG_WriteBits(msg, ENTNUM_NONE, ENTNUM_BITS);
}

void BM_SnapshotMessageWrite(benchmark::State &state) {
  Snapshot s = snapshot();
  std::vector<byte> area(16384);
  msg_t msg;
  MSG_Init(&msg, area.data(), static_cast<int>(area.size()));
  for (auto _ : state) {
    MSG_Clear(&msg);
    writeSnapshotMessage(&msg, s);
    benchmark::DoNotOptimize(area.data());
    benchmark::ClobberMemory();
  }
  if (msg.overflowed) state.SkipWithError("overflowed");
  state.SetBytesProcessed(state.iterations() * msg.cursize);
  state.counters["bytes"] = msg.cursize;
}
BENCHMARK(BM_SnapshotMessageWrite);

void BM_SnapshotMessageRead(benchmark::State &state) {
  Snapshot s = snapshot();
  std::vector<byte> area(16384);
  msg_t msg;
  MSG_Init(&msg, area.data(), static_cast<int>(area.size()));
  writeSnapshotMessage(&msg, s);
  std::vector<entityState_t> out(kEntities);
  playerState_t ps;
  int read = 0;
  for (auto _ : state) {
    MSG_BeginReading(&msg);
    MSG_ReadDeltaPlayerstate(&msg, &s.psFrom, &ps);
    read = 0;
    for (;;) {
      int number = MSG_ReadBits(&msg, ENTNUM_BITS);
      if (number == ENTNUM_NONE || number < 0 || number >= kEntities) break;
      MSG_ReadDeltaEntity(&msg, &s.from[number], &out[number], number);
      read++;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(ps);
    benchmark::ClobberMemory();
  }
  if (read != kMessageEntities || memcmp(&out[7], &s.to[7], sizeof(entityState_t)) != 0) {
    state.SkipWithError("read back differs");
  }
  state.SetBytesProcessed(state.iterations() * msg.cursize);
}
BENCHMARK(BM_SnapshotMessageRead);

}  // namespace
