// zip_unzip, and the snapshot action.
#include "Platform/Console.h"
#include "Files/IO/IO.h"
#include "Files/Run/Run_Command.h"
#include "Platform/Linux/LazyLibrary.h"
#include "Platform/MemoryManager.h"

#include <zip.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *kZipModule = "Files/Run/Run_Command_Zip";

// libzip (and the cryptography library it brings) is opened by the first
// zip_unzip.
struct ZipLibrary {
  // These types must match libzip's own declarations, because Find fills the pointers by symbol
  // name and nothing compares the signatures.
  void (*errorInit)(zip_error_t *error);
  void (*errorFini)(zip_error_t *error);
  zip_source_t *(*sourceBufferCreate)(const void *data, zip_uint64_t length, int freeAfter, zip_error_t *error);
  void (*sourceFree)(zip_source_t *source);
  zip_t *(*openFromSource)(zip_source_t *source, int flags, zip_error_t *error);
  zip_int64_t (*getNumEntries)(zip_t *zip, zip_flags_t flags);
  const char *(*getName)(zip_t *zip, zip_uint64_t index, zip_flags_t flags);
  zip_file_t *(*fopenIndex)(zip_t *zip, zip_uint64_t index, zip_flags_t flags);
  zip_int64_t (*fread)(zip_file_t *file, void *buffer, zip_uint64_t length);
  int (*fclose)(zip_file_t *file);
  void (*discard)(zip_t *zip);
};

// Filled by ZipLoaded; its pointers may be called after that has returned true.
ZipLibrary g_Zip;
LazyLibrary g_ZipLibrary("libzip.so.4");

// Looks up all eleven functions in one && chain, so one missing symbol makes the whole lookup
// false and Command_ZipUnzip gives up before it calls through a null pointer.
bool ZipLoaded() {
  return g_ZipLibrary.Open([](LazyLibrary &l) {
    ZipLibrary &z = g_Zip;
    return l.Find("zip_error_init", &z.errorInit) && l.Find("zip_error_fini", &z.errorFini) &&
           l.Find("zip_source_buffer_create", &z.sourceBufferCreate) && l.Find("zip_source_free", &z.sourceFree) &&
           l.Find("zip_open_from_source", &z.openFromSource) && l.Find("zip_get_num_entries", &z.getNumEntries) &&
           l.Find("zip_get_name", &z.getName) && l.Find("zip_fopen_index", &z.fopenIndex) &&
           l.Find("zip_fread", &z.fread) && l.Find("zip_fclose", &z.fclose) && l.Find("zip_discard", &z.discard);
  });
}
constexpr zip_uint64_t kReadChunk = 65536;
// The largest entry written: a file of the save area holds at most this much.
constexpr zip_uint64_t kLargestEntry = 0x7FFFFFFF;

void EntryFailed() { DebugConsole.Output("UNZIP: Failed to write compressed file entry :o"); }

// A relative name whose parts never climb.
bool EntryNameStaysInside(const char *name) {
  // Both separators count, since Command_ZipUnzip later turns backslashes into slashes. "a/../b"
  // is refused at its second part, while "a/..b" passes because that part is three characters
  // long.
  if (name[0] == '/' || name[0] == '\\') return false;
  for (const char *p = name; *p != '\0';) {
    const char *start = p;
    while (*p != '\0' && *p != '/' && *p != '\\') ++p;
    if (p - start == 2 && start[0] == '.' && start[1] == '.') return false;
    if (*p != '\0') ++p;
  }
  return true;
}

// The entry's bytes as they come out of the archive, read in chunks (the
// length the archive states is not trusted); null when none came.
uint8_t *ReadEntry(zip_t *zip, zip_uint64_t index, int *length) {
  // A failed open is reported as length -1, which the caller tells apart from the 0 of an empty
  // entry.
  zip_file_t *entry = g_Zip.fopenIndex(zip, index, 0);
  if (entry == nullptr) {
    *length = -1;
    return nullptr;
  }
  uint8_t *block = nullptr;
  zip_uint64_t used = 0, capacity = 0;
  bool ok = true;
  for (;;) {
    // Room for a full chunk is made before each read, so fread can't write past the block.
    // Capacities go 65536, 131072 and so on up to 2147483648; the next doubling, 4294967296,
    // exceeds the limit and fails the entry.
    if (used + kReadChunk > capacity) {
      zip_uint64_t grown = capacity == 0 ? kReadChunk : capacity * 2;
      if (grown > kLargestEntry + kReadChunk) {
        ok = false;
        break;
      }
      auto *bigger = static_cast<uint8_t *>(MemoryManager_Alloc(grown, kZipModule, __LINE__, 0));
      if (bigger == nullptr) {
        ok = false;
        break;
      }
      // On the first round there is no old block and used is 0, so nothing is copied. Later the
      // old bytes must be moved before their block is freed.
      if (used > 0) std::memcpy(bigger, block, used);
      MemoryManager_Free(block);
      block = bigger;
      capacity = grown;
    }
    zip_int64_t got = g_Zip.fread(entry, block + used, kReadChunk);
    // A negative count is a read error and zero is the end of the entry; both leave the loop, but
    // the error also drops the bytes read so far.
    if (got < 0) ok = false;
    if (got <= 0) break;
    used += static_cast<zip_uint64_t>(got);
    // Keeps the cast of used to int at the end within range.
    if (used > kLargestEntry) {
      ok = false;
      break;
    }
  }
  g_Zip.fclose(entry);
  // An entry without bytes leaves *length as the caller set it, and a failure sets -1. Both return
  // null, so the caller needs the length to know which one happened.
  if (!ok || used == 0) {
    MemoryManager_Free(block);
    if (!ok) *length = -1;
    return nullptr;
  }
  *length = static_cast<int>(used);
  return block;
}

} // namespace

