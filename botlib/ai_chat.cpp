// Chat states with their console message queues, the chat AI's set-up and shutdown, initial
// chats with their cache, the expansion of chat messages and their delivery.
#include <cstdio>
#include <cstring>

#include "botlib/aas_main.h"
#include "botlib/ai.h"
#include "botlib/ai_chat.h"
#include "botlib/ai_ea.h"
#include "botlib/ai_random.h"
#include "botlib/bl_libvar.h"
#include "botlib/bl_local.h"
#include "botlib/bl_log.h"
#include "botlib/bl_memory.h"
#include "core/shared.h"

// Gives each handle from 1 to 64 a chat state that queues incoming console messages and builds one
// outgoing chat text. BotSetupChatAI has to run first, because queued messages come from a pool it
// allocates. A state gets its chat through a cache shared by all states or loads one for itself
// alone. BotInitialChat then picks a message of the wanted type and expands it into the state's
// chatmessage, and BotEnterChat or BotGetChatMessage passes that text on and empties it. Shutdown
// frees the states before the cache and the pool that they point into.
bot_ichatdata_t *ichatdata[MAX_INITIALCHATS];

namespace {

// Indexed directly by handle. Entry 0 stays null, so 0 is free to mean "no state".
bot_chatstate_t *botchatstates[MAX_CLIENTS_CHAT + 1];
bot_queuedmessage_t *consolemessageheap;
// Head of the unused records. A record is either on this list or in one state's queue, and both
// lists use the same prev and next links.
bot_queuedmessage_t *freeconsolemessages;

constexpr int kMaxMessageHandle = 8192;

// ---------------------------------------------------------------------------------------------
// The console message pool

void InitConsoleMessageHeap(void) {
  FreeMemory(consolemessageheap);
  int max_messages = static_cast<int>(LibVarValue("max_messages", "1024"));
  if (max_messages < 1) max_messages = 1;  // the pool needs a record to work at all
  consolemessageheap =
      static_cast<bot_queuedmessage_t *>(GetClearedHunkMemory(static_cast<size_t>(max_messages) * sizeof(bot_queuedmessage_t)));
  // Chains the records in array order. With 3 records, 0 points to 1, 1 to 2, and 2 ends the list.
  for (int i = 0; i < max_messages; i++) {
    consolemessageheap[i].prev = i > 0 ? &consolemessageheap[i - 1] : nullptr;
    consolemessageheap[i].next = i < max_messages - 1 ? &consolemessageheap[i + 1] : nullptr;
  }
  freeconsolemessages = consolemessageheap;
}

// Takes the head of the free list, or returns null when all records are queued. The record still
// carries its old links and message, so the caller has to set both.
bot_queuedmessage_t *AllocConsoleMessage(void) {
  bot_queuedmessage_t *cm = freeconsolemessages;
  if (!cm) return nullptr;
  freeconsolemessages = cm->next;
  if (freeconsolemessages) freeconsolemessages->prev = nullptr;
  return cm;
}

void FreeConsoleMessage(bot_queuedmessage_t *cm) {
  cm->prev = nullptr;
  cm->next = freeconsolemessages;
  if (freeconsolemessages) freeconsolemessages->prev = cm;
  freeconsolemessages = cm;
}

// Works for a message at any place in the queue: where a neighbour is missing, the state's first
// or last pointer is corrected instead. Both links must be read before FreeConsoleMessage, which
// overwrites them with those of the free list.
void UnlinkConsoleMessage(bot_chatstate_t *cs, bot_queuedmessage_t *m) {
  (m->next ? m->next->prev : cs->lastmessage) = m->prev;
  (m->prev ? m->prev->next : cs->firstmessage) = m->next;
  cs->numconsolemessages--;
  FreeConsoleMessage(m);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Chat states

bot_chatstate_t *BotChatStateFromHandle(int handle) {
  // Rejects 0 too, the value BotAllocChatState returns when it finds no free entry.
  if (handle <= 0 || handle > MAX_CLIENTS_CHAT) {
    botimport.Print(BOTPRINT_FATAL, "chat state handle %d out of range\n", handle);
    return nullptr;
  }
  if (!botchatstates[handle]) {
    botimport.Print(BOTPRINT_FATAL, "invalid chat state %d\n", handle);
    return nullptr;
  }
  return botchatstates[handle];
}

// Hands out the lowest free handle, so a freed handle is soon used again. The cleared state starts
// with a neutral gender, no chat, an empty queue and an empty pending text.
int BotAllocChatState(void) {
  for (int i = 1; i <= MAX_CLIENTS_CHAT; i++) {
    if (!botchatstates[i]) {
      botchatstates[i] = static_cast<bot_chatstate_t *>(GetClearedMemory(sizeof(bot_chatstate_t)));
      return i;
    }
  }
  return 0;
}

void BotFreeChatState(int handle) {
  bot_chatstate_t *cs = BotChatStateFromHandle(handle);
  if (!cs) return;
  // Must come while the handle still resolves, since BotFreeChatFile looks the state up again.
  BotFreeChatFile(handle);
  while (cs->firstmessage) UnlinkConsoleMessage(cs, cs->firstmessage);
  FreeMemory(cs);
  botchatstates[handle] = nullptr;
}

// Appends a copy of the message at the end of the state's queue. The pool is shared by all states,
// so one long unread queue can leave none for the others; the new message is then dropped.
void BotQueueConsoleMessage(int chatstate, int type, const char *message) {
  bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
  if (!cs) return;
  bot_queuedmessage_t *m = AllocConsoleMessage();
  if (!m) {
    botimport.Print(BOTPRINT_ERROR, "empty console message heap\n");
    return;
  }
  // Handles run from 1 to 8192 and then start again at 1. They skip 0, which BotNextConsoleMessage
  // returns for an empty queue. The step comes after the pool check, so a dropped message uses up
  // no handle.
  cs->handle = cs->handle >= kMaxMessageHandle ? 1 : cs->handle + 1;
  m->message.handle = cs->handle;
  m->message.time = AAS_Time();
  m->message.type = type;
  X_strncpyz(m->message.text, message ? message : "", MAX_MESSAGE_SIZE);
  m->next = nullptr;
  m->prev = cs->lastmessage;
  (cs->lastmessage ? cs->lastmessage->next : cs->firstmessage) = m;
  cs->lastmessage = m;
  cs->numconsolemessages++;
}

void BotRemoveConsoleMessage(int chatstate, int handle) {
  bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
  if (!cs) return;
  // Searches from the oldest message and stops at the first hit. An unknown handle changes
  // nothing. Returning right after the unlink matters, because m->next then leads into the free
  // list.
  for (bot_queuedmessage_t *m = cs->firstmessage; m; m = m->next) {
    if (m->message.handle == handle) {
      UnlinkConsoleMessage(cs, m);
      return;
    }
  }
}

// Only copies the message out. Until the caller passes the returned handle to
// BotRemoveConsoleMessage, each further call gives the same message.
int BotNextConsoleMessage(int chatstate, bot_consolemessage_t *cm) {
  bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
  if (!cs || !cs->firstmessage) return 0;
  const bot_consolemessage_t &first = cs->firstmessage->message;
  cm->handle = first.handle;
  cm->time = first.time;
  cm->type = first.type;
  X_strncpyz(cm->text, first.text, sizeof(cm->text));
  return first.handle;
}

int BotNumConsoleMessages(int chatstate) {
  bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
  return cs ? cs->numconsolemessages : 0;
}

void BotSetChatGender(int chatstate, int gender) {
  bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
  if (!cs) return;
  cs->gender = (gender == CHATGENDER_FEMALE || gender == CHATGENDER_MALE) ? gender : CHATGENDER_NEUTER;
}

// The client set here is the one BotEnterChat issues its commands for, so it has to be set before
// a chat is sent.
void BotSetChatName(int chatstate, const char *name, int client) {
  bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
  if (!cs) return;
  cs->client = client;
  X_strncpyz(cs->name, name ? name : "", sizeof(cs->name));
}

// ---------------------------------------------------------------------------------------------
// Set-up and shutdown

int BotSetupChatAI(void) {
  synonyms = BotLoadSynonyms(LibVarString("synfile", "syn.c"));
  randomstrings = BotLoadRandomStrings(LibVarString("rndfile", "rnd.c"));
  matchtemplates = BotLoadMatchTemplates(LibVarString("matchfile", "match.c"));
  // A nonzero "nochat" skips the reply chats alone; the other three files are loaded regardless.
  if (!LibVarValue("nochat", "0")) replychats = BotLoadReplyChat(LibVarString("rchatfile", "rchat.c"));
  InitConsoleMessageHeap();
  return BOTRESULT_OK;
}

// The states go first: freeing one returns its queued messages to the pool and may free a chat of
// its own, so the pool must still exist. Each pointer is cleared afterwards, which leaves the
// tables ready for another set-up.
void BotShutdownChatAI(void) {
  for (int i = 1; i <= MAX_CLIENTS_CHAT; i++) {
    if (botchatstates[i]) BotFreeChatState(i);
  }
  // Iterates by reference so that the table slot itself is cleared. The chats freed here may have
  // been shared by several states, which is why the states did not free them.
  for (bot_ichatdata_t *&entry : ichatdata) {
    if (!entry) continue;
    FreeMemory(entry->chat);
    FreeMemory(entry);
    entry = nullptr;
  }
  FreeMemory(consolemessageheap);
  consolemessageheap = nullptr;
  freeconsolemessages = nullptr;
  BotFreeMatchTemplates(matchtemplates);
  matchtemplates = nullptr;
  FreeMemory(randomstrings);  // each file is one block
  randomstrings = nullptr;
  FreeMemory(synonyms);
  synonyms = nullptr;
  BotFreeReplyChat(replychats);
  replychats = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Initial chat files

namespace {

// Reads the rest of a chat block whose name is not the one asked for, counting braces.
bool SkipChat(source_t *source) {
  token_t token;
  // Depth starts at 1 because the caller has already read the opening brace. For "type "x" { ... }
  // }" it goes 1, 2, 1, 0 and stops after the brace that closes the chat.
  for (int depth = 1; depth > 0;) {
    if (!PC_ExpectAnyToken(source, &token)) return false;
    if (!strcmp(token.text, "{")) depth++;
    else if (!strcmp(token.text, "}")) depth--;
  }
  return true;
}

// The type blocks of a chat, after its "{".
bool ReadChatTypes(source_t *source, ChatBlock *block, bot_chat_t *chat) {
  token_t token;
  for (;;) {
    if (!PC_ExpectAnyToken(source, &token)) return false;
    if (!strcmp(token.text, "}")) return true;
    if (strcmp(token.text, "type")) {
      SourceError(source, "expected type found %s", token.text);
      return false;
    }
    if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token) || !PC_ExpectTokenString(source, "{")) return false;
    StripDoubleQuotes(token.text);
    // Requested in both passes, even though the counting pass gets null, so that the second pass
    // asks for just what the first one counted. The same holds for the message and its text below.
    bot_chattype_t *type = block->New<bot_chattype_t>();
    if (chat && type) {
      X_strncpyz(type->name, token.text, sizeof(type->name));
      // Linking at the front means the type read last is found first.
      type->next = chat->types;
      chat->types = type;
    }
    while (!PC_CheckTokenString(source, "}")) {
      char chatmessagestring[MAX_MESSAGE_SIZE];
      if (!BotLoadChatMessage(source, chatmessagestring)) return false;
      bot_chatmessage_t *message = block->New<bot_chatmessage_t>();
      char *text = block->Text(chatmessagestring);
      if (chat && type && message && text) {
        message->chatmessage = text;
        // Gives -40, which lies before any library time from 0 on, so a fresh message can be
        // chosen at once.
        message->time = -2 * CHATMESSAGE_RECENT;
        message->next = type->firstchatmessage;
        type->firstchatmessage = message;
        type->numchatmessages++;
      }
    }
  }
}

}  // namespace

bot_chat_t *BotLoadInitialChat(const char *chatfile, const char *chatname) {
  // BotLoadTwoPass runs this twice, first to count and then to fill. It must make the same
  // requests to the block each time, so nothing here may request more or less depending on the
  // pass.
  auto read = [&](source_t *source, ChatBlock *block, bot_chat_t **first) {
    // Taken before everything else and just once. Several blocks with the wanted name add their
    // types to this one chat.
    bot_chat_t *chat = block->New<bot_chat_t>();
    bool found = false;
    token_t token;
    while (PC_ReadToken(source, &token)) {
      if (strcmp(token.text, "chat")) {
        SourceError(source, "unknown definition %s", token.text);
        return false;
      }
      if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, &token) || !PC_ExpectTokenString(source, "{")) return false;
      StripDoubleQuotes(token.text);
      // Ignores case, unlike the cache lookup in BotLoadChatFile: names that differ only in case
      // load the same block but get separate cache entries.
      if (X_stricmp(token.text, chatname)) {
        if (!SkipChat(source)) return false;
        continue;
      }
      found = true;
      if (!ReadChatTypes(source, block, chat)) return false;
    }
    // The token loop can also end on a read error, so running out of tokens alone does not prove
    // that the file was read whole.
    if (source->errors) return false;
    // The base is null only while counting, so a missing chat is reported in the first pass,
    // before a block is allocated.
    if (!found && !block->base) {
      botimport.Print(BOTPRINT_ERROR, "couldn't find chat %s in %s\n", chatname, chatfile);
      return false;
    }
    *first = chat;
    return true;
  };
  bot_chat_t *chat;
  if (!BotLoadTwoPass(chatfile, false, read, &chat)) return nullptr;
  botimport.Print(BOTPRINT_MESSAGE, "loaded %s from %s\n", chatname, chatfile);
  if (botDeveloper) BotCheckInitialChatIntegrety(chat);
  return chat;
}

