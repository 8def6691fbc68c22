// The background table: every background by index, with the index rules of
// the sprite table.
#pragma once

#include "Files/Background/Background_Class.h"

#include <cstdint>

struct HTTP_REQ_CONTEXT;

// The request data of a background download.
struct BackgroundDownload {
  int32_t index;
  int32_t flags; // bit 0 transparent, 1 smooth, 2 preload
};

extern int g_BackgroundCount;
extern CBackground **g_Backgrounds;
extern char **g_BackgroundNames;

void Background_FreeAll();
// Hands the loader the background chunk: its reader, and the table freed before a load.
void Background_InstallChunk();
bool Background_Load(const uint8_t *data, uint32_t size, uint8_t *image);
void Background_InitTextures();
bool Background_Exists(int index);
const char *Background_GetName(int index);
int Background_Find(const char *name);
CBackground *Background_Data(int index);
bool Background_Delete(int index);
bool Background_Assign(int destination, int source);
// A copy with pixels and a texture of its own, also of an archive background.
int Background_Duplicate(int index);
int Background_New();
// Takes back the slot of a failed add.
void Background_UndoNew();
// The end of a download, as for sprites: the "Image Loaded" event map and the
// image decoded for status 200 with data and the slot still there.
int Background_AddFromURLCallback(HTTP_REQ_CONTEXT *request, void *download, int *mapIndex);
void Background_AddFromURLCleanup(HTTP_REQ_CONTEXT *request);
// Decodes downloaded bytes into the background (it prints its own line when
// nothing decodes). The image decoders by default; tests put a recorder here.
extern bool (*g_BackgroundDecodeDownloadHook)(CBackground *background, const char *url, const uint8_t *bytes,
                                              int length, const BackgroundDownload *download);
int Background_Add(const char *path, bool transparent, bool smooth, bool preload);
int Background_AddAlpha(const char *path, bool preload);
bool Background_Replace(int index, const char *path, bool transparent, bool smooth, bool preload);
bool Background_ReplaceAlpha(int index, const char *path, bool preload);
void Background_Shutdown();
