// What the engine and the server call of the client: start and shutdown, the frame, input
// routing, console output, command forwarding, the module hosts' system calls and the packet
// entry. They reach it through the table cl_export (at the end), which a test may point at
// recorders.
#pragma once

#include <cstdint>

#include "core/shared.h"
#include "filesystem/filesystem.h"
#include "net/net.h"
#include "net/protocol.h"
#include "renderer/tr_public.h"

// Start and shutdown.
void CL_Init(void);
// finalmsg: reason sent to the server and printed; disconnect: disconnect from the server first;
// quit: the process is leaving.
void CL_Shutdown(const char *finalmsg, bool disconnect, bool quit);
void CL_Frame(int msec);                   // msec: milliseconds of this frame
void CL_StartHunkUsers(bool rendererOnly);  // true from the server's map spawn
void CL_FlushMemory(void);
// showMainMenu: make the menu module's set-active-menu entry call with 0.
void CL_Disconnect(bool showMainMenu);
void CL_MapLoading(void);
// shutdownRef: forget the renderer's operation table too (the server passes false).
void CL_ShutdownAll(bool shutdownRef);
void CL_ShutdownCGame(void);
void CL_ShutdownUI(void);
void CIN_CloseAllVideos(void);

// The identity key: CL_GenerateXKey checks the key file "xkey" in the home path and rebuilds it
// (2048 random bytes, owner-only) when it is missing or of the wrong length; CL_UpdateGUID sets
// cl_guid to the MD5 of the prefix followed by the key, or "" when there is no whole key.
void CL_GenerateXKey(void);
void CL_UpdateGUID(const char *prefix, int prefix_len);

// Video capture as the mixer reaches it (engine/ puts these into s_hooks): whether an AVI file
// is open, and size bytes of interleaved 16-bit stereo output for it.
bool CL_VideoRecording(void);
void CL_WriteAVIAudioFrame(const byte *data, int size);
// The capture frame rate and the carried fraction of a sample frame between video frames.
float CL_AviFrameRate(void);
float *CL_AviSoundFrameRemainder(void);

// Input.
void IN_Frame(void);
void IN_Restart(void);
// The window layer's start and stop of input: windowData is the window input reads from.
void IN_Init(void *windowData);
void IN_Shutdown(void);
void CL_KeyEvent(int key, bool down, unsigned time);
void CL_CharEvent(int key);
void CL_MouseEvent(int dx, int dy, int time);
void CL_JoystickEvent(int axis, int value, int time);  // axis 0..15; above is a drop error
void CL_InitKeyCommands(void);  // bind, unbind, unbindall, bindlist
// Writes "unbindall" and one "bind %s \"%s\"" line per bound key.
void Key_WriteBindings(fileHandle_t f);
// Calls callback with each key name, in table order.
void Key_KeynameCompletion(void (*callback)(const char *s));

// Commands. Both module answers are non-zero when the module took the tokenized line, 0 when
// it did not or is not loaded.
int CL_GameCommand(void);
int UI_GameCommand(void);
// Sends the tokenized line to the server, or prints "Unknown command".
void CL_ForwardCommandToServer(const char *string);

// One received packet for the client: every datagram while no local server runs, and the
// local server's loopback packets. The client reads msg from readcount on.
void CL_PacketEvent(netadr_t from, msg_t *msg);

// Console output; never fails.
void CL_ConsolePrint(const char *text);

// The module hosts' system-call handlers: args[0] is the call number.
intptr_t CL_CgameSystemCalls(intptr_t *args);  // numbers 0..111
intptr_t CL_UISystemCalls(intptr_t *args);     // numbers 0..108

// Renderer front-end and back-end milliseconds of the last screen update.
extern int time_frontend;
extern int time_backend;

