// Empties every table a load of the archive fills, and forgets the archive,
// so that the next load (or the end of the process) finds nothing left over.
#pragma once

#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics_API/CommonOpenGL/ShaderManagerM.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Main.h"
#include "Files/Path/Path_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Sound_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/TimeLine/TimeLine_Main.h"

namespace qftest {

inline void FreeLoadedTables() {
  Sprite_FreeAll();
  Background_FreeAll();
  Script_Clear();
  TimeLine_FreeAll();
  Path_FreeAll();
  Object_FreeAll();
  Room_FreeAll();
  Font_Shutdown();
  Shader_FreeTable();
  Sound_ClearTable();
  Audio_ClearAssets();
  Options_FreeConstants();
  Extension_Clear();
  Code_FreeTables();
  Runner_FreeArchive();
  Runner_ClearLoadError();
  g_ArchiveHasBytecode = false;
}

} // namespace qftest
