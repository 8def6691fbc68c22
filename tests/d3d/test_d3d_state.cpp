// The d3d family's registration, and its 3-D mode and render-state built-ins.
#include "d3d/d3d_fixture.h"

#include <cstring>

#include "support/family_tables.h"

namespace {

using d3dtest::Call;
using d3dtest::CallReal;
using d3dtest::Message;
using d3dtest::WasFatal;

int32_t State(int n) { return RenderStateManager::GetRenderState(n); }
// Gives the raw IEEE bits of a float, because states 17 and 18 hold the fog range as bit patterns
// in an integer. Copying with memcpy avoids the undefined behaviour of reading a float through an
// int32_t pointer.
int32_t Bits(float f) {
  int32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Looks a name up in two steps, name to index and index to function pointer. An unknown name gives
// nullptr and leaves *index as the caller set it.
BuiltinFunction Find(const char *name, int *index = nullptr) {
  int i = -1;
  if (!FindFunctionIndex(name, &i)) return nullptr;
  if (index) *index = i;
  BuiltinFunction f = nullptr;
  GetBuiltinInfo(i, nullptr, &f, nullptr);
  return f;
}

class D3DState : public d3dtest::D3DTest {};

// Row i of the expected table is compared with builtin index i, so the registry has to be emptied
// first and filled by this family alone; an inserted or swapped registration shifts every later
// row.
TEST_F(D3DState, RegistersTheFamilyInOrder) {
  FreeBuiltins();
  Function_D3D_Init();
  const auto &table = qftest::families::kD3D;
  const int n = static_cast<int>(sizeof table / sizeof table[0]);
  ASSERT_EQ(n, 95);
  ASSERT_EQ(g_BuiltinCount, 95);
  for (int i = 0; i < n; ++i) {
    const char *name = nullptr;
    // Starts at an unlikely count, so a lookup that writes nothing shows up as a mismatch.
    int argc = -5;
    GetBuiltinInfo(i, &name, nullptr, &argc);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, table[i].name);
    EXPECT_EQ(argc, table[i].args) << name;
    // Every name but the model ones carries its own function here.
    if (std::strncmp(name, "d3d_model_", 10) != 0) {
      EXPECT_FALSE(IsBuiltinPlaceholder(i)) << name;
    }
  }
  // Spellings share one function, and so does the alphablend alias.
  for (const char *twin : {"d3d_vertex", "d3d_vertex_texture", "d3d_vertex_normal", "d3d_vertex_normal_texture"}) {
    const std::string colour = std::string(twin) + "_colour", color = std::string(twin) + "_color";
    EXPECT_EQ(Find(colour.c_str()), Find(color.c_str())) << twin;
    EXPECT_NE(Find(colour.c_str()), Find(twin)) << twin;
  }
  EXPECT_EQ(Find("Zuno_EnableAlphaBlend"), Find("draw_enable_alphablend"));
  // Both draw the pending batch, yet they are registered as two separate functions.
  EXPECT_NE(Find("draw_flush"), Find("draw_texture_flush"));
}

TEST_F(D3DState, TheBuilderNamesOfTheGraphicsFamilyAreInPlace) {
  FreeBuiltins();
  InitGraphicsFunctions();
  const char *const names[] = {"draw_path",
                               "draw_primitive_begin",
                               "draw_primitive_begin_texture",
                               "draw_primitive_end",
                               "draw_vertex",
                               "draw_vertex_colour",
                               "draw_vertex_color",
                               "draw_vertex_texture",
                               "draw_vertex_texture_colour",
                               "draw_vertex_texture_color"};
  const int counts[] = {4, 1, 2, 0, 2, 4, 4, 4, 6, 6};
  int healthbar = -1;
  // The healthbar entry is the anchor: name i must sit at healthbar + 1 + i, so draw_path comes
  // directly after it and draw_vertex_texture_color ten places on.
  ASSERT_NE(Find("draw_healthbar", &healthbar), nullptr);
  for (int i = 0; i < 10; ++i) {
    int index = -1;
    ASSERT_NE(Find(names[i], &index), nullptr) << names[i];
    EXPECT_EQ(index, healthbar + 1 + i) << names[i];
    EXPECT_FALSE(IsBuiltinPlaceholder(index)) << names[i];
    EXPECT_EQ(BuiltinArgCount(index), counts[i]) << names[i];
  }
  EXPECT_EQ(Find("draw_vertex_colour"), Find("draw_vertex_color"));
  EXPECT_EQ(Find("draw_vertex_texture_colour"), Find("draw_vertex_texture_color"));
  EXPECT_NE(Find("draw_vertex"), Find("draw_vertex_texture"));
}

TEST_F(D3DState, StartAndEndSwitchModePerspectiveAndDepthTest) {
  CallReal("d3d_set_hidden", {1});
  EXPECT_EQ(State(1), 0); // not in 3-D mode yet
  // Queues one point so that d3d_start has something pending to draw.
  Graphics::ReserveVertices(pr_pointlist, nullptr, 16, 1);
  EXPECT_EQ(CallReal("d3d_start", {}), 1.0);
  EXPECT_EQ(Batches().size(), 1u); // drawing queued before keeps its mode
  EXPECT_TRUE(g_Mode3D);
  EXPECT_TRUE(g_D3DSettings.perspective);
  EXPECT_EQ(State(1), 1);
  // A second start draws nothing and changes nothing.
  drawtest::RecordedBatches().clear();
  // 0.49 is below half, so perspective goes off while 3-D mode stays on. If the second start ran
  // its setup again, it would turn perspective back on and draw the point queued next.
  CallReal("d3d_set_perspective", {0.49});
  EXPECT_FALSE(g_D3DSettings.perspective);
  Graphics::ReserveVertices(pr_pointlist, nullptr, 16, 1);
  EXPECT_EQ(CallReal("d3d_start", {}), 1.0);
  EXPECT_TRUE(drawtest::RecordedBatches().empty());
  EXPECT_FALSE(g_D3DSettings.perspective);
  CallReal("d3d_set_perspective", {0.5});
  EXPECT_TRUE(g_D3DSettings.perspective);
  // End turns all three off; hidden then stays off until the next start.
  CallReal("d3d_set_zwriteenable", {0});
  EXPECT_EQ(CallReal("d3d_end", {}), 1.0);
  EXPECT_FALSE(g_Mode3D);
  EXPECT_FALSE(g_D3DSettings.perspective);
  EXPECT_FALSE(g_D3DSettings.hidden);
  EXPECT_EQ(State(4), 0); // depth writing untouched
  // Outside 3-D mode the wish is only recorded in the settings; state 1, the depth test, follows
  // once d3d_start runs.
  CallReal("d3d_set_hidden", {1});
  EXPECT_TRUE(g_D3DSettings.hidden);
  EXPECT_EQ(State(1), 0);
  CallReal("d3d_start", {});
  EXPECT_EQ(State(1), 1);
  CallReal("d3d_set_hidden", {0.2});
  EXPECT_EQ(State(1), 0);
}

TEST_F(D3DState, DepthIsClampedIn3DModeAndZeroOutside) {
  CallReal("d3d_start", {});
  CallReal("d3d_set_depth", {20000});
  EXPECT_EQ(g_DrawDepth, 16000.0f);
  // Half a unit past the lower limit is enough to be clamped to -16000.
  CallReal("d3d_set_depth", {-16000.5});
  EXPECT_EQ(g_DrawDepth, -16000.0f);
  CallReal("d3d_set_depth", {12.25});
  EXPECT_EQ(g_DrawDepth, 12.25f);
  CallReal("d3d_end", {});
  // -50 lies well inside the clamp range, so the 0 comes from being outside 3-D mode and not from
  // a limit.
  CallReal("d3d_set_depth", {-50});
  EXPECT_EQ(g_DrawDepth, 0.0f);
}

TEST_F(D3DState, FogWrapsItsRangeToSixteenBits) {
  // The range is cut to whole numbers and then wrapped to signed 16 bits: 10.9 becomes 10, and
  // 40000 becomes 40000 - 65536 = -25536. The colour gains a full alpha byte.
  CallReal("d3d_set_fog", {1, 0xFFFFFF, 10.9, 40000});
  EXPECT_TRUE(g_D3DSettings.fogEnabled);
  EXPECT_EQ(g_D3DSettings.fogStart, 10.0f);
  EXPECT_EQ(g_D3DSettings.fogEnd, -25536.0f);
  EXPECT_EQ(State(13), 1);
  EXPECT_EQ(State(16), 3);
  EXPECT_EQ(static_cast<uint32_t>(State(15)), 0xFFFFFFFFu);
  EXPECT_EQ(State(17), Bits(10.0f));
  EXPECT_EQ(State(18), Bits(-25536.0f));
  // Off changes only the enable state and the record.
  CallReal("d3d_set_fog", {0, 255, 1, 2});
  EXPECT_FALSE(g_D3DSettings.fogEnabled);
  EXPECT_EQ(g_D3DSettings.fogColour, 0xFF0000FFu);
  EXPECT_EQ(g_D3DSettings.fogEnd, 2.0f);
  EXPECT_EQ(State(13), 0);
  EXPECT_EQ(State(16), 3);
  EXPECT_EQ(static_cast<uint32_t>(State(15)), 0xFFFFFFFFu);
  EXPECT_EQ(State(18), Bits(-25536.0f));
  // The colour rounds.
  CallReal("d3d_set_fog", {0.5, 0x10 + 0.5, -3.9, 70000});
  EXPECT_EQ(static_cast<uint32_t>(State(15)), 0xFF000010u);
  EXPECT_EQ(State(17), Bits(-3.0f));
  EXPECT_EQ(State(18), Bits(4464.0f));
}

TEST_F(D3DState, SwitchesTakeHalfAsTrue) {
  // Each row gives the argument, the render state number to read and the value expected there. On
  // and off are not stored as 1 and 0 throughout: culling uses 2 and 0, shading 2 and 1.
  struct Case {
    const char *name;
    double arg;
    int state, value;
  } cases[] = {
      {"d3d_set_culling", 0.49, 8, 0},   {"d3d_set_culling", 0.5, 8, 2},    {"d3d_set_lighting", 1, 21, 1},
      {"d3d_set_lighting", 0.3, 21, 0},  {"d3d_set_shading", 0, 3, 1},      {"d3d_set_shading", 0.5, 3, 2},
      {"d3d_set_zwriteenable", 0, 4, 0}, {"d3d_set_zwriteenable", 1, 4, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.arg));
    EXPECT_EQ(CallReal(c.name, {c.arg}), 0.0);
    EXPECT_EQ(State(c.state), c.value);
  }
  // Lighting is kept in two places, state 21 and the shader light environment, and both have to
  // follow the switch.
  CallReal("d3d_set_lighting", {1});
  EXPECT_TRUE(g_ShaderLightEnvironment.lightingEnabled);
  CallReal("d3d_set_lighting", {0});
  EXPECT_FALSE(g_ShaderLightEnvironment.lightingEnabled);
}

