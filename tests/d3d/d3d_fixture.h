// Fixtures of the d3d tests: built-ins called by name with their error
// reports caught, the renderer's batches or the builder's handed-on lists
// recorded, and a started game with one texture page for texture values
// and pixels read back from the window.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveWriter.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Function/Function_D3D.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Function_GraphicsLocal.h"
#include "Files/Graphics/Graphics_Builders.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Graphics_API/Graphics_LightEnvironment.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Global.h"
#include "Platform/MemoryManager.h"
#include "draw/DrawGL.h"
#include "support/BuiltinCall.h"
#include "support/StartedGame.h"
#include "support/Kept.h"

namespace d3dtest {

// ---------------------------------------------------------------- calls and reports

inline void ResetErrors() {
  StoppingByError = false;
  RoomChangeCode = ROOM_CHANGE_NONE;
  ErrorOccurred = false;
}

// A built-in called by name; its report (if any) is read with Message().
inline ScriptValue Call(const char *name, std::vector<ScriptValue> args) {
  ResetErrors();
  return qftest::CallBuiltin(name, std::move(args));
}
inline std::vector<ScriptValue> Reals(std::initializer_list<double> values) {
  std::vector<ScriptValue> out;
  for (double d : values) out.push_back(MakeReal(d));
  return out;
}
inline double CallReal(const char *name, std::initializer_list<double> values) {
  ScriptValue r = Call(name, Reals(values));
  const double d = KindOf(r) == KIND_REAL ? r.real : -12345.0;
  FreeValue(r);
  return d;
}
// The message of the report made by the last call, "" when none.
inline std::string Message() { return qftest::LastErrorMessage(); }
// True when that report stopped the game (a fatal error).
inline bool WasFatal() {
  return ErrorOccurred && (RoomChangeCode == ROOM_CHANGE_QUIT || RoomChangeCode == ROOM_CHANGE_END);
}

inline std::vector<double> ArrayRow0(const ScriptValue &v) {
  std::vector<double> out;
  if (KindOf(v) != KIND_ARRAY || v.arr == nullptr || v.arr->rowCount < 1) return out;
  for (int i = 0; i < v.arr->rows[0].length; ++i) out.push_back(v.arr->rows[0].items[i].real);
  return out;
}
inline ScriptValue RealArray(const std::vector<double> &values) {
  ScriptValue v = MakeUndefined();
  MakeRealArrayResult(v, values.data(), static_cast<int>(values.size()));
  return v;
}

// The d3d state every test starts from: 2-D mode, identity matrices, empty
// stack, no lights, fresh builders and frustum.
inline void ResetD3DState() {
  Builders_Reset();
  Frustum_Reset();
  g_ShaderLightEnvironment = ShaderLightEnvironment{};
  g_Lights = LightTable{};
  D3D_ResetSettings();
  g_Mode3D = false;
  g_DrawDepth = 0.0f;
  D3D_TransformStackClear();
  Matrix4x4 identity;
  Matrix_Identity(&identity);
  for (int kind = 0; kind < 3; ++kind) Graphics::SetMatrix(kind, &identity);
}

// ---------------------------------------------------------------- handed-on lists

// Every list the 3-D builder hands on, caught through the recorder callback.
struct HandedList {
  int kind;
  std::vector<VertexPosNormalColourTex> v;
};
inline std::vector<HandedList> &Handed() {
  static std::vector<HandedList> lists;
  return lists;
}
inline void CatchLists() {
  Handed().clear();
  D3D_CurrentRecorder = reinterpret_cast<GraphicsRecorder *>(&Handed());
  g_RecorderRecordHook = [](GraphicsRecorder *r, int32_t kind, int32_t count, const VertexPosNormalColourTex *v) {
    auto *lists = reinterpret_cast<std::vector<HandedList> *>(r);
    lists->push_back({kind, std::vector<VertexPosNormalColourTex>(v, v + count)});
  };
}
inline void ReleaseLists() {
  D3D_CurrentRecorder = nullptr;
  g_RecorderRecordHook = nullptr;
  Handed().clear();
}

inline const VertexPosNormalColourTex &Vertex3D(const drawtest::RecordedBatch &b, int i) {
  return *reinterpret_cast<const VertexPosNormalColourTex *>(&b.bytes[static_cast<size_t>(i) * 36]);
}
inline const VertexTexColourPos &Vertex2D(const drawtest::RecordedBatch &b, int i) {
  return *reinterpret_cast<const VertexTexColourPos *>(&b.bytes[static_cast<size_t>(i) * 24]);
}

// ---------------------------------------------------------------- fixtures

// The recording back end with the graphics and d3d families registered.
class D3DTest : public drawtest::RecordingDrawTest {
protected:
  void SetUp() override {
    drawtest::RecordingDrawTest::SetUp();
    g_HeadlessRun = true;
    g_IsLaunchedGame = true; // a fatal report asks for the game's end instead of exiting
    FreeBuiltins();
    InitGraphicsFunctions();
    Function_D3D_Init();
    ResetD3DState();
    Graphics::Flush();
    drawtest::RecordedBatches().clear();
    ResetErrors();
  }
  void TearDown() override {
    ReleaseLists();
    ResetD3DState();
    FreeBuiltins();
    ResetErrors();
    m_headless.Restore();
    m_launched.Restore();
    drawtest::RecordingDrawTest::TearDown();
  }
  qftest::Kept<bool> m_headless{g_HeadlessRun}, m_launched{g_IsLaunchedGame};
};

// A real GL window with run-time errors reported headless and the registry
// emptied; the test registers the families it calls, then resets the d3d
// state. The end resets it again and empties the registry.
class D3DGLTest : public drawtest::GLDrawTest {
protected:
  void SetUp() override {
    drawtest::GLDrawTest::SetUp();
    if (HasFatalFailure()) return;
    m_headless = g_HeadlessRun;
    g_HeadlessRun = true;
    FreeBuiltins();
  }
  void TearDown() override {
    ResetD3DState();
    FreeBuiltins();
    g_HeadlessRun = m_headless;
    drawtest::GLDrawTest::TearDown();
  }
  bool m_headless = false;
};

// A started game whose one 32 x 32 page holds four 16 x 16 squares: red top
// left, green top right, blue bottom left, white bottom right. Entry 0 is the
// green square (sprite 0's frame), entry 1 the blue one.
class D3DGameTest : public qftest::StartedGameTest {
protected:
  static constexpr int W = 64, H = 48;
  static constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;

