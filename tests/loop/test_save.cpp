// Saved games: the container round trip through buffers and files, the load
// queue, and damaged saves that must fail without touching the game.
#include "Files/Buffer/Buffer_Variables.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/IO/IO_Main.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Save.h"
#include "Files/Variable/Variable_Main.h"
#include "foundation/save_area_fixture.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class SaveTest : public qftest::SaveAreaTest {
protected:
  void SetUp() override {
    qftest::SaveAreaTest::SetUp();
    MemoryManager_Init();
    IO_ResetAll();
    Run_InitGlobals();
    Run_ClearQueuedLoad();
    RoomChangeCode = ROOM_CHANGE_NONE;
  }
  void TearDown() override {
    Run_ClearQueuedLoad();
    for (int h : m_buffers) DeleteBuffer(h);
    Run_ResetGlobals();
    RoomChangeCode = ROOM_CHANGE_NONE;
    qftest::SaveAreaTest::TearDown();
  }
  int NewBuffer() {
    int h = CreateBuffer(1024, buffer_grow, 1);
    m_buffers.push_back(h);
    return h;
  }
  static void SetState(int score, const char *caption, int pending) {
    RunState.score = score;
    FreeString(RunState.captionScore);
    RunState.captionScore = caption ? DupString(caption) : nullptr;
    RunState.lives = score + 1;
    RunState.health = score / 2.0;
    RunState.showLives = true;
    RunState.cursorSprite = 7;
    Run_StepCounter = score * 10;
    Run_DrawEvents = false;
    RoomChangeCode = pending;
  }
  static std::string Caption() { return RunState.captionScore ? RunState.captionScore : "<null>"; }
  // The bytes of a saved game of the current state.
  std::vector<uint8_t> SavedBytes() {
    int h = NewBuffer();
    EXPECT_TRUE(Run_SaveGameToBuffer(h));
    IBuffer *b = GetBuffer(h);
    return std::vector<uint8_t>(b->Data(), b->Data() + b->Position());
  }
  // A buffer that ends where the bytes end, as one read from a save file
  // does: a cut save is cut at the buffer's end.
  int BufferWith(const std::vector<uint8_t> &bytes) {
    int h = CreateBuffer(bytes.empty() ? 1 : static_cast<int>(bytes.size()), buffer_grow, 1);
    m_buffers.push_back(h);
    GetBuffer(h)->WriteBytes(bytes.data(), 1, static_cast<int>(bytes.size()));
    GetBuffer(h)->Seek(0, 0);
    return h;
  }
  std::vector<int> m_buffers;
};

TEST_F(SaveTest, BufferRoundTripRestoresTheRunState) {
  // A pending game code: these games hold no room a pending index could name.
  SetState(42, "Points: ", ROOM_CHANGE_RESTART);
  int h = NewBuffer();
  ASSERT_TRUE(Run_SaveGameToBuffer(h));
  SetState(5, nullptr, ROOM_CHANGE_NONE);
  Run_DrawEvents = true;
  // The load reads from the buffer's position: back to the start first.
  GetBuffer(h)->Seek(0, 0);
  ASSERT_TRUE(Run_QueueLoadFromBuffer(h));
  EXPECT_EQ(RunState.score, 5); // nothing happens before the next step
  EXPECT_TRUE(Run_ProcessQueuedLoad());
  EXPECT_EQ(RunState.score, 42);
  EXPECT_EQ(Caption(), "Points: ");
  EXPECT_EQ(RunState.lives, 43);
  EXPECT_DOUBLE_EQ(RunState.health, 21.0);
  EXPECT_EQ(RunState.cursorSprite, 7);
  EXPECT_EQ(Run_StepCounter, 420);
  EXPECT_FALSE(Run_DrawEvents);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_RESTART); // a pending change comes back pending
  EXPECT_FALSE(Run_ProcessQueuedLoad());          // one load at a time
}

TEST_F(SaveTest, NullCaptionsComeBackNull) {
  SetState(1, nullptr, ROOM_CHANGE_NONE);
  std::vector<uint8_t> saved = SavedBytes();
  SetState(2, "x", ROOM_CHANGE_NONE);
  ASSERT_TRUE(Run_QueueLoadFromBuffer(BufferWith(saved)));
  ASSERT_TRUE(Run_ProcessQueuedLoad());
  EXPECT_EQ(Caption(), "<null>");
  EXPECT_EQ(RunState.score, 1);
}

