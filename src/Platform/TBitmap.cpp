/*
 * Holds images as blocks laid out like a BMP file minus its first two bytes, so file offset 10 is
 * block offset 8. A load runs LoadBMP to copy the bytes and ReadHeader to validate them and pack
 * the rows; LoadFromMemory then puts the top row first and widens 8-bit pixels to 32. BitmapLoader
 * builds such a block from raw pixels and passes copies to AttachImage. The embedded-image
 * functions share one static table, absent until SetEmbeddedImageTable sets it.
 */
#include "Platform/TBitmap.h"

#include <cstring>

#include "Platform/MemoryManager.h"

namespace {

const char kModule[] = "TBitmap";

uint32_t Rd32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Wr32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
void Wr16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }

// Codes are those of PixelFormatFromBitCount. Rows carry no padding: width 10 in format 6 gives 30
// bytes, where a BMP file row takes 32.
int StrideOf(int format, int width) {
  switch (format) {
  case 1: return width / 8;
  case 2: return width / 2;
  case 3: return width;
  case 4:
  case 5: return 2 * width;
  case 6: return 3 * width;
  default: return 4 * width;
  }
}

uint8_t *NewBlock(size_t size) {
  return static_cast<uint8_t *>(MemoryManager_Alloc(size, kModule, __LINE__, MEMORY_ZERO_FILL));
}

// A 32-bit block header for width x height.
void WriteHeader32(uint8_t *block, int width, int height) {
  const size_t size = BITMAP_BLOCK_HEADER + static_cast<size_t>(width) * height * 4;
  // The size field counts the two mark bytes the block leaves out: 2 x 2 pixels make a block of 68
  // bytes and store 70. The pixel offset counts from the block start instead, as AttachImage reads
  // it.
  Wr32(block + 0, static_cast<uint32_t>(size + 2));
  Wr32(block + 8, BITMAP_BLOCK_HEADER);
  Wr32(block + 12, 40);
  Wr32(block + 16, static_cast<uint32_t>(width));
  Wr32(block + 20, static_cast<uint32_t>(height));
  Wr16(block + 24, 1);
  Wr16(block + 26, 32);
  Wr32(block + 28, 0);
}

} // namespace

int PixelFormatFromBitCount(int bits) {
  switch (bits) {
  case 1: return 1;
  case 4: return 2;
  case 8: return 3;
  case 15: return 4;
  case 16: return 5;
  case 24: return 6;
  default: return 7;
  }
}

// ---------------------------------------------------------------- TBitmap

TBitmap::~TBitmap() { FreeImage(); }

TBitmap *TBitmap::Create() { return new TBitmap(); }

void TBitmap::UpdateStride() { m_stride = StrideOf(m_format, m_width); }

void TBitmap::SetWidth(int width) {
  m_width = width;
  ++m_changeCount;
  UpdateStride();
}
void TBitmap::SetHeight(int height) {
  m_height = height;
  ++m_changeCount;
  UpdateStride();
}
void TBitmap::SetPixelFormat(int format) {
  m_format = format;
  ++m_changeCount;
  UpdateStride();
}

// Width, height, format and stride survive, so a later LockRows makes a cleared block of the same
// dimensions.
void TBitmap::FreeImage() {
  if (m_image) MemoryManager_Free(m_image);
  m_image = nullptr;
  m_pixels = nullptr;
  m_imageSize = 0;
  ++m_changeCount;
}

// Set size and format before the first lock: the block is sized here, and later setters don't
// resize it. 10 x 4 in format 7 has a stride of 40 and takes 52 + 160 = 212 bytes.
uint8_t *TBitmap::LockRows(int row, uint8_t **rowPointer, int *stride) {
  if (m_image == nullptr) {
    const int h = m_height > 0 ? m_height : 0, s = m_stride > 0 ? m_stride : 0;
    m_imageSize = BITMAP_BLOCK_HEADER + static_cast<size_t>(s) * h;
    m_image = NewBlock(m_imageSize);
    Wr32(m_image + 8, BITMAP_BLOCK_HEADER);
    m_pixels = m_image + BITMAP_BLOCK_HEADER;
  }
  if (stride) *stride = m_stride;
  if (rowPointer) *rowPointer = m_pixels + static_cast<ptrdiff_t>(row) * m_stride;
  return m_pixels;
}

