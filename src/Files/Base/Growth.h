// How a block that grows at its end takes more room: the grow buffers and
// the in-memory files double it, so that n writes of one byte each move
// about n bytes in all instead of about n * n / 2.
#pragma once

#include <cstdint>

// The run-time error of a grown block that cannot be had, with its size in
// bytes: the same words for a buffer and an in-memory file.
constexpr const char *BUFFER_CANNOT_ALLOCATE_MESSAGE = "Cannot allocate a buffer of %d bytes";

// The room a block of `capacity` bytes takes to hold `end` bytes: doubled
// (from 1 when empty) until it does, and `limit` once doubling would pass
// it, so that growth stays geometric at every size; -1 when `end` is past
// `limit`.
inline int64_t GrownCapacity(int64_t capacity, int64_t end, int64_t limit) {
  if (end > limit) return -1;
  int64_t grown = capacity > 0 ? capacity : 1;
  while (grown < end) grown *= 2;
  return grown > limit ? limit : grown;
}
