/*
 * Compiles short scripts, runs them on the tree interpreter and checks the result, the variables
 * left behind or the error text. RunTree compiles and runs one unit; RunReal reduces its result to
 * a number and ExpectRunError looks for a piece of its report, so most checks are one line of
 * script. WithTest adds a room of instances and points the variable store hooks at it before a
 * script runs. Values stay in the instance and the globals between the runs of a test, which is
 * why scripts reset their counters first. The last fixture evaluates single expressions in both
 * engines, on an instance supplied through a hook.
 */
#include "compiler_fixture.h"

#include "Files/Object/Instance_Lists.h"

namespace {

using qftest::CompilerTest;

class InterpreterTest : public CompilerTest {
protected:
  // Compiles for the tree interpreter and runs; the result value in *result.
  bool RunTree(const std::string &text, ScriptValue *result, bool expression = false) {
    CCode *unit = Compile(text, expression, false);
    if (unit == nullptr) {
      // ADD_FAILURE marks the test failed but carries on, so the return is what keeps a null unit
      // from Run. It also means ExpectRunError, which wants false, still fails when its script
      // does not compile.
      ADD_FAILURE() << "compile failed: " << ErrorText();
      return false;
    }
    return Run(unit, result, false);
  }
  double RunReal(const std::string &text) {
    ScriptValue result = MakeReal(0.0);
    EXPECT_TRUE(RunTree(text, &result)) << ErrorText();
    // A result that is no real becomes -999999, so a string or an array fails the caller's
    // comparison instead of being read as a number.
    double d = KindOf(result) == KIND_REAL ? result.real : -999999.0;
    FreeValue(result);
    return d;
  }
  // The message may be any part of the report, so most callers leave out the position. The trace
  // names the script when a check fails.
  void ExpectRunError(const std::string &text, const std::string &message) {
    SCOPED_TRACE(text);
    ScriptValue result = MakeReal(0.0);
    EXPECT_FALSE(RunTree(text, &result));
    EXPECT_NE(ErrorText().find(message), std::string::npos) << ErrorText();
    FreeValue(result);
  }

