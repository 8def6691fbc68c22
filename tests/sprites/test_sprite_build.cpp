// Run-time sprites and backgrounds: frames from image files in the save area,
// strips, added and merged frames, alpha from another sprite, and the
// failure paths of missing, damaged and oversized images.
#include "SpritesGL.h"

#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Platform/TBitmap.h"
#include "support/ImageFiles.h"
#include "support/Pixels.h"

namespace {

using spritetest::SpritesGL;

std::string Bytes(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

// A PNG whose column x has red x, green 255 - x, opaque.
std::string ColumnsPng(int w, int h) {
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t *p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(255 - x);
      p[2] = 0;
      p[3] = 255;
    }
  return Bytes(qftest::EncodePng(w, h, rgba));
}

std::string FlatPng(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = r;
    rgba[i + 1] = g;
    rgba[i + 2] = b;
    rgba[i + 3] = a;
  }
  return Bytes(qftest::EncodePng(w, h, rgba));
}

// A frame's pixel as 0xAARRGGBB.
uint32_t FramePixel(const CSprite *s, int frame, int x, int y) {
  CBitmap32 *b = s->GetFrameBitmap(frame);
  if (b == nullptr || !b->IsValid()) return 0xDEADBEEFu;
  return b->GetPixels()[static_cast<size_t>(y) * b->GetWidth() + x];
}

