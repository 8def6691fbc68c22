// The operations of IBuffer on ranges of bytes: copies, fills, files, base64
// and surfaces. None of them moves the position; those that write raise the
// used size.
#include "Files/Base/Base64.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/IO/IO.h"
#include "Platform/MemoryManager.h"

#include <cstring>

// Carries out the range work behind the buffer built-ins, mostly through two helpers. Bytes coming
// in, whether from another buffer, a file or decoded text, go through CopyIntoBuffer, which
// settles the source range, grows, wraps or trims at the destination, and then copies in pieces.
// Bytes going out to a file or to base64 are first copied by ExtractRange into a block that the
// caller frees. Fill and GetSurface write into the data directly, and the surface work depends on
// the renderer hooks being set.
BufferRendererHooks g_BufferRendererHooks = {};

namespace {

constexpr const char *kModule = "Files/Buffer/Buffer_Range";

// The % operator keeps the sign of the value, so -1 % 10 is -1, which is corrected to 9. The
// modulus must be positive.
int64_t PositiveModulo(int64_t value, int64_t modulus) {
  int64_t r = value % modulus;
  return r < 0 ? r + modulus : r;
}

// The source side of a copy: offset and count made safe for a source of
// srcLength bytes. False when nothing can be read.
struct SourceRange {
  int offset;
  int count;
  bool wraps;
};

// Needs srcLength of at least 1, which both callers test. From offset 8 of 10 bytes, a count of 5
// stays 5 and wraps if srcWrap is set; otherwise it is cut to 2.
SourceRange ResolveSource(int srcLength, int srcOffset, int count, bool srcWrap) {
  SourceRange r{0, count < 0 ? srcLength : count, false};
  if (srcWrap) {
    r.offset = static_cast<int>(PositiveModulo(srcOffset, srcLength));
    r.wraps = static_cast<int64_t>(r.offset) + r.count > srcLength;
  } else {
    r.offset = srcOffset < 0 ? 0 : (srcOffset > srcLength - 1 ? srcLength - 1 : srcOffset);
    if (r.count > srcLength - r.offset) r.count = srcLength - r.offset;
  }
  return r;
}

// Copies count bytes between two blocks whose offsets are already in range,
// wrapping either side as asked. Returns the final destination offset and the
// highest destination end written.
int CopyPieces(uint8_t *dst, int dstLength, const uint8_t *src, int srcLength, int srcOffset, int count,
               int dstOffset, bool dstWraps, bool srcWraps, int *highest) {
  *highest = dstOffset;
  if (!dstWraps && !srcWraps) {
    // The two ranges may overlap within one block, which memmove allows.
    if (count > 0) std::memmove(dst + dstOffset, src + srcOffset, static_cast<size_t>(count));
    *highest = dstOffset + count;
    return dstOffset + count;
  }
  int64_t remaining = count;
  int64_t d = dstOffset, s = srcOffset;
  while (remaining > 0) {
    // Each piece ends where the count, the destination or the source ends first. With 5 bytes from
    // offset 4 of 6 to offset 8 of 10, the pieces are 2 and then 3, both sides having gone on at
    // 0; the result is 3 and the highest end 10.
    int64_t piece = remaining;
    if (piece > dstLength - d) piece = dstLength - d;
    if (piece > srcLength - s) piece = srcLength - s;
    std::memmove(dst + d, src + s, static_cast<size_t>(piece));
    if (d + piece > *highest) *highest = static_cast<int>(d + piece);
    remaining -= piece;
    d = (d + piece) % dstLength;
    s = (s + piece) % srcLength;
  }
  return static_cast<int>(d);
}

} // namespace

int CopyMemoryRange(uint8_t *dst, int dstLength, const uint8_t *src, int srcLength, int srcOffset, int count,
                    int dstOffset, bool wrap, bool srcWrap) {
  if (dst == nullptr || src == nullptr || srcLength < 1 || dstLength < 1) return -1;
  SourceRange r = ResolveSource(srcLength, srcOffset, count, srcWrap);
  bool dstWraps = false;
  if (wrap) {
    dstOffset = static_cast<int>(PositiveModulo(dstOffset, dstLength));
    dstWraps = static_cast<int64_t>(dstOffset) + r.count > dstLength;
  } else {
    if (dstOffset < 0) dstOffset = 0;
    // Without wrapping, a start past the end copies nothing, while a range that merely runs over
    // the end is shortened.
    if (dstOffset >= dstLength) return -1;
    if (r.count > dstLength - dstOffset) r.count = dstLength - dstOffset;
  }
  int highest = 0;
  return CopyPieces(dst, dstLength, src, srcLength, r.offset, r.count, dstOffset, dstWraps, r.wraps, &highest);
}

