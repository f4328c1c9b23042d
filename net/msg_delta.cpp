// Delta coding of user commands, entity states and player states against an older copy that
// the receiver already holds.
#include <array>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/common.h"
#include "net/msg_local.h"

#define NETF(x) #x, static_cast<int>(offsetof(entityState_t, x))

// Wire order: the most often changed fields first, so a change count cuts the unchanged tail.
const netField_t entityStateFields[51] = {
    {NETF(pos.trTime), 32},        {NETF(pos.trBase[0]), 0},     {NETF(pos.trBase[1]), 0},
    {NETF(pos.trDelta[0]), 0},     {NETF(pos.trDelta[1]), 0},    {NETF(pos.trBase[2]), 0},
    {NETF(apos.trBase[1]), 0},     {NETF(pos.trDelta[2]), 0},    {NETF(apos.trBase[0]), 0},
    {NETF(event), 10},             {NETF(angles2[1]), 0},        {NETF(eType), 8},
    {NETF(torsoAnim), 8},          {NETF(eventParm), 8},         {NETF(legsAnim), 8},
    {NETF(groundEntityNum), ENTNUM_BITS}, {NETF(pos.trType), 8}, {NETF(eFlags), 19},
    {NETF(otherEntityNum), ENTNUM_BITS},  {NETF(weapon), 8},     {NETF(clientNum), 8},
    {NETF(angles[1]), 0},          {NETF(pos.trDuration), 32},   {NETF(apos.trType), 8},
    {NETF(origin[0]), 0},          {NETF(origin[1]), 0},         {NETF(origin[2]), 0},
    {NETF(solid), 24},             {NETF(powerups), MAX_POWERUPS}, {NETF(modelindex), 8},
    {NETF(otherEntityNum2), ENTNUM_BITS}, {NETF(loopSound), 8},  {NETF(generic1), 8},
    {NETF(origin2[2]), 0},         {NETF(origin2[0]), 0},        {NETF(origin2[1]), 0},
    {NETF(modelindex2), 8},        {NETF(angles[0]), 0},         {NETF(time), 32},
    {NETF(apos.trTime), 32},       {NETF(apos.trDuration), 32},  {NETF(apos.trBase[2]), 0},
    {NETF(apos.trDelta[0]), 0},    {NETF(apos.trDelta[1]), 0},   {NETF(apos.trDelta[2]), 0},
    {NETF(time2), 32},             {NETF(angles[2]), 0},         {NETF(angles2[0]), 0},
    {NETF(angles2[2]), 0},         {NETF(constantLight), 32},    {NETF(frame), 16},
};
#undef NETF
constexpr int kEntityFields = sizeof(entityStateFields) / sizeof(entityStateFields[0]);
static_assert(kEntityFields == 51);

#define PSF(x) #x, static_cast<int>(offsetof(playerState_t, x))

const netField_t playerStateFields[48] = {
    {PSF(commandTime), 32},      {PSF(origin[0]), 0},         {PSF(origin[1]), 0},
    {PSF(bobCycle), 8},          {PSF(velocity[0]), 0},       {PSF(velocity[1]), 0},
    {PSF(viewangles[1]), 0},     {PSF(viewangles[0]), 0},     {PSF(weaponTime), -16},
    {PSF(origin[2]), 0},         {PSF(velocity[2]), 0},       {PSF(legsTimer), 8},
    {PSF(pm_time), -16},         {PSF(eventSequence), 16},    {PSF(torsoAnim), 8},
    {PSF(movementDir), 4},       {PSF(events[0]), 8},         {PSF(legsAnim), 8},
    {PSF(events[1]), 8},         {PSF(pm_flags), 16},         {PSF(groundEntityNum), ENTNUM_BITS},
    {PSF(weaponstate), 4},       {PSF(eFlags), 16},           {PSF(externalEvent), 10},
    {PSF(gravity), 16},          {PSF(speed), 16},            {PSF(delta_angles[1]), 16},
    {PSF(externalEventParm), 8}, {PSF(viewheight), -8},       {PSF(damageEvent), 8},
    {PSF(damageYaw), 8},         {PSF(damagePitch), 8},       {PSF(damageCount), 8},
    {PSF(generic1), 8},          {PSF(pm_type), 8},           {PSF(delta_angles[0]), 16},
    {PSF(delta_angles[2]), 16},  {PSF(torsoTimer), 12},       {PSF(eventParms[0]), 8},
    {PSF(eventParms[1]), 8},     {PSF(clientNum), 8},         {PSF(weapon), 5},
    {PSF(viewangles[2]), 0},     {PSF(grapplePoint[0]), 0},   {PSF(grapplePoint[1]), 0},
    {PSF(grapplePoint[2]), 0},   {PSF(jumppad_ent), 10},      {PSF(loopSound), 16},
};
#undef PSF
constexpr int kPlayerFields = sizeof(playerStateFields) / sizeof(playerStateFields[0]);
static_assert(kPlayerFields == 48);

