// The graphics recorder.
#include "Files/Graphics_API/GraphicsRecorder.h"

#include <cstring>

#include "Files/Graphics_API/Graphics_BufferObject.h"
#include "Platform/MemoryManager.h"

namespace {

// Records primitives as plain lists of triangles, lines and points, and replays them at an offset.
// Record expands strips and fans through Append and Grow, and Draw copies the triangles into GPU
// buffers when first needed, falling back to the batch if that is not possible. Lines and points
// always go through the batch. Changing the recorded vertices must free those buffers, as Record
// and ReplaceColour do, or Draw would show old data.
const char *const kModule = "Files/Graphics_API/GraphicsRecorder.cpp";
constexpr size_t kVertexBytes = sizeof(VertexPosNormalColourTex);

// Appends the vertices and returns where they went.
VertexPosNormalColourTex *Append(RecorderVertexList *list, int32_t n) {
  // Grow may move the array and has already raised the count, so the address is taken afterwards.
  // With 6 vertices held and n = 3, the count becomes 9 and the new ones start at index 6.
  GraphicsRecorder::Grow(list, n);
  return list->vertices + (list->count - n);
}

void ReplaceIn(RecorderVertexList *list, uint32_t from, uint32_t to) {
  for (int32_t i = 0; i < list->count; i++)
    if (list->vertices[i].colour == from) list->vertices[i].colour = to;
}

// Copies a list into the batch in runs the batch holds, of `unit` vertices each.
void DrawThroughBatch(const RecorderVertexList &list, int32_t kind, int32_t unit, GLTexture *texture) {
  int32_t run = Graphics::GetBatchCapacityFor(VERTEX_LAYOUT_POS_NORMAL_COLOUR_TEX);
  // Rounded down so that no primitive is split between runs: a capacity of 1000 gives runs of 999
  // for triangles. Vertices left over at the end that do not make a whole primitive are not drawn.
  run -= run % unit;
  int32_t done = 0;
  while (list.count - done >= unit) {
    int32_t n = list.count - done < run ? list.count - done : run;
    n -= n % unit;
    void *at = Graphics::ReserveVertices(kind, texture, VERTEX_LAYOUT_POS_NORMAL_COLOUR_TEX, n);
    if (at == nullptr) return;
    std::memcpy(at, list.vertices + done, static_cast<size_t>(n) * kVertexBytes);
    done += n;
  }
}

void FreeList(RecorderVertexList *list) {
  MemoryManager_Free(list->vertices);
  *list = {nullptr, 0, 0};
}

} // namespace

GraphicsRecorder *D3D_CurrentRecorder = nullptr;

GraphicsRecorder::GraphicsRecorder()
    : next(nullptr), prev(nullptr), colourKey(0), textureId(-1), texture(nullptr), triangles{}, lines{}, points{},
      triangleBuffers(nullptr) {}

// A positive n adds n unfilled vertices that the caller must write, and a negative n trims the
// capacity to the count.
void GraphicsRecorder::Grow(RecorderVertexList *list, int32_t n) {
  if (n == 0) return;
  if (n < 0) {
    if (list->capacity == list->count) return;
    VertexPosNormalColourTex *exact = nullptr;
    if (list->count > 0) {
      exact = MemAllocArray<VertexPosNormalColourTex>(static_cast<size_t>(list->count), kModule, __LINE__);
      std::memcpy(exact, list->vertices, static_cast<size_t>(list->count) * kVertexBytes);
    }
    MemoryManager_Free(list->vertices);
    list->vertices = exact;
    list->capacity = list->count;
    return;
  }
  // The sum and the doubling use 64 bits so they cannot wrap. A capacity of 6 that needs 20 goes
  // to 12, then 24; an empty list starts at exactly n.
  const int64_t need = static_cast<int64_t>(list->count) + n;
  if (list->capacity < need) {
    int64_t capacity = list->capacity == 0 ? n : list->capacity;
    while (capacity < need) capacity *= 2;
    auto *grown = MemAllocArray<VertexPosNormalColourTex>(static_cast<size_t>(capacity), kModule, __LINE__);
    if (list->count > 0) std::memcpy(grown, list->vertices, static_cast<size_t>(list->count) * kVertexBytes);
    MemoryManager_Free(list->vertices);
    list->vertices = grown;
    list->capacity = static_cast<int32_t>(capacity);
  }
  list->count += n;
}

void GraphicsRecorder::Record(int32_t kind, int32_t count, const VertexPosNormalColourTex *v) {
  if (count <= 0 || v == nullptr) return;
  switch (kind) {
  case pr_linelist: std::memcpy(Append(&lines, count), v, static_cast<size_t>(count) * kVertexBytes); break;
  case pr_linestrip: {
    if (count < 2) return;
    // Each inner point is written twice: 4 points make 3 lines, or 6 vertices.
    VertexPosNormalColourTex *out = Append(&lines, (count - 1) * 2);
    for (int32_t i = 0; i + 1 < count; i++) {
      *out++ = v[i];
      *out++ = v[i + 1];
    }
    break;
  }
  case pr_trianglelist: std::memcpy(Append(&triangles, count), v, static_cast<size_t>(count) * kVertexBytes); break;
  case pr_trianglestrip: {
    if (count < 3) return;
    // Five strip vertices make 3 triangles, or 9 vertices. The second triangle is written as v[3],
    // v[2], v[1].
    VertexPosNormalColourTex *out = Append(&triangles, (count - 2) * 3);
    for (int32_t i = 0; i + 2 < count; i++) {
      // Odd triangles are turned round so that every triangle keeps its winding.
      const bool odd = (i & 1) != 0;
      *out++ = v[odd ? i + 2 : i];
      *out++ = v[i + 1];
      *out++ = v[odd ? i : i + 2];
    }
    break;
  }
  case pr_trianglefan: {
    if (count < 3) return;
    VertexPosNormalColourTex *out = Append(&triangles, (count - 2) * 3);
    for (int32_t i = 1; i + 1 < count; i++) {
      *out++ = v[0];
      *out++ = v[i];
      *out++ = v[i + 1];
    }
    break;
  }
  default: std::memcpy(Append(&points, count), v, static_cast<size_t>(count) * kVertexBytes); break;
  }
  // The GPU copy no longer matches the lists, so it is dropped and Draw makes a new one.
  FreeBuffers();
}

