/*
 * Checks the table of built-in script variables: which id a name has, how a setter converts what
 * is written, and when an access is refused. The tests turn a name into its id, then write and
 * read values through the variable calls or look at the table entry itself. What is written lands
 * in an instance, in globals such as RunState and g_ArgumentValues, or in the room fields reached
 * through g_BuiltinVariableHooks. Those globals outlive a single test, so the derived fixtures
 * save, free or clear the part they use around each one.
 */
#include "Files/Code/Code_Variable.h"
#include "Files/Run/Run_Variables.h"
#include "Files/Code/VM_Exec.h"
#include "Files/IO/IO_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Main.h"
#include "variables_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace {

using qftest::TestRoom;
using qftest::VariablesTest;

// An id is the place of the entry in the table, so adding or removing a registration in the middle
// moves each later id. The pairs sample places along the table to show where a shift begins:
// argument0 at 86 and argument15 at 101 leave room for exactly the sixteen numbered names, and
// browser_height at 205 is the last of 206.
TEST_F(VariablesTest, RegistrationOrderFixesTheIds) {
  EXPECT_EQ(g_BuiltinVariableCount, 206);
  const std::pair<const char *, int> ids[] = {
      {"x", 0},
      {"gravity_direction", 12},
      {"alarm", 15},
      {"depth", 19},
      {"sprite_index", 24},
      {"mask_index", 38},
      {"timeline_loop", 50},
      {"async_load", 51},
      {"phy_rotation", 53},
      {"phy_col_normal_y", 80},
      {"webgl_enabled", 83},
      {"argument_relative", 84},
      {"argument", 85},
      {"argument0", 86},
      {"argument15", 101},
      {"argument_count", 102},
      {"room", 107},
      {"score", 112},
      {"game_id", 115},
      {"instance_id", 124},
      {"background_color", 130},
      {"background_alpha", 148},
      {"view_enabled", 149},
      {"view_surface_id", 166},
      {"mouse_x", 167},
      {"caption_health", 181},
      {"current_second", 191},
      {"application_surface", 199},
      {"os_type", 200},
      {"browser_height", 205},
  };
  // Both directions are checked, since name to id and id to name are separate calls that could
  // disagree.
  for (const auto &[name, id] : ids) {
    EXPECT_EQ(Variable_BuiltinFind(name), id) << name;
    EXPECT_STREQ(Variable_BuiltinName(id), name);
  }
  // Names are matched with their case, so "X" is not "x". 206 is the first id past the end; it and
  // -1 give the placeholder text instead of a null pointer.
  EXPECT_EQ(Variable_BuiltinFind("X"), -1);
  EXPECT_STREQ(Variable_BuiltinName(206), "<unknown built-in variable>");
  EXPECT_STREQ(Variable_BuiltinName(-1), "<unknown built-in variable>");
}

// A read-only entry says so twice, by canSet and by a null setter, and the two must agree: a
// caller that trusts one of them must not end up calling through a null pointer.
TEST_F(VariablesTest, ReadOnlyEntriesHaveNoSetter) {
  for (const char *name : {"id", "object_index", "image_number", "bbox_left", "argument_count", "fps", "os_type",
                           "instance_count", "view_current", "path_index"}) {
    int id = Id(name);
    ASSERT_GE(id, 0) << name;
    EXPECT_FALSE(g_BuiltinVariables[id].canSet) << name;
    EXPECT_EQ(g_BuiltinVariables[id].setter, nullptr) << name;
  }
  for (const char *name : {"x", "alarm", "score", "room", "keyboard_string", "error_last"}) {
    EXPECT_TRUE(g_BuiltinVariables[Id(name)].canSet) << name;
  }
}

// The two spellings are separate entries with ids of their own. Comparing the function pointers
// shows that they cannot drift apart in what they do.
TEST_F(VariablesTest, ColourSpellingsShareTheirRoutines) {
  const BuiltinVariable &a = g_BuiltinVariables[Id("background_color")];
  const BuiltinVariable &b = g_BuiltinVariables[Id("background_colour")];
  EXPECT_EQ(a.getter, b.getter);
  EXPECT_EQ(a.setter, b.setter);
  EXPECT_EQ(g_BuiltinVariables[Id("background_showcolor")].setter,
            g_BuiltinVariables[Id("background_showcolour")].setter);
}

// The names are copied into strings first, because Variable_Shutdown empties the table they are
// read from. The order has to come back as well as the names, since ids are places in it.
TEST_F(VariablesTest, ShutdownAndInitGiveTheSameTable) {
  std::vector<std::string> names;
  for (int i = 0; i < g_BuiltinVariableCount; ++i) names.push_back(g_BuiltinVariables[i].name);
  Variable_Shutdown();
  EXPECT_EQ(g_BuiltinVariableCount, 0);
  EXPECT_EQ(Variable_GlobalList(), nullptr);
  InitVariables();
  ASSERT_EQ(g_BuiltinVariableCount, static_cast<int>(names.size()));
  for (int i = 0; i < g_BuiltinVariableCount; ++i) EXPECT_EQ(names[i], g_BuiltinVariables[i].name);
}

