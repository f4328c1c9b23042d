// The client game module's system calls (ORDER: cgameTrap_t): the number in args[0] selects
// the operation, the module's words follow. Every address that comes with a length or names a
// record the engine reads or writes is checked whole against the module's image; file handles
// must be the module's own.
#include <cmath>

#include "client/cl_modtraps.h"
#include "collision/cm.h"
#include "core/mathlib.h"
#include "core/platform/sys.h"
#include "sound/sound.h"

namespace {

// Turns numbered requests from the module into engine calls. CL_CgameSystemCalls wraps the
// argument words in a clTrap, whose accessors take a word's position and give it back as number,
// float, text, vector or record; the result returns as one integer, 0 where there is nothing to
// report. Work that needs several checks goes to the helpers here or to the CL_Module functions.
// The enumerators count up by position, so their order is the interface: one inserted in the
// middle would renumber those after it in its run.
enum cgameTrap_t {
  CG_PRINT = 0, CG_ERROR, CG_MILLISECONDS, CG_CVAR_REGISTER, CG_CVAR_UPDATE, CG_CVAR_SET,
  CG_CVAR_VARIABLESTRINGBUFFER, CG_ARGC, CG_ARGV, CG_ARGS, CG_FS_FOPENFILE, CG_FS_READ, CG_FS_WRITE,
  CG_FS_FCLOSEFILE, CG_SENDCONSOLECOMMAND, CG_ADDCOMMAND, CG_SENDCLIENTCOMMAND, CG_UPDATESCREEN,
  CG_CM_LOADMAP, CG_CM_NUMINLINEMODELS, CG_CM_INLINEMODEL, CG_CM_LOADMODEL /* 21: not a service */,
  CG_CM_TEMPBOXMODEL, CG_CM_POINTCONTENTS, CG_CM_TRANSFORMEDPOINTCONTENTS, CG_CM_BOXTRACE,
  CG_CM_TRANSFORMEDBOXTRACE, CG_CM_MARKFRAGMENTS, CG_S_STARTSOUND, CG_S_STARTLOCALSOUND,
  CG_S_CLEARLOOPINGSOUNDS, CG_S_ADDLOOPINGSOUND, CG_S_UPDATEENTITYPOSITION, CG_S_RESPATIALIZE,
  CG_S_REGISTERSOUND, CG_S_STARTBACKGROUNDTRACK, CG_R_LOADWORLDMAP, CG_R_REGISTERMODEL, CG_R_REGISTERSKIN,
  CG_R_REGISTERSHADER, CG_R_CLEARSCENE, CG_R_ADDREFENTITYTOSCENE, CG_R_ADDPOLYTOSCENE, CG_R_ADDLIGHTTOSCENE,
  CG_R_RENDERSCENE, CG_R_SETCOLOR, CG_R_DRAWSTRETCHPIC, CG_R_MODELBOUNDS, CG_R_LERPTAG, CG_GETGLCONFIG,
  CG_GETGAMESTATE, CG_GETCURRENTSNAPSHOTNUMBER, CG_GETSNAPSHOT, CG_GETSERVERCOMMAND,
  CG_GETCURRENTCMDNUMBER, CG_GETUSERCMD, CG_SETUSERCMDVALUE, CG_R_REGISTERSHADERNOMIP,
  CG_MEMORY_REMAINING, CG_R_REGISTERFONT, CG_KEY_ISDOWN, CG_KEY_GETCATCHER, CG_KEY_SETCATCHER,
  CG_KEY_GETKEY, CG_PC_ADD_GLOBAL_DEFINE, CG_PC_LOAD_SOURCE, CG_PC_FREE_SOURCE, CG_PC_READ_TOKEN,
  CG_PC_SOURCE_FILE_AND_LINE, CG_S_STOPBACKGROUNDTRACK, CG_REAL_TIME, CG_SNAPVECTOR, CG_REMOVECOMMAND,
  CG_R_LIGHTFORPOINT, CG_CIN_PLAYCINEMATIC, CG_CIN_STOPCINEMATIC, CG_CIN_RUNCINEMATIC,
  CG_CIN_DRAWCINEMATIC, CG_CIN_SETEXTENTS, CG_R_REMAP_SHADER, CG_S_ADDREALLOOPINGSOUND,
  CG_S_STOPLOOPINGSOUND, CG_CM_TEMPCAPSULEMODEL, CG_CM_CAPSULETRACE, CG_CM_TRANSFORMEDCAPSULETRACE,
  CG_R_ADDADDITIVELIGHTTOSCENE, CG_GET_ENTITY_TOKEN, CG_R_ADDPOLYSTOSCENE, CG_R_INPVS, CG_FS_SEEK,

