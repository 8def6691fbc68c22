// The interaction and gamepad built-ins, called through the registry.
#include "Platform/Console.h"
#include "Files/Run/Run_Async.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Debug/InputQuery.h"
#include "Files/Function/Function.h"
#include "Files/Function/Function_Interaction.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/IO/Gamepad_Class.h"
#include "Platform/Linux/Joystick_Linux.h"
#include "Files/IO/IO_Main.h"
#include "Files/Run/Run_Global.h"
#include "Platform/Linux/TDialogM.h"
#include "Platform/Linux/TFormM.h"
#include "support/TestSupport.h"
#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Calls interaction and gamepad built-ins by name and checks both their answers and their effect
// on input, splash and dialog state. The fixture rebuilds the registry and the input state for
// each test and gives the dialog code a box that needs no server. Call looks a function up, runs
// it and frees the arguments; Real and Text sit on top of it and convert and free the result.
// Input tests first post key, mouse or pad events, then run IO_StartStep, which makes them visible
// to the queries.
class Builtins : public ::testing::Test {
protected:
  void SetUp() override {
    FreeBuiltins();
    IO_ResetAll();
    IO_Init();
    IO_StartStep();
    // Device paths become js0, js1 and so on inside the temporary directory, where a test creates
    // the ones it wants to exist.
    Gamepad_SetDevicePattern((dir.Path() + "/js%d").c_str());
    InitInteractionFunctions();
    InitGamepadFunctions();
    g_HeadlessRun = true; // error reports print, no dialog
    dialog.EnableWithoutServer(480, 240);
    TheDialog = &dialog;
  }
  void TearDown() override {
    // The requests are freed while TheDialog still points at a live box. The pointer is then
    // cleared because the box is a member of the fixture and dies with it.
    InputQuery_FreeAll();
    TheDialog = nullptr;
    IO_End();
    IO_ResetAll();
    Gamepad_SetDevicePattern(nullptr);
    FreeBuiltins();
    g_HeadlessRun = false;
    g_ErrorReportHooks.clearInput = nullptr;
    g_ErrorReportHooks.showDialog = nullptr;
    Async_Shutdown(); // the pad events a test posted are never delivered
  }

