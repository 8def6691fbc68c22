// Frame timing, fps_real, and the debug overlay drawn before every present.
#include "Files/Graphics/Graphics_DebugOverlay.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Sound/Audio_Main.h"

uint32_t DebugOverlayFlags = 0;
float DebugFrameRate = 0.0f;
uint32_t DebugFrameCounter = 0;
int64_t DebugLastSwapTime = 0;
int32_t (*g_DebugFontCreateHook)(uint8_t glyphs[DEBUG_FONT_GLYPHS][4]) = nullptr;

static DebugTimingMarker s_Markers[DEBUG_MAX_MARKERS];
static int s_MarkerCount = 0;
static int s_Open[DEBUG_MAX_MARKERS];
static int s_Depth = 0;
static bool s_Started = false;
static int64_t s_FrameStart = 0;

// A fifteenth of a second across the back buffer.
static const float kBarScale = 66666.664f;
static int32_t s_FontTexture = -1;
static uint8_t s_Glyphs[DEBUG_FONT_GLYPHS][4];
static int s_LineHeight = 0;

void DebugOverlay_Init() {
  s_Depth = 0;
  s_Started = false;
  // The texture table was emptied by graphics start-up: the sheet is made anew.
  std::memset(s_Glyphs, 0, sizeof s_Glyphs);
  s_FontTexture = g_DebugFontCreateHook != nullptr ? g_DebugFontCreateHook(s_Glyphs) : -1;
  s_LineHeight = s_Glyphs['@' - DEBUG_FONT_FIRST][3] + 2;
}

void DebugTiming_Start() {
  s_Depth = 0;
  s_Started = true;
  s_FrameStart = Timing_Time();
  s_MarkerCount = 0;
  TextureSwapCount = 0;
  g_VertexBatch.batchCount = 0;
  DebugTiming_Push(0xFF000080u, "Total");
}

void DebugTiming_Push(Colour colour, const char *name) {
  if (!s_Started)
    DebugTiming_Start();
  if (s_MarkerCount >= DEBUG_MAX_MARKERS)
    return;
  const int64_t now = Timing_Time();
  s_Markers[s_MarkerCount] = {now, now, colour, name};
  s_Open[s_Depth++] = s_MarkerCount++;
}

void DebugTiming_Pop() {
  if (s_Depth <= 0)
    return;
  s_Markers[s_Open[--s_Depth]].end = Timing_Time();
}

int DebugTiming_Count() { return s_MarkerCount; }
const DebugTimingMarker *DebugTiming_Marker(int index) {
  return index >= 0 && index < s_MarkerCount ? &s_Markers[index] : nullptr;
}

// ---------------------------------------------------------------- 2-D set-up

static int WindowW() { return Window_GetWindowWidth(); }
static int WindowH() { return Window_GetWindowHeight(); }
static int BackbufferW() { return BackbufferSize.width > 0 ? BackbufferSize.width : WindowW(); }
static int BackbufferH() { return BackbufferSize.height > 0 ? BackbufferSize.height : WindowH(); }

static int32_t s_SavedStates[4];
static const int kSavedStates[4] = {1, 8, 21, 13};
static Matrix4x4 s_SavedView, s_SavedProjection;

void DebugOverlay_Begin() {
  for (int i = 0; i < 4; i++)
    s_SavedStates[i] = RenderStateManager::GetRenderState(kSavedStates[i]);
  Graphics::GetMatrix(MATRIX_VIEW, &s_SavedView);
  Graphics::GetMatrix(MATRIX_PROJECTION, &s_SavedProjection);
  const int w = WindowW() > 0 ? WindowW() : 1, h = WindowH() > 0 ? WindowH() : 1;
  Matrix4x4 view, projection, world;
  Matrix_Identity(&view);
  view.m[12] = -static_cast<float>(w / 2) - 1.0f / static_cast<float>(w);
  view.m[13] = -static_cast<float>(h / 2) + 1.0f / static_cast<float>(h);
  view.m[14] = 16000.0f;
  D3D_SetMatrix(MATRIX_VIEW, &view);
  g_View.orthographic = true;
  g_View.nearZ = 1.0f;
  g_View.farZ = 32000.0f;
  Matrix_Ortho(&projection, static_cast<float>(w), -static_cast<float>(h), 1.0f, 32000.0f);
  D3D_SetMatrix(MATRIX_PROJECTION, &projection);
  for (int state : {8, 1, 21, 13})
    RenderStateManager::SetRenderState(state, 0);
  RenderStateManager::SetRenderState(12, 1);
  Matrix_Identity(&world);
  D3D_SetMatrix(MATRIX_WORLD, &world);
}

