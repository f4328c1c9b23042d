// The command buffer: queued text split into command lines and run one at a time.
#include "core/common.h"

cmdBuffer_t cmd_text;
int cmd_wait;

static byte cmd_text_buf[MAX_CMD_BUFFER];
static int cbuf_runDepth;       // Cbuf_Execute calls in progress (a line may run the buffer)
static int cbuf_scriptsThisRun;  // scripts inserted since the outermost run began

void Cbuf_Init(void) {
  cmd_text.data = cmd_text_buf;
  cmd_text.maxsize = MAX_CMD_BUFFER;
  cmd_text.cursize = 0;
  cmd_wait = 0;  // a restarted buffer has no run to skip
}

// A null text (a module's null pointer) adds nothing.
void Cbuf_AddText(const char *text) {
  if (!text) return;
  size_t l = strlen(text);
  if (static_cast<size_t>(cmd_text.cursize) + l >= static_cast<size_t>(cmd_text.maxsize)) {
    Com_Printf("Cbuf_AddText: overflow\n");
    return;
  }
  memcpy(cmd_text.data + cmd_text.cursize, text, l);
  cmd_text.cursize += static_cast<int32_t>(l);
}

void Cbuf_InsertText(const char *text) {
  if (!text) return;
  size_t len = strlen(text) + 1;
  if (len + static_cast<size_t>(cmd_text.cursize) > static_cast<size_t>(cmd_text.maxsize)) {
    Com_Printf("Cbuf_InsertText overflowed\n");
    return;
  }
  memmove(cmd_text.data + len, cmd_text.data, static_cast<size_t>(cmd_text.cursize));
  memcpy(cmd_text.data, text, len - 1);
  cmd_text.data[len - 1] = '\n';
  cmd_text.cursize += static_cast<int32_t>(len);
}

void Cbuf_ExecuteText(int exec_when, const char *text) {
  switch (exec_when) {
    case EXEC_NOW:
      if (text && text[0]) {
        Com_DPrintf("^3EXEC_NOW %s\n", text);
        Cmd_ExecuteString(text);
      } else {
        Cbuf_Execute();
        // The buffer is not terminated: show only what a pending wait left in it.
        Com_DPrintf("^3EXEC_NOW %.*s\n", static_cast<int>(cmd_text.cursize),
                    reinterpret_cast<const char *>(cmd_text.data));
      }
      break;
    case EXEC_INSERT:
      Cbuf_InsertText(text);
      break;
    case EXEC_ADD:
      Cbuf_AddText(text);
      break;
    default:
      Com_Error(ERRLEVEL_FATAL, "Cbuf_ExecuteText: bad exec_when");
  }
}

// Position of the end of the first line of the buffer: a ';' outside quotes and comments, a
// line break outside a block comment, or the '/' closing a block comment. cmd_text.cursize
// when the whole buffer is one line. The comment states belong to one buffer run.
static int Cbuf_FindLineEnd(bool *inLineComment, bool *inBlockComment) {
  const char *text = reinterpret_cast<const char *>(cmd_text.data);
  const int size = cmd_text.cursize;
  int quotes = 0;
  int i;
  for (i = 0; i < size; i++) {
    if (text[i] == '"') quotes++;
    if (!(quotes & 1)) {
      if (i < size - 1) {
        if (!*inBlockComment && text[i] == '/' && text[i + 1] == '/') {
          *inLineComment = true;
        } else if (!*inLineComment && text[i] == '/' && text[i + 1] == '*') {
          *inBlockComment = true;
        } else if (*inBlockComment && text[i] == '*' && text[i + 1] == '/') {
          *inBlockComment = false;
          return i + 1;  // the line ends on the closing '/'
        }
      }
      if (!*inLineComment && !*inBlockComment && text[i] == ';') return i;
    }
    if (!*inBlockComment && (text[i] == '\n' || text[i] == '\r')) {
      *inLineComment = false;
      return i;
    }
  }
  return i;
}

bool Cbuf_AllowScript(const char *command) {
  if (cbuf_runDepth == 0) return true;  // run at once, outside a run: it only queues the script
  if (cbuf_scriptsThisRun < MAX_SCRIPTS_PER_RUN) {
    cbuf_scriptsThisRun++;
    return true;
  }
  if (cbuf_scriptsThisRun == MAX_SCRIPTS_PER_RUN) {
    cbuf_scriptsThisRun++;  // one message per run
    Com_Printf("%s: more than %i scripts in one run of the command buffer; a script that runs itself? Stopped.\n",
               command, MAX_SCRIPTS_PER_RUN);
  }
  return false;
}

void Cbuf_Execute(void) {
  char line[MAX_CMD_LINE];
  bool inLineComment = false;
  bool inBlockComment = false;
  // A drop error unwinds through here: the depth is restored on every way out.
  struct RunDepth {
    RunDepth() {
      if (cbuf_runDepth++ == 0) cbuf_scriptsThisRun = 0;
    }
    ~RunDepth() { cbuf_runDepth--; }
  } depth;

  while (cmd_text.cursize) {
    if (cmd_wait > 0) {
      // Leave the rest for later runs.
      cmd_wait--;
      return;
    }
    int i = Cbuf_FindLineEnd(&inLineComment, &inBlockComment);
    int len = i < MAX_CMD_LINE - 1 ? i : MAX_CMD_LINE - 1;
    memcpy(line, cmd_text.data, static_cast<size_t>(len));
    line[len] = 0;

    // Drop the line and its separator; a cut line loses one more character, its remainder
    // starts the next line.
    if (len == cmd_text.cursize) {
      cmd_text.cursize = 0;
    } else {
      int consumed = len + 1;
      cmd_text.cursize -= consumed;
      memmove(cmd_text.data, cmd_text.data + consumed, static_cast<size_t>(cmd_text.cursize));
    }

    Cmd_ExecuteString(line);
  }
}
