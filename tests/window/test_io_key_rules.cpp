// Key and character rules of the input state: a repeated key-down is no new
// press, releasing the current key falls back to one still held, and every
// printable byte from the space up is typed into keyboard_string.
#include "Files/IO/IO_Main.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class IOKeyRules : public ::testing::Test {
protected:
  void SetUp() override {
    IO_ResetAll();
    IO_Init();
    IO_StartStep();
  }
  void TearDown() override {
    IO_End();
    IO_ResetAll();
  }
};

TEST_F(IOKeyRules, RepeatedKeyDownIsNoNewPress) {
  IO_OnKeyDown(0xFF51, 0); // Left: key 37
  IO_StartStep();
  EXPECT_TRUE(IO_KeyPressed(37));
  EXPECT_TRUE(IO_KeyDown(37));
  // The key repeats while held: down again, never pressed again.
  for (int repeat = 0; repeat < 3; ++repeat) {
    IO_OnKeyDown(0xFF51, 0);
    IO_StartStep();
    EXPECT_FALSE(IO_KeyPressed(37)) << "repeat " << repeat;
    EXPECT_TRUE(IO_KeyDown(37));
  }
  IO_OnKeyUp(0xFF51, 0);
  IO_StartStep();
  EXPECT_TRUE(IO_KeyReleased(37));
  IO_OnKeyDown(0xFF51, 0);
  IO_StartStep();
  EXPECT_TRUE(IO_KeyPressed(37)); // a new press after the release
}

TEST_F(IOKeyRules, ReleasingTheCurrentKeyFallsBackToTheOneStillHeld) {
  struct Case {
    bool firstStillHeld;
    int after;
  } cases[] = {{true, 37}, {false, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.firstStillHeld ? "Left still held" : "Left released first");
    IO_ResetAll();
    IO_StartStep();
    IO_OnKeyDown(0xFF51, 0); // Left: 37
    IO_OnKeyDown(0xFF52, 0); // Up: 38, now current
    if (!c.firstStillHeld) IO_OnKeyUp(0xFF51, 0);
    IO_StartStep();
    EXPECT_EQ(IO_GetKey(), 38);
    IO_OnKeyUp(0xFF52, 0);
    IO_StartStep();
    EXPECT_EQ(IO_GetKey(), c.after);
  }
}

TEST_F(IOKeyRules, EveryByteFromTheSpaceUpIsTyped) {
  for (int ch : {int('a'), int(' '), int('b'), 9, 31, 32, 126, 127}) IO_OnKeyChar(0, ch);
  IO_StartStep();
  EXPECT_EQ(std::string(IO_GetKeyboardString()), std::string("a b ~\x7F"));
  IO_OnKeyChar(0, 8); // backspace takes the last character off
  IO_StartStep();
  EXPECT_EQ(std::string(IO_GetKeyboardString()), std::string("a b ~"));
}

} // namespace
