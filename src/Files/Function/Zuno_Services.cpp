// The platform family's service built-ins: virtual keys, achievements, cloud
// saves, URLs, advertising, the social-gaming service and the platform and
// device queries. This platform has none of the online services, so most
// answer 0 after their argument checks.
#include "Files/Base/Common.h"
#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Linux/Zuno_FunctionsM.h"
#include "Files/Function/Zuno_AchievementCache.h"
#include "Files/Function/Zuno_Local.h"
#include "Files/IO/IO.h"
#include "Files/Base/Timing.h"
#include "Files/Runner/Runner.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

// The built-ins here set a default answer first, so that a failed check can simply return and
// leave it standing. The checks report through Zuno_Refuse or Zuno_CountIs and hand back false or
// null, which lets them be chained with && and ||. Virtual-key calls turn a handle into a slot of
// the table that IO holds, the three URL openers share one routine, and the cloud saves answer the
// request id. The tilt and keypad values below are the only state defined here.
float g_DeviceTilt[3] = {0.0f, 0.0f, 0.0f};
uint8_t g_DeviceKeypadOpen = 0;

namespace {

const char *const kIllegalArgument = "Illegal argument";
const char *const kIllegalSlot = "Illegal advertising slot number";
const char *const kIllegalVirtualKey = "Illegal virtual key handle";
const char *const kProtocolMissing = "Protocol missing from URL. Should start with http, https, mailto etc or "
                                     "reference a saved or included file.";
const char *const kFileUriRefused = "file URI protocol not support.";
// Valid slots are 0 to 4.
constexpr int kAdSlots = 5;
// Compared with the length without a terminator, so a URL of exactly 1024 characters still passes.
constexpr int kUrlCapacity = 1024;
constexpr int kVirtualKeyCoordinateLimit = 1 << 28; // keeps right and bottom in range

// Reads the real without looking at the kind, so callers check for a real first.
int Truncated(const ScriptValue &v) { return RealToInt(v.real); }
// Holds a coordinate or size within 2^28 either way: 1,000,000,000 becomes 268,435,456. The sum of
// two such values is at most 2^29, well inside an int.
int Clamped(const ScriptValue &v) {
  int n = Truncated(v);
  if (n > kVirtualKeyCoordinateLimit) return kVirtualKeyCoordinateLimit;
  if (n < -kVirtualKeyCoordinateLimit) return -kVirtualKeyCoordinateLimit;
  return n;
}

// Reports a bad slot itself: 4 passes, 5 and -1 are refused. The advertising built-ins ignore the
// answer, since the report is all they need.
bool ValidSlot(const ScriptValue &v) {
  int slot = Truncated(v);
  return (slot >= 0 && slot < kAdSlots) || Zuno_Refuse(kIllegalSlot);
}

// The one handle of delete, show and hide as a slot; null after the report.
VirtualKey *HandleSlot(int argc, ScriptValue *args) {
  if (!Zuno_CountIs(argc, 1)) return nullptr;
  if (!Zuno_IsReal(args[0])) {
    Zuno_Refuse(kIllegalArgument);
    return nullptr;
  }
  // Handles count from 1 and slots from 0, so handle 1 is slot 0 and handle 0 becomes -1, which is
  // refused below. Widening before the subtraction keeps the smallest int from overflowing.
  int64_t index = static_cast<int64_t>(Truncated(args[0])) - 1;
  if (index < 0 || index >= IO_VIRTUAL_KEY_COUNT || IO_VirtualKeys == nullptr) {
    Zuno_Refuse(kIllegalVirtualKey);
    return nullptr;
  }
  return &IO_VirtualKeys[index];
}

// A posting built-in's checks: a name then a value.
bool PostArguments(int argc, ScriptValue *args) {
  // Zuno_CountIs has already reported a wrong count, and returning here keeps args[1] from being
  // read when it was not passed.
  if (!Zuno_CountIs(argc, 2)) return false;
  return (Zuno_IsText(args[0]) && Zuno_IsReal(args[1])) || Zuno_Refuse(kIllegalArgumentType);
}

// Two arguments, at least one a string.
bool CloudArguments(int argc, ScriptValue *args) {
  if (!Zuno_CountIs(argc, 2)) return false;
  // One string in either place is enough: ("a", 3) and (3, "a") pass, (3, 4) is refused.
  return Zuno_IsText(args[0]) || Zuno_IsText(args[1]) || Zuno_Refuse(kIllegalArgumentType);
}

// Sorts the text into a local file or a URL. Text with no colon, or with one as its second
// character, is looked up as a file and opened through a file URL built here; other text goes to
// the platform as it stands, unless it starts with "file:/". The result stays 0 on each refusal
// and otherwise is the platform's answer.
void OpenURL(ScriptValue &result, int argc, ScriptValue *args) {
  SetReal(result, 0.0);
  if (!Zuno_CountIs(argc, 1)) return;
  if (!Zuno_IsText(args[0])) {
    Zuno_Refuse(kIllegalArgumentType);
    return;
  }
  // A string value may carry a null pointer; it is treated as empty text so that the tests below
  // can read it.
  const char *text = args[0].str != nullptr ? args[0].str : "";
  // A string that would reach the opener as an option is never handed over.
  if (text[0] == '-') {
    Zuno_Refuse(kProtocolMissing);
    return;
  }
  const char *colon = std::strchr(text, ':');
  // A colon in second place reads as a drive letter, as in "C:/notes.txt", not as a scheme, so
  // that text is tried as a file name.
  if (colon == nullptr || colon == text + 1) {
    char path[LOADSAVE_PATH_CAPACITY];
    if (!LocalFilePath(path, sizeof path, text)) {
      Zuno_Refuse(kProtocolMissing);
      return;
    }
    // The bundle's paths are relative to the working folder, which the
    // opener does not share: the URL names the file by its absolute path.
    char absolute[PATH_MAX];
    // realpath runs only for a relative path. If it fails, the path is used as it was resolved,
    // and the contents of absolute are not read.
    const char *place = path[0] == '/' || realpath(path, absolute) == nullptr ? path : absolute;
    // A cut URL would name another file: one that does not fit is not opened.
    std::string url = std::string("file:/") + place;
    // The prefix takes 6 of the 1024 characters, leaving 1018 for the path.
    if (url.size() > static_cast<size_t>(kUrlCapacity)) {
      Zuno_Refuse(kProtocolMissing);
      return;
    }
    SetReal(result, Platform_OpenURL(url.c_str()));
    return;
  }
  // The comparison ignores case, so "FILE:/x" is refused too. File URLs built by the branch above
  // have already returned and do not meet this test.
  if (strncasecmp(text, "file:/", 6) == 0) {
    Zuno_Refuse(kFileUriRefused);
    return;
  }
  SetReal(result, Platform_OpenURL(text));
}

} // namespace

