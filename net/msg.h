// Message coding: the message buffer and its bit stream, the adaptive Huffman coder behind
// it, and the delta coding of the records that cross the network every frame.
#pragma once

#include "core/shared.h"

// =============================================================================================
// Records shared with the game modules (32-bit layouts, byte for byte).

#define ENTNUM_BITS 10
#define MAX_GENTITIES (1 << ENTNUM_BITS)
#define ENTNUM_NONE (MAX_GENTITIES - 1)   // a removed entity; also the end of an entity list
#define ENTNUM_WORLD (MAX_GENTITIES - 2)

#define MAX_STATS 16
#define MAX_PERSISTANT 16
#define MAX_POWERUPS 16
#define MAX_WEAPONS 16
#define MAX_PS_EVENTS 2

// One user command: what the player did during one client frame.
struct usercmd_t {
  int32_t serverTime;   // milliseconds, the server's clock as the client estimates it
  int32_t angles[3];    // view angles, 16-bit fractions of a turn (ANGLE2SHORT)
  int32_t buttons;      // BUTTONBIT_* flags; 16 bits travel
  byte weapon;
  signed char forwardmove, rightmove, upmove;  // -127..127
};
static_assert(sizeof(usercmd_t) == 24);

struct trajectory_t {
  int32_t trType;
  int32_t trTime;
  int32_t trDuration;
  vec3_t trBase;
  vec3_t trDelta;
};
static_assert(sizeof(trajectory_t) == 36);

struct entityState_t {
  int32_t number;  // 0..1023; sent apart from the fields
  int32_t eType;
  int32_t eFlags;
  trajectory_t pos;
  trajectory_t apos;
  int32_t time;
  int32_t time2;
  vec3_t origin;
  vec3_t origin2;
  vec3_t angles;
  vec3_t angles2;
  int32_t otherEntityNum;
  int32_t otherEntityNum2;
  int32_t groundEntityNum;
  int32_t constantLight;
  int32_t loopSound;
  int32_t modelindex;
  int32_t modelindex2;
  int32_t clientNum;
  int32_t frame;
  int32_t solid;
  int32_t event;
  int32_t eventParm;
  int32_t powerups;
  int32_t weapon;
  int32_t legsAnim;
  int32_t torsoAnim;
  int32_t generic1;
};
static_assert(sizeof(entityState_t) == 208);

struct playerState_t {
  int32_t commandTime;
  int32_t pm_type;
  int32_t bobCycle;
  int32_t pm_flags;
  int32_t pm_time;
  vec3_t origin;
  vec3_t velocity;
  int32_t weaponTime;
  int32_t gravity;
  int32_t speed;
  int32_t delta_angles[3];
  int32_t groundEntityNum;
  int32_t legsTimer;
  int32_t legsAnim;
  int32_t torsoTimer;
  int32_t torsoAnim;
  int32_t movementDir;
  vec3_t grapplePoint;
  int32_t eFlags;
  int32_t eventSequence;
  int32_t events[MAX_PS_EVENTS];
  int32_t eventParms[MAX_PS_EVENTS];
  int32_t externalEvent;
  int32_t externalEventParm;
  int32_t unsentWord;  // the game modules' own; never sent
  int32_t clientNum;
  int32_t weapon;
  int32_t weaponstate;
  vec3_t viewangles;
  int32_t viewheight;
  int32_t damageEvent;
  int32_t damageYaw;
  int32_t damagePitch;
  int32_t damageCount;
  int32_t stats[MAX_STATS];
  int32_t persistant[MAX_PERSISTANT];
  int32_t powerups[MAX_POWERUPS];
  int32_t ammo[MAX_WEAPONS];
  int32_t generic1;
  int32_t loopSound;
  int32_t jumppad_ent;
  int32_t ping;           // filled in by the server every frame; never sent
  int32_t localWords[3];  // the game modules' own; never sent
};
static_assert(sizeof(playerState_t) == 468);

// =============================================================================================
// Message buffer.
//
// Raw mode (oob = 1): whole bytes, multi-byte values little-endian; bitpos = 8 * byte position.
// Bit mode (oob = 0): a value of w bits is stored as its w mod 8 low bits, one bit at a time,
// then its whole bytes, lowest first, each coded with the static Huffman code:
//
//     value bits  [ w-1 ... 8+n | ... | n+7 ... n | n-1 ... 0 ]
//     stream      raw bits 0..n-1 first, then Huff(byte 0), Huff(byte 1), ...
//
// Stream bit k is bit (k mod 8) of byte k / 8, counted from the least significant bit.
// After a completed write cursize = bitpos / 8 + 1, after a completed read readcount = bitpos / 8 + 1.