// The renderer: the client's copy of its operations (all null while none is loaded).
extern refApi_t re;
// Fills the host table and binds the renderer through cl_hooks.getRefAPI; a refused interface
// version is fatal ("Couldn't initialize refresh").
void CL_InitRef(void);
// Registration: the renderer starts (its window with the first one) and fills cls_glconfig.
void CL_InitRenderer(void);
// Destroys the window and forgets the operations.
void CL_ShutdownRef(void);
// Host services the client owns: print by level (REFPRINT_*), the clock scaled by timescale,
// zone memory with the renderer tag.
void CL_RefPrintf(int printLevel, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int CL_ScaledMilliseconds(void);
void *CL_RefMalloc(int size);

// What the client calls of its peers; engine/ fills the table at start-up, a test may point
// entries at recorders. Each entry starts as the default described.
struct pc_token_t;

struct clientHooks_t {
  // The renderer's entry point (GetRefAPI). Default: no renderer, null.
  refApi_t *(*getRefAPI)(int apiVersion, const refHost_t *host);
  // Whether the engine's first start-up completed. Default: false.
  bool (*engineStarted)(void);
  // The local server's shutdown and frame. Default: nothing (no server).
  void (*serverShutdown)(const char *finalmsg);
  void (*serverFrame)(int msec);
  // The bot library's script handles for the modules (its export slots 125..129). Defaults:
  // no scripts, every call answers 0 (nothing written).
  int (*scriptAddGlobalDefine)(const char *define);
  int (*scriptLoadSource)(const char *filename);  // handle 1..63, 0 on failure
  int (*scriptFreeSource)(int handle);
  int (*scriptReadToken)(int handle, pc_token_t *token);
  int (*scriptSourceFileAndLine)(int handle, char *filename, int *line);  // filename: 1024 bytes
  // Milliseconds of the current engine frame as the event loop set them (com_frameTime); the
  // button times are measured against it. Default: 0.
  int (*frameTime)(void);
  // The engine's event clock (Com_Milliseconds), which server-status queries are timed by.
  // Default: Sys_Milliseconds.
  int (*milliseconds)(void);
  // Runs the queued system events and packets once (Com_EventLoop). Default: nothing.
  void (*eventLoop)(void);
};
extern clientHooks_t cl_hooks;
// Puts every entry back to its default.
void CL_ResetHooks(void);

// The client's calls as the engine and the server make them: every entry starts as the client's
// own function of the same name.
struct clientExport_t {
  void (*Init)(void);
  void (*Shutdown)(const char *finalmsg, bool disconnect, bool quit);
  void (*Frame)(int msec);
  void (*StartHunkUsers)(bool rendererOnly);
  void (*FlushMemory)(void);
  void (*Disconnect)(bool showMainMenu);
  void (*MapLoading)(void);
  void (*ShutdownAll)(bool shutdownRef);
  void (*ShutdownCGame)(void);
  void (*ShutdownUI)(void);
  void (*CloseAllVideos)(void);                              // CIN_CloseAllVideos
  void (*InputFrame)(void);                                  // IN_Frame
  void (*InputRestart)(void);                                // IN_Restart
  void (*KeyEvent)(int key, bool down, unsigned time);
  void (*CharEvent)(int key);
  void (*MouseEvent)(int dx, int dy, int time);
  void (*JoystickEvent)(int axis, int value, int time);
  void (*InitKeyCommands)(void);
  void (*WriteBindings)(fileHandle_t f);                     // Key_WriteBindings
  void (*KeynameCompletion)(void (*callback)(const char *s));  // Key_KeynameCompletion
  int (*GameCommand)(void);
  int (*UIGameCommand)(void);                                // UI_GameCommand
  void (*ForwardCommandToServer)(const char *string);
  void (*PacketEvent)(netadr_t from, msg_t *msg);
  void (*ConsolePrint)(const char *text);
  intptr_t (*CgameSystemCalls)(intptr_t *args);
  intptr_t (*UISystemCalls)(intptr_t *args);
};

extern clientExport_t cl_export;
// Puts every entry of cl_export back to the client's own function.
void CL_ResetExport(void);
