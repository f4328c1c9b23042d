// Reply chat files: the loader (with its key checks), then answers to lines for bots of each
// gender, with long variables.
#include "tests/fuzz/botchat_env.h"
#include "tests/fuzz/fuzz_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartErrors();
  if (size > (1 << 20)) return 0;
  fuzzing::BindBotChatImport("rchat.c", data, size);
  replychats = BotLoadReplyChat("rchat.c");
  const int h = BotAllocChatState();
  const std::string var(200, 'v');
  for (int gender = 0; gender < 3; gender++) {
    BotSetChatGender(h, gender);
    BotSetChatName(h, gender ? "bob" : "", 1);
    for (const std::string &line : fuzzing::ChatLines(data, size)) {
      BotReplyChat(h, line.c_str(), 1, 1, "friend", var.c_str(), nullptr, var.c_str(), nullptr, nullptr, nullptr,
                   nullptr);
      fuzzing::CheckMessage(BotChatStateFromHandle(h)->chatmessage);
      char out[MAX_MESSAGE_SIZE];
      BotGetChatMessage(h, out, sizeof(out));
    }
  }
  BotFreeChatState(h);
  BotFreeReplyChat(replychats);
  replychats = nullptr;
  fuzzing::ReleaseBotChat();
  return 0;
}