class SpriteBuild : public SpritesGL {
protected:
  std::string Captured(const std::function<void()> &body) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(SpriteBuild, AStripIsCutIntoEqualFramesFromTheLeft) {
  WriteSave("strip.png", ColumnsPng(100, 20));
  const int s = Sprite_Add("strip.png", 3, false, false, false, true, 2, 3);
  ASSERT_GE(s, 0);
  CSprite *sprite = Sprite_Data(s);
  EXPECT_EQ(sprite->GetFrameCount(), 3);
  EXPECT_EQ(sprite->GetWidth(), 33);
  EXPECT_EQ(sprite->GetHeight(), 20);
  EXPECT_EQ(sprite->GetXOrigin(), 2);
  EXPECT_EQ(sprite->GetYOrigin(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ((FramePixel(sprite, i, 0, 0) >> 16) & 0xFF, static_cast<uint32_t>(33 * i)) << "frame " << i;
    EXPECT_EQ((FramePixel(sprite, i, 32, 19) >> 16) & 0xFF, static_cast<uint32_t>(33 * i + 32)) << "frame " << i;
  }
  EXPECT_EQ(std::string(Sprite_GetName(s)), "__newsprite" + std::to_string(s));
  // Frames below 1 count as one; each frame drew from its own texture.
  const int one = Sprite_Add("strip.png", 0, false, false, false, true, 0, 0);
  ASSERT_GE(one, 0);
  EXPECT_EQ(Sprite_Data(one)->GetFrameCount(), 1);
  EXPECT_EQ(Sprite_Data(one)->GetWidth(), 100);
  Sprite_Data(s)->DrawSimple(1, 0, 0);
  EXPECT_NEAR(At(Grab(), 0, 0).r, 33, 2);
}

TEST_F(SpriteBuild, FileSignaturesPickTheDecoderAndFailuresFallThroughToPng) {
  // GIF8 bytes that no GIF decoder takes are tried as PNG, which logs its refusal.
  std::string fakeGif = "GIF89a";
  fakeGif.append(40, '\x01');
  WriteSave("fake.gif", fakeGif);
  int s = -2;
  const std::string log = Captured([&] { s = Sprite_Add("fake.gif", 1, false, false, false, true, 0, 0); });
  EXPECT_EQ(s, -1);
  EXPECT_NE(log.find("PNG"), std::string::npos) << log;
  // A real GIF and a real JPEG decode through their own decoders.
  WriteSave("dot.gif", Bytes(qftest::OnePixelGif(0)));
  const int gif = Sprite_Add("dot.gif", 1, false, false, false, true, 0, 0);
  ASSERT_GE(gif, 0);
  EXPECT_EQ(Sprite_Data(gif)->GetWidth(), 1);
  WriteSave("grey.jpg", Bytes(qftest::EncodeJpeg(6, 4, 1, 128)));
  const int jpg = Sprite_Add("grey.jpg", 2, false, false, false, true, 0, 0);
  ASSERT_GE(jpg, 0);
  EXPECT_EQ(Sprite_Data(jpg)->GetFrameCount(), 2);
  EXPECT_EQ(Sprite_Data(jpg)->GetWidth(), 3);
  EXPECT_NEAR(static_cast<int>(FramePixel(Sprite_Data(jpg), 1, 0, 0) & 0xFF), 128, 3);
}

TEST_F(SpriteBuild, MissingFilesGiveTheirIndexBack) {
  WriteSave("good.png", FlatPng(4, 4, 255, 0, 0, 255));
  const int before = g_SpriteCount;
  EXPECT_EQ(Sprite_Add("missing.png", 1, false, false, false, true, 0, 0), -1);
  EXPECT_EQ(Sprite_AddAlpha("missing.png", 1, false, true, 0, 0), -1);
  EXPECT_EQ(g_SpriteCount, before);
  const int s = Sprite_Add("good.png", 1, false, false, false, true, 0, 0);
  EXPECT_EQ(s, before);
  EXPECT_EQ(std::string(Sprite_GetName(s)), "__newsprite" + std::to_string(before));
  EXPECT_FALSE(Sprite_Replace(s, "missing.png", 1, false, false, false, true, 0, 0));
  EXPECT_EQ(Sprite_Data(s)->GetWidth(), 4);
  // A replace from a file takes the new frames; the alpha form keeps the file's alpha.
  WriteSave("half.png", FlatPng(6, 2, 0, 0, 255, 128));
  EXPECT_TRUE(Sprite_ReplaceAlpha(s, "half.png", 2, false, true, 0, 0));
  EXPECT_EQ(Sprite_Data(s)->GetWidth(), 3);
  EXPECT_EQ(FramePixel(Sprite_Data(s), 1, 0, 0) >> 24, 128u);
}

TEST_F(SpriteBuild, OversizedOrDamagedImagesAreRefusedWithoutEndingTheProcess) {
  // Each side is limited to 16384 before anything is allocated for the pixels.
  std::vector<uint8_t> wide(static_cast<size_t>(16385) * 4, 0xFF);
  WriteSave("wide.png", Bytes(qftest::EncodePng(16385, 1, wide)));
  const int before = g_SpriteCount;
  std::string log = Captured([&] { EXPECT_EQ(Sprite_Add("wide.png", 1, false, false, false, true, 0, 0), -1); });
  EXPECT_EQ(g_SpriteCount, before);
  // A PNG signature over broken data: a background gives -1, says so, and keeps its index.
  std::string broken = "\x89PNG\r\n\x1a\n";
  broken.append(30, '\x07');
  WriteSave("bad.png", broken);
  const int backgrounds = g_BackgroundCount;
  log = Captured([&] { EXPECT_EQ(Background_Add("bad.png", false, false, true), -1); });
  EXPECT_NE(log.find("Failed to decode background data in"), std::string::npos) << log;
  EXPECT_EQ(g_BackgroundCount, backgrounds);
  WriteSave("ok.png", FlatPng(5, 3, 0, 255, 0, 255));
  const int b = Background_Add("ok.png", false, false, true);
  EXPECT_EQ(b, backgrounds);
  EXPECT_EQ(Background_Data(b)->GetWidth(), 5);
  EXPECT_EQ(Background_Data(b)->GetHeight(), 3);
  EXPECT_FALSE(Background_Replace(b, "missing.png", false, false, true));
  EXPECT_EQ(Background_AddAlpha("missing.png", true), -1);
}

TEST_F(SpriteBuild, BackgroundsWiderThanATextureBecomeOpaqueRed) {
  const int old = Graphics::GetMaxTextureSize();
  Graphics::SetMaxTextureSize(32);
  WriteSave("big.png", FlatPng(40, 10, 0, 0, 255, 255));
  int b = -1;
  const std::string log = Captured([&] { b = Background_Add("big.png", false, false, true); });
  Graphics::SetMaxTextureSize(old);
  ASSERT_GE(b, 0);
  EXPECT_NE(log.find("Error creating background: image width or height exceeds maximum texture size of 32"),
            std::string::npos)
      << log;
  CBackground *bg = Background_Data(b);
  EXPECT_EQ(bg->GetWidth(), 32);
  EXPECT_EQ(bg->GetHeight(), 10);
  ASSERT_NE(bg->GetBitmap(), nullptr);
  EXPECT_EQ(bg->GetBitmap()->GetPixels()[0], 0xFFFF0000u);
  bg->Draw(0, 0);
  std::vector<uint8_t> f = Grab();
  EXPECT_TRUE(Is(At(f, 31, 9), spritetest::kRed));
  EXPECT_FALSE(Lit(f, 33, 5));
}

TEST_F(SpriteBuild, AnAddedFrameTakesTheSpritesSize) {
  const int s = NewSprite({spritetest::kRed}, 32, 32);
  TBitmap big;
  qftest::MakeWhiteBitmap(&big, 64, 64);
  CSprite *sprite = Sprite_Data(s);
  ASSERT_TRUE(sprite->AddFrameFromBitmap(&big, false, false, true));
  EXPECT_EQ(sprite->GetFrameCount(), 2);
  ASSERT_NE(sprite->GetFrameBitmap(1), nullptr);
  EXPECT_EQ(sprite->GetFrameBitmap(1)->GetWidth(), 32);
  EXPECT_EQ(sprite->GetFrameBitmap(1)->GetHeight(), 32);
  // The new frame draws from a texture of its own; the first is kept.
  sprite->DrawSimple(1, 0, 0);
  sprite->DrawSimple(0, 40, 0);
  std::vector<uint8_t> f = Grab();
  EXPECT_TRUE(Is(At(f, 31, 31), spritetest::kWhite));
  EXPECT_FALSE(Lit(f, 33, 33));
  EXPECT_TRUE(Is(At(f, 41, 1), spritetest::kRed));
}

TEST_F(SpriteBuild, AlphaFromASpriteOfFewerFramesRepeatsItsFrames) {
  const int dst = NewSprite({spritetest::kWhite, spritetest::kWhite, spritetest::kWhite}, 4, 4);
  const int src = NewSprite({0xFF404040u, 0xFF808080u}, 4, 4);
  Sprite_Data(dst)->SetAlphaFromSprite(Sprite_Data(src));
  const uint32_t want[3] = {0x40, 0x80, 0x40};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(FramePixel(Sprite_Data(dst), i, 1, 1) >> 24, want[i]) << "frame " << i;
  // Merging appends the other sprite's frames at this sprite's size.
  const int small = NewSprite({spritetest::kGreen}, 2, 2);
  Sprite_Data(dst)->Merge(Sprite_Data(small));
  EXPECT_EQ(Sprite_Data(dst)->GetFrameCount(), 4);
  EXPECT_EQ(Sprite_Data(dst)->GetFrameBitmap(3)->GetWidth(), 4);
  EXPECT_EQ(FramePixel(Sprite_Data(dst), 3, 3, 3), 0xFF00FF00u);
}

TEST_F(SpriteBuild, ColourAndGradientBackgroundsAndRunTimeDuplicates) {
  const int b = Background_New();
  Background_Data(b)->CreateColour(6, 4, 0xFF0000FFu, true);
  EXPECT_EQ(Background_Data(b)->GetWidth(), 6);
  Background_Data(b)->Draw(10, 10);
  std::vector<uint8_t> f = Grab();
  EXPECT_TRUE(Is(At(f, 15, 13), spritetest::kRed));
  EXPECT_FALSE(Lit(f, 16, 13));
  // A duplicate owns a copy of the pixels: changing the source leaves it alone.
  const int copy = Background_Duplicate(b);
  ASSERT_GE(copy, 0);
  ASSERT_NE(Background_Data(copy)->GetBitmap(), nullptr);
  EXPECT_NE(Background_Data(copy)->GetBitmap(), Background_Data(b)->GetBitmap());
  Background_Data(b)->CreateColour(6, 4, 0xFF00FF00u, true);
  EXPECT_EQ(Background_Data(copy)->GetBitmap()->GetPixels()[0] & 0xFFFFFFu, 0xFF0000u);
  // A horizontal gradient runs from the first colour on the left to the second.
  const int g = Background_New();
  Background_Data(g)->CreateGradient(16, 4, 0xFF000000u, 0xFFFFFFFFu, 0, true);
  const uint32_t *px = Background_Data(g)->GetBitmap()->GetPixels();
  EXPECT_LT(px[0] & 0xFF, px[15] & 0xFF);
  // A sprite duplicate has frames and textures of its own.
  const int s = NewSprite({spritetest::kBlue}, 4, 4);
  const int d = Sprite_Duplicate(s);
  ASSERT_GE(d, 0);
  EXPECT_NE(Sprite_Data(d)->GetFrameBitmap(0), Sprite_Data(s)->GetFrameBitmap(0));
  EXPECT_NE(Sprite_Data(d)->GetTexture(0), Sprite_Data(s)->GetTexture(0));
  Sprite_Delete(s);
  Clear();
  Sprite_Data(d)->DrawSimple(0, 0, 0);
  EXPECT_TRUE(Is(At(Grab(), 2, 2), spritetest::kBlue));
}

} // namespace
