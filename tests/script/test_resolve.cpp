/*
 * Feeds short texts through the first two compile phases, tokenising and resolving, and checks the
 * tokens that come out. Numbers, strings and known names end up as constants, a name before a
 * parenthesis must be a function, and a remaining name becomes a variable id. The tests go through
 * one helper that drops the raw tokens, while the resolved list belongs to the test, which frees
 * it after a failed resolve too.
 */
#include "compiler_fixture.h"

#include <cstdint>

namespace {

using qftest::CompilerTest;

// Comparing bit patterns pins the exact double, down to the last digit of a sum and the sign of a
// zero.
uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

class ResolveTest : public CompilerTest {
protected:
  // The second phase runs only when the first succeeded. The raw tokens are freed on both
  // outcomes, so the resolved list must stand without them.
  bool Resolve(const std::string &text, ResolvedTokenList *resolved) {
    CCode *unit = NewUnit(text);
    LexTokenList tokens{};
    bool ok = Code_Phase1_Tokenise(unit, &tokens) && Code_Phase2_Resolve(unit, &tokens, resolved);
    LexTokenList_Free(&tokens);
    return ok;
  }
};

// Each text is checked twice, by the number routine alone and by both phases, so the two can't
// drift apart. For example $1A is 1 * 16 + 10 = 26.
TEST_F(ResolveTest, NumbersAreSummedDigitByDigit) {
  const std::pair<const char *, double> cases[] = {
      {"10", 10.0},
      {"$1A", 26.0},
      {"$ff", 255.0},
      {"$FF", 255.0},
      {"0.1", 0.1},
      {"1.1", 1.1},
      {"2.675", 2.675},
      // Not the nearest doubles: the fraction is summed as written.
      {"0.3", 0.30000000000000004},
      {"0.7", 0.7000000000000001},
      {"3.14159", 3.1415900000000003},
      {".5", 0.5},
      {"7.", 7.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(Bits(Code_NumberFromText(c.first)), Bits(c.second));
    ResolvedTokenList resolved{};
    ASSERT_TRUE(Resolve(c.first, &resolved));
    // The number itself and the end token that closes a resolved text.
    ASSERT_EQ(resolved.count, 2);
    EXPECT_EQ(resolved.tokens[0].kind, RESOLVED_CONSTANT);
    EXPECT_EQ(KindOf(resolved.tokens[0].value), static_cast<int>(KIND_REAL));
    EXPECT_EQ(Bits(resolved.tokens[0].value.real), Bits(c.second));
    ResolvedTokenList_Free(&resolved);
  }
}

// The text is no valid program: this phase classifies tokens one by one and leaves grammar to
// later.
TEST_F(ResolveTest, NamesBecomeFunctionsConstantsOrVariables) {
  ResolvedTokenList resolved{};
  ASSERT_TRUE(Resolve("test_two(true, foo_var) 'txt' x ; +", &resolved));
  ASSERT_EQ(resolved.count, 11);
  int index = -1;
  ASSERT_TRUE(FindFunctionIndex("test_two", &index));
  EXPECT_EQ(resolved.tokens[0].kind, RESOLVED_FUNCTION);
  EXPECT_EQ(resolved.tokens[0].id, index);
  EXPECT_EQ(resolved.tokens[1].kind, TOKEN_OPEN);
  EXPECT_EQ(resolved.tokens[2].kind, RESOLVED_CONSTANT);
  EXPECT_EQ(resolved.tokens[2].value.real, 1.0);
  EXPECT_EQ(resolved.tokens[3].kind, TOKEN_COMMA);
  EXPECT_EQ(resolved.tokens[4].kind, RESOLVED_VARIABLE);
  EXPECT_EQ(resolved.tokens[4].id, VariableIdFromName("foo_var"));
  // User variables are numbered from 100000, built-in ones below 10000, so the id alone tells them
  // apart.
  EXPECT_GE(resolved.tokens[4].id, 100000);
  EXPECT_EQ(resolved.tokens[6].kind, RESOLVED_CONSTANT);
  ASSERT_EQ(KindOf(resolved.tokens[6].value), static_cast<int>(KIND_STRING));
  EXPECT_STREQ(resolved.tokens[6].value.str, "txt");
  EXPECT_EQ(resolved.tokens[7].kind, RESOLVED_VARIABLE);
  EXPECT_LT(resolved.tokens[7].id, 10000); // the built-in x
  EXPECT_EQ(resolved.tokens[8].kind, TOKEN_SEMICOLON);
  EXPECT_EQ(resolved.tokens[9].kind, TOKEN_PLUS);
  EXPECT_EQ(resolved.tokens[10].kind, TOKEN_END);
  // Offset in the text counted from 0, here that of the opening quote.
  EXPECT_EQ(resolved.tokens[6].position, 24);
  ResolvedTokenList_Free(&resolved);
}

TEST_F(ResolveTest, UnknownFunctionIsReportedAtTheName) {
  ResolvedTokenList resolved{};
  EXPECT_FALSE(Resolve("x = 1;\n  no_such_fn(1)", &resolved));
  EXPECT_NE(ErrorText().find("line 2"), std::string::npos) << ErrorText();
  // Reported positions count from 1 within their line: after two spaces the name stands at 3.
  EXPECT_NE(ErrorText().find("at position 3: Unknown function or script: no_such_fn"), std::string::npos)
      << ErrorText();
  ResolvedTokenList_Free(&resolved);
}

TEST_F(ResolveTest, NameBeforeParenthesisIsNeverAConstant) {
  ResolvedTokenList resolved{};
  // pi is a constant, but not a function.
  EXPECT_FALSE(Resolve("pi(1)", &resolved));
  EXPECT_NE(ErrorText().find("Unknown function or script: pi"), std::string::npos) << ErrorText();
  ResolvedTokenList_Free(&resolved);
}

// Compares the whole name, so obj_assets gets -1, the answer for no such asset.
int FindTestAsset(const char *name) { return std::strcmp(name, "obj_asset") == 0 ? 7 : -1; }

TEST_F(ResolveTest, AssetNamesResolveToTheirIndex) {
  auto saved = g_ConstantSourceHooks.findAsset[CONST_ASSET_OBJECT];
  g_ConstantSourceHooks.findAsset[CONST_ASSET_OBJECT] = FindTestAsset;
  ResolvedTokenList resolved{};
  ASSERT_TRUE(Resolve("obj_asset obj_assets", &resolved));
  EXPECT_EQ(resolved.tokens[0].kind, RESOLVED_CONSTANT);
  EXPECT_EQ(resolved.tokens[0].value.real, 7.0);
  // With no asset of that name and no parenthesis after it, the name falls through to a variable.
  EXPECT_EQ(resolved.tokens[1].kind, RESOLVED_VARIABLE);
  ResolvedTokenList_Free(&resolved);
  g_ConstantSourceHooks.findAsset[CONST_ASSET_OBJECT] = saved;
}

TEST_F(ResolveTest, EmptyTokenListResolvesToNothing) {
  CCode unit(static_cast<const char *>(nullptr), false);
  LexTokenList tokens{};
  ResolvedTokenList resolved{};
  EXPECT_TRUE(Code_Phase2_Resolve(&unit, &tokens, &resolved));
  // Not even an end token is added when the token list is empty.
  EXPECT_EQ(resolved.count, 0);
}

} // namespace
