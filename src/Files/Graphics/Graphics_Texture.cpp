// The texture table, the textured quads and surfaces.
#include "Files/Graphics/Graphics_Texture.h"

#include <cmath>
#include <cstring>

#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Runner/Runner.h"
#include "Platform/Hash.h"
#include "Platform/TBitmap.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"

// Keeps a growable table of texture pages addressed by integer id, turns pages and page entries
// into textured quads, and runs surfaces whose pixels live in a page of the same table. A draw
// call resolves its id or entry to a page, places four corners in pixels, turns the source
// rectangle into UVs with the page's texel size, and writes vertices into space reserved from the
// graphics batch. Surface records sit in a hash map. Setting target slot 0 saves the view state on
// a stack that a reset pops, so the two must be paired, and queued vertices are flushed before the
// target changes.
static const char kModule[] = "Files/Graphics/Graphics_Texture.cpp";

// The index into this array is the texture id. Each page is allocated separately, so a TexturePage
// pointer stays valid when the array itself is moved by growing.
static TexturePage **s_Pages = nullptr;
static int32_t s_PageCount = 0;
// When set, the quad writers that honour it mix the corner number into each vertex colour through
// WithCorner, at the cost of two colour bits.
bool g_CornerIds = false;

int32_t Texture_Count() { return s_PageCount; }
TexturePage *Texture_GetPage(int32_t id) { return Texture_Exists(id) ? s_Pages[id] : nullptr; }

void Draw_SetEmbeddedImages() { SetEmbeddedImageTable(g_EmbeddedImageTableBytes, g_EmbeddedImageTableLength); }

// Reuses the first free slot before growing the table: with pages 0 to 2 and page 1 freed it
// returns 1, with all three in use it appends page 3. The slot is not marked as taken here, so the
// caller must set inUse before asking for another, as NewPage does.
int32_t Texture_AllocSlot() {
  for (int32_t i = 0; i < s_PageCount; i++)
    if (!s_Pages[i]->inUse) return i;
  s_Pages = static_cast<TexturePage **>(
      MemoryManager_Realloc(s_Pages, sizeof(TexturePage *) * static_cast<size_t>(s_PageCount + 1), kModule, 71, 0));
  s_Pages[s_PageCount] = MemAllocArray<TexturePage>(1, kModule, 76);
  return s_PageCount++;
}

// Texel sizes come in separately from the page size because a texture may be larger than the part
// in use. A page 100 wide in a texture 128 wide has a texel width of 1/128, so its right edge lies
// at U = 100/128 = 0.78125.
static int32_t NewPage(GLTexture *t, int width, int height, float texelW, float texelH) {
  const int32_t id = Texture_AllocSlot();
  TexturePage *p = s_Pages[id];
  p->texture = t;
  // The page stores its size in 16 bits, so neither side may exceed 32767.
  p->width = static_cast<int16_t>(width);
  p->height = static_cast<int16_t>(height);
  p->texelWidth = texelW;
  p->texelHeight = texelH;
  p->inUse = 1;
  return id;
}

int32_t Texture_CreateRenderTarget(int width, int height, bool isTarget) {
  GLTexture *t = CreateTexture(width, height, 1, isTarget ? 1 : 0, 6);
  if (t == nullptr) return -1;
  // The texel size comes from the texture's own size, not from the one asked for, so UVs stay
  // right if the two differ.
  return NewPage(t, width, height, 1.0f / static_cast<float>(GLTexture::GetWidth(t)),
                 1.0f / static_cast<float>(GLTexture::GetHeight(t)));
}

