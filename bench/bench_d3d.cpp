// The primitive builders and the solid shapes written into the vertex batch,
// drawn by a back end that only counts: the cost of gathering and
// tessellating, which must not allocate per primitive.
#include <benchmark/benchmark.h>

#include "Files/Graphics/Graphics_Builders.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics_API/Graphics_API.h"

namespace {

int64_t g_Vertices = 0;

void CountingBackend() {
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
}

void BM_Builder2DTriangleList(benchmark::State &state) {
  CountingBackend();
  for (auto _ : state) {
    Draw_PrimitiveBegin(pr_trianglelist, -1);
    for (int i = 0; i < 999; ++i) Draw_VertexColour(static_cast<float>(i), static_cast<float>(i & 31), 0xFF, 1.0f);
    Draw_PrimitiveEnd();
    Graphics::Flush();
  }
  state.SetItemsProcessed(state.iterations() * 999);
}
BENCHMARK(BM_Builder2DTriangleList);

// A strip long enough to be handed on in pieces.
void BM_Builder3DLongStrip(benchmark::State &state) {
  CountingBackend();
  for (auto _ : state) {
    D3D_PrimitiveBegin(pr_trianglestrip, -1);
    for (int i = 0; i < 5000; ++i) D3D_VertexNormal(static_cast<float>(i), static_cast<float>(i & 1), 0, 0, 0, 1);
    D3D_PrimitiveEnd();
    Graphics::Flush();
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_Builder3DLongStrip);

void BM_Shapes(benchmark::State &state) {
  CountingBackend();
  for (auto _ : state) {
    D3D_DrawBlock(0, 0, 0, 10, 10, 10, -1, 1, 1);
    D3D_DrawCylinder(0, 0, 0, 10, 10, 10, -1, 1, 1, true, 24);
    D3D_DrawEllipsoid(0, 0, 0, 10, 10, 10, -1, 1, 1, 24);
    D3D_DrawWall(0, 0, 0, 10, 0, 10, -1, 1, 1);
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_Shapes);

} // namespace
