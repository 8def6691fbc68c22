// Vertex formats a game defines: the format record, the handle table and
// the byte-order reversal of vertex data. A handle is the table index with
// bit 24 set, so it never collides with the built-in layouts (16, 24, 36).
#pragma once

#include <cstdint>

#include "Files/Buffer/Buffer.h"
#include "Files/Graphics_API/Graphics_API.h"

constexpr int32_t VERTEX_FORMAT_HANDLE_BIT = 0x1000000;
constexpr int VERTEX_FORMAT_MAX_ELEMENTS = 32;

struct VertexElement {
  int32_t offset; // bytes from the start of the vertex
  int32_t type;   // 1..6
  int32_t usage;  // 1 position, 2 colour, 3 normal, 4 texture coordinate; custom 1..14
  int32_t bit;    // 1 << position in the format
};

struct VertexFormat {
  int32_t handle;
  int32_t elementCount;
  VertexElement *elements;
  VertexFormatDesc *glAttributes; // built when the format ends; what the batcher reads
  uint32_t elementMask;
  int32_t stride;

  // Reverses every component of count vertices in place (big-endian platforms only).
  void SwapEndian(uint8_t *buffer, int count, int offset, int size, bool wrap) const;
};

// A format held by another record (VertexFormatRef, Buffer_Vertex.h) reads
// as none once the format was deleted and its slot reused.

VertexFormat *VertexFormat_Get(int32_t handle);
VertexFormat *VertexFormat_Register(VertexFormat *format);
void VertexFormat_Free(VertexFormat *format);
void VertexFormat_AddElement(VertexFormat *format, int32_t type, int32_t usage, int32_t bit);
int32_t VertexFormat_ElementSize(int32_t type);
int32_t VertexFormat_ComponentCount(int32_t type);
int32_t VertexFormat_ComponentSize(int32_t type);
void VertexFormat_FreeAll();
void VertexFormat_Shutdown();
void VertexFormat_Init();
// A new empty record (not registered), and the GL attributes of a finished one.
VertexFormat *VertexFormat_New();
void VertexFormat_Finish(VertexFormat *format);

VertexFormatRef VertexFormat_Ref(const VertexFormat *format);
VertexFormat *VertexFormat_Resolve(VertexFormatRef ref);
int32_t VertexFormat_Count();

// The format being built between vertex_format_begin and vertex_format_end
// (null when none) and the bit its next element gets (0: none being built,
// or the format is full).
extern VertexFormat *g_VertexFormatBuilding;
extern uint32_t g_VertexFormatNextBit;
