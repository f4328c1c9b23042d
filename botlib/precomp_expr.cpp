// Precompiler expressions: the conditions of #if and #elif, #eval, #evalfloat, $evalint and
// $evalfloat. Integer arithmetic is 32-bit and wraps; every input has a defined result.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "botlib/precomp_local.h"
#include "core/shared.h"

// Turns the tokens of a conditional or evaluating directive into a 32-bit integer or a float. Two
// collectors, one working by line and one by matching parentheses, gather copies of the tokens and
// expand macro names on the way. The evaluator then checks the syntax, builds a list of values and
// a list of operators, and reduces both until one value is left. The eval directives push that
// value back into the source as number tokens, so later reads meet it like ordinary script text.
// Every failure is reported through SourceError and passed up as 0.
#define MAX_EVAL_VALUES 64
#define MAX_EVAL_OPERATORS 64

namespace {

// An operand in both arithmetics at once: after 7 / 2 the integer half holds 3 and the float half
// 3.5. The caller's integer flag decides which half counts.
struct value_t {
  int32_t intvalue;
  float floatvalue;
  int parentheses;
  value_t *prev, *next;
};

struct operator_t {
  int op;
  int priority;
  // Depth of open parentheses where the operator stood. A deeper operator runs before a shallower
  // one whatever their priorities.
  int parentheses;
  operator_t *prev, *next;
};

// Links an item at the tail, keeping script order. The items live in the evaluator's local arrays,
// so the lists own no memory and an early return has nothing to release.
template <typename T>
void Append(T **first, T **last, T *item) {
  item->prev = *last;
  item->next = nullptr;
  if (*last) {
    (*last)->next = item;
  } else {
    *first = item;
  }
  *last = item;
}

// Unlinks an item from any position and moves the head or tail when the item was at an end. The
// item's array slot is not used again.
template <typename T>
void Remove(T **first, T **last, T *item) {
  if (item->prev) {
    item->prev->next = item->next;
  } else {
    *first = item->next;
  }
  if (item->next) {
    item->next->prev = item->prev;
  } else {
    *last = item->prev;
  }
}

// Operators that take one operand, the value to their right. The reduction must not step over a
// value for them or remove one after them.
bool IsUnary(int op) { return op == P_LOGIC_NOT || op == P_BIN_NOT; }

// Operators that compute just the integer half. The evaluator refuses them when a float result is
// wanted, because the float half would not reflect them.
bool IntegerOnly(int op) {
  switch (op) {
    case P_BIN_NOT: case P_MOD: case P_LSHIFT: case P_RSHIFT: case P_BIN_AND: case P_BIN_OR: case P_BIN_XOR:
      return true;
    default:
      return false;
  }
}

// Reads unsigned bits as a signed number, 0xFFFFFFFF becoming -1. Sums, products and negations are
// done unsigned first because signed overflow is undefined in C++: 2147483647 + 1 comes out as
// -2147483648.
int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace

// A higher number binds tighter, in the order C uses. In 1 || 0 && 0 the && (7) runs before the ||
// (6), giving 1.
int PC_OperatorPriority(int op) {
  switch (op) {
    case P_LOGIC_NOT: case P_BIN_NOT: return 16;
    case P_MUL: case P_DIV: case P_MOD: return 15;
    case P_ADD: case P_SUB: return 14;
    case P_LSHIFT: case P_RSHIFT: return 13;
    case P_LOGIC_LESS: case P_LOGIC_GREATER: case P_LOGIC_LEQ: case P_LOGIC_GEQ: return 12;
    case P_LOGIC_EQ: case P_LOGIC_UNEQ: return 11;
    case P_BIN_AND: return 10;
    case P_BIN_XOR: return 9;
    case P_BIN_OR: return 8;
    case P_LOGIC_AND: return 7;
    case P_LOGIC_OR: return 6;
    // The two share one priority so that the left one, '?', runs first and stores its condition. A
    // higher priority for ':' would make it run with no condition waiting.
    case P_QUESTIONMARK: case P_COLON: return 5;
    default: return 0;
  }
}

// Works in two passes: the first checks that values and operators alternate and fills the lists,
// the second reduces them. Returns 1 with the results, or 0 after an error with both results zero.
// Either result pointer may be null, and the tokens stay the caller's to free.
int PC_EvaluateTokens(source_t *source, token_t *tokens, int32_t *intvalue, float *floatvalue, int integer) {
  value_t values[MAX_EVAL_VALUES];
  operator_t ops[MAX_EVAL_OPERATORS];
  int numvalues = 0, numops = 0;
  value_t *firstvalue = nullptr, *lastvalue = nullptr;
  operator_t *firstop = nullptr, *lastop = nullptr;
  int brace = 0;
  // lastwasvalue tells a subtraction from a sign and catches two values or two operators in a row.
  // negative means a sign has been read and its number must come next.
  bool negative = false, lastwasvalue = false;

  if (intvalue) *intvalue = 0;
  if (floatvalue) *floatvalue = 0;
  // The list can be empty although the directive had text, for instance when its one macro expands
  // to nothing.
  if (!tokens) {
    SourceError(source, "trailing operator in #if/#elif");
    return 0;
  }
  for (token_t *t = tokens; t; t = t->next) {
    switch (t->type) {
      case TOKEN_NAME: {
        if (lastwasvalue || negative) {
          SourceError(source, "syntax error in #if/#elif");
          return 0;
        }
        if (strcmp(t->text, "defined")) {
          SourceError(source, "undefined name %s in #if/#elif", t->text);
          return 0;
        }
        // From here t moves by hand through the optional parenthesis, the name and the closing
        // one. It must end on the last token used, since the loop header steps on once more. The
        // input may end at any of these steps, hence the null tests.
        t = t->next;
        bool paren = false;
        if (t && !strcmp(t->text, "(")) {
          paren = true;
          t = t->next;
        }
        if (!t || t->type != TOKEN_NAME) {
          SourceError(source, "defined without name in #if/#elif");
          return 0;
        }
        if (numvalues >= MAX_EVAL_VALUES) {
          SourceError(source, "out of value space");
          return 0;
        }
        value_t *v = &values[numvalues++];
        bool found = PC_FindHashedDefine(source->defineHash, t->text) != nullptr;
        // A defined test becomes a plain 1 or 0 in both halves, so it can be combined with any
        // other operand.
        v->intvalue = found;
        v->floatvalue = found ? 1.0f : 0.0f;
        v->parentheses = brace;
        Append(&firstvalue, &lastvalue, v);
        if (paren) {
          t = t->next;
          if (!t || strcmp(t->text, ")")) {
            SourceError(source, "defined without ) in #if/#elif");
            return 0;
          }
        }
        lastwasvalue = true;
        break;
      }
      case TOKEN_NUMBER: {
        if (lastwasvalue) {
          SourceError(source, "syntax error in #if/#elif");
          return 0;
        }
        if (numvalues >= MAX_EVAL_VALUES) {
          SourceError(source, "out of value space");
          return 0;
        }
        value_t *v = &values[numvalues++];
        // The sign is folded into the number here and never becomes an operator, so 3 * -2 is one
        // multiplication of 3 and -2.
        if (negative) {
          v->intvalue = Wrap(0u - t->intValue);
          v->floatvalue = -t->floatValue;
        } else {
          v->intvalue = Wrap(t->intValue);
          v->floatvalue = t->floatValue;
        }
        v->parentheses = brace;
        Append(&firstvalue, &lastvalue, v);
        lastwasvalue = true;
        negative = false;
        break;
      }
      case TOKEN_PUNCTUATION: {
        // A sign must be followed directly by a number, so -(2) and - -2 are both refused.
        if (negative) {
          SourceError(source, "misplaced minus sign in #if/#elif");
          return 0;
        }
        int op = t->subtype;
        // Parentheses enter neither list; they change the depth stamped on later operators.
        // lastwasvalue is left alone, so the '*' in (1 + 2) * 3 still finds a value before it.
        if (op == P_PARENTHESESOPEN) {
          brace++;
          break;
        }
        if (op == P_PARENTHESESCLOSE) {
          // Checked at once, so that ")1(" fails even though its counts balance.
          if (--brace < 0) {
            SourceError(source, "too many ) in #if/#elsif");
            return 0;
          }
          break;
        }
        if (!integer && IntegerOnly(op)) {
          SourceError(source, "illigal operator %s on floating point operands", t->text);
          return 0;
        }
        switch (op) {
          case P_LOGIC_NOT:
          case P_BIN_NOT:
            if (lastwasvalue) {
              SourceError(source, "! or ~ after value in #if/#elif");
              return 0;
            }
            break;
          case P_INC:
          case P_DEC:
            SourceError(source, "++ or -- used in #if/#elif");
            return 0;
          case P_SUB:
            // With no value before it the minus is a sign, as in 4 * -1; after a value it is a
            // subtraction and falls through to the two-operand check.
            if (!lastwasvalue) {
              negative = true;
              break;
            }
            [[fallthrough]];
          case P_MUL: case P_DIV: case P_MOD: case P_ADD: case P_LSHIFT: case P_RSHIFT:
          case P_LOGIC_LESS: case P_LOGIC_GREATER: case P_LOGIC_LEQ: case P_LOGIC_GEQ:
          case P_LOGIC_EQ: case P_LOGIC_UNEQ: case P_BIN_AND: case P_BIN_XOR: case P_BIN_OR:
          case P_LOGIC_AND: case P_LOGIC_OR: case P_QUESTIONMARK: case P_COLON:
            if (!lastwasvalue) {
              SourceError(source, "operator %s after operator in #if/#elif", t->text);
              return 0;
            }
            break;
          default:
            SourceError(source, "invalid operator %s in #if/#elif", t->text);
            return 0;
        }
        if (negative) break;  // the sign of the next number, not an operator
        if (numops >= MAX_EVAL_OPERATORS) {
          SourceError(source, "out of operator space");
          return 0;
        }
        operator_t *o = &ops[numops++];
        o->op = op;
        o->priority = PC_OperatorPriority(op);
        o->parentheses = brace;
        Append(&firstop, &lastop, o);
        lastwasvalue = false;
        break;
      }
      default:
        SourceError(source, "unknown %s in #if/#elif", t->text);
        return 0;
    }
  }
  // Catches an expression that stops after an operator or a sign, and one made of parentheses
  // alone.
  if (!lastwasvalue) {
    SourceError(source, "trailing operator in #if/#elif");
    return 0;
  }
  if (brace) {
    SourceError(source, "too many ( in #if/#elif");
    return 0;
  }

  // State carried from a '?' to its ':', which are reduced in separate rounds. One slot is enough
  // because a '?' in deeper parentheses is finished, with its ':', before the outer one starts.
  bool questwaiting = false;
  int32_t questint = 0;
  float questfloat = 0.0f;
  // Each round applies one operator and unlinks it, so the loop ends after as many rounds as there
  // are operators.
  while (firstop) {
    // Deeper nesting first, then higher priority; equal priorities left to right.
    value_t *v = firstvalue;
    // v must stay the left operand of o, so it moves one value on for each two-operand operator
    // passed. In 1 + 2 * 3 the walk goes from + to * and v from 1 to 2; the product 6 replaces the
    // 2, and the next round adds 1 + 6.
    operator_t *o = firstop;
    while (o->next && (o->next->parentheses > o->parentheses ||
                       (o->next->parentheses == o->parentheses && o->next->priority > o->priority))) {
      if (!IsUnary(o->op)) {
        v = v ? v->next : nullptr;
        if (!v) {
          SourceError(source, "mising values in #if/#elif");
          return 0;
        }
      }
      o = o->next;
    }
    value_t *v2 = v ? v->next : nullptr;
    // A one-operand operator needs v alone, so a missing right neighbour is an error just for the
    // others.
    if (!v || (!IsUnary(o->op) && !v2)) {
      SourceError(source, "mising values in #if/#elif");
      return 0;
    }
    // Unsigned copies for the operations that may overflow; division, comparison and right shift
    // use the signed fields because the sign matters there.
    const uint32_t a = static_cast<uint32_t>(v->intvalue);
    const uint32_t b = v2 ? static_cast<uint32_t>(v2->intvalue) : 0;
    switch (o->op) {
      case P_LOGIC_NOT:
        v->intvalue = !v->intvalue;
        v->floatvalue = v->floatvalue == 0.0f ? 1.0f : 0.0f;
        break;
      case P_BIN_NOT: v->intvalue = Wrap(~a); break;
      case P_MUL:
        v->intvalue = Wrap(a * b);
        v->floatvalue *= v2->floatvalue;
        break;
      case P_DIV:
        if (!v2->intvalue || v2->floatvalue == 0.0f) {
          SourceError(source, "divide by zero in #if/#elif");
          return 0;
        }
        // The most negative value divided by -1 stays itself (32-bit wrap).
        v->intvalue = v2->intvalue == -1 ? Wrap(0u - a) : v->intvalue / v2->intvalue;
        v->floatvalue /= v2->floatvalue;
        break;
      case P_MOD:
        if (!v2->intvalue) {
          SourceError(source, "divide by zero in #if/#elif");
          return 0;
        }
        // The remainder by -1 is always 0. It is answered directly because the most negative value
        // % -1 overflows in C++ and can trap.
        v->intvalue = v2->intvalue == -1 ? 0 : v->intvalue % v2->intvalue;
        break;
      case P_ADD:
        v->intvalue = Wrap(a + b);
        v->floatvalue += v2->floatvalue;
        break;
      case P_SUB:
        v->intvalue = Wrap(a - b);
        v->floatvalue -= v2->floatvalue;
        break;
      // The count is taken modulo 32, since a shift by 32 or more is undefined in C++: 1 << 33
      // gives 2.
      case P_LSHIFT: v->intvalue = Wrap(a << (b & 31)); break;
      case P_RSHIFT: v->intvalue = v->intvalue >> (b & 31); break;  // arithmetic
      case P_BIN_AND: v->intvalue = Wrap(a & b); break;
      case P_BIN_OR: v->intvalue = Wrap(a | b); break;
      case P_BIN_XOR: v->intvalue = Wrap(a ^ b); break;
      case P_LOGIC_LESS:
        // Comparisons leave 1 or 0 in both halves, so the result can feed further arithmetic: (3 <
        // 5) + 1 is 2.
        v->intvalue = v->intvalue < v2->intvalue;
        v->floatvalue = v->floatvalue < v2->floatvalue;
        break;
      case P_LOGIC_GREATER:
        v->intvalue = v->intvalue > v2->intvalue;
        v->floatvalue = v->floatvalue > v2->floatvalue;
        break;
      case P_LOGIC_LEQ:
        v->intvalue = v->intvalue <= v2->intvalue;
        v->floatvalue = v->floatvalue <= v2->floatvalue;
        break;
      case P_LOGIC_GEQ:
        v->intvalue = v->intvalue >= v2->intvalue;
        v->floatvalue = v->floatvalue >= v2->floatvalue;
        break;
      case P_LOGIC_EQ:
        v->intvalue = v->intvalue == v2->intvalue;
        v->floatvalue = v->floatvalue == v2->floatvalue;
        break;
      case P_LOGIC_UNEQ:
        v->intvalue = v->intvalue != v2->intvalue;
        v->floatvalue = v->floatvalue != v2->floatvalue;
        break;
      case P_LOGIC_AND:
        // Both sides have been reduced by now, so there is no short circuit: 0 && 1 / 0 still
        // reports the division by zero.
        v->intvalue = v->intvalue && v2->intvalue;
        v->floatvalue = v->floatvalue != 0.0f && v2->floatvalue != 0.0f;
        break;
      case P_LOGIC_OR:
        v->intvalue = v->intvalue || v2->intvalue;
        v->floatvalue = v->floatvalue != 0.0f || v2->floatvalue != 0.0f;
        break;
      case P_QUESTIONMARK:
        // Reached by a second '?' at the same depth before the first one's ':', as in 1 ? 0 ? 2 :
        // 3 : 4. Parentheses around the inner choice avoid it.
        if (questwaiting) {
          SourceError(source, "? after ? in #if/#elif");
          return 0;
        }
        // The condition is saved because its value is unlinked below, leaving the two alternatives
        // side by side for ':'. For 1 ? 2 : 3 the list becomes 2, 3; the ':' keeps 2 and drops 3.
        questint = v->intvalue;
        questfloat = v->floatvalue;
        questwaiting = true;
        break;
      case P_COLON:
        if (!questwaiting) {
          SourceError(source, ": without ? in #if/#elif");
          return 0;
        }
        if (integer) {
          // v already holds the first alternative, so it is overwritten just when the saved
          // condition was zero.
          if (!questint) v->intvalue = v2->intvalue;
        } else {
          if (questfloat == 0.0f) v->floatvalue = v2->floatvalue;
        }
        questwaiting = false;
        break;
    }
    if (!IsUnary(o->op)) {
      // '?' drops its condition, every other two-operand operator its second operand.
      Remove(&firstvalue, &lastvalue, o->op == P_QUESTIONMARK ? v : v2);
    }
    Remove(&firstop, &lastop, o);
  }
  if (firstvalue) {
    if (intvalue) *intvalue = firstvalue->intvalue;
    if (floatvalue) *floatvalue = firstvalue->floatvalue;
  }
  return 1;
}

// Copies one token of an expression, or expands the macro a name names; 0 after an error.
static int CollectToken(source_t *source, const token_t *token, bool *defined, token_t **first, token_t **last) {
  if (token->type == TOKEN_NAME) {
    // The flag is set by the word defined and cleared by the name after it, which is therefore
    // copied unexpanded. A parenthesis between them leaves the flag as it is.
    if (*defined || !strcmp(token->text, "defined")) {
      *defined = !*defined;
    } else {
      define_t *define = PC_FindHashedDefine(source->defineHash, token->text);
      // An unknown name is an error here, not 0 as in the C preprocessor; scripts must test it
      // with defined first.
      if (!define) {
        SourceError(source, "can't evaluate %s, not defined", token->text);
        return 0;
      }
      // Nothing is added to the list for the macro name itself. The expansion goes to the source,
      // from which the callers' loops keep reading.
      return PC_ExpandDefineIntoSource(source, token, define);
    }
  } else if (token->type != TOKEN_NUMBER && token->type != TOKEN_PUNCTUATION) {
    SourceError(source, "can't evaluate %s", token->text);
    return 0;
  }
  token_t *t = PC_NewToken(source, token);
  if (!t) return 0;
  if (*last) {
    (*last)->next = t;
  } else {
    *first = t;
  }
  *last = t;
  return 1;
}

// Gathers tokens for as long as PC_ReadLine delivers them, then evaluates the list. The copies
// belong to this function and are freed on success and failure alike.
int PC_Evaluate(source_t *source, int32_t *intvalue, float *floatvalue, int integer) {
  if (intvalue) *intvalue = 0;
  if (floatvalue) *floatvalue = 0;
  token_t token;
  if (!PC_ReadLine(source, &token)) {
    SourceError(source, "no value after #if/#elif");
    return 0;
  }
  token_t *first = nullptr, *last = nullptr;
  bool defined = false;
  do {
    if (!CollectToken(source, &token, &defined, &first, &last)) {
      PC_FreeTokenList(source, first);
      return 0;
    }
  } while (PC_ReadLine(source, &token));
  int ok = PC_EvaluateTokens(source, first, intvalue, floatvalue, integer);
  PC_FreeTokenList(source, first);
  return ok;
}

// The inline counterpart of PC_Evaluate: the expression ends at its closing parenthesis, so
// whatever follows stays in the source for the next read.
int PC_DollarEvaluate(source_t *source, int32_t *intvalue, float *floatvalue, int integer) {
  if (intvalue) *intvalue = 0;
  if (floatvalue) *floatvalue = 0;
  token_t token;
  if (!PC_ReadSourceToken(source, &token)) {
    SourceError(source, "no leading ( after $evalint/$evalfloat");
    return 0;
  }
  if (!PC_ReadSourceToken(source, &token)) {
    SourceError(source, "nothing to evaluate");
    return 0;
  }
  token_t *first = nullptr, *last = nullptr;
  bool defined = false;
  // Starts at 1 because the token read first counts as the opening parenthesis. For ((1 + 2) * 3)
  // the count goes 2, 1, 0; the last parenthesis ends the loop uncollected, and (1 + 2) * 3 gives
  // 9.
  int indent = 1;
  do {
    if (token.type == TOKEN_NUMBER || token.type == TOKEN_PUNCTUATION) {
      if (token.text[0] == '(') {
        indent++;
      } else if (token.text[0] == ')' && --indent <= 0) {
        break;
      }
    }
    if (!CollectToken(source, &token, &defined, &first, &last)) {
      PC_FreeTokenList(source, first);
      return 0;
    }
  } while (PC_ReadSourceToken(source, &token));
  int ok = PC_EvaluateTokens(source, first, intvalue, floatvalue, integer);
  PC_FreeTokenList(source, first);
  return ok;
}

// Puts the number (and a minus sign before it when negative) in front of the pending tokens.
static int PushResult(source_t *source, bool negativeValue, const char *text, int subtype, uint32_t intValue,
                      float floatValue) {
  token_t token;
  // Clears the fields that lie before the text; the text itself is filled by the string copy
  // below.
  memset(&token, 0, offsetof(token_t, text));
  script_t *script = source->scripts;
  token.line = script ? script->line : 0;
  token.whiteSpaceStart = token.whiteSpaceEnd = script ? script->position : nullptr;
  X_strncpyz(token.text, text, sizeof(token.text));
  token.type = TOKEN_NUMBER;
  token.subtype = subtype;
  token.intValue = intValue;
  token.floatValue = floatValue;
  // The number goes in before its sign because the token pushed last is read first: for -5 the
  // reader gets '-' and then 5.
  if (!PC_UnreadSourceToken(source, &token)) return 0;
  if (negativeValue) {
    X_strncpyz(token.text, "-", sizeof(token.text));
    token.type = TOKEN_PUNCTUATION;
    token.subtype = P_SUB;
    token.intValue = 0;
    token.floatValue = 0;
    if (!PC_UnreadSourceToken(source, &token)) return 0;
  }
  return 1;
}

static int PushIntResult(source_t *source, int32_t value) {
  // Negating in unsigned arithmetic also covers the most negative value, whose magnitude
  // 2147483648 does not fit an int32_t.
  uint32_t abs = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char text[32];
  snprintf(text, sizeof(text), "%u", abs);
  return PushResult(source, value < 0, text, NUMBER_DECIMAL | NUMBER_LONG | NUMBER_INTEGER, abs,
                    static_cast<float>(abs));
}

static int PushFloatResult(source_t *source, float value) {
  float abs = std::fabs(value);
  // A large float prints up to 39 digits before the point, too many for the small buffer used for
  // integers.
  char text[MAX_TOKEN];
  // The text is rounded to two decimals while the token's floatValue keeps full precision: one
  // third reads "0.33" as text but stays 0.3333 as a number.
  snprintf(text, sizeof(text), "%1.2f", static_cast<double>(abs));
  return PushResult(source, value < 0, text, NUMBER_DECIMAL | NUMBER_FLOAT | NUMBER_LONG, PS_FloatToUnsigned(abs),
                    abs);
}

int PC_Directive_eval(source_t *source) {
  int32_t value;
  // The last argument selects integer rules, and the unwanted float result is passed as null.
  if (!PC_Evaluate(source, &value, nullptr, 1)) return 0;
  return PushIntResult(source, value);
}

int PC_Directive_evalfloat(source_t *source) {
  float value;
  // Float rules: integer-only operators such as % are refused, and a '?' tests the float half of
  // its condition.
  if (!PC_Evaluate(source, nullptr, &value, 0)) return 0;
  return PushFloatResult(source, value);
}

int PC_DollarDirective_evalint(source_t *source) {
  int32_t value;
  if (!PC_DollarEvaluate(source, &value, nullptr, 1)) return 0;
  return PushIntResult(source, value);
}

int PC_DollarDirective_evalfloat(source_t *source) {
  float value;
  if (!PC_DollarEvaluate(source, nullptr, &value, 0)) return 0;
  return PushFloatResult(source, value);
}
