// The d3d light built-ins: the renderer's lights, the light environment, and
// a game shader reading that environment as its uniforms.
#include "d3d/d3d_fixture.h"

#include <cmath>

#include "Files/Graphics_API/CommonOpenGL/ShaderManagerM.h"
#include "support/Pixels.h"

namespace {

using d3dtest::Call;
using d3dtest::CallReal;
using d3dtest::Message;
using d3dtest::WasFatal;

// Colours carry red in the low byte and blue in the third, so 0x0000FF reads back as (1, 0, 0).
constexpr double kWhite = 0xFFFFFF, kRed = 0x0000FF, kLime = 0x00FF00;
const char kRange[] = "Light index out of range - must be between 0 and 7 (inclusive)";

// The comparison treats 0 and -0 as equal, which matters because negating a direction such as (0,
// 0, 1) can leave -0 in x and y. A mismatch doesn't stop the rest, so all four parts are reported.
void ExpectVector(const float *got, float a, float b, float c, float d) {
  EXPECT_FLOAT_EQ(got[0], a);
  EXPECT_FLOAT_EQ(got[1], b);
  EXPECT_FLOAT_EQ(got[2], c);
  EXPECT_FLOAT_EQ(got[3], d);
}

class Lights : public d3dtest::D3DTest {};

TEST_F(Lights, IndexOutsideZeroToSevenIsRefused) {
  // A copy of the whole struct lets the byte comparison after the loop catch a write to any light,
  // not only to a likely neighbour of the refused index.
  const ShaderLightEnvironment before = g_ShaderLightEnvironment;
  struct Case {
    const char *name;
    std::initializer_list<double> args;
  } cases[] = {{"d3d_light_define_direction", {8, 0, 0, 1, kWhite}},
               {"d3d_light_define_direction", {-1, 0, 0, 1, kWhite}},
               {"d3d_light_define_point", {8, 1, 2, 3, 4, kWhite}},
               {"d3d_light_enable", {9, 1}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CallReal(c.name, c.args), -1.0);
    // Refused and accepted calls both answer -1, so the message is what tells them apart.
    EXPECT_EQ(Message(), kRange);
    EXPECT_FALSE(WasFatal());
  }
  EXPECT_EQ(std::memcmp(&before, &g_ShaderLightEnvironment, sizeof before), 0);
  EXPECT_EQ(g_Lights.enabledMask, 0u);
  // -0.5 truncates to light 0.
  EXPECT_EQ(CallReal("d3d_light_define_direction", {-0.5, 0, 0, 1, kWhite}), -1.0);
  // Rounding down would have made -0.5 into -1 and raised the range message; the empty message
  // shows the index was accepted.
  EXPECT_EQ(Message(), "");
  ExpectVector(g_ShaderLightEnvironment.direction[0], 0, 0, -1, 1);
  ExpectVector(g_ShaderLightEnvironment.colour[0], 1, 1, 1, 1);
}

TEST_F(Lights, DirectionsAreNormalisedAndNegatedForShaders) {
  // The vector (0, 0, -2) has length 2 and becomes (0, 0, -1) for the renderer, then changes sign
  // to (0, 0, 1) for shaders. The fourth part is 0 in one and 1 in the other.
  EXPECT_EQ(CallReal("d3d_light_define_direction", {0, 0, 0, -2, kRed}), -1.0);
  ExpectVector(g_Lights.vector[0], 0, 0, -1, 0); // the renderer gets the direction itself
  EXPECT_EQ(g_Lights.type[0], 0);
  ExpectVector(g_ShaderLightEnvironment.direction[0], 0, 0, 1, 1);
  ExpectVector(g_ShaderLightEnvironment.colour[0], 1, 0, 0, 1);
  ExpectVector(g_ShaderLightEnvironment.posRange[0], 0, 0, 0, 0);
  // The direction (3, 4, 0) has length 5, giving (0.6, 0.8, 0) before the sign change. The
  // colour's bytes from the low end are 0x20, 0x40 and 0x80, with 0xAB on top to show that it
  // doesn't reach the alpha.
  CallReal("d3d_light_define_direction", {1, 3, 4, 0, 0x804020 + 0xAB000000});
  ExpectVector(g_ShaderLightEnvironment.direction[1], -0.6f, -0.8f, 0, 1);
  ExpectVector(g_ShaderLightEnvironment.colour[1], 0x20 / 255.0f, 0x40 / 255.0f, 0x80 / 255.0f, 1);
  EXPECT_FLOAT_EQ(g_Lights.colour[1][3], 1.0f); // the top byte is replaced
}

TEST_F(Lights, AZeroDirectionStoresZeroNeverNaN) {
  CallReal("d3d_light_define_direction", {2, 0, 0, 0, kWhite});
  // Dividing by a length of 0 would give NaN, which compares unequal to everything, so these exact
  // comparisons would fail on it.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(g_ShaderLightEnvironment.direction[2][k], 0.0f) << k;
    EXPECT_EQ(g_Lights.vector[2][k], 0.0f) << k;
  }
  EXPECT_EQ(g_ShaderLightEnvironment.direction[2][3], 1.0f);
}

