/*
 * Keeps an image as one owned block of 32-bit pixels, alpha in the top byte, then red, green and
 * blue, with no padding between rows. The Create functions take pixels from streams, other
 * bitmaps, platform bitmaps or plain colours and return a new object even when they refuse the
 * input, so callers must look at valid. Nearly all storage comes from Allocate, which enforces the
 * size limits; Stretch alone swaps in a block of its own. The pixel operations work in place, and
 * the result leaves through a stream, a platform bitmap or a PNG file.
 */
#include "Files/Graphics/Graphics_Bitmap32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Platform/Console.h"
#include "Files/Graphics/Graphics_DrawState.h"
#include "Files/Graphics/Graphics_Support.h"
#include "Files/Support/Support.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"

namespace {

const char kModule[] = "Graphics_Bitmap32";
// The first integer of a stream selects its layout. Both are read, but only the compressed one is
// written.
constexpr int kVersionCompressed = 540;
constexpr int kVersionRaw = 800;

bool SizeAllowed(int w, int h) { return w > 0 && h > 0 && w <= BITMAP32_MAX_SIDE && h <= BITMAP32_MAX_SIDE; }

// A script colour (red in the low byte) as a pixel's colour bits.
uint32_t ColourBits(uint32_t colour) { return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF); }

} // namespace

CBitmap32::~CBitmap32() { Free(); }

// Leaves an empty object that can be filled again. Clearing the pointer keeps the destructor from
// freeing the block a second time.
void CBitmap32::Free() {
  if (pixels) MemoryManager_Free(pixels);
  pixels = nullptr;
  valid = false;
  width = height = byteSize = 0;
}

// The old image goes first, so a refused size leaves the bitmap empty instead of unchanged. New
// pixels are zero, which is transparent black. A size of 64 by 32 takes 8192 bytes.
bool CBitmap32::Allocate(int w, int h) {
  Free();
  if (!SizeAllowed(w, h)) return false;
  width = w;
  height = h;
  byteSize = w * h * 4;
  pixels = static_cast<uint32_t *>(
      MemoryManager_Alloc(static_cast<size_t>(byteSize), kModule, __LINE__, MEMORY_ZERO_FILL));
  valid = true;
  return true;
}

// ---------------------------------------------------------------- streams

CBitmap32 *CBitmap32::CreateFromStream(CMemoryStream *stream) {
  auto *b = new CBitmap32();
  if (stream == nullptr) return b;
  const int32_t version = stream->ReadInt32();
  if (version == kVersionCompressed) {
    // A zero flag is what WriteToStream stores for an empty bitmap, and no size follows it.
    if (stream->ReadInt32() == 0) return b;
    const int32_t w = stream->ReadInt32(), h = stream->ReadInt32();
    if (!SizeAllowed(w, h)) return b;
    // The size is compared in 64 bits so that the product cannot overflow. An image of 100 by 50
    // needs 20000 bytes; with fewer the result stays empty.
    CMemoryStream *inflated = ZDecompressStream(stream);
    // The block must hold every pixel the header promises.
    if (inflated != nullptr && static_cast<int64_t>(inflated->GetSize()) >= static_cast<int64_t>(w) * h * 4 &&
        b->Allocate(w, h))
      inflated->ReadBytes(b->pixels, b->byteSize);
    if (inflated) DeleteStream(inflated);
  } else if (version == kVersionRaw) {
    // Unlike the compressed layout, a size out of range does not give an empty result here but a 1
    // by 1 bitmap, which takes at most the first four bytes of the block.
    const int32_t w = stream->ReadInt32(), h = stream->ReadInt32();
    CMemoryStream *raw = stream->ReadSubStream();
    // Always valid: a block too small for its size gives cleared pixels.
    if (b->Allocate(SizeAllowed(w, h) ? w : 1, SizeAllowed(w, h) ? h : 1))
      raw->ReadBytes(b->pixels, std::min(b->byteSize, raw->GetSize()));
    DeleteStream(raw);
  }
  return b;
}

