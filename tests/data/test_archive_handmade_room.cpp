// A room laid out byte by byte from the room chunk's layout, not by the
// archive writer: each field of the room record and of its view and
// background entries holds a value of its own, so a field read from its
// neighbour's offset shows. And the offset lists at their chunk's end: a
// count whose entries just fit is read, one more entry is refused.
#include "ArchiveFixture.h"

#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Runner/Runner_Form.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using qftest::ArchiveTest;

class RoomBytes {
public:
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  void Tag(const char *tag) { bytes.insert(bytes.end(), tag, tag + 4); }
  void Text(const char *text) { bytes.insert(bytes.end(), text, text + std::strlen(text) + 1); }
  uint32_t At() const { return static_cast<uint32_t>(bytes.size()); }
  std::vector<uint8_t> bytes;
};

// The archive, 436 bytes:
//   0 "FORM", 428
//   8 "GEN8", 140: 16..155, 35 words (version 14), room order: room 0
// 156 "ROOM", 272: 164..435
//     164 count 1, offset 172; 172 the room record (88 bytes)
//     260 background list {1, 284}; 268 view list {1, 324}; 276 the empty
//         instance list; 280 the empty tile list
//     284 the background entry (40 bytes); 324 the view entry (56 bytes)
//     400 "Hand" (the header's names), 408 "rm_hand", 416 "Caption"
std::vector<uint8_t> HandRoomArchive() {
  RoomBytes h;
  h.Tag("FORM");
  h.U32(428);
  h.Tag("GEN8");
  h.U32(140);
  EXPECT_EQ(h.At(), 16u);
  h.U32(0x0E01); // built without debugging, version 14
  h.U32(400);    // game name
  h.U32(400);    // configuration name
  h.U32(100000); // last instance id
  h.U32(10000000);
  h.U32(1); // game id
  for (int w = 6; w <= 9; ++w) h.U32(0);
  h.U32(400); // project name
  for (int w = 11; w <= 14; ++w) h.U32(0);
  h.U32(320); // window width
  h.U32(200); // window height
  for (int w = 17; w <= 24; ++w) h.U32(0);
  h.U32(400); // display name
  for (int w = 26; w <= 31; ++w) h.U32(0);
  h.U32(1); // room order: one room, room 0
  h.U32(0);
  h.U32(0); // word 34
  EXPECT_EQ(h.At(), 156u);
  h.Tag("ROOM");
  h.U32(272);
  EXPECT_EQ(h.At(), 164u);
  h.U32(1);
  h.U32(172);
  EXPECT_EQ(h.At(), 172u);
  h.U32(408);                                     // 0x00 name
  h.U32(416);                                     // 0x04 caption
  h.I32(700);                                     // 0x08 width
  h.I32(500);                                     // 0x0C height
  h.I32(45);                                      // 0x10 speed
  h.I32(1);                                       // 0x14 persistent
  h.I32(0x123456);                                // 0x18 colour
  h.I32(0);                                       // 0x1C showcolour
  h.I32(-1);                                      // 0x20 creation code: none
  h.I32(3);                                       // 0x24 views enabled, clear view background, clear display
  h.U32(260);                                     // 0x28 background list
  h.U32(268);                                     // 0x2C view list
  h.U32(276);                                     // 0x30 instance list
  h.U32(280);                                     // 0x34 tile list
  h.I32(0);                                       // 0x38 physics world
  for (int w = 0; w < 4; ++w) h.U32(0xEEEEEEEEu); // 0x3C: not read
  h.F32(0);                                       // 0x4C gravity x
  h.F32(10);                                      // 0x50 gravity y
  h.F32(0.1f);                                    // 0x54 pixels to metres
  EXPECT_EQ(h.At(), 260u);
  h.U32(1); // background list
  h.U32(284);
  h.U32(1); // view list
  h.U32(324);
  EXPECT_EQ(h.At(), 276u);
  h.U32(0); // instance list
  h.U32(0); // tile list
  EXPECT_EQ(h.At(), 284u);
  // The background entry: visible, foreground, index, x, y, htiled, vtiled,
  // hspeed, vspeed, stretch.
  for (int32_t v : {1, 1, -1, 11, 12, 1, 0, 13, 14, 0}) h.I32(v);
  EXPECT_EQ(h.At(), 324u);
  // The view entry: visible, xview, yview, wview, hview, xport, yport, wport,
  // hport, hborder, vborder, hspeed, vspeed, object.
  for (int32_t v : {1, 21, 22, 230, 240, 25, 26, 270, 280, 29, 31, 32, 33, 34}) h.I32(v);
  EXPECT_EQ(h.At(), 380u);
  for (int w = 0; w < 5; ++w) h.U32(0);
  EXPECT_EQ(h.At(), 400u);
  h.Text("Hand"); // 400: the header's names
  h.bytes.resize(408);
  h.Text("rm_hand"); // 408
  h.Text("Caption"); // 416
  h.bytes.resize(436);
  return h.bytes;
}

