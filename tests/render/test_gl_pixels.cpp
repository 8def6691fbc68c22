// Drawing through Mesa under the test X server, checked by reading pixels back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/CommonOpenGL/ShaderManagerM.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"
#include "foundation/save_area_fixture.h"
#include "support/Pixels.h"
#include "support/TestSupport.h"

namespace {

// The default view maps one drawing unit to one pixel of this window, so the coordinates drawn and
// the coordinates read are the same.
constexpr int W = 64, H = 48;

using qftest::Rgba;

// Each test gets its own save area and GL window. It draws straight through the graphics calls
// with no game running, sends the batch with Graphics::Flush(), and then reads pixels with the
// origin at the top left.
class GLPixelTest : public qftest::SaveAreaTest {
protected:
  void SetUp() override {
    qftest::SaveAreaTest::SetUp();
    // A fatal failure in the helper ends SetUp here, and the test body is then skipped instead of
    // drawing without a window.
    ASSERT_NO_FATAL_FAILURE(qftest::OpenGLWindow(W, H));
  }
  // Undone in the reverse order of SetUp: the window closes before the save area goes.
  void TearDown() override {
    qftest::CloseGLWindow();
    qftest::SaveAreaTest::TearDown();
  }
  static Rgba Pixel(int x, int y) { return qftest::ScreenPixel(W, H, x, y); }
  static void Rect(float x1, float y1, float x2, float y2, Colour c) { qftest::FillRect(x1, y1, x2, y2, c); }
};

TEST_F(GLPixelTest, ClearedFrameHasTheClearColour) {
  Graphics::ClearAll(0xFF204080u);
  // The clear word 0xFF204080 reads alpha FF, blue 20, green 40, red 80, so the expected red is
  // 0x80.
  EXPECT_RGB(Pixel(0, 0), 0x80, 0x40, 0x20);
  EXPECT_RGB(Pixel(W - 1, H - 1), 0x80, 0x40, 0x20);
}

TEST_F(GLPixelTest, LineAndRectangleLandOnTheirPixelsWithColourAndAlpha) {
  Graphics::ClearAll(0xFF000000u);
  // The right and bottom edges are left out: pixels 10 to 19 are filled and (20, 20) stays black.
  Rect(10, 10, 20, 20, 0x800000FFu); // red at alpha 0x80 over black
  // Two vertices of 16 bytes each: three floats and a colour word. The space belongs to the batch
  // and is filled in after the call, so nothing can be drawn before the flush.
  auto *v = static_cast<VertexPosColour *>(Graphics::ReserveVertices(pr_linelist, nullptr, 16, 2));
  // Height 5.5 runs through the centres of pixel row 5, so the line does not fall between two
  // rows.
  v[0] = {30, 5.5f, 0, 0xFF00FF00u};
  v[1] = {50, 5.5f, 0, 0xFF00FF00u};
  Graphics::Flush();
  EXPECT_RGB(Pixel(15, 15), 128, 0, 0);
  EXPECT_RGB(Pixel(10, 10), 128, 0, 0);
  EXPECT_RGB(Pixel(20, 20), 0, 0, 0);
  EXPECT_RGB(Pixel(25, 15), 0, 0, 0);
  EXPECT_RGB(Pixel(40, 5), 0, 255, 0);
  EXPECT_RGB(Pixel(40, 7), 0, 0, 0);
}

TEST_F(GLPixelTest, TexturedQuadSamplesItsTexels) {
  const uint32_t px[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  const int32_t id = Texture_CreateFromData(2, 2, px, 16);
  ASSERT_GE(id, 0);
  Texture_SetInterpolation(0);
  Graphics::ClearAll(0xFF000000u);
  // Scale 10 from (4, 4) puts the first texel on pixels 4 to 13 and the second on 14 to 23.
  ASSERT_TRUE(Texture_DrawExt(id, 0, 0, 4, 4, 10, 10, 0, 0xFFFFFF, 1));
  // The white texel covers x 40 to 49 and y 14 to 23. Tinted yellow at half alpha over black, it
  // gives about 127, 127, 0.
  ASSERT_TRUE(Texture_DrawExt(id, 0, 0, 30, 4, 10, 10, 0, 0x00FFFF, 0.5f)); // yellow tint, half alpha
  Graphics::Flush();
  EXPECT_RGB(Pixel(8, 8), 255, 0, 0);
  EXPECT_RGB(Pixel(18, 8), 0, 255, 0);
  EXPECT_RGB(Pixel(8, 18), 0, 0, 255);
  EXPECT_RGB(Pixel(18, 18), 255, 255, 255);
  EXPECT_RGB(Pixel(45, 18), 127, 127, 0);
  EXPECT_RGB(Pixel(2, 2), 0, 0, 0);
}

// A bitmap word holds blue in its low byte: the texture made from it shows
// the bitmap's own colour, not red and blue swapped.
TEST_F(GLPixelTest, BitmapTextureKeepsItsColours) {
  CBitmap32 *bitmap = CBitmap32::CreateFilled(2, 2, 0x0000FFu); // script red
  ASSERT_NE(bitmap, nullptr);
  const int32_t id = Texture_CreateFromBitmap(bitmap);
  // The bitmap goes away before anything is drawn, so the texture must not depend on its memory.
  delete bitmap;
  ASSERT_GE(id, 0);
  Graphics::ClearAll(0xFF000000u);
  ASSERT_TRUE(Texture_DrawExt(id, 0, 0, 4, 4, 10, 10, 0, 0xFFFFFF, 1));
  Graphics::Flush();
  EXPECT_RGB(Pixel(10, 10), 255, 0, 0);
  // No bitmap gives -1, which is no texture id.
  EXPECT_EQ(Texture_CreateFromBitmap(nullptr), -1);
}

TEST_F(GLPixelTest, BlendModesChangePixelsAsSpecified) {
  // Each row is a blend mode, the rectangle's colour and the result over a grey of 100 (0x64) in
  // each channel. For mode 3, full red gives 100 x (1 - 1) = 0 in red, while green and blue keep
  // their 100.
  struct Case {
    int mode;
    Colour src;
    Rgba expect;
  } cases[] = {
      {0, 0x800000FFu, {178, 50, 50, 0}},   // normal: 100 + (255-100)/2, 100/2
      {1, 0xFF000064u, {200, 100, 100, 0}}, // add
      {2, 0xFF0000C8u, {200, 100, 100, 0}}, // max blend (src alpha, inv src colour)
      {3, 0xFF0000FFu, {0, 100, 100, 0}},   // subtract: dest x (1 - src)
  };
  for (const Case &c : cases) {
    // Back to normal blending first, so the grey background does not depend on the mode of the
    // case before.
    D3D_SetBlendMode(0);
    Graphics::ClearAll(0xFF646464u);
    D3D_SetBlendMode(c.mode);
    Rect(0, 0, 16, 16, c.src);
    Graphics::Flush();
    // Adds the mode to any failure message, since the checks of all cases share the same lines.
    SCOPED_TRACE(c.mode);
    Rgba p = Pixel(8, 8);
    if (c.mode == 2) {
      // 200 + 100 x (1 - 200/255)
      EXPECT_RGB(p, 221, 100, 100);
    } else {
      EXPECT_RGB(p, c.expect.r, c.expect.g, c.expect.b);
    }
  }
  // The mode is global state; normal blending is put back for whatever draws next.
  D3D_SetBlendMode(0);
}

TEST_F(GLPixelTest, AlphaTestDiscardsFragmentsAtOrBelowTheReference) {
  Graphics::ClearAll(0xFF000000u);
  D3D_SetAlphaTestEnable(1);
  D3D_SetAlphaTestRef(128);
  // Alpha 0x64 is 100, not above the reference of 128, so the black background stays.
  Rect(0, 0, 16, 16, 0x64FFFFFFu);  // alpha 100: discarded
  Rect(20, 0, 36, 16, 0xC8FFFFFFu); // alpha 200: drawn
  Graphics::Flush();
  EXPECT_RGB(Pixel(8, 8), 0, 0, 0);
  // Alpha 200 passes the test and is then blended as usual: 255 x 200/255 over black is 200.
  EXPECT_RGB(Pixel(28, 8), 200, 200, 200);
  D3D_SetAlphaTestEnable(0);
  // The same rectangle as the discarded one. With the test off it shows as 100, so the alpha test
  // alone had kept it away.
  Rect(0, 0, 16, 16, 0x64FFFFFFu);
  Graphics::Flush();
  EXPECT_RGB(Pixel(8, 8), 100, 100, 100);
}

TEST_F(GLPixelTest, SurfaceIsDrawnToThenDrawnToTheWindow) {
  const int32_t s = Surface_Create(16, 16, -1);
  ASSERT_GE(s, 0);
  Graphics::ClearAll(0xFF000000u);
  ASSERT_TRUE(Surface_SetTarget(0, s));
  // One nested target saves 14 words of state, which the reset takes off again.
  EXPECT_EQ(Surface_StackWords(), 14);
  // Drawing to a surface runs with the vertical direction reversed; the reset below brings back 1
  // for the window.
  EXPECT_EQ(g_View.flip, -1);
  Graphics::ClearAll(0xFFFF0000u); // blue
  Rect(0, 0, 8, 8, 0xFF0000FFu);   // red top-left
  ASSERT_TRUE(Surface_ResetTarget());
  EXPECT_EQ(Surface_StackWords(), 0);
  EXPECT_EQ(g_View.flip, 1);
  // With nothing left on the stack a further reset reports false and changes no target.
  EXPECT_FALSE(Surface_ResetTarget());
  uint32_t *rows = Surface_ReadPixels(s, 0, 0, 16, 16);
  ASSERT_NE(rows, nullptr);
  // The index is row x 16 + column: (2, 2) lies in the red corner and (12, 12) in the blue rest.
  EXPECT_EQ(rows[2 * 16 + 2], 0xFF0000FFu); // top rows come first
  EXPECT_EQ(rows[12 * 16 + 12], 0xFFFF0000u);
  MemoryManager_Free(rows);
  ASSERT_TRUE(Surface_Draw(s, 30, 10));
  Graphics::Flush();
  // The surface starts at (30, 10), so this is its pixel (2, 2), and (42, 22) is its pixel (12,
  // 12).
  EXPECT_RGB(Pixel(32, 12), 255, 0, 0);
  EXPECT_RGB(Pixel(42, 22), 0, 0, 255);
  EXPECT_RGB(Pixel(20, 20), 0, 0, 0);
  Surface_Free(s, false);
  EXPECT_FALSE(Surface_Exists(s));
}

TEST_F(GLPixelTest, SurfaceStackRefusesThe37thNestedTarget) {
  const int32_t a = Surface_Create(4, 4, -1), b = Surface_Create(4, 4, -1);
  testing::internal::CaptureStdout();
  int ok = 0;
  // The two surfaces take turns because setting the surface that is already the target pushes
  // nothing; with a single one the stack would never fill. The last round, i = 35, leaves b as the
  // target.
  for (int i = 0; i < 36; i++) ok += Surface_SetTarget(0, (i & 1) ? b : a) ? 1 : 0;
  EXPECT_EQ(ok, 36);
  // 36 states of 14 words make 504, the full stack.
  EXPECT_EQ(Surface_StackWords(), 36 * 14);
  EXPECT_FALSE(Surface_SetTarget(0, a)); // b is the target now; a would be the 37th state
  EXPECT_TRUE(Surface_SetTarget(0, b));  // already the target: nothing pushed
  EXPECT_EQ(Surface_StackWords(), 36 * 14);
  testing::internal::GetCapturedStdout();
  int popped = 0;
  while (Surface_ResetTarget()) popped++;
  // As many resets succeed as there were targets set: the refused call left nothing on the stack.
  EXPECT_EQ(popped, 36);
  // Slot 0 holds -1 when drawing goes to the window again.
  EXPECT_EQ(TargetSlots[0], -1);
}

// The header is the tag, width, height and a flag for 16-bit pixels, 16 bytes in all; pixels
// follow low byte first. A 32-bit 0xFF0000FF is written as FF 00 00 FF, which reads as red, green,
// blue, alpha.
static std::vector<uint8_t> RawData(int w, int h, bool sixteen, const std::vector<uint32_t> &pixels) {
  std::vector<uint8_t> d(16);
  std::memcpy(d.data(), "RAW ", 4);
  const uint32_t words[3] = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), sixteen ? 1u : 0u};
  std::memcpy(d.data() + 4, words, 12);
  for (uint32_t p : pixels) {
    if (sixteen) {
      d.push_back(static_cast<uint8_t>(p));
      d.push_back(static_cast<uint8_t>(p >> 8));
    } else {
      for (int k = 0; k < 4; k++) d.push_back(static_cast<uint8_t>(p >> (8 * k)));
    }
  }
  return d;
}

