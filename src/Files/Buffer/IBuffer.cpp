/*
 * Reads and writes typed values, strings and raw bytes at a moving position in one memory block,
 * and stores whole script values in that form. A typed write aligns the position, encodes the
 * value to little pieces of bytes, makes room according to the buffer's kind (grow, wrap or
 * refuse), copies, then raises the used size. A typed read takes the same path backwards. The
 * native helpers pass their values through the buffer's shared scratch value, so each call
 * overwrites what the last one left there. The value writer and reader at the end are built on
 * those helpers and must agree on the layout.
 */
#include "Files/Buffer/IBuffer.h"

#include "Files/Base/Growth.h"
#include "Files/Code/Code.h"
#include "Platform/MemoryManager.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr const char *kModule = "Files/Buffer/IBuffer";

constexpr int64_t kMaxBufferSize = BUFFER_MAX_SIZE;

bool IsTextType(int type) { return type == buffer_string || type == buffer_text; }

// The remainder moved into 0..modulus - 1, where % alone keeps the sign: -3 with modulus 10 gives
// 7. The modulus must be above zero.
int64_t PositiveModulo(int64_t value, int64_t modulus) {
  int64_t r = value % modulus;
  return r < 0 ? r + modulus : r;
}

double NumberOf(const ScriptValue &value) {
  return KindOf(value) == static_cast<int>(KIND_REAL) ? value.real : ValueToReal(value);
}

// The bytes of a non-string value of a type; the width, or -1 when the type
// cannot be written.
int EncodeNumber(int type, const ScriptValue &value, uint8_t out[8]) {
  switch (type) {
  case buffer_u8:
  case buffer_s8: {
    // Conversion goes through 32 bits and then keeps the low byte, so 300 is stored as 44 and -1
    // as 255, for the signed and the unsigned type alike.
    uint32_t v = static_cast<uint32_t>(BufferIntConversion(NumberOf(value)));
    out[0] = static_cast<uint8_t>(v);
    return 1;
  }
  case buffer_u16:
  case buffer_s16: {
    uint32_t v = static_cast<uint32_t>(BufferIntConversion(NumberOf(value)));
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    return 2;
  }
  case buffer_u32:
  case buffer_s32: {
    uint32_t v = type == buffer_u32 ? BufferUnsignedConversion(NumberOf(value))
                                    : static_cast<uint32_t>(BufferIntConversion(NumberOf(value)));
    std::memcpy(out, &v, 4);
    return 4;
  }
  case buffer_f32: {
    float f = static_cast<float>(NumberOf(value));
    std::memcpy(out, &f, 4);
    return 4;
  }
  case buffer_f64: {
    double d = NumberOf(value);
    std::memcpy(out, &d, 8);
    return 8;
  }
  // The threshold is 0.5, not zero: 0.5 itself and negative numbers are stored as 0.
  case buffer_bool: out[0] = NumberOf(value) > 0.5 ? 1 : 0; return 1;
  // Copies the raw 64 bits of the value whatever its kind, with no numeric conversion, so an
  // integer too wide for a double's 53 bits keeps every bit.
  case buffer_u64: std::memcpy(out, &value.v64, 8); return 8;
  default: return -1;
  }
}

} // namespace

// Gives the width and points *bytes at the encoded form, or returns -1 when the value cannot be
// written as this type. Numbers land in the caller's scratch, while text is not copied: *bytes
// then points into the value's own string and lasts only as long as that does.
int BufferEncodeValue(int type, const ScriptValue &value, uint8_t scratch[8], const uint8_t **bytes) {
  if (IsTextType(type)) {
    if (KindOf(value) != static_cast<int>(KIND_STRING) || value.str == nullptr) return -1;
    *bytes = reinterpret_cast<const uint8_t *>(value.str);
    // Only buffer_string counts the terminating NUL, which a later read needs to find the end:
    // "abc" takes 4 bytes as buffer_string and 3 as buffer_text.
    int64_t n = static_cast<int64_t>(std::strlen(value.str)) + (type == buffer_string ? 1 : 0);
    return n > kMaxBufferSize ? -1 : static_cast<int>(n);
  }
  *bytes = scratch;
  return EncodeNumber(type, value, scratch);
}