void DebugOverlay_End() {
  Graphics::Flush();
  for (int i = 0; i < 4; i++)
    RenderStateManager::SetRenderState(kSavedStates[i], s_SavedStates[i]);
  RenderStateManager::SetRenderState(12, 1);
  D3D_SetMatrix(MATRIX_PROJECTION, &s_SavedProjection);
  D3D_SetMatrix(MATRIX_VIEW, &s_SavedView);
}

// ---------------------------------------------------------------- the font

static const uint8_t *Glyph(unsigned char c) {
  if (c < DEBUG_FONT_FIRST || c >= DEBUG_FONT_FIRST + DEBUG_FONT_GLYPHS)
    return nullptr;
  return s_Glyphs[c - DEBUG_FONT_FIRST];
}

static int Length(const char *text, int maxChars) {
  if (text == nullptr)
    return 0;
  const int n = static_cast<int>(std::strlen(text));
  return maxChars >= 0 && maxChars < n ? maxChars : n;
}

int DebugFont_LineHeight() { return s_LineHeight; }

int DebugFont_TextWidth(const char *text, int maxChars) {
  const int n = Length(text, maxChars);
  int width = 0;
  for (int i = 0; i < n; i++) {
    const uint8_t *g = Glyph(static_cast<unsigned char>(text[i]));
    if (g != nullptr)
      width += g[2];
  }
  return width;
}

int DebugFont_DrawText(float x, float y, float sx, float sy, Colour colour, const char *text, int maxChars) {
  const int n = Length(text, maxChars);
  GLTexture *texture = Texture_GetGLTexture(s_FontTexture);
  float pen = static_cast<float>(static_cast<int>(x));
  const float top = static_cast<float>(static_cast<int>(y));
  // Characters go into the batch in runs that fit it.
  const int perRun = Graphics::GetBatchCapacityFor(24) / 6;
  for (int start = 0; start < n; start += perRun) {
    const int count = n - start < perRun ? n - start : perRun;
    VertexTexColourPos *v = nullptr;
    if (texture != nullptr)
      v = static_cast<VertexTexColourPos *>(Graphics::ReserveVertices(pr_trianglelist, texture, 24, count * 6));
    int used = 0;
    for (int i = start; i < start + count; i++) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '\t') {
        pen = static_cast<float>(static_cast<int>((pen + 63.0f) / 64.0f) * 64);
        continue;
      }
      const uint8_t *g = Glyph(c);
      if (g == nullptr)
        continue;
      const float next = pen + static_cast<float>(g[2]) * sx;
      if (c != ' ' && v != nullptr) {
        const float bottom = top + static_cast<float>(g[3]) * sy;
        const float u0 = g[0] / 256.0f, u1 = (g[0] + g[2]) / 256.0f;
        const float v0 = g[1] / 128.0f, v1 = (g[1] + g[3]) / 128.0f;
        VertexTexColourPos *q = v + used * 6;
        q[0] = {u0, v0, colour, pen, top, 0.7f};
        q[1] = {u1, v0, colour, next, top, 0.7f};
        q[2] = {u1, v1, colour, next, bottom, 0.7f};
        q[3] = q[2];
        q[4] = {u0, v1, colour, pen, bottom, 0.7f};
        q[5] = q[0];
        used++;
      }
      pen = next;
    }
    if (v != nullptr)
      Graphics::ReleaseVertices((count - used) * 6);
  }
  return static_cast<int>(pen - x);
}

static int PrintV(float x, float y, Colour colour, const char *format, va_list args) {
  char text[2048];
  std::vsnprintf(text, sizeof text, format, args);
  return DebugFont_DrawText(x, y, 1.0f, 1.0f, colour, text, -1);
}

