// The buffer table (integer handles for game code) and the buffer built-ins.
#include "Files/Buffer/Buffer_Async.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

namespace {

// Keeps the buffers that game code names by integer handle and carries out the script calls on
// them. A call first puts a default into result, checks the count and kinds of its arguments,
// turns the handle into an IBuffer and passes the converted values on; a failed check leaves the
// default standing, usually with a message. The table is two parallel arrays that grow together:
// the buffer pointers, and serials that tell a buffer from a later one in the same slot. Finding a
// slot does not reserve it, so it must be filled before another is asked for.
constexpr const char *kModule = "Files/Buffer/Buffer_Functions";
constexpr int kFirstSlots = 32;

// Indexed by handle; a null entry is a free slot. The table owns the buffers, and DeleteBuffer
// destroys them.
IBuffer **g_buffers = nullptr;
// Runs parallel to g_buffers, with 0 for a free slot. Both arrays have g_bufferSlots entries, so
// they must be resized together.
uint32_t *g_serials = nullptr;
int g_bufferSlots = 0;
// Starts at 1 because BufferSerial answers 0 for a handle without a buffer.
uint32_t g_nextSerial = 1;

const char *kIllegalCount = "Illegal argument count";
const char *kIllegalType = "Illegal argument type";
const char *kIllegalIndex = "Illegal Buffer Index";
const char *kWrongType = "Wrong qfl type for buffer type";
const char *kCannotLoad = "Cannot load buffer file";

void Report(const char *message) { ShowRuntimeError(message, false); }

// Takes over b, which from here on belongs to the table. The built-ins that load or decode into a
// new buffer call this last, so a failure before it uses up no slot.
int PlaceBuffer(IBuffer *b) {
  int handle = AllocBufferSlot();
  g_buffers[handle] = b;
  g_serials[handle] = g_nextSerial++;
  return handle;
}

void ReportPrefixed(const char *prefix, const char *message) {
  char text[256];
  // A prefix and message longer than 255 characters together are cut off, not written past the
  // array.
  std::snprintf(text, sizeof text, "%s%s", prefix, message);
  Report(text);
}

// A size the system (or the widest buffer) cannot give.
void ReportCannotAllocate(const char *prefix, int size) {
  char message[128];
  std::snprintf(message, sizeof message, BUFFER_CANNOT_ALLOCATE_MESSAGE, size);
  ReportPrefixed(prefix, message);
}

// Argument kinds by letter: 'r' a plain real (kind word 0), 's' a string (kind word 1).
bool KindsMatch(ScriptValue *args, const char *kinds) {
  // Reads one argument for each letter, so the caller must already know that there are at least
  // that many. Letters other than 's' ask for a real.
  for (int i = 0; kinds[i] != '\0'; ++i) {
    uint32_t want = kinds[i] == 's' ? KIND_STRING : KIND_REAL;
    if (KindWordOf(args[i]) != want) return false;
  }
  return true;
}

// The common checks: count, kinds; a message (with the prefix) on failure.
bool CheckArguments(int argc, ScriptValue *args, const char *kinds, const char *prefix = "") {
  // The letters give the expected count as well: "rsr" means three arguments. The count has to be
  // tested before the kinds, because KindsMatch would otherwise read arguments that were not
  // passed.
  if (argc != static_cast<int>(std::strlen(kinds))) {
    ReportPrefixed(prefix, kIllegalCount);
    return false;
  }
  if (!KindsMatch(args, kinds)) {
    ReportPrefixed(prefix, kIllegalType);
    return false;
  }
  return true;
}

int IntArg(ScriptValue *args, int n) { return BufferIntConversion(args[n].real); }
const char *TextArg(ScriptValue *args, int n) { return args[n].str; }

// Shows the message itself when the handle has no buffer, so callers just return on null and keep
// the default result they set earlier.
IBuffer *BufferArg(ScriptValue *args, int n, const char *prefix = "") {
  IBuffer *b = GetBuffer(IntArg(args, n));
  if (b == nullptr) ReportPrefixed(prefix, kIllegalIndex);
  return b;
}

bool IsTextType(int type) { return type == buffer_string || type == buffer_text; }

// Hands the allocated text over to the result, which is why the callers do not free it. Null
// becomes an empty string, as happens for the MD5 of an empty buffer.
void SetText(ScriptValue &result, char *owned) {
  if (owned != nullptr)
    SetStringOwned(result, owned);
  else
    SetString(result, "");
}

// ---------------------------------------------------------------- built-ins

void F_BufferCreate(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  // Set before any check, so that each early return below answers -1, which is no valid handle.
  SetReal(result, -1);
  const char *prefix = "buffer_create: ";
  if (!CheckArguments(argc, args, "rrr", prefix)) return;
  int size = IntArg(args, 0), kind = IntArg(args, 1), alignment = IntArg(args, 2);
  if (size < 1) return ReportPrefixed(prefix, "Illegal size");
  if (alignment < 1 || alignment > BUFFER_MAX_ALIGNMENT) return ReportPrefixed(prefix, "Illegal alignment size");
  const int handle = CreateBuffer(size, kind, alignment);
  // CreateBuffer answers -1 without a message when the size could not be had, so the message is
  // shown here. An unknown kind has already been reported by CreateBuffer, and the kind test keeps
  // it from being reported as a lack of memory.
  if (handle < 0 && (kind >= buffer_fixed && kind <= buffer_vbuffer)) ReportCannotAllocate(prefix, size);
  SetReal(result, handle);
}

void F_BufferDelete(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!CheckArguments(argc, args, "r")) return;
  int handle = IntArg(args, 0);
  IBuffer *b = GetBuffer(handle);
  // A handle without a buffer is passed over without a message, unlike in the built-ins that go
  // through BufferArg.
  if (b == nullptr) return;
  // The use count is tested here and not in DeleteBuffer, so other callers of DeleteBuffer have to
  // make sure themselves that the buffer is no longer in use.
  if (b->useCount > 0) return Report("Cannot delete buffer, it's in use");
  DeleteBuffer(handle);
}