namespace {

int pcount[256];  // change counters reported by "changeVectors"

// An integral float in -4096..4095 travels in 13 bits.
constexpr int kFloatIntBits = 13;
constexpr int kFloatIntBias = 1 << (kFloatIntBits - 1);

// The record word of a field; records are reached through their bytes so that floats and
// ints share one path.
int32_t word(const void *record, const netField_t &f) {
  int32_t w;
  memcpy(&w, static_cast<const byte *>(record) + f.offset, 4);
  return w;
}

void setWord(void *record, const netField_t &f, int32_t w) {
  memcpy(static_cast<byte *>(record) + f.offset, &w, 4);
}

float asFloat(int32_t w) {
  float f;
  memcpy(&f, &w, 4);
  return f;
}

int32_t asWord(float f) {
  int32_t w;
  memcpy(&w, &f, 4);
  return w;
}

// Range-checked before converting: NaN and huge values never reach the int conversion.
bool integralFloat(float f, int *t) {
  if (!(f >= -kFloatIntBias && f <= kFloatIntBias - 1)) return false;
  int i = static_cast<int>(f);
  if (static_cast<float>(i) != f) return false;
  *t = i;
  return true;
}

void writeFloat(msg_t *msg, float f) {
  int t;
  if (integralFloat(f, &t)) {
    MSG_WriteBits(msg, 0, 1);
    MSG_WriteBits(msg, t + kFloatIntBias, kFloatIntBits);
  } else {
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, asWord(f), 32);
  }
}

// Writes the first lc fields of to against from. Entities put a zero flag before every
// changed value; player states do not.
void writeFields(msg_t *msg, const void *from, const void *to, const netField_t *fields, int lc, bool zeroFlag) {
  for (int i = 0; i < lc; i++) {
    const netField_t &f = fields[i];
    int32_t w = word(to, f);
    if (word(from, f) == w) {
      MSG_WriteBits(msg, 0, 1);
      continue;
    }
    MSG_WriteBits(msg, 1, 1);
    bool isZero = f.bits == 0 ? asFloat(w) == 0.0f : w == 0;  // -0.0 is zero as well
    if (zeroFlag) {
      MSG_WriteBits(msg, isZero ? 0 : 1, 1);
      if (isZero) continue;
    }
    if (f.bits == 0) {
      writeFloat(msg, asFloat(w));
    } else {
      MSG_WriteBits(msg, w, f.bits);
    }
  }
}

// The trace variable's value. It may change between any two calls, and appear or go with the
// client; the lookup by name is redone only when the variable table changed.
int showNet() {
  static cvarRef_t var = {"cl_shownet"};
  return Cvar_KeptInteger(&var);
}

// Reads a float field after its changed bit (and, for entities, its zero flag).
// In line, so that the reader stays in registers.
inline __attribute__((always_inline)) int32_t readFloat(msgBitReader_t *r, const netField_t &f, bool print) {
  if (MSG_ReaderBits(r, 1) == 0) {
    int t = MSG_ReaderBits(r, kFloatIntBits) - kFloatIntBias;
    if (print) Com_Printf("%s:%i ", f.name, t);
    return asWord(static_cast<float>(t));
  }
  int32_t w = MSG_ReaderBits(r, 32);
  if (print) Com_Printf("%s:%f ", f.name, asFloat(w));
  return w;
}

// The bits a changed field takes at most when the table holds its codes: changed and zero
// flags, the float's form flag, and a value of 32 bits (4 codes) or of 31 (7 raw bits, 3 codes).
constexpr int kLongestFieldBits =
    3 + (4 * kMsgLookupBits > 7 + 3 * kMsgLookupBits ? 4 * kMsgLookupBits : 7 + 3 * kMsgLookupBits);

// One field, its changed flag first, through the reader's general steps.
inline void readFieldBits(msgBitReader_t *r, byte *record, const netField_t &f, bool zeroFlag, bool print) {
  if (!MSG_ReaderBits(r, 1)) return;  // unchanged
  if (zeroFlag && MSG_ReaderBits(r, 1) == 0) {
    setWord(record, f, 0);  // 0, or 0.0 for a float
    return;
  }
  if (f.bits == 0) {
    setWord(record, f, readFloat(r, f, print));
  } else {
    int32_t v = MSG_ReaderBits(r, f.bits);
    setWord(record, f, v);
    if (print) Com_Printf("%s:%i ", f.name, v);
  }
}

