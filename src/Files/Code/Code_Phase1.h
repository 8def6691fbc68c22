// Compiler phase 1: the lexer. Cuts a unit's source text into tokens. The
// token kinds numbered here are the numbering of every later phase, of the
// parse tree's statement and operator nodes and of the operators on values.
#pragma once

#include <cstdint>

class CCode;

enum TokenKind : int32_t {
  TOKEN_ERROR = -1,
  TOKEN_END = -2,
  TOKEN_IDENTIFIER = 0,
  TOKEN_NUMBER = 1,
  TOKEN_STRING = 2,

  // keywords
  TOKEN_BEGIN = 11,     // also "{"
  TOKEN_END_BLOCK = 12, // also "}"
  TOKEN_IF = 13,
  TOKEN_THEN = 14,
  TOKEN_ELSE = 15,
  TOKEN_WHILE = 16,
  TOKEN_DO = 17,
  TOKEN_FOR = 18,
  TOKEN_UNTIL = 19,
  TOKEN_REPEAT = 20,
  TOKEN_EXIT = 21,
  TOKEN_BREAK = 22,
  TOKEN_CONTINUE = 23,
  TOKEN_WITH = 24,
  TOKEN_RETURN = 25,
  TOKEN_SWITCH = 26,
  TOKEN_CASE = 27,
  TOKEN_DEFAULT = 28,
  TOKEN_VAR = 29,
  TOKEN_GLOBALVAR = 30,

  // assignment and punctuation
  TOKEN_ASSIGN = 101, // "=" and ":=" (equality inside an expression)
  TOKEN_ASSIGN_PLUS = 102,
  TOKEN_ASSIGN_MINUS = 103,
  TOKEN_ASSIGN_TIMES = 104,
  TOKEN_ASSIGN_DIVIDE = 105,
  TOKEN_OPEN = 106,
  TOKEN_CLOSE = 107,
  TOKEN_SEMICOLON = 108,
  TOKEN_COMMA = 109,
  TOKEN_OPEN_INDEX = 110,
  TOKEN_CLOSE_INDEX = 111,
  TOKEN_DOT = 112,
  TOKEN_COLON = 113,
  TOKEN_ASSIGN_OR = 114,
  TOKEN_ASSIGN_AND = 115,
  TOKEN_ASSIGN_XOR = 116,

  // operators
  TOKEN_AND = 201,
  TOKEN_OR = 202,
  TOKEN_NOT = 203,
  TOKEN_LESS = 204,
  TOKEN_LESS_EQUAL = 205,
  TOKEN_EQUAL = 206,
  TOKEN_NOT_EQUAL = 207,
  TOKEN_GREATER_EQUAL = 208,
  TOKEN_GREATER = 209,
  TOKEN_PLUS = 210,
  TOKEN_MINUS = 211,
  TOKEN_TIMES = 212,
  TOKEN_DIVIDE = 213,
  TOKEN_DIV = 214,
  TOKEN_MOD = 215,
  TOKEN_XOR = 216,
  TOKEN_BIT_OR = 217,
  TOKEN_BIT_AND = 218,
  TOKEN_BIT_XOR = 219,
  TOKEN_BIT_NOT = 220,
  TOKEN_SHIFT_LEFT = 221,
  TOKEN_SHIFT_RIGHT = 222,
};

struct LexToken {
  int32_t kind;
  char *text; // owned copy, or null
  int32_t position;
};

struct LexTokenList {
  int32_t count;
  int32_t capacity;
  LexToken *tokens;
};

// Longest identifier kept; longer names are cut to this many characters.
constexpr int LEX_MAX_IDENTIFIER = 511;

bool Code_Phase1_Tokenise(CCode *code, LexTokenList *tokens);
void LexTokenList_Free(LexTokenList *tokens);
// The keyword kind of a word, or TOKEN_IDENTIFIER.
int32_t Lex_KeywordKind(const char *word, int length);
// Releases the scanner's working buffer (kept between units otherwise).
void Code_Phase1_Free();
