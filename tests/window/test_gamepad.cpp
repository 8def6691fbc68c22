// Gamepads: pad queries, the X-Box remaps, joystick event decoding and
// hot-plugging, all through the same reader the devices use.
#include "Files/IO/Gamepad_Class.h"
#include "Platform/Linux/Joystick_Linux.h"
#include "Files/IO/IO_Async.h"
#include "Files/IO/IO_Main.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/Linux/TFormM.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Feeds joystick event records through pipes that stand in for devices and checks how pads turn
// them into buttons, axes and async events. AttachPipe puts the read end into a slot and returns
// the write end, Send writes one record, and Gamepad_PollLinux takes in what has arrived before a
// test queries the pad. Discovery and loss are looked up in the shared async list through
// PadEventsPosted, so the fixture empties that list before and after each test. Two tests work
// without the fixture, on the name and remap functions and on a pad of their own.
struct Posted {
  std::string eventType;
  double padIndex;
  int kind;
};

// The pad events waiting in the real async list, oldest first.
std::vector<Posted> PadEventsPosted() {
  std::vector<Posted> posted;
  for (HTTP_REQ_CONTEXT *r = Async_RequestList(); r != nullptr; r = r->next) {
    // Other kinds of request can share the list. userData may be cast to AsyncMapEventData only
    // when this is the process function, so the check has to come first.
    if (r->process != Async_MapEventProcess) continue;
    auto *data = static_cast<AsyncMapEventData *>(r->userData);
    const CDS_Map *map = DS_GetMap(data->map);
    if (map == nullptr) continue;
    const char *type = DS_MapFindText(map, "event_type");
    const ScriptValue *pad = DS_MapFindTextKey(map, "pad_index");
    // The list runs from newest to oldest, so inserting at the front gives oldest first. A missing
    // pad_index is recorded as -1, which matches no slot.
    posted.insert(posted.begin(),
                  Posted{type != nullptr ? type : "", pad != nullptr ? pad->real : -1.0, data->subtype});
  }
  return posted;
}

class Gamepads : public ::testing::Test {
protected:
  void SetUp() override {
    Async_Shutdown();
    // Has to be set before Gamepad_InitLinux, which already looks for devices under these paths.
    Gamepad_SetDevicePattern((dir.Path() + "/js%d").c_str());
    Gamepad_InitLinux();
  }
  void TearDown() override {
    Gamepad_ShutdownLinux();
    Gamepad_SetDevicePattern(nullptr);
    // Comes after the pads are shut down, so that no event of theirs is left for the next test to
    // count.
    Async_Shutdown();
    g_GameLoopHooks.launcherExitArmed = nullptr;
    g_GameLoopHooks.stopGame = nullptr;
  }

  // Attaches a pipe as the device of a slot; returns the write end.
  int AttachPipe(int slot, const char *name, int buttons, int axes) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Polling reads until the pipe is empty and must then return instead of waiting for more.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    dir.Write("js" + std::to_string(slot), ""); // the device path exists
    Gamepad_SetSlotFd(slot, fds[0]);
    // Connects the pad and posts its "gamepad discovered" event, so a test that counts events has
    // to include this one.
    Gamepad_ConfigureSlot(slot, Gamepad_GetSlots()[slot], name, buttons, axes);
    return fds[1];
  }

  static void Send(int fd, uint8_t type, uint8_t number, int16_t value) {
    // The record holds time, value, type and number in that order, which differs from the order of
    // the parameters.
    GamepadEvent e{1234, value, type, number};
    ASSERT_EQ(write(fd, &e, sizeof(e)), static_cast<ssize_t>(sizeof(e)));
  }

  qftest::TempDir dir;
};

TEST_F(Gamepads, SlotsAfterInit) {
  EXPECT_EQ(Gamepad_GetSlotCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(Gamepad_GetSlots()[i]->IsConnected());
    EXPECT_EQ(Gamepad_GetSlots()[i]->GetButtonCount(), 0);
    EXPECT_FLOAT_EQ(Gamepad_GetSlots()[i]->GetButtonThreshold(), 0.5f);
    EXPECT_STREQ(Gamepad_GetSlots()[i]->GetDescription(), "");
  }
}