// ---------------------------------------------------------------- virtual keys

ZUNO_BUILTIN(F_Zuno_AddVirtualKey) {
  SetReal(result, 0.0);
  // The count comes first because Zuno_AllReal walks argc arguments and the next line reads
  // exactly five.
  if (!Zuno_CountIs(argc, 5) || !Zuno_AllReal(argc, args, kIllegalArgumentType)) return;
  // The first four values are clamped because they are added up as coordinates and sizes; the
  // fifth is only converted. The answer is whatever IO_AddVirtualKey returns.
  SetReal(result, IO_AddVirtualKey(Clamped(args[0]), Clamped(args[1]), Clamped(args[2]), Clamped(args[3]),
                                   Truncated(args[4])));
}

ZUNO_BUILTIN(F_Zuno_DeleteVirtualKey) {
  SetReal(result, 0.0);
  // Clearing the flags leaves the slot in place, so the other keys keep their handles.
  if (VirtualKey *key = HandleSlot(argc, args)) key->flags = 0;
}

ZUNO_BUILTIN(F_Zuno_ShowVirtualKey) {
  SetReal(result, 0.0);
  // The OR works on ints, so its result is cast back to the field's 16 bits. Only the visible bit
  // changes.
  if (VirtualKey *key = HandleSlot(argc, args)) key->flags = static_cast<int16_t>(key->flags | VIRTUAL_KEY_VISIBLE);
}

