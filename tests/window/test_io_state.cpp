// Keyboard and mouse state: key translation, the latch and the accessors.
#include "Files/IO/IO_Main.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Events given to the IO_On functions are gathered and shown by the accessors after the next
// IO_StartStep, so these tests feed events, latch, then ask. The setters and clears act on what
// the accessors see at once, and several tests latch again to check that the gathered events
// agree.
class IOState : public ::testing::Test {
protected:
  void SetUp() override {
    IO_ResetAll();
    IO_Init();
    // The first latch takes the script-visible state as its start, so it is used up here before a
    // test feeds any event.
    IO_StartStep(); // the first latch of the run
  }
  void TearDown() override {
    IO_End();
    IO_ResetAll();
  }
};

// One translation: the keysym, the character that came with it (0 for none) and the key code
// expected from the pair.
struct KeysymCase {
  unsigned long keySym;
  int ch;
  int code;
};

TEST(IOKeysym, TableAndCharacters) {
  // The code depends on both inputs. Keysym 0x61 gives 65 with 'a' but 1 with character 1, while
  // 0xFFB5 gives 101 although its character is '5'. The last row checks a negative character: 0xE9
  // as a signed char is 233 - 256 = -23, and it comes back unchanged.
  const KeysymCase cases[] = {
      {0xFF51, 0, 37},
      {0xFF52, 0, 38},
      {0xFF53, 0, 39},
      {0xFF54, 0, 40},
      {0x0020, ' ', 32},
      {0xFFC8, 0, 128},
      {0xFFC9, 0, 129},
      {0xFFBE, 0, 112},
      {0xFFC7, 0, 121},
      {0xFFE1, 0, 160},
      {0xFFE2, 0, 161},
      {0xFFE3, 0, 162},
      {0xFFE4, 0, 163},
      {0xFFE9, 0, 164},
      {0xFFEA, 0, 165},
      {0xFE03, 0, 165},
      {0xFF0D, 13, 13},
      {0xFF1B, 27, 27},
      {0xFFFF, 127, 46},
      {0xFF9F, 0, 110},
      {0xFFAE, '.', 110},
      {0xFFB5, '5', 101},
      {0xFF9D, 0, 101},
      {0x0023, '#', 222},
      {0x0060, '`', 223},
      {0x0012, 0, 93},
      {0xFF67, 0, 93},
      {0x0061, 'a', 65},
      {0x0031, '1', 49},
      {0x0061, 1, 1},
      {0x00E9, static_cast<int>(static_cast<signed char>(0xE9)), -23},
  };
  for (const KeysymCase &c : cases) EXPECT_EQ(IO_KeysymToKeyCode(c.keySym, c.ch), c.code) << std::hex << c.keySym;
}

// The down flag lasts until the release, while pressed and released each last one step.
TEST_F(IOState, PressShowsDownAndPressedThenOnlyDown) {
  IO_OnKeyDown(0xFF51, 0);
  IO_OnKeyChar(0xFF51, 0);
  IO_StartStep();
  EXPECT_TRUE(IO_KeyDown(37));
  EXPECT_TRUE(IO_KeyPressed(37));
  EXPECT_FALSE(IO_KeyReleased(37));
  EXPECT_EQ(IO_GetKey(), 37);
  EXPECT_EQ(IO_GetLastKey(), 37);
  // A latch without new events drops the pressed flag but must keep the down flag.
  IO_StartStep();
  EXPECT_TRUE(IO_KeyDown(37));
  EXPECT_FALSE(IO_KeyPressed(37));
  IO_OnKeyUp(0xFF51, 0);
  IO_StartStep();
  EXPECT_FALSE(IO_KeyDown(37));
  EXPECT_TRUE(IO_KeyReleased(37));
  EXPECT_EQ(IO_GetKey(), 0);
  IO_StartStep();
  EXPECT_FALSE(IO_KeyReleased(37));
}

// The release wins when both events fall between two latches: it takes back the down and pressed
// flags, so a script that looks only for presses does not see such a short tap.
TEST_F(IOState, PressAndReleaseBetweenStepsShowsOnlyReleased) {
  IO_OnKeyDown(0x0061, 'a');
  IO_OnKeyUp(0x0061, 'a');
  IO_StartStep();
  EXPECT_TRUE(IO_KeyReleased(65));
  EXPECT_FALSE(IO_KeyPressed(65));
  EXPECT_FALSE(IO_KeyDown(65));
}

