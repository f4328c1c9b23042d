// Reply chats: the rule file with its key checks, and answering a received line with the best
// rule whose keys hold.
#include <cstdio>
#include <cstring>

#include "botlib/aas_main.h"
#include "botlib/ai_chat.h"
#include "botlib/ai_random.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "botlib/bl_log.h"
#include "botlib/bl_memory.h"
#include "core/shared.h"

// Head of the rule list that BotReplyChat searches and BotResetChatAI resets. Null is an empty
// list and gives no reply.
bot_replychat_t *replychats;

namespace {

// Copies the text with its terminator, because the buffers it comes from are locals of the parser
// that end before the key does.
char *HunkText(const char *text) {
  const size_t len = strlen(text) + 1;
  char *p = static_cast<char *>(GetClearedHunkMemory(len));
  memcpy(p, text, len);
  return p;
}

bool PieceHasVariable(const bot_matchpiece_t *mp) {
  for (; mp; mp = mp->next) {
    if (mp->type == MT_VARIABLE) return true;
  }
  return false;
}

// "<" names ">" after its "<": the names joined by '\' into names (MAX_MESSAGE_SIZE bytes).
bool ReadBotNames(source_t *source, char *names) {
  names[0] = '\0';
  bool cut = false;
  for (;;) {
    token_t token;
    if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token)) return false;
    StripDoubleQuotes(token.text);
    const size_t len = strlen(names);
    // Counts the separator too: adding "Bob" after "A" needs 4 more characters and gives "A\Bob".
    const size_t need = (len ? 1 : 0) + strlen(token.text);
    if (len + need > MAX_MESSAGE_SIZE - 1) cut = true;
    if (len) X_strcat(names, MAX_MESSAGE_SIZE, "\\");
    // The separator may just have filled the buffer, in which case the name is left out.
    if (strlen(names) < MAX_MESSAGE_SIZE - 1) X_strcat(names, MAX_MESSAGE_SIZE, token.text);
    if (PC_CheckTokenString(source, ">")) break;
    if (!PC_ExpectTokenString(source, ",")) return false;
  }
  if (cut) SourceWarning(source, "bot names longer than %d characters cut", MAX_MESSAGE_SIZE - 1);
  return true;
}

// One key after its optional prefix; flags holds the prefix.
bool ReadReplyKey(source_t *source, bot_replychatkey_t *key) {
  // Unquoted words, "(" and "<" are tried first; whatever remains must be a quoted string. Flags
  // are added with |= because the prefix is already stored there.
  if (PC_CheckTokenString(source, "name")) {
    key->flags |= REPLYKEY_NAME;
  } else if (PC_CheckTokenString(source, "female")) {
    key->flags |= REPLYKEY_FEMALE;
  } else if (PC_CheckTokenString(source, "male")) {
    key->flags |= REPLYKEY_MALE;
  } else if (PC_CheckTokenString(source, "it")) {
    key->flags |= REPLYKEY_IT;
  } else if (PC_CheckTokenString(source, "(")) {
    key->flags |= REPLYKEY_TEMPLATE;
    key->match = BotLoadMatchPieces(source, ")");
    if (!key->match) return false;
  } else if (PC_CheckTokenString(source, "<")) {
    key->flags |= REPLYKEY_BOTNAMES;
    char names[MAX_MESSAGE_SIZE];
    if (!ReadBotNames(source, names)) return false;
    key->string = HunkText(names);
  } else {
    token_t token;
    if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token)) return false;
    StripDoubleQuotes(token.text);
    key->flags |= REPLYKEY_STRING;
    key->string = HunkText(token.text);
  }
  return true;
}

