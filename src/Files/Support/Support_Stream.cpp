/*
 * Implements a byte stream over one memory block that serialisers fill and loaders read back, plus
 * zlib packing on top of it. Reads and writes all work at a shared position: writers go through
 * Grow, which enlarges the block when needed, and readers compare what they want with the bytes
 * left. A stream either owns its block or shows a range of another stream's block, and the
 * borrowed flag decides whether the block may be freed or reallocated. Writing leaves the position
 * behind the data, so a stream just filled must be rewound before it is read.
 */
#include "Files/Support/Support_Stream.h"

#include "Platform/Console.h"
#include "Platform/MemoryManager.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *kModule = "Files/Support/Support_Stream";
constexpr int kWindow = 16384;

// Bit 0x40 is set in letters but not in digits, and the low nibble of A or a is 1, hence the 9:
// 'F' is 0x46, giving 6 + 9 = 15, while '7' is 0x37, giving 7. The result means nothing for other
// characters, so callers test with IsHexDigit first.
int HexValue(char c) { return (c & 0x40) ? (c & 0x0F) + 9 : (c & 0x0F); }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Widening to size_t before the multiplication keeps the product from wrapping at 32 bits where
// size_t is wider. Blocks from here must go back through ZFree, so both are set together in
// InflateStream.
voidpf ZAlloc(voidpf, uInt items, uInt size) {
  return MemoryManager_Alloc(static_cast<size_t>(items) * size, kModule, __LINE__, MEMORY_ZERO_FILL);
}

void ZFree(voidpf, voidpf address) { MemoryManager_Free(address); }

} // namespace

CMemoryStream::CMemoryStream(int initialSize) : borrowed(false), size(0), position(0), data(nullptr) {
  if (initialSize > 0) {
    data = static_cast<uint8_t *>(
        MemoryManager_Alloc(static_cast<size_t>(initialSize), kModule, __LINE__, MEMORY_ZERO_FILL));
    size = initialSize;
  }
}

CMemoryStream::~CMemoryStream() { FreeData(); }

// Leaves position and borrowed as they were. A caller that installs a block of its own afterwards
// has to clear borrowed, or that block would never be freed.
void CMemoryStream::FreeData() {
  if (!borrowed && data != nullptr) MemoryManager_Free(data);
  data = nullptr;
  size = 0;
}

void DeleteStream(CMemoryStream *stream) { delete stream; }

// Makes room for n bytes at the position without moving it. Doubling keeps repeated small writes
// cheap: with size 100 and position 90, 20 more bytes need 110 and give 200, while 200 more need
// 290 and give exactly 290. The size becomes the whole new block, so it can exceed the bytes
// written; WrittenCount tells those.
bool CMemoryStream::Grow(int n) {
  if (position < 0) return false;
  // The sum is taken in 64 bits, since position + n could overflow an int.
  int64_t need = static_cast<int64_t>(position) + n;
  if (need <= size) return true;
  int64_t newSize = static_cast<int64_t>(size) * 2;
  if (need >= newSize) newSize = need;
  // When doubling would pass the int32 limit, the exact need is tried before giving up.
  if (newSize > 0x7FFFFFFF) newSize = need;
  if (newSize > 0x7FFFFFFF) return false;
  uint8_t *block;
  if (borrowed) {
    // Someone else's bytes are never reallocated: take a copy of them.
    block = static_cast<uint8_t *>(
        MemoryManager_Alloc(static_cast<size_t>(newSize), kModule, __LINE__, MEMORY_ZERO_FILL));
    if (block != nullptr && data != nullptr && size > 0) std::memcpy(block, data, static_cast<size_t>(size));
  } else {
    block = static_cast<uint8_t *>(MemoryManager_Realloc(data, static_cast<size_t>(newSize), kModule, __LINE__, 0));
  }
  // The members change only once the new block exists, so a failed growth leaves the stream as it
  // was.
  if (block == nullptr) return false;
  data = block;
  size = static_cast<int32_t>(newSize);
  borrowed = false;
  return true;
}

// Turns a borrowed view into an owned copy, so that later writes don't land in the source's
// memory. Grow alone wouldn't do this, because it returns early when the bytes already fit.
void CMemoryStream::Detach() {
  uint8_t *own = nullptr;
  if (data != nullptr && size > 0) {
    own = static_cast<uint8_t *>(MemoryManager_Alloc(static_cast<size_t>(size), kModule, __LINE__, 0));
    std::memcpy(own, data, static_cast<size_t>(size));
  }
  data = own;
  if (own == nullptr) size = 0;
  borrowed = false;
}

// Subtracting from size avoids the overflow that position + width could cause near the int limit.
bool CMemoryStream::CanRead(int width) const { return position >= 0 && position < size && width <= size - position; }

