// The font side of the drawing-action pixel tests: a fixed-width font loaded
// from a font chunk, its glyph quads sent into the renderer's batch on one
// white page, so every glyph draws as a solid block in the draw colour. Kept
// apart from the texture-table headers, which declare their own page entry.
#include "draw/DrawFixtures.h"

#include "Files/Font/Font_Main.h"
#include "Files/Graphics_API/Graphics_API.h"

#include <gtest/gtest.h>

GLTexture *Texture_GetGLTexture(int32_t id);

namespace bttest {

namespace {

int32_t g_WhitePage = -1;
drawtest::FontImage g_Font;

bool EmitGlyph(int, const FontQuadVertex *q) {
  auto *v = static_cast<VertexTexColourPos *>(Graphics::ReserveVertices(
      pr_trianglelist, Texture_GetGLTexture(g_WhitePage), static_cast<int32_t>(sizeof(VertexTexColourPos)), 6));
  if (v == nullptr) return false;
  for (int i = 0; i < 6; ++i) v[i] = {q[i].u, q[i].v, q[i].colour, q[i].x, q[i].y, q[i].z};
  return true;
}

} // namespace

bool ActionDrawFont_Load(int32_t whitePage) {
  g_WhitePage = whitePage;
  Font_Init();
  g_Font = drawtest::BuildFontImage({drawtest::FixedFont()});
  if (!Font_Load(g_Font.image.data() + g_Font.chunkAt, g_Font.chunkSize, g_Font.image.data(),
                 static_cast<uint32_t>(g_Font.image.size())))
    return false;
  g_FontRenderHooks = {};
  g_FontRenderHooks.emitQuad = EmitGlyph;
  g_FontRenderHooks.texelSize = [](int, float *tw, float *th) {
    *tw = 1.0f / 256;
    *th = 1.0f / 256;
    return true;
  };
  return true;
}

void ActionDrawFont_Free() {
  g_FontRenderHooks = {};
  Font_Shutdown();
  g_WhitePage = -1;
}

} // namespace bttest
