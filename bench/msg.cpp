// Message coding speed: bit-mode writing and reading of full-size packets against memcpy, and
// delta coding of a whole snapshot.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "net/msg.h"

namespace {

constexpr int kPacketBytes = 1400;
constexpr int kEntities = 256;

// Payload bytes shaped like game traffic: mostly small values, many zeros.
std::vector<byte> payload() {
  std::mt19937 rng(1);
  std::geometric_distribution<int> small(0.08);
  std::vector<byte> bytes(kPacketBytes);
  for (byte &b : bytes) b = static_cast<byte>(small(rng));
  return bytes;
}

// Writes payload bytes until the message holds a full packet; returns how many were written.
int fillPacket(msg_t *msg, const std::vector<byte> &bytes) {
  int n = 0;
  while (msg->cursize < kPacketBytes - 2 && n < static_cast<int>(bytes.size())) MSG_WriteByte(msg, bytes[n++]);
  return n;
}

void BM_BitWrite(benchmark::State &state) {
  std::vector<byte> bytes = payload();
  std::vector<byte> area(kPacketBytes * 2);
  msg_t msg;
  MSG_Init(&msg, area.data(), static_cast<int>(area.size()));
  for (auto _ : state) {
    MSG_Clear(&msg);
    fillPacket(&msg, bytes);
    benchmark::DoNotOptimize(area.data());
  }
  state.SetBytesProcessed(state.iterations() * msg.cursize);
}
BENCHMARK(BM_BitWrite);

void BM_BitRead(benchmark::State &state) {
  std::vector<byte> bytes = payload();
  std::vector<byte> area(kPacketBytes * 2);
  msg_t msg;
  MSG_Init(&msg, area.data(), static_cast<int>(area.size()));
  int n = fillPacket(&msg, bytes);
  int sum = 0;
  for (auto _ : state) {
    MSG_BeginReading(&msg);
    for (int i = 0; i < n; i++) sum += MSG_ReadByte(&msg);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * msg.cursize);
}
BENCHMARK(BM_BitRead);

void BM_Memcpy(benchmark::State &state) {
  std::vector<byte> bytes = payload();
  std::vector<byte> area(kPacketBytes);
  for (auto _ : state) {
    memcpy(area.data(), bytes.data(), kPacketBytes);
    benchmark::DoNotOptimize(area.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kPacketBytes);
}
BENCHMARK(BM_Memcpy);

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

}  // namespace