// The other widths, out of line so that the record loop keeps its registers.
struct windowValue_t {
  int32_t value;
  uint32_t used;
  bool whole;
};
__attribute__((noinline)) windowValue_t windowValueAnyWidth(uint64_t window, int bits) {
  windowValue_t v;
  v.whole = MSG_WindowValue(window, bits, &v.value, &v.used);
  return v;
}

// MSG_WindowValue with the usual widths as constants: a branch on the width (which repeats from
// record to record) instead of values that wait for the field table, and the lookups unrolled.
inline __attribute__((always_inline)) bool windowValueOfWidth(uint64_t window, int bits, int32_t *value, uint32_t *used) {
  switch (bits) {
    case 32:
      return MSG_WindowValue(window, 32, value, used);
    case kFloatIntBits:
      return MSG_WindowValue(window, kFloatIntBits, value, used);
    case 8:
      return MSG_WindowValue(window, 8, value, used);
    case ENTNUM_BITS:
      return MSG_WindowValue(window, ENTNUM_BITS, value, used);
    case 16:
      return MSG_WindowValue(window, 16, value, used);
    default: {
      const windowValue_t v = windowValueAnyWidth(window, bits);
      *value = v.value;
      *used = v.used;
      return v.whole;
    }
  }
}

// A buffer at the reader's position, its last load 8 bytes before the message's end; false
// when that end is too near.
inline bool bufferBegin(const msgBitReader_t *r, msgBitBuffer_t *b) {
  const msg_t *msg = r->msg;
  const int64_t size = msg->cursize < msg->maxsize ? msg->cursize : msg->maxsize;
  if (r->pos >= r->fastEnd) return false;  // also every size below 8 bytes
  MSG_BufferStart(b, msg->data, msg->data + size - 8, r->pos);
  return true;
}

// The buffer that the last entity read kept, moved past the entity number read since, when the
// reader stands there and the message's bytes are still its bits.
inline bool bufferResume(const msgBitReader_t *r, msgBitBuffer_t *b) {
  const msgBufferedEnd_t &k = msgBufferedEnd;
  const msg_t *msg = r->msg;
  if (k.msg != msg || k.data != msg->data || r->pos != k.pos + k.numberUsed || r->pos >= r->fastEnd) return false;
  const uint32_t left = k.left - k.numberUsed;
  const uint64_t buf = k.buf >> k.numberUsed;
  if (!MSG_BitsAre(msg->data, r->pos, buf, k.mask >> k.numberUsed)) return false;
  const int64_t size = msg->cursize < msg->maxsize ? msg->cursize : msg->maxsize;
  b->data = msg->data;
  b->last = msg->data + size - 8;
  b->next = k.next;  // (r->pos + left) / 8 bytes on, without waiting for the message's position
  b->buf = buf;
  b->left = left;
  return MSG_BufferFill(b);  // the caller counts on a full buffer, as a new one is
}

// Fields i.. of a record from the buffer, a run of unchanged flags at once; a value whose codes
// the table lacks goes through the reader's general path. Returns the index reached, with the
// reader at that field (brought up to date when the buffer stopped before lc).
// *end: the buffer where it stopped, when it did not leave it for the general path (untouched
// otherwise).
template <bool kZeroFlag>
inline __attribute__((always_inline)) int readFieldsBuffered(msgBitReader_t *r, msgBitBuffer_t b, byte *record, const netField_t *fields, int i, int lc, msgBitBuffer_t *end = nullptr) {
  static_assert(kLongestFieldBits <= 56, "a field fits the buffer after a load");
  while (i < lc) {
    if (b.left < static_cast<uint32_t>(kLongestFieldBits) && !MSG_BufferFill(&b)) break;
    // Unchanged fields are 0 flags: the whole run at once. A changed field right after the
    // last one skips the count, so that its bits wait for no count and shift.
    if (!(b.buf & 1)) {
      const uint32_t zeros = static_cast<uint32_t>(__builtin_ctzll(b.buf | uint64_t{1} << b.left));
      if (zeros >= static_cast<uint32_t>(lc - i)) {
        MSG_BufferConsume(&b, static_cast<uint32_t>(lc - i));
        i = lc;
        break;
      }
      MSG_BufferConsume(&b, zeros);
      i += static_cast<int>(zeros);
      if (b.left < static_cast<uint32_t>(kLongestFieldBits)) continue;
    }
    const netField_t &f = fields[i++];  // its changed flag is bit 0
    uint32_t prefix = 1;
    if (kZeroFlag) {
      if (!(b.buf & 2)) {
        setWord(record, f, 0);  // 0, or 0.0 for a float
        MSG_BufferConsume(&b, 2);
        continue;
      }
      prefix = 2;
    }
    int bits = f.bits;
    const bool isFloat = bits == 0;
    int32_t value;
    uint32_t used;
    bool whole;
    if (!isFloat) {
      whole = windowValueOfWidth(b.buf >> prefix, bits, &value, &used);
    } else if ((b.buf >> prefix) & 1) {  // a branch, so that the float's width is a constant
      bits = 32;
      whole = MSG_WindowValue(b.buf >> ++prefix, 32, &value, &used);
    } else {
      bits = kFloatIntBits;
      whole = MSG_WindowValue(b.buf >> ++prefix, kFloatIntBits, &value, &used);
    }
    if (whole) {
      MSG_BufferConsume(&b, prefix + used);
    } else {
      r->pos = MSG_BufferPosition(b) + prefix;
      r->dirty = true;
      value = MSG_ReaderSlow(r, bits);
    }
    if (isFloat && bits == kFloatIntBits) value = asWord(static_cast<float>(value - kFloatIntBias));
    setWord(record, f, value);
    if (!whole && !bufferBegin(r, &b)) return i;
  }
  r->pos = MSG_BufferPosition(b);
  r->dirty = true;
  if (end) *end = b;
  return i;
}