struct msg_t {
  int32_t overflowAllowed;  // permission flag for callers; nothing here reads it
  int32_t overflowed;       // set when a write did not fit; later writes are skipped
  int32_t oob;              // 1 raw byte mode, 0 Huffman bit mode
  byte *data;               // the caller's area; never owned
  int32_t maxsize;          // capacity of data, bytes
  int32_t cursize;          // bytes in use
  int32_t readcount;        // bytes consumed; cursize + 1 once a read ran past the end
  int32_t bitpos;           // next bit to read or write
};

// Set-up. The first MSG_Init or MSG_InitOOB of the process builds the static code.
void MSG_Init(msg_t *buf, byte *data, int length);     // bit mode, length = capacity in bytes
void MSG_InitOOB(msg_t *buf, byte *data, int length);  // raw mode
void MSG_initHuffman();
void MSG_Clear(msg_t *buf);  // empties it for writing; readcount and mode kept
void MSG_Bitstream(msg_t *buf);
void MSG_BeginReading(msg_t *buf);
void MSG_BeginReadingOOB(msg_t *buf);
// Copies src (its cursize bytes) into data of length bytes; dest's maxsize becomes length.
// length < src->cursize: drop error.
void MSG_Copy(msg_t *dest, byte *data, int length, const msg_t *src);

// Writes the low |bits| bits of value; bits 1..32, or -1..-31 for a signed field (written the
// same). Raw mode carries only 8, 16 and 32. A write that does not fit sets overflowed.
void MSG_WriteBits(msg_t *msg, int value, int bits);
// Reads |bits| bits (at most 32); a negative count sign-extends. Past the end: 0.
int MSG_ReadBits(msg_t *msg, int bits);

void MSG_WriteChar(msg_t *sb, int c);
void MSG_WriteByte(msg_t *sb, int c);
void MSG_WriteShort(msg_t *sb, int c);
void MSG_WriteLong(msg_t *sb, int c);
void MSG_WriteFloat(msg_t *sb, float f);
void MSG_WriteAngle(msg_t *sb, float f);    // degrees, 8 bits
void MSG_WriteAngle16(msg_t *sb, float f);  // degrees, 16 bits
void MSG_WriteData(msg_t *buf, const void *data, int length);
void MSG_WriteString(msg_t *sb, const char *s);     // shorter than 1024 characters, else empty
void MSG_WriteBigString(msg_t *sb, const char *s);  // shorter than 8192 characters, else empty

// Readers return -1 (-1.0, 0xFF bytes) once the message is exhausted.
int MSG_ReadChar(msg_t *msg);   // -128..127
int MSG_ReadByte(msg_t *msg);   // 0..255
int MSG_ReadShort(msg_t *msg);  // -32768..32767
int MSG_ReadLong(msg_t *msg);
float MSG_ReadFloat(msg_t *msg);
float MSG_ReadAngle16(msg_t *msg);  // degrees
void MSG_ReadData(msg_t *msg, void *buffer, int size);

// Coded bits of bit mode, for a sender that writes one value into many messages: count stream
// bits from bit position from (all below cursize * 8), bit 0 of words[0] first, the rest of the
// last word 0; words holds (count + 63) / 64 words.
void MSG_CopyCodedBits(const msg_t *msg, int from, int count, uint64_t *words);
// Appends such bits, leaving the message as the writes that made them would. False, with the
// message untouched, when it is in raw mode or overflowed or the bits would reach the last bit
// of the area: the caller then writes the value itself.
bool MSG_WriteCodedBits(msg_t *msg, const uint64_t *words, int count);
int MSG_LookaheadByte(msg_t *msg);  // the next byte, left unread
// Reads count 32-bit values in bit mode from bit position bitpos, leaving msg and the coder as
// they were: the header words the legacy coding's key is made of.
void MSG_PeekLongs(const msg_t *msg, int bitpos, int *values, int count);
// String readers return a static buffer (1024, 8192 and 1024 bytes), valid until the same
// reader runs again. A longer string is cut; the rest of it is skipped up to its terminator.
char *MSG_ReadString(msg_t *msg);
char *MSG_ReadBigString(msg_t *msg);
char *MSG_ReadStringLine(msg_t *msg);  // a line feed also ends the string