TEST_F(SaveTest, FileRoundTripAndTheQueueRules) {
  SetState(9, "Nine", ROOM_CHANGE_NONE);
  Run_SaveGame("slot1.sav");
  EXPECT_FALSE(ReadSave("slot1.sav").empty());
  SetState(1, "One", ROOM_CHANGE_NONE);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Run_LoadGame("slot1.sav"));
  EXPECT_FALSE(Run_LoadGame("slot1.sav"));
  EXPECT_FALSE(Run_LoadGame(nullptr));
  EXPECT_FALSE(Run_LoadGame("missing.sav"));
  EXPECT_FALSE(Run_QueueLoadFromBuffer(NewBuffer()));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("WARNING: Load game being ignored due to load game already queued"), std::string::npos);
  EXPECT_NE(out.find("WARNING: Game load failed, null filename passed"), std::string::npos);
  EXPECT_NE(out.find("WARNING: Game load failed, missing.sav not found"), std::string::npos);
  EXPECT_TRUE(Run_ProcessQueuedLoad());
  EXPECT_EQ(RunState.score, 9);
  EXPECT_EQ(Caption(), "Nine");
  // After the load, the queue takes buffers again; the later of two wins.
  SetState(3, "Three", ROOM_CHANGE_NONE);
  std::vector<uint8_t> three = SavedBytes();
  SetState(4, "Four", ROOM_CHANGE_NONE);
  std::vector<uint8_t> four = SavedBytes();
  EXPECT_TRUE(Run_QueueLoadFromBuffer(BufferWith(three)));
  EXPECT_TRUE(Run_QueueLoadFromBuffer(BufferWith(four)));
  SetState(0, nullptr, ROOM_CHANGE_NONE);
  EXPECT_TRUE(Run_ProcessQueuedLoad());
  EXPECT_EQ(RunState.score, 4);
}

TEST_F(SaveTest, DeletedBufferIsNeverRead) {
  SetState(6, "Six", ROOM_CHANGE_NONE);
  std::vector<uint8_t> saved = SavedBytes();
  int h = BufferWith(saved);
  ASSERT_TRUE(Run_QueueLoadFromBuffer(h));
  DeleteBuffer(h);
  // The slot is taken by another buffer holding a different game.
  SetState(7, "Seven", ROOM_CHANGE_NONE);
  int other = CreateBuffer(16, buffer_grow, 1);
  m_buffers.push_back(other);
  SetState(1, "One", ROOM_CHANGE_NONE);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Run_ProcessQueuedLoad());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(RunState.score, 1);
}

TEST_F(SaveTest, FailedWriteKeepsThePreviousSave) {
  SetState(11, "Eleven", ROOM_CHANGE_NONE);
  Run_SaveGame("slot.sav");
  std::string good = ReadSave("slot.sav");
  ASSERT_FALSE(good.empty());
  SetState(12, "Twelve", ROOM_CHANGE_NONE);
  testing::internal::CaptureStdout();
  {
    // The new file cannot grow to its size: the write fails part-way.
    qftest::FileSizeLimit limit(16);
    Run_SaveGame("slot.sav");
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ReadSave("slot.sav"), good);
  EXPECT_NE(out.find("WARNING: Game save failed"), std::string::npos);
  // Nothing of the failed write is left beside it.
  std::vector<std::string> left;
  for (const auto &e : std::filesystem::directory_iterator(SaveDir())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"slot.sav"});
}

struct DamageCase {
  const char *what;
  std::vector<uint8_t> bytes;
};

