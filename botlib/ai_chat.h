// The bot chat AI: chat states with their console message queues, the shared chat files
// (synonyms, random strings, match templates, reply chats) and the initial chats each state
// loads, and the text operations they all use. Chat texts live in 256-byte buffers.
#pragma once

#include <cstdint>

#include "botlib/bl_local.h"
#include "botlib/botlib_records.h"
#include "botlib/precomp.h"

#define MAX_MESSAGE_SIZE 256   // bytes of a chat text, terminator included
#define MAX_CHATTYPE_NAME 32   // bytes of a chat type's name
#define MAX_MATCHVARIABLES 8   // match variables 0 to 7
#define MAX_CLIENTS_CHAT 64    // chat states: handles 1 to 64
#define MAX_INITIALCHATS 64    // entries of the initial chat cache
#define MAX_CHATNAME 64        // bytes of a cache entry's file and chat names
#define MAX_EXPANSIONS 10      // rounds of random string expansion per message
#define CHATMESSAGE_RECENT 20  // seconds a used message is withheld

// A chat message's escapes: ESCAPE_CHAR, a kind letter, the argument, ESCAPE_CHAR.
#define ESCAPE_CHAR 0x01
#define ESCAPE_VARIABLE 'v'  // argument: decimal variable number
#define ESCAPE_RANDOM 'r'    // argument: random list name

#define CHATGENDER_NEUTER 0
#define CHATGENDER_FEMALE 1
#define CHATGENDER_MALE 2

#define CHATKIND_ALL 0   // "say %s"
#define CHATKIND_TEAM 1  // "say_team %s"
#define CHATKIND_TELL 2  // "tell %d %s"

// Match piece kinds.
#define MT_VARIABLE 1
#define MT_STRING 2

// Reply chat key flags.
#define REPLYKEY_AND 0x1       // "&": must hold
#define REPLYKEY_NOT 0x2       // "!": must not hold
#define REPLYKEY_NAME 0x4      // the line contains the bot's name
#define REPLYKEY_STRING 0x8    // the line contains the text as a word
#define REPLYKEY_TEMPLATE 0x10 // the line matches the pieces
#define REPLYKEY_BOTNAMES 0x20 // the bot's name is among the joined names
#define REPLYKEY_FEMALE 0x40
#define REPLYKEY_MALE 0x80
#define REPLYKEY_IT 0x100

struct bot_synonym_t {
  char *string;
  float weight;
  bot_synonym_t *next;
};

// One bracketed list of interchangeable words; the first is the canonical one.
struct bot_synonymlist_t {
  uint32_t context;  // or of the enclosing context blocks' numbers
  float totalweight;
  bot_synonym_t *firstsynonym;
  bot_synonymlist_t *next;  // file order
};

struct bot_randomstring_t {
  char *string;
  bot_randomstring_t *next;
};

// One named list; strings read later stand first.
struct bot_randomlist_t {
  char *string;  // the name, case-sensitive
  int numstrings;
  bot_randomstring_t *firstrandomstring;
  bot_randomlist_t *next;  // file order
};

struct bot_matchstring_t {
  char *string;
  bot_matchstring_t *next;
};

struct bot_matchpiece_t {
  int type;                       // MT_*
  bot_matchstring_t *firststring; // MT_STRING: alternatives in file order
  int variable;                   // MT_VARIABLE: 0 to 7
  bot_matchpiece_t *next;
};

struct bot_matchtemplate_t {
  uint32_t context;
  int type;
  int subtype;
  bot_matchpiece_t *first;
  bot_matchtemplate_t *next;  // file order
};

// A message of an initial chat type or a reply chat rule.
struct bot_chatmessage_t {
  char *chatmessage;  // stored form, escapes included
  float time;         // library time before which it counts as recently used
  bot_chatmessage_t *next;
};

struct bot_chattype_t {
  char name[MAX_CHATTYPE_NAME];
  int numchatmessages;
  bot_chatmessage_t *firstchatmessage;  // last read first
  bot_chattype_t *next;                 // last read first
};

// One chat name's types; the chat and everything under it are one heap block.
struct bot_chat_t {
  bot_chattype_t *types;
};

struct bot_replychatkey_t {
  int flags;                 // REPLYKEY_*
  char *string;              // string key's text, or the bot names joined by '\'
  bot_matchpiece_t *match;   // template key's pieces
  bot_replychatkey_t *next;  // last read first
};

struct bot_replychat_t {
  bot_replychatkey_t *keys;
  float priority;
  int numchatmessages;
  bot_chatmessage_t *firstchatmessage;  // last read first
  bot_replychat_t *next;                // last read first
};

