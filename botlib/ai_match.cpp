// Match templates: the template file, piece lists (also the reply chats' template keys) and
// matching a line against them into a bot_match_t.
#include <cstdio>
#include <cstring>

#include "botlib/ai_chat.h"
#include "botlib/bl_local.h"
#include "botlib/bl_log.h"
#include "botlib/bl_memory.h"
#include "core/shared.h"

// Turns a template script into linked lists of templates, pieces and alternative strings, and
// matches chat lines against them. BotLoadMatchTemplates returns the list rather than storing it,
// while BotFindMatch walks matchtemplates, so the pointer has to be set between the two. The first
// template that shares a context bit and fits the line wins. Variables are recorded as offset and
// length into match->text, so BotMatchVariable works only while that text is unchanged. Reply
// chats use the piece parser and StringsMatch on their own lists.
bot_matchtemplate_t *matchtemplates;

namespace {

// Offsets are stored in a byte, so 255 doubles as the marker. In a 256-byte text, offset 255 can
// only be the terminator, so a variable there reads as empty either way.
constexpr uint8_t kUnsetVariable = 255;

// A record from the hunk, like every template record: they live as long as the chat set-up.
template <typename T>
T *NewRecord() {
  return static_cast<T *>(GetClearedHunkMemory(sizeof(T)));
}

// Record and text share one block, with string pointing just past the record, so a single
// FreeMemory releases both.
bot_matchstring_t *NewMatchString(const char *text) {
  const size_t len = strlen(text) + 1;
  auto *ms = static_cast<bot_matchstring_t *>(GetClearedHunkMemory(sizeof(bot_matchstring_t) + len));
  ms->string = reinterpret_cast<char *>(ms + 1);
  memcpy(ms->string, text, len);
  return ms;
}

// The alternatives of a string piece: the token read and every "|" string after it.
bool ReadAlternatives(source_t *source, token_t *token, bot_matchpiece_t *piece, bool *empty) {
  bot_matchstring_t *last = nullptr;
  *empty = false;
  for (;;) {
    StripDoubleQuotes(token->text);
    bot_matchstring_t *ms = NewMatchString(token->text);
    (last ? last->next : piece->firststring) = ms;
    last = ms;
    // One empty alternative marks the whole piece as able to match nothing, whatever the others
    // hold.
    if (!token->text[0]) *empty = true;
    if (!PC_CheckTokenString(source, "|")) return true;
    if (!PC_ExpectTokenType(source, TOKEN_STRING, 0, token)) return false;
  }
}

}  // namespace

void BotFreeMatchPieces(bot_matchpiece_t *matchpieces) {
  // The next pointers are read before each free, since the record holding them is gone afterwards.
  for (bot_matchpiece_t *mp = matchpieces, *nextmp; mp; mp = nextmp) {
    nextmp = mp->next;
    for (bot_matchstring_t *ms = mp->firststring, *nextms; ms; ms = nextms) {
      nextms = ms->next;
      FreeMemory(ms);
    }
    FreeMemory(mp);
  }
}

bot_matchpiece_t *BotLoadMatchPieces(source_t *source, const char *endtoken) {
  // Errors are counted from here, so ones reported earlier on the same source don't fail this
  // list.
  const int errors = source->errors;
  bot_matchpiece_t *first = nullptr, *last = nullptr;
  // A variable is pending until a string piece that cannot be empty follows it.
  bool lastwasvariable = false;
  token_t token;
  while (PC_ReadToken(source, &token)) {
    bot_matchpiece_t *piece;
    if (token.type == TOKEN_NUMBER && (token.subtype & NUMBER_INTEGER)) {
      // StringsMatch indexes match->variables with this number unchecked, so the limit has to be
      // enforced here.
      if (token.intValue >= MAX_MATCHVARIABLES) {
        SourceError(source, "can't have more than %d match variables", MAX_MATCHVARIABLES);
        break;
      }
      // Two variables need text between them, or nothing marks where the first ends. In 0, "a"|"",
      // 1 the middle piece may match nothing, so the flag is still set at 1 and the list is
      // refused.
      if (lastwasvariable) {
        SourceError(source, "not allowed to have adjacent variables");
        break;
      }
      lastwasvariable = true;
      piece = NewRecord<bot_matchpiece_t>();
      piece->type = MT_VARIABLE;
      piece->variable = static_cast<int>(token.intValue);
      (last ? last->next : first) = piece;
      last = piece;
    } else if (token.type == TOKEN_STRING) {
      piece = NewRecord<bot_matchpiece_t>();
      piece->type = MT_STRING;
      (last ? last->next : first) = piece;
      last = piece;
      bool empty;
      // The piece is already linked, so strings read before a failure are freed with the list.
      if (!ReadAlternatives(source, &token, piece, &empty)) break;
      if (!empty) lastwasvariable = false;
    } else {
      SourceError(source, "invalid token %s", token.text);
      break;
    }
    // The end token is consumed here; a template's caller goes on directly with the bracketed
    // types.
    if (PC_CheckTokenString(source, endtoken)) return first;
    if (!PC_ExpectTokenString(source, ",")) break;
  }
  if (source->errors == errors) return first;  // the end of the source ends the list
  BotFreeMatchPieces(first);
  return nullptr;
}