TEST_F(VariablesTest, TheTableHoldsAtMost500) {
  testing::internal::CaptureStdout();
  // The bound is one more than the table takes. Starting from 206 entries, extra_206 to extra_499
  // fill it to 500 and extra_500 is the one refused. Each name is a temporary that ends with its
  // statement, so the lookups below work only if the table keeps its own copy.
  for (int i = g_BuiltinVariableCount; i < 501; ++i) {
    Variable_RegisterBuiltin(("extra_" + std::to_string(i)).c_str(), g_BuiltinVariables[0].getter, nullptr);
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_BuiltinVariableCount, 500);
  EXPECT_NE(out.find("INTERNAL ERROR: Adding too many variables"), std::string::npos);
  EXPECT_EQ(Variable_BuiltinFind("extra_500"), -1);
  EXPECT_EQ(Variable_BuiltinFind("extra_499"), 499);
}

// Setters round to the nearest integer (ties to even), flags need more than 0.5.
TEST_F(VariablesTest, SettersConvertAsTheirFieldHolds) {
  CInstance inst(0.0f, 0.0f, 100001, 0, false);
  // One write and the value the next read must give. The index is ARRAY_NO_INDEX for a plain
  // access, or the element for an array-like name such as alarm.
  struct Case {
    const char *name;
    double written;
    int index;
    // Compared exactly, so a field held as a float must be given as the widened float: 0.1 written
    // to image_alpha comes back as 0.1f, not 0.1.
    double read;
  };
  // Ties show the rounding: 2.5 gives 2 and 3.5 gives 4. The flags differ at -1, which sets solid
  // but leaves timeline_running clear. The path positions are held within 0 to 1, so 1.5 gives 1
  // and -0.5 gives 0. Directions wrap into one turn: -90 + 360 = 270 and 725 - 720 = 5. Of the two
  // run values, score rounds 2.5 to 2 while health keeps it.
  const Case cases[] = {
      {"alarm", 2.5, 3, 2.0},
      {"alarm", 3.5, 3, 4.0},
      {"alarm", -0.4, 11, 0.0},
      {"solid", -1.0, ARRAY_NO_INDEX, 1.0},
      {"solid", 0.5, ARRAY_NO_INDEX, 0.0},
      {"solid", 2.0, ARRAY_NO_INDEX, 1.0},
      {"visible", 0.4, ARRAY_NO_INDEX, 0.0},
      {"timeline_running", -1.0, ARRAY_NO_INDEX, 0.0},
      {"timeline_running", 0.51, ARRAY_NO_INDEX, 1.0},
      {"timeline_loop", 1.5, ARRAY_NO_INDEX, 1.0},
      {"sprite_index", 2.5, ARRAY_NO_INDEX, 2.0},
      {"mask_index", 3.5, ARRAY_NO_INDEX, 4.0},
      {"path_endaction", 1.6, ARRAY_NO_INDEX, 2.0},
      {"timeline_index", -1.2, ARRAY_NO_INDEX, -1.0},
      {"path_position", 1.5, ARRAY_NO_INDEX, 1.0},
      {"path_positionprevious", -0.5, ARRAY_NO_INDEX, 0.0},
      {"image_alpha", 0.1, ARRAY_NO_INDEX, static_cast<double>(0.1f)},
      {"direction", -90.0, ARRAY_NO_INDEX, 270.0},
      {"direction", 725.0, ARRAY_NO_INDEX, 5.0},
      {"image_blend", 16777215.0, ARRAY_NO_INDEX, 16777215.0},
      {"score", 2.5, ARRAY_NO_INDEX, 2.0},
      {"score", -3.5, ARRAY_NO_INDEX, -4.0},
      {"show_score", 0.5, ARRAY_NO_INDEX, 0.0},
      {"show_score", 0.51, ARRAY_NO_INDEX, 1.0},
      {"cursor_sprite", 0.5, ARRAY_NO_INDEX, 0.0},
      {"health", 2.5, ARRAY_NO_INDEX, 2.5},
  };
  // The rows share one instance, so each is read back straight after its write, before a later row
  // for the same name replaces it.
  for (const Case &c : cases) {
    EXPECT_TRUE(Write(&inst, c.name, c.written, c.index)) << c.name << " = " << c.written;
    EXPECT_EQ(Read(&inst, c.name, c.index), c.read) << c.name << " = " << c.written;
  }
}

// An index outside the range goes to slot 0, not to the nearest slot: with 9 in slot 0 and 4 in
// slot 5, index 12 reads 9. A packed [1, 5] also reads 9, which shows that the row is not dropped
// to leave a plain 5.
TEST_F(VariablesTest, ArrayLikeVariablesClampTheElement) {
  CInstance inst(0.0f, 0.0f, 100001, 0, false);
  inst.SetAlarm(0, 9);
  inst.SetAlarm(5, 4);
  EXPECT_EQ(Read(&inst, "alarm"), 9.0);
  EXPECT_EQ(Read(&inst, "alarm", 12), 9.0);
  EXPECT_EQ(Read(&inst, "alarm", -1), 9.0);
  EXPECT_EQ(Read(&inst, "alarm", PackArrayIndex(1, 5)), 9.0);
  EXPECT_EQ(Read(&inst, "alarm", 5), 4.0);
}

