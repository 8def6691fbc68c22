// The debug overlay's font and 2-D set-up.
#include "Files/Graphics/Graphics_DebugOverlay.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Platform/TBitmap.h"

uint32_t DebugOverlayFlags = 0;

static GLTexture *s_Sheet = nullptr;
static int32_t s_FontTexture = -1;
static uint8_t s_Glyphs[DEBUG_FONT_GLYPHS][4];
static int s_LineHeight = 0;

// Init copies the whole table into s_Glyphs by size, so a mismatch would write past it or leave
// glyphs empty.
static_assert(sizeof g_DebugFontGlyphTable == DEBUG_FONT_GLYPHS * 4, "one rectangle per overlay glyph");

// The embedded images are registered on first need, as the sheet is made from one of them.
static GLTexture *MakeSheet() {
  if (GetEmbeddedImageCount() == 0) Draw_SetEmbeddedImages();
  return CreateEmbeddedTexture(EMBEDDED_DEBUG_FONT_SHEET);
}

// A failed creation is not remembered: a null sheet is tried again on the next call.
GLTexture *DebugFont_Sheet() {
  if (s_Sheet == nullptr) s_Sheet = MakeSheet();
  return s_Sheet;
}

// Only the pointer is dropped; nothing is freed here.
void DebugFont_ForgetSheet() { s_Sheet = nullptr; }

void DebugOverlay_Init() {
  DebugTiming_Reset();
  // The texture table was emptied by graphics start-up: the sheet is made anew.
  std::memset(s_Glyphs, 0, sizeof s_Glyphs);
  s_Sheet = MakeSheet();
  // If the sheet cannot be made, the id stays -1 and the glyphs stay zero, so text has no width.
  s_FontTexture = -1;
  if (s_Sheet != nullptr) {
    std::memcpy(s_Glyphs, g_DebugFontGlyphTable, sizeof g_DebugFontGlyphTable);
    s_FontTexture = Texture_Wrap(s_Sheet, 256, 128);
  }
  s_LineHeight = s_Glyphs['@' - DEBUG_FONT_FIRST][3] + 2;
}

// ---------------------------------------------------------------- 2-D set-up

static int WindowW() { return Window_GetWindowWidth(); }
static int WindowH() { return Window_GetWindowHeight(); }

static int32_t s_SavedStates[4];
// Begin and End walk this list by the same index, so its length must match s_SavedStates.
static const int kSavedStates[4] = {1, 8, 21, 13};
static Matrix4x4 s_SavedView, s_SavedProjection;

// There is one set of saved values, so calls must not nest: a second Begin would overwrite the
// first one's state.
void DebugOverlay_Begin() {
  for (int i = 0; i < 4; i++) s_SavedStates[i] = RenderStateManager::GetRenderState(kSavedStates[i]);
  Graphics::GetMatrix(MATRIX_VIEW, &s_SavedView);
  Graphics::GetMatrix(MATRIX_PROJECTION, &s_SavedProjection);
  // At least 1, because both sizes are divided by below.
  const int w = WindowW() > 0 ? WindowW() : 1, h = WindowH() > 0 ? WindowH() : 1;
  Matrix4x4 view, projection, world;
  Matrix_Identity(&view);
  // Moves the origin from the window's centre to its top left corner; at 800 x 600 the shift is
  // about -400 and -300. The negative height in the projection makes y grow downwards.
  view.m[12] = -static_cast<float>(w / 2) - 1.0f / static_cast<float>(w);
  view.m[13] = -static_cast<float>(h / 2) + 1.0f / static_cast<float>(h);
  // Puts the overlay's small depths near the middle of the 1 to 32000 range.
  view.m[14] = 16000.0f;
  D3D_SetMatrix(MATRIX_VIEW, &view);
  g_View.orthographic = true;
  g_View.nearZ = 1.0f;
  g_View.farZ = 32000.0f;
  Matrix_Ortho(&projection, static_cast<float>(w), -static_cast<float>(h), 1.0f, 32000.0f);
  D3D_SetMatrix(MATRIX_PROJECTION, &projection);
  for (int state : {8, 1, 21, 13}) RenderStateManager::SetRenderState(state, 0);
  RenderStateManager::SetRenderState(12, 1);
  Matrix_Identity(&world);
  D3D_SetMatrix(MATRIX_WORLD, &world);
}

