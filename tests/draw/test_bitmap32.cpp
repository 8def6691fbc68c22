// 32-bit bitmaps: construction, gradients, background removal, stretching,
// bounds, streams, platform conversions and PNG files.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"
#include "foundation/save_area_fixture.h"
#include "support/TestSupport.h"

namespace {

using Bitmap = std::unique_ptr<CBitmap32>;

// Rows follow each other without padding. Nothing is checked, so the bitmap must be valid and the
// position inside it.
uint32_t &At(CBitmap32 *b, int x, int y) { return b->GetPixels()[y * b->GetWidth() + x]; }

TEST(Bitmap32, FilledAndParts) {
  // Sizes below 1 are raised to 1, so this gives a single pixel and not an invalid bitmap.
  Bitmap b(CBitmap32::CreateFilled(0, -3, 0x0000FF)); // red
  ASSERT_TRUE(b->IsValid());
  EXPECT_EQ(b->GetWidth(), 1);
  EXPECT_EQ(b->GetHeight(), 1);
  // Script colours hold red in the low byte, while the bitmap's words hold it in bits 16 to 23,
  // with alpha on top.
  EXPECT_EQ(b->GetPixels()[0], 0xFF000000u | (255u << 16));
  uint32_t *px = nullptr;
  EXPECT_EQ(b->GetPixelBuffer(&px), 4);

  Bitmap src(CBitmap32::CreateFilled(4, 3, 0));
  // Each value spells its own position, so 11 is column 1 of row 1 and 23 is column 3 of row 2.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) At(src.get(), x, y) = static_cast<uint32_t>(y * 10 + x);
  // Columns 1 to 3 and rows 1 to 2 reach the source's last pixel exactly, the largest part that
  // still fits from there.
  Bitmap part(CBitmap32::CreatePart(src.get(), 1, 1, 3, 2));
  ASSERT_TRUE(part->IsValid());
  EXPECT_EQ(At(part.get(), 0, 0), 11u);
  EXPECT_EQ(At(part.get(), 2, 1), 23u);
  // One rectangle per way to be wrong: 2 + 3 passes the width of 4, x is negative, the width is
  // negative, and 2 + 2 passes the height of 3. Such a part is refused whole, not clipped.
  for (auto r : {std::array<int, 4>{2, 0, 3, 1}, std::array<int, 4>{-1, 0, 2, 2}, std::array<int, 4>{0, 0, -2, 2},
                 std::array<int, 4>{0, 2, 4, 2}}) {
    Bitmap bad(CBitmap32::CreatePart(src.get(), r[0], r[1], r[2], r[3]));
    EXPECT_FALSE(bad->IsValid()) << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
  }
  Bitmap copy(CBitmap32::CreateCopy(src.get()));
  EXPECT_EQ(At(copy.get(), 3, 2), 23u);
  copy->Free();
  EXPECT_FALSE(copy->IsValid());
  EXPECT_EQ(copy->GetWidth(), 0);
}

TEST(Bitmap32, Gradients) {
  Bitmap h(CBitmap32::CreateGradient(4, 1, 0x000000, 0xFFFFFF, 0));
  ASSERT_TRUE(h->IsValid());
  // The step is x / width, so the end colour is not reached: a quarter of 255 is 63.75, giving 64,
  // a half gives 128, and three quarters, 191.25, gives 191.
  const int expect[4] = {0, 64, 128, 191};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(At(h.get(), x, 0) & 0xFF, static_cast<uint32_t>(expect[x])) << x;
    EXPECT_EQ(At(h.get(), x, 0) >> 24, 255u);
  }
  // Red to blue vertically: the script colour's red lands in bits 16 to 23.
  Bitmap v(CBitmap32::CreateGradient(1, 2, 0x0000FF, 0xFF0000, 1));
  EXPECT_EQ(At(v.get(), 0, 0), 0xFFFF0000u);
  // Row 1 of 2 is half way, so red and blue are both 127.5, rounded to 0x80.
  EXPECT_EQ(At(v.get(), 0, 1), 0xFF800080u);
  Bitmap none(CBitmap32::CreateGradient(2, 2, 0xFFFFFF, 0xFFFFFF, 9));
  EXPECT_EQ(At(none.get(), 1, 1), 0xFF000000u); // unpainted: opaque black
  Bitmap ring(CBitmap32::CreateGradient(9, 9, 0x000000, 0xFFFFFF, 3));
  EXPECT_EQ(At(ring.get(), 0, 0) & 0xFF, 0u);
  EXPECT_GT(At(ring.get(), 4, 4) & 0xFF, 150u);
  Bitmap rect(CBitmap32::CreateGradient(6, 6, 0x000000, 0xFFFFFF, 2));
  EXPECT_EQ(At(rect.get(), 0, 3) & 0xFF, 0u);
  // Pixel (2, 2) is 2 steps in from the nearest edge, out of a half size of 3, hence the fraction
  // 2 / 3.
  EXPECT_EQ(At(rect.get(), 2, 2) & 0xFF, Colour_Interpolate(0x000000, 0xFFFFFF, 2.0 / 3.0) & 0xFF);
}

