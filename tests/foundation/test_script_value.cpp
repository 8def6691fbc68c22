/*
 * Checks the script value end to end: its layout, text forms, conversions, equality, and who owns
 * a string or array payload after a copy, assignment, setter or free. Many tests push a table of
 * cases through one function. The ownership tests take the memory manager's block count first and
 * compare it afterwards, so a leak shows up as a count that does not return. Conversion errors are
 * reported through process-wide globals, which RaisedErrors sets for the length of one test.
 * Strings and arrays made here are freed by hand.
 */
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_String.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Run/Run_Global.h"
#include "Platform/MemoryManager.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Runs the error raisers on the launched-game path, which returns instead of
// ending the process, and keeps what was reported.
class RaisedErrors {
public:
  // The builtin name becomes the first word of the reports, which is why the messages expected
  // further down begin with "real".
  RaisedErrors() {
    g_IsLaunchedGame = true;
    g_HeadlessRun = true;
    StoppingByError = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    g_CallingBuiltinName = "real";
  }
  // Puts back fixed defaults, not the values found on entry, so a second object alive at the same
  // time would lose its settings as soon as the first is destroyed.
  ~RaisedErrors() {
    g_IsLaunchedGame = false;
    g_HeadlessRun = false;
    StoppingByError = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    g_CallingBuiltinName = nullptr;
  }
  // A copy would run the destructor a second time and reset the globals while the other object
  // still counts on them.
  RaisedErrors(const RaisedErrors &) = delete;
  RaisedErrors &operator=(const RaisedErrors &) = delete;

  // True once a raiser ended the game; the report must hold the message.
  bool Raised(const std::string &message) {
    // LastErrorText stays set after a report, so the room change code is what tells a new error
    // from an old one. The null check must come before the std::string is built from the pointer.
    bool raised = RoomChangeCode == ROOM_CHANGE_END && LastErrorText != nullptr &&
                  std::string(LastErrorText).find(message) != std::string::npos;
    // Each call uses up one error. Without this reset the next check would pass on the old one.
    StoppingByError = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    return raised;
  }
  bool None() const { return RoomChangeCode == ROOM_CHANGE_NONE; }
};

// The text is copied into a std::string first, because freeing the buffer takes the characters
// with it.
std::string TextOf(const ScriptValue &v) {
  TextBuffer buffer{};
  ValueToText(buffer, v);
  std::string text = TextBufferText(buffer);
  FreeTextBuffer(buffer);
  return text;
}

// Gives a value whose payload is all zero, for example a string or an array with a null pointer.
ScriptValue KindOnly(uint32_t kindWord) {
  ScriptValue v{};
  v.kind = kindWord;
  return v;
}

TEST(ScriptValue, LayoutIsSixteenBytesWithTheKindWordLast) {
  EXPECT_EQ(sizeof(ScriptValue), 16u);
  // Eight payload bytes come first, then two four-byte words at 8 and 12, which together fill the
  // 16.
  EXPECT_EQ(offsetof(ScriptValue, flags), 8u);
  EXPECT_EQ(offsetof(ScriptValue, kind), 12u);
}

TEST(ScriptValue, WholeNumbersReadAsPrintfWritesThem) {
  // Every digit count of both signs, at 10^k - 1, 10^k and 10^k + 1.
  std::vector<int64_t> numbers = {0, 1, -1, INT64_MAX, INT64_MIN, INT64_MIN + 1};
  int64_t power = 1;
  for (int k = 0; k <= 18; ++k) {
    // For k = 0 this gives 0, 1 and 2 with their negatives. For k = 2 it gives 99, 100 and 101, so
    // the digit count changes inside the group.
    for (int64_t n : {power - 1, power, power + 1}) {
      numbers.push_back(n);
      numbers.push_back(-n);
    }
    // 10^18 is the largest power of ten that fits in int64_t. One more multiplication would
    // overflow, which is undefined for signed numbers.
    if (k < 18) power *= 10;
  }
  for (int64_t n : numbers) {
    // The longest text is that of INT64_MIN, 20 characters and a terminator, so 32 bytes are
    // enough.
    char expected[32];
    std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(n));
    EXPECT_EQ(TextOf(MakeInt64(n)), expected);
    // string() of a real holding it, in a block of exactly its size.
    const double real = static_cast<double>(n);
    // The range test has to come first: INT64_MAX becomes 2^63 as a double, and casting that back
    // to int64_t is undefined. The second test drops numbers a double cannot hold, such as 10^17 +
    // 1, which rounds to 10^17.
    if (real < 9223372036854775808.0 && static_cast<int64_t>(real) == n) {
      char *text = ValueToNewString(MakeReal(real));
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, expected);
      EXPECT_EQ(MemoryManager_GetSize(text), static_cast<int64_t>(std::strlen(expected) + 1));
      MemoryManager_Free(text);
    }
  }
}