TEST_F(SaveTest, DamagedSavesFailAndChangeNothing) {
  SetState(8, "Eight", ROOM_CHANGE_RESTART);
  std::vector<uint8_t> good = SavedBytes();
  auto with = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  // Offsets into the run-globals block: tag 0, game id 4, room 8, change 12 ...
  size_t textStart = 4 * 8; // the score caption follows seven 4-byte values
  size_t roomsAt = good.size();
  {
    // Find the rooms block: N = 0 then the two ids, right before the input tag 851.
    for (size_t i = good.size() - 4; i > 12; --i) {
      uint32_t v;
      std::memcpy(&v, good.data() + i, 4);
      if (v == 851u && i >= 12) {
        roomsAt = i - 12;
        break;
      }
    }
  }
  ASSERT_LT(roomsAt, good.size());
  std::vector<uint8_t> noEnd(good.begin(), good.begin() + static_cast<long>(textStart) + 3);
  const DamageCase cases[] = {
      {"empty", {}},
      {"wrong tag", with(0, 852)},
      {"cut in the globals", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
      {"caption without its end", noEnd},
      {"negative room", with(8, static_cast<uint32_t>(-7))},
      {"unknown room code", with(12, static_cast<uint32_t>(-150))},
      {"negative room count", with(roomsAt, static_cast<uint32_t>(-5))},
      {"room count past the data", with(roomsAt, 3)},
      {"huge room count", with(roomsAt, 0x7FFFFFFF)},
      {"cut in the input block", std::vector<uint8_t>(good.begin(), good.end() - 6)},
  };
  for (const DamageCase &c : cases) {
    SCOPED_TRACE(c.what);
    SetState(1, "One", ROOM_CHANGE_NONE);
    ASSERT_TRUE(Run_QueueLoadFromBuffer(BufferWith(c.bytes)));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Run_ProcessQueuedLoad());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("WARNING: Game load failed"), std::string::npos);
    EXPECT_EQ(RunState.score, 1);
    EXPECT_EQ(Caption(), "One");
    EXPECT_EQ(Run_StepCounter, 10);
    EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
  }
  // The undamaged save still loads.
  ASSERT_TRUE(Run_QueueLoadFromBuffer(BufferWith(good)));
  EXPECT_TRUE(Run_ProcessQueuedLoad());
  EXPECT_EQ(RunState.score, 8);
  RoomChangeCode = ROOM_CHANGE_NONE;
}

// A count of 0x7FFFFFFF anywhere in the blocks is refused by the bytes left
// before any entry is read: the load fails at once, with its one message,
// and the game is as it was.
TEST_F(SaveTest, HugeCountsFailAtOnceWithOneMessage) {
  SetState(8, "Eight", ROOM_CHANGE_NONE);
  std::vector<uint8_t> good = SavedBytes();
  // Where each count stands: the variables follow the run globals, the
  // declared flags follow the variables, the rooms follow the flags.
  int h = NewBuffer();
  Run_SaveGlobals(GetBuffer(h));
  const size_t variablesAt = static_cast<size_t>(GetBuffer(h)->Position());
  int v = NewBuffer();
  Buffer_WriteVariables(GetBuffer(v), Variable_GlobalList());
  const size_t flagsAt = variablesAt + static_cast<size_t>(GetBuffer(v)->Position());
  const size_t roomsAt = flagsAt + 4 + 4 * static_cast<size_t>(Variable_DeclaredFlagCount());
  struct Case {
    const char *what;
    size_t at;
  } cases[] = {{"variable count", variablesAt}, {"declared flag count", flagsAt}, {"room count", roomsAt}};
  const std::string damaged = "WARNING: Game load failed, the saved game is damaged\n";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    ASSERT_LE(c.at + 4, bytes.size());
    const uint32_t huge = 0x7FFFFFFF;
    std::memcpy(bytes.data() + c.at, &huge, 4);
    SetState(1, "One", ROOM_CHANGE_NONE);
    ASSERT_TRUE(Run_QueueLoadFromBuffer(BufferWith(bytes)));
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Run_ProcessQueuedLoad());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), damaged);
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(RunState.score, 1);
    EXPECT_EQ(Caption(), "One");
    EXPECT_EQ(Run_StepCounter, 10);
  }
}

// Variables the game does not know are warned about only when the load
// goes through: a save damaged after them fails with its one message.
TEST_F(SaveTest, WarningsOfAFailedLoadAreNotPrinted) {
  SetState(8, "Eight", ROOM_CHANGE_NONE);
  auto savedWith = [&](int32_t flagCount) {
    int h = NewBuffer();
    IBuffer *b = GetBuffer(h);
    Run_SaveGlobals(b);
    BufferWriteInt32(b, 2);
    for (const char *name : {"no_such_saved_a", "no_such_saved_b"}) {
      BufferWriteString(b, name);
      WriteValueToBuffer(MakeReal(3), b);
    }
    BufferWriteInt32(b, flagCount);
    return std::vector<uint8_t>(b->Data(), b->Data() + b->Position());
  };
  SetState(1, "One", ROOM_CHANGE_NONE);
  ASSERT_TRUE(Run_QueueLoadFromBuffer(BufferWith(savedWith(0x7FFFFFFF))));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Run_ProcessQueuedLoad());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: Game load failed, the saved game is damaged\n");
  EXPECT_EQ(RunState.score, 1);
}

} // namespace