namespace {

// Expects as many readable bytes at b as BufferTypeSize gives for the type. A type without a case
// leaves out as the caller set it.
void DecodeNumber(int type, const uint8_t *b, ScriptValue &out) {
  switch (type) {
  case buffer_u8: SetReal(out, b[0]); break;
  case buffer_s8: SetReal(out, static_cast<int8_t>(b[0])); break;
  case buffer_u16: SetReal(out, static_cast<uint16_t>(b[0] | (b[1] << 8))); break;
  case buffer_s16: SetReal(out, static_cast<int16_t>(b[0] | (b[1] << 8))); break;
  case buffer_u32: {
    uint32_t v;
    std::memcpy(&v, b, 4);
    SetReal(out, v);
    break;
  }
  case buffer_s32: {
    int32_t v;
    std::memcpy(&v, b, 4);
    SetReal(out, v);
    break;
  }
  case buffer_f32: {
    float f;
    std::memcpy(&f, b, 4);
    SetReal(out, f);
    break;
  }
  case buffer_f64:
  case buffer_u64: {
    // u64 moves bits: the real whose pattern the 8 bytes are.
    double d;
    std::memcpy(&d, b, 8);
    SetReal(out, d);
    break;
  }
  case buffer_bool: SetReal(out, b[0]); break;
  default: break;
  }
}

// Copies n bytes into a block of size bytes at offset, wrapping to 0.
void CopyWrapping(uint8_t *block, int size, int64_t offset, const uint8_t *src, int n) {
  int64_t at = PositiveModulo(offset, size);
  while (n > 0) {
    int piece = static_cast<int>(size - at < n ? size - at : n);
    std::memcpy(block + at, src, static_cast<size_t>(piece));
    src += piece;
    n -= piece;
    at = 0;
  }
}

void ReadWrapping(const uint8_t *block, int size, int64_t offset, uint8_t *dst, int n) {
  int64_t at = PositiveModulo(offset, size);
  while (n > 0) {
    int piece = static_cast<int>(size - at < n ? size - at : n);
    std::memcpy(dst, block + at, static_cast<size_t>(piece));
    dst += piece;
    n -= piece;
    at = 0;
  }
}

// Null when the system has no such block: buffers report that, not exit.
uint8_t *AllocateBlock(int64_t bytes) {
  return static_cast<uint8_t *>(
      MemoryManager_Alloc(static_cast<size_t>(bytes), kModule, __LINE__, MEMORY_ZERO_FILL | MEMORY_MAY_FAIL));
}

// Rounds up to a multiple of the alignment, which must be a power of two for the mask to work:
// 1003 with 16 becomes 1008. It adds at most alignment - 1, which is why blocks are allocated with
// alignment extra bytes.
uint8_t *AlignUp(uint8_t *block, int alignment) {
  uintptr_t p = reinterpret_cast<uintptr_t>(block);
  uintptr_t a = static_cast<uintptr_t>(alignment);
  return reinterpret_cast<uint8_t *>((p + a - 1) & ~(a - 1));
}

} // namespace

// ---------------------------------------------------------------- tables

int BufferTypeSize(int type) {
  // Text types have no fixed width and give 0, so Read has to deal with them before it asks for a
  // width.
  switch (type) {
  case buffer_u8:
  case buffer_s8:
  case buffer_bool: return 1;
  case buffer_u16:
  case buffer_s16:
  case buffer_f16: return 2;
  case buffer_u32:
  case buffer_s32:
  case buffer_f32: return 4;
  case buffer_f64:
  case buffer_u64: return 8;
  default: return 0;
  }
}

// The next power of two, as the alignment masks require: 5 becomes 8, and zero or a negative
// number becomes 1. Doubling stops once BUFFER_MAX_ALIGNMENT is reached.
int RoundAlignment(int alignment) {
  int a = 1;
  while (a < alignment && a < BUFFER_MAX_ALIGNMENT) a <<= 1;
  return a;
}

int32_t BufferIntConversion(double value) {
  // NaN and numbers outside the int32 range all give INT32_MIN, since casting them directly would
  // be undefined behaviour. Fractions are cut towards zero, so -2.7 gives -2.
  if (std::isnan(value)) return INT32_MIN;
  double t = std::trunc(value);
  if (t < -2147483648.0 || t > 2147483647.0) return INT32_MIN;
  return static_cast<int32_t>(t);
}

uint32_t BufferUnsignedConversion(double value) {
  // The upper half of the range is shifted down, converted and shifted back: 3000000000 becomes
  // 852516352, then 3000000000 again. The negated test also sends NaN to the signed path, where -1
  // turns into 4294967295.
  if (!(value >= 2147483648.0)) return static_cast<uint32_t>(BufferIntConversion(value));
  return static_cast<uint32_t>(BufferIntConversion(value - 2147483648.0)) + 0x80000000u;
}

// ---------------------------------------------------------------- construction

IBuffer::IBuffer()
    : block(nullptr), blockSize(0), data(nullptr), size(0), alignment(1), kind(buffer_grow), position(0), usedSize(0),
      alignOffset(0), scratch(MakeReal(0.0)), ownsBlock(true), readPastEnd(false) {}