TEST(Bitmap32, BackgroundRemovalSpreadsNeighbourColours) {
  const uint32_t magenta = 0xFFFF00FFu, green = 0xFF00FF00u;
  Bitmap b(CBitmap32::CreateFilled(3, 2, 0));
  uint32_t rows[2][3] = {{magenta, green, magenta}, {magenta, magenta, magenta}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) At(b.get(), x, y) = rows[y][x];
  b->RemoveBackground();
  EXPECT_EQ(At(b.get(), 1, 0), green);
  EXPECT_EQ(At(b.get(), 0, 0), 0x0000FF00u); // transparent, the neighbour's colour
  EXPECT_EQ(At(b.get(), 1, 1), 0x0000FF00u);
  // Green at (1, 0) touches this pixel only diagonally, which does not count. The pixels beside it
  // took on green but are transparent, so colours do not spread a second step.
  EXPECT_EQ(At(b.get(), 0, 1), 0x00FF00FFu); // no opaque neighbour: keeps its own

  Bitmap s(CBitmap32::CreateFilled(3, 1, 0xFFFFFF));
  At(s.get(), 0, 0) = 0x00FFFFFFu;
  s->SoftenEdges();
  // Only the pixel next to the transparent one loses 32 of its alpha; the one two steps away stays
  // opaque.
  EXPECT_EQ(At(s.get(), 1, 0) >> 24, 255u - 32u);
  EXPECT_EQ(At(s.get(), 2, 0) >> 24, 255u);

  Bitmap a(CBitmap32::CreateFilled(2, 1, 0xFFFFFF));
  // The mask is smaller than the bitmap: pixel 0 takes 0x30 from it as alpha, and pixel 1, which
  // the mask does not reach, keeps its own.
  Bitmap mask(CBitmap32::CreateFilled(1, 1, 0x303030));
  a->SetAlphaFromBitmap(mask.get());
  EXPECT_EQ(At(a.get(), 0, 0), 0x30FFFFFFu);
  EXPECT_EQ(At(a.get(), 1, 0), 0xFFFFFFFFu);
  a->SetAlpha(7);
  EXPECT_EQ(At(a.get(), 1, 0), 0x07FFFFFFu);
}

TEST(Bitmap32, StretchAndOpaqueBounds) {
  Bitmap b(CBitmap32::CreateFilled(4, 4, 0));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) At(b.get(), x, y) = static_cast<uint32_t>(y * 4 + x);
  // Halving picks single source pixels and does not average: (1, 1) comes from (2, 2), which holds
  // 2 * 4 + 2 = 10.
  b->Stretch(2, 2);
  ASSERT_EQ(b->GetWidth(), 2);
  EXPECT_EQ(At(b.get(), 0, 0), 0u);
  EXPECT_EQ(At(b.get(), 1, 0), 2u);
  EXPECT_EQ(At(b.get(), 0, 1), 8u);
  EXPECT_EQ(At(b.get(), 1, 1), 10u);

  Bitmap o(CBitmap32::CreateFilled(10, 10, 0));
  o->SetAlpha(0);
  // The four numbers are left, top, right and bottom, in a new block on each call that the caller
  // must free. With no opaque pixel the box is inside out, left 9 and right 0.
  int *box = o->GetOpaqueBounds();
  EXPECT_EQ(box[0], 9);
  EXPECT_EQ(box[2], 0);
  MemoryManager_Free(box);
  At(o.get(), 3, 7) = 0xFF000000u;
  box = o->GetOpaqueBounds();
  EXPECT_EQ(box[0], 3);
  EXPECT_EQ(box[1], 7);
  EXPECT_EQ(box[2], 3);
  EXPECT_EQ(box[3], 7);
  MemoryManager_Free(box);
}

