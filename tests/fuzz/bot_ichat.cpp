// Initial chat files: the loader for the chat named "c", then a message of every type drawn
// and expanded with long variables.
#include "tests/fuzz/botchat_env.h"
#include "tests/fuzz/fuzz_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartErrors();
  if (size > (1 << 20)) return 0;
  fuzzing::BindBotChatImport("chat.c", data, size);
  bot_chat_t *chat = BotLoadInitialChat("chat.c", "c");
  if (chat) {
    const int h = BotAllocChatState();
    bot_chatstate_t *cs = BotChatStateFromHandle(h);
    cs->chat = chat;
    const std::string var(250, 'v');
    for (const bot_chattype_t *t = chat->types; t; t = t->next) {
      for (int i = 0; i < 3; i++) {
        BotInitialChat(h, t->name, 1, var.c_str(), "bob", var.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        fuzzing::CheckMessage(cs->chatmessage);
      }
    }
    cs->chat = nullptr;
    BotFreeChatState(h);
    FreeMemory(chat);
  }
  fuzzing::ReleaseBotChat();
  return 0;
}
