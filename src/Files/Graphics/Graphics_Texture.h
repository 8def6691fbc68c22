// The texture table (texture ids naming texture pages), the textured-quad
// family every sprite, background, glyph and surface is drawn with, and
// surfaces as render targets with their saved-state stack.
#pragma once

#include <cstdint>

#include "Files/Variable/Variable.h"
#include "Files/Graphics_API/Graphics_API.h"

struct TexturePage {
  GLTexture *texture;
  int16_t width, height;
  float texelWidth, texelHeight;
  uint8_t inUse;
};

// The page entries are the loader's records, read in place from the archive;
// after loading their last field holds the texture id.
#include "Files/Runner/Runner.h"

// The texture table reads width, height and pixels of a 32-bit bitmap.
#include "Files/Graphics/Graphics_Bitmap32.h"

// Hands the built-in image table (the overlay's glyph sheet, the particle
// shapes) to the platform's image store: the first step of start-up.
void Draw_SetEmbeddedImages();
int32_t Texture_AllocSlot();
int32_t Texture_Count();
TexturePage *Texture_GetPage(int32_t id);
int32_t Texture_CreateRenderTarget(int width, int height, bool isTarget);
int32_t Texture_Wrap(GLTexture *texture, int width, int height);
int32_t Texture_CreateFromData(int width, int height, const void *data, int size);
int32_t Texture_CreateFromFileData(const void *data, int size, int reserved, bool keepFullSize);
int32_t Texture_CreateFromBitmap(const CBitmap32 *bitmap);
int32_t Texture_CreateFromAlphaMap(int width, int height, const uint8_t *map);
void Texture_SetPixels(int32_t id, const uint32_t *pixels);
bool Texture_Exists(int32_t id);
void Texture_Free(int32_t id);
GLTexture *Texture_GetGLTexture(int32_t id);
// A texture over an image stored in the program (Platform/TBitmap.h), never
// freed and uploaded on first use; null for an index that names no image.
GLTexture *CreateEmbeddedTexture(int index);
uintptr_t Texture_GetHandle(int32_t id);
// A texture value of game code (sprite_get_texture and kin, ptr() of any
// number): the address of a live texture page entry of the archive, or a page
// id of the table. The value is looked up, never followed: the page id it
// names (the entry's page for an entry), with the entry through *entry when
// it was one; -1 when it names no texture.
int32_t Texture_LookupValue(int64_t value, TexturePageEntry **entry);
// The same for a script texture argument, as the GL texture of that page;
// a handle of a live texture of the table is taken as well. Null when it
// names none (*isBlank: it was -1 or a free page id).
GLTexture *Texture_ResolveHandle(int64_t value, bool *isBlank);
// The texture value a script argument holds (a real truncated, an integer or
// a pointer's address); false for any other kind.
bool Texture_ArgValue(const ScriptValue &v, int64_t *out);
double Texture_GetWidthUV(int32_t id);
double Texture_GetHeightUV(int32_t id);
void Texture_SetPriority(int32_t id, int priority);
void Texture_ClearTable();
void Texture_Shutdown();

// Drawing globals read by the quads (the plain draws also take the draw
// state's alpha).
extern bool g_CornerIds;

bool Texture_DrawQuad(GLTexture *texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, float uMin, float vMin, float uMax, float vMax, Colour c1, Colour c2, Colour c3,
                      Colour c4);
// A quad of texture id (untextured when there is no such texture), its
// corners given top left, top right, bottom right, bottom left, its texel box
// and one colour, at the drawing depth and with the corner ids when they are
// on: a font's glyph.
bool Texture_DrawCorners(int32_t id, const float px[4], const float py[4], float u0, float v0, float u1, float v1,
                         Colour colour);
bool Texture_Draw(int32_t id, float x, float y);
bool TextureEntry_Draw(TexturePageEntry *e, float x, float y);
bool TextureEntry_DrawPos(TexturePageEntry *e, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                          float y4, Colour colour, float alpha);
bool Texture_DrawExt(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale, float angle,
                     Colour colour, float alpha);
bool TextureEntry_DrawExt(TexturePageEntry *e, float xorig, float yorig, float x, float y, float xscale, float yscale,
                          float angle, Colour colour, float alpha);
bool Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, float angle, Colour colour, float alpha);
bool TextureEntry_DrawPart(TexturePageEntry *e, float left, float top, float width, float height, float x, float y,
                           float xscale, float yscale, float angle, Colour colour, float alpha);
bool Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, Colour c1, Colour c2, Colour c3, Colour c4, float alpha);
bool TextureEntry_DrawGeneral(TexturePageEntry *e, float left, float top, float width, float height, float x, float y,
                              float xscale, float yscale, float angle, Colour c1, Colour c2, Colour c3, Colour c4,
                              float alpha);
bool Texture_DrawTiled(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                       bool htiled, bool vtiled, float vx, float vy, float vw, float vh, Colour colour, float alpha);
bool TextureEntry_DrawTiled(TexturePageEntry *e, float xorig, float yorig, float x, float y, float xscale,
                            float yscale, bool htiled, bool vtiled, float vx, float vy, float vw, float vh,
                            Colour colour, float alpha);

// ---------------------------------------------------------------- surfaces
struct Surface {
  int32_t id, page, width, height;
};
constexpr int32_t NO_APPLICATION_SURFACE = static_cast<int32_t>(0xFEEEDEADu);
extern int32_t ApplicationSurfaceId;
extern int32_t ApplicationSurfaceWidth, ApplicationSurfaceHeight;
extern int32_t TargetSlots[4];

Surface *Surface_Get(int32_t id);
bool Surface_Exists(int32_t id);
int32_t Surface_Create(int width, int height, int32_t id);
bool Surface_Discard(int32_t id);
void Surface_Free(int32_t id, bool force);
bool Surface_Resize(int32_t id, int width, int height);
void Surface_FreeAll();
// Every live surface, in the table's iteration order.
void Surface_ForEach(void (*visit)(const Surface *surface, void *context), void *context);
int Surface_GetWidth(int32_t id);
int Surface_GetHeight(int32_t id);
int32_t Surface_GetTexture(int32_t id);
bool Surface_SetTarget(int slot, int32_t id);
bool Surface_ResetTarget();
int Surface_StackWords();
void Surface_InitModule();
bool Surface_Draw(int32_t id, float x, float y);
bool Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float degrees, Colour colour,
                     float alpha);
bool Surface_DrawStretched(int32_t id, float x, float y, float w, float h, Colour colour, float alpha);
bool Surface_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                      float yscale, Colour colour, float alpha);
// c1..c4 colour the top-left, top-right, bottom-right and bottom-left corners.
bool Surface_DrawGeneral(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                         float yscale, float degrees, Colour c1, Colour c2, Colour c3, Colour c4, float alpha);
bool Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float vx,
                       float vy, float vw, float vh, Colour colour, float alpha);
// Top-down RGBA rows of w x 4 bytes (MemoryManager block); null on failure.
uint32_t *Surface_ReadPixels(int32_t id, int x, int y, int w, int h);

bool RestoreRenderTarget();
