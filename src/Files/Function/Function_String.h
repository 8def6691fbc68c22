// The string operations over UTF-8 strings (the codec is Base/Utf8.h), the
// value conversions and the string built-ins. Strings are NUL-terminated; a
// null string is the empty string.
#pragma once

#include "Files/Base/Utf8.h"
#include "Files/Variable/Variable.h"

#include <cstdint>

int Utf8NCompare(const char *a, const char *b, int n);
// 0-based code-point position of needle in text, -1 when absent or either is empty.
int Utf8Find(const char *needle, const char *text);
// *out (freed first) becomes count code points of text from start.
void Utf8Substring(char **out, const char *text, int start, int count);
// Removes count code points from index, in place.
void Utf8Delete(char *text, int index, int count);
// A new block of exactly the size of the value's text form.
char *ValueToNewString(const ScriptValue &value);

// The replacing worker of string_replace and string_replace_all.
void StringReplaceEngine(ScriptValue &result, const char *text, const char *sub, const char *replacement, bool all);

// Registers real .. string_count, in their place inside the value family.
void RegisterStringFunctions();