// A rule after its "[": keys, "=", priority, "{", answers, "}".
bool ReadReplyChat(source_t *source, bot_replychat_t *rchat) {
  while (!PC_CheckTokenString(source, "]")) {
    auto *key = static_cast<bot_replychatkey_t *>(GetClearedHunkMemory(sizeof(bot_replychatkey_t)));
    // The key is linked before it is read, so that a failure halfway still leaves it where
    // BotFreeReplyChat finds it. Prepending puts the keys in reverse file order.
    key->next = rchat->keys;
    rchat->keys = key;
    if (PC_CheckTokenString(source, "&")) key->flags |= REPLYKEY_AND;
    else if (PC_CheckTokenString(source, "!")) key->flags |= REPLYKEY_NOT;
    if (!ReadReplyKey(source, key)) return false;
    // The comma is optional; the result is deliberately not tested.
    PC_CheckTokenString(source, ",");
  }
  // Only prints warnings, so a doubtful key set is still loaded.
  BotCheckValidReplyChatKeySet(source, rchat->keys);
  token_t token;
  if (!PC_ExpectTokenString(source, "=") || !PC_ExpectTokenType(source, TOKEN_NUMBER, 0, &token) ||
      !PC_ExpectTokenString(source, "{")) {
    return false;
  }
  rchat->priority = token.floatValue;
  while (!PC_CheckTokenString(source, "}")) {
    char chatmessagestring[MAX_MESSAGE_SIZE];
    if (!BotLoadChatMessage(source, chatmessagestring)) return false;
    const size_t len = strlen(chatmessagestring) + 1;
    // The text sits right behind the struct in one block, which is why BotFreeReplyChat frees a
    // message with a single call.
    auto *m = static_cast<bot_chatmessage_t *>(GetClearedHunkMemory(sizeof(bot_chatmessage_t) + len));
    m->chatmessage = reinterpret_cast<char *>(m + 1);
    memcpy(m->chatmessage, chatmessagestring, len);
    // Well before the current time, so BotReplyChat can use the message at once.
    m->time = -2 * CHATMESSAGE_RECENT;
    m->next = rchat->firstchatmessage;
    rchat->firstchatmessage = m;
    rchat->numchatmessages++;
  }
  return true;
}

}  // namespace

// Compares each string key with the other keys of the rule and warns where they can't work
// together, then looks at the rule as a whole. It changes nothing and has no result.
void BotCheckValidReplyChatKeySet(source_t *source, const bot_replychatkey_t *keys) {
  for (const bot_replychatkey_t *key = keys; key; key = key->next) {
    if (!(key->flags & REPLYKEY_STRING)) continue;
    for (const bot_replychatkey_t *key2 = keys; key2; key2 = key2->next) {
      // A key with the ! prefix doesn't put any text into the line, so there is nothing to compare
      // with.
      if (key2 == key || (key2->flags & REPLYKEY_NOT)) continue;
      if (key->flags & REPLYKEY_AND) {
        // A template with a variable can take in any word, so only templates made purely of fixed
        // strings can leave no space for the & key.
        if (!(key2->flags & REPLYKEY_TEMPLATE) || PieceHasVariable(key2->match)) continue;
        bool found = false;
        for (const bot_matchpiece_t *mp = key2->match; mp && !found; mp = mp->next) {
          if (mp->type != MT_STRING) continue;
          for (const bot_matchstring_t *ms = mp->firststring; ms && !found; ms = ms->next) {
            // One alternative containing the key is enough. A template of just "nice shot" with &
            // "gun" finds none and gets the warning.
            found = StringContains(ms->string, key->string, 0) != -1;
          }
        }
        if (!found) {
          SourceWarning(source, "one of the match templates does not leave space for the key %s with the & prefix",
                        key->string);
        }
      }
      if (key->flags & REPLYKEY_NOT) {
        if (key2->flags & REPLYKEY_STRING) {
          // Such a pair works against itself: with ! "fire" and the key "cease fire", a line that
          // holds the second also holds the first, and RuleFound rejects the rule.
          if (StringContains(key2->string, key->string, 0) != -1) {
            SourceWarning(source, "the key %s with prefix ! is inside the key %s", key->string, key2->string);
          }
        } else if (key2->flags & REPLYKEY_TEMPLATE) {
          for (const bot_matchpiece_t *mp = key2->match; mp; mp = mp->next) {
            if (mp->type != MT_STRING) continue;
            for (const bot_matchstring_t *ms = mp->firststring; ms; ms = ms->next) {
              if (StringContains(ms->string, key->string, 0) != -1) {
                SourceWarning(source, "the key %s with prefix ! is inside the match template string %s", key->string,
                              ms->string);
              }
            }
          }
        }
      }
    }
  }
  bool allprefixed = true, hasvariableskey = false, hasstringkey = false;
  for (const bot_replychatkey_t *key = keys; key; key = key->next) {
    if (key->flags & (REPLYKEY_AND | REPLYKEY_NOT)) continue;
    allprefixed = false;
    if ((key->flags & REPLYKEY_TEMPLATE) && PieceHasVariable(key->match)) hasvariableskey = true;
    if (key->flags & REPLYKEY_STRING) hasstringkey = true;
  }
  // RuleFound needs a true key without prefix, so a rule like this never answers.
  if (allprefixed) SourceWarning(source, "all keys have a & or ! prefix");
  // The string key can make the rule answer even though the template didn't match, leaving its
  // variables without values from the line.
  if (hasvariableskey && hasstringkey) {
    SourceWarning(source, "variables from the match template(s) could be invalid when outputting one of the chat messages");
  }
}

