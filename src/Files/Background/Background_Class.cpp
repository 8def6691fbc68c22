/*
 * Holds one background image and draws it from one of two sources: an entry on an archive texture
 * page, or a bitmap of its own with a texture made from it. The loaders end in CreateFromBitmap,
 * which resets the object, stores the bitmap and uploads it. A non-null m_entry takes precedence
 * in drawing and in GetTexture, so code that gives the object its own bitmap has to clear the
 * entry. Bitmap and texture work goes largely through the function pointers in g_SpriteBitmapOps,
 * which are tested before each use.
 */
#include "Files/Background/Background_Class.h"

#include "Platform/Console.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/IO/IO.h"
#include "Files/Runner/Runner.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"

#include <cstring>
#include <initializer_list>

namespace {

const char *const MODULE = "Files/Background/Background_Class";

// 180 degrees gives 3.1415927; the scripts' degrees are turned into radians here before they reach
// the texture functions.
float Radians(float degrees) { return degrees * 3.1415927f / 180.0f; }

} // namespace

// The member initialisers in the class run first, so Reset sees a null bitmap and texture -1 and
// has nothing to release.
CBackground::CBackground() { Reset(); }

CBackground::~CBackground() { Reset(); }

// Releases what the object owns and returns it to the empty state. The page entry is only
// forgotten, not freed, since copies made by Assign share it.
void CBackground::Reset() {
  if (m_bitmap != nullptr && g_SpriteBitmapOps.destroy) g_SpriteBitmapOps.destroy(m_bitmap);
  m_bitmap = nullptr;
  m_width = m_height = 0;
  m_transparent = m_smooth = m_preload = false;
  m_entry = nullptr;
  FreeTexture();
}

// Texture ids start at 0 and -1 means none, so a second call does nothing.
void CBackground::FreeTexture() {
  if (m_texture >= 0 && g_SpriteBitmapOps.freeTexture) g_SpriteBitmapOps.freeTexture(m_texture);
  m_texture = -1;
}

// Builds the texture anew from the current bitmap and releases the old one first, so it can be
// called after every change of pixels. An archive background has no bitmap and ends with -1.
void CBackground::UploadTexture() {
  FreeTexture();
  m_texture = (m_bitmap != nullptr && g_SpriteBitmapOps.createTexture) ? g_SpriteBitmapOps.createTexture(m_bitmap)
                                                                       : -1;
  // Preload has to be set before UploadTexture is called, or the new texture is not touched here.
  if (m_preload && m_texture >= 0 && g_SpriteBitmapOps.touchTexture) g_SpriteBitmapOps.touchTexture(m_texture);
}

// The 20 bytes of the record are checked before any field is read. The switches are the words at
// 4, 8 and 12, and the page entry is found through the word at 16.
bool CBackground::LoadFromChunk(const uint8_t *record) {
  Reset();
  uint32_t at = ArchiveOffsetOf(record);
  if (!Archive_CheckRange("BGND", at, 20, "a background record")) return false;
  if (!Archive_PageEntry("BGND", ArchiveU32(record + 16), &m_entry)) return false;
  // A null entry is accepted: the record still loads, with width and height left at 0 by Reset.
  if (m_entry != nullptr) {
    m_width = m_entry->untrimmedWidth;
    m_height = m_entry->untrimmedHeight;
  }
  m_transparent = ArchiveU32(record + 4) != 0;
  m_smooth = ArchiveU32(record + 8) != 0;
  m_preload = ArchiveU32(record + 12) != 0;
  return true;
}

void CBackground::Assign(const CBackground *source) {
  // Without this, Reset would destroy the very bitmap that is about to be copied.
  if (source == this) return;
  Reset();
  m_width = source->m_width;
  m_height = source->m_height;
  m_transparent = source->m_transparent;
  m_smooth = source->m_smooth;
  m_preload = source->m_preload;
  // The entry is shared by address, while the bitmap below is duplicated, so that each object can
  // destroy its own.
  m_entry = source->m_entry;
  if (source->m_bitmap != nullptr && g_SpriteBitmapOps.copy) m_bitmap = g_SpriteBitmapOps.copy(source->m_bitmap);
  UploadTexture();
}

intptr_t CBackground::GetTexture() const {
  return m_entry != nullptr ? reinterpret_cast<intptr_t>(m_entry) : m_texture;
}

bool CBackground::LoadFromFile(const char *path, bool transparent, bool smooth, bool preload, bool keepAlpha) {
  int length = 0;
  uint8_t *data = nullptr;
  // The save area is searched first, so a file there hides one of the same name in the bundle.
  if (path != nullptr && SaveFileExists(path))
    data = LoadSaveAreaFile(path, &length);
  else if (path != nullptr && BundleFileExists(path))
    data = LoadBundleFile(path, &length);
  FreeTexture();
  if (data == nullptr) return false;
  const bool ok = LoadFromData(path, data, length, transparent, smooth, preload, keepAlpha);
  // LoadFromData works on the buffer only during the call, so it is released here whether or not
  // decoding succeeded.
  MemoryManager_Free(data);
  return ok;
}