int CMemoryStream::WriteBytes(const void *src, int n) {
  if (n <= 0 || src == nullptr) return 0;
  if (!Grow(n)) return 0;
  std::memmove(data + position, src, static_cast<size_t>(n));
  position += n;
  return n;
}

// Returns n when the room is there and 0 otherwise; the position stays, so the caller still has to
// store the bytes and advance.
int CMemoryStream::Reserve(int n) {
  if (n <= 0) return 0;
  return Grow(n) ? n : 0;
}

int CMemoryStream::ReadBytes(void *dst, int n) {
  if (dst == nullptr || position < 0) return 0;
  // A short stream gives a short read: with 3 bytes left a request for 10 returns 3. A position
  // past the end makes n negative and returns 0.
  if (n > size - position) n = size - position;
  if (n <= 0) return 0;
  std::memcpy(dst, data + position, static_cast<size_t>(n));
  position += n;
  return n;
}

int CMemoryStream::Seek(int offset, int origin) {
  // Only the low 16 bits of origin count. The result isn't clamped: in a stream of 10 bytes,
  // offset -4 from the end gives 6, but a position outside the stream is also accepted and left
  // for the reads and writes to check.
  switch (static_cast<int16_t>(origin)) {
  case 0: position = offset; break;
  case 1: position += offset; break;
  case 2: position = size + offset; break;
  default: break;
  }
  return position;
}

// A count of 0 means the whole source from its start, and always copies, even when borrow is set.
// Other counts start at the source's position and are cut to what is left there; a negative one
// takes nothing.
int64_t CMemoryStream::CopyFrom(CMemoryStream *source, int count, bool borrow) {
  if (source == nullptr) return 0;
  // Copying into a stream that shows someone else's bytes first takes its own copy of them.
  if (!borrow && borrowed) Detach();
  if (count == 0) {
    source->position = 0;
    int written = WriteBytes(source->data, source->size);
    source->position = source->size;
    return written;
  }
  int available = source->position >= 0 && source->position < source->size ? source->size - source->position : 0;
  if (count < 0) count = 0;
  if (count > available) count = available;
  if (!borrow) {
    int written = WriteBytes(source->data + source->position, count);
    source->position += count;
    return written;
  }
  // A borrowed view never reaches past the bytes the source holds.
  FreeData();
  // Set only after FreeData, which needs the old flag to know whether the previous block was
  // owned. The view shares the source's memory, so the source must keep its block in place for as
  // long as the view is used.
  borrowed = true;
  data = count > 0 ? source->data + source->position : nullptr;
  size = count;
  position = count;
  source->position += count;
  return count;
}

void CMemoryStream::WriteInt32(int32_t v) {
  Reserve(4);
  if (position < 0 || position >= size) return;
  uint32_t u = static_cast<uint32_t>(v);
  // Shifting stores the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34
  // 12.
  for (int i = 0; i < 4; ++i) data[position + i] = static_cast<uint8_t>(u >> (8 * i));
  position += 4;
}

void CMemoryStream::WriteInt64(int64_t v) {
  Reserve(8);
  if (position < 0 || position >= size) return;
  uint64_t u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) data[position + i] = static_cast<uint8_t>(u >> (8 * i));
  position += 8;
}

void CMemoryStream::WriteReal(double v) {
  int64_t bits;
  // Copies the bit pattern, so a real has the same byte order as WriteInt64 and no precision is
  // lost.
  std::memcpy(&bits, &v, sizeof bits);
  WriteInt64(bits);
}

// Stores an int32 length and then the characters without a terminator, so "abc" takes 7 bytes.
// Null and empty text both store length 0 and both read back as null.
void CMemoryStream::WriteString(const char *text) {
  int32_t count = text ? static_cast<int32_t>(std::strlen(text)) : 0;
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * i));
  WriteBytes(bytes, 4);
  if (count > 0) WriteBytes(text, count);
}

// A field that starts inside the stream but ends past it yields 0 and ends
// the stream, so that a damaged stream stops every reader behind it.
int32_t CMemoryStream::ReadInt32() {
  if (position < 0 || position >= size) return 0;
  if (!CanRead(4)) {
    position = size;
    return 0;
  }
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(data[position + i]) << (8 * i);
  position += 4;
  return static_cast<int32_t>(u);
}

int64_t CMemoryStream::ReadInt64() {
  if (position < 0 || position >= size) return 0;
  if (!CanRead(8)) {
    position = size;
    return 0;
  }
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(data[position + i]) << (8 * i);
  position += 8;
  return static_cast<int64_t>(u);
}

