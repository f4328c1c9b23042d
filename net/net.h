// Network addresses, the UDP socket and its configuration, the network channel with its
// loopback and delayed packets, connectionless packets and the SOCKS5 relay.
#pragma once

#include "core/shared.h"
#include "net/msg.h"

// =============================================================================================
// Addresses

enum netadrtype_t : int32_t {
  ADDR_BAD = 0,
  ADDR_BOT = 1,
  ADDR_LOOPBACK = 2,
  ADDR_BROADCAST = 3,
  ADDR_IP = 4,
  ADDR_IP6 = 5,
  ADDR_MULTICAST6 = 6,
};

// Only type, ip and port carry meaning in this IPv4 build.
struct netadr_t {
  netadrtype_t type;
  byte ip[4];      // network order
  byte ip6[16];
  uint16_t port;   // network order
  uint32_t scopeId;
};
static_assert(sizeof(netadr_t) == 32);

#define NET_ADDRSTRMAXLEN 48  // text forms of an address, terminator included

// Any type but loopback and IPv4 prints "NET_CompareBaseAdr: bad address type" and gives false.
bool NET_CompareAdr(netadr_t a, netadr_t b);      // type, address and port
bool NET_CompareBaseAdr(netadr_t a, netadr_t b);  // type and address
// Equal on the first netmask bits (outside 0..32: all 32).
bool NET_CompareBaseAdrMask(netadr_t a, netadr_t b, int netmask);
bool NET_IsLocalAddress(netadr_t adr);  // loopback
// Static 48-byte texts, valid until the next call: "loopback", "bot", dotted IPv4 ("bad" for
// an unknown type).
const char *NET_AdrToString(netadr_t a);
const char *NET_AdrToStringwPort(netadr_t a);  // IPv4 with ":port"

// "localhost" (1), or host[:port]: 1 with a port (0..65535, else failure), 2 with the default
// port 27960, 0 on failure (type ADDR_BAD). family: ADDR_IP for IPv4 only, else unspecified.
int NET_StringToAdr(const char *s, netadr_t *a, netadrtype_t family);
// Resolves a host text; the port is left 0.
bool Sys_StringToAdr(const char *s, netadr_t *a, netadrtype_t family);
// Private ranges, loopback and the host's own addresses.
bool Sys_IsLANAddress(netadr_t adr);
void Sys_ShowIP();
const char *NET_ErrorString();

// =============================================================================================
// Sockets and configuration

#define MAX_MSGLEN 16384              // largest message, bytes
#define NET_DATAGRAM_BYTES 1400       // send buffer of one datagram
#define DEFAULT_GAME_PORT 27960

void NET_Init();
void NET_Shutdown();
void NET_Restart_f();  // console command net_restart
void NET_Config(bool enableNetworking);
// Waits at most msec milliseconds for a datagram, then delivers what arrived.
void NET_Sleep(int msec);
// The same wait counted in microseconds (negative counts as 0), for waits that end on a clock tick.
void NET_SleepMicroseconds(int64_t usec);
// Sends one datagram to an IPv4 or broadcast address; any other type is fatal.
void Sys_SendPacket(int length, const void *data, netadr_t to);
// Between these, datagrams to IPv4 addresses are kept and go out together at the end (in the
// same order; anything else sent meanwhile first sends what is kept). Opens may nest.
void NET_BeginSendBatch(void);
void NET_EndSendBatch(void);

// =============================================================================================
// Network channel
//
// Packet layout (raw mode, little-endian):
//   sequence (4; bit 31 = fragment) | xport (2, client side only) | check word (4, unless
//   legacy) | fragment start (2) and length (2), fragments only | payload

#define NETCHAN_FRAGMENT_BYTES 1300  // largest fragment payload
#define NETCHAN_FRAGMENT_FLAG (1u << 31)
#define LOOPBACK_QUEUE_SLOTS 16

enum netsrc_t : int32_t {
  NETSRC_CLIENT = 0,
  NETSRC_SERVER = 1,
};
extern const char *netsrcString[2];  // "client", "server"

struct netchan_t {
  netsrc_t side;
  int32_t dropped;  // sequences skipped before the last accepted packet
  netadr_t remote;
  int32_t xport;    // the client's; the server finds the client by it
  int32_t incomingSequence;
  int32_t outgoingSequence;
  int32_t fragmentSequence;
  int32_t fragmentLength;
  byte fragmentBuffer[MAX_MSGLEN];
  int32_t unsentFragments;  // boolean: a fragmented message is still being sent
  int32_t unsentFragmentStart;
  int32_t unsentLength;
  byte unsentBuffer[MAX_MSGLEN];
  int32_t challenge;
  int32_t lastSentTime;  // Sys_Milliseconds of the last datagram
  int32_t lastSentSize;
  int32_t legacy;  // boolean: no check word
};

// challenge XOR (sequence * challenge), with 32-bit wrap-around.
int32_t Netchan_Check(int32_t challenge, int32_t sequence);

void Netchan_Init(int port);
void Netchan_Setup(netsrc_t side, netchan_t *chan, netadr_t adr, int xport, int challenge, bool legacy);
// length up to MAX_MSGLEN (else a drop error); 1300 bytes or more go in fragments.
void Netchan_Transmit(netchan_t *chan, int length, const byte *data);
void Netchan_TransmitNextFragment(netchan_t *chan);
// True when a whole message is ready in msg; its payload starts at readcount.
bool Netchan_Process(netchan_t *chan, msg_t *msg);
// The legacy protocol's payload coding, its own inverse: data[from..to) XORed with a key
// stream that starts at key (low byte) and is stirred by the bytes of text, which both ends
// know (a '%' or a byte above 127 counts as '.'; at odd offsets the text byte is shifted left
// once). The text is walked cyclically; an empty text stirs nothing.
void Netchan_LegacyCode(byte *data, int from, int to, int key, const char *text);

// =============================================================================================
// Packet routing, loopback and delayed packets

void NET_SendPacket(netsrc_t side, int length, const void *data, netadr_t to);
// A packet longer than a 1400-byte slot is dropped.
void NET_SendLoopPacket(netsrc_t side, int length, const void *data, netadr_t to);
// Copies at most msg->maxsize bytes into msg->data.
bool NET_GetLoopPacket(netsrc_t side, netadr_t *from, msg_t *msg);
// Holds a datagram back for delay milliseconds (at most 999, divided by "timescale").
void NET_QueuePacket(int length, const void *data, netadr_t to, int offset);
void NET_FlushPacketQueue();

// Connectionless packets: four 0xFF bytes, then the text or the data.
void NET_OutOfBandPrint(netsrc_t side, netadr_t to, const char *format, ...) __attribute__((format(printf, 3, 4)));
// The bytes after the first 12 of the packet are Huffman-compressed. length at most 32764.
void NET_OutOfBandData(netsrc_t side, netadr_t to, const byte *data, int length);

// =============================================================================================
// Upward calls

// What the network layer calls of the layers above it; engine/ fills the table at start-up, a
// test may point entries at recorders. Each entry starts as the do-nothing default described.
struct netHooks_t {
  // A datagram that arrived on a socket; the payload starts at msg->readcount (the engine hands
  // it to the server while one runs, else to the client). Default: nothing (dropped).
  void (*packetEvent)(netadr_t from, msg_t *msg);
};

extern netHooks_t net_hooks;
// Puts every entry back to its default.
void NET_ResetHooks(void);
