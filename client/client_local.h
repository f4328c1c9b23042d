// The client's own state and the calls between its units: the three records (one level in cl,
// one connection in clc, what survives connections in cls), the connection states, and the
// entry points each unit offers the others.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/client.h"
#include "client/keycodes.h"
#include "core/common.h"
#include "core/field.h"
#include "net/msg.h"
#include "net/net.h"
#include "vm/vm.h"

#define MAX_CONFIGSTRINGS 1024
#define MAX_GAMESTATE_CHARS 16000
#define CS_SERVERINFO 0
#define CS_SYSTEMINFO 1
#define CS_PLAYERS 544
#define MAX_CLIENTS 64

#define MAX_RELIABLE_COMMANDS 64  // both command rings; a power of two
#define CMD_BACKUP 64
#define PACKET_BACKUP 32
#define PACKET_MASK (PACKET_BACKUP - 1)
#define MAX_PARSE_ENTITIES 8192
#define MAX_JOYSTICK_AXIS 16

#define RETRANSMIT_TIMEOUT 3000  // handshake resend, milliseconds of cls.realtime
#define TIMEOUT_FRAMES 5         // silent frames beyond cl_timeout before the client gives up
#define MAX_NAME_LENGTH 32

// Key catcher bits: who receives the keys.
#define KEYCATCH_CONSOLE 0x0001
#define KEYCATCH_UI 0x0002
#define KEYCATCH_MESSAGE 0x0004
#define KEYCATCH_CGAME 0x0008

// User command buttons: bit i for "+button<i>" (i = 0..14, "+attack" is 0), and bits the
// client sets by rule, sharing numbers with general buttons 1, 4 and 11.
#define BUTTONBIT_ATTACK 0x0001
#define BUTTONBIT_TALK 0x0002     // a key catcher is set
#define BUTTONBIT_WALKING 0x0010  // "+speed" against cl_run
#define BUTTONBIT_ANY 0x0800      // a key is held and no catcher is set

// Configuration strings as the server sent them; byte 0 of stringData is the empty string.
struct gameState_t {
  int32_t stringOffsets[MAX_CONFIGSTRINGS];
  char stringData[MAX_GAMESTATE_CHARS];
  int32_t dataCount;
};
static_assert(sizeof(gameState_t) == 20100, "gameState_t is copied whole to the client game module");

struct clSnap_t {
  int32_t valid;
  int32_t snapFlags;
  int32_t serverTime;
  int32_t messageNum;
  int32_t deltaNum;
  int32_t ping;
  byte areamask[32];
  playerState_t ps;
  int32_t numEntities;
  int32_t parseEntitiesNum;
  int32_t serverCommandNum;
};

#define SNAPBIT_NOTACTIVE 2     // the server has not yet placed the player in the game
#define MAX_SNAP_ENTITIES 256    // entities a module's snapshot holds

// The client game module's view of one snapshot, written whole into its memory.
struct snapshot_t {
  int32_t snapFlags;  // SNAPBIT_*
  int32_t ping;
  int32_t serverTime;
  byte areamask[32];
  playerState_t ps;
  int32_t numEntities;  // at most MAX_SNAP_ENTITIES
  entityState_t entities[MAX_SNAP_ENTITIES];
  int32_t numServerCommands;  // not written by the engine
  int32_t serverCommandSequence;
};
static_assert(sizeof(snapshot_t) == 53772, "snapshot_t is shared with the client game module");
static_assert(offsetof(snapshot_t, ps) == 44 && offsetof(snapshot_t, numEntities) == 512 &&
              offsetof(snapshot_t, entities) == 516 && offsetof(snapshot_t, numServerCommands) == 53764);

// What the menu module learns of the connection.
struct uiClientState_t {
  int32_t connState;  // connState_t
  int32_t connectPacketCount;
  int32_t clientNum;
  char servername[MAX_STRING_CHARS];
  char updateInfoString[MAX_STRING_CHARS];
  char messageString[MAX_STRING_CHARS];
};
static_assert(sizeof(uiClientState_t) == 3084, "uiClientState_t is shared with the menu module");

// Records of the renderer's model calls as modules pass them, which its public header leaves
// opaque: only their sizes matter here, to keep every access inside the module's memory.
#define MARKFRAGMENT_BYTES 8
#define TAGORIENTATION_BYTES 48