  // Takes over the arguments: their values are freed after the call, so a string passed in must
  // not be used again. The result belongs to the caller, who has to free it.
  ScriptValue Call(const char *name, std::vector<ScriptValue> args) {
    BuiltinFunction fn = qftest::FindBuiltin(name);
    EXPECT_NE(fn, nullptr) << name;
    ScriptValue result = MakeReal(0);
    fn(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    for (ScriptValue &a : args) FreeValue(a);
    return result;
  }
  // Also serves for calls made only for their effect, since it frees the result whether or not the
  // number is looked at.
  double Real(const char *name, std::vector<ScriptValue> args) {
    ScriptValue r = Call(name, std::move(args));
    double v = ValueToReal(r);
    FreeValue(r);
    return v;
  }
  std::string Text(const char *name, std::vector<ScriptValue> args) {
    ScriptValue r = Call(name, std::move(args));
    // The text is copied out before FreeValue releases it. A result that is not a string becomes
    // "" here but fails the kind check below, so an expected "" still has to come from a real
    // string value.
    std::string s = KindOf(r) == static_cast<int>(KIND_STRING) && r.str ? r.str : "";
    EXPECT_EQ(KindOf(r), static_cast<int>(KIND_STRING)) << name;
    FreeValue(r);
    return s;
  }
  static int IndexOf(const char *name) {
    int index = -1;
    FindFunctionIndex(name, &index);
    return index;
  }

  qftest::TempDir dir;
  TDialog dialog;
};

TEST_F(Builtins, RegistrationOrderAndCounts) {
  struct Case {
    const char *name;
    int offset, argCount;
  } cases[] = {{"splash_set_caption", 0, 1},     {"show_text", 18, 4},          {"show_message", 19, 1},
               {"highscore_show_ext", 32, 7},    {"get_integer", 53, 2},        {"keyboard_get_numlock", 65, 0},
               {"mouse_wheel_down", 80, 0},      {"joystick_pov", 94, 1},       {"browser_input_capture", 102, 1},
               {"gamepad_is_supported", 103, 0}, {"gamepad_set_color", 119, 2}, {"gamepad_set_colour", 120, 2}};
  // Offsets count from the first interaction function, so the table holds wherever the block
  // starts: with a base of 200, show_text must be at 218. A built-in added in the middle moves
  // each later entry by one. The gamepad functions start at 103, right after browser_input_capture
  // at 102, so their registration has to follow the interaction block directly.
  int base = IndexOf("splash_set_caption");
  for (const Case &c : cases) {
    EXPECT_EQ(IndexOf(c.name) - base, c.offset) << c.name;
    EXPECT_EQ(BuiltinArgCount(IndexOf(c.name)), c.argCount) << c.name;
  }
  EXPECT_STREQ(Window_GetCaption(), "Made with Quillfire: Vandle");
  EXPECT_EQ(Real("gamepad_get_device_count", {}), 4);
}

TEST_F(Builtins, KeyboardChecks) {
  // Code 0 means no key and code 1 means any key, so with nothing held they read 1 and 0. Once a
  // key is down the two answers swap, as checked further on.
  EXPECT_EQ(Real("keyboard_check", {MakeReal(0)}), 1);
  EXPECT_EQ(Real("keyboard_check", {MakeReal(1)}), 0);
  EXPECT_EQ(Real("keyboard_set_map", {MakeReal(65), MakeReal(66)}), 66);
  EXPECT_EQ(Real("keyboard_get_map", {MakeReal(65)}), 66);
  // The a key arrives as code 65, which the map set above turns into 66. After the step 66 reads
  // as held and 65 does not.
  IO_OnKeyDown(0x61, 'a');
  IO_StartStep();
  EXPECT_EQ(Real("keyboard_check", {MakeReal(66)}), 1);
  EXPECT_EQ(Real("keyboard_check", {MakeReal(65)}), 0);
  EXPECT_EQ(Real("keyboard_check", {MakeReal(1)}), 1);
  EXPECT_EQ(Real("keyboard_check", {MakeReal(0)}), 0);
  EXPECT_EQ(Real("keyboard_check_pressed", {MakeReal(65.6)}), 1); // rounded to 66
  // 300 lies beyond the key codes and reads as not pressed.
  EXPECT_EQ(Real("keyboard_check_pressed", {MakeReal(300)}), 0);
  // The clear works at once; no new step is needed before the key reads as up.
  Real("keyboard_clear", {MakeReal(66)});
  EXPECT_EQ(Real("keyboard_check", {MakeReal(66)}), 0);
  Real("keyboard_unset_map", {});
  EXPECT_EQ(Real("keyboard_get_map", {MakeReal(65)}), 65);
  EXPECT_EQ(Real("keyboard_check_direct", {MakeReal(65)}), 0);
}

TEST_F(Builtins, MouseChecksAndClear) {
  IO_OnMouseDown(2);
  IO_StartStep();
  // -1 asks for any button, and the 0 used at the end of the test asks for none. A number past the
  // known buttons, such as 4, reads 0.
  EXPECT_EQ(Real("mouse_check_button", {MakeReal(-1)}), 1);
  EXPECT_EQ(Real("mouse_check_button", {MakeReal(4)}), 0);
  EXPECT_EQ(Real("mouse_check_button_pressed", {MakeReal(2)}), 1);
  EXPECT_EQ(Real("mouse_wheel_up", {}), 0);
  struct Case {
    double argument;
    bool left, right, middle; // held after the clear
  } cases[] = {{-2, true, true, true}, {0.6, false, true, true}, {-1.6, false, false, false}};
  // -2 leaves all three buttons held, 0.6 counts as 1 and releases only the left one, and -1.6
  // releases all three instead of being taken as -2.
  for (const Case &c : cases) {
    // The buttons are pressed again in each round because the round before may have cleared some
    // of them.
    IO_OnMouseDown(1);
    IO_OnMouseDown(2);
    IO_OnMouseDown(3);
    IO_StartStep();
    Real("mouse_clear", {MakeReal(c.argument)});
    EXPECT_EQ(IO_MouseButtonDown(1, 0), c.left) << c.argument;
    EXPECT_EQ(IO_MouseButtonDown(2, 0), c.right) << c.argument;
    EXPECT_EQ(IO_MouseButtonDown(3, 0), c.middle) << c.argument;
  }
  Real("io_clear", {});
  EXPECT_EQ(Real("mouse_check_button", {MakeReal(0)}), 1);
}

TEST_F(Builtins, GamepadQueries) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The reader drains the pipe until nothing is left; on a blocking descriptor it would then wait
  // for an event that never comes.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  // The file stays empty because events come through the pipe. It only makes the device path
  // exist, since a slot whose path is gone is taken as unplugged.
  dir.Write("js0", "");
  Gamepad_SetSlotFd(0, fds[0]);
  // Both pads have 11 buttons and 8 axes and get the same button event. Only the name differs, and
  // the name decides whether the X-Box remaps apply.
  Gamepad_ConfigureSlot(0, Gamepad_GetSlots()[0], "Microsoft X-Box 360 pad", 11, 8);
  dir.Write("js1", "");
  int fds1[2];
  ASSERT_EQ(pipe(fds1), 0);
  fcntl(fds1[0], F_SETFL, O_NONBLOCK);
  Gamepad_SetSlotFd(1, fds1[0]);
  Gamepad_ConfigureSlot(1, Gamepad_GetSlots()[1], "Other pad", 11, 8);
  // The fields are time, value, type and number, 4 + 2 + 1 + 1 = 8 bytes, the size the writes
  // below expect. Type 0x01 is a button, so this presses button 0.
  GamepadEvent e{0, 1, 0x01, 0};
  GamepadEvent triggerAtRest{0, -32767, 0x82, 2}; // the initial state of the left trigger
  ASSERT_EQ(write(fds[1], &triggerAtRest, sizeof(triggerAtRest)), 8);
  ASSERT_EQ(write(fds[1], &e, sizeof(e)), 8);
  ASSERT_EQ(write(fds1[1], &e, sizeof(e)), 8);
  IO_StartStep();