// The speeds and the speed and direction pair describe one motion, so a write to either side must
// update the other. hspeed 3 and vspeed -4 give a speed of 5 at 53.13 degrees, with y growing
// downwards.
TEST_F(VariablesTest, MotionSettersKeepSpeedsConsistent) {
  CInstance inst(0.0f, 0.0f, 100001, 0, false);
  EXPECT_TRUE(Write(&inst, "hspeed", 3.0));
  EXPECT_TRUE(Write(&inst, "vspeed", -4.0));
  EXPECT_EQ(Read(&inst, "speed"), 5.0);
  EXPECT_NEAR(Read(&inst, "direction"), 53.130, 0.001);
  // Turning keeps the speed of 5. The exact comparison with 0 below matters: a raw floating point
  // sine of 180 degrees is not quite 0, and the tiny rest must not be left in vspeed.
  EXPECT_TRUE(Write(&inst, "direction", 180.0));
  EXPECT_EQ(Read(&inst, "hspeed"), -5.0);
  EXPECT_EQ(Read(&inst, "vspeed"), 0.0);
  // Cleared by hand so that a mark seen later can only come from the position writes that follow.
  inst.SetBBoxDirty(false);
  EXPECT_TRUE(Write(&inst, "x", 0.0)); // unchanged position keeps the box
  EXPECT_FALSE(inst.GetBBoxDirty());
  EXPECT_TRUE(Write(&inst, "y", 7.0));
  EXPECT_TRUE(inst.GetBBoxDirty());
}

// x and y are read and written by the access calls themselves: the value,
// the bounding box mark, the refusals and a string held before all come out as
// the routines registered with them leave them.
TEST_F(VariablesTest, PositionsReadAndWrittenAsTheirRoutinesDo) {
  // Chosen for where a conversion to float can go wrong: the sign of zero, values past the float
  // range of about 3.4e38, not-a-number, and 123456789, whose nearest float is 123456792.
  const double written[] = {1.5, -0.0, 0.1, 1e40, -1e40, 123456789.0, std::nan("")};
  for (const char *name : {"x", "y"}) {
    const BuiltinVariable &entry = g_BuiltinVariables[Id(name)];
    // If the entry were not marked as direct, the access calls could go through the registered
    // routine, and the comparison below would set that routine against itself.
    EXPECT_NE(entry.direct, BUILTIN_DIRECT_NONE) << name;
    for (double value : written) {
      // x and y are no arrays, yet a script may index them; both ways must treat the index alike.
      for (int index : {ARRAY_NO_INDEX, 3}) {
        SCOPED_TRACE(std::string(name) + " = " + std::to_string(value));
        // Two instances with the same start, one for each way of writing, so that what each write
        // leaves behind can be compared. They are made anew for each value so that no earlier
        // write shows through.
        CInstance direct(2.0f, 3.0f, 100001, 0, false), routine(2.0f, 3.0f, 100002, 0, false);
        direct.SetBBoxDirty(false);
        routine.SetBBoxDirty(false);
        const ScriptValue v = MakeReal(value);
        EXPECT_TRUE(Variable_SetValue(&direct, Id(name), index, &v));
        EXPECT_TRUE(entry.setter(&routine, index, &v));
        // Bits are compared because == would call -0.0 and 0.0 equal and not-a-number different
        // from itself. Both coordinates are compared for either name, so a write that reaches the
        // wrong one is found.
        EXPECT_EQ(std::memcmp(&direct.i_x, &routine.i_x, sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&direct.i_y, &routine.i_y, sizeof(float)), 0);
        EXPECT_EQ(direct.GetBBoxDirty(), routine.GetBBoxDirty());
        // A string held in the value read into is released; the real is whole.
        ScriptValue fromDirect = MakeString("held"), fromRoutine = MakeReal(0.0);
        // A leftover that the read has to overwrite; the comparison of the whole value below would
        // show it if only the kind and the number were set.
        fromDirect.flags = 7;
        EXPECT_TRUE(Variable_GetValue(&direct, Id(name), index, &fromDirect));
        EXPECT_TRUE(entry.getter(&routine, index, &fromRoutine));
        EXPECT_EQ(std::memcmp(&fromDirect, &fromRoutine, sizeof(ScriptValue)), 0);
      }
    }
  }
  // Equal coordinates keep the box as it was.
  CInstance inst(4.0f, 5.0f, 100001, 0, false);
  inst.SetBBoxDirty(false);
  EXPECT_TRUE(Write(&inst, "x", 4.0));
  EXPECT_TRUE(Write(&inst, "y", 5.0));
  EXPECT_FALSE(inst.GetBBoxDirty());
  EXPECT_TRUE(Write(&inst, "y", 5.5));
  EXPECT_TRUE(inst.GetBBoxDirty());
  EXPECT_EQ(Read(&inst, "x"), 4.0);
  EXPECT_EQ(Read(&inst, "y"), 5.5);
  // Without an instance both ways refuse, the value read into untouched.
  ScriptValue out = MakeReal(5.0);
  EXPECT_FALSE(Variable_GetValue(nullptr, Id("y"), ARRAY_NO_INDEX, &out));
  EXPECT_EQ(out.real, 5.0);
  EXPECT_FALSE(Write(nullptr, "x", 1.0));
}

