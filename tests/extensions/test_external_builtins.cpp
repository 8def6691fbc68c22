// The external-call built-ins of the misc family, called by name as game code
// calls them, and the one lock that keeps them out of a game.
#include "ExtensionTest.h"

#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Function/Function_Misc.h"
#include "Files/IO/Gamepad_Class.h"
#include "Files/Quillfire.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Runner/Runner_Form.h"
#include "support/BuiltinCall.h"
#include "support/family_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace exttest {
namespace {

using qftest::CallBuiltin;
using qftest::LastErrorMessage;

std::vector<ScriptValue> Args(std::initializer_list<ScriptValue> values) { return std::vector<ScriptValue>(values); }
ScriptValue S(const char *t) { return MakeString(t); }
ScriptValue R(double d) { return MakeReal(d); }

// The fixture starts each test with the misc family as the only registered built-ins, the lock
// open and the test library bundled as libext.so. Tests then reach the library through built-in
// names alone, using Real and Text, which check the kind of the result and release it.
class ExternalBuiltins : public ExtensionTest {
protected:
  void SetUp() override {
    ExtensionTest::SetUp();
    g_HeadlessRun = true;
    g_IsLaunchedGame = false;
    // The lock has to be open before InitMiscFunctions runs, because registration consults it:
    // while it is set, the external names are left out of the table and no call by name below
    // would find them.
    ExternalCallsLocked = false;
    FreeBuiltins();
    InitMiscFunctions();
    Bundle(TestLibrary(), "libext.so");
  }
  void TearDown() override {
    // The table and the lock are globals, so both are put back before the next test can see them.
    FreeBuiltins();
    ExternalCallsLocked = false;
    g_HeadlessRun = false;
    ExtensionTest::TearDown();
  }
  double Real(const char *name, std::vector<ScriptValue> args) {
    ScriptValue r = CallBuiltin(name, std::move(args));
    // The check does not end the test, so a result of the wrong kind is reported under the
    // built-in's name and the caller goes on with whatever number was read.
    EXPECT_EQ(KindOf(r), static_cast<int>(KIND_REAL)) << name;
    double d = r.real;
    FreeValue(r);
    return d;
  }
  std::string Text(const char *name, std::vector<ScriptValue> args) {
    ScriptValue r = CallBuiltin(name, std::move(args));
    EXPECT_EQ(KindOf(r), static_cast<int>(KIND_STRING)) << name;
    // The text is copied before FreeValue releases it. A result of another kind, or a string value
    // with a null pointer, comes back as an empty text.
    std::string s = KindOf(r) == static_cast<int>(KIND_STRING) && r.str ? r.str : "";
    FreeValue(r);
    return s;
  }
};

// The general form takes the library, the symbol, the calling convention, the result type, the
// number of arguments and then one type for each argument, so a correct call carries five values
// plus that number.
TEST_F(ExternalBuiltins, TheDefinitionChecksAndTheirMessages) {
  struct Case {
    const char *what;
    std::vector<ScriptValue> args;
    const char *message; // "" when the definition binds
  };
  std::vector<Case> cases;
  cases.push_back({"no arguments, five in all", Args({S("libext.so"), S("ext_one"), R(0), R(0), R(0)}), ""});
  // The declared number is 0, so five values are expected and the sixth makes the count wrong.
  cases.push_back({"no arguments, six in all", Args({S("libext.so"), S("ext_one"), R(0), R(0), R(0), R(0)}),
                   "Wrong number of arguments to external_define()"});
  cases.push_back({"four in all", Args({S("libext.so"), S("ext_one"), R(0), R(0)}),
                   "Wrong number of arguments to external_define()"});
  // The list grows to 5 + 17 = 22 values, which agrees with the declared 17. The count check
  // therefore passes, and the limit of sixteen is what gets reported.
  std::vector<ScriptValue> seventeen = Args({S("libext.so"), S("ext_sum16"), R(0), R(0), R(17)});
  for (int i = 0; i < 17; ++i) seventeen.push_back(R(0));
  cases.push_back({"seventeen arguments", seventeen, "DLL functions can have at most 16 arguments"});
  // Five arguments are declared and the third has type 1, a text. The result type is also 1, but
  // the five reals with a text result in the next test bind, so only argument types fall under
  // this rule.
  cases.push_back({"five with a text",
                   Args({S("libext.so"), S("ext_join5"), R(0), R(1), R(5), R(0), R(0), R(1), R(0), R(0)}),
                   "DLL functions with more than 4 arguments cannot have string arguments"});
  cases.push_back({"five with a type of 2",
                   Args({S("libext.so"), S("ext_join5"), R(0), R(1), R(5), R(0), R(0), R(2), R(0), R(0)}),
                   "DLL functions with more than 4 arguments cannot have string arguments"});
  // Four is the largest number that may still include texts. Binding looks up the symbol only:
  // ext_one is declared without arguments elsewhere and still binds here with four.
  cases.push_back({"four texts", Args({S("libext.so"), S("ext_one"), R(0), R(0), R(4), R(1), R(1), R(1), R(1)}), ""});
  cases.push_back({"a missing symbol", Args({S("libext.so"), S("nothing_here"), R(0), R(0), R(0)}),
                   "Error defining an external function."});
  cases.push_back({"a library that is not a text", Args({R(3), S("ext_one"), R(0), R(0), R(0)}),
                   "Error defining an external function."});
  cases.push_back({"a symbol that is not a text", Args({S("libext.so"), R(3), R(0), R(0), R(0)}),
                   "Error defining an external function."});
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    double id = Real("external_define", std::move(c.args));
    EXPECT_EQ(LastErrorMessage(), c.message);
    // Refused arguments answer 0 and a failed binding answers -1. Since 0 can also be a valid id,
    // the message is what tells a refusal from a success.
    if (std::string(c.message).empty())
      EXPECT_GE(id, 0);
    else if (std::string(c.message) == "Error defining an external function.")
      EXPECT_EQ(id, -1);
    else
      EXPECT_EQ(id, 0);
  }
}

