// Leaky buckets that limit connectionless requests per address and replies in total: a fixed
// table of address buckets in hash chains, reclaimed lazily when a search passes an idle one.
#include <cstdint>
#include <cstring>

#include "core/platform/sys.h"
#include "server/server_local.h"

static leakyBucket_t buckets[MAX_BUCKETS];
static leakyBucket_t *bucketHashes[MAX_HASHES];
leakyBucket_t outboundLeakyBucket;
leakyBucket_t rconRefusedBucket;

// After a search found every bucket taken and none idle: no bucket can turn idle (for the same
// idle span) before fullUntil, since a bucket's lastTime never moves back. New addresses are
// refused at once until then instead of scanning the whole table for every spoofed packet.
static struct {
  bool full;
  int64_t idle;    // the idle span the search used
  int checkedAt;   // when it ran (a clock that went back searches again)
  int fullUntil;
} tableState;

void SVC_ClearRateLimits(void) {
  memset(buckets, 0, sizeof(buckets));
  memset(bucketHashes, 0, sizeof(bucketHashes));
  memset(&outboundLeakyBucket, 0, sizeof(outboundLeakyBucket));
  memset(&rconRefusedBucket, 0, sizeof(rconRefusedBucket));
  tableState = {};
}

static const byte *SVC_AddressBytes(const netadr_t &a, int *size) {
  if (a.type == ADDR_IP) {
    *size = 4;
    return a.ip;
  }
  if (a.type == ADDR_IP6) {
    *size = 16;
    return a.ip6;
  }
  *size = 0;
  return nullptr;
}

static int SVC_HashForAddress(const netadr_t &a) {
  int size;
  const byte *ip = SVC_AddressBytes(a, &size);
  unsigned hash = 0;
  for (int i = 0; i < size; i++) hash += static_cast<unsigned>(ip[i]) * (i + 119);
  hash = hash ^ (hash >> 10);
  return static_cast<int>(hash & (MAX_HASHES - 1));
}

static void SVC_Unlink(leakyBucket_t *b) {
  if (b->prev) b->prev->next = b->next;
  else bucketHashes[b->hash] = b->next;
  if (b->next) b->next->prev = b->prev;
  memset(b, 0, sizeof(*b));
}

static leakyBucket_t *SVC_BucketForAddress(const netadr_t &address, int burst, int period) {
  int size;
  const byte *ip = SVC_AddressBytes(address, &size);
  const int hash = SVC_HashForAddress(address);
  if (ip) {
    for (leakyBucket_t *b = bucketHashes[hash]; b; b = b->next) {
      if (b->type == address.type && memcmp(b->ipv, ip, size) == 0) return b;
    }
  }
  const int now = Sys_Milliseconds();
  const int64_t idle = static_cast<int64_t>(burst) * period;
  if (tableState.full && tableState.idle == idle && Com_TimeDiff(now, tableState.checkedAt) >= 0 &&
      Com_TimeDiff(tableState.fullUntil, now) > 0) {
    return nullptr;
  }
  int64_t soonest = INT64_MAX;  // least time until a taken bucket turns idle
  for (leakyBucket_t &b : buckets) {
    const int age = Com_TimeDiff(now, b.lastTime);
    if (b.type != ADDR_BAD && b.lastTime > 0 && (age > idle || age < 0)) SVC_Unlink(&b);
    if (b.type != ADDR_BAD) {
      if (b.lastTime > 0 && idle + 1 - age < soonest) soonest = idle + 1 - age;
      continue;
    }
    tableState.full = false;
    b.type = address.type;
    if (ip) memcpy(b.ipv, ip, size);
    b.lastTime = now;
    b.burst = 0;
    b.hash = hash;
    b.prev = nullptr;
    b.next = bucketHashes[hash];
    if (b.next) b.next->prev = &b;
    bucketHashes[hash] = &b;
    return &b;
  }
  tableState.full = true;
  tableState.idle = idle;
  tableState.checkedAt = now;
  // Buckets whose lastTime is not positive are never reclaimed: with only those, the table
  // stays full for good, which a search every 2^30 ms still notices.
  tableState.fullUntil = now + static_cast<int>(soonest < (1 << 30) ? soonest : (1 << 30));
  return nullptr;
}

bool SVC_RateLimit(leakyBucket_t *bucket, int burst, int period) {
  if (!bucket || period <= 0) return true;
  const int now = Sys_Milliseconds();
  const int interval = Com_TimeDiff(now, bucket->lastTime);
  const int expired = interval / period;
  if (expired > bucket->burst || interval < 0) {
    bucket->burst = 0;
    bucket->lastTime = now;
  } else {
    bucket->burst = static_cast<signed char>(bucket->burst - expired);
    bucket->lastTime = now - interval % period;
  }
  if (bucket->burst < burst) {
    bucket->burst++;
    return false;
  }
  return true;
}

bool SVC_RateLimitAddress(netadr_t from, int burst, int period) {
  return SVC_RateLimit(SVC_BucketForAddress(from, burst, period), burst, period);
}

bool SVC_RateLimitReply(netadr_t from, const char *name) {
  if (SVC_RateLimitAddress(from, 10, 1000)) {
    Com_DPrintf("%s: rate limit from %s exceeded, dropping request\n", name, NET_AdrToString(from));
    return true;
  }
  if (SVC_RateLimit(&outboundLeakyBucket, 10, 100)) {
    Com_DPrintf("%s: rate limit exceeded, dropping request\n", name);
    return true;
  }
  return false;
}
