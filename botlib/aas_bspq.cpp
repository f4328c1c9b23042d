// The map as the library sees it: the import table's traces, contents, visibility and brush
// model bounds, and the map's entities parsed once per map into key/value pairs.
#include "botlib/aas_bspq.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "botlib/bl_local.h"
#include "botlib/bl_memory.h"
#include "botlib/script.h"

// Holds the one map state that the code below shares: a private copy of the entity text and a
// linked list of pairs per entity. AAS_LoadBSPFile drops the old map, copies the text and has it
// parsed; the key readers then walk the lists through ValueForKey until the next load or dump. The
// world queries keep no state here: they pass straight to the import table or return a fixed
// answer.
bsp_world_t bspworld;

bsp_trace_t AAS_Trace(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int passent,
                      int contentmask) {
  bsp_trace_t trace;
  botimport.Trace(&trace, start, mins, maxs, end, passent, contentmask);
  return trace;
}

// The caller must have set trace->fraction first, for example from an earlier world trace. The
// comparison is strict, so an equally near hit keeps the old trace and gives false.
bool AAS_EntityCollision(int entnum, const vec3_t start, const vec3_t boxmins, const vec3_t boxmaxs,
                         const vec3_t end, int contentmask, bsp_trace_t *trace) {
  bsp_trace_t enttrace;
  botimport.EntityTrace(&enttrace, start, boxmins, boxmaxs, end, entnum, contentmask);
  if (enttrace.fraction < trace->fraction) {
    *trace = enttrace;
    return true;
  }
  return false;
}

int AAS_PointContents(const vec3_t point) { return botimport.PointContents(point); }
int AAS_inPVS(const vec3_t p1, const vec3_t p2) { return botimport.inPVS(p1, p2); }
int AAS_inPHS(const vec3_t, const vec3_t) { return 1; }

void AAS_BSPModelMinsMaxsOrigin(int modelnum, const vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin) {
  botimport.BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, origin);
}

bsp_link_t *AAS_BSPLinkEntity(const vec3_t, const vec3_t, int, int) { return nullptr; }
void AAS_UnlinkFromBSPLeaves(bsp_link_t *) {}
int AAS_BoxEntities(const vec3_t, const vec3_t, int *, int) { return 0; }
int AAS_BSPTraceLight(const vec3_t, const vec3_t, vec3_t, int *, int *, int *) { return 0; }

// ---------------------------------------------------------------------------------------------
// Map entities

int AAS_NextBSPEntity(int ent) {
  // Start with 0 and pass each result back: with numentities 3 the calls give 1, 2, then 0. A
  // negative argument also gives 0.
  ent++;
  if (ent >= 1 && ent < bspworld.numentities) return ent;
  return 0;
}

int AAS_BSPEntityInRange(int ent) {
  if (ent <= 0 || ent >= bspworld.numentities) {
    botimport.Print(BOTPRINT_MESSAGE, "bsp entity out of range\n");
    return 0;
  }
  return 1;
}

namespace {

const char *ValueForKey(int ent, const char *key) {
  if (!AAS_BSPEntityInRange(ent)) return nullptr;
  // New pairs go in at the head, so when an entity repeats a key, the value read last is the one
  // found.
  for (bsp_epair_t *ep = bspworld.entityepairs[ent]; ep; ep = ep->next) {
    if (!strcmp(ep->key, key)) return ep->value;
  }
  return nullptr;
}

// The value cut to 127 characters, as the numeric readers see it.
const char *Value127(int ent, const char *key, char (&buf)[128]) {
  const char *v = ValueForKey(ent, key);
  if (!v) return nullptr;
  X_strncpyz(buf, v, sizeof(buf));
  return buf;
}

char *HunkString(const char *s) {
  char *copy = static_cast<char *>(GetHunkMemory(strlen(s) + 1));
  strcpy(copy, s);
  return copy;
}

}  // namespace

int AAS_ValueForBSPEpairKey(int ent, const char *key, char *value, int size) {
  if (!value || size < 1) return 0;  // a module-given size of 0 or less: nothing to write
  // Emptied before the lookup, so a missing key or a bad entity number leaves an empty string
  // along with the 0 result.
  value[0] = '\0';
  const char *v = ValueForKey(ent, key);
  if (!v) return 0;
  X_strncpyz(value, v, size);
  return 1;
}

int AAS_VectorForBSPEpairKey(int ent, const char *key, vec3_t v) {
  VectorClear(v);
  char buf[128];
  if (!Value127(ent, key, buf)) return 0;
  // Components that sscanf cannot read stay 0: "10 20" gives (10, 20, 0), still with result 1.
  double v1 = 0, v2 = 0, v3 = 0;
  sscanf(buf, "%lf %lf %lf", &v1, &v2, &v3);
  v[0] = static_cast<float>(v1);
  v[1] = static_cast<float>(v2);
  v[2] = static_cast<float>(v3);
  return 1;
}

