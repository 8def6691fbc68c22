#include "Files/Code/Code_Compiler.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Main.h"
#include "Files/Object/Instance_Class.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

class Constants : public ::testing::Test {
protected:
  void SetUp() override {
    savedCompiler = g_CodeCompiler;
    Code_Constant_Free(); // an earlier test of the program may have left its table
    // Registration reads ExternalCallsLocked at this moment: unlocked it gives 414 entries, locked
    // 412. A lock left on by an earlier test would therefore change the counts checked below.
    Code_Constant_RegisterBuiltins();
  }
  void TearDown() override {
    Code_Constant_Free();
    // Finders are asked before the table, so one left installed would go on answering for names
    // such as c_red in later tests.
    for (auto &hook : g_ConstantSourceHooks.findAsset) hook = nullptr;
    ExternalCallsLocked = false;
    // One test empties these hooks and installs the real compiler; the copy taken in SetUp undoes
    // both.
    g_CodeCompiler = savedCompiler;
    g_ConstantSourceHooks.gameConstants = nullptr;
    g_ConstantSourceHooks.platformConstants = nullptr;
    g_ConstantSourceHooks.onBlankInstance = nullptr;
  }
  CodeCompilerHooks savedCompiler{};

  // Looks up a name that must exist and hold a real. The number is copied out before FreeValue
  // releases the value, and failures carry the name because most callers check several constants
  // in a row.
  static double Real(const char *name) {
    ScriptValue v = MakeReal(0.0);
    EXPECT_TRUE(Code_Constant_Lookup(name, &v)) << name;
    EXPECT_EQ(KindOf(v), static_cast<int>(KIND_REAL)) << name;
    double d = v.real;
    FreeValue(v);
    return d;
  }
  // Tells whether a name resolves, whatever kind its value has. The value is freed on a miss too,
  // since a failed lookup also writes to it.
  static bool Found(const char *name) {
    ScriptValue v = MakeReal(0.0);
    bool found = Code_Constant_Lookup(name, &v);
    FreeValue(v);
    return found;
  }
};

TEST_F(Constants, BuiltinValues) {
  EXPECT_EQ(g_ConstCount, 414);
  const std::pair<const char *, double> cases[] = {
      {"self", -1},
      {"other", -2},
      {"all", -3},
      {"noone", -4},
      {"global", -5},
      {"local", -7},
      {"true", 1},
      {"c_red", 255},
      {"c_orange", 4235519},
      {"vk_f11", 128},
      {"vk_f12", 129},
      {"vk_left", 37},
      {"gp_padr", 32784},
      {"ev_gui", 64},
      {"cr_size_all", -22},
      {"bm_inv_dest_colour", 10},
      {"ugc_match_ControllerBindings", 11},
      {"timezone_utc", 1},
      {"dll_stdcall", 1},
  };
  for (const auto &[name, value] : cases) EXPECT_EQ(Real(name), value) << name;
  // For this blend mode just the "colour" spelling is registered, while bm_src has both spellings.
  EXPECT_FALSE(Found("bm_inv_dest_color"));
  EXPECT_TRUE(Found("bm_src_color"));
  EXPECT_TRUE(Found("bm_src_colour"));
  char text[64];
  // Seventeen significant digits tell any two doubles apart. The expected text is pi rounded to
  // single precision, which leaves the double value at the seventh decimal: 3.1415927 against
  // 3.1415926.
  std::snprintf(text, sizeof text, "%.17g", Real("pi"));
  EXPECT_STREQ(text, "3.1415927410125732");
}

TEST_F(Constants, NamesAreDistinctIgnoringCase) {
  for (int i = 0; i < g_ConstCount; ++i) {
    // Compares addresses, not values. If two names differed only in case, the search would return
    // the same entry for both, and one of the two indices would fail.
    EXPECT_EQ(Code_Constant_FindNoCase(g_ConstNames[i]), &g_ConstValues[i]) << g_ConstNames[i];
  }
}

TEST_F(Constants, ExternalCallConstantsNeedExternalCalls) {
  // SetUp has already filled the table with the lock off, so it must be emptied before registering
  // under the lock: 414 less the two dll_ entries is 412.
  Code_Constant_Free();
  ExternalCallsLocked = true;
  Code_Constant_RegisterBuiltins();
  EXPECT_EQ(g_ConstCount, 412);
  EXPECT_FALSE(Found("dll_cdecl"));
  EXPECT_FALSE(Found("dll_stdcall"));
  EXPECT_TRUE(Found("ty_string"));
}

