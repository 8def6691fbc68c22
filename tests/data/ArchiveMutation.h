// Random damage to an archive image: bytes overwritten or flipped, words set
// to plausible offsets or to huge values, and now and then the image cut
// short with the container length made to match.
#pragma once

#include "ArchiveWriter.h"

#include <cstdint>
#include <random>
#include <vector>

namespace qfarchive {

inline void FixContainerLength(std::vector<uint8_t> &b) { PatchU32(b, 4, static_cast<uint32_t>(b.size() - 8)); }

inline std::vector<uint8_t> MutateArchive(const std::vector<uint8_t> &original, std::mt19937 &random) {
  std::vector<uint8_t> bytes = original;
  if (bytes.size() <= 8) return bytes;
  int edits = 1 + static_cast<int>(random() % 6);
  for (int k = 0; k < edits; ++k) {
    uint32_t at = 8 + random() % (bytes.size() - 8);
    switch (random() % 4) {
    case 0: bytes[at] = static_cast<uint8_t>(random()); break;
    case 1: bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
    case 2:
      if (at + 4 <= bytes.size()) PatchU32(bytes, at & ~3u, random() % (bytes.size() + 64));
      break;
    default:
      if (at + 4 <= bytes.size()) PatchU32(bytes, at & ~3u, 0xFFFFFFFFu - random() % 16);
      break;
    }
  }
  if (random() % 8 == 0) {
    bytes.resize(8 + random() % (bytes.size() - 8));
    FixContainerLength(bytes);
  }
  return bytes;
}

} // namespace qfarchive
