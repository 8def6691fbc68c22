// Event built-ins performing the events of objects, debug messages and
// overlay, and the registration order of both families.
#include "BuiltinsTest.h"

#include "support/GameFixture.h"

#include "Files/Code/Code_Constant.h"
#include "Files/Function/Function_Math.h"
#include "Files/Function/Function_Misc.h"
#include "Files/Function/Function_String.h"
#include "Files/Function/Linux/Zuno_FunctionsM.h"
#include "Files/Graphics/Graphics_DebugOverlay.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Main.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner_Form.h"

#include <algorithm>

namespace bttest {
namespace {

// An event that ran: on whom, and the object whose event it was.
struct EventCall {
  // Kept to compare identity only. The instance belongs to the fixture and is gone after TearDown.
  CInstance *self;
  // Copied from CurrentEvent while the event runs, so they show the state that event code itself
  // would see.
  int object, type, subtype;
};
// A global, because the handler is a lambda without captures and cannot reach the fixture.
std::vector<EventCall> g_events;

// Objects 0 to 5 of the object table, 5 a child of 3. Object 1 has the user
// events 2 and 3 and Step event 2, object 3 a Draw event and object 5 the
// first alarm: each records itself when it runs. The instance performing
// them is one of object 1.
class EventBuiltins : public BuiltinsTest {
protected:
  // The order counts: the objects must exist before they are linked and given events, and the
  // native code is installed before events are attached to it. The instance comes last, when
  // object 1 is ready.
  void SetUp() override {
    BuiltinsTest::SetUp();
    g_events.clear();
    // Running events and the tests themselves overwrite this global, so TearDown puts the old
    // state back.
    m_saved = CurrentEvent;
    RoomChangeCode = ROOM_CHANGE_NONE;
    Object_Init();
    for (int i = 0; i < 6; ++i) Object_Add();
    // The parent is held both as an index and as a pointer, and the two must agree.
    Object_Get(5)->SetParentIndex(3);
    Object_Get(5)->SetParent(Object_Get(3));
    // One handler serves all five events below and tells them apart through CurrentEvent.
    m_code.events[0] = [](CInstance *self, CInstance *) {
      g_events.push_back({self, CurrentEvent.objectIndex, CurrentEvent.type, CurrentEvent.subtype});
    };
    qftest::InstallNativeCode(&m_code, 1);
    // User events start at subtype 10, so 12 and 13 are user events 2 and 3.
    qftest::GiveObjectEvent(1, EVENT_OTHER, 12, 0);
    qftest::GiveObjectEvent(1, EVENT_OTHER, 13, 0);
    qftest::GiveObjectEvent(1, EVENT_STEP, 2, 0);
    qftest::GiveObjectEvent(3, EVENT_DRAW, 0, 0);
    qftest::GiveObjectEvent(5, EVENT_ALARM, 0, 0);
    m_self = new CInstance(0, 0, 100001, 1, false);
  }
  // Goes backwards through SetUp: the instance is deleted before the objects, and the code is
  // removed once no object is left to use it.
  void TearDown() override {
    delete m_self;
    Object_FreeAll();
    qftest::RemoveNativeCode();
    CurrentEvent = m_saved;
    BuiltinsTest::TearDown();
  }
  CInstance *Self() { return m_self; }
  CInstance *m_self = nullptr;
  // Installed by address, so it has to live until RemoveNativeCode. As a member it outlasts
  // TearDown.
  qftest::NativeCode m_code;
  CurrentEventState m_saved{};
};

TEST_F(EventBuiltins, UserEventsAreOtherSubtypesFromTen) {
  CallSelf("event_user", Self(), {R(3)});
  CallSelf("event_user", Self(), {R(2.5)});
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[0].type, 7);
  EXPECT_EQ(g_events[0].subtype, 13);
  EXPECT_EQ(g_events[1].subtype, 12); // 2.5 rounds to 2
  EXPECT_EQ(g_events[1].self, Self());
}

TEST_F(EventBuiltins, PerformNeedsASelf) {
  Call("event_perform", {R(3), R(0)});
  EXPECT_TRUE(g_events.empty());
  // 1.5 rounds to 2, the Step event that object 1 has.
  CallSelf("event_perform", Self(), {R(3), R(1.5)});
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].object, 1); // the instance's own object
  EXPECT_EQ(g_events[0].type, 3);
  EXPECT_EQ(g_events[0].subtype, 2);
}

TEST_F(EventBuiltins, PerformObjectRunsTheGivenObjectsEvent) {
  // Object 1 has no alarm event of its own, so the record can only come from object 5, while self
  // stays the instance of object 1.
  CallSelf("event_perform_object", Self(), {R(5), R(2), R(0)});
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].self, Self());
  EXPECT_EQ(g_events[0].object, 5);
  EXPECT_EQ(g_events[0].type, 2);
}

TEST_F(EventBuiltins, InheritedRunsTheParentsEventOrNothing) {
  // Set by hand as if a Draw event of object 5 were running. The search starts from this object's
  // parent, 3, and not from the object of the instance, which is 1.
  CurrentEvent.objectIndex = 5;
  CurrentEvent.type = 8;
  CurrentEvent.subtype = 0;
  CallSelf("event_inherited", Self());
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].object, 3);
  EXPECT_EQ(g_events[0].type, 8);

  CurrentEvent.objectIndex = 1; // no parent
  CallSelf("event_inherited", Self());
  CurrentEvent.objectIndex = 42; // no such object
  CallSelf("event_inherited", Self());
  // Still the single record of the first call: neither a missing parent nor an unknown object runs
  // anything.
  EXPECT_EQ(g_events.size(), 1u);
}

