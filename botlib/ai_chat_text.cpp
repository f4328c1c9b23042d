// Chat text: searching, word replacement and white space; the synonym and random string files;
// one chat message of any chat file with its variable and random string escapes.
#include <cstdio>
#include <cstring>

#include "botlib/ai_chat.h"
#include "botlib/ai_random.h"
#include "botlib/bl_local.h"
#include "botlib/bl_log.h"
#include "botlib/bl_memory.h"
#include "core/shared.h"

// Loads the synonym and random string files, rewrites chat text with them, and parses single chat
// messages. Each reader is written to run twice over a ChatBlock: without a base, Take only adds
// up sizes, and after Allocate the same reads hand out memory and link the records. The word
// replacers walk synonyms and rest on StringContainsWord, which decides what counts as a whole
// word; RandomString walks randomstrings. While these two lists are null, the replacers leave text
// as it is and RandomString returns null. Replacement happens in place, so a synonym pass needs a
// buffer of MAX_MESSAGE_SIZE bytes.
bot_synonymlist_t *synonyms;
bot_randomlist_t *randomstrings;

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameChar(char a, char b, int casesensitive) { return casesensitive ? a == b : Upper(a) == Upper(b); }

bool IsWordSeparator(char c) { return c == ' ' || c == '!' || c == ',' || c == '.'; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Two-pass blocks

void *ChatBlock::Take(size_t n) {
  // Rounding up to a multiple of the pointer size keeps the next piece aligned for a record: with
  // 8-byte pointers a 13-byte text takes 16. Both passes round alike, or the second would not fit
  // the size counted by the first.
  n = (n + sizeof(void *) - 1) & ~(sizeof(void *) - 1);
  // Counting pass: callers get null and must go on parsing without storing anything.
  if (!base) {
    size += n;
    return nullptr;
  }
  // used never exceeds size here, so the subtraction cannot wrap. A refused piece leaves used
  // alone and sets overflowed for the caller to see.
  if (n > size - used) {
    overflowed = true;
    return nullptr;
  }
  void *p = base + used;
  used += n;
  return p;
}

char *ChatBlock::Text(const char *text) {
  const size_t n = strlen(text) + 1;
  char *p = static_cast<char *>(Take(n));
  if (p) memcpy(p, text, n);
  return p;
}

void ChatBlock::Allocate(bool hunk) {
  // The fill is zero, so links and totals in records taken from the block start as null and 0
  // without being set by the readers.
  base = static_cast<char *>(hunk ? GetClearedHunkMemory(size) : GetClearedMemory(size));
  used = 0;
}

void ChatBlock::Release(bool hunk) {
  // Hunk memory is not freed here; either way the null base puts Take back into counting.
  if (!hunk) FreeMemory(base);
  base = nullptr;
}

source_t *BotLoadChatSource(const char *filename) {
  PC_SetBaseFolder("botfiles");
  source_t *source = LoadSourceFile(filename);
  if (!source) botimport.Print(BOTPRINT_ERROR, "counldn't load %s\n", filename);
  return source;
}

// ---------------------------------------------------------------------------------------------
// Text operations

int StringContains(const char *str1, const char *str2, int casesensitive) {
  // Returns the index of the first match, or -1 for a null argument or no match. An empty str2
  // matches at index 0.
  if (!str1 || !str2) return -1;
  const size_t len1 = strlen(str1), len2 = strlen(str2);
  if (len2 > len1) return -1;
  // Stopping at len1 - len2 keeps str1[i + j] inside the text.
  for (size_t i = 0; i + len2 <= len1; i++) {
    size_t j = 0;
    while (j < len2 && SameChar(str1[i + j], str2[j], casesensitive)) j++;
    if (j == len2) return static_cast<int>(i);
  }
  return -1;
}

const char *StringContainsWord(const char *str1, const char *str2, int casesensitive) {
  // Tries str2 at the text's start and then after separators. In "hi bots bot" the word "bot"
  // fails at "hi", fails at "bots" because 's' is no separator, and is found at offset 8.
  const size_t len1 = strlen(str1), len2 = strlen(str2);
  if (len2 > len1) return nullptr;
  const char *p = str1;
  // One candidate per word start; the count bounds the search as the word's room does.
  for (size_t candidate = 0; candidate <= len1 - len2; candidate++) {
    if (candidate) {
      // The next word starts after the first separator past this candidate's first character.
      if (!*p) return nullptr;
      p++;
      while (*p && !IsWordSeparator(*p)) p++;
      if (!*p) return nullptr;
      p++;
    }
    size_t j = 0;
    while (j < len2 && SameChar(p[j], str2[j], casesensitive)) j++;  // stops at p's end too
    // The match must also end at a separator or the end of the text, which is what rejects a
    // longer word with the same beginning.
    if (j == len2 && (!p[j] || IsWordSeparator(p[j]))) return p;
  }
  return nullptr;
}

char *StringContainsWord(char *str1, const char *str2, int casesensitive) {
  return const_cast<char *>(StringContainsWord(static_cast<const char *>(str1), str2, casesensitive));
}

// Replaces whole words in place, ignoring case; size is the capacity of the buffer with its
// terminator. Returns 0 only when a replacement would not fit, and replacements made before that
// stay.
int StringReplaceWords(char *string, int size, const char *synonym, const char *replacement) {
  const size_t synlen = strlen(synonym), replen = strlen(replacement);
  if (!synlen) return 1;  // an empty word would be found again at the same place
  char *str = StringContainsWord(string, synonym, 0);
  while (str) {
    // An occurrence inside the replacement already standing there is left alone (the
    // replacement may spell the word out: 'lol' for 'laughing out loud').
    const char *str2 = StringContainsWord(string, replacement, 0);
    while (str2) {
      // str lies inside this occurrence of the replacement. With "you" to become "you are", the
      // text "you are here" has both at offset 0, and without this test it would grow to "you are
      // are here".
      if (str2 <= str && str < str2 + replen) break;
      // An empty replacement can match at the terminator, and a search from str2 + 1 would then
      // read past the text.
      if (!*str2) {
        str2 = nullptr;
        break;
      }
      str2 = StringContainsWord(str2 + 1, replacement, 0);
    }
    if (!str2) {
      const size_t tail = strlen(str + synlen);
      // Length before the word, plus replacement, plus what follows. Turning "hi u" into "hi you"
      // gives 3 + 3 + 0 = 6, so size must be at least 7.
      const int64_t newlen = static_cast<int64_t>(str - string) + static_cast<int64_t>(replen + tail);
      if (newlen + 1 > size) return 0;  // full: the text keeps what it has
      // The tail moves first, since a longer replacement would overwrite it; the ranges can
      // overlap, hence memmove. The extra byte is the terminator.
      memmove(str + replen, str + synlen, tail + 1);
      memcpy(str, replacement, replen);
    }
    // Go on after the replacement's length, never past the end of the text.
    const size_t rest = strlen(str);
    str = StringContainsWord(str + (replen < rest ? replen : rest), synonym, 0);
  }
  return 1;
}

// Anything but letters, digits and the listed marks counts as white space, so '!' and bytes above
// 127 do too. This set differs from IsWordSeparator, where ',' and '.' end a word.
int IsWhiteSpace(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return 0;
  switch (c) {
    case '\'': case '(': case ')': case '+': case ',': case '-': case '.':
    case '/': case ':': case '=': case '?': case '[': case ']': case '_':
      return 0;
    default:
      return 1;
  }
}

// Rewrites the text in place: "  hi!! bob " becomes "hi bob".
void UnifyWhiteSpaces(char *string) {
  char *w = string;
  bool gap = false;  // white space seen since the last word character written
  for (const char *r = string; *r; r++) {
    if (IsWhiteSpace(*r)) {
      gap = w != string;  // a run at the start goes
      continue;
    }
    // The space is written only once another word character follows. The run it stands for held at
    // least one character, so w never overtakes r.
    if (gap) *w++ = ' ';
    gap = false;
    *w++ = *r;
  }
  *w = '\0';  // a run at the end goes
}

void BotRemoveTildes(char *message) {
  for (size_t i = 0; message[i]; i++) {
    if (message[i] != '~') continue;
    memmove(&message[i], &message[i + 1], strlen(&message[i + 1]) + 1);
    // When the removed tilde was the last character, the loop's i++ would step over the
    // terminator.
    if (!message[i]) break;  // the character moved here is not looked at
  }
}

// ---------------------------------------------------------------------------------------------
// Synonyms

namespace {

// One "[ (string, weight), ... ]" list after its "[".
bool ReadSynonymList(source_t *source, ChatBlock *block, uint32_t context, bot_synonymlist_t **last,
                     bot_synonymlist_t **first) {
  // Null in the counting pass, as are syn and text below; the parsing and its checks run the same
  // in both passes.
  bot_synonymlist_t *list = block->New<bot_synonymlist_t>();
  bot_synonym_t *lastsyn = nullptr;
  int count = 0;
  for (;;) {
    token_t token, number;
    if (!PC_ExpectTokenString(source, "(") || !PC_ExpectTokenType(source, TOKEN_STRING, 0, &token)) return false;
    StripDoubleQuotes(token.text);
    if (!token.text[0]) {
      SourceError(source, "empty string");
      return false;
    }
    if (!PC_ExpectTokenString(source, ",") || !PC_ExpectTokenType(source, TOKEN_NUMBER, 0, &number) ||
        !PC_ExpectTokenString(source, ")")) {
      return false;
    }
    bot_synonym_t *syn = block->New<bot_synonym_t>();
    char *text = block->Text(token.text);
    if (list && syn && text) {
      syn->string = text;
      syn->weight = number.floatValue;
      // BotReplaceWeightedSynonyms scales its draw by this total, so it must stay the sum of the
      // entries' weights.
      list->totalweight += number.floatValue;
      (lastsyn ? lastsyn->next : list->firstsynonym) = syn;
      lastsyn = syn;
    }
    // Counted apart from the stored records, so the check for two entries already works in the
    // counting pass.
    count++;
    if (PC_CheckTokenString(source, "]")) break;
    if (!PC_ExpectTokenString(source, ",")) return false;
  }
  // The first entry is what the others are replaced by, so a list of one would do nothing. The
  // replacers also follow firstsynonym without a null test.
  if (count < 2) {
    SourceError(source, "synonym must have at least two entries");
    return false;
  }
  if (list) {
    list->context = context;
    (*last ? (*last)->next : *first) = list;
    *last = list;
  }
  return true;
}

// Reads number-and-brace levels around synonym lists. Each list gets the bits of all levels open
// at that point: in 1 { 2 { [...] } } the list has context 3.
bool ReadSynonyms(source_t *source, ChatBlock *block, bot_synonymlist_t **first) {
  constexpr int kMaxContextLevels = 32;
  uint32_t contextstack[kMaxContextLevels];
  int levels = 0;
  uint32_t context = 0;
  bot_synonymlist_t *last = nullptr;
  token_t token;
  while (PC_ReadToken(source, &token)) {
    if (token.type == TOKEN_NUMBER) {
      // Checked before the push, so contextstack is never written past its last element.
      if (levels >= kMaxContextLevels) {
        SourceError(source, "more than 32 context levels");
        return false;
      }
      if (!PC_ExpectTokenString(source, "{")) return false;
      contextstack[levels++] = token.intValue;
      context |= token.intValue;
    } else if (token.type == TOKEN_PUNCTUATION) {
      if (!strcmp(token.text, "}")) {
        if (!levels) {
          SourceError(source, "too many }");
          return false;
        }
        // Takes off the bits of the level just closed: leaving the 2 in 1 { 2 { } } brings context
        // from 3 back to 1.
        context &= ~contextstack[--levels];
      } else if (!strcmp(token.text, "[")) {
        if (!ReadSynonymList(source, block, context, &last, first)) return false;
      } else {
        SourceError(source, "unexpected %s", token.text);
        return false;
      }
    }
  }
  // The token loop can also stop on a read error, so reaching this point does not yet mean the
  // whole file was read.
  if (source->errors) return false;
  if (levels) {
    SourceError(source, "missing }");
    return false;
  }
  return true;
}

}  // namespace

bot_synonymlist_t *BotLoadSynonyms(const char *filename) {
  bot_synonymlist_t *lists;
  if (BotLoadTwoPass(filename, true, ReadSynonyms, &lists)) botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", filename);
  return lists;
}

namespace {

// The first three characters of every place a word search looks at (the text's start and each
// character after a separator; letters folded to upper case), hashed into 4096 bits: a word of
// three or more characters whose first three are not among them is found nowhere in the text,
// so its search is left out. With a file of many lists most words are not in a line.
class WordFilter {
 public:
  // Keeps the pointer, not a copy: the text must outlive the filter, and Changed must follow every
  // edit, or words brought in by a replacement would be missed.
  explicit WordFilter(const char *text) : text_(text) { Changed(); }
  // False is certain; true only means the search is worth doing, since other words can share the
  // first three characters or the hash. Words shorter than three characters have no key and are
  // always searched.
  bool MayContain(const char *word) const {
    if (!word[0] || !word[1] || !word[2]) return true;
    const unsigned h = Hash(word);
    // The upper 6 bits of the hash pick one of 64 words, the lower 6 the bit in it: hash 130 is
    // word 2, bit 2.
    return (bits_[h >> 6] >> (h & 63)) & 1;
  }
  // The text changed: its runs are taken again.
  void Changed() {
    memset(bits_, 0, sizeof(bits_));
    // Ends where fewer than three characters remain, as no word of three or more can start there.
    for (const char *p = text_; p[0] && p[1] && p[2]; p++) {
      if (p != text_ && !IsWordSeparator(p[-1])) continue;
      const unsigned h = Hash(p);
      bits_[h >> 6] |= uint64_t{1} << (h & 63);
    }
  }

 private:
  static unsigned Hash(const char *p) {
    // The unsigned char step keeps bytes above 127 from spreading sign bits over the other two
    // characters. Folding case here must match the searches, which ignore case, or the filter
    // would drop real matches.
    auto u = [](char c) { return static_cast<unsigned>(static_cast<unsigned char>(Upper(c))); };
    const uint32_t key = u(p[0]) | u(p[1]) << 8 | u(p[2]) << 16;
    return (key * 0x9E3779B1u) >> 20;  // multiplicative hashing: the top 12 bits
  }
  const char *text_;
  uint64_t bits_[64];
};

// StringReplaceWords in a chat buffer, left out where the filter shows the word is absent.
void ReplaceFiltered(char *string, WordFilter *filter, const char *synonym, const char *replacement) {
  if (!filter->MayContain(synonym)) return;
  StringReplaceWords(string, MAX_MESSAGE_SIZE, synonym, replacement);
  // Done even if nothing was replaced, since the result 1 of StringReplaceWords does not tell the
  // two apart.
  filter->Changed();
}

}  // namespace

// Turns every other entry of a matching list into the list's first one. Lists run in file order on
// the same text, so a later list also sees what an earlier one put in.
void BotReplaceSynonyms(char *string, unsigned int context) {
  WordFilter filter(string);
  for (const bot_synonymlist_t *syn = synonyms; syn; syn = syn->next) {
    // One shared bit is enough. A list read outside all braces has context 0 and is never used.
    if (!(syn->context & context)) continue;
    for (const bot_synonym_t *s = syn->firstsynonym->next; s; s = s->next) {
      ReplaceFiltered(string, &filter, s->string, syn->firstsynonym->string);
    }
  }
}

// Draws one entry per matching list and turns the list's other words into it. The draw is made
// even if none of the words occur in the text.
void BotReplaceWeightedSynonyms(char *string, unsigned int context) {
  WordFilter filter(string);
  for (const bot_synonymlist_t *syn = synonyms; syn; syn = syn->next) {
    if (!(syn->context & context)) continue;
    const float w = BotRandom() * syn->totalweight;
    // Skips lists whose weights add up to 0, which have nothing to choose by.
    if (w == 0.0f) continue;
    const bot_synonym_t *chosen = nullptr;
    float sum = 0;
    for (const bot_synonym_t *s = syn->firstsynonym; s; s = s->next) {
      // Running sum of weights: with weights 1 and 3 a draw of 0.5 gives w = 2, which is not below
      // 1 but is below 4, so the second entry is chosen.
      sum += s->weight;
      if (w < sum) {
        chosen = s;
        break;
      }
    }
    // Happens when w is not below the full sum, as with a draw of exactly 1; the list is then left
    // out.
    if (!chosen) continue;
    for (const bot_synonym_t *s = syn->firstsynonym; s; s = s->next) {
      if (s != chosen) ReplaceFiltered(string, &filter, s->string, chosen->string);
    }
  }
}

// Goes through the text word by word and makes at most one replacement at each word, from the
// first list entry that fits there.
void BotReplaceReplySynonyms(char *string, unsigned int context) {
  // 0 is not blank, so both skipping loops stop at the terminator.
  auto blank = [](char c) { return c >= 1 && c <= ' '; };
  char *str1 = string;
  for (;;) {
    while (blank(*str1)) str1++;
    if (!*str1) return;
    bool replaced = false;
    for (const bot_synonymlist_t *syn = synonyms; syn && !replaced; syn = syn->next) {
      if (!(syn->context & context)) continue;
      const char *replacement = syn->firstsynonym->string;
      for (const bot_synonym_t *s = syn->firstsynonym->next; s; s = s->next) {
        // The search returns the first occurrence in the rest of the text; only one that starts
        // right at this word counts.
        if (StringContainsWord(str1, s->string, 0) != str1) continue;
        if (StringContainsWord(str1, replacement, 0) == str1) continue;  // already says it
        const size_t synlen = strlen(s->string), replen = strlen(replacement);
        const size_t tail = strlen(str1 + synlen);
        if (static_cast<size_t>(str1 - string) + replen + tail + 1 > MAX_MESSAGE_SIZE) return;  // full
        memmove(str1 + replen, str1 + synlen, tail + 1);
        memcpy(str1, replacement, replen);
        // Ends the list walk too. Only the first word put in is then skipped: after "lol" becomes
        // "laughing out loud", "out" is looked up next.
        replaced = true;
        break;
      }
    }
    while (*str1 && !blank(*str1)) str1++;
  }
}

// Writes the lists to the log in a form close to the file's, with weights rounded to two decimals;
// does nothing without an open log.
void BotDumpSynonymList(const bot_synonymlist_t *synlist) {
  FILE *fp = Log_FilePointer();
  if (!fp) return;
  for (const bot_synonymlist_t *syn = synlist; syn; syn = syn->next) {
    fprintf(fp, "%ld : [", static_cast<long>(syn->context));
    for (const bot_synonym_t *s = syn->firstsynonym; s; s = s->next) {
      fprintf(fp, "(\"%s\", %1.2f)", s->string, s->weight);
      if (s->next) fprintf(fp, ", ");
    }
    fprintf(fp, "]\n");
  }
}

// ---------------------------------------------------------------------------------------------
// Chat messages

int BotLoadChatMessage(source_t *source, char chatmessagestring[MAX_MESSAGE_SIZE]) {
  // Joins comma-separated parts up to ";" into one string. Strings go in as text, integers as
  // variable escapes and names as random string escapes. Returns 0 on an error, when the buffer
  // may hold only the first parts.
  chatmessagestring[0] = '\0';
  size_t len = 0;
  for (;;) {
    token_t token;
    if (!PC_ExpectAnyToken(source, &token)) return 0;
    // An escape adds three characters around the token, and the terminator one more.
    char piece[MAX_TOKEN + 8];
    if (token.type == TOKEN_STRING) {
      StripDoubleQuotes(token.text);
      snprintf(piece, sizeof(piece), "%s", token.text);
    } else if (token.type == TOKEN_NUMBER && (token.subtype & NUMBER_INTEGER)) {
      snprintf(piece, sizeof(piece), "%c%c%u%c", ESCAPE_CHAR, ESCAPE_VARIABLE, token.intValue, ESCAPE_CHAR);
    } else if (token.type == TOKEN_NAME) {
      snprintf(piece, sizeof(piece), "%c%c%s%c", ESCAPE_CHAR, ESCAPE_RANDOM, token.text, ESCAPE_CHAR);
    } else {
      SourceError(source, "unknown message component %s", token.text);
      return 0;
    }
    const size_t plen = strlen(piece);
    // An escape also needs the 7 bytes of its longest usual form left.
    const bool escape = token.type != TOKEN_STRING;
    // Even a short escape such as the 4-byte one for variable 3 is refused with fewer than 7 bytes
    // left.
    if ((escape && len + 7 > MAX_MESSAGE_SIZE) || len + plen + 1 > MAX_MESSAGE_SIZE) {
      SourceError(source, "chat message too long");
      return 0;
    }
    // The terminator is copied as well but not counted in len, so the next part overwrites it.
    memcpy(chatmessagestring + len, piece, plen + 1);
    len += plen;
    if (PC_CheckTokenString(source, ";")) break;
    if (!PC_ExpectTokenString(source, ",")) return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Random strings

namespace {

// Reads blocks of the form name = { message; message; }. BotLoadChatMessage takes each message
// with its ";", so the inner loop only has to look for "}".
bool ReadRandomStrings(source_t *source, ChatBlock *block, bot_randomlist_t **first) {
  bot_randomlist_t *last = nullptr;
  token_t token;
  while (PC_ReadToken(source, &token)) {
    if (token.type != TOKEN_NAME) {
      SourceError(source, "unknown random %s", token.text);
      return false;
    }
    if (!PC_ExpectTokenString(source, "=") || !PC_ExpectTokenString(source, "{")) return false;
    bot_randomlist_t *list = block->New<bot_randomlist_t>();
    char *name = block->Text(token.text);
    if (list && name) {
      list->string = name;
      (last ? last->next : *first) = list;
      last = list;
    }
    while (!PC_CheckTokenString(source, "}")) {
      char chatmessagestring[MAX_MESSAGE_SIZE];
      if (!BotLoadChatMessage(source, chatmessagestring)) return false;
      bot_randomstring_t *rs = block->New<bot_randomstring_t>();
      char *text = block->Text(chatmessagestring);
      if (list && rs && text) {
        rs->string = text;
        rs->next = list->firstrandomstring;  // a string read later stands first
        list->firstrandomstring = rs;
        // RandomString scales its draw by this count, so it must match the length of the chain.
        list->numstrings++;
      }
    }
  }
  return !source->errors;
}

}  // namespace

bot_randomlist_t *BotLoadRandomStrings(const char *filename) {
  bot_randomlist_t *lists;
  if (BotLoadTwoPass(filename, true, ReadRandomStrings, &lists)) {
    botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", filename);
  }
  return lists;
}

// Returns a string from the loaded list itself, not a copy, or null if no list of that name yields
// one.
const char *RandomString(const char *name) {
  for (const bot_randomlist_t *random = randomstrings; random; random = random->next) {
    if (strcmp(random->string, name)) continue;
    // With three strings a draw of 0.1 gives i = 0 and takes the first in the chain, which is the
    // last in the file. An empty list, or a draw of exactly 1, runs off the chain and the search
    // goes on to the next list.
    int i = static_cast<int>(BotRandom() * static_cast<float>(random->numstrings));
    for (const bot_randomstring_t *rs = random->firstrandomstring; rs; rs = rs->next) {
      if (--i < 0) return rs->string;
    }
  }
  return nullptr;
}

void BotDumpRandomStringList(const bot_randomlist_t *randomlist) {
  FILE *fp = Log_FilePointer();
  if (!fp) return;
  for (const bot_randomlist_t *random = randomlist; random; random = random->next) {
    fprintf(fp, "%s = {", random->string);
    for (const bot_randomstring_t *rs = random->firstrandomstring; rs; rs = rs->next) {
      fprintf(fp, "\"%s\"%s", rs->string, rs->next ? ", " : "");
    }
    fprintf(fp, "}\n");
  }
}