int DebugOverlay_Print(float x, float y, Colour colour, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int width = PrintV(x, y, colour, format, args);
  va_end(args);
  return width;
}

int DebugOverlay_PrintCentred(float y, int areaWidth, Colour colour, const char *format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const float x = static_cast<float>((areaWidth + 1 - DebugFont_TextWidth(text, -1)) / 2);
  return DebugFont_DrawText(x, y, 1.0f, 1.0f, colour, text, -1);
}

int DebugOverlay_PrintOutlined(float x, float y, Colour outline, Colour colour, const char *format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  static const float offsets[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (const auto &o : offsets)
    DebugFont_DrawText(x + o[0], y + o[1], 1.0f, 1.0f, outline, text, -1);
  return DebugFont_DrawText(x, y, 1.0f, 1.0f, colour, text, -1) + 2;
}

void DebugOverlay_FillRect(float x, float y, float w, float h, Colour colour) {
  auto *v = static_cast<VertexPosColour *>(Graphics::ReserveVertices(pr_trianglestrip, nullptr, 16, 4));
  if (v == nullptr)
    return;
  v[0] = {x, y, 0.0f, colour};
  v[1] = {x + w, y, 0.0f, colour};
  v[2] = {x, y + h, 0.0f, colour};
  v[3] = {x + w, y + h, 0.0f, colour};
}

// ---------------------------------------------------------------- input

// Words: column | row << 8 | tolerance << 16, cells of a 10 x 10 grid.
static const uint32_t kOpenPanel[7] = {66052, 131844, 67331, 131844, 66307, 131844, 66306};
static const uint32_t kOpenFullPanel[8] = {66818, 66818, 65794, 65794, 67073, 67073, 66050, 66050};
static int s_TapProgress = 0;

int DebugOverlay_TapProgress() { return s_TapProgress; }
void DebugOverlay_ResetInput() { s_TapProgress = 0; }

static bool Inside(int px, int py, int x, int y, int w, int h) { return x < px && px < x + w && y < py && py < y + h; }

void DebugOverlay_HandleInput() {
  int a = WindowW(), b = WindowH();
  if (CRoom *room = Room_Current()) {
    a = room->GetWidth();
    b = room->GetHeight();
    const RoomView *view0 = room->GetView(0);
    if (room->GetViewsEnabled() && view0 != nullptr && view0->visible) {
      a = view0->wport;
      b = view0->hport;
    }
  }
  const int ww = WindowW() > 0 ? WindowW() : 1, wh = WindowH() > 0 ? WindowH() : 1;
  const int px = a * IO_State.mouseX / ww, py = b * IO_State.mouseY / wh;
  const bool released = IO_MouseButtonReleased(1, 0);
  const int W = BackbufferW(), H = BackbufferH();
  const bool panelWasOpen = (DebugOverlayFlags & 1) != 0;
  if (panelWasOpen) {
    if (released && Inside(px, py, W - 80, 80, 64, 16))
      DebugOverlayFlags &= ~9u;
    if (DebugOverlayFlags & 8) {
      if (released && Inside(px, py, 10, 10, 64, 16))
        DebugOverlayFlags ^= 2u;
      if (released && Inside(px, py, 10, 30, 64, 16))
        DebugOverlayFlags ^= 16u;
      return;
    }
  }
  if (!released || W <= 0 || H <= 0)
    return;
  const uint32_t *sequence = panelWasOpen ? kOpenFullPanel : kOpenPanel;
  const int length = panelWasOpen ? 8 : 7;
  const int cx = static_cast<int>(static_cast<float>(px) / static_cast<float>(W) * 10.0f);
  const int cy = static_cast<int>(static_cast<float>(py) / static_cast<float>(H) * 10.0f);
  if (cx < 0 || cx > 9 || cy < 0 || cy > 9 || px < 0 || py < 0)
    return;
  if (s_TapProgress >= length)
    s_TapProgress = 0;
  const uint32_t word = sequence[s_TapProgress];
  const int column = static_cast<int>(word & 0xFF), row = static_cast<int>((word >> 8) & 0xFF);
  const int tolerance = static_cast<int>(word >> 16);
  if (std::abs(cx - column) > tolerance || std::abs(cy - row) > tolerance) {
    s_TapProgress = 0;
    return;
  }
  if (++s_TapProgress == length) {
    s_TapProgress = 0;
    DebugOverlayFlags |= panelWasOpen ? 8u : 1u;
  }
}

// ---------------------------------------------------------------- the frame

static void DrawFrameRateLine() {
  const int W = BackbufferW();
  if (!Run_Paused) {
    for (int i = 0; i < s_MarkerCount; i++) {
      const DebugTimingMarker &m = s_Markers[i];
      const float x0 = static_cast<float>(m.start - s_FrameStart) / kBarScale * static_cast<float>(W);
      const float x1 = static_cast<float>(m.end - s_FrameStart) / kBarScale * static_cast<float>(W);
      auto *v = static_cast<VertexPosColour *>(Graphics::ReserveVertices(pr_trianglelist, nullptr, 16, 6));
      if (v == nullptr)
        break;
      v[0] = {x0, 10, 0.5f, m.colour};
      v[1] = {x1, 10, 0.5f, m.colour};
      v[2] = {x1, 20, 0.5f, m.colour};
      v[3] = v[2];
      v[4] = {x0, 20, 0.5f, m.colour};
      v[5] = v[0];
    }
    auto *ticks = static_cast<VertexPosColour *>(Graphics::ReserveVertices(pr_linelist, nullptr, 16, 10));
    if (ticks != nullptr) {
      for (int k = 0; k <= 4; k++) {
        const float x = static_cast<float>(k * (W / 4));
        ticks[2 * k] = {x, 8, 0.4f, 0xFFFFFFFFu};
        ticks[2 * k + 1] = {x, 20, 0.4f, 0xFFFFFFFFu};
      }
    }
  }
  DebugOverlay_PrintOutlined(0, 0, 0xFF000000u, 0xFFFFFFFFu, "%dfps\t\t(%d)(%d)", static_cast<int>(DebugFrameRate),
                             TextureSwapCount, g_VertexBatch.batchCount);
}

static void DrawPanel() {
  const int W = BackbufferW();
  DebugOverlay_FillRect(0, 0, static_cast<float>(W), 100, 0xC0000000u);
  const Colour white = 0xFFFFFFFFu;
  DebugOverlay_PrintCentred(40, W, white, "Zuno Games Runner v%d.%d(%d)[%s]%c", 99999, 99998, 99997, "r99996",
                            (ObjectSpriteMark & static_cast<int32_t>(0x80000000u)) != 0 ? '*' : ' ');
  if (g_HeaderChunk != nullptr)
    DebugOverlay_PrintCentred(54, W, white, "Game : %s v%d.%d", g_ProjectName != nullptr ? g_ProjectName : "",
                              g_Options.versionMajor, g_Options.versionMinor);
  DebugOverlay_Print(static_cast<float>(W - 80), 80, white, "CLOSE");
  if (DebugOverlayFlags & 8) {
    DebugOverlay_Print(10, 10, white, "%s", (DebugOverlayFlags & 2) ? "FPS : ON" : "FPS : OFF");
    DebugOverlay_Print(10, 30, white, "%s", (DebugOverlayFlags & 16) ? "AUDIO : ON" : "AUDIO : OFF");
  }
}

void DebugOverlay_Frame() {
  if (!s_Started)
    DebugTiming_Start();
  // Close "Total" and anything left open.
  while (s_Depth > 0)
    DebugTiming_Pop();
  const int64_t frame = (s_Markers[0].end - s_Markers[0].start) + DebugLastSwapTime;
  DebugFrameRate = frame > 0 ? 1000000.0f / static_cast<float>(frame) : 0.0f;
  DebugFrameCounter++;
  DebugOverlay_HandleInput();
  if (Graphics::IsReady()) {
    DebugOverlay_Begin();
    if (DebugOverlayFlags & 2)
      DrawFrameRateLine();
    if (DebugOverlayFlags & 1)
      DrawPanel();
    if (DebugOverlayFlags & 16)
      Audio_DrawDebugOverlay();
    if (DebugOverlayFlags & 32)
      Audio_DumpOggDebug();
    DebugOverlay_End();
  }
  s_Started = false;
}
