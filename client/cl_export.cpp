// The table through which the engine and the server reach the client.
#include "client/client.h"

// Callers reach the client through the writable cl_export, which starts as a copy of this constant
// table. The entries are positional, so their order must match the fields of clientExport_t.
static const clientExport_t cl_ownExport = {
    CL_Init,           CL_Shutdown,        CL_Frame,          CL_StartHunkUsers,
    CL_FlushMemory,    CL_Disconnect,      CL_MapLoading,     CL_ShutdownAll,
    CL_ShutdownCGame,  CL_ShutdownUI,      CIN_CloseAllVideos, IN_Frame,
    IN_Restart,        CL_KeyEvent,        CL_CharEvent,      CL_MouseEvent,
    CL_JoystickEvent,  CL_InitKeyCommands, Key_WriteBindings, Key_KeynameCompletion,
    CL_GameCommand,    UI_GameCommand,     CL_ForwardCommandToServer, CL_PacketEvent,
    CL_ConsolePrint,   CL_CgameSystemCalls, CL_UISystemCalls,
};

clientExport_t cl_export = cl_ownExport;

// Puts back the whole table, dropping any entry replaced since.
void CL_ResetExport(void) { cl_export = cl_ownExport; }