// Taking the external-call constants out moves the entries after them; each
// name still finds its own value, and putting them back finds them again.
TEST_F(Constants, EntriesMovedByTheExternalCallLockKeepTheirNames) {
  // Values read before the removal serve as the reference for the checks after it.
  const double cdecl = Real("dll_cdecl"), stringType = Real("ty_string"), red = Real("c_red");
  // Goes in behind all the built-in entries, so it must shift when the two dll_ entries are taken
  // out.
  Code_Constant_AddReal("after_them", 3.5);
  EXPECT_EQ(Real("after_them"), 3.5);
  Code_Constant_SetExternalCallConstants(false);
  EXPECT_FALSE(Found("dll_cdecl"));
  EXPECT_FALSE(Found("dll_stdcall"));
  EXPECT_EQ(Real("ty_string"), stringType);
  EXPECT_EQ(Real("c_red"), red);
  EXPECT_EQ(Real("after_them"), 3.5);
  Code_Constant_SetExternalCallConstants(true);
  EXPECT_EQ(Real("dll_cdecl"), cdecl);
  EXPECT_TRUE(Found("dll_stdcall"));
  EXPECT_EQ(Real("after_them"), 3.5);
  Code_Constant_SetExternalCallConstants(true); // present already: nothing added twice
  // 414 built-in constants plus after_them.
  EXPECT_EQ(g_ConstCount, 415);
}

// A finder answers -1 for an unknown name and an index otherwise. c_red is both a sprite and a
// constant, and the sprite's 4 wins over 255; "thing" is an object and a script, and the object's
// 2 wins over 9. c_blue is refused by all three finders and falls through to the table.
TEST_F(Constants, AssetsComeBeforeConstants) {
  g_ConstantSourceHooks.findAsset[CONST_ASSET_SPRITE] = [](const char *name) {
    return std::strcmp(name, "c_red") ? -1 : 4;
  };
  g_ConstantSourceHooks.findAsset[CONST_ASSET_OBJECT] = [](const char *name) {
    return std::strcmp(name, "thing") ? -1 : 2;
  };
  g_ConstantSourceHooks.findAsset[CONST_ASSET_SCRIPT] = [](const char *name) {
    return std::strcmp(name, "thing") ? -1 : 9;
  };
  EXPECT_EQ(Real("c_red"), 4.0);
  EXPECT_EQ(Real("thing"), 2.0);
  EXPECT_EQ(Real("c_blue"), 16711680.0);
}

TEST_F(Constants, LookupIsExactAndFindNoCaseIsNot) {
  // The result points into the table itself, so the caller must not free it.
  ScriptValue *v = Code_Constant_FindNoCase("VK_LEFT");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->real, 37.0);
  // Starting with a string shows that a miss overwrites the output with real -1 instead of leaving
  // the old value there.
  ScriptValue out = MakeString("old");
  EXPECT_FALSE(Code_Constant_Lookup("VK_LEFT", &out));
  EXPECT_EQ(KindOf(out), static_cast<int>(KIND_REAL));
  EXPECT_EQ(out.real, -1.0);
  EXPECT_EQ(Code_Constant_FindNoCase("no_such_constant"), nullptr);
}

TEST_F(Constants, LaterDefinitionsHideEarlierOnes) {
  EXPECT_TRUE(Code_Constant_Define("c_red", "7"));
  EXPECT_EQ(Real("c_red"), 7.0);
  // Redefining appends an entry instead of replacing one: the count goes from 414 to 415 and the
  // newest entry is the one found.
  EXPECT_EQ(g_ConstCount, 415);
}

