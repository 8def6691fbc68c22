// Variables reached without the general access (locals, globals, self's user
// variables and script arguments without an index): every kind reads and
// stores exactly as the general access does, arrays still share and copy on
// write, and nothing leaks or is freed twice, in both engines.
#include "compiler_fixture.h"
#include "test_vm_support.h"
#include "value_kinds.h"

#include "Files/Code/Code_Variable.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"

#include <cstring>

namespace {

using vmtest::Asm;
using vmtest::RunCode;

void ExpectSameValue(const ScriptValue &got, const ScriptValue &want, const char *name) {
  SCOPED_TRACE(name);
  valuekinds::ExpectSameKindAndPayload(got, want);
  if (KindOf(want) == KIND_STRING && want.str != nullptr) {
    EXPECT_NE(got.str, want.str); // a copy of its own
  }
}

class DirectAccessVM : public vmtest::VMTest {
protected:
  void SetUp() override {
    VMTest::SetUp();
    self.reset(new CInstance(0.0f, 0.0f, 100000, 0, false));
    x = FindOrAddVariable("direct_x");
    y = FindOrAddVariable("direct_y");
  }
  ScriptValue Run(Asm &a) { return RunCode(a, MakeReal(-12345), self.get(), self.get()); }
  // What the general access gives for self's variable.
  ScriptValue GeneralRead(int id) {
    ScriptValue v = MakeReal(0.0);
    EXPECT_TRUE(Variable_GetValue(self.get(), id, ARRAY_NO_INDEX, &v));
    return v;
  }

