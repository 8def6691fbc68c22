// Small string and number helpers shared by the loaders, the compiler and the
// built-ins. Strings are NUL-terminated blocks of the memory manager.
#pragma once

#include <cstdint>

char *ConcatUpTo10(char *destination, const char *t1, const char *t2, const char *t3, const char *t4, const char *t5,
                   const char *t6, const char *t7, const char *t8, const char *t9, const char *t10);
// destination holds at least 34 bytes.
char *IntToRadixString(int32_t value, char *destination, int radix);
void AssignTrimmed(char **destination, const char *text);
// '#' becomes CR, "\#" becomes '#'; in place; returns the code points written.
int ConvertHashNewlines(char *text);
bool PlatformIsBigEndian();
// The os_type value of this platform (Linux).
constexpr int Platform_OsType = 6;
void StringToFont(const char *description, void *font);

int32_t RealToInt(double value);
// Number-to-integer conversions of the built-ins. Each gives INT32_MIN (or
// INT64_MIN) for NaN and values outside the range, as the x86 conversions do,
// so no conversion is ever undefined.
// Truncation toward zero to 64 bits.
int64_t RealToInt64(double value);
// Nearest integer, ties to even (lrint in the default rounding mode).
int32_t RealRoundToInt(double value);
// The same after narrowing to single precision.
int32_t RealRoundSingleToInt(double value);
// Toward minus infinity; INT32_MIN for NaN and values outside the range.
int32_t RealFloorToInt(double value);
int32_t RealFloorSingleToInt(double value);
// The C conversion of a double to an unsigned 32-bit word on x86: [-2^31, 2^32)
// truncated modulo 2^32, below -2^31 gives 2^31, 2^32 and above or NaN give 0.
uint32_t RealToUInt32(double value);
int StringPos(const char *pattern, const char *text);
char *LowerCaseInPlace(char *text);
char *UpperCaseInPlace(char *text);
uint16_t *WidenString(const char *text);
char *NarrowString(const uint16_t *text);
// Busy-waits on the microsecond clock until that many microseconds have passed; never sleeps.
void Timing_SpinWait(int64_t microseconds);
void Common_Shutdown();