TEST_F(ExternalBuiltins, DefinedFunctionsAreCalledByTheirIds) {
  // A type of 2 among four or fewer arguments is a real.
  double text = Real("external_define", Args({S("libext.so"), S("ext_text_of"), R(1), R(1), R(1), R(2)}));
  ASSERT_GE(text, 0);
  EXPECT_EQ(Text("external_call", Args({R(text), R(4)})), "value 4");
  EXPECT_EQ(Text("external_call1", Args({R(text), R(5)})), "value 5");
  // The fixed shapes: types then the result type, or reals and the result type third.
  double mix = Real("external_define3", Args({S("libext.so"), S("ext_mix"), R(0), R(1), R(1), R(0)}));
  // The types 0, 1, 1 ask for a real and two texts, and the final 0 for a real result. The fixed
  // shapes carry neither a calling convention nor a count.
  ASSERT_GE(mix, 0);
  EXPECT_EQ(Real("external_call3", Args({R(mix), R(1), S("ab"), S("c")})), 103);
  double five = Real("external_define5", Args({S("libext.so"), S("ext_join5"), R(1)}));
  ASSERT_GE(five, 0);
  EXPECT_EQ(Text("external_call5", Args({R(five), R(1), R(2), R(3), R(4), R(5)})), "1,2,3,4,5");
  double one = Real("external_define0", Args({S("libext.so"), S("ext_one"), R(0)}));
  EXPECT_EQ(Real("external_call0", Args({R(one)})), 1.5);
  // A failed definition's id, a wrong count and more than sixteen arguments call nothing.
  EXPECT_EQ(Real("external_call", Args({R(-1)})), 0);
  // ext_one was defined without arguments, so one argument is a wrong count. The answer 0 instead
  // of 1.5 shows that the function was not reached.
  EXPECT_EQ(Real("external_call", Args({R(one), R(1)})), 0);
  std::vector<ScriptValue> many = Args({R(one)});
  for (int i = 0; i < 17; ++i) many.push_back(R(i));
  EXPECT_EQ(Real("external_call", std::move(many)), 0);
  // The refused calls leave no error message, unlike refused definitions.
  EXPECT_EQ(LastErrorMessage(), "");
  // Freeing: a name that is not a string or was never loaded does nothing.
  EXPECT_EQ(Real("external_free", Args({R(1)})), 0);
  EXPECT_EQ(Real("external_free", Args({S("never.so")})), 0);
  // The binding still works, so the two frees above left the loaded library alone. After the real
  // free the same id answers 0.
  EXPECT_EQ(Real("external_call0", Args({R(one)})), 1.5);
  EXPECT_EQ(Real("external_free", Args({S("libext.so")})), 0);
  EXPECT_EQ(Real("external_call0", Args({R(one)})), 0);
}

