// Movement physics and prediction: a player box simulated frame by frame through the areas
// (the map is asked for contents only) with a simplified copy of the game's player physics, and
// the small physics tests the movement code uses.
#include "botlib/aas_move.h"

#include <cmath>
#include <cstring>

#include "botlib/aas_bspq.h"
#include "botlib/aas_debug.h"
#include "botlib/aas_main.h"
#include "botlib/aas_reach.h"
#include "botlib/aas_sample.h"
#include "botlib/bl_local.h"
#include "collision/cm.h"

namespace {

// Events found through the areas a move passes.
constexpr int kAreaStopEvents =
    STOPEVENT_ENTERAREA | STOPEVENT_TOUCHJUMPPAD | STOPEVENT_TOUCHTELEPORTER | STOPEVENT_TOUCHCLUSTERPORTAL;
// A pass is one trace plus the response to what it hit. A box wedged between planes could go on
// bouncing, so pass 21 gives the prediction up with a zeroed record.
constexpr int kMaxMovePasses = 20;  // collision passes per frame
// Size of the area and point arrays one pass fills when looking for area events.
constexpr int kMaxTraceAreas = 20;

// Subtracts the part of v along a unit normal, leaving the slide along the plane. With v (3,0,-4)
// and normal (0,0,1) the dot product is -4 and v becomes (3,0,0).
void RemoveNormalComponent(vec3_t v, const vec3_t normal) { VectorMA(v, -DotProduct(v, normal), normal, v); }

// The plane a trace hit; a number the world lacks gives a plane without a normal: no floor, and
// nothing taken from the velocity, so such a frame ends when its passes run out.
const aas_plane_t *HitPlane(int planenum) {
  static const aas_plane_t kNoPlane = {{0, 0, 0}, 0, 0};
  const aas_plane_t *plane = AAS_PlaneFromNum(planenum);
  return plane ? plane : &kNoPlane;
}

// The record of a prediction that stopped in frame n (or ran n frames). The velocity is held per
// frame; the record gives it per second, except for the ground-damage stop (perframe).
void FillStop(aas_clientmove_t *move, const vec3_t endpos, int endarea, const vec3_t frame_vel,
              const aas_trace_t *trace, int presencetype, int stopevent, int endcontents, int frame, float frametime,
              bool perframe = false) {
  VectorCopy(endpos, move->endpos);
  move->endarea = endarea;
  // At 0.1 s a frame, 32 units per frame are recorded as 320 per second.
  VectorScale(frame_vel, perframe ? 1 : 1 / frametime, move->velocity);
  // A null trace leaves the zeros from the memset at the start of the prediction.
  if (trace) move->trace = *trace;
  move->presencetype = presencetype;
  move->stopevent = stopevent;
  move->endcontents = endcontents;
  // Frames count from 0, so this is the time at which the stopping frame began: a stop in frame 3
  // at 0.1 s gives 0.3, and one in the first frame gives 0.
  move->time = frame * frametime;
  move->frames = frame;
}

}  // namespace

// Traces the presence box 10 units down and accepts a floor that is flat enough. A box that starts
// in solid, hits nothing or hits an unknown plane is not on the ground.
int AAS_OnGround(const vec3_t origin, int presencetype, int passent) {
  vec3_t end;
  VectorCopy(origin, end);
  end[2] -= 10;
  aas_trace_t trace = AAS_TraceClientBBox(origin, end, presencetype, passent);
  if (trace.startsolid) return false;
  if (trace.fraction >= 1.0f) return false;
  if (origin[2] - trace.endpos[2] > 10) return false;
  const aas_plane_t *plane = AAS_PlaneFromNum(trace.planenum);
  // normal[2] is the cosine of the slope, so the default 0.7 admits floors up to about 45 degrees.
  return plane && plane->normal[2] >= aassettings.phys_maxsteepness;
}

// Tests a point 2 units below the origin. With the surface at height 100, an origin at 101 tests
// 99 and swims, while one at 103 tests 101 and does not.
int AAS_Swimming(const vec3_t origin) {
  vec3_t testorg;
  VectorCopy(origin, testorg);
  testorg[2] -= 2;
  return (AAS_PointContents(testorg) & (CONTENTFLAG_LAVA | CONTENTFLAG_SLIME | CONTENTFLAG_WATER)) != 0;
}