void CBitmap32::WriteToStream(CMemoryStream *stream) const {
  if (stream == nullptr) return;
  stream->WriteInt32(kVersionCompressed);
  // For an empty bitmap the version and this zero are the whole record, matching the early return
  // in CreateFromStream.
  stream->WriteInt32(valid ? 1 : 0);
  if (!valid) return;
  stream->WriteInt32(width);
  stream->WriteInt32(height);
  CMemoryStream bytes;
  bytes.WriteBytes(pixels, byteSize);
  WriteCompressedStream(stream, &bytes);
}

// ---------------------------------------------------------------- copies and parts

CBitmap32 *CBitmap32::CreateCopy(const CBitmap32 *other) {
  auto *b = new CBitmap32();
  b->Assign(other);
  return b;
}

void CBitmap32::Assign(const CBitmap32 *other) {
  // Without this check, Free would destroy the source before it is copied.
  if (other == this) return;
  // A null or empty source therefore empties this bitmap.
  Free();
  if (other == nullptr || !other->valid) return;
  if (Allocate(other->width, other->height)) std::memcpy(pixels, other->pixels, static_cast<size_t>(byteSize));
}

// The limits are tested by subtraction because x + w could overflow. In a source 100 wide, a part
// 30 wide may start at x = 70 but not at 71. A part that does not fit is refused, not clipped.
CBitmap32 *CBitmap32::CreatePart(const CBitmap32 *other, int x, int y, int w, int h) {
  auto *b = new CBitmap32();
  // Negative corners or sizes would read outside the source: refused.
  if (other == nullptr || !other->valid || x < 0 || y < 0 || w <= 0 || h <= 0 || x > other->width - w ||
      y > other->height - h)
    return b;
  if (!b->Allocate(w, h)) return b;
  // Copied row by row, since a row of the source is other->width pixels long and a row of the part
  // only w.
  for (int r = 0; r < h; ++r)
    std::memcpy(b->pixels + static_cast<size_t>(r) * w, other->pixels + static_cast<size_t>(y + r) * other->width + x,
                static_cast<size_t>(w) * 4);
  return b;
}

CBitmap32 *CBitmap32::CreateFilled(int w, int h, uint32_t colour) {
  auto *b = new CBitmap32();
  // Sides below 1 are raised to 1, while a side above the limit gives an empty bitmap.
  if (!b->Allocate(std::max(w, 1), std::max(h, 1))) return b;
  // Red moves from the low byte to the third: the script colour 0x0000FF becomes the opaque pixel
  // 0xFFFF0000.
  const uint32_t word = 0xFF000000u | ColourBits(colour);
  std::fill(b->pixels, b->pixels + static_cast<size_t>(b->width) * b->height, word);
  return b;
}