// A game started again in the same process lets go of the first start's
// devices and pads (the whole-program run under the sanitizers sees the pads).
TEST_F(Gamepads, StartingAgainClosesTheFirstDevices) {
  int w = AttachPipe(0, "Generic pad", 4, 2);
  int first = Gamepad_GetSlotFd(0);
  ASSERT_GE(first, 0);
  ASSERT_EQ(unlink(dir.File("js0").c_str()), 0); // the second start finds no device
  Gamepad_InitLinux();
  // fcntl failing with EBADF shows that the old descriptor was closed and not merely forgotten.
  // The number was saved earlier because the slot holds -1 by now.
  EXPECT_EQ(fcntl(first, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(Gamepad_GetSlotCount(), 4);
  EXPECT_EQ(Gamepad_GetSlotFd(0), -1);
  EXPECT_FALSE(Gamepad_GetSlots()[0]->IsConnected());
  close(w);
}

TEST_F(Gamepads, EventsDecodeIntoButtonsAndAxes) {
  int w = AttachPipe(0, "Microsoft X-Box 360 pad", 11, 8);
  CGamepad *pad = Gamepad_GetSlots()[0];
  std::vector<Posted> posted = PadEventsPosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].eventType, "gamepad discovered");
  EXPECT_EQ(posted[0].padIndex, 0);
  EXPECT_EQ(posted[0].kind, 75);
  EXPECT_EQ(pad->GetButtonCount(), 11);
  EXPECT_EQ(pad->GetAxisCount(), 8);

  Send(w, 0x01, 0, 1);      // button 0 down
  // Type 0x02 is an axis, and 32767 becomes 1.0. The 0x80 bit in the next event marks an initial
  // state, which is applied like any other value.
  Send(w, 0x02, 1, 32767);  // left stick fully down
  Send(w, 0x82, 2, -32767); // trigger at rest, as initial state
  Send(w, 0x01, 40, 1);     // beyond the buttons: dropped
  Send(w, 0x02, 99, 1000);  // beyond the axes: dropped
  Gamepad_PollLinux();
  int faceA = Gamepad_RemapButton(0, 0x8001);
  EXPECT_EQ(faceA, 0);
  EXPECT_TRUE(pad->ButtonCheck(faceA));
  EXPECT_TRUE(pad->ButtonPressed(faceA));
  EXPECT_FLOAT_EQ(pad->AxisValue(Gamepad_RemapAxis(0, 0x8012)), 1.0f);
  // 0x8007 maps to axis 2 read as a trigger: its full travel from -32767 to 32767 becomes 0 to 1,
  // so the resting position reads 0 and not -1.
  EXPECT_FLOAT_EQ(pad->ButtonValue(Gamepad_RemapButton(0, 0x8007)), 0.0f);

  Send(w, 0x02, 2, 32767); // trigger fully pressed
  Gamepad_PollLinux();
  // Pressed lasts for one poll only. No release has been sent, so the button is still down but no
  // longer newly pressed.
  EXPECT_FALSE(pad->ButtonPressed(faceA));
  EXPECT_FLOAT_EQ(pad->ButtonValue(Gamepad_RemapButton(0, 0x8007)), 1.0f);
  EXPECT_TRUE(pad->ButtonPressed(Gamepad_RemapButton(0, 0x8007)));
  Send(w, 0x01, 0, 0);
  Gamepad_PollLinux();
  EXPECT_TRUE(pad->ButtonReleased(faceA));
  close(w);
}