  // Owns the instances WithTest places. The instance map is given raw pointers to them, so it has
  // to be cleared before this vector is.
  std::vector<std::unique_ptr<CInstance>> room;
};

TEST_F(InterpreterTest, UnitResultIsTheLastValueOrTheReturnedOne) {
  EXPECT_EQ(RunReal("test_two(1, 2)"), 12.0);
  EXPECT_EQ(RunReal("return 5; x = 1"), 5.0);
  EXPECT_EQ(RunReal("y = 4"), 4.0);
  ScriptValue result = MakeReal(0.0);
  EXPECT_TRUE(RunTree("x = 1; exit; x = 2", &result));
  EXPECT_EQ(InstanceReal("x"), 1.0);
  FreeValue(result);
  // An expression unit gives its value.
  EXPECT_TRUE(RunTree("test_any(1, 2, 3) + 0.5", &result, true));
  EXPECT_EQ(result.real, 3.5);
}

TEST_F(InterpreterTest, TruthOfConditions) {
  // An if needs more than 0.5: exactly 0.5 takes the else branch.
  EXPECT_EQ(RunReal("if (0.5) r = 1 else r = 2; return r"), 2.0);
  EXPECT_EQ(RunReal("if (0.50001) r = 1 else r = 2; return r"), 1.0);
  // Loops narrow to single precision and take 0.5 as true.
  EXPECT_EQ(RunReal("n = 0; c = 0.5; while (c) { n += 1; c = 0 } return n"), 1.0);
  // Floats just below 0.5 are about 3e-8 apart, so 0.49999999999 narrows to exactly 0.5 and the
  // loop runs once. Compared as a double it would be false and give 0.
  EXPECT_EQ(RunReal("n = 0; c = 0.49999999999; while (c) { n += 1; c = 0 } return n"), 1.0);
  EXPECT_EQ(RunReal("n = 0; do n += 1 until (0.5) return n"), 1.0);
  EXPECT_EQ(RunReal("n = 0; for (i = 0.5; i; i = 0) n += 1; return n"), 1.0);
}

TEST_F(InterpreterTest, RepeatCountsRoundHalvesToEven) {
  // Here the even neighbour is the lower one: rounding halves up would give 3. The next line has
  // it above, where cutting off the fraction would give 3 instead of 4.
  EXPECT_EQ(RunReal("n = 0; repeat (2.5) n += 1; return n"), 2.0);
  EXPECT_EQ(RunReal("n = 0; repeat (3.5) n += 1; return n"), 4.0);
  EXPECT_EQ(RunReal("n = 0; repeat (-1) n += 1; return n"), 0.0);
  EXPECT_EQ(RunReal("n = 0; repeat (3) { n += 1; continue; n = 100 } return n"), 3.0);
}

TEST_F(InterpreterTest, ContinueAsLastStatementOfARepeatEndsWithDone) {
  CCode *unit = Compile("repeat (2) continue", false, false);
  ASSERT_NE(unit, nullptr);
  CodeExecContext context{instance.get(), instance.get(), nullptr, unit};
  ScriptValue result = MakeReal(0.0);
  // Calls the statement directly, since Run's bool does not tell the EXEC_ codes apart. The repeat
  // has to use up the continue of its last pass; passed on, it would act on an enclosing loop as
  // well.
  EXPECT_EQ(Code_ExecStatement(&context, &unit->GetTree()->children[0], &result), EXEC_DONE);
  EXPECT_EQ(Code_ExecStatement(&context, &Compile("break", false, false)->GetTree()->children[0], &result),
            EXEC_BREAK);
  EXPECT_EQ(Code_ExecStatement(&context, &Compile("continue", false, false)->GetTree()->children[0], &result),
            EXEC_CONTINUE);
  EXPECT_EQ(Code_ExecStatement(&context, &Compile("exit", false, false)->GetTree()->children[0], &result), EXEC_EXIT);
  // Outside a loop a break ends the unit quietly.
  EXPECT_EQ(RunReal("x = 3; break; x = 4; return 0"), 0.0);
  // The result above would be 0 with or without the break, so it is x, still 3 and not 4, that
  // shows the unit ended there.
  EXPECT_EQ(InstanceReal("x"), 3.0);
}

TEST_F(InterpreterTest, SwitchMatching) {
  // A default placed before the matching case is taken when it is reached: it adds 'A' and falls
  // through into case 2 for 'AB'. In C the matching case would win and give 'B'.
  EXPECT_EQ(RunReal("s = ''; switch (2) { default: s += 'A'; case 2: s += 'B' } return s == 'AB'"), 1.0);
  EXPECT_EQ(RunReal("s = ''; switch (2) { case 1: s += '1'; case 2: s += '2'; case 3: s += '3' } return s == '23'"),
            1.0);
  EXPECT_EQ(
      RunReal("s = ''; switch (2) { case 1: s += '1'; case 2: s += '2'; break; case 3: s += '3' } return s == '2'"),
      1.0);
  EXPECT_EQ(RunReal("r = 0; switch ('a') { case 'a': r = 1 } return r"), 1.0);
  // Case values match without tolerance, and on the next line a string does not match a real, with
  // no error raised.
  EXPECT_EQ(RunReal("r = 0; switch (1) { case 1.0000001: r = 1 } return r"), 0.0);
  EXPECT_EQ(RunReal("r = 0; switch (1) { case '1': r = 1 } return r"), 0.0);
  EXPECT_EQ(RunReal("k = 3; r = 0; switch (3) { case k: r = 1 } return r"), 1.0);
  // A continue inside a switch reaches the enclosing loop.
  EXPECT_EQ(RunReal("n = 0; for (i = 0; i < 4; i += 1) { switch (i) { case 1: continue } n += 1 } return n"), 3.0);
}

TEST_F(InterpreterTest, LocalsGlobalsAndCopies) {
  EXPECT_EQ(RunReal("var v; v = 2; v += 3; return v"), 5.0);
  EXPECT_EQ(InstanceReal("v"), 0.0); // the local never touched the instance
  EXPECT_EQ(RunReal("globalvar gv; gv = 9; return global.gv"), 9.0);
  EXPECT_EQ(RunReal("gv = 10; return global.gv"), 10.0); // declared global: unqualified names it
  EXPECT_EQ(RunReal("s = 'abc'; t = s; t += 'd'; return s == 'abc' and t == 'abcd'"), 1.0);
  EXPECT_EQ(RunReal("a[2, 3] = 7; a[0] = 1; return a[2, 3] + a[0]"), 8.0);
}

TEST_F(InterpreterTest, CompoundAssignmentOfAnUnsetVariable) {
  // The instance store reads a variable never set as 0.
  EXPECT_EQ(RunReal("never_set += 1; return never_set"), 1.0);
  // A compound assignment reads its target first, so the report is about the unknown variable. The
  // plain noone.x = 1 in RunTimeErrorMessages fails at the store with another message.
  ExpectRunError("noone.q += 1", "Unknown variable q");
  ExpectRunError("r = noone.q", "Unknown variable q");
  ExpectRunError("r = noone.q[2]", "Unknown variable q or array index out of bounds");
}

TEST_F(InterpreterTest, UninitialisedVariablesOptionReadsZero) {
  g_VariableStoreHooks.uninitialisedReadsFail = [] { return true; };
  // The store now fails the read of a missing variable; the interpreter then
  // takes 0, and a compound assignment on it stores nothing.
  EXPECT_EQ(RunReal("return missing_one + 1"), 1.0);
  EXPECT_EQ(RunReal("r = noone.q; return r"), 0.0);
  // Starts at 5 so that the 0 checked below must have been written by the run.
  ScriptValue result = MakeReal(5.0);
  EXPECT_TRUE(RunTree("missing_two += 4", &result));
  EXPECT_EQ(result.real, 0.0);
  g_VariableStoreHooks.uninitialisedReadsFail = nullptr;
  // With the hook cleared a variable never set reads as 0 again, so this 0, not 4, shows that the
  // += stored nothing.
  EXPECT_EQ(InstanceReal("missing_two"), 0.0);
  FreeValue(result);
}

TEST_F(InterpreterTest, RunTimeErrorMessages) {
  // Positions count from 1: character 17 is the opening quote of the subscript 's'.
  ExpectRunError("a[0] = 1; r = a['s']", "at position 17: Wrong type of array index");
  ExpectRunError("a[0] = 1; n = -1; r = a[n]", "Negative array index");
  ExpectRunError("a[0] = 1; n = 32000; r = a[n]", "Array index >= 32000");
  // 31999.5 rounds to the even 32000, so the limit applies to the rounded index, and to the second
  // subscript as well as the first.
  ExpectRunError("a[0] = 1; n = 2; r = a[1, 31999.5 + n - n]", "Array index >= 32000");
  ExpectRunError("t = 'x'; r = t.y", "Wrong type of variable index");
  ExpectRunError("c = 'a'; repeat (c) {}", "Repeat count must be a number");
  ExpectRunError("c = 'a'; with (c) {}", "Object id expected");
  ExpectRunError("with (global) {}", "Cannot use global in with statement.");
  ExpectRunError("with (-7) {}", "Cannot use local in with statement.");
  // The same string condition is worded differently by each statement: if and for report
  // "Expression expected", while and until "bool expression expected".
  ExpectRunError("c = 'a'; if (c) {}", "Expression expected");
  ExpectRunError("c = 'a'; while (c) {}", "bool expression expected");
  ExpectRunError("c = 'a'; do {} until (c)", "bool expression expected");
  ExpectRunError("c = 'a'; for (i = 0; c; i += 1) {}", "Expression expected");
  ExpectRunError("noone.x = 1", "Cannot assign to the variable");
  // This script and the next two compile, as RunTree requires, and are refused when the statement
  // is run.
  ExpectRunError("{ ; }", "Statement expected.");
  ExpectRunError("case 1:", "Case statement only allowed inside switch statement.");
  ExpectRunError("x = 1; default:", "Default statement only allowed inside switch statement.");
  // Position 18 is the right operand, 1, not the minus sign at 16.
  ExpectRunError("c = 'a'; r = c - 1", "at position 18: Wrong type of arguments to -.");
  ExpectRunError("c = 'a'; r = -c", "Wrong type of arguments to unary operator.");
  ExpectRunError("s = 'a'; b = 1; r = s * b", "Wrong type of arguments to *.");
  ExpectRunError("z = 0; r = 1 / z", "Division by 0.");
}

TEST_F(InterpreterTest, NonProgramTreesAreRefused) {
  ParseNode empty{};
  CCode *unit = NewUnit("x");
  CodeExecContext context{instance.get(), instance.get(), nullptr, unit};
  ScriptValue result = MakeReal(0.0);
  EXPECT_EQ(Code_ExecProgram(&context, &empty, &result), EXEC_FAILED);
  EXPECT_NE(ErrorText().find("This is not a program."), std::string::npos);
  // Cleared so that a flag left by the first refusal does not carry over into the second.
  CompileErrorPending = false;
  EXPECT_EQ(Code_EvalExpression(&context, &empty, &result), EXEC_FAILED);
  EXPECT_NE(ErrorText().find("(Sub-)expression expected."), std::string::npos);
  ParseNode emptyProgram{};
  emptyProgram.kind = NODE_EMPTY_PROGRAM;
  EXPECT_EQ(Code_ExecProgram(&context, &emptyProgram, &result), EXEC_DONE);
}

// A small room for the with statement.
class WithTest : public InterpreterTest {
protected:
  // The hook lambdas capture nothing, so this pointer is how they reach the room. It must be set
  // before a script runs.
  static inline WithTest *current = nullptr;
  void SetUp() override {
    InterpreterTest::SetUp();
    current = this;
    for (int i = 0; i < 3; ++i) {
      // Ids are 100001 to 100003; the first two instances are of object 1, the third of object 2.
      room.push_back(std::make_unique<CInstance>(0.0f, 0.0f, 100001 + i, i == 2 ? 2 : 1, false));
      Instance_AddToMap(room.back().get());
    }
    g_VariableStoreHooks.forEachActive = [](InstanceVisitor visit, void *context) {
      visit(current->instance.get(), context);
      for (auto &inst : current->room)
        if (!visit(inst.get(), context)) return;
    };
    // Instances are visited for whatever index is asked, but the result is true for 1 and 2 alone.
    // The test of set sizes still expects objects 3 to 6 to be iterated.
    g_VariableStoreHooks.forEachOfObject = [](int objectIndex, InstanceVisitor visit, void *context) {
      for (auto &inst : current->room)
        if (inst->GetObjectIndex() == objectIndex && !visit(inst.get(), context)) break;
      return objectIndex == 1 || objectIndex == 2;
    };
    g_VariableStoreHooks.find = Instance_Find;
  }
  void TearDown() override {
    // Every member goes but the error the values raise, which the report joined.
    const auto raiseError = g_VariableStoreHooks.raiseError;
    g_VariableStoreHooks = VariableStoreHooks{};
    g_VariableStoreHooks.raiseError = raiseError;
    // Has to come before room.clear(), or the map would keep pointers to destroyed instances.
    InstanceHash_Clear(HASH_KEEP);
    room.clear();
    InterpreterTest::TearDown();
  }
};

TEST_F(WithTest, TargetsAndIteration) {
  EXPECT_EQ(RunReal("n = 0; with (noone) n += 1; return n"), 0.0);
  // The fixture's own instance is counted with the three in the room, which makes 4.
  EXPECT_EQ(RunReal("global.n = 0; with (all) global.n += 1; return global.n"), 4.0);
  EXPECT_EQ(RunReal("global.n = 0; with (1) global.n += 1; return global.n"), 2.0);
  // An object with no instances runs the body zero times and raises no error.
  EXPECT_EQ(RunReal("global.n = 0; with (7) global.n += 1; return global.n"), 0.0);
  EXPECT_EQ(RunReal("global.n = 0; with (100003) global.n += 1; return global.n"), 1.0);
  EXPECT_EQ(RunReal("global.n = 0; with (self) global.n += 1; with (other) global.n += 1; return global.n"), 2.0);
  // Inside the body, other is the instance that ran the with statement.
  EXPECT_EQ(RunReal("mark = 5; r = 0; with (100002) r = other.mark; return r"), 0.0);
  EXPECT_EQ(RunReal("mark = 5; with (100002) got = other.mark; return (100002).got"), 5.0);
  // Break and continue stay inside the with statement.
  EXPECT_EQ(RunReal("global.n = 0; with (all) { global.n += 1; break } return global.n"), 1.0);
  EXPECT_EQ(RunReal("global.n = 0; for (i = 0; i < 3; i += 1) with (1) { continue } return i"), 3.0);

  // The forEachActive hook still hands over room[1], id 100002, so it is the visitor or the
  // interpreter that leaves it out: 4 becomes 3.
  room[1]->SetDeactivated(true);
  EXPECT_EQ(RunReal("global.n = 0; with (all) global.n += 1; return global.n"), 3.0);
  EXPECT_EQ(RunReal("global.n = 0; with (100002) global.n += 1; return global.n"), 0.0);
  room[1]->SetDeactivated(false);
  room[0]->SetMarked(true);
  EXPECT_EQ(RunReal("global.n = 0; with (100001) global.n += 1; return global.n"), 0.0);
  EXPECT_EQ(RunReal("global.n = 0; with (1) global.n += 1; return global.n"), 1.0);
}

// Sets of up to 16 instances are held in the statement's own record, larger
// ones on the heap: every instance is visited once, in order, either way.
TEST_F(WithTest, SetsOfEverySizeVisitEachInstanceOnce) {
  // 15, 16 and 17 lie on both sides of the limit of 16, and 40 is well past it.
  const int sizes[] = {15, 16, 17, 40};
  for (int object = 0; object < 4; ++object)
    for (int i = 0; i < sizes[object]; ++i)
      room.push_back(
          std::make_unique<CInstance>(static_cast<float>(i), 0.0f, 100100 + object * 100 + i, 3 + object, false));
  for (int object = 0; object < 4; ++object) {
    const std::string target = std::to_string(3 + object);
    SCOPED_TRACE(target);
    const int n = sizes[object];
    EXPECT_EQ(RunReal("global.n = 0; with (" + target + ") { global.n += 1; x += 1 } return global.n"), n);
    // x was 0 ... n - 1 and is one more now; the order shows in the weights.
    double sum = 0, weighted = 0;
    for (int i = 0; i < n; ++i) {
      sum += i + 1;
      // The plain sum is the same in any order, but doubling makes order count: 1 then 2 gives 4,
      // while 2 then 1 gives 5. Even 40 steps stay near 2 to the 41st, which a double holds
      // exactly.
      weighted = weighted * 2 + (i + 1);
    }
    EXPECT_EQ(RunReal("global.s = 0; with (" + target + ") global.s += x; return global.s"), sum);
    EXPECT_EQ(RunReal("global.w = 0; with (" + target + ") global.w = global.w * 2 + x; return global.w"), weighted);
  }
  EXPECT_EQ(RunReal("global.n = 0; with (all) global.n += 1; return global.n"), 4.0 + 15 + 16 + 17 + 40);
  // A marked instance is passed over.
  room[3 + 15 + 16 + 17 + 20]->SetMarked(true);
  // The index above skips the 3 instances of SetUp and the sets of 15, 16 and 17, so it marks the
  // 21st of object 6's 40 and leaves 39.
  EXPECT_EQ(RunReal("global.n = 0; with (6) global.n += 1; return global.n"), 39.0);
}

} // namespace

