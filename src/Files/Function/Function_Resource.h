// The resource family: queries and creators of sprites, backgrounds,
// sounds, fonts, scripts, paths, timelines, objects and rooms, and the asset
// queries. The header scan sets the data format to 800 right before the
// registration, so the names always register with the counts of that format.
#pragma once

// Registers the family's 184 names in their fixed order.
void InitResourceFunctions();
// Fills the start-up hook of the family.
void ResourceFunctions_Install();
