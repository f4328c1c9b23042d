// What the precompiler's files share: source token reading, kept tokens and macro expansion.
#pragma once

#include "botlib/precomp.h"

// A copy of the used part of src from the library heap, counted against the source's budget
// (source may be null: global defines). Null after reporting "out of token space".
token_t *PC_NewToken(source_t *source, const token_t *src);
void PC_FreeToken(source_t *source, token_t *token);
void PC_FreeTokenList(source_t *source, token_t *list);

int PC_ReadSourceToken(source_t *source, token_t *token);
// Puts a copy in front of the pending tokens; 0 when the budget is spent.
int PC_UnreadSourceToken(source_t *source, const token_t *token);
// The next token on the current line (a backslash continues it); 0 at the line's end.
int PC_ReadLine(source_t *source, token_t *token);

define_t *PC_FindHashedDefine(define_t **definehash, const char *name);
// Expands define at deftoken and puts the result in front of the pending tokens; 0 on failure
// or when the expansion is empty.
int PC_ExpandDefineIntoSource(source_t *source, const token_t *deftoken, define_t *define);

// Expressions (precomp_expr.cpp).
int PC_OperatorPriority(int op);
int PC_EvaluateTokens(source_t *source, token_t *tokens, int32_t *intvalue, float *floatvalue, int integer);
int PC_Evaluate(source_t *source, int32_t *intvalue, float *floatvalue, int integer);
int PC_DollarEvaluate(source_t *source, int32_t *intvalue, float *floatvalue, int integer);
int PC_Directive_eval(source_t *source);
int PC_Directive_evalfloat(source_t *source);
int PC_DollarDirective_evalint(source_t *source);
int PC_DollarDirective_evalfloat(source_t *source);