// Frees the whole chain, not just the rule passed in. Each next pointer is read before its node is
// freed.
void BotFreeReplyChat(bot_replychat_t *replychat) {
  for (bot_replychat_t *next; replychat; replychat = next) {
    next = replychat->next;
    for (bot_replychatkey_t *key = replychat->keys, *nextkey; key; key = nextkey) {
      nextkey = key->next;
      BotFreeMatchPieces(key->match);
      FreeMemory(key->string);
      FreeMemory(key);
    }
    for (bot_chatmessage_t *m = replychat->firstchatmessage, *nextm; m; m = nextm) {
      nextm = m->next;
      FreeMemory(m);
    }
    FreeMemory(replychat);
  }
}

// Loads all rules or none: a failure frees everything read so far. Null is returned on failure and
// also for a file without rules, where a message is printed.
bot_replychat_t *BotLoadReplyChat(const char *filename) {
  source_t *source = BotLoadChatSource(filename);
  if (!source) return nullptr;
  bot_replychat_t *list = nullptr;
  token_t token;
  bool ok = true;
  while (ok && PC_ReadToken(source, &token)) {
    if (strcmp(token.text, "[")) {
      SourceError(source, "expected [, found %s", token.text);
      // ok is still true here; the error count read after the loop decides the outcome.
      break;
    }
    auto *rchat = static_cast<bot_replychat_t *>(GetClearedHunkMemory(sizeof(bot_replychat_t)));
    // Linked before reading, so a half-read rule is freed with the others. The list ends up in
    // reverse file order, which puts later rules first in BotReplyChat's search.
    rchat->next = list;
    list = rchat;
    ok = ReadReplyChat(source, rchat);
  }
  // Has to be read before FreeSource releases the source.
  if (source->errors) ok = false;
  FreeSource(source);
  if (!ok) {
    BotFreeReplyChat(list);
    return nullptr;
  }
  botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", filename);
  if (botDeveloper) BotCheckReplyChatIntegrety(list);
  if (!list) botimport.Print(BOTPRINT_MESSAGE, "no rchats\n");
  return list;
}

void BotResetChatAI(void) {
  for (bot_replychat_t *rchat = replychats; rchat; rchat = rchat->next) {
    // Time 0 isn't later than the current time, so all answers become usable again.
    for (bot_chatmessage_t *m = rchat->firstchatmessage; m; m = m->next) m->time = 0;
  }
}

