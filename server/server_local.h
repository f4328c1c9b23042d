// The server's own records and globals, shared by the files of server/. Other libraries see only
// server/server.h.
//
// Each server file declares its functions in the section named after it below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/client.h"
#include "collision/cm.h"
#include "core/common.h"
#include "filesystem/filesystem.h"
#include "net/msg.h"
#include "net/net.h"
#include "net/protocol.h"
#include "server/server.h"
#include "vm/vm.h"

#define MAX_CONFIGSTRINGS 1024
#define CONFIGSTR_SERVERINFO 0
#define CONFIGSTR_SYSTEMINFO 1
#define CONFIGSTR_WARMUP 5  // level time of a delayed restart

#define MAX_CLIENTS 64
#define PACKET_BACKUP 32  // snapshot frames kept per client
#define PACKET_MASK (PACKET_BACKUP - 1)
#define MAX_RELIABLE_COMMANDS 64
#define MAX_SVENT_CLUSTERS 16
#define MAX_CHALLENGES 2048
#define MAX_MASTER_SERVERS 5
#define MAX_DOWNLOAD_WINDOW 48
#define MAX_DOWNLOAD_BLKSIZE 1024
#define VOIP_QUEUE_LENGTH 64
#define MAX_VOIP_DATA 4000

// ---------------------------------------------------------------------------------------------
// Records shared with the server game module: byte offsets are binding.

struct entityLink_t {
  byte reservedState[sizeof(entityState_t)];  // not used by the engine
  int32_t isLinked;
  int32_t linkCount;
  int32_t serverFlags;  // SVF_*
  int32_t singleClient;
  int32_t isBrushModel;
  vec3_t mins;  // relative to linkOrigin
  vec3_t maxs;
  int32_t contents;
  vec3_t absMins;  // world space, computed at link
  vec3_t absMaxs;
  vec3_t linkOrigin;
  vec3_t linkAngles;
  int32_t ownerEntityNum;  // ENTNUM_NONE for none
};

// The leading part of every game module entity.
struct gentity_t {
  entityState_t s;
  entityLink_t r;
};
static_assert(sizeof(entityState_t) == 208, "entity state is 208 bytes");
static_assert(sizeof(entityLink_t) == 308, "entity link is 308 bytes");
static_assert(sizeof(gentity_t) == 516, "game entity head is 516 bytes");
static_assert(offsetof(gentity_t, r) + offsetof(entityLink_t, isLinked) == 416, "isLinked offset");
static_assert(offsetof(gentity_t, r) + offsetof(entityLink_t, ownerEntityNum) == 512, "owner offset");
static_assert(sizeof(playerState_t) == 468, "player state is 468 bytes");

// Server flags of entityLink_t.serverFlags.
#define SVF_NOCLIENT 0x00000001
#define SVF_CLIENTMASK 0x00000002
#define SVF_BOT 0x00000008
#define SVF_BROADCAST 0x00000020
#define SVF_PORTAL 0x00000040
#define SVF_USE_CURRENT_ORIGIN 0x00000080
#define SVF_SINGLECLIENT 0x00000100
#define SVF_NOSERVERINFO 0x00000200
#define SVF_CAPSULE 0x00000400
#define SVF_NOTSINGLECLIENT 0x00000800
#define SVF_SELF_PORTAL2 0x00020000

// ---------------------------------------------------------------------------------------------
// Level state.

enum serverState_t : int32_t {
  SVSTATE_OFF = 0,
  SVSTATE_LOADING = 1,
  SVSTATE_RUNNING = 2,
};

struct svEntity_t;

// A node of the world sector tree.
struct worldSector_t {
  int32_t axis;  // 0 = x, 1 = y, -1 = leaf
  float dist;
  worldSector_t *children[2];  // [0] above the split, [1] below
  svEntity_t *entities;
};

struct svEntity_t {
  worldSector_t *worldSector;
  svEntity_t *nextInSector;
  entityState_t baseline;
  int32_t numClusters;
  int32_t clusternums[MAX_SVENT_CLUSTERS];
  int32_t lastCluster;
  int32_t areanum;
  int32_t areanum2;
  int32_t snapshotCounter;
};