TEST_F(IOState, ShiftFallsBackToTheKeyStillHeld) {
  IO_OnKeyDown(0xFFE1, 0); // Shift_L
  IO_OnKeyDown(0xFFE2, 0); // Shift_R
  IO_StartStep();
  EXPECT_EQ(IO_GetKey(), 161);
  // Key 16 stands for either shift key, so it is down and pressed although the events named 160
  // and 161.
  EXPECT_TRUE(IO_KeyDown(16));
  EXPECT_TRUE(IO_KeyPressed(16));
  IO_OnKeyUp(0xFFE2, 0);
  IO_StartStep();
  // Releasing the current key 161 makes 160 current again, because its down flag is still set. Key
  // 16 must stay down for the same reason.
  EXPECT_EQ(IO_GetKey(), 160);
  EXPECT_TRUE(IO_KeyDown(16));

  // Shift_L up first: releasing Shift_R then leaves no key.
  IO_OnKeyUp(0xFFE1, 0);
  // All four events fall into one step. At the release of 161 the flag of 160 is already gone, so
  // there is nothing to fall back to and the current key becomes 0.
  IO_OnKeyDown(0xFFE1, 0);
  IO_OnKeyDown(0xFFE2, 0);
  IO_OnKeyUp(0xFFE1, 0);
  IO_OnKeyUp(0xFFE2, 0);
  IO_StartStep();
  EXPECT_EQ(IO_GetKey(), 0);
  EXPECT_FALSE(IO_KeyDown(16));
  EXPECT_TRUE(IO_KeyReleased(16));
}

TEST_F(IOState, ModifiersAreCombinedThroughTheKeyMap) {
  // Left and right Control (162 and 163) both drive 17, left and right Alt (164 and 165) both
  // drive 18.
  struct Case {
    unsigned long keySym;
    int combined;
  } cases[] = {{0xFFE3, 17}, {0xFFE4, 17}, {0xFFE9, 18}, {0xFFEA, 18}};
  for (const Case &c : cases) {
    IO_OnKeyDown(c.keySym, 0);
    IO_StartStep();
    EXPECT_TRUE(IO_KeyDown(c.combined)) << c.keySym;
    // The key goes up before the next case, so that the combined key can only be down through the
    // side under test.
    IO_OnKeyUp(c.keySym, 0);
    IO_StartStep();
    EXPECT_FALSE(IO_KeyDown(c.combined)) << c.keySym;
  }
  // Every index of the combination goes through the key map: with 16 mapped
  // to 201 the shift keys drive 201 instead of 16.
  IO_SetKeyMap(16, 201);
  IO_OnKeyDown(0xFFE1, 0);
  IO_StartStep();
  EXPECT_TRUE(IO_KeyDown(201));
  EXPECT_FALSE(IO_KeyDown(16));
  // Left shift stored elsewhere is followed to where it is stored.
  IO_OnKeyUp(0xFFE1, 0);
  // The reset drops the entry from 16 to 201, which leaves the entry for 160 as the only one in
  // force below.
  IO_ResetKeyMap();
  IO_SetKeyMap(160, 200);
  IO_StartStep();
  IO_OnKeyDown(0xFFE1, 0);
  IO_StartStep();
  EXPECT_TRUE(IO_KeyDown(200));
  EXPECT_FALSE(IO_KeyDown(160));
}

TEST_F(IOState, ControlLetterIsStoredUnderItsControlCode) {
  // Character 1 is what Control with A types. It decides the code here, so the key is found under
  // 1 and not under the letter's 65.
  IO_OnKeyDown(0x0061, 1);
  IO_StartStep();
  EXPECT_TRUE(IO_KeyDown(1));
  EXPECT_FALSE(IO_KeyDown(65));
}

TEST_F(IOState, KeyMapRedirectsAKey) {
  // The setter returns the code now mapped to, and codes outside the table, such as 300 and -5,
  // map to themselves.
  EXPECT_EQ(IO_SetKeyMap(65, 66), 66);
  EXPECT_EQ(IO_GetKeyMap(65), 66);
  EXPECT_EQ(IO_GetKeyMap(300), 300);
  EXPECT_EQ(IO_GetKeyMap(-5), -5);
  // The map is applied to the incoming event: the press is stored under 66 and leaves no trace
  // under 65.
  IO_OnKeyDown(0x0061, 'a');
  IO_StartStep();
  EXPECT_TRUE(IO_KeyDown(66));
  EXPECT_FALSE(IO_KeyDown(65));
  IO_ResetKeyMap();
  EXPECT_EQ(IO_GetKeyMap(65), 65);
}

