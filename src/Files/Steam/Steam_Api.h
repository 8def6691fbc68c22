// Our own declarations of what the runtime calls in the Steam client library
// and of the records it hands back. Only the Steam layer includes this file;
// the library itself is opened at run time, never linked.
#pragma once

#include <cstddef>
#include <cstdint>

using SteamCallHandle = uint64_t;
using SteamLeaderboardHandle = uint64_t;
using SteamLeaderboardEntriesHandle = uint64_t;
using SteamId = uint64_t;

// Every record the library hands over is laid out with 4-byte packing.
#pragma pack(push, 4)

struct UserStatsReceived_t {
  enum { k_iCallback = 1101 };
  uint64_t m_nGameID;
  int32_t m_eResult;
  SteamId m_steamIDUser;
};
struct UserStatsStored_t {
  enum { k_iCallback = 1102 };
  uint64_t m_nGameID;
  int32_t m_eResult;
};
struct UserAchievementStored_t {
  enum { k_iCallback = 1103 };
  uint64_t m_nGameID;
  bool m_bGroupAchievement;
  char m_rgchAchievementName[128];
  uint32_t m_nCurProgress;
  uint32_t m_nMaxProgress;
};
struct LeaderboardFindResult_t {
  enum { k_iCallback = 1104 };
  SteamLeaderboardHandle m_hSteamLeaderboard;
  uint8_t m_bLeaderboardFound;
};
struct LeaderboardScoresDownloaded_t {
  enum { k_iCallback = 1105 };
  SteamLeaderboardHandle m_hSteamLeaderboard;
  SteamLeaderboardEntriesHandle m_hSteamLeaderboardEntries;
  int32_t m_cEntryCount;
};
struct LeaderboardScoreUploaded_t {
  enum { k_iCallback = 1106 };
  uint8_t m_bSuccess;
  SteamLeaderboardHandle m_hSteamLeaderboard;
  int32_t m_nScore;
  uint8_t m_bScoreChanged;
  int32_t m_nGlobalRankNew;
  int32_t m_nGlobalRankPrevious;
};
struct PersonaStateChange_t {
  enum { k_iCallback = 304 };
  SteamId m_ulSteamID;
  int32_t m_nChangeFlags;
};
struct GameOverlayActivated_t {
  enum { k_iCallback = 331 };
  uint8_t m_bActive;
};
struct ScreenshotRequested_t {
  enum { k_iCallback = 2302 };
};
struct RemoteStorageFileShareResult_t {
  enum { k_iCallback = 1307 };
  int32_t m_eResult;
  uint64_t m_hFile;
  char m_rgchFilename[260];
};
struct RemoteStoragePublishFileResult_t {
  enum { k_iCallback = 1309 };
  int32_t m_eResult;
  uint64_t m_nPublishedFileId;
  bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
// One downloaded leaderboard row.
struct LeaderboardEntry_t {
  SteamId m_steamIDUser;
  int32_t m_nGlobalRank;
  int32_t m_nScore;
  int32_t m_cDetails;
  uint64_t m_hUGC;
};

#pragma pack(pop)

static_assert(sizeof(UserStatsReceived_t) == 20, "record layout");
static_assert(sizeof(UserStatsStored_t) == 12, "record layout");
static_assert(sizeof(UserAchievementStored_t) == 148, "record layout");
static_assert(sizeof(LeaderboardFindResult_t) == 12, "record layout");
static_assert(sizeof(LeaderboardScoresDownloaded_t) == 20, "record layout");
static_assert(sizeof(LeaderboardScoreUploaded_t) == 28, "record layout");
static_assert(sizeof(PersonaStateChange_t) == 12, "record layout");
static_assert(sizeof(GameOverlayActivated_t) == 1, "record layout");
static_assert(sizeof(ScreenshotRequested_t) == 1, "record layout");
static_assert(sizeof(RemoteStorageFileShareResult_t) == 272, "record layout");
static_assert(sizeof(RemoteStoragePublishFileResult_t) == 16, "record layout");

// What the library calls back: three operations in this slot order, then the
// flags byte (bit 0 set by the library while registered) and the record id.
class CCallbackBase {
public:
  CCallbackBase() = default;
  virtual void Run(void *record) = 0;
  virtual void Run(void *record, bool ioFailure, SteamCallHandle handle) = 0;
  virtual int GetCallbackSizeBytes() = 0;

  uint8_t m_nCallbackFlags = 0;
  int m_iCallback = 0;

