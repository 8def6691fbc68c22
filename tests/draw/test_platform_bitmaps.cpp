// Platform bitmaps, the raw-pixel image source and the stored image table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Files/Graphics/Graphics_Texture.h"
#include "Platform/TBitmap.h"

namespace {

// Appends the value lowest byte first, as BMP headers store numbers: 54 becomes 36 00 00 00 in
// hex.
void Put32(std::vector<uint8_t> &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t> &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// A BMP file: header, palette (8 bits), rows bottom first padded to 4 bytes.
std::vector<uint8_t> Bmp(int w, int h, int bits, const std::vector<uint8_t> &palette,
                         const std::vector<std::vector<uint8_t>> &rowsTopFirst) {
  // Rounds the row's bits up to whole 32-bit words. Three pixels of 24 bits are 72 bits, (72 + 31)
  // / 32 is 3 words, so the row takes 12 bytes, of which 9 hold pixels.
  const int rowBytes = ((w * bits + 31) / 32) * 4;
  // Pixels start after the 14-byte file header, the 40-byte info header and the palette: 54
  // without a palette, 1078 with the 1024-byte one used below.
  const uint32_t offset = 54 + static_cast<uint32_t>(palette.size());
  std::vector<uint8_t> b = {'B', 'M'};
  Put32(b, offset + rowBytes * h);
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(w));
  Put32(b, static_cast<uint32_t>(h));
  Put16(b, 1);
  Put16(b, static_cast<uint16_t>(bits));
  Put32(b, 0);
  // The five remaining info header fields stay zero. For an uncompressed image a zero image size
  // is allowed, and a zero colour count means the full palette of 256 entries at 8 bits.
  for (int i = 0; i < 20; ++i) b.push_back(0);
  b.insert(b.end(), palette.begin(), palette.end());
  // A positive height in the header means the bottom row is stored first, so the rows are written
  // in reverse.
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row = rowsTopFirst[y];
    row.resize(rowBytes, 0);
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

bool Load(TBitmap &bm, const std::vector<uint8_t> &bytes) { return bm.LoadFromMemory(bytes.data(), bytes.size()); }

TEST(TBitmap, StrideFollowsFormatAndLockMakesAClearedBlock) {
  TBitmap b;
  EXPECT_EQ(b.GetPixelFormat(), 7);
  EXPECT_EQ(b.GetChangeCount(), -1);
  b.SetWidth(10);
  b.SetHeight(5);
  b.SetPixelFormat(6);
  // Ten pixels of three bytes give exactly 30, so a stride is not padded to four bytes here,
  // unlike a row in a BMP file.
  EXPECT_EQ(b.GetStride(), 30);
  // The count began at -1, and the three setter calls above bring it to 2.
  EXPECT_EQ(b.GetChangeCount(), 2);
  uint8_t *row = nullptr;
  int stride = 0;
  uint8_t *pixels = b.LockRows(2, &row, &stride);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(stride, 30);
  // The return value is the start of the whole block, while the out parameter points at the
  // requested row: row 2 lies 2 * 30 bytes in.
  EXPECT_EQ(row, pixels + 60);
  // The size covers more than the pixels: 5 rows of 30 bytes make 150, and 52 further bytes are
  // counted.
  EXPECT_EQ(b.GetImageSize(), 202u);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(pixels[i], 0);
  EXPECT_EQ(b.UnlockRows(7), 7);
  // Format 1 packs eight pixels to a byte and the division rounds down, so a width of 10 gives a
  // stride of 1. Format 2 packs two to a byte and gives 5.
  const struct {
    int format, width, stride;
  } strides[] = {{1, 10, 1}, {2, 10, 5}, {3, 10, 10}, {4, 10, 20}, {5, 10, 20}, {7, 10, 40}, {9, 10, 40}};
  for (auto &s : strides) {
    TBitmap t;
    t.SetPixelFormat(s.format);
    t.SetWidth(s.width);
    EXPECT_EQ(t.GetStride(), s.stride) << s.format;
  }
  EXPECT_EQ(PixelFormatFromBitCount(24), 6);
  EXPECT_EQ(PixelFormatFromBitCount(32), 7);
  // A bit count with no format of its own falls back to 7, the same as 32 bits.
  EXPECT_EQ(PixelFormatFromBitCount(12), 7);
}

TEST(TBitmap, LoaderHandsOutCopiesOfItsPixels) {
  const uint32_t px[4] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
  BitmapLoader *loader = BitmapLoader::Create(px, 2, 2);
  EXPECT_FALSE(loader->HasFrames());
  EXPECT_EQ(loader->GetImageCount(), 1);
  IBitmap *image = loader->CreateImage(0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(loader->CreateImage(1), nullptr);
  delete loader; // the image owns its own copy
  EXPECT_EQ(image->GetWidth(), 2);
  EXPECT_EQ(image->GetHeight(), 2);
  EXPECT_EQ(image->GetPixelFormat(), 7);
  int stride = 0;
  // Passing null for the row pointer is allowed when just the block and its stride are wanted.
  uint8_t *pixels = image->LockRows(0, nullptr, &stride);
  EXPECT_EQ(stride, 8);
  EXPECT_EQ(std::memcmp(pixels, px, sizeof px), 0);
  TBitmap copy;
  copy.Assign(image);
  EXPECT_EQ(copy.GetWidth(), 2);
  EXPECT_EQ(std::memcmp(copy.LockRows(0, nullptr, nullptr), px, sizeof px), 0);
  delete image;
  // Creating from a file name still returns a loader object, but one without images, so it has to
  // be deleted like the other.
  BitmapLoader *none = BitmapLoader::Create("file.png");
  EXPECT_EQ(none->GetImageCount(), 0);
  EXPECT_EQ(none->CreateImage(0), nullptr);
  delete none;
}

TEST(TBitmap, LoadsBmpFilesTopRowFirst) {
  // 3 x 2, 24 bits: rows carry one byte of padding each.
  TBitmap b;
  // The values count upwards from the top row, while Bmp() stores that row last. Finding 1 at the
  // start shows the rows were flipped, and finding 10 at index 9 shows the file's row padding was
  // dropped.
  ASSERT_TRUE(Load(b, Bmp(3, 2, 24, {}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}})));
  EXPECT_EQ(b.GetWidth(), 3);
  EXPECT_EQ(b.GetHeight(), 2);
  EXPECT_EQ(b.GetPixelFormat(), 6);
  uint8_t *px = b.LockRows(0, nullptr, nullptr);
  EXPECT_EQ(px[0], 1);
  EXPECT_EQ(px[8], 9);
  EXPECT_EQ(px[9], 10);
  EXPECT_EQ(px[17], 18);

  // 8 bits: index 200 selects blue 10, green 20, red 30; widened to 32 bits.
  std::vector<uint8_t> palette(1024, 0);
  // Palette entries take four bytes, so index 200 starts at 200 * 4 = 800, in the order blue,
  // green, red. The fourth byte stays 0, yet the loaded pixel must have alpha 255.
  palette[800] = 10;
  palette[801] = 20;
  palette[802] = 30;
  TBitmap p;
  ASSERT_TRUE(Load(p, Bmp(2, 1, 8, palette, {{200, 0}})));
  EXPECT_EQ(p.GetPixelFormat(), 7);
  EXPECT_EQ(p.GetStride(), 8);
  uint8_t *q = p.LockRows(0, nullptr, nullptr);
  EXPECT_EQ(q[0], 10);
  EXPECT_EQ(q[1], 20);
  EXPECT_EQ(q[2], 30);
  EXPECT_EQ(q[3], 255);
  EXPECT_EQ(q[4] + q[5] + q[6], 0);
  EXPECT_EQ(q[7], 255);
}

TEST(TBitmap, DamagedFilesLeaveNoImage) {
  std::vector<uint8_t> good = Bmp(4, 4, 32, {}, std::vector<std::vector<uint8_t>>(4, std::vector<uint8_t>(16, 7)));
  std::vector<uint8_t> notBmp = good;
  notBmp[0] = 'X';
  // The full file is 54 + 4 * 16 = 118 bytes. Cutting at 70 keeps the headers intact and leaves a
  // single row of pixels.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 70);
  std::vector<uint8_t> huge = good;
  // Bytes 22 to 25 hold the height, lowest first, so these two turn 4 into 0x7FFF, or 32767 rows.
  huge[22] = 0xFF; // height far beyond the data
  huge[23] = 0x7F;
  std::vector<uint8_t> badOffset = good;
  // Bytes 10 to 13 hold the pixel offset, which becomes 0xFFF0, or 65520, in a file of 118 bytes.
  badOffset[10] = 0xF0;
  badOffset[11] = 0xFF;
  for (const std::vector<uint8_t> *bytes : {&notBmp, &cut, &huge, &badOffset}) {
    TBitmap b;
    EXPECT_FALSE(Load(b, *bytes));
    EXPECT_EQ(b.GetImage(), nullptr);
  }
  TBitmap ok;
  EXPECT_TRUE(Load(ok, good));
  // A failed load also drops the image that the successful load before it left in the bitmap.
  EXPECT_FALSE(ok.LoadFromMemory(nullptr, 0));
  EXPECT_EQ(ok.GetImage(), nullptr);
}

TEST(EmbeddedImages, TableOfSeventeenImages) {
  SetEmbeddedImageTable(g_EmbeddedImageTableBytes, g_EmbeddedImageTableLength);
  ASSERT_EQ(GetEmbeddedImageCount(), 17);
  for (int i = 0; i < 15; ++i) {
    // A 16-byte header and 64 * 64 pixels of four bytes: 16 + 16384 = 16400.
    EXPECT_EQ(GetEmbeddedImageSize(i), 16400u) << i;
    const uint8_t *d = GetEmbeddedImageData(i);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::memcmp(d, "RAW ", 4), 0);
    EXPECT_EQ(d[4], 64);
    EXPECT_EQ(d[8], 64);
  }
  EXPECT_EQ(GetEmbeddedImageSize(15), 131088u);
  const uint8_t *png = GetEmbeddedImageData(16);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png[0], 0x89);
  EXPECT_EQ(png[1], 'P');
  EXPECT_EQ(GetEmbeddedImageData(17), nullptr);
  EXPECT_EQ(GetEmbeddedImageSize(17), 0u);
  EXPECT_EQ(GetEmbeddedImageData(-1), nullptr);
  // Particle shapes: the square is opaque inside and empty at its rim; the
  // disk is opaque at its centre and clear in the corner.
  auto alpha = [](int image, int x, int y) { return GetEmbeddedImageData(image)[16 + (y * 64 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(3, 32, 32), 255);
  EXPECT_EQ(alpha(3, 1, 1), 0);
  EXPECT_EQ(alpha(2, 32, 32), 255);
  EXPECT_EQ(alpha(2, 2, 2), 0);
  EXPECT_EQ(alpha(6, 32, 32), 0); // the circle outline is empty inside
  EXPECT_GT(alpha(14, 32, 32), 200);

  // A table whose entry runs past its length reads as absent.
  uint8_t bad[20] = {1, 0, 0, 0, 100, 0, 0, 0, 12, 0, 0, 0};
  SetEmbeddedImageTable(bad, sizeof bad);
  EXPECT_EQ(GetEmbeddedImageData(0), nullptr);
  EXPECT_EQ(CreateEmbeddedTexture(0), nullptr);
  // The table setting is shared and outlasts this test, while the array above is local to it, so
  // the real table goes back in.
  SetEmbeddedImageTable(g_EmbeddedImageTableBytes, g_EmbeddedImageTableLength);
}

} // namespace
