// Network channel: sequenced messages with a check word, split into fragments and reassembled.
#include "core/common.h"
#include "core/platform/sys.h"
#include "net/net_local.h"

// Numbers outgoing messages, cuts long ones up and rebuilds them on the other end, with all
// progress kept in a netchan_t that Netchan_Setup must fill first. Netchan_Transmit sends a short
// message whole, or the first fragment of a long one; the owner then calls
// Netchan_TransmitNextFragment while unsentFragments is set. Netchan_Process returns true once a
// whole message stands in msg, and false for a packet it refuses or a fragment that does not
// finish one. Both ends need the same challenge and legacy setting, or the headers do not match.
const char *netsrcString[2] = {"client", "server"};

namespace {

// These three are null until Netchan_Init runs, so their users test the pointer first.
cvar_t *showpackets;
cvar_t *showdrop;
cvar_t *net_xport;

bool traceDrops() { return (showdrop && showdrop->integer) || (showpackets && showpackets->integer); }

// The header every packet of the channel starts with; fragments add start and length.
void writeHeader(netchan_t *chan, msg_t *send, uint32_t sequence) {
  MSG_WriteLong(send, static_cast<int>(sequence));
  // Only the client sends this field, and only a server channel skips it in Netchan_Process; the
  // two conditions must stay paired.
  if (chan->side == NETSRC_CLIENT) MSG_WriteShort(send, net_xport ? net_xport->integer : 0);
  // Computed from the plain sequence without the fragment flag, as the receiver strips the flag
  // before comparing. The header must therefore be written before outgoingSequence moves on.
  if (!chan->legacy) MSG_WriteLong(send, Netchan_Check(chan->challenge, chan->outgoingSequence));
}

void sendDatagram(netchan_t *chan, const msg_t *send) {
  NET_SendPacket(chan->side, send->cursize, send->data, chan->remote);
  chan->lastSentTime = net_milliseconds();
  chan->lastSentSize = send->cursize;
}

}  // namespace

// Challenge 5 and sequence 3 give 5 ^ 15 = 10. The unsigned product wraps, so large values give
// the same result on both ends.
int32_t Netchan_Check(int32_t challenge, int32_t sequence) {
  return static_cast<int32_t>(static_cast<uint32_t>(challenge) ^
                              (static_cast<uint32_t>(sequence) * static_cast<uint32_t>(challenge)));
}

void Netchan_Init(int port) {
  // The header carries the value as a short, so only 16 bits are kept.
  port &= 0xffff;
  showpackets = Cvar_Get("showpackets", "0", CVAR_TEMP);
  showdrop = Cvar_Get("showdrop", "0", CVAR_TEMP);
  net_xport = Cvar_Get("net_xport", va("%i", port), CVAR_INIT);
  // The engine's own variable, registered the same way whichever of the two comes first.
  net_timescale = Cvar_Get("timescale", "1", CVAR_CHEAT | CVAR_SYSTEMINFO);
}

void Netchan_Setup(netsrc_t side, netchan_t *chan, netadr_t adr, int xport, int challenge, bool legacy) {
  memset(chan, 0, sizeof(*chan));
  chan->side = side;
  chan->remote = adr;
  chan->xport = xport;
  chan->incomingSequence = 0;
  // Netchan_Process accepts only sequences above incomingSequence. Starting at 1 against 0 lets
  // the first packet in and counts no drop: 1 - (0 + 1) = 0.
  chan->outgoingSequence = 1;
  chan->challenge = challenge;
  chan->legacy = legacy;
}

