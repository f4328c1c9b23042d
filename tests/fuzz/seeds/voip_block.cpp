// Seeds of fuzz_voip_block: messages of server voice blocks (in order, with a gap, a new
// generation, oversized, cut short), with real encoded packets when libopus is there.
#include <cstring>
#include <string>

#include "net/msg.h"
#include "net/net.h"
#include "tests/fuzz/seeds/common/seeds.h"
#ifdef VDL_SEEDS_OPUS
#include <opus.h>
#endif

namespace {

// Builds seeds of one option byte and a message of voice blocks. Packet makes the voice data,
// Message packs the blocks one after another and MakeSeeds joins the parts. In the option byte,
// bit 0 ignores the data, bit 1 means a demo plays and the bits above hold the client's number.
std::string Packet(int frames) {
#ifdef VDL_SEEDS_OPUS
  int error = 0;
  OpusEncoder *enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
  if (enc) {
    opus_int16 pcm[2880];
    for (int i = 0; i < 2880; i++) pcm[i] = static_cast<opus_int16>((i * 37) % 4000 - 2000);
    unsigned char out[1024];
    // A frame is 960 samples, 20 ms at 48 kHz, so three frames use all 2880 samples of pcm; frames
    // must not go above 3.
    const int n = opus_encode(enc, pcm, frames * 960, out, sizeof(out));
    opus_encoder_destroy(enc);
    if (n > 0) return std::string(reinterpret_cast<char *>(out), static_cast<size_t>(n));
  }
#endif
  return std::string(static_cast<size_t>(frames * 20), '\x33');
}

struct Block {
  int sender, generation, sequence, frames, flags;
  std::string data;
  int lengthField = -1;  // -1: the data's length
};

std::string Message(std::initializer_list<Block> blocks, int cut = 0) {
  // One area serves all calls; the returned string is a copy, so earlier messages survive.
  static byte buf[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, buf, sizeof(buf));
  for (const Block &b : blocks) {
    MSG_WriteShort(&msg, b.sender);
    MSG_WriteByte(&msg, b.generation);
    MSG_WriteLong(&msg, b.sequence);
    MSG_WriteByte(&msg, b.frames);
    MSG_WriteShort(&msg, b.lengthField >= 0 ? b.lengthField : static_cast<int>(b.data.size()));
    MSG_WriteBits(&msg, b.flags, 2);
    MSG_WriteData(&msg, b.data.data(), static_cast<int>(b.data.size()));
  }
  return std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(msg.cursize - cut));
}

}  // namespace

void fuzzing::MakeSeeds() {
  const std::string one = Packet(1), three = Packet(3);
  const std::string inOrder = Message({{2, 1, 0, 1, 1, one}, {2, 1, 1, 3, 2, three}, {2, 1, 6, 1, 3, one}});
  AddSeed(std::string(1, '\x00') + inOrder);
  AddSeed(std::string(1, '\x08') + inOrder);  // this client is number 2
  AddSeed(std::string(1, '\x0a') + inOrder);  // ... while a demo plays
  AddSeed(std::string(1, '\x01') + inOrder);  // data ignored
  AddSeed(std::string(1, '\x00') + Message({{5, 1, 0, 1, 1, one}, {5, 2, 40, 1, 1, one}, {5, 2, 3, 1, 1, one}}));
  AddSeed(std::string(1, '\x00') + Message({{7, 1, 0, 1, 1, std::string(4100, 'x')}}));
  // The block announces 900 bytes whatever three holds, and the cut then drops the last 3 bytes
  // written.
  AddSeed(std::string(1, '\x00') + Message({{7, 1, 0, 1, 1, three, 900}}, 3));
}
