/*
 * Connects the font, sprite, room, score and runner code to the renderer by storing functions in
 * global hook tables, which those modules then call through. The helpers in the unnamed namespace
 * adapt each hook's arguments to texture, bitmap, sprite and background calls, and Draw_Install
 * puts them in place in one pass. A hook is therefore usable only after Draw_Install has run. The
 * remaining functions hand over the embedded images and build or release the default font, which
 * draws from a texture page wrapped around the overlay's glyph sheet.
 */
#include "Files/Graphics/Graphics_DrawInstall.h"

#include <cmath>
#include <cstring>

#include "Files/Background/Background_Main.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_DebugOverlay.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics/Graphics_Text.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Graphics_API/Graphics_Timing.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Score.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"

namespace {

// Returns the new texture's id and passes its pixel memory back through pixels. On failure the
// result is -1 and *pixels stays null, so a caller can test either one.
int CreatePage(int width, int height, uint8_t **pixels) {
  *pixels = nullptr;
  const int32_t id = Texture_CreateRenderTarget(width, height, false);
  GLTexture *t = Texture_GetGLTexture(id);
  int stride = 0;
  // stride starts at 0, so it matches a real width only if GetPixels fills it in. A page 256
  // texels wide must report 1024 bytes per row.
  uint8_t *copy = GLTexture::GetPixels(t, &stride);
  // The glyph cache writes rows of exactly width RGBA texels.
  if (copy == nullptr || stride != width * 4 || GLTexture::GetHeight(t) != height) {
    // The render target already exists at this point, so a page that fails the check is freed here
    // or its id would be lost.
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
  // On failure tw and th are left as they were, so the caller must look at the result before using
  // them.
  if (p == nullptr || !Texture_Exists(texture)) return false;
  *tw = p->texelWidth;
  *th = p->texelHeight;
  return true;
}

// Copies six vertices, two triangles, into the current batch, moving texture coordinates and
// colour ahead of the position to match the vertex layout. A negative texture id draws untextured,
// and false means that no room could be reserved and nothing was queued.
bool EmitQuad(int texture, const FontQuadVertex *q) {
  GLTexture *t = texture >= 0 ? Texture_GetGLTexture(texture) : nullptr;
  auto *v = static_cast<VertexTexColourPos *>(
      Graphics::ReserveVertices(pr_trianglelist, t, VERTEX_LAYOUT_TEX_COLOUR_POS, 6));
  if (v == nullptr) return false;
  for (int i = 0; i < 6; ++i) v[i] = {q[i].u, q[i].v, q[i].colour, q[i].x, q[i].y, q[i].z};
  return true;
}

// A bitmap's words hold blue, green, red, alpha in memory; texture pixels
// are red, green, blue, alpha.
int BitmapTexture(CBitmap32 *bitmap) { return Texture_CreateFromBitmap(bitmap); }

// bounds is written only when the result is true. A null or invalid bitmap answers false.
bool BitmapOpaqueBounds(CBitmap32 *bitmap, SpriteRect *bounds) {
  if (bitmap == nullptr || !bitmap->IsValid()) return false;
  int *box = bitmap->GetOpaqueBounds();
  *bounds = SpriteRect{box[0], box[1], box[2], box[3]};
  // The box is a heap array that belongs to this call; its four numbers are copied out before it
  // is released.
  MemoryManager_Free(box);
  return true;
}

// The entry takes precedence: texture is used only when entry is null.
bool DrawFontPart(const TexturePageEntry *entry, int texture, float left, float top, float width, float height,
                  float x, float y, float xs, float ys, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                  float alpha) {
  // The entry is the archive's or the font's own; the draw only reads it.
  if (entry != nullptr)
    return TextureEntry_DrawGeneral(const_cast<TexturePageEntry *>(entry), left, top, width, height, x, y, xs, ys,
                                    angle, c1, c2, c3, c4, alpha);
  return Texture_DrawGeneral(texture, left, top, width, height, x, y, xs, ys, angle, c1, c2, c3, c4, alpha);
}

// ---------------------------------------------------------------- room drawing of resources

void DrawRoomBackground(const RoomBackground &layer, const RoomRect &rect) {
  // A layer whose background does not exist draws nothing. The rectangle arrives as edges and is
  // passed on as a corner with a size, so left 100 and right 740 become x 100 and width 640.
  CBackground *b = Background_Data(layer.index);
  if (b != nullptr)
    b->DrawTiled(layer.x, layer.y, layer.xscale, layer.yscale, layer.htiled, layer.vtiled,
                 static_cast<float>(rect.left), static_cast<float>(rect.top), static_cast<float>(rect.right - rect.left),
                 static_cast<float>(rect.bottom - rect.top), static_cast<uint32_t>(layer.blend), layer.alpha);
}

void DrawRoomTile(const RoomTile &tile) {
  // The tile's left, top, width and height select the part of the background; x and y place it in
  // the room.
  CBackground *b = Background_Data(tile.background);
  if (b != nullptr)
    b->DrawPart(static_cast<float>(tile.left), static_cast<float>(tile.top), static_cast<float>(tile.width),
                static_cast<float>(tile.height), tile.x, tile.y, tile.xscale, tile.yscale,
                static_cast<uint32_t>(tile.blend), tile.alpha);
}

// An instance without a Draw event draws its own sprite, marked as the
// instance being drawn for the skeleton renderer.
void DrawInstanceSprite(CInstance *inst, bool simple) {
  CSprite *sprite = Sprite_Data(inst->GetSpriteIndex());
  if (sprite == nullptr) return;
  // Set only after the sprite is known to exist, so the early return above cannot leave an
  // instance marked.
  Sprite_SetDrawInstance(inst);
  const float index = inst->GetImageIndex();
  // The two paths round differently: floor takes an index of -0.5 to -1, while the plain cast
  // takes it to 0. The simple path also passes no scale, angle, blend or alpha, so it suits only
  // instances that leave those at their defaults.
  if (simple)
    sprite->DrawSimple(static_cast<int>(std::floor(index)), inst->GetX(), inst->GetY());
  else
    sprite->Draw(static_cast<int>(index), inst->GetX(), inst->GetY(), inst->GetImageXScale(), inst->GetImageYScale(),
                 inst->GetImageAngle(), inst->GetImageBlend(), inst->GetImageAlpha());
  // Clears the mark so that later sprite draws are not taken for this instance's.
  Sprite_SetDrawInstance(nullptr);
}

// The cursor sprite at the mouse, in window pixels, never culled.
void DrawCursor() {
  CSprite *sprite = Sprite_Data(RunState.cursorSprite);
  if (sprite == nullptr || !Graphics::IsReady()) return;
  Matrix4x4 view;
  Matrix_Identity(&view);
  // Moves the origin to the middle of the window. In a 640 by 480 window the offsets are -320 and
  // -240, so the pixel (320, 240) lands on the view's centre.
  view.m[12] = -static_cast<float>(Window_GetWindowWidth()) / 2.0f;
  view.m[13] = -static_cast<float>(Window_GetWindowHeight()) / 2.0f;
  view.m[14] = 16000.0f;
  D3D_SetMatrix(MATRIX_VIEW, &view);
  // The previous override is kept and put back after the draw, so the cursor does not change
  // culling for whatever is drawn next.
  const bool cull = Surface_GetCullOverride();
  Surface_SetCullOverride(true);
  // The step counter serves as the image index, so an animated cursor moves on with the game's
  // steps.
  sprite->Draw(Run_StepCounter, static_cast<float>(Window_MouseX()), static_cast<float>(Window_MouseY()), 1.0f, 1.0f,
               0.0f, 0xFFFFFF, 1.0f);
  Surface_SetCullOverride(cull);
}

} // namespace

void Draw_SetEmbeddedImages() { SetEmbeddedImageTable(g_EmbeddedImageTableBytes, g_EmbeddedImageTableLength); }

// Both failure checks come before the font is allocated, so a null result leaves no half-built
// font behind.
CFontQF *Draw_CreateDefaultFont() {
  GLTexture *sheet = DebugFont_Sheet();
  if (sheet == nullptr) return nullptr;
  const int32_t page = Texture_Wrap(sheet, 256, 128);
  if (page < 0) return nullptr;
  auto *font = new CFontQF();
  font->CreateDebugFont(g_DebugFontGlyphTable, 32, 136, page);
  return font;
}

// The font goes first because its page wraps the sheet; only then is the sheet forgotten.
void Draw_FreeDefaultFont() {
  Text_FreeDefaultFont();
  DebugFont_ForgetSheet();
}

// Only assigns table entries, so calling it again stores the same functions once more.
void Draw_Install() {
  g_FontRenderHooks.createPage = CreatePage;
  g_FontRenderHooks.uploadRect = UploadRect;
  g_FontRenderHooks.freeTexture = [](int texture) { Texture_Free(texture); };
  g_FontRenderHooks.flush = [] { Graphics::Flush(); };
  g_FontRenderHooks.texelSize = TexelSize;
  g_FontRenderHooks.emitQuad = EmitQuad;
  // This hook and the two after it read their globals when called, not when installed, so the font
  // code sees the current frame, depth and corner ids.
  g_FontRenderHooks.frameCounter = [] { return static_cast<int>(DebugFrameCounter); };
  g_FontRenderHooks.drawingDepth = [] { return g_DrawDepth; };
  g_FontRenderHooks.cornerIds = [] { return g_CornerIds; };

  g_SpriteBitmapOps.copy = [](CBitmap32 *bitmap) { return CBitmap32::CreateCopy(bitmap); };
  g_SpriteBitmapOps.destroy = [](CBitmap32 *bitmap) { delete bitmap; };
  // Width and height are written even for an invalid bitmap, for which the result is null. The
  // bitmap pointer itself must not be null.
  g_SpriteBitmapOps.pixels = [](CBitmap32 *bitmap, int *w, int *h) -> const uint32_t * {
    *w = bitmap->GetWidth();
    *h = bitmap->GetHeight();
    return bitmap->IsValid() ? bitmap->GetPixels() : nullptr;
  };
  g_SpriteBitmapOps.opaqueBounds = BitmapOpaqueBounds;
  g_SpriteBitmapOps.createTexture = BitmapTexture;
  g_SpriteBitmapOps.freeTexture = [](int texture) { Texture_Free(texture); };
  // Preloading asks for the handle; pages upload on first use here.
  g_SpriteBitmapOps.touchTexture = [](int texture) { Texture_GetHandle(texture); };
  g_FontRenderHooks.createAlphaTexture = Texture_CreateFromAlphaMap;
  g_FontRenderHooks.drawGeneral = DrawFontPart;
  g_RoomDrawCalls.drawBackground = DrawRoomBackground;
  g_RoomDrawCalls.drawTile = DrawRoomTile;
  g_RoomDrawCalls.drawInstanceSprite = DrawInstanceSprite;
  g_RoomDrawCalls.drawCursor = DrawCursor;

  g_GameStageHooks.textResetState = Text_ResetState;
  g_RunnerHooks.fontInit = Font_Init;
  g_RunnerHooks.fontInitTextures = Font_InitTextures;
  // draw_highscore writes its names and scores in the current font.
  g_HighscoreTextHooks.draw = [](float x, float y, const char *text) { Text_DrawExt(x, y, text, -1, -1); };
  g_HighscoreTextHooks.width = [](const char *text) { return static_cast<float>(Text_GetWidth(text, -1, -1)); };
}