  EXPECT_EQ(Real("gamepad_is_connected", {MakeReal(0)}), 1);
  EXPECT_EQ(Real("gamepad_is_connected", {MakeReal(2)}), 0);
  EXPECT_EQ(Text("gamepad_get_description", {MakeReal(0)}), "Microsoft X-Box 360 pad");
  EXPECT_EQ(Text("gamepad_get_description", {MakeReal(7)}), "");
  // 32769 is 0x8001, which the X-Box remap turns into button 0. The other pad gets no remap, so
  // the same code is out of range there and reads 0, while plain button 0 reads 1.
  EXPECT_EQ(Real("gamepad_button_check", {MakeReal(0), MakeReal(32769)}), 1);
  EXPECT_EQ(Real("gamepad_button_check", {MakeReal(1), MakeReal(32769)}), 0);
  EXPECT_EQ(Real("gamepad_button_check", {MakeReal(1), MakeReal(0)}), 1);
  EXPECT_EQ(Real("gamepad_button_check_pressed", {MakeReal(0), MakeReal(32769)}), 1);
  // 32775 is 0x8007, the left trigger, which is read from axis 2. The resting value of -32767 sent
  // above makes it 0.
  EXPECT_EQ(Real("gamepad_button_value", {MakeReal(0), MakeReal(32775)}), 0);
  EXPECT_EQ(Real("gamepad_button_count", {MakeReal(0)}), 11);
  EXPECT_EQ(Real("gamepad_axis_count", {MakeReal(0)}), 8);
  EXPECT_EQ(Real("gamepad_axis_value", {MakeReal(0), MakeReal(32785)}), 0);
  EXPECT_EQ(Real("gamepad_get_button_threshold", {MakeReal(0)}), 0.5);
  // A value out of range is reported as an error and the old threshold of 0.5 stays in force.
  Real("gamepad_set_button_threshold", {MakeReal(0), MakeReal(1.5)});
  EXPECT_EQ(Real("gamepad_get_button_threshold", {MakeReal(0)}), 0.5);
  ASSERT_NE(LastErrorText, nullptr);
  EXPECT_NE(strstr(LastErrorText, "Button threshold is outside the accepted range"), nullptr);
  Real("gamepad_set_axis_deadzone", {MakeReal(0), MakeReal(0.25)});
  EXPECT_EQ(Real("gamepad_get_axis_deadzone", {MakeReal(0)}), 0.25);
  Real("gamepad_set_axis_deadzone", {MakeReal(0), MakeReal(-0.1)});
  EXPECT_NE(strstr(LastErrorText, "Axis dead zone is outside the accepted range"), nullptr);
  EXPECT_EQ(Real("gamepad_button_check", {MakeReal(0)}), 0);
  EXPECT_NE(strstr(LastErrorText, "Wrong number of arguments to function or script."), nullptr);
  EXPECT_EQ(Real("joystick_exists", {MakeReal(1)}), 0);
  EXPECT_EQ(Real("gamepad_is_supported", {}), 1);
  // The read ends were handed to the slots by Gamepad_SetSlotFd, so the test closes only its own
  // write ends.
  close(fds[1]);
  close(fds1[1]);
}

