// The batcher's matrices, view, fog, lights and program switch seen in pixels
// through Mesa under the test X server: each must move, tint or light what is
// drawn as asked, and a change must leave what was batched before it drawn
// the old way. The expected pixels are worked out by hand from the camera
// and the shading rules, not read from the code that computes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Files/Graphics_API/CommonOpenGL/ShaderManagerM.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "draw/DrawGL.h"

namespace {

// A 96 x 64 window whose view covers it 1:1: room pixel (x, y) is window
// pixel (x, y).
class BatchStatePixelTest : public drawtest::GLDrawTest {
protected:
  void TearDown() override {
    ResetStatePixelLights();
    drawtest::GLDrawTest::TearDown();
  }
  // The light table outlives the graphics: every test leaves it dark.
  static void ResetStatePixelLights() {
    for (int i = 0; i < 8; ++i) Graphics::EnableLight(i, false);
    D3D_SetAmbientLight(0);
    D3D_SetLighting(0);
  }
  static ::testing::AssertionResult PixelIs(const std::vector<uint8_t> &frame, int x, int y, int r, int g, int b,
                                            int tolerance = 2) {
    ::testing::AssertionResult near = qftest::RgbNear(At(frame, x, y), r, g, b, tolerance);
    if (!near) return ::testing::AssertionFailure() << "at (" << x << ", " << y << "): " << near.message();
    return near;
  }
  static void StateQuad(float x1, float y1, float x2, float y2, Colour c) { qftest::FillRect(x1, y1, x2, y2, c); }
  // A white quad with normals, facing the eye (normal (0, 0, -1): the eye
  // looks along +z), for the lit programs.
  static void StateLitQuad(float x1, float y1, float x2, float y2) {
    auto *v = static_cast<VertexPosNormalColourTex *>(Graphics::ReserveVertices(pr_trianglelist, nullptr, 36, 6));
    ASSERT_NE(v, nullptr);
    const float xs[6] = {x1, x2, x2, x2, x1, x1}, ys[6] = {y1, y1, y2, y2, y2, y1};
    for (int i = 0; i < 6; ++i) v[i] = {xs[i], ys[i], 0, 0, 0, -1, 0xFFFFFFFFu, 0, 0};
  }
};

constexpr Colour kStateRed = 0xFF0000FFu, kStateGreen = 0xFF00FF00u, kStateBlue = 0xFFFF0000u,
                 kStateWhite = 0xFFFFFFFFu;

// The world matrix moves what is drawn after it is set; what was batched
// before is drawn where it stood then.
TEST_F(BatchStatePixelTest, TheWorldMatrixMovesOnlyWhatIsDrawnAfterIt) {
  StateQuad(0, 0, 16, 16, kStateRed);
  D3D_TransformTranslation(40, 8, 0, false);
  StateQuad(0, 0, 16, 16, kStateGreen); // at (40, 8)-(56, 24)
  // Scaling added after the translation: (x + 40, y + 8) * 2, so
  // (0, 0)-(8, 4) lands at (80, 16)-(96, 24).
  D3D_TransformScaling(2, 2, 1, true);
  StateQuad(0, 0, 8, 4, kStateBlue);
  D3D_TransformSetIdentity();
  const std::vector<uint8_t> f = Grab();
  EXPECT_TRUE(PixelIs(f, 8, 8, 255, 0, 0));
  EXPECT_TRUE(PixelIs(f, 48, 16, 0, 255, 0));
  EXPECT_TRUE(PixelIs(f, 88, 20, 0, 0, 255));
  EXPECT_TRUE(PixelIs(f, 36, 16, 0, 0, 0)); // between the first two
  EXPECT_TRUE(PixelIs(f, 66, 20, 0, 0, 0)); // where the blue one stands unscaled
}

// The view area's camera maps the room 1:1 onto the window: its corners land
// on the window's corners. A projection set on its own takes over from the
// next batch: an orthographic one twice the size halves the picture about the
// centre (48, 32), so (0, 0)-(16, 16) lands at (24, 16)-(32, 24).
TEST_F(BatchStatePixelTest, TheProjectionMapsTheRoomAndAChangeTakesTheNextBatch) {
  StateQuad(0, 0, 4, 4, kStateWhite);
  StateQuad(92, 60, 96, 64, kStateWhite);
  StateQuad(40, 40, 56, 56, kStateRed);
  Matrix4x4 half;
  Matrix_Ortho(&half, 2.0f * W, -2.0f * H, 1.0f, 32000.0f);
  Graphics::SetMatrix(MATRIX_PROJECTION, &half);
  StateQuad(0, 0, 16, 16, kStateGreen);
  const std::vector<uint8_t> f = Grab();
  D3D_SetViewArea(0, 0, W, H, 0);
  EXPECT_TRUE(PixelIs(f, 1, 1, 255, 255, 255));
  EXPECT_TRUE(PixelIs(f, 94, 62, 255, 255, 255));
  EXPECT_TRUE(PixelIs(f, 48, 48, 255, 0, 0));
  EXPECT_TRUE(PixelIs(f, 28, 20, 0, 255, 0));
  EXPECT_TRUE(PixelIs(f, 8, 8, 0, 0, 0)); // the green quad at full size would cover this
  EXPECT_TRUE(PixelIs(f, 34, 26, 0, 0, 0));
}

// The port places the view in the window; the camera picks the room area
// and turns it by the view angle about its centre.
TEST_F(BatchStatePixelTest, TheViewPortAndCameraPlaceTheRoomInTheWindow) {
  struct ViewCase {
    const char *what;
    int port[4];
    float area[5]; // x, y, w, h, angle
    float quad[4];
    int lit[2], dark[2];
  };
  const ViewCase cases[] = {
      // The whole room in the bottom-right quarter, at half size:
      // (0, 0)-(48, 32) lands at (48, 32)-(72, 48).
      {"port", {48, 32, 48, 32}, {0, 0, 96, 64, 0}, {0, 0, 48, 32}, {60, 40}, {24, 16}},
      // A camera 32 right and 16 down shows room (32, 16) at the window's corner.
      {"camera", {0, 0, 96, 64}, {32, 16, 96, 64, 0}, {32, 16, 48, 32}, {8, 8}, {40, 24}},
      // Half a turn about the centre (48, 32): (0, 0)-(16, 16) lands at (80, 48)-(96, 64).
      {"angle 180", {0, 0, 96, 64}, {0, 0, 96, 64, 180}, {0, 0, 16, 16}, {88, 56}, {8, 8}},
      // A quarter turn: the up vector (sin -90, cos -90) = (-1, 0) makes the
      // camera's x axis the room's y and its y axis the room's -x, so room
      // (px, py) lands at (py + 16, 80 - px), the picture turned a quarter
      // counter-clockwise: (56, 8)-(72, 24) lands at (24, 8)-(40, 24).
      {"angle 90", {0, 0, 96, 64}, {0, 0, 96, 64, 90}, {56, 8, 72, 24}, {32, 16}, {64, 16}},
  };
  for (const ViewCase &c : cases) {
    SCOPED_TRACE(c.what);
    D3D_SetViewport(0, 0, W, H); // the port's scissor would keep the clear inside it
    Graphics::ClearAll(0xFF000000u);
    D3D_SetViewport(c.port[0], c.port[1], c.port[2], c.port[3]);
    D3D_SetViewArea(c.area[0], c.area[1], c.area[2], c.area[3], c.area[4]);
    StateQuad(c.quad[0], c.quad[1], c.quad[2], c.quad[3], kStateWhite);
    const std::vector<uint8_t> f = Grab();
    EXPECT_TRUE(PixelIs(f, c.lit[0], c.lit[1], 255, 255, 255));
    EXPECT_TRUE(PixelIs(f, c.dark[0], c.dark[1], 0, 0, 0));
  }
  // A view set while a quad waits in the batch: the quad keeps the old view.
  D3D_SetViewport(0, 0, W, H);
  D3D_SetViewArea(0, 0, W, H, 0);
  Graphics::ClearAll(0xFF000000u);
  StateQuad(0, 0, 16, 16, kStateRed);
  D3D_SetViewArea(-40, 0, W, H, 0); // the room moves 40 right in the window
  StateQuad(0, 0, 16, 16, kStateGreen);
  const std::vector<uint8_t> f = Grab();
  D3D_SetViewArea(0, 0, W, H, 0);
  EXPECT_TRUE(PixelIs(f, 8, 8, 255, 0, 0));
  EXPECT_TRUE(PixelIs(f, 48, 8, 0, 255, 0));
}

// Fog is linear in view depth: the camera's eye stands 16000 before the
// room's plane, so a quad at z 0 is 16000 deep and takes the fog colour by
// (16000 - start) / (end - start), clamped to 0..1. Red under blue fog is
// (255 (1 - f), 0, 255 f).
TEST_F(BatchStatePixelTest, FogTintsByDepthAndEachSettingDrawsItsOwnBatch) {
  struct FogCase {
    int16_t start, end;
    int r, b;
  };
  const FogCase cases[] = {
      {0, 16000, 0, 255},      // f = 1
      {8000, 24000, 128, 128}, // 8000 / 16000 = 0.5
      {4000, 20000, 64, 191},  // 12000 / 16000 = 0.75
      {16000, 32000, 255, 0},  // f = 0
      {20000, 30000, 255, 0},  // -0.4, clamped to 0
      {-16000, 8000, 0, 255},  // 32000 / 24000, clamped to 1
  };
  for (int i = 0; i < 6; ++i) {
    D3D_SetFog(1, 0xFF0000, cases[i].start, cases[i].end);
    StateQuad(i * 16.0f, 0, i * 16.0f + 12, 12, kStateRed);
  }
  // Fog turned on and off between quads of one batch: only the middle one
  // is fogged.
  D3D_SetFog(0, 0xFF0000, 0, 16000);
  StateQuad(0, 32, 12, 44, kStateRed);
  D3D_SetFog(1, 0x00FF00, 0, 16000);
  StateQuad(16, 32, 28, 44, kStateRed);
  D3D_SetFog(0, 0x00FF00, 0, 16000);
  StateQuad(32, 32, 44, 44, kStateRed);
  const std::vector<uint8_t> f = Grab();
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("fog from " + std::to_string(cases[i].start) + " to " + std::to_string(cases[i].end));
    EXPECT_TRUE(PixelIs(f, i * 16 + 6, 6, cases[i].r, 0, cases[i].b));
  }
  EXPECT_TRUE(PixelIs(f, 6, 38, 255, 0, 0));
  EXPECT_TRUE(PixelIs(f, 22, 38, 0, 255, 0));
  EXPECT_TRUE(PixelIs(f, 38, 38, 255, 0, 0));
}

