// A motion-JPEG capture with sound, frames encoded by the renderer's JPEG writer, read back by
// ffprobe as an independent reader of the file.
#include <cstdio>
#include <cstring>
#include <vector>

#include "renderer/tr_imageformats.h"
#include "sound/sound.h"
#include "tests/client/client_env.h"

namespace {

// Records five small frames with sound through the client's AVI writer, then compares what ffprobe
// prints about the closed file. A handler takes the renderer's place: when CL_TakeVideoFrame asks
// for a picture, it paints one, compresses it and hands it back through CL_WriteAVIVideoFrame,
// after which the test adds that frame's sound. The sound format is read from the global dma, so
// that is set before the file is opened and put back after it is closed.
std::string RunProgram(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class AviProbeTest : public cltest::ClientTest {};

TEST_F(AviProbeTest, FfprobeReadsMotionJpegAndPcm) {
  const dma_t saved = dma;
  cls.glconfig.vidWidth = 64;
  cls.glconfig.vidHeight = 32;
  Cvar_Set("cl_aviMotionJpeg", "1");
  Cvar_Get("s_initsound", "1", 0);
  Cvar_Get("s_backend", "base", 0);
  dma.speed = 22050;
  dma.channels = 2;
  dma.samplebits = 16;
  // The renderer encodes bottom-up RGB rows into the encode buffer and hands it back.
  cltest::TakeVideoFrameHandler() = [](int w, int h, byte *capture, byte *encode, int motionJpeg) {
    ASSERT_EQ(motionJpeg, 1);
    static int n;
    for (int i = 0; i < w * h; i++) {
      capture[i * 3] = static_cast<byte>(i * 5 + n * 40);
      capture[i * 3 + 1] = static_cast<byte>(i / w * 8);
      capture[i * 3 + 2] = 128;
    }
    n++;
    // The size argument rounds a row up to a multiple of four bytes; 64 * 3 = 192 already is one,
    // so it comes to 192 * 32 = 6144 bytes.
    const size_t size = RE_SaveJPGToBuffer(encode, static_cast<size_t>((w * 3 + 3) / 4 * 4 * h), 90, w, h, capture, 0);
    ASSERT_GT(size, 0u);
    cltest::LastRefHost().CL_WriteAVIVideoFrame(encode, static_cast<int>(size));
  };
  ASSERT_TRUE(CL_OpenAVIForWriting("videos/probe.avi"));
  // 882 sample pairs at 22050 Hz last 40 ms, one frame's time at 25 frames per second.
  std::vector<int16_t> pcm(882 * 2);
  for (int frame = 0; frame < 5; frame++) {
    CL_TakeVideoFrame();
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = static_cast<int16_t>((i * 97 + frame) % 2000);
    CL_WriteAVIAudioFrame(reinterpret_cast<const byte *>(pcm.data()), static_cast<int>(pcm.size() * 2));
  }
  ASSERT_TRUE(CL_CloseAVI());
  dma = saved;

  const std::string path = tree.path(fixtures::Root::Home, "basex3", "videos/probe.avi");
  const std::string out = RunProgram("ffprobe -v error -count_frames -show_entries "
                              "stream=codec_type,codec_name,width,height,nb_read_frames,sample_rate,channels "
                              "-of compact=p=0:nk=0 '" + path + "' 2>&1");
  EXPECT_NE(out.find("codec_name=mjpeg|codec_type=video|width=64|height=32"), std::string::npos) << out;
  EXPECT_NE(out.find("nb_read_frames=5"), std::string::npos) << out;
  EXPECT_NE(out.find("codec_name=pcm_s16le|codec_type=audio|sample_rate=22050|channels=2"), std::string::npos) << out;
  // The missing first letter lets the search match both "Error" and "error".
  EXPECT_EQ(out.find("rror"), std::string::npos) << out;
}

}  // namespace