TEST_F(Builtins, DesktopFeaturesAnswerAsThisPlatformDoes) {
  Real("splash_set_caption", {MakeString("Splash")});
  EXPECT_STREQ(Splash.caption, "Splash");
  // An empty caption is stored as a null pointer, not as an empty string.
  Real("splash_set_caption", {MakeString("")});
  EXPECT_EQ(Splash.caption, nullptr);
  // The answer is 0, yet the call still records its settings: the 0 passed second ends up as
  // Splash.fullscreen being false.
  EXPECT_EQ(Real("show_image", {MakeString("a.png"), MakeReal(0), MakeReal(10)}), 0);
  EXPECT_FALSE(Splash.fullscreen);
  EXPECT_TRUE(Splash.main);
  Real("splash_set_scale", {MakeReal(1.25)});
  EXPECT_EQ(Splash.scale, 1.25);
  EXPECT_EQ(Real("show_message_ext", {MakeString("x"), MakeString("a"), MakeString("b"), MakeString("c")}), 1);
  // With no file dialog the answer is an empty string, and Text also checks that it is a string
  // value and not the number 0.
  EXPECT_EQ(Text("get_save_filename", {MakeReal(1), MakeString("f")}), "");
  EXPECT_EQ(Text("get_open_filename_ext", {MakeString("*"), MakeString("f"), MakeString("d"), MakeString("t")}), "");
  EXPECT_EQ(Text("get_directory", {MakeString("d")}), "");
  testing::internal::CaptureStdout();
  Real("message_size", {MakeReal(1), MakeReal(2)});
  EXPECT_NE(testing::internal::GetCapturedStdout().find("message_size(w,h)not impleneted\n"), std::string::npos);
}

TEST_F(Builtins, DialogTextIsConvertedInACopy) {
  ScriptValue text = MakeString("one#two");
  std::vector<ScriptValue> args = {text};
  int index = IndexOf("show_message_async");
  const char *name;
  BuiltinFunction fn;
  int count;
  GetBuiltinInfo(index, &name, &fn, &count);
  ScriptValue result = MakeReal(0);
  // The function is called directly because Call would free the argument before the test could
  // look at it.
  fn(result, nullptr, nullptr, 1, args.data());
  EXPECT_STREQ(args[0].str, "one#two"); // the caller's string is untouched
  DIALOG_REQ_CONTEXT *r = InputQuery_FindRequest(static_cast<int>(ValueToReal(result)));
  ASSERT_NE(r, nullptr);
  // The # is turned into a carriage return, which the dialog's wrapping treats as a line break.
  EXPECT_STREQ(r->text, "one\rtwo");
  EXPECT_STREQ(dialog.Control(0).text, "one\rtwo");
  FreeValue(args[0]);

  EXPECT_EQ(Real("show_message_async", {MakeString("")}), 1);
  EXPECT_EQ(Real("get_string_async", {MakeString("p"), MakeString("")}), 0);
  EXPECT_EQ(Real("get_login_async", {MakeString("u"), MakeReal(3)}), 0);
  EXPECT_EQ(Real("get_login_async", {MakeString("u")}), 0);
  // Only one box is open at a time and later requests wait. Emptying the queue lets the next
  // request open at once and fill DialogTextBuffer.
  InputQuery_FreeAll();
  double id = Real("get_integer_async", {MakeString("n?"), MakeReal(2.5)});
  ASSERT_NE(InputQuery_FindRequest(static_cast<int>(id)), nullptr);
  // The default is passed on as whole-number text, so 2.5 becomes "2".
  EXPECT_STREQ(DialogTextBuffer, "2");
}

TEST_F(Builtins, LoginPasswordIsNeverPrinted) {
  testing::internal::CaptureStdout();
  double id = Real("get_login_async", {MakeString("bob"), MakeString("s3cr3t-pw")});
  // Control 4 is the OK button of the login box. Press and release have to fall on the same button
  // for the box to close.
  dialog.PointerButton(true, dialog.Control(4).x + 1, dialog.Control(4).y + 1);
  dialog.PointerButton(false, dialog.Control(4).x + 1, dialog.Control(4).y + 1);
  // Delivers the answer while stdout is still captured, so the search covers opening, closing and
  // delivery.
  Async_Tick();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_GT(id, -1);
  EXPECT_EQ(out.find("s3cr3t-pw"), std::string::npos);
}

} // namespace