void F_BufferWrite(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  // CheckArguments does not fit here, since the kind wanted for the third argument depends on the
  // type given in the second. The count is tested by hand, then the first two kinds, and the value
  // last.
  if (argc != 3) return Report(kIllegalCount);
  if (!KindsMatch(args, "rr")) return Report(kIllegalType);
  IBuffer *b = BufferArg(args, 0);
  if (b == nullptr) return;
  int type = IntArg(args, 1);
  // The two text types need a string and the other types a real; a mismatch is refused before
  // Write sees the value.
  uint32_t want = IsTextType(type) ? KIND_STRING : KIND_REAL;
  if (KindWordOf(args[2]) != want) return Report(kWrongType);
  SetReal(result, b->Write(type, args[2]));
}

void F_BufferRead(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!CheckArguments(argc, args, "rr")) return;
  IBuffer *b = BufferArg(args, 0);
  if (b != nullptr) b->Read(IntArg(args, 1), result);
}

void F_BufferPeek(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!CheckArguments(argc, args, "rrr")) return;
  IBuffer *b = BufferArg(args, 0);
  if (b != nullptr) b->Peek(IntArg(args, 1), IntArg(args, 2), result);
}

void F_BufferPoke(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!CheckArguments(argc, args, "rrrr")) return;
  IBuffer *b = BufferArg(args, 0);
  if (b == nullptr) return;
  int type = IntArg(args, 2);
  // Only reals reach here, and a real is no string.
  if (IsTextType(type)) return Report(kWrongType);
  b->Poke(IntArg(args, 1), type, args[3]);
}

void F_BufferSeek(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  if (!CheckArguments(argc, args, "rrr")) return;
  IBuffer *b = BufferArg(args, 0);
  if (b != nullptr) SetReal(result, b->Seek(IntArg(args, 1), IntArg(args, 2)));
}

