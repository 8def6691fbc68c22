// Virtual keys: the options file, touches turned into key state, drawing.
#include "Files/Code/Code_Constant.h"
#include "Files/IO/IO_Main.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Options held in memory. A missing entry gives the caller's default, and a returned string
// belongs to the map, so it is valid only while that entry is unchanged.
class FakeOptions : public IOOptionsSource {
public:
  std::map<std::string, std::string> values; // "section/key"
  int ReadInt(const char *section, const char *key, int def) const override {
    auto it = values.find(std::string(section) + "/" + key);
    return it == values.end() ? def : atoi(it->second.c_str());
  }
  const char *ReadString(const char *section, const char *key, const char *def) const override {
    auto it = values.find(std::string(section) + "/" + key);
    return it == values.end() ? def : it->second.c_str();
  }
};

class VirtualKeys : public ::testing::Test {
protected:
  void SetUp() override {
    IO_ResetAll();
    IO_Init();
    // Key and button names are looked up in the real constant table.
    Code_Constant_Free();
    Code_Constant_RegisterBuiltins();
  }
  void TearDown() override {
    Code_Constant_Free();
    IO_End();
    IO_ResetAll();
  }
  // Writes a touch straight into the table. It serves for one latch, so a test that holds a finger
  // down has to call this again before each step.
  static void Touch(int slot, int x, int y) {
    IO_TouchTable[slot].state = 0x80000000u;
    IO_TouchTable[slot].x = x;
    IO_TouchTable[slot].y = y;
  }
};

TEST_F(VirtualKeys, KeyNames) {
  // A name from the constant table gives its value and a single character its own code, without
  // change of case: "x" is 120. Mouse button names are no key names, and " x" is not trimmed, so
  // both give 0.
  struct Case {
    const char *text;
    int code;
  } cases[] = {{"VK_LEFT", 37}, {"VK_NOPE", 0}, {"x", 120}, {"a", 97}, {"MB_LEFT", 0}, {" x", 0}, {"", 0}};
  for (const Case &c : cases) EXPECT_EQ(IO_ParseKeyName(c.text), c.code) << c.text;
  EXPECT_EQ(IO_ParseMouseButtonName("MB_RIGHT"), 2);
  EXPECT_EQ(IO_ParseMouseButtonName("MB_ANY"), 255);
  EXPECT_EQ(IO_ParseMouseButtonName("VK_LEFT"), 0);
}

TEST_F(VirtualKeys, OptionsFileMakesActiveHiddenKeys) {
  FakeOptions ini;
  ini.values = {{"IO_VIRTUAL_BUTTONS/NUM_BUTTONS", "3"},
                {"IO_VIRTUAL_BUTTONS/TEXTURE", "pad.png"},
                {"IO_BUTTON_0/X", "10"},
                {"IO_BUTTON_0/W", "20"},
                {"IO_BUTTON_0/H", "30"},
                {"IO_BUTTON_0/KEY", "VK_LEFT"},
                {"IO_BUTTON_1/KEY", "x"},
                {"IO_BUTTON_2/BUTTON", "MB_RIGHT"},
                {"IO_BUTTON_2/U", "4"},
                {"IPAD_OPTIONS/CLICK_ON_TAP", "0"}};
  IO_LoadVirtualButtons(ini);
  // The keys are active but not visible, and slot 3 stays empty because NUM_BUTTONS is 3.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(IO_VirtualKeys[i].flags, VIRTUAL_KEY_ACTIVE) << i;
  EXPECT_EQ(IO_VirtualKeys[3].flags, 0);
  EXPECT_EQ(IO_VirtualKeys[0].key, 37);
  // The right edge is 10 + 20. Button 0 has no Y entry, so the bottom edge is 0 + 30.
  EXPECT_EQ(IO_VirtualKeys[0].right, 30);
  EXPECT_EQ(IO_VirtualKeys[0].bottom, 30);
  EXPECT_EQ(IO_VirtualKeys[1].key, 120);
  EXPECT_EQ(IO_VirtualKeys[2].button, 2);
  EXPECT_EQ(IO_VirtualKeys[2].u, 4);
  EXPECT_EQ(IO_GetClickOnTap(), 0);
  EXPECT_STREQ(IO_GetVirtualButtonTexture(), "pad.png");
  // A key takes two triangles, so the buffer needs six vertices for each slot.
  VirtualKeyVertex quads[IO_VIRTUAL_KEY_COUNT * 6];
  EXPECT_EQ(IO_BuildVirtualKeyQuads(640, 480, -1, -1, 0, 0, quads), 0); // nothing is visible yet
  IO_DeleteAllVirtualKeys();                                            // the end of a room
  EXPECT_EQ(IO_VirtualKeys[0].flags, 0);
}