IBuffer::IBuffer(int requestedSize, int bufferKind, int requestedAlignment) : IBuffer() {
  kind = bufferKind;
  alignment = RoundAlignment(requestedAlignment);
  int64_t n = requestedSize < 0 ? 0 : requestedSize;
  // A size past the limit gives an empty buffer, not one cut to the limit.
  if (n > kMaxBufferSize) n = 0;
  block = AllocateBlock(n + alignment);
  if (block == nullptr) n = 0;
  blockSize = block ? static_cast<int32_t>(n + alignment) : 0;
  data = block ? AlignUp(block, alignment) : nullptr;
  size = static_cast<int32_t>(n);
  // The whole requested size counts as used from the start, so the zero-filled bytes are already
  // data to code that goes by usedSize.
  usedSize = size;
}

// Works directly on the caller's memory without copying it or aligning its start; the alignment
// here affects positions only. With owns false the caller keeps the block and must leave it alive
// while the buffer uses it.
IBuffer::IBuffer(void *memory, int memorySize, int bufferKind, int requestedAlignment, bool owns) : IBuffer() {
  kind = bufferKind;
  alignment = RoundAlignment(requestedAlignment);
  block = static_cast<uint8_t *>(memory);
  data = block;
  size = memory && memorySize > 0 ? memorySize : 0;
  blockSize = size;
  usedSize = size;
  ownsBlock = owns;
}

IBuffer::~IBuffer() {
  if (ownsBlock && block != nullptr) MemoryManager_Free(block);
  block = nullptr;
  data = nullptr;
  FreeValue(scratch);
}

// ---------------------------------------------------------------- positions

int IBuffer::UpdateUsedSize(int p, bool force) {
  if (p == -1) p = position;
  if (force)
    usedSize = p;
  else if (p > usedSize)
    usedSize = p;
  if (usedSize > size) usedSize = size;
  if (usedSize < 0) usedSize = 0;
  return usedSize;
}

void IBuffer::AlignPosition() {
  int64_t a = alignment;
  // Aligns the distance from the start of the stream, not from the start of the block; alignOffset
  // is what earlier laps add to that distance. With alignment 4, position 5 moves to 8 when
  // alignOffset is 0, but to 6 when it is 2, because 6 + 2 is the multiple of 4. The result can
  // lie at or past size, which callers must check afterwards.
  int64_t p = ((static_cast<int64_t>(position) + alignOffset + a - 1) & ~(a - 1)) - alignOffset;
  position = p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p);
}

// Carries the alignment over the end of a wrap buffer. With size 10 and alignment 4, position 0 of
// the second lap is stream byte 10, so alignOffset becomes 10 % 4 = 2. Reducing times first keeps
// the product small.
void IBuffer::WrapForward(int64_t times) {
  if (alignment <= 1) return;
  alignOffset = static_cast<int32_t>(
      PositiveModulo(alignOffset + PositiveModulo(times, alignment) * (size % alignment), alignment));
}

void IBuffer::WrapBackward(int64_t times) {
  if (alignment <= 1) return;
  alignOffset = static_cast<int32_t>(
      PositiveModulo(alignOffset - PositiveModulo(times, alignment) * (size % alignment), alignment));
}

// Origin 0 counts from the start, 1 from the current position and 2 back from the end; another
// origin leaves the position alone. Origins 0 and 2 start a new alignment count. Outside wrap
// buffers a position past the end is allowed, and it is the next access that grows the buffer or
// reports it.
int IBuffer::Seek(int origin, int offset) {
  switch (origin) {
  case 0:
    position = offset < 0 ? 0 : offset;
    alignOffset = 0;
    break;
  case 1: {
    int64_t p = static_cast<int64_t>(position) + offset;
    if (kind == buffer_wrap) {
      if (size <= 0) {
        position = 0;
        break;
      }
      if (p < 0) {
        // Counts the laps needed to come back to zero or above, rounded up: size 10, position 3
        // and offset -5 give -2, one lap, and so position 8.
        int64_t times = (-p + size - 1) / size;
        WrapBackward(times);
        p += times * size;
      } else if (p >= size) {
        int64_t times = p / size;
        WrapForward(times);
        p -= times * size;
      }
    } else if (p < 0) {
      p = 0;
    }
    position = p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p);
    break;
  }
  case 2: {
    int o = offset < 0 ? 0 : (offset > size ? size : offset);
    position = size - o;
    alignOffset = 0;
    break;
  }
  default: break;
  }
  return position;
}