struct server_t {
  serverState_t state;
  int32_t restarting;
  int32_t serverId;
  int32_t restartedServerId;
  int32_t checksumFeed;
  int32_t checksumFeedServerId;
  int32_t snapshotCounter;
  int32_t timeResidual;
  char *configstrings[MAX_CONFIGSTRINGS];
  svEntity_t svEntities[MAX_GENTITIES];
  const char *entityParsePoint;
  gentity_t *gentities;  // host address of the module's entity array
  int32_t gentitySize;
  int32_t numEntities;
  playerState_t *gameClients;  // host address of the module's client array
  int32_t gameClientSize;
  int32_t restartTime;
  int32_t time;
};

// ---------------------------------------------------------------------------------------------
// Client slots.

enum clientState_t : int32_t {
  CS_FREE = 0,
  CS_ZOMBIE = 1,
  CS_CONNECTED = 2,
  CS_PRIMED = 3,
  CS_ACTIVE = 4,
};

struct clientSnapshot_t {
  int32_t areabytes;
  byte areabits[MAX_MAP_AREA_BYTES];
  playerState_t ps;
  int32_t num_entities;
  int32_t first_entity;
  int32_t messageSent;
  int32_t messageAcked;  // -1 until acknowledged
  int32_t messageSize;
};

// A message waiting for an earlier fragmented one to drain.
struct netchan_buffer_t {
  msg_t msg;
  byte msgBuffer[MAX_MSGLEN];
  char lastClientCommandString[MAX_STRING_CHARS];  // legacy clients only
  netchan_buffer_t *next;
};

struct voipRelayPacket_t {
  int32_t generation;
  int32_t sequence;
  int32_t frames;
  int32_t len;
  int32_t sender;
  int32_t flags;
  byte data[MAX_VOIP_DATA];
};

struct client_t {
  clientState_t state;
  char userinfo[MAX_INFO_STRING];
  char reliableCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
  int32_t reliableSequence;
  int32_t reliableAcknowledge;
  int32_t reliableSent;
  int32_t messageAcknowledge;
  int32_t gamestateMessageNum;  // -1 none
  int32_t challenge;
  usercmd_t lastUsercmd;
  int32_t lastClientCommand;
  char lastClientCommandString[MAX_STRING_CHARS];
  gentity_t *gentity;
  char name[32];

  char downloadName[MAX_QPATH];
  fileHandle_t download;
  int32_t downloadSize;
  int32_t downloadCount;
  int32_t downloadClientBlock;
  int32_t downloadCurrentBlock;
  int32_t downloadXmitBlock;
  byte *downloadBlocks[MAX_DOWNLOAD_WINDOW];
  int32_t downloadBlockSize[MAX_DOWNLOAD_WINDOW];
  int32_t downloadEOF;
  int32_t downloadSendTime;

  int32_t deltaMessage;  // -1 none
  int32_t nextReliableTime;
  int32_t lastPacketTime;
  int32_t lastConnectTime;
  int32_t lastSnapshotTime;
  int32_t rateDelayed;
  int32_t timeoutCount;
  clientSnapshot_t frames[PACKET_BACKUP];
  int32_t ping;
  int32_t rate;
  int32_t snapshotMsec;
  int32_t pureAuthentic;
  int32_t gotCP;
  netchan_t netchan;
  netchan_buffer_t *netchan_start_queue;
  netchan_buffer_t **netchan_end_queue;

  int32_t hasVoip;
  int32_t voipMuteAll;
  int32_t voipIgnore[MAX_CLIENTS];
  voipRelayPacket_t *voipQueue[VOIP_QUEUE_LENGTH];
  int32_t queuedVoipPackets;
  int32_t queuedVoipIndex;

  int32_t oldServerTime;
  int32_t csUpdated[MAX_CONFIGSTRINGS];
  int32_t compat;
};

struct challenge_t {
  netadr_t adr;
  int32_t challenge;
  int32_t clientChallenge;
  int32_t time;
  int32_t pingTime;
  int32_t wasRefused;
  int32_t connected;
};

struct snapshotEntityTag_t {
  int32_t number;
  uint32_t version;
  // The ring entry holding the state: this one, or a later one of the same send loop that
  // holds the same version (the state is copied once a loop); -1 until the loop's end.
  int32_t source;
};