// Lit drawing of a white quad facing the eye: a directional light along d
// adds its colour times max(0, n . d), with n = (0, 0, 1), the quad's normal
// negated as the lit programs take it; a point light adds its colour when
// the vertex lies within its range, times n . (vertex - light) / distance;
// the ambient colour is added, the sum clamped to 1.
TEST_F(BatchStatePixelTest, LightsLightWhatIsDrawnAsTheyStandAtTheFlush) {
  struct LightCase {
    const char *what;
    void (*set)(float cx, float cy); // the quad's centre
    int r, g, b;
  };
  const LightCase cases[] = {
      {"straight on",
       [](float, float) {
         Graphics::DefineDirectionalLight(0, 0, 0, 1, 0x0000FF);
         Graphics::EnableLight(0, true);
       },
       255, 0, 0},
      // n . d = 0.8: 0.8 * 255 = 204
      {"at an angle",
       [](float, float) {
         Graphics::DefineDirectionalLight(0, 0, 0.6f, 0.8f, 0xFFFFFF);
         Graphics::EnableLight(0, true);
       },
       204, 204, 204},
      {"from behind, with ambient 0x40",
       [](float, float) {
         Graphics::DefineDirectionalLight(0, 0, 0, -1, 0xFFFFFF);
         Graphics::EnableLight(0, true);
         D3D_SetAmbientLight(0x404040);
       },
       64, 64, 64},
      // Light count 3 (three directional, one point): all three are drawn.
      {"three directional and a point light",
       [](float, float) {
         Graphics::DefineDirectionalLight(0, 0, 0, 1, 0x0000FF);
         Graphics::DefineDirectionalLight(1, 0, 0, 1, 0x00FF00);
         Graphics::DefineDirectionalLight(2, 0, 0, 1, 0xFF0000);
         Graphics::DefinePointLight(3, 0, 0, -1000, 0, 0xFFFFFF); // range 0: reaches nothing
         for (int i = 0; i < 4; ++i) Graphics::EnableLight(i, true);
       },
       255, 255, 255},
      // 8 before the centre of a 16 x 16 quad: each corner sqrt(3 * 64) =
      // 13.86 away, n . d = 8 / 13.86 = 0.577, 0.577 * 255 = 147.
      {"a point light within its range",
       [](float cx, float cy) {
         Graphics::DefinePointLight(0, cx, cy, -8, 14, 0xFFFFFF);
         Graphics::EnableLight(0, true);
       },
       147, 147, 147},
      {"a point light out of its range, with ambient 0x40",
       [](float cx, float cy) {
         Graphics::DefinePointLight(0, cx, cy, -8, 13, 0xFFFFFF);
         Graphics::EnableLight(0, true);
         D3D_SetAmbientLight(0x404040);
       },
       64, 64, 64},
      {"a light turned off again, with ambient 0x40",
       [](float, float) {
         Graphics::DefineDirectionalLight(5, 0, 0, 1, 0xFFFFFF);
         Graphics::EnableLight(5, true);
         Graphics::EnableLight(5, false);
         D3D_SetAmbientLight(0x404040);
       },
       64, 64, 64},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ResetStatePixelLights();
    D3D_SetLighting(1);
    const float x = 4.0f + 24.0f * static_cast<float>(i % 4), y = 4.0f + 24.0f * static_cast<float>(i / 4);
    cases[i].set(x + 8, y + 8);
    StateLitQuad(x, y, x + 16, y + 16);
    Graphics::Flush();
  }
  // A light changed while the batch is open: the quad batched before the
  // change is drawn with the light as it stands at the flush.
  ResetStatePixelLights();
  D3D_SetLighting(1);
  Graphics::DefineDirectionalLight(0, 0, 0, 1, 0x0000FF);
  Graphics::EnableLight(0, true);
  StateLitQuad(76, 28, 92, 44);
  Graphics::DefineDirectionalLight(0, 0, 0, 1, 0x00FF00);
  StateLitQuad(4, 48, 20, 60);
  const std::vector<uint8_t> f = Grab();
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_TRUE(PixelIs(f, 12 + 24 * static_cast<int>(i % 4), 12 + 24 * static_cast<int>(i / 4), cases[i].r,
                        cases[i].g, cases[i].b));
  }
  EXPECT_TRUE(PixelIs(f, 84, 36, 0, 255, 0));
  EXPECT_TRUE(PixelIs(f, 12, 54, 0, 255, 0));
}