TEST(Bitmap32, StreamsRoundTripAndDamagedStreamsGiveInvalidBitmaps) {
  Bitmap b(CBitmap32::CreateGradient(5, 3, 0x102030, 0xF0E0D0, 0));
  // One pixel that breaks the gradient, with an alpha of its own, shows that words come back bit
  // for bit.
  At(b.get(), 2, 1) = 0x12345678u;
  CMemoryStream s;
  b->WriteToStream(&s);
  // Writing leaves the position at the end, so the stream is rewound before it is read.
  s.SetPosition(0);
  Bitmap back(CBitmap32::CreateFromStream(&s));
  ASSERT_TRUE(back->IsValid());
  ASSERT_EQ(back->GetWidth(), 5);
  ASSERT_EQ(back->GetHeight(), 3);
  EXPECT_EQ(std::memcmp(back->GetPixels(), b->GetPixels(), 60), 0);

  // Version 800: raw pixels, always valid.
  CMemoryStream raw;
  raw.WriteInt32(800);
  raw.WriteInt32(2);
  raw.WriteInt32(1);
  // The byte count of the pixel block: 2 * 1 pixels of 4 bytes.
  raw.WriteInt32(8);
  const uint32_t two[2] = {0xAABBCCDDu, 0x11223344u};
  raw.WriteBytes(two, 8);
  raw.SetPosition(0);
  Bitmap r(CBitmap32::CreateFromStream(&raw));
  ASSERT_TRUE(r->IsValid());
  EXPECT_EQ(At(r.get(), 1, 0), 0x11223344u);

  // A header promising more pixels than the block holds; a wrong version.
  CMemoryStream lie;
  Bitmap small(CBitmap32::CreateFilled(1, 1, 0));
  small->WriteToStream(&lie);
  // The height sits at byte 12 of a stream from WriteToStream, one field later than in version
  // 800. The pixel block still holds a single pixel.
  lie.SetPosition(12);
  lie.WriteInt32(1000); // height
  lie.SetPosition(0);
  EXPECT_FALSE(Bitmap(CBitmap32::CreateFromStream(&lie))->IsValid());
  CMemoryStream other;
  other.WriteInt32(541);
  other.SetPosition(0);
  EXPECT_FALSE(Bitmap(CBitmap32::CreateFromStream(&other))->IsValid());
  CMemoryStream invalid;
  CBitmap32 empty;
  // An invalid bitmap can be written, and it reads back as invalid.
  empty.WriteToStream(&invalid);
  invalid.SetPosition(0);
  EXPECT_FALSE(Bitmap(CBitmap32::CreateFromStream(&invalid))->IsValid());
}

TEST(Bitmap32, PlatformBitmapConversions) {
  Bitmap b(CBitmap32::CreateFilled(2, 1, 0x0000FF));
  At(b.get(), 1, 0) = 0x80112233u;
  std::unique_ptr<TBitmap> t24(b->ToBitmap24()), t32(b->ToBitmap32());
  ASSERT_NE(t24, nullptr);
  EXPECT_EQ(t24->GetPixelFormat(), 6);
  const uint8_t *p = t24->LockRows(0, nullptr, nullptr);
  // Rows of the 24-bit image run blue, green, red with 3 bytes a pixel, so the red pixel ends in
  // 0xFF and byte 3 is the blue 0x33 of the second one.
  EXPECT_EQ(p[0], 0x00);
  EXPECT_EQ(p[2], 0xFF);
  EXPECT_EQ(p[3], 0x33);
  // The last argument decides about alpha: false makes every pixel opaque, true keeps the 0x80.
  Bitmap opaque(CBitmap32::CreateFromBitmap(t32.get(), false, false, false));
  EXPECT_EQ(At(opaque.get(), 1, 0), 0xFF112233u);
  Bitmap kept(CBitmap32::CreateFromBitmap(t32.get(), false, false, true));
  EXPECT_EQ(At(kept.get(), 1, 0), 0x80112233u);
  Bitmap from24(CBitmap32::CreateFromBitmap32(t24.get(), false, false));
  EXPECT_FALSE(from24->IsValid()); // alpha is kept only from 32-bit images
  EXPECT_EQ(CBitmap32().ToBitmap24(), nullptr);
}

class Bitmap32Save : public qftest::SaveAreaTest {};

// The one PNG writer: into the save area, bytes red, green, blue, alpha.
TEST_F(Bitmap32Save, SavesPngIntoTheSaveArea) {
  Bitmap b(CBitmap32::CreateFilled(3, 2, 0x00FF00));
  b->GetPixels()[0] = 0x80FF0000u; // red, half transparent
  ASSERT_TRUE(b->SavePNG("pics/b.png"));
  const std::string bytes = ReadSave("pics/b.png");
  ASSERT_GT(bytes.size(), 30u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x89);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  int w = 0, h = 0;
  PNG_FreeDecoded();
  const uint8_t *rgba = PNG_DecodeToRGBA(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &w, &h);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  // The word 0x80FF0000 has alpha on top, while the file holds red first and alpha last, so the
  // bytes are expected in a new order.
  EXPECT_EQ(rgba[0], 0xFF);
  EXPECT_EQ(rgba[1], 0x00);
  EXPECT_EQ(rgba[2], 0x00);
  EXPECT_EQ(rgba[3], 0x80);
  // The decoded pixels belong to the decoder, not to the test, so rgba must not be read after this
  // call.
  PNG_FreeDecoded();
  // A name that would leave the save area writes nothing.
  EXPECT_FALSE(b->SavePNG("../../b.png"));
  // An empty string is what ReadSave gives here for a file that was not written.
  EXPECT_EQ(ReadSave("../../b.png"), "");
}

} // namespace