// A sent packet as the time synchronisation and the delta coding look back at it.
struct sentPacket_t {
  int32_t p_cmdNumber;
  int32_t p_serverTime;
  int32_t p_realtime;
};

struct clActive_t {
  int timeoutcount;
  clSnap_t snap;
  int serverTime;
  int oldServerTime;
  int oldFrameServerTime;
  int serverTimeDelta;
  int extrapolatedSnapshot;
  int newSnapshots;
  gameState_t gameState;
  char mapname[64];
  int parseEntitiesNum;
  int mouseDx[2], mouseDy[2];
  int mouseIndex;
  int joystickAxis[MAX_JOYSTICK_AXIS];
  int cgameUserCmdValue;
  float cgameSensitivity;
  usercmd_t cmds[CMD_BACKUP];
  int cmdNumber;
  sentPacket_t outPackets[PACKET_BACKUP];
  float viewangles[3];
  int serverId;
  clSnap_t snapshots[PACKET_BACKUP];
  entityState_t entityBaselines[MAX_GENTITIES];
  entityState_t parseEntities[MAX_PARSE_ENTITIES];
};

enum connState_t : int32_t {
  CONN_UNINITIALIZED = 0,
  CONN_DISCONNECTED = 1,
  CONN_CONNECTING = 3,   // sending "getchallenge"
  CONN_CHALLENGING = 4,  // sending "connect" with the challenge
  CONN_CONNECTED = 5,    // channel up, waiting for the gamestate or downloading
  CONN_LOADING = 6,
  CONN_PRIMED = 7,
  CONN_ACTIVE = 8,
  CONN_CINEMATIC = 9,
};

struct clConnection_t {
  connState_t state;
  int clientNum;
  int lastPacketSentTime;  // -9999: the next frame sends
  int lastPacketTime;
  char servername[MAX_STRING_CHARS];
  netadr_t serverAddress;
  int connectTime;  // -99999: the next resend check sends
  int connectPacketCount;
  char serverMessage[MAX_STRING_CHARS];
  int challenge;
  int checksumFeed;
  int reliableSequence;
  int reliableAcknowledge;
  char reliableCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
  int serverMessageSequence;
  int serverCommandSequence;
  int lastExecutedServerCommand;
  char serverCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
  // Downloads: what the server announces, and the local name of the running one ("" when none).
  int sv_allowDownload;
  char sv_dlURL[MAX_CVAR_VALUE_STRING];
  char downloadName[MAX_STRING_CHARS];
  char downloadTempName[MAX_STRING_CHARS];  // downloadName + ".tmp": written, verified, renamed
  fileHandle_t download;                    // the temporary file, 0 when closed
  int downloadBlock;                        // next block expected; the wire carries its low 16 bits
  int downloadCount;                        // bytes written so far
  int downloadSize;                         // announced size
  char downloadList[MAX_INFO_STRING];       // "@remote@local" entries still to fetch
  int downloadRestart;                      // an archive was stored: the filesystem restarts
  // HTTP transfers: the library's easy and multi handles while one runs.
  int cURLUsed;
  int cURLDisconnected;  // the server was left for the transfer
  char downloadURL[MAX_STRING_CHARS];
  void *downloadCURL;
  void *downloadCURLM;
  // Demo recording and playback.
  char demoName[64];
  int spDemoRecording;
  int demorecording;
  int demoplaying;
  int demowaiting;  // no full snapshot recorded yet
  int firstDemoFrameSkipped;
  fileHandle_t demofile;
  float aviVideoFrameRemainder;
  float aviSoundFrameRemainder;
  // Voice.
  int voipEnabled;  // the server relays voice: not legacy, and its sv_voipProtocol is "opus"
  float voipPower;  // capture level of the last voice frame, percent of full scale
  // Timedemo statistics: every rendered frame advances the demo by 50 ms.
  int timeDemoFrames;
  int timeDemoStart;      // Sys_Milliseconds of the first frame
  int timeDemoBaseTime;   // server time of the first snapshot
  int timeDemoLastFrame;  // Sys_Milliseconds of the last frame
  int timeDemoMinDuration;
  int timeDemoMaxDuration;
  byte timeDemoDurations[4096];  // frame milliseconds, capped at 255
  int compat;  // legacy protocol
  netchan_t netchan;
  // Voice chat (cl_voip): the codecs themselves live behind cl_voip_codec.h.
  int voipCodecInitialized;
  int voipIgnore[MAX_CLIENTS];
  float voipGain[MAX_CLIENTS];
  byte voipIncomingGeneration[MAX_CLIENTS];
  int voipIncomingSequence[MAX_CLIENTS];
  int voipMuteAll;
  byte voipTargets[MAX_CLIENTS / 8];  // client n is bit n % 8 of byte n / 8
  byte voipFlags;                     // VOIP_SPATIAL
  byte voipOutgoingGeneration;        // 1..255
  int voipOutgoingSequence;           // in frames
  int voipOutgoingDataSize;
  int voipOutgoingDataFrames;
  byte voipOutgoingData[1024];
};