namespace {

class ConstantExpressionTest : public qftest::CompilerTest {};

TEST_F(ConstantExpressionTest, ValueStringsAreEvaluatedInEitherEngine) {
  for (bool useVM : {true, false}) {
    SCOPED_TRACE(useVM ? "vm" : "tree");
    // The loop ends on false, so the checks after it run in the tree interpreter.
    g_UseVM = useVM;
    ScriptValue out = MakeReal(-1.0);
    EXPECT_TRUE(Code_EvaluateConstantExpression("2 + 3", &out));
    EXPECT_EQ(out.real, 5.0);
    EXPECT_TRUE(Code_EvaluateConstantExpression("test_two(1, 2) + c_red", &out));
    EXPECT_EQ(out.real, 12.0 + 255.0);
    EXPECT_TRUE(Code_EvaluateConstantExpression("'a' + 'b'", &out));
    ASSERT_EQ(KindOf(out), static_cast<int>(KIND_STRING));
    EXPECT_STREQ(out.str, "ab");
    // A failed evaluation must replace the string "ab" left in out with real 0, not leave the old
    // value standing.
    EXPECT_FALSE(Code_EvaluateConstantExpression("1 +", &out));
    EXPECT_EQ(KindOf(out), static_cast<int>(KIND_REAL));
    EXPECT_EQ(out.real, 0.0);
    FreeValue(out);
  }
  // The expression runs on a blank instance the objects make for it; without
  // one it is not run and gives real 0.
  g_ConstantSourceHooks.onBlankInstance = [](bool (*run)(CInstance *, void *), void *context) {
    // Lives for the length of the callback, so run must be finished with it on return. Its
    // position and id give 3 * 10 + 4 + 100123 below.
    CInstance placed(3.0f, 4.0f, 100123, 0, false);
    return run(&placed, context);
  };
  ScriptValue out = MakeReal(-1.0);
  EXPECT_TRUE(Code_EvaluateConstantExpression("x * 10 + y + id", &out));
  EXPECT_EQ(out.real, 34.0 + 100123);
  g_ConstantSourceHooks.onBlankInstance = nullptr;
  EXPECT_FALSE(Code_EvaluateConstantExpression("2 + 3", &out));
  EXPECT_EQ(out.real, 0.0);
  g_ConstantSourceHooks.onBlankInstance = Instance_RunOnBlank;
  EXPECT_TRUE(Code_EvaluateConstantExpression("x + y + id + object_index + 7", &out));
  // The result is the bare 7, so x, y, id and object_index add up to 0 on the blank instance.
  EXPECT_EQ(out.real, 7.0);
  FreeValue(out);
  // The constant table takes its values from the strings through the compiler.
  ASSERT_TRUE(Code_CompilerPresent());
  ASSERT_TRUE(Code_Constant_Define("compiler_test_const", "test_two(4, 5)"));
  ScriptValue value = MakeReal(0.0);
  ASSERT_TRUE(Code_Constant_Lookup("compiler_test_const", &value));
  // 45 is what test_two(4, 5) returns, so the lookup gives the evaluated number and not the
  // defining string.
  EXPECT_EQ(value.real, 45.0);
  FreeValue(value);
}

} // namespace
