// A whole game made with the archive writer, started the way the program
// starts it (window, graphics, chunk pass, first room), then drawn by the
// real frame through the renderer's hooks and read back from the window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "Platform/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_DebugOverlay.h"
#include "Files/Graphics/Graphics_Install.h"
#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/CommonOpenGL/ShaderManagerM.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Graphics_API/JPEG_Main.h"
#include "Files/IO/IO_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Room.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"
#include "foundation/save_area_fixture.h"
#include "support/StartedGame.h"
#include "support/Pixels.h"
#include "support/TestSupport.h"

namespace {

// Window and room share this size, so one room unit is one window pixel and Pixel() can be given
// room coordinates. The last pixel is (63, 47).
constexpr int W = 64, H = 48;

using qftest::Rgba;

// The bytes are a 16-byte header (tag, width, height, and 1 for 16-bit pixels) and then the
// pixels, low byte first. With sixteen set only the low half of each entry is kept: 0xF00F is
// stored as 0F F0. The 32-bit form comes from the archive writer instead.
std::vector<uint8_t> Raw(int w, int h, bool sixteen, const std::vector<uint32_t> &pixels) {
  if (!sixteen) return qfarchive::MakeRawImage(static_cast<uint32_t>(w), static_cast<uint32_t>(h), pixels);
  std::vector<uint8_t> d(16);
  std::memcpy(d.data(), "RAW ", 4);
  const uint32_t words[3] = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1u};
  std::memcpy(d.data() + 4, words, 12);
  for (uint32_t p : pixels) {
    d.push_back(static_cast<uint8_t>(p));
    d.push_back(static_cast<uint8_t>(p >> 8));
  }
  return d;
}

// The varying v_c has to keep the same name and type in both stages, or the program will not link.
const char kVertex[] = "#version 120\n"
                       "attribute vec3 in_Position;\n"
                       "attribute vec4 in_Colour;\n"
                       "uniform mat4 qf_Matrices[5];\n"
                       "varying vec4 v_c;\n"
                       "void main() { v_c = in_Colour; gl_Position = qf_Matrices[4] * vec4(in_Position, 1.0); }\n";
// Swaps red and blue, so a red rectangle comes out blue.
const char kSwap[] = "#version 120\n"
                     "varying vec4 v_c;\n"
                     "void main() { gl_FragColor = v_c.bgra; }\n";
// Only the vertex text is wrong here. The test pairs it with the valid kSwap, so a failure can
// come from the vertex stage alone.
const char kBroken[] = "#version 120\nvoid main() { not a shader; }\n";

// A test takes the description from Game(), may add textures or shaders to it, and hands it to
// Start(); later changes to the description would come too late. After that it either runs whole
// frames with Mainloop_Frame() or draws by itself between Start_Frame() and End_Frame(false), and
// then checks single window pixels.
class GameRender : public qftest::StartedGameTest {
protected:
  // One room of 64 x 48 cleared in red, the textures and shaders given.
  qfarchive::Game Game() {
    qfarchive::Game game = qftest::WindowGame("G", W, H);
    qfarchive::Object o;
    o.name = "obj";
    game.objects = {o};
    qftest::UseOneRoom(&game, qftest::ColourRoom("rm_first", W, H, 0x0000FF)); // red
    return game;
  }

  static Rgba Pixel(int x, int y) { return qftest::ScreenPixel(W, H, x, y); }

  // Colour words hold red in the low byte and alpha in the high byte: 0xFF00FF00 is opaque green,
  // 0xFFFF0000 opaque blue.
  static void Rect(float x1, float y1, float x2, float y2, Colour c) { qftest::FillRect(x1, y1, x2, y2, c); }
};

TEST_F(GameRender, FrameDrawsTheRoomThroughTheApplicationSurface) {
  Start(Game());
  // Without a current room the frame has nothing to show, so the test stops here and prints the
  // start-up log.
  ASSERT_NE(Room_Current(), nullptr) << m_log;
  Mainloop_Frame();
  // The room was drawn into the application surface, which the frame drew
  // into the window.
  ASSERT_TRUE(Surface_Exists(ApplicationSurfaceId));
  EXPECT_EQ(ApplicationSurface.id, ApplicationSurfaceId);
  EXPECT_EQ(Surface_GetWidth(ApplicationSurfaceId), W);
  EXPECT_EQ(Surface_GetHeight(ApplicationSurfaceId), H);
  // The surface is read apart from the window, so a failure tells whether drawing the room or
  // copying it to the window went wrong.
  uint32_t *surface = Surface_ReadPixels(ApplicationSurfaceId, 10, 10, 1, 1);
  ASSERT_NE(surface, nullptr);
  // The mask drops the alpha byte; only the colour is checked.
  EXPECT_EQ(surface[0] & 0xFFFFFFu, 0x0000FFu);
  // The pixel buffer belongs to the caller and goes back through the memory manager.
  MemoryManager_Free(surface);
  EXPECT_RGB(Pixel(0, 0), 255, 0, 0);
  // The corner opposite (0, 0) shows that the surface is stretched over the whole window and not
  // over a part of it.
  EXPECT_RGB(Pixel(W - 1, H - 1), 255, 0, 0);
  // Zero words mean that each target set during the frame was also reset.
  EXPECT_EQ(Surface_StackWords(), 0);
  EXPECT_FALSE(InFrame);
  EXPECT_TRUE(Run_FramePresentable);
}