double CMemoryStream::ReadReal() {
  if (position < 0 || position >= size) return 0.0;
  if (!CanRead(8)) {
    position = size;
    return 0.0;
  }
  int64_t bits = ReadInt64();
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

char *CMemoryStream::ReadStringAlloc() {
  uint8_t bytes[4] = {0, 0, 0, 0};
  if (ReadBytes(bytes, 4) < 4) {
    if (position >= 0 && position < size) position = size;
    return nullptr;
  }
  int32_t count = static_cast<int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                       (static_cast<uint32_t>(bytes[3]) << 24));
  if (count == 0) return nullptr;
  // The length is checked before it is used for an allocation; a bad one moves to the end, so
  // later reads give nothing.
  if (count < 0 || count > size - position) {
    position = size;
    return nullptr;
  }
  // The extra zero-filled byte is the terminator that the stored text lacks. The caller owns the
  // block.
  char *text = static_cast<char *>(
      MemoryManager_Alloc(static_cast<size_t>(count) + 1, kModule, __LINE__, MEMORY_ZERO_FILL));
  ReadBytes(text, count);
  return text;
}

// The old pointer in out is overwritten, not freed.
void CMemoryStream::ReadString(char **out) {
  if (out != nullptr) *out = ReadStringAlloc();
}

CMemoryStream *CMemoryStream::ReadSubStream() {
  CMemoryStream *sub = new CMemoryStream(0);
  if (position < 0 || position >= size) return sub;
  int32_t count = ReadInt32();
  // Zero has to stop here as well, because CopyFrom would take it as the whole source.
  if (count <= 0 || count > size - position) {
    if (count != 0) position = size;
    return sub;
  }
  sub->CopyFromStream(this, count);
  // Copying left the position at the end; the caller expects to read from the start.
  sub->position = 0;
  return sub;
}

void CMemoryStream::SkipBlock() {
  if (position < 0 || position >= size) return;
  int32_t count = ReadInt32();
  if (count < 0 || count > size - position)
    position = size;
  else
    position += count;
}

void CMemoryStream::AssignBytes(const uint8_t *bytes, int length, int skip) {
  FreeData();
  borrowed = false;
  if (bytes == nullptr) return;
  if (skip < 0) skip = 0;
  // With length 10 and skip 3 the stream holds 7 bytes; a skip of length or more leaves it empty.
  if (skip < length) {
    size = length - skip;
    data = static_cast<uint8_t *>(
        MemoryManager_Alloc(static_cast<size_t>(size), kModule, __LINE__, MEMORY_ZERO_FILL));
    std::memcpy(data, bytes + skip, static_cast<size_t>(size));
  }
}

int CMemoryStream::WrittenCount() const { return position < 0 ? 0 : (position > size ? size : position); }

// Converts only the bytes before the position, two digits each, so 0x3C gives "3C"; a stream at
// its start gives null.
void CMemoryStream::ToHex(char **out) {
  if (out == nullptr) return;
  if (position < 1) {
    *out = nullptr;
    return;
  }
  static const char digits[] = "0123456789ABCDEF";
  int count = position > size ? size : position;
  char *text = static_cast<char *>(
      MemoryManager_Alloc(2 * static_cast<size_t>(count) + 1, kModule, __LINE__, MEMORY_ZERO_FILL));
  for (int i = 0; i < count; ++i) {
    text[2 * i] = digits[data[i] >> 4];
    text[2 * i + 1] = digits[data[i] & 0x0F];
  }
  text[2 * count] = '\0';
  *out = text;
}

// Null or empty text changes nothing, but text without one valid pair empties the stream. Pairs
// sit at fixed offsets: "0G1F" yields the single byte 1F, and an odd last character is ignored.
void CMemoryStream::FromHex(const char *text) {
  if (text == nullptr) return;
  size_t len = std::strlen(text);
  if (len < 1) return;
  int n = 0;
  for (size_t i = 0; i + 1 < len; i += 2)
    if (IsHexDigit(text[i]) && IsHexDigit(text[i + 1])) ++n;
  FreeData();
  borrowed = false;
  position = 0;
  if (n == 0) return;
  data = static_cast<uint8_t *>(MemoryManager_Alloc(static_cast<size_t>(n), kModule, __LINE__, MEMORY_ZERO_FILL));
  size = n;
  // Only the pairs that were counted give bytes; a damaged pair is passed over.
  int k = 0;
  for (size_t i = 0; i + 1 < len && k < n; i += 2)
    if (IsHexDigit(text[i]) && IsHexDigit(text[i + 1]))
      data[k++] = static_cast<uint8_t>(HexValue(text[i]) * 16 + HexValue(text[i + 1]));
}

// ---------------------------------------------------------------- zlib

