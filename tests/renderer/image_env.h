// The image readers' tests: a started core, the test host table as `ri`, files in a temporary
// directory, and a check that every block the renderer took was given back.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "renderer/tr_imageformats.h"
#include "renderer/tr_local.h"
#include "tests/fixtures/renderer/image_writers.h"
#include "tests/fixtures/renderer/ref_host.h"
#include "tests/fixtures/tempdir.h"

namespace rtest {

using Loader = void (*)(const char *, byte **, int *, int *);

struct Loaded {
  bool ok = false;
  fixtures::Picture picture;
  int error = -1;  // the drop error's level, -1 without one
  std::string message;
};

struct ImageTest : ::testing::Test {
  fixtures::TempDir dir;

  void SetUp() override {
    fixtures::startRefCore();
    fixtures::resetRefHost();
    ri = fixtures::makeRefHost();
    fixtures::refHost().fsRoot = dir.path();
  }
  void TearDown() override { EXPECT_EQ(fixtures::refHost().rendererBlocks, 0) << "renderer blocks kept"; }

  // Writes the file and reads it back through the loader.
  Loaded load(Loader loader, const std::string &name, const fixtures::ImageBytes &bytes) {
    fixtures::writeFileBytes(dir.file(name), bytes);
    Loaded r;
    byte *pic = nullptr;
    int w = -1, h = -1;
    try {
      loader(name.c_str(), &pic, &w, &h);
    } catch (const fixtures::RefError &e) {
      r.error = e.level;
      r.message = e.message;
      EXPECT_EQ(pic, nullptr);
      return r;
    }
    if (pic) {
      r.ok = true;
      r.picture.width = w;
      r.picture.height = h;
      r.picture.rgba.assign(pic, pic + static_cast<size_t>(w) * h * 4);
      ri.Free(pic);
    } else {
      EXPECT_EQ(w, 0);
      EXPECT_EQ(h, 0);
    }
    return r;
  }
};

inline void expectSame(const fixtures::Picture &got, const fixtures::Picture &want) {
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  for (int y = 0; y < want.height; y++)
    for (int x = 0; x < want.width; x++)
      for (int c = 0; c < 4; c++)
        ASSERT_EQ(got.at(x, y)[c], want.at(x, y)[c]) << "pixel " << x << "," << y << " channel " << c;
}

}  // namespace rtest
