// Script calls of 0, 1, 5 and 16 arguments made by event code (a program
// unit run on an instance, as the runtime runs an object's event) and by a
// script it calls, in both engines: the callee reads back argument_count and
// every argument, and the slots the event found (written by code outside the
// engines, which notes nothing) are as they were after every call and after
// the event.
#include "case_scripts.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Interpret.h"

#include <string>
#include <vector>

namespace {

using scripttest::CaseScriptUnit;

// The table's own call; the interpreter makes the plain call itself while
// the table gives units.
bool ArgCountExecute(int index, CInstance *self, CInstance *other, int argc, ScriptValue *result, ScriptValue *args) {
  CCode *code = CaseScriptUnit(index);
  return code != nullptr && Code_CallScriptUnit(self, other, code, argc, result, args);
}

class ArgumentCountsTest : public scripttest::CaseScriptsTest {
protected:
  void SetUp() override {
    CaseScriptsTest::SetUp();
    g_CodeCallableHooks.scriptExecute = ArgCountExecute;
    g_CodeCallableHooks.findScript = scripttest::FindCaseScript;
    g_CodeCallableHooks.lookup = scripttest::LookupCaseScript;
    g_CodeCallableHooks.scriptUnit = CaseScriptUnit;
    VM_ScriptTableChanged();
  }
  void TearDown() override {
    for (ScriptValue &slot : g_ArgumentValues) {
      FreeValue(slot);
      slot = MakeReal(0);
    }
    g_ArgumentSlotsInUse = VM_ARGUMENT_SLOTS;
    g_ArgumentCount = 0;
    CaseScriptsTest::TearDown();
  }

  // Scripts with bytecode and a tree, so that either engine runs them.
  bool AddScript(const char *name, const char *text) {
    scripttest::DeclareCaseScript(name);
    CCode *unit = Compile(text, false, true);
    if (unit == nullptr) return false;
    scripttest::CaseScriptUnits().back() = unit;
    VM_ScriptTableChanged();
    return true;
  }
};

TEST_F(ArgumentCountsTest, CallsOfEventCodeAndOfScriptsReadTheirArgumentsAndGiveTheCallersBack) {
  // The count and every argument, weighed by its place; strings at both ends.
  ASSERT_TRUE(AddScript("ac_sum", "var t, i; t = argument_count * 100000;\n"
                                  "for (i = 0; i < argument_count; i += 1) t += argument[i] * (i + 1);\n"
                                  "return t;"))
      << ErrorText();
  ASSERT_TRUE(AddScript("ac_join", "return argument0 + argument[argument_count - 1];")) << ErrorText();
  ASSERT_TRUE(AddScript("ac_nested", "a = ac_sum(); b = ac_sum(7); c = ac_sum(1, 2, 3, 4, 5);\n"
                                     "argument12 = 'twelve';\n"
                                     "d = ac_sum(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);\n"
                                     "e = ac_join(argument1, 2, 3, 4, argument0); f = argument_count;\n"
                                     "return argument0 + argument1 + argument12 + ac_join('<', '>');"))
      << ErrorText();
  CCode *event = Compile("r = ac_sum(); s = ac_join('a'); t = ac_sum(1, 2, 3, 4, 5);\n"
                         "p = ac_sum(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);\n"
                         "u = ac_join('x', 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 'y');\n"
                         "q = ac_nested('p', 'q'); g = argument_count + argument0;",
                         false, true);
  ASSERT_NE(event, nullptr) << ErrorText();
  const char *const names[] = {"r", "s", "t", "p", "u", "q", "g", "a", "b", "c", "d", "e", "f"};
  // 1 + 4 + 9 + 16 + 25 = 55; the squares of 1 to 16 add up to 1496.
  const std::string want = "; r real 0; s string aa; t real 500055; p real 1601496; u string xy"
                           "; q string pqtwelve<>; g real 0; a real 0; b real 100007; c real 500055"
                           "; d real 1601496; e string qp; f real 2";
  for (bool useVM : {true, false}) {
    SCOPED_TRACE(useVM ? "vm" : "tree");
    PresetVariables(names);
    // What the event finds: slot 2 written from outside, the mark at 16.
    g_ArgumentSlotsInUse = VM_ARGUMENT_SLOTS;
    g_ArgumentCount = 0;
    FreeValue(g_ArgumentValues[2]);
    g_ArgumentValues[2] = MakeString("outside");
    g_UseVM = useVM;
    ScriptValue result = MakeReal(0);
    EXPECT_TRUE(Code_ExecuteChecked(instance.get(), instance.get(), event, &result)) << ErrorText();
    FreeValue(result);
    EXPECT_EQ(VariablesText(names), want);
    EXPECT_EQ(g_ArgumentSlotsInUse, VM_ARGUMENT_SLOTS);
    EXPECT_EQ(g_ArgumentCount, 0);
    ASSERT_EQ(KindOf(g_ArgumentValues[2]), KIND_STRING);
    EXPECT_STREQ(g_ArgumentValues[2].str, "outside");
    for (int i = 0; i < VM_ARGUMENT_SLOTS; ++i) {
      if (i == 2) continue;
      EXPECT_EQ(qftest::DescribeValue(g_ArgumentValues[i]), "real 0") << "slot " << i;
    }
    // Outside code writes any slot after the event without noting it; a
    // call of the next event keeps them all.
    for (int i = 0; i < VM_ARGUMENT_SLOTS; ++i) {
      FreeValue(g_ArgumentValues[i]);
      g_ArgumentValues[i] = MakeReal(50 + i);
    }
    CCode *next = Compile("r = ac_sum(7);", false, true);
    ASSERT_NE(next, nullptr) << ErrorText();
    g_UseVM = useVM;
    result = MakeReal(0);
    EXPECT_TRUE(Code_ExecuteChecked(instance.get(), instance.get(), next, &result)) << ErrorText();
    FreeValue(result);
    for (int i = 0; i < VM_ARGUMENT_SLOTS; ++i) {
      EXPECT_EQ(qftest::DescribeValue(g_ArgumentValues[i]), "real " + std::to_string(50 + i)) << "slot " << i;
      g_ArgumentValues[i] = MakeReal(0);
    }
  }
}

} // namespace
