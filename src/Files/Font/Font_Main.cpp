/*
 * Keeps the game's fonts in an array indexed by font id, with a parallel array of names. Font_Init
 * readies FreeType and clears the table; Font_Load then checks the whole chunk before building one
 * CFontQF for each used slot. Fonts made at run time enter through Append or ReplaceFont, which
 * take ownership of the object they are given. Deleting a font empties its slot without moving the
 * others, so ids stay stable and a lookup can meet a null slot.
 */
#include "Files/Font/Font_Main.h"
#include "Files/Variable/Variable.h"

#include <cstdio>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Platform/Console.h"
#include "Files/Base/Utf8.h"
#include "Files/Runner/Runner.h"
#include "Files/Sprite/Sprite_Main.h"

#include <algorithm>
#include "Platform/MemoryManager.h"

static const char kModule[] = "Font_Main";

// Both arrays share one capacity and are indexed by id. Slots from g_FontCount up to
// g_FontCapacity are spare and null.
static CFontQF **g_Fonts = nullptr;
static char **g_FontNames = nullptr;
static int g_FontCount = 0;
static int g_FontCapacity = 0;
static uint16_t g_CharacterTable[256];
static bool g_HaveCharacterTable = false;
static FT_Library g_FreeType = nullptr;

FT_Library Font_FreeTypeLibrary() { return g_FreeType; }

// Resets the capacity along with the count, so the next Resize starts from null arrays. The
// character table is not touched; callers clear g_HaveCharacterTable themselves.
static void EmptyTable() {
  for (int i = 0; i < g_FontCount; ++i) {
    delete g_Fonts[i];
    if (g_FontNames[i]) MemoryManager_Free(g_FontNames[i]);
  }
  if (g_Fonts) MemoryManager_Free(g_Fonts);
  if (g_FontNames) MemoryManager_Free(g_FontNames);
  g_Fonts = nullptr;
  g_FontNames = nullptr;
  g_FontCount = g_FontCapacity = 0;
}

static void Resize(int capacity) {
  g_Fonts = static_cast<CFontQF **>(
      MemoryManager_Realloc(g_Fonts, sizeof(CFontQF *) * capacity, kModule, __LINE__, MEMORY_ZERO_FILL));
  g_FontNames = static_cast<char **>(
      MemoryManager_Realloc(g_FontNames, sizeof(char *) * capacity, kModule, __LINE__, MEMORY_ZERO_FILL));
  // Starts at the old capacity, so g_FontCapacity may only be updated after this loop. EmptyTable,
  // Font_Exists and Font_Find rely on unused slots being null.
  for (int i = g_FontCapacity; i < capacity; ++i) {
    g_Fonts[i] = nullptr;
    g_FontNames[i] = nullptr;
  }
  g_FontCapacity = capacity;
}

void Font_Init() {
  // The library handle is created once and reused by later calls. After a failure it is null
  // again, so the next call retries, and the rest of the table still works.
  if (g_FreeType == nullptr) {
    FT_Error e = FT_Init_FreeType(&g_FreeType);
    if (e != 0) {
      DebugConsole.Output("Error while initialising FreeType %d\n", e);
      g_FreeType = nullptr;
    }
  }
  EmptyTable();
  g_HaveCharacterTable = false;
}