TEST_F(GameRender, DisabledApplicationSurfaceIsFreedAndComesBackAtItsSize) {
  Start(Game());
  Mainloop_Frame();
  // The id is kept because the next frame overwrites ApplicationSurfaceId, and the old surface
  // must still be looked up afterwards.
  const int32_t first = ApplicationSurfaceId;
  ASSERT_TRUE(Surface_Exists(first));
  ApplicationSurface_SetEnabled(false);
  // Black wipes the red left by the first frame, so red found below was drawn by the second one.
  Graphics::ClearAll(0xFF000000u);
  Mainloop_Frame();
  // Disabling takes effect in the frame, not in the call to ApplicationSurface_SetEnabled, so the
  // checks follow Mainloop_Frame().
  EXPECT_EQ(ApplicationSurfaceId, NO_APPLICATION_SURFACE);
  EXPECT_FALSE(Surface_Exists(first));
  EXPECT_EQ(ApplicationSurface.id, static_cast<int>(NO_APPLICATION_SURFACE));
  // The room is drawn straight into the window then.
  EXPECT_RGB(Pixel(W / 2, H / 2), 255, 0, 0);
  ApplicationSurface_SetEnabled(true);
  Mainloop_Frame();
  ASSERT_TRUE(Surface_Exists(ApplicationSurfaceId));
  EXPECT_EQ(Surface_GetWidth(ApplicationSurfaceId), W);
  EXPECT_EQ(Surface_GetHeight(ApplicationSurfaceId), H);
  EXPECT_RGB(Pixel(W / 2, H / 2), 255, 0, 0);
}

TEST_F(GameRender, ArchiveTexturesDecodeAndDraw) {
  qfarchive::Game game = Game();
  // A PNG written by the runtime's own writer, 2 x 2: red, green / blue, white.
  const uint32_t png[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  ASSERT_TRUE(WritePNGFile("t.png", reinterpret_cast<const uint8_t *>(png), 2, 2));
  // The encoded file is read back from the save area and placed in the archive as it is, so writer
  // and decoder are tested against each other.
  const std::string pngFile = ReadSave("t.png");
  ASSERT_GT(pngFile.size(), 8u);
  qfarchive::Texture raw32, raw16, pngTexture;
  raw32.data = Raw(2, 1, false, {0xFF0000FFu, 0xFF00FF00u});
  // Each pixel has four bits for red, green, blue and alpha from the top down: 0xF00F is red 15
  // and alpha 15, 0x00FF is blue 15 and alpha 15.
  raw16.data = Raw(2, 1, true, {0xF00Fu, 0x00FFu}); // 4444: red, blue
  pngTexture.data.assign(pngFile.begin(), pngFile.end());
  game.textures = {raw32, raw16, pngTexture};
  Start(game);
  ASSERT_EQ(g_TextureCount, 3);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Texture_Exists(g_TextureIds[i])) << i;
  EXPECT_EQ(Texture_GetGLTexture(g_TextureIds[1])->format, 11);
  EXPECT_EQ(GLTexture::GetWidth(Texture_GetGLTexture(g_TextureIds[2])), 2);
  ASSERT_TRUE(Start_Frame());
  // Each texel becomes a flat 8 by 8 block. In a picture drawn at x 0 the second texel covers x 8
  // to 15, so x 12 reads its middle.
  Texture_SetInterpolation(0);
  Graphics::ClearAll(0xFF000000u);
  Texture_DrawExt(g_TextureIds[0], 0, 0, 0, 0, 8, 8, 0, 0xFFFFFF, 1);
  Texture_DrawExt(g_TextureIds[1], 0, 0, 0, 16, 8, 8, 0, 0xFFFFFF, 1);
  Texture_DrawExt(g_TextureIds[2], 0, 0, 32, 0, 8, 8, 0, 0xFFFFFF, 1);
  Graphics::Flush();
  EXPECT_RGB(Pixel(4, 4), 255, 0, 0);
  EXPECT_RGB(Pixel(12, 4), 0, 255, 0);
  EXPECT_RGB(Pixel(4, 20), 255, 0, 0);
  EXPECT_RGB(Pixel(12, 20), 0, 0, 255);
  EXPECT_RGB(Pixel(36, 4), 255, 0, 0);
  EXPECT_RGB(Pixel(44, 4), 0, 255, 0);
  // Second row of the PNG: y 8 to 15 in the window. Blue here and green at (44, 4) show that rows
  // and columns were not exchanged.
  EXPECT_RGB(Pixel(36, 12), 0, 0, 255);
  EXPECT_RGB(Pixel(44, 12), 255, 255, 255);
  End_Frame(false);
}

