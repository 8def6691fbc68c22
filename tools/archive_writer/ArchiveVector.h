// Vector sprite data for tests: shapes with fills and lines over
// tessellated paths, embedded bitmaps, frames of draw commands and
// run-length masks, written as the data block of an extended SPRT record
// (kind 1) or as a ".zns" file.
#pragma once

#include <cstdint>
#include <vector>

namespace qfarchive {

struct VectorStop {
  int32_t ratio;
  uint8_t r, g, b, a;
};

struct VectorFill {
  int32_t kind = 1; // 1 solid, 2 gradient, 3 bitmap, others: none
  uint8_t r = 255, g = 255, b = 255, a = 255;
  int32_t gradientKind = 0;
  std::vector<VectorStop> stops;
  int32_t repeatFlag = 0, bitmapId = 0;
  float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0}; // words: m0, m4, m12, m1, m5, m13, unused
};

struct VectorPathData {
  int32_t kept = 0, fillStyle = 0, lineStyle = -1;
  std::vector<float> fillVertices; // x, y pairs (twentieths of a pixel)
  std::vector<uint16_t> second;
  std::vector<uint16_t> fillTriangles;
  std::vector<float> lineVertices;
  std::vector<uint16_t> lineTriangles;
  std::vector<uint16_t> fillEdges;
  std::vector<float> fillNormals;
  std::vector<uint16_t> lineEdges;
  std::vector<float> lineNormals;
};

struct VectorGroup {
  std::vector<VectorFill> fills;
  std::vector<uint32_t> lineColours; // bytes r, g, b, a lowest first
  std::vector<VectorPathData> paths;
};

struct VectorItemData {
  int32_t type = 1, id = 0;
  std::vector<VectorGroup> groups;           // type 1
  int32_t format = 6, width = 0, height = 0; // type 2
  std::vector<uint8_t> data1, data2, data3;
};

struct VectorCommandData {
  int32_t drawFlag = 1, item = 0, depth = 1, clipDepth = 0;
  int32_t multiply[4] = {256, 256, 256, 256}, add[4] = {0, 0, 0, 0};
  float kept[4] = {0, 0, 0, 0};
  float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
};

struct VectorFrameData {
  float left = 0, right = 0, top = 0, bottom = 0; // twentieths
  std::vector<VectorCommandData> commands;
};

struct VectorData {
  int32_t version = 4;             // 4 writes the short header
  std::vector<uint8_t> jpegTables; // with version 4 only when the header word is the length
  std::vector<VectorItemData> items;
  std::vector<VectorFrameData> frames;
  float left = 0, right = 0, top = 0, bottom = 0; // twentieths
  int32_t maskWidth = 0, maskHeight = 0;
  std::vector<std::vector<uint8_t>> masks; // run-length bytes
};

std::vector<uint8_t> WriteVectorData(const VectorData &data);

// A square shape item of side `side` twentieths at the item origin, two
// fill triangles, in the colour given (bytes r, g, b, a).
VectorItemData VectorSquare(int32_t id, float side, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
// The same square with a green line along its top (line style 0), fringe
// edges on three sides of the fill and one of the line, and their normals.
VectorItemData VectorFringedSquare(int32_t id, float side);

} // namespace qfarchive
