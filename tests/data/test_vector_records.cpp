// Vector sprite records of the archive: the extended SPRT record carries
// vector data, read with the record's own settings; damaged data fails the
// load with the damaged-archive message.
#include "ArchiveFixture.h"
#include "ArchiveVector.h"
#include "FullGame.h"

#include "Files/Code/Code_Globals.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_Vector.h"

namespace {

using qftest::ArchiveTest;
using namespace qfarchive;

// Builds a record whose payload is one leading word followed by the written vector data. The
// settings given here are the ones the first test expects back after loading.
Sprite VectorRecord(const VectorData &data) {
  Sprite s;
  s.name = "spr_shape";
  s.extendedKind = 1;
  s.precise = false;
  s.bboxMode = 2;
  s.xOrigin = 5;
  s.yOrigin = 6;
  s.extendedPayload = {0, 0, 0, 0}; // the word at 68
  std::vector<uint8_t> bytes = WriteVectorData(data);
  s.extendedPayload.insert(s.extendedPayload.end(), bytes.begin(), bytes.end());
  return s;
}

// One item, shown by two identical frames with a single command each.
VectorData Square() {
  VectorData d;
  d.items = {VectorSquare(1, 200, 255, 0, 0)};
  VectorFrameData f;
  f.right = f.bottom = 200;
  VectorCommandData c;
  f.commands = {c};
  d.frames = {f, f};
  d.right = d.bottom = 200;
  return d;
}

TEST_F(ArchiveTest, VectorRecordLoadsWithTheRecordsSettings) {
  RegisterBuiltins(7, "f");
  Game game = FullGame();
  game.sprites.push_back(VectorRecord(Square()));
  ASSERT_TRUE(Load(game)) << m_output;
  const int index = Sprite_Find("spr_shape");
  ASSERT_GE(index, 0);
  CSprite *s = Sprite_Data(index);
  EXPECT_EQ(s->GetKind(), SPRITE_VECTOR);
  EXPECT_EQ(s->GetFrameCount(), 2);
  EXPECT_EQ(s->GetVectorItemCount(), 1);
  EXPECT_FALSE(s->IsPrecise());   // the record's, not the data's
  EXPECT_EQ(s->GetBBoxMode(), 2); // kept from the record
  EXPECT_EQ(s->GetXOrigin(), 5);
  // The data's right edge of 200 becomes a width of 10, so 20 units make one pixel.
  EXPECT_EQ(s->GetWidth(), 10);
  EXPECT_EQ(s->GetTexture(0), -1);
  // This flag is global and outlasts the test, so it is put back by hand.
  g_ArchiveHasBytecode = false;
}

TEST_F(ArchiveTest, DamagedVectorRecordFailsTheLoad) {
  RegisterBuiltins(7, "f");
  Game game = FullGame();
  VectorData bad = Square();
  // Only this one triangle entry differs from the record that loads above, so the refusal comes
  // down to the value 40.
  bad.items[0].groups[0].paths[0].fillTriangles[2] = 40;
  game.sprites.push_back(VectorRecord(bad));
  EXPECT_FALSE(Load(game));
  // The message has to name the chunk, the kind of data and the damage.
  const std::string error = Runner_LoadError();
  EXPECT_NE(error.find("SPRT"), std::string::npos) << error;
  EXPECT_NE(error.find("vector data"), std::string::npos) << error;
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  g_ArchiveHasBytecode = false;
}

} // namespace
