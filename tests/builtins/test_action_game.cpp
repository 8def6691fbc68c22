// Room, game, message and sleep actions over a writer-made game: the room
// and game actions only write the pending room change, messages are shown
// from a copy of the caller's text.
#include "GameFixture.h"

#include "Platform/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function_Action.h"
#include "Files/IO/IO_Main.h"
#include "Files/Run/Run_Global.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace gametest {
namespace {

class ActionGame : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    InitActionFunctions();
    qfarchive::Game game;
    game.objects.resize(1);
    game.objects[0].name = "obj";
    game.rooms.resize(3);
    const char *names[] = {"rm_a", "rm_b", "rm_c"};
    for (int i = 0; i < 3; ++i) game.rooms[static_cast<size_t>(i)].name = names[i];
    game.header.roomOrder = {0, 1, 2};
    game.header.lastInstanceId = 100001;
    ASSERT_TRUE(Load(game));
    Enter(0);
  }
  // Runs the action in room `current`; the pending change it leaves.
  int From(int current, const char *action, std::initializer_list<Val> args = {}) {
    Run_SetCurrentRoomIndex(current);
    RoomChangeCode = ROOM_CHANGE_NONE;
    StoppingByError = false;
    TakeConsole();
    G(action, nullptr, args);
    return RoomChangeCode;
  }
  // Calls action_message with the value itself, as game code hands over a
  // variable: a change made in place would show in `value`.
  double Message(ScriptValue &value) {
    int index = -1;
    EXPECT_TRUE(FindFunctionIndex("action_message", &index));
    BuiltinFunction function = nullptr;
    GetBuiltinInfo(index, nullptr, &function, nullptr);
    ScriptValue result = MakeReal(0);
    TakeConsole();
    function(result, nullptr, nullptr, 1, &value);
    // Without a dialog window a message is logged, one line each.
    const std::string console = TakeConsole();
    const std::string mark = "ShowMessage: ";
    for (size_t at = console.find(mark); at != std::string::npos; at = console.find(mark, at)) {
      at += mark.size();
      const size_t end = console.find('\n', at);
      shown.push_back(console.substr(at, end - at));
    }
    return result.real;
  }
  std::vector<std::string> shown;
};

TEST_F(ActionGame, EndAndRestartOnlySetThePendingChange) {
  bool after = false;
  On(1, [&](CInstance *, CInstance *) {
    G("action_end_game", nullptr);
    after = RoomChangeCode == ROOM_CHANGE_END;
  });
  m_bodies[1](nullptr, nullptr);
  EXPECT_TRUE(after);
  EXPECT_EQ(Run_CurrentRoomIndex(), 0);
  EXPECT_EQ(From(0, "action_restart_game"), ROOM_CHANGE_RESTART);
  RoomChangeCode = ROOM_CHANGE_NONE;
  Action_EndGame();
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_END);
  Action_RestartGame();
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_RESTART);
}

TEST_F(ActionGame, RoomActionsWriteThePendingChange) {
  EXPECT_EQ(From(0, "action_another_room", {R(2.5)}), 2); // halves to even
  EXPECT_EQ(From(0, "action_another_room", {R(1.5)}), 2);
  EXPECT_EQ(From(1, "action_current_room"), 1);
  EXPECT_EQ(From(1, "action_next_room"), 2);
  EXPECT_EQ(From(1, "action_previous_room"), 0);
  Run_SetCurrentRoomIndex(0);
  RoomChangeCode = ROOM_CHANGE_NONE;
  Action_NextRoom();
  EXPECT_EQ(RoomChangeCode, 1);
  EXPECT_EQ(Run_CurrentRoomIndex(), 0); // nothing switched yet
}

TEST_F(ActionGame, MovingPastTheEndsOfTheRoomOrderIsFatal) {
  EXPECT_EQ(From(0, "action_if_previous_room"), ROOM_CHANGE_NONE);
  EXPECT_EQ(G("action_if_previous_room", nullptr), 0);
  EXPECT_EQ(G("action_if_next_room", nullptr), 1);
  EXPECT_EQ(From(0, "action_previous_room"), ROOM_CHANGE_QUIT);
  EXPECT_TRUE(Reported("Moving to previous room before the first room."));
  Run_SetCurrentRoomIndex(2);
  EXPECT_EQ(G("action_if_previous_room", nullptr), 1);
  EXPECT_EQ(G("action_if_next_room", nullptr), 0);
  EXPECT_EQ(From(2, "action_next_room"), ROOM_CHANGE_QUIT);
  EXPECT_TRUE(Reported("Moving to next room after the last room."));
  EXPECT_EQ(From(0, "action_another_room", {R(9)}), ROOM_CHANGE_QUIT);
  EXPECT_TRUE(Reported("Unexisting room number: 9"));
}

TEST_F(ActionGame, MessagesAreShownFromACopy) {
  struct Case {
    Val value;
    std::vector<std::string> shown;
  } cases[] = {
      {R(1.5), {"1.500000e+00"}},
      {S("A#B"), {"A\rB"}},
      {S("A\\#B"), {"A#B"}},
      {S("plain"), {"plain"}},
      {bttest::I32(3), {"3.000000e+00"}},
      {Val(MakeString(nullptr)), {}},
      {bttest::U(), {}},
  };
  for (Case &k : cases) {
    shown.clear();
    const std::string before = k.value.IsText() ? k.value.Text() : "";
    const char *const text = k.value.v.str;
    EXPECT_EQ(Message(k.value.v), 1);
    EXPECT_EQ(shown, k.shown) << before;
    if (k.value.IsText()) {
      EXPECT_EQ(k.value.v.str, text);
      EXPECT_EQ(k.value.Text(), before); // the caller's text is unchanged
    }
  }
  // A constant of the program itself is never written either.
  static const char kConstant[] = "x#y";
  ScriptValue constant{};
  constant.kind = KIND_STRING;
  constant.str = const_cast<char *>(kConstant);
  shown.clear();
  Message(constant);
  EXPECT_EQ(shown, (std::vector<std::string>{"x\ry"}));
  EXPECT_STREQ(kConstant, "x#y");
}

TEST_F(ActionGame, MessageClearsTheInput) {
  IO_SetKeyboardString("typed");
  ASSERT_STREQ(IO_GetKeyboardString(), "typed");
  ScriptValue text = MakeString("hello");
  Message(text);
  FreeValue(text);
  EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(ActionGame, SleepWaitsMicrosecondsFromMilliseconds) {
  const auto start = std::chrono::steady_clock::now();
  G("action_sleep", nullptr, {R(0.4), R(0)});
  const auto waited =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 400);
  EXPECT_LT(waited, 200000); // far from a whole second: 0.4 is milliseconds
}

TEST_F(ActionGame, ShowInfoAndVideoShowNothing) {
  EXPECT_EQ(G("action_show_info", nullptr), 0);
  EXPECT_EQ(G("action_show_video", nullptr, {S("intro.avi"), R(1), R(0)}), 0);
  EXPECT_EQ(G("action_show_video", nullptr, {R(12), R(0), R(1)}), 0);
  EXPECT_EQ(TakeConsole().find("Video file not found"), std::string::npos); // the stub shows it
}

} // namespace
} // namespace gametest