TEST(ScriptValue, TextForms) {
  char pointerText[64];
  int marker = 0;
  // The form of %p differs between C libraries, so the expected text is made at run time.
  std::snprintf(pointerText, sizeof pointerText, "%p", static_cast<void *>(&marker));
  // Whole reals inside the signed 64-bit range print without decimals and other finite ones with
  // two, so 0.126 gives 0.13 and 0.004 gives 0.00. 1e19 is whole but past the range, so it gets
  // ".00" as well. Negative zero loses its sign.
  struct Case {
    ScriptValue value;
    std::string text;
  } cases[] = {
      {MakeReal(2.0), "2"},
      {MakeReal(1.5), "1.50"},
      {MakeReal(-0.0), "0"},
      {MakeReal(-3.0), "-3"},
      {MakeReal(1e19), "10000000000000000000.00"},
      {MakeReal(std::nan("")), "NaN"},
      {MakeReal(std::numeric_limits<double>::infinity()), "inf"},
      {MakeReal(-std::numeric_limits<double>::infinity()), "-inf"},
      {MakeReal(0.126), "0.13"},
      {MakeReal(-1.0 / 3.0), "-0.33"},
      {MakeInt64(-9000000000LL), "-9000000000"},
      {MakeInt32(-7), "-7"},
      // The whole numbers' own formatter at its edges: every digit count,
      // both ends of the 64-bit range, and the first real past it.
      {MakeReal(0.0), "0"},
      {MakeReal(9.0), "9"},
      {MakeReal(10.0), "10"},
      {MakeReal(-100.0), "-100"},
      {MakeReal(123456789012.0), "123456789012"},
      {MakeReal(-9223372036854775808.0), "-9223372036854775808"},
      {MakeReal(9223372036854774784.0), "9223372036854774784"},
      {MakeReal(9223372036854775808.0), "9223372036854775808.00"},
      {MakeInt64(INT64_MIN), "-9223372036854775808"},
      {MakeInt64(INT64_MAX), "9223372036854775807"},
      {MakeInt32(INT32_MIN), "-2147483648"},
      {MakeInt32(0), "0"},
      // Around the 32-bit magnitudes, whose division takes its own path.
      {MakeReal(4294967295.0), "4294967295"},
      {MakeReal(4294967296.0), "4294967296"},
      {MakeReal(-4294967295.0), "-4294967295"},
      {MakeReal(-4294967296.0), "-4294967296"},
      {MakeReal(1e15), "1000000000000000"},
      {MakeReal(1e16), "10000000000000000"},
      {MakeReal(9007199254740992.0), "9007199254740992"},
      {MakeReal(9007199254740994.0), "9007199254740994"},
      {MakeReal(1e15 + 0.5), "1000000000000000.50"},
      {MakeReal(-0.5), "-0.50"},
      {MakeReal(0.004), "0.00"},
      {MakeUndefined(), "undefined"},
      {MakePtr(&marker), pointerText},
      {KindOnly(KIND_STRING), ""},
      {KindOnly(KIND_VEC3), ""},
      {KindOnly(KIND_MATRIX), ""},
      {KindOnly(KIND_ARRAY), "{  }"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(TextOf(c.value), c.text) << "kind " << KindOf(c.value);
    // string() forms a scalar without the growing buffer: the same text,
    // in a block of exactly its size.
    if (KindOf(c.value) == KIND_ARRAY || KindOf(c.value) == KIND_STRING) continue;
    char *text = ValueToNewString(c.value);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), c.text) << "kind " << KindOf(c.value);
    EXPECT_EQ(MemoryManager_GetSize(text), static_cast<int64_t>(c.text.size() + 1));
    MemoryManager_Free(text);
  }

  // A string with text owns a block, so it is tried apart from the table, whose values are not
  // freed.
  ScriptValue s = MakeString("hello");
  EXPECT_EQ(TextOf(s), "hello");
  FreeValue(s);
}

