// Images held in memory in the layout of a BMP file (without its two-byte
// mark): the interface IBitmap, its one implementation TBitmap, and the
// image source IBitmapLoader with BitmapLoader for raw 32-bit pixels.
#pragma once

#include <cstddef>
#include <cstdint>

// The block header: offsets from the block start.
constexpr int BITMAP_BLOCK_HEADER = 52;
constexpr int BITMAP_FORMAT_32 = 7;

// Pixel format code of a bit count: 1, 4, 8, 15, 16, 24 give 1 .. 6, any other 7.
int PixelFormatFromBitCount(int bits);

class IBitmap {
public:
  virtual ~IBitmap() = default;
  // The bytes of one BMP file, from its start.
  virtual bool LoadFromMemory(const uint8_t *file, size_t size) = 0;
  virtual void SetWidth(int width) = 0;
  virtual int GetWidth() = 0;
  virtual void SetHeight(int height) = 0;
  virtual int GetHeight() = 0;
  virtual void SetPixelFormat(int format) = 0;
  virtual int GetPixelFormat() = 0;
  // Makes a cleared image when there is none; the pixels, with the row
  // pointer and stride through the outs that are not null.
  virtual uint8_t *LockRows(int row, uint8_t **rowPointer, int *stride) = 0;
  virtual intptr_t UnlockRows(intptr_t value) = 0;
  virtual void Assign(IBitmap *other) = 0;
  virtual void FreeImage() = 0;
  virtual int NeedsCopy() = 0;
  // Takes ownership of a MemoryManager block laid out as a bitmap block.
  virtual void AttachImage(uint8_t *block, size_t size) = 0;
};

class TBitmap : public IBitmap {
public:
  TBitmap() = default;
  ~TBitmap() override;
  TBitmap(const TBitmap &) = delete;
  TBitmap &operator=(const TBitmap &) = delete;
  static TBitmap *Create();

  bool LoadFromMemory(const uint8_t *file, size_t size) override;
  void SetWidth(int width) override;
  int GetWidth() override { return m_width; }
  void SetHeight(int height) override;
  int GetHeight() override { return m_height; }
  void SetPixelFormat(int format) override;
  int GetPixelFormat() override { return m_format; }
  uint8_t *LockRows(int row, uint8_t **rowPointer, int *stride) override;
  intptr_t UnlockRows(intptr_t value) override { return value; }
  void Assign(IBitmap *other) override;
  void FreeImage() override;
  int NeedsCopy() override { return m_copyFlag; }
  void AttachImage(uint8_t *block, size_t size) override;

  int GetStride() const { return m_stride; }
  int GetChangeCount() const { return m_changeCount; }
  const uint8_t *GetImage() const { return m_image; }
  size_t GetImageSize() const { return m_imageSize; }

private:
  void UpdateStride();
  bool LoadBMP(const uint8_t *file, size_t size);
  bool ReadHeader();

  uint8_t *m_image = nullptr;
  int m_copyFlag = 0;
  uint8_t *m_pixels = nullptr;
  size_t m_imageSize = 0;
  int m_format = BITMAP_FORMAT_32;
  int m_width = 0, m_height = 0;
  int m_stride = 0;
  int m_changeCount = -1;
};

class IBitmapLoader {
public:
  virtual ~IBitmapLoader() = default;
  virtual bool HasFrames() = 0;
  virtual int GetImageCount() = 0;
  virtual IBitmap *CreateImage(int index) = 0;
};

class BitmapLoader : public IBitmapLoader {
public:
  ~BitmapLoader() override;
  BitmapLoader(const BitmapLoader &) = delete;
  BitmapLoader &operator=(const BitmapLoader &) = delete;
  // width x height 32-bit pixels, in the caller's row order.
  static BitmapLoader *Create(const uint32_t *pixels, int width, int height);
  // Images are decoded elsewhere on this platform: these hold no image.
  static BitmapLoader *Create(const char *fileName);
  static BitmapLoader *Create(const void *data, size_t size);

  bool HasFrames() override { return false; }
  int GetImageCount() override { return m_count; }
  IBitmap *CreateImage(int index) override;

private:
  BitmapLoader() = default;
  uint8_t *m_block = nullptr;
  size_t m_blockSize = 0;
  int m_count = 0;
};

// ---- The images stored in the program ----
// The table: u32 count, then count x {u32 size, u32 offset from the table's
// start}, then the images. length bounds every entry; entries outside it
// read as absent.
void SetEmbeddedImageTable(const uint8_t *table, uint32_t length);
const uint8_t *GetEmbeddedImageData(int index);
uint32_t GetEmbeddedImageSize(int index);
int GetEmbeddedImageCount();
// The renderer makes textures over the stored bytes (CreateEmbeddedTexture,
// Graphics_Texture.h).
constexpr int EMBEDDED_DEBUG_FONT_SHEET = 15;

// Made in the build (the image-table generator): the program's table and
// the debug font's 105 glyph rectangles (x, y, width, height bytes for
// characters 32 to 136) on image 15.
extern const uint8_t g_EmbeddedImageTableBytes[];
extern const uint32_t g_EmbeddedImageTableLength;
extern const uint8_t g_DebugFontGlyphTable[420];

// Called after graphics start and on every resize; nothing to do here.
void OnWindowResized(int width, int height);
