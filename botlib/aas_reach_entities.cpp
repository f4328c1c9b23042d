// Reachabilities given by map entities: jump pads (trigger_push), teleporters, plats that move
// up and down (func_plat) and platforms that swing between two positions (func_bobbing). The
// entity text is outside input: every float that becomes a stored integer goes through one
// conversion that refuses non-finite values.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "botlib/aas_bspq.h"
#include "botlib/aas_debug.h"
#include "botlib/aas_move.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_reach_compute.h"
#include "botlib/aas_reach_local.h"
#include "botlib/aas_sample.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "botlib/bl_log.h"

using namespace aasreach;

namespace {

// Four passes each walk the map entities, pick one kind of trigger or mover, work out where a bot
// gets on and where it ends up, and record links through AAS_NewReachability. They need the link
// heap and the area lists, so AAS_FinishReachability runs them before it stores the result. The
// jump pad and teleporter passes link a trigger box into the areas it touches and must unlink it
// on each way out. The bobbing pass borrows temporary records from the same heap and has to give
// them back.
constexpr int kMaxValue = 128;
const vec3_t kNoAngles = {0, 0, 0};


bool IsClass(int ent, const char *name) {
  char classname[kMaxValue];
  return AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname)) && !strcmp(classname, name);
}

// The brush model number of "model" ("*n", read from the second character; 0 when missing,
// empty or out of int's range).
int ModelNumber(int ent, char *model, int size) {
  // The empty test keeps model + 1 from reading past the terminator. "*12" gives 12.
  if (!AAS_ValueForBSPEpairKey(ent, "model", model, size) || !model[0]) return 0;
  long n = strtol(model + 1, nullptr, 10);
  if (n > 0x7FFFFFFFL || n < -0x7FFFFFFFL) return 0;
  return static_cast<int>(n);
}

// Tells the flight loop that a landing is still on the pad being handled: the area must be among
// the pad's own linked areas and also carry the jump pad contents.
bool LinkedJumpPad(const aas_link_t *areas, int areanum) {
  for (const aas_link_t *l = areas; l; l = l->next_area) {
    if (l->areanum == areanum && AAS_AreaJumpPad(l->areanum)) return true;
  }
  return false;
}

bool Finite(const vec3_t v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// One jump pad reachability from every linked jump pad area without one to `existing`; false
// when the heap is exhausted.
bool AddJumpPadReachabilities(const aas_link_t *areas, int existing, int to, int vertical, int horizontal,
                              const vec3_t start, const vec3_t end, int traveltype, double time) {
  for (const aas_link_t *l = areas; l; l = l->next_area) {
    if (!AAS_AreaJumpPad(l->areanum) || AAS_ReachabilityExists(l->areanum, existing)) continue;
    // Tested here because AAS_NewReachability also returns null for a refused travel time, and
    // just an exhausted heap should end the caller's pass.
    if (!AAS_HeapHasRoom()) return false;
    AAS_NewReachability(l->areanum, to, vertical, horizontal, start, end, traveltype, time);
  }
  return true;
}

}  // namespace

// The result is or-ed into the travel type of the entity's links. A missing key or a number other
// than 1 and 2 puts no team limit on them.
int AAS_TravelFlagsForTeam(int ent) {
  int notteam = 0;
  if (!AAS_IntForBSPEpairKey(ent, "bot_notteam", &notteam)) return 0;
  if (notteam == 1) return TRAVELFLAG_NOTTEAM1_BIT;
  if (notteam == 2) return TRAVELFLAG_NOTTEAM2_BIT;
  return 0;
}

