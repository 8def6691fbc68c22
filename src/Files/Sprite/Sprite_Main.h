// The sprite table: every sprite by index. Slots are never reused or
// shifted; deleting empties a slot and keeps the count.
#pragma once

#include "Files/Sprite/Sprite_Class.h"

#include <cstdint>

class CMemoryStream;
struct HTTP_REQ_CONTEXT;

// The request data of a sprite download.
struct SpriteDownload {
  int32_t index, frames, xOrigin, yOrigin;
  int32_t flags; // bit 0 precise, 1 transparent, 2 smooth, 3 preload
};

extern int g_SpriteCount;
extern CSprite **g_Sprites;
extern char **g_SpriteNames;

void Sprite_FreeAll();
// Hands the loader the sprite chunk: its reader, and the table freed before a load.
void Sprite_InstallChunk();
bool Sprite_Load(const uint8_t *data, uint32_t size, uint8_t *image);
void Sprite_InitTextures();
bool Sprite_Exists(int index);
const char *Sprite_GetName(int index);
int Sprite_Find(const char *name);
CSprite *Sprite_Data(int index);
void Sprite_Shutdown();
bool Sprite_Delete(int index);
int Sprite_Duplicate(int index);
bool Sprite_Assign(int destination, int source);
int Sprite_New();
// Takes back the slot of a failed add: the next add gets the same index.
void Sprite_UndoNew();
// The table from its stream form (versions 400 and 800); false for any
// other version or a damaged stream.
bool Sprite_LoadFromStream(CMemoryStream *stream);
// The end of a download: the "Image Loaded" event map (subtype 60) and, for
// status 200 with data and the slot still holding a sprite, the frames from
// the downloaded bytes; and the release of the request data.
int Sprite_AddFromURLCallback(HTTP_REQ_CONTEXT *request, void *download, int *mapIndex);
void Sprite_AddFromURLCleanup(HTTP_REQ_CONTEXT *request);
// Decodes downloaded image bytes into the sprite's frames as the request
// asks (JPEG, GIF or PNG told by the first bytes); false when none decodes.
// The image decoders by default; tests put a recorder here.
extern bool (*g_SpriteDecodeDownloadHook)(CSprite *sprite, const char *url, const uint8_t *bytes, int length,
                                          const SpriteDownload *download);
// Shared by the sprite and background downloads: the event map ("filename",
// "id" the resource index, "http_status", "status" 0 when bytes arrived,
// else -1), whether the bytes are to be decoded, and the line for bytes no
// decoder took.
int Image_DownloadEventMap(const HTTP_REQ_CONTEXT *request, int index);
bool Image_DownloadDecodable(const HTTP_REQ_CONTEXT *request);
void Image_DownloadUndecoded(const HTTP_REQ_CONTEXT *request);
constexpr int IMAGE_LOADED_EVENT = 60;
int Sprite_Add(const char *path, int frames, bool precise, bool transparent, bool smooth, bool preload, int xo,
               int yo);
int Sprite_AddAlpha(const char *path, int frames, bool precise, bool preload, int xo, int yo);
bool Sprite_Replace(int index, const char *path, int frames, bool precise, bool transparent, bool smooth,
                    bool preload, int xo, int yo);
bool Sprite_ReplaceAlpha(int index, const char *path, int frames, bool precise, bool preload, int xo, int yo);
void Sprite_SetBBoxMode(CSprite *sprite, int mode);
void Sprite_SetBBox(CSprite *sprite, const SpriteRect &box);
void Sprite_SetPrecise(CSprite *sprite, bool precise);