TEST_F(ExternalBuiltins, UnlockedTheNamesTakeTheirPlacesLockedTheyAreAbsent) {
  std::vector<std::string> expected;
  for (const auto &e : qftest::families::kMisc) expected.push_back(e.name);
  // This check is fatal because the loop below uses the same index for both lists.
  ASSERT_EQ(g_BuiltinCount, static_cast<int>(expected.size()));
  // The external calls' own functions, in the names' order.
  const BuiltinFunction externalFunctions[] = {
      F_ExternalDefine, F_ExternalCall,    F_ExternalFree,  F_ExternalDefine0, F_ExternalCall0, F_ExternalDefine1,
      F_ExternalCall1,  F_ExternalDefine2, F_ExternalCall2, F_ExternalDefine3, F_ExternalCall3, F_ExternalDefine4,
      F_ExternalCall4,  F_ExternalDefine5, F_ExternalCall5, F_ExternalDefine6, F_ExternalCall6, F_ExternalDefine7,
      F_ExternalCall7,  F_ExternalDefine8, F_ExternalCall8};
  int externals = 0;
  for (int i = 0; i < g_BuiltinCount; ++i) {
    EXPECT_EQ(g_Builtins[i].name, expected[static_cast<size_t>(i)]);
    if (std::string(g_Builtins[i].name).rfind("external_", 0) != 0) continue;
    // This stops the test before a surplus external name could index past the 21 functions listed
    // above.
    ASSERT_LT(externals, 21) << g_Builtins[i].name;
    EXPECT_EQ(g_Builtins[i].function, externalFunctions[externals]) << g_Builtins[i].name;
    ++externals;
  }
  EXPECT_EQ(externals, 21);

  // Each way the lock is set keeps the names and the calling-convention constants out.
  struct Way {
    const char *what;
    bool *flag;
  } ways[] = {{"-steam", &g_CommandLine.noExternalCalls},
              {"the archive's flag", &g_ExternalCallsDisabled},
              {"a launched game", &g_IsLaunchedGame}};
  for (const Way &way : ways) {
    SCOPED_TRACE(way.what);
    Code_Constant_Free();
    Code_Constant_RegisterBuiltins();
    *way.flag = true;
    // The flag is up only during this call. The lock stays set after the flag drops, so
    // registration follows the settled decision and not the flags themselves.
    ExternalCalls_Settle();
    *way.flag = false;
    EXPECT_TRUE(ExternalCallsLocked);
    Runner_Install();
    // Built-in constants registered afresh under the lock leave them out too.
    Code_Constant_Free();
    Code_Constant_RegisterBuiltins();
    FreeBuiltins();
    InitMiscFunctions();
    EXPECT_EQ(g_BuiltinCount, static_cast<int>(expected.size()) - 21);
    int index = -1;
    for (const char *name : {"external_define", "external_call8", "external_free"})
      EXPECT_FALSE(FindFunctionIndex(name, &index)) << name;
    ScriptValue v = MakeReal(0);
    EXPECT_FALSE(Code_Constant_Lookup("dll_cdecl", &v));
    EXPECT_FALSE(Code_Constant_Lookup("dll_stdcall", &v));
    // A constant that has nothing to do with calling conventions is still found, so the two misses
    // above come from the lock and not from an empty table.
    EXPECT_TRUE(Code_Constant_Lookup("ty_string", &v));
    FreeValue(v);
  }
  // Settled again without a reason, everything is back.
  ExternalCalls_Settle();
  EXPECT_FALSE(ExternalCallsLocked);
  ScriptValue v = MakeReal(0);
  // The constants were last registered under the lock and have not been registered since, so
  // settling itself has to put dll_stdcall back.
  EXPECT_TRUE(Code_Constant_Lookup("dll_stdcall", &v));
  EXPECT_EQ(v.real, 1);
  FreeValue(v);
  Code_Constant_Free();
}

TEST_F(ExternalBuiltins, TheStartUpSettlesTheLockBeforeTheFamiliesRegister) {
  g_CommandLine.noExternalCalls = true;
  FreeBuiltins();
  // The test never settles the lock itself. Start-up has to read the command line before it
  // registers the misc family, or external_define would already be in the table.
  InitQFLFunctions();
  int index = -1;
  EXPECT_TRUE(ExternalCallsLocked);
  EXPECT_TRUE(FindFunctionIndex("event_perform", &index));
  EXPECT_FALSE(FindFunctionIndex("external_define", &index));
  g_CommandLine.noExternalCalls = false;
  // The first start-up opened the gamepads, so they are closed before the second one opens them
  // again.
  Gamepad_ShutdownLinux();
  FreeBuiltins();
  InitQFLFunctions();
  // The second start-up has to clear a lock left by the first, not just set one when asked.
  EXPECT_FALSE(ExternalCallsLocked);
  EXPECT_TRUE(FindFunctionIndex("external_define", &index));
  Code_Constant_Free();
  Gamepad_ShutdownLinux(); // the gamepad family's registration opened the pads
}

} // namespace
} // namespace exttest