// Handles a pad in two ways. First, a flight without steering shows where a sideways push alone
// carries a bot; then, if the sideways push is small, flights steered towards ground faces at or
// above the start are tried. The link's facenum holds the vertical speed and its edgenum the
// horizontal one.
void AAS_Reachability_JumpPad(void) {
  const int visualize = static_cast<int>(LibVarValue("bot_visualizejumppads", "0"));
  const aas_settings_t &s = aassettings;
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    if (!IsClass(ent, "trigger_push")) continue;
    vec3_t areastart, absmins, absmaxs, velocity;
    if (!AAS_GetJumpPadInfo(ent, areastart, absmins, absmaxs, velocity)) continue;
    if (!Finite(velocity) || !Finite(areastart) || !Finite(absmins) || !Finite(absmaxs)) continue;
    aas_link_t *areas = AAS_LinkEntityClientBBox(absmins, absmaxs, -1, PRESENCETYPE_CROUCH);
    const aas_link_t *l = areas;
    while (l && !AAS_AreaJumpPad(l->areanum)) l = l->next_area;
    if (!l) {
      botimport.Print(BOTPRINT_MESSAGE, "trigger_push not in any jump pad area\n");
      AAS_UnlinkFromAreas(areas);
      continue;
    }
    botimport.Print(BOTPRINT_MESSAGE, "found a trigger_push with velocity %f %f %f\n", velocity[0], velocity[1],
                    velocity[2]);
    const int team = AAS_TravelFlagsForTeam(ent);
    aas_clientmove_t move;
    if (velocity[0] || velocity[1]) {
      const vec3_t cmdmove = {0, 0, 0};
      int i, areanum = 0;
      // A flight that ends on the same pad is continued from its end point and velocity, at most
      // 20 times. Leaving the loop with i at 20 means the bot did not get off the pad, and this
      // part makes no link.
      for (i = 0; i < 20; i++) {
        AAS_PredictClientMovement(&move, -1, areastart, PRESENCETYPE_NORMAL, 0, velocity, cmdmove, 0, 30, 0.1f,
                                  0x1bd, 0, visualize);
        areanum = move.endarea;
        if (!LinkedJumpPad(areas, areanum)) break;
        VectorCopy(move.endpos, areastart);  // landed on the pad again: fly on
        VectorCopy(move.velocity, velocity);
      }
      int32_t vertical, horizontal;
      // Area 0 means the flight ended in no area. Start and velocity are both those of the last
      // flight, so they belong together; a sideways velocity of (300, 400) is stored as 500.
      if (i < 20 && areanum && AAS_IntFromFloat(velocity[2], &vertical) &&
          AAS_IntFromFloat(std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1]), &horizontal)) {
        // False means the heap is exhausted, so later pads could add nothing either and the whole
        // pass ends.
        if (!AddJumpPadReachabilities(areas, areanum, areanum, vertical, horizontal, areastart, move.endpos,
                                      TRAVELTYPE_JUMPPAD | team, s.rs_jumppad)) {
          AAS_UnlinkFromAreas(areas);
          return;
        }
      }
    }
    // Past 100 sideways on either axis the steered search is left out: (80, 0, 900) goes on, (300,
    // 0, 600) stops here. After repeated landings this is the last flight's velocity.
    if (std::fabs(velocity[0]) > 100 || std::fabs(velocity[1]) > 100) {
      AAS_UnlinkFromAreas(areas);
      continue;
    }
    int32_t vertical;
    if (!AAS_IntFromFloat(velocity[2], &vertical)) {
      AAS_UnlinkFromAreas(areas);
      continue;
    }
    for (int a = 1; a < aasworld.numareas; a++) {
      bool skip = false;
      for (l = areas; l && !skip; l = l->next_area) {
        // An area is passed over when one of the touched areas already links to it, or when it is
        // itself one of the pad's areas.
        skip = AAS_ReachabilityExists(l->areanum, a) || (AAS_AreaJumpPad(l->areanum) && l->areanum == a);
      }
      if (skip) continue;
      for (int f = 0; f < Area(a).numfaces; f++) {
        const int facenum = std::abs(FaceEntry(a, f));
        if (!(aasworld.faces[facenum].faceflags & FACEFLAG_GROUND)) continue;
        vec3_t c;
        AAS_FaceCenter(facenum, c);
        if (c[2] < areastart[2]) continue;
        float speed;
        // Written as !(speed < 150) so that a NaN is refused as well.
        if (!AAS_HorizontalVelocityForJump(velocity[2], areastart, c, &speed) || !(speed < 150)) continue;
        vec3_t cmdmove = {c[0] - areastart[0], c[1] - areastart[1], 0};
        VectorScale(cmdmove, speed, cmdmove);
        AAS_PredictClientMovement(&move, -1, areastart, PRESENCETYPE_NORMAL, 0, velocity, cmdmove, 30, 30, 0.1f,
                                  0x5bc, a, 0);
        if (move.frames >= 30) continue;
        if (move.stopevent & (STOPEVENT_ENTERSLIME | STOPEVENT_ENTERLAVA | STOPEVENT_HITGROUNDDAMAGE)) continue;
        if (!(move.stopevent & (STOPEVENT_HITGROUNDAREA | STOPEVENT_TOUCHJUMPPAD | STOPEVENT_TOUCHTELEPORTER)))
          continue;
        bool linked = false;
        for (l = areas; l; l = l->next_area) linked = linked || l->areanum == move.endarea;
        if (linked) continue;
        int32_t horizontal;
        if (!AAS_IntFromFloat(std::sqrt(cmdmove[0] * cmdmove[0] + cmdmove[1] * cmdmove[1]), &horizontal)) continue;
        if (!AddJumpPadReachabilities(areas, a, move.endarea, vertical, horizontal, areastart, c,
                                      TRAVELTYPE_JUMPPAD | team, s.rs_aircontrolledjumppad)) {
          AAS_UnlinkFromAreas(areas);
          return;
        }
      }
    }
    AAS_UnlinkFromAreas(areas);
  }
}