void Netchan_TransmitNextFragment(netchan_t *chan) {
  byte buffer[NET_DATAGRAM_BYTES];
  msg_t send;
  MSG_InitOOB(&send, buffer, sizeof(buffer));
  // All fragments of a message carry the same sequence, by which the receiver groups them.
  writeHeader(chan, &send, static_cast<uint32_t>(chan->outgoingSequence) | NETCHAN_FRAGMENT_FLAG);

  // With F for NETCHAN_FRAGMENT_BYTES, a message of 2F + 10 bytes leaves as F, F and 10; one of 2F
  // bytes leaves as F, F and 0.
  int fragmentLength = chan->unsentLength - chan->unsentFragmentStart;
  if (fragmentLength > NETCHAN_FRAGMENT_BYTES) fragmentLength = NETCHAN_FRAGMENT_BYTES;
  MSG_WriteShort(&send, chan->unsentFragmentStart);
  MSG_WriteShort(&send, fragmentLength);
  MSG_WriteData(&send, chan->unsentBuffer + chan->unsentFragmentStart, fragmentLength);

  sendDatagram(chan, &send);
  if (showpackets && showpackets->integer) {
    Com_Printf("%s send %4i : s=%i fragment=%i,%i\n", netsrcString[chan->side], send.cursize,
               chan->outgoingSequence, chan->unsentFragmentStart, fragmentLength);
  }

  chan->unsentFragmentStart += fragmentLength;
  // A full last fragment is followed by an empty one, so the receiver knows the end.
  if (chan->unsentFragmentStart == chan->unsentLength && fragmentLength != NETCHAN_FRAGMENT_BYTES) {
    // The sequence moves on only after the closing short fragment, so the next message starts a
    // new group.
    chan->outgoingSequence++;
    chan->unsentFragments = 0;
  }
}

void Netchan_Transmit(netchan_t *chan, int length, const byte *data) {
  if (length > MAX_MSGLEN) Com_Error(ERRLEVEL_DROP, "Netchan_Transmit: length = %i", length);
  if (length < 0) length = 0;
  chan->unsentFragmentStart = 0;

  // A length of exactly NETCHAN_FRAGMENT_BYTES is fragmented too: one full fragment, then an empty
  // one.
  if (length >= NETCHAN_FRAGMENT_BYTES) {
    chan->unsentFragments = 1;
    chan->unsentLength = length;
    // Later calls send the rest, so the channel keeps its own copy and the caller's data need not
    // outlive this call.
    memcpy(chan->unsentBuffer, data, length);
    Netchan_TransmitNextFragment(chan);
    return;
  }

  byte buffer[NET_DATAGRAM_BYTES];
  msg_t send;
  MSG_InitOOB(&send, buffer, sizeof(buffer));
  writeHeader(chan, &send, static_cast<uint32_t>(chan->outgoingSequence));
  chan->outgoingSequence++;
  MSG_WriteData(&send, data, length);

  sendDatagram(chan, &send);
  if (showpackets && showpackets->integer) {
    Com_Printf("%s send %4i : s=%i ack=%i\n", netsrcString[chan->side], send.cursize,
               chan->outgoingSequence - 1, chan->incomingSequence);
  }
}

