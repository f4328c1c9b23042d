// The numbers both ends of a game connection agree on: the opcodes of the sequenced message
// bodies in each direction, the snapshot flags and the user-command limit of one packet.
#pragma once

// Server-to-client opcodes, one byte each.
enum svc_ops_e {
  svc_bad = 0,           // illegal in a message
  svc_nop = 1,
  svc_gamestate = 2,     // [long] command sequence, configstrings and baselines, svc_EOF, [long] client, [long] feed
  svc_configstring = 3,  // [short] index, [bigstring] text; only inside a gamestate
  svc_baseline = 4,      // entity delta from the zero state, forced; only inside a gamestate
  svc_serverCommand = 5, // [long] sequence, [string] text
  svc_download = 6,
  svc_snapshot = 7,
  svc_EOF = 8,
  svc_voipSpeex = 9,     // a voice block whose data nobody decodes
  svc_voipOpus = 10,
};

// Client-to-server opcodes (after the three header words), one byte each; 0 and 1 are not sent.
enum clc_ops_e {
  clm_move = 2,            // usercmds, delta-coded against the acknowledged snapshot
  clm_moveNoDelta = 3,     // usercmds, the client wants a full snapshot
  clm_clientCommand = 4,   // [long] sequence, [string] text
  clm_EOF = 5,
  clm_voipSpeex = 6,       // never written by this client
  clm_voipOpus = 7,
};

// Snapshot flags.
#define SNAPBIT_RATEDELAYED 1
#define SNAPBIT_NOTACTIVE 2   // the client is not in the game yet
#define SNAPBIT_LEVELTOGGLE 4

#define MAX_PACKET_USERCMDS 32  // user commands in one client packet
