// The server game module's system calls: the trap number in args[0] selects the operation, the
// module's words follow. Every module address that comes with a length, or that names a record
// the engine reads or writes, is checked against the module's image as a whole; texts must end
// inside it; file handles must be the module's own.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "collision/cm.h"
#include "core/mathlib.h"
#include "core/platform/sys.h"
#include "server/sv_trapargs.h"

using namespace svtrap;

namespace {

// The filesystem takes any mode outside fsMode_t as a fault of the engine's own.
int ModuleFileMode(intptr_t word, int trap) {
  // Int keeps the low 32 bits of the word. Both bounds are inclusive, and Com_Error has to leave
  // by the drop, since the return below hands the mode on unchanged.
  int mode = Int(word);
  if (mode < FSMODE_READ || mode > FSMODE_APPENDSYNC) Com_Error(ERRLEVEL_DROP, "Game system trap %i: bad file mode %i", trap, mode);
  return mode;
}

// Read, write, close and seek pass their handle word through here before the filesystem sees it,
// so a module cannot touch a file the engine opened for itself.
fileHandle_t ModuleFile(intptr_t word, int trap) {
  fileHandle_t f = Int(word);
  if (!FS_IsModuleHandle(f)) Com_Error(ERRLEVEL_DROP, "Game system trap %i: file handle %i is not the module's", trap, f);
  return f;
}

gentity_t *Entity(intptr_t word, int trap) { return Need<gentity_t>(word, trap); }

// Trap 15: the arrays must lie inside the module's image, with records at least as large as
// the engine's view of them.
void LocateGameData(intptr_t *args) {
  // The words are: 1 entity base, 2 entity count, 3 entity stride, 4 client base, 5 client stride.
  // No client count is passed.
  int count = Int(args[2]), entitySize = Int(args[3]), clientSize = Int(args[5]);
  if (count < 0 || count > MAX_GENTITIES)
    Com_Error(ERRLEVEL_DROP, "SV_LocateGameData: bad entity count %i", count);
  // A larger stride is fine, as the module may keep fields of its own behind the part the engine
  // knows. A smaller one would make neighbouring records overlap. The test also refuses zero and
  // negative strides, so the unsigned casts below get positive values.
  if (entitySize < static_cast<int>(sizeof(gentity_t)))
    Com_Error(ERRLEVEL_DROP, "SV_LocateGameData: entity size %i below %i", entitySize, static_cast<int>(sizeof(gentity_t)));
  if (clientSize < static_cast<int>(sizeof(playerState_t)))
    Com_Error(ERRLEVEL_DROP, "SV_LocateGameData: client size %i below %i", clientSize,
              static_cast<int>(sizeof(playerState_t)));
  // Every client slot may be looked up; 64-bit products, so no count can wrap.
  uint64_t entityBytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(entitySize);
  // The client count comes from sv_maxclients: 64 slots with a stride of 1000 need 64000 bytes
  // inside the image.
  uint64_t clientBytes = static_cast<uint64_t>(sv_maxclients->integer) * static_cast<uint64_t>(clientSize);
  // For example, 2 entities with a stride of 0x40000000 give 0x80000000, one above the limit, and
  // drop here, whereas a signed 32-bit product would have overflowed.
  if (entityBytes > 0x7FFFFFFF || clientBytes > 0x7FFFFFFF)
    Com_Error(ERRLEVEL_DROP, "SV_LocateGameData: arrays too large");
  // Every record of the arrays stays aligned: the bases and the strides.
  if (entitySize % alignof(gentity_t) || clientSize % alignof(playerState_t))
    Com_Error(ERRLEVEL_DROP, "SV_LocateGameData: record sizes %i and %i not multiples of %zu", entitySize, clientSize,
              alignof(gentity_t));
  // Both arrays are checked over their full extent before SV_LocateGameData is called, so a bad
  // second array drops before the first is handed over.
  auto *ents = Aligned<gentity_t>(VM_ArgBuffer(args[1], static_cast<size_t>(entityBytes)));
  auto *clients = Aligned<playerState_t>(VM_ArgBuffer(args[4], static_cast<size_t>(clientBytes)));
  SV_LocateGameData(ents, count, entitySize, clients, clientSize);
}

// Serves the box and the capsule trap, which differ only in the flag. Start, end and the result
// record are required; mins and maxs may be address 0 and then arrive as null, which SV_Trace must
// accept.
void Trace(intptr_t *args, bool capsule, int trap) {
  SV_Trace(Need<trace_t>(args[1], trap), Vec(args[2], trap), VecOrNull(args[3]), VecOrNull(args[4]),
           Vec(args[5], trap), Int(args[6]), Int(args[7]), capsule);
}

// Both vectors are required here, unlike the bounds in Trace. The bool becomes 1 or 0 because a
// trap's result is one word.
intptr_t EntityContact(intptr_t *args, bool capsule, int trap) {
  return SV_EntityContact(Vec(args[1], trap), Vec(args[2], trap), Entity(args[3], trap), capsule) ? 1 : 0;
}

// Nearest whole number, halves away from zero.
void SnapVector(float *v) {
  // 2.5 becomes 3 and -2.5 becomes -3, written back into the module's own vector. roundf does this
  // whatever the current rounding mode is.
  for (int i = 0; i < 3; i++) v[i] = roundf(v[i]);
}

// Each case turns its words into checked arguments before the operation runs; cases without a
// result return 0. A new case should use Need, Text or OutText where the operation cannot take
// null, and Rec, VecOrNull or TextOrNull where it can.
intptr_t EngineTrap(intptr_t *args) {
  const int trap = Int(args[0]);
  switch (trap) {
    // Module text goes through "%s" and is never the format itself, so a percent sign in it prints
    // as it stands.
    case G_PRINT: Com_Printf("%s", Text(args[1], trap)); return 0;
    // There is no return because Com_Error does not come back; otherwise control would run on into
    // the next case.
    case G_ERROR: Com_Error(ERRLEVEL_DROP, "%s", Text(args[1], trap));
    case G_MILLISECONDS: return Sys_Milliseconds();
    case G_CVAR_REGISTER:
      // Rec lets address 0 through as null, so the record is optional here, while the update trap
      // below insists on one.
      Cvar_Register(Rec<vmCvar_t>(args[1]), Text(args[2], trap), Text(args[3], trap), Int(args[4]));
      return 0;
    case G_CVAR_UPDATE: Cvar_Update(Need<vmCvar_t>(args[1], trap)); return 0;
    case G_CVAR_SET: Cvar_SetSafe(Text(args[1], trap), Text(args[2], trap)); return 0;
    case G_CVAR_VARIABLE_INTEGER_VALUE: return Cvar_VariableIntegerValue(Text(args[1], trap));
    case G_CVAR_VARIABLE_STRING_BUFFER:
      // The size is used twice: OutText proves that many bytes lie in the image, and the same
      // number limits the write. The two must stay equal.
      Cvar_VariableStringBuffer(Text(args[1], trap), OutText(args[2], Int(args[3]), trap), Int(args[3]));
      return 0;
    case G_ARGC: return Cmd_Argc();
    case G_ARGV: Cmd_ArgvBuffer(Int(args[1]), OutText(args[2], Int(args[3]), trap), Int(args[3])); return 0;
    case G_FS_FOPEN_FILE: {
      // The mode is checked in a statement of its own, ahead of the open, so a bad mode drops
      // before any file is touched.
      int mode = ModuleFileMode(args[3], trap);
      return FS_FOpenFileByMode(Text(args[1], trap), Rec<fileHandle_t>(args[2]), mode);
    }
    case G_FS_READ: {
      // The handle is the third word, after buffer and length. A length of 0 may come with address
      // 0; a negative one drops in Bytes.
      fileHandle_t f = ModuleFile(args[3], trap);
      FS_Read(Bytes(args[1], Int(args[2]), trap), Int(args[2]), f);
      return 0;
    }
    case G_FS_WRITE: {
      fileHandle_t f = ModuleFile(args[3], trap);
      FS_Write(Bytes(args[1], Int(args[2]), trap), Int(args[2]), f);
      return 0;
    }
    case G_FS_FCLOSE_FILE: FS_FCloseFile(ModuleFile(args[1], trap)); return 0;
    case G_SEND_CONSOLE_COMMAND: {
      int mode = Int(args[1]);
      // Any other mode is fatal in the command buffer; the module only loses its level.
      if (mode < EXEC_NOW || mode > EXEC_ADD) Com_Error(ERRLEVEL_DROP, "Game system trap %i: bad execution mode %i", trap, mode);
      Cbuf_ExecuteText(mode, Text(args[2], trap));
      return 0;
    }
    case G_LOCATE_GAME_DATA: LocateGameData(args); return 0;
    case G_DROP_CLIENT: SV_GameDropClient(Int(args[1]), Text(args[2], trap)); return 0;
    case G_SEND_SERVER_COMMAND: SV_GameSendServerCommand(Int(args[1]), Text(args[2], trap)); return 0;
    case G_SET_CONFIGSTRING: SV_SetConfigstring(Int(args[1]), TextOrNull(args[2])); return 0;
    // The operations check their sizes first, with their own messages.
    case G_GET_CONFIGSTRING:
      // A size below 1 goes in with a null buffer so that the operation's own size check can
      // report it. Were that call to return, OutText would still drop on the same size.
      if (Int(args[3]) < 1) SV_GetConfigstring(Int(args[1]), nullptr, Int(args[3]));
      SV_GetConfigstring(Int(args[1]), OutText(args[2], Int(args[3]), trap), Int(args[3]));
      return 0;
    case G_GET_USERINFO:
      if (Int(args[3]) < 1) SV_GetUserinfo(Int(args[1]), nullptr, Int(args[3]));
      SV_GetUserinfo(Int(args[1]), OutText(args[2], Int(args[3]), trap), Int(args[3]));
      return 0;
    case G_SET_USERINFO: SV_SetUserinfo(Int(args[1]), TextOrNull(args[2])); return 0;
    case G_GET_SERVERINFO:
      if (Int(args[2]) < 1) SV_GetServerinfo(nullptr, Int(args[2]));
      SV_GetServerinfo(OutText(args[1], Int(args[2]), trap), Int(args[2]));
      return 0;
    case G_SET_BRUSH_MODEL: SV_SetBrushModel(Entity(args[1], trap), TextOrNull(args[2])); return 0;
    case G_TRACE: Trace(args, false, trap); return 0;
    case G_POINT_CONTENTS: return SV_PointContents(Vec(args[1], trap), Int(args[2]));
    case G_IN_PVS: return SV_inPVS(Vec(args[1], trap), Vec(args[2], trap)) ? 1 : 0;
    case G_IN_PVS_IGNORE_PORTALS: return SV_inPVSIgnorePortals(Vec(args[1], trap), Vec(args[2], trap)) ? 1 : 0;
    case G_ADJUST_AREA_PORTAL_STATE: SV_AdjustAreaPortalState(Entity(args[1], trap), Int(args[2]) != 0); return 0;
    case G_AREAS_CONNECTED: return CM_AreasConnected(Int(args[1]), Int(args[2])) ? 1 : 0;
    case G_LINKENTITY: SV_LinkEntity(Entity(args[1], trap)); return 0;
    case G_UNLINKENTITY: SV_UnlinkEntity(Entity(args[1], trap)); return 0;
    case G_ENTITIES_IN_BOX: {
      int max = Int(args[4]);
      // A negative limit counts as 0 here, where Array would drop on it. Address 0 is then
      // accepted only for a limit of 0; a limit of 8 needs 32 bytes of 4-byte ints.
      if (max < 0) max = 0;
      int *list = Array<int>(args[3], max, trap);
      if (!list && max > 0) Com_Error(ERRLEVEL_DROP, "Game system trap %i: null address", trap);
      return SV_AreaEntities(Vec(args[1], trap), Vec(args[2], trap), list, max);
    }
    case G_ENTITY_CONTACT: return EntityContact(args, false, trap);
    case G_BOT_ALLOCATE_CLIENT: return SV_BotAllocateClient();
    case G_BOT_FREE_CLIENT: SV_BotFreeClient(Int(args[1])); return 0;
    case G_GET_USERCMD: SV_GetUsercmd(Int(args[1]), Need<usercmd_t>(args[2], trap)); return 0;
    case G_GET_ENTITY_TOKEN: return SV_GetEntityToken(OutText(args[1], Int(args[2]), trap), Int(args[2])) ? 1 : 0;
    case G_FS_GETFILELIST:
      return FS_GetFileList(Text(args[1], trap), Text(args[2], trap), OutText(args[3], Int(args[4]), trap), Int(args[4]));
    case G_DEBUG_POLYGON_CREATE: {
      int points = Int(args[2]);
      if (points < 0) Com_Error(ERRLEVEL_DROP, "Game system trap %i: negative point count %i", trap, points);
      return BotImport_DebugPolygonCreate(Int(args[1]), points, Array<vec3_t>(args[3], points, trap));
    }
    case G_DEBUG_POLYGON_DELETE: BotImport_DebugPolygonDelete(Int(args[1])); return 0;
    case G_REAL_TIME: return Com_RealTime(Rec<realTime_t>(args[1]));
    case G_SNAPVECTOR: SnapVector(Vec(args[1], trap)); return 0;
    case G_TRACECAPSULE: Trace(args, true, trap); return 0;
    case G_ENTITY_CONTACTCAPSULE: return EntityContact(args, true, trap);
    case G_FS_SEEK: {
      fileHandle_t f = ModuleFile(args[1], trap);
      return FS_Seek(f, Int(args[2]), Int(args[3]));
    }

    case G_MEMSET: {
      int count = Int(args[3]);
      void *dest = Bytes(args[1], count, trap);
      // Bytes has already dropped negative counts, so the cast cannot turn one into a huge size.
      if (count > 0) memset(dest, Int(args[2]), static_cast<size_t>(count));  // address 0 with no bytes
      return 0;
    }
    case G_MEMCPY: {
      int count = Int(args[3]);
      void *dest = Bytes(args[1], count, trap);
      const void *src = Bytes(args[2], count, trap);
      // memmove, because the module may pass two ranges that overlap.
      if (count > 0) memmove(dest, src, static_cast<size_t>(count));
      return 0;
    }
    case G_STRNCPY: {
      int count = Int(args[3]);
      char *dest = static_cast<char *>(Bytes(args[1], count, trap));
      // The source is read up to its terminator or count bytes, whichever comes first.
      const char *src = static_cast<const char *>(VM_ArgPtr(args[2]));
      // The source has only been translated so far, not measured: count may reach past the image
      // if the text ends earlier. With a count of 0 the source is not looked at and the
      // destination stays as it is.
      if (count > 0) {
        size_t srcLen = 0;
        if (!src) Com_Error(ERRLEVEL_DROP, "Game system trap %i: null text", trap);
        // Without an entryPoint the module's data is an image of dataMask + 1 bytes, and offsets
        // can be tested against it. Otherwise count is the only limit on the search.
        if (currentVM && !currentVM->entryPoint) {
          // The cast through uint32_t stops sign extension: a word of -4 becomes 4294967292, which
          // fails the range test below in a 65536-byte image.
          const uint64_t offset = static_cast<uint32_t>(args[2]);
          const uint64_t image = static_cast<uint64_t>(currentVM->dataMask) + 1;
          if (offset >= image) Com_Error(ERRLEVEL_DROP, "Game system trap %i: text outside the image", trap);
          // In a 65536-byte image, offset 65530 with count 16 searches only the last 6 bytes. A
          // terminator at 65533 gives a length of 3; with none, 65530 + 16 passes the end and the
          // trap drops.
          const void *end = memchr(src, 0, static_cast<size_t>(std::min<uint64_t>(image - offset, count)));
          srcLen = end ? static_cast<size_t>(static_cast<const char *>(end) - src) : static_cast<size_t>(count);
          if (!end && offset + static_cast<uint64_t>(count) > image)
            Com_Error(ERRLEVEL_DROP, "Game system trap %i: text outside the image", trap);
        } else {
          srcLen = strnlen(src, static_cast<size_t>(count));
        }
        // The length was measured before this write, so an overlapping destination cannot change
        // it.
        memmove(dest, src, srcLen);
        // As with strncpy, the rest is zeroed: length 3 and count 16 clear 13 bytes. A source that
        // fills all count bytes leaves no terminator.
        memset(dest + srcLen, 0, static_cast<size_t>(count) - srcLen);
      }
      // The module gets back its own address word, not the engine's pointer, which would mean
      // nothing inside an image.
      return args[1];
    }
    // The argument word holds a float's bit pattern, so Float must be used and not Int. The result
    // is packed back into a word by FloatResult.
    case G_SIN: return FloatResult(sin(static_cast<double>(Float(args[1]))));
    case G_COS: return FloatResult(cos(static_cast<double>(Float(args[1]))));
    case G_ATAN2: return FloatResult(atan2(static_cast<double>(Float(args[1])), static_cast<double>(Float(args[2]))));
    case G_SQRT: return FloatResult(sqrt(static_cast<double>(Float(args[1]))));
    case G_MATRIXMULTIPLY: {
      using Matrix = float[3][3];
      // The alias lets Need check all nine floats, 36 bytes, as one record; the dereference then
      // yields the array that MatrixMultiply takes.
      MatrixMultiply(*Need<Matrix>(args[1], trap), *Need<Matrix>(args[2], trap), *Need<Matrix>(args[3], trap));
      return 0;
    }
    case G_ANGLEVECTORS:
      AngleVectors(Vec(args[1], trap), VecOrNull(args[2]), VecOrNull(args[3]), VecOrNull(args[4]));
      return 0;
    case G_PERPENDICULARVECTOR: PerpendicularVector(Vec(args[1], trap), Vec(args[2], trap)); return 0;
    case G_FLOOR: return FloatResult(floor(static_cast<double>(Float(args[1]))));
    case G_CEIL: return FloatResult(ceil(static_cast<double>(Float(args[1]))));

    case BOTLIB_SETUP: return SV_BotLibSetup();
    case BOTLIB_SHUTDOWN: return SV_BotLibShutdown();
    case BOTLIB_GET_SNAPSHOT_ENTITY: return SV_BotGetSnapshotEntity(Int(args[1]), Int(args[2]));
    case BOTLIB_GET_CONSOLE_MESSAGE:
      return SV_BotGetConsoleMessage(Int(args[1]), OutText(args[2], Int(args[3]), trap), Int(args[3]));
    case BOTLIB_USER_COMMAND: {
      int clientNum = Int(args[1]);
      usercmd_t *cmd = Need<usercmd_t>(args[2], trap);
      // A client number out of range, or a missing client array, is ignored without an error. The
      // command record was checked before this, so a bad address drops in either case.
      if (clientNum >= 0 && clientNum < sv_maxclients->integer && svs.clients)
        SV_ClientThink(&svs.clients[clientNum], cmd);
      return 0;
    }
    default: break;
  }
  // Numbers in range without a case above reach the bot library's traps with their words
  // untouched.
  return SV_BotLibTrap(args);
}

}  // namespace

intptr_t SV_GameSystemCalls(intptr_t *args) {
  // The range is tested on the full word, before EngineTrap narrows it: on a 64-bit build
  // 0x100000000 would otherwise shrink to 0 and pass for a valid trap.
  intptr_t number = args[0];
  if (number < 0 || number >= GAME_TRAP_COUNT) Com_Error(ERRLEVEL_DROP, "Bad game system trap: %ld", static_cast<long>(number));
  return EngineTrap(args);
}