// The first lc fields of a record, from the reader's position. Entities put a zero flag before
// every changed value; player states do not.
template <bool kZeroFlag>
void readFields(msgBitReader_t *r, byte *record, const netField_t *fields, int i, int lc, bool print) {
  while (i < lc) {
    msgBitBuffer_t b;
    if (!print && bufferBegin(r, &b)) i = readFieldsBuffered<kZeroFlag>(r, b, record, fields, i, lc);
    if (i < lc) readFieldBits(r, record, fields[i++], kZeroFlag, print);
  }
}

// Entity states in a bit run: fields compared word by word over the whole record, and each
// changed field's flags merged with the low bits of its value.
constexpr int kEntityWords = sizeof(entityState_t) / 4;
static_assert(kEntityWords <= 64 && kEntityFields <= 64, "change masks are 64 bits");

// For each group of four record words and each pattern of equal words in it, the fields that
// changed (the entity number, word 0, is sent apart): a mask from 13 loads, without a branch.
static_assert(kEntityWords % 4 == 0);
using fieldsOfWords_t = std::array<std::array<uint64_t, 16>, kEntityWords / 4>;
const fieldsOfWords_t kFieldsOfWords = [] {
  std::array<int, kEntityWords> fieldOfWord{};
  fieldOfWord.fill(-1);
  for (int i = 0; i < kEntityFields; i++) fieldOfWord[entityStateFields[i].offset / 4] = i;
  fieldsOfWords_t table{};
  for (int group = 0; group < kEntityWords / 4; group++) {
    for (int same = 0; same < 16; same++) {
      for (int k = 0; k < 4; k++) {
        const int f = fieldOfWord[group * 4 + k];
        if (!(same >> k & 1) && f >= 0) table[group][same] |= uint64_t{1} << f;
      }
    }
  }
  return table;
}();

// Bit i set when field i differs.
uint64_t changedEntityFields(const entityState_t *from, const entityState_t *to) {
  uint64_t fields = 0;
#if defined(__SSE2__)
  const auto *a = reinterpret_cast<const byte *>(from);
  const auto *b = reinterpret_cast<const byte *>(to);
#pragma GCC unroll 13
  for (int group = 0; group < kEntityWords / 4; group++) {
    const __m128i same = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 16 * group)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 16 * group)));
    fields |= kFieldsOfWords[group][_mm_movemask_ps(_mm_castsi128_ps(same))];
  }
#else
  uint32_t a[kEntityWords], b[kEntityWords];
  memcpy(a, from, sizeof(a));
  memcpy(b, to, sizeof(b));
  for (int group = 0; group < kEntityWords / 4; group++) {
    unsigned same = 0;
    for (int k = 0; k < 4; k++) same |= static_cast<unsigned>(a[4 * group + k] == b[4 * group + k]) << k;
    fields |= kFieldsOfWords[group][same];
  }
#endif
  return fields;
}

// The most bits an entity of lc fields takes in a run.
int entityBitsBound(int lc) {
  const int L = msgStaticCode.longestByteCode;
  return 4 + 2 * L + lc * (3 + 7 + 4 * L);
}

