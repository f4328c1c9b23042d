// What the engine core and the server use of the client.
#pragma once

#include "core/shared.h"

// Client game module's console-command entry call; non-zero when it took the line last
// tokenized. 0 when no client game module is loaded.
int CL_GameCommand(void);
// Menu module's console-command entry call; non-zero when it took the line. 0 when not loaded.
int UI_GameCommand(void);
// Sends the line last tokenized to a connected server as a client command, or prints
// "Unknown command".
void CL_ForwardCommandToServer(const char *string);
// Writes "unbindall" and one "bind" line per bound key to the file (a fileHandle_t).
void Key_WriteBindings(int32_t f);
// Disconnects from the server or demo; showMainMenu: make the menu module show its main menu.
void CL_Disconnect(bool showMainMenu);
// Shuts the client down (finalmsg: reason; disconnect: tell the server first; quit: the
// process is ending).
void CL_Shutdown(const char *finalmsg, bool disconnect, bool quit);
// Starts the client.
void CL_Init(void);
// Starts renderer (and, unless rendererOnly, sound and menu) when not started.
void CL_StartHunkUsers(bool rendererOnly);