// Paints into a temporary 24-bit platform bitmap and converts that, which also makes every pixel
// opaque.
CBitmap32 *CBitmap32::CreateGradient(int w, int h, uint32_t c1, uint32_t c2, int kind) {
  // The loops below run over the raw w and h, so with a side of zero or less nothing is painted,
  // yet the bitmap still gets a valid size.
  const int bw = std::max(w, 1), bh = std::max(h, 1);
  if (!SizeAllowed(bw, bh)) return new CBitmap32();
  TBitmap *platform = TBitmap::Create();
  platform->SetPixelFormat(6);
  platform->SetWidth(bw);
  platform->SetHeight(bh);
  int stride = 0;
  uint8_t *rows = platform->LockRows(0, nullptr, &stride);
  auto paint = [&](int x, int y, double t) {
    const uint32_t c = Colour_Interpolate(c1, c2, t);
    uint8_t *p = rows + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
    // The blended colour has red in its low byte, while the platform row stores blue first.
    p[0] = static_cast<uint8_t>(c >> 16);
    p[1] = static_cast<uint8_t>(c >> 8);
    p[2] = static_cast<uint8_t>(c);
  };
  switch (kind) {
  case 0:
    // The last column stays short of 1: a width of 4 gives 0, 0.25, 0.5 and 0.75.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) paint(x, y, static_cast<double>(x) / w);
    break;
  case 1:
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) paint(x, y, static_cast<double>(y) / h);
    break;
  case 2: {
    const double half = std::min(w, h) / 2.0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The distance to the nearest edge makes nested rectangles. At 8 by 8 it runs from 0 on
        // the border to 3 in the middle, so t ends at 0.75.
        const int d = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
        paint(x, y, d / half);
      }
    break;
  }
  case 3: {
    // The first pass covers the corners, which no ellipse reaches.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) paint(x, y, 0.0);
    const int m = std::min(w, h);
    const double half = m / 2.0;
    // Each ellipse is one pixel smaller on every side and paints over the one before, so k has to
    // rise. For 8 by 8 the radii are 4, 3, 2 and 1 with t at 0, 0.25, 0.5 and 0.75. As k stays
    // below half, no radius reaches zero.
    for (int k = 0; k < half; ++k) {
      const double rx = (w - 2.0 * k) / 2.0, ry = (h - 2.0 * k) / 2.0;
      for (int y = k; y < h - k; ++y)
        for (int x = k; x < w - k; ++x) {
          const double dx = x - w / 2.0, dy = y - h / 2.0;
          if (dx * dx / (rx * rx) + dy * dy / (ry * ry) <= 1.0) paint(x, y, k / half);
        }
    }
    break;
  }
  case 4:
    // Rises from both sides to the middle: a width of 8 gives 0, 0.25, 0.5, 0.75 and the same back
    // again.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) paint(x, y, std::min(x, w - 1 - x) / (w / 2.0));
    break;
  case 5:
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) paint(x, y, std::min(y, h - 1 - y) / (h / 2.0));
    break;
  default: break;
  }
  // The rows are released before the conversion locks them again.
  platform->UnlockRows(0);
  CBitmap32 *b = CreateFromBitmapOpaque(platform, false, false);
  delete platform;
  return b;
}

// ---------------------------------------------------------------- platform bitmaps

CBitmap32 *CBitmap32::CreateFromBitmap(IBitmap *bitmap, bool removeBackground, bool smooth, bool keepAlpha) {
  // Keeping alpha works only for format 7 and gives an empty bitmap for others. The other way
  // accepts more formats but makes every pixel opaque before any background removal.
  return keepAlpha ? CreateFromBitmap32(bitmap, removeBackground, smooth)
                   : CreateFromBitmapConverted(bitmap, removeBackground, smooth);
}

CBitmap32 *CBitmap32::CreateFromBitmapConverted(IBitmap *bitmap, bool removeBackground, bool smooth) {
  if (bitmap == nullptr) return new CBitmap32();
  const int format = bitmap->GetPixelFormat();
  if (format == 6 || format == 7) return CreateFromBitmapOpaque(bitmap, removeBackground, smooth);
  // Other formats go through a local copy, so the caller's bitmap is not changed.
  TBitmap copy;
  copy.Assign(bitmap);
  return CreateFromBitmapOpaque(&copy, removeBackground, smooth);
}

CBitmap32 *CBitmap32::CreateFromBitmapOpaque(IBitmap *bitmap, bool removeBackground, bool smooth) {
  auto *b = new CBitmap32();
  if (bitmap == nullptr) return b;
  const int format = bitmap->GetPixelFormat();
  if ((format != 6 && format != 7) || !b->Allocate(bitmap->GetWidth(), bitmap->GetHeight())) return b;
  int stride = 0;
  const uint8_t *rows = bitmap->LockRows(0, nullptr, &stride);
  const int bytes = format == 6 ? 3 : 4;
  for (int y = 0; y < b->height; ++y)
    for (int x = 0; x < b->width; ++x) {
      const uint8_t *p = rows + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bytes;
      // A fourth byte in format 7 is ignored and alpha set to 255. The bytes 0x10, 0x20, 0x30
      // become 0xFF302010.
      b->pixels[static_cast<size_t>(y) * b->width + x] = 0xFF000000u | (static_cast<uint32_t>(p[2]) << 16) |
                                                         (static_cast<uint32_t>(p[1]) << 8) | p[0];
    }
  bitmap->UnlockRows(0);
  if (removeBackground) {
    // Softening comes second because it starts from the transparent pixels that the removal
    // creates.
    b->RemoveBackground();
    if (smooth) b->SoftenEdges();
  }
  return b;
}