// Server browser records. A list entry is stored as a memory image in servercache.dat, so its
// layout is fixed (integers in the host's byte order).
#define MAX_OTHER_SERVERS 128    // local list and favourites
#define MAX_GLOBAL_SERVERS 4096  // global list and its overflow address list
#define MAX_PINGREQUESTS 32
#define MAX_SERVERSTATUSREQUESTS 16
#define MAX_SERVERSPERPACKET 256
#define MAX_MASTER_SERVERS 5

// Lists as the menu module numbers them: 1 and 2 are both the global list.
enum browserSource_t { AS_LOCAL = 0, AS_MPLAYER = 1, AS_GLOBAL = 2, AS_FAVORITES = 3 };

struct serverEntry_t {
  netadr_t adr;
  char hostName[32];
  char mapName[32];
  char game[32];
  int32_t netType;  // 0 other, 1 IPv4 or broadcast, 2 IPv6
  int32_t gameType;
  int32_t clients;
  int32_t maxClients;
  int32_t minPing;
  int32_t maxPing;
  int32_t ping;     // -1 not yet pinged, 0 no answer in time, else milliseconds
  int32_t visible;  // set by the menu module; only visible entries are pinged by the refresh
  int32_t punkbuster;
  int32_t g_humanplayers;
  int32_t g_needpass;
};
static_assert(sizeof(serverEntry_t) == 172 && offsetof(serverEntry_t, hostName) == 32 &&
                  offsetof(serverEntry_t, netType) == 128 && offsetof(serverEntry_t, ping) == 152 &&
                  offsetof(serverEntry_t, g_needpass) == 168,
              "serverEntry_t is the record of servercache.dat");
static_assert(offsetof(netadr_t, ip) == 4 && offsetof(netadr_t, ip6) == 8 && offsetof(netadr_t, port) == 24 &&
                  offsetof(netadr_t, scopeId) == 28,
              "netadr_t is part of servercache.dat");

struct pingSlot_t {
  netadr_t adr;  // port 0: the slot is free
  int32_t start;  // Sys_Milliseconds when sent
  int32_t time;   // measured ping, 0 while pending
  char info[MAX_INFO_STRING];  // the reply with "nettype" added
};

struct serverStatusSlot_t {
  char string[BIG_INFO_STRING];  // info line, '\', then '\' and one line per player, '\'
  netadr_t address;
  int32_t time;       // Com_Milliseconds of the reply
  int32_t startTime;  // Com_Milliseconds of the last request
  int32_t pending;
  int32_t print;
  int32_t retrieved;
};

struct clStatic_t {
  int rendererStarted;
  int soundStarted;
  int soundRegistered;
  int uiStarted;
  int cgameStarted;
  int framecount;
  int frametime;
  int realtime;
  int realFrametime;
  netadr_t rconAddress;
  glConfig_t glconfig;
  int charSetShader;
  int whiteShader;
  int consoleShader;
  // Server browser lists; the global count is -1 from a master query until its first reply.
  int numlocalservers;
  serverEntry_t localServers[MAX_OTHER_SERVERS];
  int numglobalservers;
  serverEntry_t globalServers[MAX_GLOBAL_SERVERS];
  int numfavoriteservers;
  serverEntry_t favoriteServers[MAX_OTHER_SERVERS];
  // Master-reply addresses that did not fit into the global list.
  int numGlobalServerAddresses;
  netadr_t globalServerAddresses[MAX_GLOBAL_SERVERS];
  int pingUpdateSource;  // unrequested info replies join the local list only while AS_LOCAL
  // Master queries still waiting for replies (slot n-1 for master n).
  netadr_t masterAddress[MAX_MASTER_SERVERS];
  int masterQueryTime[MAX_MASTER_SERVERS];  // cls.realtime of the query
  int masterQueryPending[MAX_MASTER_SERVERS];
  // Message of the day.
  netadr_t updateServer;
  char updateChallenge[MAX_STRING_CHARS];
  char updateInfoString[MAX_STRING_CHARS];
};

