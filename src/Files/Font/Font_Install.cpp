// The font room's joins: what the font pages and glyphs need of the
// renderer, the font table and the default font as the text layout sees
// them, and the loader's font steps.
#include "Files/Font/Font_Main.h"

#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Runner/Runner.h"
#include "Platform/TBitmap.h"

CFontQF *DefaultFont = nullptr;

namespace {

int CreatePage(int width, int height, uint8_t **pixels) {
  *pixels = nullptr;
  const int32_t id = Texture_CreateRenderTarget(width, height, false);
  GLTexture *t = Texture_GetGLTexture(id);
  int stride = 0;
  uint8_t *copy = GLTexture::GetPixels(t, &stride);
  // The glyph cache writes rows of exactly width RGBA texels.
  if (copy == nullptr || stride != width * 4 || GLTexture::GetHeight(t) != height) {
    Texture_Free(id);
    return -1;
  }
  *pixels = copy;
  return id;
}

void UploadRect(int texture, int x, int y, int width, int height) {
  GLTexture::UploadRect(Texture_GetGLTexture(texture), x, y, width, height);
}

bool TexelSize(int texture, float *tw, float *th) {
  const TexturePage *p = Texture_GetPage(texture);
  if (p == nullptr || !Texture_Exists(texture)) return false;
  *tw = p->texelWidth;
  *th = p->texelHeight;
  return true;
}

bool DrawFontPart(const TexturePageEntry *entry, int texture, float left, float top, float width, float height,
                  float x, float y, float xs, float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                  uint32_t c4, float alpha) {
  // The entry is the archive's or the font's own; the draw only reads it.
  if (entry != nullptr)
    return TextureEntry_DrawGeneral(const_cast<TexturePageEntry *>(entry), left, top, width, height, x, y, xs, ys,
                                    angle, c1, c2, c3, c4, alpha);
  return Texture_DrawGeneral(texture, left, top, width, height, x, y, xs, ys, angle, c1, c2, c3, c4, alpha);
}

// The font table as the text layout finds its fonts.
class FontTable final : public TextFontTable {
public:
  TextFace *Find(int index) override { return Font_Get(index); }
  TextFace *Default() override { return Font_CreateDefaultFont(); }
};
FontTable s_Table;

} // namespace

CFontQF *Font_CreateDefaultFont() {
  if (DefaultFont != nullptr) return DefaultFont;
  GLTexture *sheet = DebugFont_Sheet();
  if (sheet == nullptr) return nullptr;
  const int32_t page = Texture_Wrap(sheet, 256, 128);
  if (page < 0) return nullptr;
  DefaultFont = new CFontQF();
  DefaultFont->CreateDebugFont(g_DebugFontGlyphTable, 32, 136, page);
  return DefaultFont;
}

void Font_FreeDefaultFont() {
  delete DefaultFont;
  DefaultFont = nullptr;
  Text_ForgetFonts();
  DebugFont_ForgetSheet();
}

void Font_Install() {
  g_FontRenderHooks.createPage = CreatePage;
  g_FontRenderHooks.uploadRect = UploadRect;
  g_FontRenderHooks.freeTexture = [](int texture) { Texture_Free(texture); };
  g_FontRenderHooks.flush = [] { Graphics::Flush(); };
  g_FontRenderHooks.texelSize = TexelSize;
  g_FontRenderHooks.emitQuad = Texture_DrawCorners;
  g_FontRenderHooks.frameCounter = [] { return static_cast<int>(DebugFrameCounter); };
  g_FontRenderHooks.createAlphaTexture = Texture_CreateFromAlphaMap;
  g_FontRenderHooks.drawGeneral = DrawFontPart;
  Text_SetFontTable(&s_Table);
  Font_InstallChunk();
}

void Font_InstallChunk() { Runner_RegisterChunk("FONT", {FONT_Load, nullptr, Font_Init}); }