TEST_F(Gamepads, OtherPadsReadGamepadConstantsAsZero) {
  int w = AttachPipe(1, "Logitech Dual Action", 12, 4);
  CGamepad *pad = Gamepad_GetSlots()[1];
  Send(w, 0x01, 0, 1);
  // Axis 0 is pushed fully over, so the 0 read through 0x8011 below shows that the constant is not
  // mapped to it on this pad.
  Send(w, 0x02, 0, 32767);
  Gamepad_PollLinux();
  EXPECT_EQ(Gamepad_RemapButton(1, 0x8001), 0x8001);
  EXPECT_FALSE(pad->ButtonCheck(Gamepad_RemapButton(1, 0x8001)));
  EXPECT_TRUE(pad->ButtonCheck(0));
  EXPECT_FLOAT_EQ(pad->AxisValue(Gamepad_RemapAxis(1, 0x8011)), 0.0f);
  // X-Box codes naming axes this pad lacks read as 0, not out of bounds.
  const int remapped[] = {0x5005, 0x3007, 0x1007, 0x1006, 0x3006, 0x1FFF};
  // In these codes 0x1000 selects an axis and the low bits give its number. This pad has axes 0 to
  // 3, so 5, 6, 7 and the far larger number in 0x1FFF are out of range.
  for (int code : remapped) {
    EXPECT_FLOAT_EQ(pad->ButtonValue(code), 0.0f) << std::hex << code;
    EXPECT_FALSE(pad->ButtonCheck(code)) << std::hex << code;
    EXPECT_FALSE(pad->ButtonPressed(code)) << std::hex << code;
  }
  // On the axis side 0x1000 selects a button instead, and button 50 is beyond the 12 this pad has.
  EXPECT_FLOAT_EQ(pad->AxisValue(0x1000 + 50), 0.0f);
  close(w);
}

TEST(GamepadNames, XBoxDetection) {
  struct Case {
    const char *name;
    bool xbox;
  } cases[] = {{"Microsoft X-Box 360 pad", true},
               {"Generic X-Box pad", true},
               {"Some X-Box thing", true},
               {"my xbox", true},
               {"XBox One", true},
               {"x-box", true},
               {"Sony PLAYSTATION(R)3", false},
               {"XBOX", false},
               {nullptr, false}};
  // The match depends on case: "xbox", "XBox", "x-box" and "X-Box" are found, "XBOX" is not. A
  // null name counts as no match.
  for (const Case &c : cases) EXPECT_EQ(Gamepad_IsXBoxName(c.name), c.xbox) << (c.name ? c.name : "null");
  struct Remap {
    int from, to;
  } buttons[] = {{0x8001, 0},      {0x8004, 3},      {0x8005, 4},      {0x8006, 5},      {0x8007, 0x5002},
                 {0x8008, 0x5005}, {0x8009, 6},      {0x800A, 7},      {0x800B, 9},      {0x800C, 10},
                 {0x800D, 0x3007}, {0x800E, 0x1007}, {0x800F, 0x3006}, {0x8010, 0x1006}, {3, 3}};
  // One axis can serve two buttons: 0x800D and 0x800E become the negative half (0x3007) and the
  // positive half (0x1007) of axis 7. A plain number such as 3 passes through unchanged.
  for (const Remap &r : buttons) EXPECT_EQ(Gamepad_XBoxButtonRemap(r.from), r.to);
  EXPECT_EQ(Gamepad_XBoxAxisRemap(0x8013), 3);
  EXPECT_EQ(Gamepad_XBoxAxisRemap(0x8014), 4);
  EXPECT_EQ(Gamepad_XBoxAxisRemap(2), 2);
}