// The trigger's target name is followed to a destination entity, the arrival is simulated unless
// it lies in a teleporter or jump pad area, and the teleporter areas the trigger touches get a
// link to the landing area. A trigger_multiple needs one more hop, through a target_teleporter; a
// trigger_teleport names the destination itself.
void AAS_Reachability_Teleport(void) {
  char model[kMaxValue], target[kMaxValue], value[kMaxValue];
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    vec3_t mins, maxs, origin;
    if (IsClass(ent, "trigger_multiple")) {
      const int modelnum = ModelNumber(ent, model, sizeof(model));
      botimport.Print(BOTPRINT_MESSAGE, "trigger_multiple model = \"%s\"\n", model);
      AAS_BSPModelMinsMaxsOrigin(modelnum, kNoAngles, mins, maxs, origin);
      if (!AAS_ValueForBSPEpairKey(ent, "target", target, sizeof(target))) {
        botimport.Print(BOTPRINT_ERROR, "trigger_multiple at %1.0f %1.0f %1.0f without target\n", origin[0],
                        origin[1], origin[2]);
        continue;
      }
      int ent2 = AAS_NextBSPEntity(0);
      for (; ent2; ent2 = AAS_NextBSPEntity(ent2)) {
        if (IsClass(ent2, "target_teleporter") && AAS_ValueForBSPEpairKey(ent2, "targetname", value, sizeof(value)) &&
            !strcmp(value, target))
          break;
      }
      // A trigger_multiple that fires something else is an ordinary trigger, so it is skipped
      // without a message.
      if (!ent2) continue;
      // Overwrites target with the name of the destination, so the search below serves both kinds
      // of trigger.
      if (!AAS_ValueForBSPEpairKey(ent2, "target", target, sizeof(target))) {
        botimport.Print(BOTPRINT_ERROR, "target_teleporter without target\n");
        continue;
      }
    } else if (IsClass(ent, "trigger_teleport")) {
      const int modelnum = ModelNumber(ent, model, sizeof(model));
      botimport.Print(BOTPRINT_MESSAGE, "trigger_teleport model = \"%s\"\n", model);
      AAS_BSPModelMinsMaxsOrigin(modelnum, kNoAngles, mins, maxs, origin);
      if (!AAS_ValueForBSPEpairKey(ent, "target", target, sizeof(target))) {
        botimport.Print(BOTPRINT_ERROR, "trigger_teleport at %1.0f %1.0f %1.0f without target\n", origin[0],
                        origin[1], origin[2]);
        continue;
      }
    } else {
      continue;
    }
    int dest = AAS_NextBSPEntity(0);
    for (; dest; dest = AAS_NextBSPEntity(dest)) {
      // The class is not tested: the first entity with this targetname is the destination.
      if (AAS_ValueForBSPEpairKey(dest, "targetname", value, sizeof(value)) && !strcmp(value, target)) break;
    }
    if (!dest) {
      botimport.Print(BOTPRINT_ERROR, "teleporter without misc_teleporter_dest (%s)\n", target);
      continue;
    }
    vec3_t destorigin;
    if (!AAS_VectorForBSPEpairKey(dest, "origin", destorigin)) {
      botimport.Print(BOTPRINT_ERROR, "teleporter destination (%s) without origin\n", target);
      continue;
    }
    if (!Finite(destorigin)) continue;
    int area2num = AAS_PointAreaNum(destorigin);
    if (!AAS_AreaTeleporter(area2num) && !AAS_AreaJumpPad(area2num)) {
      vec3_t down;
      VectorCopy(destorigin, down);
      down[2] -= 64;
      aas_trace_t trace = AAS_TraceClientBBox(destorigin, down, PRESENCETYPE_CROUCH, -1);
      if (trace.startsolid) {
        botimport.Print(BOTPRINT_ERROR, "teleporter destination (%s) in solid\n", target);
        continue;
      }
      vec3_t velocity = {0, 0, 0};
      float angle = 0;
      AAS_FloatForBSPEpairKey(dest, "angle", &angle);
      if (!std::isfinite(angle)) continue;
      // The exit push is 400 along the yaw: angle 90 gives about (0, 400, 0). With angle 0 the
      // velocity stays zero and the prediction starts from rest.
      if (angle) {
        const vec3_t angles = {0, angle, 0};
        AngleVectors(angles, velocity, nullptr, nullptr);
        VectorScale(velocity, 400, velocity);
      }
      const vec3_t cmdmove = {0, 0, 0};
      aas_clientmove_t move;
      AAS_PredictClientMovement(&move, -1, destorigin, PRESENCETYPE_NORMAL, 0, velocity, cmdmove, 0, 30, 0.1f, 0x1bd,
                                0, 0);
      area2num = AAS_PointAreaNum(move.endpos);
      // From here on the link's end is the predicted stopping point instead of the destination
      // entity. Slime or lava there brings a warning but does not by itself prevent the link.
      VectorCopy(move.endpos, destorigin);
      if (move.stopevent & (STOPEVENT_ENTERSLIME | STOPEVENT_ENTERLAVA)) {
        botimport.Print(BOTPRINT_WARNING, "teleported into slime or lava at dest %s\n", target);
      }
    }
    // An arrival in solid space leads nowhere.
    if (!area2num) continue;
    vec3_t absmins, absmaxs, mid;
    VectorAdd(origin, mins, absmins);
    VectorAdd(origin, maxs, absmaxs);
    VectorMiddle(absmins, absmaxs, mid);
    aas_link_t *areas = AAS_LinkEntityClientBBox(absmins, absmaxs, -1, PRESENCETYPE_CROUCH);
    if (!areas) botimport.Print(BOTPRINT_MESSAGE, "trigger_multiple not in any area\n");
    const int team = AAS_TravelFlagsForTeam(ent);
    for (aas_link_t *l = areas; l; l = l->next_area) {
      if (!AAS_AreaTeleporter(l->areanum)) continue;
      // The time and end points are the same for each area, so a null now would come again for the
      // rest. Leaving by break still reaches the unlink below.
      if (!AAS_NewReachability(l->areanum, area2num, 0, 0, mid, destorigin, TRAVELTYPE_TELEPORT | team,
                               aassettings.rs_teleport))
        break;
    }
    AAS_UnlinkFromAreas(areas);
  }
}