bool IBuffer::GrowFor(int64_t end) {
  if (end <= kMaxBufferSize) {
    // Resize returns the used size and not success, so only comparing size with end afterwards
    // tells whether the room is there.
    Resize(static_cast<int>(GrownCapacity(size, end, kMaxBufferSize)));
    // Short of memory for the doubled size: the exact size may still be had.
    if (size < end) Resize(static_cast<int>(end));
    if (size >= end) return true;
  }
  // The message is shown once for a buffer, so a loop of failing writes does not repeat it. Each
  // of those writes still gets false.
  if (!growRefusedTold) {
    growRefusedTold = true;
    char message[128];
    std::snprintf(message, sizeof message, BUFFER_CANNOT_ALLOCATE_MESSAGE,
                  static_cast<int>(end > INT32_MAX ? INT32_MAX : end));
    ShowRuntimeError(message, false);
  }
  return false;
}

// Moves the data to a new zero-filled block and returns the used size; when refused or out of
// memory it changes nothing. Pointers taken from data earlier are invalid after a successful call.
int IBuffer::Resize(int newSize) {
  // A negative size is refused; a size past the widest buffer is as well.
  if (newSize < 0 || newSize > kMaxBufferSize) return usedSize;
  uint8_t *newBlock = AllocateBlock(static_cast<int64_t>(newSize) + alignment);
  if (newBlock == nullptr) return usedSize;
  uint8_t *newData = AlignUp(newBlock, alignment);
  int keep = size < newSize ? size : newSize;
  if (keep > 0 && data != nullptr) std::memcpy(newData, data, static_cast<size_t>(keep));
  // The old block can go only after the copy above. Borrowed memory is left to its owner, and from
  // here on the buffer owns the new block.
  if (ownsBlock && block != nullptr) MemoryManager_Free(block);
  block = newBlock;
  blockSize = newSize + alignment;
  data = newData;
  size = newSize;
  ownsBlock = true;
  // A position that no longer falls inside the block restarts at 0. Growth for a write of at least
  // one byte keeps its position, as the new size reaches past it.
  if (position >= newSize) {
    position = 0;
    alignOffset = 0;
  }
  // After a shrink this also cuts usedSize down to the new size.
  return UpdateUsedSize(-1);
}

// ---------------------------------------------------------------- typed access

int IBuffer::Write(int type, const ScriptValue &value) {
  AlignPosition();
  if (kind == buffer_wrap) {
    if (size <= 0) return BUFFER_NO_ROOM;
    if (position >= size) {
      // Alignment or a seek may have left the position whole laps ahead: size 10 and position 23
      // mean two laps and position 3.
      int64_t times = position / size;
      WrapForward(times);
      position = static_cast<int32_t>(position - times * size);
    }
  }
  if (position >= size && kind != buffer_grow) return BUFFER_NO_ROOM;

  uint8_t scratchBytes[8];
  const uint8_t *bytes = nullptr;
  int width = BufferEncodeValue(type, value, scratchBytes, &bytes);
  if (type == buffer_f16 || width < 0) return BUFFER_UNSUPPORTED_TYPE;

  int64_t end = static_cast<int64_t>(position) + width;
  // Only a grow buffer gets more room here. A wrap buffer goes on and continues at 0, and the
  // other kinds refuse the whole value instead of storing part of it.
  if (end > size) {
    if (kind == buffer_grow) {
      if (!GrowFor(end)) return BUFFER_NO_ROOM;
    } else if (kind != buffer_wrap) {
      return BUFFER_NO_ROOM;
    }
  }
  if (kind == buffer_wrap) {
    // Goes byte by byte because a value may straddle the end, and each pass over it has to update
    // the alignment offset.
    for (int i = 0; i < width; ++i) {
      data[position++] = bytes[i];
      if (position >= size) {
        WrapForward();
        position = 0;
      }
    }
  } else {
    if (width > 0) std::memcpy(data + position, bytes, static_cast<size_t>(width));
    position += width;
  }
  UpdateUsedSize(-1);
  return 0;
}