TEST_F(GLPixelTest, RawTexturesOf32And16BitsDecodeAndDraw) {
  // The bytes are kept in named vectors, so the data outlives the calls that are given only a
  // pointer and a length.
  std::vector<uint8_t> raw32 = RawData(2, 1, false, {0xFF0000FFu, 0xFF00FF00u});
  std::vector<uint8_t> raw16 = RawData(2, 1, true, {0xF00Fu, 0x00FFu}); // red, blue
  const int32_t a = Texture_CreateFromFileData(raw32.data(), static_cast<int>(raw32.size()), 0, true);
  const int32_t b = Texture_CreateFromFileData(raw16.data(), static_cast<int>(raw16.size()), 0, true);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(Texture_GetGLTexture(b)->format, 11);
  // Never drawn: the 32-bit file's pixels come back without GL; 16-bit gives none.
  uint32_t *px = Graphics::GetTexturePixels(Texture_GetGLTexture(a), 0, 0, 2, 1);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(px[1], 0xFF00FF00u);
  MemoryManager_Free(px);
  EXPECT_EQ(Graphics::GetTexturePixels(Texture_GetGLTexture(b), 0, 0, 2, 1), nullptr);
  Texture_SetInterpolation(0);
  Graphics::ClearAll(0xFF000000u);
  Texture_DrawExt(a, 0, 0, 0, 0, 8, 8, 0, 0xFFFFFF, 1);
  // Starts at y 20, clear of the first picture, which ends at y 8.
  Texture_DrawExt(b, 0, 0, 0, 20, 8, 8, 0, 0xFFFFFF, 1);
  Graphics::Flush();
  EXPECT_RGB(Pixel(4, 4), 255, 0, 0);
  EXPECT_RGB(Pixel(12, 4), 0, 255, 0);
  EXPECT_RGB(Pixel(4, 24), 255, 0, 0);
  EXPECT_RGB(Pixel(12, 24), 0, 0, 255);
}

