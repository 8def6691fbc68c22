// UTF-8 text in 16-bit code points, the value conversions and the string
// built-ins. Texts are NUL-terminated; a null text is the empty text.
#pragma once

#include "Files/Code/ScriptValue.h"

#include <cstdint>

// Reads one code point and advances the cursor by 1 to 3 bytes. Nothing is
// validated; a form cut short by the terminator reads as '?' and stops at the
// terminator, so no caller reads past it and re-encoding never lengthens.
uint16_t Utf8Decode(const char **cursor);
// Writes 1 to 3 bytes, no terminator.
void Utf8Encode(char **cursor, uint16_t codePoint);
int Utf8EncodedLength(uint16_t codePoint);
int64_t Utf8Length(const char *text);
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
void StringReplaceEngine(ScriptValue &result, const char *text, const char *sub, const char *replacement,
                         bool all);

// Registers real .. string_count, in their place inside the value family.
void RegisterStringFunctions();
