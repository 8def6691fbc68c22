// Reading vector sprite data: header forms, path versions, gradients,
// masks, bitmaps, ".zns" files, and damaged blocks refused cleanly.
#include "VectorFixtures.h"

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include <zlib.h>

#include "Platform/Console.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Sprite/Sprite_Main.h"
#include "foundation/save_area_fixture.h"
#include "support/ImageFiles.h"

namespace {

using namespace vectortest;

// Copies four bytes with memcpy, so the offset needs no alignment. There is no bounds check: the
// caller must keep at + 4 within the block. The result is in the byte order of the machine.
uint32_t WordAt(const std::vector<uint8_t> &b, size_t at) {
  uint32_t w;
  std::memcpy(&w, &b[at], 4);
  return w;
}

// Item 0 is a square with a side of 200 twentieths of a pixel, which is 10 pixels, and one command
// places it at depth 1. The version is set last, on the finished data, so the same picture can be
// written in each header form.
VectorData SquareFrame(int version) {
  VectorData d = OneFrame({VectorSquare(7, 200, 255, 0, 0)}, {Place(0, 1)});
  d.version = version;
  return d;
}

// A square with a line and its fringes, for versions 5 and 6.
VectorData FringedSquare(int version) {
  // Swapping the whole item leaves the frame valid, since its command refers to the item by index
  // 0 and not by id.
  VectorData d = SquareFrame(version);
  d.items[0] = VectorFringedSquare(7, 200);
  return d;
}

// One row of the reader table: make builds the data, and check gets both the written bytes and the
// sprite loaded from them. A failed ASSERT inside check leaves just that lambda, so the later rows
// still run.
struct ReaderCase {
  const char *what;
  std::function<VectorData()> make;
  std::function<void(const std::vector<uint8_t> &, const CSprite &)> check;
};

// Each row changes one thing in a small valid block, so a failure points at a single rule of the
// reader.
const ReaderCase kReaderCases[] = {
    {"word 0 means version 4 without tables and five path counts", [] { return SquareFrame(4); },
     [](const std::vector<uint8_t> &b, const CSprite &s) {
       EXPECT_EQ(WordAt(b, 0), 0u);
       EXPECT_EQ(WordAt(b, 4), 1u); // the item count follows at once
       const VectorPath &p = FirstPath(s);
       EXPECT_EQ(p.fillVertexCount, 4);
       EXPECT_EQ(p.fillTriangleCount, 2);
       // Version 4 carries no fringe counts, so these must come out as zero and not as leftovers
       // or as words of the next field.
       EXPECT_EQ(p.fillEdgeCount, 0);
       EXPECT_EQ(p.fillNormalCount, 0);
       EXPECT_EQ(s.GetFrameCount(), 1);
     }},
    {"bit 31 with 16, then 6: version 6 with 16 table bytes",
     [] {
       VectorData d = FringedSquare(6);
       d.jpegTables.assign(16, 0xAB);
       return d;
     },
     [](const std::vector<uint8_t> &b, const CSprite &s) {
       EXPECT_EQ(WordAt(b, 0), 0x80000010u);
       EXPECT_EQ(WordAt(b, 4), 6u);
       // The header takes 8 bytes here, a flagged table length and the version, so with 16 table
       // bytes the item count sits at offset 24.
       EXPECT_EQ(WordAt(b, 8 + 16), 1u); // the item count after the tables
       const VectorPath &p = FirstPath(s);
       EXPECT_EQ(p.fillEdgeCount, 3);
       EXPECT_EQ(p.fillNormalCount, 4);
       EXPECT_EQ(p.lineEdgeCount, 1);
       EXPECT_EQ(p.lineNormalCount, 4);
       // Edges are stored as pairs of vertex indices, so this is the far end of the first edge.
       // Normals are pairs of floats, which makes element 5 the y of the third normal.
       EXPECT_EQ(p.lineEdges[1], 1);
       EXPECT_FLOAT_EQ(p.lineNormals[5], 1.0f);
     }},
    {"version 5 reads fill fringes only", [] { return FringedSquare(5); },
     [](const std::vector<uint8_t> &, const CSprite &s) {
       const VectorPath &p = FirstPath(s);
       EXPECT_EQ(p.fillEdgeCount, 3);
       // The line keeps its two triangles but gets neither edges nor normals, because line fringes
       // come in with version 6.
       EXPECT_EQ(p.lineEdgeCount, 0);
       EXPECT_EQ(p.lineNormalCount, 0);
       EXPECT_EQ(p.lineTriangleCount, 2);
     }},
    {"bounds in pixels, size and box from them without masks",
     [] {
       VectorData d = SquareFrame(4);
       // Bounds are in twentieths of a pixel: 20 / 20 = 1, 40 / 20 = 2, 410 / 20 = 20.5 and 215 /
       // 20 = 10.75.
       d.left = 20;
       d.top = 40;
       d.right = 410;
       d.bottom = 215;
       return d;
     },
     [](const std::vector<uint8_t> &, const CSprite &s) {
       EXPECT_EQ(s.GetWidth(), 20);  // trunc(20.5)
       EXPECT_EQ(s.GetHeight(), 10); // trunc(10.75)
       EXPECT_EQ(s.GetBBox()->left, 1);
       EXPECT_EQ(s.GetBBox()->top, 2);
       EXPECT_EQ(s.GetBBox()->right, 20);
       EXPECT_EQ(s.GetBBox()->bottom, 10);
       EXPECT_FALSE(s.IsPrecise());
       EXPECT_EQ(s.GetBBoxMode(), 0);
       EXPECT_TRUE(s.IsTransparent());
       // The square root of 20 x 20 + 10 x 10 is about 22.36, cut to 22.
       EXPECT_EQ(s.GetRadius(), 22); // from the origin to (20, 10)
     }},
    {"run-length bytes 0x83 and 0x05: four 1s then six 0s",
     [] {
       VectorData d = SquareFrame(4);
       d.maskWidth = 12;
       d.maskHeight = 1;
       // The high bit of a byte gives the value and the low seven bits the run length less one.
       // 0x83 is 4 ones, 0x05 is 6 zeros and 0x81 is 2 ones, which fills all 12 pixels. 0x7F would
       // add 128 zeros and must write nothing past the end.
       d.masks = {{0x83, 0x05, 0x81, 0x7F}};
       return d;
     },
     [](const std::vector<uint8_t> &, const CSprite &s) {
       ASSERT_TRUE(s.MasksBuilt());
       ASSERT_EQ(s.GetMaskCount(), 1);
       EXPECT_TRUE(s.IsPrecise());
       EXPECT_EQ(s.GetWidth(), 12);
       const uint8_t want[12] = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1}; // the last run stops at the size
       EXPECT_EQ(std::memcmp(s.GetMask(0)->data, want, 12), 0);
     }},
    {"bitmap format 10 makes no texture",
     [] {
       VectorData d = SquareFrame(4);
       VectorItemData bitmap;
       bitmap.type = 2;
       bitmap.id = 9;
       bitmap.format = 10;
       bitmap.width = bitmap.height = 2;
       bitmap.data1.assign(16, 0xFF);
       d.items.insert(d.items.begin(), bitmap);
       // The bitmap went in at the front and moved the shape to index 1, so the command has to
       // follow it.
       d.frames[0].commands[0].item = 1;
       return d;
     },
     [](const std::vector<uint8_t> &, const CSprite &s) {
       // Fatal on purpose: the lines below index both items and would read past the array if one
       // were lost.
       ASSERT_EQ(s.GetVectorItemCount(), 2);
       EXPECT_EQ(s.GetVectorItem(0)->type, VECTOR_ITEM_BITMAP);
       EXPECT_EQ(s.GetVectorItem(0)->bitmap.texture, -1);
       EXPECT_EQ(s.GetVectorItem(1)->type, VECTOR_ITEM_SHAPE);
     }},
    {"unknown item types and fill kinds are kept empty",
     [] {
       VectorData d = SquareFrame(4);
       VectorItemData odd;
       odd.type = 5;
       d.items.push_back(odd);
       // The odd item was added at the end, so index 0 is still the square. Neither unknown value
       // makes the load fail; each is stored as its "none" kind.
       d.items[0].groups[0].fills[0].kind = 4;
       return d;
     },
     [](const std::vector<uint8_t> &, const CSprite &s) {
       EXPECT_EQ(s.GetVectorItem(1)->type, VECTOR_ITEM_NONE);
       EXPECT_EQ(s.GetVectorItem(0)->shape.groups[0].fillStyles[0].kind, VECTOR_FILL_NONE);
     }},
    {"a bitmap fill finds the first earlier item of its id",
     [] {
       VectorData d = SquareFrame(4);
       VectorItemData bitmap;
       bitmap.type = 2;
       bitmap.id = 3;
       bitmap.format = 10;
       // Two bitmaps share id 3 at indices 0 and 1, and the shape moves to index 2. The lookup has
       // to settle on index 0.
       d.items.insert(d.items.begin(), {bitmap, bitmap});
       VectorFill &f = d.items[2].groups[0].fills[0];
       f.kind = 3;
       f.bitmapId = 3;
       VectorFill missing = f;
       missing.bitmapId = 44;
       // This may move the fills in memory and leave f dangling, so f must not be used after it.
       // The copy in missing was taken beforehand.
       d.items[2].groups[0].fills.push_back(missing);
       return d;
     },
     [](const std::vector<uint8_t> &, const CSprite &s) {
       const VectorStyleGroup &g = s.GetVectorItem(2)->shape.groups[0];
       EXPECT_EQ(g.fillStyles[0].bitmapIndex, 0);
       EXPECT_EQ(g.fillStyles[1].bitmapIndex, -1);
     }},
    {"commands read with their colour transform, fringe adds and matrix",
     [] {
       VectorData d = SquareFrame(4);
       VectorCommandData &c = d.frames[0].commands[0];
       // The add of 10 in channel 0 must not reach the fringe, whose own add stays 0 there, while
       // the -20 in channel 3 is carried over.
       c.add[0] = 10;
       c.add[3] = -20;
       c.multiply[1] = 128;
       c.matrix[0] = 2;
       // The six stored values form two rows of three with the translation last in each. Elements
       // 2 and 5 therefore land in m[12] and m[13] of the 4x4 matrix, still in twentieths.
       c.matrix[2] = 100;
       c.matrix[5] = 60;
       return d;
     },
     [](const std::vector<uint8_t> &, const CSprite &s) {
       const VectorCommand &c = s.GetVectorFrames()->frames[0].commands[0];
       EXPECT_EQ(c.add[0], 10);
       EXPECT_EQ(c.fringeAdd[0], 0);
       EXPECT_EQ(c.fringeAdd[3], -20);
       EXPECT_EQ(c.multiply[1], 128);
       EXPECT_FLOAT_EQ(c.matrix.m[0], 2);
       EXPECT_FLOAT_EQ(c.matrix.m[12], 100);
       EXPECT_FLOAT_EQ(c.matrix.m[13], 60);
       EXPECT_FLOAT_EQ(c.matrix.m[15], 1);
     }},
};