// A program that ignores the matrices and paints green: window pixel (x, y)
// from its own mapping of the 96 x 64 window.
const char kStateGreenVertex[] =
    "#version 120\n"
    "attribute vec3 in_Position;\n"
    "void main() {\n"
    "  gl_Position = vec4(in_Position.x / 48.0 - 1.0, 1.0 - in_Position.y / 32.0, 0.0, 1.0);\n"
    "}\n";
const char kStateGreenFragment[] = "#version 120\n"
                                   "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";

// A program switch breaks the batch: what was batched before is drawn with
// the old program. A switch asked for and taken back before anything is
// drawn changes nothing; one asked for with nothing batched is made at the
// next flush.
TEST_F(BatchStatePixelTest, AProgramSwitchDrawsTheEarlierBatchWithTheOldProgram) {
  const int32_t green = ShaderProgram_Add(kStateGreenVertex, kStateGreenFragment, nullptr, nullptr, 0, nullptr);
  ASSERT_GE(green, 0);
  StateQuad(0, 0, 16, 16, kStateWhite);
  Graphics::RequestShader(green);
  StateQuad(24, 0, 40, 16, kStateWhite);
  Graphics::RequestShader(-1);
  StateQuad(48, 0, 64, 16, kStateWhite);
  Graphics::RequestShader(green);
  Graphics::RequestShader(-1);
  StateQuad(72, 0, 88, 16, kStateWhite);
  Graphics::Flush();
  Graphics::RequestShader(green);
  Graphics::Flush();
  EXPECT_EQ(Graphics::GetCurrentShader(), green);
  StateQuad(0, 32, 16, 48, kStateWhite);
  Graphics::RequestShader(-1);
  const std::vector<uint8_t> f = Grab();
  EXPECT_TRUE(PixelIs(f, 8, 8, 255, 255, 255));
  EXPECT_TRUE(PixelIs(f, 32, 8, 0, 255, 0));
  EXPECT_TRUE(PixelIs(f, 56, 8, 255, 255, 255));
  EXPECT_TRUE(PixelIs(f, 80, 8, 255, 255, 255));
  EXPECT_TRUE(PixelIs(f, 8, 40, 0, 255, 0));
  EXPECT_EQ(Graphics::GetCurrentShader(), -1);
}

} // namespace
