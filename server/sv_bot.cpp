// The bot library glue: the services the server hands the library, its binding, bot client
// slots, the bots' server commands and snapshot entities, and the debug polygons drawn for
// developers.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "botlib/botlib.h"
#include "server/server_local.h"

// Connects the server to the bot library in both directions. SV_BotInitBotLib builds the table of
// services the library may call and keeps the table it gets back in botlib_export, which setup,
// shutdown and the debug test go through, so it has to run before them. Bots occupy ordinary
// client slots marked with ADDR_BOT, and their AI runs in the game module once per SV_BotFrame.
// They take server commands and snapshot entities straight from the slot's own state. Debug lines
// and polygons share one array of records, filled through the service table and handed to a
// callback by BotDrawDebugPolygons.
botlib_export_t *botlib_export;

namespace {

constexpr int kMaxDebugPolygonPoints = 128;

// One debug shape, used for lines and polygons alike. A record is free when inuse is zero, which
// is how calloc leaves it.
struct botDebugPoly_t {
  int32_t inuse;
  int32_t color;
  int32_t numPoints;
  // The points lie back to back, so drawing can pass them as one flat float array: point 1 starts
  // at float 3.
  vec3_t points[kMaxDebugPolygonPoints];
};

// Counts record 0 too, which is never handed out because 0 means failure to callers. A value of 2
// therefore gives one usable shape.
int bot_maxdebugpolys;
botDebugPoly_t *debugpolygons;

// A record number the callers were handed (1 to bot_maxdebugpolys - 1), or null.
botDebugPoly_t *Polygon(int id) {
  if (!debugpolygons || id < 1 || id >= bot_maxdebugpolys) return nullptr;
  return &debugpolygons[id];
}

// The first free record from 1 upward, or 0.
int FreePolygon(void) {
  if (!debugpolygons || bot_maxdebugpolys <= 1) return 0;
  for (int i = 1; i < bot_maxdebugpolys; i++) {
    if (!debugpolygons[i].inuse) return i;
  }
  return 0;
}

// A slot in use by a bot, or null.
client_t *BotClient(int clientNum) {
  if (!svs.clients || !sv_maxclients || clientNum < 0 || clientNum >= sv_maxclients->integer) return nullptr;
  client_t *cl = &svs.clients[clientNum];
  // Both tests are needed: SV_BotFreeClient leaves the address type at ADDR_BOT, so a freed bot
  // slot is told apart only by its state.
  if (cl->state == CS_FREE || cl->netchan.remote.type != ADDR_BOT) return nullptr;
  return cl;
}

void BotImport_Print(int type, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void BotImport_Print(int type, const char *fmt, ...) {
  char str[2048];
  va_list ap;
  va_start(ap, fmt);
  // Longer messages are cut to 2047 characters. The result is then printed through "%s", so a
  // percent sign in it is not taken as a format again.
  vsnprintf(str, sizeof(str), fmt, ap);
  va_end(ap);
  switch (type) {
    case BOTPRINT_MESSAGE: Com_Printf("%s", str); break;
    case BOTPRINT_WARNING: Com_Printf("^3Warning: %s", str); break;
    case BOTPRINT_ERROR: Com_Printf("^1Error: %s", str); break;
    case BOTPRINT_FATAL: Com_Printf("^1Fatal: %s", str); break;
    // Com_Error does not return, so this case needs no break.
    case BOTPRINT_EXIT: Com_Error(ERRLEVEL_DROP, "^1Exit: %s", str);
    default: Com_Printf("unknown print type\n"); break;
  }
}

// Translates the server's trace result into the library's layout. Fields that get no value from
// the trace are zeroed, so contents reads 0 whatever was hit.
void CopyTrace(bsp_trace_t *bsptrace, const trace_t &trace) {
  bsptrace->allSolid = trace.allsolid;
  bsptrace->startSolid = trace.startsolid;
  bsptrace->fraction = trace.fraction;
  VectorCopy(trace.endpos, bsptrace->endPos);
  VectorCopy(trace.plane.normal, bsptrace->plane.normal);
  bsptrace->plane.dist = trace.plane.dist;
  bsptrace->plane.type = trace.plane.type;
  bsptrace->plane.signbits = trace.plane.signbits;
  bsptrace->expDist = 0;
  bsptrace->sideNum = 0;
  bsptrace->surface.flags = trace.surfaceFlags;
  bsptrace->surface.value = 0;
  bsptrace->contents = 0;
  bsptrace->entityNum = trace.entityNum;
}

void BotImport_Trace(bsp_trace_t *bsptrace, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                     const vec3_t end, int passent, int contentmask) {
  trace_t trace;
  SV_Trace(&trace, start, mins, maxs, end, passent, contentmask, false);
  CopyTrace(bsptrace, trace);
}

void BotImport_EntityTrace(bsp_trace_t *bsptrace, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                           const vec3_t end, int entnum, int contentmask) {
  trace_t trace;
  SV_ClipToEntity(&trace, start, mins, maxs, end, entnum, contentmask, false);
  CopyTrace(bsptrace, trace);
}

int BotImport_PointContents(const vec3_t point) { return SV_PointContents(point, -1); }

int BotImport_inPVS(const vec3_t p1, const vec3_t p2) { return SV_inPVS(p1, p2) ? 1 : 0; }

const char *BotImport_BSPEntityData(void) { return CM_EntityString(); }

void BotImport_BSPModelMinsMaxsOrigin(int modelnum, const vec3_t angles, vec3_t outmins, vec3_t outmaxs,
                                      vec3_t origin) {
  vec3_t mins, maxs;
  CM_ModelBounds(CM_InlineModel(modelnum), mins, maxs);
  // A turned model may reach outside its upright box, so the box becomes a cube that holds it at
  // any angle. Bounds of (-3,-4,0) to (3,4,0) give a radius of 5, and so -5 to 5 on each axis.
  // Null angles count as unturned.
  if (angles && (angles[0] || angles[1] || angles[2])) {
    const float r = RadiusFromBounds(mins, maxs);
    for (int i = 0; i < 3; i++) {
      mins[i] = -r;
      maxs[i] = r;
    }
  }
  if (outmins) VectorCopy(mins, outmins);
  if (outmaxs) VectorCopy(maxs, outmaxs);
  if (origin) VectorClear(origin);
}

void BotClientCommand(int clientNum, const char *command) {
  client_t *cl = BotClient(clientNum);
  if (!cl) {
    Com_DPrintf("BotClientCommand: bad clientNum: %i\n", clientNum);
    return;
  }
  SV_ExecuteClientCommand(cl, command, true);
}

// The tag marks the block as the library's within the zone; BotImport_FreeMemory gives it back.
void *BotImport_GetMemory(int size) { return Z_TagMalloc(size, ZTAG_BOTLIB); }

void BotImport_FreeMemory(void *ptr) { Z_Free(ptr); }

void *BotImport_HunkAlloc(int size) {
  // Memory taken while a mark is set would be lost when the hunk is cleared back to that mark, so
  // this is refused with an error.
  if (Hunk_CheckMark()) Com_Error(ERRLEVEL_DROP, "SV_Bot_HunkAlloc: Alloc with marks already set");
  return Hunk_Alloc(size, HUNK_PREF_HIGH);
}

// Only reserves a record. It has no points until BotImport_DebugLineShow fills it in.
int BotImport_DebugLineCreate(void) {
  const int id = FreePolygon();
  if (!id) return 0;
  botDebugPoly_t &poly = debugpolygons[id];
  poly.inuse = 1;
  poly.color = 0;
  poly.numPoints = 0;
  return id;
}

// Turns the line into a flat strip 4 units wide, since records hold polygons. From (0,0,0) to
// (10,0,0), side is (0,-1,0) and the corners are (0,-2,0), (0,2,0), (10,2,0) and (10,-2,0).
void BotImport_DebugLineShow(int line, const vec3_t start, const vec3_t end, int color) {
  botDebugPoly_t *poly = Polygon(line);
  if (!poly) return;
  vec3_t dir, side;
  VectorSubtract(end, start, dir);
  VectorNormalize(dir);
  // A nearly vertical line has almost no horizontal part to derive a sideways direction from, so
  // the x axis is used instead.
  if (dir[2] > 0.99f || dir[2] < -0.99f) {
    VectorSet(side, 1, 0, 0);
  } else {
    VectorSet(side, dir[1], -dir[0], 0);
    VectorNormalize(side);
  }
  vec3_t wide;
  VectorScale(side, 2, wide);
  poly->inuse = 1;
  poly->color = color;
  poly->numPoints = 4;
  VectorAdd(start, wide, poly->points[0]);
  VectorSubtract(start, wide, poly->points[1]);
  VectorSubtract(end, wide, poly->points[2]);
  VectorAdd(end, wide, poly->points[3]);
}

int BotImport_DebugPolygonCreateConst(int color, int numPoints, const vec3_t *points) {
  return BotImport_DebugPolygonCreate(color, numPoints, points);
}

}  // namespace

// Registers the bot variables with their defaults; Cvar_Get keeps a value that is already set.
// This belongs before SV_BotInitBotLib, which reads bot_maxdebugpolys.
void SV_BotInitCvars(void) {
  static const struct {
    const char *name, *value;
    int flags;
  } kCvars[] = {
      {"bot_enable", "1", 0},
      {"bot_developer", "0", CVAR_CHEAT},
      {"bot_debug", "0", CVAR_CHEAT},
      {"bot_maxdebugpolys", "2", 0},
      {"bot_groundonly", "1", 0},
      {"bot_reachability", "0", 0},
      {"bot_visualizejumppads", "0", CVAR_CHEAT},
      {"bot_forceclustering", "0", 0},
      {"bot_forcereachability", "0", 0},
      {"bot_forcewrite", "0", 0},
      {"bot_aasoptimize", "0", 0},
      {"bot_saveroutingcache", "0", 0},
      {"bot_thinktime", "100", CVAR_CHEAT},
      {"bot_reloadcharacters", "0", 0},
      {"bot_testichat", "0", 0},
      {"bot_testrchat", "0", 0},
      {"bot_testsolid", "0", CVAR_CHEAT},
      {"bot_testclusters", "0", CVAR_CHEAT},
      {"bot_fastchat", "0", 0},
      {"bot_nochat", "0", 0},
      {"bot_pause", "0", CVAR_CHEAT},
      {"bot_report", "0", CVAR_CHEAT},
      {"bot_grapple", "0", 0},
      {"bot_rocketjump", "1", 0},
      {"bot_challenge", "0", 0},
      {"bot_minplayers", "0", 0},
      {"bot_interbreedchar", "", CVAR_CHEAT},
      {"bot_interbreedbots", "10", CVAR_CHEAT},
      {"bot_interbreedcycle", "20", CVAR_CHEAT},
  };
  for (const auto &c : kCvars) Cvar_Get(c.name, c.value, c.flags);
}

void SV_BotInitBotLib(void) {
  // Host memory, not zone: the records outlive a zone that is made anew for the next run.
  free(debugpolygons);
  debugpolygons = nullptr;
  // Count and pointer are reset together, so a rejected size below leaves no records instead of a
  // count without an array.
  bot_maxdebugpolys = 0;
  const int wanted = Cvar_VariableIntegerValue("bot_maxdebugpolys");
  // Multiplied in 64 bits because the product can exceed an int. At 1548 bytes a record, 1387263
  // records still pass and one more does not.
  const int64_t bytes = int64_t{wanted} * static_cast<int64_t>(sizeof(botDebugPoly_t));
  if (wanted > 0 && bytes <= 0x7FFFFFFF) {
    bot_maxdebugpolys = wanted;
    debugpolygons = static_cast<botDebugPoly_t *>(calloc(static_cast<size_t>(wanted), sizeof(botDebugPoly_t)));
    if (!debugpolygons) Com_Error(ERRLEVEL_FATAL, "SV_BotInitBotLib: no memory for %i debug polygons", wanted);
  } else if (wanted > 0) {
    Com_Printf("^3Warning: bot_maxdebugpolys %i is too large: no debug polygons\n", wanted);
  }

  // Static because the library is given its address and may use it after this function returns.
  static botlib_import_t import;
  import.Print = BotImport_Print;
  import.Trace = BotImport_Trace;
  import.EntityTrace = BotImport_EntityTrace;
  import.PointContents = BotImport_PointContents;
  import.inPVS = BotImport_inPVS;
  import.BSPEntityData = BotImport_BSPEntityData;
  import.BSPModelMinsMaxsOrigin = BotImport_BSPModelMinsMaxsOrigin;
  import.BotClientCommand = BotClientCommand;
  import.GetMemory = BotImport_GetMemory;
  import.FreeMemory = BotImport_FreeMemory;
  import.AvailableMemory = Z_AvailableMemory;
  import.HunkAlloc = BotImport_HunkAlloc;
  import.FS_FOpenFile = FS_FOpenFileByMode;
  import.FS_Read = FS_Read;
  import.FS_Write = FS_Write;
  import.FS_FCloseFile = FS_FCloseFile;
  import.FS_Seek = FS_Seek;
  import.DebugLineCreate = BotImport_DebugLineCreate;
  import.DebugLineDelete = BotImport_DebugPolygonDelete;
  import.DebugLineShow = BotImport_DebugLineShow;
  import.DebugPolygonCreate = BotImport_DebugPolygonCreateConst;
  import.DebugPolygonDelete = BotImport_DebugPolygonDelete;
  botlib_export = sv_hooks.getBotLibAPI(BOTLIB_API_VERSION, &import);
}

// Returns 0 when bots are disabled, so that case does not look like a failure; -1 means the
// library was never bound.
int SV_BotLibSetup(void) {
  if (!bot_enable) return 0;
  if (!botlib_export) {
    Com_Printf("^1Error: SV_BotLibSetup without SV_BotInitBotLib\n");
    return -1;
  }
  // Set ahead of Export_BotLibSetup so the value is in place while setup runs.
  botlib_export->Export_BotLibVarSet("basegame", Cvar_VariableString("com_basegame"));
  return botlib_export->Export_BotLibSetup();
}

int SV_BotLibShutdown(void) {
  if (!botlib_export) return -1;
  return botlib_export->Export_BotLibShutdown();
}

void SV_BotFrame(int time) {
  if (!bot_enable || !gvm) return;
  VM_Call(gvm, BOTAI_START_FRAME, time);
}

// Claims the lowest free slot and returns its number, or -1 if there is none.
int SV_BotAllocateClient(void) {
  if (!svs.clients) return -1;
  for (int i = 0; i < sv_maxclients->integer; i++) {
    client_t *cl = &svs.clients[i];
    if (cl->state != CS_FREE) continue;
    // The slot's entity must lie in the array the module located.
    if (!sv.gentities || i >= sv.numEntities) {
      Com_DPrintf("SV_BotAllocateClient: no game entity for client %i\n", i);
      // Gives up instead of trying further slots: their numbers are higher, so they would lie
      // outside the entity array as well.
      return -1;
    }
    cl->gentity = SV_GentityNum(i);
    cl->gentity->s.number = i;
    cl->state = CS_ACTIVE;
    cl->lastPacketTime = svs.time;
    cl->netchan.remote.type = ADDR_BOT;
    cl->rate = 16384;
    return i;
  }
  return -1;
}

// A bad number raises a drop error, which does not return, so the slot is indexed only with a
// number in range.
void SV_BotFreeClient(int clientNum) {
  if (!svs.clients || clientNum < 0 || clientNum >= sv_maxclients->integer) {
    Com_Error(ERRLEVEL_DROP, "SV_BotFreeClient: bad clientNum: %i", clientNum);
  }
  client_t *cl = &svs.clients[clientNum];
  // A human's slot is freed only by dropping it, which also ends its connection.
  if (cl->netchan.remote.type != ADDR_BOT) {
    Com_DPrintf("SV_BotFreeClient: client %i is not a bot\n", clientNum);
    return;
  }
  cl->state = CS_FREE;
  cl->name[0] = '\0';
  if (cl->gentity) cl->gentity->r.serverFlags &= ~SVF_BOT;
}

int BotImport_DebugPolygonCreate(int color, int numPoints, const vec3_t *points) {
  // Checked before a record is taken, so a refused call uses none up, and the copy below cannot
  // run past the 128 points.
  if (numPoints < 0 || numPoints > kMaxDebugPolygonPoints) {
    Com_DPrintf("BotImport_DebugPolygonCreate: bad point count %i\n", numPoints);
    return 0;
  }
  const int id = FreePolygon();
  if (!id) return 0;
  botDebugPoly_t &poly = debugpolygons[id];
  poly.inuse = 1;
  poly.color = color;
  poly.numPoints = numPoints;
  if (numPoints > 0) memcpy(poly.points, points, static_cast<size_t>(numPoints) * sizeof(vec3_t));
  return id;
}

void BotImport_DebugPolygonDelete(int id) {
  if (botDebugPoly_t *poly = Polygon(id)) poly->inuse = 0;
}

void BotDrawDebugPolygons(void (*drawPoly)(int color, int numPoints, float *points), int) {
  if (!debugpolygons) return;
  // Looked up on every call, not kept: the variable system may have been restarted since.
  cvar_t *debug = Cvar_Get("bot_debug", "0", 0);
  if (bot_enable && debug && debug->integer && botlib_export && svs.clients && svs.clients[0].gentity) {
    cvar_t *reachability = Cvar_Get("bot_reachability", "0", 0);
    cvar_t *groundonly = Cvar_Get("bot_groundonly", "1", 0);
    cvar_t *highlightarea = Cvar_Get("bot_highlightarea", "0", 0);
    // Passed on before the test below, so that it runs with the current value.
    botlib_export->Export_BotLibVarSet("bot_highlightarea", highlightarea->text);
    int flags = 0;
    if (svs.clients[0].lastUsercmd.buttons & 1) flags |= 1;
    if (reachability->integer) flags |= 2;
    if (groundonly->integer) flags |= 4;
    const gentity_t *ent = svs.clients[0].gentity;
    // Runs ahead of the drawing loop, so shapes the library creates during the test appear in the
    // same pass. With the default settings flags is 4, or 5 while button bit 1 is held.
    botlib_export->BotExportTest(flags, nullptr, ent->r.linkOrigin, ent->r.linkAngles);
  }
  // Depends only on inuse, so existing shapes are drawn even when bot_debug is off.
  for (int i = 0; i < bot_maxdebugpolys; i++) {
    botDebugPoly_t &poly = debugpolygons[i];
    if (poly.inuse) drawPoly(poly.color, poly.numPoints, &poly.points[0][0]);
  }
}

// Hands over one pending server command per call and returns 1, or 0 when there is none, so a
// caller repeats it to drain the queue.
int SV_BotGetConsoleMessage(int client, char *buf, int size) {
  client_t *cl = BotClient(client);
  if (!cl) {
    Com_DPrintf("SV_BotGetConsoleMessage: bad clientNum: %i\n", client);
    return 0;
  }
  // Refreshed even when nothing is waiting: polling stands in for the packets a bot never sends.
  cl->lastPacketTime = svs.time;
  if (cl->reliableAcknowledge == cl->reliableSequence || !buf || size < 1) return 0;
  // Advanced first, because it names the last command already taken. The command counts as taken
  // even if it turns out empty and 0 is returned.
  cl->reliableAcknowledge++;
  const char *msg = cl->reliableCommands[cl->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
  if (!msg[0]) return 0;
  X_strncpyz(buf, msg, size);
  return 1;
}

// Returns the entity number at position sequence in the bot's current snapshot, or -1 past its
// end, so a caller can count up from 0 until -1.
int SV_BotGetSnapshotEntity(int client, int sequence) {
  client_t *cl = BotClient(client);
  if (!cl) {
    Com_DPrintf("SV_BotGetSnapshotEntity: bad clientNum: %i\n", client);
    return -1;
  }
  const clientSnapshot_t &frame = cl->frames[cl->netchan.outgoingSequence & PACKET_MASK];
  if (sequence < 0 || sequence >= frame.num_entities || !svs.snapshotEntities || svs.numSnapshotEntities <= 0) {
    return -1;
  }
  // Snapshot entities sit in a ring shared by all clients. With 1024 entries, first_entity 1000
  // and sequence 30 give 1030, which wraps to 6. The sum is 64-bit so it cannot overflow.
  const int64_t at = (int64_t{frame.first_entity} + sequence) % svs.numSnapshotEntities;
  // The remainder of a negative first_entity is negative in C++, so the ring size is added: -3
  // becomes 1021 in a ring of 1024.
  return svs.snapshotEntities[at < 0 ? at + svs.numSnapshotEntities : at].number;
}