namespace {

// The eight points around a box in the order the elevator rule samples them: the four side
// middles, then the four corners.
void RingPoint(int k, const vec3_t mins, const vec3_t maxs, vec3_t out) {
  // For a box from -10 to 10 on both axes, k = 0 gives (-10, 0), k = 1 gives (0, 10) and k = 4
  // gives (-10, 10). k must be 0 to 7; out[2] is left for the caller to set.
  const float midx = (mins[0] + maxs[0]) * 0.5f, midy = (mins[1] + maxs[1]) * 0.5f;
  const float xs[8] = {mins[0], midx, maxs[0], midx, mins[0], maxs[0], maxs[0], mins[0]};
  const float ys[8] = {midy, maxs[1], midy, mins[1], maxs[1], maxs[1], mins[1], mins[1]};
  out[0] = xs[k];
  out[1] = ys[k];
}

// The brush model of a mover; 0 (printed) when "model" is missing or names no model.
int MoverModel(int ent, const char *classname) {
  char model[kMaxValue];
  if (!AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model))) {
    botimport.Print(BOTPRINT_ERROR, "%s without model\n", classname);
    return 0;
  }
  const int modelnum = ModelNumber(ent, model, sizeof(model));
  // Model 0 is the world itself, and ModelNumber also gives 0 for text it cannot use, so neither
  // counts as a mover.
  if (modelnum <= 0) {
    botimport.Print(BOTPRINT_ERROR, "%s with invalid model number\n", classname);
    return 0;
  }
  return modelnum;
}

