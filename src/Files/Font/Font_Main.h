// The font table: every font id of the game, filled from the archive's
// "FONT" chunk and grown by fonts added at run time.
#pragma once

#include <cstdint>

#include "Files/Font/Font_Class.h"

typedef struct FT_LibraryRec_ *FT_Library;

// Joins the fonts to the renderer, the text layout and the loader.
void Font_Install();
// Hands the loader the font chunk: its reader, and the table emptied before a load.
void Font_InstallChunk();
void Font_Init();
// body/size: the chunk's data; image/imageLength: the whole archive, which
// every offset of the chunk is relative to. A record that does not fit the
// data fails the load with a console message (false); the table is then empty.
bool Font_Load(const uint8_t *body, uint32_t size, const uint8_t *image, uint32_t imageLength);
// The archive loader's reader of the "FONT" chunk.
bool FONT_Load(const uint8_t *data, uint32_t size, uint8_t *image);
// Why the last Font_Load failed.
const char *Font_LoadError();
int Font_Count();
bool Font_Exists(int id);
CFontQF *Font_Get(int id);
const char *Font_GetName(int id);
int Font_Find(const char *name);
int Font_Add(const char *file, int size, bool bold, bool italic, int first, int last);
bool Font_Replace(int id, const char *file, int size, bool bold, bool italic, int first, int last);
// Sprite fonts, one glyph per frame: the add form takes its characters from
// the chunk's table (entries first, first + 1, ...), the replace form the
// code points first, first + 1, ...; the ext forms take a UTF-8 map.
int Font_AddSprite(int sprite, int first, bool proportional, int separation);
int Font_AddSpriteExt(int sprite, const char *map, bool proportional, int separation);
bool Font_ReplaceSprite(int id, int sprite, int first, bool proportional, int separation);
bool Font_ReplaceSpriteExt(int id, int sprite, const char *map, bool proportional, int separation);
bool Font_Delete(int id);
int Font_Capacity();
// The 256 character codes of the loaded chunk, or null.
const uint16_t *Font_CharacterTable();
void Font_InitTextures();
void Font_FreeTextures();
void Font_Shutdown();
FT_Library Font_FreeTypeLibrary();

// The default font: the overlay's glyph sheet wrapped as a font, made on
// first need (null while none was made, or when the sheet's texture cannot
// be made).
extern CFontQF *DefaultFont;
CFontQF *Font_CreateDefaultFont();
// Frees the default font, forgets the sheet it wrapped and resets the text
// state (shutdown; tests that tear the renderer down between cases).
void Font_FreeDefaultFont();
