// The chunks of the game's resources handed to the loader, as the program's
// start-up hands them: for tests that load archives without the whole start-up.
#pragma once

#include "Files/Background/Background_Main.h"
#include "Files/Font/Font_Main.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Main.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/TimeLine/TimeLine_Main.h"

namespace qftest {

inline void InstallResourceChunks() {
  Options_InstallChunk();
  Sprite_InstallChunk();
  Background_InstallChunk();
  Script_InstallChunk();
  Font_InstallChunk();
  TimeLine_InstallChunk();
  Object_InstallChunk();
}

} // namespace qftest
