// Area sampling, traces through the areas and the entity link heap, on box worlds.
#include <gtest/gtest.h>

#include <cmath>

#include "botlib/aas_entity.h"
#include "botlib/aas_sample.h"
#include "botlib/bl_libvar.h"
#include "tests/botlib/aas_env.h"

namespace bltest {
namespace {

using namespace fixtures::aas;

using AasSample = NavTest;

TEST_F(AasSample, PointAreas) {
  ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
  // The corridor and solid points differ only in height. The corridor's top is at 40, so a z of 20
  // lies inside area 2 while 64 lies above it in solid space, which is area 0.
  const vec3_t room = {128, 128, 64}, corridor = {288, 128, 20}, onPlane = {256, 128, 20}, solid = {288, 128, 64};
  EXPECT_EQ(be->AAS_PointAreaNum(room), 1);
  EXPECT_EQ(be->AAS_PointAreaNum(corridor), 2);
  EXPECT_EQ(be->AAS_PointAreaNum(onPlane), 1);  // on the plane: the back child, below it
  EXPECT_EQ(be->AAS_PointAreaNum(solid), 0);
  EXPECT_EQ(AAS_PointPresenceType(solid), PRESENCETYPE_NONE);
  EXPECT_EQ(AAS_PointPresenceType(corridor), PRESENCETYPE_CROUCH);
  EXPECT_EQ(AAS_AreaPresenceType(3), PRESENCETYPE_NORMAL | PRESENCETYPE_CROUCH);
  // A negative cluster number marks a portal shared by two clusters, not membership of one.
  EXPECT_EQ(AAS_AreaCluster(2), -1);
  clearPrints();
  // The two rooms and the corridor are areas 1 to 3, so 4 is the first number past the end.
  EXPECT_EQ(AAS_AreaPresenceType(4), 0);
  EXPECT_EQ(countPrints("AAS_AreaPresenceType: invalid area number\n"), 1);
}

TEST_F(AasSample, AreaInfoAndReachability) {
  ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
  aas_areainfo_t info;
  // A filled record gives 52, while a bad area number and a null record both give 0, so the result
  // must be checked before the record is read.
  EXPECT_EQ(be->AAS_AreaInfo(2, &info), 52);
  EXPECT_EQ(info.presencetype, PRESENCETYPE_CROUCH);
  EXPECT_EQ(info.contents, AREACONTENTFLAG_CLUSTERPORTAL);
  EXPECT_EQ(info.cluster, -1);
  EXPECT_EQ(info.maxs[2], 40.0f);
  EXPECT_EQ(info.center[0], 288.0f);
  clearPrints();
  EXPECT_EQ(be->AAS_AreaInfo(9, &info), 0);
  EXPECT_EQ(countPrints("AAS_AreaInfo: areanum 9 out of range\n"), 1);
  EXPECT_EQ(be->AAS_AreaInfo(1, nullptr), 0);
  EXPECT_EQ(be->AAS_AreaReachability(2), 2);
  EXPECT_EQ(be->AAS_AreaReachability(4), 0);
  EXPECT_EQ(countPrints("AAS_AreaReachability: areanum 4 out of range\n"), 1);
  EXPECT_EQ(prints().back()[0], '4');  // through the error report, at fatal level
}

TEST_F(AasSample, ReachabilityAreaIndex) {
  ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
  const vec3_t corridor = {288, 128, 20}, roomB = {448, 128, 64};
  // The corridor is asked for because its index becomes 1 after the first frame. Room A would
  // prove nothing here, since 0 is also its proper index.
  EXPECT_EQ(be->AAS_PointReachabilityAreaIndex(corridor), 0);  // not initialised yet
  Frame(0.1f);
  EXPECT_EQ(be->AAS_PointReachabilityAreaIndex(nullptr), 4);  // 2 in each cluster
  // the portal counts in its front cluster (1): room A is 0, the portal 1
  EXPECT_EQ(be->AAS_PointReachabilityAreaIndex(corridor), 1);
  // Indexes run through the clusters in order. Room A and the portal take 0 and 1 for cluster 1,
  // so room B, number 0 in cluster 2, gets 2 + 0.
  EXPECT_EQ(be->AAS_PointReachabilityAreaIndex(roomB), 2);
}

// Without clusters the areas' cluster fields are not checked at load: clustering rewrites them
// before the world is initialised, so the index is that of the computed clusters.
TEST_F(AasSample, ReachabilityAreaIndexWithoutClusters) {
  installBoxWorld("box", TwoRooms(false));
  std::string f = fileBytes("maps/box.aas");
  // These patch the cluster words of areas 1 and 3 with 9 and -4. The file is changed between
  // installing and loading, which is why set-up and load are called one by one here.
  SetWord(f, AREASETTINGS, 1, 3, 9);
  SetWord(f, AREASETTINGS, 3, 3, -4);
  putFile("maps/box.aas", f);
  ASSERT_EQ(be->Export_BotLibSetup(), BOTRESULT_OK);
  ASSERT_EQ(be->Export_BotLibLoadMap("box"), BOTRESULT_OK);
  Frame(0.1f);
  ASSERT_TRUE(be->AAS_Initialized());
  const vec3_t roomA = {128, 128, 64}, roomB = {448, 128, 64};
  EXPECT_EQ(be->AAS_PointReachabilityAreaIndex(roomA), 0);
  EXPECT_EQ(be->AAS_PointReachabilityAreaIndex(roomB), 2);
}

TEST_F(AasSample, TraceClientBBox) {
  ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
  const vec3_t start = {200, 128, 20}, intoCorridor = {300, 128, 20}, intoB = {400, 128, 20};
  // the normal box cannot enter the crouch-only corridor: it stops short, facing the start
  aas_trace_t t = AAS_TraceClientBBox(start, intoCorridor, PRESENCETYPE_NORMAL, -1);
  EXPECT_FALSE(t.startsolid);
  // A blocked trace names both sides of the stop: area is the one the box could not enter,
  // lastarea the one it was still in.
  EXPECT_EQ(t.area, 2);
  EXPECT_EQ(t.lastarea, 1);
  EXPECT_LT(t.fraction, 1.0f);
  // split 0.125 short of the plane, then backed off 0.125 more
  EXPECT_NEAR(t.endpos[0], 256 - 0.25f, 0.001f);
  // The fraction is taken at the split, before the second back-off: 55.875 / 100 = 0.55875. The
  // end position at 255.75 would give 0.5575, so the two do not match exactly.
  EXPECT_NEAR(t.fraction, (256 - 0.125f - 200) / 100.0f, 0.0001f);
  // This is the flipped twin of the plane x = 256. With the normal at -1 the distance is negated
  // too, since -x = -256 describes the same points.
  EXPECT_EQ(aasworld.planes[t.planenum].normal[0], -1.0f);
  EXPECT_EQ(aasworld.planes[t.planenum].dist, -256.0f);
  // crouching it passes through
  t = AAS_TraceClientBBox(start, intoB, PRESENCETYPE_CROUCH, -1);
  EXPECT_EQ(t.fraction, 1.0f);
  // A trace that arrives has no blocking area, so area is 0 and only lastarea tells that it ended
  // in room B.
  EXPECT_EQ(t.lastarea, 3);
  EXPECT_EQ(t.area, 0);
  // from solid space
  const vec3_t inSolid = {128, 128, -50};
  t = AAS_TraceClientBBox(inSolid, start, PRESENCETYPE_NORMAL, -1);
  EXPECT_TRUE(t.startsolid);
  EXPECT_EQ(t.fraction, 0.0f);
  EXPECT_EQ(t.area, 0);
  EXPECT_EQ(t.endpos[2], -50.0f);
  // into the floor: the end face is the ground face of room A
  const vec3_t high = {100, 100, 64}, below = {100, 100, -64};
  t = AAS_TraceClientBBox(high, below, PRESENCETYPE_NORMAL, -1);
  EXPECT_EQ(t.area, 0);
  // The floor is at 0, and the stop is again 0.125 + 0.125 away from it. The box's own extents do
  // not enter against area faces, unlike against an entity.
  EXPECT_NEAR(t.endpos[2], 0.25f, 0.001f);
  aas_face_t *face = AAS_TraceEndFace(&t);
  ASSERT_NE(face, nullptr);
  EXPECT_TRUE(face->faceflags & FACEFLAG_GROUND);
  EXPECT_EQ(face, AAS_AreaGroundFace(1, high));
  const vec3_t outside = {300, 100, 0};
  // An x of 300 is beyond room A's edge at 256, so no ground face of area 1 lies under the point.
  EXPECT_EQ(AAS_AreaGroundFace(1, outside), nullptr);
}

TEST_F(AasSample, TraceStopsAtLinkedEntitiesUnlessPassed) {
  ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
  Frame(0.1f);
  ASSERT_EQ(UpdateBox(5, {-8, -8, 0}, {8, 8, 64}, {128, 128, 0}), BOTRESULT_OK);
  // The same extent is given twice, relative to the origin in the update (128 - 8 = 120) and
  // absolute here. The update links the entity into the areas, and this box is what the trace is
  // clipped against.
  setEntityBox(5, {120, 120, 0}, {136, 136, 64});
  const vec3_t start = {40, 128, 24}, end = {220, 128, 24};
  aas_trace_t t = AAS_TraceClientBBox(start, end, PRESENCETYPE_NORMAL, 0);
  EXPECT_EQ(t.ent, 5);
  EXPECT_LT(t.fraction, 1.0f);
  // Here the box counts: its half width of 15 stops the origin at 120 - 15 = 105.
  EXPECT_NEAR(t.endpos[0], 120 - 15, 0.1f);
  // A pass entity of -1 leaves entities out of the trace altogether, while 5 leaves out just that
  // one.
  EXPECT_EQ(AAS_TraceClientBBox(start, end, PRESENCETYPE_NORMAL, -1).fraction, 1.0f);
  EXPECT_EQ(AAS_TraceClientBBox(start, end, PRESENCETYPE_NORMAL, 5).fraction, 1.0f);
}

TEST_F(AasSample, TraceAreas) {
  ASSERT_EQ(LoadWorld(TwoRooms()), BOTRESULT_OK);
  const vec3_t start = {100, 128, 20}, end = {500, 128, 20};
  int areas[8];
  vec3_t points[8];
  ASSERT_EQ(be->AAS_TraceAreas(start, end, areas, points, 8), 3);
  EXPECT_EQ(areas[0], 1);
  EXPECT_EQ(areas[1], 2);
  EXPECT_EQ(areas[2], 3);
  EXPECT_EQ(points[0][0], 100.0f);
  EXPECT_EQ(points[1][0], 256.0f);  // where the line enters the corridor
  EXPECT_EQ(be->AAS_TraceAreas(start, end, areas, nullptr, 1), 1);
  EXPECT_EQ(areas[0], 1);
  const vec3_t s1 = {100, 100, -50}, s2 = {200, 100, -50};
  areas[0] = 99;
  // A line wholly in solid space counts no areas but still overwrites the first entry with 0, so
  // callers must go by the count.
  EXPECT_EQ(be->AAS_TraceAreas(s1, s2, areas, nullptr, 8), 0);
  EXPECT_EQ(areas[0], 0);
  // a module-given maximum of 0 writes nothing
  areas[0] = 99;
  EXPECT_EQ(be->AAS_TraceAreas(start, end, areas, points, 0), 0);
  EXPECT_EQ(areas[0], 99);
}

TEST_F(AasSample, BoxAreasLeaveTheHeapAsItWas) {
  ASSERT_EQ(LoadWorld(Grid(3, 3)), BOTRESULT_OK);
  Frame(0.1f);
  // Entity 7 keeps some links in use, so the list heads compared below are not all null.
  ASSERT_EQ(UpdateBox(7, {-8, -8, 0}, {8, 8, 8}, {96, 96, 0}), BOTRESULT_OK);
  // numaaslinks counts free links, as SmallLinkHeap shows when ten used ones bring it to 0. A link
  // not given back would lower it.
  int before = numaaslinks;
  aas_link_t *heads[10];
  for (int a = 0; a < 10; a++) heads[a] = aasworld.arealinkedentities[a];
  const vec3_t mins = {10, 10, 10}, maxs = {150, 20, 20};
  int areas[9];
  // With areas 64 wide, x from 10 to 150 spans three columns and y from 10 to 20 stays in one row.
  EXPECT_EQ(be->AAS_BBoxAreas(mins, maxs, areas, 9), 3);
  EXPECT_EQ(numaaslinks, before);
  for (int a = 0; a < 10; a++) EXPECT_EQ(aasworld.arealinkedentities[a], heads[a]);
  // The result is cut to the caller's maximum; it does not report the three areas found.
  EXPECT_EQ(be->AAS_BBoxAreas(mins, maxs, areas, 2), 2);
  areas[0] = 99;
  EXPECT_EQ(be->AAS_BBoxAreas(mins, maxs, areas, 0), 0);
  EXPECT_EQ(areas[0], 99);
}

TEST_F(AasSample, SmallLinkHeap) {
  LibVarSet("max_aaslinks", "10");
  ASSERT_EQ(LoadWorld(Grid(4, 3)), BOTRESULT_OK);  // 12 areas of 64 x 64
  Frame(0.1f);
  ASSERT_EQ(UpdateBox(1, {0, 0, 0}, {256, 192, 64}), BOTRESULT_OK);
  int links = 0;
  for (aas_link_t *l = aasworld.entities[1].areaLinks; l; l = l->next_area) links++;
  EXPECT_EQ(links, 10);
  EXPECT_EQ(numaaslinks, 0);
  // An entity that gets no links is still updated successfully; it is merely absent from the area
  // lists.
  ASSERT_EQ(UpdateBox(2, {0, 0, 0}, {16, 16, 16}, {32, 32, 0}), BOTRESULT_OK);
  EXPECT_EQ(aasworld.entities[2].areaLinks, nullptr);
  // A null state unlinks the entity, which returns its ten links to the heap.
  ASSERT_EQ(be->Export_BotLibUpdateEntity(1, nullptr), BOTRESULT_OK);
  EXPECT_EQ(numaaslinks, 10);
  ASSERT_EQ(UpdateBox(2, {0, 0, 0}, {16, 16, 16}, {40, 40, 0}), BOTRESULT_OK);  // moved: relinked
  EXPECT_NE(aasworld.entities[2].areaLinks, nullptr);
}

TEST_F(AasSample, EmptyAndOneLinkHeaps) {
  for (const char *size : {"0", "1", "-3"}) {
    LibVarSet("max_aaslinks", size);
    ASSERT_EQ(LoadWorld(Grid(2, 1)), BOTRESULT_OK) << size;
    Frame(0.1f);
    // The box covers both areas and wants two links, so the heap size alone decides how many it
    // gets. A negative size acts as 0.
    ASSERT_EQ(UpdateBox(1, {0, 0, 0}, {128, 64, 64}), BOTRESULT_OK);
    int links = 0;
    for (aas_link_t *l = aasworld.entities[1].areaLinks; l; l = l->next_area) links++;
    EXPECT_EQ(links, size[0] == '1' ? 1 : 0) << size;
    be->Export_BotLibShutdown();
  }
}

TEST_F(AasSample, PresenceBoxesAndPlaneSides) {
  vec3_t mins, maxs;
  be->AAS_PresenceTypeBoundingBox(PRESENCETYPE_NORMAL, mins, maxs);
  EXPECT_EQ(maxs[2], 32.0f);
  EXPECT_EQ(mins[0], -15.0f);
  clearPrints();
  be->AAS_PresenceTypeBoundingBox(7, mins, maxs);
  // An unknown type still fills the vectors, with a box reaching 8 above the origin. The plane
  // distances below use this box.
  EXPECT_EQ(maxs[2], 8.0f);
  EXPECT_EQ(countPrints("AAS_PresenceTypeBoundingBox: unknown presence type\n"), 1);
  aas_plane_t p = {{1, 0, 0}, 10, 0};
  const vec3_t a0 = {0, 0, 0}, a1 = {5, 1, 1}, b0 = {10, 0, 0}, b1 = {20, 1, 1}, c0 = {5, 0, 0}, c1 = {15, 1, 1};
  // The result is 1 for in front, 2 for behind and 3 for both. The plane is x = 10, so a box from
  // 0 to 5 is behind it and one from 5 to 15 straddles it.
  EXPECT_EQ(AAS_BoxOnPlaneSide2(a0, a1, &p), 2);
  EXPECT_EQ(AAS_BoxOnPlaneSide2(b0, b1, &p), 1);  // touching counts as in front
  EXPECT_EQ(AAS_BoxOnPlaneSide2(c0, c1, &p), 3);
  const vec3_t n = {0.6f, -0.8f, 0};
  // Each axis picks its corner by the sign of the normal. Side 0 takes x from mins and y from
  // maxs: -(-9 - 12) = 21. Side 1 takes the opposite corners and gives -21.
  EXPECT_FLOAT_EQ(AAS_BoxOriginDistanceFromPlane(n, mins, maxs, 0), -(0.6f * -15 + -0.8f * 15));
  EXPECT_FLOAT_EQ(AAS_BoxOriginDistanceFromPlane(n, mins, maxs, 1), -(0.6f * 15 + -0.8f * -15));
}

}  // namespace
}  // namespace bltest