struct serverPersistent_t {
  int32_t initialized;
  int32_t time;
  int32_t snapFlagServerBit;
  client_t *clients;
  int32_t numSnapshotEntities;
  int32_t nextSnapshotEntities;
  entityState_t *snapshotEntities;
  // Beside each ring entry, its entity number and the version of the state copied there
  // (sv_snapshot.cpp): equal nonzero versions are equal states. Null: none kept, the states
  // themselves are read and compared.
  snapshotEntityTag_t *snapshotEntityTags;
  int32_t nextHeartbeatTime;
  challenge_t challenges[MAX_CHALLENGES];
  netadr_t redirectAddress;
  int32_t masterResolveTime[MAX_MASTER_SERVERS];
};

extern server_t sv;
extern serverPersistent_t svs;
extern vm_t *gvm;
extern int bot_enable;

// ---------------------------------------------------------------------------------------------
// Console variables the server keeps (registered by SV_Init).

extern cvar_t *sv_gametype;
extern cvar_t *sv_mapname;
extern cvar_t *sv_privateClients;
extern cvar_t *sv_hostname;
extern cvar_t *sv_maxclients;
extern cvar_t *sv_minRate;
extern cvar_t *sv_maxRate;
extern cvar_t *sv_dlRate;
extern cvar_t *sv_minPing;
extern cvar_t *sv_maxPing;
extern cvar_t *sv_floodProtect;
extern cvar_t *sv_serverid;
extern cvar_t *sv_pure;
extern cvar_t *sv_voip;
extern cvar_t *sv_voipProtocol;
extern cvar_t *sv_rconPassword;
extern cvar_t *sv_privatePassword;
extern cvar_t *sv_fps;
extern cvar_t *sv_timeout;
extern cvar_t *sv_zombietime;
extern cvar_t *sv_allowDownload;
extern cvar_t *sv_master[MAX_MASTER_SERVERS];
extern cvar_t *sv_reconnectlimit;
extern cvar_t *sv_showloss;
extern cvar_t *sv_padPackets;
extern cvar_t *sv_killserver;
extern cvar_t *sv_mapChecksum;
extern cvar_t *sv_lanForceRate;
extern cvar_t *sv_banFile;

// ---------------------------------------------------------------------------------------------
// Functions, by the file that owns them.

// sv_gentity.cpp: numbers <-> addresses in the module's located arrays. SV_SvEntityForGentity
// is a drop error for a null entity or a number outside 0..1023.
int SV_NumForGentity(const gentity_t *ent);
// In line: the snapshot walk maps every entity for every client.
inline gentity_t *SV_GentityNum(int num) {
  return reinterpret_cast<gentity_t *>(reinterpret_cast<byte *>(sv.gentities) +
                                       static_cast<ptrdiff_t>(sv.gentitySize) * num);
}
inline playerState_t *SV_GameClientNum(int num) {
  return reinterpret_cast<playerState_t *>(reinterpret_cast<byte *>(sv.gameClients) +
                                           static_cast<ptrdiff_t>(sv.gameClientSize) * num);
}
svEntity_t *SV_SvEntityForGentity(const gentity_t *gEnt);
gentity_t *SV_GEntityForSvEntity(const svEntity_t *svEnt);

// sv_config.cpp: configuration strings and stored user info. Bad indexes and sizes are drop
// errors.
void SV_SetConfigstring(int index, const char *val);  // val null counts as ""
void SV_GetConfigstring(int index, char *buffer, int bufferSize);
// Queues the "cs" command, or the "bcs0"/"bcs1"/"bcs2" pieces of a text of 1000 or more.
void SV_SendConfigstring(client_t *client, int index);
// Sends the strings that changed while the client was primed, and clears their flags.
void SV_UpdateConfigstrings(client_t *client);
void SV_SetUserinfo(int index, const char *val);  // val null counts as ""
void SV_GetUserinfo(int index, char *buffer, int bufferSize);

// sv_game.cpp: the game module's host and the services of its system calls.
// Entry calls into the game module, with their arguments.
enum gameExport_t {
  GAME_INIT = 0,                // level time, random seed, restart flag
  GAME_SHUTDOWN = 1,            // restart flag
  GAME_CLIENT_CONNECT = 2,      // client number, first-time flag, bot flag -> 0 or refusal text
  GAME_CLIENT_BEGIN = 3,        // client number
  GAME_CLIENT_USERINFO_CHANGED = 4,
  GAME_CLIENT_DISCONNECT = 5,
  GAME_CLIENT_COMMAND = 6,
  GAME_CLIENT_THINK = 7,
  GAME_RUN_FRAME = 8,           // level time
  GAME_CONSOLE_COMMAND = 9,     // -> non-zero when taken
  BOTAI_START_FRAME = 10,       // time
};
void SV_InitGameProgs(void);     // fatal "VM_Create on game failed" without a module
void SV_RestartGameProgs(void);  // nothing without a module
// The module's arrays (host addresses, already checked against its image by the trap).
void SV_LocateGameData(gentity_t *gEnts, int numGEntities, int sizeofGEntity, playerState_t *clients,
                       int sizeofGameClient);