extern clActive_t cl;
extern clConnection_t clc;
extern clStatic_t cls;

extern bool noGameRestart;
extern char cl_oldGame[64];
extern bool cl_oldGameSet;
extern char cl_reconnectArgs[MAX_STRING_CHARS];
extern bool cl_connectedToPureServer;
extern bool cl_connectedToCheatServer;

extern cvar_t *cl_noprint, *cl_motd, *cl_timeout, *cl_shownet, *cl_showSend, *cl_timedemo, *cl_autoRecordDemo,
    *cl_aviFrameRate, *cl_forceavidemo, *cl_guidServerUniq, *rconPassword, *rconAddress, *cl_voip;
extern cvar_t *cl_nodelta, *cl_debugMove;

// cl_main: start, stop, level memory.
void CL_ClearState(void);
void CL_ClearMemory(bool shutdownRef);
void CL_Snd_Shutdown(void);
void CL_Vid_Restart_f(void);
void CL_Snd_Restart_f(void);
void CL_RegisterCvars(void);  // cl_cvars
void CL_AddCommands(void);     // cl_commands
void CL_RemoveCommands(void);

// cl_connect: the handshake and the connection.
void CL_Connect_f(void);
void CL_Disconnect_f(void);  // cl_commands
void CL_Reconnect_f(void);
void CL_Rcon_f(void);
void CL_CompleteRcon(const char *args, int argNum);
void CL_ConnectionlessPacket(netadr_t from, msg_t *msg);
void CL_CheckForResend(void);
void CL_AddReliableCommand(const char *cmd, bool isDisconnectCmd);
void CL_SendPureChecksums(void);
void CL_ResetPureClientAtServer(void);
void CL_CheckTimeout(void);
void CL_CheckUserinfo(void);
bool CL_CheckPaused(void);
// A new client challenge from the platform's random bytes.
int CL_NewChallenge(void);
// The address family word of "command [-4|-6] server" (three words): ADDR_IP, ADDR_IP6, or
// ADDR_BAD (either) with a warning for another word; ADDR_BAD for other word counts.
netadrtype_t CL_AddressFamilyArg(void);

// cl_netchan: the client's wrappers of the channel, with the legacy payload coding.
// Ends msg with clm_EOF, codes it in legacy mode, sends it and every fragment it left queued.
void CL_Netchan_Transmit(netchan_t *chan, msg_t *msg);
// 1 when it sent a queued fragment, 0 when none was queued.
int CL_Netchan_TransmitNextFragment(netchan_t *chan);
// Whether msg is a new whole message, its payload decoded; readcount is after the header.
bool CL_Netchan_Process(netchan_t *chan, msg_t *msg);

// cl_parse: server messages into cl and clc. Inconsistent data is a drop error.
// The message is positioned after the channel header.
void CL_ParseServerMessage(msg_t *msg);
// Applies configuration string 1: server id, voice, cheats, pure lists and variables.
void CL_SystemInfoChanged(void);
// Configuration string index (0..1023) as stored; "" for an unset or out-of-range one.
const char *CL_ConfigString(int index);
// Prints "%3i:%s\n" (read position - 1, label) when cl_shownet is 2 or more.
void SHOWNET(msg_t *msg, const char *label);

// cl_input: button commands, mouse and joystick motion, and the user commands built from them.
void CL_CreateNewCommands(void);
usercmd_t CL_CreateCmd(void);

// cl_packets: the client-to-server stream.
void CL_SendCmd(void);
int CL_ReadyToSendPacket(void);
void CL_WritePacket(void);