int CopyIntoBuffer(IBuffer *dest, const uint8_t *src, int srcLength, int srcOffset, int count, int dstOffset,
                   bool grow, bool wrap, bool srcWrap) {
  if (dest == nullptr || src == nullptr || srcLength < 1) return -1;
  SourceRange r = ResolveSource(srcLength, srcOffset, count, srcWrap);

  // A source inside the destination's own block would not survive a resize.
  uint8_t *copy = nullptr;
  if (dest->block != nullptr && src >= dest->block && src < dest->block + dest->blockSize) {
    // The whole source is copied, not just the range, so that the offset and length worked out
    // above still apply to the copy.
    copy = static_cast<uint8_t *>(MemoryManager_Alloc(static_cast<size_t>(srcLength), kModule, __LINE__, 0));
    if (copy == nullptr) return -1;
    std::memcpy(copy, src, static_cast<size_t>(srcLength));
    src = copy;
  }

  int result = -1;
  bool dstWraps = false;
  bool ok = true;
  if (grow) {
    if (dstOffset < 0) dstOffset = 0;
    // Added in 64 bits, as offset and count together can pass the int range; the limit below makes
    // sure that end can be narrowed again for Resize.
    int64_t end = static_cast<int64_t>(dstOffset) + r.count;
    if (end > INT32_MAX - 2 * BUFFER_MAX_ALIGNMENT) {
      ok = false;
    } else if (end > dest->size) {
      dest->Resize(static_cast<int>(end));
      // Resize may fail to reach the size, and copying would then run past the block. It is called
      // only for an end beyond the size, so a copy never shrinks the buffer.
      ok = dest->size >= end;
    }
  } else if (dest->size < 1) {
    ok = false;
  } else if (wrap) {
    dstOffset = static_cast<int>(PositiveModulo(dstOffset, dest->size));
    dstWraps = static_cast<int64_t>(dstOffset) + r.count > dest->size;
  } else {
    if (dstOffset < 0) dstOffset = 0;
    if (dstOffset >= dest->size)
      ok = false;
    else if (r.count > dest->size - dstOffset)
      r.count = dest->size - dstOffset;
  }
  if (ok && r.count >= 0) {
    int highest = 0;
    result = CopyPieces(dest->data, dest->size, src, srcLength, r.offset, r.count, dstOffset, dstWraps, r.wraps,
                        &highest);
    // Uses the highest end and not the final offset, which is small again once the copy has
    // wrapped.
    dest->UpdateUsedSize(highest);
  }
  if (copy) MemoryManager_Free(copy);
  return result;
}

void IBuffer::Copy(int srcOffset, int count, IBuffer *dest, int dstOffset) {
  if (dest == nullptr) return;
  // Growing and wrapping follow the destination's kind, wrapping of the source follows this
  // buffer's. An empty destination is enlarged whatever its kind.
  CopyIntoBuffer(dest, data, size, srcOffset, count, dstOffset, dest->kind == buffer_grow || dest->size == 0,
                 dest->kind == buffer_wrap, kind == buffer_wrap);
}

// Does not wrap, even for a wrap buffer: the range is cut at the end. The caller owns the block,
// which has at least one byte even when length is 0.
bool IBuffer::ExtractRange(uint8_t **bytes, int *length, int start, int count) {
  if (bytes == nullptr || length == nullptr) return false;
  if (start > size - 1) start = size - 1;
  if (start < 0) start = 0;
  // A negative count first becomes the full size and is then trimmed: from offset 4 of 10 bytes,
  // -1 gives 6.
  if (count < 0) count = size;
  if (count > size - start) count = size - start;
  if (count < 0) count = 0;
  uint8_t *block = static_cast<uint8_t *>(
      MemoryManager_Alloc(static_cast<size_t>(count > 0 ? count : 1), kModule, __LINE__, MEMORY_ZERO_FILL));
  if (count > 0) std::memcpy(block, data + start, static_cast<size_t>(count));
  *bytes = block;
  *length = count;
  return true;
}