int AAS_AgainstLadder(const vec3_t origin) {
  // The offsets add up: +x, then +y, then -2x, then -2y.
  static const float kOffsets[4][2] = {{1, 0}, {0, 1}, {-2, 0}, {0, -2}};
  vec3_t org;
  VectorCopy(origin, org);
  int areanum = AAS_PointAreaNum(org);
  // A point touching a wall may fall in no area, so neighbours are tried until one is found.
  // Summed up, the offsets visit (1,0), (1,1), (-1,1) and (-1,-1) around the origin.
  for (int i = 0; !areanum && i < 4; i++) {
    org[0] += kOffsets[i][0];
    org[1] += kOffsets[i][1];
    areanum = AAS_PointAreaNum(org);
  }
  if (!areanum) return false;
  const aas_areasettings_t *settings = &aasworld.areasettings[areanum];
  if (!(settings->areaflags & AREAFLAG_LADDER)) return false;
  if (!(settings->presencetype & PRESENCETYPE_NORMAL)) return false;
  const aas_area_t *area = &aasworld.areas[areanum];
  for (int i = 0; i < area->numfaces; i++) {
    int facenum = aasworld.faceindex[area->firstface + i];
    // The sign of a face index tells which side of the face this area lies on; the absolute value
    // is the face number.
    int side = facenum < 0;
    const aas_face_t *face = &aasworld.faces[std::abs(facenum)];
    if (!(face->faceflags & FACEFLAG_LADDER)) continue;
    // Planes are stored in pairs with opposite normals, so flipping the lowest bit selects the one
    // for this area's side.
    const aas_plane_t *plane = &aasworld.planes[face->planenum ^ side];
    // Distance is measured from the caller's origin, not the nudged org, and 3 units on either
    // side of the plane are accepted. The plane is unbounded, so the point must also lie within
    // the face's edges.
    if (std::fabs(DotProduct(plane->normal, origin) - plane->dist) < 3) {
      if (AAS_PointInsideFace(std::abs(facenum), origin, 0.1f)) return true;
    }
  }
  return false;
}

// Moves origin in place, down to the first solid within 100 units. If there is none, origin ends
// 100 units lower and the result is still true; false means the box started in solid, and origin
// is then unchanged.
int AAS_DropToFloor(vec3_t origin, const vec3_t mins, const vec3_t maxs) {
  vec3_t end;
  VectorCopy(origin, end);
  end[2] -= 100;
  bsp_trace_t trace = AAS_Trace(origin, mins, maxs, end, 0, CONTENTFLAG_SOLID);
  if (trace.startSolid) return false;
  VectorCopy(trace.endPos, origin);
  return true;
}

void AAS_SetMovedir(const vec3_t angles, vec3_t movedir) {
  static const vec3_t kUp = {0, -1, 0}, kMovedirUp = {0, 0, 1};
  static const vec3_t kDown = {0, -2, 0}, kMovedirDown = {0, 0, -1};
  // The yaws -1 and -2, with the other two angles 0, are codes for straight up and straight down.
  // Comparing floats exactly works because these small integers have exact representations.
  if (angles[0] == kUp[0] && angles[1] == kUp[1] && angles[2] == kUp[2]) {
    VectorCopy(kMovedirUp, movedir);
  } else if (angles[0] == kDown[0] && angles[1] == kDown[1] && angles[2] == kDown[2]) {
    VectorCopy(kMovedirDown, movedir);
  } else {
    AngleVectors(angles, movedir, nullptr, nullptr);
  }
}