// Keys, bindings and key routing (cl_keys, cl_keyroute).
struct keyState_t {
  int down;       // the key is held
  int repeats;    // presses since it went down: 1 on the first, more with auto-repeat
  char *binding;  // zone copy of the bound command text, or null
};
extern keyState_t keys[MAX_KEYS];
extern int anykeydown;  // keys held, never below 0
extern editField_t chatField;
extern int chat_playerNum;  // -1: not a private message
extern int chat_team;
int Key_GetCatcher(void);  // KEYCATCH_* bits
// A change releases every held key first (the releases still reach the old catcher).
void Key_SetCatcher(int catcher);
// -1 when text names no key; one character is that (lower-case) key, four characters may be
// "0x" and two hex digits.
int Key_StringToKeynum(const char *str);
// A name the binding commands accept; hex and one-character texts live in a static buffer.
const char *Key_KeynumToString(int keynum);
// Ignored outside 0..MAX_KEYS-1; refused (with a warning) when binding holds a double quote or
// a line break, which would add lines to the configuration file.
void Key_SetBinding(int keynum, const char *binding);
const char *Key_GetBinding(int keynum);  // "" outside the range, may be null
int Key_GetKey(const char *binding);     // first key bound to binding (ignoring case), else -1
bool Key_IsDown(int keynum);
bool Key_GetOverstrikeMode(void);
void Key_SetOverstrikeMode(bool state);
// Releases every held key (their '+' bindings get the release with time 0).
void Key_ClearStates(void);
// Frees every binding: the process is leaving.
void Key_FreeBindings(void);
void CL_ParseBinding(int key, bool down, unsigned time);
void CL_KeyDownEvent(int key, unsigned time);
void CL_KeyUpEvent(int key, unsigned time);
void Message_Key(int key);  // the chat field's keys

// Edit fields and the console input line with its history (cl_field, cl_history).
#define COMMAND_HISTORY 32
extern editField_t g_consoleField;
extern int g_console_field_width;  // characters of the console line and the history lines
extern editField_t historyEditLines[COMMAND_HISTORY];
extern int nextHistoryLine;  // lines stored so far
extern int historyLine;      // line shown while browsing; nextHistoryLine when not
void Field_CharEvent(editField_t *edit, int ch);
void Field_KeyDownEvent(editField_t *edit, int key);
void Field_Paste(editField_t *edit);
// x, y: pixels for Field_Draw (8-pixel characters), virtual units for Field_BigDraw (16). The
// width argument is not used: the field's own width counts.
void Field_VariableSizeDraw(editField_t *edit, int x, int y, int width, int size, bool showCursor,
                            bool noColorEscape);
void Field_Draw(editField_t *edit, int x, int y, int width, bool showCursor, bool noColorEscape);
void Field_BigDraw(editField_t *edit, int x, int y, int width, bool showCursor, bool noColorEscape);
void Console_Key(int key);
void CL_LoadConsoleHistory(void);
void CL_SaveConsoleHistory(void);
// Fills the history from a history file's text (size bytes, at most 1024 read); the lines read.
int CL_ParseConsoleHistory(const char *text, int size);

// The console (cl_console).
#define CON_TEXTSIZE 32768
#define NUM_CON_TIMES 4
struct conState_t {
  int initialized;
  uint16_t text[CON_TEXTSIZE];  // (colour << 8) | character; 0x0720 is an empty cell
  int current;                  // line being written
  int x;                        // its next column
  int display;                  // bottom line shown; current when not scrolled back
  int linewidth;
  int totallines;
  float xadjust;
  float displayFrac;  // part of the screen the pane covers now
  float finalFrac;    // part it moves toward
  int vislines;
  int times[NUM_CON_TIMES];  // cls.realtime when the line (index line % 4) was finished; 0: no notify
  vec4_t color;
  unsigned changes;  // counts edits of the text: a window showing only the console redraws on them
};
extern conState_t con;
void Con_Init(void);
void Con_Shutdown(void);
// Hides the console at once (a map loads, a connection, demo or cinematic starts).
void Con_Close(void);
void Con_RunConsole(void);  // one step of the slide
void Con_ToggleConsole_f(void);
void Con_Clear_f(void);
void Con_ClearNotify(void);
void Con_CheckResize(void);
void Con_Linefeed(bool skipNotify);
void Con_DrawConsole(void);
void Con_DrawNotify(void);
void Con_DrawSolidConsole(float frac);
void Con_PageUp(void);
void Con_PageDown(void);
void Con_Top(void);
void Con_Bottom(void);