void TBitmap::Assign(IBitmap *other) {
  FreeImage();
  auto *o = static_cast<TBitmap *>(other);
  if (o == nullptr) return;
  m_width = o->m_width;
  m_height = o->m_height;
  m_format = o->m_format;
  m_stride = o->m_stride;
  if (o->m_image) {
    m_image = NewBlock(o->m_imageSize);
    std::memcpy(m_image, o->m_image, o->m_imageSize);
    m_imageSize = o->m_imageSize;
    // The pixel start is carried over as a distance within the block, since a loaded file may have
    // its pixels beyond offset 52.
    m_pixels = m_image + (o->m_pixels - o->m_image);
  }
}

// Ownership passes only when this bitmap has no image yet; otherwise the block stays with the
// caller. The header is taken to describe 32-bit pixels.
void TBitmap::AttachImage(uint8_t *block, size_t size) {
  if (m_image != nullptr || block == nullptr) return;
  m_image = block;
  m_imageSize = size;
  m_pixels = block + Rd32(block + 8);
  m_width = static_cast<int32_t>(Rd32(block + 16));
  m_height = static_cast<int32_t>(Rd32(block + 20));
  m_format = BITMAP_FORMAT_32;
  m_stride = 4 * m_width;
}

bool TBitmap::LoadBMP(const uint8_t *file, size_t size) {
  if (size <= 2) return false;
  m_imageSize = size - 2;
  m_image = NewBlock(m_imageSize);
  std::memcpy(m_image, file + 2, m_imageSize);
  return true;
}

// Reads the header of a loaded file and checks it against the bytes that
// came with it; rows padded to four bytes are packed to the stride.
bool TBitmap::ReadHeader() {
  if (m_imageSize < BITMAP_BLOCK_HEADER) return false;
  const uint32_t offset = Rd32(m_image + 8);
  const int32_t width = static_cast<int32_t>(Rd32(m_image + 16));
  const int32_t height = static_cast<int32_t>(Rd32(m_image + 20));
  uint16_t bits;
  std::memcpy(&bits, m_image + 26, 2);
  const uint32_t compression = Rd32(m_image + 28);
  // The file's offset counts from the mark, so the smallest accepted is 54. A negative height,
  // BMP's sign for top-down rows, is refused.
  if (offset < 2 + BITMAP_BLOCK_HEADER || width <= 0 || height <= 0 || width > 65535 || height > 65535 ||
      compression != 0)
    return false;
  m_width = width;
  m_height = height;
  m_format = PixelFormatFromBitCount(bits);
  UpdateStride();
  const size_t start = offset - 2;
  const size_t fileStride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  // The division asks whether height full rows fit in the remaining bytes. The stride test refuses
  // bit counts too small for their format: 2 bits fall to format 7, and width 16 then has 4-byte
  // file rows against a stride of 64.
  if (start > m_imageSize || (m_imageSize - start) / fileStride < static_cast<size_t>(height) ||
      fileStride < static_cast<size_t>(m_stride))
    return false;
  m_pixels = m_image + start;
  // Rows move to lower addresses, so they go in ascending order and may overlap themselves. At 24
  // bits and width 5, file rows are 16 bytes and the stride 15: row 1 moves from 16 to 15.
  if (fileStride != static_cast<size_t>(m_stride))
    for (int y = 1; y < height; ++y)
      std::memmove(m_pixels + static_cast<size_t>(y) * m_stride, m_pixels + y * fileStride, m_stride);
  return true;
}

