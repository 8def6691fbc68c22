// Joins the drawing, text and font modules to the renderer, the loader and
// the game loop: fills their seams from one place at start-up.
#pragma once

void Draw_Install();
// Frees the default font and forgets its sheet texture (shutdown; tests
// that tear the renderer down between cases).
void Draw_FreeDefaultFont();
