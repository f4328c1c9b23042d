// Synonym files: the loader, then the three rewritings of lines under every context.
#include "tests/fuzz/botchat_env.h"
#include "tests/fuzz/fuzz_start.h"

// Loads the input as a synonym file, then chains three rewritings on one buffer, so each works on
// what the previous left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::StartErrors();
  if (size > (1 << 20)) return 0;
  fuzzing::BindBotChatImport("syn.c", data, size);
  synonyms = BotLoadSynonyms("syn.c");
  for (const std::string &line : fuzzing::ChatLines(data, size)) {
    for (unsigned context : {1u, 0xFFFFFFFFu}) {
      char text[MAX_MESSAGE_SIZE];
      // A fresh copy per context, cut to the buffer, keeps earlier rewritings out.
      X_strncpyz(text, line.c_str(), sizeof(text));
      BotReplaceSynonyms(text, context);
      fuzzing::CheckMessage(text);
      BotReplaceWeightedSynonyms(text, context);
      fuzzing::CheckMessage(text);
      BotReplaceReplySynonyms(text, context);
      fuzzing::CheckMessage(text);
      UnifyWhiteSpaces(text);
    }
  }
  // Cleared so the next input sees no stale list.
  synonyms = nullptr;
  fuzzing::ReleaseBotChat();
  return 0;
}