TEST(VectorData, ReaderCases) {
  for (const ReaderCase &rc : kReaderCases) {
    SCOPED_TRACE(rc.what);
    std::vector<uint8_t> bytes = WriteVectorData(rc.make());
    auto s = Load(bytes);
    // Stops the whole test, not just this row, because check dereferences the sprite.
    ASSERT_NE(s, nullptr);
    rc.check(bytes, *s);
  }
}

// The style points into the caller's vector and owns nothing, so that vector must outlive the
// style and must not grow while it is in use. The non-const reference keeps a temporary from being
// passed.
VectorFillStyle Gradient(std::vector<VectorGradientStop> &stops) {
  VectorFillStyle g{};
  g.kind = VECTOR_FILL_GRADIENT;
  g.stopCount = static_cast<int32_t>(stops.size());
  g.stops = stops.data();
  return g;
}

TEST(VectorData, GradientColours) {
  std::vector<VectorGradientStop> stops = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
  VectorFillStyle g = Gradient(stops);
  // Each stop gives 255 * 128 >> 8 = 127 and is cut down on its own, so two opaque stops meet at
  // alpha 254 and not 255.
  EXPECT_EQ(CSprite::GradientColourAt(&g, 128), 0xFE7F7F7Fu); // t 128: 127 each, alpha 127 + 127
  EXPECT_EQ(CSprite::GradientColourAt(&g, 300), 0xFFFFFFFFu);
  EXPECT_EQ(CSprite::GradientColourAt(&g, -5), 0xFF000000u);
  std::vector<VectorGradientStop> late = {{100, 0xFF0000FFu}, {200, 0xFFFF0000u}};
  VectorFillStyle h = Gradient(late);
  EXPECT_EQ(CSprite::GradientColourAt(&h, 50), 0xFF0000FFu); // below the first stop
  std::vector<VectorGradientStop> one = {{128, 0x80112233u}};
  VectorFillStyle single = Gradient(one);
  for (int ratio : {0, 128, 255}) EXPECT_EQ(CSprite::GradientColourAt(&single, ratio), 0x80112233u) << ratio;
  // Two stops at ratio 0 leave a span of no width, which must not be divided by. At ratio 0 the
  // first of the two answers.
  std::vector<VectorGradientStop> same = {{0, 0xFF000000u}, {0, 0xFFFFFFFFu}, {255, 0xFF0000FFu}};
  VectorFillStyle equal = Gradient(same);
  EXPECT_EQ(CSprite::GradientColourAt(&equal, 0), 0xFF000000u);
  EXPECT_EQ(CSprite::GradientColourAt(nullptr, 10), 0u);
  // A zeroed style has no stops to read and gives clear black, as a null style does.
  VectorFillStyle none{};
  EXPECT_EQ(CSprite::GradientColourAt(&none, 10), 0u);
}

