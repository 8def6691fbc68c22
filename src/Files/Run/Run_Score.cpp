/*
 * Holds ten name and score pairs in g_Table and turns them into and out of the file image of
 * "hiscore.dat". A score enters through Highscore_Add, which sets HighscoreChanged; Highscore_Save
 * encodes and writes the table only while that flag is set. Highscore_Load hands the file's bytes
 * to Highscore_Decode, which replaces the table as a whole or leaves it alone. The table and the
 * window settings own their strings, so Highscore_Free releases both.
 */
#include "Files/Run/Run_Score.h"

#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/IO/IO.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

const char *const kModule = "Files/Run/Run_Score";
const char *const kFileName = "hiscore.dat";

HighscoreEntry g_Table[HIGHSCORE_ENTRIES] = {};

bool InRange(int i) { return i >= 1 && i <= HIGHSCORE_ENTRIES; }

// The old string is freed before the new one is made, so text must not point at the slot's own
// string.
void Replace(char **slot, const char *text) {
  FreeString(*slot);
  *slot = DupString(text);
}

// Copying by memcpy works at any alignment and keeps the machine's own byte order.
void PutU32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t GetU32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

} // namespace

// Starts zeroed, because the first Replace on each string frees whatever the slot holds.
HighscoreWindowSettings HighscoreSettings = {};
bool HighscoreChanged = false;

void Highscore_Init() {
  HighscoreWindowSettings &s = HighscoreSettings;
  s.background = -1;
  s.border = true;
  s.colour1 = 0xF0FBFF;
  s.colour2 = 0xFF;
  s.colour3 = 0;
  Replace(&s.fontName, "Times New Roman");
  s.fontSize = 12;
  Replace(&s.caption, "Top Ten Players");
  Replace(&s.nobody, "<nobody>");
  Replace(&s.escape, "press <Escape> to close");
  // Must follow the settings: the cleared entries take their name from s.nobody.
  Highscore_Clear();
}

void Highscore_Clear() {
  for (HighscoreEntry &e : g_Table) {
    Replace(&e.name, HighscoreSettings.nobody ? HighscoreSettings.nobody : "");
    e.score = 0;
  }
}

void Highscore_Set(int i, const char *name, int score) {
  if (!InRange(i)) return;
  Replace(&g_Table[i - 1].name, name ? name : "");
  g_Table[i - 1].score = score;
}

const char *Highscore_Name(int i) { return InRange(i) ? g_Table[i - 1].name : nullptr; }
int Highscore_Value(int i) { return InRange(i) ? g_Table[i - 1].score : 0; }

void Highscore_Add(const char *name, int score) {
  for (int i = 0; i < HIGHSCORE_ENTRIES; ++i) {
    // An equal score stays above the new one. With 90, 50, 50, 10 at the top, adding 50 passes the
    // first three and lands fourth. A score that beats no entry falls out of the loop and is
    // dropped.
    if (g_Table[i].score >= score) continue;
    // The shift below overwrites the last entry's pointer, so its name is freed first. After the
    // shift, slots i and i + 1 share one name, which is why slot i is then assigned without
    // freeing it.
    FreeString(g_Table[HIGHSCORE_ENTRIES - 1].name);
    for (int j = HIGHSCORE_ENTRIES - 1; j > i; --j) g_Table[j] = g_Table[j - 1];
    g_Table[i].name = DupString(name);
    g_Table[i].score = score;
    HighscoreChanged = true;
    return;
  }
}