void BotFreeMatchTemplates(bot_matchtemplate_t *mt) {
  for (bot_matchtemplate_t *nextmt; mt; mt = nextmt) {
    nextmt = mt->next;
    BotFreeMatchPieces(mt->first);
    FreeMemory(mt);
  }
}

namespace {

// "= ( type , subtype ) ;" after a template's pieces (the "=" already read).
bool ReadTemplateTypes(source_t *source, bot_matchtemplate_t *mt) {
  token_t token;
  if (!PC_ExpectTokenString(source, "(") || !PC_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &token)) {
    return false;
  }
  mt->type = static_cast<int>(token.intValue);
  if (!PC_ExpectTokenString(source, ",") || !PC_ExpectTokenType(source, TOKEN_NUMBER, NUMBER_INTEGER, &token)) {
    return false;
  }
  mt->subtype = static_cast<int>(token.intValue);
  return PC_ExpectTokenString(source, ")") && PC_ExpectTokenString(source, ";");
}

bool ReadMatchTemplates(source_t *source, bot_matchtemplate_t **first) {
  bot_matchtemplate_t *last = nullptr;
  token_t token;
  while (PC_ReadToken(source, &token)) {
    // Each block has the form: context { pieces = (type, subtype); ... }. The context number is
    // copied into the templates of its block.
    if (token.type != TOKEN_NUMBER || !(token.subtype & NUMBER_INTEGER)) {
      SourceError(source, "expected integer, found %s", token.text);
      return false;
    }
    const uint32_t context = token.intValue;
    if (!PC_ExpectTokenString(source, "{")) return false;
    // The end of the file inside a block ends the block.
    while (PC_ReadToken(source, &token)) {
      if (!strcmp(token.text, "}")) break;
      // The token tested for "}" is the first of the piece list, so it goes back for
      // BotLoadMatchPieces.
      PC_UnreadLastToken(source);
      bot_matchtemplate_t *mt = NewRecord<bot_matchtemplate_t>();
      mt->context = context;
      (last ? last->next : *first) = mt;
      last = mt;
      // The template is linked before its pieces are parsed, so a failure leaves it reachable for
      // the caller to free. An empty piece list gives null and counts as a failure too.
      mt->first = BotLoadMatchPieces(source, "=");
      if (!mt->first || !ReadTemplateTypes(source, mt)) return false;
    }
  }
  return !source->errors;
}

}  // namespace

bot_matchtemplate_t *BotLoadMatchTemplates(const char *matchfile) {
  source_t *source = BotLoadChatSource(matchfile);
  if (!source) return nullptr;
  bot_matchtemplate_t *first = nullptr;
  const bool ok = ReadMatchTemplates(source, &first);
  FreeSource(source);
  // Loading is all or nothing: one bad template discards those already read.
  if (!ok) {
    BotFreeMatchTemplates(first);
    return nullptr;
  }
  botimport.Print(BOTPRINT_MESSAGE, "loaded %s\n", matchfile);
  return first;
}

