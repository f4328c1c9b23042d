// The spine of the executable: the start-up that brings every subsystem up in a fixed order, the
// frame that the entry point runs for ever, the frame-time rules and the orderly shutdown.
#pragma once

#include "core/shared.h"

struct cvar_t;

// Time of the current frame (milliseconds): the time of the empty event that ended the frame's
// first event loop.
extern int com_frameTime;
// Frames completed.
extern int com_frameNumber;

// Variables of the core, created by Com_Init (null before).
extern cvar_t *com_developer;
extern cvar_t *com_dedicated;      // "dedicated": 0 client, 1 LAN server, 2 public server
extern cvar_t *com_sv_running;     // "sv_running"
extern cvar_t *com_cl_running;     // "cl_running"
extern cvar_t *com_speeds;
extern cvar_t *com_timescale;      // "timescale"
extern cvar_t *com_fixedtime;      // "fixedtime"
extern cvar_t *com_cameraMode;
extern cvar_t *com_timedemo;       // "timedemo"
extern cvar_t *com_maxfps;
extern cvar_t *com_maxfpsUnfocused;
extern cvar_t *com_maxfpsMinimized;
extern cvar_t *com_unfocused;
extern cvar_t *com_minimized;
extern cvar_t *com_busyWait;
extern cvar_t *com_altivec;
extern cvar_t *com_showtrace;
extern cvar_t *com_introPlayed;    // "com_introplayed"
extern cvar_t *com_version;        // "version"
extern cvar_t *com_pipefile;

#define MAX_COMMAND_LINE MAX_STRING_CHARS  // bytes of the joined command line, terminator included

// Joins argv[1..argc-1] into buffer (bufferSize bytes, always terminated), each followed by one
// space; an argument holding a space is wrapped in double quotes. Stops silently when full.
void Com_JoinArguments(int argc, char **argv, char *buffer, int bufferSize);

// The entry point's work: the SDL check, the platform start, the version switches, the paths,
// the command line, Com_Init, the network and the signal handlers, then Com_Frame for ever.
[[noreturn]] void Com_Main(int argc, char **argv);

// The whole start-up. commandLine (written in place, at most MAX_COMMAND_LINE bytes) is cut into
// the command line's lines. An error that unwinds during start-up ends the process through
// Sys_Error "Error during initialization".
void Com_Init(char *commandLine);
// One frame. Returns normally, or at once after an error unwound the frame.
void Com_Frame(void);
// The frame's milliseconds after fixedtime, timescale, the camera mode and the clamps.
int Com_ModifyMsec(int msec);
// The frame's minimum length in milliseconds: 1 in timedemo, the server's wish on a dedicated
// server, else the frame-rate cap corrected by the carried bias (overruns shorten later waits).
int Com_MinFrameMsec(void);
// Starts a frame at frameTime (the time of the event loop's empty event); returns the
// milliseconds since the previous frame's time.
int Com_AdvanceFrameTime(int frameTime);
// Milliseconds still to wait until minMsec have passed since com_frameTime; 0 when they have.
int Com_TimeVal(int minMsec);
// The frame's wait: sleeps on the network (delivering what arrives) until minMsec have passed
// since com_frameTime, waking when the running server's queued packets are due.
void Com_WaitForFrame(int minMsec);

// Start-up steps, in their order within Com_Init: the core's variables (com_altivec to
// con_autochat; "dedicated" and "developer" come earlier), then, once the subsystems run, the
// command line's commands or, when there are none on a non-dedicated instance, the intro.
void Com_InitCoreVariables(void);
void Com_QueueStartupCommands(void);

// Console commands of the core.
void Com_Quit_f(void);    // quit [reason]
void Com_Setenv_f(void);  // setenv [name [value...]]
void Com_Error_f(void);   // error [drop]: developer only
void Com_Crash_f(void);   // crash: developer only
void Com_Freeze_f(void);  // freeze <seconds>: developer only

// Sets com_altivec to "0" when the processor lacks AltiVec (the processor is asked once).
void Com_CheckAltivec(void);
void Com_ResetAltivecCache(void);

// Resets the frame pacing and the processor-feature cache (for tests that run several starts).
void Com_ResetFrameState(void);
