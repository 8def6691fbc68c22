// The chunks that serve the code and the textures rather than one table:
// "CODE", "STRG", "VARI", "FUNC", "TPAG" and "TXTR". The reference chunks
// patch the bytecode in place, so every reference is checked to lie inside
// the code chunk, and a chain that comes back on itself is refused.
#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Runner/Runner_Launch.h"
#include "Files/Runner/Runner_Link.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

int g_CodeEntryCount = 0;
const uint8_t *g_CodeEntryOffsets = nullptr;
uint32_t g_CodeChunkStart = 0, g_CodeChunkEnd = 0;
const uint8_t *g_StringOffsets = nullptr;
int g_StringCount = 0;
uint8_t *g_TexturePageEntries = nullptr;
int *g_TextureIds = nullptr;
int g_TextureCount = 0;

namespace {

constexpr uint32_t REFERENCE_RECORD = 12;

int32_t SignExtend29(uint32_t w) {
  uint32_t low = w & 0x1FFFFFFFu;
  return (low & 0x10000000u) ? static_cast<int32_t>(low | 0xE0000000u) : static_cast<int32_t>(low);
}

// Walks one reference chain; `patch` gets the address of the word after each
// reference and returns the distance to the next one.
template <typename F>
bool WalkChain(const char *chunk, const char *name, uint32_t first, uint32_t count, std::vector<bool> &seen,
               F patch) {
  if (count == 0) return true;
  if (g_CodeChunkEnd == 0)
    return Archive_Fail(chunk, "\"%s\" has %u references but the archive has no code chunk", name, count);
  uint32_t words = (g_CodeChunkEnd - g_CodeChunkStart) / 4;
  if (count > words) return Archive_Fail(chunk, "\"%s\" claims %u references, more than the code holds", name, count);
  int64_t r = first;
  for (uint32_t k = 0; k < count; ++k) {
    if (r < g_CodeChunkStart || r + 8 > g_CodeChunkEnd)
      return Archive_Fail(chunk, "reference %u of \"%s\" at %lld lies outside the code", k, name,
                          static_cast<long long>(r));
    uint32_t at = static_cast<uint32_t>(r) - g_CodeChunkStart;
    if (seen[at])
      return Archive_Fail(chunk, "the reference chain of \"%s\" comes back to %lld", name, static_cast<long long>(r));
    seen[at] = true;
    r += patch(Archive_Base() + r + 4);
  }
  return true;
}

} // namespace

bool Code_Load(const uint8_t *data, uint32_t size, uint8_t *) {
  g_ArchiveHasBytecode = true;
  uint32_t count = 0;
  if (!Archive_OffsetList("CODE", data, size, &count)) return false;
  // The container has no padding rule: the chunk and its entries may sit at
  // any byte. Instructions are aligned to the start of their own code only,
  // and everything that reads the code does so without an alignment
  // assumption; the bytecode machine's check refuses a length that is not
  // whole words when the unit first runs.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = ArchiveU32(data + 4 + 4 * i);
    const uint8_t *entry = Archive_Record("CODE", at, 8, "a code entry");
    if (!entry) return false;
    const char *name = nullptr;
    if (!Archive_Text("CODE", ArchiveU32(entry), &name, "code entry name")) return false;
    uint32_t length = ArchiveU32(entry + 4);
    if (!Archive_CheckRange("CODE", at + 8, length, "the bytecode of a code entry")) return false;
  }
  g_CodeEntryCount = static_cast<int>(count);
  g_CodeEntryOffsets = data + 4;
  g_CodeChunkStart = ArchiveOffsetOf(data);
  g_CodeChunkEnd = g_CodeChunkStart + size;
  Code_SetArchiveImage(Archive_Base(), Archive_Length());
  Code_SetArchiveCodeTable(reinterpret_cast<const uint32_t *>(g_CodeEntryOffsets), static_cast<int>(count));
  return true;
}

bool Code_GetEntry(int index, const char **name, const uint8_t **bytecode, uint32_t *length) {
  if (g_CodeEntryOffsets == nullptr || index < 0 || index >= g_CodeEntryCount) return false;
  const uint8_t *entry = ArchivePtr(ArchiveU32(g_CodeEntryOffsets + 4 * index));
  if (entry == nullptr) return false;
  *name = reinterpret_cast<const char *>(ArchivePtr(ArchiveU32(entry)));
  *length = ArchiveU32(entry + 4);
  *bytecode = entry + 8;
  return true;
}

