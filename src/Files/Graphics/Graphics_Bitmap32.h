// CBitmap32: the runtime's in-memory 32-bit image (alpha in the top byte,
// then red, green, blue: bytes blue, green, red, alpha in memory), its two
// stream forms, gradients, background removal and the conversions to and
// from the platform bitmaps.
#pragma once

#include <cstdint>

class CMemoryStream;
class IBitmap;
class TBitmap;

class CBitmap32 {
public:
  CBitmap32() = default;
  virtual ~CBitmap32();
  CBitmap32(const CBitmap32 &) = delete;
  CBitmap32 &operator=(const CBitmap32 &) = delete;

  // Constructions; each starts from an invalid 0 x 0 bitmap.
  static CBitmap32 *CreateFromStream(CMemoryStream *stream);
  static CBitmap32 *CreateCopy(const CBitmap32 *other);
  static CBitmap32 *CreatePart(const CBitmap32 *other, int x, int y, int width, int height);
  static CBitmap32 *CreateFilled(int width, int height, uint32_t colour);
  static CBitmap32 *CreateGradient(int width, int height, uint32_t colour1, uint32_t colour2, int kind);
  static CBitmap32 *CreateFromBitmap(IBitmap *bitmap, bool removeBackground, bool smooth, bool keepAlpha);
  static CBitmap32 *CreateFromBitmapConverted(IBitmap *bitmap, bool removeBackground, bool smooth);
  static CBitmap32 *CreateFromBitmapOpaque(IBitmap *bitmap, bool removeBackground, bool smooth);
  static CBitmap32 *CreateFromBitmap32(IBitmap *bitmap, bool removeBackground, bool smooth);

  void WriteToStream(CMemoryStream *stream) const;
  void Assign(const CBitmap32 *other);
  void RemoveBackground();
  void SpreadEdgeColours();
  void SoftenEdges();
  void SetAlpha(int alpha);
  void SetAlphaFromBitmap(const CBitmap32 *other);
  void Stretch(int width, int height);
  // A new MemoryManager block of four ints: left, top, right, bottom.
  int *GetOpaqueBounds() const;
  TBitmap *ToBitmap24() const;
  TBitmap *ToBitmap32() const;
  bool SavePNG(const char *path) const;
  void Free();

  bool IsValid() const { return valid; }
  int GetWidth() const { return width; }
  int GetHeight() const { return height; }
  const uint32_t *GetPixels() const { return pixels; }
  uint32_t *GetPixels() { return pixels; }
  int GetPixelBuffer(uint32_t **out) const {
    *out = pixels;
    return byteSize;
  }

  // Laid out in this order; the texture table reads width, height and pixels.
  bool valid = false;
  int width = 0, height = 0;
  int byteSize = 0;
  uint32_t *pixels = nullptr;

private:
  // Allocates a cleared w x h block (false when the size is refused).
  bool Allocate(int w, int h);
  TBitmap *ToBitmap(int format) const;
};

// The largest side a bitmap may have; larger sizes are refused.
constexpr int BITMAP32_MAX_SIDE = 16384;
