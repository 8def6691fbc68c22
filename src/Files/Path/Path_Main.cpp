/*
 * Holds the paths in two vectors that share one index: g_Paths owns the CPath objects and g_Names
 * keeps their names. Both loaders empty the table, size it to the count they read and fill slots
 * by index, while run-time additions go through AppendSlot. A null pointer marks an empty slot,
 * and Path_Exists and Path_Data give a bad index and an empty slot the same answer. Path_Install
 * connects the table to the runner and to the lookup of path names.
 */
#include "Files/Path/Path_Main.h"

#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/Runner/Runner.h"
#include "Files/Support/Support.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const kUndefined = "<undefined>";
const char *const kChunk = "PATH";
constexpr uint32_t kRecordHeader = 20; // name, kind, closed, precision, point count

std::vector<CPath *> g_Paths;
std::vector<std::string> g_Names;

// The name takes the new slot's index, so the fourth slot becomes "__newpath3". Both vectors grow
// here together, which keeps their indices matched.
int AppendSlot(CPath *path) {
  const int index = static_cast<int>(g_Paths.size());
  g_Paths.push_back(path);
  g_Names.push_back("__newpath" + std::to_string(index));
  return index;
}

} // namespace

bool Path_InstanceInfo(int index, float *length) {
  const CPath *path = Path_Data(index);
  if (path == nullptr) return false;
  *length = path->GetLength();
  return true;
}

void Path_InstancePosition(int index, float t, float *x, float *y, float *speed) {
  const CPath *path = Path_Data(index);
  if (path == nullptr) {
    *x = *y = 0.0f;
    *speed = 100.0f;
    return;
  }
  path->GetPosition(t, x, y, speed);
}

void Path_Init() { Path_FreeAll(); }
void Path_Clear() { Path_FreeAll(); }

void Path_FreeAll() {
  for (CPath *p : g_Paths) delete p;
  g_Paths.clear();
  g_Names.clear();
  g_Paths.shrink_to_fit();
  g_Names.shrink_to_fit();
}

bool Path_Load(const uint8_t *data, uint32_t size, uint8_t *) {
  uint32_t count = 0;
  // The offset list is read before the old table is freed, so a failure here leaves the earlier
  // paths in place.
  if (!Archive_OffsetList(kChunk, data, size, &count)) return false;
  Path_FreeAll();
  g_Paths.assign(count, nullptr);
  g_Names.assign(count, std::string());
  return Archive_EachRecord(
      kChunk, data, size, kRecordHeader, "a path record", [](uint32_t i, uint32_t at, const uint8_t *record) {
        const char *name = nullptr;
        if (!Archive_Text(kChunk, ArchiveU32(record), &name, "path name")) return false;
        const int32_t n = ArchiveI32(record + 16);
        if (n < 0) return Archive_Fail(kChunk, "path %u has a negative point count %d", i, n);
        // The 64-bit factor keeps the size from wrapping: 400,000,000 points need 4,800,000,020
        // bytes, more than 32 bits hold. The test for a negative count must come first, since the
        // unsigned product would turn one into a huge size.
        const uint8_t *points = Archive_Record(kChunk, at, kRecordHeader + 12ull * n, "path points");
        if (points == nullptr) return false;
        CPath *path = new CPath();
        path->LoadFromChunk(ArchiveI32(record + 4), ArchiveI32(record + 8) != 0, ArchiveI32(record + 12),
                            points + kRecordHeader, n);
        g_Paths[i] = path;
        g_Names[i] = name != nullptr ? name : "";
        return true;
      });
}

bool Path_LoadFromStream(CMemoryStream *stream) {
  Path_Clear();
  int32_t version = 0, count = 0;
  if (!StreamReadInt32(stream, &version) || (version != 420 && version != 800)) return false;
  // Each slot takes at least its present flag: a larger count cannot be there.
  if (!StreamReadInt32(stream, &count) || count < 0 || count > (stream->GetSize() - stream->GetPosition()) / 4)
    return false;
  g_Paths.assign(static_cast<size_t>(count), nullptr);
  g_Names.assign(static_cast<size_t>(count), std::string());
  for (int i = 0; i < count; ++i) {
    // In version 800 each slot is a compressed block that gets a temporary stream; in version 420
    // slots are read straight from the main stream.
    CMemoryStream *slot = version == 800 ? ZDecompressStream(stream) : stream;
    if (slot == nullptr) return false;
    bool ok = true;
    int32_t present = 0;
    if (!StreamReadInt32(slot, &present)) ok = false;
    if (ok && present != 0) {
      char *name = nullptr;
      CPath *path = new CPath();
      ok = StreamReadText(slot, &name) && path->LoadFromStream(slot);
      if (ok) {
        g_Paths[i] = path;
        g_Names[i] = name != nullptr ? name : "";
      } else {
        delete path;
      }
      FreeString(name);
    }
    // Runs before the failure return, so a temporary stream is released on both outcomes. Slots
    // filled before a failure stay in the table.
    if (slot != stream) DeleteStream(slot);
    if (!ok) return false;
  }
  return true;
}

int Path_Count() { return static_cast<int>(g_Paths.size()); }

bool Path_Exists(int index) { return index >= 0 && index < Path_Count() && g_Paths[index] != nullptr; }

CPath *Path_Data(int index) { return Path_Exists(index) ? g_Paths[index] : nullptr; }

const char *Path_GetName(int index) { return Path_Exists(index) ? g_Names[index].c_str() : kUndefined; }

int Path_Find(const char *name) {
  // Paths loaded without a name hold an empty string, and this test keeps them from being found.
  // Of two paths with one name the lower index wins.
  if (name == nullptr || *name == '\0') return -1;
  for (int i = 0; i < Path_Count(); ++i)
    if (g_Paths[i] != nullptr && g_Names[i] == name) return i;
  return -1;
}

int Path_Add() { return AppendSlot(new CPath()); }

bool Path_Delete(int index) {
  if (!Path_Exists(index)) return false;
  delete g_Paths[index];
  g_Paths[index] = nullptr;
  g_Names[index].clear();
  return true;
}

int Path_Duplicate(int index) {
  if (!Path_Exists(index)) return -1;
  CPath *copy = new CPath();
  // The name is not copied: the duplicate gets a generated one from AppendSlot.
  copy->Assign(g_Paths[index]);
  return AppendSlot(copy);
}

bool Path_Assign(int destination, int source) {
  if (!Path_Exists(source)) return false;
  if (destination < 0 || destination >= Path_Count()) return false;
  if (destination == source) {
    ShowRuntimeError("ERROR: Can not assign a path to itself!", false);
    return false;
  }
  // An empty slot inside the table is a valid destination and gets a fresh path with no name; an
  // existing path keeps its own name.
  if (g_Paths[destination] == nullptr) {
    g_Paths[destination] = new CPath();
    g_Names[destination].clear();
  }
  g_Paths[destination]->Assign(g_Paths[source]);
  return true;
}

void Path_Install() {
  Runner_RegisterChunk(kChunk, {Path_Load, nullptr, Path_Clear, nullptr, Path_FreeAll});
  g_ConstantSourceHooks.findAsset[CONST_ASSET_PATH] = Path_Find;
}
