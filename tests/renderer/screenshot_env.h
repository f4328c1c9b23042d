// Pixel checks through the screenshot command: the back buffer as the renderer itself writes it
// to screenshots/<name>.tga, read back from the test's game directory.
#pragma once

#include <string>
#include <vector>

#include "core/cmd.h"
#include "tests/fixtures/tempdir.h"
#include "tests/renderer/renderer_env.h"

namespace rtest {

struct Shot {
  int width = 0, height = 0;
  std::string bgr;  // rows from the bottom, as the TGA holds them
  // RGBA (alpha 255) of the pixel at (x, y) counted from the top left; all 0 outside.
  std::vector<GLubyte> at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    const size_t i = (static_cast<size_t>(height - 1 - y) * width + x) * 3;
    return {static_cast<GLubyte>(bgr[i + 2]), static_cast<GLubyte>(bgr[i + 1]), static_cast<GLubyte>(bgr[i]), 255};
  }
};

// Queues "screenshot <name>", runs the queue and reads the file.
inline Shot takeShot(const fixtures::TempDir &dir, const std::string &name = "check") {
  Cmd_ExecuteString(("screenshot " + name).c_str());
  R_IssuePendingRenderCommands();
  const std::string file = dir.read("screenshots/" + name + ".tga");
  Shot s;
  if (file.size() < 18) return s;
  auto b = [&](size_t i) { return static_cast<unsigned char>(file[i]); };
  s.width = b(12) | b(13) << 8;
  s.height = b(14) | b(15) << 8;
  s.bgr = file.substr(18);
  if (s.bgr.size() != static_cast<size_t>(s.width) * s.height * 3) s.width = s.height = 0;
  return s;
}

}  // namespace rtest