TEST_F(GLPixelTest, PngWrittenInOrderDecodesAndDraws) {
  const uint32_t px[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu};
  ASSERT_TRUE(WritePNGFile("shots/t.png", reinterpret_cast<const uint8_t *>(px), 2, 2));
  // The file is looked for under the test's home first. If nothing is read there, the save area is
  // asked for the path.
  std::string file = qftest::ReadFile(m_home.Path() + "/.config/G/shots/t.png");
  if (file.empty()) {
    char path[2048];
    ASSERT_TRUE(SaveAreaPath(path, sizeof path, "shots/t.png"));
    file = qftest::ReadFile(path);
  }
  ASSERT_GT(file.size(), 8u);
  int w = 0, h = 0;
  uint8_t *decoded = PNG_DecodeToRGBA(file.data(), file.size(), &w, &h);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  // Four pixels of four bytes. Comparing all 16 also covers the alpha of 0x80 in the last pixel.
  EXPECT_EQ(std::memcmp(decoded, px, 16), 0);
  PNG_FreeDecoded();
  const int32_t id = Texture_CreateFromFileData(file.data(), static_cast<int>(file.size()), 0, true);
  ASSERT_GE(id, 0);
  EXPECT_EQ(GLTexture::GetWidth(Texture_GetGLTexture(id)), 2);
  Texture_SetInterpolation(0);
  Graphics::ClearAll(0xFF000000u);
  Texture_DrawExt(id, 0, 0, 0, 0, 8, 8, 0, 0xFFFFFF, 1);
  Graphics::Flush();
  EXPECT_RGB(Pixel(4, 4), 255, 0, 0);
  EXPECT_RGB(Pixel(12, 4), 0, 255, 0);
  EXPECT_RGB(Pixel(4, 12), 0, 0, 255);
  // White at alpha 0x80 over black gives 128, so the alpha from the file takes part in the
  // drawing.
  EXPECT_RGB(Pixel(12, 12), 128, 128, 128);
}