// Leaves the state without a chat and may be called when it has none. Clearing ownchat along with
// the pointer keeps a later cached chat from being freed as if it belonged to this state.
void BotFreeChatFile(int chatstate) {
  bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
  if (!cs) return;
  if (cs->ownchat) FreeMemory(cs->chat);  // a cached chat stays with the cache
  cs->chat = nullptr;
  cs->ownchat = 0;
}

int BotLoadChatFile(int chatstate, const char *chatfile, const char *chatname) {
  bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
  if (!cs) return BOTRESULT_CHAT_FAILED;
  if (!chatfile) chatfile = "";
  if (!chatname) chatname = "";
  // Drops the old chat before the new one is looked up, so after a failed load the state has no
  // chat at all.
  BotFreeChatFile(chatstate);
  // With "bot_reloadcharacters" set the cache is neither searched nor filled, and the file is read
  // anew for this state.
  const bool cached = !LibVarGetValue("bot_reloadcharacters");
  int avail = -1;
  if (cached) {
    for (int n = 0; n < MAX_INITIALCHATS; n++) {
      if (!ichatdata[n]) {
        // Remembers the first free slot but goes on searching, as a matching entry may still
        // follow.
        if (avail < 0) avail = n;
        continue;
      }
      if (strcmp(chatfile, ichatdata[n]->filename) || strcmp(chatname, ichatdata[n]->chatname)) continue;
      cs->chat = ichatdata[n]->chat;
      return BOTRESULT_OK;
    }
    // Gives up before reading the file, since a cached chat without a table entry would have no
    // owner to free it.
    if (avail < 0) {
      botimport.Print(BOTPRINT_FATAL, "ichatdata table full; couldn't load chat %s from %s\n", chatname, chatfile);
      return BOTRESULT_CHAT_FAILED;
    }
  }
  bot_chat_t *chat = BotLoadInitialChat(chatfile, chatname);
  if (!chat) {
    botimport.Print(BOTPRINT_FATAL, "couldn't load chat %s from %s\n", chatname, chatfile);
    return BOTRESULT_CHAT_FAILED;
  }
  cs->chat = chat;
  if (cached) {
    auto *entry = static_cast<bot_ichatdata_t *>(GetClearedMemory(sizeof(bot_ichatdata_t)));
    entry->chat = chat;
    X_strncpyz(entry->chatname, chatname, sizeof(entry->chatname));
    X_strncpyz(entry->filename, chatfile, sizeof(entry->filename));
    ichatdata[avail] = entry;
  } else {
    cs->ownchat = 1;  // freed with the state, whatever the variable says by then
  }
  return BOTRESULT_OK;
}

