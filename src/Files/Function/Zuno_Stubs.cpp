// Running another game, the release-mode switch, the extension stubs and the
// families of services this platform lacks: a social network, a cloud login
// service, live tiles, haptics, analytics and the game consoles. They keep
// their names, counts and checks and answer as the platform layer does.
#include "Files/Base/Common.h"
#include "Platform/Console.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Code/Code.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Zuno_Local.h"
#include "Files/Function/Zuno_Stubs.h"
#include "Files/IO/IO.h"
#include "Files/Run/Run.h"

#include <cstring>
#include <string>

namespace {

const char *const kNotSupported = "Windows Phone functionality not supported on this platform\n";
constexpr int kPlayerPathCapacity = 1024;

void Replace(char **slot, const char *text) {
  FreeString(*slot);
  *slot = DupString(text);
}

// A live-tile built-in of one argument of one kind: the not-supported line
// for that, its usage line for anything else.
void Tile(ScriptValue &result, int argc, ScriptValue *args, uint32_t kind, const char *usage) {
  SetReal(result, 0.0);
  bool expected = argc == 1 && static_cast<uint32_t>(KindOf(args[0])) == kind;
  DebugConsole.Output("%s", expected ? kNotSupported : usage);
}

// The social network's count check; the answer stays as it is.
bool CountChecked(int argc, int count) { return argc == count || Zuno_Refuse(kIllegalArgumentCount); }

} // namespace

// ---------------------------------------------------------------- player launch

void Zuno_RecordCurrentGamePath(const char *path) {
  if (CurrentGamePath != nullptr || path == nullptr || path[0] == '\0') return;
  // A bundle path and a full path name the same file on every cycle. A
  // relative save-area path was resolved before the game's save area was
  // known, that is in the working folder: it is kept as that file's real path.
  const char *bundle = Platform_GetBundlePrefix();
  char real[LOADSAVE_PATH_CAPACITY];
  const bool asItIs = path[0] == '/' || std::strncmp(path, bundle, std::strlen(bundle)) == 0;
  CurrentGamePath = DupString(!asItIs && RealPlace(real, sizeof real, path) ? real : path);
}

ZUNO_BUILTIN(F_Zuno_PlayerRun) {
  SetReal(result, 0.0);
  if (argc != 4) ShowRuntimeError("Incorrect arguments to player_run()", false);
  if (argc < 1 || !Zuno_IsText(args[0]) || args[0].str == nullptr) return;
  const char *name = args[0].str;
  char path[LOADSAVE_PATH_CAPACITY];
  if (!LocalFilePath(path, sizeof path, name) && !ResolveSaveAreaPath(path, sizeof path, name, PathUse::Read)) {
    path[0] = '\0';
  }
  // The next game travels between double quotes on the restart line, which
  // has no escape for a quote inside them.
  if (path[0] == '\0' || std::strlen(path) >= kPlayerPathCapacity || std::strchr(path, '"') != nullptr) {
    ShowRuntimeError("player_run: the game's path cannot be passed on", false);
    return;
  }
  Replace(&Run_NextGame, path);
  const char *back = CurrentGamePath != nullptr ? CurrentGamePath : Run_GameFile;
  Replace(&Run_ReturnGame, back != nullptr ? back : "");
}

ZUNO_BUILTIN(F_Zuno_PlayerRestarted) { SetReal(result, Run_FirstRun ? 0.0 : 1.0); }
ZUNO_BUILTIN(F_Zuno_PlayerLaunchArgs) { SetString(result, Run_LaunchArgs != nullptr ? Run_LaunchArgs : ""); }

// ---------------------------------------------------------------- release mode

bool Run_ReleaseChecks = true;

void SetReleaseMode(bool checks) {
  Run_ReleaseChecks = checks;
  DS_SetGridBoundsChecking(checks ? 1 : 0);
  VertexBuffer_SelectBuiltins(checks);
}

ZUNO_BUILTIN(F_Zuno_ReleaseMode) {
  SetReal(result, 0.0);
  bool usable = argc >= 1 && Zuno_IsReal(args[0]);
  if (argc != 1 || !usable) ShowRuntimeError("Too few arguments to qfl_release_mode()", false);
  // Without a real to read there is no flag to hand on.
  if (usable) SetReleaseMode(!(args[0].real > 0.5));
}

// ---------------------------------------------------------------- extension stubs

ZUNO_BUILTIN(F_Zuno_StubReal) { SetReal(result, 0.0); }
ZUNO_BUILTIN(F_Zuno_StubString) { SetString(result, ""); }

// ---------------------------------------------------------------- social network