bool Highscore_Encode(uint8_t **bytes, int *length) {
  size_t total = 8;
  for (const HighscoreEntry &e : g_Table) {
    size_t n = e.name ? std::strlen(e.name) : 0;
    if (n > HIGHSCORE_MAX_NAME) n = HIGHSCORE_MAX_NAME; // a longer name could not be read back
    // Length word, name padded to a multiple of four, score word: "Alice" takes 4 + 8 + 4 = 16
    // bytes. This sum must match what the loop below writes.
    total += e.name ? 4 + (n + 3) / 4 * 4 + 4 : 8;
  }
  uint8_t *out = static_cast<uint8_t *>(MemoryManager_Alloc(total, kModule, __LINE__, 1));
  std::memcpy(out, "HISC", 4);
  PutU32(out + 4, static_cast<uint32_t>(total));
  uint8_t *p = out + 8;
  for (const HighscoreEntry &e : g_Table) {
    if (e.name == nullptr) {
      PutU32(p, 0);
      PutU32(p + 4, 0);
      p += 8;
      continue;
    }
    size_t n = std::strlen(e.name);
    if (n > HIGHSCORE_MAX_NAME) n = HIGHSCORE_MAX_NAME;
    PutU32(p, static_cast<uint32_t>(n));
    std::memcpy(p + 4, e.name, n);
    size_t filled = (n + 3) / 4 * 4;
    std::memset(p + 4 + n, 0xF0, filled - n);
    p += 4 + filled;
    PutU32(p, static_cast<uint32_t>(e.score));
    p += 4;
  }
  *bytes = out;
  *length = static_cast<int>(total);
  return true;
}

bool Highscore_Decode(const uint8_t *bytes, int length) {
  if (bytes == nullptr || length < 8 || std::memcmp(bytes, "HISC", 4) != 0) return false;
  uint32_t total = GetU32(bytes + 4);
  // The stored size may be smaller than the data, and bytes after it are ignored.
  if (total > static_cast<uint32_t>(length) || total < 8) return false;
  // Entries are read into a new table; the live one changes only when every
  // entry was read within the stored size.
  HighscoreEntry staged[HIGHSCORE_ENTRIES] = {};
  const uint8_t *p = bytes + 8, *end = bytes + total;
  bool ok = true;
  for (HighscoreEntry &e : staged) {
    if (end - p < 4) {
      ok = false;
      break;
    }
    uint32_t n = GetU32(p);
    p += 4;
    // Tested before rounding up, since n + 3 would wrap for a length near the 32-bit limit and
    // slip past the size check.
    if (n > HIGHSCORE_MAX_NAME) {
      ok = false;
      break;
    }
    size_t filled = (n + 3) / 4 * 4;
    if (static_cast<size_t>(end - p) < filled + 4) {
      ok = false;
      break;
    }
    if (n > 0) {
      e.name = static_cast<char *>(MemoryManager_Alloc(n + 1, kModule, __LINE__, 0));
      std::memcpy(e.name, p, n);
      e.name[n] = 0;
    }
    p += filled;
    e.score = static_cast<int32_t>(GetU32(p));
    p += 4;
  }
  if (!ok) {
    for (HighscoreEntry &e : staged) FreeString(e.name);
    return false;
  }
  for (int i = 0; i < HIGHSCORE_ENTRIES; ++i) {
    FreeString(g_Table[i].name);
    // The staged name's ownership moves to the table, so staged is not freed on this path.
    g_Table[i] = staged[i];
  }
  HighscoreChanged = false;
  return true;
}

bool Highscore_Load() {
  int length = 0;
  uint8_t *bytes = LoadSaveAreaFile(kFileName, &length);
  if (bytes == nullptr) {
    HighscoreChanged = false;
    return false;
  }
  bool ok = Highscore_Decode(bytes, length);
  MemoryManager_Free(bytes);
  if (!ok) DebugConsole.Output("WARNING: \"%s\" is damaged and was not read\n", kFileName);
  // Cleared after a damaged file too, so Highscore_Save does not overwrite that file until the
  // flag is set again.
  HighscoreChanged = false;
  return ok;
}

bool Highscore_Save() {
  if (!HighscoreChanged) return true;
  uint8_t *bytes;
  int length;
  Highscore_Encode(&bytes, &length);
  bool ok = SaveFile(kFileName, bytes, length);
  MemoryManager_Free(bytes);
  // A table that could not be written (a full disk) stays changed, so the
  // next save tries again.
  if (ok) HighscoreChanged = false;
  return ok;
}

void Highscore_Show(int) {}

void Highscore_Free() {
  for (HighscoreEntry &e : g_Table) {
    FreeString(e.name);
    e = HighscoreEntry{};
  }
  HighscoreWindowSettings &s = HighscoreSettings;
  for (char **t : {&s.fontName, &s.caption, &s.nobody, &s.escape}) {
    // The null lets a later Highscore_Init call Replace on the slot without freeing twice.
    FreeString(*t);
    *t = nullptr;
  }
}