void F_BufferSave(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!CheckArguments(argc, args, "rs")) return;
  IBuffer *b = BufferArg(args, 0);
  // Offset 0 with count -1 stands for the whole buffer, as ExtractRange turns a negative count
  // into the size.
  if (b != nullptr) b->Save(TextArg(args, 1), 0, -1);
}

void F_BufferSaveExt(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!CheckArguments(argc, args, "rsrr")) return;
  IBuffer *b = BufferArg(args, 0);
  if (b != nullptr) b->Save(TextArg(args, 1), IntArg(args, 2), IntArg(args, 3));
}

void F_BufferLoad(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  if (!CheckArguments(argc, args, "s")) return;
  Buffer_Standard *b = new Buffer_Standard();
  // The buffer is not in the table yet, so on failure it is simply deleted and no handle was ever
  // given out for it.
  if (!b->Load(TextArg(args, 0), 0, -1, 0)) {
    delete b;
    return Report(kCannotLoad);
  }
  SetReal(result, PlaceBuffer(b));
}

void F_BufferLoadExt(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!CheckArguments(argc, args, "rsr")) return;
  IBuffer *b = BufferArg(args, 0);
  // The file is read from its start and in full (count -1), and the last argument is the offset in
  // the buffer. The outcome of Load is not looked at, so a file that cannot be loaded shows no
  // message here.
  if (b != nullptr) b->Load(TextArg(args, 1), 0, -1, IntArg(args, 2));
}

void F_BufferLoadPartial(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!CheckArguments(argc, args, "rsrrr")) return;
  IBuffer *b = BufferArg(args, 0);
  // The arguments follow the order of Load: offset in the file, byte count, offset in the buffer.
  if (b != nullptr) b->Load(TextArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4));
}

void F_BufferCopy(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!CheckArguments(argc, args, "rrrrr")) return;
  int from = IntArg(args, 0), to = IntArg(args, 3);
  IBuffer *src = GetBuffer(from), *dst = GetBuffer(to);
  // One message serves for both handles, so it also appears when the destination is the one
  // without a buffer.
  if (src == nullptr || dst == nullptr) return Report("Illegal Source Buffer Index");
  // Compares handles, after both were found to have a buffer; two equal handles without a buffer
  // get the index message instead.
  if (from == to) return Report("Source and Destination buffers can't be the same");
  src->Copy(IntArg(args, 1), IntArg(args, 2), dst, IntArg(args, 4));
}

void F_BufferFill(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!CheckArguments(argc, args, "rrrrr")) return;
  IBuffer *b = BufferArg(args, 0);
  if (b == nullptr) return;
  int type = IntArg(args, 2);
  if (IsTextType(type)) return Report(kWrongType);
  // The script gives offset, type, value and count, while Fill takes the count second. Stride 0
  // makes Fill place the elements by the buffer's alignment, and the last argument has the gaps
  // between them zeroed.
  b->Fill(IntArg(args, 1), IntArg(args, 4), type, args[3], 0, true);
}

void F_BufferGetSize(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  if (!CheckArguments(argc, args, "r")) return;
  IBuffer *b = BufferArg(args, 0);
  if (b != nullptr) SetReal(result, b->Size());
}

void F_BufferTell(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  if (!CheckArguments(argc, args, "r")) return;
  IBuffer *b = BufferArg(args, 0);
  if (b != nullptr) SetReal(result, b->Position());
}

void F_BufferResize(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!CheckArguments(argc, args, "rr")) return;
  IBuffer *b = BufferArg(args, 0);
  if (b == nullptr) return;
  int newSize = IntArg(args, 1);
  if (newSize < 0) return Report("buffer_resize: Illegal size");
  b->Resize(newSize);
  // Resize returns nothing that is looked at here, so success is judged by the size afterwards.
  // The result is 0 when the size was reached and -1 when it was not.
  if (b->Size() != newSize) {
    ReportCannotAllocate("buffer_resize: ", newSize);
    SetReal(result, -1);
  }
}