// Running past the end still returns 0: the sign of it is readPastEnd, with BUFFER_READ_PAST_END
// in out. The flag is only ever set here, so a caller that wants to test it clears it before
// reading, as Buffer_ReadVariables does.
int IBuffer::Read(int type, ScriptValue &out) {
  SetReal(out, 0.0);
  AlignPosition();
  if (kind == buffer_wrap && size > 0 && position >= size) {
    int64_t times = position / size;
    WrapForward(times);
    position = static_cast<int32_t>(position - times * size);
  }
  if (position >= size) {
    SetReal(out, BUFFER_READ_PAST_END);
    readPastEnd = true;
    return 0;
  }
  if (IsTextType(type)) {
    // The string runs to the first NUL within the used data, else to its end.
    int room = usedSize - position;
    if (room < 0) room = 0;
    int length = StrNLen(reinterpret_cast<const char *>(data + position), room);
    char *text = static_cast<char *>(
        MemoryManager_Alloc(static_cast<size_t>(length) + 1, kModule, __LINE__, MEMORY_ZERO_FILL));
    if (length > 0) std::memcpy(text, data + position, static_cast<size_t>(length));
    SetStringOwned(out, text);
    // Steps over the terminator as well, also when the text ended at the used size without one;
    // the position can then be one past the used data.
    position += length + 1;
    return 0;
  }
  int width = BufferTypeSize(type);
  if (width == 0 || type > buffer_u64) return BUFFER_UNSUPPORTED_TYPE;
  // A number that does not fit whole is not read in part, and the position does not advance by its
  // width. The value reader relies on this to notice that nothing was read.
  if (static_cast<int64_t>(position) + width > size && kind != buffer_wrap) {
    SetReal(out, BUFFER_READ_PAST_END);
    readPastEnd = true;
    return 0;
  }
  uint8_t bytes[8];
  if (kind == buffer_wrap) {
    for (int i = 0; i < width; ++i) {
      bytes[i] = data[position++];
      if (position >= size) {
        WrapForward();
        position = 0;
      }
    }
  } else {
    std::memcpy(bytes, data + position, static_cast<size_t>(width));
    position += width;
  }
  // The two bytes have been passed over by now, while out still holds the 0 set at the top.
  if (type == buffer_f16) return BUFFER_UNSUPPORTED_TYPE;
  DecodeNumber(type, bytes, out);
  return 0;
}

// Reads at an absolute offset without aligning or moving the position. An offset outside the data
// or a type it does not take gives 0, and readPastEnd is not touched.
void IBuffer::Peek(int offset, int type, ScriptValue &out) {
  SetReal(out, 0.0);
  if (offset < 0 || type < buffer_u8 || type == buffer_f16 || type >= buffer_string) return;
  int width = BufferTypeSize(type);
  uint8_t bytes[8];
  if (kind == buffer_wrap) {
    if (size <= 0) return;
    ReadWrapping(data, size, offset, bytes, width);
  } else {
    if (static_cast<int64_t>(offset) + width > size) return;
    std::memcpy(bytes, data + offset, static_cast<size_t>(width));
  }
  DecodeNumber(type, bytes, out);
}

// Writes at an absolute offset and leaves the position alone. Unlike Write it does not grow the
// buffer: what does not fit is dropped without a report.
void IBuffer::Poke(int offset, int type, const ScriptValue &value) {
  if (offset < 0 || type < buffer_u8 || type > buffer_text || type == buffer_f16 || type == buffer_u64) return;
  uint8_t scratchBytes[8];
  const uint8_t *bytes = nullptr;
  int width = BufferEncodeValue(type, value, scratchBytes, &bytes);
  if (width < 0) return;
  if (kind == buffer_wrap) {
    if (size <= 0) return;
    int64_t at = PositiveModulo(offset, size);
    // A value that crosses the end has touched the last byte, so the used size becomes the full
    // size.
    UpdateUsedSize(static_cast<int>(at + width > size ? size : at + width));
    CopyWrapping(data, size, at, bytes, width);
    return;
  }
  if (width == 1) {
    if (offset >= size) return;
    data[offset] = bytes[0];
    UpdateUsedSize(offset + 1);
    return;
  }
  // Only whole values are stored: 4 bytes at offset 7 of a 10-byte buffer are dropped, since 6 is
  // the last offset that fits. Subtracting from size avoids the overflow that offset + width could
  // have.
  if (offset > size - width) return;
  UpdateUsedSize(offset + width);
  std::memcpy(data + offset, bytes, static_cast<size_t>(width));
}

// The result passes through scratch, so a value the caller left there is lost.
int IBuffer::PeekByte(int offset) {
  Peek(offset, buffer_u8, scratch);
  return static_cast<int>(scratch.real);
}

int IBuffer::ReadByte() {
  Read(buffer_u8, scratch);
  return static_cast<int>(scratch.real);
}

// ---------------------------------------------------------------- byte streams

int IBuffer::WriteBytes(const void *src, int elementSize, int count) {
  int64_t n64 = static_cast<int64_t>(elementSize) * count;
  if (src == nullptr || n64 <= 0 || n64 > kMaxBufferSize) return 0;
  int n = static_cast<int>(n64);
  const uint8_t *bytes = static_cast<const uint8_t *>(src);
  if (kind == buffer_grow) {
    if (position < 0) position = 0;
    int64_t end = static_cast<int64_t>(position) + n;
    if (end > size && !GrowFor(end)) return 0;
    std::memmove(data + position, bytes, static_cast<size_t>(n));
    position += n;
    UpdateUsedSize(-1);
    return n;
  }
  if (size < 1) return 0;
  if (kind == buffer_wrap) {
    int64_t at = PositiveModulo(position, size);
    int left = n;
    while (left > 0) {
      int piece = static_cast<int>(size - at < left ? size - at : left);
      std::memmove(data + at, bytes, static_cast<size_t>(piece));
      // Updated for each piece, because after the wrap the final position alone would not show
      // that the end was reached.
      UpdateUsedSize(static_cast<int>(at + piece));
      bytes += piece;
      left -= piece;
      at = (at + piece) % size;
    }
    position = static_cast<int32_t>(at);
    return n;
  }
  if (position < 0) position = 0;
  if (position >= size) return 0;
  if (n > size - position) n = size - position;
  std::memmove(data + position, bytes, static_cast<size_t>(n));
  position += n;
  UpdateUsedSize(-1);
  return n;
}