// Copies the bytes because chunk offsets need not be aligned for a direct 32-bit read.
static uint32_t Rd32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
static uint16_t Rd16(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

static char g_LoadError[160];

const char *Font_LoadError() { return g_LoadError; }

// Returns false so that a check can report and leave in one statement. The text stays in
// g_LoadError for FONT_Load to pass on; formats with a single %d simply ignore b.
static bool Fail(const char *format, int a, int b = 0) {
  std::snprintf(g_LoadError, sizeof g_LoadError, format, a, b);
  DebugConsole.Output("Error loading FONT chunk: %s\n", g_LoadError);
  return false;
}

// Offset 0 means "absent" and fails here, so optional fields are tested for 0 first. The sum is
// 64-bit, so a large offset cannot wrap round and pass.
static bool InImage(uint32_t offset, uint64_t bytes, uint32_t imageLength) {
  return offset != 0 && static_cast<uint64_t>(offset) + bytes <= imageLength;
}

// Requires the terminator inside the archive too, so that later string reads stop before its end.
static bool TextInImage(uint32_t offset, const uint8_t *image, uint32_t imageLength) {
  return offset != 0 && offset < imageLength && std::memchr(image + offset, 0, imageLength - offset) != nullptr;
}

// Every count and offset of one font record against the archive.
static bool CheckRecord(int slot, uint32_t at, const uint8_t *image, uint32_t length) {
  if (!InImage(at, 44, length))
    return Fail("font %d: record at %d lies outside the archive", slot, static_cast<int>(at));
  const uint8_t *r = image + at;
  if (!TextInImage(Rd32(r), image, length)) return Fail("font %d: bad name offset", slot);
  if (Rd32(r + 4) != 0 && !TextInImage(Rd32(r + 4), image, length))
    return Fail("font %d: bad face name offset", slot);
  if (Rd32(r + 28) != 0 && !InImage(Rd32(r + 28), sizeof(TexturePageEntry), length))
    return Fail("font %d: bad texture page entry offset", slot);
  uint32_t glyphs = Rd32(r + 40);
  // The 4ull keeps the product in 64 bits: 0x40000000 glyphs would otherwise multiply to 0 and
  // pass.
  if (!InImage(at, 44 + 4ull * glyphs, length))
    return Fail("font %d: %d glyphs do not fit the archive", slot, static_cast<int>(glyphs));
  // Starting at -1 admits character 0 as the first glyph. Codes must then rise strictly, which
  // also rejects duplicates.
  int previous = -1;
  for (uint32_t g = 0; g < glyphs; ++g) {
    uint32_t go = Rd32(r + 44 + 4 * g);
    if (!InImage(go, 16, length))
      return Fail("font %d: glyph %d lies outside the archive", slot, static_cast<int>(g));
    int code = Rd16(image + go);
    if (code <= previous) return Fail("font %d: glyph %d is out of character order", slot, static_cast<int>(g));
    previous = code;
    uint16_t pairs = Rd16(image + go + 14);
    // The pairs follow the 16-byte glyph record directly, so 3 pairs need 28 bytes in all.
    if (!InImage(go, 16 + 4ull * pairs, length))
      return Fail("font %d: kerning of glyph %d does not fit", slot, static_cast<int>(g));
  }
  return true;
}

bool Font_Load(const uint8_t *body, uint32_t size, const uint8_t *image, uint32_t imageLength) {
  if (body == nullptr || image == nullptr || size < 4 + 512 || body < image ||
      static_cast<uint64_t>(body - image) + size > imageLength)
    return Fail("chunk of %d bytes is too short", static_cast<int>(size));
  uint32_t n = Rd32(body);
  // The slot count and offsets must end before the 512-byte character table that closes the chunk.
  // A chunk of 524 bytes leaves 12, room for 2 slots.
  if (4ull + 4ull * n > size - 512)
    return Fail("%d font slots do not fit a chunk of %d bytes", static_cast<int>(n), static_cast<int>(size));
  // Every record is checked before EmptyTable runs, so a failed load changes nothing in the table.
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t at = Rd32(body + 4 + 4 * i);
    if (at != 0 && !CheckRecord(static_cast<int>(i), at, image, imageLength)) return false;
  }
  EmptyTable();
  if (n > 0) Resize(static_cast<int>(n));
  g_FontCount = static_cast<int>(n);
  std::memcpy(g_CharacterTable, body + size - 512, 512);
  g_HaveCharacterTable = true;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t at = Rd32(body + 4 + 4 * i);
    // An offset of 0 leaves the slot null but still uses up its id.
    if (at == 0) continue;
    auto *font = new CFontQF();
    font->LoadFromChunk(image + at, image);
    g_Fonts[i] = font;
    if (g_FontNames[i]) MemoryManager_Free(g_FontNames[i]);
    g_FontNames[i] = DupString(reinterpret_cast<const char *>(image + Rd32(image + at)));
  }
  return true;
}

// The third argument is unused: base and length both come from the archive layer.
bool FONT_Load(const uint8_t *data, uint32_t size, uint8_t *) {
  if (!Font_Load(data, size, Archive_Base(), Archive_Length())) return Archive_Fail("FONT", "%s", g_LoadError);
  return true;
}

// Counts slots, empty ones included, so an id below this still needs Font_Exists.
int Font_Count() { return g_FontCount; }
int Font_Capacity() { return g_FontCapacity; }
bool Font_Exists(int id) { return id >= 0 && id < g_FontCount && g_Fonts[id] != nullptr; }
CFontQF *Font_Get(int id) { return Font_Exists(id) ? g_Fonts[id] : nullptr; }
const char *Font_GetName(int id) { return Font_Exists(id) ? g_FontNames[id] : "<undefined>"; }
const uint16_t *Font_CharacterTable() { return g_HaveCharacterTable ? g_CharacterTable : nullptr; }

int Font_Find(const char *name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < g_FontCount; ++i)
    if (g_Fonts[i] && g_FontNames[i] && std::strcmp(g_FontNames[i], name) == 0) return i;
  return -1;
}

// Takes ownership of font. The id is the old count, so slots emptied by Font_Delete are not
// reused; a full table of 7 grows to 12 and the new font becomes "__newfont7".
static int Append(CFontQF *font) {
  if (g_FontCount == g_FontCapacity) Resize(g_FontCount + 5);
  int id = g_FontCount++;
  g_Fonts[id] = font;
  char name[32];
  std::snprintf(name, sizeof name, "__newfont%d", id);
  g_FontNames[id] = DupString(name);
  return id;
}

