// Control and test actions: comparisons, counts, places, dice, the grid, the
// mouse, the question dialog, scripts and the parent's event.
#include "test_action_fixture.h"

#include "Files/Base/Random.h"
#include "Files/Code/Code_Error.h"
#include "Files/Debug/InputQuery.h"
#include "Files/Function/Function_Action.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Run/Run_Global.h"

#include <cmath>
#include <string>
#include <vector>

namespace bttest {
namespace {

class ActionControl : public ActionTest {
protected:
  // 0: a solid block; 1: its child, whose Step (slot 6) calls the parent's
  // (slot 5); 2: no parent, its Step (slot 7) asks for the parent's too.
  void SetUp() override {
    ActionTest::SetUp();
    ASSERT_TRUE(LoadGame({ActionObject("obj_block", {ActionEvent(EVENT_STEP, 0, 5)}, -1, true),
                          ActionObject("obj_child", {ActionEvent(EVENT_STEP, 0, 6)}, 0),
                          ActionObject("obj_alone", {ActionEvent(EVENT_STEP, 0, 7)})},
                         true));
    sprite = NewSprite(16, 16);
  }
  // Spawns the solid object and gives it the 16 x 16 sprite, whose box the place tests overlap.
  CInstance *Block(float x, float y) {
    CInstance *i = Spawn(0, x, y);
    i->SetSpriteIndex(sprite);
    return i;
  }
  int sprite = -1;
};

// The rows show the codes: 0 tests equality, 1 less, 2 greater, 3 holds for a smaller first value
// and 4 for a greater or equal one, while 7 answers 0. Texts compare by their order, so "abc" is
// less than "abd".
TEST_F(ActionControl, CompareValuesByCode) {
  const struct {
    Val a, b;
    double code, expect;
  } cases[] = {
      {R(3), R(3), 0, 1},
      {R(3), R(4), 3, 1},
      {R(4), R(3), 4, 1},
      {R(4), R(3), 7, 0},
      {R(3), R(4), 1, 1},
      {R(4), R(3), 2, 1},
      {R(3), R(3), 1, 0},
      {R(3), R(3), 4, 1},
      {R(4), R(3), 0.6, 0}, // code rounds to 1
      {S("abc"), S("abd"), 1, 1},
      {S("abd"), S("abc"), 2, 1},
      {S("abc"), S("abc"), 0, 1},
      {S(""), Val(MakeString(nullptr)), 0, 1}, // a string without text is the empty string
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Call("action_if_variable", {c.a, c.b, R(c.code)}).Real(), c.expect)
        << c.a.Real() << " " << c.b.Real() << " code " << c.code;
    // An answer of 0 is no error: none of these rows, the one with code 7 included, may print
    // anything.
    EXPECT_EQ(TakeConsole(), "");
  }
  // Values of different kinds answer 0 and are reported, but the report does not stop the game.
  EXPECT_EQ(Call("action_if_variable", {S("abc"), R(3), R(0)}).Real(), 0.0);
  EXPECT_TRUE(Reported("Cannot compare arguments."));
  EXPECT_FALSE(StoppingByError);
  // The kind word is compared whole: a map-marked real is another kind.
  Val marked = R(3);
  // The number stays 3 on both sides, so only the mark can make the comparison fail.
  SetKindMark(marked.v, KIND_MARK_MAP);
  EXPECT_EQ(Call("action_if_variable", {marked, R(3), R(0)}).Real(), 0.0);
  EXPECT_TRUE(Reported("Cannot compare arguments."));
  EXPECT_TRUE(Action_CompareValues(MakeReal(1), MakeReal(2), 3));
  ScriptValue nan = MakeReal(std::nan(""));
  EXPECT_FALSE(Action_CompareValues(nan, nan, 0)); // a NaN difference is never equal
}

// The argument comes back as it is: 2.5 is not turned into 1, and a text stays a text.
TEST_F(ActionControl, IfReturnsItsArgument) {
  EXPECT_EQ(Call("action_if", {R(2.5)}).Real(), 2.5);
  Val text = Call("action_if", {S("yes")});
  EXPECT_TRUE(text.IsText());
  EXPECT_EQ(text.Text(), "yes");
}

// Two instances of object 0 and one of object 2 exist. The count stands on the left of the
// comparison: number 3 with code 1 asks whether 2 is less than 3 and gives 1, while object -3
// counts all three.
TEST_F(ActionControl, IfNumberCountsInstances) {
  Block(0, 0);
  Block(100, 0);
  Spawn(2);
  const struct {
    double object, number, code, expect;
  } cases[] = {
      {0, 2, 1, 0},   {0, 2, 2, 0}, {0, 2, 0, 1},  {0, 3, 1, 1},
      {0, 1, 2, 1},   {0, 2, 3, 1}, {-3, 3, 0, 1}, // every instance
      {1, 0, 0, 1},                                // no child instances
      {0.4, 2, 0, 1},                              // the object rounds
  };
  for (const auto &c : cases)
    EXPECT_EQ(Call("action_if_number", {R(c.object), R(c.number), R(c.code)}).Real(), c.expect)
        << c.object << "," << c.number << "," << c.code;
  // The direct function gives the same answers as the built-in: 2 equals 2, and 2 is not less than
  // 2.
  EXPECT_TRUE(Action_IfNumber(0, 2, 0));
  EXPECT_FALSE(Action_IfNumber(0, 2, 1));
}

TEST_F(ActionControl, EmptyCollisionAndObjectTestsAtAPlace) {
  CInstance *self = Spawn(2, 50, 50);
  self->SetSpriteIndex(sprite);
  Block(100, 100);
  // Absolute: (0, 0) is free; (95, 95) overlaps the block.
  EXPECT_EQ(CallSelf("action_if_empty", self, {R(0), R(0), R(0)}).Real(), 1.0);
  // Both instances use the same 16 x 16 sprite, so at (95, 95) they are 5 apart on each axis and
  // overlap; at (0, 0) they are 100 apart. The last argument chooses between solid instances only,
  // 0, and all instances, 1.
  EXPECT_EQ(CallSelf("action_if_empty", self, {R(95), R(95), R(0)}).Real(), 0.0);
  EXPECT_EQ(CallSelf("action_if_collision", self, {R(95), R(95), R(1)}).Real(), 1.0);
  // This action takes the object first and then the place, unlike the two above, which take the
  // place first.
  EXPECT_EQ(CallSelf("action_if_object", self, {R(0), R(95), R(95)}).Real(), 1.0);
  EXPECT_EQ(CallSelf("action_if_object", self, {R(0), R(0), R(0)}).Real(), 0.0);
  // Relative: (0, 0) is the instance's own place, (45, 45) reaches the block.
  ActionRelative = true;
  EXPECT_EQ(CallSelf("action_if_empty", self, {R(0), R(0), R(0)}).Real(), 1.0);
  EXPECT_EQ(CallSelf("action_if_collision", self, {R(0), R(0), R(0)}).Real(), 0.0);
  // The offset is added to the instance's own (50, 50): 45 more gives (95, 95), the place that
  // overlapped in the absolute calls.
  EXPECT_EQ(CallSelf("action_if_empty", self, {R(45), R(45), R(0)}).Real(), 0.0);
  EXPECT_EQ(CallSelf("action_if_collision", self, {R(45), R(45), R(0)}).Real(), 1.0);
  EXPECT_EQ(CallSelf("action_if_object", self, {R(0), R(45), R(45)}).Real(), 1.0);
  // A non-solid instance blocks only the test against all instances.
  CInstance *loose = Spawn(2, 200, 200);
  loose->SetSpriteIndex(sprite);
  // Relative is switched off again so that (200, 200) means the place of the loose instance
  // itself.
  ActionRelative = false;
  EXPECT_EQ(CallSelf("action_if_empty", self, {R(200), R(200), R(0)}).Real(), 1.0);
  EXPECT_EQ(CallSelf("action_if_empty", self, {R(200), R(200), R(1)}).Real(), 0.0);
}

TEST_F(ActionControl, DiceWithOneSideOrLessIsAlwaysTrue) {
  // Each count of sides is tried twenty times, since a single success could be luck.
  for (double sides : {1.0, 0.5, 0.0, -4.0})
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Call("action_if_dice", {R(sides)}).Real(), 1.0) << sides;
  // Two sides: 1 exactly when the draw out of 2000 is below 1001.
  Random_Seed(77);
  std::vector<double> got;
  for (int i = 0; i < 50; ++i) got.push_back(Call("action_if_dice", {R(2)}).Real());
  // The same seed replays the same series, so the draws can be worked out here and compared one by
  // one. This holds only while a throw uses exactly one draw; a second draw would shift all later
  // results.
  Random_Seed(77);
  int ones = 0;
  for (int i = 0; i < 50; ++i) {
    double expect = Random_Below(2000) < 1001 ? 1.0 : 0.0;
    EXPECT_EQ(got[static_cast<size_t>(i)], expect) << i;
    ones += expect == 1.0;
  }
  // Both outcomes must occur, or the comparison above would also pass for a die that always gives
  // the same answer.
  EXPECT_GT(ones, 0);
  EXPECT_LT(ones, 50);
}