TEST_F(IOState, KeyboardStringTypingAndLimits) {
  const char typed[] = "ab";
  for (const char *p = typed; *p; ++p) IO_OnKeyChar(0, *p);
  // Backspace removes the 'b', but 127 is added to the text like a printable character, which
  // gives "a\x7f".
  IO_OnKeyChar(0xFF08, 8); // backspace
  IO_OnKeyChar(0xFFFF, 127);
  IO_OnKeyChar(0xFF09, 9); // other control characters are ignored
  IO_StartStep();
  EXPECT_STREQ(IO_GetKeyboardString(), "a\x7f");
  // Character 9 did not enter the text, yet it still counts as the last character.
  EXPECT_EQ(IO_GetLastChar(), 9);

  IO_ClearKeyboardString();
  for (int i = 0; i < 1023; ++i) IO_OnKeyChar(0, 'a' + i % 26);
  // The length is read without a latch in between: it grows with the typed characters, not with
  // the steps.
  EXPECT_EQ(IO_State.stringLength, 1023);
  IO_OnKeyChar(0, 'Z');
  IO_StartStep();
  // The text restarts with the previous last character and the new one.
  char expected[3] = {static_cast<char>('a' + 1022 % 26), 'Z', 0};
  // 1022 % 26 is 8, so the last character before the restart was 'i' and the text is now "iZ".
  EXPECT_STREQ(IO_GetKeyboardString(), expected);
  EXPECT_EQ(IO_State.stringLength, 2);
}

TEST_F(IOState, KeyboardStringSetterAndUtf8) {
  IO_SetKeyboardString("h\xC3\xA9llo \xE2\x82\xAC");
  // The length counts characters, not bytes: the text has 10 bytes in UTF-8 but 7 characters.
  EXPECT_EQ(IO_State.stringLength, 7);
  EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9llo \xE2\x82\xAC");
  IO_StartStep(); // the event copy holds the same text
  EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9llo \xE2\x82\xAC");
  // Typing goes on from the text that was set, which works only because the setter also reached
  // the event copy.
  IO_OnKeyChar(0, '!');
  IO_StartStep();
  EXPECT_STREQ(IO_GetKeyboardString(), "h\xC3\xA9llo \xE2\x82\xAC!");
  IO_SetKeyboardString(nullptr);
  EXPECT_STREQ(IO_GetKeyboardString(), "");
  std::string longText(2000, 'x');
  IO_SetKeyboardString(longText.c_str());
  // The setter cuts at 1024 characters, one more than typing reaches before it restarts.
  EXPECT_EQ(IO_State.stringLength, 1024);
  EXPECT_EQ(strlen(IO_GetKeyboardString()), 1024u);
}

TEST_F(IOState, SetKeyLastsOneStepAndSetLastKeyClearsTheCurrentKey) {
  IO_SetKey(65);
  EXPECT_EQ(IO_GetKey(), 65);
  IO_StartStep();
  EXPECT_EQ(IO_GetKey(), 0);
  // A code outside the key range is ignored, so the key stays 0.
  IO_SetKey(300);
  EXPECT_EQ(IO_GetKey(), 0);

  IO_OnKeyDown(0x0061, 'a');
  IO_StartStep();
  EXPECT_EQ(IO_GetKey(), 65);
  // Setting the last key also clears the current key, but not the down flag: 65 is still held and
  // still does not become current again in the next step.
  IO_SetLastKey(40);
  IO_StartStep();
  EXPECT_EQ(IO_GetKey(), 0);
  EXPECT_EQ(IO_GetLastKey(), 40);
  EXPECT_TRUE(IO_KeyDown(65));
  IO_StartStep();
  EXPECT_EQ(IO_GetKey(), 0);
}

TEST_F(IOState, MouseButtonsAndPosition) {
  IO_SetEventMousePosition(12, 34);
  IO_OnMouseDown(2);
  IO_StartStep();
  EXPECT_TRUE(IO_MouseButtonDown(2, 0));
  EXPECT_TRUE(IO_MouseButtonPressed(2, 0));
  EXPECT_EQ(IO_GetMouseButton(0), 2);
  EXPECT_EQ(IO_GetMouseLastButton(0), 2);
  // The position is latched with the buttons, both into mouseX and into the entry of device 0.
  EXPECT_EQ(IO_State.mouseX, 12);
  EXPECT_EQ(IO_State.deviceMouseY[0], 34);
  IO_OnMouseUp(2);
  IO_StartStep();
  EXPECT_FALSE(IO_MouseButtonDown(2, 0));
  EXPECT_TRUE(IO_MouseButtonReleased(2, 0));
  EXPECT_EQ(IO_GetMouseButton(0), 0);
  // The release sets the current button to 0 while the last button keeps its value.
  EXPECT_EQ(IO_GetMouseLastButton(0), 2);
  EXPECT_FALSE(IO_MouseWheelUp(0));
  EXPECT_FALSE(IO_MouseWheelDown(0));
}