// The engines' real-only access to those built-ins takes x and y and
// nothing else.
TEST_F(VariablesTest, BuiltinRealAccessTakesOnlyThePositions) {
  CInstance inst(4.0f, 5.0f, 100001, 0, false);
  // Kept so that the end of the test can show that the refused writes of 9 to xprevious and xstart
  // changed nothing.
  const float xprevious = inst.GetXPrevious(), xstart = inst.GetXStart();
  double value = 0;
  EXPECT_TRUE(Variable_GetBuiltinReal(&inst, Id("x"), &value));
  EXPECT_EQ(value, 4.0);
  EXPECT_TRUE(Variable_SetBuiltinReal(&inst, Id("y"), 0.1));
  EXPECT_EQ(inst.GetY(), 0.1f);
  for (const char *name : {"xprevious", "xstart", "hspeed", "argument0", "id", "depth", "score"}) {
    // Set again on each turn, so that a refused read which still stored something is noticed.
    value = -1;
    EXPECT_EQ(g_BuiltinVariables[Id(name)].direct, BUILTIN_DIRECT_NONE) << name;
    EXPECT_FALSE(Variable_GetBuiltinReal(&inst, Id(name), &value)) << name;
    EXPECT_FALSE(Variable_SetBuiltinReal(&inst, Id(name), 9.0)) << name;
    EXPECT_EQ(value, -1) << name;
  }
  // Ids without a registered entry must be refused, not used to index the table: -1 lies before
  // it, and the count is the first id past its last entry.
  for (int id : {-1, g_BuiltinVariableCount, VARIABLE_BUILTIN_LIMIT, VARIABLE_USER_BASE}) {
    EXPECT_FALSE(Variable_GetBuiltinReal(&inst, id, &value)) << id;
    EXPECT_FALSE(Variable_SetBuiltinReal(&inst, id, 9.0)) << id;
  }
  EXPECT_FALSE(Variable_GetBuiltinReal(nullptr, Id("x"), &value));
  EXPECT_FALSE(Variable_SetBuiltinReal(nullptr, Id("x"), 1.0));
  EXPECT_EQ(inst.GetX(), 4.0f);
  EXPECT_EQ(inst.GetXPrevious(), xprevious);
  EXPECT_EQ(inst.GetXStart(), xstart);
}

// Writing the depth the instance already has queues nothing. The first real change puts it on the
// pending list; the second changes the value again but adds no second entry, so the count stays 1
// while the depth reads 20.
TEST_F(VariablesTest, DepthJoinsThePendingListOnce) {
  CInstance inst(0.0f, 0.0f, 100001, 0, false);
  EXPECT_TRUE(Write(&inst, "depth", 0.0));
  EXPECT_EQ(InstanceDeferredLists.depthChange.GetCount(), 0);
  EXPECT_TRUE(Write(&inst, "depth", -10.0));
  EXPECT_TRUE(Write(&inst, "depth", 20.0));
  EXPECT_EQ(InstanceDeferredLists.depthChange.GetCount(), 1);
  EXPECT_EQ(Read(&inst, "depth"), 20.0);
  // The list is global and inst is a local, so the list must be emptied before inst is destroyed.
  InstanceDeferredLists.depthChange.Clear();
}

// image_single stands for two fields. It reads -1 while the image speed is not 0, and the image
// index once it is. Writing 2 selects image 2 and stops the animation; writing a negative number
// sets the speed back to 1 and leaves the index at 2.
TEST_F(VariablesTest, ImageSingle) {
  CInstance inst(0.0f, 0.0f, 100001, 0, false);
  inst.SetImageIndex(1.0f);
  EXPECT_EQ(Read(&inst, "image_single"), -1.0);
  EXPECT_TRUE(Write(&inst, "image_single", 2.0));
  EXPECT_EQ(inst.GetImageIndex(), 2.0f);
  EXPECT_EQ(inst.GetImageSpeed(), 0.0f);
  EXPECT_EQ(Read(&inst, "image_single"), 2.0);
  EXPECT_TRUE(Write(&inst, "image_single", -3.0));
  EXPECT_EQ(inst.GetImageSpeed(), 1.0f);
  EXPECT_EQ(inst.GetImageIndex(), 2.0f);
}

// Read as a signed number, the same 32 bits would come out as -1.
TEST_F(VariablesTest, BlendReadsUnsigned) {
  CInstance inst(0.0f, 0.0f, 100001, 0, false);
  inst.SetImageBlend(0xFFFFFFFFu);
  EXPECT_EQ(Read(&inst, "image_blend"), 4294967295.0);
}