int AAS_FloatForBSPEpairKey(int ent, const char *key, float *value) {
  *value = 0;
  char buf[128];
  if (!Value127(ent, key, buf)) return 0;
  *value = static_cast<float>(atof(buf));
  return 1;
}

int AAS_IntForBSPEpairKey(int ent, const char *key, int *value) {
  *value = 0;
  char buf[128];
  if (!Value127(ent, key, buf)) return 0;
  *value = atoi(buf);
  return 1;
}

void AAS_FreeBSPEntities(void) {
  for (int i = 1; i < bspworld.numentities; i++) {
    bsp_epair_t *next;
    for (bsp_epair_t *ep = bspworld.entityepairs[i]; ep; ep = next) {
      // The link is read before the pair that holds it is freed.
      next = ep->next;
      FreeMemory(ep->key);
      FreeMemory(ep->value);
      FreeMemory(ep);
    }
    bspworld.entityepairs[i] = nullptr;
  }
  // With the count at 0, lookups refuse every entity number and a second call finds nothing to
  // free.
  bspworld.numentities = 0;
}

void AAS_ParseBSPEntities(void) {
  script_t *script = LoadScriptMemory(bspworld.dentdata, bspworld.dentdata ? static_cast<int>(strlen(bspworld.dentdata)) : 0,
                                      "entdata");
  // Without the first flag, a key and the value string after it could be joined into one token.
  // The second keeps backslashes in values as plain characters.
  SetScriptFlags(script, SCRIPT_NOSTRINGCONCAT | SCRIPT_NOESCAPES);
  bspworld.numentities = 1;
  token_t token;
  bool failed = false;
  while (!failed && PS_ReadToken(script, &token)) {
    if (strcmp(token.text, "{")) {
      ScriptError(script, "invalid %s", token.text);
      failed = true;
      break;
    }
    // Reaching the limit is not a failure: entities 1 to MAX_BSPENTITIES - 1 stay usable and the
    // rest of the text is ignored.
    if (bspworld.numentities >= MAX_BSPENTITIES) {
      botimport.Print(BOTPRINT_MESSAGE, "too many entities in BSP file\n");
      break;
    }
    int ent = bspworld.numentities++;
    bspworld.entityepairs[ent] = nullptr;
    bool closed = false;
    while (PS_ReadToken(script, &token)) {
      if (!strcmp(token.text, "}")) {
        closed = true;
        break;
      }
      bsp_epair_t *ep = static_cast<bsp_epair_t *>(GetClearedHunkMemory(sizeof(bsp_epair_t)));
      // Linked in before its strings are read, so that the cleanup after a syntax error also finds
      // a half-filled pair.
      ep->next = bspworld.entityepairs[ent];
      bspworld.entityepairs[ent] = ep;
      if (token.type != TOKEN_STRING) {
        ScriptError(script, "invalid %s", token.text);
        failed = true;
        break;
      }
      StripDoubleQuotes(token.text);
      // Copied because the next read overwrites the token.
      ep->key = HunkString(token.text);
      if (!PS_ExpectTokenType(script, TOKEN_STRING, 0, &token)) {
        failed = true;
        break;
      }
      StripDoubleQuotes(token.text);
      ep->value = HunkString(token.text);
    }
    // The text ended inside an entity.
    if (!failed && !closed) {
      ScriptError(script, "missing }");
      failed = true;
    }
  }
  // A syntax error anywhere discards all entities, including those already closed.
  if (failed) AAS_FreeBSPEntities();
  FreeScript(script);
}

void AAS_DumpBSPData(void) {
  // The pairs and the text must go before the memset, which wipes the only pointers to them.
  AAS_FreeBSPEntities();
  FreeMemory(bspworld.dentdata);
  memset(&bspworld, 0, sizeof(bspworld));
}

int AAS_LoadBSPFile(void) {
  AAS_DumpBSPData();
  const char *text = botimport.BSPEntityData();
  if (!text) text = "";
  // Counting the terminator lets the memcpy below bring it along, and keeps the size at 1 for an
  // empty text.
  bspworld.entdatasize = static_cast<int>(strlen(text)) + 1;
  bspworld.dentdata = static_cast<char *>(GetClearedHunkMemory(static_cast<size_t>(bspworld.entdatasize)));
  memcpy(bspworld.dentdata, text, static_cast<size_t>(bspworld.entdatasize));
  AAS_ParseBSPEntities();
  bspworld.loaded = 1;
  return 0;
}