// Puts an existing texture into the table. From then on Texture_Free on its last page destroys it,
// so whoever passed it in must not destroy it as well.
int32_t Texture_Wrap(GLTexture *t, int width, int height) {
  if (t == nullptr || width <= 0 || height <= 0) return -1;
  return NewPage(t, width, height, 1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
}

int32_t Texture_CreateFromData(int width, int height, const void *data, int size) {
  if (data == nullptr || width <= 0 || height <= 0) return -1;
  TextureInfo info = {};
  GLTexture *t;
  // The byte count decides how the data is read: exactly four bytes per pixel means raw pixels,
  // anything else an image file to decode. For 16 by 16 that is 1024 bytes. The product is taken
  // in 64 bits so that large sizes cannot overflow an int.
  if (static_cast<int64_t>(size) == static_cast<int64_t>(width) * height * 4)
    t = Graphics::CreateTextureFromPixels(static_cast<const uint32_t *>(data), width, height, &info);
  else
    t = Graphics::CreateTextureFromFileData(data, size, &info, 6, false);
  if (t == nullptr) return -1;
  return NewPage(t, width, height, 1.0f / static_cast<float>(info.width), 1.0f / static_cast<float>(info.height));
}

// Here the decoded image sets the page size, while Texture_CreateFromData keeps the size its
// caller gave. The unnamed third argument is ignored.
int32_t Texture_CreateFromFileData(const void *data, int size, int, bool keepFullSize) {
  TextureInfo info = {};
  GLTexture *t = Graphics::CreateTextureFromFileData(data, size, &info, 6, keepFullSize);
  if (t == nullptr) return -1;
  return NewPage(t, info.width, info.height, 1.0f / static_cast<float>(info.width),
                 1.0f / static_cast<float>(info.height));
}

// Bitmap words hold blue in their low byte; textures take red first.
int32_t Texture_CreateFromBitmap(const CBitmap32 *b) {
  if (b == nullptr || !b->IsValid()) return -1;
  const size_t n = static_cast<size_t>(b->GetWidth()) * b->GetHeight();
  auto *rgba = static_cast<uint32_t *>(MemoryManager_Alloc(n * 4, kModule, __LINE__, 0));
  const uint32_t *src = b->GetPixels();
  // Green and alpha stay in place while the lowest and third bytes change places: 0xFF112233
  // becomes 0xFF332211.
  for (size_t i = 0; i < n; ++i)
    rgba[i] = (src[i] & 0xFF00FF00u) | ((src[i] >> 16) & 0xFFu) | ((src[i] & 0xFFu) << 16);
  // The size passed is exactly four bytes per pixel, which sends the data down the raw pixel path
  // and not to the image decoder.
  const int32_t id = Texture_CreateFromData(b->GetWidth(), b->GetHeight(), rgba, static_cast<int>(n * 4));
  MemoryManager_Free(rgba);
  return id;
}

// Builds white pixels whose alpha comes from the map, so the vertex colour alone decides the tint
// when drawn: a map byte of 0x80 gives 0x80FFFFFF. If the texture cannot be made the id is -1,
// which Texture_SetPixels ignores, and the temporary buffer is still freed.
int32_t Texture_CreateFromAlphaMap(int width, int height, const uint8_t *map) {
  if (map == nullptr || width <= 0 || height <= 0) return -1;
  const size_t n = static_cast<size_t>(width) * height;
  auto *px = static_cast<uint32_t *>(MemoryManager_Alloc(n * 4, kModule, __LINE__, 0));
  for (size_t i = 0; i < n; i++) px[i] = (static_cast<uint32_t>(map[i]) << 24) | 0xFFFFFFu;
  const int32_t id = Texture_CreateRenderTarget(width, height, false);
  Texture_SetPixels(id, px);
  MemoryManager_Free(px);
  return id;
}

// No length is passed, so the caller's buffer must hold the page's width times its height in
// pixels. An id that is not in use does nothing.
void Texture_SetPixels(int32_t id, const uint32_t *pixels) {
  TexturePage *p = Texture_GetPage(id);
  if (p != nullptr) GLTexture::SetPixels(p->texture, p->width, p->height, pixels);
}

// The range is tested before the table is read, so any integer may be asked about, negative ones
// included.
bool Texture_Exists(int32_t id) { return id >= 0 && id < s_PageCount && s_Pages[id]->inUse; }

void Texture_Free(int32_t id) {
  if (!Texture_Exists(id)) return;
  GLTexture *t = s_Pages[id]->texture;
  // The page lets go of the texture before the scan below. Otherwise it would find itself as a
  // remaining user and the texture would never be destroyed.
  s_Pages[id]->texture = nullptr;
  s_Pages[id]->inUse = 0;
  // A wrapped texture may stand in several pages (the debug font's sheet is
  // wrapped by the overlay and by the default font): it goes with the last.
  for (int32_t i = 0; i < s_PageCount; i++)
    if (s_Pages[i]->inUse && s_Pages[i]->texture == t) return;
  GLTexture::Destroy(t);
}

GLTexture *Texture_GetGLTexture(int32_t id) { return Texture_Exists(id) ? s_Pages[id]->texture : nullptr; }
uintptr_t Texture_GetHandle(int32_t id) {
  return Texture_Exists(id) ? reinterpret_cast<uintptr_t>(s_Pages[id]->texture) : 0;
}

// Accepts either a page id or the address of a page entry. A result of -1 with *entry set means
// the entry is known but its texture is not in the table, and with *entry null that the value
// matched nothing live.
int32_t Texture_LookupValue(int64_t value, TexturePageEntry **entry) {
  if (entry != nullptr) *entry = nullptr;
  // Numbers below the page count are always read as ids. With 10 pages, 7 means page 7 or, when
  // that one is free, -1; it is never tried as an address.
  if (value >= 0 && value < s_PageCount)
    return Texture_Exists(static_cast<int32_t>(value)) ? static_cast<int32_t>(value) : -1;
  // Anything else is taken only when it is the address of a live entry; it
  // is compared with the loaded list, never read before that.
  const auto *address = reinterpret_cast<const void *>(static_cast<uintptr_t>(value));
  if (value <= 0 || !Archive_IsPageEntry(address)) return -1;
  auto *e = reinterpret_cast<TexturePageEntry *>(static_cast<uintptr_t>(value));
  if (entry != nullptr) *entry = e;
  return Texture_Exists(e->texture) ? e->texture : -1;
}

// Takes the three forms a script may pass for a texture: a page id, an entry's address or a
// texture handle. The first two go through Texture_LookupValue and only what is left is compared
// as a handle.
GLTexture *Texture_ResolveHandle(int64_t value, bool *isBlank) {
  if (isBlank != nullptr) *isBlank = false;
  TexturePageEntry *entry = nullptr;
  const int32_t page = Texture_LookupValue(value, &entry);
  if (page >= 0) return s_Pages[page]->texture;
  // -1 and the id of a freed page count as a deliberate blank, so null comes back with isBlank
  // set. Other unknown values also give null, but with isBlank left false, and the caller can tell
  // the two apart.
  if (entry == nullptr && (value == -1 || (value >= 0 && value < s_PageCount))) {
    if (isBlank != nullptr) *isBlank = true;
    return nullptr;
  }
  // A handle is compared with the live textures of the table, never dereferenced.
  for (int32_t i = 0; i < s_PageCount; i++)
    if (s_Pages[i]->inUse && s_Pages[i]->texture != nullptr &&
        reinterpret_cast<uintptr_t>(s_Pages[i]->texture) == static_cast<uintptr_t>(value))
      return s_Pages[i]->texture;
  return nullptr;
}

bool Texture_ArgValue(const ScriptValue &v, int64_t *out) {
  switch (KindOf(v)) {
  // Casting a double outside the 64-bit range is undefined, so NaN, infinities and magnitudes from
  // 9.2e18, just under 2 to the 63rd, become -1. Other reals lose their fraction: 2.7 gives 2.
  case KIND_REAL:
    *out = std::isfinite(v.real) && std::fabs(v.real) < 9.2e18 ? static_cast<int64_t>(v.real) : -1;
    return true;
  case KIND_INT32: *out = v.v32; return true;
  case KIND_INT64: *out = v.v64; return true;
  case KIND_PTR: *out = static_cast<int64_t>(reinterpret_cast<uintptr_t>(v.ptr)); return true;
  default: *out = -1; return false;
  }
}

// The share of the texture's width that the page covers, for example 100/128 = 0.78125. A missing
// page gives 1.0, as if it filled its texture.
double Texture_GetWidthUV(int32_t id) {
  TexturePage *p = Texture_GetPage(id);
  return p != nullptr ? static_cast<double>(p->width * p->texelWidth) : 1.0;
}
double Texture_GetHeightUV(int32_t id) {
  TexturePage *p = Texture_GetPage(id);
  return p != nullptr ? static_cast<double>(p->height * p->texelHeight) : 1.0;
}
void Texture_SetPriority(int32_t, int) {}

// Frees the page records and the array but not the textures they point to. Those must go first
// through Texture_Free, as Texture_Shutdown does, because their pointers are lost here.
void Texture_ClearTable() {
  for (int32_t i = 0; i < s_PageCount; i++) MemoryManager_Free(s_Pages[i]);
  MemoryManager_Free(s_Pages);
  s_Pages = nullptr;
  s_PageCount = 0;
}

// The map is built on first use, so it exists whichever surface function is called first.
static Hash<Surface> &SurfaceMap() {
  static Hash<Surface> map(128);
  return map;
}

void Texture_Shutdown() {
  // Surface textures are pages of this table too, so this loop also releases them and only the
  // surface records are left for the last line to clear.
  for (int32_t i = 0; i < s_PageCount; i++) Texture_Free(i);
  Texture_ClearTable();
  SurfaceMap().Clear(HASH_FREE);
}

// ---------------------------------------------------------------- quads

static Colour WithAlphaTruncated(Colour c, float alpha) {
  // The fraction is cut off, so alpha 0.5 gives 127, where WithAlphaRounded gives 128. Results
  // outside 0 to 255 are limited, and the byte replaces whatever alpha the colour already had.
  const int a = static_cast<int>(255.0f * alpha);
  return ((a > 255 ? 255u : (a < 0 ? 0u : static_cast<uint32_t>(a))) << 24) | (c & 0xFFFFFFu);
}

// Limits as a float first, then rounds to nearest: 0.5 gives 127.5 and so 128. Calls using this
// and calls using the truncating version can differ by one alpha step for the same input.
static Colour WithAlphaRounded(Colour c, float alpha) {
  float a = 255.0f * alpha;
  a = a < 0.0f ? 0.0f : (a > 255.0f ? 255.0f : a);
  return (static_cast<uint32_t>(std::lround(a)) << 24) | (c & 0xFFFFFFu);
}

// Corner ids: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
static Colour WithCorner(Colour c, int corner) {
  // Bit 0 takes the low bit of the corner number and bit 16 the high one, after both are cleared.
  // Corner 2 on 0xFFFFFFFF gives 0xFFFFFFFE: bit 0 stays clear and bit 16 is set again.
  c &= ~0x10001u;
  if (corner & 1) c |= 1u;
  if (corner & 2) c |= 0x10000u;
  return c;
}

// Writes the quad TL, TR, BR, BR, BL, TL.
static bool EmitQuad(GLTexture *t, const float px[4], const float py[4], float u0, float v0, float u1, float v1,
                     const Colour c[4], bool ids) {
  auto *v = static_cast<VertexTexColourPos *>(Graphics::ReserveVertices(pr_trianglelist, t, 24, 6));
  if (v == nullptr) return false;
  // U and V are spread over the corners in the same order as px, py and c, so one index picks
  // everything that belongs to a corner.
  const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
  // Two triangles that share the diagonal from top-left to bottom-right.
  static const int order[6] = {0, 1, 2, 2, 3, 0};
  for (int i = 0; i < 6; i++) {
    const int k = order[i];
    v[i] = {us[k], vs[k], ids ? WithCorner(c[k], k) : c[k], px[k], py[k], g_DrawDepth};
  }
  return true;
}

static void PlaceCorners(float x, float y, const float ox[4], const float oy[4], float angle, float threshold,
                         float px[4], float py[4]) {
  // Angles below the threshold skip the rotation, so unrotated quads get plain sums with no sine
  // or cosine error in their positions.
  if (std::fabs(angle) < threshold) {
    for (int i = 0; i < 4; i++) px[i] = x + ox[i], py[i] = y + oy[i];
    return;
  }
  // The angle is in radians and, since y grows downwards, a positive one turns anticlockwise on
  // screen. At a quarter turn the offset (10, 0) lands at (x, y - 10), straight above the pivot.
  const float s = std::sin(angle), c = std::cos(angle);
  for (int i = 0; i < 4; i++) {
    px[i] = x + ox[i] * c + oy[i] * s;
    py[i] = y - ox[i] * s + oy[i] * c;
  }
}

// Corners and colours run top-left, top-right, bottom-right, bottom-left. The colours are used as
// given, alpha included, and never carry corner ids.
bool Texture_DrawQuad(GLTexture *t, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      float uMin, float vMin, float uMax, float vMax, Colour c1, Colour c2, Colour c3, Colour c4) {
  const float px[4] = {x1, x2, x3, x4}, py[4] = {y1, y2, y3, y4};
  const Colour c[4] = {c1, c2, c3, c4};
  return EmitQuad(t, px, py, uMin, vMin, uMax, vMax, c, false);
}

bool Texture_DrawCorners(int32_t id, const float px[4], const float py[4], float u0, float v0, float u1, float v1,
                         Colour colour) {
  const Colour c[4] = {colour, colour, colour, colour};
  // An id that is not in use does not stop the call here: the quad is reserved with a null
  // texture, while Texture_Draw would return false.
  return EmitQuad(Texture_GetGLTexture(id), px, py, u0, v0, u1, v1, c, g_CornerIds);
}

// A null entry and an entry whose texture is not in the table both give null, so the entry
// functions need a single test.
static TexturePage *EntryPage(TexturePageEntry *e) { return e != nullptr ? Texture_GetPage(e->texture) : nullptr; }

bool Texture_Draw(int32_t id, float x, float y) {
  TexturePage *p = Texture_GetPage(id);
  if (p == nullptr) return false;
  const Colour col = WithAlphaTruncated(0xFFFFFF, Draw_GetAlpha());
  const float w = p->width, h = p->height;
  const float px[4] = {x, x + w, x + w, x}, py[4] = {y, y, y + h, y + h};
  const Colour c[4] = {col, col, col, col};
  return EmitQuad(p->texture, px, py, 0, 0, w * p->texelWidth, h * p->texelHeight, c, g_CornerIds);
}

bool TextureEntry_Draw(TexturePageEntry *e, float x, float y) {
  TexturePage *p = EntryPage(e);
  if (p == nullptr) return false;
  const Colour col = WithAlphaTruncated(0xFFFFFF, Draw_GetAlpha());
  // A zero crop size is raised to 1 in the entry itself, so later draws of that entry see the
  // changed value too.
  if (e->cropWidth == 0) e->cropWidth = 1;
  if (e->cropHeight == 0) e->cropHeight = 1;
  // The offsets put the trimmed image back where it lay in its untrimmed frame: drawn at x = 100
  // with an offset of 4 and a crop width of 20, it covers 104 to 124.
  const float l = x + e->xOffset, t = y + e->yOffset, r = l + e->cropWidth, b = t + e->cropHeight;
  const float px[4] = {l, r, r, l}, py[4] = {t, t, b, b};
  const Colour c[4] = {col, col, col, col};
  return EmitQuad(p->texture, px, py, e->x * p->texelWidth, e->y * p->texelHeight, (e->x + e->width) * p->texelWidth,
                  (e->y + e->height) * p->texelHeight, c, g_CornerIds);
}

// The caller places all four corners, so the entry's offsets and crop size play no part and its
// stored region is stretched over the whole quad.
bool TextureEntry_DrawPos(TexturePageEntry *e, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                          float y4, Colour colour, float alpha) {
  TexturePage *p = EntryPage(e);
  if (p == nullptr) return false;
  const Colour col = WithAlphaTruncated(colour, alpha);
  const float px[4] = {x1, x2, x3, x4}, py[4] = {y1, y2, y3, y4};
  const Colour c[4] = {col, col, col, col};
  return EmitQuad(p->texture, px, py, e->x * p->texelWidth, e->y * p->texelHeight, (e->x + e->width) * p->texelWidth,
                  (e->y + e->height) * p->texelHeight, c, g_CornerIds);
}

bool TextureEntry_DrawExt(TexturePageEntry *e, float xorig, float yorig, float x, float y, float xscale, float yscale,
                          float angle, Colour colour, float alpha) {
  TexturePage *p = EntryPage(e);
  if (p == nullptr) return false;
  const Colour col = WithAlphaTruncated(colour, alpha);
  if (e->cropWidth == 0) e->cropWidth = 1;
  if (e->cropHeight == 0) e->cropHeight = 1;
  // Edges are measured from the origin, which is the point placed at (x, y) and turned about. With
  // xorig 16, an offset of 4 and a scale of 2, the left edge is -(16 - 4) * 2 = -24.
  const float l = -(xorig - e->xOffset) * xscale, t = -(yorig - e->yOffset) * yscale;
  const float r = l + xscale * e->cropWidth, b = t + yscale * e->cropHeight;
  const float ox[4] = {l, r, r, l}, oy[4] = {t, t, b, b};
  float px[4], py[4];
  PlaceCorners(x, y, ox, oy, angle, 0.001f, px, py);
  const Colour c[4] = {col, col, col, col};
  return EmitQuad(p->texture, px, py, e->x * p->texelWidth, e->y * p->texelHeight, (e->x + e->width) * p->texelWidth,
                  (e->y + e->height) * p->texelHeight, c, g_CornerIds);
}

bool Texture_DrawExt(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale, float angle,
                     Colour colour, float alpha) {
  TexturePage *p = Texture_GetPage(id);
  if (p == nullptr) return false;
  // A page without a size is treated as 8 by 8. The texel size of 0.125 is 1/8, so the UVs still
  // run from 0 to 1. The values are stored in the page and stay for later calls.
  if (p->width == 0 || p->height == 0) {
    p->width = p->height = 8;
    p->texelWidth = p->texelHeight = 0.125f;
  }
  const Colour col = WithAlphaTruncated(colour, alpha);
  const float l = -xorig * xscale, t = -yorig * yscale, r = l + xscale * p->width, b = t + yscale * p->height;
  const float ox[4] = {l, r, r, l}, oy[4] = {t, t, b, b};
  float px[4], py[4];
  PlaceCorners(x, y, ox, oy, angle, 0.001f, px, py);
  const Colour c[4] = {col, col, col, col};
  return EmitQuad(p->texture, px, py, 0, 0, p->width * p->texelWidth, p->height * p->texelHeight, c, false);
}

// Left, top, width and height are in page pixels and are not limited to the page. The part's
// top-left corner goes to (x, y) and is also the point it turns about.
static bool DrawPartOf(TexturePage *p, float left, float top, float width, float height, float x, float y,
                       float xscale, float yscale, float angle, float threshold, const Colour c[4]) {
  const float W = xscale * width, H = yscale * height;
  const float ox[4] = {0, W, W, 0}, oy[4] = {0, 0, H, H};
  float px[4], py[4];
  PlaceCorners(x, y, ox, oy, angle, threshold, px, py);
  return EmitQuad(p->texture, px, py, left * p->texelWidth, top * p->texelHeight, (left + width) * p->texelWidth,
                  (top + height) * p->texelHeight, c, false);
}

bool Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, float angle, Colour colour, float alpha) {
  TexturePage *p = Texture_GetPage(id);
  if (p == nullptr) return false;
  const Colour col = WithAlphaTruncated(colour, alpha);
  const Colour c[4] = {col, col, col, col};
  return DrawPartOf(p, left, top, width, height, x, y, xscale, yscale, angle, 0.001f, c);
}

