// Shared set-up of the client tests: a started core over a temporary installation, a renderer
// that records the operations the client makes, the socket layer's sends recorded, and the
// client started on it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/client_local.h"
#include "tests/fixtures/core_files.h"
#include "tests/fixtures/net_recorder.h"

namespace cltest {

// The operations the recording renderer saw, e.g. "BeginRegistration", "Shutdown 1".
std::vector<std::string> &RefCalls();
refApi_t *RecordingGetRefAPI(int apiVersion, const refHost_t *host);
// The 2D operations the recording renderer saw since the last clear, in order: "color r g b a"
// (or "color none") and "pic x y w h s1 t1 s2 t2 shader", numbers printed with %g. Shaders
// registered as "gfx/2d/bigchars", "white" and "console" get the handles 1, 2 and 3.
std::vector<std::string> &Draws();
// The characters drawn with the character set (shader 1), decoded from the texture corners.
std::string DrawnText();
// The host table the client handed to the last RecordingGetRefAPI.
const refHost_t &LastRefHost();

// Registers the commands "probe", "+probe", "-probe", "+probe2" and "-probe2", each recording its
// words joined by '|' in Probed() when it runs.
void AddProbes();
std::vector<std::string> &Probed();
// A picture the client handed to DrawStretchRaw or UploadCinematic, its pixels copied.
struct RawPicture {
  std::string op;  // "DrawStretchRaw" or "UploadCinematic"
  int x, y, w, h;  // the rectangle (for uploads: the frame size in w and h)
  int cols, rows, client, dirty;
  std::vector<byte> pixels;  // cols * rows * 4 bytes
};
std::vector<RawPicture> &RawPictures();
// What the recording renderer's TakeVideoFrame does (nothing unless a test sets it).
using VideoFrameHandler = void (*)(int w, int h, byte *captureBuffer, byte *encodeBuffer, int motionJpeg);
VideoFrameHandler &TakeVideoFrameHandler();

class ClientTest : public fixtures::CoreWithFiles {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A connectionless reply from "a.b.c.d:port" as the client receives it.
  void deliverOutOfBand(const std::string &from, const std::string &text);
  // The texts of the connectionless datagrams sent to "a.b.c.d:port" (the connect request's
  // coded part left as it is), then forgets every sent datagram.
  std::vector<std::string> sentTo(const std::string &to);
  // Runs frames of msec until realtime has grown by total.
  void frames(int total, int msec = 100);
  // "connect" to address, then the server's answers, up to the channel.
  void connectTo(const std::string &address, int serverChallenge = 555);
  std::string run(const std::string &commands);
  // The contents of home/basex3/name ("" when missing), and whether it exists.
  std::string file(const std::string &name) const;
  bool exists(const std::string &name) const;

  fixtures::NetRecorder net;
};

netadr_t Address(const std::string &text);

// The drop error's text that fn raised, or "" when it raised none.
std::string DropError(const std::function<void()> &fn);

}  // namespace cltest
