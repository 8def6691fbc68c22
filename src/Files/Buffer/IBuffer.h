// Byte buffers: the buffers game code reaches through integer handles and the
// runtime uses wherever bytes travel. A buffer's kind fixes what happens at
// its end (stop, grow, wrap); typed reads and writes first round the position
// up to the alignment; thirteen data types convert between script values and
// little-endian bytes. Failures are results, never messages.
#pragma once

#include "Files/Base/Growth.h"
#include "Files/Variable/Variable.h"

#include <cstdint>

// Buffer kinds.
constexpr int buffer_fixed = 0;
constexpr int buffer_grow = 1;
constexpr int buffer_wrap = 2;
constexpr int buffer_fast = 3;
constexpr int buffer_vbuffer = 4;

// Data types.
constexpr int buffer_u8 = 1;
constexpr int buffer_s8 = 2;
constexpr int buffer_u16 = 3;
constexpr int buffer_s16 = 4;
constexpr int buffer_u32 = 5;
constexpr int buffer_s32 = 6;
constexpr int buffer_f16 = 7;
constexpr int buffer_f32 = 8;
constexpr int buffer_f64 = 9;
constexpr int buffer_bool = 10;
constexpr int buffer_string = 11;
constexpr int buffer_u64 = 12;
constexpr int buffer_text = 13;

// Results of the typed operations.
constexpr int BUFFER_UNSUPPORTED_TYPE = -1;
constexpr int BUFFER_NO_ROOM = -2;
constexpr double BUFFER_READ_PAST_END = -3.0;
constexpr int BUFFER_FAST_TYPE = -4;

constexpr int BUFFER_MAX_ALIGNMENT = 1024;
// The widest buffer: sizes and positions stay int32 with room for the alignment.
constexpr int64_t BUFFER_MAX_SIZE = INT32_MAX - 2 * BUFFER_MAX_ALIGNMENT;

int BufferTypeSize(int type);
int RoundAlignment(int alignment);
// Real to buffer field: truncation toward zero; outside int32 (or NaN) 0x80000000.
int32_t BufferIntConversion(double value);
uint32_t BufferUnsignedConversion(double value);
// The bytes a value takes as a field of a type: *bytes points at scratch (8
// bytes) or at the value's own string. The width, or -1 when the type cannot be
// written (buffer_f16, a type outside 1 to 13, a missing string).
int BufferEncodeValue(int type, const ScriptValue &value, uint8_t scratch[8], const uint8_t **bytes);

class IBuffer {
public:
  IBuffer();
  // A size that cannot be had (past BUFFER_MAX_SIZE, or refused by the
  // system) gives an empty buffer: Size() is then below the size asked.
  IBuffer(int size, int kind, int alignment);
  // Over given memory, used as it is (no rounding); freed on destruction only when owns.
  IBuffer(void *memory, int size, int kind, int alignment, bool owns);
  virtual ~IBuffer();
  IBuffer(const IBuffer &) = delete;
  IBuffer &operator=(const IBuffer &) = delete;

  virtual int Write(int type, const ScriptValue &value);
  virtual int Read(int type, ScriptValue &out);
  virtual int Seek(int origin, int offset);
  virtual void Peek(int offset, int type, ScriptValue &out);
  virtual void Poke(int offset, int type, const ScriptValue &value);
  virtual bool Save(const char *name, int offset, int size);
  virtual bool Load(const char *name, int srcOffset, int count, int dstOffset);
  // *out becomes a new string block (the caller frees it).
  virtual void Base64Encode(char **out, int offset, int size);
  virtual bool Base64Decode(const char *text, int dstOffset, int count);
  virtual void MD5(char **out, int offset, int size);
  virtual void SHA1(char **out, int offset, int size);
  // The used size; the buffer stays as it was when the new size cannot be
  // had (Size() is then not newSize).
  virtual int Resize(int newSize);
  virtual void Copy(int srcOffset, int count, IBuffer *dest, int dstOffset);
  virtual void Fill(int offset, int size, int type, const ScriptValue &value, int stride, bool zeroGaps);
  virtual void GetSurface(int surface, int mode, int offset, int rowGap);
  virtual void SetSurface(int surface, int offset, int rowGap);

  bool ExtractRange(uint8_t **bytes, int *length, int start, int count);
  bool LoadFromMemory(const uint8_t *bytes, int length, int srcOffset, int count, int dstOffset);
  int WriteBytes(const void *src, int size, int count);
  int ReadBytes(void *dst, int size, int count);
  int UpdateUsedSize(int p = -1, bool force = false);

  int Position() const { return position; }
  uint8_t *Data() const { return data; }
  int Size() const { return size; }
  int UsedSize() const { return usedSize; }
  int Kind() const { return kind; }
  int Alignment() const { return alignment; }
  int AlignOffset() const { return alignOffset; }
  int PeekByte(int offset);
  int ReadByte();

