// Particle systems drawn by the real frame among the instances by depth, read
// back from the window; and the quads and blending of the particle drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ArchiveWriter.h"
#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Particle/Particle_Draw.h"
#include "Files/Particle/Particle_System.h"
#include "Files/Path/Path_Class.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Frame.h"
#include "Platform/MemoryManager.h"
#include "support/Pixels.h"
#include "support/StartedGame.h"
#include "support/Kept.h"

namespace {

constexpr int W = 64, H = 48;
constexpr int kShapeSquare = 2;

using qftest::Rgba;

// Particles blend a little off the exact values: a wider margin than the other pixel tests'.
#define EXPECT_PARTICLE_RGB(p, R, G, B) EXPECT_TRUE(::qftest::RgbNear((p), (R), (G), (B), 3))

qfarchive::Sprite Box() {
  qfarchive::Sprite s = qftest::FrameSprite("spr_box", 4, 4);
  s.masks = {std::vector<uint8_t>(16, 1)};
  return s;
}

// Every vertex batch the renderer hands to GL, with its vertices.
struct DrawnBatch {
  int32_t kind, count, layout;
  GLTexture *texture;
  std::vector<VertexTexColourPos> vertices;
  std::vector<VertexPosColour> plain;
};
std::vector<DrawnBatch> g_Batches;
GraphicsBackend g_RealBackend;

class ParticleRender : public qftest::StartedGameTest {
protected:
  void SetUp() override {
    qftest::StartedGameTest::SetUp();
    m_drawInstanceSprite.Keep(g_RoomDrawCalls.drawInstanceSprite);
  }
  void TearDown() override {
    g_GraphicsBackend = Graphics_GLBackend();
    m_drawInstanceSprite.Restore();
    qftest::StartedGameTest::TearDown();
  }
  // A room of 64 x 48 cleared to black, an object at depth 10 and one at -10.
  void StartGame() {
    qfarchive::Game game = qftest::WindowGame("P", W, H);
    game.pageEntries.resize(1);
    game.sprites = {Box()};
    qfarchive::Object back, front;
    back.name = "obj_back";
    back.sprite = 0;
    back.depth = 10;
    front.name = "obj_front";
    front.sprite = 0;
    front.depth = -10;
    game.objects = {back, front};
    qftest::UseOneRoom(&game, qftest::ColourRoom("rm_particles", W, H, 0x000000, 30));
    Start(game);
  }
  static Rgba Pixel(int x, int y) { return qftest::ScreenPixel(W, H, x, y); }
  qftest::Kept<decltype(RoomDrawCalls::drawInstanceSprite)> m_drawInstanceSprite;
};

// Each instance draws its rectangle in place of its sprite: the depth-10 one
// blue over the left, the depth -10 one green over the right.
void DrawInstanceRect(CInstance *inst, bool) {
  const bool back = inst->i_depth > 0;
  const float x1 = back ? 0.0f : 40.0f, x2 = back ? 32.0f : 64.0f;
  const Colour c = back ? 0xFFFF0000u : 0xFF00FF00u;
  auto *v = static_cast<VertexPosColour *>(Graphics::ReserveVertices(pr_trianglelist, nullptr, 16, 6));
  if (v == nullptr) return;
  v[0] = {x1, 0, g_DrawDepth, c};
  v[1] = {x2, 0, g_DrawDepth, c};
  v[2] = {x2, H, g_DrawDepth, c};
  v[3] = {x2, H, g_DrawDepth, c};
  v[4] = {x1, H, g_DrawDepth, c};
  v[5] = {x1, 0, g_DrawDepth, c};
}

TEST_F(ParticleRender, SystemsDrawBetweenInstancesByDepth) {
  StartGame();
  ASSERT_NE(Room_Current(), nullptr) << m_log;
  ASSERT_NE(Particle_ShapeTexture(kShapeSquare), nullptr);
  g_RoomDrawCalls.drawInstanceSprite = DrawInstanceRect;
  Room_Current()->CreateInstance(0, 0, 0);
  Room_Current()->CreateInstance(0, 0, 1);
  // A red square 0.5 in size: the opaque part of its 32 x 32 quad spans
  // about 28 pixels around (36, 24).
  const int s = ParticleSystem_Create();
  const int t = ParticleType_Create();
  ParticleType_Shape(t, kShapeSquare);
  ParticleType_Size(t, 0.5f, 0.5f, 0, 0);
  ParticleType_Colour1(t, 0x0000FF);
  ParticleSystem_ParticlesCreate(s, 36, 24, t, 1);
  Mainloop_Frame();
  EXPECT_PARTICLE_RGB(Pixel(10, 24), 0, 0, 255); // blue alone
  EXPECT_PARTICLE_RGB(Pixel(27, 24), 255, 0, 0); // red covers blue
  EXPECT_PARTICLE_RGB(Pixel(36, 24), 255, 0, 0); // red alone
  EXPECT_PARTICLE_RGB(Pixel(45, 24), 0, 255, 0); // green covers red
  EXPECT_PARTICLE_RGB(Pixel(60, 24), 0, 255, 0);
  EXPECT_PARTICLE_RGB(Pixel(36, 2), 0, 0, 0);             // outside the square
  EXPECT_EQ(ParticleSystem_Get(s)->particles[0]->age, 1); // updated by the step
  // Automatic drawing off: the room leaves it out.
  ParticleSystem_AutomaticDraw(s, false);
  Mainloop_Frame();
  EXPECT_PARTICLE_RGB(Pixel(36, 24), 0, 0, 0);
  EXPECT_PARTICLE_RGB(Pixel(27, 24), 0, 0, 255);
}

void RecordBatch(int32_t kind, int32_t count, const void *vertices, int32_t layout, GLTexture *texture) {
  DrawnBatch b{kind, count, layout, texture, {}, {}};
  if (layout == VERTEX_LAYOUT_TEX_COLOUR_POS) {
    const auto *v = static_cast<const VertexTexColourPos *>(vertices);
    b.vertices.assign(v, v + count);
  } else if (layout == VERTEX_LAYOUT_POS_COLOUR) {
    const auto *v = static_cast<const VertexPosColour *>(vertices);
    b.plain.assign(v, v + count);
  }
  g_Batches.push_back(b);
  g_RealBackend.drawBatch(kind, count, vertices, layout, texture);
}

TEST_F(ParticleRender, QuadsAreCentredOnTheWholePixelAndBlendingEndsNormal) {
  StartGame();
  ASSERT_TRUE(Start_Frame());
  g_RealBackend = Graphics_GLBackend();
  g_GraphicsBackend.drawBatch = RecordBatch;
  g_Batches.clear();
  const int s = ParticleSystem_Create();
  const int plain = ParticleType_Create(), glow = ParticleType_Create();
  ParticleType_Shape(plain, 1);
  ParticleType_Size(plain, 0.5f, 0.5f, 0, 0);
  ParticleType_Shape(glow, 1);
  ParticleType_Blend(glow, true);
  ParticleSystem_Position(s, 0.5f, 0);
  ParticleSystem_ParticlesCreate(s, 10.7f, 20, plain, 1);
  ParticleSystem_ParticlesCreate(s, 5, 5, glow, 1);
  ParticleSystem_Draw(s);
  Graphics::Flush();
  ASSERT_GE(g_Batches.size(), 2u);
  const DrawnBatch &first = g_Batches[0];
  EXPECT_EQ(first.kind, pr_trianglelist);
  EXPECT_EQ(first.texture, Particle_ShapeTexture(1));
  ASSERT_EQ(first.count, 6);
  // Size 0.5: a 32 x 32 quad around pixel 11 (10.7 + 0.5 truncated), 20.
  EXPECT_EQ(first.vertices[0].x, 11 - 16.0f);
  EXPECT_EQ(first.vertices[0].y, 20 - 16.0f);
  EXPECT_EQ(first.vertices[2].x, 11 + 16.0f);
  EXPECT_EQ(first.vertices[2].y, 20 + 16.0f);
  EXPECT_EQ(first.vertices[2].u, 1.0f);
  EXPECT_EQ(first.vertices[4].v, 1.0f);
  EXPECT_EQ(first.vertices[0].colour, 0xFFFFFFFFu);
  // The additive particle came in a batch of its own, size 1: 64 x 64.
  const DrawnBatch &second = g_Batches[1];
  ASSERT_EQ(second.count, 6);
  EXPECT_EQ(second.vertices[2].x - second.vertices[0].x, 64.0f);
  // Normal blending once the system is drawn.
  EXPECT_EQ(RenderStateManager::GetRenderState(6), 5);
  EXPECT_EQ(RenderStateManager::GetRenderState(7), 6);
  // Newest first draws the last particle first.
  g_Batches.clear();
  ParticleType_Blend(glow, false);
  ParticleSystem_DrawOrder(s, false);
  ParticleSystem_Draw(s);
  Graphics::Flush();
  ASSERT_EQ(g_Batches.size(), 1u);
  ASSERT_EQ(g_Batches[0].count, 12);
  EXPECT_EQ(g_Batches[0].vertices[0].x, 5 - 32.0f);
  // A shape outside the table ends the system's drawing at that particle.
  g_Batches.clear();
  ParticleType_Shape(glow, 14);
  ParticleSystem_Draw(s);
  Graphics::Flush();
  EXPECT_TRUE(g_Batches.empty());
  End_Frame(false);
}

TEST_F(ParticleRender, PathDrawsItsCurveAsOneStrip) {
  StartGame();
  ASSERT_TRUE(Start_Frame());
  g_RealBackend = Graphics_GLBackend();
  g_GraphicsBackend.drawBatch = RecordBatch;
  g_Batches.clear();
  CPath path;
  path.SetClosed(false);
  path.AddPoint(10, 10, 100);
  path.AddPoint(50, 10, 100);
  path.Draw(5, 5, false); // the start lands on (5, 5)
  Graphics::Flush();
  ASSERT_EQ(g_Batches.size(), 1u);
  EXPECT_EQ(g_Batches[0].kind, pr_linestrip);
  ASSERT_EQ(g_Batches[0].count, 11); // length 40: 10 pieces
  EXPECT_EQ(g_Batches[0].plain[0].x, 5.0f);
  EXPECT_EQ(g_Batches[0].plain[0].y, 5.0f);
  EXPECT_EQ(g_Batches[0].plain[10].x, 45.0f);
  g_Batches.clear();
  path.Draw(0, 0, true);
  Graphics::Flush();
  ASSERT_EQ(g_Batches.size(), 1u);
  EXPECT_EQ(g_Batches[0].plain[0].x, 10.0f);
  // Length 2 rounds to no pieces: nothing is drawn.
  g_Batches.clear();
  path.ChangePoint(1, 12, 10, 100);
  path.Draw(0, 0, true);
  Graphics::Flush();
  EXPECT_TRUE(g_Batches.empty());
  End_Frame(false);
}

} // namespace

#undef EXPECT_PARTICLE_RGB
