/*
 * Builds a server message in one buffer, each call appending its part behind the last. The
 * constructor puts the reliable acknowledge first, where the client reads it before any opcode;
 * commands, a gamestate and snapshots follow in call order. finish() comes last, because it
 * switches the buffer from writing to reading.
 */
#include "tests/client/server_message.h"

namespace cltest {

ServerMessage::ServerMessage(int reliableAcknowledge) {
  MSG_Init(&msg_, data_, sizeof(data_));
  MSG_WriteLong(&msg_, reliableAcknowledge);
}

void ServerMessage::command(int sequence, const std::string &text) {
  MSG_WriteByte(&msg_, svc_serverCommand);
  MSG_WriteLong(&msg_, sequence);
  MSG_WriteString(&msg_, text.c_str());
}

void ServerMessage::gamestate(int commandSequence, const std::map<int, std::string> &configstrings,
                              const EntitySet &baselines, int clientNum, int checksumFeed) {
  MSG_WriteByte(&msg_, svc_gamestate);
  MSG_WriteLong(&msg_, commandSequence);
  for (const auto &[index, text] : configstrings) {
    MSG_WriteByte(&msg_, svc_configstring);
    MSG_WriteShort(&msg_, index);
    MSG_WriteBigString(&msg_, text.c_str());
  }
  // Baselines are coded against an all-zero state and forced, so one that equals zero throughout
  // is still written.
  const entityState_t nullstate = {};
  for (const auto &[number, state] : baselines) {
    (void)number;
    MSG_WriteByte(&msg_, svc_baseline);
    MSG_WriteDeltaEntity(&msg_, &nullstate, &state, true);
  }
  MSG_WriteByte(&msg_, svc_EOF);
  MSG_WriteLong(&msg_, clientNum);
  MSG_WriteLong(&msg_, checksumFeed);
}

void ServerMessage::snapshot(const Snapshot &s) {
  MSG_WriteByte(&msg_, svc_snapshot);
  MSG_WriteLong(&msg_, s.serverTime);
  MSG_WriteByte(&msg_, s.deltaCount);
  MSG_WriteByte(&msg_, s.snapFlags);
  MSG_WriteByte(&msg_, s.areaBytes);
  if (s.areaBytes) MSG_WriteData(&msg_, s.areaMask, s.areaBytes);
  MSG_WriteDeltaPlayerstate(&msg_, s.basePs, &s.ps);
  // The server's merge: both lists ascending; an entity new to the client comes from its
  // baseline with every differing field, one gone from view is removed.
  const EntitySet empty;
  const EntitySet &base = s.baseEntities ? *s.baseEntities : empty;
  auto from = base.begin();
  auto to = s.entities.begin();
  const entityState_t nullstate = {};
  // Base {1, 3} and new {2, 3} give: 1 removed, 2 added from its baseline, 3 sent as a delta,
  // which writes nothing if unchanged.
  while (from != base.end() || to != s.entities.end()) {
    // 9999 lies above any entity number, so a list that has run out never compares lower and the
    // other one drains.
    const int oldnum = from != base.end() ? from->first : 9999;
    const int newnum = to != s.entities.end() ? to->first : 9999;
    if (newnum == oldnum) {
      MSG_WriteDeltaEntity(&msg_, &from->second, &to->second, false);
      ++from;
      ++to;
    } else if (newnum < oldnum) {
      const entityState_t *baseline = &nullstate;
      if (s.baselines && s.baselines->count(newnum)) baseline = &s.baselines->at(newnum);
      MSG_WriteDeltaEntity(&msg_, baseline, &to->second, true);
      ++to;
    } else {
      MSG_WriteDeltaEntity(&msg_, &from->second, nullptr, true);
      ++from;
    }
  }
  // The reader takes entity numbers until this one, so it is written even when no entity changed.
  MSG_WriteBits(&msg_, ENTNUM_NONE, ENTNUM_BITS);
}

msg_t *ServerMessage::finish() {
  MSG_WriteByte(&msg_, svc_EOF);
  MSG_BeginReading(&msg_);
  return &msg_;
}

}  // namespace cltest