bool GroundedOrLiquid(int areanum) { return areanum && (AAS_AreaGrounded(areanum) || AAS_AreaSwim(areanum)); }

}  // namespace

// Samples points around the platform at its lowered and its raised height, then links the area of
// each lower sample to grounded areas found around the top. The link keeps the model number in
// facenum and the travel height in edgenum.
void AAS_Reachability_Elevator(void) {
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    if (!IsClass(ent, "func_plat")) continue;
    const int modelnum = MoverModel(ent, "func_plat");
    if (!modelnum) continue;
    vec3_t mins, maxs, origin;
    AAS_BSPModelMinsMaxsOrigin(modelnum, kNoAngles, mins, maxs, origin);
    AAS_VectorForBSPEpairKey(ent, "origin", origin);
    float lip = 0, height = 0, speed = 0;
    AAS_FloatForBSPEpairKey(ent, "lip", &lip);
    if (!lip) lip = 8;
    AAS_FloatForBSPEpairKey(ent, "height", &height);
    // Without a height the platform travels its own thickness less the lip: 72 thick with the
    // default lip of 8 moves 64.
    if (!height) height = (maxs[2] - mins[2]) - lip;
    AAS_FloatForBSPEpairKey(ent, "speed", &speed);
    // The default also keeps zero out of the division below.
    if (!speed) speed = 200;
    int32_t edgeheight;
    uint16_t time;
    // Travel time is in hundredths of a second: a height of 128 at speed 200 adds 64 to
    // rs_startelevator.
    if (!Finite(origin) || !Finite(mins) || !Finite(maxs) || !AAS_IntFromFloat(height, &edgeheight) ||
        !AAS_TravelTimeFromFloat(aassettings.rs_startelevator + height * 100.0 / speed, &time))
      continue;
    const int team = AAS_TravelFlagsForTeam(ent);
    vec3_t platbottom, plattop;
    // Both points are 2 above the top face at the platform's centre. With the origin at 0, a top
    // at 100 and a height of 64, the lowered point is at 38 and the raised one at 102.
    VectorSet(platbottom, origin[0] + (mins[0] + maxs[0]) * 0.5f, origin[1] + (mins[1] + maxs[1]) * 0.5f,
              maxs[2] - height + 2);
    VectorCopy(platbottom, plattop);
    plattop[2] = maxs[2] + 2;
    vec3_t bmins, bmaxs;
    for (int i = 0; i < 3; i++) {
      bmins[i] = mins[i] - 1;
      bmaxs[i] = maxs[i] + 1;
    }
    // the bottom samples: area and point
    int bottomarea[9];
    vec3_t bottompoint[9];
    int numbottom = 0;
    for (int k = 0; k < 8; k++) {
      vec3_t p;
      RingPoint(k, bmins, bmaxs, p);
      p[0] += origin[0];
      p[1] += origin[1];
      p[2] = platbottom[2] + 16;
      // Climbs in steps of 4, from 16 to 76 above the lowered point, and keeps the first grounded
      // or liquid area. A sample that finds none is dropped.
      for (int t = 0; t < 16; t++, p[2] += 4) {
        const int a = AAS_PointAreaNum(p);
        if (GroundedOrLiquid(a)) {
          bottomarea[numbottom] = a;
          VectorCopy(p, bottompoint[numbottom++]);
          break;
        }
      }
    }
    vec3_t above;
    VectorCopy(plattop, above);
    above[2] += 24;
    if (const int a = AAS_PointAreaNum(above)) {
      bottomarea[numbottom] = a;
      VectorCopy(platbottom, bottompoint[numbottom]);
      bottompoint[numbottom++][2] += 24;
    }
    vec3_t traceStart;
    VectorCopy(plattop, traceStart);
    traceStart[2] += 32;
    for (int b = 0; b < numbottom; b++) {
      const int area1num = bottomarea[b];
      // Tries wider rings until one gives a link. Starting from the 1 unit of growth above, the
      // first sample's rings lie 5, 9 and 13 units outside the platform.
      for (int ring = 0; ring < 3; ring++) {
        for (int i = 0; i < 3; i++) {
          bmins[i] -= 4;  // accumulates over rings and samples
          bmaxs[i] += 4;
        }
        bool created = false;
        for (int k = 0; k < 8; k++) {
          vec3_t p;
          RingPoint(k, bmins, bmaxs, p);
          p[0] += origin[0];
          p[1] += origin[1];
          p[2] = plattop[2] + 16;
          int area2num = 0;
          for (int t = 0; t < 16; t++, p[2] += 4) {
            const int a = AAS_PointAreaNum(p);
            if (!GroundedOrLiquid(a)) continue;
            vec3_t raised;
            VectorCopy(p, raised);
            raised[2] += 1;
            // The crouching box must pass freely from over the raised platform to the sample, or
            // the climb goes on to the next height.
            if (AAS_TraceClientBBox(traceStart, raised, PRESENCETYPE_CROUCH, -1).fraction >= 1) {
              area2num = a;
              break;
            }
          }
          if (!area2num) continue;
          // Liquid ends the climb above but is not accepted as a target: the top area must be
          // grounded, differ from the source and not be linked from it yet.
          if (area2num == area1num || !AAS_AreaGrounded(area2num) || AAS_ReachabilityExists(area1num, area2num))
            continue;
          vec3_t dir, start;
          VectorSubtract(bottompoint[b], platbottom, dir);
          VectorNormalize(dir);
          // Moves the waiting point up to 24 units away from the platform's centre, keeping its
          // height.
          VectorSet(start, bottompoint[b][0] + 24 * dir[0], bottompoint[b][1] + 24 * dir[1], bottompoint[b][2]);
          bool inside = true;
          for (int i = 0; i < 3; i++) {
            inside = inside && start[i] >= bmins[i] + origin[i] && start[i] <= bmaxs[i] + origin[i];
          }
          if (inside) continue;
          if (AAS_NewReachability(area1num, area2num, modelnum, edgeheight, start, p, TRAVELTYPE_ELEVATOR | team,
                                  time))
            created = true;
        }
        if (created) break;
      }
    }
  }
}

