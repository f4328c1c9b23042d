// One-shot channels (taken from a free list, stolen when all are busy), spatialisation around
// the listener, and the entities' looping sounds merged into loop channels.
#include "core/mathlib.h"
#include "sound/snd_local.h"

// Turns sound requests into channel records with a left and a right volume. A one-shot request is
// checked, loaded and limited per entity before it takes a free or stolen channel; loop requests
// only fill the entity's entry in loopSounds. S_Base_Respatialize then moves the listener,
// recomputes the one-shot volumes and rebuilds the loop channels. loopSounds also holds the entity
// positions that one-shots without a fixed origin follow, so it matters to both kinds.
// S_ChannelSetup has to run before the first channel is taken.
channel_t s_channels[MAX_CHANNELS];
channel_t loop_channels[MAX_CHANNELS];
int numLoopChannels;
loopSound_t loopSounds[MAX_GENTITIES_SOUND];
channel_t *freelist;
int listener_number;
vec3_t listener_origin;
vec3_t listener_axis[3];

namespace {

// Number of the current merge pass. An entry whose mergeFrame equals it has already been added to
// an earlier entry, so no marks need clearing between passes.
int loopFrame;

// Distance within which a sound loses no volume.
constexpr float kSoundFullVolume = 80;
// Volume share lost per unit beyond that distance: silence is reached at 80 + 1 / 0.0008 = 1330
// units.
constexpr float kSoundAttenuate = 0.0008f;
constexpr int kDuplicateMs = 50;

bool ValidEntity(int entnum) { return entnum >= 0 && entnum < MAX_GENTITIES_SOUND; }

// Callers index loopSounds right after this check and count on a bad number not getting past it.
void CheckEntity(const char *who, int entnum) {
  if (!ValidEntity(entnum)) Com_Error(ERRLEVEL_DROP, "%s: bad entitynum %i", who, entnum);
}

// Steals the oldest channel (allocation time strictly below the running oldest) that passes.
template <typename Pass>
channel_t *Oldest(int now, Pass pass) {
  channel_t *chosen = nullptr;
  // Starting from now leaves out channels allocated in this same millisecond, so the result can be
  // null even when some pass. On equal times the lower index wins.
  int oldest = now;
  for (int i = 0; i < MAX_CHANNELS; i++) {
    channel_t *ch = &s_channels[i];
    if (pass(ch) && ch->allocTime < oldest) {
      oldest = ch->allocTime;
      chosen = ch;
    }
  }
  return chosen;
}

void StartSound(const vec3_t origin, int entityNum, int entchannel, sfxHandle_t sfxHandle, bool local) {
  if (!s_soundStarted || s_soundMuted) return;
  // Without an origin the position is looked up in loopSounds by this number, so it must be in
  // range; with one, the number only labels the channel.
  if (!origin) CheckEntity("S_StartSound", entityNum);
  if (sfxHandle < 0 || sfxHandle >= s_numSfx) {
    Com_Printf(local ? "^3S_StartLocalSound: handle %i out of range\n" : "^3S_StartSound: handle %i out of range\n",
               sfxHandle);
    return;
  }
  sfx_t *sfx = &s_knownSfx[sfxHandle];
  S_memoryLoad(sfx);
  if (s_show && s_show->integer == 1) Com_Printf("%i : %s\n", s_paintedtime, sfx->soundName);

  const int now = S_Milliseconds();

  bool fullVolume = local;
  if (!local && entityNum == listener_number) {
    const float *pos = origin ? origin : loopSounds[entityNum].origin;
    vec3_t d;
    VectorSubtract(pos, listener_origin, d);
    // The squares are compared to avoid a root: an offset of (30, 30, 20) gives 2200, below 2304,
    // so the listener's own sound skips panning and attenuation.
    fullVolume = VectorLengthSquared(d) <= 48.0f * 48.0f;
  }

  const int allowed = entityNum == listener_number ? 8 : 4;
  int inplay = 0;
  for (int i = 0; i < MAX_CHANNELS; i++) {
    const channel_t *ch = &s_channels[i];
    // A freed channel keeps its entity number but has a null sfx, so it does not count here.
    if (ch->entnum == entityNum && ch->thesfx == sfx) {
      // The same sound from the same entity within 50 ms is taken as a repeat and dropped.
      if (now - ch->allocTime < kDuplicateMs) return;
      inplay++;
    }
  }
  // The count leaves out the new sound and the test is strict, so an entity can hold five copies
  // of a sound and the listener nine.
  if (inplay > allowed) return;

  sfx->lastTimeUsed = now;

  channel_t *ch = S_ChannelMalloc();
  if (!ch) {
    // With no free channel, the entity first gives up its own oldest one. For the listener this
    // pass finds nothing, since its channels are excluded.
    ch = Oldest(now, [&](const channel_t *c) {
      return c->entnum == entityNum && c->entnum != listener_number && c->entchannel != CHAN_ANNOUNCER;
    });
    if (!ch) {
      // Next goes the oldest channel of any other entity, still sparing the listener and the
      // announcer.
      ch = Oldest(now, [&](const channel_t *c) {
        return c->entnum != listener_number && c->entchannel != CHAN_ANNOUNCER;
      });
    }
    // Last resort, tried only when channel 0 belongs to the listener; here any channel allocated
    // before now may go.
    if (!ch && s_channels[0].entnum == listener_number) {
      ch = Oldest(now, [](const channel_t *) { return true; });
    }
    if (!ch) {
      Com_Printf("dropping sound\n");
      return;
    }
    // S_ChannelMalloc stamps the channels it hands out, but a stolen one needs it here, or it
    // would still look oldest and be stolen again next.
    ch->allocTime = now;
  }

  if (origin) {
    VectorCopy(origin, ch->origin);
    ch->fixed_origin = 1;
  } else {
    ch->fixed_origin = 0;
  }
  ch->master_vol = 127;
  ch->entnum = entityNum;
  ch->thesfx = sfx;
  ch->startSample = START_SAMPLE_IMMEDIATE;
  ch->entchannel = entchannel;
  // Both sides start at full level; the next S_Base_Respatialize sets them by position unless
  // fullVolume is set.
  ch->leftvol = ch->master_vol;
  ch->rightvol = ch->master_vol;
  ch->doppler = 0;
  ch->fullVolume = fullVolume ? 1 : 0;
}

// What both add-loop operations do: the checks, then the entity's record without doppler. Null
// when the loop is not added.
loopSound_t *AddLoop(const char *who, int entityNum, const vec3_t origin, const vec3_t velocity,
                     sfxHandle_t sfxHandle, bool kill) {
  if (!s_soundStarted || s_soundMuted) return nullptr;
  CheckEntity(who, entityNum);
  if (sfxHandle < 0 || sfxHandle >= s_numSfx) {
    Com_Printf("^3%s: handle %i out of range\n", who, sfxHandle);
    return nullptr;
  }
  sfx_t *sfx = &s_knownSfx[sfxHandle];
  S_memoryLoad(sfx);
  if (!sfx->soundLength) Com_Error(ERRLEVEL_DROP, "%s has length 0", sfx->soundName);
  // Each entity has one loop entry, so a second add replaces the first.
  loopSound_t *loop = &loopSounds[entityNum];
  VectorCopy(origin, loop->origin);
  VectorCopy(velocity, loop->velocity);
  loop->sfx = sfx;
  loop->active = 1;
  // Marks a loop that S_Base_ClearLoopingSounds drops even without killall, so it has to be added
  // again after each clear. It also selects level 127 instead of 90 when merging.
  loop->kill = kill ? 1 : 0;
  loop->doppler = 0;
  return loop;
}

}  // namespace