TEST_F(VariablesTest, SpriteMeasuresScaleWithTheImage) {
  // A sprite of four 32 x 16 frames with its origin at (8, 4).
  const int sprite = Sprite_New();
  Sprite_Data(sprite)->SetFrames(4, 32, 16);
  Sprite_Data(sprite)->SetOrigin(8, 4);
  CInstance inst(0.0f, 0.0f, 100001, 0, false);
  // Set before the sprite is assigned: 6 is past the last of the four frames, so assigning the
  // sprite has to bring the index back to 0.
  inst.SetImageIndex(6.0f);
  EXPECT_TRUE(Write(&inst, "sprite_index", sprite));
  EXPECT_EQ(inst.GetImageIndex(), 0.0f); // beyond the new frame count
  EXPECT_EQ(Read(&inst, "image_number"), 4.0);
  // A negative scale mirrors the image, and the measures keep its sign: 32 * -2 = -64 for the
  // width and 8 * -2 = -16 for the offset. The height and the vertical offset follow the other
  // scale and stay as they were.
  EXPECT_TRUE(Write(&inst, "image_xscale", -2.0));
  EXPECT_EQ(Read(&inst, "sprite_width"), -64.0);
  EXPECT_EQ(Read(&inst, "sprite_height"), 16.0);
  EXPECT_EQ(Read(&inst, "sprite_xoffset"), -16.0);
  EXPECT_EQ(Read(&inst, "sprite_yoffset"), 4.0);
  // With no sprite the measures read as 0 and the read still succeeds, so a script can ask for
  // them at any time.
  EXPECT_TRUE(Write(&inst, "sprite_index", -1.0));
  EXPECT_EQ(Read(&inst, "sprite_width"), 0.0);
  EXPECT_EQ(Read(&inst, "image_number"), 0.0);
  Sprite_FreeAll();
}

TEST_F(VariablesTest, InstanceIndependentValues) {
  CInstance inst(0.0f, 0.0f, 100001, 0, false);
  EXPECT_EQ(Read(&inst, "webgl_enabled"), 1.0);
  EXPECT_EQ(Read(&inst, "display_aa"), 0.0);
  EXPECT_EQ(Read(&inst, "async_load"), -1.0);
  EXPECT_EQ(Read(&inst, "iap_data"), -1.0);
  // RunState is global; the 0 written after the read keeps this value from reaching later tests.
  RunState.deltaTime = 16667;
  EXPECT_EQ(Read(&inst, "delta_time"), 16667.0);
  RunState.deltaTime = 0;
  EXPECT_EQ(Read(nullptr, "argument_relative"), 0.0);
  EXPECT_EQ(Read(nullptr, "secure_mode"), 0.0);
}

// An instance alone is not enough for the phy_ names. Without a physics body reads and writes are
// refused, and the value read into keeps its 5.
TEST_F(VariablesTest, PhysicsNeedsABody) {
  CInstance inst(0.0f, 0.0f, 100001, 0, false);
  ScriptValue out = MakeReal(5.0);
  EXPECT_FALSE(Variable_GetValue(&inst, Id("phy_position_x"), ARRAY_NO_INDEX, &out));
  EXPECT_EQ(out.real, 5.0);
  EXPECT_FALSE(Write(&inst, "phy_bullet", 1.0));
  EXPECT_FALSE(Variable_GetValue(&inst, Id("phy_collision_x"), 0, &out));
}

TEST_F(VariablesTest, InstanceBuiltinsNeedAnInstance) {
  ScriptValue out = MakeReal(5.0);
  EXPECT_FALSE(Variable_GetValue(nullptr, Id("x"), ARRAY_NO_INDEX, &out));
  // Index 0 is a valid alarm, so it is the missing instance that makes this write fail.
  EXPECT_FALSE(Write(nullptr, "alarm", 1.0, 0));
}

// --- the run state ---------------------------------------------------------------

int g_EventsPerformed = 0;
// The event hook captures nothing and reports through these globals. SetUp resets only the count,
// so the subtype means something only after an event has been counted.
int g_LastEventSubtype = -1;

// Gives each test a fresh RunState and counts the events that the setters raise.
class RunStateVariables : public VariablesTest {
protected:
  void SetUp() override {
    VariablesTest::SetUp();
    saved = RunState;
    // The old record is replaced without freeing its captions: saved still holds those pointers,
    // and TearDown puts them back.
    RunState = RunStateRecord{};
    g_EventsPerformed = 0;
    // Lives and health raise the same event type and differ only in the subtype, so the type is
    // checked here and the subtype is kept for the test.
    g_BuiltinVariableHooks.performEventAll = [](int type, int subtype) {
      EXPECT_EQ(type, 7);
      ++g_EventsPerformed;
      g_LastEventSubtype = subtype;
    };
  }
  void TearDown() override {
    // Captions written by the test belong to the current record and must be freed before saved
    // overwrites their pointers.
    FreeString(RunState.captionScore);
    FreeString(RunState.captionLives);
    FreeString(RunState.captionHealth);
    RunState = saved;
    VariablesTest::TearDown();
  }
  RunStateRecord saved{};
};

// The event belongs to the step from above 0 to 0 or below, not to the value itself. Lives going
// from 1 to 0 raise subtype 6 and from 0 to -1 raise nothing; health does the same with subtype 9.
TEST_F(RunStateVariables, LivesAndHealthRunOutOnce) {
  // Set directly in the record so that preparing the test does not run the setter.
  RunState.lives = 1;
  EXPECT_TRUE(Write(nullptr, "lives", 0.0));
  EXPECT_EQ(g_EventsPerformed, 1);
  EXPECT_EQ(g_LastEventSubtype, 6);
  EXPECT_TRUE(Write(nullptr, "lives", -1.0));
  EXPECT_EQ(g_EventsPerformed, 1);

  RunState.health = 0.5;
  EXPECT_TRUE(Write(nullptr, "health", 0.0));
  EXPECT_EQ(g_EventsPerformed, 2);
  EXPECT_EQ(g_LastEventSubtype, 9);
  EXPECT_TRUE(Write(nullptr, "health", -5.0));
  EXPECT_EQ(g_EventsPerformed, 2);
}

