// The graphics built-in family: colours and the draw state, primitives,
// text and the drawing switches, registered in the family's order, and the
// plain-argument entries the compiled game calls.
#pragma once

#include <cstdint>

void InitGraphicsFunctions();
// The same routine under the family's module name.
inline void Function_Graphics_Init() { InitGraphicsFunctions(); }

// Names and argument counts in registration order (for the order test).
struct GraphicsFamilyEntry {
  const char *name;
  int argCount;
};
int Graphics_FamilyEntries(const GraphicsFamilyEntry **entries);

class CInstance;

// Direct entries for compiled game code.
// draw_self for the instance; a sprite index that names no sprite is reported.
void Draw_Self(CInstance *instance);
// A negative subimage is the instance's image_index truncated; a sprite that
// does not exist draws nothing.
void Draw_SpriteExt(CInstance *instance, int sprite, int subimage, float x, float y, float xscale, float yscale,
                    float angle, int colour, float alpha);
void DrawSetFontFast(int font);
void DrawSetHAlignFast(int value);
void DrawSetVAlignFast(int value);
void DrawTextFast(float x, float y, const char *text);
void DrawTextTransformedFast(float x, float y, const char *text, float xscale, float yscale, float angle);
void DrawTextColourFast(float x, float y, const char *text, int c1, int c2, int c3, int c4, float alpha);
void DrawTextTransformedColourFast(float x, float y, const char *text, float xscale, float yscale, float angle,
                                   int c1, int c2, int c3, int c4, float alpha);
void DrawTextExtColourFast(float x, float y, const char *text, int separation, int width, int c1, int c2, int c3,
                           int c4, float alpha);
void DrawTextExtTransformedColourFast(float x, float y, const char *text, int separation, int width, float xscale,
                                      float yscale, float angle, int c1, int c2, int c3, int c4, float alpha);
int MakeColourFast(int red, int green, int blue);
void DrawSetBlendModeFast(int mode);