// Writing a PNG needs only the save area, so no GL window is opened here.
class PngFileTest : public qftest::SaveAreaTest {};

TEST_F(PngFileTest, PictureThatFailsPartWayKeepsThePreviousFile) {
  // The old content acts as a marker: it must still be there after the failed write.
  WriteSave("shot.png", "previous");
  // Wider than the library takes: its header is refused after the file was opened.
  std::vector<uint32_t> row(1000001, 0xFF0000FFu);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(WritePNGFile("shot.png", reinterpret_cast<const uint8_t *>(row.data()), 1000001, 1));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[write_png_file]"), std::string::npos);
  EXPECT_EQ(ReadSave("shot.png"), "previous");
}

TEST_F(GLPixelTest, BindCacheSkipsRebindsAndForgetsDestroyedTextures) {
  const uint32_t px[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  GLTexture *t = Graphics::CreateTextureFromPixels(px, 2, 2, nullptr);
  Graphics::SetTexture(1, t);
  // Counted after the first bind, so the same texture set again must leave the number as it is.
  const int swaps = TextureSwapCount;
  Graphics::SetTexture(1, t);
  EXPECT_EQ(TextureSwapCount, swaps);
  EXPECT_GT(t->glName, 0);
  GLTexture::Destroy(t);
  // The stage must forget a destroyed texture. Otherwise a new one placed at the same address
  // would look already bound and would never be uploaded.
  EXPECT_EQ(StageTextures[1], nullptr);
  // A fresh texture, wherever it lands, is uploaded on its first bind.
  GLTexture *u = Graphics::CreateTextureFromPixels(px, 2, 2, nullptr);
  Graphics::SetTexture(1, u);
  EXPECT_GT(u->glName, 0);
  EXPECT_EQ(StageTextures[1], u);
  // Releasing GL objects also clears the cache, so drawing re-uploads.
  Texture_FlushAll();
  // -1 stands for no GL object. The next SetTexture sees it and uploads the pixels again.
  EXPECT_EQ(u->glName, -1);
  Graphics::SetTexture(1, u);
  EXPECT_GT(u->glName, 0);
  GLTexture::Destroy(u);
  // The binds above worked on stage 1; stage 0 is selected again for ordinary drawing.
  Graphics::SelectTextureStage(0);
}

TEST_F(GLPixelTest, GameShaderCompilesAndDraws) {
  const char *vs = qftest::kColourVertexShader;
  static const char fs[] = "#version 120\n"
                           "uniform vec4 u_tint;\n"
                           "uniform sampler2D qf_BaseTexture;\n"
                           "varying vec4 v_c;\n"
                           "void main() { gl_FragColor = v_c * u_tint * texture2D(qf_BaseTexture, vec2(0.5)); }\n";
  // The eight slots are one text per kind; only 2 (vertex) and 3 (fragment) are filled for GLSL.
  const char *texts[8] = {nullptr, nullptr, vs, fs, nullptr, nullptr, nullptr, nullptr};
  const char *attrs[2] = {"in_Position", "in_Colour"};
  // Emptied first so that the shader added next gets handle 0.
  Shader_FreeTable();
  Shader *s = Shader_Add("sh_tint", 1, texts, 2, attrs);
  ASSERT_TRUE(Shader_Load(s)) << (s->errorText ? s->errorText : "");
  EXPECT_EQ(s->errorText, nullptr);
  EXPECT_EQ(Shader_Find("sh_tint"), 0);
  EXPECT_EQ(s->baseTextureSlot, 0);
  const int32_t tint = Shader_GetUniformIndex(s, "u_tint");
  ASSERT_GE(tint, 0);
  Graphics::ClearAll(0xFF000000u);
  // The uniform calls below take no shader argument and act on the applied one, so the shader has
  // to be applied before them.
  Shader_Request(s);
  Shader_ApplyPending();
  // Three values for a vec4 leave the fourth at 0. With that alpha the rectangle would be
  // invisible, so the next line sets all four.
  ASSERT_TRUE(Shader_SetUniformFloats(tint, 3, 0.0f, 1.0f, 0.0f, 0.0f)); // (0, 1, 0, 0): alpha forced to 0
  ASSERT_TRUE(Shader_SetUniformFloats(tint, 4, 0.0f, 1.0f, 0.0f, 1.0f));
  Rect(0, 0, 16, 16, 0xFFFFFFFFu);
  Graphics::Flush();
  // White x (0, 1, 0, 1) x texel. Full green also needs a white texel, so a rectangle without a
  // texture must still find white in the base texture.
  EXPECT_RGB(Pixel(8, 8), 0, 255, 0);
  Shader_Request(nullptr);
  Shader_ApplyPending();
  Rect(20, 0, 36, 16, 0xFFFFFFFFu);
  Graphics::Flush();
  // White beside the green shows that the tint ended with the shader.
  EXPECT_RGB(Pixel(28, 8), 255, 255, 255);
  // A broken shader keeps its log and has no program.
  static const char bad[] = "#version 120\nvoid main() { nonsense; }\n";
  const char *badTexts[8] = {nullptr, nullptr, bad, fs, nullptr, nullptr, nullptr, nullptr};
  testing::internal::CaptureStdout();
  Shader *b = Shader_Add("sh_bad", 1, badTexts, 0, nullptr);
  // Loading fails but the entry stays in the table, so its log can still be read until
  // Shader_FreeTable().
  EXPECT_FALSE(Shader_Load(b));
  testing::internal::GetCapturedStdout();
  EXPECT_NE(b->errorText, nullptr);
  EXPECT_EQ(b->program, -1);
  Shader_FreeTable();
}

TEST_F(GLPixelTest, ViewportIsMeasuredFromTheTop) {
  Graphics::ClearAll(0xFF000000u);
  D3D_SetViewport(0, 0, W, H / 2);
  // The view area has the viewport's size, which keeps one unit to one pixel.
  D3D_SetViewArea(0, 0, W, H / 2, 0);
  Graphics::ClearAll(0xFFFFFFFFu); // the scissor keeps the clear to the top half
  EXPECT_RGB(Pixel(5, 5), 255, 255, 255);
  // GL counts rows from the bottom. A viewport passed on without conversion would have whitened
  // this lower half instead.
  EXPECT_RGB(Pixel(5, H - 5), 0, 0, 0);
  D3D_SetViewport(0, 0, W, H);
  D3D_SetViewArea(0, 0, W, H, 0);
}

} // namespace

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Run/Run_Global.h"
#include "support/BuiltinCall.h"