// Returns the number of bytes copied, which may be fewer than asked outside wrap buffers, and does
// not set readPastEnd. The limit is size and not usedSize, so bytes beyond the used data can be
// read too.
int IBuffer::ReadBytes(void *dst, int elementSize, int count) {
  int64_t n64 = static_cast<int64_t>(elementSize) * count;
  if (dst == nullptr || n64 <= 0) return 0;
  uint8_t *out = static_cast<uint8_t *>(dst);
  if (kind == buffer_wrap) {
    if (size < 1 || n64 > kMaxBufferSize) return 0;
    int n = static_cast<int>(n64);
    int64_t at = PositiveModulo(position, size);
    ReadWrapping(data, size, at, out, n);
    position = static_cast<int32_t>((at + n) % size);
    return n;
  }
  if (position < 0) position = 0;
  if (position >= size) return 0;
  int n = n64 > size - position ? size - position : static_cast<int>(n64);
  std::memcpy(out, data + position, static_cast<size_t>(n));
  position += n;
  return n;
}

// ---------------------------------------------------------------- fast buffers

int Buffer_Fast::Write(int type, const ScriptValue &value) {
  if (type != buffer_u8) return BUFFER_FAST_TYPE;
  if (position < 0 || position >= size) return BUFFER_NO_ROOM;
  data[position++] = static_cast<uint8_t>(BufferIntConversion(NumberOf(value)));
  return 0;
}

int Buffer_Fast::Read(int type, ScriptValue &out) {
  SetReal(out, 0.0);
  if (type != buffer_u8) return BUFFER_FAST_TYPE;
  // The end is reported by the return code here, with out left at 0, where the general Read
  // returns 0 and sets readPastEnd.
  if (position < 0 || position >= size) return BUFFER_NO_ROOM;
  SetReal(out, data[position++]);
  return 0;
}

void Buffer_Fast::Peek(int offset, int type, ScriptValue &out) {
  SetReal(out, 0.0);
  if (type == buffer_u8 && offset >= 0 && offset < size) SetReal(out, data[offset]);
}

void Buffer_Fast::Poke(int offset, int type, const ScriptValue &value) {
  if (type == buffer_u8 && offset >= 0 && offset < size)
    data[offset] = static_cast<uint8_t>(BufferIntConversion(NumberOf(value)));
}

// ---------------------------------------------------------------- native fields

int BufferWriteU32(IBuffer *buffer, uint32_t v) {
  SetReal(buffer->scratch, static_cast<double>(v));
  return buffer->Write(buffer_u32, buffer->scratch);
}

int BufferWriteInt32(IBuffer *buffer, int32_t v) {
  SetReal(buffer->scratch, static_cast<double>(v));
  return buffer->Write(buffer_s32, buffer->scratch);
}

int BufferWriteFloat(IBuffer *buffer, float v) {
  SetReal(buffer->scratch, static_cast<double>(v));
  return buffer->Write(buffer_f32, buffer->scratch);
}

int BufferWriteReal(IBuffer *buffer, double v) {
  SetReal(buffer->scratch, v);
  return buffer->Write(buffer_f64, buffer->scratch);
}

int BufferWriteU64(IBuffer *buffer, uint64_t v) { return BufferWriteInt64(buffer, static_cast<int64_t>(v)); }

int BufferWriteInt64(IBuffer *buffer, int64_t v) {
  // Goes through the 64-bit form of scratch because a double is exact only up to 2^53. Scratch is
  // put back to a plain real afterwards.
  SetInt64(buffer->scratch, v);
  int r = buffer->Write(buffer_u64, buffer->scratch);
  SetReal(buffer->scratch, 0.0);
  return r;
}

int BufferWriteString(IBuffer *buffer, const char *text) {
  // A null pointer is stored as a one-character string holding byte 4, which keeps it distinct
  // from an empty string. BufferReadString turns exactly that text back into null.
  SetString(buffer->scratch, text ? text : "\x04");
  int r = buffer->Write(buffer_string, buffer->scratch);
  SetReal(buffer->scratch, 0.0);
  return r;
}

float BufferReadFloat(IBuffer *buffer) {
  buffer->Read(buffer_f32, buffer->scratch);
  return KindOf(buffer->scratch) == static_cast<int>(KIND_REAL) ? static_cast<float>(buffer->scratch.real) : 0.0f;
}