bool Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, Colour c1, Colour c2, Colour c3, Colour c4, float alpha) {
  TexturePage *p = Texture_GetPage(id);
  if (p == nullptr) return false;
  // Each corner keeps its own colour but all share one alpha, rounded here where Texture_DrawPart
  // truncates. The rotation threshold passed below is also ten times larger.
  const Colour c[4] = {WithAlphaRounded(c1, alpha), WithAlphaRounded(c2, alpha), WithAlphaRounded(c3, alpha),
                       WithAlphaRounded(c4, alpha)};
  return DrawPartOf(p, left, top, width, height, x, y, xscale, yscale, angle, 0.01f, c);
}

// A part given in the untrimmed frame: edges in the trimmed-away margin move
// to the trimmed region (the quad moving by the strip removed), the size is
// limited to the trimmed region, and the part turns about its top-left corner.
static bool DrawEntryPart(TexturePageEntry *e, float left, float top, float width, float height, float x, float y,
                          float xscale, float yscale, float angle, float threshold, const Colour col[4]) {
  TexturePage *p = EntryPage(e);
  if (p == nullptr) return false;
  const float s = std::sin(angle), c = std::cos(angle);
  // The part starts in the trimmed margin. With an offset of 10, left 4, scale 2 and no angle, d
  // is 6: the quad moves 12 pixels right, the width shrinks by 6 and reading starts at the trimmed
  // edge. The shift follows the rotated x axis and is cut to whole pixels.
  if (left < e->xOffset) {
    const float d = e->xOffset - left;
    x += std::trunc(d * xscale * c);
    y -= std::trunc(d * xscale * s);
    width -= d;
    left = 0;
  } else {
    left -= e->xOffset;
  }
  // The same for the top margin, with the shift along the rotated y axis. Its sine and cosine
  // terms match those PlaceCorners applies to oy.
  if (top < e->yOffset) {
    const float d = e->yOffset - top;
    x += std::trunc(d * yscale * s);
    y += std::trunc(d * yscale * c);
    height -= d;
    top = 0;
  } else {
    top -= e->yOffset;
  }
  // A crop size of zero counts as 1 for the divisions below, without changing the entry as
  // TextureEntry_Draw does.
  const float cw = e->cropWidth > 0 ? e->cropWidth : 1, ch = e->cropHeight > 0 ? e->cropHeight : 1;
  width = width < cw ? width : cw;
  height = height < ch ? height : ch;
  // A part lying wholly in the trimmed margin has nothing to show, which counts as success and not
  // as a failed draw.
  if (width <= 0 || height <= 0) return true;
  // Texels per crop pixel, since the stored region may have another size than the crop. A region
  // 50 wide for a crop of 100 gives 0.5, so a part starting at 20 reads from texel 10 of the
  // region.
  const float rx = e->width / cw, ry = e->height / ch;
  const float W = xscale * width, H = yscale * height;
  const float ox[4] = {0, W, W, 0}, oy[4] = {0, 0, H, H};
  float px[4], py[4];
  PlaceCorners(x, y, ox, oy, angle, threshold, px, py);
  const float u0 = (e->x + left * rx) * p->texelWidth, u1 = (e->x + (left + width) * rx) * p->texelWidth;
  const float v0 = (e->y + top * ry) * p->texelHeight, v1 = (e->y + (top + height) * ry) * p->texelHeight;
  auto *v = static_cast<VertexTexColourPos *>(Graphics::ReserveVertices(pr_trianglelist, p->texture, 24, 6));
  if (v == nullptr) return false;
  // TL, TR, BL, TR, BR, BL
  const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
  // This diagonal runs from top-right to bottom-left, the other way from EmitQuad. With four
  // different corner colours the choice of diagonal changes how they blend inside the quad.
  static const int order[6] = {0, 1, 3, 1, 2, 3};
  for (int i = 0; i < 6; i++) {
    const int k = order[i];
    v[i] = {us[k], vs[k], g_CornerIds ? WithCorner(col[k], k) : col[k], px[k], py[k], g_DrawDepth};
  }
  return true;
}