void Function_Shader_Init();

namespace {

// Calls the shader functions the way a script does, by name and with script values, on top of the
// GL window of the base fixture.
class ShaderBuiltinTest : public GLPixelTest {
protected:
  void SetUp() override {
    GLPixelTest::SetUp();
    // Static because SetUp runs for each test while the functions need registering once per
    // process.
    static bool registered = false;
    if (!registered) Function_Shader_Init();
    registered = true;
    // The flag is global, so TearDown puts the old value back.
    m_oldHeadless = g_HeadlessRun;
    g_HeadlessRun = true;
  }
  void TearDown() override {
    g_HeadlessRun = m_oldHeadless;
    // Shaders own GL programs, so the table is emptied while the window is still open.
    Shader_FreeTable();
    GLPixelTest::TearDown();
  }
  static ScriptValue Call(const char *name, std::vector<ScriptValue> args) {
    BuiltinFunction f = qftest::FindBuiltin(name);
    EXPECT_NE(f, nullptr) << name;
    ScriptValue result = MakeUndefined();
    // Cleared before each call, so LastError() speaks of the latest call and not of an earlier
    // one.
    ErrorOccurred = false;
    f(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    return result;
  }
  bool m_oldHeadless = false;
  // Gives an empty string when the last call raised no error, so tests can compare against "".
  static std::string LastError() { return ErrorOccurred && LastErrorText != nullptr ? LastErrorText : ""; }
  // A one-row array 1, 2, ... n, built as the array helpers lay it out.
  static ScriptValue Array(int n) {
    ScriptValue a = MakeUndefined();
    ScriptArray *array = CreateArray(nullptr);
    array->rowCount = 1;
    array->rows = static_cast<ArrayRow *>(
        MemoryManager_Alloc(sizeof(ArrayRow), __FILE__, __LINE__, MEMORY_ZERO_FILL));
    array->rows[0].length = n;
    array->rows[0].items = static_cast<ScriptValue *>(
        MemoryManager_Alloc(sizeof(ScriptValue) * static_cast<size_t>(n), __FILE__, __LINE__, MEMORY_ZERO_FILL));
    for (int i = 0; i < n; i++) array->rows[0].items[i] = MakeReal(i + 1);
    a.kind = KIND_ARRAY;
    a.arr = array;
    return a;
  }
};

TEST_F(ShaderBuiltinTest, HandlesUniformsAndTextureStages) {
  // The position uses all the uniforms on purpose: a GLSL compiler may drop unused ones, and they
  // would then not be found by name.
  static const char vs[] =
      "#version 120\n"
      "attribute vec3 in_Position;\n"
      "uniform mat4 qf_Matrices[5];\n"
      "uniform vec2 u_two;\n"
      "uniform vec4 u_four;\n"
      "uniform mat4 u_mats[2];\n"
      "void main() { gl_Position = qf_Matrices[4] * vec4(in_Position, 1.0) + vec4(u_two, 0.0, 0.0)"
      " + u_four + u_mats[0][0] + u_mats[1][1]; }\n";
  static const char fs[] = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
  const char *texts[8] = {nullptr, nullptr, vs, fs, nullptr, nullptr, nullptr, nullptr};
  Shader *s = Shader_Add("sh", 1, texts, 0, nullptr);
  ASSERT_TRUE(Shader_Load(s)) << (s->errorText ? s->errorText : "");
  // The count is one past the last valid handle, the smallest number that must be refused.
  Call("shader_set", {MakeReal(Shader_Count())});
  EXPECT_NE(LastError().find("Illegal shader handle"), std::string::npos);
  EXPECT_EQ(Shader_Current(), nullptr);
  Call("shader_set", {MakeReal(0)});
  EXPECT_EQ(Shader_Current(), s);
  // -1 is accepted and means no shader.
  Call("shader_set", {MakeReal(-1)});
  EXPECT_EQ(Shader_Current(), nullptr);
  EXPECT_EQ(ValueToReal(Call("shader_is_compiled", {MakeReal(0)})), 1.0);
  EXPECT_EQ(ValueToReal(Call("shaders_are_supported", {})), 1.0);

  Call("shader_set", {MakeReal(0)});
  // One value is used for all three names and released once after the last lookup.
  ScriptValue name = MakeUndefined();
  SetString(name, "u_two");
  const double two = ValueToReal(Call("shader_get_uniform", {MakeReal(0), name}));
  SetString(name, "u_four");
  const double four = ValueToReal(Call("shader_get_uniform", {MakeReal(0), name}));
  SetString(name, "u_mats");
  const double mats = ValueToReal(Call("shader_get_uniform", {MakeReal(0), name}));
  FreeValue(name);
  ASSERT_GE(two, 0);
  ASSERT_GE(four, 0);
  ASSERT_GE(mats, 0);
  const int32_t program = s->program;
  // Three numbers for a vec2: the third is ignored and 1, 2 arrive.
  Call("shader_set_uniform_f", {MakeReal(two), MakeReal(1), MakeReal(2), MakeReal(3)});
  // Three numbers for a vec4: the missing fourth is filled with 0, checked below.
  Call("shader_set_uniform_f", {MakeReal(four), MakeReal(1), MakeReal(2), MakeReal(3)});
  // Filled with 9 so that a value which was never read back cannot pass as a result.
  float got[4] = {9, 9, 9, 9};
  ShaderProgram_ReadUniform(program, "u_two", got);
  EXPECT_FLOAT_EQ(got[0], 1);
  EXPECT_FLOAT_EQ(got[1], 2);
  ShaderProgram_ReadUniform(program, "u_four", got);
  EXPECT_FLOAT_EQ(got[2], 3);
  EXPECT_FLOAT_EQ(got[3], 0);

  // A matrix takes 16 numbers. 15 do not make one and are refused; 20 make one, and the 4 left
  // over are ignored.
  ScriptValue a15 = Array(15), a20 = Array(20);
  Call("shader_set_uniform_matrix_array", {MakeReal(mats), a15});
  EXPECT_NE(LastError().find("Illegal array count"), std::string::npos);
  Call("shader_set_uniform_matrix_array", {MakeReal(mats), a20});
  EXPECT_EQ(LastError(), "");
  float m[16];
  ShaderProgram_ReadUniform(program, "u_mats[0]", m);
  // The array counts from 1, so the last cell of the first matrix holds 16.
  EXPECT_FLOAT_EQ(m[15], 16);
  FreeValue(a15);
  FreeValue(a20);

  const int32_t page = Texture_CreateRenderTarget(256, 16, false);
  const double texel = ValueToReal(Call("texture_get_texel_width", {MakeReal(page)}));
  // One texel of a texture 256 wide is 1/256 = 0.00390625.
  EXPECT_DOUBLE_EQ(texel, 0.00390625);
  // A number that names no texture gives a width of 1 instead of an error.
  EXPECT_DOUBLE_EQ(ValueToReal(Call("texture_get_texel_width", {MakeInt64(0x7fff00001234LL)})), 1.0);
  Call("texture_set_stage", {MakeReal(9), MakeReal(page)});
  EXPECT_EQ(LastError(), "");
  Call("texture_set_stage", {MakeReal(2), MakeReal(page)});
  EXPECT_EQ(StageTextures[2], Texture_GetGLTexture(page));
  // A number that names no texture changes nothing and is never dereferenced.
  Call("texture_set_stage", {MakeReal(2), MakeInt64(0x7fff00001234LL)});
  EXPECT_EQ(StageTextures[2], Texture_GetGLTexture(page));
  Call("shader_reset", {});
  Graphics::SelectTextureStage(0);
}

} // namespace

namespace {

TEST_F(GLPixelTest, EveryBuiltinFamilyCompilesAndNormalLayoutsDraw) {
  // The number counts variants of the built-in programs, so one that failed to build would leave
  // it short.
  EXPECT_GE(ShaderProgram_Count(), 28); // 4 + 4 + 16 + 4 variants
  Graphics::ClearAll(0xFF000000u);
  auto quad = [](float x, Colour c) {
    // 36 bytes a vertex: position and normal of three floats each, a colour word and two texture
    // coordinates. The strip runs top left, top right, bottom left, bottom right.
    auto *v = static_cast<VertexPosNormalColourTex *>(Graphics::ReserveVertices(pr_trianglestrip, nullptr, 36, 4));
    ASSERT_NE(v, nullptr);
    const float px[4] = {x, x + 10, x, x + 10}, py[4] = {0, 0, 10, 10};
    for (int i = 0; i < 4; i++) v[i] = {px[i], py[i], 0, 0, 0, -1, c, 0, 0};
  };
  quad(0, 0xFF00FF00u); // unlit
  D3D_SetLighting(1);
  // Red light in script order. The green of the vertices does not show in the result, which is the
  // plain ambient red.
  D3D_SetAmbientLight(0x0000FF); // lit with no lights: the ambient colour only
  quad(20, 0xFF00FF00u);
  // Sent while lighting is still on, before the state is turned off.
  Graphics::Flush();
  D3D_SetLighting(0);
  Graphics::Flush();
  EXPECT_RGB(Pixel(5, 5), 0, 255, 0);
  EXPECT_RGB(Pixel(25, 5), 255, 0, 0);
  // Fog: a fully fogged colour quad takes the fog colour.
  D3D_SetFog(1, 0xFF0000, -100, -99);
  Rect(40, 0, 50, 10, 0xFFFFFFFFu);
  Graphics::Flush();
  D3D_SetFog(0, 0, 0, 1);
  Graphics::Flush();
  EXPECT_RGB(Pixel(45, 5), 0, 0, 255);
}

TEST_F(GLPixelTest, DrawnClearMatchesTheIssuedClear) {
  // Makes ClearAll draw the colour rather than issue a GL clear. The flag is global and is taken
  // back straight after.
  g_ClearByDrawing = true;
  Graphics::ClearAll(0xFF336699u);
  g_ClearByDrawing = false;
  EXPECT_RGB(Pixel(1, 1), 0x99, 0x66, 0x33);
  // Near the far corner, to show that the drawn clear reaches over the whole window.
  EXPECT_RGB(Pixel(W - 2, H - 2), 0x99, 0x66, 0x33);
  // The states and matrices are back: a rectangle still lands in room units.
  Rect(0, 0, 4, 4, 0xFFFFFFFFu);
  Graphics::Flush();
  EXPECT_RGB(Pixel(2, 2), 255, 255, 255);
  EXPECT_RGB(Pixel(6, 6), 0x99, 0x66, 0x33);
}

TEST_F(GLPixelTest, ReleasedRenderTargetComesBackCleared) {
  const int32_t s = Surface_Create(8, 8, -1);
  ASSERT_TRUE(Surface_SetTarget(0, s));
  Graphics::ClearAll(0xFFFFFFFFu);
  ASSERT_TRUE(Surface_ResetTarget());
  // Drops the GL objects but keeps the surface id valid, so the next use has to build texture and
  // framebuffer anew.
  Texture_FlushAll();
  ASSERT_TRUE(Surface_SetTarget(0, s)); // uploads again with a new framebuffer
  ASSERT_TRUE(Surface_ResetTarget());
  uint32_t *px = Surface_ReadPixels(s, 0, 0, 8, 8);
  ASSERT_NE(px, nullptr);
  // The white drawn before the release is gone; the new target starts as zero in all four channels
  // and not with leftover memory.
  EXPECT_EQ(px[0], 0u);
  MemoryManager_Free(px);
}

} // namespace

namespace {

TEST_F(GLPixelTest, SurfaceCopyTakesTheRequestedRectangle) {
  const int32_t src = Surface_Create(64, 64, -1), dst = Surface_Create(32, 32, -1);
  ASSERT_TRUE(Surface_SetTarget(0, src));
  Graphics::ClearAll(0xFF0000FFu);
  // The green square covers 16 to 47 on both axes, exactly the part copied below. A copy off by
  // one pixel would bring red into a corner.
  Rect(16, 16, 48, 48, 0xFF00FF00u);
  ASSERT_TRUE(Surface_ResetTarget());
  D3D_SetBlendMode(0);
  Graphics::CopyTextureRect(Texture_GetGLTexture(Surface_GetTexture(dst)), 0, 0,
                            Texture_GetGLTexture(Surface_GetTexture(src)), 16, 16, 32, 32);
  uint32_t *px = Surface_ReadPixels(dst, 0, 0, 32, 32);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(px[0], 0xFF00FF00u);
  // Index 1023, the last pixel. With the first one it checks opposite corners of the copy.
  EXPECT_EQ(px[31 * 32 + 31], 0xFF00FF00u);
  MemoryManager_Free(px);
  // The copy must not leave the cull override switched on for later drawing.
  EXPECT_FALSE(Surface_GetCullOverride());
}

} // namespace