// Each coordinate has to lie within 0.001 of a multiple of its step: 96.0004 is close enough to 3
// * 32, 96.002 is not, and 48 falls midway between 32 and 64. A step of 0 or less leaves its axis
// out, so x = 65 passes with step 0. Negative multiples such as -32 count too.
TEST_F(ActionControl, AlignedWithinAThousandth) {
  CInstance *self = Spawn(2);
  const struct {
    float x, y;
    double h, v, expect;
  } cases[] = {
      {64, 96.0004f, 32, 32, 1}, {64, 96.002f, 32, 32, 0}, {65, 96, 32, 32, 0}, {65, 96, 0, 32, 1},
      {65, 97, 0, 0, 1},         {65, 97, -8, -1, 1},      {48, 0, 32, 0, 0},   {-32, 0, 32, 0, 1},
  };
  for (const auto &c : cases) {
    self->SetPosition(c.x, c.y);
    EXPECT_EQ(CallSelf("action_if_aligned", self, {R(c.h), R(c.v)}).Real(), c.expect) << c.x << "," << c.y;
  }
}

// Button events take effect only when IO_StartStep latches them, so each check follows a new step.
// The press and release are held in global input state, which is reset before and after.
TEST_F(ActionControl, MouseButtonHeldOrReleased) {
  IO_ResetAll();
  IO_Init();
  IO_StartStep(); // the first latch of the run
  EXPECT_EQ(Call("action_if_mouse", {R(1)}).Real(), 0.0);
  EXPECT_EQ(Call("action_if_mouse", {R(0)}).Real(), 1.0); // no button
  IO_OnMouseDown(1);
  IO_StartStep();
  // While button 1 is held, its own test succeeds, the one for button 2 does not, and 0, which
  // asks for no button, turns false.
  EXPECT_EQ(Call("action_if_mouse", {R(1)}).Real(), 1.0);
  EXPECT_EQ(Call("action_if_mouse", {R(2)}).Real(), 0.0);
  EXPECT_EQ(Call("action_if_mouse", {R(0)}).Real(), 0.0);
  IO_OnMouseUp(1);
  IO_StartStep();
  EXPECT_EQ(Call("action_if_mouse", {R(1)}).Real(), 1.0); // released in this step
  IO_StartStep();
  // The release counts for one step only; with the next latch the button is neither held nor
  // released.
  EXPECT_EQ(Call("action_if_mouse", {R(1)}).Real(), 0.0);
  IO_End();
  IO_ResetAll();
}

