// Input recording and playback, and the saved-game input block.
#include "Files/IO/IO_Main.h"
#include "Files/Run/Run_CommandLine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What a script can see after one step, reduced to the parts that Feed changes. Comparing by value
// lets a recorded run be checked against its playback step by step.
struct StepSnapshot {
  bool down65, pressed65, released65, mouseDown1;
  int key, mouseX, mouseY;
  std::string text;
  bool operator==(const StepSnapshot &o) const {
    return down65 == o.down65 && pressed65 == o.pressed65 && released65 == o.released65 &&
           mouseDown1 == o.mouseDown1 && key == o.key && mouseX == o.mouseX && mouseY == o.mouseY && text == o.text;
  }
};

// Call it after IO_StartStep, since it reads the latched state. The values must stay in the order
// of the fields: swapping two of the same type would still compile.
StepSnapshot Snapshot() {
  return {IO_KeyDown(65), IO_KeyPressed(65),        IO_KeyReleased(65),       IO_MouseButtonDown(1, 0),
          IO_GetKey(),    IO_State.deviceMouseX[0], IO_State.deviceMouseY[0], IO_GetKeyboardString()};
}

// Input given before each step of the recorded run.
void Feed(int step) {
  // Step 0 has no input. 'a' goes down in step 1, the mouse moves in step 2, button 1 goes down in
  // step 3, and both are released in step 4. A three-step recording therefore ends with 'a' held,
  // the mouse at 100, 50 and no button down.
  switch (step) {
  case 1:
    IO_OnKeyDown(0x61, 'a');
    IO_OnKeyChar(0x61, 'a');
    break;
  case 2: IO_SetEventMousePosition(100, 50); break;
  case 3: IO_OnMouseDown(1); break;
  case 4:
    IO_OnKeyUp(0x61, 'a');
    IO_OnMouseUp(1);
    break;
  default: break;
  }
}

// Recording and playback are chosen through options that must be set before IO_Init, so SetUp only
// resets the state and leaves the start to the tests.
class Recording : public ::testing::Test {
protected:
  void SetUp() override { IO_ResetAll(); }
  void TearDown() override {
    IO_End();
    IO_ResetAll();
  }

  // Runs a whole recording and returns what each step showed. It ends the run itself, so the file
  // is complete and can be read or played back as soon as it returns.
  std::vector<StepSnapshot> Record(const std::string &path, int steps) {
    IO_SetRecordOptions(path.c_str(), true, false);
    IO_Init();
    std::vector<StepSnapshot> seen;
    for (int i = 0; i < steps; ++i) {
      Feed(i);
      IO_StartStep();
      seen.push_back(Snapshot());
    }
    IO_End();
    IO_ResetAll();
    return seen;
  }

  // Leaves the run open, so a caller can still ask IO_PlaybackEnded. A caller that plays several
  // files must end and reset the run itself, and otherwise TearDown does it.
  std::vector<StepSnapshot> Play(const std::string &path, int steps) {
    IO_SetRecordOptions(path.c_str(), false, true);
    IO_Init();
    std::vector<StepSnapshot> seen;
    for (int i = 0; i < steps; ++i) {
      // Live input during playback must not act.
      IO_OnKeyDown(0x62, 'b');
      IO_StartStep();
      seen.push_back(Snapshot());
    }
    return seen;
  }

  qftest::TempDir dir;
};

TEST_F(Recording, RecordThenPlayBackGivesTheSameSteps) {
  std::string path = dir.File("input.rec");
  std::vector<StepSnapshot> recorded = Record(path, 6);
  // One record is written per latch, even for step 0, which has no input.
  EXPECT_EQ(qftest::ReadFile(path).size(), 6u * IO_RECORD_SIZE);
  EXPECT_TRUE(recorded[1].pressed65);
  EXPECT_TRUE(recorded[2].down65);
  EXPECT_FALSE(recorded[2].pressed65);

  std::vector<StepSnapshot> played = Play(path, 6);
  ASSERT_EQ(played.size(), recorded.size());
  for (size_t i = 0; i < played.size(); ++i) EXPECT_TRUE(played[i] == recorded[i]) << "step " << i;
  // Play pressed key 66 before each step, so a down flag here would mean that live input had
  // leaked in.
  EXPECT_FALSE(IO_KeyDown(66));
}