  static qfarchive::Game Game() {
    std::vector<uint32_t> px(32 * 32, 0);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        px[static_cast<size_t>(y) * 32 + x] = y < 16 ? (x < 16 ? kRed : kGreen) : (x < 16 ? kBlue : kWhite);
    qfarchive::Texture page;
    page.data = qfarchive::MakeRawImage(32, 32, px);
    qfarchive::Game game = qftest::WindowGame("D", W, H);
    game.textures = {page};
    game.pageEntries = {qftest::PageEntry(16, 0, 16, 16), qftest::PageEntry(0, 16, 16, 16)};
    game.sprites = {qftest::FrameSprite("spr_green", 16, 16)};
    qftest::UseOneRoom(&game, qftest::ColourRoom("rm_d3d", W, H, 0));
    return game;
  }

  void StartGame() {
    Start(Game());
    if (HasFatalFailure()) return;
    ASSERT_NE(Room_Current(), nullptr) << m_log;
    m_headless = g_HeadlessRun;
    m_launched = g_IsLaunchedGame;
    g_HeadlessRun = true;
    g_IsLaunchedGame = true;
    ResetD3DState();
    ResetErrors();
  }
  void TearDown() override {
    StopRecording();
    ReleaseLists();
    if (m_started) ResetD3DState();
    ResetErrors();
    g_HeadlessRun = m_headless;
    g_IsLaunchedGame = m_launched;
    qftest::StartedGameTest::TearDown();
  }

  // The value sprite_get_texture hands out for sprite 0 (a live entry).
  static ScriptValue EntryValue() { return Call("sprite_get_texture", Reals({0, 0})); }

  // Batches go to the recorder instead of GL until StopRecording.
  void Record() {
    Graphics::Flush();
    m_backend = g_GraphicsBackend;
    m_recording = true;
    g_GraphicsBackend.drawBatch = [](int32_t kind, int32_t count, const void *v, int32_t layout, GLTexture *t) {
      const auto *b = static_cast<const uint8_t *>(v);
      drawtest::RecordedBatches().push_back(
          {kind, count, layout, t, std::vector<uint8_t>(b, b + static_cast<size_t>(count) * layout)});
    };
    drawtest::RecordedBatches().clear();
  }
  std::vector<drawtest::RecordedBatch> &Batches() {
    Graphics::Flush();
    return drawtest::RecordedBatches();
  }
  void StopRecording() {
    if (!m_recording) return;
    Graphics::Flush();
    g_GraphicsBackend = m_backend;
    m_recording = false;
    drawtest::RecordedBatches().clear();
  }

  // A frame with a 2-D camera over the window, cleared to black.
  void BeginFrame() {
    ASSERT_TRUE(Start_Frame());
    Texture_SetInterpolation(0);
    D3D_SetViewport(0, 0, W, H);
    D3D_SetProjectionOrtho(0, 0, W, H, 0);
    Graphics::ClearAll(0xFF000000u);
  }
  static drawtest::Rgba Pixel(int x, int y) {
    Graphics::Flush();
    return qftest::ScreenPixel(W, H, x, y);
  }

  GraphicsBackend m_backend{};
  bool m_recording = false;
  bool m_headless = false, m_launched = false;
};

#define EXPECT_PIXEL(p, R, G, B) EXPECT_RGB(p, R, G, B)

} // namespace d3dtest
