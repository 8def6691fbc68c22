// Room and game commands: each writes the pending room change (or hands a
// file or buffer to the save and load services) and nothing switches at once.
#include "GameFixture.h"
#include "Files/Run/Run_Variables.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Function/Function.h"
#include "Files/Base/Timing.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Save.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"

#include <cstdio>
#include <string>

namespace gametest {
namespace {

// Drives the room, game, save and load built-ins from outside the step loop and checks the request
// each one leaves behind. The fixture loads four rooms with the order 2, 0, 1 and enters room 0.
// Most tests go through From, which sets the current room index, clears the pending change, runs a
// call and returns the code that call wrote. Nothing here carries a pending change out, so the
// current room stays where From put it.
class RoomCommands : public GameTest {
protected:
  void SetUp() override {
    GameTest::SetUp();
    qfarchive::Game game;
    game.objects.resize(1);
    game.objects[0].name = "obj";
    game.rooms.resize(4);
    const char *names[] = {"rm_b", "rm_c", "rm_a", "rm_spare"};
    for (int i = 0; i < 4; ++i) game.rooms[static_cast<size_t>(i)].name = names[i];
    game.rooms[0].instances = {At(0, 1, 1, 100001)};
    // Rooms 2, 0, 1 in that order; room 3 exists outside the order.
    game.header.roomOrder = {2, 0, 1};
    game.header.lastInstanceId = 100001;
    ASSERT_TRUE(Load(game));
    Enter(0);
  }
  void TearDown() override {
    // A queued load sits in global run state, so it is dropped before the base fixture tears the
    // game down.
    Run_ClearQueuedLoad();
    GameTest::TearDown();
  }
  // Runs f as the code of an event in room `current`; the pending change it leaves.
  template <typename F> int From(int current, F f) {
    // Sets the index alone, without entering the room, so rooms that were never started can serve
    // as the current one.
    Run_SetCurrentRoomIndex(current);
    RoomChangeCode = ROOM_CHANGE_NONE;
    // From is called in loops, so the error flag and console text are reset to keep one case's
    // failure out of the next.
    StoppingByError = false;
    TakeConsole();
    f();
    return RoomChangeCode;
  }
};

TEST_F(RoomCommands, GotoWritesThePendingChange) {
  struct Case {
    double room;
    int code;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {0.5, 0}, {1.5, 2}, {2.4, 2}};
  // A code of zero or more is the room's own index. Fractions are rounded with halves going to the
  // even number: 0.5 gives 0, 1.5 gives 2 and 2.4 gives 2. Room 3 is accepted although it is not
  // in the room order.
  for (const Case &k : cases) {
    // Any non-zero value would do; it makes the reset to 0 by room_goto visible.
    RunState.transitionKind = 7;
    EXPECT_EQ(From(0, [&] { G("room_goto", nullptr, {R(k.room)}); }), k.code) << k.room;
    EXPECT_EQ(RunState.transitionKind, 0);
    EXPECT_EQ(Run_CurrentRoomIndex(), 0); // nothing switched yet
  }
}

TEST_F(RoomCommands, GotoAMissingRoomIsFatal) {
  // Four rooms exist, so 4 is the first index past the end, while 9 and -1 lie well outside on
  // either side.
  for (double room : {9.0, -1.0, 4.0}) {
    EXPECT_EQ(From(0, [&] { G("room_goto", nullptr, {R(room)}); }), ROOM_CHANGE_QUIT) << room;
    EXPECT_TRUE(Reported(("Unexisting room number: " + std::to_string(static_cast<int>(room))).c_str())) << room;
  }
}

TEST_F(RoomCommands, TheLastWriteOfTheStepWins) {
  // There is no priority between requests: a later room_goto replaces a game_end, just as a
  // game_end replaces a room_goto.
  EXPECT_EQ(From(0,
                 [&] {
                   G("room_goto", nullptr, {R(1)});
                   G("game_end", nullptr);
                 }),
            ROOM_CHANGE_END);
  EXPECT_EQ(From(0,
                 [&] {
                   G("game_end", nullptr);
                   G("room_goto", nullptr, {R(1)});
                 }),
            1);
  EXPECT_EQ(From(0, [&] { G("game_restart", nullptr); }), ROOM_CHANGE_RESTART);
  // A room restart is written as a change to the current room's own index, here 1.
  EXPECT_EQ(From(1, [&] { G("room_restart", nullptr); }), 1);
}

TEST_F(RoomCommands, StepsAlongTheRoomOrder) {
  struct Case {
    const char *name;
    int current, code;
    const char *message;
  } cases[] = {
      {"room_goto_next", 2, 0, nullptr},
      {"room_goto_next", 0, 1, nullptr},
      {"room_goto_next", 1, ROOM_CHANGE_QUIT, "Moving to next room after the last room."},
      {"room_goto_previous", 1, 0, nullptr},
      {"room_goto_previous", 0, 2, nullptr},
      {"room_goto_previous", 2, ROOM_CHANGE_QUIT, "Moving to previous room before the first room."},
      {"room_goto_next", 3, ROOM_CHANGE_QUIT, "Unexisting room number: -1"}, // outside the order
  };
  for (const Case &k : cases) {
    // In the order 2, 0, 1 the room after 2 is 0 and the room before 0 is 2. Room 3 has no
    // neighbour, so the lookup yields -1 and that number appears in the report.
    EXPECT_EQ(From(k.current, [&] { G(k.name, nullptr); }), k.code) << k.name << " from " << k.current;
    std::string console = TakeConsole();
    if (k.message != nullptr)
      EXPECT_NE(console.find(k.message), std::string::npos) << k.name << " from " << k.current;
    else
      EXPECT_EQ(console.find("ERROR"), std::string::npos) << console;
  }
}

// The room variables reach the room module: writing room asks for the room
// as room_goto does, room_first and room_last follow the room order, and the
// caption belongs to the running room.
TEST_F(RoomCommands, RoomVariablesReachTheRoomModule) {
  // The built-in variables must be registered before Variable_BuiltinFind can look up their names.
  InitVariables();
  CInstance inst(0.0f, 0.0f, 100050, 0, false);
  auto read = [&](const char *name) {
    // Neither -999 (value left unwritten) nor -12345 (value of another kind) is an expected room
    // index, so both failures show up in the comparison.
    ScriptValue out = MakeReal(-999.0);
    EXPECT_TRUE(Variable_GetValue(&inst, Variable_BuiltinFind(name), ARRAY_NO_INDEX, &out)) << name;
    double d = KindOf(out) == KIND_REAL ? out.real : -12345.0;
    FreeValue(out);
    return d;
  };
  EXPECT_EQ(read("room_first"), 2.0);
  EXPECT_EQ(read("room_last"), 1.0);
  EXPECT_EQ(From(0,
                 [&] {
                   ScriptValue v = MakeReal(1.0);
                   EXPECT_TRUE(Variable_SetValue(&inst, Variable_BuiltinFind("room"), ARRAY_NO_INDEX, &v));
                 }),
            1);
  ScriptValue caption = MakeString("Board");
  EXPECT_TRUE(Variable_SetValue(&inst, Variable_BuiltinFind("room_caption"), ARRAY_NO_INDEX, &caption));
  FreeValue(caption);
  ScriptValue out = MakeReal(0.0);
  // The caption is read back after the written value was freed, so the room's text must not depend
  // on that value.
  EXPECT_TRUE(Variable_GetValue(&inst, Variable_BuiltinFind("room_caption"), ARRAY_NO_INDEX, &out));
  ASSERT_EQ(KindOf(out), static_cast<uint32_t>(KIND_STRING));
  EXPECT_STREQ(out.str, "Board");
  FreeValue(out);
}

TEST_F(RoomCommands, NeighboursInTheRoomOrder) {
  struct Case {
    const char *name;
    double room, expected;
  } cases[] = {
      {"room_next", 2, 0},       {"room_next", 0, 1},      {"room_next", 1, -1},     {"room_next", 9, -1},
      {"room_next", -1, -1},     {"room_next", 3, -1},     {"room_next", 1.6, 0},    {"room_previous", 1, 0},
      {"room_previous", 0, 2},   {"room_previous", 2, -1}, {"room_previous", 9, -1}, {"room_previous", 3, -1},
      {"room_previous", 0.5, 2},
  };
  // The argument is rounded before the lookup: 1.6 becomes room 2, whose next is 0, and 0.5
  // becomes room 0, whose previous is 2. Unknown rooms, rooms outside the order and both ends of
  // it answer -1.
  for (const Case &k : cases)
    EXPECT_EQ(G(k.name, nullptr, {R(k.room)}), k.expected) << k.name << "(" << k.room << ")";
  // Asking for a neighbour must not request a change.
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
}

TEST_F(RoomCommands, NativeEntries) {
  // These are the same operations called from C++ instead of through a built-in, and they must
  // leave the same codes.
  EXPECT_EQ(From(0, [] { Game_End(); }), ROOM_CHANGE_END);
  EXPECT_EQ(From(0, [] { Game_Restart(); }), ROOM_CHANGE_RESTART);
  EXPECT_EQ(From(1, [] { Room_Restart(); }), 1);
  EXPECT_EQ(From(2, [] { Room_GotoNext(); }), 0);
  EXPECT_EQ(From(0, [] { Room_GotoPrevious(); }), 2);
  EXPECT_EQ(From(2, [] { Room_GotoPrevious(); }), ROOM_CHANGE_QUIT);
}

TEST_F(RoomCommands, InstallJoinsTheFamilyAndTheLoadersGameEnd) {
  // The hooks are global, so they are saved here and put back at the end. The hook is cleared
  // first so that a match afterwards proves Game_Install set it.
  RunnerHooks saved = g_RunnerHooks;
  g_RunnerHooks.gameEnd = nullptr;
  Game_Install();
  EXPECT_EQ(g_RunnerHooks.gameEnd, &Game_End);
  // A game started from another one ends through the pending change.
  g_IsLaunchedGame = true;
  EXPECT_EQ(From(0, [] { Runner_EndGame(); }), ROOM_CHANGE_END);
  g_RunnerHooks = saved;
}

TEST_F(RoomCommands, SaveAndLoadTakeOnlyTheirKind) {
  // The buffer starts at 64 bytes and can grow, so a larger save still fits.
  int handle = CreateBuffer(64, buffer_grow, 1);
  IBuffer *buffer = GetBuffer(handle);
  ASSERT_NE(buffer, nullptr);
  // These calls answer -1 on success and failure alike, so the test watches side effects instead:
  // the buffer position, the queued load, the console and the file.
  EXPECT_EQ(G("game_save_buffer", nullptr, {S("0")}), -1);
  EXPECT_EQ(buffer->Position(), 0);
  EXPECT_EQ(G("game_save_buffer", nullptr, {R(handle)}), -1);
  EXPECT_GT(buffer->Position(), 0);
  EXPECT_EQ(G("game_save_buffer", nullptr, {R(handle + 100)}), -1); // no such buffer: still -1

  EXPECT_EQ(G("game_load_buffer", nullptr, {S("0")}), -1);
  EXPECT_FALSE(Run_LoadQueued());
  EXPECT_EQ(G("game_load_buffer", nullptr, {R(handle)}), -1);
  EXPECT_TRUE(Run_LoadQueued()); // taken up at the start of the next step
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
  Run_ClearQueuedLoad();
  DeleteBuffer(handle);

  TakeConsole();
  // A number is ignored without a message, whereas a string naming a missing file gives a warning.
  // Neither queues a load.
  EXPECT_EQ(G("game_load", nullptr, {R(3)}), -1);
  EXPECT_EQ(TakeConsole(), "");
  EXPECT_EQ(G("game_load", nullptr, {S("no_such_save.dat")}), -1);
  EXPECT_TRUE(Reported("WARNING: Game load failed, no_such_save.dat not found"));
  EXPECT_FALSE(Run_LoadQueued());

  const char *name = "game_family_test.sav";
  char path[1024];
  ASSERT_TRUE(SaveAreaPath(path, sizeof path, name));
  // A file left by an earlier run would make the check after the numeric game_save fail.
  std::remove(path);
  EXPECT_EQ(G("game_save", nullptr, {R(1)}), -1);
  EXPECT_FALSE(SaveFileExists(name));
  EXPECT_EQ(G("game_save", nullptr, {S(name)}), -1);
  EXPECT_TRUE(SaveFileExists(name));
  std::remove(path);
}

TEST_F(RoomCommands, FileNamesAreNeverReadFromNumbers) {
  // A number's payload is never followed as a string: these do nothing at all.
  const Val numbers[] = {R(12345), bttest::I64(0x7FFF0000), bttest::I32(77), bttest::U(), Val(MakePtr(nullptr))};
  for (const Val &v : numbers) {
    TakeConsole();
    EXPECT_EQ(G("game_load", nullptr, {v}), -1);
    EXPECT_EQ(G("game_save", nullptr, {v}), -1);
    EXPECT_EQ(TakeConsole(), "");
    EXPECT_FALSE(Run_LoadQueued());
  }
  // A string value without text goes on as no name.
  ScriptValue empty = MakeString("x");
  // Builds a value whose kind is still string but whose text pointer is null. The text is freed
  // before the pointer is cleared, since nothing else refers to it.
  FreeString(empty.str);
  empty.str = nullptr;
  EXPECT_EQ(G("game_load", nullptr, {Val(empty)}), -1);
  EXPECT_TRUE(Reported("WARNING: Game load failed, null filename passed"));
}

TEST_F(RoomCommands, TransitionsAndSleep) {
  EXPECT_EQ(G("transition_define", nullptr, {R(1), S("scr")}), -1);
  EXPECT_EQ(G("transition_exists", nullptr, {R(1)}), -1);
  // Timing_Time counts microseconds, so 0.0004 ms is less than one unit and counts as no wait. The
  // 200000 limit is 0.2 seconds, wide enough for a slow machine.
  for (double ms : {0.0, -5.0, 0.0004}) {
    int64_t start = Timing_Time();
    EXPECT_EQ(G("sleep", nullptr, {R(ms)}), 0);
    EXPECT_LT(Timing_Time() - start, 200000) << ms; // returns at once
  }
  int64_t start = Timing_Time();
  G("sleep", nullptr, {R(1.5)});
  // The fraction must count: 1.5 ms is 1500 microseconds, not the 1000 that a cut to whole
  // milliseconds would ask for.
  EXPECT_GE(Timing_Time() - start, 1500);
}

} // namespace
} // namespace gametest
