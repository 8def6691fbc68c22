// The batching, render-state, program-switch, matrix and view logic, run
// against a recording back end instead of a GL context.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Graphics_API/Graphics_VertexFormat.h"

namespace {

// Exercises batching and render state with no GL context: fake back end functions record each
// draw, state change and program switch in globals that the tests read. SetUp installs the fakes,
// brings all states to their applied defaults and clears the records, so a test starts with no
// batch and nothing pending. A test then reserves vertices or changes states and looks at which
// calls came out and in what order, since nothing is drawn until a flush or a break in the batch.
// Texture pointers here are invented addresses, to be compared but not followed.
struct Draw {
  int kind, count, layout;
  GLTexture *texture;
  std::vector<float> firstFloats; // the x of each 16-byte vertex
};
struct StateCall {
  int n, value;
};

std::vector<Draw> g_Draws;
std::vector<StateCall> g_States;
std::vector<int> g_Programs;
int g_Binds = 0;

// Copies what the tests need during the call, because the batch buffer is written again after a
// draw and a kept pointer would show later vertices.
void FakeDraw(int32_t kind, int32_t count, const void *vertices, int32_t layout, GLTexture *texture) {
  Draw d{kind, count, layout, texture, {}};
  // Only 16-byte vertices have their x recorded; for any other layout, such as the 24-byte one,
  // the list stays empty and must not be indexed.
  if (layout == 16) {
    const auto *v = static_cast<const VertexPosColour *>(vertices);
    for (int i = 0; i < count; i++) d.firstFloats.push_back(v[i].x);
  }
  g_Draws.push_back(d);
}
void FakeState(int32_t n, int32_t value) { g_States.push_back({n, value}); }
void FakeSampler(int32_t, int32_t, int32_t) {}
void FakeProgram(int32_t id) { g_Programs.push_back(id); }
void FakeSetTexture(int32_t, GLTexture *) { g_Binds++; }
uint32_t FakeError() { return 0; }
void FakeViewport(int32_t, int32_t, int32_t, int32_t) {}
void FakeClear(Colour, int32_t, int32_t) {}

class BatchTest : public ::testing::Test {
protected:
  // The fakes go in first because the Flush further down already calls them. Init leaves every
  // state waiting to be sent, and that Flush sends them, which is why the records are cleared
  // last.
  void SetUp() override {
    g_GraphicsBackend = GraphicsBackend{FakeDraw,  FakeState,    FakeSampler, FakeProgram, FakeSetTexture,
                                        FakeError, FakeViewport, FakeClear,   nullptr,     nullptr};
    Graphics::SetReady(true);
    RenderStateManager::Init();
    Graphics::ResetShaderState();
    Graphics::Flush();
    Graphics::DiscardBatch();
    g_Draws.clear();
    g_States.clear();
    g_Programs.clear();
    g_Binds = 0;
  }
  // Leftover vertices are dropped and not flushed, and this happens before the real GL back end
  // returns, which would have no context to draw in.
  void TearDown() override {
    Graphics::DiscardBatch();
    Graphics::SetReady(false);
    g_GraphicsBackend = Graphics_GLBackend();
  }
  // Answers a pointer into the shared batch buffer, valid only until that batch is drawn or
  // dropped, or null when the reservation is refused.
  static VertexPosColour *Reserve(int kind, GLTexture *t, int count) {
    return static_cast<VertexPosColour *>(Graphics::ReserveVertices(kind, t, 16, count));
  }
  // x counts up from firstX, so a recorded x tells which reservation a vertex came from and its
  // place there.
  static void Fill(VertexPosColour *v, int count, float firstX) {
    for (int i = 0; i < count; i++) v[i] = {firstX + static_cast<float>(i), 0, 0, 0xFFFFFFFFu};
  }
};

TEST_F(BatchTest, ConsecutivePrimitivesOfOneTextureAndStateMergeIntoOneDraw) {
  GLTexture *tex = reinterpret_cast<GLTexture *>(0x1000);
  for (int i = 0; i < 5; i++) Fill(Reserve(pr_trianglelist, tex, 6), 6, static_cast<float>(i * 10));
  EXPECT_TRUE(g_Draws.empty());
  Graphics::Flush();
  ASSERT_EQ(g_Draws.size(), 1u);
  EXPECT_EQ(g_Draws[0].count, 30);
  EXPECT_EQ(g_Draws[0].kind, pr_trianglelist);
  EXPECT_EQ(g_Draws[0].texture, tex);
  // Five lots of six make 30 vertices; index 24 is the first of the fifth lot, whose x is 4 * 10 =
  // 40.
  EXPECT_FLOAT_EQ(g_Draws[0].firstFloats[24], 40.0f);
}

TEST_F(BatchTest, TextureKindOrLayoutChangeFlushes) {
  GLTexture *a = reinterpret_cast<GLTexture *>(0x1000), *b = reinterpret_cast<GLTexture *>(0x2000);
  // Each reservation differs from the one before in a single thing, first the texture, then the
  // kind, then the layout, so each break has one cause and four draws must come out.
  Fill(Reserve(pr_trianglelist, a, 3), 3, 0);
  Fill(Reserve(pr_trianglelist, b, 3), 3, 0);
  Fill(Reserve(pr_linelist, b, 2), 2, 0);
  Graphics::ReserveVertices(pr_linelist, b, 24, 2);
  Graphics::Flush();
  ASSERT_EQ(g_Draws.size(), 4u);
  EXPECT_EQ(g_Draws[0].texture, a);
  EXPECT_EQ(g_Draws[1].texture, b);
  EXPECT_EQ(g_Draws[2].kind, pr_linelist);
  EXPECT_EQ(g_Draws[3].layout, 24);
}

TEST_F(BatchTest, StateChangeDrawsTheFirstBatchWithTheOldState) {
  Fill(Reserve(pr_trianglelist, nullptr, 3), 3, 0);
  RenderStateManager::SetRenderState(12, 0); // blending off
  // The change only waits here. Sent at once, it would apply to the three vertices already
  // batched, which were meant to be drawn with blending on.
  EXPECT_TRUE(g_States.empty());
  Fill(Reserve(pr_trianglelist, nullptr, 3), 3, 0);
  // The first batch was drawn before the state reached GL.
  ASSERT_EQ(g_Draws.size(), 1u);
  ASSERT_EQ(g_States.size(), 1u);
  EXPECT_EQ(g_States[0].n, 12);
  EXPECT_EQ(g_States[0].value, 0);
  Graphics::Flush();
  EXPECT_EQ(g_Draws.size(), 2u);
}

TEST_F(BatchTest, StateSetAndSetBackBeforeAFlushBreaksNothing) {
  Fill(Reserve(pr_trianglelist, nullptr, 3), 3, 0);
  RenderStateManager::SetRenderState(6, 2);
  // 5 is the value already applied for state 6, so going from 2 back to 5 leaves nothing to send
  // and the two lots still merge into one draw of 6.
  RenderStateManager::SetRenderState(6, 5);
  EXPECT_FALSE(RenderStateManager::IsRenderStateDirty());
  Fill(Reserve(pr_trianglelist, nullptr, 3), 3, 0);
  Graphics::Flush();
  ASSERT_EQ(g_Draws.size(), 1u);
  EXPECT_EQ(g_Draws[0].count, 6);
  EXPECT_TRUE(g_States.empty());
}

// A strip joins the strip before it through repeated vertices: two after a
// strip of four (the joined strip keeps its turn), three after one of three.
TEST_F(BatchTest, JoinedStripsAreBridgedByDegenerateVertices) {
  // After four vertices the bridge is a copy of index 3 and one of the new first vertex, 4 + 2 + 4
  // = 10 in all. After three it is a copy of index 2 and two of the new first vertex.
  struct Case {
    const char *name;
    int first;                                 // vertices of the first strip; the second has four
    float secondX;                             // x of the second strip's first vertex
    int count;                                 // vertices drawn; 0 when not checked
    std::vector<std::pair<int, int>> same;     // vertices at the same x
    std::vector<std::pair<int, float>> placed; // vertices at a given x
  } cases[] = {
      {"two strips of four", 4, 100, 10, {{4, 3}, {5, 6}}, {{6, 100.0f}}},
      {"a strip of three, then four", 3, 50, 0, {{3, 2}}, {{4, 50.0f}, {5, 50.0f}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_Draws.clear();
    Fill(Reserve(pr_trianglestrip, nullptr, c.first), c.first, 0);
    VertexPosColour *second = Reserve(pr_trianglestrip, nullptr, 4);
    // Both bridges end at index 6, as 4 + 2 and 3 + 3. An even start matters because triangles in
    // a strip alternate their winding, and an odd one would turn the second strip round.
    EXPECT_EQ(second - reinterpret_cast<VertexPosColour *>(g_VertexBatch.vertices), 6);
    // The bridge repeats a vertex that is written only here, after Reserve has returned, so its
    // copies can be checked only once the batch has been flushed.
    Fill(second, 4, c.secondX);
    Graphics::Flush();
    ASSERT_EQ(g_Draws.size(), 1u);
    if (c.count != 0) {
      ASSERT_EQ(g_Draws[0].count, c.count);
    }
    const std::vector<float> &x = g_Draws[0].firstFloats;
    for (const auto &p : c.same) EXPECT_FLOAT_EQ(x[p.first], x[p.second]) << p.first;
    for (const auto &p : c.placed) EXPECT_FLOAT_EQ(x[p.first], p.second) << p.first;
  }
}

TEST_F(BatchTest, LineStripsAndFansNeverMerge) {
  // Joining would link the second line to the first, or hang the second fan on the first one's
  // centre, so each reservation needs a draw of its own.
  for (int kind : {pr_linestrip, pr_trianglefan}) {
    g_Draws.clear();
    Fill(Reserve(kind, nullptr, 3), 3, 0);
    Fill(Reserve(kind, nullptr, 3), 3, 0);
    Graphics::Flush();
    EXPECT_EQ(g_Draws.size(), 2u) << kind;
  }
}

TEST_F(BatchTest, BatchLimitIs16381Vertices) {
  Reserve(pr_pointlist, nullptr, 16000);
  // 16000 + 381 is exactly 16381 and still fits. That limit lies three below the capacity of
  // 16384, as many vertices as the longer strip bridge takes.
  EXPECT_NE(Reserve(pr_pointlist, nullptr, 381), nullptr);
  EXPECT_TRUE(g_Draws.empty());
  Graphics::Flush();
  g_Draws.clear();
  Reserve(pr_pointlist, nullptr, 16000);
  // One vertex more would make 16382, so the 16000 already waiting are drawn first and the new
  // ones open another batch.
  Reserve(pr_pointlist, nullptr, 382);
  ASSERT_EQ(g_Draws.size(), 1u);
  EXPECT_EQ(g_Draws[0].count, 16000);
}

TEST_F(BatchTest, ReservationLargerThanTheBatchIsRefused) {
  EXPECT_EQ(Reserve(pr_trianglelist, nullptr, BATCH_CAPACITY + 1), nullptr);
  // A negative count is refused as well, and not turned into a huge unsigned size.
  EXPECT_EQ(Reserve(pr_trianglelist, nullptr, -1), nullptr);
  EXPECT_EQ(Graphics::GetBatchCapacity(), 16384);
}

TEST_F(BatchTest, WideCustomStrideNeverWritesPastTheBuffer) {
  // 25 elements of four floats: a vertex of 400 bytes.
  VertexFormat *wide = VertexFormat_New();
  for (int i = 0; i < 25; i++) VertexFormat_AddElement(wide, 4, 1, 0);
  VertexFormat_Finish(wide);
  const int32_t handle = VertexFormat_Register(wide)->handle;
  ASSERT_EQ(VertexFormat_GetStride(handle), 400);
  const int limit = Graphics::GetBatchCapacityFor(handle);
  // For a custom layout the limit follows from the buffer's bytes: as many whole 400-byte vertices
  // as fit, less the same three that are held back in the normal limit.
  EXPECT_EQ(limit, static_cast<int>(BATCH_BYTES / 400) - 3);
  EXPECT_EQ(Graphics::ReserveVertices(pr_pointlist, nullptr, handle, limit + 1), nullptr);
  auto *first = static_cast<uint8_t *>(Graphics::ReserveVertices(pr_pointlist, nullptr, handle, limit));
  ASSERT_NE(first, nullptr);
  // The largest accepted reservation must end inside the buffer, measured in bytes and not in
  // vertices.
  EXPECT_LE(first + static_cast<size_t>(limit) * 400, g_VertexBatch.vertices + BATCH_BYTES);
  // The next reservation starts a new batch instead of running off the end.
  auto *next = static_cast<uint8_t *>(Graphics::ReserveVertices(pr_pointlist, nullptr, handle, 10));
  EXPECT_EQ(next, g_VertexBatch.vertices);
  EXPECT_EQ(g_Draws.size(), 1u);
  // The ten vertices still waiting use the custom layout, so they are dropped before the format is
  // freed.
  Graphics::DiscardBatch();
  VertexFormat_Free(wide);
}

TEST_F(BatchTest, UnresolvedFormatTakesStrideOne) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(VertexFormat_GetStride(0x1000005), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Invalid vertex format: 0x1000005"), std::string::npos);
}

TEST_F(BatchTest, FlushWithNoBatchStillAppliesStatesAndShaderSwitch) {
  RenderStateManager::SetRenderState(1, 1);
  Graphics::RequestShader(3);
  // States and the program switch must go out even when there are no vertices, or code that
  // flushes before its own GL calls would run with old settings.
  Graphics::Flush();
  EXPECT_TRUE(g_Draws.empty());
  ASSERT_EQ(g_States.size(), 1u);
  EXPECT_EQ(g_States[0].n, 1);
  ASSERT_EQ(g_Programs.size(), 1u);
  EXPECT_EQ(g_Programs[0], 3);
  EXPECT_EQ(Graphics::GetCurrentShader(), 3);
}

TEST_F(BatchTest, ShaderRequestBackToCurrentLeavesNothingPending) {
  // -1 is the current shader after the fixture's reset, so asking for it is no switch, and asking
  // for it after 2 cancels the waiting one.
  Graphics::RequestShader(-1);
  EXPECT_FALSE(Graphics::IsShaderSwitchPending());
  Graphics::RequestShader(2);
  EXPECT_TRUE(Graphics::IsShaderSwitchPending());
  Graphics::RequestShader(-1);
  EXPECT_FALSE(Graphics::IsShaderSwitchPending());
  Fill(Reserve(pr_trianglelist, nullptr, 3), 3, 0);
  // This request is still pending when the next vertices are reserved, so the first three are
  // drawn under the old shader. The second lot is still waiting, hence one draw and not two.
  Graphics::RequestShader(4);
  Fill(Reserve(pr_trianglelist, nullptr, 3), 3, 0);
  EXPECT_EQ(g_Draws.size(), 1u); // the switch broke the batch
}

TEST_F(BatchTest, FirstApplyAfterInitIssuesEveryState) {
  // Init forgets what was sent before, so the following Apply must issue all 33 states, in index
  // order, even those whose value has not changed.
  RenderStateManager::Init();
  RenderStateManager::Apply();
  ASSERT_EQ(g_States.size(), 33u);
  for (int n = 0; n < 33; n++) EXPECT_EQ(g_States[n].n, n);
  EXPECT_EQ(g_States[9].value, 4);
  EXPECT_EQ(RenderState_CompareFunc(4), 0x0203u);                  // GL_LEQUAL
  EXPECT_EQ(RenderState_BlendFactor(g_States[6].value), 0x0302u);  // GL_SRC_ALPHA
  EXPECT_EQ(RenderState_BlendFactor(g_States[7].value), 0x0303u);  // GL_ONE_MINUS_SRC_ALPHA
  EXPECT_EQ(RenderState_CompareFunc(g_States[29].value), 0x0207u); // GL_ALWAYS
  EXPECT_EQ(RenderState_StencilOp(g_States[26].value), 0x1E00u);   // GL_KEEP
  EXPECT_EQ(g_States[24].value, 15);
  EXPECT_EQ(g_States[32].value, -1);
  EXPECT_EQ(g_AppliedStates.stencilReadMask, -1);
}

TEST_F(BatchTest, GetRenderStateReadsPendingAndZeroOutOfRange) {
  RenderStateManager::SetRenderState(10, 77);
  EXPECT_EQ(RenderStateManager::GetRenderState(10), 77);
  // A read gives the waiting value, 77, while the applied copy keeps the old one until the next
  // Apply.
  EXPECT_EQ(RenderStateManager::State.applied[10], 0);
  // States run from 0 to 32, so 33 is the first index outside; bad indices read as 0 instead of
  // reaching past the array.
  EXPECT_EQ(RenderStateManager::GetRenderState(33), 0);
  EXPECT_EQ(RenderStateManager::GetRenderState(-1), 0);
  EXPECT_EQ(RenderStateManager::GetSamplerState(8, 0), 0);
}

TEST_F(BatchTest, CullMapFollowsTheFlip) {
  // The sign of the second argument mirrors the winding: cull value 2 gives counter-clockwise for
  // -1 and clockwise for 1. Cull value 0 gives no winding at all.
  EXPECT_EQ(RenderState_FrontFace(2, -1), 0x0901u); // GL_CCW into a surface
  EXPECT_EQ(RenderState_FrontFace(2, 1), 0x0900u);
  EXPECT_EQ(RenderState_FrontFace(1, 1), 0x0901u);
  EXPECT_EQ(RenderState_FrontFace(0, 1), 0u);
}

TEST_F(BatchTest, SaveAndRestoreMakeOnlyChangedStatesDirty) {
  // Brings applied and waiting values together before they are saved, so that state 12 is the only
  // difference later.
  RenderStateManager::Apply();
  RenderStateManager::SaveStates();
  RenderStateManager::SetRenderState(12, 0);
  RenderStateManager::Apply();
  g_States.clear();
  // Restoring compares with what was last applied: only state 12, sent as 0 in between, has to go
  // out again with its saved 1.
  RenderStateManager::RestoreStates();
  RenderStateManager::Apply();
  ASSERT_EQ(g_States.size(), 1u);
  EXPECT_EQ(g_States[0].n, 12);
  EXPECT_EQ(g_States[0].value, 1);
}

TEST_F(BatchTest, DebugStateWritesPendingStatesOneTo32) {
  uint8_t out[128];
  RenderStateManager::SetRenderState(1, 0x01020304);
  // State 0 is left out, so out[0] belongs to state 1, and 32 values of four bytes fill the 128
  // exactly. The low byte comes first: 0x01020304 starts with 4 and ends with 1.
  EXPECT_EQ(RenderStateManager::WriteDebugState(out), 32);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[3], 1);
  EXPECT_EQ(out[31 * 4], 0xFF); // state 32, all stencil bits
}

TEST_F(BatchTest, FogSettingsGoThroughStates) {
  // 40000 does not fit a signed 16-bit value and arrives as 40000 - 65536 = -25536; the fog end
  // must keep that signed number.
  D3D_SetFog(1, 0x123456, 10, static_cast<int16_t>(40000 - 65536));
  EXPECT_EQ(RenderStateManager::GetRenderState(13), 1);
  // The stored colour gains a full alpha byte on top of the one passed in.
  EXPECT_EQ(RenderStateManager::GetRenderState(15), static_cast<int32_t>(0xFF123456u));
  EXPECT_FLOAT_EQ(g_D3DSettings.fogEnd, -25536.0f);
  D3D_SetFog(0, 0xFF, 1, 2);
  EXPECT_EQ(RenderStateManager::GetRenderState(13), 0);
  // Switching fog off leaves the last colour in place; the 0xFF passed along with it is ignored.
  EXPECT_EQ(RenderStateManager::GetRenderState(15), static_cast<int32_t>(0xFF123456u));
}

TEST_F(BatchTest, BlendModesSetBothFactors) {
  // Each row holds the mode, then the factors expected in states 6 and 7.
  const int table[4][3] = {{1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {0, 5, 6}};
  for (const auto &row : table) {
    D3D_SetBlendMode(row[0]);
    EXPECT_EQ(RenderStateManager::GetRenderState(6), row[1]) << row[0];
    EXPECT_EQ(RenderStateManager::GetRenderState(7), row[2]) << row[0];
  }
}

TEST_F(BatchTest, HiddenOutside3DLeavesDepthOff) {
  D3D_SetHidden(1);
  EXPECT_EQ(RenderStateManager::GetRenderState(1), 0);
  // Stage 8 is past the last one, and the two getters fall back differently: interpolation answers
  // true, repeat answers false.
  EXPECT_TRUE(Texture_GetInterpolationStage(8));
  EXPECT_FALSE(Texture_GetRepeatStage(8));
}

TEST_F(BatchTest, LightsCountAndClampRange) {
  // The lights are global and keep their state between tests, so all eight are switched off before
  // anything is counted.
  for (int i = 0; i < 8; i++) Graphics::EnableLight(i, false);
  // Light numbers wrap at eight, so 9 lands in slot 1. A range of 0 is raised to 0.001.
  Graphics::DefinePointLight(9, 1, 2, 3, 0, 0xFFFFFF);
  EXPECT_FLOAT_EQ(g_Lights.range[1], 0.001f);
  EXPECT_EQ(g_Lights.type[1], 1);
  Graphics::DefineDirectionalLight(0, 0, 1, 0, 0xFF);
  Graphics::DefineDirectionalLight(2, 0, 1, 0, 0xFF);
  Graphics::DefineDirectionalLight(3, 0, 1, 0, 0xFF);
  for (int i : {0, 1, 2, 3}) Graphics::EnableLight(i, true);
  EXPECT_EQ(g_Lights.directionalCount, 3);
  EXPECT_EQ(g_Lights.pointCount, 1);
  // Lights 0, 2 and 3 are directional and 1 is a point light, four in all, yet this count is 3: it
  // follows the highest enabled index and not the total.
  EXPECT_EQ(g_Lights.lightCount, 3);
  EXPECT_EQ(g_Lights.highestEnabled, 3);
}

TEST_F(BatchTest, ViewAreaGivesVisibleAreaAndEye) {
  g_Mode3D = false;
  D3D_SetViewArea(0, 0, 640, 480, 0);
  EXPECT_EQ(g_View.visible[0], 0);
  EXPECT_EQ(g_View.visible[1], 0);
  EXPECT_EQ(g_View.visible[2], 640);
  EXPECT_EQ(g_View.visible[3], 480);
  D3D_SetViewArea(0, 0, 640, 480, 90);
  // A quarter turn about the centre (320, 240) swaps the half sizes 320 and 240: x runs over 320 -
  // 240 = 80 to 560, and y over 240 - 320 = -80 to 560.
  EXPECT_EQ(g_View.visible[0], 80);
  EXPECT_EQ(g_View.visible[1], -80);
  EXPECT_EQ(g_View.visible[2], 560);
  EXPECT_EQ(g_View.visible[3], 560);
  // Room point (0, 0) lands top-left in clip space, (640, 480) bottom-right.
  D3D_SetViewArea(0, 0, 640, 480, 0);
  Matrix4x4 id;
  Matrix_Identity(&id);
  // The combined matrix includes the world matrix, so one left by an earlier test would move both
  // corners.
  Graphics::SetMatrix(MATRIX_WORLD, &id);
  const float *m = Graphics::GetMatrices()[MATRIX_WORLD_VIEW_PROJECTION].m;
  // Multiplies a point as a row vector by the matrix and divides by w. The z terms are left out
  // because the points lie at z = 0.
  auto clip = [m](float x, float y, float out[2]) {
    const float w = x * m[3] + y * m[7] + m[15];
    out[0] = (x * m[0] + y * m[4] + m[12]) / w;
    out[1] = (x * m[1] + y * m[5] + m[13]) / w;
  };
  float a[2], b[2];
  clip(0, 0, a);
  clip(640, 480, b);
  EXPECT_NEAR(a[0], -1.0f, 1e-4);
  EXPECT_NEAR(a[1], 1.0f, 1e-4);
  EXPECT_NEAR(b[0], 1.0f, 1e-4);
  EXPECT_NEAR(b[1], -1.0f, 1e-4);
}

TEST_F(BatchTest, ViewBoundsFollowTheWorldMatrix) {
  D3D_SetViewArea(0, 0, 640, 480, 0);
  Matrix4x4 scale;
  Matrix_Identity(&scale);
  scale.m[0] = scale.m[5] = scale.m[10] = 2.0f;
  D3D_SetMatrix(MATRIX_WORLD, &scale);
  D3D_UpdateViewBounds();
  // Bounds are in the world matrix's own units: at twice the size, half the view area, 320 by 240,
  // fills the screen.
  EXPECT_EQ(g_View.bounds[2], 320);
  EXPECT_EQ(g_View.bounds[3], 240);
  Matrix4x4 zero;
  Matrix_Identity(&zero);
  // A scale of zero has no inverse. The bounds then collapse onto the translation, (7, 9), instead
  // of coming from a division by zero.
  zero.m[0] = zero.m[5] = zero.m[10] = 0.0f;
  zero.m[12] = 7;
  zero.m[13] = 9;
  D3D_SetMatrix(MATRIX_WORLD, &zero);
  D3D_UpdateViewBounds();
  EXPECT_EQ(g_View.bounds[0], 7);
  EXPECT_EQ(g_View.bounds[2], 7);
  EXPECT_EQ(g_View.bounds[1], 9);
  EXPECT_EQ(g_View.bounds[3], 9);
  Matrix4x4 id;
  Matrix_Identity(&id);
  // The matrix is global, and a later test that does not set it would inherit the zero scale.
  D3D_SetMatrix(MATRIX_WORLD, &id);
}

TEST_F(BatchTest, ClearWithFlagsZeroDoesNothing) {
  int clears = 0;
  // The back end slot takes a plain function pointer, so the lambda cannot capture the counter and
  // reaches it through this static, which is set anew on each run.
  static int *s_Clears;
  s_Clears = &clears;
  g_GraphicsBackend.clear = [](Colour, int32_t, int32_t) { (*s_Clears)++; };
  Graphics::Clear(0, 1, 0, 0);
  EXPECT_EQ(clears, 0);
  Graphics::Clear(0, 1, 0, 1);
  EXPECT_EQ(clears, 1);
}

TEST(ColourHelpers, AlphaPackingAndMerging) {
  EXPECT_EQ(MakeColourWithAlphaF(0x123456, 1.5f) >> 24, 0xFFu);
  EXPECT_EQ(MakeColourWithAlphaF(0x123456, -0.2f) >> 24, 0u);
  // 0.5 * 255 is 127.5 and is cut to 127; 0.999 * 255 = 254.7 likewise gives 254 and not 255.
  EXPECT_EQ(MakeColourWithAlphaF(0x123456, 0.5f) >> 24, 127u);
  EXPECT_EQ(Colour_FloatToByte(0.999f), 254);
  EXPECT_EQ(Colour_FloatToByte(2.0f), 255);
  // Unlike the cut above, halfway between 0xFF and 0 comes out as 0x80 in both channels, so
  // merging rounds 127.5 up.
  EXPECT_EQ(Colour_Merge(0x0000FF, 0xFF0000, 0.5f), 0x800080u);
  EXPECT_EQ(Colour_Pack(0x11, 0x22, 0x33, 0x44), 0x44112233u);
}

TEST(TextureSizes, NextPowerOfTwoCapsAtTheLimit) {
  Graphics::SetMaxTextureSize(4096);
  EXPECT_EQ(Texture_NextPowerOfTwo(0), 1);
  EXPECT_EQ(Texture_NextPowerOfTwo(100), 128);
  // The next power after 5000 would be 8192, which the limit holds down to 4096. Zero above still
  // gives a usable size of 1.
  EXPECT_EQ(Texture_NextPowerOfTwo(5000), 4096);
  Graphics::SetMaxTextureSize(2048);
}

} // namespace

namespace {

class TilingTest : public BatchTest {};

TEST_F(TilingTest, RowWiderThanTheBatchIsSplitNotDropped) {
  GLTexture *fake = reinterpret_cast<GLTexture *>(0x3000);
  Texture_ClearTable();
  const int32_t page = Texture_Wrap(fake, 1, 1);
  ASSERT_GE(page, 0);
  TexturePageEntry e = {0, 0, 1, 1, 0, 0, 1, 1, 1, 1, static_cast<int16_t>(page)};
  Matrix4x4 id;
  Matrix_Identity(&id);
  D3D_SetMatrix(MATRIX_WORLD, &id);
  D3D_SetViewArea(0, 0, 9000, 1, 0);
  // Tiling covers only these bounds, so they are worked out after both the world matrix and the
  // view area have been set.
  D3D_UpdateViewBounds();
  ASSERT_TRUE(TextureEntry_DrawTiled(&e, 0, 0, 0, 0, 1, 1, true, false, 0, 0, 0, 0, 0xFFFFFF, 1));
  Graphics::Flush();
  int total = 0;
  for (const Draw &d : g_Draws) total += d.count;
  const int x0 = g_View.bounds[0], x1 = g_View.bounds[2];
  // Bounds of 0 to 9000 give 9000 + 2 = 9002 cells of six vertices, 54012 in all. That is far
  // above the 16381 of one batch, so several draws are needed and their sum must lose no cell
  // where they split.
  const int cols = static_cast<int>((static_cast<float>(x1 - x0) + 1 - 1) / 1 + 2);
  EXPECT_GT(g_Draws.size(), 1u);
  EXPECT_EQ(total, cols * 6);
  Texture_ClearTable();
}

TEST_F(TilingTest, AllocSlotReusesFreedIdsAndGrowsByOne) {
  Texture_ClearTable();
  GLTexture *fake = reinterpret_cast<GLTexture *>(0x3000);
  for (int i = 0; i < 10; i++) EXPECT_EQ(Texture_Wrap(fake, 4, 4), i);
  // Free without destroying the borrowed record: clear the slot by hand.
  Texture_GetPage(3)->inUse = 0;
  // The freed id is handed out again before the table grows.
  EXPECT_EQ(Texture_AllocSlot(), 3);
  Texture_GetPage(3); // still not in use until the caller fills it
  // This is the size of the table with its holes, so it stays at 10 although slot 3 is free.
  EXPECT_EQ(Texture_Count(), 10);
  Texture_ClearTable();
  EXPECT_EQ(Texture_Count(), 0);
}

TEST_F(TilingTest, EntryDrawCoversOffsetAndCrop) {
  Texture_ClearTable();
  GLTexture *fake = reinterpret_cast<GLTexture *>(0x3000);
  const int32_t page = Texture_Wrap(fake, 64, 64);
  // The drawn part is 10 by 12, placed 4 and 6 inside a 20 by 20 image. Drawing at (100, 50)
  // therefore spans (104, 56) to (114, 68).
  TexturePageEntry e = {0, 0, 10, 12, 4, 6, 10, 12, 20, 20, static_cast<int16_t>(page)};
  ASSERT_TRUE(TextureEntry_Draw(&e, 100, 50));
  auto *v = reinterpret_cast<VertexTexColourPos *>(g_VertexBatch.vertices);
  EXPECT_FLOAT_EQ(v[0].x, 104);
  EXPECT_FLOAT_EQ(v[0].y, 56);
  EXPECT_FLOAT_EQ(v[2].x, 114);
  EXPECT_FLOAT_EQ(v[2].y, 68);
  // Corner ids: top-right carries bit 0 only.
  Graphics::DiscardBatch();
  g_CornerIds = true;
  ASSERT_TRUE(TextureEntry_Draw(&e, 0, 0));
  g_CornerIds = false;
  // The id is the corner's number going clockwise from the top left, 0 to 3, with its low bit in
  // bit 0 and its high bit in bit 16. Bottom right is 2, so only bit 16 is set; bottom left is 3
  // and has both.
  EXPECT_EQ(v[1].colour & 0x10001u, 1u);
  EXPECT_EQ(v[2].colour & 0x10001u, 0x10000u);
  EXPECT_EQ(v[4].colour & 0x10001u, 0x10001u);
  Graphics::DiscardBatch();
  EXPECT_FALSE(TextureEntry_Draw(nullptr, 0, 0));
  EXPECT_DOUBLE_EQ(Texture_GetWidthUV(99), 1.0);
  Texture_ClearTable();
}

// A glyph's quad: its four corners become the triangles TL, TR, BR, BR, BL,
// TL at the drawing depth, each with the texel of its corner, and with the
// corner ids only while they are on.
TEST_F(TilingTest, CornerQuadIsTwoTrianglesAtTheDrawingDepth) {
  Texture_ClearTable();
  GLTexture *fake = reinterpret_cast<GLTexture *>(0x3000);
  const int32_t page = Texture_Wrap(fake, 64, 64);
  // Corners go clockwise from the top left. The shape is skewed so that no two corners share an x
  // or a y, and a swapped corner cannot pass unnoticed.
  const float px[4] = {1, 9, 8, 2}, py[4] = {3, 4, 12, 11};
  const float us[4] = {0.25f, 0.5f, 0.5f, 0.25f}, vs[4] = {0.125f, 0.125f, 0.75f, 0.75f};
  const float depth = g_DrawDepth;
  g_DrawDepth = 7;
  const int corners[6] = {0, 1, 2, 2, 3, 0};
  const uint32_t colour = 0x80112031u; // both id bits set, as a colour may have them
  for (bool ids : {false, true}) {
    g_CornerIds = ids;
    ASSERT_TRUE(Texture_DrawCorners(page, px, py, 0.25f, 0.125f, 0.5f, 0.75f, colour));
    // Switched off before the checks, so that one that stops the test does not leave ids on for
    // the tests after it.
    g_CornerIds = false;
    EXPECT_EQ(g_VertexBatch.texture, fake);
    ASSERT_EQ(g_VertexBatch.used, 6);
    const auto *v = reinterpret_cast<const VertexTexColourPos *>(g_VertexBatch.vertices);
    for (int i = 0; i < 6; i++) {
      const int k = corners[i];
      EXPECT_FLOAT_EQ(v[i].x, px[k]) << i;
      EXPECT_FLOAT_EQ(v[i].y, py[k]) << i;
      EXPECT_FLOAT_EQ(v[i].z, 7) << i;
      EXPECT_FLOAT_EQ(v[i].u, us[k]) << i;
      EXPECT_FLOAT_EQ(v[i].v, vs[k]) << i;
      // Both id bits of the colour are cleared before the corner's own go in: top left becomes
      // 0x80102030, while bottom left has both set and stays 0x80112031.
      const uint32_t id = (k & 1 ? 1u : 0u) | (k & 2 ? 0x10000u : 0u);
      EXPECT_EQ(v[i].colour, ids ? (colour & ~0x10001u) | id : colour) << i << (ids ? " with ids" : "");
    }
    Graphics::DiscardBatch();
  }
  g_DrawDepth = depth;
  // Without a texture of that id the quad is drawn untextured.
  EXPECT_TRUE(Texture_DrawCorners(-1, px, py, 0, 0, 1, 1, 0xFFFFFFFFu));
  EXPECT_EQ(g_VertexBatch.texture, nullptr);
  // The sixth vertex closes the second triangle, so it is the top left corner again.
  EXPECT_FLOAT_EQ(reinterpret_cast<const VertexTexColourPos *>(g_VertexBatch.vertices)[5].x, px[0]);
  Graphics::DiscardBatch();
  Texture_ClearTable();
}

TEST_F(TilingTest, ScriptHandlesAreLookedUpNeverDereferenced) {
  Texture_ClearTable();
  GLTexture *fake = reinterpret_cast<GLTexture *>(0x3000);
  const int32_t page = Texture_Wrap(fake, 8, 8);
  bool blank = false;
  EXPECT_EQ(Texture_ResolveHandle(page, &blank), fake);
  // A script may pass either the page number or the value from Texture_GetHandle, and both must
  // lead to the same texture.
  EXPECT_EQ(Texture_ResolveHandle(static_cast<int64_t>(Texture_GetHandle(page)), &blank), fake);
  // A number that looks like an address but matches no page gives null with blank still false. -1
  // also gives null but sets blank, so callers can tell a bad handle from a request for no
  // texture.
  EXPECT_EQ(Texture_ResolveHandle(0x7fff12345678LL, &blank), nullptr);
  EXPECT_FALSE(blank);
  EXPECT_EQ(Texture_ResolveHandle(-1, &blank), nullptr);
  EXPECT_TRUE(blank);
  Texture_ClearTable();
}

} // namespace

#include "Files/Graphics_API/CommonOpenGL/ShaderManagerM.h"

namespace {

TEST_F(BatchTest, WorldStackHolds51AndTransformsApplyInOrder) {
  D3D_TransformStackClear();
  D3D_TransformSetIdentity();
  int pushed = 0;
  while (D3D_TransformStackPush()) pushed++;
  EXPECT_EQ(pushed, 51);
  D3D_TransformTranslation(10, 0, 0, false);
  D3D_TransformScaling(2, 2, 2, true); // after the translation
  float x = 1, y = 1, z = 0;
  D3D_TransformVertex(&x, &y, &z);
  // (1 + 10) * 2 = 22, because the scaling comes after the translation; the other order would give
  // 1 * 2 + 10 = 12.
  EXPECT_FLOAT_EQ(x, 22);
  EXPECT_FLOAT_EQ(y, 2);
  // Takes back the identity saved by the last push without removing it, which is why x stays 1 and
  // Discard still finds an entry to drop.
  EXPECT_TRUE(D3D_TransformStackTop());
  x = 1, y = 1, z = 0;
  D3D_TransformVertex(&x, &y, &z);
  EXPECT_FLOAT_EQ(x, 1);
  EXPECT_TRUE(D3D_TransformStackDiscard());
  D3D_TransformStackClear();
  EXPECT_TRUE(D3D_TransformStackEmpty());
  EXPECT_FALSE(D3D_TransformStackPop());
}

// Writes the low byte first whatever the machine's own byte order, and grows the buffer when the
// value would run past its end.
void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int k = 0; k < 4; k++) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

TEST_F(BatchTest, ShaderChunkSkipsEmptyRecordsAndKeepsOrder) {
  // Chunk at 0: count 3, offsets (A, 0, B); records at 100 and 200; names at 300 and 310.
  std::vector<uint8_t> b(400, 0);
  Put32(b, 0, 3);
  Put32(b, 4, 100);
  Put32(b, 8, 0);
  Put32(b, 12, 200);
  for (size_t rec : {static_cast<size_t>(100), static_cast<size_t>(200)}) {
    Put32(b, rec, rec == 100 ? 300 : 310);
    Put32(b, rec + 4, 1);
    Put32(b, rec + 40, 0);
  }
  // Five bytes include the closing zero, which the loader needs to find the end of the name.
  std::memcpy(b.data() + 300, "sh_a", 5);
  std::memcpy(b.data() + 310, "sh_b", 5);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Shader_LoadChunk(b.data(), b.size(), 0, 16));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Shader_Count(), 2);
  EXPECT_EQ(Shader_Find("sh_a"), 0);
  // The empty middle record takes no index, so the second named shader is 1 and not 2.
  EXPECT_EQ(Shader_Find("sh_b"), 1);
  EXPECT_EQ(Shader_Find("sh_c"), -1);
  // Without sources there is nothing to compile: the shader is marked invalid.
  ASSERT_NE(Shader_Get(0)->errorText, nullptr);
  EXPECT_STREQ(Shader_Get(0)->errorText, "Invalid shader");
  // A record offset past the archive is skipped, not read.
  Put32(b, 4, 100000);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Shader_LoadChunk(b.data(), b.size(), 0, 16));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Shader_Count(), 1);
  Shader_FreeTable();
}

} // namespace