int Font_Add(const char *file, int size, bool bold, bool italic, int first, int last) {
  auto *font = new CFontQF();
  font->CreateFromFile(file, size, bold, italic, first, last);
  return Append(font);
}

namespace {

// The UTF-8 map of one character per frame of the sprite: code point i is
// `code(i)`. Null when the sprite does not exist (the font is then empty).
template <typename Code> char *FrameMap(int sprite, Code code) {
  const CSprite *s = Sprite_Exists(sprite) ? Sprite_Data(sprite) : nullptr;
  // A font has at most one glyph per 16-bit code point.
  const int frames = s != nullptr ? std::min(s->GetFrameCount(), 65536) : 0;
  // A 16-bit code point takes at most 3 bytes in UTF-8, plus one for the terminator: 2 frames
  // reserve 7 bytes. With no sprite the map is an empty string. The caller frees it.
  char *map = static_cast<char *>(MemoryManager_Alloc(static_cast<size_t>(frames) * 3 + 1, kModule, __LINE__, 0));
  char *cursor = map;
  for (int i = 0; i < frames; ++i) Utf8Encode(&cursor, static_cast<uint16_t>(code(i)));
  *cursor = '\0';
  return map;
}

// Character i of a sprite font added from the table: its entry first + i;
// outside the 256 entries, or before any chunk was loaded, first + i itself.
int TableCharacter(int first, int i) {
  const int at = first + i;
  return g_HaveCharacterTable && at >= 0 && at < 256 ? g_CharacterTable[at] : at;
}

CFontQF *SpriteFont(int sprite, const char *map, bool proportional, int separation) {
  auto *font = new CFontQF();
  font->CreateFromSprite(sprite, map, proportional, separation);
  return font;
}

// Owns font from the call on, deleting it when the id is out of range. The slot's name is kept,
// and pointers obtained earlier from Font_Get for this id become invalid.
bool ReplaceFont(int id, CFontQF *font) {
  if (id < 0 || id >= g_FontCount) {
    delete font;
    return false;
  }
  delete g_Fonts[id];
  g_Fonts[id] = font;
  return true;
}

} // namespace

bool Font_Replace(int id, const char *file, int size, bool bold, bool italic, int first, int last) {
  // Tests the range rather than Font_Exists, so a deleted slot can be filled again.
  if (id < 0 || id >= g_FontCount) return false;
  auto *font = new CFontQF();
  font->CreateFromFile(file, size, bold, italic, first, last);
  return ReplaceFont(id, font);
}

int Font_AddSprite(int sprite, int first, bool proportional, int separation) {
  char *map = FrameMap(sprite, [first](int i) { return TableCharacter(first, i); });
  const int id = Append(SpriteFont(sprite, map, proportional, separation));
  // The map lives only until the font is built, so CreateFromSprite must not keep the pointer.
  MemoryManager_Free(map);
  return id;
}

int Font_AddSpriteExt(int sprite, const char *map, bool proportional, int separation) {
  return Append(SpriteFont(sprite, map, proportional, separation));
}

bool Font_ReplaceSprite(int id, int sprite, int first, bool proportional, int separation) {
  if (id < 0 || id >= g_FontCount) return false;
  // With first 48, frame 2 gets code 50 whatever the chunk's table holds.
  char *map = FrameMap(sprite, [first](int i) { return first + i; });
  const bool ok = ReplaceFont(id, SpriteFont(sprite, map, proportional, separation));
  MemoryManager_Free(map);
  return ok;
}

bool Font_ReplaceSpriteExt(int id, int sprite, const char *map, bool proportional, int separation) {
  if (id < 0 || id >= g_FontCount) return false;
  return ReplaceFont(id, SpriteFont(sprite, map, proportional, separation));
}

// g_FontCount stays as it is, so the remaining ids keep their meaning.
bool Font_Delete(int id) {
  if (!Font_Exists(id)) return false;
  delete g_Fonts[id];
  g_Fonts[id] = nullptr;
  if (g_FontNames[id]) MemoryManager_Free(g_FontNames[id]);
  g_FontNames[id] = nullptr;
  return true;
}

void Font_InitTextures() {
  for (int i = 0; i < g_FontCount; ++i)
    if (g_Fonts[i]) g_Fonts[i]->CreateTexture();
}

void Font_FreeTextures() {
  for (int i = 0; i < g_FontCount; ++i)
    if (g_Fonts[i]) g_Fonts[i]->FreeTexture();
}

void Font_Shutdown() {
  // Textures go first, while the font objects that hold them still exist.
  Font_FreeTextures();
  EmptyTable();
  g_HaveCharacterTable = false;
}
