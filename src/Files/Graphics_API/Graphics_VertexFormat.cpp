// Vertex formats: records, the handle table (deleted slots are reused) and
// the byte-order reversal.
#include "Files/Graphics_API/Graphics_VertexFormat.h"

#include <algorithm>

#include "Platform/MemoryManager.h"

namespace {

const char *const kModule = "Files/Graphics_API/Graphics_VertexFormat.cpp";

// Indexed by handle without its marker bit. A null entry is a free slot that VertexFormat_Register
// fills before it grows the table.
VertexFormat **s_Formats = nullptr;
uint32_t *s_Generations = nullptr; // bumped each time a slot receives a format
int32_t s_Count = 0;

void FreeRecord(VertexFormat *format) {
  // The GL attributes go first, while the description and its element array they belong to still
  // exist.
  if (format->glAttributes != nullptr) {
    VertexFormat_FreeGLAttributes(format->glAttributes);
    MemoryManager_Free(format->glAttributes->elements);
    MemoryManager_Free(format->glAttributes);
  }
  MemoryManager_Free(format->elements);
  MemoryManager_Free(format);
}

void Reverse(uint8_t *bytes, int size) { std::reverse(bytes, bytes + size); }

} // namespace

VertexFormat *g_VertexFormatBuilding = nullptr;
uint32_t g_VertexFormatNextBit = 0;

int32_t VertexFormat_ElementSize(int32_t type) {
  // Entry 0 only pads the table so that types 1 to 6 index it directly. Types 5 and 6 take four
  // bytes as a single component.
  static const int32_t sizes[7] = {0, 4, 8, 12, 16, 4, 4};
  return type >= 1 && type <= 6 ? sizes[type] : 0;
}

int32_t VertexFormat_ComponentCount(int32_t type) {
  static const int32_t counts[7] = {0, 1, 2, 3, 4, 1, 1};
  return type >= 1 && type <= 6 ? counts[type] : 0;
}

int32_t VertexFormat_ComponentSize(int32_t type) { return type >= 1 && type <= 6 ? 4 : 0; }

VertexFormat *VertexFormat_New() { return MemAllocArray<VertexFormat>(1, kModule, __LINE__); }

VertexFormat *VertexFormat_Get(int32_t handle) {
  // Turns away 0, negative numbers and the built-in layouts, all of which lie below the marker
  // bit. Handle 0x1000002 gives index 2; a slot whose format was freed yields null.
  if (handle < VERTEX_FORMAT_HANDLE_BIT) return nullptr;
  const int32_t index = handle & ~VERTEX_FORMAT_HANDLE_BIT;
  if (index >= s_Count) return nullptr;
  return s_Formats[index];
}

int32_t VertexFormat_Count() { return s_Count; }

// Takes the first free slot, or appends one, and writes the resulting handle into the record. From
// here on the table owns the format, and VertexFormat_FreeAll releases it.
VertexFormat *VertexFormat_Register(VertexFormat *format) {
  int32_t slot = 0;
  while (slot < s_Count && s_Formats[slot] != nullptr) slot++;
  if (slot == s_Count) {
    MemoryManager_Resize(reinterpret_cast<void **>(&s_Formats), sizeof(VertexFormat *) * (s_Count + 1), kModule,
                         __LINE__);
    MemoryManager_Resize(reinterpret_cast<void **>(&s_Generations), sizeof(uint32_t) * (s_Count + 1), kModule,
                         __LINE__);
    s_Formats[s_Count] = nullptr;
    s_Generations[s_Count] = 0;
    s_Count++;
  }
  s_Formats[slot] = format;
  // Tells successive owners of one slot apart. A reference taken at generation 1 no longer
  // resolves once the slot is freed and filled again, since the slot then stands at 2.
  s_Generations[slot]++;
  format->handle = slot | VERTEX_FORMAT_HANDLE_BIT;
  return format;
}

void VertexFormat_Free(VertexFormat *format) {
  if (format == nullptr) return;
  // Searches by pointer rather than by handle, so a format that was never registered can be freed
  // as well.
  for (int32_t i = 0; i < s_Count; i++)
    if (s_Formats[i] == format) s_Formats[i] = nullptr;
  // Drops the pointer to the format under construction, which would otherwise point to freed
  // memory.
  if (g_VertexFormatBuilding == format) {
    g_VertexFormatBuilding = nullptr;
    g_VertexFormatNextBit = 0;
  }
  FreeRecord(format);
}

void VertexFormat_AddElement(VertexFormat *format, int32_t type, int32_t usage, int32_t bit) {
  // Elements are packed without gaps, so the stride so far is the next offset. A type 3 element
  // followed by a type 5 one gets offsets 0 and 12 and leaves a stride of 16. A type outside 1 to
  // 6 adds no bytes.
  const int32_t offset = format->stride;
  MemoryManager_Resize(reinterpret_cast<void **>(&format->elements),
                       sizeof(VertexElement) * static_cast<size_t>(format->elementCount + 1), kModule, __LINE__);
  format->elements[format->elementCount++] = {offset, type, usage, bit};
  format->elementMask |= static_cast<uint32_t>(bit);
  format->stride = offset + VertexFormat_ElementSize(type);
}

