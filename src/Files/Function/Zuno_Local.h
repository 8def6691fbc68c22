// What the platform family's files share: the built-ins its registration
// table names, the cache and callback machinery, and the start-up steps.
#pragma once

#include "Files/Code/Code.h"

#include <cstdint>

#define ZUNO_BUILTIN(name)                                                          \
  void name([[maybe_unused]] ScriptValue &result, [[maybe_unused]] CInstance *self, \
            [[maybe_unused]] CInstance *other, [[maybe_unused]] int argc, [[maybe_unused]] ScriptValue *args)
#define ZUNO_DECLARE(name) void name(ScriptValue &, CInstance *, CInstance *, int, ScriptValue *)

// Reports a non-fatal run-time error and answers false: the family's checks
// end their built-in with the result as it then stands.
bool Zuno_Refuse(const char *message);
inline bool Zuno_IsText(const ScriptValue &v) { return KindOf(v) == KIND_STRING; }
inline bool Zuno_IsReal(const ScriptValue &v) { return KindOf(v) == KIND_REAL; }
// Exactly `count` arguments, else "Illegal argument count".
bool Zuno_CountIs(int argc, int count);
// Each argument a real, else the message.
bool Zuno_AllReal(int argc, const ScriptValue *args, const char *message);

// ---- start-up, tick and shutdown (Zuno_Callbacks.cpp) ----
// Steps 1 to 3 of the family's start-up: both mutexes, an empty post cache,
// then the cache file.
void Zuno_StartUp();

// ---- constants and variables (Zuno_Constants.cpp) ----
void InitZunoConstants();
bool Zuno_PlatformVariable(int variable, ScriptValue *out);

// ---- virtual keys, achievements, cloud, URLs, ads, device (Zuno_Services.cpp) ----
ZUNO_DECLARE(F_Zuno_AddVirtualKey);
ZUNO_DECLARE(F_Zuno_DeleteVirtualKey);
ZUNO_DECLARE(F_Zuno_ShowVirtualKey);
ZUNO_DECLARE(F_Zuno_HideVirtualKey);
ZUNO_DECLARE(F_Zuno_LoginAchievements);
ZUNO_DECLARE(F_Zuno_LogoutAchievements);
ZUNO_DECLARE(F_Zuno_PostAchievement);
ZUNO_DECLARE(F_Zuno_PostScore);
ZUNO_DECLARE(F_Zuno_AchievementsAvailable);
ZUNO_DECLARE(F_Zuno_AchievementIncrement);
ZUNO_DECLARE(F_Zuno_AchievementEvent);
ZUNO_DECLARE(F_Zuno_AchievementHook);
ZUNO_DECLARE(F_Zuno_CloudFileSave);
ZUNO_DECLARE(F_Zuno_CloudStringSave);
ZUNO_DECLARE(F_Zuno_CloudSynchronise);
ZUNO_DECLARE(F_Zuno_OpenURL);
ZUNO_DECLARE(F_Zuno_OpenURL_ext);
ZUNO_DECLARE(F_Zuno_OpenURL_full);
ZUNO_DECLARE(F_Zuno_URLGetDomain);
ZUNO_DECLARE(F_Zuno_EnableAds);
ZUNO_DECLARE(F_Zuno_AdsEnable);
ZUNO_DECLARE(F_Zuno_DisableAds);
ZUNO_DECLARE(F_Zuno_AdsMove);
ZUNO_DECLARE(F_Zuno_AdsDisplaySize);
ZUNO_DECLARE(F_Zuno_AdsOneArgument);
ZUNO_DECLARE(F_Zuno_AdsQuery);
ZUNO_DECLARE(F_Zuno_AdsHook);
ZUNO_DECLARE(F_Zuno_Nothing);
ZUNO_DECLARE(F_Zuno_LeaveRating);
ZUNO_DECLARE(F_Zuno_GetTimer);
ZUNO_DECLARE(F_Zuno_GetPlatform);
ZUNO_DECLARE(F_Zuno_GetDevice);
ZUNO_DECLARE(F_Zuno_GetCPUDetails);
ZUNO_DECLARE(F_Zuno_GetConfig);
ZUNO_DECLARE(F_Zuno_GetOSInfo);
ZUNO_DECLARE(F_Zuno_SelectPicture);
ZUNO_DECLARE(F_Zuno_GetPictureSprite);
ZUNO_DECLARE(F_Zuno_OF_Count0);
ZUNO_DECLARE(F_Zuno_OF_Count1);
ZUNO_DECLARE(F_Zuno_OF_Count2);
ZUNO_DECLARE(F_Zuno_OF_Count3);
ZUNO_DECLARE(F_Zuno_OF_AddLeaderboard);
ZUNO_DECLARE(F_Zuno_OF_AcceptChallenge);
ZUNO_DECLARE(F_Zuno_OF_IsOnline);
ZUNO_DECLARE(F_Zuno_OF_SendChallengeResult);
template <int Axis> ZUNO_DECLARE(F_Zuno_GetTilt);
ZUNO_DECLARE(F_Zuno_IsKeypadOpen);
ZUNO_DECLARE(F_Zuno_OSPauseEvent);