bool IBuffer::Save(const char *name, int offset, int count) {
  uint8_t *bytes = nullptr;
  int length = 0;
  if (!ExtractRange(&bytes, &length, offset, count)) return false;
  bool ok = SaveFile(name, bytes, length);
  MemoryManager_Free(bytes);
  return ok;
}

// Returns true once it was given bytes; the result of the copy is not passed on, so true does not
// mean that something was written.
bool IBuffer::LoadFromMemory(const uint8_t *bytes, int length, int srcOffset, int count, int dstOffset) {
  if (bytes == nullptr) return false;
  CopyIntoBuffer(this, bytes, length, srcOffset, count, dstOffset, kind == buffer_grow || size == 0,
                 kind == buffer_wrap, false);
  return true;
}

bool IBuffer::Load(const char *name, int srcOffset, int count, int dstOffset) {
  if (name == nullptr || IsWebAddress(name)) return false;
  int length = 0;
  uint8_t *bytes = nullptr;
  // The save area comes first, so a saved file hides a bundled one of the same name.
  if (SaveFileExists(name))
    bytes = LoadSaveAreaFile(name, &length);
  else if (BundleFileExists(name))
    bytes = LoadBundleFile(name, &length);
  if (bytes == nullptr) return false;
  LoadFromMemory(bytes, length, srcOffset, count, dstOffset);
  MemoryManager_Free(bytes);
  return true;
}

void IBuffer::Base64Encode(char **out, int offset, int count) {
  if (out == nullptr) return;
  uint8_t *bytes = nullptr;
  int length = 0;
  ExtractRange(&bytes, &length, offset, count);
  size_t capacity = static_cast<size_t>(length) * 4 / 3 + 4;
  // Four characters for each started group of three bytes, plus the terminator: 10 bytes need 4 *
  // 4 + 1 = 17.
  size_t exact = 4 * ((static_cast<size_t>(length) + 2) / 3) + 1;
  if (capacity < exact) capacity = exact;
  char *text = static_cast<char *>(MemoryManager_Alloc(capacity, kModule, __LINE__, MEMORY_ZERO_FILL));
  Base64_Encode(bytes, length, text);
  MemoryManager_Free(bytes);
  *out = text;
}

bool IBuffer::Base64Decode(const char *text, int dstOffset, int count) {
  if (text == nullptr) return false;
  size_t n = std::strlen(text);
  // Keeps the capacity worked out below within an int.
  if (n > static_cast<size_t>(INT32_MAX / 4)) return false;
  int capacity = static_cast<int>(n * 3 / 4 + 4);
  uint8_t *block = static_cast<uint8_t *>(
      MemoryManager_Alloc(static_cast<size_t>(capacity), kModule, __LINE__, MEMORY_ZERO_FILL));
  Base64_Decode(text, capacity, block, false);
  LoadFromMemory(block, capacity, 0, count, dstOffset);
  MemoryManager_Free(block);
  return true;
}