TEST(VectorData, FrameBoxesAndFreeing) {
  VectorData d = SquareFrame(4);
  VectorFrameData second;
  // The second frame has its own bounds, again in twentieths: 40, 20, 300 and 210 become 2, 1, 15
  // and, cut from 10.5, 10.
  second.left = 40;
  second.top = 20;
  second.right = 300;
  second.bottom = 210;
  d.frames.push_back(second);
  auto s = Load(WriteVectorData(d));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetFrameCount(), 2);
  SpriteRect box = s->GetFrameBox(1);
  EXPECT_EQ(box.left, 2);
  EXPECT_EQ(box.top, 1);
  EXPECT_EQ(box.right, 15);
  EXPECT_EQ(box.bottom, 10);
  // Index 2 is one past the last frame and must give an empty box, not memory beyond the array.
  box = s->GetFrameBox(2);
  EXPECT_EQ(box.right, 0);
  // Clear must reset the kind as well as free the data, or later code would treat the sprite as a
  // vector one with no frames behind it.
  s->Clear();
  EXPECT_EQ(s->GetVectorItemCount(), 0);
  EXPECT_EQ(s->GetVectorFrames(), nullptr);
  EXPECT_EQ(s->GetKind(), SPRITE_BITMAP);
}

// Every value of a realistic block: gradient, bitmap, line, fringes, masks.
VectorData RichData() {
  VectorData d = FringedSquare(6);
  d.jpegTables.assign(6, 1);
  VectorItemData bitmap;
  bitmap.type = 2;
  bitmap.id = 5;
  bitmap.format = 5;
  bitmap.width = bitmap.height = 2;
  bitmap.data1 = {0, 1, 0, 0, 1, 0, 0, 0};
  bitmap.data3 = {255, 0, 0, 255, 0, 255, 0, 255};
  // From here item 0 is the bitmap and item 1 the shape. The damage table below relies on this
  // order.
  d.items.insert(d.items.begin(), bitmap);
  VectorFill gradient;
  gradient.kind = 2;
  gradient.gradientKind = 1;
  gradient.stops = {{0, 0, 0, 0, 255}, {255, 255, 255, 255, 255}};
  VectorFill fill;
  fill.kind = 3;
  fill.bitmapId = 5;
  d.items[1].groups[0].fills.push_back(gradient);
  // With the solid fill already there, the shape now has three fill styles, so 3 is the first
  // style index out of range.
  d.items[1].groups[0].fills.push_back(fill);
  d.frames[0].commands = {Place(1, 1, 0, 0, 3), Place(1, 2), Place(0, 3)};
  d.maskWidth = 4;
  d.maskHeight = 2;
  // The mask has 4 x 2 = 8 pixels. The runs of 4, 2 and 3 already pass that, so the third is cut
  // short and the last byte is surplus.
  d.masks = {{0x83, 0x01, 0x02, 0x80}};
  return d;
}

