// The room table read from writer-made archives, its checks on bad records,
// the room order, rooms made at run time and running copies.
#include "rooms_fixture.h"

#include "ArchiveWriter.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Main.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"
#include "support/ResourceChunks.h"

#include <cstring>

namespace {

using roomtest::RoomsTest;

// Runs the archive loader on games described in memory. TwoRooms gives the description, Write
// turns it into archive bytes and LoadBytes loads them as the running game. A test can damage
// either the description before the writing or the bytes after it.
class RoomTable : public RoomsTest {
protected:
  void SetUp() override {
    RoomsTest::SetUp();
    g_RunnerHooks = {};
    // An exit request does nothing here, so the test goes on after an error and can look at the
    // result. The other stubs answer with fixed values: texture 1 for any image and id 100000 for
    // any variable name.
    g_RunnerHooks.exitProcess = [](int) {};
    g_RunnerHooks.createTexture = [](const uint8_t *, uint32_t, int) { return 1; };
    g_RunnerHooks.variableIdFromName = [](const char *) { return 100000; };
    qftest::InstallResourceChunks();
    Room_Install();
  }
  // What was loaded from the archive is freed before the archive itself, and the base fixture, set
  // up first, goes last.
  void TearDown() override {
    Room_FreeAll();
    Code_FreeTables();
    Code_FreeTable();
    Runner_FreeArchive();
    Runner_ClearLoadError();
    g_RunnerHooks = {};
    // A change a test asked for and no frame acted on, and the silence after
    // a fatal error, would reach the next test's game.
    RoomChangeCode = ROOM_CHANGE_NONE;
    StoppingByError = false;
    RoomsTest::TearDown();
  }

  // A failed write is reported with the writer's message but does not stop the test. Besides the
  // bytes, the result tells where the records lie, which the offset tests use to patch them.
  qfarchive::Written Write(const qfarchive::Game &game) {
    std::string error;
    qfarchive::Written w = qfarchive::WriteArchive(game, &error);
    EXPECT_FALSE(w.bytes.empty()) << error;
    return w;
  }

  // The bytes are copied into a block from the memory manager and handed to the runner. Nothing
  // here frees that block; Runner_FreeArchive has to follow before another load. The result is
  // kept in a variable so that the capture of the output ends on success and on failure alike.
  bool LoadBytes(const std::vector<uint8_t> &bytes) {
    auto *image = static_cast<uint8_t *>(MemoryManager_Alloc(bytes.size(), "tests/loop", __LINE__, 0));
    std::memcpy(image, bytes.data(), bytes.size());
    Runner_SetArchiveImage(image, static_cast<uint32_t>(bytes.size()));
    ::testing::internal::CaptureStdout();
    ScanGameHeader(g_ArchiveImage, g_ArchiveSize);
    bool ok = LoadGameData();
    ::testing::internal::GetCapturedStdout();
    return ok;
  }