// A changed field's flags and value as one code: its changed flag (bit 0), for entities the
// zero flag (1 for a value that is not zero), a float's form, then the value as MSG_WriteBits
// writes it. The usual widths are constants, so that their codes are unrolled.
template <bool kZeroFlag>
inline __attribute__((always_inline)) uint64_t changedFieldCode(int bits, int32_t w, int *len) {
  constexpr int kFlags = kZeroFlag ? 2 : 1;
  constexpr uint32_t kSet = kZeroFlag ? 3 : 1;
  const uint32_t v = static_cast<uint32_t>(w);
  if (bits == 0) {
    int t;
    if (kZeroFlag && (v & 0x7FFFFFFFu) == 0) {  // -0.0 is zero as well
      *len = 2;
      return 1;
    }
    if (integralFloat(asFloat(w), &t)) {
      return MSG_ValueCode(kSet, kFlags + 1, static_cast<uint32_t>(t + kFloatIntBias), kFloatIntBits, len);
    }
    return MSG_ValueCode(kSet | 1u << kFlags, kFlags + 1, v, 32, len);
  }
  if (kZeroFlag && w == 0) {
    *len = 2;
    return 1;
  }
  switch (bits) {
    case 32:
      return MSG_ValueCode(kSet, kFlags, v, 32, len);
    case 8:
      return MSG_ValueCode(kSet, kFlags, v, 8, len);
    case ENTNUM_BITS:
      return MSG_ValueCode(kSet, kFlags, v, ENTNUM_BITS, len);
    case 16:
      return MSG_ValueCode(kSet, kFlags, v, 16, len);
    default:
      return MSG_ValueCode(kSet, kFlags, v, bits, len);
  }
}

// The changed fields, each after the 0 flags of the unchanged ones before it: one put a field.
template <bool kZeroFlag>
inline __attribute__((always_inline)) void runFields(msgBitRun_t *run, const void *to, const netField_t *fields, uint64_t changed) {
  uint32_t next = 0;
  for (uint64_t m = changed; m; m &= m - 1) {
    const uint32_t i = static_cast<uint32_t>(__builtin_ctzll(m));
    const uint32_t zeros = i - next;
    next = i + 1;
    const netField_t &f = fields[i];
    int len;
    const uint64_t c = changedFieldCode<kZeroFlag>(f.bits, word(to, f), &len);
    if (zeros + static_cast<uint32_t>(len) <= 64) {
      MSG_RunPut(run, c << zeros, zeros + static_cast<uint32_t>(len));
    } else {
      MSG_RunPut(run, 0, zeros);
      MSG_RunPut(run, c, static_cast<uint32_t>(len));
    }
  }
}

// number, not removed, changed flag and (when changed) lc; then the first lc fields.
inline __attribute__((always_inline)) void runEntity(msgBitRun_t *run, const entityState_t *to, uint64_t changed, int lc) {
  const uint32_t number = static_cast<uint32_t>(to->number);
  static_assert(ENTNUM_BITS == 10, "2 raw bits and one code");
  uint64_t c = (number & 3) | static_cast<uint64_t>(msgStaticCode.code[number >> 2]) << 2;
  uint32_t len = 2 + msgStaticCode.length[number >> 2];
  c |= static_cast<uint64_t>(lc ? 2 : 0) << len;  // 0: not removed; then 1 when changed
  len += 2;
  if (lc) {
    c |= static_cast<uint64_t>(msgStaticCode.code[lc]) << len;
    len += msgStaticCode.length[lc];
  }
  MSG_RunPut(run, c, len);
  runFields<true>(run, to, entityStateFields, changed);
}

uint32_t widthMask(int bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

const entityState_t kNullEntity = {};
const playerState_t kNullPlayer = {};

}  // namespace

// =============================================================================================
// Keys and user commands

int MSG_HashKey(const char *string, int maxlen) {
  uint32_t hash = 0;
  for (int i = 0; i < maxlen && string[i] != 0; i++) {
    unsigned char c = static_cast<unsigned char>(string[i]);
    if (c > 127 || c == '%') c = '.';
    hash += static_cast<uint32_t>(c) * static_cast<uint32_t>(119 + i);
  }
  int32_t h = static_cast<int32_t>(hash);
  return h ^ (h >> 10) ^ (h >> 20);
}

void MSG_WriteDeltaKey(msg_t *msg, int key, int oldV, int newV, int bits) {
  if (oldV == newV) {
    MSG_WriteBits(msg, 0, 1);
    return;
  }
  MSG_WriteBits(msg, 1, 1);
  MSG_WriteBits(msg, newV ^ key, bits);
}

int MSG_ReadDeltaKey(msg_t *msg, int key, int oldV, int bits) {
  if (MSG_ReadBits(msg, 1)) {
    return MSG_ReadBits(msg, bits) ^ static_cast<int>(static_cast<uint32_t>(key) & widthMask(bits));
  }
  return oldV;
}