// The old image goes first, so a failed load leaves none, though width, height and format may
// already be those of the refused file.
bool TBitmap::LoadFromMemory(const uint8_t *file, size_t size) {
  FreeImage();
  if (file == nullptr || size < 2 || file[0] != 0x42 || file[1] != 0x4D) return false;
  if (!LoadBMP(file, size) || !ReadHeader()) {
    FreeImage();
    return false;
  }
  // Files keep the bottom row first.
  uint8_t *swap = NewBlock(m_stride > 0 ? static_cast<size_t>(m_stride) : 1);
  for (int i = 0, j = m_height - 1; i < j; ++i, --j) {
    uint8_t *a = m_pixels + static_cast<size_t>(i) * m_stride, *b = m_pixels + static_cast<size_t>(j) * m_stride;
    std::memcpy(swap, a, m_stride);
    std::memcpy(a, b, m_stride);
    std::memcpy(b, swap, m_stride);
  }
  MemoryManager_Free(swap);
  if (m_format == 3) {
    const size_t size = BITMAP_BLOCK_HEADER + static_cast<size_t>(m_width) * m_height * 4;
    uint8_t *wide = NewBlock(size);
    std::memcpy(wide, m_image, BITMAP_BLOCK_HEADER);
    Wr16(wide + 26, 32);
    Wr32(wide + 8, BITMAP_BLOCK_HEADER);
    // The palette runs from offset 52 to the pixels; an index beyond it reads black.
    const size_t paletteEnd = static_cast<size_t>(m_pixels - m_image);
    uint8_t *out = wide + BITMAP_BLOCK_HEADER;
    for (int y = 0; y < m_height; ++y)
      for (int x = 0; x < m_width; ++x) {
        const size_t entry = BITMAP_BLOCK_HEADER + 4u * m_pixels[static_cast<size_t>(y) * m_stride + x];
        uint8_t *px = out + (static_cast<size_t>(y) * m_width + x) * 4;
        // With 16 palette entries the pixels start at 52 + 64 = 116: index 15 ends exactly there
        // and is copied, index 16 would end at 120 and keeps the zero fill.
        if (entry + 4 <= paletteEnd) std::memcpy(px, m_image + entry, 3);
        px[3] = 255;
      }
    MemoryManager_Free(m_image);
    m_image = wide;
    m_imageSize = size;
    m_pixels = wide + BITMAP_BLOCK_HEADER;
    m_format = BITMAP_FORMAT_32;
    UpdateStride();
  }
  return true;
}

// ---------------------------------------------------------------- BitmapLoader

BitmapLoader::~BitmapLoader() {
  if (m_block) MemoryManager_Free(m_block);
}

// Bad input still gives a loader, one that counts no images.
BitmapLoader *BitmapLoader::Create(const uint32_t *pixels, int width, int height) {
  auto *loader = new BitmapLoader();
  if (pixels == nullptr || width <= 0 || height <= 0) return loader;
  loader->m_blockSize = BITMAP_BLOCK_HEADER + static_cast<size_t>(width) * height * 4;
  loader->m_block = NewBlock(loader->m_blockSize);
  WriteHeader32(loader->m_block, width, height);
  std::memcpy(loader->m_block + BITMAP_BLOCK_HEADER, pixels, static_cast<size_t>(width) * height * 4);
  loader->m_count = 1;
  return loader;
}

BitmapLoader *BitmapLoader::Create(const char *) { return new BitmapLoader(); }
BitmapLoader *BitmapLoader::Create(const void *, size_t) { return new BitmapLoader(); }

IBitmap *BitmapLoader::CreateImage(int index) {
  if (index < 0 || index >= m_count || m_block == nullptr) return nullptr;
  // AttachImage takes over the block it gets while the loader frees m_block itself, so the bitmap
  // needs its own copy.
  uint8_t *copy = NewBlock(m_blockSize);
  std::memcpy(copy, m_block, m_blockSize);
  TBitmap *bitmap = TBitmap::Create();
  bitmap->AttachImage(copy, m_blockSize);
  return bitmap;
}

// ---------------------------------------------------------------- embedded images

namespace {
const uint8_t *s_Table = nullptr;
uint32_t s_TableLength = 0;

bool Entry(int index, uint32_t *size, uint32_t *offset) {
  if (s_Table == nullptr || s_TableLength < 4 || index < 0) return false;
  const uint32_t count = Rd32(s_Table);
  if (static_cast<uint32_t>(index) >= count || 4 + 8ull * (index + 1) > s_TableLength) return false;
  *size = Rd32(s_Table + 4 + 8 * index);
  *offset = Rd32(s_Table + 8 + 8 * index);
  // Summed in 64 bits so that a large offset plus size can't wrap around and pass.
  return static_cast<uint64_t>(*offset) + *size <= s_TableLength;
}
} // namespace

// The table isn't copied: it has to outlive the pointers GetEmbeddedImageData returns into it.
void SetEmbeddedImageTable(const uint8_t *table, uint32_t length) {
  s_Table = table;
  s_TableLength = table ? length : 0;
}

int GetEmbeddedImageCount() { return s_Table && s_TableLength >= 4 ? static_cast<int>(Rd32(s_Table)) : 0; }

const uint8_t *GetEmbeddedImageData(int index) {
  uint32_t size, offset;
  return Entry(index, &size, &offset) ? s_Table + offset : nullptr;
}

uint32_t GetEmbeddedImageSize(int index) {
  uint32_t size, offset;
  return Entry(index, &size, &offset) ? size : 0;
}

void OnWindowResized(int, int) {}