void SV_GameSendServerCommand(int clientNum, const char *text);  // -1 every client
void SV_GameDropClient(int clientNum, const char *reason);
void SV_SetBrushModel(gentity_t *ent, const char *name);
// A point in no cluster sees nothing and is seen by nothing.
bool SV_inPVS(const vec3_t p1, const vec3_t p2);
bool SV_inPVSIgnorePortals(const vec3_t p1, const vec3_t p2);
void SV_AdjustAreaPortalState(gentity_t *ent, bool open);
bool SV_EntityContact(const vec3_t mins, const vec3_t maxs, const gentity_t *gEnt, bool capsule);
void SV_GetServerinfo(char *buffer, int bufferSize);
void SV_GetUsercmd(int clientNum, usercmd_t *cmd);
// Next token of the map's entity text into buffer; false once the text is used up.
bool SV_GetEntityToken(char *buffer, int bufferSize);

// sv_syscalls.cpp: the game module's system calls, numbered; holes are "Bad game system trap".
enum gameImport_t {
  G_PRINT = 0, G_ERROR, G_MILLISECONDS, G_CVAR_REGISTER, G_CVAR_UPDATE, G_CVAR_SET,
  G_CVAR_VARIABLE_INTEGER_VALUE, G_CVAR_VARIABLE_STRING_BUFFER, G_ARGC, G_ARGV, G_FS_FOPEN_FILE,
  G_FS_READ, G_FS_WRITE, G_FS_FCLOSE_FILE, G_SEND_CONSOLE_COMMAND, G_LOCATE_GAME_DATA,
  G_DROP_CLIENT, G_SEND_SERVER_COMMAND, G_SET_CONFIGSTRING, G_GET_CONFIGSTRING, G_GET_USERINFO,
  G_SET_USERINFO, G_GET_SERVERINFO, G_SET_BRUSH_MODEL, G_TRACE, G_POINT_CONTENTS, G_IN_PVS,
  G_IN_PVS_IGNORE_PORTALS, G_ADJUST_AREA_PORTAL_STATE, G_AREAS_CONNECTED, G_LINKENTITY,
  G_UNLINKENTITY, G_ENTITIES_IN_BOX, G_ENTITY_CONTACT, G_BOT_ALLOCATE_CLIENT, G_BOT_FREE_CLIENT,
  G_GET_USERCMD, G_GET_ENTITY_TOKEN, G_FS_GETFILELIST, G_DEBUG_POLYGON_CREATE,
  G_DEBUG_POLYGON_DELETE, G_REAL_TIME, G_SNAPVECTOR, G_TRACECAPSULE, G_ENTITY_CONTACTCAPSULE,
  G_FS_SEEK,  // 45

  G_MEMSET = 100, G_MEMCPY, G_STRNCPY, G_SIN, G_COS, G_ATAN2, G_SQRT, G_MATRIXMULTIPLY,
  G_ANGLEVECTORS, G_PERPENDICULARVECTOR, G_FLOOR, G_CEIL,  // 111

  BOTLIB_SETUP = 200, BOTLIB_SHUTDOWN, BOTLIB_LIBVAR_SET, BOTLIB_LIBVAR_GET, BOTLIB_PC_ADD_GLOBAL_DEFINE,
  BOTLIB_START_FRAME, BOTLIB_LOAD_MAP, BOTLIB_UPDATENTITY, BOTLIB_TEST, BOTLIB_GET_SNAPSHOT_ENTITY,
  BOTLIB_GET_CONSOLE_MESSAGE, BOTLIB_USER_COMMAND,  // 211

  BOTLIB_AAS_FIRST = 300, BOTLIB_AAS_LAST = 318,
  BOTLIB_EA_FIRST = 400, BOTLIB_EA_LAST = 423,
  BOTLIB_AI_FIRST = 500, BOTLIB_AI_LAST = 581,
  GAME_TRAP_COUNT = 582,
};
intptr_t SV_GameSystemCalls(intptr_t *args);