void MSG_WriteDeltaKeyFloat(msg_t *msg, int key, float oldV, float newV) {
  if (asWord(oldV) == asWord(newV)) {
    MSG_WriteBits(msg, 0, 1);
    return;
  }
  MSG_WriteBits(msg, 1, 1);
  MSG_WriteBits(msg, asWord(newV) ^ key, 32);
}

float MSG_ReadDeltaKeyFloat(msg_t *msg, int key, float oldV) {
  if (MSG_ReadBits(msg, 1)) return asFloat(MSG_ReadBits(msg, 32) ^ key);
  return oldV;
}

void MSG_WriteDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to) {
  // The short form only for a time that moved forward by at most 255 ms.
  int64_t d = static_cast<int64_t>(to->serverTime) - from->serverTime;
  if (d >= 0 && d <= 255) {
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, static_cast<int>(d), 8);
  } else {
    MSG_WriteBits(msg, 0, 1);
    MSG_WriteBits(msg, to->serverTime, 32);
  }
  if (from->angles[0] == to->angles[0] && from->angles[1] == to->angles[1] &&
      from->angles[2] == to->angles[2] && from->forwardmove == to->forwardmove &&
      from->rightmove == to->rightmove && from->upmove == to->upmove && from->buttons == to->buttons &&
      from->weapon == to->weapon) {
    MSG_WriteBits(msg, 0, 1);
    return;
  }
  key ^= to->serverTime;
  MSG_WriteBits(msg, 1, 1);
  MSG_WriteDeltaKey(msg, key, from->angles[0], to->angles[0], 16);
  MSG_WriteDeltaKey(msg, key, from->angles[1], to->angles[1], 16);
  MSG_WriteDeltaKey(msg, key, from->angles[2], to->angles[2], 16);
  MSG_WriteDeltaKey(msg, key, from->forwardmove, to->forwardmove, 8);
  MSG_WriteDeltaKey(msg, key, from->rightmove, to->rightmove, 8);
  MSG_WriteDeltaKey(msg, key, from->upmove, to->upmove, 8);
  MSG_WriteDeltaKey(msg, key, from->buttons, to->buttons, 16);
  MSG_WriteDeltaKey(msg, key, from->weapon, to->weapon, 8);
}

void MSG_ReadDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to) {
  if (MSG_ReadBits(msg, 1)) {
    to->serverTime = static_cast<int32_t>(static_cast<uint32_t>(from->serverTime) +
                                          static_cast<uint32_t>(MSG_ReadBits(msg, 8)));
  } else {
    to->serverTime = MSG_ReadBits(msg, 32);
  }
  if (!MSG_ReadBits(msg, 1)) {
    const int32_t serverTime = to->serverTime;
    *to = *from;
    to->serverTime = serverTime;
    return;
  }
  key ^= to->serverTime;
  // -128 has no positive counterpart: a move is kept symmetric.
  auto move = [](int v) { return static_cast<signed char>(v == -128 ? -127 : v); };
  to->angles[0] = MSG_ReadDeltaKey(msg, key, from->angles[0], 16);
  to->angles[1] = MSG_ReadDeltaKey(msg, key, from->angles[1], 16);
  to->angles[2] = MSG_ReadDeltaKey(msg, key, from->angles[2], 16);
  to->forwardmove = move(static_cast<signed char>(MSG_ReadDeltaKey(msg, key, from->forwardmove, 8)));
  to->rightmove = move(static_cast<signed char>(MSG_ReadDeltaKey(msg, key, from->rightmove, 8)));
  to->upmove = move(static_cast<signed char>(MSG_ReadDeltaKey(msg, key, from->upmove, 8)));
  to->buttons = MSG_ReadDeltaKey(msg, key, from->buttons, 16);
  to->weapon = static_cast<byte>(MSG_ReadDeltaKey(msg, key, from->weapon, 8));
}

// =============================================================================================
// Entity states

