/*
 * Cuts a unit's source text into a list of tokens, each with a kind, a source position and, for
 * names, numbers and strings, its own copy of the text. Code_Phase1_Tokenise copies the text into
 * a working buffer and calls ScanToken once per token until the end or a character no rule
 * accepts. The buffer, its length and the read position are file-wide, so only one text can be
 * scanned at a time. The buffer is reused for the next unit until Code_Phase1_Free; the tokens
 * live until LexTokenList_Free.
 */
#include "Files/Code/Code_Phase1.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Main.h"
#include "Platform/MemoryManager.h"

#include <cstring>

namespace {

const char *const kModule = "Files/Code/Code_Phase1";

// The working copy of the unit's text with three blanks after it, so that the
// scanner may look two characters ahead without bounds checks.
char *s_work = nullptr;
// Bytes allocated, which can exceed what the current text needs; s_length counts the current text
// with its three blanks.
int s_workCapacity = 0;
int s_length = 0;
int s_pos = 0;

struct Keyword {
  const char *word;
  int32_t kind;
};

// Words match in exact case, so "If" is a plain identifier. "and", "or", "not", "mod" and "xor"
// share their kinds with "&&", "||", "!", "%" and "^^", so later phases cannot tell the spellings
// apart.
const Keyword kKeywords[] = {
    {"begin", TOKEN_BEGIN},
    {"end", TOKEN_END_BLOCK},
    {"if", TOKEN_IF},
    {"then", TOKEN_THEN},
    {"else", TOKEN_ELSE},
    {"while", TOKEN_WHILE},
    {"do", TOKEN_DO},
    {"for", TOKEN_FOR},
    {"until", TOKEN_UNTIL},
    {"repeat", TOKEN_REPEAT},
    {"exit", TOKEN_EXIT},
    {"break", TOKEN_BREAK},
    {"continue", TOKEN_CONTINUE},
    {"with", TOKEN_WITH},
    {"return", TOKEN_RETURN},
    {"switch", TOKEN_SWITCH},
    {"case", TOKEN_CASE},
    {"default", TOKEN_DEFAULT},
    {"var", TOKEN_VAR},
    {"globalvar", TOKEN_GLOBALVAR},
    {"and", TOKEN_AND},
    {"or", TOKEN_OR},
    {"not", TOKEN_NOT},
    {"div", TOKEN_DIV},
    {"mod", TOKEN_MOD},
    {"xor", TOKEN_XOR},
};

struct Operator {
  char first;
  char second; // 0 for one-character operators
  int32_t kind;
};

// Searched before the one-character table; otherwise "<=" would come out as "<" followed by "=".
const Operator kTwoCharOperators[] = {
    {':', '=', TOKEN_ASSIGN},
    {'+', '=', TOKEN_ASSIGN_PLUS},
    {'-', '=', TOKEN_ASSIGN_MINUS},
    {'*', '=', TOKEN_ASSIGN_TIMES},
    {'/', '=', TOKEN_ASSIGN_DIVIDE},
    {'&', '&', TOKEN_AND},
    {'|', '|', TOKEN_OR},
    {'<', '=', TOKEN_LESS_EQUAL},
    {'^', '^', TOKEN_XOR},
    {'=', '=', TOKEN_EQUAL},
    {'!', '=', TOKEN_NOT_EQUAL},
    {'<', '>', TOKEN_NOT_EQUAL},
    {'>', '=', TOKEN_GREATER_EQUAL},
    {'|', '=', TOKEN_ASSIGN_OR},
    {'&', '=', TOKEN_ASSIGN_AND},
    {'^', '=', TOKEN_ASSIGN_XOR},
    {'<', '<', TOKEN_SHIFT_LEFT},
    {'>', '>', TOKEN_SHIFT_RIGHT},
};

// "=" gets the same kind as ":=", because the scanner cannot know whether it stands in a statement
// or inside an expression. The parser decides that.
const Operator kOneCharOperators[] = {
    {'!', 0, TOKEN_NOT},        {'%', 0, TOKEN_MOD},         {'&', 0, TOKEN_BIT_AND}, {'(', 0, TOKEN_OPEN},
    {')', 0, TOKEN_CLOSE},      {'*', 0, TOKEN_TIMES},       {'+', 0, TOKEN_PLUS},    {',', 0, TOKEN_COMMA},
    {'-', 0, TOKEN_MINUS},      {'.', 0, TOKEN_DOT},         {'/', 0, TOKEN_DIVIDE},  {':', 0, TOKEN_COLON},
    {';', 0, TOKEN_SEMICOLON},  {'<', 0, TOKEN_LESS},        {'=', 0, TOKEN_ASSIGN},  {'>', 0, TOKEN_GREATER},
    {'[', 0, TOKEN_OPEN_INDEX}, {']', 0, TOKEN_CLOSE_INDEX}, {'^', 0, TOKEN_BIT_XOR}, {'{', 0, TOKEN_BEGIN},
    {'|', 0, TOKEN_BIT_OR},     {'}', 0, TOKEN_END_BLOCK},   {'~', 0, TOKEN_BIT_NOT},
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char *CopyText(const char *start, int length) {
  char *text = static_cast<char *>(MemoryManager_Alloc(static_cast<size_t>(length) + 1, kModule, __LINE__, 0));
  std::memcpy(text, start, static_cast<size_t>(length));
  text[length] = 0;
  return text;
}

// Leaves s_pos behind the token it read, except for TOKEN_ERROR, where s_pos stays on the refused
// character and the caller has to stop. The text is cleared first, so a token without text holds
// null when the list is released.
void ScanToken(LexToken *token) {
  token->text = nullptr;
  // Blanks and comments can alternate, so each comment leads back to the blank skipping.
  for (;;) {
    // Control characters, blanks and every byte from 0x80 up (signed <= 32).
    while (s_pos < s_length && static_cast<signed char>(s_work[s_pos]) <= 32) ++s_pos;
    if (s_pos >= s_length) {
      token->kind = TOKEN_END;
      token->position = s_pos;
      return;
    }
    if (s_work[s_pos] == '/' && s_pos + 1 < s_length && s_work[s_pos + 1] == '/') {
      while (s_pos < s_length && s_work[s_pos] != '\r' && s_work[s_pos] != '\n') ++s_pos;
      ++s_pos;
      continue;
    }
    if (s_work[s_pos] == '/' && s_pos + 1 < s_length && s_work[s_pos + 1] == '*') {
      s_pos += 2;
      while (s_pos + 1 < s_length && !(s_work[s_pos] == '*' && s_work[s_pos + 1] == '/')) ++s_pos;
      // An unclosed comment swallows the rest of the text: s_pos ends two past s_length, and the
      // end test at the top of the loop turns that into TOKEN_END.
      if (s_pos + 1 >= s_length) s_pos = s_length;
      s_pos += 2;
      continue;
    }
    break;
  }

  const int start = s_pos;
  token->position = start;
  const char c = s_work[s_pos];

  if (IsLetter(c)) {
    while (s_pos < s_length && (IsLetter(s_work[s_pos]) || IsDigit(s_work[s_pos]))) ++s_pos;
    int length = s_pos - start;
    // s_pos is already behind the whole name, so the part cut off is dropped and not scanned as a
    // second token.
    if (length > LEX_MAX_IDENTIFIER) length = LEX_MAX_IDENTIFIER;
    token->kind = Lex_KeywordKind(s_work + start, length);
    token->text = CopyText(s_work + start, length);
    return;
  }
  // ".5" is a number, while the dot in "a.b" falls through to the operators.
  if (IsDigit(c) || (c == '.' && IsDigit(s_work[s_pos + 1]))) {
    bool dot = false;
    while (s_pos < s_length) {
      char d = s_work[s_pos];
      if (d == '.') {
        // A second dot ends the number: "1.2.3" gives "1.2" and then ".3".
        if (dot) break;
        dot = true;
      } else if (!IsDigit(d)) {
        break;
      }
      ++s_pos;
    }
    token->kind = TOKEN_NUMBER;
    token->text = CopyText(s_work + start, s_pos - start);
    return;
  }
  if (c == '$') {
    ++s_pos;
    while (s_pos < s_length && IsHexDigit(s_work[s_pos])) ++s_pos;
    // The "$" stays in the text, since phase 2 recognises hexadecimal by it.
    token->kind = TOKEN_NUMBER;
    token->text = CopyText(s_work + start, s_pos - start);
    return;
  }
  if (c == '"' || c == '\'') {
    // There are no escapes: the string runs to the next quote of the same sort, across line breaks
    // and over quotes of the other sort.
    ++s_pos;
    while (s_pos < s_length && s_work[s_pos] != c) ++s_pos;
    token->kind = TOKEN_STRING;
    if (s_pos < s_length) {
      token->text = CopyText(s_work + start + 1, s_pos - start - 1);
      ++s_pos; // the closing quote
    } else {
      // Unterminated: everything after the quote but the working text's last
      // character.
      int length = s_length - start - 2;
      // For a text of "ab with no closing quote, s_length is 6 and start is 0, so 4 characters are
      // kept: a, b and two of the added blanks.
      token->text = CopyText(s_work + start + 1, length > 0 ? length : 0);
    }
    return;
  }
  if (s_pos + 2 <= s_length) {
    for (const Operator &op : kTwoCharOperators) {
      if (op.first == c && op.second == s_work[s_pos + 1]) {
        token->kind = op.kind;
        s_pos += 2;
        return;
      }
    }
  }
  for (const Operator &op : kOneCharOperators) {
    if (op.first == c) {
      token->kind = op.kind;
      ++s_pos;
      return;
    }
  }
  token->kind = TOKEN_ERROR;
}

} // namespace

int32_t Lex_KeywordKind(const char *word, int length) {
  // The shortest keywords have 2 letters and the longest, "globalvar", has 9. A keyword outside
  // that range would need these limits changed.
  if (length < 2 || length > 9) return TOKEN_IDENTIFIER;
  for (const Keyword &k : kKeywords) {
    if (static_cast<int>(std::strlen(k.word)) == length &&
        std::memcmp(k.word, word, static_cast<size_t>(length)) == 0)
      return k.kind;
  }
  return TOKEN_IDENTIFIER;
}

// The list must be zeroed or come from an earlier call, because its old tokens are released first.
// A null unit or text gives true and an empty list, while an empty text gives one TOKEN_END. After
// a failure the tokens read so far stay in the list for the caller to release.
bool Code_Phase1_Tokenise(CCode *code, LexTokenList *tokens) {
  CompileErrorPending = false;
  LexTokenList_Free(tokens);
  const char *text = code ? code->GetText() : nullptr;
  if (text == nullptr) return true;

  const int textLength = static_cast<int>(std::strlen(text));
  // Room for the three blanks and the terminating zero.
  const int need = textLength + 4;
  if (need > s_workCapacity) {
    MemoryManager_Free(s_work);
    s_work = static_cast<char *>(MemoryManager_Alloc(static_cast<size_t>(need), kModule, __LINE__, 0));
    s_workCapacity = need;
  }
  std::memcpy(s_work, text, static_cast<size_t>(textLength));
  std::memcpy(s_work + textLength, "   ", 4);
  s_length = textLength + 3;
  s_pos = 0;

  for (;;) {
    if (tokens->count == tokens->capacity) {
      int capacity = tokens->capacity + 3;
      tokens->tokens = static_cast<LexToken *>(MemoryManager_Realloc(
          tokens->tokens, sizeof(LexToken) * static_cast<size_t>(capacity), kModule, __LINE__, 0));
      tokens->capacity = capacity;
    }
    // Taken only after the list has grown, since the realloc may move the block.
    LexToken *token = &tokens->tokens[tokens->count];
    ScanToken(token);
    // Counted before its kind is examined, so the end or error token is part of the list too.
    ++tokens->count;
    if (token->kind == TOKEN_ERROR) {
      ReportCompileError(code, token->position, "Unexpected symbol.");
      return false;
    }
    if (token->kind == TOKEN_END) return true;
  }
}

void LexTokenList_Free(LexTokenList *tokens) {
  if (tokens == nullptr) return;
  for (int i = 0; i < tokens->count; ++i) MemoryManager_Free(tokens->tokens[i].text);
  MemoryManager_Free(tokens->tokens);
  tokens->tokens = nullptr;
  tokens->count = 0;
  tokens->capacity = 0;
}

void Code_Phase1_Free() {
  MemoryManager_Free(s_work);
  s_work = nullptr;
  // A capacity of zero makes the next scan allocate a new buffer.
  s_workCapacity = 0;
}