// Estimates the upward speed of a jump combined with a shot at the floor: blast push plus
// phys_jumpvel. With the origin 24 units above a flat floor and radiusdamage 120, the blast point
// is about 29.1 units from the damage point, leaving 105.4 points, halved to 52.7. The push is 8
// times that, about 422, of which about 400 is upward; with a jump speed of 270 the result is
// about 670.
float AAS_WeaponJumpZVelocity(const vec3_t origin, float radiusdamage) {
  // Looking straight down, the shot leaves the weapon's muzzle below and right of the eye.
  const vec3_t viewangles = {90, 0, 0};
  vec3_t forward, right, start, end;
  AngleVectors(viewangles, forward, right, nullptr);
  VectorCopy(origin, start);
  start[2] += 8;
  VectorMA(start, 8, forward, start);
  VectorMA(start, 8, right, start);
  // The 8 units added above and the 8 along the downward forward vector cancel, so the shot starts
  // 8 below the origin and 8 to the right.
  start[2] -= 8;
  VectorMA(start, 500, forward, end);
  // If no solid lies within the 500 units, the blast point is so far off that a damage of 120
  // falls to 0 and the result is the plain jump speed.
  bsp_trace_t trace = AAS_Trace(start, vec3_origin, vec3_origin, end, 1, CONTENTFLAG_SOLID);
  vec3_t rocketoffset, v;
  VectorCopy(origin, rocketoffset);
  rocketoffset[2] += 4;
  VectorSubtract(rocketoffset, trace.endPos, v);
  // Damage drops by half a point per unit of distance, so 120 is used up at 240 units. Without the
  // clamp below, a farther blast would pull the player towards it.
  float points = radiusdamage - 0.5f * VectorLength(v);
  if (points < 0) points = 0;
  points *= 0.5f;  // the shooter takes half
  vec3_t dir, kvel;
  VectorSubtract(origin, trace.endPos, dir);
  VectorNormalize(dir);
  VectorScale(dir, 1600.0f * points / 200.0f, kvel);
  return kvel[2] + aassettings.phys_jumpvel;
}

// Both weapons pass a radius damage of 120, so the two functions give the same speed for the same
// origin.
float AAS_RocketJumpZVelocity(const vec3_t origin) { return AAS_WeaponJumpZVelocity(origin, 120); }
float AAS_BFGJumpZVelocity(const vec3_t origin) { return AAS_WeaponJumpZVelocity(origin, 120); }

// Adds speed along wishdir, a unit vector, up to wishspeed. A velocity already faster in that
// direction is left alone, not slowed.
void AAS_Accelerate(vec3_t velocity, float frametime, const vec3_t wishdir, float wishspeed, float accel) {
  float addspeed = wishspeed - DotProduct(velocity, wishdir);
  if (addspeed <= 0) return;
  float accelspeed = accel * frametime * wishspeed;
  // Without this cap one long frame would overshoot: at 300 with a wish of 320, accel 10 and 0.1
  // s, the gain would be 320, but 20 are missing and 20 are added.
  if (accelspeed > addspeed) accelspeed = addspeed;
  VectorMA(velocity, accelspeed, wishdir, velocity);
}

void AAS_ApplyFriction(vec3_t vel, float friction, float stopspeed, float frametime) {
  float speed = std::sqrt(vel[0] * vel[0] + vel[1] * vel[1]);
  // A standing box has nothing to slow, and the division by speed below needs a non-zero value.
  if (speed == 0) return;
  // Below stopspeed the loss is computed from stopspeed, so slow motion ends instead of fading for
  // ever: 50 would lose 60 and is held at 0.
  float control = speed < stopspeed ? stopspeed : speed;
  float newspeed = speed - frametime * control * friction;
  if (newspeed < 0) newspeed = 0;
  // From here newspeed is a ratio, such as 120 / 300 = 0.4, which keeps the direction when both
  // components are scaled.
  newspeed /= speed;
  vel[0] *= newspeed;
  vel[1] *= newspeed;
}

