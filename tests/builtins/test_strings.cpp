// UTF-8 codec, value conversions and the string built-ins, with 1-based
// positions over 16-bit code points.
#include "BuiltinsTest.h"

#include "Files/Function/Function_String.h"
#include "Platform/MemoryManager.h"

#include <clocale>
#include <cmath>
#include <cstdio>

namespace bttest {
namespace {

// Checks text handling at two levels. The codec tests call the Utf8 functions directly on raw
// bytes, with positions from 0 and -1 for no match, while the StringBuiltins tests call the script
// functions by name through the fixture, with positions from 1 and usually 0 for no match. Most of
// the latter run from tables: a row gives a name, arguments and the expected result, and one loop
// calls and compares. The three constants below are shared by both levels and cover the two-,
// three- and four-byte forms.
const char kEAcute[] = "\xC3\xA9";       // U+00E9
const char kEuro[] = "\xE2\x82\xAC";     // U+20AC
const char kGrin[] = "\xF0\x9F\x98\x80"; // U+1F600

TEST(Utf8Codec, DecodesOneTwoAndThreeByteForms) {
  const struct {
    const char *text;
    uint16_t codePoint;
    // Bytes the cursor must move. For cut-short input it stops on the terminator, never past it,
    // so a loop that runs until the zero byte still ends: E2 82 gives '?' and moves 2, not 3.
    int advance;
  } cases[] = {{"A", 'A', 1},        {kEAcute, 0xE9, 2}, {kEuro, 0x20AC, 3}, {"\xC0\x80", 0, 2}, // overlong 0
               {"\xE2\x82", '?', 2}, // cut short by the terminator
               {"\xC3", '?', 1}};
  for (const auto &c : cases) {
    const char *cursor = c.text;
    EXPECT_EQ(Utf8Decode(&cursor), c.codePoint) << c.text;
    EXPECT_EQ(cursor - c.text, c.advance) << c.text;
  }
  // A four-byte form: a three-byte step with the lead's low bits, then the fourth byte.
  const char *cursor = kGrin;
  Utf8Decode(&cursor);
  EXPECT_EQ(cursor - kGrin, 3);
  Utf8Decode(&cursor);
  EXPECT_EQ(*cursor, 0);
  // The two decode steps above count as two code points, since U+1F600 does not fit in 16 bits.
  EXPECT_EQ(Utf8Length(kGrin), 2);
}

// 0x7FF and 0x800 are the two sides of the change from two bytes to three; Utf8EncodedLength has
// to switch at the same value as Utf8Encode.
TEST(Utf8Codec, EncodesAndMeasures) {
  const struct {
    uint16_t codePoint;
    const char *bytes;
  } cases[] = {{'a', "a"}, {0xE9, kEAcute}, {0x20AC, kEuro}, {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"}};
  for (const auto &c : cases) {
    // Three bytes are the longest form for a 16-bit code point, so the zeroed fourth byte still
    // ends the string for EXPECT_STREQ.
    char buffer[4] = {0, 0, 0, 0};
    char *w = buffer;
    Utf8Encode(&w, c.codePoint);
    EXPECT_STREQ(buffer, c.bytes);
    EXPECT_EQ(w - buffer, Utf8EncodedLength(c.codePoint));
  }
  // The literal is split because a hex escape takes in every hex digit that follows: joined, the b
  // would become part of \xA9.
  EXPECT_EQ(Utf8Length("a\xC3\xA9"
                       "b"),
            3);
  EXPECT_EQ(Utf8Length(""), 0);
  EXPECT_EQ(Utf8Length(nullptr), 0);
}

TEST(Utf8Codec, FindsComparesCutsAndDeletes) {
  EXPECT_EQ(Utf8Find("lo", "hello"), 3);
  EXPECT_EQ(Utf8Find("", "hello"), -1);
  EXPECT_EQ(Utf8Find("hello!", "hello"), -1);
  EXPECT_EQ(Utf8Find("b", "\xC3\xA9"
                          "ab"),
            2);
  // By code points, as decoded: a first code point met again and again, a
  // multi-byte needle, a match at the very end, and forms that decode alike.
  struct FindCase {
    // The last two rows match by value, not by bytes. C1 81 decodes to (1 << 6) | 1 = 0x41, which
    // is 'A', and E9 as a second byte gives the same low six bits as A9.
    const char *needle, *text;
    int position;
  } finds[] = {
      {"aab", "aaaab", 2},
      {"\xC3\xA9"
       "f",
       "d\xC3\xA9"
       "e\xC3\xA9"
       "f",
       3},
      {"\xE2\x82\xAC", "ab\xE2\x82\xAC", 2},
      {"ab\xE2\x82\xAC!", "ab\xE2\x82\xAC", -1},
      {"A", "x\xC1\x81", 1},
      {"\xC3\xA9", "\xC3\xE9", 0},
  };
  for (const FindCase &f : finds) EXPECT_EQ(Utf8Find(f.needle, f.text), f.position) << f.needle << " in " << f.text;
  EXPECT_EQ(Utf8NCompare("abc", "abd", 2), 0);
  EXPECT_LT(Utf8NCompare("abc", "abd", 3), 0);
  // The result is the difference of the first code points that differ; the shorter string supplies
  // its terminator, so 0 - 'c'.
  EXPECT_EQ(Utf8NCompare("ab", "abc", 3), -'c');

  char *out = nullptr;
  // Start and count are in code points, so start 1, count 2 takes three bytes here. The same
  // pointer goes through both calls and is released once, after a start past the end has given an
  // empty string.
  Utf8Substring(&out, "x\xC3\xA9yz", 1, 2);
  EXPECT_STREQ(out, "\xC3\xA9y");
  Utf8Substring(&out, "abc", 5, 2);
  EXPECT_STREQ(out, "");
  MemoryManager_Free(out);

  // An array and not a pointer to a literal, because Utf8Delete edits the text in place.
  char text[] = "a\xE2\x82\xAC"
                "bc";
  Utf8Delete(text, 1, 2);
  EXPECT_STREQ(text, "ac");
}

class StringBuiltins : public BuiltinsTest {};

TEST_F(StringBuiltins, ConversionsTable) {
  // string_format pads to width plus decimals: 5 + 2 gives 7 characters, -8 + 2 gives 6 aligned
  // left, and a longer number is not cut. chr drops the fraction, while ansi_char rounds halves to
  // even (65.5 to 66, 64.5 to 64) and wraps at 256, so 321 gives 65. chr(65536) takes the
  // three-byte form although its low 16 bits are 0.
  const TextCase cases[] = {
      {"string", {R(5)}, "5"},
      {"string", {R(2.5)}, "2.50"},
      {"string", {R(0.1)}, "0.10"},
      {"string", {S("abc")}, "abc"},
      {"string", {U()}, "undefined"},
      {"string_format", {R(3.14159), R(5), R(2)}, "   3.14"},
      {"string_format", {R(3.14159), R(-8), R(2)}, "3.14  "},
      {"string_format", {R(2), R(3), R(0)}, "  2"},
      {"string_format", {R(123456), R(1), R(1)}, "123456.0"},
      {"string_format", {S("as is"), R(9), R(9)}, "as is"},
      {"chr", {R(65)}, "A"},
      {"chr", {R(233)}, kEAcute},
      {"chr", {R(8364)}, kEuro},
      {"chr", {R(65.9)}, "A"},
      {"chr", {R(-1)}, "\x7F"},
      {"chr", {R(0)}, ""},
      {"chr", {R(65536)}, "\xE0\x80\x80"},
      {"ansi_char", {R(65.5)}, "B"},
      {"ansi_char", {R(64.5)}, "@"},
      {"ansi_char", {R(256)}, ""},
      {"ansi_char", {R(321)}, "A"},
  };
  for (const TextCase &c : cases) {
    Val result = CallArgs(c.name, c.args);
    EXPECT_TRUE(result.IsText()) << c.name;
    EXPECT_EQ(result.Text(), c.expected) << c.name;
  }
  // A whole number this large still gets two decimals, unlike 5; only the ending is compared, so
  // the digits before it are left open.
  EXPECT_EQ(Text("string", {R(1e20)}).substr(Text("string", {R(1e20)}).size() - 3), ".00");
  EXPECT_EQ(Text("string", {R(std::nan(""))}), "NaN");
}

TEST_F(StringBuiltins, NumberConversions) {
  EXPECT_EQ(Real("real", {S("1e3")}), 1000);
  EXPECT_EQ(Real("real", {S("12abc")}), 12);
  EXPECT_EQ(Real("real", {S("none")}), 0);
  // ptr reads its text as hexadecimal, int64 as decimal, so the same "ff" gives 255 here and 0
  // below.
  Val p = Call("ptr", {S("ff")});
  EXPECT_EQ(p.v.kind, KIND_PTR);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p.v.ptr), 255u);
  Val i = Call("int64", {S("ff")});
  EXPECT_EQ(i.v.kind, KIND_INT64);
  EXPECT_EQ(i.v.v64, 0);
  // The fraction is cut toward zero; rounding down would give -8.
  EXPECT_EQ(Call("int64", {R(-7.9)}).v.v64, -7);
  EXPECT_EQ(Call("int64", {S("123456789012")}).v.v64, 123456789012LL);
  EXPECT_EQ(Real("ord", {S(kEAcute)}), 233);
  EXPECT_EQ(Real("ord", {S("")}), 0);
  EXPECT_EQ(Real("ord", {R(65)}), 0);
}

TEST_F(StringBuiltins, MeasuringAndSearchingTable) {
  // string_byte_at clamps its position to the text and returns a signed byte: 99 reads the final
  // 'o', and 0xC3 comes back as 195 - 256 = -61. string_ord_at answers -1 outside the text
  // instead. string_count moves on by one after a match, so "aa" is found three times in "aaaa".
  const RealCase cases[] = {
      {"string_length", {S(kEAcute)}, 1},
      {"string_byte_length", {S(kEAcute)}, 2},
      {"string_length",
       {S("h\xE2\x82\xAC"
          "llo")},
       5},
      {"string_length", {R(12345)}, 0}, // a number is the empty string, never a pointer
      {"string_pos", {S("b"), S("abcb")}, 2},
      {"string_pos", {S(""), S("abc")}, 0},
      {"string_pos", {S("abc"), S("ab")}, 0},
      {"string_pos",
       {S("c"), S("\xC3\xA9"
                  "bc")},
       3},
      {"string_ord_at", {S("hello"), R(6)}, -1},
      {"string_ord_at", {S("a\xE2\x82\xAC"), R(2)}, 0x20AC},
      {"string_ord_at", {S("hello"), S("1")}, -1},
      {"string_byte_at", {S("hello"), R(99)}, 111},
      {"string_byte_at", {S(kEAcute), R(1)}, -61},
      {"string_byte_at", {S(""), R(1)}, 0},
      {"string_byte_at", {S("hello"), R(-4)}, 104},
      {"string_count", {S("aa"), S("aaaa")}, 3},
      {"string_count", {S(""), S("aaaa")}, 0},
      {"string_count", {S("x"), S("axbxc")}, 2},
  };
  for (const auto &c : cases) EXPECT_EQ(CallArgs(c.name, c.args).Real(), c.expected) << c.name;
}

TEST_F(StringBuiltins, CuttingAndChangingTable) {
  // Positions below 1 act as 1, and counts past the end are clipped. string_replace_all goes on
  // after the text it has put in: "aaaa" becomes "aa", not "a", and replacing "an" with "anan"
  // comes to an end. Writing byte 0 ends the string there, leaving "h".
  const TextCase cases[] = {
      {"string_copy", {S("hello"), R(2), R(3)}, "ell"},
      {"string_copy", {S("hello"), R(0), R(2)}, "he"},
      {"string_copy", {S("hello"), R(6), R(1)}, ""},
      {"string_copy", {S("hello"), R(2), R(-5)}, ""},
      {"string_copy", {S("hello"), R(4), R(99)}, "lo"},
      {"string_copy", {S("hello"), R(2.5), R(1)}, "e"}, // 2.5 rounds to 2
      {"string_copy", {S("a\xC3\xA9z"), R(2), R(1)}, kEAcute},
      {"string_copy", {R(5), R(1), R(1)}, ""},
      {"string_char_at", {S("hello"), R(0)}, "h"},
      {"string_char_at", {S("hello"), R(5)}, "o"},
      {"string_char_at", {S("hello"), R(6)}, ""},
      {"string_char_at", {S("x\xE2\x82\xAC"), R(2)}, kEuro},
      {"string_set_byte_at", {S("hello"), R(1), R(74)}, "Jello"},
      {"string_set_byte_at", {S("hello"), R(2), R(0)}, "h"},
      {"string_set_byte_at", {S("hello"), S("1"), R(74)}, "hello"},
      {"string_delete", {S("hello"), R(2), R(2)}, "hlo"},
      {"string_delete", {S("hello"), R(2), R(0)}, "hello"},
      {"string_delete", {S("hello"), R(2), R(-3)}, "hello"},
      {"string_delete", {S("hello"), R(6), R(1)}, "hello"},
      {"string_delete", {S("hello"), R(4), R(99)}, "hel"},
      {"string_delete", {S("a\xC3\xA9z"), R(2), R(1)}, "az"},
      {"string_insert", {S("XY"), S("hello"), R(1)}, "XYhello"},
      {"string_insert", {S("XY"), S("hello"), R(99)}, "helloXY"},
      {"string_insert", {S("XY"), S("hello"), R(0)}, "XYhello"},
      {"string_insert", {S("XY"), S("h\xC3\xA9llo"), R(3)}, "h\xC3\xA9XYllo"},
      {"string_insert", {S(""), S("hello"), R(3)}, "hello"},
      {"string_insert", {S("XY"), S(""), R(3)}, "XY"},
      {"string_insert", {S("XY"), R(7), R(3)}, "XY"},
      {"string_repeat", {S("ab"), R(3)}, "ababab"},
      {"string_repeat", {S("ab"), R(0)}, ""},
      {"string_repeat", {S(""), R(5)}, ""},
      {"string_lower", {S("HeLLo")}, "hello"},
      {"string_upper", {S("HeLLo 1")}, "HELLO 1"},
      {"string_upper", {R(3)}, ""},
      {"string_letters",
       {S("\xC3\xA9"
          "a1B")},
       "aB"},
      {"string_digits", {S("a1b2")}, "12"},
      {"string_digits", {R(12)}, ""},
      {"string_lettersdigits", {S("a-1_B!")}, "a1B"},
      {"string_replace", {S("banana"), S("a"), S("b")}, "bbnana"},
      {"string_replace_all", {S("banana"), S("a"), S("b")}, "bbnbnb"},
      {"string_replace_all", {S("aaaa"), S("aa"), S("a")}, "aa"},
      {"string_replace_all", {S("banana"), S("a"), S("")}, "bnn"},
      {"string_replace_all", {S("banana"), S("an"), S("anan")}, "banananana"},
      {"string_replace", {S("banana"), S(""), S("x")}, "banana"},
      {"string_replace_all", {S("aaa"), S("a"), S("")}, ""},
      {"string_replace", {S(""), S("a"), S("x")}, ""},
      {"string_replace", {S("\xC3\xA9t\xC3\xA9"), S("t"), S("T")}, "\xC3\xA9T\xC3\xA9"},
  };
  for (const TextCase &c : cases) {
    Val result = CallArgs(c.name, c.args);
    EXPECT_TRUE(result.IsText()) << c.name;
    EXPECT_EQ(result.Text(), c.expected) << c.name;
  }
  // No row may log an error, including string_copy at 6, one past the end of "hello"; the next
  // test shows that 7 is reported.
  EXPECT_EQ(TakeConsole().find("ERROR"), std::string::npos);
}

TEST_F(StringBuiltins, OutOfBoundsCopyAndByteWriteAreReported) {
  EXPECT_EQ(Text("string_copy", {S("hello"), R(7), R(1)}), "");
  EXPECT_TRUE(Reported("string_copy(hello, 7, 1): Index is out of bounds"));
  EXPECT_EQ(Text("string_set_byte_at", {S("hello"), R(6), R(65)}), "hello");
  EXPECT_TRUE(Reported("string_set_byte_at : index beyond end of string"));
}

// A locale with a decimal comma left behind would make later number formatting print 1,5. Passing
// nullptr to setlocale only asks for the current name and changes nothing.
TEST_F(StringBuiltins, CaseLeavesTheProcessInTheCLocale) {
  Call("string_lower", {S("ABC")});
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
  EXPECT_STREQ(buffer, "1.5");
}

} // namespace
} // namespace bttest
