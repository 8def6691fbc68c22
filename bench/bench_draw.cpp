// Primitives and text written into the vertex batch, drawn by a back end
// that only counts: the cost of building vertices, not of the GPU.
#include <benchmark/benchmark.h>

#include "Files/Font/Font_Main.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics/Graphics_Primitives.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Platform/TBitmap.h"

namespace {

int64_t g_Vertices = 0;

// Called at the start of a benchmark function, ahead of the timed loop, so that this set-up is not
// measured.
void CountingBackend() {
  // The callbacks are matched to the struct's members by position, so their order must follow its
  // declaration. The first adds up vertex counts; the others do nothing or return 0.
  g_GraphicsBackend = GraphicsBackend{
      [](int32_t, int32_t count, const void *, int32_t, GLTexture *) { g_Vertices += count; },
      [](int32_t, int32_t) {},
      [](int32_t, int32_t, int32_t) {},
      [](int32_t) {},
      [](int32_t, GLTexture *) {},
      []() -> uint32_t { return 0; },
      [](int32_t, int32_t, int32_t, int32_t) {},
      [](Colour, int32_t, int32_t) {},
      nullptr,
      nullptr};
  Graphics::SetReady(true);
  RenderStateManager::Init();
  Draw_InitCirclePrecision();
}

void BM_FilledRectangles(benchmark::State &state) {
  CountingBackend();
  for (auto _ : state) {
    // x runs through 0 to 99 ten times, so 1000 rectangles are written before one flush.
    for (int i = 0; i < 1000; ++i) Draw_Rectangle(static_cast<float>(i % 100), 0, 10, 10, false);
    // Inside the timed loop, so that handing the batch on is counted with the primitives that
    // filled it.
    Graphics::Flush();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FilledRectangles);

void BM_FilledCircles(benchmark::State &state) {
  CountingBackend();
  for (auto _ : state) {
    // The radius goes through 0 to 29, which mixes circle sizes and takes in the zero radius.
    for (int i = 0; i < 1000; ++i) Draw_Circle(50, 50, static_cast<float>(i % 30), false);
    Graphics::Flush();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FilledCircles);

void BM_LinesAndOutlines(benchmark::State &state) {
  CountingBackend();
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) Draw_Line(0, static_cast<float>(i), 100, static_cast<float>(i));
    Draw_Rectangle(0, 0, 100, 100, true);
    Graphics::Flush();
  }
  // 1000 lines and one outline make 1001 items.
  state.SetItemsProcessed(state.iterations() * 1001);
}
BENCHMARK(BM_LinesAndOutlines);

// A line of text in the debug font: layout, measuring and one quad a glyph.
void BM_DebugFontText(benchmark::State &state) {
  CountingBackend();
  Font_Install();
  Sprite_Install();
  SetEmbeddedImageTable(g_EmbeddedImageTableBytes, g_EmbeddedImageTableLength);
  Text_ResetState();
  Text_SetHAlign(1);
  for (auto _ : state) {
    Text_DrawExt(100, 100, "SCORE 000120   LINES 012#LEVEL 3", -1, -1);
    Graphics::Flush();
  }
  state.SetItemsProcessed(state.iterations());
  // The library may call this function several times while it settles the iteration count, and
  // each call installs the font anew, so it is freed at the end.
  Font_FreeDefaultFont();
}
BENCHMARK(BM_DebugFontText);

} // namespace