// sv_botcalls.cpp: traps 202-208 and 300-581, forwarded to the bot library's export table;
// any other number is "Bad game system trap".
intptr_t SV_BotLibTrap(intptr_t *args);

// sv_init.cpp: start-up, map spawning, shutdown.
// server: map name without folder and extension; killBots drops bots instead of reconnecting them.
void SV_SpawnServer(const char *server, bool killBots);
void SV_ChangeMaxClients(void);
// Two rounds of the message and a snapshot to every connected client.
void SV_FinalMessage(const char *message);

// ---------------------------------------------------------------------------------------------
// The packet road: frame, connectionless requests, handshake, sessions, reliable commands and
// the outgoing queue.

// sv_main.cpp
// sv_fps repaired into 1..1000 (0 or less becomes 10, more than 1000 becomes 1000) and read;
// every use of the frame rate goes through this, so no division ever sees 0.
int SV_Fps(void);
// Client slots in use: sv_maxclients once the client array exists, else 0.
int SV_ClientSlots(void);
// Pings from the snapshot ring (999 unmeasured, 0 for bots).
void SV_CalcPings(void);
// Frees expired zombies and drops clients silent for sv_timeout seconds.
void SV_CheckTimeouts(void);

// sv_ratelimit.cpp
// One leaky bucket: burst requests per period milliseconds.
struct leakyBucket_t {
  netadrtype_t type;
  byte ipv[16];  // the 4 IPv4 or 16 IPv6 bytes
  int32_t lastTime;
  signed char burst;
  int32_t hash;
  leakyBucket_t *prev, *next;
};
#define MAX_BUCKETS 16384
#define MAX_HASHES 1024
extern leakyBucket_t outboundLeakyBucket;
// Shared by every refused remote-console attempt, whoever sends it.
extern leakyBucket_t rconRefusedBucket;
// True when the request must be dropped (also for a null bucket).
bool SVC_RateLimit(leakyBucket_t *bucket, int burst, int period);
// Finds or makes from's bucket, then SVC_RateLimit; true when dropped (also with a full table).
bool SVC_RateLimitAddress(netadr_t from, int burst, int period);
// Empties every bucket (a new run).
void SVC_ClearRateLimits(void);
// The two limits of every browser and challenge reply (10 per second per address, 10 per
// 100 ms in total); name leads the developer message. True when dropped.
bool SVC_RateLimitReply(netadr_t from, const char *name);

// sv_connectionless.cpp
void SVC_Status(netadr_t from);
void SVC_Info(netadr_t from);
void SVC_RemoteCommand(netadr_t from, msg_t *msg);
void SV_FlushRedirect(char *outputbuf);
// Single-player sessions answer no browser and hand out no challenge.
bool SV_SinglePlayerActive(void);
// guess equals secret, compared in time that depends on the secret's length only.
bool SV_SecretMatches(const char *guess, const char *secret);

// sv_challenge.cpp
void SV_GetChallenge(netadr_t from);
void SV_DirectConnect(netadr_t from);
// Draws a 32-bit random number from the platform's random source (rand only as a fall-back).
int SV_RandomInt(void);
// Refuses or strips what could escape a quoted token: true when text (a user info) holds no
// '"', ';' or control character. SV_CleanUserinfo removes such pairs in place.
bool SV_UserinfoIsClean(const char *text);
void SV_CleanUserinfo(char *userinfo);
// Same type and address (and port with withPort); IPv4, IPv6, loopback and bot addresses, any
// other type never matches (and prints nothing).
bool SV_CompareAdr(const netadr_t &a, const netadr_t &b, bool withPort);

// sv_client.cpp
// The sequenced half of SV_PacketEvent: finds the slot by address and xport, runs the message.
void SV_ClientPacket(netadr_t from, msg_t *msg);
void SV_ExecuteClientMessage(client_t *cl, msg_t *msg);
void SV_ExecuteClientCommand(client_t *cl, const char *s, bool clientOK);
void SV_UserMove(client_t *cl, msg_t *msg, bool delta);
void SV_ClientThink(client_t *cl, usercmd_t *cmd);
void SV_ClientEnterWorld(client_t *client, usercmd_t *cmd);
void SV_UserinfoChanged(client_t *cl);
void SV_DropClient(client_t *drop, const char *reason);
void SV_FreeClient(client_t *client);
void SV_UpdateUserinfo_f(client_t *cl);
void SV_Disconnect_f(client_t *cl);
void SV_VerifyPaks_f(client_t *cl);
void SV_ResetPureClient_f(client_t *cl);
// Outgoing messages a client may have queued at most; one more drops it.
#define MAX_QUEUED_MESSAGES 64

