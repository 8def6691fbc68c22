#include "Files/Background/Background_Main.h"

#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

int g_BackgroundCount = 0;
CBackground **g_Backgrounds = nullptr;
char **g_BackgroundNames = nullptr;

namespace {

const char *const MODULE = "Files/Background/Background_Main";
const char *const UNDEFINED = "<undefined>";

char *Copy(const char *text) {
  size_t n = std::strlen(text) + 1;
  char *c = static_cast<char *>(MemoryManager_Alloc(n, MODULE, __LINE__, 0));
  std::memcpy(c, text, n);
  return c;
}

void Resize(int count) {
  size_t n = count > 0 ? count : 1;
  g_Backgrounds = static_cast<CBackground **>(MemoryManager_Realloc(g_Backgrounds, sizeof(CBackground *) * n, MODULE, __LINE__, 0));
  g_BackgroundNames = static_cast<char **>(MemoryManager_Realloc(g_BackgroundNames, sizeof(char *) * n, MODULE, __LINE__, 0));
  for (int i = g_BackgroundCount; i < count; ++i) {
    g_Backgrounds[i] = nullptr;
    g_BackgroundNames[i] = nullptr;
  }
  g_BackgroundCount = count;
}

} // namespace

void Background_FreeAll() {
  for (int i = 0; i < g_BackgroundCount; ++i) {
    delete g_Backgrounds[i];
    if (g_BackgroundNames[i] != nullptr) MemoryManager_Free(g_BackgroundNames[i]);
  }
  if (g_Backgrounds != nullptr) MemoryManager_Free(g_Backgrounds);
  if (g_BackgroundNames != nullptr) MemoryManager_Free(g_BackgroundNames);
  g_Backgrounds = nullptr;
  g_BackgroundNames = nullptr;
  g_BackgroundCount = 0;
}

bool Background_Load(const uint8_t *data, uint32_t size, uint8_t *) {
  uint32_t n = 0;
  if (!Archive_OffsetList("BGND", data, size, &n)) return false;
  Background_FreeAll();
  Resize(static_cast<int>(n));
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t at = ArchiveU32(data + 4 + 4 * i);
    if (at == 0) continue;
    const uint8_t *record = Archive_Record("BGND", at, 4, "a background record");
    const char *name = nullptr;
    if (!record || !Archive_Text("BGND", ArchiveU32(record), &name, "background name")) return false;
    g_Backgrounds[i] = new CBackground();
    g_BackgroundNames[i] = Copy(name != nullptr ? name : "");
    if (!g_Backgrounds[i]->LoadFromChunk(record)) return false;
  }
  return true;
}

void Background_InitTextures() {
  for (int i = 0; i < g_BackgroundCount; ++i)
    if (g_Backgrounds[i] != nullptr) g_Backgrounds[i]->UploadTexture();
}

bool Background_Exists(int index) {
  return index >= 0 && index < g_BackgroundCount && g_Backgrounds[index] != nullptr;
}

const char *Background_GetName(int index) { return Background_Exists(index) ? g_BackgroundNames[index] : UNDEFINED; }

int Background_Find(const char *name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < g_BackgroundCount; ++i)
    if (g_Backgrounds[i] != nullptr && g_BackgroundNames[i] != nullptr && std::strcmp(g_BackgroundNames[i], name) == 0)
      return i;
  return -1;
}

CBackground *Background_Data(int index) {
  return (index >= 0 && index < g_BackgroundCount) ? g_Backgrounds[index] : nullptr;
}

bool Background_Delete(int index) {
  if (!Background_Exists(index)) return false;
  delete g_Backgrounds[index];
  g_Backgrounds[index] = nullptr;
  if (g_BackgroundNames[index] != nullptr) MemoryManager_Free(g_BackgroundNames[index]);
  g_BackgroundNames[index] = nullptr;
  return true;
}

bool Background_Assign(int destination, int source) {
  if (!Background_Exists(source) || destination < 0 || destination >= g_BackgroundCount) return false;
  if (g_Backgrounds[destination] == nullptr) g_Backgrounds[destination] = new CBackground();
  g_Backgrounds[destination]->Assign(g_Backgrounds[source]);
  return true;
}

int Background_New() {
  int i = g_BackgroundCount;
  Resize(i + 1);
  char name[40];
  std::snprintf(name, sizeof name, "__newbackground%d", i);
  g_BackgroundNames[i] = Copy(name);
  g_Backgrounds[i] = new CBackground();
  return i;
}

void Background_UndoNew() {
  if (g_BackgroundCount <= 0) return;
  int i = g_BackgroundCount - 1;
  delete g_Backgrounds[i];
  if (g_BackgroundNames[i] != nullptr) MemoryManager_Free(g_BackgroundNames[i]);
  g_Backgrounds[i] = nullptr;
  g_BackgroundNames[i] = nullptr;
  g_BackgroundCount = i;
}

void Background_Shutdown() {
  for (int i = 0; i < g_BackgroundCount; ++i) {
    if (g_BackgroundNames[i] != nullptr) MemoryManager_Free(g_BackgroundNames[i]);
    g_BackgroundNames[i] = nullptr;
  }
  for (int i = 0; i < g_BackgroundCount; ++i)
    if (g_Backgrounds[i] != nullptr) g_Backgrounds[i]->FreeTexture();
  Background_FreeAll();
}