class DebugBuiltins : public BuiltinsTest {};

TEST_F(DebugBuiltins, MessagesPrintTheTextForm) {
  Call("show_debug_message", {S("abc")});
  EXPECT_EQ(TakeConsole(), "abc\n");
  Call("show_debug_message", {R(3)});
  EXPECT_EQ(TakeConsole(), "3\n");
  Call("show_debug_message", {R(2.5)});
  EXPECT_EQ(TakeConsole(), "2.50\n");
  // A value of string kind without any text behind it must still print its line end.
  Val empty(MakeStringOwned(nullptr));
  Call("show_debug_message", {empty});
  EXPECT_EQ(TakeConsole(), "\n");
  Call("show_debug_message", {U()});
  EXPECT_EQ(TakeConsole(), "undefined\n");
  Val a = Array({{1, 2}});
  // The expected text comes from the same conversion that scripts use, so the array format is not
  // spelled out here. The buffer is the caller's to free.
  char *form = ValueToNewString(a.v);
  Call("show_debug_message", {a});
  EXPECT_EQ(TakeConsole(), std::string(form) + "\n");
  FreeString(form);
}

TEST_F(DebugBuiltins, OverlaySwitchesBitTwo) {
  const uint32_t saved = DebugOverlayFlags;
  // Bit 0x10 stands for other flags that must survive: switching on gives 0x10 | 0x02 = 0x12,
  // switching off gives 0x10 again.
  DebugOverlayFlags = 0x10;
  Call("show_debug_overlay", {R(1)});
  EXPECT_EQ(DebugOverlayFlags, 0x12u);
  Call("show_debug_overlay", {R(0.5)});
  EXPECT_EQ(DebugOverlayFlags, 0x10u);
  Call("show_debug_overlay", {R(0.6)});
  EXPECT_EQ(DebugOverlayFlags, 0x12u);
  // Either call would clear the bit if it were accepted. A string and a wrong count must both
  // leave 0x12.
  Call("show_debug_overlay", {S("0")});
  Call("show_debug_overlay", {R(0), R(0)});
  EXPECT_EQ(DebugOverlayFlags, 0x12u);
  DebugOverlayFlags = saved;
}

std::vector<std::string> RegisteredNames() {
  std::vector<std::string> names;
  for (int i = 0; i < g_BuiltinCount; ++i) names.push_back(g_Builtins[i].name);
  return names;
}

TEST(Registration, MathFamilyOrderAndCounts) {
  // The table is emptied first, so the count and the positions are those of this family alone.
  FreeBuiltins();
  InitMathFunctions();
  std::vector<std::string> names = RegisteredNames();
  ASSERT_EQ(names.size(), 106u);
  EXPECT_EQ(names.front(), "is_real");
  EXPECT_EQ(names[10], "array_length_1d");
  EXPECT_EQ(names[21], "random");
  EXPECT_EQ(names[28], "abs");
  // Gives a name's position in the table, so that neighbours can be checked without fixing their
  // absolute index.
  auto at = [&](const char *n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_EQ(at("choose"), at("median") + 1);
  EXPECT_EQ(at("clamp"), at("choose") + 1);
  EXPECT_EQ(at("real"), at("lerp") + 1);
  EXPECT_EQ(at("point_distance"), at("string_count") + 1);
  EXPECT_EQ(names.back(), "angle_difference");
  int index = -1;
  ASSERT_TRUE(FindFunctionIndex("min", &index));
  // -1 marks a varying number of arguments, while string_copy has a fixed count of 3.
  EXPECT_EQ(BuiltinArgCount(index), -1);
  ASSERT_TRUE(FindFunctionIndex("string_copy", &index));
  EXPECT_EQ(BuiltinArgCount(index), 3);
  FreeBuiltins();
}

TEST(Registration, MiscFamilyWithAndWithoutExternalCalls) {
  FreeBuiltins();
  InitMiscFunctions();
  std::vector<std::string> all = RegisteredNames();
  EXPECT_EQ(all.size(), 97u);
  EXPECT_EQ(all[4], "external_define");
  EXPECT_EQ(all[27], "show_debug_message");
  EXPECT_EQ(all.back(), "date_get_timezone");

  // The lock is read during registration, so it has to be set before the table is filled again. It
  // is cleared straight afterwards so that later registrations are complete.
  ExternalCallsLocked = true;
  FreeBuiltins();
  InitMiscFunctions();
  std::vector<std::string> locked = RegisteredNames();
  ExternalCallsLocked = false;
  // 97 - 76 = 21 names drop out. The loop below shows that they are those beginning with external_
  // and that the rest keep their order.
  EXPECT_EQ(locked.size(), 76u);
  std::vector<std::string> expected;
  for (const std::string &n : all)
    if (n.rfind("external_", 0) != 0) expected.push_back(n);
  EXPECT_EQ(locked, expected);

  // The names other modules implement take their functions in their places.
  FreeBuiltins();
  InitMiscFunctions();
  EXPECT_EQ(RegisteredNames(), all);
  int index = -1;
  ASSERT_TRUE(FindFunctionIndex("clipboard_get_text", &index));
  EXPECT_EQ(index, 47);
  EXPECT_FALSE(IsBuiltinPlaceholder(index));
  // Checks the function pointer itself, since a name in the right place could still lead to a
  // different function.
  EXPECT_EQ(g_Builtins[index].function, F_ClipboardGetText);
  ASSERT_TRUE(FindFunctionIndex("show_debug_message", &index));
  EXPECT_FALSE(IsBuiltinPlaceholder(index));
  FreeBuiltins();
}

} // namespace
} // namespace bttest