// Clips a moving presence box against a box given in world coordinates. The target is grown by the
// mover's size, so the mover can be treated as a point. A miss returns false, but has still set
// endpos to end and fraction to 1.
int AAS_ClipToBBox(aas_trace_t *trace, const vec3_t start, const vec3_t end, int presencetype, const vec3_t mins,
                   const vec3_t maxs) {
  vec3_t bboxmins, bboxmaxs, absmins, absmaxs;
  AAS_PresenceTypeBoundingBox(presencetype, bboxmins, bboxmaxs);
  // A target side at -16 and a mover reaching 15 forward touch when the mover's origin is at -31,
  // so the low side moves out by bboxmaxs and the high side by bboxmins.
  VectorSubtract(mins, bboxmaxs, absmins);
  VectorSubtract(maxs, bboxmins, absmaxs);
  VectorCopy(end, trace->endpos);
  trace->fraction = 1;
  for (int i = 0; i < 3; i++) {
    // If both ends lie beyond the same side, the path cannot cross the box.
    if (start[i] < absmins[i] && end[i] < absmins[i]) return false;
    if (start[i] > absmaxs[i] && end[i] > absmaxs[i]) return false;
  }
  for (int i = 0; i < 3; i++) {
    if (start[i] == end[i]) continue;  // parallel to this axis' faces: no crossing
    // The side facing the start is the one the path meets first on this axis.
    float planedist = start[i] < end[i] ? absmins[i] : absmaxs[i];
    // From -131 to 69 with the side at -31, the fraction is -100 / -200 = 0.5.
    float frac = (start[i] - planedist) / (start[i] - end[i]);
    vec3_t mid;
    for (int k = 0; k < 3; k++) mid[k] = start[k] + (end[k] - start[k]) * frac;
    int j = (i + 1) % 3, k = (i + 2) % 3;
    // The crossing counts if it lies within the side's extent on the other two axes; otherwise
    // another axis is tried.
    if (mid[j] > absmins[j] && mid[j] < absmaxs[j] && mid[k] > absmins[k] && mid[k] < absmaxs[k]) {
      trace->startsolid = false;
      trace->fraction = frac;
      trace->ent = 0;
      // The box is no part of the areas, so the plane and area numbers of the earlier trace are
      // cleared.
      trace->planenum = 0;
      trace->area = 0;
      trace->lastarea = 0;
      VectorCopy(mid, trace->endpos);
      return true;
    }
  }
  return false;
}