TEST_F(GameRender, ArchiveShaderCompilesAndDraws) {
  qfarchive::Game game = Game();
  qfarchive::Shader swap, broken;
  swap.name = "sh_swap";
  // Slots 2 and 3 of the eight texts carry the GLSL vertex and fragment sources.
  swap.texts[2] = kVertex;
  swap.texts[3] = kSwap;
  swap.attributes = {"in_Position", "in_Colour"};
  broken.name = "sh_broken";
  broken.texts[2] = kBroken;
  broken.texts[3] = kSwap;
  // The gap flags run parallel to the shader list. The middle record is marked as a gap, so the
  // broken shader gets handle 1 although it is third in the list.
  game.shaders = {swap, qfarchive::Shader(), broken};
  game.shaderGaps = {false, true, false};
  Start(game);
  // The empty record gives no entry.
  ASSERT_EQ(Shader_Count(), 2);
  EXPECT_EQ(Shader_Find("sh_swap"), 0);
  EXPECT_EQ(Shader_Find("sh_broken"), 1);
  Shader *s = Shader_Get(0);
  ASSERT_NE(s, nullptr);
  // The streamed text is evaluated only when the check fails, which is when errorText is not null.
  EXPECT_EQ(s->errorText, nullptr) << s->errorText;
  EXPECT_GE(s->program, 0);
  EXPECT_EQ(s->attributeCount, 2);
  EXPECT_NE(Shader_Get(1)->errorText, nullptr);
  EXPECT_EQ(Shader_Get(1)->program, -1);
  ASSERT_TRUE(Start_Frame());
  Graphics::ClearAll(0xFF000000u);
  // Requesting a shader and applying it are two steps; both must come before the rectangle that
  // should use it.
  Shader_Request(s);
  Shader_ApplyPending();
  // Red (1, 0, 0, 1) read as bgra gives (0, 0, 1, 1), so blue proves that the game's shader ran.
  Rect(0, 0, 16, 16, 0xFF0000FFu);
  Graphics::Flush();
  EXPECT_RGB(Pixel(8, 8), 0, 0, 255);
  Shader_Request(nullptr);
  Shader_ApplyPending();
  // Drawn beside the first rectangle. Red that stays red shows that the null request removed the
  // swap shader.
  Rect(20, 0, 36, 16, 0xFF0000FFu);
  Graphics::Flush();
  EXPECT_RGB(Pixel(28, 8), 255, 0, 0);
  End_Frame(false);
}

TEST_F(GameRender, GuiOfHalfTheWindowIsScaledIntoTheTopLeft) {
  Start(Game());
  ASSERT_TRUE(Start_Frame());
  Graphics::ClearAll(0xFF000000u);
  RoomSettings.guiWidth = W / 2;
  RoomSettings.guiHeight = H / 2;
  // The projection is worked out from the GUI size, so the size has to be set first.
  Room_SetWindowProjection();
  const RoomRect gui = Room_GUIVisibleArea();
  EXPECT_EQ(gui.left, 0);
  EXPECT_EQ(gui.top, 0);
  EXPECT_EQ(gui.right, W / 2);
  EXPECT_EQ(gui.bottom, H / 2);
  // A GUI of 32 x 24 on a window of 64 x 48 doubles both axes: 4 x 3 units cover 8 x 6 pixels, so
  // (7, 5) is the last one inside and (9, 7) lies outside.
  Rect(0, 0, 4, 3, 0xFF00FF00u);
  Graphics::Flush();
  EXPECT_RGB(Pixel(0, 0), 0, 255, 0);
  EXPECT_RGB(Pixel(7, 5), 0, 255, 0);
  EXPECT_RGB(Pixel(9, 7), 0, 0, 0);
  End_Frame(false);
}