// The bundle is searched before the save area. The result is the number of entries in the archive,
// including folders and entries that failed to write, and 0 when the archive can't be opened.
int Command_ZipUnzip(const char *archive, const char *folder) {
  int size = 0;
  uint8_t *bytes = archive != nullptr ? LoadBundleFile(archive, &size) : nullptr;
  if (bytes == nullptr && archive != nullptr) bytes = LoadSaveAreaFile(archive, &size);
  if (!ZipLoaded()) {
    MemoryManager_Free(bytes);
    DebugConsole.Output("Unable to open %s for decompression", archive != nullptr ? archive : "");
    return 0;
  }
  zip_error_t error;
  g_Zip.errorInit(&error);
  // The 0 tells libzip not to free the bytes, so they must outlive the archive that reads from
  // them and are released here on every path.
  zip_source_t *source = bytes != nullptr
                             ? g_Zip.sourceBufferCreate(bytes, static_cast<zip_uint64_t>(size), 0, &error)
                             : nullptr;
  zip_t *zip = source != nullptr ? g_Zip.openFromSource(source, ZIP_RDONLY, &error) : nullptr;
  g_Zip.errorFini(&error);
  if (zip == nullptr) {
    // libzip takes over the source when the open succeeds; after a failed open it still belongs to
    // the caller.
    if (source != nullptr) g_Zip.sourceFree(source);
    MemoryManager_Free(bytes);
    DebugConsole.Output("Unable to open %s for decompression", archive != nullptr ? archive : "");
    return 0;
  }
  const char *destination = folder != nullptr ? folder : "";
  char home[LOADSAVE_PATH_CAPACITY];
  // The real location of the target folder, against which each entry's resolved path is compared.
  // If it can't be resolved, every named entry is reported as failed.
  bool haveHome = RealPlace(home, sizeof home, destination[0] != '\0' ? destination : ".");
  const zip_int64_t n = g_Zip.getNumEntries(zip, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char *name = g_Zip.getName(zip, static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr) continue;
    char path[LOADSAVE_PATH_CAPACITY], place[LOADSAVE_PATH_CAPACITY];
    int written = std::snprintf(path, sizeof path, "%s/%s", destination, name);
    for (char *c = path; *c != '\0'; ++c)
      if (*c == '\\') *c = '/';
    // snprintf returns the length it needed, so a value of sizeof path or more means the name was
    // cut. The order matters: place is filled by RealPlace just before PathWithinFolder reads it.
    if (!EntryNameStaysInside(name) || written < 0 || written >= static_cast<int>(sizeof path) || !haveHome ||
        !RealPlace(place, sizeof place, path) || !PathWithinFolder(place, home, false)) {
      EntryFailed();
      continue;
    }
    int length = 0;
    uint8_t *block = ReadEntry(zip, static_cast<zip_uint64_t>(i), &length);
    if (block == nullptr) {
      if (length < 0) EntryFailed(); // folders and empty files are not written
      continue;
    }
    if (!SaveFile(path, block, length)) EntryFailed();
    MemoryManager_Free(block);
  }
  g_Zip.discard(zip); // frees the source; the bytes stay ours
  MemoryManager_Free(bytes);
  return static_cast<int>(n);
}

#include "Files/Code/Code.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Graphics_API/Graphics_API.h"

namespace {

// Exactly w x h pixels of the back buffer from (x, y); what lies outside the
// drawing area stays transparent black. Null without a renderer.
uint8_t *GrabScreen(int x, int y, int w, int h) {
  if (!Graphics::IsReady() || w <= 0 || h <= 0) return nullptr;
  // Passed by address: they go in as the wanted size and come back as the size really grabbed.
  int gw = w, gh = h;
  uint32_t *grabbed = Graphics::GrabScreenRect(WindowClientSize.width, WindowClientSize.height, x, y, &gw, &gh);
  if (grabbed == nullptr) return nullptr;
  if (gw == w && gh == h) return reinterpret_cast<uint8_t *>(grabbed);
  const size_t row = static_cast<size_t>(w) * 4;
  auto *out = static_cast<uint8_t *>(
      MemoryManager_Alloc(row * static_cast<size_t>(h), "Files/Run/Run_Command", __LINE__, MEMORY_ZERO_FILL));
  // Rows differ in length, so they are copied one by one. With w 100 and gw 80, each row copies
  // 320 bytes and leaves its last 80 bytes zero.
  for (int r = 0; r < gh; ++r)
    std::memcpy(out + row * r, reinterpret_cast<uint8_t *>(grabbed) + static_cast<size_t>(gw) * 4 * r,
                static_cast<size_t>(gw) * 4);
  MemoryManager_Free(grabbed);
  return out;
}

} // namespace

// An empty name is reported as an error, whereas a failed grab returns without writing a file.
void Command_SaveScreen(const char *name) {
  if (name == nullptr || name[0] == '\0') {
    ShowRuntimeError("Trying to save screen to empty image file name.", false);
    return;
  }
  const int w = Window_GetBackbufferWidth(), h = Window_GetBackbufferHeight();
  uint8_t *pixels = GrabScreen(0, 0, w, h);
  if (pixels == nullptr) return;
  WritePNGFile(name, pixels, w, h);
  MemoryManager_Free(pixels);
}