// Screen composition (cl_scrn): a virtual 640x480 screen, characters of the character set.
#define SMALLCHAR_WIDTH 8
#define SMALLCHAR_HEIGHT 16
#define BIGCHAR_WIDTH 16
#define BIGCHAR_HEIGHT 16
extern bool scr_initialized;
void SCR_Init(void);
void SCR_UpdateScreen(void);
// The window's contents were lost (exposed, renderer restarted): the next update draws again.
void SCR_Invalidate(void);
void SCR_DebugGraph(float value);
void SCR_DrawScreenField(int stereoFrame);
void SCR_AdjustFrom640(float *x, float *y, float *w, float *h);
void SCR_DrawPic(float x, float y, float width, float height, int hShader);
void SCR_FillRect(float x, float y, float width, float height, const float *color);
void SCR_DrawSmallChar(int x, int y, int ch);
void SCR_DrawSmallStringExt(int x, int y, const char *string, const float *setColor, bool forceColor,
                            bool noColorEscape);
void SCR_DrawStringExt(int x, int y, float size, const char *string, const float *setColor, bool forceColor,
                       bool noColorEscape);
void SCR_DrawBigString(int x, int y, const char *s, float alpha, bool noColorEscape);
void SCR_DrawDemoRecording(void);
void SCR_DrawVoipMeter(void);
void SCR_DrawDebugGraph(void);

// The entry calls keys, console and screen make into the modules (cl_modentries); each does
// nothing (or gives false / -1) without its module.
bool CL_CGameActive(void);             // the client game module is loaded
void CL_CGameRendering(int stereo);    // draw active frame
int CL_CGameCrosshairPlayer(void);
int CL_CGameLastAttacker(void);
void CL_CGameKeyEvent(int key, bool down);
void CL_CGameEventHandling(int type);  // 0: the catcher closed
void CL_UIKeyEvent(int key, bool down);
void CL_UIRefresh(int realtime);
bool CL_UIIsFullscreen(void);
void CL_UIDrawConnectScreen(bool overlay);

// Entry points of the client's other units (input, cinematics, demos, module hosts, downloads,
// video capture, voice, browser).
void CL_InitInput(void);
void CL_ShutdownInput(void);
void SCR_StopCinematic(void);
void SCR_RunCinematic(void);
void CL_Record_f(void);
void CL_StopRecord_f(void);
void CL_PlayDemo_f(void);
void CL_CompleteDemoName(const char *args, int argNum);
void CL_PlayCinematic_f(void);
void CL_LocalServers_f(void);
void CL_GlobalServers_f(void);
void CL_Ping_f(void);
void CL_ServerStatus_f(void);
void CL_InitCGame(void);
void CL_SetCGameTime(void);
void CL_InitUI(void);
bool CL_UIActive(void);                // the menu module is loaded
void CL_UISetActiveMenu(int menu);     // 0 none, 1 main
void CL_StopRecord(void);              // "Stopped demo." when recording
void CL_CloseDemoFile(void);
void CL_WriteDemoMessage(msg_t *msg, int headerBytes);
bool CL_HTTPDownloadRunning(void);
bool CL_HTTPDownloadWithoutServer(void);
void CL_HTTPDownloadFrame(void);
void CL_HTTPShutdown(void);
void CL_ClearDownload(void);
bool CL_CloseAVI(void);  // true when a file was finished
bool CL_OpenAVIForWriting(const char *filename);
void CL_TakeVideoFrame(void);
// The renderer's encoded frame (host service): one "00dc" chunk.
void CL_WriteAVIVideoFrame(const byte *buffer, int size);
// Captures past this size go on in a new file (2147483647; tests lower it).
extern int64_t cl_aviMaxFileSize;
// Voice chat (cl_voip). Disconnect: a last capture call, then the codecs and the "voip"
// command go. Capture runs every client frame.
void CL_VoipDisconnect(void);
void CL_CaptureVoip(void);
// At the first active snapshot: the codecs, the "voip" command and the default targets, unless
// they exist already.
void CL_VoipCreateCodecs(void);
// Rebuilds the target bits and the spatial flag from cl_voipSendTarget.
void CL_VoipParseTargets(void);
// The "voip" command (registered with the codecs).
void CL_Voip_f(void);
// Scales count captured samples by mult, clamped to 16 bits; the sum of their squares before.
float CL_VoipScaleSamples(int16_t *samples, int count, float mult);
#define VOIP_SPATIAL 0x01  // voice flags: heard at the speaker's position
#define VOIP_DIRECT 0x02   // (from the server) addressed to this player
void CL_ServerInfoPacket(netadr_t from, msg_t *msg);
void CL_ServerStatusResponse(netadr_t from, msg_t *msg);
void CL_MotdPacket(netadr_t from);
void CL_ServersResponsePacket(const netadr_t *from, msg_t *msg, bool extended);
void CL_RequestMotd(void);
void CL_ClearUpdateInfo(void);

