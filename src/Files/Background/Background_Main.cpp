/*
 * Keeps the backgrounds in a table by index and ties that table to the archive loader, the
 * constant lookup and the built-in variables. Most functions pass straight to g_Table, while
 * others reach into g_Backgrounds directly and so must allow for null slots. Loading reads the
 * records, and Background_InitTextures then makes textures for backgrounds that have bitmaps.
 */
#include "Files/Background/Background_Main.h"

#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/Runner/Runner.h"

int g_BackgroundCount = 0;
CBackground **g_Backgrounds = nullptr;
char **g_BackgroundNames = nullptr;

namespace {

// Works on the three globals above, which other code also indexes directly.
ResourceTable<CBackground> g_Table(g_BackgroundCount, g_Backgrounds, g_BackgroundNames,
                                   "Files/Background/Background_Main");

} // namespace

void Background_FreeAll() { g_Table.FreeAll(); }

bool Background_Load(const uint8_t *data, uint32_t size, uint8_t *) {
  return g_Table.LoadChunk("BGND", "a background record", "background name", data, size,
                           [](const uint8_t *record, int i) { return g_Backgrounds[i]->LoadFromChunk(record); });
}

void Background_InitTextures() {
  for (int i = 0; i < g_BackgroundCount; ++i)
    if (g_Backgrounds[i] != nullptr) g_Backgrounds[i]->UploadTexture();
}

bool Background_Exists(int index) { return g_Table.Exists(index); }

const char *Background_GetName(int index) { return g_Table.Name(index); }

int Background_Find(const char *name) { return g_Table.Find(name); }

CBackground *Background_Data(int index) { return g_Table.At(index); }

bool Background_Delete(int index) {
  if (!Background_Exists(index)) return false;
  g_Table.Empty(index);
  return true;
}

// The source must exist, but the destination only has to be in range: an emptied slot gets a new
// object first.
bool Background_Assign(int destination, int source) {
  if (!Background_Exists(source) || destination < 0 || destination >= g_BackgroundCount) return false;
  if (g_Backgrounds[destination] == nullptr) g_Backgrounds[destination] = new CBackground();
  g_Backgrounds[destination]->Assign(g_Backgrounds[source]);
  return true;
}

int Background_Duplicate(int index) {
  if (!Background_Exists(index)) return -1;
  int i = Background_New();
  // Both pointers are read from g_Backgrounds after Background_New, so they are right even if
  // adding a slot moved the array.
  g_Backgrounds[i]->Assign(g_Backgrounds[index]);
  // An archive source gives the copy pixels of its own; a copy whose page
  // cannot be read keeps drawing from the shared entry.
  g_Backgrounds[i]->BitmapFromTexturePage();
  return i;
}

int Background_New() { return g_Table.NewSlot("__newbackground"); }

void Background_UndoNew() { g_Table.UndoNew(); }

// Textures are released while the objects still exist. FreeTexture leaves -1 behind, so a later
// Reset does not release them twice.
void Background_Shutdown() {
  g_Table.FreeNames();
  for (int i = 0; i < g_BackgroundCount; ++i)
    if (g_Backgrounds[i] != nullptr) g_Backgrounds[i]->FreeTexture();
  Background_FreeAll();
}

static bool BackgroundSize(int index, int *width, int *height) {
  const CBackground *background = Background_Data(index);
  // The outputs are left untouched when there is no background.
  if (background == nullptr) return false;
  *width = background->GetWidth();
  *height = background->GetHeight();
  return true;
}

// The backgrounds' chunk, the names constants resolve to, and the sizes the
// built-in variables read.
void Background_InstallChunk() {
  Runner_RegisterChunk("BGND", {Background_Load, nullptr, Background_FreeAll});
  g_ConstantSourceHooks.findAsset[CONST_ASSET_BACKGROUND] = Background_Find;
  g_BuiltinVariableHooks.backgroundSize = BackgroundSize;
}