// Each frame applies gravity, friction and the command, then traces the box through the areas,
// sliding or stepping where it is blocked, and tests the events asked for in stopevent. cmdmove
// acts in the first cmdframes frames; after that the box coasts. True means the record is filled,
// by an event or by running out of frames (STOPEVENT_NONE). False means no world is loaded or a
// frame used up its passes, and the record is then zero.
int AAS_ClientMovementPrediction(aas_clientmove_t *move, int entnum, const vec3_t origin, int presencetype,
                                 int onground, const vec3_t velocity, const vec3_t cmdmove, int cmdframes,
                                 int maxframes, float frametime, int stopevent, int stopareanum, const vec3_t mins,
                                 const vec3_t maxs, int visualize) {
  const aas_settings_t &s = aassettings;
  // The frame length is also a divisor below, so zero or less is replaced.
  if (frametime <= 0) frametime = 0.1f;
  memset(move, 0, sizeof(*move));
  // Without areas there is nothing to move through (and no plane for a blocked trace).
  if (!aasworld.loaded) return false;
  aas_trace_t trace;
  memset(&trace, 0, sizeof(trace));

  vec3_t org, frame_test_vel;
  VectorCopy(origin, org);
  // Lifted a little so that a box resting on a floor does not begin its first trace touching it.
  org[2] += 0.25f;
  VectorScale(velocity, frametime, frame_test_vel);  // the velocity is held per frame
  int jump_frame = -1;
  // Subtracted once per frame from a per-frame velocity: gravity 800 at 0.1 s gives 8 units per
  // frame.
  const float gravity = s.phys_gravity * 0.1f * frametime;
  const float water_gravity = s.phys_watergravity * 0.1f * frametime;

  int n = 0;
  for (; n < maxframes; n++) {
    int swimming = AAS_Swimming(org);
    frame_test_vel[2] -= swimming ? water_gravity : gravity;
    if (onground || swimming) {
      float friction = swimming ? s.phys_waterfriction : s.phys_friction;
      // AAS_ApplyFriction works in units per second, so the velocity is converted for the call and
      // back again.
      VectorScale(frame_test_vel, 1 / frametime, frame_test_vel);
      AAS_ApplyFriction(frame_test_vel, friction, s.phys_stopspeed, frametime);
      VectorScale(frame_test_vel, frametime, frame_test_vel);
    }
    int crouch = false;
    if (n < cmdframes) {
      float accelerate = s.phys_airaccelerate, maxvel = s.phys_maxwalkvelocity;
      vec3_t wishdir;
      VectorCopy(cmdmove, wishdir);
      if (onground) {
        // A strong downward command crouches, and just on the ground; in the air or in water it
        // does not change the box.
        if (cmdmove[2] < -300) {
          crouch = true;
          maxvel = s.phys_maxcrouchvelocity;
        }
        if (!swimming && cmdmove[2] > 1) {
          // The jump replaces the vertical velocity. With a jump speed of 270, gravity 800 and 0.1
          // s this is 27 - 8 + 5 = 24 units per frame. The jumping frame keeps the air
          // acceleration.
          frame_test_vel[2] = s.phys_jumpvel * frametime - gravity + 5;
          jump_frame = n;
        } else {
          accelerate = s.phys_walkaccelerate;
        }
      }
      if (swimming) {
        maxvel = s.phys_maxswimvelocity;
        accelerate = s.phys_swimaccelerate;
      } else {
        // Out of water the vertical command has already served as the jump or crouch request, so
        // it must not add to the wished speed.
        wishdir[2] = 0;
      }
      // VectorNormalize returns the old length, so the command's size is the wished speed: 400 is
      // held to 320 when walking at the default settings.
      float wishspeed = VectorNormalize(wishdir);
      if (wishspeed > maxvel) wishspeed = maxvel;
      VectorScale(frame_test_vel, 1 / frametime, frame_test_vel);
      AAS_Accelerate(frame_test_vel, frametime, wishdir, wishspeed, accelerate);
      VectorScale(frame_test_vel, frametime, frame_test_vel);
    }
    if (crouch) {
      presencetype = PRESENCETYPE_CROUCH;
    } else if (presencetype == PRESENCETYPE_CROUCH) {
      // A crouched box stands up again where the area at its origin has room for the normal box;
      // elsewhere it stays crouched.
      if (AAS_PointPresenceType(org) & PRESENCETYPE_NORMAL) presencetype = PRESENCETYPE_NORMAL;
    }

    vec3_t lastorg, left_test_vel, end;
    // The gap test reports this position, from before the frame's move.
    VectorCopy(org, lastorg);
    // Two vectors are kept: left_test_vel is the move the next pass tries, and frame_test_vel is
    // the velocity carried into the next frame.
    VectorCopy(frame_test_vel, left_test_vel);
    int pass = 0;
    do {
      if (++pass > kMaxMovePasses) {
        memset(move, 0, sizeof(*move));
        return false;
      }
      VectorAdd(org, left_test_vel, end);
      trace = AAS_TraceClientBBox(org, end, presencetype, entnum);
      if (visualize) {
        if (trace.startsolid) botimport.Print(BOTPRINT_MESSAGE, "PredictMovement: start solid\n");
        AAS_DebugLine(org, trace.endpos, 1);
      }
      if (stopevent & kAreaStopEvents) {
        int areas[kMaxTraceAreas];
        vec3_t points[kMaxTraceAreas];
        // The areas are checked in the order the trace lists them, so the first one with a
        // requested event ends the prediction at its entry in points. Within one area, the order
        // of the tests below decides.
        int numareas = AAS_TraceAreas(org, trace.endpos, areas, points, kMaxTraceAreas);
        for (int i = 0; i < numareas; i++) {
          int event = 0;
          if ((stopevent & STOPEVENT_ENTERAREA) && areas[i] == stopareanum) {
            event = STOPEVENT_ENTERAREA;
          } else if ((stopevent & STOPEVENT_TOUCHJUMPPAD) && n != 0 && AAS_AreaJumpPad(areas[i])) {
            event = STOPEVENT_TOUCHJUMPPAD;  // a pad under the start is the one being left
          } else if ((stopevent & STOPEVENT_TOUCHTELEPORTER) && AAS_AreaTeleporter(areas[i])) {
            event = STOPEVENT_TOUCHTELEPORTER;
          } else if ((stopevent & STOPEVENT_TOUCHCLUSTERPORTAL) && AAS_AreaClusterPortal(areas[i])) {
            event = STOPEVENT_TOUCHCLUSTERPORTAL;
          }
          if (event) {
            FillStop(move, points[i], areas[i], frame_test_vel, &trace, presencetype, event, 0, n, frametime);
            return true;
          }
        }
      }
      if (stopevent & STOPEVENT_HITBOUNDINGBOX) {
        // Clip a copy: a miss would overwrite the movement trace's fraction.
        aas_trace_t clipped = trace;
        if (AAS_ClipToBBox(&clipped, org, trace.endpos, presencetype, mins, maxs)) {
          FillStop(move, clipped.endpos, AAS_PointAreaNum(clipped.endpos), frame_test_vel, &clipped, presencetype,
                   STOPEVENT_HITBOUNDINGBOX, 0, n, frametime);
          return true;
        }
      }
      VectorCopy(trace.endpos, org);
      if (trace.fraction < 1.0f) {
        const aas_plane_t *plane = HitPlane(trace.planenum);
        // Tested before the velocity is clipped, so the record holds the speed at impact.
        if ((stopevent & STOPEVENT_HITGROUNDAREA) && plane->normal[2] > s.phys_maxsteepness) {
          vec3_t above;
          VectorCopy(org, above);
          // The trace ends on the floor itself; half a unit higher lies clearly inside the area
          // above it.
          above[2] += 0.5f;
          if (AAS_PointAreaNum(above) == stopareanum) {
            FillStop(move, above, stopareanum, frame_test_vel, &trace, presencetype, STOPEVENT_HITGROUNDAREA, 0, n,
                     frametime);
            return true;
          }
        }
        int step = false;
        // A wall no higher than a step is climbed, unless the box jumped just now.
        if (plane->normal[2] == 0 && (jump_frame < 0 || n - jump_frame > 2)) {
          vec3_t start, stepend;
          // The probe goes a quarter unit into the wall and comes down from phys_maxstep above. A
          // step 16 high with a limit of 19 is met on the way down; a higher wall puts the start
          // in solid and no step is taken.
          VectorMA(org, -0.25f, plane->normal, stepend);
          VectorCopy(stepend, start);
          start[2] += s.phys_maxstep;
          aas_trace_t steptrace = AAS_TraceClientBBox(start, stepend, presencetype, entnum);
          if (!steptrace.startsolid && steptrace.fraction < 1.0f) {
            const aas_plane_t *plane2 = HitPlane(steptrace.planenum);
            if (plane2->normal[2] > s.phys_maxsteepness) {
              // What is left of the move continues level from the step's top.
              VectorSubtract(end, steptrace.endpos, left_test_vel);
              left_test_vel[2] = 0;
              frame_test_vel[2] = 0;
              if (visualize && steptrace.endpos[2] - org[2] > 0.125f) {
                vec3_t stepped;
                VectorCopy(org, stepped);
                stepped[2] = steptrace.endpos[2];
                AAS_DebugLine(org, stepped, 3);
              }
              // Just the height changes here; the next pass carries the box forward over the edge.
              org[2] = steptrace.endpos[2];
              step = true;
            }
          }
        }
        if (!step) {
          vec3_t old_frame_test_vel;
          VectorCopy(frame_test_vel, old_frame_test_vel);
          // Both vectors lose their part into the plane: the first so that the next pass slides
          // along it, the second so that the next frame does not push into it again.
          RemoveNormalComponent(left_test_vel, plane->normal);
          RemoveNormalComponent(frame_test_vel, plane->normal);
          if (plane->normal[2] > s.phys_maxsteepness) onground = true;
          if (stopevent & STOPEVENT_HITGROUNDDAMAGE) {
            float delta = 0;
            // On a surface too steep to stand on, the whole falling speed counts; on the ground it
            // is the change that the impact made.
            if (old_frame_test_vel[2] < 0 && frame_test_vel[2] > old_frame_test_vel[2] && !onground) {
              delta = old_frame_test_vel[2];
            } else if (onground) {
              delta = frame_test_vel[2] - old_frame_test_vel[2];
            }
            if (delta) {
              delta = delta * 10;
              // The speed is first multiplied by 10, which is per second for 0.1 s frames. A
              // change of 60 per frame gives 600 * 600 * 0.0001 = 36 and passes; 70 gives 49 and
              // stops, as the limit is 40.
              delta = delta * delta * 0.0001f;
              // Landing in liquid does not count as a damaging fall.
              if (swimming) delta = 0;
              if (delta > 40) {
                // The velocity stays per frame here, as the callers of this stop expect.
                FillStop(move, org, AAS_PointAreaNum(org), frame_test_vel, &trace, presencetype,
                         STOPEVENT_HITGROUNDDAMAGE, 0, n, frametime, true);
                return true;
              }
            }
          }
        }
      }
    } while (trace.fraction < 1.0f);

    // Entering a liquid is tested when the box is not rising faster than 10 units per frame, so a
    // jump out of water is not reported as entering it.
    if (frame_test_vel[2] <= 10) {
      vec3_t feet;
      VectorCopy(org, feet);
      // The contents are sampled 22 units below the origin, near the feet, and the area's own
      // contents flags are accepted as well.
      feet[2] -= 22;
      int pc = AAS_PointContents(feet);
      int areanum = AAS_PointAreaNum(org);
      int areacontents = aasworld.areasettings[areanum].contents;
      int event = 0;
      if ((pc & CONTENTFLAG_LAVA) || (areacontents & AREACONTENTFLAG_LAVA)) event |= STOPEVENT_ENTERLAVA;
      if ((pc & CONTENTFLAG_SLIME) || (areacontents & AREACONTENTFLAG_SLIME)) event |= STOPEVENT_ENTERSLIME;
      if ((pc & CONTENTFLAG_WATER) || (areacontents & AREACONTENTFLAG_WATER)) event |= STOPEVENT_ENTERWATER;
      // Several liquids can be found at once; the record keeps those that were asked for.
      if (event & stopevent) {
        FillStop(move, org, areanum, frame_test_vel, nullptr, presencetype, event & stopevent, pc, n, frametime);
        return true;
      }
    }

    // Replaces what the collision passes concluded, so a box that touched a floor and slid off it
    // begins the next frame in the air, without ground friction or a jump.
    onground = AAS_OnGround(org, presencetype, entnum);
    int event = 0;
    vec3_t stoppos;
    VectorCopy(org, stoppos);
    if (onground) {
      if (stopevent & STOPEVENT_HITGROUND) event = STOPEVENT_HITGROUND;
    } else if (stopevent & STOPEVENT_LEAVEGROUND) {
      event = STOPEVENT_LEAVEGROUND;
    } else if (stopevent & STOPEVENT_GAP) {
      vec3_t bottom;
      VectorCopy(org, bottom);
      // Looks 48 units plus the highest barrier down, 81 with the default of 33.
      bottom[2] -= 48 + s.phys_maxbarrier;
      aas_trace_t gaptrace = AAS_TraceClientBBox(org, bottom, PRESENCETYPE_CROUCH, -1);
      // The drop must exceed a step by more than one unit, more than 20 at the default settings,
      // and water at the bottom does not count as a gap.
      if (!gaptrace.startsolid && gaptrace.endpos[2] < org[2] - s.phys_maxstep - 1 &&
          !(AAS_PointContents(bottom) & CONTENTFLAG_WATER)) {
        event = STOPEVENT_GAP;
        // The box is already over the edge, so the stop is placed where this frame began.
        VectorCopy(lastorg, stoppos);
      }
    }
    if (event) {
      FillStop(move, stoppos, AAS_PointAreaNum(stoppos), frame_test_vel, &trace, presencetype, event, 0, n, frametime);
      return true;
    }
  }
  // Ran every frame (or none): the trace stays zero.
  FillStop(move, org, AAS_PointAreaNum(org), frame_test_vel, nullptr, presencetype, STOPEVENT_NONE, 0, n, frametime);
  return true;
}