  std::unique_ptr<CInstance> self;
  int x = 0, y = 0;
};

TEST_F(DirectAccessVM, ReadsOfEveryKindMatchTheGeneralRead) {
  for (const valuekinds::KindCase &c : valuekinds::kKinds) {
    ScriptValue stored = c.make();
    stored.flags = 0x5A; // the variable's own flags never reach a read
    ASSERT_TRUE(Variable_SetValue(self.get(), x, ARRAY_NO_INDEX, &stored));
    FreeValue(stored);
    for (int designator : {-1, -6}) {
      Asm a;
      a.PushVar(designator, x);
      ScriptValue got = Run(a);
      ScriptValue want = GeneralRead(x);
      ExpectSameValue(got, want, c.name);
      FreeValue(got);
      FreeValue(want);
    }
  }
}

TEST_F(DirectAccessVM, StoresOfEveryKindMatchTheGeneralStore) {
  // Storing a variable's value into another by push and pop leaves a copy
  // equal to what the general store makes, over every kind held before.
  for (const valuekinds::KindCase &before : valuekinds::kKinds) {
    for (const valuekinds::KindCase &c : valuekinds::kKinds) {
      ScriptValue old = before.make();
      ScriptValue value = c.make();
      Variable_SetValue(self.get(), y, ARRAY_NO_INDEX, &old);
      Variable_SetValue(self.get(), x, ARRAY_NO_INDEX, &value);
      Asm a;
      a.PushVar(-1, x).PopVar(-1, y, VMT_V);
      Run(a);
      ScriptValue want = MakeReal(0.0);
      CVariableList scratch;
      scratch.SetValue(y, ARRAY_NO_INDEX, &old);
      scratch.SetValue(y, ARRAY_NO_INDEX, &value);
      ASSERT_TRUE(scratch.GetValue(y, ARRAY_NO_INDEX, &want));
      ScriptValue got = GeneralRead(y);
      ExpectSameValue(got, want, c.name);
      FreeValue(got);
      FreeValue(want);
      FreeValue(old);
      FreeValue(value);
    }
  }
}

TEST_F(DirectAccessVM, StringStoresMoveWithoutLeaks) {
  // A first run and both nodes exist before counting; the string comes after.
  Asm b;
  b.PushE(1).PopVar(-1, x, VMT_I);
  Run(b);
  ScriptValue zero = MakeReal(0);
  Variable_SetValue(self.get(), y, ARRAY_NO_INDEX, &zero);
  const int32_t blocks = MemoryManager_BlockCount();
  ScriptValue text = MakeString("ab");
  Variable_SetValue(self.get(), x, ARRAY_NO_INDEX, &text);
  FreeValue(text);
  Asm a;
  int loop = a.NewLabel(), end = a.NewLabel();
  // x = x + x over ten iterations of y; then x = 1 frees the string.
  a.Bind(loop).PushVar(-1, y).PushE(10).Op("slt", VMT_I, VMT_V).Branch("bf", end);
  a.PushVar(-1, x).PushVar(-1, x).Op("add", VMT_V, VMT_V).PopVar(-1, x, VMT_V);
  a.PushVar(-1, y).PushE(1).Op("add", VMT_I, VMT_V).PopVar(-1, y, VMT_V).Branch("b", loop);
  a.Bind(end).PushVar(-1, x);
  ScriptValue result = Run(a);
  ASSERT_EQ(KindOf(result), static_cast<int>(KIND_STRING));
  EXPECT_EQ(std::strlen(result.str), 2048u);
  EXPECT_EQ(std::strncmp(result.str, "ababab", 6), 0);
  FreeValue(result);
  Run(b);
  EXPECT_EQ(MemoryManager_BlockCount(), blocks);
}

TEST_F(DirectAccessVM, ArraysStillShareAndCopyOnWrite) {
  Asm a; // x[0] = 5; y = x; y[0] = 6: x keeps 5
  a.PushE(5).PushE(-1).PushE(0).PopVarIndexed(x, VMT_I);
  a.PushVar(-1, x).PopVar(-1, y, VMT_V);
  a.PushE(6).PushE(-1).PushE(0).PopVarIndexed(y, VMT_I);
  Run(a);
  ScriptValue vx = MakeReal(0), vy = MakeReal(0);
  ASSERT_TRUE(Variable_GetValue(self.get(), x, 0, &vx));
  ASSERT_TRUE(Variable_GetValue(self.get(), y, 0, &vy));
  EXPECT_EQ(vx.real, 5.0);
  EXPECT_EQ(vy.real, 6.0);
}

TEST_F(DirectAccessVM, AVariableWithAConstantOperatorGivesWhatEachStepGives) {
  // Read, constant and operator run together; the result is the same as the
  // three instructions one by one, including the epsilon of comparisons.
  struct Case {
    double variable;
    bool shortConstant; // push.e, else push.i
    int32_t constant;
    const char *op;
    double expect;
  } cases[] = {
      {2.5, true, -3, "mul", -7.5},       {2.5, false, 100000, "sub", -99997.5},
      {2.5, true, 1, "add", 3.5},         {3.00000000001, true, 3, "seq", 1},
      {3.00000000001, true, 3, "sgt", 0}, {2.9, false, 3, "slt", 1},
      {3.1, true, 3, "sle", 0},           {3, true, 3, "sge", 1},
      {-1, true, -1, "sne", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.op);
    ScriptValue v = MakeReal(c.variable);
    Variable_SetValue(self.get(), x, ARRAY_NO_INDEX, &v);
    Asm a;
    a.PushVar(-1, x);
    if (c.shortConstant)
      a.PushE(c.constant);
    else
      a.PushI(c.constant);
    a.Op(c.op, VMT_I, VMT_V);
    const bool comparison = std::strcmp(c.op, "sub") != 0 && c.op[0] == 's';
    if (comparison) a.ToValue(VMT_B);
    ScriptValue r = Run(a);
    ASSERT_EQ(KindOf(r), static_cast<int>(KIND_REAL));
    EXPECT_EQ(r.real, c.expect);
  }
}

class DirectAccessSource : public qftest::CompilerTest {
protected:
  // Runs the text in one engine; the unit's result value.
  ScriptValue RunIn(const std::string &text, bool useVM) {
    ScriptValue result = MakeReal(0.0);
    CCode *unit = Compile(text, false, useVM);
    if (unit == nullptr) {
      ADD_FAILURE() << "compile failed: " << ErrorText();
      return result;
    }
    EXPECT_TRUE(Run(unit, &result, useVM)) << ErrorText();
    return result;
  }
};

TEST_F(DirectAccessSource, LocalsAndInstanceVariablesOfEveryKindInBothEngines) {
  struct Case {
    const char *text;
    const char *expectText; // null: a real
    double expectReal;
  } cases[] = {
      {"var s, i; s = ''; for (i = 0; i < 5; i += 1) { s += 'ab' } return s", "ababababab", 0},
      {"var s; s = 'a'; s = s + s; s = 3; return s", nullptr, 3},
      {"var a, b; a = 2.5; b = a; a = 'x'; return b", nullptr, 2.5},
      {"u = 'q'; u += 'r'; v = u; u = 1; return v", "qr", 0},
      {"var a; a[2] = 7; b2 = a; b2[2] = 8; return a[2]", nullptr, 7},
      {"var i, n; n = 0; for (i = 0; i < 10; i += 1) n += i / 4; return n", nullptr, 11.25},
      {"var a, b; a = 1; b = a + 0.00000000001; return a == b", nullptr, -1}, // the engines differ
  };
  for (const Case &c : cases) {
    for (bool useVM : {true, false}) {
      SCOPED_TRACE(std::string(c.text) + (useVM ? " (bytecode)" : " (tree)"));
      ScriptValue r = RunIn(c.text, useVM);
      if (c.expectText != nullptr) {
        ASSERT_EQ(KindOf(r), static_cast<int>(KIND_STRING));
        EXPECT_STREQ(r.str, c.expectText);
      } else if (c.expectReal == -1) {
        // Bytecode compares reals within the epsilon, the tree exactly.
        EXPECT_EQ(ValueToReal(r), useVM ? 1.0 : 0.0);
      } else {
        EXPECT_EQ(ValueToReal(r), c.expectReal);
      }
      FreeValue(r);
    }
  }
}

TEST_F(DirectAccessSource, RepeatedRunsLeaveNoBlocksBehind) {
  const char *text = "var s, i, a; s = 'x'; for (i = 0; i < 50; i += 1) { s += 'yz'; a = s; a = i * 2 } t = s; t = 0";
  for (bool useVM : {true, false}) {
    SCOPED_TRACE(useVM ? "bytecode" : "tree");
    CCode *unit = Compile(text, false, useVM);
    ASSERT_NE(unit, nullptr) << ErrorText();
    ScriptValue result = MakeReal(0.0);
    ASSERT_TRUE(Run(unit, &result, useVM));
    FreeValue(result);
    const int32_t blocks = MemoryManager_BlockCount();
    for (int round = 0; round < 3; ++round) {
      result = MakeReal(0.0);
      ASSERT_TRUE(Run(unit, &result, useVM));
      FreeValue(result);
    }
    EXPECT_EQ(MemoryManager_BlockCount(), blocks);
  }
}

TEST_F(DirectAccessSource, ErrorsOfTheGeneralPathsStay) {
  // The tree interpreter: a local divided by zero still fails in the operator.
  CCode *unit = Compile("var a, b; a = 1; b = 0; a = a / b", false, false);
  ASSERT_NE(unit, nullptr);
  ScriptValue result = MakeReal(0.0);
  EXPECT_FALSE(Run(unit, &result, false));
  EXPECT_NE(ErrorText().find("Division by 0."), std::string::npos) << ErrorText();
  FreeValue(result);
}

} // namespace