  static qfarchive::Game TwoRooms() {
    qfarchive::Game game;
    game.objects.resize(1);
    game.objects[0].name = "obj_a";
    qfarchive::Room r0;
    r0.name = "rm_first";
    r0.caption = "First";
    r0.width = 1000;
    // Flag 1 is read back as views enabled, and word 0 of the view below as its visible field.
    r0.flags = 1;
    r0.gravityX = 9.8f;
    qfarchive::RoomView view;
    view.words[0] = 1;
    r0.views.push_back(view);
    qfarchive::RoomInstance a, b, skipped;
    a.x = 10;
    a.id = 100005;
    // The top byte is the alpha and the lower three are the blend: 0x80 and 0xFF0000.
    a.colour = 0x80FF0000u;
    b.x = 20;
    b.id = 100006;
    skipped.object = -1;
    skipped.id = 100007;
    // The record without an object stands in the middle, so a reader that stopped at it instead of
    // passing over it would lose b.
    r0.instances = {a, skipped, b};
    qfarchive::RoomTile t;
    t.colour = 0x80FF0000u;
    t.depth = 50;
    r0.tiles = {t};
    qfarchive::Room r1;
    r1.name = "rm_second";
    game.rooms = {r0, r1};
    game.header.roomOrder = {0, 1};
    return game;
  }
};

TEST_F(RoomTable, RoomsReadWithTheirRecords) {
  ASSERT_TRUE(LoadBytes(Write(TwoRooms()).bytes)) << Runner_LoadError();
  ASSERT_EQ(Room_Count(), 2);
  CRoom *r = Room_Data(0);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(Room_GetName(0), "rm_first");
  EXPECT_STREQ(r->GetCaption(), "First");
  EXPECT_EQ(Room_Data(1)->GetCaption(), nullptr);
  EXPECT_EQ(r->GetWidth(), 1000);
  EXPECT_TRUE(r->GetViewsEnabled());
  EXPECT_TRUE(r->GetView(0)->visible);
  // All three records are kept, even the one with object -1; it is left out only when instances
  // are made.
  EXPECT_EQ(r->GetInstanceRecords().size(), 3u);
  EXPECT_EQ(r->GetTileCount(), 0); // a data room keeps records only
  EXPECT_EQ(Room_Find("rm_second"), 1);
  EXPECT_EQ(Room_Find("nothing"), -1);
  EXPECT_STREQ(Room_GetName(-1), "<undefined>");
  EXPECT_EQ(Room_First(), 0);
  EXPECT_EQ(Room_Last(), 1);
  EXPECT_EQ(Room_Next(0), 1);
  // Both ends of the room order answer -1 instead of wrapping round.
  EXPECT_EQ(Room_Previous(Room_First()), -1);
  EXPECT_EQ(Room_Next(Room_Last()), -1);
  EXPECT_EQ(Room_GetLastInstanceId(), 100000);
}

TEST_F(RoomTable, EnteringARoomMakesItsInstancesAndTiles) {
  ASSERT_TRUE(LoadBytes(Write(TwoRooms()).bytes)) << Runner_LoadError();
  CRoom running;
  // With true, the data room's records become live instances and tiles of the running room.
  running.CopyFrom(Room_Data(0), true);
  ASSERT_EQ(running.GetInstanceCount(), 2); // the record with object -1 is skipped
  EXPECT_EQ(running.GetNewInstanceCount(), 2);
  EXPECT_EQ(running.GetNewInstanceId(0), 100005);
  CInstance *a = Instance_Find(100005);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetX(), 10.0f);
  EXPECT_EQ(a->GetImageBlend(), 0xFF0000u);
  // 0x80 is 128 of 255, about 0.502.
  EXPECT_NEAR(a->GetImageAlpha(), 128.0f / 255.0f, 1e-6);
  EXPECT_EQ(Instance_Find(100007), nullptr);
  EXPECT_EQ(Room_GetLastInstanceId(), 100000); // record ids are used as they are
  ASSERT_EQ(running.GetTileCount(), 1);
  EXPECT_EQ(running.GetTile(0)->blend, 0xFF0000);
  EXPECT_NEAR(running.GetTile(0)->alpha, 128.0f / 255.0f, 1e-6);
  // Clearing the list takes its instances out of the map as well, so none is left there after the
  // running room is gone.
  running.ClearActiveInstances();
  EXPECT_EQ(Instance_Find(100005), nullptr);
}

TEST_F(RoomTable, BadRecordsFailTheLoad) {
  struct Case {
    const char *what;
    void (*damage)(qfarchive::Game &);
  } cases[] = {
      {"nine backgrounds", [](qfarchive::Game &g) { g.rooms[0].backgrounds.resize(9); }},
      {"nine views", [](qfarchive::Game &g) { g.rooms[0].views.resize(9); }},
      {"caption past the end", [](qfarchive::Game &g) { g.rooms[1].views.resize(12); }},
  };
  for (const Case &c : cases) {
    qfarchive::Game game = TwoRooms();
    c.damage(game);
    EXPECT_FALSE(LoadBytes(Write(game).bytes)) << c.what;
    EXPECT_STRNE(Runner_LoadError(), "") << c.what;
    // The error text is cleared with the rest, or the next case could pass its message check on an
    // old one.
    Runner_FreeArchive();
    Runner_ClearLoadError();
    Room_FreeAll();
  }
}

TEST_F(RoomTable, OffsetsPastTheArchiveFailTheLoad) {
  qfarchive::Written w = Write(TwoRooms());
  uint32_t record = w.records["ROOM"][0];
  // Offsets within the room's record and the values put there. 0xFFFFFF00 is so high that adding
  // 0x100 wraps to 0 in 32 bits, so a bounds check on the plain sum could let it through.
  struct Case {
    uint32_t at, value;
  } cases[] = {{0x30, 0x7FFFFFF0u}, {0x28, 0xFFFFFF00u}, {0x00, 0x7FFFFFF0u}};
  for (const Case &c : cases) {
    std::vector<uint8_t> bytes = w.bytes;
    qfarchive::PatchU32(bytes, record + c.at, c.value);
    EXPECT_FALSE(LoadBytes(bytes)) << c.at;
    Runner_FreeArchive();
    Runner_ClearLoadError();
    Room_FreeAll();
  }
  // A huge instance count in the list.
  std::vector<uint8_t> bytes = w.bytes;
  // The word at 0x30 is the archive offset of the instance list, which starts with its count.
  // 0x40000000 entries of four bytes make 2^32, which is 0 in 32-bit arithmetic, so a check on
  // that product would see an empty list.
  uint32_t list = qfarchive::ReadU32(bytes, record + 0x30);
  qfarchive::PatchU32(bytes, list, 0x40000000u);
  EXPECT_FALSE(LoadBytes(bytes));
}