// Links the channels upwards, so the head is the last one: the first allocation returns index 95
// and index 0 comes last.
void S_ChannelSetup(void) {
  memset(s_channels, 0, sizeof(s_channels));
  channel_t *q = nullptr;
  for (int i = 0; i < MAX_CHANNELS; i++) {
    s_channels[i].nextFree = q;
    q = &s_channels[i];
  }
  freelist = q;
}

// Only the link and the time are set; the other fields keep what the last user left, and the
// caller has to fill them.
channel_t *S_ChannelMalloc(void) {
  if (!freelist) return nullptr;
  channel_t *v = freelist;
  freelist = v->nextFree;
  v->nextFree = nullptr;
  v->allocTime = S_Milliseconds();
  return v;
}

void S_ChannelFree(channel_t *v) {
  // The null sfx is what marks a channel as idle to S_Base_Respatialize. The channel must not
  // already be on the list: freeing it twice in a row would link it to itself.
  v->thesfx = nullptr;
  v->nextFree = freelist;
  freelist = v;
}

// This wipes the entity positions too, so they must be supplied again before sounds that follow an
// entity are placed correctly.
void S_ClearLoops(void) {
  memset(loopSounds, 0, sizeof(loopSounds));
  memset(loop_channels, 0, sizeof(loop_channels));
  numLoopChannels = 0;
}