bool CBackground::LoadFromData(const char *what, const uint8_t *data, int length, bool transparent, bool smooth,
                               bool preload, bool keepAlpha) {
  // A negative length becomes 0; cast directly it would turn into a huge size_t.
  const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  for (ImageKind kind : {IMAGE_JPEG, IMAGE_GIF, IMAGE_PNG}) {
    if (!Image_HasSignature(data, n, kind)) continue;
    int w = 0, h = 0;
    uint8_t *pixels = Image_DecodeToRGBA(kind, data, n, &w, &h);
    // A matching signature with a failed decode moves on to the next kind. If none succeeds, the
    // background keeps its present bitmap, because Reset is reached only through CreateFromPixels.
    if (pixels == nullptr) continue;
    CreateFromPixels(reinterpret_cast<const uint32_t *>(pixels), w, h, transparent, smooth, preload, keepAlpha);
    MemoryManager_Free(pixels);
    return true;
  }
  DebugConsole.Output("Failed to decode background data in %s\n", what != nullptr ? what : "");
  return false;
}

// Wraps the pixels in a loader, takes an image from it, and lets CreateFromBitmap build the
// lasting bitmap. Loader and image are temporary and deleted here; the pixel buffer stays with the
// caller.
bool CBackground::CreateFromPixels(const uint32_t *pixels, int width, int height, bool transparent, bool smooth,
                                   bool preload, bool keepAlpha) {
  BitmapLoader *loader = Image_LoaderFromRGBA(pixels, width, height);
  IBitmap *image = loader->CreateImage(0);
  delete loader;
  CreateFromBitmap(image, transparent, smooth, preload, keepAlpha);
  delete image;
  return true;
}

// The image remains the caller's. A null image leaves an empty background that still carries the
// three switches.
void CBackground::CreateFromBitmap(IBitmap *image, bool transparent, bool smooth, bool preload, bool keepAlpha) {
  Reset();
  m_transparent = transparent;
  m_smooth = smooth;
  m_preload = preload;
  if (image == nullptr) return;
  m_width = image->GetWidth();
  m_height = image->GetHeight();
  const int m = Graphics::GetMaxTextureSize();
  TBitmap *red = nullptr;
  // An image that is too large is replaced by a filled one, each side cut to the limit by itself.
  // With a limit of 2048, a 4096 by 1000 image becomes 2048 by 1000 in a single colour.
  if (m_width > m || m_height > m) {
    DebugConsole.Output("Error creating background: image width or height exceeds maximum texture size of %d\n", m);
    if (m_width > m) m_width = m;
    if (m_height > m) m_height = m;
    CBitmap32 *filled = CBitmap32::CreateFilled(m_width, m_height, MakeColourWithAlphaF(255, 1.0f));
    red = filled->ToBitmap32();
    delete filled;
    image = red;
  }
  m_bitmap = keepAlpha ? CBitmap32::CreateFromBitmap32(image, transparent, smooth)
                       : CBitmap32::CreateFromBitmapConverted(image, transparent, smooth);
  // Null unless the replacement was made, and deleting null does nothing. It must come after the
  // bitmap was created from it.
  delete red;
  UploadTexture();
}

// Transparent and smooth stay false after Reset. Preload is set again before the upload, which
// reads it.
void CBackground::CreateColour(int width, int height, uint32_t colour, bool preload) {
  Reset();
  m_preload = preload;
  m_width = width;
  m_height = height;
  m_bitmap = CBitmap32::CreateFilled(width, height, colour);
  UploadTexture();
}

void CBackground::CreateGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind, bool preload) {
  Reset();
  m_preload = preload;
  m_width = width;
  m_height = height;
  m_bitmap = CBitmap32::CreateGradient(width, height, colour1, colour2, kind);
  UploadTexture();
}

// Archive backgrounds have no bitmap and are refused until BitmapFromTexturePage has given them
// one. The texture is rebuilt afterwards because it was made from the old alpha.
void CBackground::SetAlphaFromBackground(const CBackground *other) {
  if (other == nullptr || m_bitmap == nullptr || other->m_bitmap == nullptr) {
    DebugConsole.Output("Both bitmaps need to be duplicated first\n");
    return;
  }
  m_bitmap->SetAlphaFromBitmap(other->m_bitmap);
  UploadTexture();
}

