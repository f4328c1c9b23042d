// The script lexer. Tokens are read in place from the script's own copy of the text; the only
// allocations are the script itself and its punctuation chains.
#include "botlib/script.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "botlib/script_import.h"
#include "core/shared.h"

// Cuts a script's text into tokens, keeping the reading position, line count and last token in
// script_t between calls. Loading builds the script and its punctuation chains. PS_ReadToken then
// returns a pending saved token if there is one, or else skips white space and picks a reader by
// the first byte. The Expect, Check and Skip functions and the signed number readers are layers
// over it. A successful read from the text also refreshes savedToken, the single slot that the
// unread functions hand back.
char basefolder[MAX_XPATH];

// ORDER: the P_* codes of script.h.
scriptPunct_t default_punctuations[] = {
    {">>=", P_RSHIFT_ASSIGN, nullptr}, {"<<=", P_LSHIFT_ASSIGN, nullptr}, {"...", P_PARMS, nullptr},
    {"##", P_PRECOMPMERGE, nullptr},   {"&&", P_LOGIC_AND, nullptr},      {"||", P_LOGIC_OR, nullptr},
    {">=", P_LOGIC_GEQ, nullptr},      {"<=", P_LOGIC_LEQ, nullptr},      {"==", P_LOGIC_EQ, nullptr},
    {"!=", P_LOGIC_UNEQ, nullptr},     {"*=", P_MUL_ASSIGN, nullptr},     {"/=", P_DIV_ASSIGN, nullptr},
    {"%=", P_MOD_ASSIGN, nullptr},     {"+=", P_ADD_ASSIGN, nullptr},     {"-=", P_SUB_ASSIGN, nullptr},
    {"++", P_INC, nullptr},            {"--", P_DEC, nullptr},            {"&=", P_BIN_AND_ASSIGN, nullptr},
    {"|=", P_BIN_OR_ASSIGN, nullptr},  {"^=", P_BIN_XOR_ASSIGN, nullptr}, {">>", P_RSHIFT, nullptr},
    {"<<", P_LSHIFT, nullptr},         {"->", P_POINTERREF, nullptr},     {"::", P_CPP1, nullptr},
    {".*", P_CPP2, nullptr},           {"*", P_MUL, nullptr},             {"/", P_DIV, nullptr},
    {"%", P_MOD, nullptr},             {"+", P_ADD, nullptr},             {"-", P_SUB, nullptr},
    {"=", P_ASSIGN, nullptr},          {"&", P_BIN_AND, nullptr},         {"|", P_BIN_OR, nullptr},
    {"^", P_BIN_XOR, nullptr},         {"~", P_BIN_NOT, nullptr},         {"!", P_LOGIC_NOT, nullptr},
    {">", P_LOGIC_GREATER, nullptr},   {"<", P_LOGIC_LESS, nullptr},      {".", P_REF, nullptr},
    {",", P_COMMA, nullptr},           {";", P_SEMICOLON, nullptr},       {":", P_COLON, nullptr},
    {"?", P_QUESTIONMARK, nullptr},    {"(", P_PARENTHESESOPEN, nullptr}, {")", P_PARENTHESESCLOSE, nullptr},
    {"{", P_BRACEOPEN, nullptr},       {"}", P_BRACECLOSE, nullptr},      {"[", P_SQBRACKETOPEN, nullptr},
    {"]", P_SQBRACKETCLOSE, nullptr},  {"\\", P_BACKSLASH, nullptr},      {"#", P_PRECOMP, nullptr},
    {"$", P_DOLLAR, nullptr},          {nullptr, 0, nullptr},
};
static_assert(sizeof(default_punctuations) / sizeof(default_punctuations[0]) == 53,
              "52 punctuations and the end entry");

// ---------------------------------------------------------------------------------------------
// Messages

static void ScriptMessage(script_t *script, int level, const char *fmt, va_list ap) {
  // The message body is cut at 1023 bytes. The line printed is where reading stands now, which can
  // be later than the line the token began on.
  char text[1024];
  vsnprintf(text, sizeof(text), fmt, ap);
  botimport.Print(level, "file %s, line %d: %s\n", script->fileName, script->line, text);
}

void ScriptError(script_t *script, const char *fmt, ...) {
  // The flag silences the message and nothing else: the function that failed still returns 0 to
  // its caller.
  if (script->flags & SCRIPT_NOERRORS) return;
  va_list ap;
  va_start(ap, fmt);
  ScriptMessage(script, BOTPRINT_ERROR, fmt, ap);
  va_end(ap);
}