// A refused load has to leave the sprite as empty as a cleared one, with no half-read items or
// frames.
void ExpectFreed(const CSprite &s) {
  EXPECT_EQ(s.GetVectorItemCount(), 0);
  EXPECT_EQ(s.GetVectorFrames(), nullptr);
}

TEST(VectorData, EveryTruncationFails) {
  const std::vector<uint8_t> bytes = WriteVectorData(RichData());
  // Proves that the whole block is good, so each failure below comes from the cut alone.
  ASSERT_NE(Load(bytes), nullptr);
  for (size_t n = 0; n < bytes.size(); ++n) {
    // A new sprite for each length, so nothing from an earlier load can hide what this one leaves
    // behind.
    CSprite s;
    EXPECT_FALSE(s.LoadVectorData(bytes.data(), static_cast<uint32_t>(n), 0, 0)) << n;
    ExpectFreed(s);
  }
}

struct Damage {
  const char *what;
  std::function<void(VectorData &)> apply;
};

// Most values sit just past their limit to catch checks that are off by one. The square has
// vertices 0 to 3, so index 4 is the first bad one, and a line style of -2 is the first value
// below -1, which means none.
const Damage kDamages[] = {
    {"fill triangle index past the vertices",
     [](VectorData &d) { d.items[1].groups[0].paths[0].fillTriangles[4] = 4; }},
    {"line triangle index past the vertices",
     [](VectorData &d) { d.items[1].groups[0].paths[0].lineTriangles[0] = 9; }},
    {"fill edge index past the vertices", [](VectorData &d) { d.items[1].groups[0].paths[0].fillEdges[5] = 4; }},
    {"line edge index past the vertices", [](VectorData &d) { d.items[1].groups[0].paths[0].lineEdges[1] = 7; }},
    {"fill style index past the styles", [](VectorData &d) { d.items[1].groups[0].paths[0].fillStyle = 3; }},
    {"line style index below none", [](VectorData &d) { d.items[1].groups[0].paths[0].lineStyle = -2; }},
    {"bitmap wider than the limit", [](VectorData &d) { d.items[0].width = VECTOR_MAX_BITMAP_SIDE + 1; }},
    {"bitmap of negative height", [](VectorData &d) { d.items[0].height = -1; }},
    {"mask taller than the limit", [](VectorData &d) { d.maskHeight = VECTOR_MAX_BITMAP_SIDE + 1; }},
    {"masks of more bytes together than the limit",
     [](VectorData &d) {
       // Each mask keeps within the side limit, so the total over all five is what must be
       // refused. A single run byte per mask keeps the block itself tiny.
       d.maskWidth = d.maskHeight = VECTOR_MAX_BITMAP_SIDE;
       d.masks.assign(5, {0x83});
     }},
    {"path of more than 65536 vertices",
     [](VectorData &d) {
       VectorPathData &p = d.items[1].groups[0].paths[0];
       // Two floats make a vertex, so this is one vertex more than allowed. The normals and edges
       // are cleared so that they cannot be the reason for the refusal, and the triangle indices
       // stay valid.
       p.fillVertices.assign(2 * (VECTOR_MAX_PATH_VERTICES + 1), 1.0f);
       p.fillNormals.clear();
       p.fillEdges.clear();
     }},
};