// For each area, picks the ground face edge closest to an edge of the polygon and makes at most
// one record from it. Each record uses up a heap slot until it is freed. When the heap runs out,
// the list found so far is returned; with no fitting area it is null.
aas_reachlink_t *AAS_FindFaceReachabilities(const vec3_t *facepoints, int numpoints, const aas_plane_t *plane,
                                            int towardsface) {
  aas_reachlink_t *list = nullptr;
  const aas_settings_t &s = aassettings;
  for (int i = 1; i < aasworld.numareas; i++) {
    float bestdist = 999999;
    vec3_t bs1{}, bs2{}, be1{}, be2{};
    int bestface = 0;
    const aas_plane_t *bestplane = nullptr;
    for (int j = 0; j < Area(i).numfaces; j++) {
      const int facenum = std::abs(FaceEntry(i, j));
      const aas_face_t &face = aasworld.faces[facenum];
      if (!(face.faceflags & FACEFLAG_GROUND)) continue;
      const aas_plane_t *faceplane = &aasworld.planes[face.planenum];
      for (int k = 0; k < face.numedges; k++) {
        const int e = EdgeEntry(face, k);
        for (int p = 0; p < numpoints; p++) {
          // The remainder closes the polygon: with 4 points the last edge runs from point 3 back
          // to point 0. The best points and bestdist carry over between calls, so they end up
          // describing the closest pair of the whole area.
          const float dist = AAS_ClosestEdgePoints(Vertex(e, 0), Vertex(e, 1), facepoints[p],
                                                   facepoints[(p + 1) % numpoints], faceplane, plane, bs1, be1, bs2,
                                                   be2, bestdist);
          if (dist < bestdist) {
            bestdist = dist;
            bestface = facenum;
            bestplane = faceplane;
          }
        }
      }
    }
    if (bestdist > 192 || !bestplane) continue;
    vec3_t start, end;
    // Here start lies on the floor's side and end on the polygon's; the swap below turns the pair
    // round for records that lead away from the polygon.
    VectorMiddle(bs1, bs2, start);
    VectorMiddle(be1, be2, end);
    if (!towardsface) {
      vec3_t t;
      VectorCopy(start, t);
      VectorCopy(end, start);
      VectorCopy(t, end);
    }
    const float dx = end[0] - start[0], dy = end[1] - start[1];
    const float hordist = std::sqrt(dx * dx + dy * dy);
    if (hordist > 2 * AAS_MaxJumpDistance(s.phys_jumpvel)) continue;
    if (end[2] - start[2] > 32 || end[2] - start[2] < -128) continue;
    float speed;
    // Gaps of up to 32 units need no jump test; wider ones must be crossable with no upward speed.
    if (hordist > 32 && !AAS_HorizontalVelocityForJump(0, start, end, &speed)) continue;
    start[2] += 1;
    end[2] += 1;
    vec3_t test;
    VectorCopy(towardsface ? end : start, test);
    test[2] = (bestplane->dist - DotProduct(bestplane->normal, test)) / bestplane->normal[2];
    if (!AAS_PointInsideFace(bestface, test, 0.1f) && end[2] - start[2] > 16) continue;
    aas_reachlink_t *r = AAS_AllocReachability();
    if (!r) return list;
    r->areanum = i;
    r->facenum = 0;
    r->edgenum = 0;
    VectorCopy(start, r->start);
    VectorCopy(end, r->end);
    r->traveltype = 0;
    r->traveltime = 0;
    r->next = list;
    list = r;
    AAS_PermanentLine(start, end, towardsface ? 1 : 2);
  }
  return list;
}