// Returns a copy that the caller must free or hand on. Null means either a stored null or a read
// past the end, and only readPastEnd tells the two apart.
char *BufferReadString(IBuffer *buffer) {
  buffer->Read(buffer_string, buffer->scratch);
  char *copy = nullptr;
  if (KindOf(buffer->scratch) == static_cast<int>(KIND_STRING)) {
    const char *text = buffer->scratch.str ? buffer->scratch.str : "";
    if (!(text[0] == 0x04 && text[1] == '\0')) copy = DupString(text);
  }
  SetReal(buffer->scratch, 0.0);
  return copy;
}

// Past the end this returns the past-end value cut to an int, so the result alone does not show
// the failure; check readPastEnd or whether the position moved.
int BufferReadInt32(IBuffer *buffer) {
  buffer->Read(buffer_s32, buffer->scratch);
  return KindOf(buffer->scratch) == static_cast<int>(KIND_REAL) ? static_cast<int>(buffer->scratch.real) : 0;
}

double BufferReadReal(IBuffer *buffer) {
  buffer->Read(buffer_f64, buffer->scratch);
  return KindOf(buffer->scratch) == static_cast<int>(KIND_REAL) ? buffer->scratch.real : 0.0;
}

// ---------------------------------------------------------------- value form

namespace {

// The buffer form of a value. An array that holds itself is written as an
// empty array at the repeat: a form that refers back has no reader.
class BufferValueWriter : public ValueVisitor {
public:
  explicit BufferValueWriter(IBuffer *buffer) : m_buffer(buffer) {}
  // Writes a 32-bit kind word, followed by 8 bytes for a real or a terminated text for a string.
  // Other kinds are stored as the word alone.
  void Leaf(const ScriptValue &value) override {
    const uint32_t word = KindWordOf(value);
    BufferWriteInt32(m_buffer, static_cast<int32_t>(word));
    if (word == KIND_REAL)
      BufferWriteReal(m_buffer, value.real);
    else if (word == KIND_STRING)
      BufferWriteString(m_buffer, value.str);
  }
  // An array is its kind word, its row count, and for each row a length and then the items. With
  // alignment 1, one row holding two reals takes 4 + 4 + 4 + 12 + 12 = 36 bytes.
  bool Open(const ScriptValue &value, int) override {
    const uint32_t word = KindWordOf(value);
    BufferWriteInt32(m_buffer, static_cast<int32_t>(word));
    if (word != KIND_ARRAY) return false;
    // A null array is written as an empty one: its reader always expects a
    // row count, and a bare kind word would shift every field after it.
    BufferWriteInt32(m_buffer, value.arr != nullptr ? value.arr->rowCount : 0);
    return value.arr != nullptr;
  }
  void RowStart(int32_t length) override { BufferWriteInt32(m_buffer, length); }
  void Repeat(const ScriptValue &) override {
    BufferWriteInt32(m_buffer, static_cast<int32_t>(KIND_ARRAY));
    BufferWriteInt32(m_buffer, 0);
  }

private:
  IBuffer *m_buffer;
};

} // namespace

void WriteValueToBuffer(const ScriptValue &value, IBuffer *buffer) {
  if (buffer == nullptr) return;
  BufferValueWriter writer(buffer);
  WalkValue(value, writer);
}

namespace {

// Reads the buffer form back without recursion. Every count is held to what
// the rest of the bytes can still describe: each row and each item takes at
// least four bytes (a row length or a kind word), and the rows and items
// promised by counts read so far but not reached yet are owed those bytes
// first. A damaged count therefore fails at once instead of allocating for
// data that cannot be there.
class BufferValueReader {
public:
  explicit BufferValueReader(IBuffer *buffer) : m_buffer(buffer) {}

  // Fills one value per turn and lets Next choose the following one. An explicit stack replaces
  // recursion, so deep nesting in the data uses heap memory and not the call stack. Arrays without
  // rows are not pushed, as they have nothing to visit.
  bool Read(ScriptValue &value) {
    ScriptValue *target = &value;
    for (;;) {
      if (!ReadOne(*target)) return false;
      if (KindOf(*target) == KIND_ARRAY && target->arr->rowCount > 0) m_stack.push_back(Frame{target->arr, 0, -1});
      target = Next();
      // Null from Next means either that everything is read or that a row length was bad, and
      // m_failed decides which.
      if (target == nullptr) return !m_failed;
    }
  }

private:
  struct Frame {
    ScriptArray *array;
    int32_t row;
    int32_t item; // -1 before the row's length is read
  };

  // What lies past the used bytes is no data, only room.
  int64_t Left() const { return m_buffer->BytesLeft() - m_owed; }