// ---------------------------------------------------------------------------------------------
// Expanding messages

namespace {

// The argument of an escape starting at *p (after its kind letter), up to the closing escape
// byte (skipped) or the end, copied into out (cut to size).
const char *EscapeArgument(const char *p, char *out, size_t size) {
  // Goes on to the closing escape even when out is full, so the caller resumes behind the whole
  // argument. With size 4, "abcdef" is stored as "abc".
  size_t n = 0;
  for (; *p && *p != ESCAPE_CHAR; p++) {
    if (n + 1 < size) out[n++] = *p;
  }
  out[n] = '\0';
  return *p ? p + 1 : p;
}

// Expands message into out (MAX_MESSAGE_SIZE bytes): 1 when a random string was put in (its
// own escapes wait for the next round), 0 when none was or the expansion failed.
int BotExpandChatMessage(char *out, const char *message, unsigned int mcontext, const bot_match_t *match,
                         unsigned int vcontext, int reply) {
  constexpr size_t kMaxLength = MAX_MESSAGE_SIZE - 1;
  size_t len = 0;
  int expansion = 0;
  const char *msg = message;
  bool failed = false;
  while (*msg && !failed) {
    if (*msg != ESCAPE_CHAR) {
      // Plain text that is too long is cut at 255 characters and kept, whereas an inserted string
      // that does not fit fails the whole expansion.
      if (len >= kMaxLength) {
        botimport.Print(BOTPRINT_ERROR, "BotConstructChat: message \"%s\" too long\n", message);
        break;
      }
      out[len++] = *msg++;
      continue;
    }
    msg++;
    const char kind = *msg;
    if (kind == ESCAPE_RANDOM) {
      char name[MAX_MESSAGE_SIZE];
      msg = EscapeArgument(msg + 1, name, sizeof(name));
      const char *ptr = RandomString(name);
      if (!ptr) {
        botimport.Print(BOTPRINT_ERROR, "BotConstructChat: unknown random string %s\n", name);
        failed = true;
      } else if (len + strlen(ptr) > kMaxLength) {
        botimport.Print(BOTPRINT_ERROR, "BotConstructChat: message \"%s\" too long\n", message);
        failed = true;
      } else {
        // Copied as it stands, without looking at escapes inside it. Returning 1 makes
        // BotConstructChatMessage run another round over the result.
        memcpy(out + len, ptr, strlen(ptr));
        len += strlen(ptr);
        expansion = 1;
      }
    } else if (kind == ESCAPE_VARIABLE) {
      char digits[MAX_MESSAGE_SIZE];
      msg = EscapeArgument(msg + 1, digits, sizeof(digits));
      int64_t num = 0;
      for (const char *d = digits; *d >= '0' && *d <= '9'; d++) {
        // Stops growing once num has 9 digits. At most it reaches 999999999, which still fits the
        // int printed below, however many digits the argument has. An argument without leading
        // digits gives variable 0.
        if (num < 100000000) num = num * 10 + (*d - '0');  // past any variable already
      }
      if (num >= MAX_MATCHVARIABLES) {
        botimport.Print(BOTPRINT_ERROR, "BotConstructChat: message %s variable %d out of range\n", message,
                        static_cast<int>(num));
        failed = true;
        continue;
      }
      const bot_matchvariable_t &v = match->variables[num];
      char temp[MAX_MESSAGE_SIZE];
      int64_t vlen = v.length;
      // Keeps the copy within the 255 text characters of the match: offset 250 with length 20
      // copies 5. A negative length becomes 0 in the next step.
      if (vlen > static_cast<int64_t>(kMaxLength) - v.offset) vlen = static_cast<int64_t>(kMaxLength) - v.offset;
      if (vlen <= 0) vlen = 0;
      memcpy(temp, match->text + v.offset, static_cast<size_t>(vlen));
      temp[vlen] = '\0';
      // Synonyms are replaced in a separate copy, so that vcontext affects the variable alone.
      // This can change the length, hence the fit is tested only afterwards.
      if (reply) BotReplaceReplySynonyms(temp, vcontext);
      else BotReplaceSynonyms(temp, vcontext);
      if (len + strlen(temp) > kMaxLength) {
        botimport.Print(BOTPRINT_ERROR, "BotConstructChat: message %s too long\n", message);
        failed = true;
      } else {
        memcpy(out + len, temp, strlen(temp));
        len += strlen(temp);
      }
    } else {
      // The escape byte goes; what follows it reads as plain text.
      botimport.Print(BOTPRINT_FATAL, "BotConstructChat: message \"%s\" invalid escape char\n", message);
    }
  }
  out[len] = '\0';
  // A failed expansion leaves in out what was built so far, terminated but without the synonym
  // pass.
  if (failed) return 0;
  BotReplaceWeightedSynonyms(out, mcontext);
  return expansion;
}

}  // namespace

