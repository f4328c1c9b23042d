// Queries over linked entities: area lists, traces with their skip rules, a rotated brush
// model, capsules, point contents.
#include <vector>

#include "tests/server/world_env.h"

namespace svtest {
namespace {

namespace maps = fixtures::maps;

// What a player's move collides with: the temporary box of a box entity has the body contents.
const int kMask = CONTENTFLAG_SOLID | CONTENTFLAG_BODY;

// Traces run along x at y -150, z 64 in the room: clear of its ramp and pillar, walls at x ±256.
trace_t TraceX(float x0, float x1, int skip = ENTNUM_NONE, int mask = kMask,
               float s = 0, int capsule = 0) {
  vec3_t start = {x0, -150, 64}, end = {x1, -150, 64};
  vec3_t mins = {-s, -s, -s}, maxs = {s, s, s};
  trace_t tr;
  SV_Trace(&tr, start, s ? mins : nullptr, s ? maxs : nullptr, end, skip, mask, capsule);
  return tr;
}

TEST_F(WorldTest, TraceFindsTheNearestEntity) {
  Load(maps::Room());
  LinkCube(40, 50, -150, 64, 16);
  LinkCube(41, -50, -150, 64, 16);  // nearer to the start; linked later, so walked first
  LinkCube(42, 0, -150, 64, 16);
  trace_t tr = TraceX(-200, 200);
  EXPECT_EQ(tr.entityNum, 41);
  EXPECT_NEAR(tr.endpos[0], -66, 0.2);
  EXPECT_NEAR(tr.fraction, (200 - 66) / 400.0, 0.001);
  EXPECT_FLOAT_EQ(tr.plane.normal[0], -1);
  // From the other side the first one is hit instead.
  EXPECT_EQ(TraceX(200, -200).entityNum, 40);
}

TEST_F(WorldTest, TraceEntityNumbersOfTheWorld) {
  Load(maps::Room());
  LinkCube(43, 0, -150, 64, 16);
  // Nothing hit.
  trace_t tr = TraceX(-200, -100);
  EXPECT_EQ(tr.fraction, 1.0f);
  EXPECT_EQ(tr.entityNum, ENTNUM_NONE);
  // The wall.
  tr = TraceX(100, 300);
  EXPECT_LT(tr.fraction, 1.0f);
  EXPECT_EQ(tr.entityNum, ENTNUM_WORLD);
  // Wholly inside the wall: fraction 0 from the world, the entity there is not tested.
  LinkCube(44, -265, -150, 64, 8);
  tr = TraceX(-270, -260);
  EXPECT_EQ(tr.fraction, 0.0f);
  EXPECT_TRUE(tr.allsolid);
  EXPECT_EQ(tr.entityNum, ENTNUM_WORLD);
  // The world hit beyond the entity loses to it.
  EXPECT_EQ(TraceX(-200, 300).entityNum, 43);
}

TEST_F(WorldTest, TraceMaskAndStartSolid) {
  Load(maps::Room());
  LinkCube(44, 0, -150, 64, 16, CONTENTFLAG_WATER);
  EXPECT_EQ(TraceX(-200, 200).entityNum, ENTNUM_NONE);  // not in the mask
  EXPECT_EQ(TraceX(-200, 200, ENTNUM_NONE, CONTENTFLAG_WATER | CONTENTFLAG_BODY).entityNum, 44);
  // Its box model is body: a mask without the body bit passes it.
  EXPECT_EQ(TraceX(-200, 200, ENTNUM_NONE, CONTENTFLAG_WATER).entityNum, ENTNUM_NONE);

  LinkCube(45, 0, -150, 64, 16);
  // Starting inside the entity: start-solid with its number.
  SV_UnlinkEntity(Ent(44));
  // Starting inside and leaving: start-solid, but the result stays the farther one.
  trace_t tr = TraceX(0, 200);
  EXPECT_TRUE(tr.startsolid);
  EXPECT_FALSE(tr.allsolid);
  EXPECT_EQ(tr.fraction, 1.0f);
  EXPECT_EQ(tr.entityNum, ENTNUM_NONE);
  // Wholly inside: all-solid.
  tr = TraceX(-5, 5);
  EXPECT_TRUE(tr.allsolid);
  EXPECT_EQ(tr.entityNum, 45);
  EXPECT_EQ(tr.fraction, 0.0f);
}

TEST_F(WorldTest, EarlierStartSolidIsKeptByANearerHit) {
  Load(maps::Room());
  LinkCube(46, 100, -150, 64, 16);  // the start lies inside it, walked second
  LinkCube(47, 150, -150, 64, 16);  // walked first... and never nearer than the start
  LinkCube(48, -100, -150, 64, 8);
  // Start inside 46, moving to -x: 48 is hit on the way, the start-solid flag stays.
  trace_t tr = TraceX(100, -200);
  EXPECT_EQ(tr.entityNum, 48);
  EXPECT_TRUE(tr.startsolid);
  EXPECT_LT(tr.fraction, 1.0f);
}

struct Placed {
  int number;
  float x;
  int owner;
};

struct SkipCase {
  const char *name;
  std::vector<Placed> ents;
  int skip;
  int hit;
};

// Entities along the trace from x -200 to 200; the hit is the first one not skipped.
const SkipCase kSkipCases[] = {
    {"1023 skips nothing", {{5, -100, ENTNUM_NONE}, {6, 0, 5}}, ENTNUM_NONE, 5},
    {"the skip entity itself", {{5, -100, ENTNUM_NONE}, {6, 0, 5}}, 5, ENTNUM_WORLD},
    {"own missile", {{6, -100, 5}, {8, 0, ENTNUM_NONE}}, 5, 8},
    {"missile of the same owner", {{6, -100, 5}, {7, -50, 5}, {8, 0, ENTNUM_NONE}}, 7, 8},
    {"a missile hits its owner", {{5, -100, ENTNUM_NONE}, {6, 50, 5}}, 6, 5},
    {"no owner is no shared owner", {{8, -100, ENTNUM_NONE}, {9, 0, ENTNUM_NONE}}, 9, 8},
    {"owned by someone else", {{6, -100, 3}, {8, 0, ENTNUM_NONE}}, 5, 6},
    {"skip number past the located entities", {{5, -100, ENTNUM_NONE}}, 2000, 5},
};

TEST_F(WorldTest, TraceSkipRules) {
  Load(maps::Room());
  sv.numEntities = 64;
  for (const SkipCase &c : kSkipCases) {
    SCOPED_TRACE(c.name);
    for (const Placed &p : c.ents) {
      Ent(p.number)->r.ownerEntityNum = p.owner;
      LinkCube(p.number, p.x, -150, 64, 8);
    }
    EXPECT_EQ(TraceX(-200, 300, c.skip).entityNum, c.hit);
    for (const Placed &p : c.ents) {
      SV_UnlinkEntity(Ent(p.number));
      Ent(p.number)->r.ownerEntityNum = ENTNUM_NONE;
    }
  }
}

TEST_F(WorldTest, UnlinkedEntitiesAreNotHit) {
  Load(maps::Room());
  LinkCube(50, 0, -150, 64, 16);
  SV_UnlinkEntity(Ent(50));
  EXPECT_EQ(TraceX(-200, 200).entityNum, ENTNUM_NONE);
  int list[4];
  vec3_t mins = {-300, -300, -300}, maxs = {300, 300, 300};
  EXPECT_EQ(SV_AreaEntities(mins, maxs, list, 4), 0);
}

TEST_F(WorldTest, BoxTraceAndTheMoveBox) {
  Load(maps::Room());
  // An entity just off the line is reached only by a moving box.
  LinkCube(51, 0, -120, 64, 8);  // y -128..-112
  EXPECT_EQ(TraceX(-200, 200).entityNum, ENTNUM_NONE);
  trace_t tr = TraceX(-200, 200, ENTNUM_NONE, kMask, 24);
  EXPECT_EQ(tr.entityNum, 51);
  EXPECT_NEAR(tr.endpos[0], -8 - 24, 0.2);
}

TEST_F(WorldTest, RotatedBrushModel) {
  Load(maps::Portal());  // inline model 1: the door (-8, -64, 0)..(8, 64, 128)
  gentity_t *door = Ent(60);
  door->r.isBrushModel = 1;
  door->s.modelindex = 1;
  vec3_t origin = {0, 0, 0}, mins = {-8, -64, 0}, maxs = {8, 64, 128};
  LinkBox(60, origin, mins, maxs);
  EXPECT_EQ(door->s.solid, SOLID_BRUSH_MODEL);
  EXPECT_FLOAT_EQ(door->r.absMins[0], -9);
  // A trace across room B along y, past the unrotated door.
  vec3_t start = {40, -100, 64}, end = {40, 100, 64};
  trace_t tr;
  SV_Trace(&tr, start, nullptr, nullptr, end, ENTNUM_NONE, CONTENTFLAG_SOLID, 0);
  EXPECT_EQ(tr.entityNum, ENTNUM_NONE);

  // Turned 90 degrees about z, the door lies along x and blocks the trace.
  door->r.linkAngles[1] = 90;
  SV_LinkEntity(door);
  float radius = RadiusFromBounds(mins, maxs);
  EXPECT_FLOAT_EQ(door->r.absMins[0], -radius - 1);
  EXPECT_FLOAT_EQ(door->r.absMaxs[2], radius + 1);
  SV_Trace(&tr, start, nullptr, nullptr, end, ENTNUM_NONE, CONTENTFLAG_SOLID, 0);
  EXPECT_EQ(tr.entityNum, 60);
  EXPECT_NEAR(tr.endpos[1], -8, 0.2);
  EXPECT_FLOAT_EQ(tr.plane.normal[1], -1);

  // The one-entity trace does the same without the world.
  SV_ClipToEntity(&tr, start, nullptr, nullptr, end, 60, CONTENTFLAG_SOLID, 0);
  EXPECT_EQ(tr.entityNum, 60);
  EXPECT_NEAR(tr.endpos[1], -8, 0.2);
  SV_ClipToEntity(&tr, start, nullptr, nullptr, end, 60, CONTENTFLAG_WATER, 0);
  EXPECT_EQ(tr.fraction, 1.0f);
  EXPECT_EQ(tr.entityNum, 0);
  for (int bad : {-1, MAX_GENTITIES, 1 << 30}) {
    SV_ClipToEntity(&tr, start, nullptr, nullptr, end, bad, CONTENTFLAG_SOLID, 0);
    EXPECT_EQ(tr.fraction, 1.0f);
  }

  // Point contents follow the rotation.
  vec3_t onDoor = {40, 0, 64};
  EXPECT_EQ(SV_PointContents(onDoor, ENTNUM_NONE) & CONTENTFLAG_SOLID, CONTENTFLAG_SOLID);
  EXPECT_EQ(SV_PointContents(onDoor, 60), 0);
}

struct CapsuleCase {
  int entityCapsule, traceCapsule, hit;
};

// Capsules meet capsules round; a capsule against a box brush collides as the box grown by the
// radius on each axis, so only the pair of capsules misses the corner.
const CapsuleCase kCapsuleCases[] = {
    {0, 0, 70},
    {0, 1, 70},
    {1, 0, 70},
    {1, 1, ENTNUM_NONE},
};

TEST_F(WorldTest, CapsuleEntitiesAndTraces) {
  Load(maps::Room());
  // A cube of half size 16 at (0, -150, 64); a small shape moving down at (14, 14) off its axis,
  // inside the grown box (18) but farther than the two radii (16 + 2) from the axis.
  vec3_t start = {14, -136, 200}, end = {14, -136, 10};
  vec3_t mins = {-2, -2, -2}, maxs = {2, 2, 2};
  for (const CapsuleCase &c : kCapsuleCases) {
    SCOPED_TRACE(testing::Message() << "entity capsule " << c.entityCapsule << ", trace capsule "
                                    << c.traceCapsule);
    Ent(70)->r.serverFlags = c.entityCapsule ? SVF_CAPSULE : 0;
    LinkCube(70, 0, -150, 64, 16);
    EXPECT_EQ(SV_ClipHandleForEntity(Ent(70)), c.entityCapsule ? TEMP_CAPSULE_HANDLE : TEMP_BOX_HANDLE);
    trace_t tr;
    SV_Trace(&tr, start, mins, maxs, end, ENTNUM_NONE, kMask, c.traceCapsule);
    EXPECT_EQ(tr.entityNum, c.hit);
    SV_ClipToEntity(&tr, start, mins, maxs, end, 70, kMask, c.traceCapsule);
    EXPECT_EQ(tr.fraction < 1, c.hit == 70);
  }
}

TEST_F(WorldTest, PointContentsOfEntities) {
  Load(maps::Contents());  // water over (-200, -200, 0)..(-100, -100, 64)
  vec3_t p = {-150, -180, 32};  // in the water, outside the slime
  int water = SV_PointContents(p, ENTNUM_NONE);
  ASSERT_EQ(water & CONTENTFLAG_WATER, CONTENTFLAG_WATER);
  // A trigger entity's contents field is not used: its box model answers.
  LinkCube(80, -150, -180, 32, 8, CONTENTFLAG_WATER);
  EXPECT_EQ(SV_PointContents(p, ENTNUM_NONE), water | CONTENTFLAG_BODY);
  EXPECT_EQ(SV_PointContents(p, 80), water);
  vec3_t edge = {-150, -180, 40.5f};  // in the widened absolute box only
  EXPECT_EQ(SV_PointContents(edge, ENTNUM_NONE), water);
}

TEST_F(WorldTest, AreaEntitiesOrderTouchingAndOverflow) {
  Load(maps::Room());
  // Three in the corner leaf (node 4), two at the root.
  for (int n : {1, 2, 3}) LinkCube(n, 150 + 20 * n, 200, 100, 4);
  LinkCube(4, 100, 0, 100, 4);
  LinkCube(5, -100, 0, 100, 4);
  int list[8];
  vec3_t mins = {-256, -256, 0}, maxs = {256, 256, 256};
  ASSERT_EQ(Printed([&] { EXPECT_EQ(SV_AreaEntities(mins, maxs, list, 8), 5); }), "");
  // The root's list first (latest linked first), then down child 0 first.
  std::vector<int> got(list, list + 5);
  EXPECT_EQ(got, (std::vector<int>{5, 4, 3, 2, 1}));

  // Touching counts: entity 1's absolute box is (165, 195, 95)..(175, 205, 105).
  vec3_t tmin = {175, 205, 105}, tmax = {180, 300, 300};
  EXPECT_EQ(SV_AreaEntities(tmin, tmax, list, 8), 1);
  EXPECT_EQ(list[0], 1);
  vec3_t amin = {175.01f, 205, 105};
  EXPECT_EQ(SV_AreaEntities(amin, tmax, list, 8), 0);

  // Full after four: the corner leaf's last one is left out with one message per node that
  // still had one to give.
  std::string text = Printed([&] { EXPECT_EQ(SV_AreaEntities(mins, maxs, list, 4), 4); });
  EXPECT_EQ(text, "SV_AreaEntities: MAXCOUNT\n");
  got.assign(list, list + 4);
  EXPECT_EQ(got, (std::vector<int>{5, 4, 3, 2}));
  // Full at the root: its children are not visited, so one message only.
  text = Printed([&] { EXPECT_EQ(SV_AreaEntities(mins, maxs, list, 1), 1); });
  EXPECT_EQ(text, "SV_AreaEntities: MAXCOUNT\n");
  EXPECT_EQ(list[0], 5);
}

TEST_F(WorldTest, AreaEntitiesOverflowGoesOnInOtherBranches) {
  Load(maps::Room());
  LinkCube(1, 200, 200, 100, 4);    // upper y half (node 1's subtree)
  LinkCube(2, 210, 200, 100, 4);
  LinkCube(3, 200, -200, 100, 4);   // lower half (node 16's)
  int list[2];
  vec3_t mins = {-256, -256, 0}, maxs = {256, 256, 256};
  std::string text = Printed([&] { EXPECT_EQ(SV_AreaEntities(mins, maxs, list, 2), 2); });
  // Node 1's branch fills the list; node 16's still reports its entity as left out.
  EXPECT_EQ(text, "SV_AreaEntities: MAXCOUNT\n");
  EXPECT_EQ(list[0], 2);
  EXPECT_EQ(list[1], 1);
}

TEST_F(WorldTest, AllEntitiesFitTheTraceList) {
  Load(maps::Room());
  for (int n = 0; n < MAX_GENTITIES; n++) {
    LinkCube(n, -200 + (n % 32) * 12, -200 + (n / 32) * 12, 100, 2);
  }
  std::vector<int> list(MAX_GENTITIES);
  vec3_t mins = {-256, -256, 0}, maxs = {256, 256, 256};
  EXPECT_EQ(Printed([&] { EXPECT_EQ(SV_AreaEntities(mins, maxs, list.data(), MAX_GENTITIES), MAX_GENTITIES); }),
            "");
  std::vector<bool> seen(MAX_GENTITIES);
  for (int n : list) seen[n] = true;
  for (int n = 0; n < MAX_GENTITIES; n++) EXPECT_TRUE(seen[n]) << n;
}

}  // namespace
}  // namespace svtest
