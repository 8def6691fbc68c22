// The resource family: queries and creators of sprites, backgrounds,
// sounds, fonts, scripts, paths, timelines, objects and rooms, and the asset
// queries. The header scan sets the data format to 800 right before the
// registration, so the names always register with the counts of that format.
#pragma once

#include "Files/Function/Function.h"

// Marks for recomputation the bounding boxes of the current room's active
// and deactivated instances that show the sprite; nothing without a room.
void Sprite_DirtyInstanceBBoxes(int sprite);