// The device's tilt on three axes and its keypad flag; nothing on this
// platform changes them.
extern float g_DeviceTilt[3];
extern uint8_t g_DeviceKeypadOpen;

// The completion a cloud service would hand back: `bytes` with two zero bytes
// behind them and the request's status make the event map; the cloud subtype.
int CloudResultEvent(const char *bytes, int status, int id, int *mapIndex);

// ---- player launch, release mode and the stub families (Zuno_Stubs.cpp) ----
ZUNO_DECLARE(F_Zuno_FacebookInit);
ZUNO_DECLARE(F_Zuno_FacebookLogin);
ZUNO_DECLARE(F_Zuno_FacebookStatus);
ZUNO_DECLARE(F_Zuno_FacebookGraphRequest);
ZUNO_DECLARE(F_Zuno_FacebookDialog);
ZUNO_DECLARE(F_Zuno_FacebookLogout);
ZUNO_DECLARE(F_Zuno_FacebookUserId);
ZUNO_DECLARE(F_Zuno_FacebookAccessToken);
ZUNO_DECLARE(F_Zuno_FacebookLaunchOfferwall);
ZUNO_DECLARE(F_Zuno_FacebookPostMessage);
ZUNO_DECLARE(F_Zuno_FacebookSendInvite);
ZUNO_DECLARE(F_Zuno_FacebookCheckPermission);
ZUNO_DECLARE(F_Zuno_FacebookRequestPermissions);
ZUNO_DECLARE(F_Zuno_AnalyticsEvent);
ZUNO_DECLARE(F_Zuno_AnalyticsEventExt);
ZUNO_DECLARE(F_Zuno_TileTitle);
ZUNO_DECLARE(F_Zuno_TileCount);
ZUNO_DECLARE(F_Zuno_TileBackTitle);
ZUNO_DECLARE(F_Zuno_TileBackContent);
ZUNO_DECLARE(F_Zuno_TileBackContentWide);
ZUNO_DECLARE(F_Zuno_TileFrontImage);
ZUNO_DECLARE(F_Zuno_TileFrontImageSmall);
ZUNO_DECLARE(F_Zuno_TileFrontImageWide);
ZUNO_DECLARE(F_Zuno_TileBackImage);
ZUNO_DECLARE(F_Zuno_TileBackImageWide);
ZUNO_DECLARE(F_Zuno_TileBackgroundColour);
ZUNO_DECLARE(F_Zuno_TileIconImage);
ZUNO_DECLARE(F_Zuno_TileSmallIconImage);
ZUNO_DECLARE(F_Zuno_TileWideContent);
ZUNO_DECLARE(F_Zuno_TileCycleImages);
ZUNO_DECLARE(F_Zuno_TileSmallBackgroundImage);
ZUNO_DECLARE(F_Zuno_EmptyText);
ZUNO_DECLARE(F_Zuno_ImmersionPlayEffect);
ZUNO_DECLARE(F_Zuno_ImmersionStop);
ZUNO_DECLARE(F_Zuno_ReleaseMode);
ZUNO_DECLARE(F_Zuno_PlayerRun);
ZUNO_DECLARE(F_Zuno_PlayerRestarted);
ZUNO_DECLARE(F_Zuno_PlayerLaunchArgs);
ZUNO_DECLARE(F_Zuno_StubReal);
ZUNO_DECLARE(F_Zuno_StubString);
ZUNO_DECLARE(F_Zuno_Console);
