// The map writer's renderer lumps hold together, so the renderer can load the same files.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/collision/cm_env.h"

using namespace fixtures;
namespace B = fixtures::bsp;

namespace {

TEST(BspWriter, RendererLumpsAreConsistent) {
  for (const char *name : {"room", "contents", "portal", "vis", "patches"}) {
    SCOPED_TRACE(name);
    BspScene s;
    ASSERT_TRUE(maps::ByName(name, &s));
    std::string f = WriteBsp(s);
    // Each lump must start on a four-byte boundary and end within the file.
    for (int l = 0; l < B::NUM_LUMPS; l++) {
      EXPECT_EQ(B::LumpOffset(f, static_cast<B::Lump>(l)) % 4, 0) << l;
      EXPECT_LE(B::LumpOffset(f, static_cast<B::Lump>(l)) + B::LumpLength(f, static_cast<B::Lump>(l)),
                static_cast<int>(f.size()));
    }
    int verts = B::RecordCount(f, B::VERTICES), indexes = B::RecordCount(f, B::INDEXES);
    // A lightmap page is 128 x 128 pixels of three bytes, 49152 in all; the next check makes sure
    // this division left no remainder.
    int shaders = B::RecordCount(f, B::SHADERS), lightmaps = B::LumpLength(f, B::LIGHTMAPS) / (128 * 128 * 3);
    EXPECT_EQ(B::LumpLength(f, B::LIGHTMAPS) % (128 * 128 * 3), 0);
    for (int i = 0; i < B::RecordCount(f, B::SURFACES); i++) {
      // Word 2 is the kind of surface: 1 is planar, 2 a patch. Words 3 and 4 give its first vertex
      // and their number, words 5 and 6 the same for indexes, so each sum must stay within its
      // lump.
      int type = B::GetWord(f, B::SURFACES, i, 2);
      EXPECT_TRUE(type == 1 || type == 2) << i;
      EXPECT_LT(B::GetWord(f, B::SURFACES, i, 0), shaders);
      EXPECT_LE(B::GetWord(f, B::SURFACES, i, 3) + B::GetWord(f, B::SURFACES, i, 4), verts);
      EXPECT_LE(B::GetWord(f, B::SURFACES, i, 5) + B::GetWord(f, B::SURFACES, i, 6), indexes);
      // Only the upper end is checked, so a negative number, for a surface without a lightmap,
      // passes.
      EXPECT_LT(B::GetWord(f, B::SURFACES, i, 7), lightmaps);
      if (type == 2) {
        // A patch's width times height must equal its vertex count, as 3 x 3 control points need
        // 9.
        EXPECT_EQ(B::GetWord(f, B::SURFACES, i, 24) * B::GetWord(f, B::SURFACES, i, 25), B::GetWord(f, B::SURFACES, i, 4));
      }
    }
    for (int i = 0; i < indexes; i++) {
      EXPECT_GE(B::GetWord(f, B::INDEXES, i, 0), 0);
      // Indexes count from the surface's own first vertex, so they stay between 0 and 3 wherever
      // the quad lies in the lump.
      EXPECT_LT(B::GetWord(f, B::INDEXES, i, 0), 4);  // every planar surface is a quad
    }
    for (int i = 0; i < B::LumpLength(f, B::FOGS) / 72; i++) {
      // A fog record opens with a 64-byte name, so word 16 is the first after it: the brush that
      // bounds the fog.
      EXPECT_LT(B::GetWord(f, B::FOGS, i, 16), B::RecordCount(f, B::BRUSHES));
    }
    // the light grid covers the world model's bounds in cells of 64 x 64 x 128
    int cells = 1;
    const float size[3] = {64, 64, 128};
    for (int a = 0; a < 3; a++) {
      int32_t lo, hi;
      // The bounds are stored as floats but read as integer words, so their bits are copied over,
      // not converted.
      lo = B::GetWord(f, B::MODELS, 0, a);
      hi = B::GetWord(f, B::MODELS, 0, 3 + a);
      float mins, maxs;
      memcpy(&mins, &lo, 4);
      memcpy(&maxs, &hi, 4);
      // Grid points lie on multiples of the cell size inside the bounds. For -100 to 100 and a
      // size of 64 the first is at -64 and the last at 64, which makes 128 / 64 + 1 = 3.
      float origin = size[a] * std::ceil(mins / size[a]);
      cells *= static_cast<int>((size[a] * std::floor(maxs / size[a]) - origin) / size[a]) + 1;
    }
    // Each grid point takes 8 bytes.
    EXPECT_EQ(B::LumpLength(f, B::LIGHTGRID), cells * 8);
  }
}

// As a map compiler makes them: a side that is never drawn (area portal, clip) has no face, and
// a patch's control points carry texture coordinates along its rows and columns.
TEST(BspWriter, FacesOnlyWhereDrawnAndPatchesTextured) {
  for (const char *name : {"level", "contents", "patches"}) {
    SCOPED_TRACE(name);
    BspScene s;
    ASSERT_TRUE(maps::ByName(name, &s));
    std::string f = WriteBsp(s);
    for (int i = 0; i < B::RecordCount(f, B::SURFACES); i++) {
      const int shader = B::GetWord(f, B::SURFACES, i, 0);
      // A shader record also starts with a 64-byte name, so word 16 holds its surface flags, where
      // 0x80 marks nodraw.
      EXPECT_EQ(B::GetWord(f, B::SHADERS, shader, 16) & 0x80, 0) << "face " << i << " of a nodraw shader";
      if (B::GetWord(f, B::SURFACES, i, 2) != 2) continue;
      const int first = B::GetWord(f, B::SURFACES, i, 3), count = B::GetWord(f, B::SURFACES, i, 4);
      const int width = B::GetWord(f, B::SURFACES, i, 24);
      // A vertex starts with three position words, so s and t are words 3 and 4. The vertex number
      // counts from the patch's first.
      auto st = [&](int vertex, int c) {
        int32_t w = B::GetWord(f, B::VERTICES, first + vertex, 3 + c);
        float v;
        memcpy(&v, &w, 4);
        return v;
      };
      EXPECT_EQ(st(0, 0), 0.0f);
      EXPECT_EQ(st(0, 1), 0.0f);
      // Control points are stored row by row. In a 3 x 3 patch point 2 ends the first row, where s
      // must have grown, and point 8 ends the last, where t must have.
      EXPECT_GT(st(width - 1, 0), st(0, 0)) << "s does not grow along a row";
      EXPECT_GT(st(count - 1, 1), st(0, 1)) << "t does not grow down the columns";
    }
  }
  BspScene level;
  ASSERT_TRUE(maps::ByName("level", &level));
  std::string withPortal = WriteBsp(level);
  const auto portal = std::find_if(level.brushes.begin(), level.brushes.end(),
                                   [](const BspBrushDesc &b) { return b.shader == maps::SH_AREAPORTAL; });
  ASSERT_NE(portal, level.brushes.end());
  level.brushes.erase(portal);
  // Taking the portal brush away must not change the number of faces, since it had none to begin
  // with.
  EXPECT_EQ(B::RecordCount(WriteBsp(level), B::SURFACES), B::RecordCount(withPortal, B::SURFACES));
}

// A face within a fog volume is fogged by it; one reaching out of it, or a sky, is not.
TEST(BspWriter, FacesWithinAFogVolumeAreFogged) {
  BspScene s;
  ASSERT_TRUE(maps::ByName("contents", &s));
  std::string f = WriteBsp(s);
  int fogged = 0, open = 0;
  for (int i = 0; i < B::RecordCount(f, B::SURFACES); i++) {
    const int shader = B::GetWord(f, B::SURFACES, i, 0), fog = B::GetWord(f, B::SURFACES, i, 1);
    // Word 1 of a surface is its fog number: 0 is the map's first fog and -1 means none.
    if (shader == maps::SH_FOG) {
      EXPECT_EQ(fog, 0) << "a face of the fog brush itself";
      fogged++;
    } else {
      EXPECT_EQ(fog, -1) << "face " << i << " reaches out of the fog";
      open++;
    }
  }
  // The fog brush is a box, so its six sides are the fogged faces; the exact count also catches a
  // writer that leaves them out.
  EXPECT_EQ(fogged, 6);
  EXPECT_GT(open, 0);
}

// A flare is a surface of its own kind: its place, colour and facing where the renderer reads them.
TEST(BspWriter, FlaresAreSurfacesOfTheWorld) {
  BspScene s;
  ASSERT_TRUE(maps::ByName("room", &s));
  s.flares.push_back({0, {10, 20, 30}, {-1, 0, 0}, {1, 0.5f, 0.25f}});
  std::string f = WriteBsp(s);
  int flares = 0;
  for (int i = 0; i < B::RecordCount(f, B::SURFACES); i++) {
    // Kind 4 is a flare.
    if (B::GetWord(f, B::SURFACES, i, 2) != 4) continue;
    flares++;
    // A flare reuses words that hold lightmap placement in other surfaces: the origin from word
    // 12, the colour from 15 and the normal from 21. They are floats, so the bits are copied.
    auto word = [&](int w) {
      int32_t v = B::GetWord(f, B::SURFACES, i, w);
      float x;
      memcpy(&x, &v, 4);
      return x;
    };
    EXPECT_EQ(word(12), 10.0f);  // origin
    EXPECT_EQ(word(14), 30.0f);
    EXPECT_EQ(word(16), 0.5f);   // colour
    EXPECT_EQ(word(21), -1.0f);  // normal
  }
  EXPECT_EQ(flares, 1);
}

TEST(BspWriter, VisibilityRowsAndFogs) {
  std::string vis = WriteBsp(maps::Vis());
  // The lump opens with the number of clusters and the bytes per row, the second at byte 4. Three
  // clusters need three bits, which fit one byte, so three rows follow the 8-byte header.
  EXPECT_EQ(B::GetWord(vis, B::VISIBILITY, 0, 0), 3);
  EXPECT_EQ(B::GetWord(vis, B::VISIBILITY, 4, 0), 1);
  EXPECT_EQ(B::LumpLength(vis, B::VISIBILITY), 8 + 3);
  std::string contents = WriteBsp(maps::Contents());
  EXPECT_EQ(B::LumpLength(contents, B::FOGS), 72);
  // A map without visibility data gets an empty lump, not a header with zero clusters.
  EXPECT_EQ(B::LumpLength(WriteBsp(maps::Room()), B::VISIBILITY), 0);
}

}  // namespace
