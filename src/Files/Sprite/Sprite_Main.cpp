#include "Files/Sprite/Sprite_Main.h"

#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

int g_SpriteCount = 0;
CSprite **g_Sprites = nullptr;
char **g_SpriteNames = nullptr;

namespace {

const char *const MODULE = "Files/Sprite/Sprite_Main";
const char *const UNDEFINED = "<undefined>";

char *Copy(const char *text) {
  size_t n = std::strlen(text) + 1;
  char *c = static_cast<char *>(MemoryManager_Alloc(n, MODULE, __LINE__, 0));
  std::memcpy(c, text, n);
  return c;
}

void Resize(int count) {
  g_Sprites = static_cast<CSprite **>(MemoryManager_Realloc(g_Sprites, sizeof(CSprite *) * (count > 0 ? count : 1), MODULE, __LINE__, 0));
  g_SpriteNames = static_cast<char **>(MemoryManager_Realloc(g_SpriteNames, sizeof(char *) * (count > 0 ? count : 1), MODULE, __LINE__, 0));
  for (int i = g_SpriteCount; i < count; ++i) {
    g_Sprites[i] = nullptr;
    g_SpriteNames[i] = nullptr;
  }
  g_SpriteCount = count;
}

int NewSlot() {
  int i = g_SpriteCount;
  Resize(i + 1);
  char name[32];
  std::snprintf(name, sizeof name, "__newsprite%d", i);
  g_SpriteNames[i] = Copy(name);
  g_Sprites[i] = new CSprite();
  g_Sprites[i]->SetNameAndIndex(g_SpriteNames[i], i);
  return i;
}

} // namespace

void Sprite_FreeAll() {
  for (int i = 0; i < g_SpriteCount; ++i) {
    delete g_Sprites[i];
    if (g_SpriteNames[i] != nullptr) MemoryManager_Free(g_SpriteNames[i]);
  }
  if (g_Sprites != nullptr) MemoryManager_Free(g_Sprites);
  if (g_SpriteNames != nullptr) MemoryManager_Free(g_SpriteNames);
  g_Sprites = nullptr;
  g_SpriteNames = nullptr;
  g_SpriteCount = 0;
}

bool Sprite_Load(const uint8_t *data, uint32_t size, uint8_t *) {
  uint32_t n = 0;
  if (!Archive_OffsetList("SPRT", data, size, &n)) return false;
  Sprite_FreeAll();
  Resize(static_cast<int>(n));
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t at = ArchiveU32(data + 4 + 4 * i);
    if (at == 0) continue;
    const uint8_t *record = Archive_Record("SPRT", at, 4, "a sprite record");
    const char *name = nullptr;
    if (!record || !Archive_Text("SPRT", ArchiveU32(record), &name, "sprite name")) return false;
    CSprite *s = new CSprite();
    g_Sprites[i] = s;
    g_SpriteNames[i] = Copy(name != nullptr ? name : "");
    bool ok = s->LoadFromChunk(record);
    s->SetNameAndIndex(g_SpriteNames[i], static_cast<int>(i));
    if (!ok) return false;
  }
  return true;
}

void Sprite_InitTextures() {
  for (int i = 0; i < g_SpriteCount; ++i)
    if (g_Sprites[i] != nullptr) {
      g_Sprites[i]->InitTextures();
      g_Sprites[i]->CreateLocalEntries();
    }
}

bool Sprite_Exists(int index) { return index >= 0 && index < g_SpriteCount && g_Sprites[index] != nullptr; }

const char *Sprite_GetName(int index) { return Sprite_Exists(index) ? g_SpriteNames[index] : UNDEFINED; }

int Sprite_Find(const char *name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < g_SpriteCount; ++i)
    if (g_Sprites[i] != nullptr && g_SpriteNames[i] != nullptr && std::strcmp(g_SpriteNames[i], name) == 0) return i;
  return -1;
}

CSprite *Sprite_Data(int index) { return (index >= 0 && index < g_SpriteCount) ? g_Sprites[index] : nullptr; }

void Sprite_Shutdown() {
  for (int i = 0; i < g_SpriteCount; ++i) {
    if (g_SpriteNames[i] != nullptr) MemoryManager_Free(g_SpriteNames[i]);
    g_SpriteNames[i] = nullptr;
  }
  for (int i = 0; i < g_SpriteCount; ++i)
    if (g_Sprites[i] != nullptr) g_Sprites[i]->FreeTextures();
  Sprite_FreeAll();
}

bool Sprite_Delete(int index) {
  if (!Sprite_Exists(index)) return false;
  g_Sprites[index]->Clear();
  delete g_Sprites[index];
  g_Sprites[index] = nullptr;
  if (g_SpriteNames[index] != nullptr) MemoryManager_Free(g_SpriteNames[index]);
  g_SpriteNames[index] = nullptr;
  return true;
}

int Sprite_Duplicate(int index) {
  if (!Sprite_Exists(index)) return -1;
  int i = NewSlot();
  g_Sprites[i]->Assign(g_Sprites[index]);
  g_Sprites[i]->SetNameAndIndex(g_SpriteNames[i], i);
  return i;
}

bool Sprite_Assign(int destination, int source) {
  if (!Sprite_Exists(source) || destination < 0 || destination >= g_SpriteCount) return false;
  if (destination == source) return true;
  if (g_Sprites[destination] == nullptr) g_Sprites[destination] = new CSprite();
  g_Sprites[destination]->Assign(g_Sprites[source]);
  g_Sprites[destination]->SetNameAndIndex(g_SpriteNames[destination], destination);
  return true;
}

int Sprite_New() { return NewSlot(); }

void Sprite_UndoNew() {
  if (g_SpriteCount <= 0) return;
  int i = g_SpriteCount - 1;
  delete g_Sprites[i];
  if (g_SpriteNames[i] != nullptr) MemoryManager_Free(g_SpriteNames[i]);
  g_Sprites[i] = nullptr;
  g_SpriteNames[i] = nullptr;
  g_SpriteCount = i;
}

void Sprite_SetBBoxMode(CSprite *sprite, int mode) {
  if (sprite == nullptr || mode < 0 || mode > 2 || mode == sprite->GetBBoxMode()) return;
  sprite->SetBBoxMode(mode);
  sprite->ComputeBoundingBox();
}

void Sprite_SetBBox(CSprite *sprite, const SpriteRect &box) {
  if (sprite != nullptr && sprite->GetBBoxMode() == 2) sprite->SetBBox(box);
}

void Sprite_SetPrecise(CSprite *sprite, bool precise) {
  if (sprite == nullptr || sprite->IsPrecise() == precise) return;
  sprite->SetPrecise(precise);
  if (sprite->GetKind() == SPRITE_BITMAP) sprite->CreateMasks();
}