// The answer is put in place before the question is asked, so the action finds the dialog already
// closed and does not wait for a user.
TEST_F(ActionControl, QuestionAnswersAndClearsInput) {
  IO_ResetAll();
  IO_SetKeyboardString("typed");
  InputQuery_SyncDone(1); // the answer the dialog closes with
  EXPECT_EQ(Call("action_if_question", {S("Go on?#Sure")}).Real(), 1.0);
  // Asking the question also empties the typed text, so keys from before the dialog do not reach
  // the game afterwards.
  EXPECT_STREQ(IO_GetKeyboardString(), "");
  InputQuery_SyncDone(0);                                    // the answer the dialog closes with
  EXPECT_EQ(Call("action_if_question", {R(5)}).Real(), 0.0); // no text: an empty question
  IO_ResetAll();
}

// The script body notes the argument count and then each argument, with -1 for one that is not a
// real. It answers the x of self plus 1, so the 42 from an instance at 41 proves both that self
// was passed on and that the script's result came back.
TEST_F(ActionControl, ExecuteScriptPassesFiveCopies) {
  std::vector<double> seen;
  std::string text;
  OnScript([&](CInstance *self, CInstance *, ScriptValue &result, int argc, ScriptValue **args) {
    seen.push_back(argc);
    for (int i = 0; i < argc && i < 5; ++i) seen.push_back(KindOf(*args[i]) == KIND_REAL ? args[i]->real : -1);
    if (KindOf(*args[1]) == KIND_STRING) text = args[1]->str;
    SetReal(result, self != nullptr ? self->i_x + 1 : -1);
  });
  CInstance *self = Spawn(2, 41, 0);
  Val r = CallSelf("action_execute_script", self, {R(0), R(10), R(20), R(30), R(40), R(50)});
  EXPECT_EQ(r.Real(), 42.0);
  EXPECT_EQ(seen, (std::vector<double>{5, 10, 20, 30, 40, 50}));
  seen.clear();
  Val s = S("two");
  // Script 0.2 rounds to 0, so the same script runs; its second argument is now a text.
  r = CallSelf("action_execute_script", self, {R(0.2), R(1), s, R(3), R(4), R(5)});
  EXPECT_EQ(text, "two");
  EXPECT_EQ(s.Text(), "two"); // the caller's text is its own
  // A script that does not exist runs nothing.
  seen.clear();
  // With no script 6 the body is not entered and the result stays a plain 0.
  r = CallSelf("action_execute_script", self, {R(6), R(1), R(2), R(3), R(4), R(5)});
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(r.Real(), 0.0);
}

