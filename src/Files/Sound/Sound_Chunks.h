// Checked reading of the "SOND", "AGRP" and "AUDO" chunks, shared by both
// sound families. Offsets count from the container's first byte; an offset
// or text that does not lie wholly inside the container reads as none.
#pragma once

#include <cstdint>
#include <cstring>

struct SoundRecord {
  const char *name;
  int32_t kind;
  const char *extension;
  const char *fileName;
  int32_t effects;
  float volume;
  float pan;
  int32_t groupOrPreload; // audio group (engine) or preload flag (legacy)
  int32_t audioIndex;
};

constexpr uint32_t SOUND_RECORD_SIZE = 36;

struct SoundChunkView {
  const uint8_t *chunk;
  uint32_t length;
  const uint8_t *base;
  uint32_t baseLength;

  bool Fits(uint64_t offset, uint64_t size) const { return base != nullptr && offset + size <= baseLength; }
  uint32_t U32At(uint32_t offset) const {
    uint32_t v = 0;
    if (Fits(offset, 4)) std::memcpy(&v, base + offset, 4);
    return v;
  }
  // The number of entries, cut down to what the chunk can hold.
  uint32_t Count() const {
    if (chunk == nullptr || length < 4) return 0;
    uint32_t n;
    std::memcpy(&n, chunk, 4);
    uint32_t room = (length - 4) / 4;
    return n < room ? n : room;
  }
  uint32_t EntryOffset(uint32_t i) const {
    uint32_t v;
    std::memcpy(&v, chunk + 4 + 4 * static_cast<uint64_t>(i), 4);
    return v;
  }
  const char *TextAt(uint32_t offset) const {
    if (offset == 0 || !Fits(offset, 1)) return nullptr;
    const void *end = std::memchr(base + offset, 0, baseLength - offset);
    return end ? reinterpret_cast<const char *>(base + offset) : nullptr;
  }
  bool Record(uint32_t i, SoundRecord *r) const {
    uint32_t offset = EntryOffset(i);
    if (offset == 0 || !Fits(offset, SOUND_RECORD_SIZE)) return false;
    const uint8_t *p = base + offset;
    auto word = [p](int k) {
      uint32_t v;
      std::memcpy(&v, p + 4 * k, 4);
      return v;
    };
    r->name = TextAt(word(0));
    r->kind = static_cast<int32_t>(word(1));
    r->extension = TextAt(word(2));
    r->fileName = TextAt(word(3));
    r->effects = static_cast<int32_t>(word(4));
    std::memcpy(&r->volume, p + 20, 4);
    std::memcpy(&r->pan, p + 24, 4);
    r->groupOrPreload = static_cast<int32_t>(word(7));
    r->audioIndex = static_cast<int32_t>(word(8));
    return true;
  }
  // Entry `index` of an "AUDO" chunk: its u32 length followed by that many
  // bytes, all inside the container; none otherwise.
  const uint8_t *AudioEntry(int32_t index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= Count()) return nullptr;
    uint32_t offset = EntryOffset(static_cast<uint32_t>(index));
    if (offset == 0 || !Fits(offset, 4)) return nullptr;
    uint32_t size = U32At(offset);
    if (!Fits(offset + 4ull, size)) return nullptr;
    return base + offset;
  }
};
