// Recorded primitives of 36-byte vertices, drawn again and again without
// being rebuilt: strips and fans become plain lists when recorded,
// triangles live in static GL buffers once drawn, lines and points go
// through the batch.
#pragma once

#include <cstdint>

#include "Files/Graphics_API/Graphics_API.h"

struct RecorderVertexList {
  VertexPosNormalColourTex *vertices;
  int32_t count;
  int32_t capacity;
};

struct RecorderChunk {
  uint32_t buffer; // GL buffer name
  int32_t count;
};

struct RecorderBufferSet {
  RecorderChunk *chunks;
  int32_t chunkCount;
};

// Vertices of one GL buffer of recorded triangles at most.
constexpr int32_t RECORDER_CHUNK_VERTICES = 999999;
// The colour key of a recorder whose vertices carry colours of their own.
constexpr uint32_t RECORDER_MIXED_COLOURS = 1;

class GraphicsRecorder {
public:
  GraphicsRecorder *next; // the owner's list of recorders
  GraphicsRecorder *prev;
  uint32_t colourKey;
  int64_t textureId;  // the texture value the recorder belongs to; -1 none
  GLTexture *texture; // what the last draw resolved it to
  RecorderVertexList triangles;
  RecorderVertexList lines;
  RecorderVertexList points;
  RecorderBufferSet *triangleBuffers; // null until drawn, and after any change

  GraphicsRecorder();
  void Record(int32_t kind, int32_t count, const VertexPosNormalColourTex *vertices);
  // Room for n more vertices, counted; n = -1 shrinks the block to the count.
  static void Grow(RecorderVertexList *list, int32_t n);
  uint32_t GetColour() const { return colourKey; }
  void SetColour(uint32_t colour);
  void ReplaceColour(uint32_t colour);
  // Draws at (x, y, z) with the texture that textureId names now (null:
  // untextured); the owner looks it up at every draw, so a texture freed
  // since draws untextured.
  void Draw(float x, float y, float z, GLTexture *current);
  // Null when no GL buffer could be made.
  static RecorderBufferSet *CreateBuffers(const VertexPosNormalColourTex *vertices, int32_t count);
  void FreeBuffers();
  void Free();
};

// The recorder that receives the finished primitives of the 3-D builder
// while a model is being recorded; null at all other times.
extern GraphicsRecorder *D3D_CurrentRecorder;