TEST(VectorData, DamagedBlocksFailCleanly) {
  for (const Damage &dm : kDamages) {
    SCOPED_TRACE(dm.what);
    VectorData d = RichData();
    dm.apply(d);
    std::vector<uint8_t> bytes = WriteVectorData(d);
    CSprite s;
    EXPECT_FALSE(s.LoadVectorData(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0));
    ExpectFreed(s);
  }
  // Counts far beyond the block are refused before anything is allotted.
  std::vector<uint8_t> bytes = WriteVectorData(RichData());
  // The 6 table bytes are padded to 8, which puts the item count at 8 + 8 = 16. The bitmap starts
  // at 20, and five words come before its first length at 40.
  for (size_t at : {size_t{16}, size_t{40}}) { // the item count, the bitmap's first length
    std::vector<uint8_t> b = bytes;
    const uint32_t huge = 0x7FFFFFF0u;
    std::memcpy(&b[at], &huge, 4);
    CSprite s;
    EXPECT_FALSE(s.LoadVectorData(b.data(), static_cast<uint32_t>(b.size()), 0, 0)) << at;
    ExpectFreed(s);
  }
  CSprite s;
  EXPECT_FALSE(s.LoadVectorData(nullptr, 0, 0, 0));
}

// Random damage to a good block: every load either succeeds with data or
// fails with nothing left; run under the sanitizers it shows no wild access.
TEST(VectorData, BoundedMutationRun) {
  const std::vector<uint8_t> good = WriteVectorData(RichData());
  // A fixed seed gives the same sequence on every run, so a failing round can be repeated.
  std::mt19937 random(20261216);
  int loaded = 0, refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> b = good;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // The block keeps at least one byte, because the cut below resizes to at + 1. The modulo
      // therefore has no zero divisor, even after several cuts.
      const size_t at = random() % b.size();
      switch (random() % 3) {
      case 0: b[at] = static_cast<uint8_t>(random()); break;
      case 1: b[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
      default: b.resize(at + 1); break;
      }
    }
    CSprite s;
    if (s.LoadVectorData(b.data(), static_cast<uint32_t>(b.size()), 0, 0)) {
      ++loaded;
      ASSERT_NE(s.GetVectorFrames(), nullptr);
      EXPECT_EQ(s.GetFrameCount(), s.GetVectorFrames()->frameCount);
      s.SetKind(SPRITE_VECTOR);
    } else {
      ++refused;
      ExpectFreed(s);
    }
  }
  // Shows that the damage does reach the reader's checks. How many blocks still load is left open,
  // since a changed colour or coordinate can be harmless.
  EXPECT_GT(refused, 0);
  EXPECT_EQ(loaded + refused, 3000);
}

