// Run-time sprites: adding, replacing and downloading frames.
#include "Platform/Console.h"
#include "Files/IO/IO.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Support/Support.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <strings.h>

namespace {

// Creates and replaces sprites at run time from local files or web addresses. A local file is
// loaded before the call returns, and a new sprite that fails to load is taken back with
// Sprite_UndoNew. A web address just starts a request: its SpriteDownload record carries the index
// and settings to Sprite_AddFromURLCallback, which builds the event map and has the bytes decoded,
// and Sprite_AddFromURLCleanup frees the record.
constexpr int PATH_CAPACITY = 1024;

// Packs the options into one number for the download record: precise with smooth gives 1 | 4 = 5,
// which DecodeSpriteDownload takes apart again.
int Flags(bool precise, bool transparent, bool smooth, bool preload) {
  return (precise ? 1 : 0) | (transparent ? 2 : 0) | (smooth ? 4 : 0) | (preload ? 8 : 0);
}

void StartDownload(const char *url, int index, int frames, int xo, int yo, int flags) {
  // Allocated on the heap because the request is still needed after this call has returned.
  auto *request = static_cast<SpriteDownload *>(
      MemoryManager_Alloc(sizeof(SpriteDownload), "Files/Sprite/Sprite_Main", __LINE__, MEMORY_ZERO_FILL));
  *request = {index, frames, xo, yo, flags};
  HTTP_Get(url, -1, Sprite_AddFromURLCallback, Sprite_AddFromURLCleanup, request);
}

bool LoadFile(CSprite *s, const char *path, int frames, bool precise, bool transparent, bool smooth, bool preload,
              int xo, int yo, bool keepAlpha) {
  return s->LoadFromFile(path, frames, precise, transparent, smooth, preload, xo, yo, keepAlpha);
}

} // namespace

int Sprite_Add(const char *path, int frames, bool precise, bool transparent, bool smooth, bool preload, int xo,
               int yo) {
  if (path == nullptr) return -1;
  int index = Sprite_New();
  if (IsWebAddress(path)) {
    StartDownload(path, index, frames, xo, yo, Flags(precise, transparent, smooth, preload));
    // The index is handed out before there is an image; the outcome arrives later with the image
    // event.
    return index;
  }
  char resolved[PATH_CAPACITY];
  bool ok = LocalFilePath(resolved, PATH_CAPACITY, path);
  if (ok) {
    const char *dot = std::strrchr(resolved, '.');
    CSprite *s = Sprite_Data(index);
    // The last dot decides, in either letter case. A vector file takes just the origin; the frame
    // count and the other options do not apply to it.
    if (dot != nullptr && strcasecmp(dot, ".zns") == 0)
      ok = s->LoadVectorFile(resolved, xo, yo);
    else
      ok = LoadFile(s, resolved, frames, precise, transparent, smooth, preload, xo, yo, !transparent);
    s->SetNameAndIndex(g_SpriteNames[index], index);
  }
  if (!ok) {
    // Sprite_UndoNew takes no index, so no other sprite may be created between Sprite_New and this
    // call.
    Sprite_UndoNew();
    return -1;
  }
  return index;
}

int Sprite_AddAlpha(const char *path, int frames, bool precise, bool preload, int xo, int yo) {
  char resolved[PATH_CAPACITY];
  // The path is resolved before Sprite_New, so a bad path leaves nothing to undo.
  if (path == nullptr || !LocalFilePath(resolved, PATH_CAPACITY, path)) return -1;
  int index = Sprite_New();
  CSprite *s = Sprite_Data(index);
  // Transparency and keepAlpha are both on here, a pairing Sprite_Add cannot produce because it
  // passes !transparent for keepAlpha.
  bool ok = LoadFile(s, resolved, frames, precise, true, false, preload, xo, yo, true);
  s->SetNameAndIndex(g_SpriteNames[index], index);
  if (!ok) {
    Sprite_UndoNew();
    return -1;
  }
  return index;
}

