// Small text and number helpers shared by the loaders, the compiler and the
// built-ins. Texts are NUL-terminated blocks of the memory manager.
#pragma once

#include <cstdint>

char *ConcatUpTo10(char *destination, const char *t1, const char *t2, const char *t3, const char *t4,
                   const char *t5, const char *t6, const char *t7, const char *t8, const char *t9,
                   const char *t10);
// destination holds at least 34 bytes.
char *IntToRadixString(int32_t value, char *destination, int radix);
void AssignTrimmed(char **destination, const char *text);
// '#' becomes CR, "\#" becomes '#'; in place; returns the code points written.
int ConvertHashNewlines(char *text);
bool PlatformIsBigEndian();
void StringToFont(const char *description, void *font);

int32_t RealToInt(double value);
int StringPos(const char *pattern, const char *text);
char *LowerCaseInPlace(char *text);
char *UpperCaseInPlace(char *text);
uint16_t *WidenString(const char *text);
char *NarrowString(const uint16_t *text);
void Common_Shutdown();
