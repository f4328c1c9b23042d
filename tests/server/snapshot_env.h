// What the snapshot tests need on top of the world's: client slots whose channels send over the
// loopback queue, the module's player states, the shared entity ring, and a fake client that
// reads the snapshot messages back and rebuilds what it was sent.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/fixtures/fake_client.h"
#include "tests/server/world_env.h"

namespace svtest {

// What a client keeps of one snapshot it received: the rebuilt snapshot and what else the
// message carried around it.
struct ReceivedSnapshot : fixtures::FakeSnapshot {
  int nops = 0;  // svc_nop bytes after the entities
  int serverCommands = 0;
  std::vector<int> voiceSenders;  // of the voice blocks, in order
  bool voiceAfterPadding = true;  // no svc_nop came after a voice block
};
static_assert(fixtures::FakeSnapshot::kMaxAreaBytes == MAX_MAP_AREA_BYTES);

// The client side of one slot's channel: reads the loopback queue and parses every snapshot
// against the frames it kept, as a real client does. Unlike fixtures::FakeClient it never got a
// gamestate: baselines are the server's own, and the voice and padding bytes are counted.
class FakeClient {
 public:
  // serverSide: the slot's channel, whose remaining fragments Receive sends on.
  void Setup(int qport, int challenge, netchan_t *serverSide);
  // Reads every message queued for the client (sending the server side's fragments as it
  // goes); returns the snapshots parsed, oldest first.
  // A message without a snapshot (an overflowed one) gives an invalid entry.
  // Every waiting message, or at most `most` of them (clients share the loopback queue: after a
  // send loop each takes its own in slot order).
  std::vector<ReceivedSnapshot> Receive(size_t most = SIZE_MAX);
  const ReceivedSnapshot &Frame(int messageNum) const { return frames_[messageNum & PACKET_MASK]; }
  int lastMessage = 0;
  int messages = 0;
  std::string error;  // the first thing that did not parse

 private:
  bool Parse(msg_t *msg, ReceivedSnapshot *out);
  netchan_t chan_ = {};
  netchan_t *server_ = nullptr;
  ReceivedSnapshot frames_[PACKET_BACKUP];
};

struct SnapshotTest : WorldTest {
  static const int kSlots = 40;
  void SetUp() override;
  void TearDown() override;
  // Makes slot n an active client whose game entity is entity n, standing at (x, y, z).
  client_t *Connect(int n, float x, float y, float z);
  playerState_t *Ps(int n) { return SV_GameClientNum(n); }
  client_t *Cl(int n) { return &svs.clients[n]; }
  // The entity numbers of the frame the slot's last message carried.
  std::vector<int> LastFrameNumbers(int n);
  // Sends slot n's snapshot and reads it back.
  ReceivedSnapshot SendAndReceive(int n);
  // Entity n as a visible box at (x, y, z).
  gentity_t *Place(int n, float x, float y, float z, int serverFlags = 0, int singleClient = 0);
  FakeClient fake[kSlots];
  std::vector<entityState_t> ring;
  std::vector<snapshotEntityTag_t> ringTags;
};

}  // namespace svtest