// Repeats the expansion until a round puts in no random string. If a message names a list whose
// string names another list, rounds 1 and 2 insert one each and round 3 ends the loop. The message
// must not be the state's own chatmessage, which is written while the message is read.
void BotConstructChatMessage(bot_chatstate_t *chatstate, const char *message, unsigned int mcontext,
                             const bot_match_t *match, unsigned int vcontext, int reply) {
  // The first round reads the message itself, so that one too long is reported as such.
  char srcmessage[MAX_MESSAGE_SIZE];
  const char *src = message;
  int i = 0;
  for (; i < MAX_EXPANSIONS; i++) {
    if (!BotExpandChatMessage(chatstate->chatmessage, src, mcontext, match, vcontext, reply)) break;
    // Each round writes into chatmessage, so its last result has to be copied away before it can
    // serve as input.
    X_strncpyz(srcmessage, chatstate->chatmessage, sizeof(srcmessage));
    src = srcmessage;
  }
  // Reached when all 10 rounds inserted something, for example with a list whose strings name the
  // list itself. The text of the last round stays pending.
  if (i >= MAX_EXPANSIONS) {
    botimport.Print(BOTPRINT_WARNING, "too many expansions in chat message\n");
    botimport.Print(BOTPRINT_WARNING, "%s\n", chatstate->chatmessage);
  }
}