TEST_F(GameRender, DisplayQueriesAndPointer) {
  Start(Game());
  EXPECT_EQ(Display_GetFrequency(), 60);
  EXPECT_EQ(Display_GetColourDepth(), 32);
  EXPECT_TRUE(Display_TestAll(1, 2, 3, 4));
  EXPECT_GT(Display_GetWidth(), 0);
  // The focus flag is global, so its value is kept and put back at the end.
  const bool focus = WindowHasFocus;
  WindowHasFocus = true;
  Display_SetMouse(21, 13);
  EXPECT_EQ(Display_GetMouseX(), 21);
  EXPECT_EQ(Display_GetMouseY(), 13);
  // Without the focus the pointer stays where it is.
  WindowHasFocus = false;
  Display_SetMouse(40, 30);
  int x = -1, y = -1;
  Display_QueryPointer(&x, &y);
  EXPECT_EQ(x, 21);
  EXPECT_EQ(y, 13);
  WindowHasFocus = focus;
}

TEST_F(GameRender, SnapshotWritesTheWholeBackBuffer) {
  Start(Game());
  Mainloop_Frame();
  Command_SaveScreen("shot.png");
  const std::string file = ReadSave("shot.png");
  ASSERT_GT(file.size(), 8u);
  int w = 0, h = 0;
  // The decoded pixels stay with the PNG code: PNG_FreeDecoded() takes no pointer, and px must not
  // be used after it.
  uint8_t *px = PNG_DecodeToRGBA(file.data(), file.size(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, Window_GetBackbufferWidth());
  EXPECT_EQ(h, Window_GetBackbufferHeight());
  // Bytes come in the order red, green, blue; an exchange of red and blue in the writer would give
  // 0, 0, 255.
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], 0);
  PNG_FreeDecoded();
}

} // namespace

namespace {

TEST_F(GameRender, OpenPanelDarkensTheTopOfTheFrame) {
  Start(Game());
  DebugOverlayFlags = 1;
  Mainloop_Frame();
  // Cleared at once, so the panel is part of one frame only.
  DebugOverlayFlags = 0;
  // Read before the next frame runs, because that frame could set the state itself and hide a
  // value the overlay left behind.
  const int32_t blend = RenderStateManager::GetRenderState(12);
  // The panel's 0xC0 black over the red room, 100 pixels high: all of this window.
  for (Rgba p : {Pixel(5, 5), Pixel(W - 1, H - 1)}) {
    // Alpha 0xC0 is 192 of 255, so black leaves 255 x (1 - 192/255) = 63 of the red.
    EXPECT_NEAR(p.r, 63, 3);
    EXPECT_NEAR(p.g, 0, 2);
  }
  // Closed again, the next frame shows the room.
  Mainloop_Frame();
  EXPECT_RGB(Pixel(5, 5), 255, 0, 0);
  // The overlay put the states and matrices back.
  EXPECT_EQ(blend, 1);
}

} // namespace

namespace {

TEST_F(GameRender, DisplayResetDropsSurfacesAndTheFrameMakesTheApplicationSurfaceAgain) {
  Start(Game());
  Mainloop_Frame();
  const int32_t mine = Surface_Create(8, 8, -1);
  ASSERT_TRUE(Surface_Exists(mine));
  D3D_SetBlendMode(1); // additive: reapplied from the settings after the reset
  // A count of 1 runs out in the very next frame, which performs the reset and then goes on
  // drawing.
  Run_DisplayResetCountdown = 1;
  Mainloop_Frame();
  EXPECT_EQ(Run_DisplayResetCountdown, 0);
  // A surface the game made is lost in the reset; only the application surface is made again by
  // the frame.
  EXPECT_FALSE(Surface_Exists(mine));
  ASSERT_TRUE(Surface_Exists(ApplicationSurfaceId));
  EXPECT_RGB(Pixel(W / 2, H / 2), 255, 0, 0);
  // A window resize asks for the same reset through the window layer's hook.
  ASSERT_NE(g_WindowEventHooks.resizePending, nullptr);
  g_WindowEventHooks.resizePending();
  EXPECT_EQ(Run_DisplayResetCountdown, 1);
  // Cleared so that no reset stays pending after the test.
  Run_DisplayResetCountdown = 0;
}

TEST_F(GameRender, BackbufferSizeIsClampedToTheDisplayAndAnUnchangedSizeTouchesNothing) {
  Start(Game());
  ASSERT_TRUE(Start_Frame());
  // An odd viewport serves as a marker: if it survives, the call with the unchanged size returned
  // without touching the view.
  D3D_SetViewport(1, 2, 3, 4);
  D3D_SetBackbufferSize(DrawingAreaSize.width, DrawingAreaSize.height);
  EXPECT_EQ(g_View.viewport[0], 1);
  EXPECT_EQ(g_View.viewport[3], 4);
  // 1 << 20 is 1048576 pixels a side, far beyond the display, so both sides are cut to the display
  // size and the viewport follows.
  D3D_SetBackbufferSize(1 << 20, 1 << 20);
  EXPECT_EQ(DrawingAreaSize.width, DisplaySize.width);
  EXPECT_EQ(DrawingAreaSize.height, DisplaySize.height);
  EXPECT_EQ(g_View.viewport[2], DisplaySize.width);
  End_Frame(false);
}

// Uses no fixture, so no window exists. The first check guards that condition, since the graphics
// state is shared by the whole process.
TEST(FrameBracket, BeforeGraphicsStartNothingHappens) {
  ASSERT_FALSE(Graphics::IsReady());
  EXPECT_FALSE(Start_Frame());
  EXPECT_FALSE(End_Frame(true));
  EXPECT_FALSE(InFrame);
  // Graphics start-up without a GL window leaves drawing off but lets the game run.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Graphics_InitForGame(64, 48, 0));
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(Graphics::IsReady());
  EXPECT_FALSE(ApplicationSurface_Upkeep());
}

} // namespace