namespace {

// The two positions on the bobbing axis packed as (start << 16) | (far & 0xFFFF) in unsigned
// arithmetic; each is held to the signed 16-bit range its reader decodes.
int32_t PackBobbingPositions(int32_t startpos, int32_t farpos) {
  auto clamp16 = [](int32_t v) -> uint32_t {
    if (v < -32768) v = -32768;
    if (v > 32767) v = 32767;
    return static_cast<uint16_t>(static_cast<int16_t>(v));
  };
  // Positions -40 and 200 become 0xFFD8 and 0x00C8, packed as 0xFFD800C8. The 16-bit cast keeps a
  // negative far position from filling the upper half with ones.
  const uint32_t packed = (clamp16(startpos) << 16) | clamp16(farpos);
  int32_t out;
  memcpy(&out, &packed, sizeof(out));
  return out;
}

// The platform's top outline at a position: four corners at the player's origin height above
// it, with its plane.
void BobbingOutline(const vec3_t pos, const vec3_t mins, const vec3_t maxs, const vec3_t mid, vec3_t points[4],
                    aas_plane_t *plane, vec3_t top) {
  const float z = pos[2] + (maxs[2] - mid[2]) + 24;
  // The corners go round the outline in order, so neighbours in the array share an edge, which
  // AAS_FindFaceReachabilities relies on.
  const float dx[4] = {maxs[0] - mid[0], maxs[0] - mid[0], mins[0] - mid[0], mins[0] - mid[0]};
  const float dy[4] = {maxs[1] - mid[1], mins[1] - mid[1], mins[1] - mid[1], maxs[1] - mid[1]};
  for (int i = 0; i < 4; i++) VectorSet(points[i], pos[0] + dx[i], pos[1] + dy[i], z);
  VectorSet(plane->normal, 0, 0, 1);
  plane->dist = z;
  plane->type = 2;
  VectorSet(top, pos[0], pos[1], z);
}

void FreeList(aas_reachlink_t *list) {
  while (list) {
    // Read before the free, which clears the record and puts it on the free list.
    aas_reachlink_t *next = list->next;
    AAS_FreeReachability(list);
    list = next;
  }
}

}  // namespace

