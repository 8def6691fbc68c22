// The UTF-8 codec of the runtime's strings: 16-bit code points in one to three
// bytes. Strings are NUL-terminated; a null string is the empty string.
#pragma once

#include <cstdint>

// Reads one code point and advances the cursor by 1 to 3 bytes. Nothing is
// validated; a form cut short by the terminator reads as '?' and stops at the
// terminator, so no caller reads past it and re-encoding never lengthens.
uint16_t Utf8Decode(const char **cursor);
// Writes 1 to 3 bytes, no terminator.
void Utf8Encode(char **cursor, uint16_t codePoint);
int Utf8EncodedLength(uint16_t codePoint);
// Code points of the string.
int64_t Utf8Length(const char *text);
