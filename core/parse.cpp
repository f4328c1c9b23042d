// Tokenizer and parse sessions for scripts and configuration text, with line counting,
// error reports, brace skipping, matrices and in-place compression.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common.h"

char com_token[MAX_TOKEN_CHARS];

static char com_parsename[MAX_TOKEN_CHARS];
static int com_lines;      // current line of the session, from 1
static int com_tokenline;  // line where the last token started; 0 when the last call found none

#define PARSE_MESSAGE_CHARS 4096

void COM_BeginParseSession(const char *name) {
  com_lines = 1;
  com_tokenline = 0;
  X_strncpyz(com_parsename, name, sizeof(com_parsename));
}

int COM_GetCurrentParseLine(void) { return com_tokenline ? com_tokenline : com_lines; }

static void PrintParseMessage(const char *kind, char *message, const char *format, va_list ap) {
  vsnprintf(message, PARSE_MESSAGE_CHARS, format, ap);
  Com_Printf("%s: %s, line %d: %s\n", kind, com_parsename, COM_GetCurrentParseLine(), message);
}

void COM_ParseError(const char *format, ...) {
  static char message[PARSE_MESSAGE_CHARS];
  va_list ap;
  va_start(ap, format);
  PrintParseMessage("ERROR", message, format, ap);
  va_end(ap);
}

void COM_ParseWarning(const char *format, ...) {
  static char message[PARSE_MESSAGE_CHARS];
  va_list ap;
  va_start(ap, format);
  PrintParseMessage("WARNING", message, format, ap);
  va_end(ap);
}

// Skips bytes 1..32, counting line feeds; null at the end of the text.
static const char *SkipWhitespace(const char *data, bool *crossedLine) {
  int c;
  while ((c = static_cast<unsigned char>(*data)) <= ' ') {
    if (!c) return nullptr;
    if (c == '\n') {
      com_lines++;
      *crossedLine = true;
    }
    data++;
  }
  return data;
}

char *COM_ParseExt(const char **data_p, bool allowLineBreaks) {
  com_token[0] = 0;
  com_tokenline = 0;
  if (!data_p || !*data_p) return com_token;

  const char *data = *data_p;
  bool crossedLine = false;
  for (;;) {
    data = SkipWhitespace(data, &crossedLine);
    if (!data) {
      *data_p = nullptr;
      return com_token;
    }
    if (crossedLine && !allowLineBreaks) {
      *data_p = data;  // the caller reads the new line with its next call
      return com_token;
    }
    if (data[0] == '/' && data[1] == '/') {
      data += 2;
      while (*data && *data != '\n') data++;
    } else if (data[0] == '/' && data[1] == '*') {
      data += 2;  // searching from here keeps "/*/" open
      while (*data && !(data[0] == '*' && data[1] == '/')) {
        if (*data == '\n') com_lines++;  // counted, but not a crossed line break
        data++;
      }
      if (*data) data += 2;
    } else {
      break;
    }
  }

  com_tokenline = com_lines;
  int len = 0;
  if (*data == '"') {
    data++;
    for (;;) {
      char c = *data;
      if (!c) break;  // unclosed: the next call finds the end of the text
      data++;
      if (c == '"') break;
      if (c == '\n') com_lines++;
      if (len < MAX_TOKEN_CHARS - 1) com_token[len++] = c;
    }
    com_token[len] = 0;
    *data_p = data;
    return com_token;
  }

  do {
    if (len < MAX_TOKEN_CHARS - 1) com_token[len++] = *data;  // the excess is consumed, not kept
    data++;
  } while (static_cast<unsigned char>(*data) > ' ');
  com_token[len] = 0;
  *data_p = data;
  return com_token;
}

char *COM_Parse(const char **data_p) { return COM_ParseExt(data_p, true); }

void COM_MatchToken(const char **buf_p, const char *match) {
  const char *token = COM_Parse(buf_p);
  if (strcmp(token, match)) Com_Error(ERRLEVEL_DROP, "MatchToken: %s != %s", token, match);
}

bool SkipBracedSection(const char **program, int depth) {
  do {
    const char *token = COM_ParseExt(program, true);
    if (token[0] && !token[1]) {
      if (token[0] == '{') {
        depth++;
      } else if (token[0] == '}') {
        depth--;
      }
    }
  } while (depth && *program);  // depth first: a final closing brace still succeeds
  return depth == 0;
}

void SkipRestOfLine(const char **data) {
  const char *p = *data;
  if (!p || !*p) return;
  int c;
  while ((c = *p) != 0) {
    p++;
    if (c == '\n') {
      com_lines++;
      break;
    }
  }
  *data = p;
}

void Parse1DMatrix(const char **buf_p, int x, float *m) {
  COM_MatchToken(buf_p, "(");
  for (int i = 0; i < x; i++) m[i] = static_cast<float>(atof(COM_Parse(buf_p)));
  COM_MatchToken(buf_p, ")");
}

void Parse2DMatrix(const char **buf_p, int y, int x, float *m) {
  COM_MatchToken(buf_p, "(");
  for (int i = 0; i < y; i++) Parse1DMatrix(buf_p, x, m + i * x);
  COM_MatchToken(buf_p, ")");
}

void Parse3DMatrix(const char **buf_p, int z, int y, int x, float *m) {
  COM_MatchToken(buf_p, "(");
  for (int i = 0; i < z; i++) Parse2DMatrix(buf_p, y, x, m + i * x * y);
  COM_MatchToken(buf_p, ")");
}

// Writing never overtakes reading: a separator is written only after at least one
// whitespace byte was consumed for it.
int COM_Compress(char *data_p) {
  if (!data_p) return 0;
  const char *in = data_p;
  char *out = data_p;
  bool pendingLine = false, pendingSpace = false;
  char c;
  while ((c = *in) != 0) {
    if (c == '/' && in[1] == '/') {
      while (*in && *in != '\n') in++;
    } else if (c == '/' && in[1] == '*') {
      in++;  // from the opener's own star, so "/*/" is a whole comment
      while (*in && !(in[0] == '*' && in[1] == '/')) in++;
      if (*in) in += 2;
    } else if (c == '\n' || c == '\r') {
      pendingLine = true;
      in++;
    } else if (c == ' ' || c == '\t') {
      pendingSpace = true;
      in++;
    } else {
      if (pendingLine) {
        *out++ = '\n';
      } else if (pendingSpace) {
        *out++ = ' ';
      }
      pendingLine = pendingSpace = false;
      *out++ = c;
      in++;
      if (c == '"') {
        while (*in && *in != '"') *out++ = *in++;
        if (*in) *out++ = *in++;
      }
    }
  }
  *out = 0;
  return static_cast<int>(out - data_p);
}