// Joins the floors near one end of the swing to those near the other, pairing departure areas with
// arrival areas; a platform that moves sideways is done in both directions. The link carries flags
// and model in facenum and both end positions in edgenum.
void AAS_Reachability_FuncBobbing(void) {
  for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
    if (!IsClass(ent, "func_bobbing")) continue;
    float height = 0;
    AAS_FloatForBSPEpairKey(ent, "height", &height);
    if (!height) height = 32;
    const int modelnum = MoverModel(ent, "func_bobbing");
    if (!modelnum) continue;
    vec3_t origin = {0, 0, 0};
    AAS_VectorForBSPEpairKey(ent, "origin", origin);
    int spawnflags = 0;
    AAS_IntForBSPEpairKey(ent, "spawnflags", &spawnflags);
    vec3_t mins, maxs, mid;
    AAS_BSPModelMinsMaxsOrigin(modelnum, kNoAngles, mins, maxs, nullptr);
    VectorAdd(mins, origin, mins);
    VectorAdd(maxs, origin, maxs);
    VectorMiddle(mins, maxs, mid);
    if (!Finite(mins) || !Finite(maxs) || !std::isfinite(height)) continue;
    // If both bits are set the first wins and the platform moves along x; with neither it moves
    // along z.
    const int axis = (spawnflags & 1) ? 0 : (spawnflags & 2) ? 1 : 2;
    vec3_t pos[2];
    VectorCopy(mid, pos[0]);
    VectorCopy(mid, pos[1]);
    // height is the swing to each side: a centre at 100 and a height of 32 give 68 and 132.
    pos[0][axis] -= height;
    pos[1][axis] += height;
    Log_Write("funcbob model %d, start = {%1.1f, %1.1f, %1.1f} end = {%1.1f, %1.1f, %1.1f}\n", modelnum,
              pos[0][0], pos[0][1], pos[0][2], pos[1][0], pos[1][1], pos[1][2]);
    int32_t axispos[2];
    if (!AAS_IntFromFloat(pos[0][axis], &axispos[0]) || !AAS_IntFromFloat(pos[1][axis], &axispos[1])) continue;
    vec3_t outline[2][4], top[2];
    aas_plane_t plane[2];
    for (int p = 0; p < 2; p++) BobbingOutline(pos[p], mins, maxs, mid, outline[p], &plane[p], top[p]);
    if (!AAS_PointAreaNum(top[0]) || !AAS_PointAreaNum(top[1])) continue;
    const int team = AAS_TravelFlagsForTeam(ent);
    // A vertical platform is taken from pos[0] to pos[1] alone, which is upwards for a positive
    // height.
    const int passes = (spawnflags & 3) ? 2 : 1;
    for (int pass = 0; pass < passes; pass++) {
      const int from = pass, to = 1 - pass;
      aas_reachlink_t *departures = AAS_FindFaceReachabilities(outline[from], 4, &plane[from], 1);
      aas_reachlink_t *arrivals = AAS_FindFaceReachabilities(outline[to], 4, &plane[to], 0);
      const int32_t edgenum = PackBobbingPositions(axispos[from], axispos[to]);
      for (aas_reachlink_t *d = departures; d; d = d->next) {
        for (aas_reachlink_t *e = arrivals; e; e = e->next) {
          Log_Write("funcbob reach from area %d to %d\n", d->areanum, e->areanum);
          // Level direction from the platform's centre out to the start; a and b lie 1 and 16
          // units further out along it.
          vec3_t h = {d->start[0] - top[from][0], d->start[1] - top[from][1], 0};
          VectorNormalize(h);
          vec3_t a, b, points[10];
          VectorAdd(d->start, h, a);
          VectorMA(d->start, 16, h, b);
          a[2] += 1;
          b[2] += 1;
          int areas[10];
          const int n = AAS_TraceAreas(a, b, areas, points, 10);
          if (n <= 0) continue;
          if (n > 1) {
            VectorCopy(points[1], d->start);
          } else {
            VectorCopy(b, d->start);
          }
          if (!AAS_PointAreaNum(d->start) || !AAS_PointAreaNum(e->end)) continue;
          // Flags go into the upper half and the model into the lower: flags 1 and model 5 give
          // 65541. A model number has to stay below 65536 or it would run into the flags.
          const uint32_t flagsmodel = (static_cast<uint32_t>(spawnflags) << 16) | static_cast<uint32_t>(modelnum);
          AAS_NewReachability(d->areanum, e->areanum, static_cast<int32_t>(flagsmodel), edgenum, d->start, e->end,
                              TRAVELTYPE_BOBBING | team, aassettings.rs_funcbob);
        }
      }
      // Both lists go back before the next pass, which draws its own records from the same heap.
      FreeList(departures);
      FreeList(arrivals);
    }
  }
}