// The second flag records that the script itself chose a value for show_score. Writing one of
// these names must leave the others alone, so showHealth keeps its cleared state.
TEST_F(RunStateVariables, ShowScoreMarksTheSecondFlag) {
  EXPECT_TRUE(Write(nullptr, "show_score", 1.0));
  EXPECT_TRUE(RunState.showScore);
  EXPECT_TRUE(RunState.showScoreSet);
  EXPECT_TRUE(Write(nullptr, "show_lives", 0.51));
  EXPECT_TRUE(RunState.showLives);
  EXPECT_FALSE(RunState.showHealth);
}

// The write counts as successful although another value is stored: the script goes on, the message
// is printed, and the kind reads as 0. transition_steps is accepted in the same way and reads as 0
// too, but its output is not checked.
TEST_F(RunStateVariables, TransitionKindFallsBackToZero) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Write(nullptr, "transition_kind", 3.0));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      out,
      "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
  EXPECT_EQ(Read(nullptr, "transition_kind"), 0.0);
  EXPECT_TRUE(Write(nullptr, "transition_steps", 40.0));
  EXPECT_EQ(Read(nullptr, "transition_steps"), 0.0);
}

// The string is freed before the caption is read, so the setter must have copied the text and not
// kept the pointer.
TEST_F(RunStateVariables, CaptionsKeepTheirOwnCopy) {
  ScriptValue temporary = MakeString("Points: ");
  EXPECT_TRUE(Variable_SetValue(nullptr, Id("caption_score"), ARRAY_NO_INDEX, &temporary));
  FreeValue(temporary);
  EXPECT_EQ(ReadText(nullptr, "caption_score"), "Points: ");
  EXPECT_EQ(ReadText(nullptr, "caption_lives"), "");
  // A number is not turned into text: writing 3 removes the caption, leaving a null pointer, not
  // "3".
  ScriptValue nothing = MakeReal(3.0);
  EXPECT_TRUE(Variable_SetValue(nullptr, Id("caption_score"), ARRAY_NO_INDEX, &nothing));
  EXPECT_EQ(RunState.captionScore, nullptr);
}

TEST_F(RunStateVariables, EventAndErrorState) {
  // This local hides the fixture's member of the same name. It covers CurrentEvent only; the run
  // state is still restored by TearDown.
  CurrentEventState saved = CurrentEvent;
  CurrentEvent = {7, 10, 3, 2};
  EXPECT_EQ(Read(nullptr, "event_type"), 7.0);
  EXPECT_EQ(Read(nullptr, "event_number"), 10.0);
  EXPECT_EQ(Read(nullptr, "event_object"), 3.0);
  EXPECT_EQ(Read(nullptr, "event_action"), 2.0);
  CurrentEvent = saved;

  EXPECT_EQ(Read(nullptr, "error_occurred"), 0.0);
  // 0.5 already sets this flag, unlike show_score, where 0.5 leaves the flag clear.
  EXPECT_TRUE(Write(nullptr, "error_occurred", 0.5));
  EXPECT_TRUE(ErrorOccurred);
  EXPECT_TRUE(Write(nullptr, "error_occurred", 0.49));
  EXPECT_FALSE(ErrorOccurred);
  EXPECT_TRUE(WriteText(nullptr, "error_last", "bad thing"));
  EXPECT_EQ(ReadText(nullptr, "error_last"), "bad thing");
}

TEST_F(RunStateVariables, FixedValues) {
  ScriptValue out = MakeReal(0.0);
  ASSERT_TRUE(Variable_GetValue(nullptr, Id("pointer_invalid"), ARRAY_NO_INDEX, &out));
  EXPECT_EQ(KindOf(out), static_cast<int>(KIND_PTR));
  // An invalid pointer is all ones, which keeps it apart from the null pointer read next.
  EXPECT_EQ(out.ptr, reinterpret_cast<void *>(static_cast<intptr_t>(-1)));
  ASSERT_TRUE(Variable_GetValue(nullptr, Id("pointer_null"), ARRAY_NO_INDEX, &out));
  EXPECT_EQ(out.ptr, nullptr);
  ASSERT_TRUE(Variable_GetValue(nullptr, Id("undefined"), ARRAY_NO_INDEX, &out));
  EXPECT_EQ(KindOf(out), static_cast<int>(KIND_UNDEFINED));
  EXPECT_EQ(ReadText(nullptr, "game_guid"), "");
  EXPECT_EQ(ReadText(nullptr, "game_display_name"), "Made with Quillfire: Vandle");
  EXPECT_EQ(ReadText(nullptr, "game_project_name"), "");
  EXPECT_EQ(ReadText(nullptr, "working_directory"), "assets/");
  EXPECT_EQ(ReadText(nullptr, "temp_directory"), "");
  // The date comes from the clock, so only bounds can be checked.
  EXPECT_GE(Read(nullptr, "current_year"), 2024.0);
  double month = Read(nullptr, "current_month");
  EXPECT_GE(month, 1.0);
  EXPECT_LE(month, 12.0);
}