CBitmap32 *CBitmap32::CreateFromBitmap32(IBitmap *bitmap, bool removeBackground, bool smooth) {
  auto *b = new CBitmap32();
  if (bitmap == nullptr || bitmap->GetPixelFormat() != 7 || !b->Allocate(bitmap->GetWidth(), bitmap->GetHeight()))
    return b;
  int stride = 0;
  const uint8_t *rows = bitmap->LockRows(0, nullptr, &stride);
  // Rows are copied one at a time because the platform's stride may differ from width * 4. Alpha
  // comes along unchanged.
  for (int y = 0; y < b->height; ++y)
    std::memcpy(b->pixels + static_cast<size_t>(y) * b->width, rows + static_cast<size_t>(y) * stride,
                static_cast<size_t>(b->width) * 4);
  bitmap->UnlockRows(0);
  if (removeBackground) {
    b->RemoveBackground();
    if (smooth) b->SoftenEdges();
  }
  return b;
}

// Returns null for an empty bitmap, unlike the Create functions. The caller owns the result.
TBitmap *CBitmap32::ToBitmap(int format) const {
  if (!valid) return nullptr;
  TBitmap *t = TBitmap::Create();
  t->SetPixelFormat(format);
  t->SetWidth(width);
  t->SetHeight(height);
  int stride = 0;
  uint8_t *rows = t->LockRows(0, nullptr, &stride);
  const int bytes = format == 6 ? 3 : 4;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t word = Colour_ToNative(pixels[static_cast<size_t>(y) * width + x]);
      uint8_t *p = rows + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bytes;
      // Bytes are written lowest first; in format 6 the loop stops after three, which drops the
      // top byte.
      for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(word >> (8 * i));
    }
  t->UnlockRows(0);
  return t;
}

TBitmap *CBitmap32::ToBitmap24() const { return ToBitmap(6); }
TBitmap *CBitmap32::ToBitmap32() const { return ToBitmap(7); }

// ---------------------------------------------------------------- pixel operations

void CBitmap32::RemoveBackground() {
  if (!valid || pixels == nullptr) return;
  // The first pixel of the last row sets the background colour, and alpha plays no part in the
  // match. Every pixel of that colour turns transparent, including those enclosed by the image.
  const uint32_t key = pixels[static_cast<size_t>(height - 1) * width] & 0xFFFFFFu;
  for (int i = 0; i < width * height; ++i)
    if ((pixels[i] & 0xFFFFFFu) == key) pixels[i] &= 0xFFFFFFu;
  SpreadEdgeColours();
}

// Gives transparent pixels the colour of an opaque neighbour, so that filtering across the edge
// does not blend in the removed background colour.
void CBitmap32::SpreadEdgeColours() {
  if (!valid || pixels == nullptr) return;
  // Pixels coloured here stay transparent, so they pass no colour on.
  auto at = [this](int x, int y) -> uint32_t & { return pixels[static_cast<size_t>(y) * width + x]; };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if ((at(x, y) >> 24) != 0) continue;
      // Left, right, above and below are tried in that order, and the first neighbour with any
      // alpha supplies the colour.
      const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
      for (int k = 0; k < 4; ++k) {
        if (nx[k] < 0 || ny[k] < 0 || nx[k] >= width || ny[k] >= height) continue;
        const uint32_t n = at(nx[k], ny[k]);
        if ((n >> 24) != 0) {
          at(x, y) = n & 0xFFFFFFu;
          break;
        }
      }
    }
}

// Each transparent pixel takes 32 off the alpha of its up to eight neighbours, so the loss adds
// up: an opaque pixel touching three of them ends at 255 - 96 = 159.
void CBitmap32::SoftenEdges() {
  if (!valid || pixels == nullptr) return;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if ((pixels[static_cast<size_t>(y) * width + x] >> 24) != 0) continue;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int px = x + dx, py = y + dy;
          if (px < 0 || py < 0 || px >= width || py >= height) continue;
          uint32_t &p = pixels[static_cast<size_t>(py) * width + px];
          const uint32_t a = p >> 24;
          // Alpha below 32 is left alone, as subtracting would wrap around. A pixel that starts at
          // 255 stops at 31 after seven steps, so it never becomes transparent and never wears
          // down its own neighbours.
          if (a >= 32) p = ((a - 32) << 24) | (p & 0xFFFFFFu);
        }
    }
}