// Packs the texts one after another without separators; offset and length alone tell them apart.
// With an empty match, "ab" and "cde" give offsets 0 and 2 and lengths 2 and 3. The text already
// present must be at most 255 characters long, or the room computed below wraps around.
void BotAppendMatchVariables(bot_match_t *match, const char *const vars[MAX_MATCHVARIABLES], const char *caller) {
  constexpr size_t kMaxLength = MAX_MESSAGE_SIZE - 1;
  size_t len = strlen(match->text);
  bool cut = false;
  for (int i = 0; i < MAX_MATCHVARIABLES; i++) {
    if (!vars[i]) continue;
    const size_t room = kMaxLength - len;
    size_t vlen = strlen(vars[i]);
    if (vlen > room) {
      vlen = room;
      cut = true;
    }
    memcpy(match->text + len, vars[i], vlen);
    // The length never exceeds 255 here, so it fits the byte. Once the text is full, further
    // variables get offset 255 and length 0.
    match->variables[i].offset = static_cast<uint8_t>(len);
    match->variables[i].length = static_cast<int32_t>(vlen);
    len += vlen;
    match->text[len] = '\0';
  }
  if (cut) botimport.Print(BOTPRINT_WARNING, "%s: variables longer than %d characters cut\n", caller, static_cast<int>(kMaxLength));
}