TEST(GamepadPad, DeadZoneThresholdAndHalves) {
  CGamepad pad(4, 3);
  pad.SetConnected(true);
  const float buttons[4] = {0, 1, 0.4f, 0.6f};
  const float axes[3] = {0.3f, -0.1f, -0.8f};
  pad.Update(buttons, axes);
  pad.SetAxisDeadZone(0.2f);
  // Outside the dead zone the rest of the range is stretched to start at 0: (0.3 - 0.2) / (1 -
  // 0.2) = 0.125, and -0.8 gives -0.75 in the same way. -0.1 lies inside and reads 0.
  EXPECT_NEAR(pad.AxisValue(0), 0.125f, 1e-6);
  EXPECT_FLOAT_EQ(pad.AxisValue(1), 0.0f);
  EXPECT_NEAR(pad.AxisValue(2), -0.75f, 1e-6);
  EXPECT_NEAR(pad.AxisValue(0x8000 | 2), 0.75f, 1e-6);
  EXPECT_FLOAT_EQ(pad.AxisValue(0x1000 | 1), 1.0f); // a button read as an axis
  EXPECT_FLOAT_EQ(pad.AxisValue(-1), 0.0f);
  // An axis read as a button keeps its raw size once it is past the dead zone, so this is 0.3 and
  // not the stretched 0.125.
  EXPECT_FLOAT_EQ(pad.ButtonValue(0x1000 | 0), 0.3f);          // positive half, above the dead zone
  EXPECT_FLOAT_EQ(pad.ButtonValue(0x1000 | 0x2000 | 2), 0.8f); // negative half
  EXPECT_FLOAT_EQ(pad.ButtonValue(0x1000 | 0x2000 | 1), 0.0f); // inside the dead zone
  // 0.4 is below the default threshold of 0.5 and 0.6 is above it. Lowering the threshold to 0.3
  // makes the same 0.4 count as pressed without a new update.
  EXPECT_FALSE(pad.ButtonCheck(2));
  EXPECT_TRUE(pad.ButtonCheck(3));
  pad.SetButtonThreshold(0.3f);
  EXPECT_TRUE(pad.ButtonCheck(2));
  EXPECT_FALSE(pad.ButtonCheck(-3));
  EXPECT_FALSE(pad.ButtonCheck(4));
  pad.SetVibration(1.5f, -2.0f);
  // Vibration is held to 0 .. 1, so 1.5 becomes 1 and -2 becomes 0.
  EXPECT_FLOAT_EQ(pad.GetVibrationLeft(), 1.0f);
  EXPECT_FLOAT_EQ(pad.GetVibrationRight(), 0.0f);
  pad.SetConnected(false);
  EXPECT_EQ(pad.GetButtonCount(), 0);
  EXPECT_FLOAT_EQ(pad.ButtonValue(1), 0.0f); // cleared on disconnection
  Async_Shutdown();                          // drops the discovered and lost events the pad posted
}

TEST_F(Gamepads, HotPlugIsNoticedOnTheSlotsOwnStep) {
  std::string path = dir.File("js2");
  // A FIFO can be opened like a device and stays silent, which is enough for the slot to count as
  // connected.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  Gamepad_PollLinux(); // counter 1: slot 1's turn
  EXPECT_TRUE(PadEventsPosted().empty());
  Gamepad_PollLinux(); // counter 2: slot 2 opens
  std::vector<Posted> posted = PadEventsPosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].eventType, "gamepad discovered");
  EXPECT_EQ(posted[0].padIndex, 2);
  EXPECT_TRUE(Gamepad_GetSlots()[2]->IsConnected());
  EXPECT_STREQ(Gamepad_GetSlots()[2]->GetDescription(), "Unknown"); // a FIFO has no name
  unlink(path.c_str());
  // An unplugged pad is noticed on the very next poll. Only the search for new devices goes round
  // the slots one at a time.
  Gamepad_PollLinux();
  posted = PadEventsPosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[1].eventType, "gamepad lost");
  EXPECT_EQ(posted[1].padIndex, 2);
  EXPECT_EQ(Gamepad_GetSlotFd(2), -1);
}

// The hooks are plain function pointers and their lambdas cannot capture, so the flag has to be a
// global.
bool g_Stopped = false;
TEST_F(Gamepads, LauncherExitNeedsAPadInSlotZero) {
  IO_ResetAll();
  IO_Init();
  g_GameLoopHooks.launcherExitArmed = [] { return true; };
  g_GameLoopHooks.stopGame = [] { g_Stopped = true; };
  g_Stopped = false;
  IO_StartStep(); // the first latch
  // Holds down the keys 6 to 9. No key-up is ever sent, so they stay held for the rest of the
  // test.
  for (unsigned long k = '6'; k <= '9'; ++k) IO_OnKeyDown(k, static_cast<int>(k));
  IO_StartStep();
  IO_StartStep();
  EXPECT_FALSE(g_Stopped); // no pad in slot 0

  int w = AttachPipe(0, "Generic X-Box pad", 11, 8);
  auto start = std::chrono::steady_clock::now();
  // The stop comes only after the keys have been held for a while with the pad present. The limit
  // of 3 seconds ends the loop if it never comes.
  while (!g_Stopped && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
    IO_StartStep();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(g_Stopped);
  // The lower bound shows that the stop was not immediate once the pad appeared; the hold lasts at
  // least 1.9 seconds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  close(w);
  IO_End();
  IO_ResetAll();
}

} // namespace
