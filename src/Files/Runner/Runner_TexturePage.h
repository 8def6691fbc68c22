// The region of a texture page used by one frame, background or font, read in
// place from the archive's "TPAG" chunk.
#pragma once

#include <cstdint>

// Packed: the container has no padding rule, so an entry may sit at any byte
// of the image and its fields are read without an alignment assumption.
#pragma pack(push, 1)
struct TexturePageEntry {
  int16_t x, y, width, height; // on the page
  int16_t xOffset, yOffset;    // inside the frame
  int16_t cropWidth, cropHeight;
  int16_t untrimmedWidth, untrimmedHeight;
  int16_t texture; // the texture page number, replaced by the texture id at load
};
#pragma pack(pop)
static_assert(sizeof(TexturePageEntry) == 22, "a texture page entry is 22 bytes");
static_assert(alignof(TexturePageEntry) == 1, "a texture page entry may sit at any byte");