// =============================================================================================
// Delta coding (bit mode only).

// Field of a delta-coded record: a 32-bit word at offset; bits 0 = float, > 0 unsigned width,
// < 0 signed width.
struct netField_t {
  const char *name;
  int offset;
  int bits;
};

// Hash of at most maxlen bytes of string, used to build user-command keys.
int MSG_HashKey(const char *string, int maxlen);

void MSG_WriteDeltaKey(msg_t *msg, int key, int oldV, int newV, int bits);
int MSG_ReadDeltaKey(msg_t *msg, int key, int oldV, int bits);
void MSG_WriteDeltaKeyFloat(msg_t *msg, int key, float oldV, float newV);
float MSG_ReadDeltaKeyFloat(msg_t *msg, int key, float oldV);

void MSG_WriteDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to);
void MSG_ReadDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to);

// from may be null (an all-zero record); to null means the entity was removed. force writes
// an unchanged entity as present. A to->number outside 0..1023 is fatal.
void MSG_WriteDeltaEntity(msg_t *msg, const entityState_t *from, const entityState_t *to, bool force);
// number: the entity number the caller already read (0..1023, else a drop error).
void MSG_ReadDeltaEntity(msg_t *msg, const entityState_t *from, entityState_t *to, int number);

// from may be null (an all-zero record).
void MSG_WriteDeltaPlayerstate(msg_t *msg, const playerState_t *from, const playerState_t *to);
void MSG_ReadDeltaPlayerstate(msg_t *msg, const playerState_t *from, playerState_t *to);

// Handler of "changeVectors": prints the non-zero change counters.
void MSG_ReportChangeVectors_f();

// =============================================================================================
// Adaptive Huffman coder. Both ends rebuild the same tree from the same updates, so the
// update order decides every code on the wire.

#define HUFF_NYT 256       // not-yet-transmitted leaf: the escape for an unseen byte
#define HUFF_INTERNAL 257  // internal node
#define HUFF_MAX_NODES 768

struct huffNode_t;

// A block's leader cell; a released cell links the free list instead.
struct huffCell_t {
  huffNode_t *node;
  huffCell_t *nextFree;
};

struct huffNode_t {
  huffNode_t *left, *right, *parent;  // left by a 0 bit, right by a 1 bit
  huffNode_t *next, *prev;            // rank list, next toward higher weight
  huffCell_t *head;                   // leader cell of the node's block
  int weight;
  int symbol;  // 0..255, HUFF_NYT or HUFF_INTERNAL
};

struct huff_t {
  int nodesUsed;
  int cellsUsed;
  huffNode_t *root;
  huffNode_t *listHead;  // lowest rank: always the not-yet-transmitted leaf
  huffNode_t *symbolNode[HUFF_NYT + 1];
  huffCell_t *freeCells;
  huffNode_t nodePool[HUFF_MAX_NODES];
  huffCell_t cells[HUFF_MAX_NODES];
};

struct huffman_t {
  huff_t compressor;
  huff_t decompressor;
};

void Huff_Init(huffman_t *huff);
void Huff_addRef(huff_t *huff, byte ch);
// Code of ch at the shared cursor; an unseen ch is the escape code and 8 literal bits. Code
// bits at or past maxoffset (bits) are dropped and the cursor pinned at maxoffset + 1.
void Huff_transmit(huff_t *huff, int ch, byte *fout, int maxoffset);
// Code of ch (which has a leaf) at *offset, which advances.
void Huff_offsetTransmit(huff_t *huff, int ch, byte *fout, int *offset, int maxoffset);
int Huff_Receive(huffNode_t *node, int *ch, const byte *fin);
// Decodes one symbol at *offset. Reaching maxoffset inside a code gives 0 and offset maxoffset + 1.
void Huff_offsetReceive(huffNode_t *node, int *ch, const byte *fin, int *offset, int maxoffset);
void Huff_putBit(int bit, byte *fout, int *offset);
int Huff_getBit(const byte *fin, int *offset);
int Huff_getBloc();
void Huff_setBloc(int bloc);
// Replaces the bytes of mbuf from offset on by their compressed form. Returns false, leaving
// the message unchanged, when the result would not fit maxsize or the work buffer.
bool Huff_Compress(msg_t *mbuf, int offset);
// Replaces the bytes of mbuf from offset on by their expanded form (at most maxsize - offset).
void Huff_Decompress(msg_t *mbuf, int offset);