bool TextureEntry_DrawPart(TexturePageEntry *e, float left, float top, float width, float height, float x, float y,
                           float xscale, float yscale, float angle, Colour colour, float alpha) {
  const Colour col = WithAlphaTruncated(colour, alpha);
  const Colour c[4] = {col, col, col, col};
  return DrawEntryPart(e, left, top, width, height, x, y, xscale, yscale, angle, 0.001f, c);
}

bool TextureEntry_DrawGeneral(TexturePageEntry *e, float left, float top, float width, float height, float x, float y,
                              float xscale, float yscale, float angle, Colour c1, Colour c2, Colour c3, Colour c4,
                              float alpha) {
  const Colour c[4] = {WithAlphaRounded(c1, alpha), WithAlphaRounded(c2, alpha), WithAlphaRounded(c3, alpha),
                       WithAlphaRounded(c4, alpha)};
  return DrawEntryPart(e, left, top, width, height, x, y, xscale, yscale, angle, 0.01f, c);
}

bool Texture_DrawTiled(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                       bool htiled, bool vtiled, float vx, float vy, float vw, float vh, Colour colour, float alpha) {
  TexturePage *p = Texture_GetPage(id);
  if (p == nullptr) return false;
  // Tiles advance by whole pixels while each quad keeps its exact size: 33 pixels at scale 0.5
  // step by 16 and are drawn 16.5 wide. A step below one is refused next, as the modulo would
  // divide by zero and the loops would not advance.
  const int tileW = static_cast<int>(xscale * p->width), tileH = static_cast<int>(yscale * p->height);
  if (tileW <= 0 || tileH <= 0) return false;
  const Colour col = WithAlphaRounded(colour, alpha);
  const float uMax = p->width * p->texelWidth, vMax = p->height * p->texelHeight;
  int sx = static_cast<int>(std::lround(x));
  if (htiled) {
    // Brings the start to at most 0, then moves it up to the last column that still reaches the
    // view. With x = 70, a tile of 32 and vx = 100: 70 % 32 is 6, less 32 is -26, and stepping by
    // 32 stops at 70, whose tile covers 100.
    sx %= tileW;
    if (sx > 0) sx -= tileW;
    while (vx > sx + tileW) sx += tileW;
  }
  while (vx + vw > sx) {
    // Every column starts again from y, because the inner loop has moved sy past the bottom of the
    // view.
    int sy = static_cast<int>(std::lround(y));
    if (vtiled) {
      sy %= tileH;
      if (sy > 0) sy -= tileH;
      while (vy > sy + tileH) sy += tileH;
    }
    while (vy + vh > sy) {
      const float l = sx - xscale * xorig, t = sy - yscale * yorig;
      const float r = l + xscale * p->width, b = t + yscale * p->height;
      auto *v = static_cast<VertexTexColourPos *>(Graphics::ReserveVertices(pr_trianglefan, p->texture, 24, 4));
      if (v == nullptr) return false;
      v[0] = {0, 0, col, l, t, g_DrawDepth};
      v[1] = {uMax, 0, col, r, t, g_DrawDepth};
      v[2] = {uMax, vMax, col, r, b, g_DrawDepth};
      v[3] = {0, vMax, col, l, b, g_DrawDepth};
      sy += tileH;
      if (!vtiled) break;
    }
    sx += tileW;
    // Without horizontal tiling one column is enough. The loop condition still drops it when it
    // starts at or beyond the right edge of the view.
    if (!htiled) break;
  }
  return true;
}