bool STRG_Load(const uint8_t *data, uint32_t size, uint8_t *) {
  uint32_t count = 0;
  if (!Archive_OffsetList("STRG", data, size, &count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = ArchiveU32(data + 4 + 4 * i);
    // An entry that locates nothing stands for the empty string.
    if (at == 0) continue;
    const char *text = nullptr;
    if (!Archive_CheckRange("STRG", at, 4, "a string record") || !Archive_Text("STRG", at + 4, &text, "a string"))
      return false;
  }
  g_StringOffsets = data + 4;
  g_StringCount = static_cast<int>(count);
  // Archive bytecode names its string constants by index into this table.
  if (!VM_StringTable_SetArchive(g_ArchiveImage, g_ArchiveSize, reinterpret_cast<const uint32_t *>(data + 4),
                                 static_cast<int>(count)))
    return Archive_Fail("STRG", "a string lies outside the archive");
  return true;
}

const char *String_Get(int index) {
  if (g_StringOffsets == nullptr || index < 0 || index >= g_StringCount) return nullptr;
  uint32_t at = ArchiveU32(g_StringOffsets + 4 * index);
  if (at == 0) return "";
  return reinterpret_cast<const char *>(ArchivePtr(at + 4));
}

bool VARI_Load(const uint8_t *data, uint32_t size, uint8_t *) {
  std::vector<bool> seen(g_CodeChunkEnd - g_CodeChunkStart, false);
  for (uint32_t pos = 0; pos + REFERENCE_RECORD <= size; pos += REFERENCE_RECORD) {
    const char *name = nullptr;
    if (!Archive_Text("VARI", ArchiveU32(data + pos), &name, "variable name")) return false;
    if (name == nullptr) return Archive_Fail("VARI", "the record at %u has no variable name", pos);
    int id = g_RunnerHooks.variableIdFromName ? g_RunnerHooks.variableIdFromName(name) : VariableIdFromName(name);
    bool ok = WalkChain("VARI", name, ArchiveU32(data + pos + 8), ArchiveU32(data + pos + 4), seen,
                        [&](uint8_t *word) {
                          uint32_t w = ArchiveU32(word);
                          uint32_t patched = (w & 0xE0000000u) | (static_cast<uint32_t>(id) & 0x1FFFFFFFu);
                          std::memcpy(word, &patched, 4);
                          return static_cast<int64_t>(SignExtend29(w));
                        });
    if (!ok) return false;
  }
  return true;
}

bool FUNC_Load(const uint8_t *data, uint32_t size, uint8_t *) {
  std::vector<bool> seen(g_CodeChunkEnd - g_CodeChunkStart, false);
  for (uint32_t pos = 0; pos + REFERENCE_RECORD <= size; pos += REFERENCE_RECORD) {
    const char *name = nullptr;
    if (!Archive_Text("FUNC", ArchiveU32(data + pos), &name, "function name")) return false;
    if (name == nullptr) return Archive_Fail("FUNC", "the record at %u has no function name", pos);
    int index = -1;
    if (!FindFunctionIndex(name, &index)) index = -1;
    if (index < 0) {
      char text[1024];
      std::snprintf(text, sizeof text, "Error on load\nUnable to find function %s\n", name);
      Runner_ShowFatal(text);
      Runner_EndGame();
      if (!g_IsLaunchedGame) return Archive_Fail("FUNC", "unknown function \"%s\"", name);
      continue;
    }
    bool ok = WalkChain("FUNC", name, ArchiveU32(data + pos + 8), ArchiveU32(data + pos + 4), seen,
                        [&](uint8_t *word) {
                          int32_t distance = ArchiveI32(word);
                          uint32_t patched = static_cast<uint32_t>(index);
                          std::memcpy(word, &patched, 4);
                          return static_cast<int64_t>(distance);
                        });
    if (!ok) return false;
  }
  return true;
}

bool Archive_PageEntry(const char *chunk, uint32_t offset, TexturePageEntry **entry) {
  *entry = nullptr;
  if (offset == 0) return true;
  if (!Archive_CheckRange(chunk, offset, sizeof(TexturePageEntry), "a texture page entry")) return false;
  *entry = reinterpret_cast<TexturePageEntry *>(ArchivePtr(offset));
  return true;
}

namespace {

// The entry offsets of the loaded list, sorted, made again for a new list.
struct EntryIndex {
  const uint8_t *list = nullptr;
  std::vector<uint32_t> offsets;
};
EntryIndex g_EntryIndex;

} // namespace

bool Archive_IsPageEntry(const void *address) {
  if (g_TexturePageEntries == nullptr || Archive_Base() == nullptr) return false;
  const auto at = reinterpret_cast<uintptr_t>(address), base = reinterpret_cast<uintptr_t>(Archive_Base());
  if (at < base || at - base >= Archive_Length()) return false;
  if (g_EntryIndex.list != g_TexturePageEntries) {
    g_EntryIndex.list = g_TexturePageEntries;
    const uint32_t count = ArchiveU32(g_TexturePageEntries);
    g_EntryIndex.offsets.resize(count);
    for (uint32_t i = 0; i < count; ++i) g_EntryIndex.offsets[i] = ArchiveU32(g_TexturePageEntries + 4 + 4 * i);
    std::sort(g_EntryIndex.offsets.begin(), g_EntryIndex.offsets.end());
  }
  return std::binary_search(g_EntryIndex.offsets.begin(), g_EntryIndex.offsets.end(),
                            static_cast<uint32_t>(at - base));
}

bool TPAG_Load(const uint8_t *data, uint32_t size, uint8_t *) {
  uint32_t count = 0;
  if (!Archive_OffsetList("TPAG", data, size, &count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    TexturePageEntry *e = nullptr;
    uint32_t at = ArchiveU32(data + 4 + 4 * i);
    if (at == 0) return Archive_Fail("TPAG", "entry %u has no record", i);
    if (!Archive_PageEntry("TPAG", at, &e)) return false;
  }
  g_TexturePageEntries = const_cast<uint8_t *>(data);
  return true;
}

bool TXTR_Load(const uint8_t *data, uint32_t size, uint8_t *) {
  uint32_t n = 0;
  if (!Archive_OffsetList("TXTR", data, size, &n)) return false;
  if (g_TextureIds != nullptr) MemoryManager_Free(g_TextureIds);
  g_TextureIds = static_cast<int *>(
      MemoryManager_Alloc((n > 0 ? n : 1) * sizeof(int), "Files/Runner/Runner_Form", __LINE__, MEMORY_ZERO_FILL));
  g_TextureCount = static_cast<int>(n);
  uint32_t chunkStart = ArchiveOffsetOf(data);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t *rec = Archive_Record("TXTR", ArchiveU32(data + 4 + 4 * i), 8, "a texture record");
    if (!rec) return false;
    uint32_t imageAt = ArchiveU32(rec + 4);
    if (!Archive_CheckRange("TXTR", imageAt, 4, "texture image")) return false;
    // The decoder may read no further than the archive goes.
    uint32_t available = Archive_Length() - imageAt;
    if (imageAt >= chunkStart && imageAt < chunkStart + size)
      available = std::min(available, chunkStart + size - imageAt);
    g_TextureIds[i] = g_RunnerHooks.createTexture
                          ? g_RunnerHooks.createTexture(ArchivePtr(imageAt), available, ArchiveU32(rec) & 1)
                          : -1;
  }
  if (g_TexturePageEntries == nullptr) return true; // no entries to rewrite
  uint32_t count = ArchiveU32(g_TexturePageEntries);
  for (uint32_t i = 0; i < count; ++i) {
    // Checked again: the list lies in the image, which later chunks patch in place.
    TexturePageEntry *e = nullptr;
    if (!Archive_PageEntry("TXTR", ArchiveU32(g_TexturePageEntries + 4 + 4 * i), &e)) return false;
    if (e == nullptr) return Archive_Fail("TXTR", "texture page entry %u has no record", i);
    int p = e->texture;
    if (p >= 0 && p < static_cast<int>(n))
      e->texture = static_cast<int16_t>(g_TextureIds[p]);
    else
      DebugConsole.Output("what!!!!\n");
  }
  return true;
}

void Code_FreeTables() {
  if (g_CodeEntryOffsets != nullptr) {
    Code_SetArchiveCodeTable(nullptr, 0);
    Code_SetArchiveImage(nullptr, 0);
  }
  g_CodeEntryOffsets = nullptr;
  g_CodeChunkStart = g_CodeChunkEnd = 0;
  g_StringOffsets = nullptr;
  g_StringCount = 0;
  g_TexturePageEntries = nullptr;
  g_EntryIndex = EntryIndex();
  if (g_TextureIds != nullptr) MemoryManager_Free(g_TextureIds);
  g_TextureIds = nullptr;
  g_TextureCount = 0;
}

bool Runner_CodeIndexMode() { return g_CompiledBuild || g_ArchiveHasBytecode; }

bool Runner_CheckCodeIndex(const char *chunk, int32_t index, const char *what) {
  // Code indices name entries of the archive's code chunk, or of the
  // compiled game's code table; -1 is no code.
  int count = Code_CodeCount();
  if (index < -1 || index >= count) return Archive_Fail(chunk, "%s names code entry %d of %d", what, index, count);
  // The compiled game also knows which entries hold code, and of which kind.
  if (g_CompiledBuild && index >= 0 && g_CompiledGameHooks.codeIndexCheck != nullptr &&
      !g_CompiledGameHooks.codeIndexCheck(index, std::strcmp(chunk, "SCPT") == 0, what))
    return Archive_Fail(chunk, "%s names code entry %d, which has no compiled code of its kind", what, index);
  return true;
}