TEST(ScriptValue, ArrayTextForms) {
  ScriptValue a{};
  ScriptValue one = MakeReal(1), text = MakeString("a");
  SetArrayElement(a, one, PackArrayIndex(0, 0));
  SetArrayElement(a, text, PackArrayIndex(0, 1));
  // Items in a row are joined by a bare comma, and each row is followed by a comma and a space,
  // the last one too. The closing brace brings its own space, hence the two spaces before it. An
  // array with no rows comes out as "{  }" for the same reason.
  EXPECT_EQ(TextOf(a), "{ { 1,a },  }");

  ScriptValue b{};
  ScriptValue two = MakeReal(2);
  SetArrayElement(b, one, PackArrayIndex(0, 0));
  // The first index picks the row, so (1, 0) opens a second group where (0, 1) above extended the
  // first.
  SetArrayElement(b, two, PackArrayIndex(1, 0));
  EXPECT_EQ(TextOf(b), "{ { 1 }, { 2 },  }");
  FreeValue(a);
  FreeValue(b);
  // The array took its own copy of the string, so this one still has to be freed here.
  FreeValue(text);
}

// An array can hold itself (a[0] = a shares it into its own item); its text
// stops at the repeat instead of recursing until the stack runs out, and so
// does a chain of nested arrays deeper than the text's limit.
TEST(ScriptValue, ArrayTextOfAnArrayHoldingItselfEnds) {
  ScriptValue a{};
  qftest::MakeArrayHoldingItself(&a);
  // Item 0 is the array itself and is cut to "{ ... }" at once, while item 1 after it is still
  // written.
  EXPECT_EQ(TextOf(a), "{ { { ... },1 },  }");
  // Breaking the cycle lets the array go.
  ScriptValue zero = MakeReal(0);
  SetArrayElement(a, zero, PackArrayIndex(0, 0));
  EXPECT_EQ(TextOf(a), "{ { 0,1 },  }");
  FreeValue(a);

  ScriptValue outer = MakeReal(7);
  // Each round wraps the value so far in a new array of one item, which leaves the 7 under 300
  // levels.
  for (int level = 0; level < 300; ++level) {
    ScriptValue holder{};
    SetArrayElement(holder, outer, PackArrayIndex(0, 0));
    // Drops this function's share only. The new holder keeps the inner array alive with its own.
    FreeValue(outer);
    // The holder is not freed here: its one reference passes to outer, to be released by the next
    // round or by the final FreeValue.
    outer = holder;
  }
  const std::string deep = TextOf(outer);
  EXPECT_NE(deep.find("{ ... }"), std::string::npos);
  // The text stops before it reaches the innermost level, so the 7 must not appear.
  EXPECT_EQ(deep.find('7'), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(deep.rfind("{ { ", 0), 0u);
  FreeValue(outer);
}

// The need is the text so far, the new text and the terminator. When it exceeds the capacity, the
// new capacity is the larger of need + 1 and twice the old one. "abc" needs 4 and gets 5, then
// "defg" needs 3 + 4 + 1 = 8 and gets 10.
TEST(ScriptValue, AppendTextGrowsToNeedPlusOneOrDouble) {
  TextBuffer buffer{};
  AppendText(buffer, "abc");
  EXPECT_EQ(buffer.capacity, 5); // need 4, empty block
  AppendText(buffer, "defg");
  EXPECT_EQ(buffer.capacity, 10); // need 8: twice 5 beats 9
  AppendText(buffer, "hijklmnopqrstuvwxyz");
  EXPECT_EQ(buffer.capacity, 28); // need 27: 28 beats twice 10
  EXPECT_STREQ(TextBufferText(buffer), "abcdefghijklmnopqrstuvwxyz");
  // The cursor stands on the terminator, so its distance from the start is the text length, 26,
  // and not the capacity.
  EXPECT_EQ(buffer.cursor - buffer.start, 26);
  // Null text is accepted and adds nothing.
  AppendText(buffer, nullptr);
  EXPECT_STREQ(TextBufferText(buffer), "abcdefghijklmnopqrstuvwxyz");
  FreeTextBuffer(buffer);
  EXPECT_EQ(buffer.start, nullptr);
}

TEST(ScriptValue, Conversions) {
  int marker = 0;
  // Fractions are cut towards zero, so -2.7 gives -2. The 32-bit result is the low half of the
  // 64-bit one: 4294967297 is 2^32 + 1 and gives 1, and the pointer 0xFFFFFFF0 gives -16. 1e30 is
  // out of range and gives INT64_MIN, whose low half is 0.
  struct Case {
    ScriptValue value;
    double real;
    int32_t i32;
    int64_t i64;
  } cases[] = {
      {MakeReal(-2.7), -2.7, -2, -2},
      {MakeReal(4294967297.0), 4294967297.0, 1, 4294967297LL},
      {MakeReal(1e30), 1e30, 0, INT64_MIN},
      {MakeInt32(-5), -5.0, -5, -5},
      {MakeInt64(0x100000002LL), 4294967298.0, 2, 0x100000002LL},
      {MakePtr(reinterpret_cast<void *>(uintptr_t{0xFFFFFFF0u})), 4294967280.0, -16, 0xFFFFFFF0LL},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ValueToReal(c.value), c.real);
    EXPECT_EQ(ValueToInt32(c.value), c.i32);
    EXPECT_EQ(ValueToInt64(c.value), c.i64);
  }
  (void)marker;

  // The three conversions read the same text differently. The 32-bit one takes it as hexadecimal,
  // so "10" gives 16, "-12" gives -18, and "100000001" is 2^32 + 1, which keeps only 1. The 64-bit
  // one reads decimal and stops at the x of "0x1f". The real one accepts the 0x prefix. Each uses
  // the leading part it understands and gives 0 if there is none.
  struct TextCase {
    const char *text;
    double real;
    int32_t i32;
    int64_t i64;
  } texts[] = {
      {"ff", 0.0, 255, 0},
      {"10", 10.0, 16, 10},
      {"0x1f", 31.0, 31, 0},
      {"3.5xyz", 3.5, 3, 3},
      {"-12", -12.0, -18, -12},
      {"zz", 0.0, 0, 0},
      {"100000001", 100000001.0, 1, 100000001},
  };
  for (const TextCase &c : texts) {
    ScriptValue v = MakeString(c.text);
    EXPECT_DOUBLE_EQ(ValueToReal(v), c.real) << c.text;
    EXPECT_EQ(ValueToInt32(v), c.i32) << c.text;
    EXPECT_EQ(ValueToInt64(v), c.i64) << c.text;
    FreeValue(v);
  }
  // A string value may have a null pointer, and it converts to zero in all three forms.
  ScriptValue nullText = KindOnly(KIND_STRING);
  EXPECT_EQ(ValueToReal(nullText), 0.0);
  EXPECT_EQ(ValueToInt32(nullText), 0);
  EXPECT_EQ(ValueToInt64(nullText), 0);
}