bool TextureEntry_DrawTiled(TexturePageEntry *e, float xorig, float yorig, float x, float y, float xscale,
                            float yscale, bool htiled, bool vtiled, float, float, float, float, Colour colour,
                            float alpha) {
  // The lower limit also rejects negative scales, so mirrored tiling draws nothing and returns
  // false.
  if (e == nullptr || xscale < 0.0001f || yscale < 0.0001f) return false;
  TexturePage *p = EntryPage(e);
  if (p == nullptr) return false;
  if (!htiled && !vtiled) return TextureEntry_DrawExt(e, xorig, yorig, x, y, xscale, yscale, 0, colour, alpha);
  // The step is the untrimmed size, so trimmed margins come back as gaps between the images and
  // the pattern keeps its original spacing.
  const float tileW = e->untrimmedWidth * xscale, tileH = e->untrimmedHeight * yscale;
  if (tileW <= 0.0f || tileH <= 0.0f) return false;
  // Tiling fills the current view and not the rectangle in the unnamed arguments, so the bounds
  // must be brought up to date before they are read.
  D3D_UpdateViewBounds();
  const float x0 = static_cast<float>(g_View.bounds[0]), y0 = static_cast<float>(g_View.bounds[1]);
  const float x1 = static_cast<float>(g_View.bounds[2]), y1 = static_cast<float>(g_View.bounds[3]);
  float spanW = tileW, spanH = tileH;
  if (htiled) {
    // Enough tiles to cover the view plus two spare, because the start below can lie almost two
    // tiles before the edge when x is left of it. For a view of 0 to 320 and a tile of 64 this
    // gives 7 columns; with x = 100 they start at 36 - 64 = -28 and reach 420.
    spanW = ((x1 - x0 + tileW - 1) / tileW + 2) * tileW;
    x = x0 + static_cast<float>(std::fmod(static_cast<double>(x - x0), static_cast<double>(tileW))) - tileW;
  }
  if (vtiled) {
    spanH = ((y1 - y0 + tileH - 1) / tileH + 2) * tileH;
    y = y0 + static_cast<float>(std::fmod(static_cast<double>(y - y0), static_cast<double>(tileH))) - tileH;
  }
  const int cols = static_cast<int>(spanW / tileW), rows = static_cast<int>(spanH / tileH);
  if (cols <= 0 || rows <= 0) return true;
  const Colour col = WithAlphaTruncated(colour, alpha);
  const float u0 = e->x * p->texelWidth, u1 = (e->x + e->width) * p->texelWidth;
  const float v0 = e->y * p->texelHeight, v1 = (e->y + e->height) * p->texelHeight;
  const float w = xscale * e->cropWidth, h = yscale * e->cropHeight;
  const int capacity = Graphics::GetBatchCapacityFor(24);
  // Rows are reserved in chunks that fit the batch; a row wider than the batch
  // is split into runs of columns, so no chunk is ever empty.
  const int colsPerRun = cols * 6 <= capacity ? cols : capacity / 6;
  for (int i = 0; i < rows; i++) {
    // With 50 columns and room for 120 vertices a run holds 20 columns, and the row goes out as
    // 20, 20 and 10.
    for (int j0 = 0; j0 < cols; j0 += colsPerRun) {
      const int run = cols - j0 < colsPerRun ? cols - j0 : colsPerRun;
      auto *v = static_cast<VertexTexColourPos *>(
          Graphics::ReserveVertices(pr_trianglelist, p->texture, 24, run * 6));
      if (v == nullptr) return false;
      for (int j = j0; j < j0 + run; j++, v += 6) {
        // Positions are computed from the indices and not summed up tile by tile, so rounding
        // errors do not grow across the view.
        const float l = x + e->xOffset * xscale + j * tileW, t = y + e->yOffset * yscale + i * tileH;
        const float r = l + w, b = t + h;
        // BL, TL, TR, TR, BR, BL; ids bottom-left 0, top-left 1, top-right 2, bottom-right 3
        const float px[4] = {l, l, r, r}, py[4] = {b, t, t, b}, us[4] = {u0, u0, u1, u1}, vs[4] = {v1, v0, v0, v1};
        static const int order[6] = {0, 1, 2, 2, 3, 0};
        for (int k = 0; k < 6; k++) {
          const int c = order[k];
          v[k] = {us[c], vs[c], g_CornerIds ? WithCorner(col, c) : col, px[c], py[c], g_DrawDepth};
        }
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------- surfaces

int32_t ApplicationSurfaceId = NO_APPLICATION_SURFACE;
// Copies of the application surface's size, which Surface_GetWidth and Surface_GetHeight return
// without looking at the record. Surface_Create and Surface_Discard must keep them up to date.
int32_t ApplicationSurfaceWidth = -1, ApplicationSurfaceHeight = -1;
// The surface id bound to each target slot, or -1 for none.
int32_t TargetSlots[4] = {-1, -1, -1, -1};
static int32_t s_NextSurfaceId = 0;
// Saved view states of 14 words each. Surface_SetTarget refuses from 497 words on, so the last
// record starts at word 490 and ends at 504, which allows 36 nested targets.
static int32_t s_SurfaceStack[512];
static int s_SurfaceStackUsed = 0;

Surface *Surface_Get(int32_t id) { return SurfaceMap().Find(id); }
bool Surface_Exists(int32_t id) { return Surface_Get(id) != nullptr; }
int Surface_StackWords() { return s_SurfaceStackUsed; }
void Surface_InitModule() { Window_ClearPorts(); }

// A negative id makes a new surface; any other id must already exist and gets a new texture under
// the same id. The old page is not freed here, so it must be released first, as Surface_Resize
// does through Surface_Discard.
int32_t Surface_Create(int width, int height, int32_t id) {
  Surface *s;
  if (id < 0) {
    // The counter only moves forward past each id given out, so a freed id is not handed to a new
    // surface while a script may still hold it.
    id = s_NextSurfaceId;
    while (Surface_Exists(id)) id++;
    s_NextSurfaceId = id + 1;
    s = MemAllocArray<Surface>(1, kModule, __LINE__);
    s->id = id;
    SurfaceMap().Insert(id, s);
  } else {
    s = Surface_Get(id);
    if (s == nullptr) return -1;
  }
  // If the texture cannot be made the page is -1. The surface still exists and reports its size,
  // and drawing it returns false because no page is found.
  s->page = Texture_CreateRenderTarget(width, height, true);
  s->width = width;
  s->height = height;
  if (id == ApplicationSurfaceId) {
    ApplicationSurfaceWidth = width;
    ApplicationSurfaceHeight = height;
  }
  return id;
}

static Surface *Surface_ReleaseTexture(int32_t id) {
  Surface *s = Surface_Get(id);
  if (s == nullptr) return nullptr;
  // A surface that is being drawn to must stop being the target before its texture goes. The loop
  // ends after one reset because that rewrites the slots it is walking through.
  for (int32_t slot : TargetSlots) {
    if (slot == id) {
      Surface_ResetTarget();
      break;
    }
  }
  // The record still holds the old page number after this. Callers must overwrite it or delete the
  // record, since a new texture may take over that slot.
  Texture_Free(s->page);
  return s;
}

// Drops the pixels but keeps the record, so the id stays valid and Surface_Create can fill it
// again. The size becomes 0, except that the application surface reports 1.
bool Surface_Discard(int32_t id) {
  Graphics::Flush();
  Surface *s = Surface_ReleaseTexture(id);
  if (s == nullptr) return false;
  s->page = -1;
  s->width = s->height = 0;
  if (id == ApplicationSurfaceId) ApplicationSurfaceWidth = ApplicationSurfaceHeight = 1;
  return true;
}

void Surface_Free(int32_t id, bool force) {
  // The application surface survives an ordinary free; only a forced one removes it.
  if (id == ApplicationSurfaceId && !force) return;
  Graphics::Flush();
  if (Surface_ReleaseTexture(id) != nullptr) SurfaceMap().Delete(id, HASH_FREE);
}

// The id stays the same, so references to it keep working, but the old contents are lost and not
// scaled.
bool Surface_Resize(int32_t id, int width, int height) {
  if (!Surface_Discard(id)) return false;
  return Surface_Create(width, height, id) == id;
}

void Surface_FreeAll() {
  HashIterator<Surface> it = Hash_IteratorBegin(&SurfaceMap());
  // Only textures are released during the walk; the map is not changed until the iterator is done
  // with it.
  for (Surface *s = Hash_IteratorValue(&it); s != nullptr; s = Hash_IteratorNext(&it)) Surface_ReleaseTexture(s->id);
  SurfaceMap().Clear(HASH_FREE);
  ApplicationSurfaceId = NO_APPLICATION_SURFACE;
}

void Surface_ForEach(void (*visit)(const Surface *surface, void *context), void *context) {
  HashIterator<Surface> it = Hash_IteratorBegin(&SurfaceMap());
  for (Surface *s = Hash_IteratorValue(&it); s != nullptr; s = Hash_IteratorNext(&it)) visit(s, context);
}

int Surface_GetWidth(int32_t id) {
  if (id == ApplicationSurfaceId) return ApplicationSurfaceWidth;
  Surface *s = Surface_Get(id);
  return s != nullptr ? s->width : -1;
}
int Surface_GetHeight(int32_t id) {
  if (id == ApplicationSurfaceId) return ApplicationSurfaceHeight;
  Surface *s = Surface_Get(id);
  return s != nullptr ? s->height : -1;
}
int32_t Surface_GetTexture(int32_t id) {
  Surface *s = Surface_Get(id);
  return s != nullptr ? s->page : -1;
}

static const char kStackFull[] =
    "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().";

bool Surface_SetTarget(int slot, int32_t id) {
  if (slot < 0 || slot > 3 || !Graphics::IsReady()) return false;
  // Vertices queued so far belong to the old target and must be drawn before it changes.
  Graphics::Flush();
  Surface *s = Surface_Get(id);
  if (s == nullptr) return false;
  // Setting a surface that is already bound to this slot saves nothing, so two such calls in a row
  // need only one reset.
  if (TargetSlots[slot] == id) return true;
  GLTexture *t = Texture_GetGLTexture(s->page);
  if (t == nullptr) return false;
  if (s_SurfaceStackUsed >= 497) {
    ShowErrorMessage(kStackFull, false);
    return false;
  }
  // Slots 1 to 3 only attach and save no state of their own. They go back to their earlier ids
  // when the record saved for slot 0 is restored.
  if (slot != 0) {
    TargetSlots[slot] = id;
    return Graphics::AttachRenderTarget(slot, t);
  }
  // One record holds the viewport in words 0 to 3, the view area in 4 to 7, the angle in 8, the
  // cull override in 9 and the four slot ids in 10 to 13. Surface_ResetTarget reads the same
  // layout, so both must change together.
  int32_t *w = s_SurfaceStack + s_SurfaceStackUsed;
  w[0] = g_View.viewport[0];
  w[1] = g_View.viewport[1];
  w[2] = g_View.viewport[2];
  w[3] = g_View.viewport[3];
  // The view area is kept as whole numbers, so a saved 10.5 comes back as 10. The angle below is
  // copied bit for bit and loses nothing.
  for (int i = 0; i < 4; i++) w[4 + i] = static_cast<int32_t>(g_View.area[i]);
  std::memcpy(&w[8], &g_View.angle, 4);
  w[9] = Surface_GetCullOverride() ? 1 : 0;
  for (int i = 0; i < 4; i++) w[10 + i] = TargetSlots[i];
  if (!Graphics::PushRenderTarget()) {
    ShowErrorMessage(kStackFull, false);
    return false;
  }
  // The saved words stay only once the target really changed.
  s_SurfaceStackUsed += 14;
  if (!Graphics::AttachRenderTarget(0, t)) {
    s_SurfaceStackUsed -= 14;
    Graphics::PopFramebuffer();
    return false;
  }
  // The view is set to match the surface, one unit per pixel with the origin at its top-left and
  // no rotation.
  D3D_SetViewport(0, 0, s->width, s->height);
  D3D_SetViewArea(0, 0, static_cast<float>(s->width), static_cast<float>(s->height), 0);
  TargetSlots[0] = id;
  D3D_MarkViewDirty();
  return true;
}

bool Surface_ResetTarget() {
  if (!Graphics::IsReady()) return false;
  Graphics::Flush();
  if (!RestoreRenderTarget()) return false;
  // No saved state is left, so this reset has no matching set. Slot 0 is marked empty and the view
  // is left alone.
  if (s_SurfaceStackUsed < 14) {
    s_SurfaceStackUsed = 0;
    TargetSlots[0] = -1;
    return false;
  }
  s_SurfaceStackUsed -= 14;
  const int32_t *w = s_SurfaceStack + s_SurfaceStackUsed;
  for (int i = 0; i < 4; i++) TargetSlots[i] = w[10 + i];
  Surface_SetCullOverride(w[9] != 0);
  float angle;
  std::memcpy(&angle, &w[8], 4);
  // When the hook is installed and returns true, the saved viewport and area are not applied. The
  // slots and the cull override are restored either way.
  if (g_RoomDrawQueryHooks.guiProjection == nullptr || !g_RoomDrawQueryHooks.guiProjection()) {
    D3D_SetViewport(w[0], w[1], w[2], w[3]);
    D3D_SetViewArea(static_cast<float>(w[4]), static_cast<float>(w[5]), static_cast<float>(w[6]),
                    static_cast<float>(w[7]), angle);
  }
  D3D_MarkViewDirty();
  return true;
}

bool Surface_Draw(int32_t id, float x, float y) {
  Surface *s = Surface_Get(id);
  return s != nullptr && Texture_Draw(s->page, x, y);
}

bool Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float degrees, Colour colour,
                     float alpha) {
  Surface *s = Surface_Get(id);
  // Scripts give degrees and the texture functions take radians, so 90 becomes about 1.5708. The
  // origin is (0, 0), so the surface turns about its top-left corner.
  return s != nullptr && Texture_DrawExt(s->page, 0, 0, x, y, xscale, yscale, degrees * 0.017453292f, colour, alpha);
}

bool Surface_DrawStretched(int32_t id, float x, float y, float w, float h, Colour colour, float alpha) {
  Surface *s = Surface_Get(id);
  // Keeps the divisions below from dividing by zero, as after Surface_Discard has set the size to
  // 0. A width of 200 for a surface 100 wide gives a scale of 2.
  if (s == nullptr || w <= 0 || h <= 0 || s->width < 1 || s->height < 1) return false;
  return Texture_DrawExt(s->page, 0, 0, x, y, w / s->width, h / s->height, 0, colour, alpha);
}

bool Surface_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                      float yscale, Colour colour, float alpha) {
  Surface *s = Surface_Get(id);
  // A missing surface raises a runtime error here, while the other surface draws just return
  // false.
  if (s == nullptr) {
    ShowRuntimeError("Trying to use non-existing surface.", false);
    return false;
  }
  return Texture_DrawPart(s->page, left, top, w, h, x, y, xscale, yscale, 0, colour, alpha);
}

bool Surface_DrawGeneral(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                         float yscale, float degrees, Colour c1, Colour c2, Colour c3, Colour c4, float alpha) {
  Surface *s = Surface_Get(id);
  return s != nullptr && Texture_DrawGeneral(s->page, left, top, w, h, x, y, xscale, yscale, degrees * 0.017453292f,
                                             c1, c2, c3, c4, alpha);
}

bool Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float vx,
                       float vy, float vw, float vh, Colour colour, float alpha) {
  Surface *s = Surface_Get(id);
  return s != nullptr &&
         Texture_DrawTiled(s->page, 0, 0, x, y, xscale, yscale, htiled, vtiled, vx, vy, vw, vh, colour, alpha);
}

uint32_t *Surface_ReadPixels(int32_t id, int x, int y, int w, int h) {
  if (!Graphics::IsReady()) return nullptr;
  // Queued drawing must reach the surface before its pixels are read, or the result would lack the
  // latest draws.
  Graphics::Flush();
  Surface *s = Surface_Get(id);
  GLTexture *t = s != nullptr ? Texture_GetGLTexture(s->page) : nullptr;
  // The rectangle must lie wholly inside the texture. One that sticks out is refused with null and
  // not cut down to fit.
  if (t == nullptr || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > GLTexture::GetWidth(t) ||
      y + h > GLTexture::GetHeight(t))
    return nullptr;
  return GLTexture::ReadPixels(t, x, y, w, h);
}

// The texture is returned bare, with no page in the table. It gets an id only if the caller passes
// it to Texture_Wrap.
GLTexture *CreateEmbeddedTexture(int index) {
  const uint8_t *data = GetEmbeddedImageData(index);
  if (data == nullptr) return nullptr;
  TextureInfo info{};
  return Graphics::CreateTextureFromFileData(data, static_cast<int32_t>(GetEmbeddedImageSize(index)), &info, 6,
                                             false);
}
