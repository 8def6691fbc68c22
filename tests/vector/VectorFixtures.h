// Vector sprite data made with the archive writer's vector writer, loaded
// into sprites of their own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ArchiveVector.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Vector.h"

namespace vectortest {

using namespace qfarchive;

// A command placing item `item` at (x, y) twentieths.
inline VectorCommandData Place(int item, int depth, float x = 0, float y = 0, int clipDepth = 0) {
  VectorCommandData c;
  c.item = item;
  c.depth = depth;
  c.clipDepth = clipDepth;
  c.matrix[2] = x;
  c.matrix[5] = y;
  return c;
}

// One frame of the commands, bounds 0..right, 0..bottom (twentieths).
inline VectorData OneFrame(std::vector<VectorItemData> items, std::vector<VectorCommandData> commands,
                           float right = 400, float bottom = 400) {
  VectorData d;
  d.items = std::move(items);
  VectorFrameData f;
  f.right = right;
  f.bottom = bottom;
  f.commands = std::move(commands);
  d.frames.push_back(f);
  d.right = right;
  d.bottom = bottom;
  return d;
}

// A sprite holding the data as a vector sprite (freed by its own Clear).
inline std::unique_ptr<CSprite> Load(const std::vector<uint8_t> &bytes, int xo = 0, int yo = 0) {
  auto s = std::make_unique<CSprite>();
  if (!s->LoadVectorData(bytes.data(), static_cast<uint32_t>(bytes.size()), xo, yo)) return nullptr;
  s->SetKind(SPRITE_VECTOR);
  return s;
}

inline const VectorPath &FirstPath(const CSprite &s, int item = 0) {
  return s.GetVectorItem(item)->shape.groups[0].paths[0];
}

} // namespace vectortest