void ScriptWarning(script_t *script, const char *fmt, ...) {
  if (script->flags & SCRIPT_NOWARNINGS) return;
  va_list ap;
  va_start(ap, fmt);
  ScriptMessage(script, BOTPRINT_WARNING, fmt, ap);
  va_end(ap);
}

// ---------------------------------------------------------------------------------------------
// Token helpers

void PS_CopyToken(token_t *dest, const token_t *src) {
  // memcpy must not be given overlapping blocks, so copying a token onto itself is left out.
  if (dest == src) return;
  size_t len = strnlen(src->text, MAX_TOKEN - 1);
  // Everything before text is copied as it is, including next and the white space pointers, so the
  // copy still points into the same list and the same script text.
  memcpy(dest, src, offsetof(token_t, text));
  memcpy(dest->text, src->text, len);
  dest->text[len] = '\0';
}

const char *PS_TokenTypeName(int type) {
  static const char *const names[] = {"", "string", "literal", "number", "name", "punctuation"};
  // The array index is the TOKEN_* value itself. A primitive token has type 0 and gets the empty
  // string.
  return type >= 1 && type <= 5 ? names[type] : "";
}

void PS_NumberFlagsText(int subtype, char *out, int size) {
  // If several base flags are set, the last test that matches wins. NUMBER_DECIMAL | NUMBER_FLOAT
  // gives "decimal float", and NUMBER_INTEGER alone gives " integer" with its leading space.
  const char *base = "";
  if (subtype & NUMBER_DECIMAL) base = "decimal";
  if (subtype & NUMBER_HEX) base = "hex";
  if (subtype & NUMBER_OCTAL) base = "octal";
  if (subtype & NUMBER_BINARY) base = "binary";
  snprintf(out, size, "%s%s%s%s%s", base, (subtype & NUMBER_LONG) ? " long" : "",
           (subtype & NUMBER_UNSIGNED) ? " unsigned" : "", (subtype & NUMBER_FLOAT) ? " float" : "",
           (subtype & NUMBER_INTEGER) ? " integer" : "");
}