namespace {

TEST_F(GameRender, ScreenGrabIsCutToTheVisibleAreaIntoABitmap) {
  Start(Game());
  Mainloop_Frame();
  const RoomRect visible = {0, 0, W, H};
  g_RoomDrawCalls.setVisibleArea(visible);
  // Columns 60 to 69 are cut at the right edge to 60 to 63, which leaves 4. The start above the
  // top edge still gives 6 rows.
  IBitmap *b = D3D_GrabScreen(W - 4, -3, 10, 6);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetWidth(), 4);
  EXPECT_EQ(b->GetHeight(), 6);
  EXPECT_EQ(b->GetPixelFormat(), BITMAP_FORMAT_32);
  int stride = 0;
  const uint8_t *px = b->LockRows(0, nullptr, &stride);
  // Four pixels of four bytes need 16; rows may be longer, so later rows are found through the
  // stride.
  EXPECT_GE(stride, 16);
  // The red room, blue byte first as in a BMP file.
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], 255);
  // Row 5, fourth pixel (byte 12), third byte: the red of the last pixel in the grab.
  EXPECT_EQ(px[stride * 5 + 12 + 2], 255);
  EXPECT_EQ(px[stride * 5 + 12], 0);
  delete b;
  // Starting at x 64 leaves no visible column, and an empty cut gives null rather than an empty
  // bitmap.
  EXPECT_EQ(D3D_GrabScreen(W, 0, 4, 4), nullptr);
  IBitmap *whole = D3D_GrabWholeScreen();
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->GetWidth(), DrawingAreaSize.width < W ? DrawingAreaSize.width : W);
  delete whole;
}

} // namespace

namespace {

TEST_F(GameRender, VirtualKeyQuadsDrawInWindowPixels) {
  Start(Game());
  ASSERT_TRUE(Start_Frame());
  Graphics::ClearAll(0xFF000000u);
  const float l = 8, t = 4, r = 20, b = 12;
  // Two triangles with the corners listed singly: top left, top right, bottom right, then bottom
  // right, bottom left, top left. They cover x 8 to 19 and y 4 to 11.
  const VirtualKeyVertex v[6] = {{l, t, 0.5f, 0xFFFFFFFFu, 0, 0}, {r, t, 0.5f, 0xFFFFFFFFu, 0, 0},
                                 {r, b, 0.5f, 0xFFFFFFFFu, 0, 0}, {r, b, 0.5f, 0xFFFFFFFFu, 0, 0},
                                 {l, b, 0.5f, 0xFFFFFFFFu, 0, 0}, {l, t, 0.5f, 0xFFFFFFFFu, 0, 0}};
  Matrix4x4 before;
  Graphics::GetMatrix(MATRIX_VIEW, &before);
  Graphics_DrawVirtualKeyQuads(v, 6);
  EXPECT_RGB(Pixel(10, 6), 255, 255, 255);
  EXPECT_RGB(Pixel(19, 11), 255, 255, 255);
  EXPECT_RGB(Pixel(22, 6), 0, 0, 0);
  EXPECT_RGB(Pixel(10, 14), 0, 0, 0);
  // The overlay set-up is undone afterwards.
  Matrix4x4 after;
  Graphics::GetMatrix(MATRIX_VIEW, &after);
  // The matrices are compared byte for byte, so the view must be restored from a copy and not
  // merely come out nearly equal.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  End_Frame(false);
}

} // namespace
