// The smaller services: the overlay and its pages, persona names (the own one
// at once, any user's through event 69), the identity queries and screenshots
// handed to the Steam library by the game.
#include "Files/Base/Common.h"
#include "Platform/Console.h"
#include "Files/IO/IO.h"
#include "Files/Steam/Steam_Callbacks.h"
#include "Files/Steam/Steam_Functions.h"
#include "Files/Support/Support.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kSteamEvent = 69;
// A longer screenshot path is refused as not found.
constexpr int kScreenshotPathLimit = 1024;

// Indexed directly by the page number given to Steam_ActivateOverlay, so its upper bound of 5 must
// change together with the length of this table.
const char *const kOverlayPages[] = {"Friends",  "Community",         "Players",
                                     "Settings", "OfficialGameGroup", "Achievements"};

// This and the three accessors below ask the library afresh on each call instead of keeping the
// pointer. Once Steam_UnloadLibrary has emptied g_SteamApi they answer null, so callers test the
// result before using it.
ISteamFriends *Friends() { return g_SteamApi.friends ? g_SteamApi.friends() : nullptr; }
ISteamUtils *Utils() { return g_SteamApi.utils ? g_SteamApi.utils() : nullptr; }
ISteamUser *User() { return g_SteamApi.user ? g_SteamApi.user() : nullptr; }
ISteamApps *Apps() { return g_SteamApi.apps ? g_SteamApi.apps() : nullptr; }

// Turns the overlay notices into a flag that Steam_IsOverlayActivated can poll. Constructing the
// object registers the notice and deleting it unregisters, so it has to live between the client's
// start and the unloading of the library.
class CSteamFriendsCallbacks {
public:
  CSteamFriendsCallbacks() : m_notice(this, &CSteamFriendsCallbacks::OnOverlay) {}
  bool active = false;

private:
  void OnOverlay(GameOverlayActivated_t *record) {
    active = record->m_bActive != 0;
    DebugConsole.Output(active ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
  }
  CCallback<CSteamFriendsCallbacks, GameOverlayActivated_t, false> m_notice;
};

// Works as a latch: the notice raises requested and Steam_IsScreenshotRequested lowers it again.
// Several requests between two polls therefore count as one.
class ScreenshotCallbacks {
public:
  ScreenshotCallbacks() : m_notice(this, &ScreenshotCallbacks::OnRequested) {}
  bool requested = false;

private:
  void OnRequested(ScreenshotRequested_t *) { requested = true; }
  CCallback<ScreenshotCallbacks, ScreenshotRequested_t, false> m_notice;
};

CSteamFriendsCallbacks *g_Overlay = nullptr;
ScreenshotCallbacks *g_Screenshots = nullptr;

void PostPersonaEvent(int id, uint64_t user, const char *name) {
  int map = DS_MapCreateFromPairs(3, "id", static_cast<double>(id), static_cast<const char *>(nullptr), "event_type",
                                  0.0, "user_persona_name", "persona_name", 0.0, name ? name : "");
  // Added as a 64-bit integer because a double holds only 53 bits exactly and could round a Steam
  // id.
  DS_MapAddInt64(map, "steamid", static_cast<int64_t>(user));
  Async_PostMapEvent(map, kSteamEvent);
}

class CPersonaStateChangeListener;
// Pending requests, so that the shutdown can free the ones whose notice never
// came.
std::vector<CPersonaStateChangeListener *> g_PendingPersona;

// Waits for one user's name, posts it and frees itself. The notice is a broadcast that can concern
// any user, so several listeners may wait at once and each picks out its own by id.
class CPersonaStateChangeListener {
public:
  CPersonaStateChangeListener(int id, uint64_t user)
      : m_id(id), m_user(user), m_notice(this, &CPersonaStateChangeListener::OnChange) {}

private:
  void OnChange(PersonaStateChange_t *record) {
    if (record->m_ulSteamID != m_user) return;
    ISteamFriends *friends = Friends();
    PostPersonaEvent(m_id, m_user, friends ? friends->GetFriendPersonaName(m_user) : "");
    // The list entry goes before the object, otherwise SteamPersona_FreePending would delete it a
    // second time. Deleting also unregisters m_notice, and no member may be touched afterwards.
    Steam_DropPending(g_PendingPersona, this);
    delete this;
  }
  int m_id;
  uint64_t m_user;
  CCallback<CPersonaStateChangeListener, PersonaStateChange_t, false> m_notice;
};

} // namespace

void SteamOverlay_Init() { g_Overlay = new CSteamFriendsCallbacks(); }
// Has to run while g_SteamApi is still filled, since the notice unregisters through it.
void SteamOverlay_Shutdown() {
  delete g_Overlay;
  g_Overlay = nullptr;
}

