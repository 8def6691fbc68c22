// The Steam layer's lifecycle: start during the header scan when the archive
// carries an app id, the per-step tick that lets the client library deliver
// its results, and the orderly shutdown. Without the library the layer stays
// off and every Steam built-in answers its failure value.
#pragma once

#include "Files/Steam/Steam_Api.h"

extern const char *const kSteamLibraryName; // "libsteam_api.so"

// Never reports failure to its caller; a failed start is not retried in the
// same run.
void Steam_Init();
bool Steam_IsInitialised();
void Steam_Tick();
void Steam_Shutdown();

bool Steam_LoadLibrary();
void *Steam_FindFunction(const char *name);
bool Steam_FindFunctions();
void Steam_UnloadLibrary();
bool Steam_StartClient();
// Handed to the client's warning hook: the text is data, not a format.
void Steam_WarningHook(int severity, const char *text);

// The entry points, in the order they are looked up.
struct SteamEntryPoints {
  SteamAPI_InitFn init;
  SteamAPI_RunCallbacksFn runCallbacks;
  SteamAPI_ShutdownFn shutdown;
  SteamAppsFn apps;
  SteamClientFn client;
  SteamFriendsFn friends;
  SteamRemoteStorageFn remoteStorage;
  SteamScreenshotsFn screenshots;
  SteamUserFn user;
  SteamUserStatsFn userStats;
  SteamUtilsFn utils;
  SteamUGCFn ugc;
  SteamAPI_RegisterCallbackFn registerCallback;
  SteamAPI_UnregisterCallbackFn unregisterCallback;
  SteamAPI_RegisterCallResultFn registerCallResult;
  SteamAPI_UnregisterCallResultFn unregisterCallResult;
};
extern SteamEntryPoints g_SteamApi;

// Forgets a failed start, for the runner's repeated start-up of another game
// and for tests.
void Steam_ResetForNewGame();

// Joins the tick to the frame stages.
void Steam_Install();