// Multiplies the volume by a distance factor and a pan factor. At 580 units the distance factor is
// 1 - 500 * 0.0008 = 0.6; a source straight along listener_axis[1] then gives 127 * 0.6 = 76 left
// and 0 right, and one at right angles to it gives 38 on both sides.
void S_SpatializeOrigin(const vec3_t origin, int master_vol, int *left_vol, int *right_vol) {
  vec3_t sourceVec;
  VectorSubtract(origin, listener_origin, sourceVec);
  float dist = VectorNormalize(sourceVec);
  dist -= kSoundFullVolume;
  if (dist < 0) dist = 0;
  dist *= kSoundAttenuate;

  const float dot = DotProduct(sourceVec, listener_axis[1]);
  float lscale, rscale;
  if (dma.channels == 1) {
    rscale = 1.0f;
    lscale = 1.0f;
  } else {
    rscale = 0.5f * (1.0f - dot);
    lscale = 0.5f * (1.0f + dot);
    if (rscale < 0) rscale = 0;
    if (lscale < 0) lscale = 0;
  }

  float scale = (1.0f - dist) * rscale;
  *right_vol = static_cast<int>(master_vol * scale);
  // Beyond 1330 units the distance factor turns negative, so the result is held at 0.
  if (*right_vol < 0) *right_vol = 0;
  scale = (1.0f - dist) * lscale;
  *left_vol = static_cast<int>(master_vol * scale);
  if (*left_vol < 0) *left_vol = 0;
}

void S_Base_StartSound(const vec3_t origin, int entityNum, int entchannel, sfxHandle_t sfxHandle) {
  StartSound(origin, entityNum, entchannel, sfxHandle, false);
}

void S_Base_StartLocalSound(sfxHandle_t sfxHandle, int channelNum) {
  if (!s_soundStarted || s_soundMuted) return;
  if (sfxHandle < 0 || sfxHandle >= s_numSfx) {
    Com_Printf("^3S_StartLocalSound: handle %i out of range\n", sfxHandle);
    return;
  }
  // Playing as the listener's entity gives local sounds the higher copy limit and keeps their
  // channels from the first two stealing passes.
  StartSound(nullptr, listener_number, channelNum, sfxHandle, true);
}

// Loops added without the kill mark survive unless killall is set or their sound has no length.
// Positions stay, since one-shots may still follow them.
void S_Base_ClearLoopingSounds(bool killall) {
  for (int i = 0; i < MAX_GENTITIES_SOUND; i++) {
    loopSound_t *loop = &loopSounds[i];
    if (killall || loop->kill || (loop->sfx && loop->sfx->soundLength == 0)) {
      loop->active = 0;
      loop->kill = 0;
    }
  }
  numLoopChannels = 0;
}

void S_Base_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfxHandle) {
  loopSound_t *loop = AddLoop("S_AddLoopingSound", entityNum, origin, velocity, sfxHandle, true);
  if (!loop) return;
  loop->dopplerScale = 1.0f;

  if (s_doppler && s_doppler->integer && VectorLengthSquared(velocity) > 0.0f) {
    vec3_t out;
    // The listener's entity number was checked when it was set.
    const float *lorg = loopSounds[listener_number].origin;
    loop->doppler = 1;
    vec3_t d;
    VectorSubtract(lorg, origin, d);
    const float lena = DotProduct(d, d);
    // Compares the squared distance now with that after adding the whole velocity. From 100 units,
    // moving 1000 straight away gives 1210000 * 0.01 / 10000 = 1.21.
    VectorAdd(origin, velocity, out);
    VectorSubtract(lorg, out, d);
    const float lenb = DotProduct(d, d);
    // A listener at the sound's origin hears no shift (and divides by nothing).
    loop->dopplerScale = lena > 0.0f ? lenb * 0.01f / lena : 1.0f;
    // The shift is kept only when the distance grows more than tenfold; slower or approaching
    // sounds play unshifted.
    if (loop->dopplerScale <= 1.0f) {
      loop->doppler = 0;
    } else if (loop->dopplerScale > 50.0f) {
      loop->dopplerScale = 50.0f;
    }
  }
}