// The sprite table is global, so it is emptied before and after each test. The base fixture is set
// up first and torn down last, and the sprites go while it is still in place.
class VectorFile : public qftest::SaveAreaTest {
protected:
  void SetUp() override {
    qftest::SaveAreaTest::SetUp();
    Sprite_FreeAll();
  }
  void TearDown() override {
    Sprite_FreeAll();
    qftest::SaveAreaTest::TearDown();
  }
  // Built from a range and not from a C string, so the zero bytes in the block are kept.
  static std::string Text(const std::vector<uint8_t> &b) { return std::string(b.begin(), b.end()); }
};

TEST_F(VectorFile, ZnsFileWithoutMasksIsImpreciseWithBoxModeZero) {
  WriteSave("shape.zns", Text(WriteVectorData(SquareFrame(4))));
  const int index = Sprite_Add("shape.zns", 1, true, true, false, true, 3, 4);
  // Sprite_Data below needs a valid index, so a failed add must end the test here.
  ASSERT_GE(index, 0);
  CSprite *s = Sprite_Data(index);
  EXPECT_EQ(s->GetKind(), SPRITE_VECTOR);
  EXPECT_FALSE(s->IsPrecise());
  EXPECT_EQ(s->GetBBoxMode(), 0);
  EXPECT_EQ(s->GetXOrigin(), 3);
  EXPECT_EQ(s->GetYOrigin(), 4);
  EXPECT_EQ(s->GetFrameCount(), 1);
  // The width comes from the bounds of the frame: the square itself is just 10 pixels wide.
  EXPECT_EQ(s->GetWidth(), 20);
}

