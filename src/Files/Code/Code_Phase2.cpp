/*
 * Turns the lexer's tokens into resolved tokens, one for one and in the same order, so that the
 * parser deals in ids and values instead of text. Literals become constants by way of
 * Code_NumberFromText or a string copy, names are looked up, and other tokens keep their kind. The
 * result owns its values and is released by ResolvedTokenList_Free, which Code_Phase2_Resolve also
 * calls first on the list it is given.
 */
#include "Files/Code/Code_Phase2.h"

#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Variable.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

namespace {
const char *const kModule = "Files/Code/Code_Phase2";
}

// Computed in this order on purpose: the digits are summed as written rather
// than read by the C library, and results can differ from the nearest double.
double Code_NumberFromText(const char *text) {
  // "12.5" goes 1, 12, then 12 + 0.1 * 5 = 12.5; "$1F" goes 1, then 16 * 1 + 15 = 31. Null, an
  // empty text or "$" alone gives 0. Characters are not checked, so the text must have the form
  // phase 1 cuts.
  double sum = 0.0;
  bool hex = false;
  bool fraction = false;
  double scale = 1.0;
  for (const char *p = text ? text : ""; *p; ++p) {
    const char c = *p;
    if (hex) {
      int v;
      if (c >= 'A' && c <= 'F')
        v = 10 + (c - 'A');
      else if (c >= 'a' && c <= 'f')
        v = 10 + (c - 'a');
      else
        v = c - '0';
      sum = 16.0 * sum + v;
    } else if (c == '$') {
      hex = true;
    } else if (fraction) {
      scale = scale / 10.0;
      sum = sum + scale * (c - '0');
    } else if (c == '.') {
      fraction = true;
    } else {
      sum = 10.0 * sum + (c - '0');
    }
  }
  return sum;
}

bool Code_Phase2_Resolve(CCode *code, const LexTokenList *tokens, ResolvedTokenList *resolved) {
  CompileErrorPending = false;
  ResolvedTokenList_Free(resolved);
  const int count = tokens ? tokens->count : 0;
  if (count == 0) return true;
  resolved->tokens = static_cast<ResolvedToken *>(
      MemoryManager_Alloc(sizeof(ResolvedToken) * static_cast<size_t>(count), kModule, __LINE__, MEMORY_ZERO_FILL));
  resolved->count = count;
  // Gives every entry a valid value before the first token can fail, because releasing the list
  // frees the values of all entries, including those never reached.
  for (int i = 0; i < count; ++i) resolved->tokens[i].value = MakeReal(0.0);

  for (int i = 0; i < count; ++i) {
    const LexToken &token = tokens->tokens[i];
    ResolvedToken &out = resolved->tokens[i];
    out.id = 0;
    out.position = token.position;
    switch (token.kind) {
    case TOKEN_IDENTIFIER: {
      const char *name = token.text ? token.text : "";
      // Only a "(" directly behind the name makes it a function. Otherwise constants are tried
      // before variables, so a constant's name can never be used as a variable.
      if (i + 1 < count && tokens->tokens[i + 1].kind == TOKEN_OPEN) {
        int index = -1;
        if (FindFunctionIndex(name, &index)) {
          out.kind = RESOLVED_FUNCTION;
          out.id = index;
        } else {
          // The fixed part of the message takes 28 characters and the terminator one more, so 40
          // leaves room to spare.
          size_t length = std::strlen(name) + 40;
          char *message = static_cast<char *>(MemoryManager_Alloc(length, kModule, __LINE__, 0));
          std::snprintf(message, length, "Unknown function or script: %s", name);
          ReportCompileError(code, token.position, message);
          MemoryManager_Free(message);
          out.kind = TOKEN_ERROR;
        }
      } else if (Code_Constant_Lookup(name, &out.value)) {
        out.kind = RESOLVED_CONSTANT;
      } else {
        out.kind = RESOLVED_VARIABLE;
        out.id = VariableIdFromName(name);
      }
      break;
    }
    case TOKEN_NUMBER:
      out.kind = RESOLVED_CONSTANT;
      SetReal(out.value, Code_NumberFromText(token.text));
      break;
    case TOKEN_STRING:
      out.kind = RESOLVED_CONSTANT;
      SetString(out.value, token.text ? token.text : "");
      break;
    // Punctuation, operators, keywords and the end token pass through unchanged; the lexer has no
    // kinds 5 to 7, so the resolved kinds cannot clash with them.
    default: out.kind = token.kind; break;
    }
    if (CompileErrorPending) return false;
  }
  return true;
}

void ResolvedTokenList_Free(ResolvedTokenList *resolved) {
  if (resolved == nullptr) return;
  for (int i = 0; i < resolved->count; ++i) FreeValue(resolved->tokens[i].value);
  MemoryManager_Free(resolved->tokens);
  resolved->tokens = nullptr;
  resolved->count = 0;
}