// Walks the pieces left to right without backtracking. With pieces 0, " is ", 1 and the text "he
// is here", variable 0 starts at 0, " is " is found at index 2 and gives it length 2, and variable
// 1 starts at 6 and takes the remaining 4 characters.
int StringsMatch(const bot_matchpiece_t *pieces, bot_match_t *match) {
  const char *start = match->text;
  const char *strptr = start;
  int lastvariable = -1;  // the variable waiting for the text after it to end it
  for (const bot_matchpiece_t *mp = pieces; mp; mp = mp->next) {
    if (mp->type == MT_VARIABLE) {
      match->variables[mp->variable].offset = static_cast<uint8_t>(strptr - start);
      lastvariable = mp->variable;
      continue;
    }
    const bot_matchstring_t *ms = mp->firststring;
    for (; ms; ms = ms->next) {
      // A waiting variable stays open for a later string to end. Alternatives listed after the
      // empty one are not tried.
      if (!ms->string[0]) break;  // an empty alternative takes nothing
      const int index = StringContains(strptr, ms->string, 0);
      if (index < 0) continue;
      // With a variable waiting, the string may lie anywhere ahead and the skipped text becomes
      // the variable. Alternatives go in list order, so an earlier one wins even if a later one
      // occurs sooner in the text.
      if (lastvariable >= 0) {
        bot_matchvariable_t &v = match->variables[lastvariable];
        v.length = static_cast<int32_t>(strptr + index - (start + v.offset));
        lastvariable = -1;
        strptr += index + strlen(ms->string);
        break;
      }
      // With no variable waiting, the string must start exactly here; one found further on doesn't
      // count.
      if (index == 0) {
        strptr += strlen(ms->string);
        break;
      }
    }
    if (!ms) return 0;
  }
  if (lastvariable >= 0) {
    bot_matchvariable_t &v = match->variables[lastvariable];
    v.length = static_cast<int32_t>(strlen(start + v.offset));
    return 1;
  }
  // Without a final variable the text must be used up: the single piece "hi" doesn't match "hi
  // all".
  return *strptr == '\0';
}

int BotFindMatch(const char *str, bot_match_t *match, unsigned int context) {
  X_strncpyz(match->text, str ? str : "", MAX_MESSAGE_SIZE);
  for (size_t i = strlen(match->text); i > 0 && match->text[i - 1] == '\n';) match->text[--i] = '\0';
  for (const bot_matchtemplate_t *mt = matchtemplates; mt; mt = mt->next) {
    if (!(mt->context & context)) continue;
    // Reset for each template tried, because a failed attempt leaves offsets behind. After a
    // result of 0 the variables may hold such leftovers.
    for (bot_matchvariable_t &v : match->variables) v.offset = kUnsetVariable;
    if (StringsMatch(mt->first, match)) {
      match->type = mt->type;
      match->subtype = mt->subtype;
      return 1;
    }
  }
  return 0;
}

void BotMatchVariable(bot_match_t *match, int variable, char *buf, int size) {
  if (size < 1) return;
  // The cast turns a negative number into a huge one, so one comparison covers both ends.
  if (static_cast<unsigned>(variable) >= MAX_MATCHVARIABLES) {
    botimport.Print(BOTPRINT_FATAL, "BotMatchVariable: variable out of range\n");
    buf[0] = '\0';
    return;
  }
  const bot_matchvariable_t &v = match->variables[variable];
  if (v.offset == kUnsetVariable) {
    buf[0] = '\0';
    return;
  }
  // The record may come from a module: its length is kept inside the 256-byte text.
  int64_t length = v.length;
  if (length < 0) length = 0;
  // With offset 250 at most 256 - 1 - 250 = 5 characters are copied, whatever length the record
  // claims.
  if (length > MAX_MESSAGE_SIZE - 1 - v.offset) length = MAX_MESSAGE_SIZE - 1 - v.offset;
  if (length > size - 1) length = size - 1;
  memcpy(buf, match->text + v.offset, static_cast<size_t>(length));
  buf[length] = '\0';
}

void BotDumpMatchTemplates(const bot_matchtemplate_t *matches) {
  FILE *fp = Log_FilePointer();
  if (!fp) return;
  for (const bot_matchtemplate_t *mt = matches; mt; mt = mt->next) {
    // Prints one template per line, such as { 0, " is ", 1 = (2, 3);}, without its context.
    fprintf(fp, "{ ");
    for (const bot_matchpiece_t *mp = mt->first; mp; mp = mp->next) {
      if (mp->type == MT_STRING) {
        for (const bot_matchstring_t *ms = mp->firststring; ms; ms = ms->next) {
          fprintf(fp, "\"%s\"%s", ms->string, ms->next ? "|" : "");
        }
      } else if (mp->type == MT_VARIABLE) {
        fprintf(fp, "%d", mp->variable);
      }
      if (mp->next) fprintf(fp, ", ");
    }
    fprintf(fp, " = (%d, %d);}\n", mt->type, mt->subtype);
  }
}