// ---------------------------------------------------------------------------------------------
// Initial chats

namespace {

// Ignores case and returns the first hit. As types are linked last read first, the later of two
// types with the same name wins.
bot_chattype_t *FindChatType(const bot_chatstate_t *cs, const char *type) {
  if (!cs->chat || !type) return nullptr;
  for (bot_chattype_t *t = cs->chat->types; t; t = t->next) {
    if (!X_stricmp(t->name, type)) return t;
  }
  return nullptr;
}

const char *BotChooseInitialChatMessage(bot_chatstate_t *cs, const char *type) {
  bot_chattype_t *t = FindChatType(cs, type);
  if (!t) return nullptr;
  const float now = AAS_Time();
  int n = 0;
  for (const bot_chatmessage_t *m = t->firstchatmessage; m; m = m->next) {
    if (m->time <= now) n++;
  }
  if (n > 0) {
    // Picks a position among the n messages that are not withheld; the loop below counts down over
    // just those. With n = 3 and a draw of 0.5 the index is 1, so the second one is taken.
    int index = static_cast<int>(BotRandom() * static_cast<float>(n));
    for (bot_chatmessage_t *m = t->firstchatmessage; m; m = m->next) {
      if (m->time > now) continue;
      if (--index < 0) {
        // Withholds the message for 20 seconds. The mark sits in the chat itself, so states
        // sharing a cached chat also share it.
        m->time = now + CHATMESSAGE_RECENT;
        return m->chatmessage;
      }
    }
    return nullptr;
  }
  // Everything was used recently: the least recent one, its time left as it is.
  const bot_chatmessage_t *best = nullptr;
  for (const bot_chatmessage_t *m = t->firstchatmessage; m; m = m->next) {
    // The smallest time belongs to the message that becomes available soonest. Equal times keep
    // the one that stands first in the list.
    if (!best || m->time < best->time) best = m;
  }
  return best ? best->chatmessage : nullptr;
}

}  // namespace