bool Sprite_Replace(int index, const char *path, int frames, bool precise, bool transparent, bool smooth,
                    bool preload, int xo, int yo) {
  if (index < 0 || index >= g_SpriteCount || path == nullptr) return false;
  if (IsWebAddress(path)) {
    if (g_Sprites[index] == nullptr) g_Sprites[index] = new CSprite();
    StartDownload(path, index, frames, xo, yo, Flags(precise, transparent, smooth, preload));
    return false;
  }
  char resolved[PATH_CAPACITY];
  if (!LocalFilePath(resolved, PATH_CAPACITY, path)) return false;
  // Comes after the path is resolved, so a path that cannot be resolved leaves an empty entry
  // empty.
  if (g_Sprites[index] == nullptr) g_Sprites[index] = new CSprite();
  bool ok = LoadFile(g_Sprites[index], resolved, frames, precise, transparent, smooth, preload, xo, yo, !transparent);
  g_Sprites[index]->SetNameAndIndex(g_SpriteNames[index], index);
  return ok;
}

bool Sprite_ReplaceAlpha(int index, const char *path, int frames, bool precise, bool preload, int xo, int yo) {
  if (index < 0 || index >= g_SpriteCount || path == nullptr) return false;
  char resolved[PATH_CAPACITY];
  if (!LocalFilePath(resolved, PATH_CAPACITY, path)) return false;
  if (g_Sprites[index] == nullptr) g_Sprites[index] = new CSprite();
  bool ok = LoadFile(g_Sprites[index], resolved, frames, precise, true, false, preload, xo, yo, true);
  g_Sprites[index]->SetNameAndIndex(g_SpriteNames[index], index);
  return ok;
}

int Image_DownloadEventMap(const HTTP_REQ_CONTEXT *request, int index) {
  // Each entry is a key, a number and a text, the text being null for numbers. The status depends
  // on the byte count alone: a 404 reply with a 500-byte page gives status 0 and http_status 404.
  return DS_MapCreateFromPairs(4, "filename", 0.0, request->url != nullptr ? request->url : "", "id",
                               static_cast<double>(index), nullptr, "http_status",
                               static_cast<double>(request->httpStatus), nullptr, "status",
                               request->bytesReceived > 0 ? 0.0 : -1.0, nullptr);
}

bool Image_DownloadDecodable(const HTTP_REQ_CONTEXT *request) {
  // An error page also has bytes, so the code must be 200 before they are taken for an image.
  return request->httpStatus == 200 && request->bytesReceived > 0 && request->result != nullptr;
}

namespace {

// Downloaded bytes into the sprite's frames, as the request asks.
bool DecodeSpriteDownload(CSprite *sprite, const char *, const uint8_t *bytes, int length, const SpriteDownload *d) {
  // With flags 5 the sprite is precise and smooth but not transparent, so the image keeps its own
  // alpha.
  const bool transparent = (d->flags & 2) != 0;
  const bool decoded = sprite->LoadFromImageData(bytes, length, d->frames, (d->flags & 1) != 0, transparent,
                                                 (d->flags & 4) != 0, d->xOrigin, d->yOrigin, !transparent);
  sprite->SetNameAndIndex(g_SpriteNames[d->index], d->index);
  return decoded;
}

} // namespace

// Other code can put its own decoder here; a null hook counts as a failed decode.
bool (*g_SpriteDecodeDownloadHook)(CSprite *sprite, const char *url, const uint8_t *bytes, int length,
                                   const SpriteDownload *download) = DecodeSpriteDownload;

void Image_DownloadUndecoded(const HTTP_REQ_CONTEXT *request) {
  DebugConsole.Output("Failed to decode data in Sprite_Add %s\n", request->url != nullptr ? request->url : "");
}

int Sprite_AddFromURLCallback(HTTP_REQ_CONTEXT *request, void *data, int *mapIndex) {
  const auto *download = static_cast<const SpriteDownload *>(data);
  *mapIndex = Image_DownloadEventMap(request, download->index);
  // The sprite may have been deleted while the download ran; the event and its map still go out.
  if (Image_DownloadDecodable(request) && Sprite_Exists(download->index)) {
    bool decoded = g_SpriteDecodeDownloadHook != nullptr &&
                   g_SpriteDecodeDownloadHook(Sprite_Data(download->index), request->url,
                                              reinterpret_cast<const uint8_t *>(request->result),
                                              request->bytesReceived, download);
    if (!decoded) Image_DownloadUndecoded(request);
  }
  return IMAGE_LOADED_EVENT;
}

void Sprite_AddFromURLCleanup(HTTP_REQ_CONTEXT *request) {
  // Frees the record that StartDownload allocated; clearing the pointer keeps the request from
  // leading to freed memory.
  MemoryManager_Free(request->userData);
  request->userData = nullptr;
}