void MSG_WriteDeltaEntity(msg_t *msg, const entityState_t *from, const entityState_t *to, bool force) {
  if (!to) {
    if (from) {
      MSG_WriteBits(msg, from->number, ENTNUM_BITS);
      MSG_WriteBits(msg, 1, 1);
    }
    return;
  }
  if (to->number < 0 || to->number >= MAX_GENTITIES) {
    Com_Error(ERRLEVEL_FATAL, "MSG_WriteDeltaEntity: Bad entity number: %i", to->number);
  }
  if (!from) from = &kNullEntity;

  const uint64_t changed = changedEntityFields(from, to);
  const int lc = changed ? 64 - __builtin_clzll(changed) : 0;
  if (lc == 0 && !force) return;
  msgBitRun_t run;
  if (MSG_BeginRun(msg, entityBitsBound(lc), &run)) {
    runEntity(&run, to, changed, lc);
    MSG_EndRun(msg, run);
    return;
  }
  if (lc == 0) {
    if (force) {
      MSG_WriteBits(msg, to->number, ENTNUM_BITS);
      MSG_WriteBits(msg, 0, 1);  // not removed
      MSG_WriteBits(msg, 0, 1);  // unchanged
    }
    return;
  }

  MSG_WriteBits(msg, to->number, ENTNUM_BITS);
  MSG_WriteBits(msg, 0, 1);  // not removed
  MSG_WriteBits(msg, 1, 1);  // changed
  MSG_WriteBits(msg, lc, 8);
  writeFields(msg, from, to, entityStateFields, lc, true);
}

void MSG_ReadDeltaEntity(msg_t *msg, const entityState_t *from, entityState_t *to, int number) {
  if (number < 0 || number >= MAX_GENTITIES) Com_Error(ERRLEVEL_DROP, "Bad delta entity number: %i", number);
  if (!from) from = &kNullEntity;
  const int shownet = showNet();
  const bool print = shownet >= 2 || shownet == -1;

  msgBitReader_t r;
  MSG_ReaderBegin(msg, &r);
  msgBitBuffer_t b;
  if (!print && (bufferResume(&r, &b) || bufferBegin(&r, &b))) {
    // The flags and the count from the buffer, the fields straight into to.
    const uint32_t entry = msgStaticCode.byteLookup[(b.buf >> 2) & ((1u << kMsgLookupBits) - 1)];
    if ((b.buf & 3) == 2 && entry) {
      const int lc = static_cast<int>(entry >> 6);
      MSG_BufferConsume(&b, 2 + (entry & 63));
      if (lc > kEntityFields) {
        MSG_ReaderStore(msg, MSG_BufferPosition(b));
        Com_Error(ERRLEVEL_DROP, "invalid entityState field count");
      }
      // Straight into to: a copy of a record just written field by field would wait for
      // every one of those stores.
      const byte *f = reinterpret_cast<const byte *>(from);
      byte *record = reinterpret_cast<byte *>(to);
      if (record + sizeof(*to) <= f || f + sizeof(*to) <= record) {
        memcpy(to, from, sizeof(*to));
      } else {
        memmove(to, from, sizeof(*to));
      }
      to->number = number;
      msgBitBuffer_t end;
      end.data = nullptr;
      const int i = readFieldsBuffered<true>(&r, b, record, entityStateFields, 0, lc, &end);
      if (i < lc) readFields<true>(&r, record, entityStateFields, i, lc, false);
      MSG_ReaderSync(&r);
      if (i == lc && end.data) MSG_BufferKeep(msg, end);
      return;
    }
  }

  const int startBit = msg->bitpos;
  if (MSG_ReaderBits(&r, 1) == 1) {
    MSG_ReaderSync(&r);
    memset(to, 0, sizeof(*to));
    to->number = ENTNUM_NONE;
    if (print) Com_Printf("%3i: #%-3i remove\n", msg->readcount, number);
    return;
  }
  if (MSG_ReaderBits(&r, 1) == 0) {
    MSG_ReaderSync(&r);
    memmove(to, from, sizeof(*to));
    to->number = number;
    return;
  }

  int lc = MSG_ReaderBits(&r, 8);
  MSG_ReaderSync(&r);
  if (msg->readcount > msg->cursize || lc > kEntityFields) {
    Com_Error(ERRLEVEL_DROP, "invalid entityState field count");
  }
  if (print) Com_Printf("%3i: #%-3i ", msg->readcount, number);

  entityState_t result;
  memcpy(&result, from, sizeof(result));
  result.number = number;
  readFields<true>(&r, reinterpret_cast<byte *>(&result), entityStateFields, 0, lc, print);
  MSG_ReaderSync(&r);
  *to = result;
  if (print) Com_Printf(" (%i bits)\n", msg->bitpos - startBit);
}

// =============================================================================================
// Player states