// A pooled console message: the record the module reads, with the queue's links.
struct bot_queuedmessage_t {
  bot_consolemessage_t message;
  bot_queuedmessage_t *prev, *next;
};

struct bot_chatstate_t {
  int gender;  // CHATGENDER_*
  int client;  // client whose commands carry the chat
  char name[32];
  char chatmessage[MAX_MESSAGE_SIZE];  // the pending message
  int handle;                          // console message handle issued last
  bot_queuedmessage_t *firstmessage, *lastmessage;  // oldest first
  int numconsolemessages;
  bot_chat_t *chat;
  int ownchat;  // chat was loaded for this state alone (not cached): freed with it
};

struct bot_ichatdata_t {
  bot_chat_t *chat;
  char filename[MAX_CHATNAME];
  char chatname[MAX_CHATNAME];
};

// Shared chat data, from set-up to shutdown.
extern bot_synonymlist_t *synonyms;
extern bot_randomlist_t *randomstrings;
extern bot_matchtemplate_t *matchtemplates;
extern bot_replychat_t *replychats;
extern bot_ichatdata_t *ichatdata[MAX_INITIALCHATS];

// ---------------------------------------------------------------------------------------------
// Chat states and console messages (export slots 53 to 58, 71, 72)

int BotAllocChatState(void);  // handle 1..64, 0 when all are in use
void BotFreeChatState(int handle);
void BotQueueConsoleMessage(int chatstate, int type, const char *message);
void BotRemoveConsoleMessage(int chatstate, int handle);
// The oldest message's handle (copied into *cm, which it leaves queued), 0 when none.
int BotNextConsoleMessage(int chatstate, bot_consolemessage_t *cm);
int BotNumConsoleMessages(int chatstate);
void BotSetChatGender(int chatstate, int gender);
void BotSetChatName(int chatstate, const char *name, int client);
// The state under a handle, or null after the fatal message naming what was wrong.
bot_chatstate_t *BotChatStateFromHandle(int handle);
int BotSetupChatAI(void);  // BOTRESULT_OK: a file that fails to load leaves its data empty
void BotShutdownChatAI(void);

// ---------------------------------------------------------------------------------------------
// Text operations. Texts are zero-terminated; a case-insensitive comparison folds a-z to A-Z.

// Offset of the first occurrence of str2 in str1; -1 when none or either is null.
int StringContains(const char *str1, const char *str2, int casesensitive);
// First occurrence of str2 as a word (at a word start, ending at the end or before one of
// ' ', '!', ',', '.'), or null.
const char *StringContainsWord(const char *str1, const char *str2, int casesensitive);
char *StringContainsWord(char *str1, const char *str2, int casesensitive);
// Replaces each occurrence of the word synonym (case-insensitive) by replacement, except where
// the text already holds the replacement around it. string is a buffer of size bytes: a
// replacement that would not fit there stops the replacing. 0 when it stopped so, else 1.
int StringReplaceWords(char *string, int size, const char *synonym, const char *replacement);
// Runs of white space become one blank; runs at the start and end go.
void UnifyWhiteSpaces(char *string);
// False for letters, digits and ' ( ) + , - . / : = ? [ ] _; true for every other byte.
int IsWhiteSpace(char c);
// Removes each '~' (of two in a row one stays).
void BotRemoveTildes(char *message);

// ---------------------------------------------------------------------------------------------
// Two-pass loading: the first pass of a file only counts the bytes its records and texts need,
// the second places them in one block of that size.

struct ChatBlock {
  char *base = nullptr;  // null while counting
  size_t size = 0;       // bytes counted, or the block's size
  size_t used = 0;
  bool overflowed = false;  // the second pass needed more than the first counted

  // Room for n bytes (rounded up to keep records aligned); null while counting or when full.
  void *Take(size_t n);
  template <typename T>
  T *New() { return static_cast<T *>(Take(sizeof(T))); }
  // A copy of text in the block, or null as Take.
  char *Text(const char *text);
  // Ends the counting pass: the block of the counted size, from the hunk or the heap.
  void Allocate(bool hunk);
  // Releases a heap block (a hunk block goes with the level).
  void Release(bool hunk);
};

// The source of a chat file under "botfiles", or null after "counldn't load %s\n".
source_t *BotLoadChatSource(const char *filename);