ZUNO_BUILTIN(F_Zuno_HideVirtualKey) {
  SetReal(result, 0.0);
  if (VirtualKey *key = HandleSlot(argc, args)) key->flags = static_cast<int16_t>(key->flags & ~VIRTUAL_KEY_VISIBLE);
}

// ---------------------------------------------------------------- achievements

ZUNO_BUILTIN(F_Zuno_LoginAchievements) {
  SetReal(result, 0.0);
  // The count check is called for its report alone; the answer is 0 either way.
  Zuno_CountIs(argc, 0);
}
ZUNO_BUILTIN(F_Zuno_LogoutAchievements) {
  SetReal(result, 0.0);
  Zuno_CountIs(argc, 0);
}
ZUNO_BUILTIN(F_Zuno_AchievementsAvailable) {
  SetReal(result, 0.0);
  if (Zuno_CountIs(argc, 0)) SetReal(result, AchievementCache_IsEnabled() ? 1.0 : 0.0);
}
// The post, score and increment hooks of this platform do nothing, so the
// three differ only in the hook a service would get.
ZUNO_BUILTIN(F_Zuno_PostAchievement) {
  SetReal(result, 0.0);
  PostArguments(argc, args);
}
ZUNO_BUILTIN(F_Zuno_PostScore) {
  SetReal(result, 0.0);
  PostArguments(argc, args);
}
ZUNO_BUILTIN(F_Zuno_AchievementIncrement) {
  SetReal(result, 0.0);
  PostArguments(argc, args);
}
ZUNO_BUILTIN(F_Zuno_AchievementEvent) {
  SetReal(result, 0.0);
  // No argument is checked: the call leaves a line on the console and answers 0.
  DebugConsole.Output("Calling F_Zuno_AchievementEvent\n");
}
// The achievement built-ins whose hook takes what it is given and does nothing.
ZUNO_BUILTIN(F_Zuno_AchievementHook) { SetReal(result, 0.0); }

// ---------------------------------------------------------------- cloud

int CloudResultEvent(const char *bytes, int status, int id, int *mapIndex) {
  // The sign of status decides what bytes means: below zero an error text, above zero the result
  // text, and at zero two strings, one behind the other. Strings that do not apply stay null, and
  // null bytes leave all three null.
  const char *error = nullptr;
  const char *text = nullptr;
  const char *description = nullptr;
  if (bytes != nullptr) {
    if (status < 0)
      error = bytes;
    else if (status > 0)
      text = bytes;
    else {
      description = bytes;
      // The second string starts behind the first one's terminator. For "abc" followed by two zero
      // bytes the description is "abc" and the result text, at offset 4, is empty; without the
      // second zero this would read past the end.
      text = bytes + std::strlen(bytes) + 1;
    }
  }
  *mapIndex = DS_MapCreateFromPairs(5, "id", static_cast<double>(id), nullptr, "errorString", 0.0, error,
                                    "resultString", 0.0, text, "status", static_cast<double>(status), nullptr,
                                    "description", 0.0, description);
  return 67;
}

ZUNO_BUILTIN(F_Zuno_CloudFileSave) {
  SetReal(result, 0.0);
  if (!CloudArguments(argc, args)) return;
  // CloudArguments lets a non-string through in first place if the second is a string, so the name
  // is fetched with a fallback to empty text.
  const char *name = ArgAsTextOrEmpty(args, argc, 0);
  char path[LOADSAVE_PATH_CAPACITY];
  if (!LocalFilePath(path, sizeof path, name)) {
    DebugConsole.Output("ERROR!!! :: Failed to open file: %s\n", name);
    return;
  }
  // From here the messages name the resolved path; the one above names what the game passed, as no
  // path was found for it.
  FILE *f = OpenResolvedForRead(path);
  if (f == nullptr) {
    DebugConsole.Output("ERROR!!! :: Failed to open file: %s\n", path);
    return;
  }
  std::vector<char> text;
  char chunk[4096];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.insert(text.end(), chunk, chunk + got);
  std::fclose(f);
  // The terminator makes the bytes a C string and leaves at least one element even for an empty
  // file.
  text.push_back('\0');
  // The cloud-save hook of this platform does nothing with the text.
  SetReal(result, Async_PeekRequestId());
}

