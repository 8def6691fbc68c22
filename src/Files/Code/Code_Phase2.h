// Compiler phase 2: token resolution. Names become function indices,
// constants or variable ids, and literals become values, so the parser never
// looks at a name again.
#pragma once

#include "Files/Code/Code_Phase1.h"
#include "Files/Variable/Variable.h"

#include <cstdint>

class CCode;

// Resolved kinds beyond the lexer's: 5 a constant (value), 6 a function
// (id = function index), 7 a variable (id = variable id).
constexpr int32_t RESOLVED_CONSTANT = 5;
constexpr int32_t RESOLVED_FUNCTION = 6;
constexpr int32_t RESOLVED_VARIABLE = 7;

struct ResolvedToken {
  int32_t kind;
  int32_t id;
  ScriptValue value; // owned
  int32_t position;
};

struct ResolvedTokenList {
  int32_t count;
  ResolvedToken *tokens;
};

bool Code_Phase2_Resolve(CCode *code, const LexTokenList *tokens, ResolvedTokenList *resolved);
void ResolvedTokenList_Free(ResolvedTokenList *resolved);
// The real of a number token's text, digit by digit ("$" for hexadecimal).
double Code_NumberFromText(const char *text);