TEST_F(VectorFile, BundleFileAndDamagedFile) {
  WriteBundle("art.zns", Text(WriteVectorData(SquareFrame(6))));
  EXPECT_GE(Sprite_Add("art.zns", 1, false, true, false, true, 0, 0), 0);
  std::vector<uint8_t> bad = WriteVectorData(SquareFrame(4));
  // Losing the last 8 bytes leaves a block whose header still reads well, so the failure comes
  // late in the load.
  bad.resize(bad.size() - 8);
  WriteSave("bad.zns", Text(bad));
  // Taken after the good sprite was added, so it shows whether a failed add leaves an entry in the
  // table.
  const int before = g_SpriteCount;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Sprite_Add("bad.zns", 1, false, true, false, true, 0, 0), -1);
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("bad.zns"), std::string::npos) << console;
  EXPECT_EQ(g_SpriteCount, before);
  EXPECT_EQ(Sprite_Add("missing.zns", 1, false, true, false, true, 0, 0), -1);
}

} // namespace

namespace {

using namespace vectortest;

// The pixels of the texture a bitmap item was given, as the table holds them.
std::vector<uint32_t> ItemPixels(const CSprite &s, int item) {
  const VectorBitmap &b = s.GetVectorItem(item)->bitmap;
  GLTexture *t = Texture_GetGLTexture(b.texture);
  if (t == nullptr || t->pixels == nullptr) return {};
  // Rows are stepped by the width of the texture, which may differ from that of the bitmap, and
  // just the bitmap's own area is copied out.
  const int w = GLTexture::GetWidth(t);
  std::vector<uint32_t> out;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) out.push_back(t->pixels[static_cast<size_t>(y) * w + x]);
  return out;
}

// The width and height are those expected after loading. For PNG and JPEG the item itself says 0 x
// 0, and the size comes from the decoded image. JPEG is lossy, so its plain case compares no
// pixels.
struct BitmapCase {
  const char *what;
  std::function<VectorItemData()> make;
  int width, height;
  std::vector<uint32_t> pixels; // empty: only the size is checked
};

// The cases below use data1 for the pixels or the encoded image, data2 for the compressed alpha of
// format 2, and data3 for the palette.
VectorItemData Bitmap(int format, int w, int h, std::vector<uint8_t> d1, std::vector<uint8_t> d2 = {},
                      std::vector<uint8_t> d3 = {}) {
  VectorItemData b;
  b.type = 2;
  b.id = 1;
  b.format = format;
  b.width = w;
  b.height = h;
  b.data1 = std::move(d1);
  b.data2 = std::move(d2);
  b.data3 = std::move(d3);
  return b;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t> &bytes) {
  // Starts as the worst-case size, which compress needs as the room available. The call replaces
  // it with the length really written, and the buffer is then cut to that.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<uint8_t> out(size);
  compress(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()));
  out.resize(size);
  return out;
}

// Red is in the lowest byte and alpha in the highest, so the bytes FF 00 00 FF in memory read as
// kR on a little-endian machine.
const uint32_t kR = 0xFF0000FFu, kG = 0xFF00FF00u, kB = 0xFFFF0000u;

