// zip_unzip, and the snapshot action.
#include "Files/Base/Console.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Run/Run_Command.h"
#include "Platform/MemoryManager.h"

#include <zip.h>

#include <cstdio>

int Command_ZipUnzip(const char *archive, const char *folder) {
  int error = 0;
  zip_t *zip = archive != nullptr ? zip_open(archive, ZIP_RDONLY, &error) : nullptr;
  if (zip == nullptr) {
    DebugConsole.Output("Unable to open %s for decompression", archive != nullptr ? archive : "");
    return 0;
  }
  const zip_int64_t n = zip_get_num_entries(zip, ZIP_FL_UNCHANGED);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char *name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_UNCHANGED);
    if (name == nullptr) continue;
    zip_file_t *entry = zip_fopen(zip, name, ZIP_FL_NOCASE);
    zip_stat_t st;
    zip_stat_init(&st);
    if (entry == nullptr) continue;
    if (zip_stat(zip, name, ZIP_FL_NOCASE, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size == 0 ||
        st.size > 0x7FFFFFFF) {
      zip_fclose(entry);
      continue;
    }
    const zip_uint64_t size = st.size;
    auto *block = static_cast<uint8_t *>(MemoryManager_Alloc(size, "Run_Command", __LINE__, 0));
    zip_uint64_t done = 0;
    while (done < size) {
      zip_int64_t got = zip_fread(entry, block + done, size - done);
      if (got <= 0) break; // an error or the end: the entry ends here
      if (static_cast<zip_uint64_t>(got) < size - done) std::printf("read underflow detected\n");
      done += static_cast<zip_uint64_t>(got);
    }
    zip_fclose(entry);
    char path[1024];
    std::snprintf(path, sizeof path, "%s/%s", folder != nullptr ? folder : "", name);
    if (done != size || !SaveFile(path, block, static_cast<int>(size)))
      DebugConsole.Output("UNZIP: Failed to write compressed file entry :o");
    MemoryManager_Free(block);
  }
  zip_close(zip);
  return static_cast<int>(n);
}

#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Window.h"

uint8_t *(*g_GrabScreenRectHook)(int x, int y, int w, int h) = nullptr;
bool (*g_WritePNGFileHook)(const char *name, const uint8_t *pixels, int w, int h) = nullptr;

void Command_SaveScreen(const char *name) {
  if (name == nullptr || name[0] == '\0') {
    ShowRuntimeError("Trying to save screen to empty image file name.", false);
    return;
  }
  const int w = Window_GetBackbufferWidth(), h = Window_GetBackbufferHeight();
  uint8_t *pixels = g_GrabScreenRectHook != nullptr ? g_GrabScreenRectHook(0, 0, w, h) : nullptr;
  if (pixels == nullptr) return;
  if (g_WritePNGFileHook != nullptr) g_WritePNGFileHook(name, pixels, w, h);
  MemoryManager_Free(pixels);
}