// Fills the pending text without sending it. When the state has no chat, or none of the wanted
// type, the text already pending stays as it was.
void BotInitialChat(int chatstate, const char *type, int mcontext, const char *var0, const char *var1,
                    const char *var2, const char *var3, const char *var4, const char *var5, const char *var6,
                    const char *var7) {
  bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
  if (!cs || !cs->chat) return;
  const char *message = BotChooseInitialChatMessage(cs, type);
  if (!message) return;
  bot_match_t match;
  // A variable passed as null keeps offset 0 and length 0 from this, so it expands to nothing.
  memset(&match, 0, sizeof(match));
  const char *const vars[MAX_MATCHVARIABLES] = {var0, var1, var2, var3, var4, var5, var6, var7};
  BotAppendMatchVariables(&match, vars, "BotInitialChat");
  // The vcontext of 0 intersects no synonym list, so the variables' own words, such as names, go
  // in unchanged.
  BotConstructChatMessage(cs, message, static_cast<unsigned>(mcontext), &match, 0, 0);
}

int BotNumInitialChats(int chatstate, const char *type) {
  bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
  if (!cs) return 0;
  const bot_chattype_t *t = FindChatType(cs, type);
  if (!t) return 0;
  if (LibVarGetValue("bot_testichat")) {
    botimport.Print(BOTPRINT_MESSAGE, "%s has %d chat lines\n", type, t->numchatmessages);
    botimport.Print(BOTPRINT_MESSAGE, "-------------------\n");
  }
  return t->numchatmessages;
}

// ---------------------------------------------------------------------------------------------
// Output

int BotChatLength(int chatstate) {
  bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
  return cs ? static_cast<int>(strlen(cs->chatmessage)) : 0;
}

// Sends the pending text as the state's client and then empties it, so a second call does nothing.
// A sendto other than team or tell is sent as a plain say, and clientto matters for tell alone.
void BotEnterChat(int chatstate, int clientto, int sendto) {
  bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
  if (!cs || !cs->chatmessage[0]) return;
  BotRemoveTildes(cs->chatmessage);
  // The text may hold other players' words: nothing in it may end the command or its
  // argument early.
  char *w = cs->chatmessage;
  // Compacts the text in place, which works because w never gets ahead of r. For example, a"b
  // becomes ab.
  for (const char *r = cs->chatmessage; *r; r++) {
    if (*r != '\r' && *r != '\n' && *r != '"') *w++ = *r;
  }
  *w = '\0';
  // In this test mode the text is printed and no command is issued, but it still counts as
  // delivered and is cleared.
  if (LibVarGetValue("bot_testichat")) {
    botimport.Print(BOTPRINT_MESSAGE, "%s\n", cs->chatmessage);
  } else if (sendto == CHATKIND_TEAM) {
    EA_Command(cs->client, va("say_team %s", cs->chatmessage));
  } else if (sendto == CHATKIND_TELL) {
    EA_Command(cs->client, va("tell %d %s", clientto, cs->chatmessage));
  } else {
    EA_Command(cs->client, va("say %s", cs->chatmessage));
  }
  cs->chatmessage[0] = '\0';
}

// Hands the text to the caller instead of issuing a command. It is consumed even when size is
// below 1 and nothing is copied; otherwise it is cut to size.
void BotGetChatMessage(int chatstate, char *buf, int size) {
  bot_chatstate_t *cs = BotChatStateFromHandle(chatstate);
  if (!cs) return;
  BotRemoveTildes(cs->chatmessage);
  if (size >= 1) X_strncpyz(buf, cs->chatmessage, size);
  cs->chatmessage[0] = '\0';
}

