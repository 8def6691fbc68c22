// Quads of a batch that later quads of it overwrite whole are left out of the
// draw. Each scene is drawn twice through Mesa under the test X server: with
// the opaque textures known as opaque, and with that knowledge taken away so
// every quad is drawn. The two frames must be the same bytes, and the count
// of vertices handed to GL tells which quads were left out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "Files/Graphics_API/CommonOpenGL/GL_Internal.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "draw/DrawGL.h"

namespace {

int32_t s_DrawnVertices = 0;

class HiddenQuadTest : public drawtest::GLDrawTest {
protected:
  void SetUp() override {
    drawtest::GLDrawTest::SetUp();
    m_Backend = g_GraphicsBackend;
    g_GraphicsBackend.drawBatch = [](int32_t kind, int32_t count, const void *v, int32_t layout, GLTexture *t) {
      s_DrawnVertices += count;
      GLBackend_DrawBatch(kind, count, v, layout, t);
    };
    m_Red = Texture(0xFF0000FFu, 0xFF0000FFu);
    m_Blue = Texture(0xFFFF0000u, 0xFFFF8000u);
    m_Holed = Texture(0xFF00FF00u, 0x00000000u); // green and a clear texel
    for (int32_t id : {m_Red, m_Blue, m_Holed}) {
      Texture_DrawExt(id, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); // uploads it
      Graphics::Flush();
      m_Noted.push_back(Texture_GetGLTexture(id)->flags & GLTEXTURE_OPAQUE);
    }
  }
  void TearDown() override {
    RenderStateManager::Init();
    g_GraphicsBackend = m_Backend;
    drawtest::GLDrawTest::TearDown();
  }
  // A 2 x 1 texture read from "RAW " file data, as the game's pages are.
  int32_t Texture(uint32_t left, uint32_t right) {
    std::vector<uint8_t> &d = m_Files.emplace_back(16);
    std::memcpy(d.data(), "RAW ", 4);
    const uint32_t words[3] = {2, 1, 0};
    std::memcpy(d.data() + 4, words, 12);
    for (uint32_t p : {left, right})
      for (int k = 0; k < 4; k++) d.push_back(static_cast<uint8_t>(p >> (8 * k)));
    const int32_t id = Texture_CreateFromFileData(d.data(), static_cast<int>(d.size()), 0, true);
    EXPECT_GE(id, 0);
    return id;
  }
  struct Frame {
    std::vector<uint8_t> pixels;
    int32_t vertices;
    int32_t batches;
  };
  // The scene over a grey background, the opaque textures known as such or not.
  Frame Draw(const std::function<void()> &scene, bool known) {
    const int32_t ids[3] = {m_Red, m_Blue, m_Holed};
    for (int i = 0; i < 3; i++) {
      GLTexture *t = Texture_GetGLTexture(ids[i]);
      t->flags = known ? (t->flags | m_Noted[static_cast<size_t>(i)]) : (t->flags & ~GLTEXTURE_OPAQUE);
    }
    RenderStateManager::Init();
    Graphics::ClearAll(0xFF404040u);
    Graphics::Flush();
    s_DrawnVertices = 0;
    const int32_t before = g_VertexBatch.batchCount;
    scene();
    Graphics::Flush();
    const int32_t batches = g_VertexBatch.batchCount - before;
    return {Grab(), s_DrawnVertices, batches};
  }
  // Draws the scene both ways; the frame of the fast way, and the vertices
  // the plain way drew more.
  Frame DrawBothWays(const std::function<void()> &scene, int32_t *leftOut) {
    const Frame plain = Draw(scene, false);
    const Frame fast = Draw(scene, true);
    EXPECT_EQ(plain.pixels, fast.pixels) << "the frames differ";
    EXPECT_EQ(plain.batches, fast.batches);
    *leftOut = plain.vertices - fast.vertices;
    return fast;
  }
  // A texture drawn 16 x 16 at (x, y): its left texel covers x to x + 8.
  static void Quad(int32_t id, float x, float y, float alpha = 1, Colour tint = 0xFFFFFF) {
    Texture_DrawExt(id, 0, 0, x, y, 8, 16, 0, tint, alpha);
  }
  GraphicsBackend m_Backend{};
  std::vector<std::vector<uint8_t>> m_Files;
  std::vector<uint32_t> m_Noted;
  int32_t m_Red = -1, m_Blue = -1, m_Holed = -1;
};

TEST_F(HiddenQuadTest, OnlyTexturesWhoseEveryTexelIsOpaqueAreNotedOpaque) {
  EXPECT_EQ(m_Noted, (std::vector<uint32_t>{GLTEXTURE_OPAQUE, GLTEXTURE_OPAQUE, 0}));
}

// Which earlier quads are left out under a last opaque red one, with the
// states that decide whether it overwrites what lies below it. The colours at
// (24, 8) are worked out by hand: the quads below are the red texel at half
// its colour, (128, 0, 0), over the grey (64, 64, 64).
TEST_F(HiddenQuadTest, AQuadIsLeftOutOnlyWhereTheLaterOnesOverwriteItWhole) {
  struct Case {
    const char *what;
    std::function<void()> states;
    int32_t leftOut; // vertices
    int r, g, b;
  };
  const Case cases[] = {
      {"normal blend", [] {}, 12, 255, 0, 0},
      {"blending off", [] { RenderStateManager::SetRenderState(12, 0); }, 12, 255, 0, 0},
      {"game's mode (src alpha, zero)", [] { D3D_SetBlendModeExt(5, 1); }, 12, 255, 0, 0},
      {"additive", [] { D3D_SetBlendMode(1); }, 0, 255, 64, 64},
      {"game's mode (one, one)", [] { D3D_SetBlendModeExt(2, 2); }, 0, 255, 64, 64},
      // Each quad multiplies what lies below: 64 red, then 32, 16 and 16.
      {"game's mode (dest colour, zero)", [] { D3D_SetBlendModeExt(9, 1); }, 0, 16, 0, 0},
      {"alpha test", [] { D3D_SetAlphaTestEnable(1); }, 0, 255, 0, 0},
      {"depth test", [] { RenderStateManager::SetRenderState(1, 1); }, 0, 255, 0, 0},
      {"colour mask", [] { D3D_SetColourWriteEnable(1, 1, 1, 0); }, 0, 255, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int32_t leftOut = -1;
    const Frame f = DrawBothWays(
        [&] {
          c.states();
          Quad(m_Red, 20, 4, 1, 0x808080); // under the last quad, wholly
          Quad(m_Red, 20, 4, 1, 0x808080); // so is this one
          Quad(m_Red, 40, 40);             // beside it: drawn
          Quad(m_Red, 20, 4);
        },
        &leftOut);
    EXPECT_EQ(leftOut, c.leftOut);
    EXPECT_TRUE(qftest::RgbNear(At(f.pixels, 24, 8), c.r, c.g, c.b));
  }
}

// A last quad with clear texels, at half alpha or added keeps what lies below
// it; the second blue quad still hides the first where the mode lets it.
TEST_F(HiddenQuadTest, AQuadThatLetsWhatIsBelowShowLeavesItDrawn) {
  struct Case {
    const char *what;
    int mode;
    bool holed;
    float alpha;
    int32_t leftOut;
    int x, r, g, b;
  };
  const Case cases[] = {
      // The blue quads' right texel (0, 128, 255) shows through the clear one.
      {"clear texel over blue", 0, true, 1, 6, 32, 0, 128, 255},
      {"opaque texel of the holed one", 0, true, 1, 6, 24, 0, 255, 0},
      {"half red over blue", 0, false, 0.5f, 6, 24, 128, 0, 128},
      {"red added to blue added to grey", 1, false, 1, 0, 24, 255, 64, 255},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int32_t leftOut = -1;
    const Frame f = DrawBothWays(
        [&] {
          D3D_SetBlendMode(c.mode);
          Quad(m_Blue, 20, 4);
          Quad(m_Blue, 20, 4);
          Quad(c.holed ? m_Holed : m_Red, 20, 4, c.alpha);
        },
        &leftOut);
    EXPECT_EQ(leftOut, c.leftOut);
    EXPECT_TRUE(qftest::RgbNear(At(f.pixels, c.x, 8), c.r, c.g, c.b));
  }
}

// A quad that reaches past the later one, even by a pixel, at a half-pixel
// place or scaled, is drawn; the frames agree either way.
TEST_F(HiddenQuadTest, AQuadReachingPastTheLaterOnesIsDrawn) {
  struct Case {
    const char *what;
    float x, y, scale;
    int32_t leftOut;
  };
  const Case cases[] = {
      {"same place", 20, 4, 1, 6},
      {"a pixel right", 21, 4, 1, 0},
      {"a pixel up", 20, 3, 1, 0},
      {"half a pixel in", 20.5f, 4, 1, 0},
      {"a pixel in each way", 21, 5, 0.875f, 6},
      {"a pixel wider", 20, 4, 1.0625f, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int32_t leftOut = -1;
    DrawBothWays(
        [&] {
          Texture_DrawExt(m_Red, 0, 0, c.x, c.y, 8 * c.scale, 16 * c.scale, 0, 0x808080, 1);
          Quad(m_Red, 20, 4);
          Quad(m_Red, 50, 30);
        },
        &leftOut);
    EXPECT_EQ(leftOut, c.leftOut);
  }
}

// A mirrored quad is still a rectangle along the axes and hides what it
// covers; a turned one hides nothing, since the sine and cosine of a turn
// leave its corners a little off the axes even at half a turn.
TEST_F(HiddenQuadTest, AMirroredQuadHidesAndATurnedOneDoesNot) {
  struct Case {
    const char *what;
    float x, y, xscale, yscale, angle;
    int32_t leftOut;
  };
  const Case cases[] = {
      {"mirrored across", 36, 4, -8, 16, 0, 6},
      {"mirrored both ways", 36, 20, -8, -16, 0, 6},
      {"half a turn", 36, 20, 8, 16, 180, 0},
      {"an eighth of a turn", 28, 12, 8, 16, 45, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int32_t leftOut = -1;
    DrawBothWays(
        [&] {
          Quad(m_Red, 20, 4, 1, 0x808080);
          Texture_DrawExt(m_Red, 0, 0, c.x, c.y, c.xscale, c.yscale, c.angle, 0xFFFFFF, 1);
        },
        &leftOut);
    EXPECT_EQ(leftOut, c.leftOut);
  }
}

// A quad of another texture in between breaks the batch: nothing is left out
// across it, and the one in between stays where it was drawn.
TEST_F(HiddenQuadTest, AQuadOfAnotherTextureBetweenIsDrawnInItsPlace) {
  int32_t leftOut = -1;
  const Frame f = DrawBothWays(
      [&] {
        Quad(m_Red, 20, 4);
        Quad(m_Blue, 30, 4); // its left half under the last red one
        Quad(m_Red, 20, 4);
        Quad(m_Red, 26, 4);
      },
      &leftOut);
  EXPECT_EQ(leftOut, 0);
  EXPECT_TRUE(qftest::RgbNear(At(f.pixels, 36, 8), 255, 0, 0));
  EXPECT_TRUE(qftest::RgbNear(At(f.pixels, 44, 8), 0, 128, 255));
}

// After a batch that left quads out, the next one that must blend blends.
TEST_F(HiddenQuadTest, TheNextBatchBlendsAfterOneThatLeftQuadsOut) {
  int32_t leftOut = -1;
  const Frame f = DrawBothWays(
      [&] {
        Quad(m_Blue, 20, 4);
        Quad(m_Red, 20, 4);
        Quad(m_Red, 20, 4);
        Quad(m_Blue, 20, 4, 0.5f);
        D3D_SetBlendMode(1);
        Quad(m_Red, 60, 4);
        Quad(m_Blue, 60, 4);
      },
      &leftOut);
  EXPECT_EQ(leftOut, 6);
  EXPECT_TRUE(qftest::RgbNear(At(f.pixels, 24, 8), 128, 0, 128));
  EXPECT_TRUE(qftest::RgbNear(At(f.pixels, 64, 8), 255, 64, 255)); // red and blue added to grey
}

// A pile of one texture longer than one usual batch is drawn as one, counted
// as the batches it stands for, with the same frame. Its quads stand at 80
// places, so all but the last one at each place (and the partly hidden ones)
// are left out.
TEST_F(HiddenQuadTest, AOneTexturePileLongerThanABatchKeepsItsBatchCount) {
  const int quads = 3 * (Graphics::GetBatchCapacity() / 6) + 7;
  int32_t leftOut = -1;
  const Frame f = DrawBothWays(
      [&] {
        for (int i = 0; i < quads; i++)
          Quad(i + 1 == quads ? m_Blue : m_Red, static_cast<float>((i * 7) % 80), static_cast<float>((i * 3) % 48));
      },
      &leftOut);
  EXPECT_EQ(f.batches, 4 + 1);
  EXPECT_GE(leftOut, 6 * (quads - 1 - 80));
}

} // namespace