#include "Files/Graphics_API/Graphics_Timing.h"
#include "Files/Base/Timing.h"

namespace {

TEST_F(BatchTest, FrameTimingMarkersNestAndResetTheCounters) {
  Timing_Init();
  // Any value but zero will do, so that the reset by Start can be seen.
  g_VertexBatch.batchCount = 7;
  DebugTiming_Start();
  EXPECT_EQ(g_VertexBatch.batchCount, 0);
  Graphics::Clear(0, 1, 0, 1); // pushes and pops its own marker
  // Clear's marker is already closed here, so "outer" becomes a sibling at index 2 and "inner"
  // opens inside it at 3.
  DebugTiming_Push(0xFFFFFFFFu, "outer");
  DebugTiming_Push(0xFFFFFFFFu, "inner");
  DebugTiming_Pop();
  const uint32_t frames = DebugFrameCounter;
  // One Pop closed only "inner"; ending the frame has to close "outer" and "Total", so that no
  // marker is left without an end time.
  DebugTiming_EndFrame();
  // The overlay closes the frame before it draws; the frame bracket's second
  // close changes nothing.
  const int64_t totalEnd = DebugTiming_Marker(0)->end;
  DebugTiming_EndFrame();
  EXPECT_EQ(DebugTiming_Marker(0)->end, totalEnd);
  ASSERT_EQ(DebugTiming_Count(), 4);
  EXPECT_STREQ(DebugTiming_Marker(0)->name, "Total");
  EXPECT_STREQ(DebugTiming_Marker(1)->name, "Clear");
  EXPECT_STREQ(DebugTiming_Marker(3)->name, "inner");
  // An enclosing marker may not end before the one inside it; equal times are allowed, since both
  // can fall into one clock tick.
  EXPECT_GE(DebugTiming_Marker(2)->end, DebugTiming_Marker(3)->end);
  EXPECT_GE(DebugTiming_Marker(0)->end, DebugTiming_Marker(2)->end);
  // Two EndFrame calls count as a single frame.
  EXPECT_EQ(DebugFrameCounter, frames + 1);
  EXPECT_EQ(DebugTiming_Marker(4), nullptr);
}

} // namespace