void IBuffer::Fill(int offset, int count, int type, const ScriptValue &value, int stride, bool zeroGaps) {
  if (size == 0 || data == nullptr || type < buffer_u8 || type > buffer_text || type == buffer_f16 ||
      type == buffer_u64)
    return;
  // The element: the value as Poke would write it.
  uint8_t element[8];
  const uint8_t *bytes = nullptr;
  int w = BufferEncodeValue(type, value, element, &bytes);
  if (w < 0) return;
  // An element wider than the stride is cut, so that it does not run into the next one.
  if (stride > 0 && w > stride) w = stride;

  if (count < 0) count = size;
  if (kind == buffer_wrap) {
    offset = static_cast<int>(PositiveModulo(offset, size));
  } else {
    // An offset outside the buffer cancels the fill; it is not moved to the nearest end as in the
    // copies.
    if (offset < 0 || offset >= size) return;
    if (count > size - offset) count = size - offset;
  }
  if (count <= 0) return;

  // Writes n bytes from position at, which may lie beyond the size, and goes on at 0 when it meets
  // the end. Since src advances with each piece, an element split by the end stays whole.
  auto put = [this](int64_t at, const uint8_t *src, int64_t n, bool zero) {
    int64_t where = at % size;
    int highest = static_cast<int>(where);
    while (n > 0) {
      int64_t piece = size - where < n ? size - where : n;
      if (zero)
        std::memset(data + where, 0, static_cast<size_t>(piece));
      else if (src != nullptr) {
        std::memcpy(data + where, src, static_cast<size_t>(piece));
        src += piece;
      }
      if (where + piece > highest) highest = static_cast<int>(where + piece);
      n -= piece;
      where = (where + piece) % size;
    }
    UpdateUsedSize(highest);
  };

  int64_t cursor = offset, end = static_cast<int64_t>(offset) + count, done = 0, base = offset;
  // Without a stride, elements start at multiples of the alignment. With offset 3 and alignment 4
  // the fill therefore begins with a gap of one byte, and the first element goes to 4.
  bool writeElement = !((stride <= 0 && offset % alignment != 0) || w > count);
  while (done < count) {
    if (writeElement) {
      put(cursor, bytes, w, false);
      cursor += w;
      done += w;
      writeElement = false;
      continue;
    }
    // Finds where the next element starts. One-byte elements with alignment 4 over 8 bytes from 0
    // land at 0 and 4, with gaps at 1 to 3 and 5 to 7.
    int64_t next = stride > 0 ? base + stride : (cursor + alignment - 1) / alignment * alignment;
    if (next > end) next = end;
    int64_t n = next - cursor;
    if (n <= 0 && done + w > count) {
      // No element fits before the end of the range: the rest is a gap.
      if (zeroGaps) put(cursor, nullptr, end - cursor, true);
      // Leaving here matters: with no gap and no room for an element the cursor would stand still
      // and the loop would not end. Four-byte elements in a count of 6 with alignment 4 get here
      // after the first one, with 2 bytes left.
      break;
    }
    if (n > 0) {
      if (zeroGaps)
        put(cursor, nullptr, n, true);
      else
        UpdateUsedSize(static_cast<int>((cursor + n - 1) % size + 1));
    }
    cursor += n;
    done += n;
    base = cursor;
    writeElement = done + w <= count;
  }
}

void IBuffer::GetSurface(int surface, int mode, int offset, int rowGap) {
  (void)mode;
  int width = 0, height = 0;
  if (g_BufferRendererHooks.surfaceSize == nullptr || !g_BufferRendererHooks.surfaceSize(surface, &width, &height))
    return;
  if (width <= 0 || height <= 0 || offset < 0 || rowGap < 0) return;
  int64_t row = static_cast<int64_t>(width) * 4;
  // Every row, gaps included, must lie inside the buffer.
  int64_t last = static_cast<int64_t>(offset) + (height - 1) * (row + rowGap) + row;
  // No gap follows the last row: 3 rows of 8 bytes with a gap of 4 need 2 * 12 + 8 = 32 bytes from
  // the offset.
  if (static_cast<int64_t>(offset) + row * height > size || last > size) return;
  uint8_t *pixels = g_BufferRendererHooks.surfacePixels ? g_BufferRendererHooks.surfacePixels(surface) : nullptr;
  if (pixels == nullptr) return;
  for (int i = 0; i < height; ++i)
    std::memcpy(data + offset + i * (row + rowGap), pixels + i * row, static_cast<size_t>(row));
  // The block from the hook belongs to this method, which has to free it after copying the rows.
  MemoryManager_Free(pixels);
}

void IBuffer::SetSurface(int surface, int offset, int rowGap) {
  (void)rowGap;
  int width = 0, height = 0;
  if (g_BufferRendererHooks.surfaceSize == nullptr || !g_BufferRendererHooks.surfaceSize(surface, &width, &height))
    return;
  if (offset < 0 || static_cast<int64_t>(offset) + static_cast<int64_t>(width) * height * 4 > size) return;
  // Copying into a surface does nothing on this platform.
}
