// What the room drawing keeps between draws and the built-in variables read:
// the view being drawn.
#pragma once

// The view being drawn (view_current); 0 outside the drawing.
extern int ViewCurrent;