TEST(ScriptValue, ConversionErrorsAreRaisedWithTheBuiltinName) {
  // Must exist before the first bad conversion, since outside the launched-game path the raiser
  // would end the test process.
  RaisedErrors errors;
  // 2^53 + 1 is the first whole number a double cannot hold. The error is raised, yet the rounded
  // value 2^53 is still returned.
  ScriptValue big = MakeInt64((1LL << 53) + 1);
  EXPECT_EQ(ValueToReal(big), 9007199254740992.0);
  EXPECT_TRUE(errors.Raised("real conversion results in loss of data"));

  // As a real this is 2^63, one past the int64_t range, so a loss check that simply casts back
  // would be undefined here.
  ScriptValue max = MakeInt64(INT64_MAX);
  ValueToReal(max);
  EXPECT_TRUE(errors.Raised("real conversion results in loss of data"));

  // 2^53 itself is exact, so the check must go by the value actually lost and not by size alone.
  ScriptValue exact = MakeInt64(1LL << 53);
  EXPECT_EQ(ValueToReal(exact), 9007199254740992.0);
  EXPECT_TRUE(errors.None());

  ScriptValue bad[] = {KindOnly(KIND_ARRAY), MakeUndefined(), KindOnly(KIND_VEC3)};
  // Raised clears the state after every conversion, so each of the nine checks needs an error of
  // its own.
  for (ScriptValue &v : bad) {
    EXPECT_EQ(ValueToReal(v), 0.0);
    EXPECT_TRUE(errors.Raised("real argument incorrect type"));
    EXPECT_EQ(ValueToInt32(v), 0);
    EXPECT_TRUE(errors.Raised("real argument incorrect type"));
    EXPECT_EQ(ValueToInt64(v), 0);
    EXPECT_TRUE(errors.Raised("real argument incorrect type"));
  }
}

