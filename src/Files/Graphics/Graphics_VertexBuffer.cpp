// Script vertex buffers: the vertex_* built-ins that build, freeze and
// submit buffers in a game's own vertex format.
#include "Files/Graphics/Graphics_VertexBuffer.h"

#include <cstdio>
#include <cstring>

#include "Files/Base/Common.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Code/Code.h"
#include "Files/Graphics/Graphics_Support.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Platform/MemoryManager.h"

namespace {

// Gives scripts vertex buffers they can fill, finish, freeze and draw. Between vertex_begin and
// vertex_end the writers place elements in the format held in building; vertex_end moves that
// reference to format, which submitting and freezing resolve. Freezing copies the whole vertices
// to a GL buffer object, but the block in main memory stays and is the source whenever that copy
// has to be rebuilt. The writers, submit and freeze exist in a checked form that reports errors
// and an unchecked form that returns quietly, and one call swaps the whole set by name.
const char *const kModule = "Files/Graphics/Graphics_VertexBuffer.cpp";

// Every built-in shares this signature so that it fits the registration tables; the unused marks
// are there because many bodies ignore self, other or argc.
#define VB_BUILTIN(name)                                                                              \
  void name(ScriptValue &result, [[maybe_unused]] CInstance *self, [[maybe_unused]] CInstance *other, \
            [[maybe_unused]] int argc, [[maybe_unused]] ScriptValue *args)

// Reporting does not replace leaving: each caller returns straight after this call. As it returns
// void, a built-in can write "return Fatal(...)" in one statement.
void Fatal(const char *message) { ShowRuntimeError(message, true); }

int32_t IdArg(ScriptValue *args, int n) { return RealToInt(NumberOrZero(args[n])); }
float FloatArg(ScriptValue *args, int n) { return static_cast<float>(NumberOrZero(args[n])); }

// True for an empty list. Callers test the argument count first, so the loop runs over exactly the
// arguments they go on to read.
bool AllNumbers(int argc, ScriptValue *args) {
  for (int i = 0; i < argc; i++)
    if (!HoldsNumber(args[i])) return false;
  return true;
}

// Gives 0 when the reference resolves to no format, so callers must be ready for a zero stride.
int32_t StrideOf(VertexFormatRef ref) {
  const VertexFormat *f = VertexFormat_Resolve(ref);
  return f != nullptr ? f->stride : 0;
}

// Release has to come before the block is freed, because it deletes the GL name and the small
// block holding it. Clearing the pointer makes a second call harmless. The frozen flag is left
// alone: a frozen buffer without a copy is a state that VertexBuffer_Submit repairs.
void FreeGPUCopy(VertexBuffer *vb) {
  if (vb->gpu == nullptr) return;
  vb->gpu->Release();
  MemoryManager_Free(vb->gpu);
  vb->gpu = nullptr;
}

// ---------------------------------------------------------------- writers

// How a writer finds its element: by usage and type, or by type alone.
struct ElementMatch {
  // With a usage of 0 the type alone decides. In a format with two elements of type 2, the first
  // vertex_float2 call fills the earlier one and the second call the later one, while
  // vertex_position takes only the type 2 element whose usage is 1.
  int32_t type;
  int32_t usage; // 0: any usage
};

// The checked tests, the growth and the element search; the destination,
// or null after a report.
uint8_t *CheckedDestination(int argc, ScriptValue *args, int expected, ElementMatch match) {
  // The count comes first because the later tests read args by index.
  if (argc != expected) {
    Fatal("VERTEX BUILDER: Illegal argument count");
    return nullptr;
  }
  if (!AllNumbers(argc, args)) {
    Fatal("VERTEX BUILDER: Illegal argument type");
    return nullptr;
  }
  VertexBuffer *vb = VertexBuffer_Get(IdArg(args, 0));
  if (vb == nullptr || vb->frozen) {
    Fatal("VERTEX BUILDER: Illegal vertex buffer specified.");
    return nullptr;
  }
  // building resolves only between vertex_begin and vertex_end, which is how writing outside that
  // pair is caught.
  const VertexFormat *f = VertexFormat_Resolve(vb->building);
  if (f == nullptr) {
    Fatal("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    return nullptr;
  }
  // Room is reserved once per vertex, at its first element, for the full stride; the remaining
  // elements then fall inside that space. The sum is made in 64 bits so that a large offset cannot
  // wrap before it is tested.
  if (vb->writtenMask == 0 &&
      !VertexBuffer_Reserve(vb, static_cast<int64_t>(vb->writeOffset) + f->stride, f->stride)) {
    Fatal("VERTEX BUILDER: could not grow the vertex buffer");
    return nullptr;
  }
  // Tells the two failures apart: the format has such an element but it is already filled in this
  // vertex, or it has none at all.
  bool matched = false;
  const VertexElement *found = nullptr;
  for (int i = 0; i < f->elementCount && found == nullptr; i++) {
    const VertexElement &e = f->elements[i];
    if (e.type != match.type || (match.usage != 0 && e.usage != match.usage)) continue;
    matched = true;
    // Elements already filled in this vertex are passed over, so repeated calls move on to the
    // next element that fits.
    if ((vb->writtenMask & static_cast<uint32_t>(e.bit)) == 0) found = &e;
  }
  if (found == nullptr) {
    Fatal(matched ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                  : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    return nullptr;
  }
  // Checked writes may come in any order within a vertex. With elements at offsets 0, 8 and 12 and
  // a stride of 20, writing the middle one first returns writeOffset + 8, and writeOffset stays
  // put until all three bits are set.
  vb->writtenMask |= static_cast<uint32_t>(found->bit);
  // Taken after the reservation, since growing may move the block, and before writeOffset advances
  // below, or the last element would land in the next vertex.
  uint8_t *at = vb->data + vb->writeOffset + found->offset;
  // The vertex is complete once every bit of the format is set. In the example above writeOffset
  // goes from 0 to 20, vertexCount becomes 1 and the cleared mask starts the next vertex.
  if (vb->writtenMask == f->elementMask) {
    vb->writtenMask = 0;
    vb->writeOffset += f->stride;
    vb->vertexCount++;
  }
  return at;
}

// The unchecked form: appends `size` bytes in call order. A bad id, a
// frozen or closed buffer, or a block that cannot grow: nothing.
uint8_t *UncheckedDestination(ScriptValue *args, int32_t size) {
  // The argument count and kinds are not looked at here, and nothing compares the element with the
  // format: the script must write the elements in the format's own order and sizes.
  VertexBuffer *vb = VertexBuffer_Get(IdArg(args, 0));
  if (vb == nullptr || vb->frozen || vb->building.handle == 0) return nullptr;
  if (!VertexBuffer_Reserve(vb, static_cast<int64_t>(vb->writeOffset) + size, StrideOf(vb->building))) return nullptr;
  uint8_t *at = vb->data + vb->writeOffset;
  // Here writeOffset moves by one element, where the checked form moves it by a whole stride, so a
  // vertex has to be finished in the form it was begun in.
  vb->writeOffset += size;
  // Vertices are counted by calls, not bytes: with three elements per vertex, as set by
  // vertex_begin, each third call adds one to vertexCount.
  if (++vb->elementsWritten == vb->elementsPerVertex) {
    vb->elementsWritten = 0;
    vb->vertexCount++;
  }
  return at;
}

// Writers pass 1 as first, because args[0] is the buffer id. Copying through memcpy puts no
// alignment demand on the element's offset.
void StoreFloats(uint8_t *at, ScriptValue *args, int first, int count) {
  for (int i = 0; i < count; i++) {
    const float v = FloatArg(args, first + i);
    std::memcpy(at + 4 * i, &v, 4);
  }
}

void StoreWord(uint8_t *at, uint32_t word) { std::memcpy(at, &word, 4); }

Colour ColourValue(ScriptValue *args) {
  return MakeColourWithAlphaF(RealToUInt32(NumberOrZero(args[1])), FloatArg(args, 2));
}
// 0xAARRGGBB as 0xAABBGGRR.
uint32_t ArgbValue(ScriptValue *args) {
  // Alpha and green stay in place while red and blue change places: 0x80112233 gives 0x80002200 |
  // 0x11 | 0x330000, which is 0x80332211.
  const uint32_t v = RealToUInt32(NumberOrZero(args[1]));
  return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
}
// The first value goes to the lowest byte, so 1, 2, 3, 4 give 0x04030201. Only the low eight bits
// of each count: 300 is stored as 44 and -1 as 255.
uint32_t Ubyte4Value(ScriptValue *args) {
  uint32_t word = 0;
  for (int i = 0; i < 4; i++)
    word |= (static_cast<uint32_t>(RealToInt(NumberOrZero(args[1 + i]))) & 0xFFu) << (8 * i);
  return word;
}

// A float writer in both forms: the element it fills and how many floats.
#define VB_FLOAT_WRITER(name, type, usage, floats)                                                                   \
  VB_BUILTIN(F_##name) {                                                                                             \
    result = MakeReal(0);                                                                                            \
    if (uint8_t *at = CheckedDestination(argc, args, (floats) + 1, {type, usage})) StoreFloats(at, args, 1, floats); \
  }                                                                                                                  \
  VB_BUILTIN(F_##name##Unchecked) {                                                                                  \
    result = MakeReal(0);                                                                                            \
    if (uint8_t *at = UncheckedDestination(args, 4 * (floats))) StoreFloats(at, args, 1, floats);                    \
  }

// argCount includes the buffer id and is given separately because it does not follow from the size
// written: vertex_colour takes three arguments, vertex_argb two and vertex_ubyte4 five, yet each
// stores one four-byte word. The value is worked out only once a destination is found.
#define VB_WORD_WRITER(name, type, usage, argCount, value)                                                 \
  VB_BUILTIN(F_##name) {                                                                                   \
    result = MakeReal(0);                                                                                  \
    if (uint8_t *at = CheckedDestination(argc, args, argCount, {type, usage})) StoreWord(at, value(args)); \
  }                                                                                                        \
  VB_BUILTIN(F_##name##Unchecked) {                                                                        \
    result = MakeReal(0);                                                                                  \
    if (uint8_t *at = UncheckedDestination(args, 4)) StoreWord(at, value(args));                           \
  }

// The numbers are element type, element usage and float count. vertex_position thus looks for type
// 2 with usage 1, expects 2 + 1 = 3 arguments and writes 8 bytes; the vertex_float writers give
// usage 0 and accept any element of their type.
VB_FLOAT_WRITER(VertexPosition, 2, 1, 2)
VB_FLOAT_WRITER(VertexPosition3D, 3, 1, 3)
VB_FLOAT_WRITER(VertexTexcoord, 2, 4, 2)
VB_FLOAT_WRITER(VertexNormal, 3, 3, 3)
VB_FLOAT_WRITER(VertexFloat1, 1, 0, 1)
VB_FLOAT_WRITER(VertexFloat2, 2, 0, 2)
VB_FLOAT_WRITER(VertexFloat3, 3, 0, 3)
VB_FLOAT_WRITER(VertexFloat4, 4, 0, 4)
VB_WORD_WRITER(VertexColour, 5, 2, 3, ColourValue)
VB_WORD_WRITER(VertexArgb, 5, 2, 2, ArgbValue)
VB_WORD_WRITER(VertexUbyte4, 6, 0, 5, Ubyte4Value)

// ---------------------------------------------------------------- buffers

VB_BUILTIN(F_VertexCreateBuffer) {
  // Set before the tests, so that an early return leaves -1 as the result.
  result = MakeReal(-1);
  if (argc != 0) return Fatal("vertex_create_buffer: Illegal argument count");
  result = MakeReal(VertexBuffer_Create(VERTEX_BUFFER_DEFAULT_BYTES));
}

VB_BUILTIN(F_VertexCreateBufferExt) {
  result = MakeReal(-1);
  if (argc != 1) return Fatal("vertex_create_buffer: Illegal argument count");
  if (!HoldsNumber(args[0])) return Fatal("vertex_create_buffer: Illegal argument type");
  const int32_t size = IdArg(args, 0);
  // A negative size counts as the smallest buffer.
  const int32_t id = VertexBuffer_Create(size < VERTEX_BUFFER_MIN_BYTES ? VERTEX_BUFFER_MIN_BYTES : size);
  if (id < 0) return Fatal("vertex_create_buffer: could not create vertex buffer");
  result = MakeReal(id);
}

VB_BUILTIN(F_VertexDeleteBuffer) {
  result = MakeReal(-1);
  if (argc != 1) return Fatal("vertex_delete_buffer: Illegal argument count");
  if (!HoldsNumber(args[0])) return Fatal("vertex_delete_buffer: Illegal argument type");
  if (!VertexBuffer_Delete(IdArg(args, 0))) Fatal("vertex_delete_buffer: Invalid vertex buffer specified");
}

// The tests of the one-buffer built-ins: count, a number, an open or
// closed buffer that is not frozen. Null after a report.
VertexBuffer *WritableBuffer(int argc, ScriptValue *args, int expected, const char *countError, const char *typeError,
                             const char *bufferError) {
  if (argc != expected) {
    Fatal(countError);
    return nullptr;
  }
  if (!AllNumbers(argc, args)) {
    Fatal(typeError);
    return nullptr;
  }
  VertexBuffer *vb = VertexBuffer_Get(IdArg(args, 0));
  if (vb == nullptr || vb->frozen) {
    Fatal(bufferError);
    return nullptr;
  }
  return vb;
}

// Starts the buffer over: earlier vertices are overwritten from offset 0, while the block and its
// capacity are kept. An unknown format returns before anything is reset, leaving the buffer as it
// was.
VB_BUILTIN(F_VertexBegin) {
  result = MakeReal(-1);
  VertexBuffer *vb = WritableBuffer(argc, args, 2, "vertex_begin: Illegal argument count",
                                    "vertex_begin: Illegal argument type",
                                    "vertex_begin: Illegal vertex buffer specified.");
  if (vb == nullptr) return;
  VertexFormat *f = VertexFormat_Get(static_cast<int32_t>(RealToUInt32(NumberOrZero(args[1]))));
  if (f == nullptr) return Fatal("vertex_begin: Illegal vertex format specified.");
  vb->writeOffset = 0;
  vb->vertexCount = 0;
  vb->writtenMask = 0;
  vb->elementsWritten = 0;
  vb->elementsPerVertex = f->elementCount;
  // Held as a reference and resolved again at each use, not kept as a pointer, so every user has
  // to handle a format that no longer resolves.
  vb->building = VertexFormat_Ref(f);
  result = MakeReal(0);
}

VB_BUILTIN(F_VertexEnd) {
  result = MakeReal(-1);
  VertexBuffer *vb = WritableBuffer(argc, args, 1, "vertex_end: Illegal argument count",
                                    "vertex_end: Illegal argument type",
                                    "vertex_end: Illegal vertex buffer specified.");
  if (vb == nullptr) return;
  // A mask that is not zero means a vertex with some elements still unwritten; the buffer then
  // stays open and the script can complete it.
  if (vb->writtenMask != 0) return Fatal("vertex_end: Must finish writing vertex before end.");
  // This is the step that makes the written data drawable, as submit and freeze look at format and
  // not at building.
  vb->format = vb->building;
  // A zero handle marks the buffer closed; freezing tests for it, and the unchecked writers refuse
  // to write when they see it.
  vb->building = {0, 0};
  vb->writtenMask = 0;
  result = MakeReal(0);
}

// One body serves both forms. The flag turns on the reports and the argument kind test; the
// remaining tests also stop the unchecked form, only silently.
void SubmitChecked(ScriptValue &result, int argc, ScriptValue *args, bool checked) {
  result = MakeReal(-1);
  if (argc != 3) {
    if (checked) Fatal("vertex_submit: Illegal argument count");
    return;
  }
  // Starts as -1, a value that names no texture.
  int64_t texture = -1;
  const bool textureKind = Texture_ArgValue(args[2], &texture);
  if (checked && (!HoldsNumber(args[0]) || !HoldsNumber(args[1]) || !textureKind))
    return Fatal("vertex_submit: Illegal argument type");
  VertexBuffer *vb = VertexBuffer_Get(IdArg(args, 0));
  if (vb == nullptr) {
    if (checked) Fatal("vertex_submit: Illegal vertex buffer specified.");
    return;
  }
  // A buffer that has never been through vertex_end, or whose format no longer resolves, stops
  // here.
  if (VertexFormat_Resolve(vb->format) == nullptr) {
    if (checked) Fatal("vertex_submit: Must finish with vertex_end() before submitting.");
    return;
  }
  const int32_t primitive = IdArg(args, 1);
  // A range test, so the primitive constants must stay contiguous from pr_pointlist to
  // pr_trianglestrip.
  if (primitive < pr_pointlist || primitive > pr_trianglestrip) {
    if (checked) Fatal("vertex_submit: Primitive type error.");
    return;
  }
  // The value is looked up among the live textures; anything else draws untextured.
  VertexBuffer_Submit(vb, primitive, Texture_ResolveHandle(texture, nullptr));
}

VB_BUILTIN(F_VertexSubmit) { SubmitChecked(result, argc, args, true); }
VB_BUILTIN(F_VertexSubmitUnchecked) { SubmitChecked(result, argc, args, false); }

VB_BUILTIN(F_VertexFreeze) {
  result = MakeReal(-1);
  VertexBuffer *vb = WritableBuffer(argc, args, 1, "vertex_freeze: Illegal argument count",
                                    "vertex_freeze: Illegal argument type",
                                    "vertex_freeze: Illegal vertex buffer specified.");
  if (vb == nullptr) return;
  // The GPU copy is made with the format that vertex_end stores, so an open buffer cannot be
  // frozen yet.
  if (vb->building.handle != 0) return Fatal("vertex_freeze: must end the vertex builder first");
  VertexBuffer_Freeze(vb);
}

VB_BUILTIN(F_VertexFreezeUnchecked) {
  result = MakeReal(-1);
  VertexBuffer *vb = VertexBuffer_Get(IdArg(args, 0));
  if (vb != nullptr && !vb->frozen && vb->building.handle == 0) VertexBuffer_Freeze(vb);
}

VB_BUILTIN(F_VertexGetNumber) {
  result = MakeReal(-1);
  if (argc != 1) return Fatal("vertex_get_number: Illegal argument count");
  if (!HoldsNumber(args[0])) return Fatal("vertex_get_number: Illegal argument type");
  VertexBuffer *vb = VertexBuffer_Get(IdArg(args, 0));
  if (vb == nullptr) return Fatal("vertex_get_number: specified vertex buffer doesn't exists");
  result = MakeReal(vb->vertexCount);
}

// Reports the bytes the block can hold, not the bytes written, so it does not fall back when
// vertex_begin restarts the buffer.
VB_BUILTIN(F_VertexGetBufferSize) {
  result = MakeReal(-1);
  VertexBuffer *vb = VertexBuffer_Get(ArgAsInt32(args, 0));
  if (vb == nullptr) return ScriptErrorF("Vertex Buffer index is out of range");
  result = MakeReal(vb->capacity);
}

// A new finished buffer of `bytes` copied from a byte buffer; the id, or -1.
int32_t BufferCopy(const char *prefix, VertexFormat *f, int32_t capacity, int32_t bytes, int32_t count,
                   const uint8_t *source, int32_t sourceLength, int32_t offset, bool wrap) {
  const int32_t id = VertexBuffer_Create(capacity);
  VertexBuffer *vb = VertexBuffer_Get(id);
  // Looking the new id up covers a failed creation too, as a failing id finds no buffer.
  if (vb == nullptr) {
    char message[160];
    std::snprintf(message, sizeof message, "%s: could not create vertex buffer", prefix);
    Fatal(message);
    return -1;
  }
  // bytes may be smaller than capacity, and an empty copy skips the call altogether.
  if (bytes > 0) CopyMemoryRange(vb->data, vb->capacity, source, sourceLength, offset, bytes, 0, false, wrap);
  vb->writtenMask = 0;
  vb->building = {0, 0};
  // Setting format directly and leaving building at zero gives the state vertex_end leaves behind,
  // so the new buffer can be submitted or frozen at once.
  vb->format = VertexFormat_Ref(f);
  vb->writeOffset = bytes;
  vb->vertexCount = count;
  vb->elementsWritten = 0;
  vb->elementsPerVertex = f->elementCount;
  if (PlatformIsBigEndian()) f->SwapEndian(vb->data, count, 0, -1, false);
  return id;
}

// The tests both from-buffer built-ins share; false after a report.
bool FromBufferArgs(int argc, ScriptValue *args, int expected, const char *prefix, IBuffer **buffer,
                    VertexFormat **format) {
  char message[160];
  const char *error = nullptr;
  // The order of the chain matters: arguments are read only after their count and kinds hold. The
  // assignments inside the conditions fill the caller's pointers, and both are set only when the
  // function returns true.
  if (argc != expected)
    error = "Illegal argument count";
  else if (!AllNumbers(argc, args))
    error = "Illegal argument type";
  else if ((*buffer = GetBuffer(IdArg(args, 0))) == nullptr)
    error = "specified buffer doesn't exists";
  else if ((*format = VertexFormat_Get(static_cast<int32_t>(RealToUInt32(NumberOrZero(args[1]))))) == nullptr)
    error = "specified vertex format doesn't exist";
  if (error == nullptr) return true;
  std::snprintf(message, sizeof message, "%s: %s", prefix, error);
  Fatal(message);
  return false;
}

VB_BUILTIN(F_VertexCreateBufferFromBuffer) {
  result = MakeReal(-1);
  const char *prefix = "vertex_create_buffer_from_buffer";
  IBuffer *b = nullptr;
  VertexFormat *f = nullptr;
  if (!FromBufferArgs(argc, args, 2, prefix, &b, &f)) return;
  // The used size is held within 0 and the source's real size, so the copy never asks for more
  // than the source has.
  int32_t used = b->UsedSize();
  if (used > b->size) used = b->size;
  if (used < 0) used = 0;
  // Only whole vertices count: 50 used bytes at a stride of 20 give 2 vertices, though all 50
  // bytes are copied. The stride test avoids a division by zero.
  const int32_t count = f->stride > 0 ? used / f->stride : 0;
  result = MakeReal(BufferCopy(prefix, f, used > VERTEX_BUFFER_MIN_BYTES ? used : VERTEX_BUFFER_MIN_BYTES, used,
                               count, b->Data(), b->size, 0, false));
}

VB_BUILTIN(F_VertexCreateBufferFromBufferExt) {
  result = MakeReal(-1);
  const char *prefix = "vertex_create_buffer_from_buffer_ext";
  IBuffer *b = nullptr;
  VertexFormat *f = nullptr;
  if (!FromBufferArgs(argc, args, 4, prefix, &b, &f)) return;
  // Kept in 64 bits so the product and the sum below cannot overflow: 200,000,000 vertices of 20
  // bytes make 4,000,000,000, which the INT32_MAX test then refuses.
  const int64_t offset = IdArg(args, 2), count = IdArg(args, 3);
  const int64_t size = count * f->stride;
  const bool wrap = b->Kind() == buffer_wrap;
  // A range the source does not hold is refused; only a wrap buffer wraps.
  const bool outside = size < 0 || size > INT32_MAX || b->size <= 0 ||
                       (!wrap && (offset < 0 || offset + size > b->size));
  if (outside) {
    // Of the refused ranges, only an empty one at offset 0 of an empty source gets through here;
    // it yields a valid buffer with no bytes instead of an error. For a source with data, an empty
    // range within bounds is not refused and takes the normal path below.
    if (size == 0 && count >= 0 && offset >= 0 && offset <= b->size) {
      result = MakeReal(BufferCopy(prefix, f, 0, 0, static_cast<int32_t>(count), b->Data(), b->size, 0, false));
      return;
    }
    char message[160];
    std::snprintf(message, sizeof message, "%s: could not create vertex buffer", prefix);
    return Fatal(message);
  }
  // The casts are covered by the tests above for the size, and for the offset by its having come
  // from a 32-bit argument.
  result = MakeReal(BufferCopy(prefix, f, static_cast<int32_t>(size), static_cast<int32_t>(size),
                               static_cast<int32_t>(count), b->Data(), b->size, static_cast<int32_t>(offset), wrap));
}

// The registration order fixes each name's built-in index.
const BuiltinRegistration kVertexBufferFamily[] = {
    {"vertex_create_buffer", F_VertexCreateBuffer, 0},
    {"vertex_create_buffer_ext", F_VertexCreateBufferExt, 1},
    {"vertex_delete_buffer", F_VertexDeleteBuffer, 1},
    {"vertex_begin", F_VertexBegin, 2},
    {"vertex_end", F_VertexEnd, 1},
    {"vertex_position", F_VertexPosition, 3},
    {"vertex_position_3d", F_VertexPosition3D, 4},
    {"vertex_colour", F_VertexColour, 3},
    {"vertex_argb", F_VertexArgb, 2},
    {"vertex_texcoord", F_VertexTexcoord, 3},
    {"vertex_normal", F_VertexNormal, 4},
    {"vertex_float1", F_VertexFloat1, 2},
    {"vertex_float2", F_VertexFloat2, 3},
    {"vertex_float3", F_VertexFloat3, 4},
    {"vertex_float4", F_VertexFloat4, 5},
    {"vertex_ubyte4", F_VertexUbyte4, 5},
    {"vertex_submit", F_VertexSubmit, 3},
    {"vertex_freeze", F_VertexFreeze, 1},
    {"vertex_get_number", F_VertexGetNumber, 1},
    {"vertex_get_buffer_size", F_VertexGetBufferSize, 1},
    {"vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, 2},
    {"vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, 4},
};

// The thirteen built-ins the release mode switches, checked and unchecked.
struct SwitchableBuiltin {
  // Must equal the name in the registration table, since the swap finds the built-in by it.
  const char *name;
  BuiltinFunction checked;
  BuiltinFunction unchecked;
};
// A writer added through the macros gets both forms, but follows the release mode only if it is
// also listed here.
const SwitchableBuiltin kSwitchable[] = {
    {"vertex_position", F_VertexPosition, F_VertexPositionUnchecked},
    {"vertex_position_3d", F_VertexPosition3D, F_VertexPosition3DUnchecked},
    {"vertex_colour", F_VertexColour, F_VertexColourUnchecked},
    {"vertex_argb", F_VertexArgb, F_VertexArgbUnchecked},
    {"vertex_texcoord", F_VertexTexcoord, F_VertexTexcoordUnchecked},
    {"vertex_normal", F_VertexNormal, F_VertexNormalUnchecked},
    {"vertex_float1", F_VertexFloat1, F_VertexFloat1Unchecked},
    {"vertex_float2", F_VertexFloat2, F_VertexFloat2Unchecked},
    {"vertex_float3", F_VertexFloat3, F_VertexFloat3Unchecked},
    {"vertex_float4", F_VertexFloat4, F_VertexFloat4Unchecked},
    {"vertex_ubyte4", F_VertexUbyte4, F_VertexUbyte4Unchecked},
    {"vertex_submit", F_VertexSubmit, F_VertexSubmitUnchecked},
    {"vertex_freeze", F_VertexFreeze, F_VertexFreezeUnchecked},
};

} // namespace

// ---------------------------------------------------------------- GPU copies

bool VertexBufferObject::Create(int32_t format, int32_t vertexCount, uint32_t flags) {
  // The description is recorded even when no buffer object can be made; the return value is what
  // tells whether a copy exists.
  formatHandle = format;
  stride = VertexFormat_GetStride(format);
  count = vertexCount;
  usageFlags = flags;
  if (!GLCaps.supportsVBO) return false;
  // Drops an earlier buffer object first, because storing the new pointer below would lose its GL
  // name. The buffer field must therefore be null or valid on entry.
  Release();
  const uint32_t name = Graphics::GenBufferObject();
  if (name == 0) return false;
  // The holder is allocated only after GL has given a name, so a buffer that is not null always
  // carries a nonzero one.
  buffer = MemAllocArray<GLBufferObject>(1, kModule, __LINE__);
  buffer->name = name;
  return true;
}

void VertexBufferObject::Upload(const void *data, int32_t bytes) {
  // A new name is no buffer object for GL until its first bind: not IsValid here.
  if (!GLCaps.supportsVBO || buffer == nullptr || data == nullptr || bytes <= 0) return;
  // Bit 2 of the flags given to Create decides the last argument; VertexBuffer_Freeze passes 0, so
  // it is false for frozen buffers.
  Graphics::FillBufferObject(buffer->name, data, static_cast<size_t>(bytes), (usageFlags & 2) != 0);
}

// Asks GL about the name as well as checking the pointer, so a name GL does not know is noticed
// before drawing.
bool VertexBufferObject::IsValid() const {
  return GLCaps.supportsVBO && buffer != nullptr && Graphics::IsBufferObject(buffer->name);
}

void VertexBufferObject::Release() {
  if (buffer == nullptr) return;
  // The name is read from the block, so it has to be deleted before the block is freed.
  Graphics::DeleteBufferObject(buffer->name);
  MemoryManager_Free(buffer);
  buffer = nullptr;
}

// ---------------------------------------------------------------- the table

bool VertexBuffer_Delete(int32_t id) {
  VertexBuffer *vb = VertexBuffer_Get(id);
  if (vb == nullptr) return false;
  // Must come before the removal: once the entry has left the table, its GPU copy could no longer
  // be reached through it.
  FreeGPUCopy(vb);
  return VertexBuffer_Remove(id);
}

// Buffers stay marked as frozen and keep their data in main memory, so the next submit of each
// makes a new copy.
void VertexBuffer_ReleaseGPUCopies() {
  for (int32_t i = 0; i < VertexBuffer_SlotCount(); i++)
    if (VertexBuffer *vb = VertexBuffer_Get(i)) FreeGPUCopy(vb);
}

void VertexBuffer_FreeAll() {
  // Free slots simply make the delete return false. The table goes last because the loop still
  // looks its entries up.
  for (int32_t i = 0; i < VertexBuffer_SlotCount(); i++) VertexBuffer_Delete(i);
  VertexBuffer_FreeTable();
}

// Can be called again to change mode; built-ins outside the switchable table keep their single
// form.
void VertexBuffer_SelectBuiltins(bool checked) {
  for (const SwitchableBuiltin &s : kSwitchable) ReplaceBuiltin(s.name, checked ? s.checked : s.unchecked);
}

// The caller receives a pointer into the buffer's own block, not a copy, so it should be used
// before the buffer is written to or deleted. A buffer with no finished format reports a stride of
// 0.
bool VertexBuffer_Source(int index, BufferVertexSource *out) {
  const VertexBuffer *vb = VertexBuffer_Get(index);
  if (vb == nullptr) return false;
  const int32_t stride = StrideOf(vb->format);
  out->bytes = vb->data;
  out->frozen = vb->frozen;
  out->stride = stride;
  // Only the vertices the block holds are offered.
  out->vertexCount = VertexBuffer_DrawableCount(vb, stride);
  return true;
}

// Builds a fresh copy each time, so it serves both the script's first freeze and a rebuild from
// VertexBuffer_Submit.
bool VertexBuffer_Freeze(VertexBuffer *vb) {
  FreeGPUCopy(vb);
  vb->gpu = MemAllocArray<VertexBufferObject>(1, kModule, __LINE__);
  const VertexFormat *f = VertexFormat_Resolve(vb->format);
  const int32_t stride = f != nullptr ? f->stride : 0;
  // On failure the half-made copy is dropped and frozen is cleared, which leaves the buffer
  // writable and drawn from main memory.
  if (f == nullptr || !vb->gpu->Create(f->handle, VertexBuffer_DrawableCount(vb, stride), 0)) {
    FreeGPUCopy(vb);
    vb->frozen = false;
    return false;
  }
  // With no whole vertices the size is 0 and Upload does nothing, but the buffer still becomes
  // frozen; submitting it stops at the count test.
  vb->gpu->Upload(vb->data, VertexBuffer_DrawableCount(vb, stride) * stride);
  vb->frozen = true;
  return true;
}

void VertexBuffer_Submit(VertexBuffer *vb, int32_t primitive, GLTexture *texture) {
  const VertexFormat *f = VertexFormat_Resolve(vb->format);
  if (f == nullptr) return;
  const int32_t count = VertexBuffer_DrawableCount(vb, f->stride);
  if (count <= 0) return;
  if (vb->frozen) {
    // The copy may have been released or its name may be unknown to GL; it is then rebuilt from
    // the block in main memory.
    if (vb->gpu == nullptr || !vb->gpu->IsValid()) VertexBuffer_Freeze(vb);
    // frozen is tested again because the rebuild clears it on failure, in which case drawing goes
    // on with the paths below. A successful draw from the copy returns here.
    if (vb->frozen && vb->gpu != nullptr && vb->gpu->buffer != nullptr) {
      Graphics::DrawVertexBufferObject(primitive, count, f->handle, texture, vb->gpu->buffer->name);
      return;
    }
  }
  const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(f->stride);
  // Small buffers are copied into the shared batch. A refused reservation falls through to the
  // direct draw, so the vertices are not lost.
  if (count <= Graphics::GetBatchCapacityFor(f->handle)) {
    void *at = Graphics::ReserveVertices(primitive, texture, f->handle, count);
    if (at != nullptr) {
      std::memcpy(at, vb->data, bytes);
      return;
    }
  }
  // More than one reservation holds: drawn whole, straight from the buffer.
  Graphics::Flush();
  // The direct draw bypasses the batch, so what was batched earlier is flushed first to keep the
  // drawing order, and the texture is set here by hand when there is a base stage.
  if (g_BaseTextureStage >= 0) Graphics::SetTexture(g_BaseTextureStage, texture);
  Graphics::DrawBatch(primitive, count, vb->data, f->handle, texture);
}

// Registration has to come first, as the selection replaces entries by name. The checked forms are
// the starting state.
void Function_VertexBuffer_Init() {
  RegisterBuiltins(kVertexBufferFamily);
  VertexBuffer_SelectBuiltins(true);
}