void SteamScreenshots_Init() {
  g_Screenshots = new ScreenshotCallbacks();
  if (g_SteamApi.screenshots) {
    // With the hook on, the Steam client sends ScreenshotRequested_t instead of taking the picture
    // itself, and the game supplies one through Steam_SendScreenshot.
    if (ISteamScreenshots *screenshots = g_SteamApi.screenshots()) screenshots->HookScreenshots(true);
  }
}
void SteamScreenshots_Shutdown() {
  delete g_Screenshots;
  g_Screenshots = nullptr;
}

void SteamPersona_FreePending() { Steam_FreePending(g_PendingPersona, "persona request"); }

double Steam_ActivateOverlay(int page) {
  ISteamFriends *friends = Friends();
  if (friends == nullptr || page < 0 || page > 5) return 0;
  friends->ActivateGameOverlay(kOverlayPages[page]);
  return 1;
}

double Steam_IsOverlayEnabled() {
  ISteamUtils *utils = Utils();
  return utils && utils->IsOverlayEnabled() ? 1 : 0;
}

double Steam_IsOverlayActivated() { return g_Overlay && g_Overlay->active ? 1 : 0; }

double Steam_ActivateOverlayBrowser(const char *url) {
  if (ISteamFriends *friends = Friends()) friends->ActivateGameOverlayToWebPage(url);
  return 1;
}

double Steam_ActivateOverlayUser(const char *page, uint64_t user) {
  if (ISteamFriends *friends = Friends()) friends->ActivateGameOverlayToUser(page, user);
  return 1;
}

double Steam_ActivateOverlayStore(double app) {
  if (ISteamFriends *friends = Friends()) friends->ActivateGameOverlayToStore(RealToUInt32(app), 0);
  return 1;
}

const char *Steam_GetPersonaName() {
  ISteamFriends *friends = Friends();
  return friends ? friends->GetPersonaName() : "Unknown";
}

// RequestUserInformation answers true when the data must first be fetched; then a listener posts
// the event later. Otherwise the name is already known and the event is posted at once under the
// same kind of id. Creating the listener after the request loses nothing, because notices are
// delivered only inside the tick.
double Steam_GetUserPersonaName(uint64_t user) {
  ISteamFriends *friends = Friends();
  if (friends == nullptr) return 0;
  const bool toCome = friends->RequestUserInformation(user, true);
  const int id = Async_TakeRequestId();
  if (toCome)
    g_PendingPersona.push_back(new CPersonaStateChangeListener(id, user));
  else
    PostPersonaEvent(id, user, friends->GetFriendPersonaName(user));
  return id;
}

double Steam_IsUserLoggedOn() { return Steam_LoggedOn() ? 1 : 0; }

uint64_t Steam_GetUserSteamId() {
  ISteamUser *user = User();
  return user ? user->GetSteamID() : 0;
}

// The low 32 bits of a Steam id are the account number, which a double holds exactly:
// 76561197960265729 gives 1.
double Steam_GetUserAccountId() { return static_cast<uint32_t>(Steam_GetUserSteamId() & 0xffffffffu); }

double Steam_GetAppId() {
  ISteamUtils *utils = Utils();
  return utils ? utils->GetAppID() : 0;
}

const char *Steam_GetCurrentGameLanguage() {
  ISteamApps *apps = Apps();
  return apps ? apps->GetCurrentGameLanguage() : nullptr;
}

const char *Steam_GetAvailableGameLanguages() {
  ISteamApps *apps = Apps();
  return apps ? apps->GetAvailableGameLanguages() : nullptr;
}

double Steam_IsScreenshotRequested() {
  if (g_Screenshots == nullptr || !g_Screenshots->requested) return 0;
  g_Screenshots->requested = false;
  return 1;
}

double Steam_SendScreenshot(const char *name, double width, double height) {
  char path[kScreenshotPathLimit];
  // The save area is searched before the bundle, so a saved file hides a bundled one of the same
  // name. The test of found below must come before path[0], because path is filled only by a
  // lookup that succeeded.
  const bool found = (SaveFileExists(name) && SaveAreaPath(path, sizeof path, name)) ||
                     (BundleFileExists(name) && BundlePath(path, sizeof path, name));
  ISteamScreenshots *screenshots = g_SteamApi.screenshots ? g_SteamApi.screenshots() : nullptr;
  if (!found || path[0] == 0) {
    DebugConsole.Output("steam_send_screenshot: failed to find file %s\n", name);
    return -1;
  }
  if (screenshots == nullptr) return -1;
  return screenshots->AddScreenshotToLibrary(path, nullptr, RealToInt(width), RealToInt(height));
}