void F_BufferMD5(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetString(result, "");
  if (!CheckArguments(argc, args, "rrr")) return;
  IBuffer *b = BufferArg(args, 0);
  if (b == nullptr) return;
  // Stays null when MD5 has nothing to digest, and SetText then turns it into an empty string.
  char *text = nullptr;
  b->MD5(&text, IntArg(args, 1), IntArg(args, 2));
  SetText(result, text);
}

void F_BufferSHA1(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetString(result, "");
  if (!CheckArguments(argc, args, "rrr")) return;
  IBuffer *b = BufferArg(args, 0);
  if (b == nullptr) return;
  char *text = nullptr;
  b->SHA1(&text, IntArg(args, 1), IntArg(args, 2));
  SetText(result, text);
}

void F_BufferBase64Encode(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  // A script can tell failure by type: -1 is a real, while success gives a string.
  SetReal(result, -1);
  if (!CheckArguments(argc, args, "rrr")) return;
  IBuffer *b = BufferArg(args, 0);
  if (b == nullptr) return;
  char *text = nullptr;
  b->Base64Encode(&text, IntArg(args, 1), IntArg(args, 2));
  SetText(result, text);
}

void F_BufferBase64Decode(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  if (!CheckArguments(argc, args, "s")) return;
  Buffer_Standard *b = new Buffer_Standard();
  // Works like the load into a new buffer: the text is decoded first, and a slot is taken once
  // that has succeeded.
  if (!b->Base64Decode(TextArg(args, 0), 0, -1)) {
    delete b;
    return Report(kCannotLoad);
  }
  SetReal(result, PlaceBuffer(b));
}

void F_BufferBase64DecodeExt(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  if (!CheckArguments(argc, args, "rsr")) return;
  IBuffer *b = BufferArg(args, 0);
  // The third argument is the offset in the buffer at which the decoded bytes go, and -1 asks for
  // all of them.
  if (b != nullptr) b->Base64Decode(TextArg(args, 1), IntArg(args, 2), -1);
}

void F_BufferSizeof(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  if (!CheckArguments(argc, args, "r")) return;
  SetReal(result, BufferTypeSize(IntArg(args, 0)));
}

void F_BufferGetAddress(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  // A null pointer is the answer whenever a check fails.
  SetPtr(result, nullptr);
  const char *prefix = "buffer_get_address: ";
  if (!CheckArguments(argc, args, "r", prefix)) return;
  IBuffer *b = BufferArg(args, 0, prefix);
  if (b != nullptr) SetPtr(result, b->Data());
}

// The shared checks of the two surface built-ins.
IBuffer *SurfaceBuffer(int argc, ScriptValue *args, const char *prefix) {
  if (!CheckArguments(argc, args, "rrrrr", prefix)) return nullptr;
  IBuffer *b = BufferArg(args, 0, prefix);
  if (b == nullptr) return nullptr;
  int w = 0, h = 0;
  // The hook is asked just to learn whether the surface exists; the width and height are dropped,
  // and the buffer methods ask for them again. Without an installed hook, no surface counts as
  // existing.
  if (g_BufferRendererHooks.surfaceSize == nullptr || !g_BufferRendererHooks.surfaceSize(IntArg(args, 1), &w, &h)) {
    ReportPrefixed(prefix, "surface does not exist");
    return nullptr;
  }
  return b;
}

void F_BufferGetSurface(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  if (IBuffer *b = SurfaceBuffer(argc, args, "Error in buffer_get_surface(): "))
    b->GetSurface(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4));
}

void F_BufferSetSurface(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  if (IBuffer *b = SurfaceBuffer(argc, args, "Error in buffer_set_surface(): "))
    b->SetSurface(IntArg(args, 1), IntArg(args, 3), IntArg(args, 4));
}