  // Reads a count and reserves four bytes for each thing it promises. With 20 bytes left and 8
  // already owed, 3 is accepted and 4 is refused. A position that did not move means there was no
  // count to read.
  bool Count(int32_t *count) {
    const int64_t before = m_buffer->position;
    *count = BufferReadInt32(m_buffer);
    if (m_buffer->position <= before || *count < 0 || static_cast<int64_t>(*count) * 4 > Left()) return false;
    m_owed += static_cast<int64_t>(*count) * 4;
    return true;
  }

  // The item the walk reaches next, its row's length read on the way; null
  // at the end (or when a length is damaged, which sets m_failed).
  ScriptValue *Next() {
    while (!m_stack.empty()) {
      Frame &frame = m_stack.back();
      if (frame.row >= frame.array->rowCount) {
        m_stack.pop_back();
        continue;
      }
      ArrayRow &row = frame.array->rows[frame.row];
      if (frame.item < 0) {
        // This row's length is about to be read, so its four bytes stop being owed before Count
        // compares what is left.
        m_owed -= 4;
        int32_t length = 0;
        if (!Count(&length)) {
          m_failed = true;
          return nullptr;
        }
        if (length > 0) {
          row.items = static_cast<ScriptValue *>(MemoryManager_Alloc(
              sizeof(ScriptValue) * static_cast<size_t>(length), kModule, __LINE__, MEMORY_ZERO_FILL));
          row.length = length;
          // Items not reached yet hold undefined, so the array can be freed when the data breaks
          // off halfway through.
          for (int32_t i = 0; i < length; ++i) row.items[i] = MakeUndefined();
        }
        frame.item = 0;
      }
      if (frame.item < row.length) {
        m_owed -= 4;
        // The index moves on before the item is filled. If the item turns out to be an array, its
        // frame goes on top, and this one later resumes at the next item.
        return &row.items[frame.item++];
      }
      ++frame.row;
      frame.item = -1;
    }
    return nullptr;
  }

  bool ReadOne(ScriptValue &value) {
    // The target must already hold a valid value, since its old content is released first.
    FreeValue(value);
    const int64_t before = m_buffer->position;
    const uint32_t word = static_cast<uint32_t>(BufferReadInt32(m_buffer));
    if (m_buffer->position <= before || m_buffer->position > m_buffer->size) return false;
    if (word == KIND_REAL) {
      const int64_t at = m_buffer->position;
      const double d = BufferReadReal(m_buffer);
      if (m_buffer->position <= at) return false;
      SetReal(value, d);
      return true;
    }
    if (word == KIND_STRING) {
      const int64_t at = m_buffer->position;
      char *text = BufferReadString(m_buffer);
      // Even an empty string moves the position by one for its terminator, so an unmoved position
      // means that no string was there.
      if (m_buffer->position <= at || at >= m_buffer->size) {
        if (text) FreeString(text);
        return false;
      }
      if (text != nullptr)
        SetStringOwned(value, text);
      else
        SetString(value, nullptr);
      return true;
    }
    if (word == KIND_ARRAY) {
      int32_t rows = 0;
      // The count is checked before the array exists, so a damaged one allocates nothing.
      if (!Count(&rows)) return false;
      ScriptArray *array = CreateArray(&value);
      // Attached to its parent before any row is read, so freeing the outermost value after a
      // failure reaches the unfinished array too.
      value.arr = array;
      value.kind = KIND_ARRAY;
      if (rows > 0) {
        array->rows = static_cast<ArrayRow *>(
            MemoryManager_Alloc(sizeof(ArrayRow) * static_cast<size_t>(rows), kModule, __LINE__, MEMORY_ZERO_FILL));
        array->rowCount = rows;
      }
      return true;
    }
    // Every other kind word (marked reals, 64-bit integers, pointers, ...) is
    // stored as the word alone. A string or array kind that carries marks has no
    // writer: the bytes are damaged.
    const uint32_t masked = word & KIND_MASK;
    if (masked == KIND_STRING || masked == KIND_ARRAY) return false;
    // Only the word was saved for these kinds, so the payload comes back as zero.
    value.v64 = 0;
    value.kind = word;
    return true;
  }

  IBuffer *m_buffer;
  std::vector<Frame> m_stack;
  // Bytes promised by accepted counts for row lengths and items not reached yet; four are taken
  // off as each one's turn comes.
  int64_t m_owed = 0;
  bool m_failed = false;
};

} // namespace

// On damaged data the partly built value is freed, and the position stays where reading stopped. A
// null buffer returns false without touching the value.
bool ReadValueFromBuffer(ScriptValue &value, IBuffer *buffer) {
  if (buffer == nullptr) return false;
  BufferValueReader reader(buffer);
  if (reader.Read(value)) return true;
  FreeValue(value);
  return false;
}
