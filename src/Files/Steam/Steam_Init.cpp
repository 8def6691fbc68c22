/*
 * Loads the Steam client library at run time, fills g_SteamApi with its functions and starts and
 * stops the services built on them. Steam_Init goes through loading, lookup and client start, and
 * a failure at any of these steps unloads the library again and is remembered in g_Steam. After a
 * successful start Steam_Tick delivers results once per call. Steam_Shutdown undoes the start in
 * an order that keeps the entry points usable until the last handler has unregistered.
 */
#include "Files/Steam/Steam_Init.h"

#include "Platform/Console.h"
#include "Files/IO/IO.h"
#include "Platform/MemoryManager.h"
#include "Files/Run/Run.h"
#include "Files/Runner/Runner.h"
#include "Files/Steam/Steam_Functions.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <dlfcn.h>

const char *const kSteamLibraryName = "libsteam_api.so";

// Empty whenever no library is loaded, which is why users of the layer test an entry for null
// before calling it.
SteamEntryPoints g_SteamApi = {};

namespace {

struct SteamLayer {
  bool wanted = false;
  bool initialised = false;
  bool startFailed = false;
  const char *failureText = nullptr;
  void *library = nullptr;
  bool lookupFailed = false;
};
SteamLayer g_Steam;

// Puts the app id into steam_appid.txt in the executable's folder, a file from which SteamAPI_Init
// can learn the id. ExtractPath hands over a block that is freed here once the path is built.
void WriteAppIdFile() {
  char *folder = ExtractPath(Platform_GetExePath());
  char path[1024];
  std::snprintf(path, sizeof path, "%s/steam_appid.txt", folder);
  MemoryManager_Free(folder);
  DebugConsole.Output("steamfile:%s\n", path);
  // Replaced whole, so a client reading it meanwhile never sees it empty.
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%d", static_cast<int>(g_SteamAppId));
  if (!ReplaceFile(path, text, length)) DebugConsole.Output("Failed to open %s\n", path);
}

template <typename Fn> void Find(Fn &slot, const char *name) {
  slot = reinterpret_cast<Fn>(Steam_FindFunction(name));
}

} // namespace

bool Steam_IsInitialised() { return g_Steam.initialised; }

void Steam_Init() {
  if (g_Steam.initialised || g_Steam.startFailed) {
    DebugConsole.Output("Steam already initialised\n");
    return;
  }
  // Leaves startFailed unset, so a later call with an app id can still start the layer.
  if (g_SteamAppId == 0) return;
  g_Steam.wanted = true;
  if (static_cast<int32_t>(g_SteamAppId) > 0) WriteAppIdFile();
  DebugConsole.Output("Steam_Init\n");
  if (Steam_LoadLibrary() && Steam_StartClient()) return;
  g_Steam.startFailed = true;
  if (g_Steam.failureText) DebugConsole.Output("SteamInit failed: %s\n", g_Steam.failureText);
  // Also reached when dlopen itself failed; the unload accepts a null library.
  Steam_UnloadLibrary();
}

bool Steam_LoadLibrary() {
  g_Steam.library = dlopen(kSteamLibraryName, RTLD_LAZY);
  if (g_Steam.library == nullptr) {
    const char *why = dlerror();
    DebugConsole.Output("Error: Failed to load %s: %s\n", kSteamLibraryName, why ? why : "");
    g_Steam.failureText = "Error loading libsteam_api.so";
    return false;
  }
  if (!Steam_FindFunctions()) {
    g_Steam.failureText = "Failed to find steam api functions";
    return false;
  }
  return true;
}

void *Steam_FindFunction(const char *name) {
  // Clears any older error, so that the dlerror after dlsym can only speak of this lookup.
  dlerror();
  void *address = g_Steam.library ? dlsym(g_Steam.library, name) : nullptr;
  const char *why = dlerror();
  if (why != nullptr || address == nullptr) {
    DebugConsole.Output("ERROR: Failed to find function %s :error %s\n", name, why ? why : "not loaded");
    g_Steam.lookupFailed = true;
  }
  return address;
}

// A missing name only raises lookupFailed, so the search goes on and the console lists every
// absent function in one run. A single one missing fails the whole load.
bool Steam_FindFunctions() {
  g_Steam.lookupFailed = false;
  SteamEntryPoints &api = g_SteamApi;
  Find(api.init, "SteamAPI_Init");
  Find(api.runCallbacks, "SteamAPI_RunCallbacks");
  Find(api.shutdown, "SteamAPI_Shutdown");
  Find(api.apps, "SteamApps");
  Find(api.client, "SteamClient");
  Find(api.friends, "SteamFriends");
  Find(api.remoteStorage, "SteamRemoteStorage");
  Find(api.screenshots, "SteamScreenshots");
  Find(api.user, "SteamUser");
  Find(api.userStats, "SteamUserStats");
  Find(api.utils, "SteamUtils");
  Find(api.ugc, "SteamUGC");
  Find(api.registerCallback, "SteamAPI_RegisterCallback");
  Find(api.unregisterCallback, "SteamAPI_UnregisterCallback");
  Find(api.registerCallResult, "SteamAPI_RegisterCallResult");
  Find(api.unregisterCallResult, "SteamAPI_UnregisterCallResult");
  return !g_Steam.lookupFailed;
}

void Steam_UnloadLibrary() {
  // Emptied before dlclose, so no pointer into the unmapped library remains.
  g_SteamApi = {};
  if (g_Steam.library) dlclose(g_Steam.library);
  g_Steam.library = nullptr;
}

void Steam_WarningHook(int, const char *text) { DebugConsole.Output("%s", text ? text : ""); }

bool Steam_StartClient() {
  if (!g_SteamApi.init()) {
    DebugConsole.Output("SteamAPI_Init() failed\n");
    g_Steam.failureText = "Steam must be running to play this game (SteamAPI_Init() failed)";
    return false;
  }
  if (ISteamClient *client = g_SteamApi.client()) client->SetWarningMessageHook(Steam_WarningHook);
  // The services come after a successful init because their objects register callbacks as they are
  // constructed. The initialised flag is set last, so the tick stays idle until all of them exist.
  SteamStats_Init();
  Steam_PublishInit();
  SteamScreenshots_Init();
  SteamOverlay_Init();
  UGC_Init();
  g_Steam.initialised = true;
  return true;
}

void Steam_Tick() {
  if (!g_Steam.initialised) return;
  g_SteamApi.runCallbacks();
  SteamStats_StoreIfNeeded();
}

void Steam_Shutdown() {
  if (!g_Steam.initialised) return;
  DebugConsole.Output("Steam_Shutdown\n");
  SteamStats_Shutdown();
  Steam_PublishShutdown();
  SteamScreenshots_Shutdown();
  SteamOverlay_Shutdown();
  UGC_Shutdown();
  // Requests still waiting go before the library, so nothing calls back into
  // a freed object.
  SteamPersona_FreePending();
  g_SteamApi.shutdown();
  g_Steam.initialised = false;
  Steam_UnloadLibrary();
}

void Steam_ResetForNewGame() {
  // Steam_Shutdown does nothing after a failed start, and a second unload finds nothing to close.
  // The fresh SteamLayer clears startFailed, which would otherwise block the next Steam_Init.
  Steam_Shutdown();
  Steam_UnloadLibrary();
  g_Steam = SteamLayer{};
}

void Steam_Install() { g_FrameStageHooks.steamTick = Steam_Tick; }