  enum { k_ECallbackFlagsRegistered = 1 };

protected:
  ~CCallbackBase() = default;
};

// The interfaces, their operations in our own slot order.
class ISteamClient {
public:
  virtual void SetWarningMessageHook(void (*hook)(int severity, const char *text)) = 0;
};

class ISteamUserStats {
public:
  virtual bool RequestCurrentStats() = 0;
  virtual bool GetStat(const char *name, int32_t *value) = 0;
  virtual bool GetStat(const char *name, float *value) = 0;
  virtual bool SetStat(const char *name, int32_t value) = 0;
  virtual bool SetStat(const char *name, float value) = 0;
  virtual bool UpdateAvgRateStat(const char *name, float count, double seconds) = 0;
  virtual bool GetAchievement(const char *name, bool *achieved) = 0;
  virtual bool SetAchievement(const char *name) = 0;
  virtual bool ClearAchievement(const char *name) = 0;
  virtual bool StoreStats() = 0;
  virtual bool ResetAllStats(bool achievementsToo) = 0;
  virtual SteamCallHandle FindLeaderboard(const char *name) = 0;
  virtual SteamCallHandle FindOrCreateLeaderboard(const char *name, int sort, int display) = 0;
  virtual const char *GetLeaderboardName(SteamLeaderboardHandle board) = 0;
  virtual SteamCallHandle DownloadLeaderboardEntries(SteamLeaderboardHandle board, int request, int first,
                                                     int last) = 0;
  virtual bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntriesHandle entries, int index,
                                             LeaderboardEntry_t *entry, int32_t *details, int maxDetails) = 0;
  virtual SteamCallHandle UploadLeaderboardScore(SteamLeaderboardHandle board, int method, int32_t score,
                                                 const int32_t *details, int count) = 0;
};

class ISteamFriends {
public:
  virtual const char *GetPersonaName() = 0;
  virtual const char *GetFriendPersonaName(SteamId user) = 0;
  virtual bool RequestUserInformation(SteamId user, bool nameOnly) = 0;
  virtual void ActivateGameOverlay(const char *dialog) = 0;
  virtual void ActivateGameOverlayToUser(const char *dialog, SteamId user) = 0;
  virtual void ActivateGameOverlayToWebPage(const char *url) = 0;
  virtual void ActivateGameOverlayToStore(uint32_t app, int flag) = 0;
};

class ISteamUtils {
public:
  virtual uint32_t GetAppID() = 0;
  virtual bool IsOverlayEnabled() = 0;
};

class ISteamUser {
public:
  virtual bool BLoggedOn() = 0;
  virtual SteamId GetSteamID() = 0;
};

class ISteamApps {
public:
  virtual const char *GetCurrentGameLanguage() = 0;
  virtual const char *GetAvailableGameLanguages() = 0;
};

class ISteamScreenshots {
public:
  virtual void HookScreenshots(bool hook) = 0;
  virtual uint32_t AddScreenshotToLibrary(const char *path, const char *thumbnail, int width, int height) = 0;
};

class ISteamRemoteStorage {
public:
  virtual bool IsCloudEnabledForApp() = 0;
  virtual bool IsCloudEnabledForAccount() = 0;
  virtual bool FilePersisted(const char *name) = 0;
  virtual bool GetQuota(uint64_t *total, uint64_t *available) = 0;
  virtual bool FileForget(const char *name) = 0;
  virtual bool FileWrite(const char *name, const void *bytes, int32_t count) = 0;
  virtual bool SetSyncPlatforms(const char *name, uint32_t platforms) = 0;
  virtual bool FileDelete(const char *name) = 0;
  virtual bool FileExists(const char *name) = 0;
  virtual int32_t GetFileSize(const char *name) = 0;
  virtual int32_t FileRead(const char *name, void *bytes, int32_t count) = 0;
  virtual SteamCallHandle FileShare(const char *name) = 0;
  // Tags are not sent: null.
  virtual SteamCallHandle PublishWorkshopFile(const char *file, const char *preview, uint32_t app, const char *title,
                                              const char *description, int visibility, const void *tags,
                                              int fileType) = 0;
};

class ISteamUGC {
public:
  virtual uint32_t GetNumSubscribedItems() = 0;
};

// The entry points, found by name.
extern "C" {
using SteamAPI_InitFn = bool (*)();
using SteamAPI_RunCallbacksFn = void (*)();
using SteamAPI_ShutdownFn = void (*)();
using SteamAPI_RegisterCallbackFn = void (*)(CCallbackBase *object, int id);
using SteamAPI_UnregisterCallbackFn = void (*)(CCallbackBase *object);
using SteamAPI_RegisterCallResultFn = void (*)(CCallbackBase *object, SteamCallHandle handle);
using SteamAPI_UnregisterCallResultFn = void (*)(CCallbackBase *object, SteamCallHandle handle);
using SteamAppsFn = ISteamApps *(*)();
using SteamClientFn = ISteamClient *(*)();
using SteamFriendsFn = ISteamFriends *(*)();
using SteamRemoteStorageFn = ISteamRemoteStorage *(*)();
using SteamScreenshotsFn = ISteamScreenshots *(*)();
using SteamUserFn = ISteamUser *(*)();
using SteamUserStatsFn = ISteamUserStats *(*)();
using SteamUtilsFn = ISteamUtils *(*)();
using SteamUGCFn = ISteamUGC *(*)();
}