TEST_F(RoomTable, RoomsMadeAtRunTime) {
  ASSERT_TRUE(LoadBytes(Write(TwoRooms()).bytes)) << Runner_LoadError();
  // New rooms are appended after the two loaded ones, and their default names carry their index.
  int a = Room_Add(), b = Room_Add();
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 3);
  EXPECT_STREQ(Room_GetName(3), "__newroom3");
  CRoom *r = Room_Data(a);
  EXPECT_EQ(r->GetWidth(), 640);
  EXPECT_EQ(r->GetSpeed(), 30);
  EXPECT_EQ(r->GetColour(), 0xC0C0C0);
  // A record keeps whole positions: 5.7 is cut to 5, as the instance made from it shows below. The
  // ids come from a running counter.
  int id1 = r->AddInstanceRecord(5.7f, 6, 0);
  int id2 = r->AddInstanceRecord(1, 1, 0);
  EXPECT_EQ(id2, id1 + 1);
  r->AddTileRecord(0, 0, 0, 16, 16, 0, 0, 10, 1, 1, 0xFFFFFFFFu);
  int d = Room_Duplicate(a);
  EXPECT_EQ(d, 4);
  EXPECT_EQ(Room_Duplicate(99), -1);
  // A duplicate takes the records only; no instance is live until a running room is made from it.
  EXPECT_EQ(Room_Data(d)->GetInstanceRecords().size(), 2u);
  EXPECT_EQ(Room_Data(d)->GetInstanceCount(), 0);
  CRoom running;
  running.CopyFrom(Room_Data(a), true);
  EXPECT_EQ(running.GetInstanceCount(), 2);
  EXPECT_EQ(running.GetTileCount(), 1);
  EXPECT_EQ(Instance_Find(id1)->GetX(), 5.0f);
  EXPECT_FALSE(Room_Assign(0, 77));
  running.ClearActiveInstances();
}

TEST_F(RoomTable, CopyOfARunningRoomKeepsIdsAndTheMapKeepsOneInstancePerId) {
  int o = NewObject();
  CInstance *a = Make(o, 1, 2);
  CInstance *gone = Make(o, 3, 4);
  // One instance in each list, so the copy is checked for active and inactive ones.
  gone->SetDeactivated(true);
  room->UpdateActivation();
  room->GetView(2)->surface_id = 5;
  room->SetViewsEnabled(true);
  CRoom copy;
  ::testing::internal::CaptureStdout();
  copy.CopyFrom(room, false);
  std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(copy.GetViewsEnabled());
  // The surface belongs to the original's view and is not copied, whereas a save does carry the
  // id.
  EXPECT_EQ(copy.GetView(2)->surface_id, -1);
  ASSERT_EQ(copy.GetInstanceCount(), 1);
  ASSERT_EQ(copy.GetInactiveList()->GetCount(), 1);
  CInstance *copied = copy.GetActiveList()->GetFirst();
  EXPECT_EQ(copied->GetId(), a->GetId());
  EXPECT_EQ(copied->GetX(), 1.0f);
  // The ids are taken: the map keeps naming the instances filed first.
  EXPECT_EQ(Instance_Find(a->GetId()), a);
  EXPECT_EQ(Instance_Find(gone->GetId()), gone);
  EXPECT_NE(console.find("already in use"), std::string::npos);
  // The copies share their ids with the originals, so removal from the map must go by instance and
  // not by id alone, or this would drop a.
  copy.ClearActiveInstances();
  copy.ClearInactiveInstances();
  EXPECT_EQ(Instance_Find(a->GetId()), a);
}

TEST_F(RoomTable, RoomCommandsRequestChanges) {
  ASSERT_TRUE(LoadBytes(Write(TwoRooms()).bytes)) << Runner_LoadError();
  Room_SetCurrent(room);
  // A command only requests a change and leaves this index alone, so the calls below still start
  // from room 0.
  Run_SetCurrentRoomIndex(0);
  Command_RoomGotoNext(0);
  EXPECT_EQ(RoomChangeCode, 1);
  // Nothing comes before the first room, so the request becomes a quit.
  Command_RoomGotoPrevious(0);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_QUIT);
  // The argument does not choose the room: the current index, 0, is requested again.
  Command_RoomRestart(3);
  EXPECT_EQ(RoomChangeCode, 0);
  Command_RoomGoto(-1, 0);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_QUIT);
  Room_SetCurrent(room);
  Run_SetCurrentRoomIndex(1);
  Command_RoomGotoNext(0);
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_QUIT);
  Command_GameEnd();
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_END);
  Command_GameRestart();
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_RESTART);
  Room_SetCurrent(room);
  // The index is global and is put back for later tests.
  Run_SetCurrentRoomIndex(0);
}

} // namespace