TEST(ScriptValue, Equality) {
  int x = 0, y = 0;
  ScriptValue empty = MakeString(""), a1 = MakeString("abc"), a2 = MakeString("abc"), b = MakeString("abd");
  ScriptValue nullText = KindOnly(KIND_STRING);
  ScriptValue nullText2 = KindOnly(KIND_STRING);
  ScriptValue array{};
  ScriptValue one = MakeReal(1);
  SetArrayElement(array, one, 0);
  // Both numbers have 1 in the low 32 bits and differ only in the high half, so comparing 32 bits
  // would wrongly find them equal.
  ScriptValue halves = MakeInt64(0x100000001LL), halvesDiffer = MakeInt64(0x200000001LL);
  struct Case {
    // Pointers let one case name the same object on both sides, as the array case does.
    const ScriptValue *a;
    const ScriptValue *b;
    bool equal;
  };
  ScriptValue r1 = MakeReal(1.0), rClose = MakeReal(1.0 + 5e-11), rFar = MakeReal(1.0 + 2e-10);
  ScriptValue i1 = MakeInt32(1), i1b = MakeInt32(1), i2 = MakeInt32(2);
  ScriptValue px = MakePtr(&x), px2 = MakePtr(&x), py = MakePtr(&y);
  ScriptValue u1 = MakeUndefined(), u2 = MakeUndefined();
  ScriptValue marked = MakeReal(1.0);
  SetKindMark(marked, KIND_MARK_MAP);
  ScriptValue vec = KindOnly(KIND_VEC3), vec2 = KindOnly(KIND_VEC3);
  // Reals match within MathEpsilon: 1 + 5e-11 equals 1, but 1 + 2e-10 does not. Different kinds
  // never match here, even real 1 and int32 1, and a null string differs from an empty one. An
  // array is not equal even to itself. Marks in the kind word are ignored.
  Case cases[] = {
      {&r1, &rClose, true},
      {&r1, &rFar, false},
      {&empty, &nullText, false},
      {&nullText, &nullText2, true},
      {&a1, &a2, true},
      {&a1, &b, false},
      {&r1, &i1, false},
      {&i1, &i1b, true},
      {&i1, &i2, false},
      {&px, &px2, true},
      {&px, &py, false},
      {&u1, &u2, true},
      {&array, &array, false},
      {&halves, &halves, true},
      {&halves, &halvesDiffer, false},
      {&marked, &r1, true},
      {&vec, &vec2, false},
  };
  for (const Case &c : cases) EXPECT_EQ(ValuesEqual(*c.a, *c.b), c.equal) << TextOf(*c.a) << " vs " << TextOf(*c.b);

  // The tolerance is a global, so it is put back for the tests that follow. 1.0005 is 0.0005 away
  // from 1, inside 1e-3 but far outside the normal tolerance.
  double saved = MathEpsilon;
  MathEpsilon = 1e-3;
  ScriptValue near = MakeReal(1.0005);
  EXPECT_TRUE(ValuesEqual(r1, near));
  MathEpsilon = saved;
  EXPECT_FALSE(ValuesEqual(r1, near));
  FreeValue(empty);
  FreeValue(a1);
  FreeValue(a2);
  FreeValue(b);
  FreeValue(array);
}