void GraphicsRecorder::SetColour(uint32_t colour) {
  // Ordinary colours lose bit 0, so a key with that bit set can only be the mixed marker, which
  // ReplaceColour refuses.
  colourKey = colour == RECORDER_MIXED_COLOURS ? RECORDER_MIXED_COLOURS : (colour & ~1u);
}

void GraphicsRecorder::ReplaceColour(uint32_t colour) {
  if (colourKey & 1u) return;
  const uint32_t c = colour & ~1u;
  // Only vertices whose whole colour equals the key are changed, so they must have been recorded
  // with bit 0 clear.
  ReplaceIn(&triangles, colourKey, c);
  ReplaceIn(&lines, colourKey, c);
  ReplaceIn(&points, colourKey, c);
  FreeBuffers();
  colourKey = c;
}

// Returns a complete set or null, never a partial one. Draw treats each chunk as its own triangle
// list, so the chunk size must be a multiple of three.
RecorderBufferSet *GraphicsRecorder::CreateBuffers(const VertexPosNormalColourTex *vertices, int32_t count) {
  if (count <= 0 || vertices == nullptr) return nullptr;
  // Rounds up, so two and a half chunks of vertices give three buffers, the last half full.
  const int32_t chunks = count / RECORDER_CHUNK_VERTICES + (count % RECORDER_CHUNK_VERTICES != 0 ? 1 : 0);
  auto *set = MemAllocArray<RecorderBufferSet>(1, kModule, __LINE__);
  set->chunks = MemAllocArray<RecorderChunk>(static_cast<size_t>(chunks), kModule, __LINE__);
  int32_t done = 0;
  for (int32_t i = 0; i < chunks; i++) {
    const int32_t n = count - done < RECORDER_CHUNK_VERTICES ? count - done : RECORDER_CHUNK_VERTICES;
    const uint32_t name = Graphics::GenBufferObject();
    // A name of 0 means no buffer could be made; the cleanup below then deletes those already
    // created.
    if (name == 0) break;
    Graphics::FillBufferObject(name, vertices + done, static_cast<size_t>(n) * kVertexBytes, false);
    set->chunks[set->chunkCount++] = {name, n};
    done += n;
  }
  if (set->chunkCount < chunks) {
    for (int32_t i = 0; i < set->chunkCount; i++) Graphics::DeleteBufferObject(set->chunks[i].buffer);
    MemoryManager_Free(set->chunks);
    MemoryManager_Free(set);
    return nullptr;
  }
  return set;
}

void GraphicsRecorder::FreeBuffers() {
  if (triangleBuffers == nullptr) return;
  for (int32_t i = 0; i < triangleBuffers->chunkCount; i++)
    Graphics::DeleteBufferObject(triangleBuffers->chunks[i].buffer);
  MemoryManager_Free(triangleBuffers->chunks);
  MemoryManager_Free(triangleBuffers);
  triangleBuffers = nullptr;
}

// The emptied lists can be recorded into again; the colour key and list links are left as they
// are.
void GraphicsRecorder::Free() {
  FreeBuffers();
  FreeList(&triangles);
  FreeList(&lines);
  FreeList(&points);
}

void GraphicsRecorder::Draw(float x, float y, float z, GLTexture *current) {
  Matrix4x4 saved, move, world;
  D3D_GetMatrix(MATRIX_WORLD, &saved);
  Matrix_Identity(&move);
  move.m[12] = x;
  move.m[13] = y;
  move.m[14] = z;
  Matrix_Multiply(&world, &move, &saved);
  D3D_SetMatrix(MATRIX_WORLD, &world);
  const bool repeat = Texture_GetRepeatStage(0);
  Texture_SetRepeat(1);
  Graphics::Flush();

  texture = current;
  if (triangles.count > 0) {
    if (triangleBuffers == nullptr && GLCaps.supportsVBO) {
      // Trims spare capacity before the copy. The vertices stay in memory, since ReplaceColour and
      // a later rebuild need them.
      Grow(&triangles, -1);
      triangleBuffers = CreateBuffers(triangles.vertices, triangles.count);
    }
    if (triangleBuffers != nullptr) {
      for (int32_t i = 0; i < triangleBuffers->chunkCount; i++)
        Graphics::DrawVertexBufferObject(pr_trianglelist, triangleBuffers->chunks[i].count,
                                         VERTEX_LAYOUT_POS_NORMAL_COLOUR_TEX, texture,
                                         triangleBuffers->chunks[i].buffer);
    } else {
      DrawThroughBatch(triangles, pr_trianglelist, 3, texture);
    }
  }
  DrawThroughBatch(lines, pr_linelist, 2, texture);
  DrawThroughBatch(points, pr_pointlist, 1, texture);

  // The batched lines and points must be drawn before the repeat mode and world matrix are put
  // back, or they would use the caller's.
  Graphics::Flush();
  Texture_SetRepeat(repeat ? 1 : 0);
  D3D_SetMatrix(MATRIX_WORLD, &saved);
}