// ---------------------------------------------------------------------------------------------
// Integrity checks and dumps

namespace {

// One name already reported as missing. The characters follow the node in the same allocation, so
// freeing the node frees both.
struct bot_stringlist_t {
  char *string;
  bot_stringlist_t *next;
};

bool BotFindStringInList(const bot_stringlist_t *list, const char *string) {
  for (; list; list = list->next) {
    if (!strcmp(list->string, string)) return true;
  }
  return false;
}

// Checks the random lists that the message itself names, not those named inside their strings. New
// names go to the front of the list, so the caller must carry on with the returned pointer.
bot_stringlist_t *BotCheckChatMessageIntegrety(const char *message, bot_stringlist_t *stringlist) {
  for (const char *msg = message; *msg;) {
    if (*msg != ESCAPE_CHAR) {
      msg++;
      continue;
    }
    msg++;
    char arg[MAX_MESSAGE_SIZE];
    if (*msg == ESCAPE_RANDOM) {
      msg = EscapeArgument(msg + 1, arg, sizeof(arg));
      if (!RandomString(arg) && !BotFindStringInList(stringlist, arg)) {
        // A missing list named foo is logged as foo = {"foo"} //MISSING RANDOM. The name is then
        // remembered, so later messages using it add no second line.
        Log_Write("%s = {\"%s\"} //MISSING RANDOM\r\n", arg, arg);
        const size_t len = strlen(arg) + 1;
        auto *s = static_cast<bot_stringlist_t *>(GetClearedMemory(sizeof(bot_stringlist_t) + len));
        s->string = reinterpret_cast<char *>(s + 1);
        memcpy(s->string, arg, len);
        s->next = stringlist;
        stringlist = s;
      }
    } else if (*msg == ESCAPE_VARIABLE) {
      msg = EscapeArgument(msg + 1, arg, sizeof(arg));
    } else {
      botimport.Print(BOTPRINT_FATAL, "BotCheckChatMessageIntegrety: message \"%s\" invalid escape char\n", message);
    }
  }
  return stringlist;
}

void BotFreeStringList(bot_stringlist_t *list) {
  for (bot_stringlist_t *next; list; list = next) {
    // Read before the node is freed, since the loop step needs it afterwards.
    next = list->next;
    FreeMemory(list);
  }
}

}  // namespace

// Carries one list through all types, so a missing name is logged once per chat however many
// messages use it. The list is needed only during the check and is freed at the end.
void BotCheckInitialChatIntegrety(const bot_chat_t *chat) {
  bot_stringlist_t *stringlist = nullptr;
  for (const bot_chattype_t *t = chat->types; t; t = t->next) {
    for (const bot_chatmessage_t *m = t->firstchatmessage; m; m = m->next) {
      stringlist = BotCheckChatMessageIntegrety(m->chatmessage, stringlist);
    }
  }
  BotFreeStringList(stringlist);
}

// Walks the whole chain of rules with one shared list, so a name missing in several rules is
// logged once.
void BotCheckReplyChatIntegrety(const bot_replychat_t *replychat) {
  bot_stringlist_t *stringlist = nullptr;
  for (const bot_replychat_t *rp = replychat; rp; rp = rp->next) {
    for (const bot_chatmessage_t *m = rp->firstchatmessage; m; m = m->next) {
      stringlist = BotCheckChatMessageIntegrety(m->chatmessage, stringlist);
    }
  }
  BotFreeStringList(stringlist);
}

// Follows the lists as linked, so types and messages appear in the reverse of their file order.
// Messages are written in stored form, with their escape bytes unexpanded.
void BotDumpInitialChat(const bot_chat_t *chat) {
  Log_Write("{");
  for (const bot_chattype_t *t = chat->types; t; t = t->next) {
    Log_Write(" type \"%s\"", t->name);
    Log_Write(" {");
    Log_Write("  numchatmessages = %d", t->numchatmessages);
    for (const bot_chatmessage_t *m = t->firstchatmessage; m; m = m->next) Log_Write("  \"%s\"", m->chatmessage);
    Log_Write(" }");
  }
  Log_Write("}");
}