// With no service behind them these names fail the access instead of giving a made-up value.
// RoomVariables below fills in the room hooks, and there background_x can be read.
TEST_F(RunStateVariables, MissingServicesFailTheAccess) {
  ScriptValue out = MakeReal(0.0);
  for (const char *name : {"room_width", "room_first", "fps_real", "debug_mode", "background_x", "view_xview",
                           "instance_count", "application_surface", "os_type"}) {
    EXPECT_FALSE(Variable_GetValue(nullptr, Id(name), ARRAY_NO_INDEX, &out)) << name;
  }
  EXPECT_FALSE(Write(nullptr, "room", 2.0));
}

// --- arguments -------------------------------------------------------------------------

class ArgumentVariables : public VariablesTest {
protected:
  void SetUp() override {
    VariablesTest::SetUp();
    savedCount = g_ArgumentCount;
  }
  // The argument slots are global. Each is freed before it is overwritten, since it may hold an
  // array, and then left as real 0 with the count put back.
  void TearDown() override {
    for (ScriptValue &v : g_ArgumentValues) {
      FreeValue(v);
      v = MakeReal(0.0);
    }
    g_ArgumentCount = savedCount;
    VariablesTest::TearDown();
  }
  int savedCount = 0;
};

// The index means two different things here. argument3 with index 2 reads element 2 of the array
// held in slot 3, which is 10 + 2 = 12, while argument with index 1 picks slot 1 itself.
TEST_F(ArgumentVariables, NumberedArgumentsReadElements) {
  g_ArgumentCount = 4;
  for (int j = 0; j < 3; ++j) {
    ScriptValue v = MakeReal(10.0 + j);
    SetArrayElement(g_ArgumentValues[3], v, j);
  }
  EXPECT_EQ(Read(nullptr, "argument3", 2), 12.0);
  EXPECT_EQ(Read(nullptr, "argument_count"), 4.0);
  EXPECT_TRUE(Write(nullptr, "argument1", 6.0));
  EXPECT_EQ(g_ArgumentValues[1].real, 6.0);
  EXPECT_EQ(Read(nullptr, "argument", 1), 6.0);
  EXPECT_TRUE(Write(nullptr, "argument", 9.0, 20)); // outside 0..15: slot 0
  EXPECT_EQ(g_ArgumentValues[0].real, 9.0);
}

// Slot 5 exists among the sixteen, but only three arguments were given. The result of the read is
// not looked at; what counts is the error message and that the run is being stopped.
TEST_F(ArgumentVariables, ArgumentBeyondTheCountIsFatal) {
  g_ArgumentCount = 3;
  ScriptValue out = MakeReal(0.0);
  Variable_GetValue(nullptr, Id("argument"), 5, &out);
  EXPECT_TRUE(LastErrorMentions("illegal access of argument, argument is not provided to script"));
  EXPECT_TRUE(StoppingByError);
}

// --- room, views and input through the callback tables -------------------------------------

std::map<std::string, double> g_RoomFields;

// The dots keep neighbouring numbers apart: record 1, slot 17 and record 11, slot 7 would
// otherwise give the same key.
std::string FieldKey(int record, int slot, int field) {
  return std::to_string(record) + "." + std::to_string(slot) + "." + std::to_string(field);
}

// Puts a map behind the room hooks, so that a test can set a field and read it by variable, or
// write the variable and look at the field.
class RoomVariables : public VariablesTest {
protected:
  void SetUp() override {
    VariablesTest::SetUp();
    g_RoomFields.clear();
    BuiltinVariableHooks &h = g_BuiltinVariableHooks;
    // A field not written yet reads as 0, because the map adds it on first use. The hook always
    // succeeds, so a refused access comes from the variable's own routine.
    h.roomGet = [](int record, int slot, int field, double *out) {
      *out = g_RoomFields[FieldKey(record, slot, field)];
      return true;
    };
    // Stores the value as it arrives, which lets a test see the rounding or narrowing done before
    // the hook was called.
    h.roomSet = [](int record, int slot, int field, double value) {
      g_RoomFields[FieldKey(record, slot, field)] = value;
      return true;
    };
    room.Install();
  }
  TestRoom room;
};

// No index, index 9 and a packed [1, 0] all lead to slot 0, while 1 and 7 are used as given. The
// port width is rounded, so 320.5 becomes 320, and the view position is narrowed to a float.
TEST_F(RoomVariables, SlotsOutsideTheRangeMeanSlotZero) {
  g_RoomFields[FieldKey(ROOM_RECORD_BACKGROUND, 0, BACKF_X)] = 5.0;
  g_RoomFields[FieldKey(ROOM_RECORD_BACKGROUND, 1, BACKF_X)] = 6.0;
  EXPECT_EQ(Read(nullptr, "background_x"), 5.0);
  EXPECT_EQ(Read(nullptr, "background_x", 9), 5.0);
  EXPECT_EQ(Read(nullptr, "background_x", PackArrayIndex(1, 0)), 5.0);
  EXPECT_EQ(Read(nullptr, "background_x", 1), 6.0);
  EXPECT_TRUE(Write(nullptr, "view_wport", 320.5, 7));
  EXPECT_EQ((g_RoomFields[FieldKey(ROOM_RECORD_VIEW, 7, VIEWF_WPORT)]), 320.0);
  EXPECT_TRUE(Write(nullptr, "view_xview", 0.1, 2));
  EXPECT_EQ((g_RoomFields[FieldKey(ROOM_RECORD_VIEW, 2, VIEWF_XVIEW)]), static_cast<double>(0.1f));
}