// The vertex buffer checks shared by the three vertex built-ins; false after a message.
bool VertexSource(int index, const char *prefix, const char *missing, const char *frozen, const char *empty,
                  BufferVertexSource *source) {
  // Without an installed hook each index counts as missing. The hook fills source, which the tests
  // below and the callers then rely on, so this must come first.
  if (g_BufferRendererHooks.vertexSource == nullptr || !g_BufferRendererHooks.vertexSource(index, source)) {
    ReportPrefixed(prefix, missing);
    return false;
  }
  if (source->frozen) {
    ReportPrefixed(prefix, frozen);
    return false;
  }
  // Past this test the vertex count and stride are positive and bytes is not null, which the
  // callers need for their range tests and products.
  if (source->vertexCount <= 0 || source->stride <= 0 || source->bytes == nullptr) {
    ReportPrefixed(prefix, empty);
    return false;
  }
  return true;
}

// A new buffer holding count vertices from first; the handle, or -1.
int BufferFromVertices(const BufferVertexSource &source, int first, int count, int kind, int alignment) {
  // The products are made in 64 bits because they can pass the int range: 100000 vertices of 30000
  // bytes make 3000000000. Once total fits an int, so does first * source.stride below, as first
  // is less than the vertex count.
  int64_t bytes = static_cast<int64_t>(count) * source.stride;
  int64_t total = static_cast<int64_t>(source.vertexCount) * source.stride;
  if (bytes > INT32_MAX / 2 || total > INT32_MAX) {
    Report("buffer_create_from_vertex_buffer: Error occurred created buffer");
    return -1;
  }
  int handle = CreateBuffer(static_cast<int>(bytes), kind, alignment);
  IBuffer *b = GetBuffer(handle);
  if (b == nullptr) {
    Report("buffer_create_from_vertex_buffer: Error occurred created buffer");
    return handle;
  }
  // The new buffer was made with exactly this many bytes, so the copy to offset 0 fits without
  // growing or wrapping, whatever the kind.
  CopyIntoBuffer(b, source.bytes, static_cast<int>(total), first * source.stride, static_cast<int>(bytes), 0, false,
                 false, false);
  return handle;
}

void F_BufferCreateFromVertexBuffer(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  const char *prefix = "buffer_create_from_vertex_buffer: ";
  if (!CheckArguments(argc, args, "rrr", prefix)) return;
  BufferVertexSource source{};
  if (!VertexSource(IntArg(args, 0), prefix, "Specified vertex buffer doesn't exist.",
                    "Can't create buffer from frozen vertex buffer.", "Can't create buffer from empty vertex buffer.",
                    &source))
    return;
  int alignment = IntArg(args, 2);
  if (alignment < 1 || alignment > BUFFER_MAX_ALIGNMENT) return ReportPrefixed(prefix, "Illegal alignment size");
  // Takes all the vertices, so unlike the ext variant it has no start or count to check.
  SetReal(result, BufferFromVertices(source, 0, source.vertexCount, IntArg(args, 1), alignment));
}

void F_BufferCreateFromVertexBufferExt(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, -1);
  const char *prefix = "buffer_create_from_vertex_buffer_ext: ";
  if (!CheckArguments(argc, args, "rrrrr", prefix)) return;
  BufferVertexSource source{};
  if (!VertexSource(IntArg(args, 0), prefix, "Specified vertex buffer doesn't exist.",
                    "Can't create buffer from frozen vertex buffer.", "Can't create buffer from empty vertex buffer.",
                    &source))
    return;
  int alignment = IntArg(args, 2), first = IntArg(args, 3), count = IntArg(args, 4);
  if (alignment < 1 || alignment > BUFFER_MAX_ALIGNMENT) return ReportPrefixed(prefix, "Illegal alignment size");
  if (count < 1) return ReportPrefixed(prefix, "Specified number of verts invalid.");
  // Checked before the count is trimmed, so at least one vertex is left from first on.
  if (first < 0 || first >= source.vertexCount) return ReportPrefixed(prefix, "Specified start vertex out of range.");
  // Trims a count that runs past the last vertex: with 100 vertices, 20 from 90 become 10.
  // Comparing with the difference avoids the sum first + count, which could overflow for a large
  // count.
  if (count > source.vertexCount - first) count = source.vertexCount - first;
  SetReal(result, BufferFromVertices(source, first, count, IntArg(args, 1), alignment));
}

