// The action library's frame: the 136 names at their places, the names that
// do nothing and those this runtime lacks, the relative flag and its save,
// clear and restore around every event, and the game commands.
#include "test_action_fixture.h"
#include "Files/Run/Run_Variables.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Action.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Run/Run_Global.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"
#include "support/family_tables.h"
#include "support/BuiltinCall.h"

#include <string>
#include <vector>

namespace bttest {
namespace {

struct NameCount {
  const char *name;
  int args;
};

// The registration order and argument counts the library must keep.
const auto &kExpected = qftest::families::kAction;

BuiltinFunction FunctionOf(const char *name) { return qftest::FindBuiltin(name); }

class ActionFrame : public ActionTest {
protected:
  // Object 0 runs slot 0 in its Create event, slot 1 in its Step event and
  // slot 2 in its Destroy event; object 1 runs slot 3 in its Create event.
  void LoadTwoObjects() {
    ASSERT_TRUE(LoadGame({ActionObject("obj_a", {ActionEvent(EVENT_CREATE, 0, 0), ActionEvent(EVENT_STEP, 0, 1),
                                                 ActionEvent(EVENT_DESTROY, 0, 2)}),
                          ActionObject("obj_b", {ActionEvent(EVENT_CREATE, 0, 3)})}));
  }
};

TEST_F(ActionFrame, RegistersTheNamesInOrderWithTheirCounts) {
  static_assert(sizeof kExpected / sizeof kExpected[0] == ACTION_NAME_COUNT, "136 names");
  int first = -1;
  ASSERT_TRUE(FindFunctionIndex(kExpected[0].name, &first));
  for (int i = 0; i < ACTION_NAME_COUNT; ++i) {
    int index = -1;
    ASSERT_TRUE(FindFunctionIndex(kExpected[i].name, &index)) << kExpected[i].name;
    EXPECT_EQ(index, first + i) << kExpected[i].name;
    EXPECT_EQ(BuiltinArgCount(index), kExpected[i].args) << kExpected[i].name;
  }
  // Nothing of the library follows the last name.
  const char *name = nullptr;
  BuiltinFunction f = nullptr;
  int args = 0;
  if (first + ACTION_NAME_COUNT < g_BuiltinCount) {
    GetBuiltinInfo(first + ACTION_NAME_COUNT, &name, &f, &args);
    EXPECT_NE(std::string(name).rfind("action_", 0), 0u) << name;
  }
  // The colour spellings share their function.
  EXPECT_EQ(FunctionOf("action_sprite_color"), FunctionOf("action_sprite_colour"));
  EXPECT_EQ(FunctionOf("action_color"), FunctionOf("action_colour"));
}

TEST_F(ActionFrame, RegistrationResetsTheParticleSlots) {
  ActionPartSystem = 4;
  ActionPartTypes[3] = 7;
  ActionPartEmitters[15] = 2;
  ActionRelative = true;
  InitActionFunctions();
  EXPECT_EQ(ActionPartSystem, -1);
  for (int i = 0; i < ACTION_PART_SLOTS; ++i) {
    EXPECT_EQ(ActionPartTypes[i], -1);
    EXPECT_EQ(ActionPartEmitters[i], -1);
  }
  EXPECT_TRUE(ActionRelative); // the registration leaves the flag alone
}

TEST_F(ActionFrame, NamesThatDoNothingAcceptTheirArguments) {
  const NameCount noop[] = {{"action_path_old", 3},    {"action_draw_font", 1},   {"action_draw_font_old", 6},
                            {"action_fill_color", 1},  {"action_fill_colour", 1}, {"action_line_color", 1},
                            {"action_line_colour", 1}, {"action_highscore", 0}};
  for (const NameCount &c : noop) {
    std::vector<Val> args;
    for (int i = 0; i < c.args; ++i) args.push_back(R(i + 1));
    Val result = CallArgs(c.name, args);
    EXPECT_EQ(KindOf(result.v), static_cast<int>(KIND_REAL)) << c.name;
    EXPECT_EQ(result.Real(), 0.0) << c.name;
    EXPECT_EQ(TakeConsole(), "") << c.name;
  }
  EXPECT_EQ(FunctionOf("action_path_old"), FunctionOf("action_highscore"));
}

// Every action name runs its own function: none is left on the placeholder.
TEST_F(ActionFrame, NoNameIsLeftOnThePlaceholder) {
  for (int i = 0; i < ACTION_NAME_COUNT; ++i) {
    int index = -1;
    ASSERT_TRUE(FindFunctionIndex(kExpected[i].name, &index)) << kExpected[i].name;
    EXPECT_FALSE(IsBuiltinPlaceholder(index)) << kExpected[i].name;
  }
}

TEST_F(ActionFrame, SetRelativeTakesHalfAsTrue) {
  const struct {
    double value;
    bool set;
  } cases[] = {{0.49, false}, {0.5, true}, {1, true}, {-3, false}, {0, false}, {7, true}};
  for (const auto &c : cases) {
    ActionRelative = !c.set;
    Call("action_set_relative", {R(c.value)});
    EXPECT_EQ(ActionRelative, c.set) << c.value;
  }
  // The native entry takes bit 0 only.
  const struct {
    int flag;
    bool set;
  } flags[] = {{1, true}, {0, false}, {2, false}, {3, true}, {-1, true}};
  for (const auto &c : flags) {
    SetActionRelative(c.flag);
    EXPECT_EQ(ActionRelative, c.set) << c.flag;
  }
}

TEST_F(ActionFrame, ArgumentRelativeReadsTheFlag) {
  InitVariables();
  int id = Variable_BuiltinFind("argument_relative");
  ASSERT_GE(id, 0);
  for (bool set : {false, true, false}) {
    SetActionRelative(set ? 1 : 0);
    ScriptValue out = MakeReal(-1);
    ASSERT_TRUE(Variable_GetValue(nullptr, id, ARRAY_NO_INDEX, &out));
    EXPECT_EQ(out.real, set ? 1.0 : 0.0);
    FreeValue(out);
  }
}

TEST_F(ActionFrame, EveryEventStartsClearAndRestoresTheFlag) {
  LoadTwoObjects();
  std::vector<bool> seen;
  On(1, [&](CInstance *, CInstance *) {
    seen.push_back(ActionRelative);
    SetActionRelative(1); // left set at the end of the event
  });
  CInstance *a = Spawn(0, 10, 10);
  for (bool before : {false, true}) {
    ActionRelative = before;
    PerformInstanceEvent(a, a, EVENT_STEP, 0);
    EXPECT_EQ(ActionRelative, before);
  }
  EXPECT_EQ(seen, (std::vector<bool>{false, false}));
}

TEST_F(ActionFrame, CreatedInstanceRunsItsCreateEventWithTheFlagClear) {
  LoadTwoObjects();
  std::vector<int> trace; // 1: B's create saw the flag clear; 2: A still sees it set after the create
  float bx = -1, by = -1;
  On(3, [&](CInstance *self, CInstance *) {
    trace.push_back(ActionRelative ? -1 : 1);
    bx = self->i_x;
    by = self->i_y;
  });
  On(1, [&](CInstance *self, CInstance *) {
    SetActionRelative(1);
    Action_CreateObject(self, 1, 108, 0);
    trace.push_back(ActionRelative ? 2 : -2);
    SetActionRelative(0);
  });
  CInstance *a = Spawn(0, 32, 64);
  PerformInstanceEvent(a, a, EVENT_STEP, 0);
  EXPECT_EQ(trace, (std::vector<int>{1, 2}));
  EXPECT_EQ(bx, 140.0f);
  EXPECT_EQ(by, 64.0f);
  EXPECT_EQ(InstanceCount(), 2);
}

TEST_F(ActionFrame, ArgumentsOfOtherKindsReadAsZero) {
  LoadTwoObjects();
  CInstance *a = Spawn(0);
  a->SetAlarm(0, 9);
  a->SetAlarm(1, 9);
  // A string where a number is read is 0, never its pointer taken for a number.
  CallSelf("action_set_alarm", a, {S("12"), R(0)});
  EXPECT_EQ(a->GetAlarm(0), 0);
  CallSelf("action_set_alarm", a, {I32(4), I64(1)}); // integer kinds are numbers
  EXPECT_EQ(a->GetAlarm(1), 4);
  CallSelf("action_set_alarm", a, {U(), R(0)});
  EXPECT_EQ(a->GetAlarm(0), 0);
  // Fewer arguments than the count read the rest as 0.
  a->SetAlarm(0, 9);
  CallSelf("action_set_alarm", a, {R(3)});
  EXPECT_EQ(a->GetAlarm(0), 3);
}

TEST_F(ActionFrame, GameCommandsOnlySetThePendingChange) {
  LoadTwoObjects();
  bool after = false;
  On(1, [&](CInstance *, CInstance *) {
    Action_EndGame();
    after = true;
  });
  CInstance *a = Spawn(0);
  PerformInstanceEvent(a, a, EVENT_STEP, 0);
  EXPECT_TRUE(after);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_END);
  Action_RestartGame();
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_RESTART);
  RoomChangeCode = ROOM_CHANGE_NONE;
  Call("action_end_game");
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_END);
  Call("action_restart_game");
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_RESTART);
  EXPECT_EQ(InstanceCount(), 1); // nothing was destroyed or switched
}

} // namespace
} // namespace bttest