  CG_MEMSET = 100, CG_MEMCPY, CG_STRNCPY, CG_SIN, CG_COS, CG_ATAN2, CG_SQRT, CG_FLOOR, CG_CEIL,
  CG_TESTPRINTINT /* 109: not a service */, CG_TESTPRINTFLOAT /* 110: not a service */, CG_ACOS,
};
// Pins the last number of both runs, 0 to 89 and 100 to 111, so an added or dropped enumerator
// stops the build. Two swapped inside a run keep both ends the same and are not noticed; their
// order has to be kept by hand.
static_assert(CG_FS_SEEK == 89 && CG_ACOS == 111, "cgameTrap_t numbers are the module interface");

// The result goes straight into the module's own trace_t, so nothing is copied back afterwards.
// Words 4 and 5 are the only ones the module may leave null.
void BoxTrace(const clTrap &t, bool capsule) {
  CM_BoxTrace(t.rec<trace_t>(1), t.vec(2), t.vec(3), t.vecOrNull(4), t.vecOrNull(5), t.i(6), t.i(7), capsule);
}

// Takes words 1 to 7 just as BoxTrace does, plus two required vectors in words 8 and 9.
void TransformedBoxTrace(const clTrap &t, bool capsule) {
  CM_TransformedBoxTrace(t.rec<trace_t>(1), t.vec(2), t.vec(3), t.vecOrNull(4), t.vecOrNull(5), t.i(6), t.i(7),
                         t.vec(8), t.vec(9), capsule);
}

// Each array is described by a pair of words: count 1 with address 2, count 4 with address 5,
// count 6 with address 7. The first array is input, the other two are room for the renderer's
// output.
intptr_t MarkFragments(const clTrap &t) {
  int numPoints = t.i(1), maxPoints = t.i(4), maxFragments = t.i(6);
  // Has to come before the t.array calls, which use these counts as lengths; a negative one has no
  // meaningful size.
  if (numPoints < 0 || maxPoints < 0 || maxFragments < 0) t.fail("negative count");
  // The whole array is checked at once: 4 points of three floats make 48 bytes.
  const auto *points = static_cast<const vec3_t *>(t.array(2, numPoints, sizeof(vec3_t)));
  auto *pointBuffer = static_cast<vec3_t *>(t.array(5, maxPoints, sizeof(vec3_t)));
  // The checked size comes from MARKFRAGMENT_BYTES, so that constant has to stay in step with the
  // markFragment_t records written there.
  auto *fragments = static_cast<markFragment_t *>(t.array(7, maxFragments, MARKFRAGMENT_BYTES));
  // The renderer takes the point buffer as plain floats, but maxPoints still counts points, three
  // floats each.
  return re.MarkFragments(numPoints, points, t.vec(3), maxPoints, reinterpret_cast<float *>(pointBuffer), maxFragments,
                          fragments);
}

// Nearest whole number, halves away from zero.
void SnapVector(float *v) {
  // Works in place on the module's vector: 2.5 becomes 3, -2.5 becomes -3 and 2.4 becomes 2.
  for (int i = 0; i < 3; i++) v[i] = roundf(v[i]);
}

}  // namespace

