// Run-time backgrounds: adding and replacing from files and downloads.
#include "Files/Background/Background_Main.h"
#include "Files/IO/IO.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"

#include <cstring>

namespace {

constexpr int PATH_CAPACITY = 1024;

// Packs the three switches into one word that travels with the request. Transparent and preload
// without smooth gives 1 | 4 = 5, which DecodeBackgroundDownload takes apart with the same masks.
void StartDownload(const char *url, int index, bool transparent, bool smooth, bool preload) {
  // The block is on the heap because the callback needs it after this function has returned. It is
  // handed to HTTP_Get together with the cleanup function, so the caller keeps no pointer to it.
  auto *request = static_cast<BackgroundDownload *>(MemoryManager_Alloc(
      sizeof(BackgroundDownload), "Files/Background/Background_Main", __LINE__, MEMORY_ZERO_FILL));
  request->index = index;
  request->flags = (transparent ? 1 : 0) | (smooth ? 2 : 0) | (preload ? 4 : 0);
  HTTP_Get(url, -1, Background_AddFromURLCallback, Background_AddFromURLCleanup, request);
}

bool LoadFile(CBackground *b, const char *path, bool transparent, bool smooth, bool preload, bool keepAlpha) {
  return b->LoadFromFile(path, transparent, smooth, preload, keepAlpha);
}

} // namespace

// Returns the new index, or -1 with the table as it was before. A web address gets its index at
// once, while the background behind it stays empty until Background_AddFromURLCallback decodes the
// image.
int Background_Add(const char *path, bool transparent, bool smooth, bool preload) {
  if (path == nullptr) return -1;
  if (IsWebAddress(path)) {
    int index = Background_New();
    StartDownload(path, index, transparent, smooth, preload);
    return index;
  }
  char resolved[PATH_CAPACITY];
  if (!LocalFilePath(resolved, PATH_CAPACITY, path)) return -1;
  int index = Background_New();
  // The last argument is keepAlpha. It is the opposite of transparent here, while the Alpha
  // variants pass true for both.
  if (!LoadFile(g_Backgrounds[index], resolved, transparent, smooth, preload, !transparent)) {
    // UndoNew takes no index, so it has to run before another slot is made.
    Background_UndoNew();
    return -1;
  }
  return index;
}

int Background_AddAlpha(const char *path, bool preload) {
  char resolved[PATH_CAPACITY];
  if (path == nullptr || !LocalFilePath(resolved, PATH_CAPACITY, path)) return -1;
  int index = Background_New();
  if (!LoadFile(g_Backgrounds[index], resolved, true, false, preload, true)) {
    Background_UndoNew();
    return -1;
  }
  return index;
}

// False does not always mean failure: for a web address it is also the answer after a download was
// started.
bool Background_Replace(int index, const char *path, bool transparent, bool smooth, bool preload) {
  if (index < 0 || index >= g_BackgroundCount || path == nullptr) return false;
  if (IsWebAddress(path)) {
    // The slot may have been emptied by Background_Delete. It needs an object now, because the
    // callback decodes only into an index for which Background_Exists holds.
    if (g_Backgrounds[index] == nullptr) g_Backgrounds[index] = new CBackground();
    StartDownload(path, index, transparent, smooth, preload);
    return false;
  }
  char resolved[PATH_CAPACITY];
  if (!LocalFilePath(resolved, PATH_CAPACITY, path)) return false;
  // Done only after the path resolved, so a bad path leaves an emptied slot empty.
  if (g_Backgrounds[index] == nullptr) g_Backgrounds[index] = new CBackground();
  return LoadFile(g_Backgrounds[index], resolved, transparent, smooth, preload, !transparent);
}

bool Background_ReplaceAlpha(int index, const char *path, bool preload) {
  if (index < 0 || index >= g_BackgroundCount || path == nullptr) return false;
  char resolved[PATH_CAPACITY];
  if (!LocalFilePath(resolved, PATH_CAPACITY, path)) return false;
  if (g_Backgrounds[index] == nullptr) g_Backgrounds[index] = new CBackground();
  return LoadFile(g_Backgrounds[index], resolved, true, false, preload, true);
}

namespace {

bool DecodeBackgroundDownload(CBackground *background, const char *url, const uint8_t *bytes, int length,
                              const BackgroundDownload *d) {
  const bool transparent = (d->flags & 1) != 0;
  return background->LoadFromData(url, bytes, length, transparent, (d->flags & 2) != 0, (d->flags & 4) != 0,
                                  !transparent);
}

} // namespace

bool (*g_BackgroundDecodeDownloadHook)(CBackground *background, const char *url, const uint8_t *bytes, int length,
                                       const BackgroundDownload *download) = DecodeBackgroundDownload;

int Background_AddFromURLCallback(HTTP_REQ_CONTEXT *request, void *data, int *mapIndex) {
  const auto *download = static_cast<const BackgroundDownload *>(data);
  *mapIndex = Image_DownloadEventMap(request, download->index);
  // The background can be deleted while its download is under way, so the index is checked again
  // here. The event is returned whether or not an image was decoded.
  if (Image_DownloadDecodable(request) && Background_Exists(download->index)) {
    if (g_BackgroundDecodeDownloadHook != nullptr)
      g_BackgroundDecodeDownloadHook(Background_Data(download->index), request->url,
                                     reinterpret_cast<const uint8_t *>(request->result), request->bytesReceived,
                                     download);
  }
  return IMAGE_LOADED_EVENT;
}

// Both kinds of request data are one block of the memory manager.
void Background_AddFromURLCleanup(HTTP_REQ_CONTEXT *request) { Sprite_AddFromURLCleanup(request); }
