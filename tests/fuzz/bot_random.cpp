// Random string files: the loader, then every list drawn and expanded as a chat message.
#include "tests/fuzz/botchat_env.h"
#include "tests/fuzz/fuzz_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartErrors();
  if (size > (1 << 20)) return 0;
  fuzzing::BindBotChatImport("rnd.c", data, size);
  randomstrings = BotLoadRandomStrings("rnd.c");
  bot_chatstate_t cs{};
  bot_match_t match{};
  for (const bot_randomlist_t *list = randomstrings; list; list = list->next) {
    char message[MAX_MESSAGE_SIZE];
    snprintf(message, sizeof(message), "%c%c%s%c", ESCAPE_CHAR, ESCAPE_RANDOM, list->string, ESCAPE_CHAR);
    BotConstructChatMessage(&cs, message, 1, &match, 1, 0);
    fuzzing::CheckMessage(cs.chatmessage);
  }
  randomstrings = nullptr;
  fuzzing::ReleaseBotChat();
  return 0;
}
