/*
 * Runs the script tokeniser on small texts and compares the kind, text and byte position of the
 * tokens with fixed tables. Lex makes a unit from the text, tokenises it and copies the tokens out
 * before freeing the list, so the tests work on plain vectors. The number tables pin the token
 * codes, and a successful run over a text, even an empty one, ends in a token of kind -2.
 */
#include "compiler_fixture.h"

namespace {

using qftest::CompilerTest;

// The three vectors run in parallel: one index is one token in each of them.
struct Lexed {
  bool ok;
  std::vector<int> kinds;
  std::vector<std::string> texts; // "" for tokens without text
  std::vector<int> positions;
};

class LexerTest : public CompilerTest {
protected:
  Lexed Lex(const std::string &text) {
    CCode *unit = NewUnit(text);
    LexTokenList tokens{};
    Lexed out;
    // Tokens are copied out even when this is false, so a test can look at the error token.
    out.ok = Code_Phase1_Tokenise(unit, &tokens);
    for (int i = 0; i < tokens.count; ++i) {
      out.kinds.push_back(tokens.tokens[i].kind);
      // A null text becomes "", so only the kind tells an empty string literal (2) from a token
      // without text.
      out.texts.push_back(tokens.tokens[i].text ? tokens.tokens[i].text : "");
      out.positions.push_back(tokens.tokens[i].position);
    }
    LexTokenList_Free(&tokens);
    return out;
  }
};

struct KindCase {
  const char *text;
  std::vector<int> kinds;
  std::vector<std::string> texts;
};

TEST_F(LexerTest, TokenKindsAndTexts) {
  // Kind 0 is a name, 1 a number, 2 a string. In "1.2.3" the second point ends the first number
  // and starts ".3". The bytes C3 A9 split a name without an error; that literal is in two pieces
  // because "\xA9b" would read as one hex escape. An unclosed string runs to the end and gains two
  // spaces.
  const KindCase cases[] = {
      {"x=1", {0, 101, 1, -2}, {"x", "", "1", ""}},
      {"x:=1", {0, 101, 1, -2}, {"x", "", "1", ""}},
      {"a<>b", {0, 207, 0, -2}, {"a", "", "b", ""}},
      {"a< >b", {0, 204, 209, 0, -2}, {"a", "", "", "b", ""}},
      {"$ff", {1, -2}, {"$ff", ""}},
      {"1.2.3", {1, 1, -2}, {"1.2", ".3", ""}},
      {".5", {1, -2}, {".5", ""}},
      {"a.b", {0, 112, 0, -2}, {"a", "", "b", ""}},
      {"IF", {0, -2}, {"IF", ""}},
      {"globalvar", {30, -2}, {"globalvar", ""}},
      {"globalvars", {0, -2}, {"globalvars", ""}},
      {"a\xC3\xA9"
       "b",
       {0, 0, -2},
       {"a", "b", ""}},
      {"x // comment", {0, -2}, {"x", ""}},
      {"x /* comment */", {0, -2}, {"x", ""}},
      {"x /* a */ y // b\nz", {0, 0, 0, -2}, {"x", "y", "z", ""}},
      {"/* never closed", {-2}, {""}},
      {"'a\"b' \"c'd\"", {2, 2, -2}, {"a\"b", "c'd", ""}},
      {"'two\nlines'", {2, -2}, {"two\nlines", ""}},
      {"''", {2, -2}, {"", ""}},
      {"'abc", {2, -2}, {"abc  ", ""}},
      {"x_1 _y", {0, 0, -2}, {"x_1", "_y", ""}},
      {"12ab", {1, 0, -2}, {"12", "ab", ""}},
      {"$1Ag", {1, 0, -2}, {"$1A", "g", ""}},
  };
  for (const KindCase &c : cases) {
    SCOPED_TRACE(c.text);
    Lexed lexed = Lex(c.text);
    ASSERT_TRUE(lexed.ok);
    EXPECT_EQ(lexed.kinds, c.kinds);
    EXPECT_EQ(lexed.texts, c.texts);
  }
}

TEST_F(LexerTest, KeywordTable) {
  const std::pair<const char *, int> keywords[] = {
      {"begin", 11},  {"end", 12},    {"if", 13},     {"then", 14},    {"else", 15},  {"while", 16},     {"do", 17},
      {"for", 18},    {"until", 19},  {"repeat", 20}, {"exit", 21},    {"break", 22}, {"continue", 23},  {"with", 24},
      {"return", 25}, {"switch", 26}, {"case", 27},   {"default", 28}, {"var", 29},   {"globalvar", 30}, {"and", 201},
      {"or", 202},    {"not", 203},   {"div", 214},   {"mod", 215},    {"xor", 216},
  };
  for (const auto &k : keywords) {
    SCOPED_TRACE(k.first);
    Lexed lexed = Lex(k.first);
    // The word and the end token; it also guards the index below.
    ASSERT_EQ(lexed.kinds.size(), 2u);
    EXPECT_EQ(lexed.kinds[0], k.second);
    EXPECT_EQ(lexed.texts[0], k.first);
  }
  // Only exact, case-sensitive words of 2 to 9 characters.
  for (const char *word : {"Begin", "ends", "i", "globalvarx", "While"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(Lex(word).kinds[0], 0);
  }
}

TEST_F(LexerTest, OperatorTable) {
  // Spellings of one operation share a code: "{" is begin (11), "&&" is and (201), "%" is mod
  // (215), but "/" (213) is not div (214).
  const std::pair<const char *, int> operators[] = {
      {":=", 101}, {"+=", 102}, {"-=", 103}, {"*=", 104}, {"/=", 105}, {"&&", 201}, {"||", 202},
      {"<=", 205}, {"^^", 216}, {"==", 206}, {"!=", 207}, {"<>", 207}, {">=", 208}, {"|=", 114},
      {"&=", 115}, {"^=", 116}, {"<<", 221}, {">>", 222}, {"!", 203},  {"%", 215},  {"&", 218},
      {"(", 106},  {")", 107},  {"*", 212},  {"+", 210},  {",", 109},  {"-", 211},  {".", 112},
      {"/", 213},  {":", 113},  {";", 108},  {"<", 204},  {"=", 101},  {">", 209},  {"[", 110},
      {"]", 111},  {"^", 219},  {"{", 11},   {"|", 217},  {"}", 12},   {"~", 220},
  };
  for (const auto &op : operators) {
    SCOPED_TRACE(op.first);
    Lexed lexed = Lex(op.first);
    ASSERT_TRUE(lexed.ok);
    // A pair split in two, such as ":=" into 113 and 101, would give three tokens.
    ASSERT_EQ(lexed.kinds.size(), 2u);
    EXPECT_EQ(lexed.kinds[0], op.second);
    EXPECT_EQ(lexed.texts[0], "");
  }
}

TEST_F(LexerTest, PositionsAreByteOffsets) {
  Lexed lexed = Lex("  x = 10;\n\tfoo");
  ASSERT_TRUE(lexed.ok);
  // The text has 14 bytes, yet the end token sits at 17.
  EXPECT_EQ(lexed.positions, (std::vector<int>{2, 4, 6, 8, 11, 17}));
}

TEST_F(LexerTest, UnknownCharacterIsAnErrorAtItsPosition) {
  for (const char *text : {"x = #", "x = ?", "x = `"}) {
    SCOPED_TRACE(text);
    Lexed lexed = Lex(text);
    EXPECT_FALSE(lexed.ok);
    // The error token comes last, with no -2 after it. Its position counts from 0, the message
    // from 1.
    EXPECT_EQ(lexed.kinds.back(), -1);
    EXPECT_EQ(lexed.positions.back(), 4);
    EXPECT_NE(ErrorText().find("at position 5: Unexpected symbol."), std::string::npos) << ErrorText();
  }
  // Inside strings and comments they are plain characters.
  EXPECT_TRUE(Lex("x = '#?`' // #?").ok);
}

TEST_F(LexerTest, EmptyAndMissingText) {
  Lexed empty = Lex("");
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.kinds, (std::vector<int>{-2}));

  CCode unit(static_cast<const char *>(nullptr), false);
  LexTokenList tokens{};
  EXPECT_TRUE(Code_Phase1_Tokenise(&unit, &tokens));
  // Unlike an empty text, a null one gives not even the end token.
  EXPECT_EQ(tokens.count, 0);
  LexTokenList_Free(&tokens);
}

TEST_F(LexerTest, LongIdentifierIsCut) {
  std::string name(600, 'q');
  Lexed lexed = Lex(name + " y");
  ASSERT_TRUE(lexed.ok);
  // The cut name, y and the end: the surplus characters are dropped, not made into another name.
  ASSERT_EQ(lexed.kinds.size(), 3u);
  EXPECT_EQ(lexed.texts[0].size(), static_cast<size_t>(LEX_MAX_IDENTIFIER));
  EXPECT_EQ(lexed.texts[1], "y");
}

TEST_F(LexerTest, WorkingBufferGrowsForLongerTexts) {
  EXPECT_TRUE(Lex("a").ok);
  std::string text;
  // Makes 10890 characters; the short texts before and after show that size changes between calls
  // do no harm.
  for (int i = 0; i < 2000; ++i) text += "x" + std::to_string(i) + " ";
  Lexed lexed = Lex(text);
  ASSERT_TRUE(lexed.ok);
  EXPECT_EQ(lexed.kinds.size(), 2001u);
  EXPECT_EQ(lexed.texts[1999], "x1999");
  EXPECT_EQ(Lex("b").texts[0], "b");
}

} // namespace