class HandRoom : public ArchiveTest {
protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    m_saved = Runner_FindChunkReader("ROOM")->handlers;
    ChunkHandlers h = m_saved;
    h.reader = Room_Load;
    Runner_RegisterChunk("ROOM", h);
  }
  void TearDown() override {
    Room_Reset();
    Runner_RegisterChunk("ROOM", m_saved);
    ArchiveTest::TearDown();
  }
  ChunkHandlers m_saved;
};

TEST_F(HandRoom, EveryFieldOfTheRoomAndItsEntriesIsReadFromItsPlace) {
  const std::vector<uint8_t> bytes = HandRoomArchive();
  ASSERT_TRUE(LoadBytes(bytes)) << m_output;
  ASSERT_EQ(Room_Count(), 1);
  CRoom *room = Room_Data(0);
  ASSERT_NE(room, nullptr);
  EXPECT_STREQ(room->GetName(), "rm_hand");
  EXPECT_STREQ(room->GetCaption(), "Caption");
  EXPECT_EQ(room->GetWidth(), 700);
  EXPECT_EQ(room->GetHeight(), 500);
  EXPECT_EQ(room->GetSpeed(), 45);
  EXPECT_EQ(room->GetColour(), 0x123456);
  EXPECT_FALSE(room->ShowColour());
  EXPECT_TRUE(room->GetViewsEnabled());
  EXPECT_TRUE(room->GetClearViewBackground());
  EXPECT_TRUE(room->GetClearDisplay());
  EXPECT_FALSE(room->HasPhysics());

  const ::RoomBackground *b = room->GetBackground(0);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->visible);
  EXPECT_TRUE(b->foreground);
  EXPECT_EQ(b->index, -1);
  EXPECT_TRUE(b->htiled);
  EXPECT_FALSE(b->vtiled);
  EXPECT_EQ(b->x, 11.0f);
  EXPECT_EQ(b->y, 12.0f);
  EXPECT_EQ(b->hspeed, 13.0f);
  EXPECT_EQ(b->vspeed, 14.0f);

  const ::RoomView *v = room->GetView(0);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->visible);
  EXPECT_EQ(v->xview, 21.0f);
  EXPECT_EQ(v->yview, 22.0f);
  EXPECT_EQ(v->wview, 230.0f);
  EXPECT_EQ(v->hview, 240.0f);
  EXPECT_EQ(v->xport, 25);
  EXPECT_EQ(v->yport, 26);
  EXPECT_EQ(v->wport, 270);
  EXPECT_EQ(v->hport, 280);
  EXPECT_EQ(v->angle, 0.0f);
  EXPECT_EQ(v->hborder, 29);
  EXPECT_EQ(v->vborder, 31);
  EXPECT_EQ(v->hspeed, 32);
  EXPECT_EQ(v->vspeed, 33);
  EXPECT_EQ(v->object, 34);
  // The views the list does not hold keep their defaults.
  const ::RoomView *unlisted = room->GetView(1);
  ASSERT_NE(unlisted, nullptr);
  EXPECT_FALSE(unlisted->visible);
  EXPECT_EQ(unlisted->hborder, 32);
  EXPECT_EQ(unlisted->vborder, 32);
}

// The room chunk's own list at its edge: the hand-laid chunk of 272 bytes
// holds 67 entries after its count at most.
TEST_F(HandRoom, TheRoomListIsBoundByItsChunk) {
  std::vector<uint8_t> bytes = HandRoomArchive();
  for (const uint32_t count : {68u, 69u}) {
    SCOPED_TRACE(count);
    bytes[164] = static_cast<uint8_t>(count);
    EXPECT_FALSE(LoadBytes(bytes));
    EXPECT_EQ(std::string(Runner_LoadError()), "Damaged game archive, chunk ROOM: a count of " +
                                                   std::to_string(count) +
                                                   " entries does not fit in the chunk's 272 bytes");
  }
  // The list's offsets are checked one by one up to the chunk's end: 67
  // entries pass the count's check and fail at the first entry that is no
  // room record.
  bytes[164] = 67;
  EXPECT_FALSE(LoadBytes(bytes));
  EXPECT_EQ(std::string(Runner_LoadError()).find("entries does not fit"), std::string::npos) << Runner_LoadError();
}

} // namespace