int AAS_PredictClientMovement(aas_clientmove_t *move, int entnum, const vec3_t origin, int presencetype,
                              int onground, const vec3_t velocity, const vec3_t cmdmove, int cmdframes, int maxframes,
                              float frametime, int stopevent, int stopareanum, int visualize) {
  // This service has no box to touch, so that event can never stop it.
  return AAS_ClientMovementPrediction(move, entnum, origin, presencetype, onground, velocity, cmdmove, cmdframes,
                                      maxframes, frametime, stopevent & ~STOPEVENT_HITBOUNDINGBOX, stopareanum,
                                      vec3_origin, vec3_origin, visualize);
}

// Touching the box is the sole stop event here. mins and maxs are world coordinates, since
// AAS_ClipToBBox compares them with the path directly.
int AAS_ClientMovementHitBBox(aas_clientmove_t *move, int entnum, const vec3_t origin, int presencetype,
                              int onground, const vec3_t velocity, const vec3_t cmdmove, int cmdframes, int maxframes,
                              float frametime, const vec3_t mins, const vec3_t maxs, int visualize) {
  return AAS_ClientMovementPrediction(move, entnum, origin, presencetype, onground, velocity, cmdmove, cmdframes,
                                      maxframes, frametime, STOPEVENT_HITBOUNDINGBOX, 0, mins, maxs, visualize);
}