TEST_F(RoomVariables, BackgroundColourIsUnsigned) {
  EXPECT_TRUE(Write(nullptr, "background_colour", 16777215.0));
  EXPECT_EQ(Read(nullptr, "background_color"), 16777215.0);
  // -1 wraps to the 32-bit value with all bits set, 4294967295, which is what a script reads back.
  EXPECT_TRUE(Write(nullptr, "background_colour", -1.0));
  EXPECT_EQ(Read(nullptr, "background_colour"), 4294967295.0);
  EXPECT_TRUE(Write(nullptr, "background_showcolor", 0.51));
  EXPECT_EQ(Read(nullptr, "background_showcolour"), 1.0);
}

TEST_F(RoomVariables, RoomSpeedMustBePositive) {
  g_RoomFields[FieldKey(ROOM_RECORD_ROOM, 0, ROOMF_SPEED)] = 30.0;
  EXPECT_FALSE(Write(nullptr, "room_speed", 0.0));
  EXPECT_TRUE(LastErrorMentions("Trying to set the room speed to a value <= 0."));
  EXPECT_FALSE(StoppingByError);
  EXPECT_EQ(Read(nullptr, "room_speed"), 30.0);
  EXPECT_TRUE(Write(nullptr, "room_speed", 0.6));
  EXPECT_EQ(Read(nullptr, "room_speed"), 1.0);
}

// The ids come in the order of adding, not sorted, and the instance marked as deactivated is still
// counted while it stays in the list. Past the end the answer is -4. A read without an index also
// gives -4 and does not fall back to element 0 as alarm does.
TEST_F(RoomVariables, InstanceIdsCountTheActiveList) {
  room.Add(100007, 1);
  room.Add(100003, 2)->SetDeactivated(true);
  room.Add(100009, 1);
  EXPECT_EQ(Read(nullptr, "instance_count"), 3.0);
  EXPECT_EQ(Read(nullptr, "instance_id", 0), 100007.0);
  EXPECT_EQ(Read(nullptr, "instance_id", 1), 100003.0);
  EXPECT_EQ(Read(nullptr, "instance_id", 2), 100009.0);
  EXPECT_EQ(Read(nullptr, "instance_id", 3), -4.0);
  EXPECT_EQ(Read(nullptr, "instance_id"), -4.0);
}

// 0 and 4 are ignored, yet the write reports success. Starting from button 2 shows that they
// neither clear nor replace it. The value is rounded first, so 2.6 selects button 3.
TEST_F(RoomVariables, MouseButtonIgnoresOtherValues) {
  IO_SetMouseButton(2, 0);
  EXPECT_TRUE(Write(nullptr, "mouse_button", 0.0));
  EXPECT_EQ(Read(nullptr, "mouse_button"), 2.0);
  EXPECT_TRUE(Write(nullptr, "mouse_button", 4.0));
  EXPECT_EQ(Read(nullptr, "mouse_button"), 2.0);
  EXPECT_TRUE(Write(nullptr, "mouse_button", 2.6));
  EXPECT_EQ(Read(nullptr, "mouse_button"), 3.0);
  EXPECT_EQ(IO_GetMouseButton(0), 3);
  EXPECT_TRUE(Write(nullptr, "mouse_lastbutton", 1.0));
  EXPECT_EQ(IO_GetMouseLastButton(0), 1);
}

TEST_F(RoomVariables, KeysAndTheKeyboardString) {
  EXPECT_TRUE(Write(nullptr, "keyboard_lastkey", 37.4));
  EXPECT_EQ(Read(nullptr, "keyboard_lastkey"), 37.0);
  // The two escaped bytes are one character in UTF-8 and must come back whole. The letter after
  // them is not a hex digit, so the escape ends where it should.
  EXPECT_TRUE(WriteText(nullptr, "keyboard_string", "h\xC3\xA9llo"));
  EXPECT_EQ(ReadText(nullptr, "keyboard_string"), "h\xC3\xA9llo");
  EXPECT_TRUE(WriteText(nullptr, "keyboard_string", ""));
  EXPECT_EQ(ReadText(nullptr, "keyboard_string"), "");
}

// Only the first byte of the text is kept: "Apple" gives 65, the code of "A". A number is accepted
// but changes nothing, so 66 does not become "B".
TEST_F(RoomVariables, LastCharTakesTheFirstByte) {
  EXPECT_TRUE(WriteText(nullptr, "keyboard_lastchar", "Apple"));
  EXPECT_EQ(IO_GetLastChar(), 65);
  EXPECT_EQ(ReadText(nullptr, "keyboard_lastchar"), "A");
  ScriptValue notText = MakeReal(66.0);
  EXPECT_TRUE(Variable_SetValue(nullptr, Id("keyboard_lastchar"), ARRAY_NO_INDEX, &notText));
  EXPECT_EQ(IO_GetLastChar(), 65);
  // Code 0 stands for no character and reads as an empty text.
  IO_SetLastChar(0);
  EXPECT_EQ(ReadText(nullptr, "keyboard_lastchar"), "");
}

} // namespace