namespace {

// Tests only the kind of key; the & and ! prefixes are left to RuleFound.
bool KeyHolds(const bot_replychatkey_t *key, const bot_chatstate_t *cs, const char *message, bot_match_t *match) {
  if (key->flags & REPLYKEY_NAME) return StringContains(message, cs->name, 0) != -1;
  if (key->flags & REPLYKEY_BOTNAMES) return StringContains(key->string, cs->name, 0) != -1;
  if (key->flags & REPLYKEY_FEMALE) return cs->gender == CHATGENDER_FEMALE;
  if (key->flags & REPLYKEY_MALE) return cs->gender == CHATGENDER_MALE;
  if (key->flags & REPLYKEY_IT) return cs->gender == CHATGENDER_NEUTER;
  // Besides the yes or no, this fills match with the template's variables, which the answer may
  // use later.
  if (key->flags & REPLYKEY_TEMPLATE) return StringsMatch(key->match, match);
  // Looks for the key as a whole word, unlike the name test above, which accepts any part of the
  // message.
  if (key->flags & REPLYKEY_STRING) return StringContainsWord(message, key->string, 0) != nullptr;
  return false;
}

// Whether the rule's keys let it answer: no "&" key false, no "!" key true, an unprefixed key
// true.
bool RuleFound(const bot_replychat_t *rchat, const bot_chatstate_t *cs, const char *message, bot_match_t *match) {
  bool found = false;
  for (const bot_replychatkey_t *key = rchat->keys; key; key = key->next) {
    const bool res = KeyHolds(key, cs, message, match);
    if (key->flags & REPLYKEY_AND) {
      if (!res) return false;
    } else if (key->flags & REPLYKEY_NOT) {
      if (res) return false;
    } else if (res) {
      // The loop goes on after a true key, since a later & or ! key can still reject the rule. An
      // empty key list gives false.
      found = true;
    }
  }
  return found;
}

}  // namespace