void CBitmap32::SetAlpha(int alpha) {
  if (!valid) return;
  // Only the low eight bits count: 256 acts as 0 and -1 as 255.
  const uint32_t a = static_cast<uint32_t>(alpha & 255) << 24;
  for (int i = 0; i < width * height; ++i) pixels[i] = a | (pixels[i] & 0xFFFFFFu);
}

void CBitmap32::SetAlphaFromBitmap(const CBitmap32 *other) {
  if (!valid || other == nullptr || !other->valid) return;
  // Only the overlap from the top left corner is changed; pixels beyond it keep their alpha.
  const int w = std::min(width, other->width), h = std::min(height, other->height);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t o = other->pixels[static_cast<size_t>(y) * other->width + x];
      const uint32_t average = ((o & 0xFF) + ((o >> 8) & 0xFF) + ((o >> 16) & 0xFF)) / 3;
      uint32_t &p = pixels[static_cast<size_t>(y) * width + x];
      // The minimum means alpha is never raised. A mask pixel of 30, 60, 90 averages 60, which
      // lowers 255 to 60 but leaves 20 as it is.
      p = (std::min(p >> 24, average) << 24) | (p & 0xFFFFFFu);
    }
}

void CBitmap32::Stretch(int w, int h) {
  // A size that is not allowed leaves the image as it was, unlike Allocate, which would empty it.
  if (!valid || (w == width && h == height) || !SizeAllowed(w, h)) return;
  auto *block = static_cast<uint32_t *>(
      MemoryManager_Alloc(static_cast<size_t>(w) * h * 4, kModule, __LINE__, MEMORY_ZERO_FILL));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Takes the nearest source pixel, rounding down, without blending. Going from width 4 to 8,
      // column 5 reads source column 2. The products are 64-bit to avoid overflow.
      const int64_t sx = static_cast<int64_t>(x) * width / w, sy = static_cast<int64_t>(y) * height / h;
      if (sx < width && sy < height) block[static_cast<size_t>(y) * w + x] = pixels[sy * width + sx];
    }
  // The old block is the source of the loop above, so it can only be released now.
  MemoryManager_Free(pixels);
  pixels = block;
  width = w;
  height = h;
  byteSize = w * h * 4;
}

// Returns left, top, right and bottom, both ends included, in a block from the memory manager that
// the caller has to free. An empty bitmap gives four zeros.
int *CBitmap32::GetOpaqueBounds() const {
  auto *box = static_cast<int *>(MemoryManager_Alloc(4 * sizeof(int), kModule, __LINE__, MEMORY_ZERO_FILL));
  if (!valid || pixels == nullptr) return box;
  // Starting left and top at the far end lets the first visible pixel set them. If there is none,
  // they stay there with right and bottom at 0.
  box[0] = width - 1;
  box[1] = height - 1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if ((pixels[static_cast<size_t>(y) * width + x] >> 24) != 0) {
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
      }
  return box;
}

// ---------------------------------------------------------------- PNG

// Through the one PNG writer, so the name is mapped into the save area like
// every other write; the writer takes bytes red, green, blue, alpha.
bool CBitmap32::SavePNG(const char *path) const {
  if (!valid || path == nullptr || width <= 0 || height <= 0) return false;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  auto *rgba = static_cast<uint8_t *>(MemoryManager_Alloc(count * 4, kModule, __LINE__, 0));
  // Shifting makes the byte order independent of how the machine stores a word: 0x80FF0000 is
  // written as FF, 00, 00, 80.
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i];
    rgba[i * 4 + 0] = static_cast<uint8_t>(p >> 16);
    rgba[i * 4 + 1] = static_cast<uint8_t>(p >> 8);
    rgba[i * 4 + 2] = static_cast<uint8_t>(p);
    rgba[i * 4 + 3] = static_cast<uint8_t>(p >> 24);
  }
  const bool ok = WritePNGFile(path, rgba, width, height);
  MemoryManager_Free(rgba);
  return ok;
}
