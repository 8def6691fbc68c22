// The archive of VELTRIBOX, described in code: its objects with the code
// index of every event, the game room and the pause room, the collision
// script and the font, rendered from a font file at build time. The build
// writes it beside the program as "game.unx"; tests load the same
// description.
#pragma once

#include "ArchiveWriter.h"

#include <string>

namespace qfgame {

// Geometry of the game room: the board of 8 x 12 cells of 54 pixels at the
// board instance's position, and the help column at x + 513.
constexpr int kRoomWidth = 640;
constexpr int kRoomHeight = 648;
constexpr int kBoardX = 0, kBoardY = 0;
constexpr int kRoomSpeed = 30;
constexpr int kBackgroundColour = 0xF0F0F0; // light grey; the game draws in black
constexpr int kFontPixels = 20;

// Fills `game` with the whole description, the font baked from `fontFile`.
// False, with the reason in *error, when the font cannot be rendered.
bool Describe(const std::string &fontFile, qfarchive::Game *game, std::string *error);

// Describe() and the archive writer: the bytes of "game.unx".
bool Write(const std::string &fontFile, const std::string &outputPath, std::string *error);

} // namespace qfgame
