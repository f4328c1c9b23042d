// Seeds of fuzz_cl_download: lists of one and two entries, then a file sent in blocks with the
// server's resent window, a refusal, and an empty file.
#include <string>

#include "net/msg.h"
#include "net/net.h"
#include "net/protocol.h"
#include "tests/fuzz/seeds/common/seeds.h"

namespace {

// One message of blocks (block, size for block 0, bytes).
std::string Blocks(std::initializer_list<std::pair<int, std::string>> blocks, int size = 300) {
  static byte data[MAX_MSGLEN];
  msg_t m;
  MSG_Init(&m, data, sizeof(data));
  MSG_WriteLong(&m, 0);
  for (const auto &[block, bytes] : blocks) {
    MSG_WriteByte(&m, svc_download);
    MSG_WriteShort(&m, block);
    if (block == 0) {
      MSG_WriteLong(&m, size);
      if (size < 0) {
        MSG_WriteString(&m, "File \"basex3/a.pk3\" not found on server for autodownloading.\n");
        continue;
      }
    }
    MSG_WriteShort(&m, static_cast<int>(bytes.size()));
    MSG_WriteData(&m, bytes.data(), static_cast<int>(bytes.size()));
  }
  MSG_WriteByte(&m, svc_EOF);
  std::string out(1, '\1');
  out += static_cast<char>(m.cursize & 0xff);
  out += static_cast<char>(m.cursize >> 8);
  return out + std::string(reinterpret_cast<const char *>(m.data), m.cursize);
}

}  // namespace

void fuzzing::MakeSeeds() {
  const std::string a(100, 'a'), b(100, 'b'), c(100, 'c');
  for (const char *list : {"", "@basex3/a.pk3@basex3/a.pk3", "@basex3/a.pk3@basex3/a.pk3@mod/b.pk3@mod/b.1234abcd.pk3"}) {
    const std::string head = std::string(list) + std::string(1, '\0');
    AddSeed(head + Blocks({{0, a}, {1, b}}) + Blocks({{0, a}, {1, b}, {2, c}}) + Blocks({{3, ""}}));
    AddSeed(head + Blocks({{0, ""}}, -1));
    AddSeed(head + Blocks({{0, ""}}, 0));
  }
}
