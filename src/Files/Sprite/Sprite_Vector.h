// Vector sprites (kind 1): frames of pre-tessellated shapes and embedded
// bitmaps placed by draw commands, read from an archive record or a ".zns"
// file, with gradient and bitmap textures made when read. Coordinates are
// twentieths of a pixel; bounds are stored in pixels.
#pragma once

#include "Files/Base/Maths.h"
#include "Files/Sprite/Sprite_Class.h"

#include <cstdint>

struct GLTexture;

enum VectorItemType { VECTOR_ITEM_NONE = 0, VECTOR_ITEM_SHAPE = 1, VECTOR_ITEM_BITMAP = 2 };
enum VectorFillKind { VECTOR_FILL_NONE = 0, VECTOR_FILL_SOLID = 1, VECTOR_FILL_GRADIENT = 2, VECTOR_FILL_BITMAP = 3 };

// Outside input is refused above these sizes.
constexpr int32_t VECTOR_MAX_PATH_VERTICES = 65536;
constexpr int32_t VECTOR_MAX_BITMAP_SIDE = 16384;
// Masks are allotted whole whatever their data: all of them together stay below this.
constexpr int64_t VECTOR_MAX_MASK_BYTES = int64_t{1} << 30;

struct VectorGradientStop {
  int32_t ratio;
  uint32_t colour;
};

struct VectorFillStyle {
  int32_t kind;
  uint32_t colour;      // solid
  int32_t gradientKind; // gradient: 0 linear, 1 radial
  int32_t stopCount;    // gradient
  VectorGradientStop *stops;
  int32_t repeatFlag;  // bitmap: 0 or 2 wrap, others clamp
  int32_t bitmapId;    // bitmap
  int32_t bitmapIndex; // bitmap: first earlier item of that id, -1 none
  Matrix4x4 matrix;    // gradient and bitmap
  int32_t texture;     // gradient texture id, -1 none
  GLTexture *textureHandle;
};

struct VectorPath {
  int32_t kept;
  int32_t fillStyle, lineStyle; // -1 none
  int32_t fillVertexCount, secondCount, fillTriangleCount, lineVertexCount, lineTriangleCount;
  int32_t fillEdgeCount, fillNormalCount, lineEdgeCount, lineNormalCount;
  float *fillVertices;     // x, y pairs
  uint16_t *second;        // two values each
  uint16_t *fillTriangles; // three indices each
  float *lineVertices;
  uint16_t *lineTriangles;
  uint16_t *fillEdges; // two indices each
  float *fillNormals;
  uint16_t *lineEdges;
  float *lineNormals;
};

struct VectorStyleGroup {
  int32_t pathCount, fillStyleCount, lineStyleCount;
  VectorPath *paths;
  VectorFillStyle *fillStyles;
  uint32_t *lineColours;
};

struct VectorShape {
  int32_t kept[4];
  int32_t groupCount;
  VectorStyleGroup *groups;
};

struct VectorBitmap {
  int32_t texture; // -1 until made
  GLTexture *textureHandle;
  int32_t width, height;
};

struct VectorItem {
  int32_t type, id;
  VectorShape shape;   // type 1
  VectorBitmap bitmap; // type 2
};

struct VectorCommand {
  int32_t drawFlag, item, depth, clipDepth;
  int32_t multiply[4], add[4], fringeAdd[4];
  float kept[4];
  Matrix4x4 matrix;
};

struct VectorFrame {
  int32_t commandCount;
  float left, right, top, bottom;
  VectorCommand *commands;
};

struct VectorFrameList {
  int32_t kept;
  int32_t frameCount;
  float left, right, top, bottom;
  VectorFrame *frames;
};

// The matrix of nine stored words (row by row; words 6 to 8 unused).
void Vector_MatrixFromWords(const float words[9], Matrix4x4 *out);