// Every recorded field of the latched state, in file order.
std::string LatchedBytes() {
  // The fields are added one by one and not as a whole struct, so padding and fields that are not
  // recorded stay out. The order matters, because the result is compared byte for byte with a
  // record in the file.
  const InputStepState &s = IO_State;
  std::string out;
  auto add = [&out](const void *p, size_t n) { out.append(static_cast<const char *>(p), n); };
  add(&s.lastChar, sizeof s.lastChar);
  add(s.keyboardString, sizeof s.keyboardString);
  add(&s.lastKey, sizeof s.lastKey);
  add(&s.key, sizeof s.key);
  add(s.keyDown, sizeof s.keyDown);
  add(s.keyReleased, sizeof s.keyReleased);
  add(s.keyPressed, sizeof s.keyPressed);
  add(s.mouseLastButton, sizeof s.mouseLastButton);
  add(s.mouseButton, sizeof s.mouseButton);
  add(s.mouseDown, sizeof s.mouseDown);
  add(s.mouseReleased, sizeof s.mouseReleased);
  add(s.mousePressed, sizeof s.mousePressed);
  add(s.wheelUp, sizeof s.wheelUp);
  add(s.wheelDown, sizeof s.wheelDown);
  add(s.reserved, sizeof s.reserved);
  add(&s.mouseX, sizeof s.mouseX);
  add(&s.mouseY, sizeof s.mouseY);
  return out;
}

TEST_F(Recording, CommandLineOptionsRecordAndPlayBackTheLatchedArrays) {
  std::string path = dir.File("cmd.rec");
  const int kSteps = 8;
  // The path is in quotes so that one containing spaces stays a single argument.
  std::string line = "-record \"" + path + "\" -game g.unx";
  // The options are taken from the command line here and must be in place before IO_Init starts
  // the run.
  CommandLine_Parse(line.c_str());
  IO_Init();
  ASSERT_TRUE(IO_State.recording);
  std::vector<std::string> live;
  for (int i = 0; i < kSteps; ++i) {
    Feed(i);
    if (i == 5) {
      IO_OnKeyDown(0xFFE1, 0); // left Shift, combined into key 16
      IO_OnKeyDown(0xFF51, 0);
      IO_OnKeyChar(0xFF51, 'z');
      IO_OnMouseDown(3);
    }
    // Step 5 left the shift key down, so this release changes the down and released arrays of both
    // 160 and 16.
    if (i == 6) IO_OnKeyUp(0xFFE1, 0);
    IO_StartStep();
    live.push_back(LatchedBytes());
  }
  // The run has to end before the file is read back and its size checked.
  IO_End();
  IO_ResetAll();
  // The file holds, step by step, exactly what each step latched.
  std::string file = qftest::ReadFile(path);
  ASSERT_EQ(file.size(), static_cast<size_t>(kSteps) * IO_RECORD_SIZE);
  for (int i = 0; i < kSteps; ++i)
    EXPECT_TRUE(file.compare(static_cast<size_t>(i) * IO_RECORD_SIZE, IO_RECORD_SIZE, live[static_cast<size_t>(i)]) ==
                0)
        << "record " << i;
  // If new input did not change the latched bytes, the comparisons above would prove little, so
  // the two steps with extra input must differ from the step before.
  EXPECT_NE(live[5], live[4]);
  EXPECT_NE(live[6], live[5]);

  line = "-playback \"" + path + "\" -game g.unx";
  CommandLine_Parse(line.c_str());
  IO_Init();
  ASSERT_TRUE(IO_State.playingBack);
  ASSERT_FALSE(IO_State.recording);
  for (int i = 0; i < kSteps; ++i) {
    IO_OnKeyDown(0x62, 'b'); // live input does not act during playback
    IO_SetEventMousePosition(999, 999);
    IO_StartStep();
    // Playback must restore the full recorded state, including arrays that StepSnapshot leaves
    // out, in spite of the key and mouse input just given.
    EXPECT_TRUE(LatchedBytes() == live[static_cast<size_t>(i)]) << "step " << i;
  }
  IO_End();
  // Without either option the next run neither records nor plays back.
  CommandLine_Parse("-game g.unx");
  EXPECT_FALSE(IO_State.recording);
  EXPECT_FALSE(IO_State.playingBack);
  CommandLine_FreeAll();
}