// Call it once, after the last element: the description is a copy, so elements added later would
// not reach it.
void VertexFormat_Finish(VertexFormat *format) {
  auto *desc = MemAllocArray<VertexFormatDesc>(1, kModule, __LINE__);
  desc->stride = format->stride;
  desc->elementCount = format->elementCount;
  desc->elements = format->elementCount > 0 ? MemAllocArray<VertexElementDesc>(
                                                  static_cast<size_t>(format->elementCount), kModule, __LINE__)
                                            : nullptr;
  for (int32_t i = 0; i < format->elementCount; i++) {
    desc->elements[i].offset = format->elements[i].offset;
    desc->elements[i].type = format->elements[i].type;
    desc->elements[i].usage = format->elements[i].usage;
  }
  VertexFormat_BuildGLAttributes(desc);
  format->glAttributes = desc;
}

VertexFormatRef VertexFormat_Ref(const VertexFormat *format) {
  if (format == nullptr) return {0, 0};
  const int32_t index = format->handle & ~VERTEX_FORMAT_HANDLE_BIT;
  // Checks that the table really holds this record, so an unregistered format gives the empty
  // reference. That one resolves to null because handle 0 is below the marker bit.
  if (index < 0 || index >= s_Count || s_Formats[index] != format) return {0, 0};
  return {format->handle, s_Generations[index]};
}

VertexFormat *VertexFormat_Resolve(VertexFormatRef ref) {
  VertexFormat *f = VertexFormat_Get(ref.handle);
  if (f == nullptr) return nullptr;
  return s_Generations[ref.handle & ~VERTEX_FORMAT_HANDLE_BIT] == ref.generation ? f : nullptr;
}

const VertexFormatDesc *VertexFormat_LookupDesc(int32_t handle) {
  VertexFormat *f = VertexFormat_Get(handle);
  return f != nullptr ? f->glAttributes : nullptr;
}

void VertexFormat_FreeAll() {
  for (int32_t i = 0; i < s_Count; i++)
    if (s_Formats[i] != nullptr) {
      FreeRecord(s_Formats[i]);
      s_Formats[i] = nullptr;
    }
  // The generations outlive the table, so a reference taken before still
  // reads as none after the handles start again.
  MemoryManager_Free(s_Formats);
  s_Formats = nullptr;
  s_Count = 0;
}

void VertexFormat_Shutdown() {
  VertexFormat_FreeAll();
  // VertexFormat_FreeAll reaches registered formats only, so one still under construction is freed
  // here on its own.
  if (g_VertexFormatBuilding != nullptr) FreeRecord(g_VertexFormatBuilding);
  g_VertexFormatBuilding = nullptr;
  g_VertexFormatNextBit = 0;
}

void VertexFormat_Init() {}

// Limits count to whole vertices that fit, then reverses each component. A negative size without
// wrap means no limit is applied. Without wrap, size 100, offset 20 and stride 36 leave 80 / 36 =
// 2 vertices.
void VertexFormat::SwapEndian(uint8_t *buffer, int count, int offset, int size, bool wrap) const {
  if (buffer == nullptr || (size < 0 && wrap) || stride <= 0 || count <= 0) return;
  bool circular = false;
  if (size >= 0) {
    const int64_t span = static_cast<int64_t>(count) * stride;
    if (wrap) {
      if (size < span) count = size / stride;
      // The run is circular only if it passes the end of the buffer. With size 72, stride 36,
      // offset 40 and count 3, count drops to 2, and 40 + 72 exceeds 72, so positions wrap.
      circular = size < offset + static_cast<int64_t>(count) * stride;
    } else if (size < offset + span) {
      count = size > offset ? (size - offset) / stride : 0;
    }
  }
  if (circular && size <= 0) return;
  if (circular) offset %= size;
  for (int v = 0; v < count; v++) {
    for (int e = 0; e < elementCount; e++) {
      const int csize = VertexFormat_ComponentSize(elements[e].type);
      const int comps = VertexFormat_ComponentCount(elements[e].type);
      if (csize & 1) continue;
      for (int c = 0; c < comps; c++) {
        const int at = offset + elements[e].offset + c * csize;
        if (!circular) {
          Reverse(buffer + at, csize);
          continue;
        }
        // A component may straddle the end of the buffer, so its bytes are swapped in pairs from
        // the outside in, with each position wrapped separately.
        for (int lo = 0, hi = csize - 1; lo < hi; lo++, hi--)
          std::swap(buffer[(at + lo) % size], buffer[(at + hi) % size]);
      }
    }
    offset = circular ? (offset + stride) % size : offset + stride;
  }
}
