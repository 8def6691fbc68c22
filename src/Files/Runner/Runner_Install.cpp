// What the header, the options and the resource tables supply to the layers
// below them: the save folder's name, the error and variable options, the
// game constants, the external-call switch, the asset names constants
// resolve to, and the header's values and background sizes that built-in
// variables read.
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Background/Background_Main.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Script/Script_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/TimeLine/TimeLine_Main.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"

namespace {

const char *ProjectName() { return g_ProjectName; }
bool EveryErrorFatal() { return g_Options.everyErrorFatal; }
bool UninitialisedVariables() { return g_Options.uninitialisedVariables; }

bool GameConstants(int *count, char *const **names, char *const **values) {
  if (g_Options.constantCount <= 0 || g_Options.constantNames == nullptr || g_Options.constantValues == nullptr)
    return false;
  *count = g_Options.constantCount;
  *names = g_Options.constantNames;
  *values = g_Options.constantValues;
  return true;
}

bool BackgroundSize(int index, int *width, int *height) {
  const CBackground *background = Background_Data(index);
  if (background == nullptr) return false;
  *width = background->GetWidth();
  *height = background->GetHeight();
  return true;
}

} // namespace

void Runner_Install() {
  // A stand-in name already in place (a test's save area) is kept.
  if (g_GameProjectNameHook == nullptr) g_GameProjectNameHook = ProjectName;
  g_ErrorReportHooks.everyErrorFatal = EveryErrorFatal;
  g_VariableStoreHooks.uninitialisedReadsFail = UninitialisedVariables;
  g_ConstantSourceHooks.gameConstants = GameConstants;
  g_ConstantSourceHooks.findAsset[CONST_ASSET_OBJECT] = Object_Find;
  g_ConstantSourceHooks.findAsset[CONST_ASSET_SPRITE] = Sprite_Find;
  g_ConstantSourceHooks.findAsset[CONST_ASSET_BACKGROUND] = Background_Find;
  g_ConstantSourceHooks.findAsset[CONST_ASSET_TIMELINE] = TimeLine_Find;
  g_ConstantSourceHooks.findAsset[CONST_ASSET_SCRIPT] = Script_Find;

  BuiltinVariableHooks &v = g_BuiltinVariableHooks;
  v.debugBuild = [] { return !g_BuiltWithoutDebug; };
  v.gameId = [] { return static_cast<int>(g_GameId); };
  v.displayName = [] { return static_cast<const char *>(g_DisplayName); };
  v.projectName = [] { return static_cast<const char *>(g_ProjectName); };
  v.backgroundSize = BackgroundSize;
}