// Opens filename with BotLoadChatSource and runs read(source, &block, first) on it twice:
// counting, then filling one block of the count. True when both passes read the whole file;
// *first is null otherwise.
template <typename T, typename Read>
bool BotLoadTwoPass(const char *filename, bool hunk, Read read, T **first) {
  ChatBlock block;
  for (int pass = 0; pass < 2; pass++) {
    *first = nullptr;
    source_t *source = BotLoadChatSource(filename);
    if (source) {
      if (pass) block.Allocate(hunk);
      const bool ok = read(source, &block, first) && !block.overflowed;
      FreeSource(source);
      if (ok) continue;
    }
    block.Release(hunk);
    *first = nullptr;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Synonyms and random strings (one hunk block each)

bot_synonymlist_t *BotLoadSynonyms(const char *filename);
// The three synonym rewritings work in a MAX_MESSAGE_SIZE buffer; lists whose context does
// not intersect context are left out.
void BotReplaceSynonyms(char *string, unsigned int context);          // every synonym → first
void BotReplaceWeightedSynonyms(char *string, unsigned int context);  // → one drawn by weight
void BotReplaceReplySynonyms(char *string, unsigned int context);     // words at word starts only
bot_randomlist_t *BotLoadRandomStrings(const char *filename);
// One string of the named list drawn at random, or null.
const char *RandomString(const char *name);
// Reads one chat message (components up to ';') into chatmessagestring; 1 on success, 0 after
// a source error.
int BotLoadChatMessage(source_t *source, char chatmessagestring[MAX_MESSAGE_SIZE]);
// Log tables.
void BotDumpSynonymList(const bot_synonymlist_t *synlist);
void BotDumpRandomStringList(const bot_randomlist_t *randomlist);

// ---------------------------------------------------------------------------------------------
// Match templates (export slots 66 and 67)

bot_matchtemplate_t *BotLoadMatchTemplates(const char *matchfile);
void BotFreeMatchTemplates(bot_matchtemplate_t *mt);
// Pieces up to endtoken (consumed), or null after a source error. The source stays the
// caller's to free.
bot_matchpiece_t *BotLoadMatchPieces(source_t *source, const char *endtoken);
void BotFreeMatchPieces(bot_matchpiece_t *matchpieces);
// 1 when pieces match match->text; sets the variables it passes.
int StringsMatch(const bot_matchpiece_t *pieces, bot_match_t *match);
int BotFindMatch(const char *str, bot_match_t *match, unsigned int context);
void BotMatchVariable(bot_match_t *match, int variable, char *buf, int size);
void BotDumpMatchTemplates(const bot_matchtemplate_t *matches);

// ---------------------------------------------------------------------------------------------
// Initial chats and chat output (export slots 59, 60, 62 to 64, 70)

int BotLoadChatFile(int chatstate, const char *chatfile, const char *chatname);  // BOTRESULT_*
bot_chat_t *BotLoadInitialChat(const char *chatfile, const char *chatname);
void BotFreeChatFile(int chatstate);
void BotInitialChat(int chatstate, const char *type, int mcontext, const char *var0, const char *var1,
                    const char *var2, const char *var3, const char *var4, const char *var5, const char *var6,
                    const char *var7);
int BotNumInitialChats(int chatstate, const char *type);
int BotChatLength(int chatstate);
void BotEnterChat(int chatstate, int clientto, int sendto);
void BotGetChatMessage(int chatstate, char *buf, int size);
// Expands message into the state's pending message (random strings in up to 10 rounds).
void BotConstructChatMessage(bot_chatstate_t *chatstate, const char *message, unsigned int mcontext,
                             const bot_match_t *match, unsigned int vcontext, int reply);
// Appends the given variable texts to match->text, each variable set to its text; a null text
// leaves its variable. Texts beyond the record's 255 characters are cut with a warning.
void BotAppendMatchVariables(bot_match_t *match, const char *const vars[MAX_MATCHVARIABLES], const char *caller);
// Writes each missing random list a message names into the log.
void BotCheckInitialChatIntegrety(const bot_chat_t *chat);
void BotCheckReplyChatIntegrety(const bot_replychat_t *replychat);
void BotDumpInitialChat(const bot_chat_t *chat);

// ---------------------------------------------------------------------------------------------
// Reply chats (export slot 61)

bot_replychat_t *BotLoadReplyChat(const char *filename);
void BotFreeReplyChat(bot_replychat_t *replychat);
void BotCheckValidReplyChatKeySet(source_t *source, const bot_replychatkey_t *keys);
int BotReplyChat(int chatstate, const char *message, int mcontext, int vcontext, const char *var0, const char *var1,
                 const char *var2, const char *var3, const char *var4, const char *var5, const char *var6,
                 const char *var7);
void BotResetChatAI(void);
void BotPrintReplyChatKeys(const bot_replychat_t *replychat);
void BotDumpReplyChat(const bot_replychat_t *replychat);