// sv_gamestate.cpp
#define MAX_SERVER_COMMAND_TEXT 1022  // longest command text a client parses
void SV_AddServerCommand(client_t *client, const char *cmd);
void SV_SendServerCommand(client_t *cl, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void SV_UpdateServerCommandsToClient(client_t *client, msg_t *msg);
void SV_SendClientGameState(client_t *client);
void SV_SendMessageToClient(msg_t *msg, client_t *client);

// sv_netchan.cpp
void SV_Netchan_Transmit(client_t *client, msg_t *msg);
int SV_Netchan_TransmitNextFragment(client_t *client);
void SV_Netchan_TransmitNextInQueue(client_t *client);
void SV_Netchan_FreeQueue(client_t *client);
bool SV_Netchan_Process(client_t *client, msg_t *msg);
int SV_RateMsec(client_t *client);
int SV_SendQueuedMessages(void);
// Legacy payload coding over msg's bytes from 4 on (outgoing) or from start on (incoming).
void SV_Netchan_Encode(client_t *client, msg_t *msg, const char *commandText);
void SV_Netchan_Decode(client_t *client, msg_t *msg);

// ---------------------------------------------------------------------------------------------
// sv_download.cpp: downloads of referenced archives to clients.
// The client commands "download", "nextdl", "stopdl" and "donedl".
void SV_BeginDownload_f(client_t *cl);
void SV_NextDownload_f(client_t *cl);
void SV_StopDownload_f(client_t *cl);
void SV_DoneDownload_f(client_t *cl);
// Closes the file and frees the window.
void SV_CloseDownload(client_t *cl);
// Appends the next block (or a refusal) to msg; 1 when it wrote something.
int SV_WriteDownloadToClient(client_t *cl, msg_t *msg);
// One round: a message with the next block to every downloading client; the number sent.
int SV_SendDownloadMessages(void);

// ---------------------------------------------------------------------------------------------
// sv_snapshot.cpp: who is due a snapshot, what each client sees, the frame rings, the snapshot
// block of the message.
#define MAX_SNAPSHOT_ENTITIES 256  // most entities in one snapshot; the rest are not sent

// The entity numbers gathered for one frame, in the order the views found them.
struct snapshotEntityNumbers_t {
  int numSnapshotEntities;
  int snapshotEntities[MAX_SNAPSHOT_ENTITIES];
};

// Sends every due client its snapshot (once per server frame).
void SV_SendClientMessages(void);
// Builds the client's frame and, unless it is a bot's, writes and sends the message.
void SV_SendClientSnapshot(client_t *client);
// Adds the entities visible from origin to the frame's numbers and ORs the visible areas into
// its area bits; portal entities add their own views.
void SV_AddEntitiesVisibleFromPoint(const vec3_t origin, clientSnapshot_t *frame,
                                    snapshotEntityNumbers_t *eNums);

// sv_ccmds.cpp: operator commands, registered once per run; each checks that a server runs.
void SV_AddOperatorCommands(void);
void SV_RemoveOperatorCommands(void);
// The next heartbeat is due at once.
void SV_Heartbeat_f(void);

// sv_bot.cpp: the bot library glue.
struct botlib_export_t;
extern botlib_export_t *botlib_export;  // the bound bot library's operations; null without one
void SV_BotInitCvars(void);
void SV_BotInitBotLib(void);
void SV_BotFrame(int time);
int SV_BotLibSetup(void);
int SV_BotLibShutdown(void);
int SV_BotAllocateClient(void);
void SV_BotFreeClient(int clientNum);
int BotImport_DebugPolygonCreate(int color, int numPoints, const vec3_t *points);
void BotImport_DebugPolygonDelete(int id);
int SV_BotGetSnapshotEntity(int client, int sequence);
int SV_BotGetConsoleMessage(int client, char *buf, int size);

// sv_globals.cpp
bool SV_IsRunning(void);  // sv_running is non-zero
const cvar_t *SV_Timescale(void);  // the engine's timescale variable, null when missing
// SV_IsRunning, else false with "Server is not running." printed (operator commands).
bool SV_RequireRunning(void);

// sv_bans.cpp: banned ranges and exceptions, shared in one array in the order added or read.
#define SERVER_MAXBANS 1024
struct serverBan_t {
  netadr_t ip;
  int32_t subnet;       // prefix bits that count
  int32_t isexception;  // non-zero: an exception to the bans
};
static_assert(sizeof(serverBan_t) == 40, "ban entry is 40 bytes");
extern serverBan_t serverBans[SERVER_MAXBANS];
extern int serverBansCount;
// Reads the ban file named by sv_banFile under the current game directory; lines that are not
// entries are skipped.
void SV_LoadBans(void);
// Replaces the list with the entries of a ban file's text (cut into lines in place); the number
// of non-empty lines that were not entries.
int SV_ParseBans(char *text);
// Rewrites the ban file from the list (through a temporary file).
void SV_WriteBans(void);
// Excepted when an exception covers the address, else banned when a ban does.
bool SV_IsBanned(const netadr_t *from);
void SV_RehashBans_f(void);
void SV_ListBans_f(void);
void SV_BanAddr_f(void);
void SV_ExceptAddr_f(void);
void SV_BanDel_f(void);
void SV_ExceptDel_f(void);
void SV_FlushBans_f(void);

// sv_players.cpp: the operator commands' player lookups by argument 1; null with the reason
// printed (silently when no server runs).
client_t *SV_GetPlayerByNum(void);
client_t *SV_GetPlayerByHandle(void);

// sv_master.cpp: heartbeats of a public dedicated server to the masters sv_master1..5.
#define HEARTBEAT_TAG "DarkPlaces"
// Sends "heartbeat <tag>" to every usable master when one is due (svs.nextHeartbeatTime).
void SV_MasterHeartbeat(const char *message);
// Two heartbeats back to back, as the server goes down.
void SV_MasterShutdown(void);

// sv_voip.cpp: voice relay.
// Reads one voice block of cl's message and queues a copy for every client that should hear
// it; ignoreData reads it away (the legacy codec's blocks).
void SV_UserVoip(client_t *cl, msg_t *msg, bool ignoreData);
// Writes queued voice into a snapshot message, leaving at least half the room for the rest;
// what does not fit stays queued. A downloading client's packets are freed unsent.
void SV_WriteVoipToClient(client_t *cl, msg_t *msg);
// Frees every queued packet (when the slot is dropped or freed).
void SV_FreeVoipQueue(client_t *cl);
// The "voip" client command: ignore/unignore <slot>, muteall, unmuteall.
void SV_Voip_f(client_t *cl);

// sv_world.cpp: the world sector tree, entity linking, area queries, entity traces and point
// contents. Entities are reached through sv.gentities; their numbers are 0..MAX_GENTITIES-1.
#define MAX_WORLD_SECTORS 64
#define SECTOR_DEPTH 4
#define MAX_LINK_LEAFS 128
#define SOLID_BRUSH_MODEL 0xFFFFFF  // packed solid of an inline brush model

extern worldSector_t sv_worldSectors[MAX_WORLD_SECTORS];
extern int sv_numworldSectors;

// Rebuilds the tree from the world model's bounds (needs a loaded clip map).
void SV_ClearWorld(void);
// Links the entity at its linkOrigin (unlinking it first); drop error for a bad entity number.
void SV_LinkEntity(gentity_t *gEnt);
void SV_UnlinkEntity(gentity_t *gEnt);
// Fills list with up to maxcount numbers of linked entities whose absolute box touches
// mins..maxs; returns the count ("SV_AreaEntities: MAXCOUNT" when the list filled up).
int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *list, int maxcount);
clipHandle_t SV_ClipHandleForEntity(const gentity_t *ent);
// World and entity trace; mins/maxs may be null. passEntityNum ENTNUM_NONE skips nothing.
void SV_Trace(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs,
              const vec3_t end, int passEntityNum, int contentmask, bool capsule);
// Trace against the one entity entityNum (no skip rules); a number outside the located
// entities hits nothing.
void SV_ClipToEntity(trace_t *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                     const vec3_t end, int entityNum, int contentmask, bool capsule);
int SV_PointContents(const vec3_t p, int passEntityNum);
// The operator command "sectorlist".
void SV_SectorList_f(void);
