// Snapshots: which clients are due, which entities each one sees, the per-client ring of sent
// frames and the shared ring of entity states they point into, and the snapshot block of the
// server-to-client message.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "server/server_local.h"

// ---------------------------------------------------------------------------------------------
// State versions and coded deltas
//
// Every client that acknowledged the last frame gets the same delta for an entity that moved,
// and nothing for one that did not. Each state copied into the ring gets a version (equal
// versions are equal states, checked against the entity's last copied state when copied), so
// an unchanged entity costs no comparison, and the coded delta between two versions is kept
// per entity and copied into the next client's message instead of being coded again.

namespace {

struct stateStamp_t {
  entityState_t state;  // the last state copied for the entity
  uint32_t version;     // its version; 0: none yet
  uint64_t pass;        // the pass that last compared it
};
stateStamp_t stateStamps[MAX_GENTITIES];
uint32_t lastVersion;

// Entity states change only while the game module or the server's own calls run, never inside
// the send loop: every client's snapshot of one loop sees the same states, so each entity is
// compared with its stamp once a loop. Every snapshot built outside the loop is a pass of its own.
uint64_t statePass = 1;
bool inSendLoop;

// The delta from version from to version to as coded bits (at most kCodedWords words).
constexpr int kCodedWords = 16;
struct codedDelta_t {
  uint32_t from, to;  // 0: empty
  int bits;
  uint64_t words[kCodedWords];
};
codedDelta_t codedDeltas[MAX_GENTITIES];

// The version of state s of entity number (0..MAX_GENTITIES-1), a new one when it differs from
// the last copied. Versions only grow as ring entries are written, so a live entry's version is
// never handed out again before the ring has been overwritten (the ring holds far fewer than 2^32).
uint32_t SV_StateVersion(int number, const entityState_t &s) {
  stateStamp_t &stamp = stateStamps[number];
  if (stamp.version && stamp.pass == statePass) return stamp.version;
  if (!stamp.version || memcmp(&stamp.state, &s, sizeof(s)) != 0) {
    stamp.state = s;
    if (++lastVersion == 0) lastVersion = 1;
    stamp.version = lastVersion;
  }
  stamp.pass = statePass;
  return stamp.version;
}

// The state of an older frame's ring entry.
const entityState_t *SV_RingState(int slot) {
  const snapshotEntityTag_t *tags = svs.snapshotEntityTags;
  return &svs.snapshotEntities[tags && tags[slot].source >= 0 ? tags[slot].source : slot];
}

// The delta of an entity both frames hold, from the versions of its ring entries; newent is its
// state in the frame being sent.
void SV_WriteEntityDelta(msg_t *msg, int oldslot, int newslot, const entityState_t *newent) {
  const entityState_t *oldent = SV_RingState(oldslot);
  const uint32_t from = svs.snapshotEntityTags[oldslot].version, to = svs.snapshotEntityTags[newslot].version;
  if (!from || !to) {
    MSG_WriteDeltaEntity(msg, oldent, newent, false);
    return;
  }
  if (from == to) return;  // the same state: an unforced delta writes nothing
  codedDelta_t &coded = codedDeltas[svs.snapshotEntityTags[newslot].number & (MAX_GENTITIES - 1)];
  if (coded.from == from && coded.to == to && MSG_WriteCodedBits(msg, coded.words, coded.bits)) return;
  const int start = msg->bitpos;
  MSG_WriteDeltaEntity(msg, oldent, newent, false);
  const int bits = msg->bitpos - start;
  if (msg->oob || msg->overflowed || bits > kCodedWords * 64) return;
  MSG_CopyCodedBits(msg, start, bits, coded.words);
  coded.from = from;
  coded.to = to;
  coded.bits = bits;
}

// Ring entries are written once and read back only for a delta not coded before (or by a
// client without tags): stored past the caches where the host can, so that the game entities and
// their stamps stay in them. In the send loop, where every client sees the same states, the
// clients' entries of one entity share one copy: only the last entry of the loop gets the state
// (written at the loop's end, when it is known to be the last), the others point at it. A later
// entry is overwritten no sooner than the ones pointing at it, so a frame whose entries are still
// in the ring still holds their states.
void SV_StoreRingEntry(entityState_t *dst, const entityState_t *src) {
#if defined(__SSE2__)
  static_assert(sizeof(entityState_t) % 16 == 0, "whole 16-byte stores");
  if ((reinterpret_cast<uintptr_t>(dst) & 15) == 0) {
    const __m128i *in = reinterpret_cast<const __m128i *>(src);
    __m128i *out = reinterpret_cast<__m128i *>(dst);
    for (size_t i = 0; i < sizeof(entityState_t) / 16; i++) _mm_stream_si128(out + i, _mm_loadu_si128(in + i));
    return;
  }
#endif
  *dst = *src;
}

// The stores above are weakly ordered (among themselves, for other processors): fenced once
// the frame's entries are in.
void SV_RingStored() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

int passFirstEntity;  // the first entry the send loop wrote (nextSnapshotEntities at its start)
uint64_t sourcePass[MAX_GENTITIES];  // the pass whose last entry of the entity is below
int sourceSlot[MAX_GENTITIES];

// The loop's end: from its last entry back to its first, each entity's last entry gets the
// state and the others point at it.
void SV_ResolveLoopEntries() {
  snapshotEntityTag_t *tags = svs.snapshotEntityTags;
  const int ringSize = svs.numSnapshotEntities;
  if (!tags || !svs.snapshotEntities || ringSize <= 0) return;
  const int count = svs.nextSnapshotEntities - passFirstEntity;
  if (count <= 0) return;
  int slot = (svs.nextSnapshotEntities - 1) % ringSize;
  for (int i = 0; i < count && i < ringSize; i++) {
    snapshotEntityTag_t &tag = tags[slot];
    if (tag.source < 0) {
      const int number = tag.number & (MAX_GENTITIES - 1);
      if (sourcePass[number] != statePass) {
        sourcePass[number] = statePass;
        sourceSlot[number] = slot;
        const stateStamp_t &stamp = stateStamps[number];
        const entityState_t *state = stamp.version == tag.version ? &stamp.state : &SV_GentityNum(number)->s;
        SV_StoreRingEntry(&svs.snapshotEntities[slot], state);
      }
      tag.source = sourceSlot[number];
    }
    if (--slot < 0) slot = ringSize - 1;
  }
  SV_RingStored();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writing

// The state of an entry of the frame being sent: still the entity's own (nothing ran since the
// frame was built), and its ring copy may wait for the loop's end.
static const entityState_t *SV_FrameState(int slot) {
  const snapshotEntityTag_t *tags = svs.snapshotEntityTags;
  if (!tags || tags[slot].source >= 0) return &svs.snapshotEntities[slot];
  return &SV_GentityNum(tags[slot].number)->s;
}

// The entities of to, delta-coded against from (null: against the baselines). Both lists are
// in ascending entity number; 9999 stands for an exhausted list.
static void SV_EmitPacketEntities(const clientSnapshot_t *from, const clientSnapshot_t *to, msg_t *msg) {
  const int fromCount = from ? from->num_entities : 0;
  const int ringSize = svs.numSnapshotEntities;
  const snapshotEntityTag_t *tags = svs.snapshotEntityTags;
  // Ring positions of the next entries, stepped without a division per entity.
  int newslot = ringSize > 0 ? to->first_entity % ringSize : 0;
  int oldslot = from && ringSize > 0 ? from->first_entity % ringSize : 0;
  int oldindex = 0, newindex = 0;
  while (newindex < to->num_entities || oldindex < fromCount) {
    // The numbers from the tags where kept: the old states themselves are then read only for
    // a delta not coded before.
    int newnum = 9999, oldnum = 9999;
    if (newindex < to->num_entities) newnum = tags ? tags[newslot].number : svs.snapshotEntities[newslot].number;
    if (oldindex < fromCount) oldnum = tags ? tags[oldslot].number : svs.snapshotEntities[oldslot].number;
    if (newnum == oldnum) {
      if (tags) {
        SV_WriteEntityDelta(msg, oldslot, newslot, SV_FrameState(newslot));
      } else {
        MSG_WriteDeltaEntity(msg, &svs.snapshotEntities[oldslot], &svs.snapshotEntities[newslot], false);
      }
      oldindex++;
      newindex++;
    } else if (newnum < oldnum) {
      // New to the client: from its baseline, every field the baseline lacks sent.
      MSG_WriteDeltaEntity(msg, &sv.svEntities[newnum].baseline, SV_FrameState(newslot), true);
      newindex++;
    } else {
      MSG_WriteDeltaEntity(msg, SV_RingState(oldslot), nullptr, true);  // gone from view
      oldindex++;
    }
    if (newnum <= oldnum && newnum != 9999 && ++newslot == ringSize) newslot = 0;
    if (oldnum <= newnum && oldnum != 9999 && ++oldslot == ringSize) oldslot = 0;
  }
  MSG_WriteBits(msg, MAX_GENTITIES - 1, ENTNUM_BITS);
}

static void SV_WriteSnapshotToClient(client_t *client, msg_t *msg) {
  const clientSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
  const clientSnapshot_t *oldframe = nullptr;
  int lastframe = 0;
  if (client->deltaMessage > 0 && client->state == CS_ACTIVE && svs.numSnapshotEntities > 0) {
    const int distance = client->netchan.outgoingSequence - client->deltaMessage;
    if (distance > PACKET_BACKUP - 4) {
      Com_DPrintf("%s: Delta request from out of date packet.\n", client->name);
    } else if (distance > 0) {  // a base at or after this frame is none the client holds
      oldframe = &client->frames[client->deltaMessage & PACKET_MASK];
      lastframe = distance;
      if (oldframe->first_entity <= svs.nextSnapshotEntities - svs.numSnapshotEntities) {
        Com_DPrintf("%s: Delta request from out of date entities.\n", client->name);
        oldframe = nullptr;
        lastframe = 0;
      }
    }
  }

  MSG_WriteByte(msg, svc_snapshot);
  // Continuous across a level change until the client acknowledges the new gamestate.
  const uint32_t time = static_cast<uint32_t>(sv.time) + static_cast<uint32_t>(client->oldServerTime);
  MSG_WriteLong(msg, static_cast<int>(time));
  MSG_WriteByte(msg, lastframe);
  int snapFlags = svs.snapFlagServerBit;
  if (client->rateDelayed) snapFlags |= SNAPBIT_RATEDELAYED;
  if (client->state != CS_ACTIVE) snapFlags |= SNAPBIT_NOTACTIVE;
  MSG_WriteByte(msg, snapFlags);
  MSG_WriteByte(msg, frame->areabytes);
  MSG_WriteData(msg, frame->areabits, frame->areabytes);
  MSG_WriteDeltaPlayerstate(msg, oldframe ? &oldframe->ps : nullptr, &frame->ps);
  SV_EmitPacketEntities(oldframe, frame, msg);

  // Padding for tests of the client's parser; no more than the buffer can take.
  if (sv_padPackets && sv_padPackets->integer > 0) {
    for (int i = 0; i < sv_padPackets->integer && !msg->overflowed; i++) MSG_WriteByte(msg, svc_nop);
  }
}

// ---------------------------------------------------------------------------------------------
// Building

static void SV_AddEntToSnapshot(svEntity_t *svEnt, const gentity_t *gEnt, snapshotEntityNumbers_t *eNums) {
  if (svEnt->snapshotCounter == sv.snapshotCounter) return;  // already added through another view
  svEnt->snapshotCounter = sv.snapshotCounter;
  if (eNums->numSnapshotEntities == MAX_SNAPSHOT_ENTITIES) return;  // the rest are not sent
  eNums->snapshotEntities[eNums->numSnapshotEntities++] = gEnt->s.number;
}

static bool SV_ClusterVisible(const byte *pvs, int cluster) {
  return (pvs[cluster >> 3] & (1 << (cluster & 7))) != 0;
}

// The clusters an entity touches against a PVS row.
static bool SV_EntityInPVS(const svEntity_t *svEnt, const byte *pvs) {
  for (int i = 0; i < svEnt->numClusters; i++) {
    if (SV_ClusterVisible(pvs, svEnt->clusternums[i])) return true;
  }
  if (svEnt->numClusters < MAX_SVENT_CLUSTERS) return false;
  // More clusters than were stored: those the leaf walk met after the stored ones lie between
  // the last stored and the last one met. The walk's order decides which of the two is the
  // larger, and a last cluster of 0 cannot be told from none, so the whole span between them is
  // tested: an entity may be sent that is not visible, never hidden when it is.
  int a = svEnt->clusternums[MAX_SVENT_CLUSTERS - 1], b = svEnt->lastCluster;
  if (a > b) std::swap(a, b);
  for (int l = a; l <= b; l++) {
    if (SV_ClusterVisible(pvs, l)) return true;
  }
  return false;
}

void SV_AddEntitiesVisibleFromPoint(const vec3_t origin, clientSnapshot_t *frame,
                                    snapshotEntityNumbers_t *eNums) {
  const int leafnum = CM_PointLeafnum(origin);
  const int clientarea = CM_LeafArea(leafnum);
  const int clientcluster = CM_LeafCluster(leafnum);
  // The areas connected to this view, ORed into what other views found.
  frame->areabytes = CM_WriteAreaBits(frame->areabits, clientarea);
  const byte *clientpvs = CM_ClusterPVS(clientcluster);
  const int clientNum = frame->ps.clientNum;

  for (int e = 0; e < sv.numEntities; e++) {
    gentity_t *ent = SV_GentityNum(e);
    if (!ent->r.isLinked) continue;
    if (ent->s.number != e) {
      Com_DPrintf("FIXING ENT->S.NUMBER!!!\n");
      ent->s.number = e;
    }
    const int flags = ent->r.serverFlags;
    if (flags & SVF_NOCLIENT) continue;
    if ((flags & SVF_SINGLECLIENT) && ent->r.singleClient != clientNum) continue;
    if ((flags & SVF_NOTSINGLECLIENT) && ent->r.singleClient == clientNum) continue;
    if (flags & SVF_CLIENTMASK) {
      // The mask has bits for clients 0 to 31 only: slots above never match it.
      if (clientNum < 0 || clientNum >= 32) continue;
      if (!(static_cast<uint32_t>(ent->r.singleClient) & (1u << clientNum))) continue;
    }

    svEntity_t *svEnt = &sv.svEntities[e];
    if (svEnt->snapshotCounter == sv.snapshotCounter) continue;

    if (flags & SVF_BROADCAST) {
      SV_AddEntToSnapshot(svEnt, ent, eNums);
      continue;
    }
    if (!CM_AreasConnected(clientarea, svEnt->areanum) && !CM_AreasConnected(clientarea, svEnt->areanum2)) {
      continue;  // blocked by a closed door
    }
    if (!svEnt->numClusters || !SV_EntityInPVS(svEnt, clientpvs)) continue;

    SV_AddEntToSnapshot(svEnt, ent, eNums);

    if (flags & SVF_PORTAL) {
      if (ent->s.generic1) {
        vec3_t dir;
        VectorSubtract(ent->s.origin, origin, dir);
        const double range = ent->s.generic1;
        if (static_cast<double>(VectorLengthSquared(dir)) > range * range) continue;
      }
      // Each portal entity is marked before its view is walked, so the recursion ends.
      SV_AddEntitiesVisibleFromPoint(ent->s.origin2, frame, eNums);
    }
  }
}

// The frame at the channel's outgoing sequence: the player state and the visible entities,
// copied into the shared ring.
static void SV_BuildClientSnapshot(client_t *client) {
  sv.snapshotCounter++;
  if (!inSendLoop) statePass++;
  clientSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
  std::memset(frame->areabits, 0, sizeof(frame->areabits));
  frame->num_entities = 0;

  const gentity_t *clent = client->gentity;
  if (!clent || client->state == CS_ZOMBIE) return;

  frame->ps = *SV_GameClientNum(static_cast<int>(client - svs.clients));
  const int clientNum = frame->ps.clientNum;
  if (clientNum < 0 || clientNum >= MAX_GENTITIES) {
    Com_Error(ERRLEVEL_DROP, "SV_SvEntityForGentity: bad gEnt");
  }
  // The client rebuilds its own entity from the player state.
  sv.svEntities[clientNum].snapshotCounter = sv.snapshotCounter;

  vec3_t org;
  VectorCopy(frame->ps.origin, org);
  org[2] += frame->ps.viewheight;

  snapshotEntityNumbers_t entityNumbers;
  entityNumbers.numSnapshotEntities = 0;
  // A level without a clip map (a half-made spawn) has nothing to see.
  if (sv.state != SVSTATE_OFF && CM_NumInlineModels() > 0) {
    SV_AddEntitiesVisibleFromPoint(org, frame, &entityNumbers);
  }

  // Portal views add numbers out of order (the walk itself adds them in order); a number twice
  // means the module is inconsistent.
  int *numbers = entityNumbers.snapshotEntities;
  int *const end = numbers + entityNumbers.numSnapshotEntities;
  if (!std::is_sorted(numbers, end)) std::sort(numbers, end);
  for (int i = 1; i < entityNumbers.numSnapshotEntities; i++) {
    if (numbers[i] == numbers[i - 1]) Com_Error(ERRLEVEL_DROP, "SV_QsortEntityStates: duplicated entity");
  }

  for (byte &b : frame->areabits) b ^= 0xFF;  // from visible areas to the mask of hidden ones

  frame->first_entity = svs.nextSnapshotEntities;
  if (!svs.snapshotEntities || svs.numSnapshotEntities <= 0) return;  // no ring: no level spawned
  int slot = svs.nextSnapshotEntities % svs.numSnapshotEntities;
  // Bots read the numbers of their entries from the ring itself.
  const bool shared = inSendLoop && svs.snapshotEntityTags && !(clent->r.serverFlags & SVF_BOT);
  for (int i = 0; i < entityNumbers.numSnapshotEntities; i++) {
    const gentity_t *ent = SV_GentityNum(numbers[i]);
    if (!shared) SV_StoreRingEntry(&svs.snapshotEntities[slot], &ent->s);
    if (svs.snapshotEntityTags) {
      svs.snapshotEntityTags[slot] = {numbers[i], SV_StateVersion(numbers[i], ent->s), shared ? -1 : slot};
    }
    if (++slot == svs.numSnapshotEntities) slot = 0;
    svs.nextSnapshotEntities++;
    // The frame restarts the map long before this (the wrap guard of the server frame).
    if (svs.nextSnapshotEntities >= 0x7FFFFFFE) Com_Error(ERRLEVEL_FATAL, "svs.nextSnapshotEntities wrapped");
    frame->num_entities++;
  }
  SV_RingStored();
}

// ---------------------------------------------------------------------------------------------
// Sending

void SV_SendClientSnapshot(client_t *client) {
  SV_BuildClientSnapshot(client);
  // Bots read their frames directly.
  if (client->gentity && (client->gentity->r.serverFlags & SVF_BOT)) return;

  byte msg_buf[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, msg_buf, sizeof(msg_buf));
  msg.overflowAllowed = 1;

  MSG_WriteLong(&msg, client->lastClientCommand);
  SV_UpdateServerCommandsToClient(client, &msg);
  SV_WriteSnapshotToClient(client, &msg);
  SV_WriteVoipToClient(client, &msg);

  if (msg.overflowed) {
    Com_Printf("WARNING: msg overflowed for %s\n", client->name);
    MSG_Clear(&msg);
  }
  SV_SendMessageToClient(&msg, client);
}

void SV_SendClientMessages(void) {
  if (!svs.clients || !sv_maxclients) return;
  const cvar_t *timescale = SV_Timescale();
  const float scale = timescale ? timescale->value : 1.0f;
  // Ends the loop's pass however the loop is left (an error unwinds through it).
  struct sendLoop_t {
    sendLoop_t() {
      statePass++;
      inSendLoop = true;
      passFirstEntity = svs.nextSnapshotEntities;
      NET_BeginSendBatch();
    }
    ~sendLoop_t() {
      NET_EndSendBatch();
      SV_ResolveLoopEntries();
      inSendLoop = false;
      statePass++;
    }
  } loop;
  for (int i = 0; i < sv_maxclients->integer; i++) {
    client_t *c = &svs.clients[i];
    if (c->state == CS_FREE) continue;  // zombies still get their "disconnect"
    const float since = static_cast<float>(svs.time - c->lastSnapshotTime);
    if (since < static_cast<float>(c->snapshotMsec) * scale) continue;
    if (c->downloadName[0]) continue;  // download blocks go out on their own
    if (c->netchan.unsentFragments || c->netchan_start_queue) {
      c->rateDelayed = 1;
      continue;
    }
    const bool lan = sv_lanForceRate && sv_lanForceRate->integer && Sys_IsLANAddress(c->netchan.remote);
    const bool unlimited = c->netchan.remote.type == ADDR_LOOPBACK || lan;
    if (!unlimited && SV_RateMsec(c) > 0) {
      c->rateDelayed = 1;
      continue;
    }
    SV_SendClientSnapshot(c);
    c->lastSnapshotTime = svs.time;
    c->rateDelayed = 0;
  }
}