void MSG_WriteDeltaPlayerstate(msg_t *msg, const playerState_t *from, const playerState_t *to) {
  if (!from) from = &kNullPlayer;

  uint64_t changed = 0;
  for (int i = 0; i < kPlayerFields; i++) {
    changed |= static_cast<uint64_t>(word(from, playerStateFields[i]) != word(to, playerStateFields[i])) << i;
  }
  const int lc = changed ? 64 - __builtin_clzll(changed) : 0;

  struct Array {
    const int32_t *from, *to;
    int bits;
  };
  const Array arrays[4] = {
      {from->stats, to->stats, 16},
      {from->persistant, to->persistant, 16},
      {from->ammo, to->ammo, 16},
      {from->powerups, to->powerups, 32},
  };
  int masks[4] = {};
  for (int a = 0; a < 4; a++) {
    for (int i = 0; i < 16; i++) {
      if (arrays[a].from[i] != arrays[a].to[i]) masks[a] |= 1 << i;
    }
  }

  // In a bit run when even the longest codes end before the area's last bit.
  const int L = msgStaticCode.longestByteCode;
  int64_t bound = L + int64_t{lc} * (3 + 7 + 4 * L) + 1;
  for (int a = 0; a < 4; a++) bound += 1 + 2 * L + __builtin_popcount(masks[a]) * (arrays[a].bits / 8) * L;
  msgBitRun_t run;
  if (MSG_BeginRun(msg, bound, &run)) {
    MSG_RunPut(&run, msgStaticCode.code[lc], msgStaticCode.length[lc]);
    runFields<false>(&run, to, playerStateFields, changed);
    if (!(masks[0] | masks[1] | masks[2] | masks[3])) {
      MSG_RunPut(&run, 0, 1);
    } else {
      MSG_RunPut(&run, 1, 1);
      for (int a = 0; a < 4; a++) {
        if (!masks[a]) {
          MSG_RunPut(&run, 0, 1);
          continue;
        }
        int len;
        const uint64_t c = MSG_ValueCode(1, 1, static_cast<uint32_t>(masks[a]), 16, &len);
        MSG_RunPut(&run, c, static_cast<uint32_t>(len));
        for (int m = masks[a]; m; m &= m - 1) MSG_RunBits(&run, arrays[a].to[__builtin_ctz(m)], arrays[a].bits);
      }
    }
    MSG_EndRun(msg, run);
    return;
  }

  MSG_WriteBits(msg, lc, 8);
  writeFields(msg, from, to, playerStateFields, lc, false);
  if (!(masks[0] | masks[1] | masks[2] | masks[3])) {
    MSG_WriteBits(msg, 0, 1);
    return;
  }
  MSG_WriteBits(msg, 1, 1);
  for (int a = 0; a < 4; a++) {
    if (!masks[a]) {
      MSG_WriteBits(msg, 0, 1);
      continue;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, masks[a], 16);
    for (int i = 0; i < 16; i++) {
      if (masks[a] & (1 << i)) MSG_WriteBits(msg, arrays[a].to[i], arrays[a].bits);
    }
  }
}

void MSG_ReadDeltaPlayerstate(msg_t *msg, const playerState_t *from, playerState_t *to) {
  if (!from) from = &kNullPlayer;
  playerState_t result;
  memcpy(&result, from, sizeof(result));  // the unsent fields come from from

  const int startBit = msg->bitpos;
  const int shownet = showNet();
  const bool print = shownet >= 2 || shownet == -2;
  if (print) Com_Printf("%3i: playerstate ", msg->readcount);

  msgBitReader_t r;
  MSG_ReaderBegin(msg, &r);
  int lc = MSG_ReaderBits(&r, 8);
  MSG_ReaderSync(&r);
  if (msg->readcount > msg->cursize || lc > kPlayerFields) {
    Com_Error(ERRLEVEL_DROP, "invalid playerState field count");
  }
  readFields<false>(&r, reinterpret_cast<byte *>(&result), playerStateFields, 0, lc, print);
  MSG_ReaderSync(&r);

  if (MSG_ReadBits(msg, 1)) {
    struct Array {
      int32_t *to;
      bool isLong;
      const char *name;
    };
    const Array arrays[4] = {
        {result.stats, false, "PS_STATS"},
        {result.persistant, false, "PS_PERSISTANT"},
        {result.ammo, false, "PS_AMMO"},
        {result.powerups, true, "PS_POWERUPS"},
    };
    for (const Array &a : arrays) {
      if (!MSG_ReadBits(msg, 1)) continue;
      if (shownet == 4) Com_Printf("%s ", a.name);
      int mask = MSG_ReadBits(msg, 16);
      for (int i = 0; i < 16; i++) {
        if (mask & (1 << i)) a.to[i] = a.isLong ? MSG_ReadLong(msg) : MSG_ReadShort(msg);
      }
    }
  }
  *to = result;
  if (print) Com_Printf(" (%i bits)\n", msg->bitpos - startBit);
}

// =============================================================================================

void MSG_ReportChangeVectors_f() {
  for (int i = 0; i < 256; i++) {
    if (pcount[i]) Com_Printf("%d used %d\n", i, pcount[i]);
  }
}