void S_Base_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfxHandle) {
  AddLoop("S_AddRealLoopingSound", entityNum, origin, velocity, sfxHandle, false);
}

void S_Base_StopLoopingSound(int entityNum) {
  CheckEntity("S_StopLoopingSound", entityNum);
  loopSounds[entityNum].active = 0;
  loopSounds[entityNum].kill = 0;
}

// Works while muted as well, so the stored positions are current when sounds are allowed again.
void S_Base_UpdateEntityPosition(int entityNum, const vec3_t origin) {
  CheckEntity("S_UpdateEntityPosition", entityNum);
  VectorCopy(origin, loopSounds[entityNum].origin);
}

void S_Base_Respatialize(int entityNum, const vec3_t head, const vec3_t axis[3], int) {
  if (!s_soundStarted || s_soundMuted) return;
  CheckEntity("S_Respatialize", entityNum);
  // The listener has to be updated before the volumes below, which are computed relative to it.
  listener_number = entityNum;
  VectorCopy(head, listener_origin);
  VectorCopy(axis[0], listener_axis[0]);
  VectorCopy(axis[1], listener_axis[1]);
  VectorCopy(axis[2], listener_axis[2]);

  for (int i = 0; i < MAX_CHANNELS; i++) {
    channel_t *ch = &s_channels[i];
    if (!ch->thesfx) continue;
    if (ch->fullVolume) {
      ch->leftvol = ch->master_vol;
      ch->rightvol = ch->master_vol;
    } else {
      // Channels without a fixed origin were started with a checked entity number.
      const float *origin = ch->fixed_origin ? ch->origin : loopSounds[ch->entnum].origin;
      S_SpatializeOrigin(origin, ch->master_vol, &ch->leftvol, &ch->rightvol);
    }
  }
  S_AddLoopSounds();
}

void S_AddLoopSounds(void) {
  numLoopChannels = 0;
  const int now = S_Milliseconds();
  loopFrame++;
  for (int i = 0; i < MAX_GENTITIES_SOUND; i++) {
    loopSound_t *loop = &loopSounds[i];
    if (!loop->active || loop->mergeFrame == loopFrame) continue;

    int left_total, right_total, left, right;
    // Loops with the kill mark are louder at the source, 127 against 90.
    S_SpatializeOrigin(loop->origin, loop->kill ? 127 : 90, &left_total, &right_total);
    loop->sfx->lastTimeUsed = now;

    for (int j = i + 1; j < MAX_GENTITIES_SOUND; j++) {
      loopSound_t *other = &loopSounds[j];
      // A loop with doppler is not folded into another one, because a loop channel holds a single
      // scale.
      if (!other->active || other->doppler || other->sfx != loop->sfx) continue;
      other->mergeFrame = loopFrame;
      S_SpatializeOrigin(other->origin, other->kill ? 127 : 90, &left, &right);
      other->sfx->lastTimeUsed = now;
      left_total += left;
      right_total += right;
    }
    // A group that cannot be heard takes no loop channel.
    if (left_total == 0 && right_total == 0) continue;

    channel_t *ch = &loop_channels[numLoopChannels];
    // Merged volumes add up: three loops giving 100 on one side make 300, which is cut to 255.
    if (left_total > 255) left_total = 255;
    if (right_total > 255) right_total = 255;
    ch->master_vol = 127;
    ch->leftvol = left_total;
    ch->rightvol = right_total;
    ch->thesfx = loop->sfx;
    ch->doppler = loop->doppler;
    ch->dopplerScale = loop->dopplerScale;
    ch->fullVolume = 0;
    numLoopChannels++;
    // The table is full, so loops of higher entity numbers are left out of this pass.
    if (numLoopChannels == MAX_CHANNELS) return;
  }
}