int InflateStream(CMemoryStream *source, CMemoryStream *dest) {
  uint8_t in[kWindow];
  uint8_t out[kWindow];
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  zs.zalloc = ZAlloc;
  zs.zfree = ZFree;
  int ret = inflateInit(&zs);
  if (ret != Z_OK) return ret;
  ret = Z_OK;
  do {
    std::memset(in, 0, sizeof in);
    std::memset(out, 0, sizeof out);
    int got = source->ReadBytes(in, kWindow);
    // Input that runs out here leaves ret short of Z_STREAM_END, so truncated data is reported as
    // Z_DATA_ERROR at the end.
    if (got <= 0) break;
    zs.avail_in = static_cast<uInt>(got);
    zs.next_in = in;
    do {
      zs.avail_out = kWindow;
      zs.next_out = out;
      ret = inflate(&zs, Z_NO_FLUSH);
      if (ret == Z_NEED_DICT) ret = Z_DATA_ERROR;
      // Z_BUF_ERROR is not in this list: it only says that no progress was possible, and the loop
      // goes on with more input.
      if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR) {
        inflateEnd(&zs);
        return ret == Z_STREAM_ERROR ? Z_DATA_ERROR : ret;
      }
      int produced = kWindow - static_cast<int>(zs.avail_out);
      if (produced > 0 && dest->WriteBytes(out, produced) < produced) {
        inflateEnd(&zs);
        return -1;
      }
    } while (zs.avail_out == 0 && ret != Z_STREAM_END);
  } while (ret != Z_STREAM_END);
  inflateEnd(&zs);
  return ret == Z_STREAM_END ? 0 : Z_DATA_ERROR;
}

int DeflateStream(CMemoryStream *source, CMemoryStream *dest, int level) {
  uint8_t in[kWindow];
  uint8_t out[kWindow];
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  int ret = deflateInit(&zs, level);
  if (ret != Z_OK) return ret;
  int flush;
  do {
    int got = source->ReadBytes(in, kWindow);
    zs.avail_in = static_cast<uInt>(got > 0 ? got : 0);
    zs.next_in = in;
    // The last window is recognised by the position after the read: 20000 bytes go in as 16384
    // with Z_NO_FLUSH and 3616 with Z_FINISH. An empty source still gets one Z_FINISH pass, which
    // writes a valid empty zlib stream.
    flush = source->GetPosition() >= source->GetSize() ? Z_FINISH : Z_NO_FLUSH;
    do {
      zs.avail_out = kWindow;
      zs.next_out = out;
      deflate(&zs, flush);
      int produced = kWindow - static_cast<int>(zs.avail_out);
      if (produced > 0 && dest->WriteBytes(out, produced) < produced) {
        deflateEnd(&zs);
        return -1;
      }
    } while (zs.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&zs);
  return 0;
}

void WriteCompressedStream(CMemoryStream *dest, CMemoryStream *source) {
  if (dest == nullptr || source == nullptr) return;
  // The source is packed from its start wherever it stands, and its position is put back at the
  // end.
  int saved = source->GetPosition();
  source->SetPosition(0);
  CMemoryStream *packed = new CMemoryStream(0);
  DeflateStream(source, packed, Z_DEFAULT_COMPRESSION);
  dest->WriteInt32(packed->GetSize());
  packed->SetPosition(0);
  dest->CopyFromStream(packed, packed->GetSize());
  DeleteStream(packed);
  source->SetPosition(saved);
}

CMemoryStream *ZDecompressStream(CMemoryStream *source) {
  if (source == nullptr) return nullptr;
  int32_t length = source->ReadInt32();
  if (length <= 0 || length > source->GetSize() - source->GetPosition()) {
    // A block that claims more than the stream holds (or nothing) is damaged.
    if (length != 0) source->SetPosition(source->GetSize());
    return nullptr;
  }
  CMemoryStream *view = new CMemoryStream(0);
  // The view limits the inflater to this block without copying it, and moves the source past the
  // block, so the caller can read on even if inflating fails.
  view->CopyFrom(source, length, true);
  view->SetPosition(0);
  DebugConsole.Output("ZDecompressStream %d\n", length);
  CMemoryStream *result = new CMemoryStream(0);
  int ret = InflateStream(view, result);
  DeleteStream(view);
  if (ret != 0) {
    DeleteStream(result);
    return nullptr;
  }
  DebugConsole.Output("Done ZDecompressStream\n");
  result->SetPosition(0);
  return result;
}

bool StreamDescramble(CMemoryStream *stream, int offset, int count) {
  (void)stream;
  DebugConsole.Output("StreamDescramble: scrambled data (%d bytes at %d) is not supported by this runtime\n", count,
                      offset);
  return false;
}
