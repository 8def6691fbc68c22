// Image decoding over memory and the CPU side of textures (no GL context).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Platform/MemoryManager.h"
#include "support/ImageFiles.h"

namespace {

using qftest::EncodeJpeg;
using qftest::OnePixelGif;

// A decoded image is four bytes a pixel in a buffer the caller owns and gives back with
// MemoryManager_Free. One-component and three-component JPEGs both come out in that layout, with
// alpha 255.
TEST(ImageDecoding, GrayJpegGivesOpaqueGrayPixels) {
  std::vector<uint8_t> jpg = EncodeJpeg(4, 3, 1, 90);
  int w = 0, h = 0;
  uint8_t *px = JPEG_DecodeToRGBA(jpg.data(), jpg.size(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);
  // JPEG is lossy, so the level may be off by 2, but the three colour bytes come from one grey
  // sample and must match exactly.
  EXPECT_NEAR(px[0], 90, 2);
  EXPECT_EQ(px[0], px[1]);
  EXPECT_EQ(px[1], px[2]);
  EXPECT_EQ(px[3], 255);
  MemoryManager_Free(px);
  std::vector<uint8_t> rgb = EncodeJpeg(2, 2, 3, 200);
  px = JPEG_DecodeToRGBA(rgb.data(), rgb.size(), &w, &h);
  ASSERT_NE(px, nullptr);
  // Byte 4 * 3 + 3 = 15 is the alpha of the last pixel of the 2 x 2 image.
  EXPECT_EQ(px[4 * 3 + 3], 255);
  MemoryManager_Free(px);
}

TEST(ImageDecoding, CorruptImagesFailWithoutEndingTheProcess) {
  std::vector<uint8_t> jpg = EncodeJpeg(8, 8, 3, 10);
  std::vector<uint8_t> cut(jpg.begin(), jpg.begin() + 40);
  std::vector<uint8_t> garbage(64, 0xAB);
  garbage[0] = 0xFF;
  garbage[1] = 0xD8; // a JPEG start marker followed by nonsense
  int w = 0, h = 0;
  testing::internal::CaptureStdout();
  uint8_t *a = JPEG_DecodeToRGBA(garbage.data(), garbage.size(), &w, &h);
  uint8_t *b = JPEG_DecodeToRGBA(cut.data(), cut.size(), &w, &h); // truncated: may decode gray or fail
  // The signature is whole, and so are the length (13) and name of the IHDR chunk, but its data is
  // cut off. The decoder therefore gets past the signature check and fails while reading the
  // header.
  static const uint8_t notPng[16] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  uint8_t *c = PNG_DecodeToRGBA(notPng, sizeof notPng, &w, &h);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(a, nullptr);
  MemoryManager_Free(b);
  EXPECT_EQ(c, nullptr);
  // All three calls share w and h, so these are the values left after the PNG call, the last one.
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  EXPECT_NE(out.find("ReadPNG :: a PNG error occured"), std::string::npos);
  // Flag byte 0x80 announces a global table of two colours, six bytes, yet the data ends right
  // after the 13-byte header.
  static const uint8_t truncatedGif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0};
  EXPECT_EQ(GIF_DecodeToRGBA(truncatedGif, sizeof truncatedGif, &w, &h), nullptr);
}

TEST(ImageDecoding, WrongPngSignatureIsLogged) {
  static const uint8_t text[] = "definitely not an image";
  int w = 0, h = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(PNG_DecodeToRGBA(text, sizeof text, &w, &h), nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  const size_t a = out.find("Not a PNG"), b = out.find("ReadPNG :: a PNG error occured");
  // Both must be found before they are compared: npos is the largest size_t, so a missing second
  // message would still pass a < b.
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  EXPECT_LT(a, b);
}

TEST(ImageDecoding, GifTransparencyFollowsTheControlBlockFlag) {
  int w = 0, h = 0;
  std::vector<uint8_t> t = OnePixelGif(1), o = OnePixelGif(0);
  uint8_t *a = GIF_DecodeToRGBA(t.data(), t.size(), &w, &h);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(a[0], 255);
  // Only the alpha is cleared; the pixel keeps its colour, as the red byte above shows.
  EXPECT_EQ(a[3], 0);
  uint8_t *b = GIF_DecodeToRGBA(o.data(), o.size(), &w, &h);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[3], 255);
  MemoryManager_Free(a);
  MemoryManager_Free(b);
}

TEST(CpuTextures, SetPixelsCutsASourceLargerThanTheTexture) {
  GLTexture *t = CreateTexture(2, 2, 1, 0, 6);
  ASSERT_NE(t, nullptr);
  // No GL texture exists yet, so the pixels are read from the CPU copy.
  EXPECT_EQ(t->glName, -1);
  std::vector<uint32_t> src(16);
  for (int i = 0; i < 16; i++) src[i] = static_cast<uint32_t>(i);
  EXPECT_TRUE(GLTexture::SetPixels(t, 4, 4, src.data()));
  EXPECT_EQ(t->pixels[0], 0u);
  EXPECT_EQ(t->pixels[1], 1u);
  // Rows are stepped by the source's width of 4, so texel (0, 1) takes source index 4. Stepping by
  // the texture's width would give 2.
  EXPECT_EQ(t->pixels[2], 4u);
  EXPECT_EQ(t->pixels[3], 5u);
  // A smaller source clears the rest.
  const uint32_t one = 9;
  GLTexture::SetPixels(t, 1, 1, &one);
  EXPECT_EQ(t->pixels[0], 9u);
  EXPECT_EQ(t->pixels[3], 0u);
  GLTexture::Destroy(t);
}

TEST(CpuTextures, CreateRoundsToPowersOfTwoAndReadsFileHeaders) {
  // Each side goes up to the next power of two: 100 to 128, 60 to 64.
  GLTexture *t = CreateTexture(100, 60, 1, 0, 6);
  EXPECT_EQ(GLTexture::GetWidth(t), 128);
  EXPECT_EQ(GLTexture::GetHeight(t), 64);
  EXPECT_NE(t->pixels, nullptr);
  GLTexture::Destroy(t);
  uint8_t pvr[52] = {};
  pvr[4] = 32; // height
  pvr[8] = 16; // width
  std::memcpy(pvr + 44, "PVR!", 4);
  TextureInfo info;
  GLTexture *p = Graphics::CreateTextureFromFileData(pvr, sizeof pvr, &info, 6, true);
  EXPECT_EQ(info.width, 16);
  EXPECT_EQ(info.height, 32);
  // Starts true so that the check below proves the call itself cleared it.
  bool mustFree = true;
  EXPECT_EQ(GLTexture::GetPixelSource(p, &mustFree), nullptr);
  EXPECT_FALSE(mustFree);
  GLTexture::Destroy(p);
  // A "RAW " header whose pixels would lie past the data is not believed.
  uint8_t raw[20] = {'R', 'A', 'W', ' ', 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  // The header claims 256 x 256 texels, 262144 bytes at four each, while only 4 bytes follow its
  // 16.
  GLTexture *r = Graphics::CreateTextureFromFileData(raw, sizeof raw, &info, 6, true);
  EXPECT_EQ(GLTexture::GetPixelSource(r, &mustFree), nullptr);
  GLTexture::Destroy(r);
}

} // namespace