TEST_F(IOState, AccessorsOutsideTheirRange) {
  EXPECT_FALSE(IO_KeyDown(-1));
  EXPECT_FALSE(IO_KeyPressed(256));
  // Buttons count from 1 to 3 and devices from 0 to 9. Questions outside these ranges are answered
  // with false or 0.
  EXPECT_FALSE(IO_MouseButtonDown(0, 0));
  EXPECT_FALSE(IO_MouseButtonDown(4, 0));
  EXPECT_FALSE(IO_MouseButtonDown(1, 10));
  EXPECT_EQ(IO_GetMouseButton(10), 0);
  EXPECT_FALSE(IO_MouseWheelUp(-1));
  IO_SetMouseButton(2, 3);
  EXPECT_EQ(IO_GetMouseButton(3), 2);
  // Button 4 is rejected, and the value 2 set before stays.
  IO_SetMouseButton(4, 3);
  EXPECT_EQ(IO_GetMouseButton(3), 2);
  IO_SetMouseLastButton(1, 12); // ignored
  // These clears have no result to check: they must simply leave memory outside the arrays alone.
  IO_ClearKey(999);
  IO_ClearMouseButton(1, 11);
  IO_ClearMouse(10);
}

TEST_F(IOState, ClearsReachBothCopies) {
  IO_OnKeyDown(0x0061, 'a');
  IO_OnMouseDown(1);
  IO_OnKeyChar(0, 'q');
  IO_StartStep();
  // Had only the visible copy been cleared, the held key and button would come back with the next
  // latch.
  IO_ClearKey(65);
  IO_ClearMouseButton(1, 0);
  EXPECT_FALSE(IO_KeyDown(65));
  EXPECT_FALSE(IO_MouseButtonDown(1, 0));
  IO_StartStep(); // the event copy was cleared too
  EXPECT_FALSE(IO_KeyDown(65));
  EXPECT_FALSE(IO_MouseButtonDown(1, 0));

  IO_OnKeyDown(0x0062, 'b');
  IO_OnMouseDown(3);
  IO_StartStep();
  // The full clear also empties the text, the last character and the last button, and it too must
  // hold after a latch.
  IO_Clear();
  EXPECT_EQ(IO_GetKey(), 0);
  EXPECT_EQ(IO_GetLastChar(), 0);
  EXPECT_STREQ(IO_GetKeyboardString(), "");
  IO_StartStep();
  EXPECT_FALSE(IO_KeyDown(66));
  EXPECT_FALSE(IO_MouseButtonDown(3, 0));
  EXPECT_EQ(IO_GetMouseLastButton(0), 0);
}

// A value written to the visible copy alone would be replaced by the older character at the next
// latch.
TEST_F(IOState, SetLastCharReachesBothCopies) {
  IO_SetLastChar('x');
  EXPECT_EQ(IO_GetLastChar(), 'x');
  IO_StartStep();
  EXPECT_EQ(IO_GetLastChar(), 'x');
}

TEST(IOCheck, KeyAndButtonRules) {
  uint8_t keys[IO_KEY_COUNT] = {};
  // Key 0 asks whether no key is down and key 1 whether at least one is, so setting one entry
  // flips both answers.
  EXPECT_TRUE(IO_CheckKey(keys, 0));
  EXPECT_FALSE(IO_CheckKey(keys, 1));
  keys[40] = 1;
  struct Case {
    int key;
    bool expected;
  } cases[] = {{0, false}, {1, true}, {40, true}, {41, false}, {300, false}, {-1, false}};
  for (const Case &c : cases) EXPECT_EQ(IO_CheckKey(keys, c.key), c.expected) << c.key;

  uint8_t buttons[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS] = {};
  // For buttons, 0 asks for none down and -1 for at least one. Other buttons are stored one lower,
  // so button 2 is entry 1.
  EXPECT_TRUE(IO_CheckMouseButton(buttons, 0, 0));
  EXPECT_FALSE(IO_CheckMouseButton(buttons, -1, 0));
  buttons[0][1] = 1; // right button
  struct ButtonCase {
    int button, device;
    bool expected;
  } bcases[] = {{-1, 0, true}, {0, 0, false},  {2, 0, true},  {1, 0, false},
                {4, 0, false}, {-2, 0, false}, {2, 1, false}, {2, 10, false}};
  for (const ButtonCase &c : bcases)
    EXPECT_EQ(IO_CheckMouseButton(buttons, c.button, c.device), c.expected) << c.button << "/" << c.device;
}

} // namespace