const BitmapCase kBitmapCases[] = {
    {"palette rows four bytes apart, an index outside the palette clear",
     [] {
       // Three pixels per row are padded to four bytes, so both 9s are filler and must be skipped.
       // Index 5 lies outside the three palette colours and gives a clear pixel.
       return Bitmap(5, 3, 2, {0, 1, 2, 9, 1, 5, 0, 9}, {}, {0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0xFF});
     },
     3,
     2,
     {kR, kG, kB, kG, 0, kR}},
    {"palette format 8 as format 5",
     [] {
       // Palette entry 0 is clear, so getting blue proves that index 1 was looked up.
       return Bitmap(8, 1, 1, {1}, {}, {0, 0, 0, 0, 0, 0, 0xFF, 0xFF});
     },
     1,
     1,
     {kB}},
    {"raw colours, missing ones clear",
     [] {
       // Four pixels need 16 bytes and 12 are given, so the last pixel stays 0.
       return Bitmap(6, 2, 2, {0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0xFF});
     },
     2,
     2,
     {kR, kG, kB, 0}},
    {"raw format 9 cut to the size",
     [] { return Bitmap(9, 1, 1, std::vector<uint8_t>(16, 0x11)); },
     1,
     1,
     {0x11111111u}},
    {"PNG",
     [] {
       return Bitmap(3, 0, 0, qftest::EncodePng(2, 1, {0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0x80}));
     },
     2,
     1,
     {kB, 0x800000FFu}},
    {"JPEG", [] { return Bitmap(1, 0, 0, qftest::EncodeJpeg(4, 3, 3, 200)); }, 4, 3, {}},
    {"JPEG with zlib alpha, as far as the alpha reaches",
     [] { return Bitmap(2, 0, 0, qftest::EncodeJpeg(2, 1, 1, 255), Deflate({0x40})); },
     2,
     1,
     {0x40FFFFFFu, 0xFFFFFFFFu}},
};

TEST(VectorData, BitmapFormats) {
  for (const BitmapCase &bc : kBitmapCases) {
    SCOPED_TRACE(bc.what);
    // The frame has no commands, because a bitmap gets its texture on loading and not on drawing.
    VectorData d = OneFrame({bc.make()}, {});
    auto s = Load(WriteVectorData(d));
    ASSERT_NE(s, nullptr);
    const VectorBitmap &b = s->GetVectorItem(0)->bitmap;
    ASSERT_GE(b.texture, 0);
    EXPECT_NE(b.textureHandle, nullptr);
    EXPECT_EQ(b.width, bc.width);
    EXPECT_EQ(b.height, bc.height);
    if (!bc.pixels.empty()) {
      EXPECT_EQ(ItemPixels(*s, 0), bc.pixels);
    }
  }
  // Data that does not decode leaves the item without a texture.
  auto s = Load(WriteVectorData(OneFrame({Bitmap(3, 0, 0, {1, 2, 3, 4})}, {})));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetVectorItem(0)->bitmap.texture, -1);
}

TEST(VectorData, GradientTexturesFromTheStops) {
  VectorData d = OneFrame({VectorSquare(1, 200, 255, 255, 255)}, {});
  VectorFill g;
  g.kind = 2;
  g.stops = {{0, 0, 0, 0, 255}, {255, 255, 255, 255, 255}};
  VectorFill radial = g;
  radial.gradientKind = 1;
  VectorFill odd = g;
  odd.gradientKind = 7;
  d.items[0].groups[0].fills = {g, radial, odd};
  auto s = Load(WriteVectorData(d));
  ASSERT_NE(s, nullptr);
  // Points into the sprite's own data, so it is valid while s lives and is not cleared.
  const VectorFillStyle *f = s->GetVectorItem(0)->shape.groups[0].fillStyles;
  GLTexture *linear = Texture_GetGLTexture(f[0].texture);
  ASSERT_NE(linear, nullptr);
  EXPECT_EQ(GLTexture::GetWidth(linear), 256);
  // One texel per ratio: column 128 holds the same colour that GradientColourAt gives for 128.
  EXPECT_EQ(linear->pixels[128], 0xFE7F7F7Fu);
  GLTexture *round = Texture_GetGLTexture(f[1].texture);
  ASSERT_NE(round, nullptr);
  EXPECT_EQ(GLTexture::GetWidth(round), 64);
  EXPECT_EQ(round->pixels[31 * 64 + 31], 0xFF000000u); // the centre: ratio 0
  EXPECT_EQ(round->pixels[0], 0xFFFFFFFFu);            // a corner: past the last stop
  // An unknown gradient kind leaves the fill without a texture but does not fail the load.
  EXPECT_EQ(f[2].texture, -1);
}

} // namespace
