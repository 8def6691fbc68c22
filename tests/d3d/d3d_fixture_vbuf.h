// Fixtures of the vertex-format, vertex-buffer, recorder and model tests:
// the families registered and called by name as game code calls them, the
// message of each call's report, and a GL window for the pixel tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Graphics/Graphics_VertexBuffer.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Function/Function_D3D.h"
#include "Files/Function/Function.h"
#include "Files/Graphics/Graphics_3D_Model.h"
#include "Files/Graphics/Graphics_D3D.h"
#include "Files/Graphics_API/Graphics_VertexFormat.h"
#include "Files/Run/Run_Global.h"
#include "draw/DrawGL.h"
#include "support/BuiltinCall.h"

namespace vbuftest {

inline ScriptValue R(double d) { return MakeReal(d); }
inline ScriptValue S(const char *text) { return MakeString(text); }

// What the registration leaves behind is undone at the end of each test.
class FamilyState {
protected:
  void Start() {
    g_HeadlessRun = true;
    g_IsLaunchedGame = true; // a fatal report asks for the game end instead of exiting
    StoppingByError = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    FreeBuiltins();
    InitBufferFunctions();
    Function_VertexBuffer_Init();
    Function_VertexFormat_Init();
    Function_D3D_Init();
    D3D_Install();
    D3DFunctions_Install();
  }
  void Stop() {
    Model3D_FreeAll();
    VertexBuffer_FreeAll();
    VertexFormat_Shutdown();
    for (int i = 0; i < BufferSlotCount(); ++i)
      if (GetBuffer(i) != nullptr) DeleteBuffer(i);
    FreeBuiltins();
    g_IsLaunchedGame = false;
    StoppingByError = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
  }
  // Calls the built-in; the message of its report, if any, lands in error.
  double Call(const char *name, std::vector<ScriptValue> args = {}) {
    ScriptValue r = qftest::CallBuiltin(name, std::move(args));
    error = qftest::LastErrorMessage();
    StoppingByError = false;
    RoomChangeCode = ROOM_CHANGE_NONE;
    const double value = KindOf(r) == static_cast<int>(KIND_REAL) ? r.real : -12345;
    FreeValue(r);
    return value;
  }
  bool Said(const char *message) const { return error.find(message) != std::string::npos; }

  // begin, the adders named by letters (p position, P position_3d, c colour,
  // t textcoord, n normal), end: the handle.
  int Format(const char *elements) {
    Call("vertex_format_begin");
    for (const char *e = elements; *e; ++e) {
      const char *name = *e == 'p'   ? "vertex_format_add_position"
                         : *e == 'P' ? "vertex_format_add_position_3d"
                         : *e == 'c' ? "vertex_format_add_colour"
                         : *e == 't' ? "vertex_format_add_textcoord"
                                     : "vertex_format_add_normal";
      Call(name);
    }
    return static_cast<int>(Call("vertex_format_end"));
  }

  std::string error;
};

class VbufTest : public ::testing::Test, protected FamilyState {
protected:
  void SetUp() override { Start(); }
  void TearDown() override { Stop(); }
};

class VbufGLTest : public drawtest::GLDrawTest, protected FamilyState {
protected:
  void SetUp() override {
    drawtest::GLDrawTest::SetUp();
    Start();
  }
  void TearDown() override {
    Stop();
    drawtest::GLDrawTest::TearDown();
  }
  // Texture values and whether they name a texture: a green page (by id and
  // by its handle) and values that name none, a freed page among them. Each
  // consumer draws white untextured vertices over a green texture.
  struct TextureCase {
    ScriptValue value;
    bool textured;
  };
  std::vector<TextureCase> TextureCases() {
    const int green = SolidTexture(0xFF00FF00u), freed = SolidTexture(0xFF0000FFu);
    Texture_Free(freed);
    return {{R(-1), false},
            {R(green), true},
            {MakePtr(Texture_GetGLTexture(green)), true},
            {MakeInt32(green), true},
            {R(16385), false},
            {R(std::ldexp(1.0, 40)), false},
            {R(-7), false},
            {R(freed), false},
            {MakePtr(reinterpret_cast<void *>(static_cast<uintptr_t>(0x12345678))), false},
            {MakeInt64(int64_t{1} << 40), false}};
  }
  // Textured: the texture's green; untextured: the white vertices.
  void ExpectTextured(const std::vector<uint8_t> &frame, bool textured) {
    EXPECT_GT(At(frame, 10, 10).g, 200);
    if (textured)
      EXPECT_LT(At(frame, 10, 10).r, 50);
    else
      EXPECT_GT(At(frame, 10, 10).r, 200);
  }
  // A w x h texture of one colour; its page id.
  static int SolidTexture(uint32_t colour, int w = 4, int h = 4) {
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, colour);
    return Texture_CreateFromData(w, h, pixels.data(), w * h * 4);
  }
};

} // namespace vbuftest