ZUNO_BUILTIN(F_Zuno_CloudStringSave) {
  SetReal(result, 0.0);
  if (CloudArguments(argc, args)) SetReal(result, Async_PeekRequestId());
}

ZUNO_BUILTIN(F_Zuno_CloudSynchronise) { SetReal(result, Async_PeekRequestId()); }

// ---------------------------------------------------------------- URLs

ZUNO_BUILTIN(F_Zuno_OpenURL) { OpenURL(result, argc, args); }
// Arguments after the first are ignored by passing a count of 1. With none, 0 is passed on, so
// OpenURL reports the count and does not touch args[0].
ZUNO_BUILTIN(F_Zuno_OpenURL_ext) { OpenURL(result, argc > 0 ? 1 : 0, args); }
ZUNO_BUILTIN(F_Zuno_OpenURL_full) { OpenURL(result, argc > 0 ? 1 : 0, args); }
ZUNO_BUILTIN(F_Zuno_URLGetDomain) { SetString(result, "localhost"); }

// ---------------------------------------------------------------- advertising

ZUNO_BUILTIN(F_Zuno_EnableAds) {
  SetReal(result, 0.0);
  // Both checks matter only for the errors they report; nothing is enabled and the answer stays 0.
  if (Zuno_CountIs(argc, 5)) Zuno_AllReal(argc, args, kIllegalArgumentType);
}
ZUNO_BUILTIN(F_Zuno_AdsEnable) {
  SetReal(result, 0.0);
  if (Zuno_CountIs(argc, 3)) Zuno_AllReal(argc, args, kIllegalArgumentType);
}
ZUNO_BUILTIN(F_Zuno_DisableAds) {
  SetReal(result, 0.0);
  // The && chain makes sure args[0] exists and is a real before ValidSlot converts it.
  if (Zuno_CountIs(argc, 1) && Zuno_AllReal(argc, args, kIllegalArgumentType)) ValidSlot(args[0]);
}
ZUNO_BUILTIN(F_Zuno_AdsMove) {
  SetReal(result, 0.0);
  // The slot is the third argument here, not the first.
  if (Zuno_CountIs(argc, 3) && Zuno_AllReal(argc, args, kIllegalArgumentType)) ValidSlot(args[2]);
}
// ads_get_display_width and _height: the hook's answer, 0 here.
ZUNO_BUILTIN(F_Zuno_AdsDisplaySize) {
  SetReal(result, 0.0);
  if (Zuno_CountIs(argc, 1) && Zuno_AllReal(argc, args, kIllegalArgumentType)) ValidSlot(args[0]);
}
ZUNO_BUILTIN(F_Zuno_AdsOneArgument) {
  SetReal(result, 0.0);
  Zuno_CountIs(argc, 1);
}
// The queries that answer the low byte of the hook's answer, 0 here.
ZUNO_BUILTIN(F_Zuno_AdsQuery) { SetReal(result, 0.0); }
// Advertising, badge, shop and clickable hooks that check nothing and do nothing here.
ZUNO_BUILTIN(F_Zuno_Nothing) { SetReal(result, 0.0); }
ZUNO_BUILTIN(F_Zuno_LeaveRating) {
  SetReal(result, 0.0);
  if (!Zuno_CountIs(argc, 4)) return;
  // Stops at the first argument that is not a string, so a call gives at most one type error.
  for (int i = 0; i < argc; ++i) {
    if (!Zuno_IsText(args[i])) {
      Zuno_Refuse(kIllegalArgumentType);
      return;
    }
  }
}

// ---------------------------------------------------------------- platform and device queries

