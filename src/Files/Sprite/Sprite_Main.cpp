/*
 * Keeps the sprites in three parallel globals, count, objects and names, which one ResourceTable
 * manages and the functions here wrap. The table is filled from the "SPRT" chunk or from a stream,
 * and textures are made in a later pass over the filled slots. Adding, duplicating and assigning
 * work on single slots, and whatever puts a sprite in a slot also gives it that slot's name and
 * index. A slot can be empty, so code that walks the table tests each pointer for null.
 */
#include "Files/Sprite/Sprite_Main.h"

#include "Files/Code/Code.h"
#include "Files/Runner/Runner.h"
#include "Files/Support/Support.h"

int g_SpriteCount = 0;
CSprite **g_Sprites = nullptr;
char **g_SpriteNames = nullptr;

namespace {

ResourceTable<CSprite> g_Table(g_SpriteCount, g_Sprites, g_SpriteNames, "Files/Sprite/Sprite_Main");

int NewSlot() {
  int i = g_Table.NewSlot("__newsprite");
  g_Sprites[i]->SetNameAndIndex(g_SpriteNames[i], i);
  return i;
}

} // namespace

void Sprite_FreeAll() { g_Table.FreeAll(); }

// The sprites' chunk and the names constants resolve to.
void Sprite_InstallChunk() {
  Runner_RegisterChunk("SPRT", {Sprite_Load, nullptr, Sprite_FreeAll});
  g_ConstantSourceHooks.findAsset[CONST_ASSET_SPRITE] = Sprite_Find;
}

bool Sprite_Load(const uint8_t *data, uint32_t size, uint8_t *) {
  return g_Table.LoadChunk("SPRT", "a sprite record", "sprite name", data, size, [](const uint8_t *record, int i) {
    bool ok = g_Sprites[i]->LoadFromChunk(record);
    g_Sprites[i]->SetNameAndIndex(g_SpriteNames[i], i);
    return ok;
  });
}

void Sprite_InitTextures() {
  for (int i = 0; i < g_SpriteCount; ++i)
    if (g_Sprites[i] != nullptr) {
      g_Sprites[i]->InitTextures();
      g_Sprites[i]->CreateLocalEntries();
    }
}

bool Sprite_Exists(int index) { return g_Table.Exists(index); }

const char *Sprite_GetName(int index) { return g_Table.Name(index); }

int Sprite_Find(const char *name) { return g_Table.Find(name); }

CSprite *Sprite_Data(int index) { return g_Table.At(index); }

void Sprite_Shutdown() {
  g_Table.FreeNames();
  for (int i = 0; i < g_SpriteCount; ++i)
    if (g_Sprites[i] != nullptr) g_Sprites[i]->FreeTextures();
  Sprite_FreeAll();
}

bool Sprite_Delete(int index) {
  if (!Sprite_Exists(index)) return false;
  g_Sprites[index]->Clear();
  g_Table.Empty(index);
  return true;
}

int Sprite_Duplicate(int index) {
  if (!Sprite_Exists(index)) return -1;
  // Both sprites are looked up by index after NewSlot, so no pointer from the table is held while
  // it gains a slot.
  int i = NewSlot();
  CSprite *copy = g_Sprites[i];
  copy->Assign(g_Sprites[index]);
  // Frames that live only on archive pages are read back, so the copy owns
  // pixels and textures of its own and changing it leaves the source alone.
  if (copy->GetBitmapCount() == 0 && copy->LoadBitmapsFromTexturePages()) copy->TakeOwnTextures();
  copy->SetNameAndIndex(g_SpriteNames[i], i);
  return i;
}

bool Sprite_Assign(int destination, int source) {
  if (!Sprite_Exists(source) || destination < 0 || destination >= g_SpriteCount) return false;
  if (destination == source) return true;
  // An empty slot inside the range is filled; a destination past the count fails instead of
  // growing the table.
  if (g_Sprites[destination] == nullptr) g_Sprites[destination] = new CSprite();
  g_Sprites[destination]->Assign(g_Sprites[source]);
  // Set last, so the destination keeps its own name and index whatever Assign carried over.
  g_Sprites[destination]->SetNameAndIndex(g_SpriteNames[destination], destination);
  return true;
}

int Sprite_New() { return NewSlot(); }

void Sprite_UndoNew() { g_Table.UndoNew(); }

namespace {

bool LoadSlotFromStream(CMemoryStream *stream, int i) {
  int32_t present = 0;
  if (!StreamReadInt32(stream, &present)) return false;
  if (present == 0) return true;
  char *name = nullptr;
  if (!StreamReadText(stream, &name)) return false;
  // The slot holds the name and the sprite before the sprite's data is read, so a failed read
  // leaves both reachable from the table.
  g_SpriteNames[i] = name;
  g_Sprites[i] = new CSprite();
  if (!g_Sprites[i]->LoadFromStream(stream)) return false;
  g_Sprites[i]->SetNameAndIndex(g_SpriteNames[i], i);
  return true;
}

} // namespace

bool Sprite_LoadFromStream(CMemoryStream *stream) {
  Sprite_FreeAll();
  int32_t version = 0, count = 0;
  if (stream == nullptr || !StreamReadInt32(stream, &version) || (version != 400 && version != 800)) return false;
  // Every slot takes at least one word of the stream.
  if (!StreamReadInt32(stream, &count) || count < 0 || count > (stream->GetSize() - stream->GetPosition()) / 4)
    return false;
  g_Table.Resize(count);
  for (int i = 0; i < count; ++i) {
    if (version == 400) {
      if (!LoadSlotFromStream(stream, i)) return false;
      continue;
    }
    // Version 800 packs each slot as a compressed stream of its own; version 400 stores the slots
    // in line.
    CMemoryStream *slot = ZDecompressStream(stream);
    const bool ok = slot != nullptr && LoadSlotFromStream(slot, i);
    DeleteStream(slot);
    if (!ok) return false;
  }
  return true;
}

void Sprite_SetBBoxMode(CSprite *sprite, int mode) {
  if (sprite == nullptr || mode < 0 || mode > 2 || mode == sprite->GetBBoxMode()) return;
  sprite->SetBBoxMode(mode);
  sprite->ComputeBoundingBox();
}

void Sprite_SetBBox(CSprite *sprite, const SpriteRect &box) {
  // A box given by the caller counts only in mode 2; in the other modes the call is ignored.
  if (sprite != nullptr && sprite->GetBBoxMode() == 2) sprite->SetBBox(box);
}

void Sprite_SetPrecise(CSprite *sprite, bool precise) {
  if (sprite == nullptr || sprite->IsPrecise() == precise) return;
  sprite->SetPrecise(precise);
  // Masks are rebuilt only for bitmap sprites; a vector sprite's masks come with its stored data.
  if (sprite->GetKind() == SPRITE_BITMAP) sprite->CreateMasks();
}