// A new service needs an enumerator and a case here. Addresses must go through the clTrap
// accessors, with the OrNull forms only where the engine call takes a null.
intptr_t CL_CgameSystemCalls(intptr_t *args) {
  const clTrap t("cgame", args);
  switch (args[0]) {
    // The fixed format keeps percent signs in the module's text from being read as conversions.
    case CG_PRINT: Com_Printf("%s", t.text(1)); return 0;
    // Needs no return: Com_Error leaves the module call, so control does not run on into the next
    // case.
    case CG_ERROR: Com_Error(ERRLEVEL_DROP, "%s", t.text(1));
    case CG_MILLISECONDS: return Sys_Milliseconds();
    // The record may be null for a module that wants the variable to exist but keeps no copy of
    // it; CG_CVAR_UPDATE below requires one.
    case CG_CVAR_REGISTER: Cvar_Register(t.recOrNull<vmCvar_t>(1), t.text(2), t.text(3), t.i(4)); return 0;
    case CG_CVAR_UPDATE: Cvar_Update(t.rec<vmCvar_t>(1)); return 0;
    case CG_CVAR_SET: Cvar_SetSafe(t.text(1), t.textOrNull(2)); return 0;
    // The same word serves as the checked length and as the limit given to the engine, so the two
    // cannot differ. The other calls that fill a text buffer follow this pattern.
    case CG_CVAR_VARIABLESTRINGBUFFER: Cvar_VariableStringBuffer(t.text(1), t.out(2, t.i(3)), t.i(3)); return 0;
    case CG_ARGC: return Cmd_Argc();
    case CG_ARGV: Cmd_ArgvBuffer(t.i(1), t.out(2, t.i(3)), t.i(3)); return 0;
    case CG_ARGS: Cmd_ArgsBuffer(t.out(1, t.i(2)), t.i(2)); return 0;
    case CG_FS_FOPENFILE: return CL_ModuleOpenFile(t.text(1), t.recOrNull<fileHandle_t>(2), t.i(3));
    case CG_FS_READ: CL_ModuleFileRead(t); return 0;
    case CG_FS_WRITE: CL_ModuleFileWrite(t); return 0;
    case CG_FS_FCLOSEFILE: FS_FCloseFile(CL_ModuleFile(t, 1)); return 0;
    // EXEC_ADD queues the text at the end of the command buffer, so it has not run yet when this
    // call returns.
    case CG_SENDCONSOLECOMMAND: CL_ModuleExecuteText(EXEC_ADD, t.text(1)); return 0;
    // Registers the name without an engine function; the module receives its console commands
    // through CL_GameCommand.
    case CG_ADDCOMMAND: Cmd_AddCommand(t.text(1), nullptr); return 0;
    case CG_REMOVECOMMAND: Cmd_RemoveCommandSafe(t.text(1)); return 0;
    case CG_SENDCLIENTCOMMAND: CL_AddReliableCommand(t.text(1), false); return 0;
    case CG_UPDATESCREEN: SCR_UpdateScreen(); return 0;
    case CG_CM_LOADMAP: {
      // CM_LoadMap needs somewhere to put the checksum; the module is not given it.
      int checksum;
      CM_LoadMap(t.text(1), true, &checksum);
      return 0;
    }
    case CG_CM_NUMINLINEMODELS: return CM_NumInlineModels();
    case CG_CM_INLINEMODEL: return CM_InlineModel(t.i(1));
    case CG_CM_TEMPBOXMODEL: return CM_TempBoxModel(t.vec(1), t.vec(2), false);
    // Shares CM_TempBoxModel with the case above; only the last argument selects a capsule.
    case CG_CM_TEMPCAPSULEMODEL: return CM_TempBoxModel(t.vec(1), t.vec(2), true);
    case CG_CM_POINTCONTENTS: return CM_PointContents(t.vec(1), t.i(2));
    case CG_CM_TRANSFORMEDPOINTCONTENTS: return CM_TransformedPointContents(t.vec(1), t.i(2), t.vec(3), t.vec(4));
    case CG_CM_BOXTRACE: BoxTrace(t, false); return 0;
    case CG_CM_CAPSULETRACE: BoxTrace(t, true); return 0;
    case CG_CM_TRANSFORMEDBOXTRACE: TransformedBoxTrace(t, false); return 0;
    case CG_CM_TRANSFORMEDCAPSULETRACE: TransformedBoxTrace(t, true); return 0;
    case CG_CM_MARKFRAGMENTS: return MarkFragments(t);
    case CG_S_STARTSOUND: S_StartSound(t.vecOrNull(1), t.i(2), t.i(3), t.i(4)); return 0;
    case CG_S_STARTLOCALSOUND: S_StartLocalSound(t.i(1), t.i(2)); return 0;
    case CG_S_CLEARLOOPINGSOUNDS: S_ClearLoopingSounds(t.i(1) != 0); return 0;
    case CG_S_ADDLOOPINGSOUND: S_AddLoopingSound(t.i(1), t.vec(2), t.vec(3), t.i(4)); return 0;
    case CG_S_ADDREALLOOPINGSOUND: S_AddRealLoopingSound(t.i(1), t.vec(2), t.vec(3), t.i(4)); return 0;
    case CG_S_STOPLOOPINGSOUND: S_StopLoopingSound(t.i(1)); return 0;
    case CG_S_UPDATEENTITYPOSITION: S_UpdateEntityPosition(t.i(1), t.vec(2)); return 0;
    case CG_S_RESPATIALIZE:
      // The three axis vectors are checked as one record of nine floats, 36 bytes.
      S_Respatialize(t.i(1), t.vec(2), static_cast<const vec3_t *>(t.rec(3, 3 * sizeof(vec3_t))), t.i(4));
      return 0;
    case CG_S_REGISTERSOUND: return S_RegisterSound(t.text(1), t.i(2) != 0);
    case CG_S_STARTBACKGROUNDTRACK: S_StartBackgroundTrack(t.textOrNull(1), t.textOrNull(2)); return 0;
    case CG_S_STOPBACKGROUNDTRACK: S_StopBackgroundTrack(); return 0;
    case CG_R_LOADWORLDMAP: re.LoadWorld(t.text(1)); return 0;
    case CG_R_REGISTERMODEL: return re.RegisterModel(t.text(1));
    case CG_R_REGISTERSKIN: return re.RegisterSkin(t.text(1));
    case CG_R_REGISTERSHADER: return re.RegisterShader(t.text(1));
    case CG_R_REGISTERSHADERNOMIP: return re.RegisterShaderNoMip(t.text(1));
    case CG_R_CLEARSCENE: re.ClearScene(); return 0;
    case CG_R_ADDREFENTITYTOSCENE: re.AddRefEntityToScene(CL_ModuleRefEntity(t, 1)); return 0;
    // The single polygon form is the list form with a count of 1; CG_R_ADDPOLYSTOSCENE takes its
    // count from word 4.
    case CG_R_ADDPOLYTOSCENE: CL_ModuleAddPolys(t, 1, 2, 3, 1); return 0;
    case CG_R_ADDPOLYSTOSCENE: CL_ModuleAddPolys(t, 1, 2, 3, t.i(4)); return 0;
    // The radius and colour words carry floats, so they are read with t.f; t.i would take their
    // bit patterns as whole numbers.
    case CG_R_ADDLIGHTTOSCENE: re.AddLightToScene(t.vec(1), t.f(2), t.f(3), t.f(4), t.f(5)); return 0;
    case CG_R_ADDADDITIVELIGHTTOSCENE:
      re.AddAdditiveLightToScene(t.vec(1), t.f(2), t.f(3), t.f(4), t.f(5));
      return 0;
    case CG_R_RENDERSCENE: re.RenderScene(CL_ModuleSceneDef(t, 1)); return 0;
    // Null is accepted and returns the renderer to its default colour; otherwise four floats, 16
    // bytes, must lie in the module's image.
    case CG_R_SETCOLOR: re.SetColor(static_cast<const float *>(t.recOrNull(1, 4 * sizeof(float)))); return 0;
    case CG_R_DRAWSTRETCHPIC:
      re.DrawStretchPic(t.f(1), t.f(2), t.f(3), t.f(4), t.f(5), t.f(6), t.f(7), t.f(8), t.i(9));
      return 0;
    case CG_R_MODELBOUNDS: re.ModelBounds(t.i(1), t.vec(2), t.vec(3)); return 0;
    case CG_R_LERPTAG:
      return re.LerpTag(CL_ModuleTag(t, 1), t.i(2), t.i(3), t.i(4), t.f(5), t.text(6));
    case CG_R_REGISTERFONT: re.RegisterFont(t.text(1), t.i(2), t.rec<fontData_t>(3)); return 0;
    case CG_R_LIGHTFORPOINT: return re.LightForPoint(t.vec(1), t.vec(2), t.vec(3), t.vec(4));
    case CG_R_REMAP_SHADER: re.RemapShader(t.text(1), t.text(2), t.text(3)); return 0;
    case CG_GET_ENTITY_TOKEN: return re.GetEntityToken(t.out(1, t.i(2)), t.i(2));
    case CG_R_INPVS: return re.inPVS(t.vec(1), t.vec(2));
    // A whole structure is copied, so the module must be built with the same glConfig_t layout.
    // The same holds for the game state below.
    case CG_GETGLCONFIG: *t.rec<glConfig_t>(1) = cls.glconfig; return 0;
    // The module gets a copy that does not follow later changes, so after a "cs" command it has to
    // fetch the state again.
    case CG_GETGAMESTATE: *t.rec<gameState_t>(1) = cl.gameState; return 0;
    // The number written to word 1 is the highest that CL_GetSnapshot accepts; asking for a later
    // one is a drop error.
    case CG_GETCURRENTSNAPSHOTNUMBER:
      *t.rec<int32_t>(1) = cl.snap.messageNum;
      *t.rec<int32_t>(2) = cl.snap.serverTime;
      return 0;
    // On 0 the record is left as it was, since CL_GetSnapshot makes all its tests before the first
    // write.
    case CG_GETSNAPSHOT: return CL_GetSnapshot(t.i(1), t.rec<snapshot_t>(2)) ? 1 : 0;
    // On 1 the command's words are waiting in the tokenizer, to be read with CG_ARGC and CG_ARGV
    // before anything else is tokenized.
    case CG_GETSERVERCOMMAND: return CL_GetServerCommand(t.i(1)) ? 1 : 0;
    // This is the newest number CG_GETUSERCMD can ask for.
    case CG_GETCURRENTCMDNUMBER: return cl.cmdNumber;
    case CG_GETUSERCMD: return CL_GetUserCmd(t.i(1), t.rec<usercmd_t>(2)) ? 1 : 0;
    case CG_SETUSERCMDVALUE:
      // Both values are only stored here; the call itself builds or sends no command.
      cl.cgameUserCmdValue = t.i(1);
      cl.cgameSensitivity = t.f(2);
      return 0;
    case CG_MEMORY_REMAINING: return Hunk_MemoryRemaining();
    case CG_KEY_ISDOWN: return CL_ModuleKeyIsDown(t.i(1));
    case CG_KEY_GETCATCHER: return Key_GetCatcher();
    // Other bits are replaced, not merged: a module passing 0 while the console is open clears the
    // rest and leaves the console open.
    case CG_KEY_SETCATCHER:
      // The console bit is the player's, not the module's.
      Key_SetCatcher(t.i(1) | (Key_GetCatcher() & KEYCATCH_CONSOLE));
      return 0;
    case CG_KEY_GETKEY: return Key_GetKey(t.text(1));
    case CG_PC_ADD_GLOBAL_DEFINE:
    case CG_PC_LOAD_SOURCE:
    case CG_PC_FREE_SOURCE:
    case CG_PC_READ_TOKEN:
    // Passes the offset from the first of the five, 0 for CG_PC_ADD_GLOBAL_DEFINE up to 4 for
    // CG_PC_SOURCE_FILE_AND_LINE, so these enumerators must stay adjacent and in this order.
    case CG_PC_SOURCE_FILE_AND_LINE: return CL_ModuleScriptCall(t, t.number() - CG_PC_ADD_GLOBAL_DEFINE);
    case CG_REAL_TIME: return Com_RealTime(t.recOrNull<realTime_t>(1));
    case CG_SNAPVECTOR: SnapVector(t.vec(1)); return 0;
    case CG_CIN_PLAYCINEMATIC: return CIN_PlayCinematic(t.text(1), t.i(2), t.i(3), t.i(4), t.i(5), t.i(6));
    case CG_CIN_STOPCINEMATIC: return CIN_StopCinematic(t.i(1));
    case CG_CIN_RUNCINEMATIC: return CIN_RunCinematic(t.i(1));
    case CG_CIN_DRAWCINEMATIC: CIN_DrawCinematic(t.i(1)); return 0;
    case CG_CIN_SETEXTENTS: CIN_SetExtents(t.i(1), t.i(2), t.i(3), t.i(4), t.i(5)); return 0;
    case CG_FS_SEEK: return FS_Seek(CL_ModuleFile(t, 1), t.i(2), t.i(3));

    case CG_MEMSET:
    case CG_MEMCPY:
    // The three share one handler, which gets no separate selector and has to tell them apart by
    // the number inside t. The mathematical group below works the same way.
    case CG_STRNCPY: return CL_ModuleMemoryCall(t);
    case CG_SIN:
    case CG_COS:
    case CG_ATAN2:
    case CG_SQRT:
    case CG_FLOOR:
    case CG_CEIL: return CL_ModuleMathCall(t);
    // FloatResult carries the float through the integer return value. A plain conversion would cut
    // the fraction: the arc cosine of 0, about 1.5708, would arrive as 1.
    case CG_ACOS: return clTrap::FloatResult(X_acos(t.f(1)));
    default: break;
  }
  // Reached by the numbers marked as no service (21, 109 and 110), by the gap from 90 to 99 and by
  // anything outside both runs. The cast matches the %ld, as intptr_t need not be a long.
  Com_Error(ERRLEVEL_DROP, "Bad cgame system trap: %ld", static_cast<long>(args[0]));
}