ZUNO_BUILTIN(F_Zuno_FacebookInit) { SetReal(result, 0.0); }
ZUNO_BUILTIN(F_Zuno_FacebookLogin) {
  SetReal(result, 0.0);
  CountChecked(argc, 2);
}
ZUNO_BUILTIN(F_Zuno_FacebookStatus) { SetString(result, "IDLE"); }
ZUNO_BUILTIN(F_Zuno_FacebookGraphRequest) {
  SetReal(result, 0.0);
  CountChecked(argc, 4);
}
ZUNO_BUILTIN(F_Zuno_FacebookDialog) {
  SetReal(result, 0.0);
  CountChecked(argc, 3);
}
ZUNO_BUILTIN(F_Zuno_FacebookLogout) {
  SetReal(result, 0.0);
  CountChecked(argc, 0);
}
ZUNO_BUILTIN(F_Zuno_FacebookUserId) {
  SetString(result, "");
  CountChecked(argc, 0);
}
ZUNO_BUILTIN(F_Zuno_FacebookAccessToken) {
  SetString(result, "");
  CountChecked(argc, 0);
}
ZUNO_BUILTIN(F_Zuno_FacebookLaunchOfferwall) { SetReal(result, 0.0); }
ZUNO_BUILTIN(F_Zuno_FacebookPostMessage) {
  SetReal(result, 0.0);
  CountChecked(argc, 7);
}
ZUNO_BUILTIN(F_Zuno_FacebookSendInvite) {
  SetReal(result, 0.0);
  CountChecked(argc, 5);
}
ZUNO_BUILTIN(F_Zuno_FacebookCheckPermission) {
  SetReal(result, 0.0);
  CountChecked(argc, 1);
}
ZUNO_BUILTIN(F_Zuno_FacebookRequestPermissions) {
  SetReal(result, -1.0);
  CountChecked(argc, 1);
}

// ---------------------------------------------------------------- analytics

// There is no analytics service: an event is checked and goes nowhere.
ZUNO_BUILTIN(F_Zuno_AnalyticsEvent) { SetString(result, ""); }

ZUNO_BUILTIN(F_Zuno_AnalyticsEventExt) {
  SetString(result, "");
  if (argc < 1 || !Zuno_IsText(args[0])) return;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!Zuno_IsText(args[i]) || !Zuno_IsReal(args[i + 1])) {
      ShowRuntimeError("malformed analytics parameter must be string, number pair", false);
      return;
    }
  }
}

// ---------------------------------------------------------------- live tiles

#define TILE(name, kind, usage) \
  ZUNO_BUILTIN(name) { Tile(result, argc, args, kind, usage); }
TILE(F_Zuno_TileTitle, KIND_STRING, "incorrect arguments to winphone_tile_title( title )\n")
TILE(F_Zuno_TileCount, KIND_REAL, "incorrect arguments to winphone_tile_count( count )\n")
TILE(F_Zuno_TileBackTitle, KIND_STRING, "incorrect arguments to winphone_tile_back_title( title )\n")
TILE(F_Zuno_TileBackContent, KIND_STRING, "incorrect arguments to winphone_tile_back_content( content )\n")
TILE(F_Zuno_TileBackContentWide, KIND_STRING, "incorrect arguments to winphone_tile_back_content_wide( content )\n")
TILE(F_Zuno_TileFrontImage, KIND_STRING, "incorrect arguments to winphone_tile_front_image( filename )\n")
TILE(F_Zuno_TileFrontImageSmall, KIND_STRING, "incorrect arguments to winphone_tile_front_image_small( filename )\n")
TILE(F_Zuno_TileFrontImageWide, KIND_STRING, "incorrect arguments to winphone_tile_front_image_wide( filename )\n")
TILE(F_Zuno_TileBackImage, KIND_STRING, "incorrect arguments to winphone_tile_back_image( filename )\n")
TILE(F_Zuno_TileBackImageWide, KIND_STRING, "incorrect arguments to winphone_tile_back_image_wide( filename )\n")
TILE(F_Zuno_TileBackgroundColour, KIND_REAL, "incorrect arguments to winphone_tile_background_color( color )\n")
TILE(F_Zuno_TileIconImage, KIND_STRING, "incorrect arguments to winphone_tile_icon_image( filename )\n")
TILE(F_Zuno_TileSmallIconImage, KIND_STRING, "incorrect arguments to winphone_tile_small_icon_image( filename )\n")
TILE(F_Zuno_TileSmallBackgroundImage, KIND_STRING,
     "incorrect arguments to winphone_tile_small_background_image( filename )\n")
#undef TILE

ZUNO_BUILTIN(F_Zuno_TileWideContent) {
  SetReal(result, 0.0);
  const char *usage = "incorrect arguments to winphone_tile_wide_content( content, index )\n";
  if (argc != 2) {
    DebugConsole.Output("%s", usage);
    Zuno_Refuse(kIllegalArgumentCount);
    return;
  }
  if (Zuno_IsText(args[0]) || Zuno_IsReal(args[1])) {
    DebugConsole.Output("%s", kNotSupported);
    return;
  }
  DebugConsole.Output("%s", usage);
  Zuno_Refuse(kIllegalArgumentType);
}

ZUNO_BUILTIN(F_Zuno_TileCycleImages) {
  SetReal(result, 0.0);
  if (argc >= 1 && argc <= 9 && Zuno_IsText(args[0])) {
    DebugConsole.Output("%s", kNotSupported);
    return;
  }
  DebugConsole.Output("incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to "
                      "filename9 )\n");
  Zuno_Refuse(kIllegalArgumentCount);
}

// ---------------------------------------------------------------- cloud login, haptics, consoles

ZUNO_BUILTIN(F_Zuno_EmptyText) { SetString(result, ""); }

ZUNO_BUILTIN(F_Zuno_ImmersionPlayEffect) {
  SetReal(result, 0.0);
  // The effect number would go to the platform layer, which has no haptics.
  if (argc < 1) ShowRuntimeError("Too few arguments to immersion_play()", false);
}
ZUNO_BUILTIN(F_Zuno_ImmersionStop) { SetReal(result, 0.0); }

ZUNO_BUILTIN(F_Zuno_Console) { SetReal(result, -1.0); }