TEST_F(Lights, PointLightsKeepTheirRangeForShaders) {
  // A range of 0 is stored twice in different ways: shaders see the 0 as passed, while the
  // renderer gets 0.001.
  EXPECT_EQ(CallReal("d3d_light_define_point", {1, 10, 20, 30, 0, kWhite}), -1.0);
  ExpectVector(g_ShaderLightEnvironment.posRange[1], 10, 20, 30, 0);
  ExpectVector(g_ShaderLightEnvironment.direction[1], 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(g_Lights.range[1], 0.001f);
  EXPECT_EQ(g_Lights.type[1], 1);
  // A negative range is raised to 0.001 for the renderer too, but shaders still receive -5.
  CallReal("d3d_light_define_point", {1, 10, 20, 30, -5, kWhite});
  EXPECT_FLOAT_EQ(g_Lights.range[1], 0.001f);
  EXPECT_FLOAT_EQ(g_ShaderLightEnvironment.posRange[1][3], -5.0f);
  // Defined again as directional, it loses its position and range.
  CallReal("d3d_light_define_direction", {1, 1, 0, 0, kWhite});
  ExpectVector(g_ShaderLightEnvironment.posRange[1], 0, 0, 0, 0);
  EXPECT_EQ(g_Lights.type[1], 0);
}

TEST_F(Lights, EnablingIsSeparateFromDefining) {
  CallReal("d3d_light_define_point", {2, 1, 1, 1, 100, kWhite});
  EXPECT_EQ(g_ShaderLightEnvironment.enabled[2], 0.0f);
  EXPECT_EQ(g_Lights.enabledMask, 0u);
  // The switch is on from 0.5 upwards, so 0.5 enables the light and 0.49 below disables it.
  EXPECT_EQ(CallReal("d3d_light_enable", {2, 0.5}), -1.0);
  EXPECT_EQ(g_ShaderLightEnvironment.enabled[2], 1.0f);
  // Light 2 owns bit 2 of the mask, and 1 << 2 is 4.
  EXPECT_EQ(g_Lights.enabledMask, 4u);
  EXPECT_EQ(g_Lights.pointCount, 1);
  CallReal("d3d_light_enable", {2, 0.49});
  EXPECT_EQ(g_ShaderLightEnvironment.enabled[2], 0.0f);
  EXPECT_EQ(g_Lights.enabledMask, 0u);
}

TEST_F(Lights, AmbientTakesRealsOnly) {
  // Unlike the calls that define or enable a light, this one answers 0.
  EXPECT_EQ(CallReal("d3d_light_define_ambient", {0x00336699}), 0.0);
  EXPECT_EQ(g_ShaderLightEnvironment.ambient, 0x00336699u);
  // The low byte 0x99 is red and 0x33 is blue; the renderer's alpha is 1 although the top byte is
  // 0.
  EXPECT_FLOAT_EQ(g_Lights.ambient[0], 0x99 / 255.0f);
  EXPECT_FLOAT_EQ(g_Lights.ambient[2], 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(g_Lights.ambient[3], 1.0f);
  CallReal("d3d_light_define_ambient", {4278190335.0}); // 0xFF0000FF: top byte kept for shaders
  EXPECT_EQ(g_ShaderLightEnvironment.ambient, 0xFF0000FFu);
  // A string is ignored without a message, and the ambient colour set just before must survive.
  Call("d3d_light_define_ambient", {MakeString("red")});
  EXPECT_EQ(Message(), "");
  EXPECT_EQ(g_ShaderLightEnvironment.ambient, 0xFF0000FFu);
}

// A real GL context: the light environment reaches a game shader's uniforms.
class ShaderLights : public d3dtest::D3DGLTest {
protected:
  void SetUp() override {
    D3DGLTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it must be tested here
    // before the graphics calls.
    if (HasFatalFailure()) return;
    Function_D3D_Init();
    d3dtest::ResetD3DState();
    D3D_SetProjectionOrtho(0, 0, W, H, 0); // pixels of the window
    Shader_FreeTable();
  }
  void TearDown() override {
    // Requesting no shader takes effect only when pending changes are applied, so both calls come
    // before the table is freed. The base class is torn down last, the reverse of SetUp.
    Shader_Request(nullptr);
    Shader_ApplyPending();
    Shader_FreeTable();
    D3DGLTest::TearDown();
  }
  // Opaque white vertices make v_c equal to 1, so the value chosen in the fragment shader reaches
  // the pixel unchanged.
  static void Rect(float x1, float y1, float x2, float y2) { qftest::FillRect(x1, y1, x2, y2, 0xFFFFFFFFu); }
};

TEST_F(ShaderLights, AGameShaderReadsTheLightUniforms) {
  CallReal("d3d_light_define_direction", {0, 0, 0, -2, kRed}); // direction (0, 0, 1)
  CallReal("d3d_light_define_direction", {1, 1, 0, 0, kLime});
  CallReal("d3d_light_enable", {1, 1});                           // green, switched on
  CallReal("d3d_light_define_point", {2, 1, 2, 3, 50, kWhite});   // never switched on
  CallReal("d3d_light_define_point", {3, 10, 20, 30, 0, kWhite}); // range 0 kept for shaders
  CallReal("d3d_light_define_ambient", {0x00204080});             // top byte 0
  d3dtest::Call("d3d_set_lighting", {MakeReal(1)});
  const char *vs = qftest::kColourVertexShader;
  // The tests run in order and the last one passed wins. With u_pick at 3, the first three succeed
  // and the ambient colour is left in c; the half steps keep whole numbers clear of the limits.
  static const char fs[] =
      "#version 120\n"
      "uniform vec4 qf_Lights_Direction[8];\n"
      "uniform vec4 qf_Lights_PosRange[8];\n"
      "uniform vec4 qf_Lights_Colour[8];\n"
      "uniform vec4 qf_AmbientColour;\n"
      "uniform bool qf_LightingEnabled;\n"
      "uniform float u_pick;\n"
      "varying vec4 v_c;\n"
      "void main() {\n"
      "  vec4 c = vec4(qf_Lights_Colour[1].rgb, 1.0);\n"
      "  if (u_pick > 0.5) c = vec4(qf_Lights_Direction[0].xyz, 1.0);\n"
      "  if (u_pick > 1.5) c = vec4(qf_Lights_PosRange[3].xyz / 255.0, 1.0);\n"
      "  if (u_pick > 2.5) c = vec4(qf_AmbientColour.rgb, 1.0);\n"
      "  if (u_pick > 3.5) c = qf_LightingEnabled ? vec4(1.0) : vec4(0.0, 0.0, 0.0, 1.0);\n"
      "  if (u_pick > 4.5) c = vec4(qf_Lights_Colour[2].rgb + vec3(qf_Lights_PosRange[3].w), 1.0);\n"
      "  gl_FragColor = c * v_c;\n"
      "}\n";
  // The vertex source belongs in slot 2 and the fragment source in slot 3.
  const char *texts[8] = {nullptr, nullptr, vs, fs, nullptr, nullptr, nullptr, nullptr};
  const char *attrs[2] = {"in_Position", "in_Colour"};
  Shader *s = Shader_Add("sh_lights", 1, texts, 2, attrs);
  ASSERT_TRUE(Shader_Load(s)) << (s->errorText ? s->errorText : "");
  const int32_t pick = Shader_GetUniformIndex(s, "u_pick");
  ASSERT_GE(pick, 0);
  Shader_Request(s);
  Shader_ApplyPending();
  // Case 1 reads the direction of light 0, which was never enabled, so directions arrive
  // regardless. Case 5 adds the white light 2's colour to light 3's range and expects black: a
  // light that is off has colour 0, and the range stays 0.
  const struct {
    float pick;
    int r, g, b;
  } cases[] = {{0, 0, 255, 0},        {1, 0, 0, 255},     {2, 10, 20, 30},
               {3, 0x80, 0x40, 0x20}, {4, 255, 255, 255}, {5, 0, 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pick);
    // No case expects this grey in all three channels, so a rectangle that fails to draw can't
    // pass.
    Graphics::ClearAll(0xFF7F7F7Fu);
    ASSERT_TRUE(Shader_SetUniformFloats(pick, 1, c.pick, 0, 0, 0));
    Rect(0, 0, 16, 16);
    const auto f = Grab();
    const drawtest::Rgba p = At(f, 8, 8);
    EXPECT_NEAR(p.r, c.r, 2);
    EXPECT_NEAR(p.g, c.g, 2);
    EXPECT_NEAR(p.b, c.b, 2);
  }
  // The ambient colour's top byte reaches the shader as its alpha.
  float ambient[4] = {-1, -1, -1, -1};
  // The shader writes alpha 1 in every branch that reads a colour, so the ambient alpha has to be
  // read from the program itself.
  ASSERT_TRUE(ShaderProgram_ReadUniform(s->program, "qf_AmbientColour", ambient));
  EXPECT_FLOAT_EQ(ambient[3], 0.0f);
  EXPECT_NEAR(ambient[0], 0x80 / 255.0f, 1e-6);
}

} // namespace
