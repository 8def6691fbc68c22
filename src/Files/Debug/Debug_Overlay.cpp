// The debug overlay over the game.
#include "Files/Debug/Debug_Overlay.h"

#include <cstdlib>

#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/IO/IO.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run.h"
#include "Files/Runner/Runner.h"
#include "Files/Sound/Sound.h"
#include "Platform/Linux/TFormM.h"

// A fifteenth of a second across the back buffer.
static const float kBarScale = 66666.664f;

static int WindowW() { return Window_GetWindowWidth(); }
static int WindowH() { return Window_GetWindowHeight(); }
static int BackbufferW() { return BackbufferSize.width > 0 ? BackbufferSize.width : WindowW(); }
static int BackbufferH() { return BackbufferSize.height > 0 ? BackbufferSize.height : WindowH(); }

// ---------------------------------------------------------------- input

// Words: column | row << 8 | tolerance << 16, cells of a 10 x 10 grid.
static const uint32_t kOpenPanel[7] = {66052, 131844, 67331, 131844, 66307, 131844, 66306};
static const uint32_t kOpenFullPanel[8] = {66818, 66818, 65794, 65794, 67073, 67073, 66050, 66050};
static int s_TapProgress = 0;

int DebugOverlay_TapProgress() { return s_TapProgress; }
void DebugOverlay_ResetInput() { s_TapProgress = 0; }

static bool Inside(int px, int py, int x, int y, int w, int h) {
  return x < px && px < x + w && y < py && py < y + h;
}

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
    if (released && Inside(px, py, W - 80, 80, 64, 16)) DebugOverlayFlags &= ~9u;
    if (DebugOverlayFlags & 8) {
      if (released && Inside(px, py, 10, 10, 64, 16)) DebugOverlayFlags ^= 2u;
      if (released && Inside(px, py, 10, 30, 64, 16)) DebugOverlayFlags ^= 16u;
      return;
    }
  }
  if (!released || W <= 0 || H <= 0) return;
  const uint32_t *sequence = panelWasOpen ? kOpenFullPanel : kOpenPanel;
  const int length = panelWasOpen ? 8 : 7;
  const int cx = static_cast<int>(static_cast<float>(px) / static_cast<float>(W) * 10.0f);
  const int cy = static_cast<int>(static_cast<float>(py) / static_cast<float>(H) * 10.0f);
  if (cx < 0 || cx > 9 || cy < 0 || cy > 9 || px < 0 || py < 0) return;
  if (s_TapProgress >= length) s_TapProgress = 0;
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
    const int64_t frameStart = DebugTiming_FrameStart();
    for (int i = 0; i < DebugTiming_Count(); i++) {
      const DebugTimingMarker &m = *DebugTiming_Marker(i);
      const float x0 = static_cast<float>(m.start - frameStart) / kBarScale * static_cast<float>(W);
      const float x1 = static_cast<float>(m.end - frameStart) / kBarScale * static_cast<float>(W);
      auto *v = static_cast<VertexPosColour *>(Graphics::ReserveVertices(pr_trianglelist, nullptr, 16, 6));
      if (v == nullptr) break;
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
  DebugTiming_EndFrame();
  DebugOverlay_HandleInput();
  if (Graphics::IsReady()) {
    DebugOverlay_Begin();
    if (DebugOverlayFlags & 2) DrawFrameRateLine();
    if (DebugOverlayFlags & 1) DrawPanel();
    if (DebugOverlayFlags & 16) Audio_DrawDebugOverlay();
    if (DebugOverlayFlags & 32) Audio_DumpOggDebug();
    DebugOverlay_End();
  }
}

void DebugOverlay_Install() {
  // Drawn as the frame ends, over everything the frame drew: only inside a
  // frame the renderer opened.
  g_FrameStageHooks.drawOverlay = [] {
    if (Graphics::IsReady() && InFrame) DebugOverlay_Frame();
  };
}