// Goes through all rules in one pass, keeping the highest priority that has a usable answer, then
// builds that answer in the chat state. Returns 1 when there is one and 0 for a bad handle or no
// match.
int BotReplyChat(int chatstate, const char *message, int mcontext, int vcontext, const char *var0, const char *var1,
                 const char *var2, const char *var3, const char *var4, const char *var5, const char *var6,
                 const char *var7) {
  bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
  if (!cs) return 0;
  if (!message) message = "";
  bot_match_t match, bestmatch;
  memset(&match, 0, sizeof(match));
  X_strncpyz(match.text, message, sizeof(match.text));
  // Below zero, so that a rule with priority 0 can still win.
  int bestpriority = -1;
  const bot_replychat_t *bestrchat = nullptr;
  bot_chatmessage_t *bestchatmessage = nullptr;
  const float now = AAS_Time();
  for (const bot_replychat_t *rchat = replychats; rchat; rchat = rchat->next) {
    if (!RuleFound(rchat, cs, message, &match)) continue;
    // The comparison is strict, so of two rules with the same whole-number priority the first in
    // the list stays.
    if (!(rchat->priority > static_cast<float>(bestpriority))) continue;
    int n = 0;
    for (const bot_chatmessage_t *m = rchat->firstchatmessage; m; m = m->next) {
      // A message's time is the moment from which it may be used again, not when it was last said.
      if (m->time <= now) n++;
    }
    int index = static_cast<int>(BotRandom() * static_cast<float>(n));
    bot_chatmessage_t *chosen = nullptr;
    for (bot_chatmessage_t *m = rchat->firstchatmessage; m; m = m->next) {
      if (m->time > now) continue;
      // Counts down over the usable messages only: with 3 usable and a draw of 0.5 the index is 1,
      // and the second one is taken.
      if (--index < 0) {
        chosen = m;
        break;
      }
    }
    // With all its answers recently used, a rule is passed over, which gives a rule of lower
    // priority the chance to reply.
    if (!chosen) continue;
    bestchatmessage = chosen;
    bestrchat = rchat;
    // match is overwritten while the next rules are tested, so the winner's variables need their
    // own copy.
    memcpy(&bestmatch, &match, sizeof(bestmatch));
    bestpriority = static_cast<int>(rchat->priority);
  }
  if (!bestchatmessage) return 0;
  const char *const vars[MAX_MATCHVARIABLES] = {var0, var1, var2, var3, var4, var5, var6, var7};
  // The caller's variables join those from the winning rule's template before any text is built.
  BotAppendMatchVariables(&bestmatch, vars, "BotReplyChat");
  const unsigned mc = static_cast<unsigned>(mcontext), vc = static_cast<unsigned>(vcontext);
  if (LibVarGetValue("bot_testrchat")) {
    // Test mode prints all answers of the winning rule and marks none as used; the chat state is
    // left holding the last one.
    for (const bot_chatmessage_t *m = bestrchat->firstchatmessage; m; m = m->next) {
      BotConstructChatMessage(cs, m->chatmessage, mc, &bestmatch, vc, 1);
      BotRemoveTildes(cs->chatmessage);
      botimport.Print(BOTPRINT_MESSAGE, "%s\n", cs->chatmessage);
    }
    return 1;
  }
  // Only the answer really given is blocked for a while; messages picked for rules that lost stay
  // usable.
  bestchatmessage->time = now + CHATMESSAGE_RECENT;
  BotConstructChatMessage(cs, bestchatmessage->chatmessage, mc, &bestmatch, vc, 1);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Diagnostics

namespace {

// The key line of a rule, through print (a printf-like sink).
template <typename Print>
void WriteReplyChatKeys(const bot_replychat_t *replychat, Print print) {
  print("[");
  for (const bot_replychatkey_t *key = replychat->keys; key; key = key->next) {
    if (key->flags & REPLYKEY_AND) print("&");
    else if (key->flags & REPLYKEY_NOT) print("!");
    if (key->flags & REPLYKEY_NAME) print("name");
    else if (key->flags & REPLYKEY_FEMALE) print("female");
    else if (key->flags & REPLYKEY_MALE) print("male");
    else if (key->flags & REPLYKEY_IT) print("it");
    else if (key->flags & REPLYKEY_TEMPLATE) {
      print("(");
      for (const bot_matchpiece_t *mp = key->match; mp; mp = mp->next) {
        // Where a piece has several alternative strings, only the first is printed.
        if (mp->type == MT_STRING) print("\"%s\"", mp->firststring->string);
        else print("%d", mp->variable);
        if (mp->next) print(", ");
      }
      print(")");
    } else if (key->flags & REPLYKEY_STRING) {
      print("\"%s\"", key->string);
    }
    // The last key closes the line with the priority, printed without decimals; a rule without
    // keys gets the same ending from the test after the loop.
    if (key->next) print(", ");
    else print("] = %1.0f\n", replychat->priority);
  }
  if (!replychat->keys) print("] = %1.0f\n", replychat->priority);
  // Opens the answer block but doesn't close it, so the caller has to print the closing brace if
  // it lists the answers.
  print("{\n");
}

}  // namespace

// Prints the keys of this one rule, without its answers and without following the chain.
void BotPrintReplyChatKeys(const bot_replychat_t *replychat) {
  WriteReplyChatKeys(replychat, [](const char *fmt, auto... args) {
    botimport.Print(BOTPRINT_MESSAGE, fmt, args...);
  });
}

void BotDumpReplyChat(const bot_replychat_t *replychat) {
  FILE *fp = Log_FilePointer();
  // Without an open log file the dump is skipped.
  if (!fp) return;
  fprintf(fp, "BotDumpReplyChat:\n");
  for (const bot_replychat_t *rp = replychat; rp; rp = rp->next) {
    // The same writer serves the log by taking a sink that holds the file pointer.
    WriteReplyChatKeys(rp, [fp](const char *fmt, auto... args) { fprintf(fp, fmt, args...); });
    for (const bot_chatmessage_t *m = rp->firstchatmessage; m; m = m->next) fprintf(fp, "\t\"%s\";\n", m->chatmessage);
    fprintf(fp, "}\n");
  }
}