  uint8_t *block;
  int32_t blockSize;
  uint8_t *data;
  int32_t size;
  int32_t alignment;
  int32_t kind;
  int32_t position;
  int32_t usedSize;
  int32_t alignOffset;
  ScriptValue scratch;
  bool ownsBlock;
  // Sounds made from the buffer; buffer_delete refuses while any exists.
  int32_t useCount = 0;
  // Set by a typed read that found the end (the -3 result, which data may
  // also hold): readers of saved forms clear it, read, and test it.
  bool readPastEnd;
  // A grow buffer that could not grow for a write has said so; its later
  // writes that find no room fail without a word.
  bool growRefusedTold = false;
  // The bytes from the position to the end of the used data.
  int64_t BytesLeft() const {
    const int64_t end = usedSize < size ? usedSize : size;
    return end > position ? end - position : 0;
  }

protected:
  // Makes a grow buffer hold at least `end` bytes, its size grown as
  // GrownCapacity says (exactly `end` when memory is short for that);
  // false, told once, when that cannot be had.
  bool GrowFor(int64_t end);
  void AlignPosition();
  void WrapForward(int64_t times = 1);
  void WrapBackward(int64_t times = 1);
};

class Buffer_Standard : public IBuffer {
public:
  using IBuffer::IBuffer;
};

class Buffer_Fast : public IBuffer {
public:
  using IBuffer::IBuffer;
  int Write(int type, const ScriptValue &value) override;
  int Read(int type, ScriptValue &out) override;
  void Peek(int offset, int type, ScriptValue &out) override;
  void Poke(int offset, int type, const ScriptValue &value) override;
};

// Copy primitives: the end offset in the destination after the copy, or -1.
int CopyIntoBuffer(IBuffer *dest, const uint8_t *src, int srcLength, int srcOffset, int count, int dstOffset,
                   bool grow, bool wrap, bool srcWrap);
int CopyMemoryRange(uint8_t *dst, int dstLength, const uint8_t *src, int srcLength, int srcOffset, int count,
                    int dstOffset, bool wrap, bool srcWrap);

// Native typed writers and readers, through the buffer's scratch value.
int BufferWriteU32(IBuffer *buffer, uint32_t v);
int BufferWriteInt32(IBuffer *buffer, int32_t v);
int BufferWriteFloat(IBuffer *buffer, float v);
int BufferWriteReal(IBuffer *buffer, double v);
int BufferWriteU64(IBuffer *buffer, uint64_t v);
int BufferWriteInt64(IBuffer *buffer, int64_t v);
int BufferWriteString(IBuffer *buffer, const char *text);
float BufferReadFloat(IBuffer *buffer);
// A new copy of the string read (the caller frees it); null for the string 0x04.
char *BufferReadString(IBuffer *buffer);
int BufferReadInt32(IBuffer *buffer);
double BufferReadReal(IBuffer *buffer);

// The buffer form of a script value (saved games). Reading fails (false, the
// value left undefined) when the bytes end early or hold impossible counts.
void WriteValueToBuffer(const ScriptValue &value, IBuffer *buffer);
bool ReadValueFromBuffer(ScriptValue &value, IBuffer *buffer);

// ---------------------------------------------------------------- handles

int AllocBufferSlot();
IBuffer *GetBuffer(int handle);
int CreateBuffer(int size, int kind, int alignment);
int CreateBufferFromMemory(void *memory, int size, bool owns);
void DeleteBuffer(int handle);
int BufferSlotCount();
// A number that changes every time a slot receives a buffer, so that a
// request holding a handle can tell its buffer from a later one in the slot.
uint32_t BufferSerial(int handle);
void InitBufferFunctions();

// ------------------------------------------------------- renderer callback table

struct BufferVertexSource {
  const uint8_t *bytes;
  int vertexCount;
  bool frozen;
  int stride; // per-vertex bytes of the vertex format; 0 when there is no format
};
// What the buffer built-ins need of the renderer, which stands above the
// buffers (it keeps surfaces and vertex buffers in them) and fills this at
// install. Null members: no surfaces and no vertex buffers exist.
struct BufferRendererHooks {
  // A surface's size: false when there is no such surface.
  bool (*surfaceSize)(int surface, int *width, int *height);
  // A surface's pixels, width x height RGBA bytes in a block of the memory
  // manager (the caller frees it), or null when they cannot be read.
  uint8_t *(*surfacePixels)(int surface);
  // A vertex buffer's record: false when there is no such vertex buffer.
  bool (*vertexSource)(int index, BufferVertexSource *out);
};
extern BufferRendererHooks g_BufferRendererHooks;