TEST_F(Recording, RecordFieldOffsets) {
  std::string path = dir.File("offsets.rec");
  IO_SetRecordOptions(path.c_str(), true, false);
  IO_Init();
  IO_StartStep(); // the first latch takes the script-visible state as its start
  IO_OnKeyDown(0xFF51, 0);
  IO_OnKeyChar(0, 'k');
  // Four different bytes show a wrong byte order or a cut value, and -2 shows a lost sign.
  IO_SetEventMousePosition(0x01020304, -2);
  IO_OnMouseDown(3);
  IO_StartStep();
  IO_End();
  std::string bytes = qftest::ReadFile(path);
  ASSERT_EQ(bytes.size(), 2u * IO_RECORD_SIZE);
  // Both helpers read from the second record, because the first one holds the step without input.
  auto u8 = [&](int at) { return static_cast<unsigned char>(bytes[IO_RECORD_SIZE + at]); };
  auto s32 = [&](int at) {
    int32_t v;
    // Copied instead of read through a pointer: the fields are packed, and an offset such as 3026
    // is not a multiple of 4.
    memcpy(&v, bytes.data() + IO_RECORD_SIZE + at, 4);
    return v;
  };
  EXPECT_EQ(u8(0), 'k');    // lastChar
  EXPECT_EQ(u8(2), 'k');    // keyboardString
  EXPECT_EQ(s32(2052), 37); // lastKey
  EXPECT_EQ(s32(2056), 37); // key
  // The down, released and pressed arrays follow each other with 256 bytes each, so pressed starts
  // at 2060 + 2 * 256 = 2572.
  EXPECT_EQ(u8(2060 + 37), 1);
  EXPECT_EQ(u8(2572 + 37), 1);
  // Ten devices with 4 bytes each take 40 bytes, which puts the current buttons at 2828 + 40 =
  // 2868.
  EXPECT_EQ(s32(2828), 3); // mouseLastButton of device 0
  EXPECT_EQ(s32(2868), 3);
  // Button 3 is entry 2 of device 0. Ten devices with three buttons make 30 bytes per array, so
  // pressed starts at 2908 + 2 * 30 = 2968.
  EXPECT_EQ(u8(2908 + 2), 1);
  EXPECT_EQ(u8(2968 + 2), 1);
  // The two wheel arrays take 10 bytes each from 2998 on, and the 8 reserved bytes after them are
  // zero.
  for (int i = 3018; i < 3026; ++i) EXPECT_EQ(u8(i), 0);
  EXPECT_EQ(s32(3026), 0x01020304);
  EXPECT_EQ(s32(3030), -2);
}

TEST_F(Recording, PlaybackWinsOverRecording) {
  std::string recordPath = dir.File("both.rec");
  Record(recordPath, 3);
  IO_SetRecordOptions(recordPath.c_str(), true, true);
  IO_Init();
  EXPECT_FALSE(IO_State.recording);
  IO_StartStep();
  IO_StartStep();
  IO_End();
  // Two steps were run on a file of three records. Its unchanged size shows that it was not
  // written again.
  EXPECT_EQ(qftest::ReadFile(recordPath).size(), 3u * IO_RECORD_SIZE);
}

TEST_F(Recording, EndOfFileKeepsLastHeldStateAndClearsOneStepFlags) {
  std::string path = dir.File("short.rec");
  Record(path, 3); // ends with 'a' held
  std::vector<StepSnapshot> played = Play(path, 6);
  EXPECT_TRUE(played[1].pressed65);
  EXPECT_TRUE(played[2].down65);
  // Steps 3 to 5 have no record. The held key and the mouse position stay, while the pressed flag
  // must not, or a script would see the same press again.
  for (int i = 3; i < 6; ++i) {
    EXPECT_TRUE(played[i].down65) << i;
    EXPECT_FALSE(played[i].pressed65) << i;
    EXPECT_EQ(played[i].mouseX, 100);
  }
  EXPECT_TRUE(IO_PlaybackEnded());
}

TEST_F(Recording, CutOrTinyFilesEndPlaybackCleanly) {
  std::string path = dir.File("cut.rec");
  Record(path, 3);
  std::string bytes = qftest::ReadFile(path);
  struct Case {
    size_t size;
    // A record counts only when it is complete: one byte too few gives none, and the 100 bytes
    // after two whole records are dropped.
    int wholeRecords;
  } cases[] = {{10, 0}, {static_cast<size_t>(IO_RECORD_SIZE) - 1, 0}, {2u * IO_RECORD_SIZE + 100, 2}, {0, 0}};
  for (const Case &c : cases) {
    dir.Write("cut2.rec", bytes.substr(0, c.size));
    std::vector<StepSnapshot> played = Play(dir.File("cut2.rec"), 4);
    // Steps past the whole records keep the last whole record's held state.
    bool heldAtEnd = c.wholeRecords >= 2;
    // 'a' goes down in step 1, which is the second record, so it is held only if two whole records
    // were read.
    EXPECT_EQ(played[3].down65, heldAtEnd) << c.size;
    EXPECT_FALSE(played[3].pressed65) << c.size;
    EXPECT_TRUE(IO_PlaybackEnded()) << c.size;
    // The next case writes the same file again, so the run that has it open must end first.
    IO_End();
    IO_ResetAll();
  }
}

