// The font side of the drawing-action pixel tests: a fixed-width font loaded
// from a font chunk whose page is one white texture, so every glyph draws as
// a solid block in the draw colour, through the renderer's own font callback table.
// Kept apart from the texture-table headers, which declare their own page entry.
#include "draw/DrawFixtures.h"

#include "Files/Font/Font_Main.h"
#include "Files/Sprite/Sprite_Class.h"

namespace bttest {

namespace {
drawtest::FontImage g_Font;
} // namespace

bool ActionDrawFont_Load(int32_t whitePage) {
  Font_Install();
  Sprite_Install();
  Font_Init();
  drawtest::FontSpec spec = drawtest::FixedFont();
  spec.texture = static_cast<int16_t>(whitePage);
  g_Font = drawtest::BuildFontImage({spec});
  return Font_Load(g_Font.image.data() + g_Font.chunkAt, g_Font.chunkSize, g_Font.image.data(),
                   static_cast<uint32_t>(g_Font.image.size()));
}

void ActionDrawFont_Free() {
  Font_Shutdown();
  Font_FreeDefaultFont();
}

} // namespace bttest