bool Netchan_Process(netchan_t *chan, msg_t *msg) {
  MSG_BeginReadingOOB(msg);
  uint32_t raw = static_cast<uint32_t>(MSG_ReadLong(msg));
  const bool fragmented = (raw & NETCHAN_FRAGMENT_FLAG) != 0;
  const int sequence = static_cast<int>(raw & ~NETCHAN_FRAGMENT_FLAG);

  if (chan->side == NETSRC_SERVER) MSG_ReadShort(msg);  // xport: the client was found by it
  if (!chan->legacy) {
    int check = MSG_ReadLong(msg);
    // Compared before the channel is touched, so a packet with a wrong check word leaves its state
    // unchanged.
    if (check != Netchan_Check(chan->challenge, sequence)) return false;
  }

  int fragmentStart = 0, fragmentLength = 0;
  if (fragmented) {
    // Read as signed: a negative start cannot equal the collected length, and a negative length is
    // refused below.
    fragmentStart = static_cast<short>(MSG_ReadShort(msg));
    fragmentLength = static_cast<short>(MSG_ReadShort(msg));
  }

  if (showpackets && showpackets->integer) {
    if (fragmented) {
      Com_Printf("%s recv %4i : s=%i fragment=%i,%i\n", netsrcString[chan->side], msg->cursize, sequence,
                 fragmentStart, fragmentLength);
    } else {
      Com_Printf("%s recv %4i : s=%i\n", netsrcString[chan->side], msg->cursize, sequence);
    }
  }

  // An equal sequence is old too, which stops duplicates. Fragments of one message still pass,
  // because incomingSequence stays put until the last one is in.
  if (sequence <= chan->incomingSequence) {
    if (traceDrops()) {
      Com_Printf("%s:Out of order packet %i at %i\n", NET_AdrToString(chan->remote), sequence,
                 chan->incomingSequence);
    }
    return false;
  }

  // If 7 was the last sequence and 10 arrives, 10 - 8 = 2 packets were lost.
  chan->dropped = sequence - (chan->incomingSequence + 1);
  if (chan->dropped > 0 && traceDrops()) {
    Com_Printf("%s:Dropped %i packets at %i\n", NET_AdrToString(chan->remote), chan->dropped, sequence);
  }

  if (!fragmented) {
    chan->incomingSequence = sequence;
    return true;
  }

  // A newer sequence abandons whatever was collected for an unfinished message.
  if (sequence != chan->fragmentSequence) {
    chan->fragmentSequence = sequence;
    chan->fragmentLength = 0;
  }
  // Fragments are taken strictly in order: the start must equal the byte count collected so far,
  // so a gap or a repeated fragment fails here.
  if (fragmentStart != chan->fragmentLength) {
    if (traceDrops()) Com_Printf("%s:Dropped a message fragment\n", NET_AdrToString(chan->remote));
    return false;  // what was collected stays: a resent set can still complete it
  }
  // The length is held against both the bytes left in the packet and the room left in
  // fragmentBuffer before the copy.
  if (fragmentLength < 0 || msg->readcount + fragmentLength > msg->cursize ||
      chan->fragmentLength + fragmentLength > static_cast<int>(sizeof(chan->fragmentBuffer))) {
    if (traceDrops()) Com_Printf("%s:illegal fragment length\n", NET_AdrToString(chan->remote));
    return false;
  }
  memcpy(chan->fragmentBuffer + chan->fragmentLength, msg->data + msg->readcount, fragmentLength);
  chan->fragmentLength += fragmentLength;

  if (fragmentLength == NETCHAN_FRAGMENT_BYTES) return false;  // more follow

  if (chan->fragmentLength + 4 > msg->maxsize) {
    // A remote can cause this with every packet: at most one line a second.
    static bool warned;
    static int lastWarning;
    const int now = net_milliseconds();
    // A clock that jumps back gives a negative difference, which becomes large as unsigned and
    // lets the line print.
    if (!warned || static_cast<uint32_t>(Com_TimeDiff(now, lastWarning)) >= 1000u) {
      warned = true;
      lastWarning = now;
      Com_Printf("%s:fragmentLength %i > msg->maxsize\n", NET_AdrToString(chan->remote), chan->fragmentLength);
    }
    return false;
  }

  // The whole message in place of the last fragment: the sequence, then the payload.
  const int32_t seqLittle = LittleLong(sequence);
  memcpy(msg->data, &seqLittle, 4);
  memcpy(msg->data + 4, chan->fragmentBuffer, chan->fragmentLength);
  msg->cursize = chan->fragmentLength + 4;
  chan->fragmentLength = 0;
  // Reading goes on behind the four sequence bytes, 32 bits in, as bytes and bits must name the
  // same place.
  msg->readcount = 4;
  msg->bitpos = 32;
  // Set only now, since an earlier update would make the remaining fragments look old.
  chan->incomingSequence = sequence;
  return true;
}

// The key stream depends on key, text and position but not on data, so the same call with the same
// arguments undoes itself. From 0 with key 0 and text "ab", the first byte is XORed with 97 and
// the second with 97 ^ (98 << 1) = 165.
void Netchan_LegacyCode(byte *data, int from, int to, int key, const char *text) {
  int index = 0;
  for (int i = from; i < to; i++) {
    if (!text[index]) index = 0;  // back to the start; an empty text stays at its terminator
    const unsigned char c = static_cast<unsigned char>(text[index]);
    const int stir = (c > 127 || c == '%') ? '.' : c;
    // The shift follows the absolute position i, so both ends must use the same from.
    key ^= stir << (i & 1);
    if (text[index]) index++;
    data[i] ^= static_cast<byte>(key);
  }
}