TEST_F(Recording, MissingPlaybackFileGivesNoInput) {
  IO_SetRecordOptions(dir.File("none.rec").c_str(), false, true);
  IO_Init();
  IO_OnKeyDown(0x61, 'a');
  IO_StartStep();
  // Without the file the run does not fall back to live input, and the 'a' just pressed has no
  // effect.
  EXPECT_FALSE(IO_KeyDown(65));
  EXPECT_EQ(IO_State.recordFile, nullptr);
}

// Writer and reader in one, so a saved block can be loaded straight back. Values are kept at 32
// bits, with the written width noted beside them. Reading moves a cursor forward and gives 0 past
// the end.
struct MemoryBlock : IOBlockWriter, IOBlockReader {
  std::vector<int32_t> values;
  std::vector<int> widths;
  size_t at = 0;
  void WriteS32(int32_t v) override {
    values.push_back(v);
    widths.push_back(32);
  }
  void WriteS16(int16_t v) override {
    values.push_back(v);
    widths.push_back(16);
  }
  int32_t ReadS32() override { return at < values.size() ? values[at++] : 0; }
  int16_t ReadS16() override { return at < values.size() ? static_cast<int16_t>(values[at++]) : 0; }
};

TEST_F(Recording, InputBlockRoundTripAndTag) {
  IO_Init();
  // The result is the slot number plus one, so handle 1 is entry 0 of IO_VirtualKeys.
  ASSERT_EQ(IO_AddVirtualKey(10, 20, 30, 40, 37), 1);
  ASSERT_EQ(IO_AddVirtualKey(0, 0, 5, 5, 0), 2);
  IO_VirtualKeys[1].button = 2;
  IO_VirtualKeys[0].flags |= VIRTUAL_KEY_VISIBLE;
  MemoryBlock block;
  IO_SaveVirtualKeys(block);
  // Two header values, the tag and the count, come first. Then all 128 slots are written, used or
  // not, with 12 values each: flags and index in 16 bits and ten more in 32 bits.
  ASSERT_EQ(block.values.size(), 2u + 128u * 12u);
  EXPECT_EQ(block.values[0], 851);
  EXPECT_EQ(block.values[1], 128);
  EXPECT_EQ(block.widths[2], 16);
  EXPECT_EQ(block.values[2], 3);
  EXPECT_EQ(block.values[5], 20); // x, y after flags and index
  // The block stores edges next to the position: right is 10 + 30 = 40 and bottom is 20 + 40 = 60.
  EXPECT_EQ(block.values[6], 40); // right
  EXPECT_EQ(block.values[7], 60); // bottom

  // The table is emptied first, so the values checked below can only come from the block.
  IO_DeleteAllVirtualKeys();
  ASSERT_TRUE(IO_LoadVirtualKeys(block));
  EXPECT_EQ(IO_VirtualKeys[0].flags, 3);
  EXPECT_EQ(IO_VirtualKeys[0].key, 37);
  EXPECT_EQ(IO_VirtualKeys[1].button, 2);
  EXPECT_EQ(IO_VirtualKeys[1].index, 1);

  MemoryBlock bad;
  // A tag other than 851 makes the load fail.
  bad.values = {850, 128};
  EXPECT_FALSE(IO_LoadVirtualKeys(bad));
}

TEST_F(Recording, InputBlockWithTooManyKeysIsReadWithoutOverrun) {
  IO_Init();
  MemoryBlock block;
  block.WriteS32(851);
  // Two keys more than the table holds. The loader must still read their 24 values and drop them,
  // or whatever reads on from the same stream would start in the wrong place.
  block.WriteS32(130);
  for (int i = 0; i < 130; ++i) {
    block.WriteS16(1);
    block.WriteS16(static_cast<int16_t>(i));
    for (int f = 0; f < 10; ++f) block.WriteS32(i);
  }
  block.WriteS32(4242); // what follows the block must still be in step
  ASSERT_TRUE(IO_LoadVirtualKeys(block));
  EXPECT_EQ(IO_VirtualKeys[127].x, 127);
  EXPECT_EQ(block.ReadS32(), 4242);
}

} // namespace