uint32_t PS_FloatToUnsigned(float f) {
  if (!(f > 0.0f)) return 0;  // also NaN
  // The limit is 2^32, which a float holds exactly. 4294967295 has no float of its own, so the
  // test is for "at or above 2^32".
  if (f >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(f);
}

// Clears what a read sets; the text needs only its terminator.
static void ClearToken(token_t *token) {
  // Stops at text, so a read does not pay for clearing 1024 bytes. Old bytes stay behind the
  // terminator.
  memset(token, 0, offsetof(token_t, text));
  token->text[0] = '\0';
}

// ---------------------------------------------------------------------------------------------
// Punctuation chains

void PS_CreatePunctuationTable(script_t *script, scriptPunct_t *punctuations) {
  // The 256 heads are allocated once per script and reused when the table changes. FreeScript
  // releases them.
  if (!script->punctChains) {
    script->punctChains = static_cast<scriptPunct_t **>(GetMemory(256 * sizeof(scriptPunct_t *)));
  }
  // Heads from an earlier table must go first, or the insertion below would link new entries into
  // old chains.
  memset(script->punctChains, 0, 256 * sizeof(scriptPunct_t *));
  for (int i = 0; punctuations[i].text; i++) {
    // The links are stored in the table's own entries, so the table must be writable and must
    // outlive the scripts that use it. Scripts on the same table share these links, and building
    // it again gives the same chains.
    scriptPunct_t *p = &punctuations[i];
    size_t len = strlen(p->text);
    if (!len) continue;
    // In front of the first strictly shorter entry, else at the end.
    scriptPunct_t **link = &script->punctChains[static_cast<unsigned char>(p->text[0])];
    while (*link && strlen((*link)->text) >= len) link = &(*link)->chainNext;
    // Entries of equal length keep their table order. For '>' the chain becomes ">>=", ">=", ">>",
    // ">", which lets ReadPunctuation take the first full match as the longest one.
    p->chainNext = *link;
    *link = p;
  }
}

void SetScriptPunctuations(script_t *script, scriptPunct_t *p) {
  if (!p) p = default_punctuations;
  PS_CreatePunctuationTable(script, p);
  // The table is kept beside the chains because PunctuationFromNum searches it by code to name a
  // punctuation in messages.
  script->punctuations = p;
}

const char *PunctuationFromNum(script_t *script, int num) {
  for (int i = 0; script->punctuations[i].text; i++) {
    if (script->punctuations[i].code == num) return script->punctuations[i].text;
  }
  return "unknown punctuation";
}

// ---------------------------------------------------------------------------------------------
// White space

// Skips white space and comments; 0 at the end of the text.
static int ReadWhiteSpace(script_t *script) {
  for (;;) {
    unsigned char c;
    // Every byte up to the space counts as white space. The cast matters where char is signed:
    // bytes from 0x80 up would be negative and get skipped too.
    while ((c = static_cast<unsigned char>(*script->position)) <= ' ') {
      if (!c) return 0;
      if (c == '\n') script->line++;
      script->position++;
    }
    // A '/' that opens no comment is left in place for the token readers.
    if (c != '/') return 1;
    if (script->position[1] == '/') {
      script->position += 2;
      while (*script->position && *script->position != '\n') script->position++;
      // The position stays on the terminator, so another read at the end of the text returns 0
      // again.
      if (!*script->position) return 0;
      script->line++;
      script->position++;
      continue;
    }
    if (script->position[1] == '*') {
      script->position += 2;
      for (;;) {
        char d = *script->position;
        if (!d) return 0;  // an unclosed comment ends the text
        if (d == '\n') script->line++;
        if (d == '*' && script->position[1] == '/') break;
        script->position++;
      }
      script->position += 2;
      continue;
    }
    return 1;
  }
}

// ---------------------------------------------------------------------------------------------
// Strings

static bool IsHexDigit(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// c must have passed IsHexDigit, because any other byte falls through to the last line and gives a
// meaningless value.
static int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Reads the escape sequence at position (just after the backslash). Gives the byte, or -1 for
// an unknown escape (reported; nothing stored, the byte after the backslash is read again).
static int ReadEscapeCharacter(script_t *script) {
  unsigned val = 0;
  char c = *script->position;
  switch (c) {
    case '\\': val = '\\'; break;
    case 'n': val = '\n'; break;
    case 'r': val = '\r'; break;
    case 't': val = '\t'; break;
    case 'v': val = '\v'; break;
    case 'b': val = '\b'; break;
    case 'f': val = '\f'; break;
    case 'a': val = '\a'; break;
    case '\'': val = '\''; break;
    case '"': val = '"'; break;
    case '?': val = '?'; break;
    case 'x':
      // The number of hex digits is not limited: \x41B is one value, 0x41B, and ends as 255. With
      // no digit after the x the value is 0.
      script->position++;
      while (IsHexDigit(*script->position)) {
        // Saturates: any value above 255 ends as 255 with the warning below.
        val = val > 0xFFFFu ? val : val * 16 + HexValue(*script->position);
        script->position++;
      }
      if (val > 0xFF) {
        ScriptWarning(script, "too large value in escape character");
        val = 0xFF;
      }
      return static_cast<int>(val);
    default:
      if (c >= '0' && c <= '9') {
        // Digits after a backslash are decimal, unlike the octal escapes of C: \65 gives byte 65,
        // the letter A.
        while (*script->position >= '0' && *script->position <= '9') {
          val = val > 0xFFFFu ? val : val * 10 + (*script->position - '0');
          script->position++;
        }
        if (val > 0xFF) {
          ScriptWarning(script, "too large value in escape character");
          val = 0xFF;
        }
        return static_cast<int>(val);
      }
      ScriptError(script, "unknown escape char");
      return -1;
  }
  // Steps over the letter of a one-byte escape. The numeric forms have already moved past their
  // digits and returned above.
  script->position++;
  return static_cast<int>(val);
}

// A string (quote '"', TOKEN_STRING) or a literal read as a string (quote '\'', TOKEN_LITERAL).
// Adjacent strings are joined in this loop, within the one token's limit.
static int ReadString(script_t *script, token_t *token, char quote) {
  int len = 0;
  token->type = quote == '"' ? TOKEN_STRING : TOKEN_LITERAL;
  token->text[len++] = *script->position++;
  for (;;) {
    // Tested before every byte, so the loop ends with len at most 1021. The closing quote then
    // lands at index 1021 and the terminator at 1022, inside the buffer.
    if (len >= MAX_TOKEN - 2) {
      ScriptError(script, "string longer than MAX_TOKEN = %d", MAX_TOKEN);
      return 0;
    }
    char c = *script->position;
    // Escapes are handled before the quote test, so an escaped quote does not end the string.
    if (c == '\\' && !(script->flags & SCRIPT_NOESCAPES)) {
      script->position++;
      int b = ReadEscapeCharacter(script);
      // For an unknown escape only the backslash is lost: \q leaves a plain q, taken by the next
      // round of the loop.
      if (b >= 0) token->text[len++] = static_cast<char>(b);
      continue;
    }
    if (c == quote) {
      script->position++;
      if (script->flags & SCRIPT_NOSTRINGCONCAT) break;
      // Joining needs a look past the white space. If no string with the same quote follows,
      // position and line both go back, or the breaks crossed here would be missing from the next
      // token's linesCrossed.
      char *pos = script->position;
      int line = script->line;
      if (ReadWhiteSpace(script) && *script->position == quote) {
        // Skips the opening quote of the next piece, so "ab" "cd" becomes "abcd" with one pair of
        // quotes and subtype 6.
        script->position++;
        continue;
      }
      script->position = pos;
      script->line = line;
      break;
    }
    if (!c) {
      token->text[len] = '\0';
      ScriptError(script, "missing trailing quote");
      return 0;
    }
    // A line break must be written as an escape. Adjacent strings may still stand on separate
    // lines, since those breaks lie outside the quotes.
    if (c == '\n') {
      token->text[len] = '\0';
      ScriptError(script, "newline inside string %s", token->text);
      return 0;
    }
    token->text[len++] = c;
    script->position++;
  }
  token->text[len++] = quote;
  token->text[len] = '\0';
  token->subtype = len;
  return len;
}

// ---------------------------------------------------------------------------------------------
// Names, numbers, punctuation, primitives

static bool IsNameChar(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

static int ReadName(script_t *script, token_t *token) {
  int len = 0;
  token->type = TOKEN_NAME;
  // The first byte is taken untested because PS_ReadToken has already seen a letter or an
  // underscore. Digits are allowed from the second byte on.
  do {
    if (len >= MAX_TOKEN - 1) {
      ScriptError(script, "name longer than MAX_TOKEN = %d", MAX_TOKEN);
      return 0;
    }
    token->text[len++] = *script->position++;
  } while (IsNameChar(*script->position));
  token->text[len] = '\0';
  token->subtype = len;
  return len;
}

static void NumberValue(const char *string, int subtype, uint32_t *intValue, float *floatValue) {
  uint32_t iv = 0;
  float fv = 0.0f;
  // Floats come first because a number with a dot carries a base flag as well: "0.5" is octal and
  // float. "1.25" is summed as 1 + 2/10 + 5/100, and its integer value is 1.
  if (subtype & NUMBER_FLOAT) {
    while (*string && *string != '.') fv = fv * 10.0f + static_cast<float>(*string++ - '0');
    if (*string == '.') {
      string++;
      float dv = 10.0f;
      while (*string && *string != '.') {
        fv += static_cast<float>(*string++ - '0') / dv;
        dv *= 10.0f;
      }
      if (*string == '.') {  // a second dot: the integer value stays 0
        *intValue = 0;
        *floatValue = fv;
        return;
      }
    }
    *intValue = PS_FloatToUnsigned(fv);
    *floatValue = fv;
    return;
  }
  // Unsigned accumulation wraps on overflow.
  if (subtype & NUMBER_DECIMAL) {
    while (*string) iv = iv * 10u + static_cast<uint32_t>(*string++ - '0');
  } else if (subtype & NUMBER_HEX) {
    // Skips the "0x" prefix, which ReadNumber keeps in the text. 0x1F gives 1 * 16 + 15 = 31.
    string += 2;
    while (*string) iv = (iv << 4) + static_cast<uint32_t>(HexValue(*string++));
  } else if (subtype & NUMBER_OCTAL) {
    // Skips the leading zero, so "017" gives 1 * 8 + 7 = 15, and "0" alone leaves no digits and
    // gives 0.
    string += 1;
    while (*string) iv = (iv << 3) + static_cast<uint32_t>(*string++ - '0');
  } else if (subtype & NUMBER_BINARY) {
    string += 2;
    while (*string) iv = (iv << 1) + static_cast<uint32_t>(*string++ - '0');
  }
  *intValue = iv;
  *floatValue = static_cast<float>(iv);
}

static int ReadNumber(script_t *script, token_t *token) {
  int len = 0;
  token->type = TOKEN_NUMBER;
  char c = script->position[0], c2 = script->position[1];
  if (c == '0' && (c2 == 'x' || c2 == 'X')) {
    token->text[len++] = *script->position++;
    token->text[len++] = *script->position++;
    while (IsHexDigit(*script->position)) {
      if (len >= MAX_TOKEN - 1) {
        ScriptError(script, "hexadecimal number longer than MAX_TOKEN = %d", MAX_TOKEN);
        return 0;
      }
      token->text[len++] = *script->position++;
    }
    token->subtype = NUMBER_HEX;
  } else if (c == '0' && (c2 == 'b' || c2 == 'B')) {
    token->text[len++] = *script->position++;
    token->text[len++] = *script->position++;
    while (*script->position == '0' || *script->position == '1') {
      if (len >= MAX_TOKEN - 1) {
        ScriptError(script, "binary number longer than MAX_TOKEN = %d", MAX_TOKEN);
        return 0;
      }
      token->text[len++] = *script->position++;
    }
    token->subtype = NUMBER_BINARY;
  } else {
    // A leading zero means octal until an 8 or 9 turns up: "017" is octal, but "019" is read as
    // decimal 19.
    bool octal = c == '0';
    bool dot = false;
    while ((*script->position >= '0' && *script->position <= '9') || *script->position == '.') {
      if (len >= MAX_TOKEN - 2) {
        ScriptError(script, "number longer than MAX_TOKEN = %d", MAX_TOKEN);
        return 0;
      }
      char d = *script->position;
      if (d == '8' || d == '9') octal = false;
      if (d == '.') dot = true;
      token->text[len++] = *script->position++;
    }
    token->subtype = (octal ? NUMBER_OCTAL : NUMBER_DECIMAL) | (dot ? NUMBER_FLOAT : 0);
  }
  token->text[len] = '\0';
  // Takes at most one L and one U, in either order, and no U on a float. The suffix sets flags but
  // is not stored in text, which NumberValue needs free of letters other than digits and prefix.
  for (int i = 0; i < 2; i++) {
    char s = *script->position;
    if ((s == 'l' || s == 'L') && !(token->subtype & NUMBER_LONG)) {
      token->subtype |= NUMBER_LONG;
    } else if ((s == 'u' || s == 'U') && !(token->subtype & (NUMBER_UNSIGNED | NUMBER_FLOAT))) {
      token->subtype |= NUMBER_UNSIGNED;
    } else {
      break;
    }
    script->position++;
  }
  NumberValue(token->text, token->subtype, &token->intValue, &token->floatValue);
  // Lets PS_ExpectTokenType ask for a whole number in any base by passing NUMBER_INTEGER.
  if (!(token->subtype & NUMBER_FLOAT)) token->subtype |= NUMBER_INTEGER;
  return len;
}

static int ReadPunctuation(script_t *script, token_t *token) {
  const char *pos = script->position;
  if (script->punctChains) {
    // The text is terminated at its end, so a compare never runs past it.
    for (scriptPunct_t *p = script->punctChains[static_cast<unsigned char>(*pos)]; p; p = p->chainNext) {
      // The chain was picked by the first byte, so comparing starts at the second. For ">=5" the
      // entry ">>=" fails there and ">=" matches with length 2.
      int len = 1;
      while (p->text[len] && p->text[len] == pos[len]) len++;
      if (p->text[len]) continue;
      memcpy(token->text, p->text, static_cast<size_t>(len) + 1);
      script->position += len;
      token->type = TOKEN_PUNCTUATION;
      token->subtype = p->code;
      return len;
    }
  }
  // Without a match the position stays on the byte that could not be read, and PS_ReadToken
  // reports it.
  return 0;
}

static int ReadPrimitive(script_t *script, token_t *token) {
  int len = 0;
  // A read that starts at a ';' gives that ';' alone, so the reader always moves on.
  if (*script->position == ';') {
    token->text[len++] = *script->position++;
  } else {
    // The cast keeps bytes from 0x80 up inside the token. A ';' ends it and is left for the next
    // read.
    while (static_cast<unsigned char>(*script->position) > ' ' && *script->position != ';') {
      if (len >= MAX_TOKEN - 1) {
        ScriptError(script, "primitive token longer than MAX_TOKEN = %d", MAX_TOKEN);
        return 0;
      }
      token->text[len++] = *script->position++;
    }
  }
  token->text[len] = '\0';
  // Type 0 marks a primitive token, so it matches none of the TOKEN_* types.
  token->type = 0;
  return len;
}

// ---------------------------------------------------------------------------------------------
// Reading

int PS_ReadToken(script_t *script, token_t *token) {
  if (script->tokenAvailable) {
    // A pending token leaves position, lastPosition and the line counts alone. They still describe
    // the last read from the text, which is why GiveBack treats this case apart.
    script->tokenAvailable = 0;
    PS_CopyToken(token, &script->savedToken);
    return 1;
  }
  // The start is noted before the white space is skipped, so going back to it repeats the skip and
  // counts the same lines again.
  script->lastPosition = script->position;
  script->lastLine = script->line;
  ClearToken(token);
  script->whiteSpaceStart = script->position;
  // These pointers lead into the script's buffer and are valid until FreeScript.
  token->whiteSpaceStart = script->position;
  // The end of the text is no error here: no message, and the caller is left with a cleared token.
  if (!ReadWhiteSpace(script)) return 0;
  script->whiteSpaceEnd = script->position;
  token->whiteSpaceEnd = script->position;
  token->line = script->line;
  token->linesCrossed = script->line - script->lastLine;

  // The order of the tests matters. Quotes and digits are tried before primitive mode, so even
  // there "12ab" splits into the number 12 and the primitive "ab". A dot starts a number only
  // before a digit, which leaves "..." to the punctuation.
  const char c = *script->position;
  int ok;
  if (c == '"') {
    ok = ReadString(script, token, '"');
  } else if (c == '\'') {
    ok = ReadString(script, token, '\'');
  } else if ((c >= '0' && c <= '9') || (c == '.' && script->position[1] >= '0' && script->position[1] <= '9')) {
    ok = ReadNumber(script, token);
  } else if (script->flags & SCRIPT_PRIMITIVE) {
    ok = ReadPrimitive(script, token);
  } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
    ok = ReadName(script, token);
  } else {
    ok = ReadPunctuation(script, token);
    if (!ok) ScriptError(script, "can't read token");
  }
  // A failed read leaves savedToken as it was, holding an earlier token.
  if (!ok) return 0;
  // Every reader gives its text's length, so the saved copy needs no scan of the text.
  memcpy(&script->savedToken, token, offsetof(token_t, text));
  memcpy(script->savedToken.text, token->text, static_cast<size_t>(ok) + 1);
  return 1;
}

int PS_ReadLiteral(script_t *script, token_t *token) {
  // The position must stand on the opening quote. Unlike PS_ReadToken, this reads one character,
  // puts its value in subtype (97 for 'a'), and leaves savedToken and lastPosition alone.
  token->type = TOKEN_LITERAL;
  int len = 0;
  token->text[len++] = *script->position++;
  if (!*script->position) {
    ScriptError(script, "end of file before trailing '");
    return 0;
  }
  int value;
  if (*script->position == '\\' && !(script->flags & SCRIPT_NOESCAPES)) {
    script->position++;
    value = ReadEscapeCharacter(script);
    // An unknown escape counts as 0. The byte after the backslash is still unread, so it is then
    // dropped as a surplus character with the warning below.
    if (value < 0) value = 0;
  } else {
    // The cast gives a value from 0 to 255 where a signed char could be negative.
    value = static_cast<unsigned char>(*script->position++);
  }
  token->text[len++] = static_cast<char>(value);
  if (*script->position != '\'') {
    ScriptWarning(script, "too many characters in literal, ignored");
    while (*script->position && *script->position != '\'' && *script->position != '\n') script->position++;
    if (*script->position == '\'') script->position++;
  } else {
    script->position++;
  }
  token->text[len++] = '\'';
  token->text[len] = '\0';
  token->subtype = value;
  return 1;
}

int PS_ExpectTokenString(script_t *script, const char *string) {
  token_t token;
  if (!PS_ReadToken(script, &token)) {
    ScriptError(script, "couldn't find expected %s", string);
    return 0;
  }
  // Compares the stored text, so a string token matches only if the expected text includes its
  // quotes. A token that does not match has been consumed.
  if (strcmp(token.text, string) != 0) {
    ScriptError(script, "expected %s, found %s", string, token.text);
    return 0;
  }
  return 1;
}

int PS_ExpectTokenType(script_t *script, int type, int subtype, token_t *token) {
  if (!PS_ReadToken(script, token)) {
    ScriptError(script, "couldn't read expected token");
    return 0;
  }
  if (token->type != type) {
    ScriptError(script, "expected a %s, found %s", PS_TokenTypeName(type), token->text);
    return 0;
  }
  if (token->type == TOKEN_NUMBER) {
    // Every flag asked for must be present, and others may be. NUMBER_INTEGER (0x1000) accepts
    // "12" with 0x1008 and refuses "1.5" with 0x0808, while 0 accepts any number.
    if ((token->subtype & subtype) != subtype) {
      char want[128];
      PS_NumberFlagsText(subtype, want, sizeof(want));
      ScriptError(script, "expected %s, found %s", want, token->text);
      return 0;
    }
  } else if (token->type == TOKEN_PUNCTUATION) {
    // Punctuation subtypes are codes, not flags, so they are compared whole. For strings, literals
    // and names the subtype argument is ignored.
    if (subtype < 0) {
      ScriptError(script, "BUG: wrong punctuation subtype");
      return 0;
    }
    if (token->subtype != subtype) {
      ScriptError(script, "expected %s, found %s", PunctuationFromNum(script, subtype), token->text);
      return 0;
    }
  }
  return 1;
}

int PS_ExpectAnyToken(script_t *script, token_t *token) {
  // The end of the text counts as an error here, unlike in PS_ReadToken.
  if (!PS_ReadToken(script, token)) {
    ScriptError(script, "couldn't read expected token");
    return 0;
  }
  return 1;
}

// Gives back the token just read: a token that came from savedToken is kept there, one read from
// the text is read again from its start.
static void GiveBack(script_t *script, bool fromSaved) {
  // Reading a saved token clears the mark but not savedToken, so setting the mark again is enough.
  if (fromSaved) {
    script->tokenAvailable = 1;
    return;
  }
  // Going back in the text makes the next read compute the line fields and white space pointers
  // afresh.
  script->position = script->lastPosition;
  script->line = script->lastLine;
}

int PS_CheckTokenString(script_t *script, const char *string) {
  token_t tok;
  // Must be noted before the read, which clears tokenAvailable.
  bool fromSaved = script->tokenAvailable != 0;
  if (!PS_ReadToken(script, &tok)) return 0;
  if (!strcmp(tok.text, string)) return 1;
  GiveBack(script, fromSaved);
  return 0;
}

int PS_CheckTokenType(script_t *script, int type, int subtype, token_t *token) {
  token_t tok;
  bool fromSaved = script->tokenAvailable != 0;
  if (!PS_ReadToken(script, &tok)) return 0;
  if (tok.type == type && (tok.subtype & subtype) == subtype) {
    // The caller's token is written on a match only. Otherwise it keeps its old contents and the
    // token read goes back.
    PS_CopyToken(token, &tok);
    return 1;
  }
  GiveBack(script, fromSaved);
  return 0;
}

int PS_SkipUntilString(script_t *script, const char *string) {
  token_t token;
  while (PS_ReadToken(script, &token)) {
    // The matching token is consumed too, so reading goes on after it. A token that cannot be read
    // ends the search with 0, just as the end of the text does.
    if (!strcmp(token.text, string)) return 1;
  }
  return 0;
}

// There is one slot, so calling this twice still gives back one token.
void PS_UnreadLastToken(script_t *script) { script->tokenAvailable = 1; }

void PS_UnreadToken(script_t *script, const token_t *token) {
  // Overwrites the slot, so a token already waiting there is lost.
  PS_CopyToken(&script->savedToken, token);
  script->tokenAvailable = 1;
}

char PS_NextWhiteSpaceChar(script_t *script) {
  if (script->whiteSpaceStart && script->whiteSpaceStart < script->whiteSpaceEnd) {
    // Moves whiteSpaceStart along, so every byte is given once. Comments skipped before the token
    // are part of this run; 0 means it is used up.
    return *script->whiteSpaceStart++;
  }
  return 0;
}

int ScriptSkipTo(script_t *script, const char *value) {
  size_t len = strlen(value);
  for (;;) {
    // White space and comments are skipped at every step, so value is not found inside a comment
    // and must not begin with white space. The match is on raw text, may start within a word, and
    // leaves the position at its first byte.
    if (!ReadWhiteSpace(script)) return 0;
    if (static_cast<size_t>(script->end - script->position) >= len && !strncmp(script->position, value, len)) {
      return 1;
    }
    script->position++;
  }
}

int32_t ReadSignedInt(script_t *script) {
  token_t token;
  uint32_t sign = 1;
  // A cleared token has type 0 and empty text, so a failed read ends in the type test below and
  // returns 0.
  if (!PS_ExpectAnyToken(script, &token)) ClearToken(&token);
  // ReadNumber takes no sign, so a minus arrives as a token of its own.
  if (!strcmp(token.text, "-")) {
    if (!PS_ExpectAnyToken(script, &token)) {
      ScriptError(script, "Missing integer value");
      return 0;
    }
    // This is -1 modulo 2^32: times 5 it gives 0xFFFFFFFB, which is -5 as a signed value.
    sign = 0xFFFFFFFFu;
  }
  if (token.type != TOKEN_NUMBER || (token.subtype & NUMBER_FLOAT)) {
    ScriptError(script, "expected integer value, found %s", token.text);
    return 0;
  }
  return static_cast<int32_t>(sign * token.intValue);  // unsigned product: wraps, never overflows
}

float ReadSignedFloat(script_t *script) {
  token_t token;
  float sign = 1.0f;
  if (!PS_ExpectAnyToken(script, &token)) ClearToken(&token);
  if (!strcmp(token.text, "-")) {
    if (!PS_ExpectAnyToken(script, &token)) {
      ScriptError(script, "Missing float value");
      return 0;
    }
    sign = -1.0f;
  }
  // Whole numbers are accepted as well, since NumberValue fills floatValue for every base.
  if (token.type != TOKEN_NUMBER) {
    ScriptError(script, "expected float value, found %s", token.text);
    return 0;
  }
  return sign * token.floatValue;
}

static void StripQuotes(char *string, char quote) {
  // Moving strlen bytes from string + 1 takes the terminator along. The two ends are tested
  // separately, and a lone quote becomes the empty string.
  if (*string == quote) memmove(string, string + 1, strlen(string));
  size_t len = strlen(string);
  if (len && string[len - 1] == quote) string[len - 1] = '\0';
}

void StripDoubleQuotes(char *string) { StripQuotes(string, '"'); }
void StripSingleQuotes(char *string) { StripQuotes(string, '\''); }

// ---------------------------------------------------------------------------------------------
// Loading

void PS_SetBaseFolder(const char *path) { Com_sprintf(basefolder, sizeof(basefolder), "%s", path); }

// Looks at the position alone: a pending saved token, or white space left before the end, is not
// considered.
int EndOfScript(script_t *script) { return script->position >= script->end; }
// Also counts breaks crossed while joining strings, which the token's own linesCrossed leaves out.
int NumLinesCrossed(script_t *script) { return script->line - script->lastLine; }
// Replaces the whole set; to add one flag, combine it with GetScriptFlags.
void SetScriptFlags(script_t *script, int flags) { script->flags = flags; }
int GetScriptFlags(script_t *script) { return script->flags; }

void ResetScript(script_t *script) {
  script->position = script->buffer;
  script->lastPosition = script->buffer;
  script->whiteSpaceStart = nullptr;
  script->whiteSpaceEnd = nullptr;
  script->tokenAvailable = 0;
  script->line = 1;
  script->lastLine = 1;
  memset(&script->savedToken, 0, sizeof(script->savedToken));
}

// One cleared block: the record, then the text and its terminator.
static script_t *AllocScript(const char *name, int length) {
  // The fields not set below rely on the cleared memory. punctChains above all must be null, or
  // PS_CreatePunctuationTable would take it for an existing array.
  auto *script = static_cast<script_t *>(GetClearedMemory(sizeof(script_t) + static_cast<size_t>(length) + 1));
  X_strncpyz(script->fileName, name, sizeof(script->fileName));
  script->buffer = reinterpret_cast<char *>(script) + sizeof(script_t);
  script->buffer[length] = '\0';
  script->length = length;
  script->position = script->buffer;
  script->lastPosition = script->buffer;
  script->end = script->buffer + length;
  script->line = 1;
  script->lastLine = 1;
  SetScriptPunctuations(script, nullptr);
  return script;
}

script_t *LoadScriptFile(const char *filename) {
  char pathname[MAX_XPATH];
  if (basefolder[0]) {
    // The base folder goes into the path to open, while the script keeps the bare filename for its
    // messages.
    Com_sprintf(pathname, sizeof(pathname), "%s/%s", basefolder, filename);
  } else {
    Com_sprintf(pathname, sizeof(pathname), "%s", filename);
  }
  fileHandle_t fp = 0;
  int length = botimport.FS_FOpenFile(pathname, &fp, FSMODE_READ);
  if (!fp) return nullptr;
  // A file that opened but reports a negative length still has to be closed.
  if (length < 0) {
    botimport.FS_FCloseFile(fp);
    return nullptr;
  }
  script_t *script = AllocScript(filename, length);
  int got = botimport.FS_Read(script->buffer, length, fp);
  botimport.FS_FCloseFile(fp);
  if (got < length) {  // a short read keeps what arrived
    if (got < 0) got = 0;
    // The terminator, length and end all move back together, so EndOfScript and ScriptSkipTo agree
    // with the readers on where the text stops.
    script->buffer[got] = '\0';
    script->length = got;
    script->end = script->buffer + got;
  }
  return script;
}

script_t *LoadScriptMemory(const char *ptr, int length, const char *name) {
  if (length < 0) length = 0;
  script_t *script = AllocScript(name, length);
  // With length 0 or below ptr is not touched, so it may be null. Otherwise the text is copied and
  // the caller keeps its own block.
  if (length) memcpy(script->buffer, ptr, static_cast<size_t>(length));
  return script;
}

void FreeScript(script_t *script) {
  if (!script) return;
  // The chains go first because the pointer to them lies in the record. Scripts linked through
  // next are not freed.
  if (script->punctChains) FreeMemory(script->punctChains);
  FreeMemory(script);
}