// Reads the entry's rectangle back from the texture page and makes it the background's own bitmap.
// It returns false and changes nothing when there already is a bitmap, there is no entry, or the
// pixels cannot be read.
bool CBackground::BitmapFromTexturePage() {
  if (m_bitmap != nullptr || m_entry == nullptr) return false;
  const TexturePageEntry *e = m_entry;
  GLTexture *page = Texture_GetGLTexture(e->texture);
  uint32_t *rect = page != nullptr ? Graphics::GetTexturePixels(page, e->x, e->y, e->width, e->height) : nullptr;
  if (rect == nullptr) return false;
  Image_SwapRedBlue(reinterpret_cast<uint8_t *>(rect), static_cast<size_t>(e->width) * e->height);
  TBitmap image;
  image.SetPixelFormat(BITMAP_FORMAT_32);
  image.SetWidth(e->width);
  image.SetHeight(e->height);
  int stride = 0;
  uint8_t *rows = image.LockRows(0, nullptr, &stride);
  // Copied row by row because the locked image may have a stride other than width * 4. The source
  // is tightly packed: with width 3, row 2 starts at pixel 6.
  for (int y = 0; y < e->height; ++y)
    std::memcpy(rows + static_cast<size_t>(y) * stride, rect + static_cast<size_t>(y) * e->width,
                static_cast<size_t>(e->width) * 4);
  image.UnlockRows(0);
  MemoryManager_Free(rect);
  m_bitmap = CBitmap32::CreateFromBitmap32(&image, false, false);
  // From here on drawing uses m_texture; with the entry left in place the new bitmap would never
  // be shown.
  m_entry = nullptr;
  UploadTexture();
  return true;
}

// ---------------------------------------------------------------- drawing

void CBackground::Draw(float x, float y) {
  // The same choice is made in each drawing method: the page entry if there is one, else the
  // texture of its own.
  if (m_entry != nullptr)
    TextureEntry_Draw(m_entry, x, y);
  else
    Texture_Draw(m_texture, x, y);
}

void CBackground::DrawExt(float x, float y, float xScale, float yScale, float angle, uint32_t colour, float alpha) {
  if (m_entry != nullptr)
    TextureEntry_DrawExt(m_entry, 0.0f, 0.0f, x, y, xScale, yScale, Radians(angle), colour, alpha);
  else
    Texture_DrawExt(m_texture, 0.0f, 0.0f, x, y, xScale, yScale, Radians(angle), colour, alpha);
}

void CBackground::DrawStretched(float x, float y, float w, float h, uint32_t colour, float alpha) {
  // Besides skipping empty targets, this keeps the divisions below from dividing by zero for an
  // empty background.
  if (w <= 0.0f || h <= 0.0f || m_width <= 0 || m_height <= 0) return;
  // The target size is turned into scales: a background 64 wide drawn 160 wide gets 160 / 64 =
  // 2.5.
  const float xs = w / static_cast<float>(m_width), ys = h / static_cast<float>(m_height);
  if (m_entry != nullptr)
    TextureEntry_DrawExt(m_entry, 0.0f, 0.0f, x, y, xs, ys, 0.0f, colour, alpha);
  else
    Texture_DrawExt(m_texture, 0.0f, 0.0f, x, y, xs, ys, 0.0f, colour, alpha);
}

// Position and size of the part are passed on unchanged, and the rotation is fixed at 0;
// DrawGeneral is the variant that takes an angle.
void CBackground::DrawPart(float left, float top, float width, float height, float x, float y, float xScale,
                           float yScale, uint32_t colour, float alpha) {
  if (m_entry != nullptr)
    TextureEntry_DrawPart(m_entry, left, top, width, height, x, y, xScale, yScale, 0.0f, colour, alpha);
  else
    Texture_DrawPart(m_texture, left, top, width, height, x, y, xScale, yScale, 0.0f, colour, alpha);
}

void CBackground::DrawGeneral(float left, float top, float width, float height, float x, float y, float xScale,
                              float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                              float alpha) {
  if (m_entry != nullptr)
    TextureEntry_DrawGeneral(m_entry, left, top, width, height, x, y, xScale, yScale, Radians(angle), c1, c2, c3, c4,
                             alpha);
  else
    Texture_DrawGeneral(m_texture, left, top, width, height, x, y, xScale, yScale, Radians(angle), c1, c2, c3, c4,
                        alpha);
}

void CBackground::DrawTiled(float x, float y, float xScale, float yScale, bool tileH, bool tileV, float left,
                            float top, float width, float height, uint32_t colour, float alpha) {
  if (m_entry != nullptr)
    TextureEntry_DrawTiled(m_entry, 0.0f, 0.0f, x, y, xScale, yScale, tileH, tileV, left, top, width, height, colour,
                           alpha);
  else
    Texture_DrawTiled(m_texture, 0.0f, 0.0f, x, y, xScale, yScale, tileH, tileV, left, top, width, height, colour,
                      alpha);
}