ZUNO_BUILTIN(F_Zuno_GetTimer) {
  SetReal(result, 0.0);
  if (Zuno_CountIs(argc, 0)) SetReal(result, static_cast<double>(Timing_Time()));
}
ZUNO_BUILTIN(F_Zuno_GetPlatform) {
  SetReal(result, 0.0);
  if (Zuno_CountIs(argc, 0)) SetReal(result, Platform_OsType);
}
ZUNO_BUILTIN(F_Zuno_GetDevice) {
  SetReal(result, 0.0);
  if (Zuno_CountIs(argc, 0)) SetReal(result, Platform_DeviceKind());
}
ZUNO_BUILTIN(F_Zuno_GetCPUDetails) {
  SetReal(result, 0.0);
  Zuno_CountIs(argc, 0);
}
ZUNO_BUILTIN(F_Zuno_GetConfig) {
  SetReal(result, 0.0);
  // The kind of the answer depends on the count: a string when it is right, the real 0 when it is
  // wrong.
  if (Zuno_CountIs(argc, 0)) SetString(result, g_ConfigName != nullptr ? g_ConfigName : "");
}
ZUNO_BUILTIN(F_Zuno_GetOSInfo) {
  SetReal(result, 0.0);
  if (Zuno_CountIs(argc, 0)) SetReal(result, Platform_GetOSInfo());
}
ZUNO_BUILTIN(F_Zuno_SelectPicture) {
  SetReal(result, 0.0);
  // A correct call answers -1, while 0 is left only after a count error.
  if (Zuno_CountIs(argc, 0)) SetReal(result, -1.0);
}
ZUNO_BUILTIN(F_Zuno_GetPictureSprite) {
  SetReal(result, 0.0);
  if (Zuno_CountIs(argc, 0)) SetReal(result, -1.0);
}
// Axis indexes g_DeviceTilt directly, so it must be 0, 1 or 2.
template <int Axis> ZUNO_BUILTIN(F_Zuno_GetTilt) {
  SetReal(result, 0.0);
  if (Zuno_CountIs(argc, 0)) SetReal(result, g_DeviceTilt[Axis]);
}
// The header only declares the template, so other files can link only to the axes instantiated
// here.
template void F_Zuno_GetTilt<0>(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *);
template void F_Zuno_GetTilt<1>(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *);
template void F_Zuno_GetTilt<2>(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *);
ZUNO_BUILTIN(F_Zuno_IsKeypadOpen) {
  SetReal(result, 0.0);
  if (Zuno_CountIs(argc, 0)) SetReal(result, g_DeviceKeypadOpen != 0 ? 1.0 : 0.0);
}

// ---------------------------------------------------------------- social-gaming service

ZUNO_BUILTIN(F_Zuno_OF_Count0) {
  // The four counting built-ins differ only in the count they accept, which lets several script
  // names share one of them.
  SetReal(result, 0.0);
  Zuno_CountIs(argc, 0);
}
ZUNO_BUILTIN(F_Zuno_OF_Count1) {
  SetReal(result, 0.0);
  Zuno_CountIs(argc, 1);
}
ZUNO_BUILTIN(F_Zuno_OF_Count2) {
  SetReal(result, 0.0);
  Zuno_CountIs(argc, 2);
}
ZUNO_BUILTIN(F_Zuno_OF_Count3) {
  SetReal(result, 0.0);
  Zuno_CountIs(argc, 3);
}
ZUNO_BUILTIN(F_Zuno_OF_AddLeaderboard) {
  SetReal(result, 0.0);
  // Two or three arguments are accepted. Two skips the check, and any other wrong count is
  // measured against 3 and so gets the usual report.
  if (argc != 2) Zuno_CountIs(argc, 3);
}
ZUNO_BUILTIN(F_Zuno_OF_AcceptChallenge) {
  SetReal(result, 0.0);
  // As with the configuration name, a wrong count leaves a real 0 instead of a string.
  if (Zuno_CountIs(argc, 0)) SetString(result, "");
}
ZUNO_BUILTIN(F_Zuno_OF_IsOnline) {
  SetReal(result, 0.0);
  Zuno_CountIs(argc, 0);
}
ZUNO_BUILTIN(F_Zuno_OF_SendChallengeResult) {
  SetReal(result, 0.0);
  Zuno_CountIs(argc, 2);
}