void F_BufferCopyFromVertexBuffer(ScriptValue &result, CInstance *, CInstance *, int argc, ScriptValue *args) {
  SetReal(result, 0);
  const char *prefix = "buffer_copy_from_vertex_buffer: ";
  if (!CheckArguments(argc, args, "rrrrr", prefix)) return;
  BufferVertexSource source{};
  if (!VertexSource(IntArg(args, 0), prefix, "Illegal Vertex Buffer Index", "Can't copy from frozen vertex buffer.",
                    "Can't copy from empty vertex buffer.", &source))
    return;
  int first = IntArg(args, 1), count = IntArg(args, 2);
  if (count < 1) return ReportPrefixed(prefix, "Specified number of verts invalid.");
  if (first < 0 || first >= source.vertexCount) return ReportPrefixed(prefix, "Specified start vertex out of range.");
  if (count > source.vertexCount - first) count = source.vertexCount - first;
  IBuffer *dest = GetBuffer(IntArg(args, 3));
  if (dest == nullptr) return ReportPrefixed(prefix, "Illegal Destination Buffer Index");
  int64_t total = static_cast<int64_t>(source.vertexCount) * source.stride;
  // The int products in the call below depend on this test. As first and count lie within the
  // vertex count, neither offset nor length can exceed total.
  if (total > INT32_MAX) return;
  // Follows the same rules as IBuffer::Copy: a grow buffer or an empty one is enlarged to fit, a
  // wrap buffer goes on at its start, and otherwise the copy is cut at the end.
  CopyIntoBuffer(dest, source.bytes, static_cast<int>(total), first * source.stride, count * source.stride,
                 IntArg(args, 4), dest->kind == buffer_grow || dest->size == 0, dest->kind == buffer_wrap, false);
}

} // namespace

// ---------------------------------------------------------------- the table

int AllocBufferSlot() {
  // The lowest free slot is taken, so the handle of a deleted buffer is soon used again. Code that
  // holds on to a handle has to compare serials to notice this.
  for (int i = 0; i < g_bufferSlots; ++i)
    if (g_buffers[i] == nullptr) return i;
  int first = g_bufferSlots;
  // The table doubles each time it is full: 32, 64, 128 slots. The old size is also the index of
  // the first new slot, and that is what gets returned.
  int slots = g_bufferSlots == 0 ? kFirstSlots : g_bufferSlots * 2;
  g_buffers = static_cast<IBuffer **>(
      MemoryManager_Realloc(g_buffers, sizeof(IBuffer *) * static_cast<size_t>(slots), kModule, __LINE__, 0));
  g_serials = static_cast<uint32_t *>(
      MemoryManager_Realloc(g_serials, sizeof(uint32_t) * static_cast<size_t>(slots), kModule, __LINE__, 0));
  // Clears the new part alone, as the older slots are in use. The search above and GetBuffer take
  // a non-null pointer for a live buffer, so stray values here would be followed.
  for (int i = first; i < slots; ++i) {
    g_buffers[i] = nullptr;
    g_serials[i] = 0;
  }
  g_bufferSlots = slots;
  return first;
}

IBuffer *GetBuffer(int handle) {
  // Handles come straight from scripts, so both ends are tested before indexing. A deleted
  // buffer's slot passes the test and gives null.
  if (handle < 0 || handle >= g_bufferSlots) return nullptr;
  return g_buffers[handle];
}

int BufferSlotCount() { return g_bufferSlots; }

