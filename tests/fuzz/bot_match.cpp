// Match template files: the loader, then lines matched under every context and each
// variable read.
#include "tests/fuzz/botchat_env.h"
#include "tests/fuzz/fuzz_start.h"

// Uses the same input twice, as the template file and, through ChatLines, as the last line
// matched, so templates can meet text from their own source.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartErrors();
  if (size > (1 << 20)) return 0;
  fuzzing::BindBotChatImport("match.c", data, size);
  matchtemplates = BotLoadMatchTemplates("match.c");
  for (const std::string &line : fuzzing::ChatLines(data, size)) {
    bot_match_t match{};
    if (!BotFindMatch(line.c_str(), &match, 0xFFFFFFFFu)) continue;
    for (int v = 0; v < MAX_MATCHVARIABLES; v++) {
      char buf[MAX_MESSAGE_SIZE];
      BotMatchVariable(&match, v, buf, sizeof(buf));
      fuzzing::CheckMessage(buf);
    }
  }
  BotFreeMatchTemplates(matchtemplates);
  // The global outlives this call, so it must not keep pointing at freed templates.
  matchtemplates = nullptr;
  fuzzing::ReleaseBotChat();
  return 0;
}
