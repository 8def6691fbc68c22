/*
 * Builds sound chunk bodies as byte vectors whose stored offsets already include the address the
 * body gets in the finished file. Each builder takes that address as its base, so the same
 * function serves a layout write with base 0 and a final write with the real address. The bodies
 * go through WriteArchive as raw chunks, which it copies unread. The audio builder also fills the
 * separate group file, where the body starts at byte 16.
 */
#include "ArchiveSounds.h"

#include <cstring>

namespace qfarchive {

namespace {

// A chunk body that knows its absolute start. With base 16 and 8 bytes written, Here() gives 24.
// The base is the address of the first body byte, after the tag and size word.
class Chunk {
public:
  explicit Chunk(uint32_t base) : m_base(base) {}
  std::vector<uint8_t> bytes;

  uint32_t Here() const { return m_base + static_cast<uint32_t>(bytes.size()); }
  void U32(uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    bytes.insert(bytes.end(), b, b + 4);
  }
  void F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  // `at` is an index into bytes, without the base, while the value stored is normally an absolute
  // offset from Here().
  void Patch(size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
  uint32_t Text(const std::string &t) {
    uint32_t at = Here();
    bytes.insert(bytes.end(), t.begin(), t.end());
    bytes.push_back(0);
    return at;
  }
  // u32 count and count zeroed offsets; returns where the offsets start.
  size_t Table(size_t count) {
    U32(static_cast<uint32_t>(count));
    size_t at = bytes.size();
    bytes.resize(bytes.size() + 4 * count);
    return at;
  }

private:
  uint32_t m_base;
};

std::vector<uint8_t> Sond(const SoundTables &t, uint32_t base) {
  Chunk c(base);
  size_t table = c.Table(t.sounds.size());
  for (size_t i = 0; i < t.sounds.size(); ++i) {
    const SoundAsset &s = t.sounds[i];
    // The slot stays zero, and later sounds keep their index.
    if (!s.present) continue;
    // The texts go in before the record, so their addresses are known when the record's words are
    // written.
    uint32_t name = c.Text(s.name);
    uint32_t ext = s.extension.empty() ? 0 : c.Text(s.extension);
    uint32_t file = s.fileName.empty() ? 0 : c.Text(s.fileName);
    c.Patch(table + 4 * i, c.Here());
    c.U32(name);
    c.U32(static_cast<uint32_t>(s.kind));
    c.U32(ext);
    c.U32(file);
    c.U32(static_cast<uint32_t>(s.effects));
    c.F32(s.volume);
    c.F32(s.pan);
    c.U32(static_cast<uint32_t>(s.groupOrPreload));
    c.U32(static_cast<uint32_t>(s.audioIndex));
  }
  return c.bytes;
}

std::vector<uint8_t> Agrp(const SoundTables &t, uint32_t base) {
  Chunk c(base);
  size_t table = c.Table(t.groups.size());
  for (size_t i = 0; i < t.groups.size(); ++i) {
    uint32_t name = c.Text(t.groups[i]);
    c.Patch(table + 4 * i, c.Here());
    c.U32(name);
  }
  return c.bytes;
}

std::vector<uint8_t> Audo(const SoundTables &t, uint32_t base) {
  Chunk c(base);
  size_t table = c.Table(t.audio.size());
  for (size_t i = 0; i < t.audio.size(); ++i) {
    if (t.audio[i].empty()) continue;
    c.Patch(table + 4 * i, c.Here());
    // The slot points at this length word, not at the data. Entries follow without padding: with
    // base 16, two entries and a first one of 3 bytes, the first stands at 28 and the second at
    // 35.
    c.U32(static_cast<uint32_t>(t.audio[i].size()));
    c.bytes.insert(c.bytes.end(), t.audio[i].begin(), t.audio[i].end());
  }
  return c.bytes;
}

} // namespace

// The chunks' sizes do not depend on where they land, so a first write with
// placeholder bytes fixes every chunk's place and a second one fills them in.
Written WriteArchiveWithSounds(const Game &game, const SoundTables &tables, std::string *error) {
  struct Part {
    const char *tag;
    std::vector<uint8_t> (*build)(const SoundTables &, uint32_t);
  };
  std::vector<Part> parts = {{"SOND", Sond}, {"AUDO", Audo}};
  if (tables.withGroups) parts.push_back({"AGRP", Agrp});

  Game g = game;
  // Part i stands at first + i in both writes, behind the raw chunks the game already had.
  size_t first = g.rawChunks.size();
  for (const Part &p : parts) g.rawChunks.push_back({p.tag, p.build(tables, 0)});
  Written w = WriteArchive(g, error);
  if (w.bytes.empty()) return w;
  for (size_t i = 0; i < parts.size(); ++i) {
    const ChunkInfo *info = w.Chunk(parts[i].tag);
    if (info == nullptr) {
      if (error) *error = std::string("the chunk order has no place for ") + parts[i].tag;
      return Written{};
    }
    // The chunk's offset is that of its tag, so the body starts 8 bytes on: a chunk at 100 gives
    // base 108.
    g.rawChunks[first + i].data = parts[i].build(tables, info->offset + 8);
  }
  return WriteArchive(g, error);
}

std::vector<uint8_t> WriteAudioGroupFile(const std::vector<std::vector<uint8_t>> &entries) {
  SoundTables t;
  t.audio = entries;
  // Two headers of 8 bytes, FORM and AUDO, stand before the body, hence 16.
  std::vector<uint8_t> chunk = Audo(t, 16);
  Chunk file(0);
  file.bytes.assign({'F', 'O', 'R', 'M'});
  file.U32(static_cast<uint32_t>(chunk.size() + 8));
  for (char c : {'A', 'U', 'D', 'O'}) file.bytes.push_back(static_cast<uint8_t>(c));
  file.U32(static_cast<uint32_t>(chunk.size()));
  for (uint8_t b : chunk) file.bytes.push_back(b);
  return file.bytes;
}

std::vector<uint8_t> MakeWavImage(int frames, int rate) {
  std::vector<uint8_t> w;
  auto tag = [&w](const char *t) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(t[i]));
  };
  auto u32 = [&w](uint32_t v) {
    for (int i = 0; i < 4; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  uint32_t dataBytes = static_cast<uint32_t>(frames) * 2;
  w.reserve(44 + dataBytes);
  tag("RIFF");
  // The RIFF size leaves out its own first 8 bytes of the 44-byte header: 100 frames give 200 data
  // bytes, 236 here and 244 in the whole image.
  u32(36 + dataBytes);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u32(1 | (1u << 16)); // PCM, one channel
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate) * 2);
  u32(2 | (16u << 16)); // two-byte frames of 16 bits
  tag("data");
  u32(dataBytes);
  for (int i = 0; i < frames; ++i) {
    // The sign flips after 50 samples, so a full wave takes 100: 220.5 Hz at a rate of 22050.
    int16_t v = (i / 50) % 2 ? 8000 : -8000;
    w.push_back(static_cast<uint8_t>(v & 0xFF));
    w.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return w;
}

} // namespace qfarchive