// Downloads (cl_download): one entry of clc.downloadList after the other, inside the connection
// or over HTTP (cl_http), each archive verified before it takes its name.
void CL_NextDownload(void);  // starts the next entry, or finishes
void CL_BeginDownload(const char *localName, const char *remoteName);
// The running download's names (the temporary one made from localName), its counters at 0 and
// the progress variables, cl_downloadName showing shownName.
void CL_SetDownloadTarget(const char *localName, const char *shownName);
void CL_DownloadsComplete(void);  // restarts the filesystem or loads the level
// Whether a name the server gave may be written: relative, "<game directory>/<file>.pk3".
bool CL_ValidDownloadName(const char *name);
// The finished temporary file: renamed to clc.downloadName when its checksum is one the server
// referenced; otherwise deleted, and the drop error "Incorrect checksum for file: %s".
void CL_StoreDownloadedFile(void);
void CL_RemoveDownloadTemp(void);  // deletes the temporary file of a failed transfer
// libcurl, loaded at run time (cl_cURLLib, then "libcurl.so.3"): 1 when usable.
int CL_cURL_Init(void);
void CL_cURL_Shutdown(void);  // frees the transfer and unloads the library
void CL_cURL_Cleanup(void);   // frees the transfer's handles
void CL_cURL_BeginDownload(const char *localName, const char *remoteURL);
void CL_cURL_PerformDownload(void);  // one step of the running transfer, every client frame

// ---------------------------------------------------------------------------------------------
// The module hosts (cl_cgame*, cl_ui*).

struct vm_t;
extern vm_t *cgvm;  // the client game module, or null
extern vm_t *uivm;  // the menu module, or null

// Entry calls into the client game module (ORDER: cgameCall_t).
enum cgameCall_t {
  CG_INIT = 0,             // serverMessageSequence, lastExecutedServerCommand, clientNum
  CG_SHUTDOWN = 1,
  CG_CONSOLE_COMMAND = 2,  // non-zero: the module took the command
  CG_DRAW_ACTIVE_FRAME = 3,  // server time, stereo view, demo-playing flag
  CG_CROSSHAIR_PLAYER = 4,
  CG_LAST_ATTACKER = 5,
  CG_KEY_EVENT = 6,        // key, down
  CG_MOUSE_EVENT = 7,      // dx, dy
  CG_EVENT_HANDLING = 8,   // event type (0 none)
};

// Entry calls into the menu module (ORDER: uiCall_t).
enum uiCall_t {
  UI_GETAPIVERSION = 0,
  UI_INIT = 1,               // in-game load flag
  UI_SHUTDOWN = 2,
  UI_KEY_EVENT = 3,          // key (typed characters | KEYCHAR_FLAG), down
  UI_MOUSE_EVENT = 4,        // dx, dy
  UI_REFRESH = 5,            // cls.realtime
  UI_IS_FULLSCREEN = 6,
  UI_SET_ACTIVE_MENU = 7,    // uiMenuCommand_t
  UI_CONSOLE_COMMAND = 8,    // cls.realtime; non-zero: the module took the command
  UI_DRAW_CONNECT_SCREEN = 9,  // overlay flag
};

enum uiMenuCommand_t { UIMENU_NONE = 0, UIMENU_MAIN = 1, UIMENU_INGAME = 2 };

#define UI_API_VERSION 6
#define UI_OLD_API_VERSION 4  // taken as 6

