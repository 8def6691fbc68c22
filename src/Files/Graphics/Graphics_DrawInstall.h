// Joins the drawing, text and font modules to the renderer, the loader and
// the game loop: fills their seams from one place at start-up.
#pragma once

class CFontQF;

void Draw_Install();
// Hands the built-in image table (the overlay's glyph sheet and the like) to
// the texture module: the first step of start-up.
void Draw_SetEmbeddedImages();
// The default font: the overlay's glyph sheet wrapped as a font; null when
// the sheet's texture cannot be made.
CFontQF *Draw_CreateDefaultFont();
// Frees the default font and forgets its sheet texture (shutdown; tests
// that tear the renderer down between cases).
void Draw_FreeDefaultFont();