TEST(ScriptValue, FreeValueLeavesUndefinedAndClearsMarks) {
  ScriptValue v = MakeReal(3.0);
  SetKindMark(v, KIND_MARK_MAP);
  EXPECT_EQ(KindOf(v), static_cast<int>(KIND_REAL));
  // KindOf masks the marks out, while KindWordOf returns them with the kind.
  EXPECT_EQ(KindWordOf(v), KIND_REAL | KIND_MARK_MAP);
  v.flags = 0x1234;
  FreeValue(v);
  EXPECT_EQ(KindWordOf(v), KIND_UNDEFINED);
  EXPECT_EQ(v.v32, 0);
  // Freeing resets the kind word, marks included, but leaves the flags word as it was.
  EXPECT_EQ(v.flags, 0x1234u);
  // A second free of the same value is allowed and changes nothing.
  FreeValue(v);
  EXPECT_EQ(KindWordOf(v), KIND_UNDEFINED);

  int32_t blocks = MemoryManager_BlockCount();
  ScriptValue s = MakeString("text");
  EXPECT_EQ(MemoryManager_BlockCount(), blocks + 1);
  FreeValue(s);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
  // The pointer is cleared along with the block, so the value does not keep a dangling address.
  EXPECT_EQ(s.str, nullptr);
}

TEST(ScriptValue, FreeValuePayloadKeepsTheKind) {
  int32_t blocks = MemoryManager_BlockCount();
  ScriptValue s = MakeString("text");
  SetKindMark(s, KIND_MARK_LIST);
  FreeValuePayload(s);
  // Unlike FreeValue, this drops only the payload. The kind and its marks stay, leaving a string
  // with a null pointer.
  EXPECT_EQ(KindWordOf(s), KIND_STRING | KIND_MARK_LIST);
  EXPECT_EQ(s.str, nullptr);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);

  ScriptValue a{}, b{};
  ScriptValue one = MakeReal(1);
  SetArrayElement(a, one, 0);
  SetArrayElement(b, a, ARRAY_NO_INDEX);
  // Remembered separately so that the count can be read after b has let go.
  ScriptArray *shared = a.arr;
  FreeValuePayload(b);
  EXPECT_EQ(KindOf(b), static_cast<int>(KIND_ARRAY));
  // b gave up its share and a still holds the array. ReleaseStaticValue then drops the last one,
  // and the block count returns to its start.
  EXPECT_EQ(shared->refCount, 1);
  ReleaseStaticValue(a);
  EXPECT_EQ(a.arr, nullptr);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

TEST(ScriptValue, CopyValueSharedDuplicatesStringsAndSharesArrays) {
  ScriptValue s = MakeString("abc");
  SetKindMark(s, KIND_MARK_MAP);
  ScriptValue copy{};
  // Any value other than zero will do: it shows that the copy leaves the destination's own flags
  // alone.
  copy.flags = 77;
  CopyValueShared(copy, s);
  EXPECT_EQ(KindWordOf(copy), KindWordOf(s));
  // Each value has its own block, so both must be freed.
  EXPECT_NE(copy.str, s.str);
  EXPECT_STREQ(copy.str, "abc");
  EXPECT_EQ(copy.flags, 77u);
  FreeValue(copy);
  FreeValue(s);

  ScriptValue array{};
  array.kind = KIND_ARRAY;
  // The array starts with one reference and no owner, so the copy below brings the count to 2.
  array.arr = CreateArray(nullptr);
  ScriptValue holder{};
  CopyValueShared(holder, array);
  EXPECT_EQ(holder.arr, array.arr);
  EXPECT_EQ(array.arr->refCount, 2);
  EXPECT_EQ(array.arr->owner, &holder); // no owner before: the copy owns it
  FreeValue(holder);
  // When the owner is freed, the array forgets it and does not keep the address of a dead value,
  // although another value still shares the array.
  EXPECT_EQ(array.arr->owner, nullptr);
  EXPECT_EQ(array.arr->refCount, 1);
  FreeValue(array);

  // All 64 bits are set, so a copy of only the low half would read as 4294967295.
  ScriptValue i = MakeInt64(-1), i2{};
  CopyValueShared(i2, i);
  EXPECT_EQ(i2.v64, -1);
}