// Key_IsDown for a module: numbers outside 0..MAX_KEYS-1 are refused (0).
int CL_ModuleKeyIsDown(int keynum);
// Stereo view: 0 centre, 1 left, 2 right.
void CL_CGameRendering(int stereo);
// 1 when snapshot `number` is still held and was copied into *snapshot.
bool CL_GetSnapshot(int number, snapshot_t *snapshot);
bool CL_GetServerCommand(int number);
void CL_ConfigstringModified(void);
bool CL_GetUserCmd(int number, usercmd_t *cmd);
void CL_AdjustTimeDelta(void);
void CL_FirstSnapshot(void);
// The system-call dispatchers' screen of console text a module queues: false (with a warning)
// when the text would change a protected variable or run text chosen later (cl_modtext).
bool CL_ModuleTextAllowed(const char *text);
// Cbuf_ExecuteText on behalf of a module, text screened as above; a mode outside cbufExec_t is
// a drop error.
void CL_ModuleExecuteText(int mode, const char *text);
// FS_FOpenFileByMode on behalf of a module: configuration files are never opened for writing;
// a mode outside fsMode_t is a drop error.
int CL_ModuleOpenFile(const char *path, fileHandle_t *f, int mode);

// What the hosts reach of the client's other units.
void CL_SystemInfoChanged(void);
void CL_ReadDemoMessage(void);
void CL_DemoCompleted(void);  // end of playback: timedemo figures, disconnect, nextdemo
// Cinematics (cl_cin): handles 0..15 for the modules and the renderer's video maps; statuses
// are cinStatus_t. name: a bare file name is looked up under "video/"; flags: CINFLAG_*; the
// rectangle is in virtual 640 x 480 units. -1 when the file is missing, empty or no RoQ file.
int CIN_PlayCinematic(const char *name, int x, int y, int w, int h, int flags);
int CIN_StopCinematic(int handle);
int CIN_RunCinematic(int handle);
void CIN_DrawCinematic(int handle);
void CIN_SetExtents(int handle, int x, int y, int w, int h);
void CIN_UploadCinematic(int handle);
void SCR_DrawCinematic(void);  // the full-screen cinematic, in CONN_CINEMATIC

// Mouse motion while the menu or the client game module holds the keys: their mouse entries.
void CL_UIMouseEvent(int dx, int dy);
void CL_CGameMouseEvent(int dx, int dy);
// After a gamestate: fetches missing archives, then loads the level.
void CL_InitDownloads(void);
void CL_ParseDownload(msg_t *msg);  // svc_download
// A voice block of the server (svc_voipOpus, svc_voipSpeex) read to its end; its data are
// played unless ignoreData.
void CL_ParseVoip(msg_t *msg, bool ignoreData);
// The packet's voice block: when voice data are pending and addressed (spatial or a target),
// writes clm_voipOpus and the block (and its demo copy) and empties the pending data; pending
// data without a target are dropped.
void CL_WriteVoipPacket(msg_t *msg);

// The server browser's operations for the menu module (cl_browser, cl_ping, cl_serverstatus);
// sources are browserSource_t.
int CL_GetPingQueueCount(void);
void CL_ClearPing(int n);
void CL_GetPing(int n, char *buf, int buflen, int *pingtime);
void CL_GetPingInfo(int n, char *buf, int buflen);
int LAN_GetServerCount(int source);
void LAN_GetServerAddressString(int source, int n, char *buf, int buflen);
void LAN_GetServerInfo(int source, int n, char *buf, int buflen);
void LAN_MarkServerVisible(int source, int n, bool visible);
int CL_UpdateVisiblePings_f(int source);
void LAN_ResetPings(int source);
void LAN_LoadCachedServers(void);
void LAN_SaveServersToCache(void);
int LAN_AddServer(int source, const char *name, const char *address);
void LAN_RemoveServer(int source, const char *address);
int LAN_GetServerPing(int source, int n);
int LAN_ServerIsVisible(int source, int n);
int LAN_CompareServers(int source, int sortKey, int sortDir, int s1, int s2);
int CL_ServerStatus(const char *serverAddress, char *serverStatusString, int maxLen);
const char *CL_UpdateInfoString(void);  // last accepted message-of-the-day reply, "" when none
// Ping slots and server-status queries (cl_ping, cl_serverstatus); both are forgotten at client
// shutdown.
extern pingSlot_t cl_pinglist[MAX_PINGREQUESTS];
extern serverStatusSlot_t cl_serverStatusList[MAX_SERVERSTATUSREQUESTS];
void CL_ClearBrowserQueries(void);
// The update server asked for the message of the day (port 27951); tests point it at loopback.
extern const char *cl_updateServerName;