TEST_F(D3DState, AlphaBlendChecksItsCall) {
  // Starts from 1 so that the 0 below can only come from the call. Unlike the d3d switches, this
  // one truncates: 0.7 gives 0, and 3.9 is stored as 3 instead of being reduced to 1.
  RenderStateManager::SetRenderState(12, 1);
  CallReal("draw_enable_alphablend", {0.7});
  EXPECT_EQ(State(12), 0); // truncated: off
  CallReal("Zuno_EnableAlphaBlend", {3.9});
  EXPECT_EQ(State(12), 3);
  Call("draw_enable_alphablend", {MakeString("yes")});
  EXPECT_EQ(Message(), "Illegal argument type: true/false expected");
  EXPECT_FALSE(WasFatal());
  EXPECT_EQ(State(12), 3);
  // The first argument alone would switch blending off, so state 12 still at 3 shows that the
  // count is checked before anything is written.
  Call("draw_enable_alphablend", {MakeReal(0), MakeReal(0)});
  EXPECT_EQ(Message(), "Illegal argument count");
  EXPECT_EQ(State(12), 3);
}

// The recorded list is not cleared between the two calls, so its size grows from 1 to 2 as each
// flush draws its own queued point.
TEST_F(D3DState, FlushesDrawThePendingBatch) {
  Graphics::ReserveVertices(pr_pointlist, nullptr, 16, 1);
  CallReal("draw_flush", {});
  EXPECT_EQ(drawtest::RecordedBatches().size(), 1u);
  Graphics::ReserveVertices(pr_pointlist, nullptr, 16, 1);
  CallReal("draw_texture_flush", {});
  EXPECT_EQ(drawtest::RecordedBatches().size(), 2u);
}

} // namespace