TEST(ScriptValue, AssignValueReusesALargeEnoughStringBlock) {
  // 100 bytes are far more than the 9 that "new text" needs, so the assignment can write into this
  // block and keep its address.
  char *block = static_cast<char *>(MemoryManager_Alloc(100, "test", __LINE__, MEMORY_ZERO_FILL));
  std::strcpy(block, "old");
  ScriptValue destination = MakeStringOwned(block);
  ScriptValue source = MakeString("new text");
  AssignValue(destination, source);
  EXPECT_EQ(destination.str, block);
  EXPECT_STREQ(destination.str, "new text");

  // "ab" needs only 3 bytes, too few for 9, so here the block has to be replaced by one of the
  // exact size.
  ScriptValue small = MakeString("ab");
  char *smallBlock = small.str;
  AssignValue(small, source);
  EXPECT_NE(small.str, smallBlock);
  EXPECT_STREQ(small.str, "new text");
  EXPECT_EQ(MemoryManager_GetSize(small.str), 9);

  ScriptValue nullText = KindOnly(KIND_STRING);
  int32_t blocks = MemoryManager_BlockCount();
  // Assigning a null string frees the old block, so the count drops by one, and the value remains
  // a string.
  AssignValue(small, nullText);
  EXPECT_EQ(small.str, nullptr);
  EXPECT_EQ(KindOf(small), static_cast<int>(KIND_STRING));
  EXPECT_EQ(MemoryManager_BlockCount(), blocks - 1);

  ScriptValue real = MakeReal(2.5);
  AssignValue(destination, real);
  EXPECT_EQ(KindOf(destination), static_cast<int>(KIND_REAL));
  EXPECT_EQ(destination.real, 2.5);
  FreeValue(source);
}

TEST(ScriptValue, AssignValueOfAnArrayMakesAnIndependentCopy) {
  ScriptValue a{};
  ScriptValue one = MakeReal(1), nine = MakeReal(9), text = MakeString("t");
  SetArrayElement(a, one, 0);
  SetArrayElement(a, text, 1);
  // Starts as a string, so the assignment has to change the kind as well as the payload.
  ScriptValue b = MakeString("was text");
  AssignValue(b, a);
  ASSERT_EQ(KindOf(b), static_cast<int>(KIND_ARRAY));
  EXPECT_NE(b.arr, a.arr);
  // The new array belongs to b and has a count of 1. Sharing would have raised the count of a's
  // array to 2.
  EXPECT_EQ(b.arr->owner, &b);
  EXPECT_EQ(b.arr->refCount, 1);
  EXPECT_EQ(a.arr->refCount, 1);
  EXPECT_NE(ArrayElementPtr(b, 1)->str, ArrayElementPtr(a, 1)->str);
  // Changes a after the copy; b must still read the old 1.0.
  SetArrayElement(a, nine, 0);
  EXPECT_EQ(ArrayElementPtr(b, 0)->real, 1.0);
  FreeValue(a);
  FreeValue(b);
  FreeValue(text);
}

TEST(ScriptValue, SettersReleaseTheOldPayload) {
  int32_t blocks = MemoryManager_BlockCount();
  ScriptValue v = MakeString("first");
  // The text passed in is the value's own payload, so it has to be copied before the old block is
  // released.
  SetString(v, v.str); // its own text
  EXPECT_STREQ(v.str, "first");
  SetReal(v, 4.0);
  EXPECT_EQ(KindOf(v), static_cast<int>(KIND_REAL));
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
  // The value takes over this block without copying it, so the caller must not free it. The final
  // block count depends on that.
  SetStringOwned(v, DupString("owned"));
  EXPECT_STREQ(v.str, "owned");
  SetInt32(v, 5);
  EXPECT_EQ(v.v32, 5);
  SetInt64(v, 6);
  EXPECT_EQ(v.v64, 6);
  SetPtr(v, &v);
  EXPECT_EQ(v.ptr, &v);
  SetUndefined(v);
  EXPECT_EQ(KindOf(v), static_cast<int>(KIND_UNDEFINED));
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

TEST(ScriptValue, StringHelpers) {
  EXPECT_EQ(DupString(nullptr), nullptr);
  char *copy = DupString("abc");
  EXPECT_STREQ(copy, "abc");
  EXPECT_EQ(MemoryManager_GetSize(copy), 4);
  FreeString(copy);
  FreeString(nullptr);

  // The first array has a zero byte at index 2, where the count stops. The second has no
  // terminator, so only the limit keeps the scan inside it. Null counts as length 0.
  const char bytes[] = {'a', 'b', '\0', 'c'};
  const char full[] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(StrNLen(bytes, 4), 2);
  EXPECT_EQ(StrNLen(full, 4), 4);
  EXPECT_EQ(StrNLen(full, 0), 0);
  EXPECT_EQ(StrNLen(nullptr, 4), 0);
}

} // namespace