TEST_F(VirtualKeys, TouchPressesThenHoldsThenReleasesTheKey) {
  ASSERT_EQ(IO_AddVirtualKey(0, 0, 50, 50, 37), 1);
  IO_StartStep();
  Touch(0, 10, 10);
  IO_StartStep();
  EXPECT_TRUE(IO_KeyPressed(37));
  // Unlike a key on the keyboard, a touched key is only pressed in its first step, and its down
  // flag follows in the second.
  EXPECT_FALSE(IO_KeyDown(37));
  Touch(0, 12, 12);
  IO_StartStep();
  EXPECT_FALSE(IO_KeyPressed(37));
  EXPECT_TRUE(IO_KeyDown(37));
  // No touch was set for this step, which counts as lifting the finger.
  IO_StartStep();
  EXPECT_TRUE(IO_KeyReleased(37));
  EXPECT_FALSE(IO_KeyDown(37));
  IO_StartStep();
  EXPECT_FALSE(IO_KeyReleased(37));
}

TEST_F(VirtualKeys, TouchDrivesAMouseButtonAndOnlyTheFirst32Keys) {
  // Fills slots 0 to 40 with keys far from both touches, so that only the two replaced below can
  // be hit.
  for (int i = 0; i < 41; ++i) IO_AddVirtualKey(1000, 1000, 1, 1, 0);
  IO_VirtualKeys[3] = VirtualKey{VIRTUAL_KEY_ACTIVE, 3, 0, 0, 10, 10, 10, 10, 0, 0, 0, 2};
  // The second touch lies inside this key, but slot 40 is past the 32 that are checked, so key 66
  // must stay up.
  IO_VirtualKeys[40] = VirtualKey{VIRTUAL_KEY_ACTIVE, 40, 100, 100, 110, 110, 10, 10, 0, 0, 66, 0};
  Touch(5, 5, 5);
  Touch(6, 105, 105);
  IO_StartStep();
  EXPECT_TRUE(IO_MouseButtonPressed(2, 0));
  EXPECT_FALSE(IO_KeyPressed(66));
}

TEST_F(VirtualKeys, VisibleKeysDrawAsTwoTriangles) {
  int handle = IO_AddVirtualKey(32, 48, 64, 96, 37);
  IO_VirtualKeys[handle - 1].flags |= VIRTUAL_KEY_VISIBLE;
  VirtualKeyVertex quads[IO_VIRTUAL_KEY_COUNT * 6];
  // A GUI 320 wide and as high as the 640 x 480 window.
  const int n = IO_BuildVirtualKeyQuads(640, 480, 320, -1, 0, 0, quads);
  ASSERT_EQ(n, 6);
  const std::vector<VirtualKeyVertex> drawn(quads, quads + n);
  // x scales by 640 / 320; y by 480 / 480.
  EXPECT_FLOAT_EQ(drawn[0].x, 64.0f);
  EXPECT_FLOAT_EQ(drawn[0].y, 48.0f);
  // The right edge is (32 + 64) * 2 = 192 and the bottom edge 48 + 96 = 144. Vertex 0 is the top
  // left corner, 2 the bottom right and 4 the bottom left.
  EXPECT_FLOAT_EQ(drawn[2].x, 192.0f);
  EXPECT_FLOAT_EQ(drawn[2].y, 144.0f);
  EXPECT_FLOAT_EQ(drawn[4].x, 64.0f);
  EXPECT_FLOAT_EQ(drawn[4].y, 144.0f);
  EXPECT_EQ(drawn[1].colour, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(drawn[1].z, 0.5f);
  // A letterbox of 16 x 8 pixels moves the quads in and scales them to the rest.
  ASSERT_EQ(IO_BuildVirtualKeyQuads(640, 480, 320, -1, 16, 8, quads), 6);
  // The border is taken off on both sides: 640 - 2 * 16 = 608 and 480 - 2 * 8 = 464. That puts the
  // corner at 16 + 60.8 = 76.8 and 8 + 46.4 = 54.4.
  EXPECT_FLOAT_EQ(quads[0].x, 16.0f + 32.0f * 608.0f / 320.0f);
  EXPECT_FLOAT_EQ(quads[0].y, 8.0f + 48.0f * 464.0f / 480.0f);
  EXPECT_EQ(IO_BuildVirtualKeyQuads(640, 480, 0, -1, 0, 0, quads), 0); // no GUI: nothing
}

TEST_F(VirtualKeys, FreeSlotsAndDeletion) {
  for (int i = 0; i < IO_VIRTUAL_KEY_COUNT; ++i) EXPECT_EQ(IO_AddVirtualKey(0, 0, 1, 1, 65), i + 1);
  // A full table gives 0, which can't be mistaken for a key because handles start at 1.
  EXPECT_EQ(IO_AddVirtualKey(0, 0, 1, 1, 65), 0);
  // Deletion takes the slot number, not the handle. Slot 5 becomes free, so the next key gets
  // handle 6, and the numbers -1 and 128 are ignored.
  IO_DeleteVirtualKey(5);
  IO_DeleteVirtualKey(-1);
  IO_DeleteVirtualKey(128);
  EXPECT_EQ(IO_AddVirtualKey(0, 0, 1, 1, 65), 6);
}

} // namespace
