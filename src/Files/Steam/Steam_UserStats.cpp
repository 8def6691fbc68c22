// Stats and achievements: asked for once when the layer starts, read and
// written only once they have arrived, and stored from the per-step tick so
// that many changes in one step cost one store.
#include "Platform/Console.h"
#include "Files/Steam/Steam_Callbacks.h"
#include "Files/Steam/Steam_Functions.h"

namespace {

// The m_eResult values the handlers below tell apart; any other value is reported as a plain
// error.
constexpr int kResultOK = 1;
constexpr int kResultInvalidParam = 8;

// Raised only by OnStatsReceived on success, lowered at start and shutdown. While it is false the
// getters return 0 and the setters change nothing.
bool g_StatsReady = false;
// Raised by an accepted change or a reset, lowered once StoreStats takes the request. Ten setter
// calls in one step still lead to a single StoreStats call.
bool g_StoreNeeded = false;

// Notices about another game are ignored.
bool IsOurGame(uint64_t gameId) {
  // The accessor and the interface it returns are both checked; with either one null no game
  // matches, so the notice is dropped.
  ISteamUtils *utils = g_SteamApi.utils ? g_SteamApi.utils() : nullptr;
  return utils != nullptr && gameId == static_cast<uint64_t>(utils->GetAppID());
}

// Each CCallback member registers its handler on construction and unregisters it on destruction,
// so notices arrive only while this object lives. The handlers run when Steam's callbacks are
// dispatched, not inside the call that made the request.
class UserStatCallbacks {
public:
  UserStatCallbacks()
      : m_stored(this, &UserStatCallbacks::OnStatsStored),
        m_achievementStored(this, &UserStatCallbacks::OnAchievementStored),
        m_received(this, &UserStatCallbacks::OnStatsReceived) {}

private:
  // Only logs the outcome. g_StoreNeeded follows the return value of StoreStats, not this later
  // notice.
  void OnStatsStored(UserStatsStored_t *record) {
    if (!IsOurGame(record->m_nGameID)) return;
    if (record->m_eResult == kResultOK)
      DebugConsole.Output("StoreStats - success\n");
    else if (record->m_eResult == kResultInvalidParam)
      DebugConsole.Output("StoreStats - some failed to validate\n");
    else
      DebugConsole.Output("Error storing stats\n");
  }
  void OnAchievementStored(UserAchievementStored_t *record) {
    if (!IsOurGame(record->m_nGameID)) return;
    DebugConsole.Output("achievement store SUCCESS\n");
  }
  void OnStatsReceived(UserStatsReceived_t *record) {
    if (!IsOurGame(record->m_nGameID)) return;
    if (record->m_eResult == kResultOK) {
      DebugConsole.Output("Received stats and achievements from Steam\n");
      // From here on ReadyStats() hands out the interface. A failed result leaves the flag as it
      // was.
      g_StatsReady = true;
    } else {
      DebugConsole.Output("RequestStats - failed: %d\n", record->m_eResult);
    }
  }

  // Members are destroyed in reverse order, unregistering the three in turn.
  CCallback<UserStatCallbacks, UserStatsStored_t, false> m_stored;
  CCallback<UserStatCallbacks, UserAchievementStored_t, false> m_achievementStored;
  CCallback<UserStatCallbacks, UserStatsReceived_t, false> m_received;
};

UserStatCallbacks *g_Holder = nullptr;

ISteamUserStats *Stats() { return g_SteamApi.userStats ? g_SteamApi.userStats() : nullptr; }

// The interface when stats have arrived, else null.
ISteamUserStats *ReadyStats() { return g_StatsReady ? Stats() : nullptr; }

// Shared tail of the setters: turns Steam's answer into 1 or 0, and asks for a store only when the
// change was accepted.
double Accepted(bool accepted) {
  if (accepted) g_StoreNeeded = true;
  return accepted ? 1 : 0;
}

double Reset(bool achievementsToo) {
  ISteamUserStats *stats = ReadyStats();
  if (stats == nullptr) return 0;
  stats->ResetAllStats(achievementsToo);
  g_StoreNeeded = true;
  return 1;
}

} // namespace

void SteamStats_Init() {
  // The handlers must be registered before RequestCurrentStats below, whose answer comes back
  // through OnStatsReceived.
  g_Holder = new UserStatCallbacks();
  Leaderboards_Init();
  g_StatsReady = false;
  g_StoreNeeded = false;
  if (ISteamUserStats *stats = Stats()) stats->RequestCurrentStats();
}

void SteamStats_Shutdown() {
  delete g_Holder;
  g_Holder = nullptr;
  Leaderboards_Shutdown();
  g_StatsReady = false;
  g_StoreNeeded = false;
}

void SteamStats_StoreIfNeeded() {
  // Cheap exit for the usual tick, where nothing has changed since the last store.
  if (!g_StatsReady || !g_StoreNeeded) return;
  ISteamUserStats *stats = Stats();
  if (stats == nullptr) return;
  DebugConsole.Output("StoreStats called\n");
  // A false return means the store was not started, so the flag stays raised and the next call
  // tries again.
  g_StoreNeeded = !stats->StoreStats();
}

double SteamStats_Ready() { return g_StatsReady ? 1 : 0; }

double Steam_SetAchievement(const char *name) {
  ISteamUserStats *stats = ReadyStats();
  return stats ? Accepted(stats->SetAchievement(name)) : 0;
}

double Steam_ClearAchievement(const char *name) {
  ISteamUserStats *stats = ReadyStats();
  return stats ? Accepted(stats->ClearAchievement(name)) : 0;
}

double Steam_GetAchievement(const char *name) {
  ISteamUserStats *stats = ReadyStats();
  bool achieved = false;
  // achieved is looked at only after GetAchievement succeeds. A 0 therefore means locked, unknown
  // name or stats not yet here; SteamStats_Ready tells the last case apart.
  return stats && stats->GetAchievement(name, &achieved) && achieved ? 1 : 0;
}

double Steam_SetStatInt(const char *name, int32_t value) {
  ISteamUserStats *stats = ReadyStats();
  return stats ? Accepted(stats->SetStat(name, value)) : 0;
}

double Steam_SetStatFloat(const char *name, double value) {
  ISteamUserStats *stats = ReadyStats();
  // The cast picks the float overload of SetStat; a plain double would be ambiguous between the
  // int32_t and float ones.
  return stats ? Accepted(stats->SetStat(name, static_cast<float>(value))) : 0;
}

double Steam_SetStatAvgRate(const char *name, double count, double seconds) {
  ISteamUserStats *stats = ReadyStats();
  return stats ? Accepted(stats->UpdateAvgRateStat(name, static_cast<float>(count), seconds)) : 0;
}

double Steam_GetStatInt(const char *name) {
  ISteamUserStats *stats = ReadyStats();
  int32_t value = 0;
  return stats && stats->GetStat(name, &value) ? value : 0;
}

double Steam_GetStatFloat(const char *name) {
  ISteamUserStats *stats = ReadyStats();
  float value = 0;
  // The stat has float precision, so a stored 0.1 comes back as about 0.100000001.
  return stats && stats->GetStat(name, &value) ? static_cast<double>(value) : 0;
}

// An average-rate stat is read as a float stat.
double Steam_GetStatAvgRate(const char *name) { return Steam_GetStatFloat(name); }

double Steam_ResetAllStats() { return Reset(false); }
double Steam_ResetAllStatsAchievements() { return Reset(true); }