// Draws a predicted jump in direction dir; the lines are the result and the record is dropped. dir
// is changed for the caller too: normalised, and levelled unless swimming.
void AAS_TestMovementPrediction(int entnum, const vec3_t origin, vec3_t dir) {
  if (!AAS_Swimming(origin)) dir[2] = 0;
  VectorNormalize(dir);
  AAS_ClearShownDebugLines();
  vec3_t velocity = {0, 0, 0}, cmdmove;
  VectorScale(dir, 400, cmdmove);
  // A value above 1 makes the ground frames jump. The 13 frames of 0.1 s cover 1.3 seconds at
  // most, less if the box lands first.
  cmdmove[2] = 224;
  aas_clientmove_t move;
  AAS_PredictClientMovement(&move, entnum, origin, PRESENCETYPE_NORMAL, true, velocity, cmdmove, 13, 13, 0.1f,
                            STOPEVENT_HITGROUND, 0, true);
}

// Finds the level speed that covers the distance during the flight: the rise to the peak plus the
// fall to end's height. With zvel 270, gravity 800 and level ends, both take 0.3375 s, so 200
// units need about 296. On failure the speed is phys_maxvelocity and the result false.
int AAS_HorizontalVelocityForJump(float zvel, const vec3_t start, const vec3_t end, float *velocity) {
  const float g = aassettings.phys_gravity;
  float maxjump = 0.5f * g * (zvel / g) * (zvel / g);  // the peak above the start
  float height2fall = start[2] + maxjump - end[2];
  // The end lies above the peak, so no level speed reaches it; the square root below also needs a
  // value of at least 0.
  if (height2fall < 0) {
    *velocity = aassettings.phys_maxvelocity;
    return false;
  }
  float t = std::sqrt(height2fall / (0.5f * g));
  float time = t + zvel / g;
  // With no upward speed and no height to fall there is no flight time to divide by.
  if (time == 0) {
    *velocity = aassettings.phys_maxvelocity;
    return false;
  }
  vec3_t dir;
  VectorSubtract(end, start, dir);
  dir[2] = 0;
  *velocity = VectorLength(dir) / time;
  // In the same jump 250 units would need about 370, above the default limit of 320.
  if (*velocity > aassettings.phys_maxvelocity) {
    *velocity = aassettings.phys_maxvelocity;
    return false;
  }
  return true;
}