void DebugOverlay_End() {
  // Flushed first, so that overlay vertices still in the batch are drawn with the overlay's states
  // and matrices, not the restored ones.
  Graphics::Flush();
  for (int i = 0; i < 4; i++) RenderStateManager::SetRenderState(kSavedStates[i], s_SavedStates[i]);
  RenderStateManager::SetRenderState(12, 1);
  D3D_SetMatrix(MATRIX_PROJECTION, &s_SavedProjection);
  D3D_SetMatrix(MATRIX_VIEW, &s_SavedView);
}

// ---------------------------------------------------------------- the font

static const uint8_t *Glyph(unsigned char c) {
  // Codes 32 to 136 have a glyph. The unsigned parameter keeps bytes above 127 from turning into
  // negative indices.
  if (c < DEBUG_FONT_FIRST || c >= DEBUG_FONT_FIRST + DEBUG_FONT_GLYPHS) return nullptr;
  return s_Glyphs[c - DEBUG_FONT_FIRST];
}

// A negative maxChars means the whole text; a larger one is cut to its length.
static int Length(const char *text, int maxChars) {
  if (text == nullptr) return 0;
  const int n = static_cast<int>(std::strlen(text));
  return maxChars >= 0 && maxChars < n ? maxChars : n;
}

int DebugFont_LineHeight() { return s_LineHeight; }

// Unscaled width. Characters without a glyph, tabs among them, add nothing.
int DebugFont_TextWidth(const char *text, int maxChars) {
  const int n = Length(text, maxChars);
  int width = 0;
  for (int i = 0; i < n; i++) {
    const uint8_t *g = Glyph(static_cast<unsigned char>(text[i]));
    if (g != nullptr) width += g[2];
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
  // The pen lives outside this loop, so a text continues in place from run to run: 250 characters
  // at 100 a run go as 100, 100 and 50.
  for (int start = 0; start < n; start += perRun) {
    const int count = n - start < perRun ? n - start : perRun;
    VertexTexColourPos *v = nullptr;
    if (texture != nullptr)
      v = static_cast<VertexTexColourPos *>(Graphics::ReserveVertices(pr_trianglelist, texture, 24, count * 6));
    // Counts the quads really written; they are packed at the front of the reservation.
    int used = 0;
    for (int i = start; i < start + count; i++) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '\t') {
        // Moves up to the next multiple of 64: 70 becomes 128, while 64 stays.
        pen = static_cast<float>(static_cast<int>((pen + 63.0f) / 64.0f) * 64);
        continue;
      }
      const uint8_t *g = Glyph(c);
      if (g == nullptr) continue;
      const float next = pen + static_cast<float>(g[2]) * sx;
      // The pen moves on even when nothing is written, so spaces keep their width.
      if (c != ' ' && v != nullptr) {
        const float bottom = top + static_cast<float>(g[3]) * sy;
        const float u0 = g[0] / 256.0f, u1 = (g[0] + g[2]) / 256.0f;
        const float v0 = g[1] / 128.0f, v1 = (g[1] + g[3]) / 128.0f;
        VertexTexColourPos *q = v + used * 6;
        // Two triangles share the diagonal from top left to bottom right.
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
    // Gives back the unused tail before the next run reserves: "ab c" reserves 24 vertices, writes
    // 18 and returns 6.
    if (v != nullptr) Graphics::ReleaseVertices((count - used) * 6);
  }
  return static_cast<int>(pen - x);
}

// Text beyond 2047 characters is cut off.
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
  // An area of 101 and a text of 50 start at 26. A text wider than the area gets a negative start.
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
  // The four diagonal copies go first so that the text itself is drawn over them; the added 2
  // covers one pixel of outline on either side.
  for (const auto &o : offsets) DebugFont_DrawText(x + o[0], y + o[1], 1.0f, 1.0f, outline, text, -1);
  return DebugFont_DrawText(x, y, 1.0f, 1.0f, colour, text, -1) + 2;
}

// The corners go in strip order, left then right, top before bottom; going round the rectangle
// would leave a gap.
void DebugOverlay_FillRect(float x, float y, float w, float h, Colour colour) {
  auto *v = static_cast<VertexPosColour *>(Graphics::ReserveVertices(pr_trianglestrip, nullptr, 16, 4));
  if (v == nullptr) return;
  v[0] = {x, y, 0.0f, colour};
  v[1] = {x + w, y, 0.0f, colour};
  v[2] = {x, y + h, 0.0f, colour};
  v[3] = {x + w, y + h, 0.0f, colour};
}