// The script leaves a compile error behind without showing it; the action prints it once the
// script returns. The pending flag stays set after that, and being global it is cleared here for
// the tests that follow.
TEST_F(ActionControl, ExecuteScriptShowsTheErrorLeftPending) {
  OnScript([](CInstance *, CInstance *, ScriptValue &, int, ScriptValue **) {
    ReportCompileErrorText("x = ;", CODE_KIND_PROGRAM, 4, "unexpected symbol in the script");
  });
  CInstance *self = Spawn(2);
  CallSelf("action_execute_script", self, {R(0), R(0), R(0), R(0), R(0), R(0)});
  EXPECT_TRUE(CompileErrorPending);
  EXPECT_TRUE(Reported("unexpected symbol in the script"));
  EXPECT_FALSE(StoppingByError); // shown as a non-fatal report
  ClearCompileError();
}

// The slots are those SetUp wired: 5 for the parent's Step, 6 for the child's and 7 for the object
// without a parent.
TEST_F(ActionControl, InheritedRunsTheParentsEvent) {
  std::vector<std::string> trace;
  On(5, [&](CInstance *self, CInstance *) { trace.push_back("parent:" + std::to_string(self->i_objindex)); });
  On(6, [&](CInstance *self, CInstance *) {
    trace.push_back("child");
    Val r = CallSelf("action_inherited", self);
    trace.push_back("back:" + std::to_string(r.Real()));
  });
  On(7, [&](CInstance *self, CInstance *) {
    Val r = CallSelf("action_inherited", self);
    trace.push_back("alone:" + std::to_string(r.Real()));
  });
  CInstance *child = Spawn(1);
  PerformInstanceEvent(child, child, EVENT_STEP, 0);
  // The parent's event runs in the middle of the child's and with the child as self, so the index
  // noted is 1 and not the parent's 0. The action answers 0, which std::to_string writes with six
  // decimals.
  EXPECT_EQ(trace, (std::vector<std::string>{"child", "parent:1", "back:0.000000"}));
  trace.clear();
  CInstance *alone = Spawn(2);
  PerformInstanceEvent(alone, alone, EVENT_STEP, 0);
  // Without a parent no other event runs and the answer is again 0.
  EXPECT_EQ(trace, (std::vector<std::string>{"alone:0.000000"}));
}

} // namespace
} // namespace bttest