// Finds where a run-up can begin by walking backwards from the jump's start for a moment and
// taking the place where the prediction ends.
void AAS_JumpReachRunStart(const aas_reachability_t *reach, vec3_t runstart) {
  vec3_t hordir, start, cmdmove;
  const vec3_t velocity = {0, 0, 0};
  // Points from the landing to the take-off, away from the jump.
  hordir[0] = reach->start[0] - reach->end[0];
  hordir[1] = reach->start[1] - reach->end[1];
  hordir[2] = 0;
  VectorNormalize(hordir);
  VectorCopy(reach->start, start);
  start[2] += 1;
  VectorScale(hordir, 400, cmdmove);
  aas_clientmove_t move;
  // One commanded frame and one of coasting, 0.2 s in total. The gap stop keeps the run-up from
  // backing over an edge, as it reports the position before the fall.
  AAS_PredictClientMovement(&move, -1, start, PRESENCETYPE_NORMAL, true, velocity, cmdmove, 1, 2, 0.1f,
                            STOPEVENT_ENTERWATER | STOPEVENT_ENTERSLIME | STOPEVENT_ENTERLAVA |
                                STOPEVENT_HITGROUNDDAMAGE | STOPEVENT_GAP,
                            0, false);
  VectorCopy(move.endpos, runstart);
  // Slime, lava or a damaging fall rules the run-up out, and the jump starts from its own start
  // point, raised by 1. Stops at water or a gap keep the place that was reached.
  if (move.stopevent & (STOPEVENT_ENTERSLIME | STOPEVENT_ENTERLAVA | STOPEVENT_HITGROUNDDAMAGE)) {
    VectorCopy(start, runstart);
  }
}