uint32_t BufferSerial(int handle) {
  // Taken together, handle and serial identify one buffer. If slot 3 held serial 7 and is used
  // again, its new buffer has a later serial, so a remembered 7 no longer matches.
  if (handle < 0 || handle >= g_bufferSlots || g_buffers[handle] == nullptr) return 0;
  return g_serials[handle];
}

// The slot is chosen first but filled only at the end. Returning -1 in between therefore needs no
// clean-up of the table: the slot is still null and will be found again.
int CreateBuffer(int size, int kind, int alignment) {
  int handle = AllocBufferSlot();
  IBuffer *b = nullptr;
  switch (kind) {
  case buffer_fixed:
  case buffer_grow:
  case buffer_wrap:
  case buffer_vbuffer: b = new Buffer_Standard(size, kind, alignment); break;
  case buffer_fast: b = new Buffer_Fast(size, kind, alignment); break;
  default:
    ScriptErrorF("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                 "buffer_vbuffer");
    return handle;
  }
  // The size could not be had: no buffer, rather than an empty one that
  // passes for the one asked for.
  if (size > 0 && b->Size() != size) {
    delete b;
    return -1;
  }
  g_buffers[handle] = b;
  // Numbered like in PlaceBuffer; a buffer stored without a fresh serial could not be told from an
  // earlier one in its slot.
  g_serials[handle] = g_nextSerial++;
  return handle;
}

int CreateBufferFromMemory(void *memory, int size, bool owns) {
  // Wraps the memory as a fixed buffer with alignment 1; owns is handed to the buffer and says
  // whether the memory becomes its own.
  return PlaceBuffer(new Buffer_Standard(memory, size, buffer_fixed, 1, owns));
}

void DeleteBuffer(int handle) {
  if (handle < 0 || handle >= g_bufferSlots) return;
  // An empty slot is harmless here, since deleting null does nothing. Setting the pointer to null
  // afterwards is what makes the slot free, and the serial 0 makes remembered serials stop
  // matching.
  delete g_buffers[handle];
  g_buffers[handle] = nullptr;
  g_serials[handle] = 0;
}

// The family in its fixed order.
const BuiltinRegistration kBufferFamily[] = {
    {"buffer_create", F_BufferCreate, 3},
    {"buffer_delete", F_BufferDelete, 1},
    {"buffer_write", F_BufferWrite, 3},
    {"buffer_read", F_BufferRead, 2},
    {"buffer_peek", F_BufferPeek, 3},
    {"buffer_poke", F_BufferPoke, 4},
    {"buffer_seek", F_BufferSeek, 3},
    {"buffer_save", F_BufferSave, 2},
    {"buffer_save_ext", F_BufferSaveExt, 4},
    {"buffer_load", F_BufferLoad, 1},
    {"buffer_load_ext", F_BufferLoadExt, 3},
    {"buffer_load_partial", F_BufferLoadPartial, 5},
    {"buffer_copy", F_BufferCopy, 5},
    {"buffer_fill", F_BufferFill, 5},
    {"buffer_get_size", F_BufferGetSize, 1},
    {"buffer_tell", F_BufferTell, 1},
    {"buffer_resize", F_BufferResize, 2},
    {"buffer_md5", F_BufferMD5, 3},
    {"buffer_sha1", F_BufferSHA1, 3},
    {"buffer_base64_encode", F_BufferBase64Encode, 3},
    {"buffer_base64_decode", F_BufferBase64Decode, 1},
    {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3},
    {"buffer_sizeof", F_BufferSizeof, 1},
    {"buffer_get_address", F_BufferGetAddress, 1},
    {"buffer_get_surface", F_BufferGetSurface, 5},
    {"buffer_set_surface", F_BufferSetSurface, 5},
    {"buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3},
    {"buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5},
    {"buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5},
};

void InitBufferFunctions() {
  // The counts in the table match the number of arguments each function checks for itself, so a
  // change to one has to be made in the other as well.
  RegisterBuiltins(kBufferFamily);
  InitBufferAsyncFunctions();
}