TEST_F(Constants, DefinedNamesAreTrimmedAndChecked) {
  EXPECT_TRUE(Code_Constant_Define("  lives_max \t", "3"));
  EXPECT_EQ(Real("lives_max"), 3.0);
  // Rejected names are reported on standard output, so it is captured to check the messages. They
  // quote the name after trimming: the blank before 9lives is gone.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Code_Constant_Define(" 9lives", "1"));
  EXPECT_FALSE(Code_Constant_Define("two words", "1"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Constant name 9lives  is not valid."), std::string::npos);
  EXPECT_NE(out.find("Constant name two words  is not valid."), std::string::npos);
  EXPECT_FALSE(Found("9lives"));
  EXPECT_TRUE(Code_Constant_IsIdentifier("_a1"));
  EXPECT_FALSE(Code_Constant_IsIdentifier(""));
  EXPECT_FALSE(Code_Constant_IsIdentifier("a-b"));
}

TEST_F(Constants, DefinedValuesComeFromTheirText) {
  // Hexadecimal is taken with a dollar sign, so $FF is 255. The C library's strtod would read 0x10
  // as 16 and nan as not-a-number; here both give 0, as does empty text.
  const std::pair<const char *, double> numbers[] = {
      {"12", 12.0}, {" -0.5 ", -0.5}, {"$FF", 255.0}, {"1e3", 1000.0}, {"", 0.0}, {"0x10", 0.0}, {"nan", 0.0},
  };
  int n = 0;
  for (const auto &[text, value] : numbers) {
    std::string name = "num_" + std::to_string(n++);
    ASSERT_TRUE(Code_Constant_Define(name.c_str(), text)) << text;
    EXPECT_EQ(Real(name.c_str()), value) << text;
  }
  ASSERT_TRUE(Code_Constant_Define("greeting", "\"hello there\""));
  ASSERT_TRUE(Code_Constant_Define("single", "'it'"));
  ScriptValue out = MakeReal(0.0);
  ASSERT_TRUE(Code_Constant_Lookup("greeting", &out));
  ASSERT_EQ(KindOf(out), static_cast<int>(KIND_STRING));
  EXPECT_STREQ(out.str, "hello there");
  ASSERT_TRUE(Code_Constant_Lookup("single", &out));
  EXPECT_STREQ(out.str, "it");
  FreeValue(out);
}

TEST_F(Constants, ExpressionsGoToTheCompiler) {
  // With no compiler installed, defining an expression still succeeds, but the constant is 0 and
  // no compile error is left pending.
  g_CodeCompiler = CodeCompilerHooks{};
  ASSERT_TRUE(Code_Constant_Define("before", "c_red + 1"));
  EXPECT_EQ(Real("before"), 0.0);
  EXPECT_FALSE(CompileErrorPending);
  Code_Compiler_Install();
  g_ConstantSourceHooks.onBlankInstance = Instance_RunOnBlank;
  ASSERT_TRUE(Code_Constant_Define("after", "c_red + 1"));
  testing::internal::CaptureStdout();
  // Define reports success even for text that does not compile; the constant exists with value 0.
  // The error it raises has to be cleared so that it does not reach later code.
  ASSERT_TRUE(Code_Constant_Define("broken", "(("));
  testing::internal::GetCapturedStdout();
  ClearCompileError();
  EXPECT_EQ(Real("after"), 256.0);
  EXPECT_EQ(Real("broken"), 0.0);
}

TEST_F(Constants, PrepareDefinesTheGameConstantsInOrder) {
  // The arrays are static because the caller reads them after the function has returned.
  g_ConstantSourceHooks.gameConstants = [](int *count, char *const **names, char *const **values) {
    static char n0[] = "game_a", n1[] = "game_a", n2[] = "1bad", n3[] = "game_b";
    static char v0[] = "1", v1[] = "2", v2[] = "3", v3[] = "4";
    static char *const ns[] = {n0, n1, n2, n3};
    static char *const vs[] = {v0, v1, v2, v3};
    *count = 4;
    *names = ns;
    *values = vs;
    return true;
  };
  testing::internal::CaptureStdout();
  // Definitions run in order and stop at the first bad name: game_a becomes 1, then 2, then 1bad
  // fails the whole call, so game_b is never defined.
  EXPECT_FALSE(Code_Constant_Prepare());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Real("game_a"), 2.0);
  EXPECT_FALSE(Found("game_b"));
}

TEST_F(Constants, AddCopiesValues) {
  ScriptValue text = MakeString("kept");
  Code_Constant_Add("text_constant", &text);
  // Freeing the original first proves that the table holds its own text; the lookup below still
  // finds "kept".
  FreeValue(text);
  ScriptValue array = MakeReal(0.0);
  ScriptValue one = MakeReal(1.0);
  SetArrayElement(array, one, 0);
  Code_Constant_Add("array_constant", &array);
  // Arrays are shared, not duplicated: one reference belongs to the local value and one to the
  // table, so the local one can be freed on its own.
  EXPECT_EQ(array.arr->refCount, 2);
  FreeValue(array);
  ScriptValue out = MakeReal(0.0);
  ASSERT_TRUE(Code_Constant_Lookup("text_constant", &out));
  EXPECT_STREQ(out.str, "kept");
  FreeValue(out);
}

TEST_F(Constants, FreeEmptiesTheTable) {
  Code_Constant_Free();
  EXPECT_EQ(g_ConstCount, 0);
  EXPECT_EQ(g_ConstNames, nullptr);
  EXPECT_FALSE(Found("self"));
  Code_Constant_RegisterBuiltins();
  EXPECT_EQ(g_ConstCount, 414);
}

} // namespace

namespace {

// Thousands of game constants after the built-in ones: every entry keeps its
// place and value as the table grows, the last of a repeated name wins, and a
// table freed and filled again starts over.
TEST_F(Constants, ManyConstantsKeepTheirPlacesAsTheTableGrows) {
  const int builtins = g_ConstCount;
  char name[32];
  for (int i = 0; i < 5000; ++i) {
    std::snprintf(name, sizeof name, "game_constant_%d", i);
    Code_Constant_AddReal(name, i * 0.5);
  }
  ASSERT_EQ(g_ConstCount, builtins + 5000);
  EXPECT_STREQ(g_ConstNames[0], "self");
  // Samples eleven entries, 0 to 4990. Entry 499, for example, must sit at index 414 + 499 = 913
  // with value 249.5; halves are exact in binary, so plain equality works.
  for (int i = 0; i < 5000; i += 499) {
    std::snprintf(name, sizeof name, "game_constant_%d", i);
    EXPECT_STREQ(g_ConstNames[builtins + i], name);
    EXPECT_EQ(Real(name), i * 0.5);
  }
  EXPECT_EQ(Real("c_red"), 255);
  // This name held 3.5 from the loop; the later entry must win over it.
  Code_Constant_AddReal("game_constant_7", -1.0);
  EXPECT_EQ(Real("game_constant_7"), -1.0);
  Code_Constant_Free();
  Code_Constant_RegisterBuiltins();
  EXPECT_EQ(g_ConstCount, builtins);
  EXPECT_FALSE(Found("game_constant_7"));
}

} // namespace
