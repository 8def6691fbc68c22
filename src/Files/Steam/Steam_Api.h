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
using PublishedFileId = uint64_t;
using UGCHandle = uint64_t;
using UGCQueryHandle = uint64_t;
using UGCUpdateHandle = uint64_t;

// Every record the library hands over is laid out with 4-byte packing.
#pragma pack(push, 4)

struct UserStatsReceived_t {
  // An enumerator takes no space in the record. It ties the callback id to the type, so code
  // handling a record type can read its id at compile time.
  enum { k_iCallback = 1101 };
  uint64_t m_nGameID;
  int32_t m_eResult;
  // Sits at offset 12 thanks to the 4-byte packing. Natural 8-byte alignment would move it to 16
  // and grow the record from 20 to 24 bytes.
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
  // The flag and name end at byte 137, so three bytes of padding put this at 140 and the record
  // ends at 148.
  uint32_t m_nCurProgress;
  uint32_t m_nMaxProgress;
};
struct LeaderboardFindResult_t {
  enum { k_iCallback = 1104 };
  SteamLeaderboardHandle m_hSteamLeaderboard;
  // One byte, followed by three of padding that round the record up to 12.
  uint8_t m_bLeaderboardFound;
};
struct LeaderboardScoresDownloaded_t {
  enum { k_iCallback = 1105 };
  SteamLeaderboardHandle m_hSteamLeaderboard;
  // Names the downloaded set; it is passed to GetDownloadedLeaderboardEntry with an index from 0
  // up to m_cEntryCount - 1.
  SteamLeaderboardEntriesHandle m_hSteamLeaderboardEntries;
  int32_t m_cEntryCount;
};
struct LeaderboardScoreUploaded_t {
  enum { k_iCallback = 1106 };
  uint8_t m_bSuccess;
  // Starts at offset 4, after three bytes of padding behind the success byte. The second flag, at
  // 16, is padded in the same way, which brings the total to 28.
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
  // The record carries no data, but an empty structure still has size 1 in C++, which is what the
  // size check expects.
  enum { k_iCallback = 2302 };
};
struct RemoteStorageFileShareResult_t {
  enum { k_iCallback = 1307 };
  int32_t m_eResult;
  // Follows the 4-byte result directly at offset 4, which is possible just because of the packing.
  uint64_t m_hFile;
  char m_rgchFilename[260];
};
struct RemoteStoragePublishFileResult_t {
  enum { k_iCallback = 1309 };
  int32_t m_eResult;
  uint64_t m_nPublishedFileId;
  // Byte 12 of the record; padding takes the size to 16.
  bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
// One downloaded leaderboard row.
struct LeaderboardEntry_t {
  // Filled in by GetDownloadedLeaderboardEntry through a pointer, so the library writes straight
  // over these 28 bytes and the field order must stay as it is.
  SteamId m_steamIDUser;
  int32_t m_nGlobalRank;
  int32_t m_nScore;
  // Tells how many extra values belong to the row; the values themselves go into the separate
  // details array of the call.
  int32_t m_cDetails;
  uint64_t m_hUGC;
};

// One workshop item as a query or a details request describes it.
struct SteamUGCDetails_t {
  // The fields up to the title take 24 bytes. The large text buffers are part of the structure
  // itself, which makes it 9764 bytes long, so copies and stack variables of it are not cheap.
  PublishedFileId m_nPublishedFileId;
  int32_t m_eResult;
  int32_t m_eFileType;
  uint32_t m_nCreatorAppID;
  uint32_t m_nConsumerAppID;
  char m_rgchTitle[129];
  char m_rgchDescription[8000];
  // Title and description end at byte 8153, so three bytes of padding put the owner at 8156.
  SteamId m_ulSteamIDOwner;
  uint32_t m_rtimeCreated;
  uint32_t m_rtimeUpdated;
  uint32_t m_rtimeAddedToUserList;
  int32_t m_eVisibility;
  bool m_bBanned;
  bool m_bAcceptedForUse;
  bool m_bTagsTruncated;
  // Starts at 8183, right after the three flags, and ends at 9208, so the file handle follows with
  // no padding.
  char m_rgchTags[1025];
  UGCHandle m_hFile;
  UGCHandle m_hPreviewFile;
  char m_pchFileName[260];
  int32_t m_nFileSize;
  int32_t m_nPreviewFileSize;
  char m_rgchURL[256];
  uint32_t m_unVotesUp;
  uint32_t m_unVotesDown;
  float m_flScore;
  uint32_t m_unNumChildren;
};
struct SteamUGCQueryCompleted_t {
  enum { k_iCallback = 3401 };
  // Identifies the query whose results are ready. It is used to read them with GetQueryUGCResult
  // and afterwards to release the query.
  UGCQueryHandle m_handle;
  int32_t m_eResult;
  // The number of results in this answer, and so the bound for the index of GetQueryUGCResult; the
  // total below can be larger because results come in pages.
  uint32_t m_unNumResultsReturned;
  uint32_t m_unTotalMatchingResults;
  bool m_bCachedData;
};
struct SteamUGCRequestUGCDetailsResult_t {
  enum { k_iCallback = 3402 };
  // The whole 9764-byte item is embedded here, and the flag after it rounds the record up to 9768.
  SteamUGCDetails_t m_details;
  bool m_bCachedData;
};
struct RemoteStorageSubscribePublishedFileResult_t {
  enum { k_iCallback = 1313 };
  int32_t m_eResult;
  PublishedFileId m_nPublishedFileId;
};
struct RemoteStorageUnsubscribePublishedFileResult_t {
  enum { k_iCallback = 1315 };
  int32_t m_eResult;
  PublishedFileId m_nPublishedFileId;
};
struct CreateItemResult_t {
  enum { k_iCallback = 3403 };
  int32_t m_eResult;
  // The new item's id, which StartItemUpdate needs before any title, content or preview can be
  // set.
  PublishedFileId m_nPublishedFileId;
  bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
struct SubmitItemUpdateResult_t {
  enum { k_iCallback = 3404 };
  int32_t m_eResult;
  bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
struct RemoteStorageDownloadUGCResult_t {
  enum { k_iCallback = 1317 };
  int32_t m_eResult;
  // At offset 4 through the packing. The sizes 4, 8, 4, 4, 260 and 8 then add up to 288 without
  // padding.
  UGCHandle m_hFile;
  uint32_t m_nAppID;
  int32_t m_nSizeInBytes;
  char m_pchFileName[260];
  SteamId m_ulSteamIDOwner;
};
struct RemoteStoragePublishedFileSubscribed_t {
  enum { k_iCallback = 1321 };
  // The item id comes first here but second in ItemInstalled_t. Both records are 12 bytes, so a
  // size check alone would not notice one being read as the other.
  PublishedFileId m_nPublishedFileId;
  uint32_t m_nAppID;
};
struct RemoteStoragePublishedFileUnsubscribed_t {
  enum { k_iCallback = 1322 };
  PublishedFileId m_nPublishedFileId;
  uint32_t m_nAppID;
};
struct ItemInstalled_t {
  enum { k_iCallback = 3405 };
  uint32_t m_unAppID;
  PublishedFileId m_nPublishedFileId;
};
// A list of strings handed to the library (item tags).
struct SteamParamStringArray_t {
  // An array of pointers to strings, with its length in the next field. The array and the strings
  // stay the caller's and must be alive while SetItemTags runs.
  const char **m_ppStrings;
  int32_t m_nNumStrings;
};

#pragma pack(pop)

// These checks stop the build if a changed field, type or packing alters a record's size. They do
// not notice two fields of equal size being swapped.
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
static_assert(sizeof(SteamUGCQueryCompleted_t) == 24, "record layout");
static_assert(sizeof(SteamUGCRequestUGCDetailsResult_t) == 9768, "record layout");
static_assert(sizeof(RemoteStorageSubscribePublishedFileResult_t) == 12, "record layout");
static_assert(sizeof(RemoteStorageUnsubscribePublishedFileResult_t) == 12, "record layout");
static_assert(sizeof(CreateItemResult_t) == 16, "record layout");
static_assert(sizeof(SubmitItemUpdateResult_t) == 8, "record layout");
static_assert(sizeof(RemoteStorageDownloadUGCResult_t) == 288, "record layout");
static_assert(sizeof(RemoteStoragePublishedFileSubscribed_t) == 12, "record layout");
static_assert(sizeof(RemoteStoragePublishedFileUnsubscribed_t) == 12, "record layout");
static_assert(sizeof(ItemInstalled_t) == 12, "record layout");

// What the library calls back: three operations in this slot order, then the
// flags byte (bit 0 set by the library while registered) and the record id.
class CCallbackBase {
public:
  CCallbackBase() = default;
  // Receives a broadcast record. The pointer is untyped, so an implementation has to cast it to
  // the structure that matches m_iCallback.
  virtual void Run(void *record) = 0;
  // Receives the answer to one asynchronous call, named by the handle. When ioFailure is true the
  // call itself failed and the record holds no usable result.
  virtual void Run(void *record, bool ioFailure, SteamCallHandle handle) = 0;
  // Must return the size of the record type handled, as the library uses it when handing over a
  // call's result.
  virtual int GetCallbackSizeBytes() = 0;

  // The library reads and writes this field and the next one directly, right behind the virtual
  // table pointer, so their types and order are part of the binary layout.
  uint8_t m_nCallbackFlags = 0;
  int m_iCallback = 0;

  enum { k_ECallbackFlagsRegistered = 1 };

protected:
  // Not virtual, because a virtual destructor would add slots to the table the library calls
  // through. Being protected, it prevents deletion through a base pointer.
  ~CCallbackBase() = default;
};

// The interfaces, their operations in our own slot order.
class ISteamClient {
public:
  // The library keeps the function pointer and calls it later, so the function must stay loaded
  // for as long as the hook is set.
  virtual void SetWarningMessageHook(void (*hook)(int severity, const char *text)) = 0;
};

// Calls are made by position in the virtual table, so inserting, removing or moving an operation
// shifts the ones after it. The same holds for the other interfaces below.
class ISteamUserStats {
public:
  virtual bool RequestCurrentStats() = 0;
  // The pointer type selects the overload, so an integer stat needs an int32_t variable and a
  // fractional one a float.
  virtual bool GetStat(const char *name, int32_t *value) = 0;
  virtual bool GetStat(const char *name, float *value) = 0;
  virtual bool SetStat(const char *name, int32_t value) = 0;
  virtual bool SetStat(const char *name, float value) = 0;
  virtual bool UpdateAvgRateStat(const char *name, float count, double seconds) = 0;
  virtual bool GetAchievement(const char *name, bool *achieved) = 0;
  virtual bool SetAchievement(const char *name) = 0;
  virtual bool ClearAchievement(const char *name) = 0;
  // Setting stats or achievements changes the library's local copy; this call sends the changes to
  // the server, with UserStatsStored_t as the answer.
  virtual bool StoreStats() = 0;
  virtual bool ResetAllStats(bool achievementsToo) = 0;
  // Returns a handle for the pending call, not the board. The board handle arrives later in
  // LeaderboardFindResult_t.
  virtual SteamCallHandle FindLeaderboard(const char *name) = 0;
  virtual SteamCallHandle FindOrCreateLeaderboard(const char *name, int sort, int display) = 0;
  virtual const char *GetLeaderboardName(SteamLeaderboardHandle board) = 0;
  virtual SteamCallHandle DownloadLeaderboardEntries(SteamLeaderboardHandle board, int request, int first,
                                                     int last) = 0;
  // The details array belongs to the caller, and maxDetails is its capacity in values, not bytes.
  virtual bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntriesHandle entries, int index,
                                             LeaderboardEntry_t *entry, int32_t *details, int maxDetails) = 0;
  virtual SteamCallHandle UploadLeaderboardScore(SteamLeaderboardHandle board, int method, int32_t score,
                                                 const int32_t *details, int count) = 0;
};

class ISteamFriends {
public:
  virtual const char *GetPersonaName() = 0;
  virtual const char *GetFriendPersonaName(SteamId user) = 0;
  // True means the data is being fetched and a PersonaStateChange_t will follow; false means the
  // name is already there to read.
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
  // Both numbers come back through the pointers, in bytes.
  virtual bool GetQuota(uint64_t *total, uint64_t *available) = 0;
  virtual bool FileForget(const char *name) = 0;
  virtual bool FileWrite(const char *name, const void *bytes, int32_t count) = 0;
  virtual bool SetSyncPlatforms(const char *name, uint32_t platforms) = 0;
  virtual bool FileDelete(const char *name) = 0;
  virtual bool FileExists(const char *name) = 0;
  virtual int32_t GetFileSize(const char *name) = 0;
  // Returns the number of bytes read. The count is a signed 32-bit value, as in FileWrite, so
  // larger sizes cannot be expressed.
  virtual int32_t FileRead(const char *name, void *bytes, int32_t count) = 0;
  virtual SteamCallHandle FileShare(const char *name) = 0;
  // Tags are not sent: null.
  virtual SteamCallHandle PublishWorkshopFile(const char *file, const char *preview, uint32_t app, const char *title,
                                              const char *description, int visibility, const void *tags,
                                              int fileType) = 0;
  virtual SteamCallHandle UGCDownloadToLocation(UGCHandle file, const char *location, uint32_t priority) = 0;
};

class ISteamUGC {
public:
  virtual uint32_t GetNumSubscribedItems() = 0;
  // Writes at most capacity ids and returns how many it wrote. GetNumSubscribedItems gives the
  // size to allot beforehand.
  virtual uint32_t GetSubscribedItems(PublishedFileId *ids, uint32_t capacity) = 0;
  // Returns a set of bit flags, so states are tested with a mask and not by equality.
  virtual uint32_t GetItemState(PublishedFileId item) = 0;
  virtual bool GetItemInstallInfo(PublishedFileId item, uint64_t *sizeOnDisk, char *folder, uint32_t folderSize,
                                  uint32_t *timeStamp) = 0;
  virtual bool GetItemDownloadInfo(PublishedFileId item, uint64_t *downloaded, uint64_t *total) = 0;
  // Takes the 32-bit account number, which is the low half of a SteamId, and not the full 64-bit
  // id.
  virtual UGCQueryHandle CreateQueryUserUGCRequest(uint32_t account, int list, int match, int sort,
                                                   uint32_t creatorApp, uint32_t consumerApp, uint32_t page) = 0;
  virtual UGCQueryHandle CreateQueryAllUGCRequest(int queryKind, int match, uint32_t creatorApp, uint32_t consumerApp,
                                                  uint32_t page) = 0;
  // Filters and options have to be set on the query before it is sent. The results arrive with
  // SteamUGCQueryCompleted_t.
  virtual SteamCallHandle SendQueryUGCRequest(UGCQueryHandle query) = 0;
  virtual bool GetQueryUGCResult(UGCQueryHandle query, uint32_t index, SteamUGCDetails_t *details) = 0;
  // Frees the query and its results, so it comes after the last GetQueryUGCResult. A query that
  // was created but not sent needs it too.
  virtual bool ReleaseQueryUGCRequest(UGCQueryHandle query) = 0;
  virtual bool SetCloudFileNameFilter(UGCQueryHandle query, const char *name) = 0;
  virtual bool SetMatchAnyTag(UGCQueryHandle query, bool any) = 0;
  virtual bool SetSearchText(UGCQueryHandle query, const char *text) = 0;
  virtual bool SetRankedByTrendDays(UGCQueryHandle query, uint32_t days) = 0;
  virtual bool AddRequiredTag(UGCQueryHandle query, const char *tag) = 0;
  virtual bool AddExcludedTag(UGCQueryHandle query, const char *tag) = 0;
  virtual bool SetReturnLongDescription(UGCQueryHandle query, bool on) = 0;
  virtual bool SetReturnTotalOnly(UGCQueryHandle query, bool on) = 0;
  virtual bool SetAllowCachedResponse(UGCQueryHandle query, uint32_t maxAgeSeconds) = 0;
  virtual SteamCallHandle RequestUGCDetails(PublishedFileId item, uint32_t maxAgeSeconds) = 0;
  virtual SteamCallHandle CreateItem(uint32_t consumerApp, int fileType) = 0;
  // Opens an update to an existing item. The Set calls below collect changes on the returned
  // handle, and nothing is uploaded until SubmitItemUpdate.
  virtual UGCUpdateHandle StartItemUpdate(uint32_t consumerApp, PublishedFileId item) = 0;
  virtual bool SetItemTitle(UGCUpdateHandle update, const char *title) = 0;
  virtual bool SetItemDescription(UGCUpdateHandle update, const char *description) = 0;
  virtual bool SetItemVisibility(UGCUpdateHandle update, int visibility) = 0;
  virtual bool SetItemTags(UGCUpdateHandle update, const SteamParamStringArray_t *tags) = 0;
  virtual bool SetItemContent(UGCUpdateHandle update, const char *folder) = 0;
  virtual bool SetItemPreview(UGCUpdateHandle update, const char *file) = 0;
  virtual SteamCallHandle SubmitItemUpdate(UGCUpdateHandle update, const char *changeNote) = 0;
  // Reports on an update that has been submitted; the two byte counts come back through the
  // pointers and the return value names the current stage.
  virtual int GetItemUpdateProgress(UGCUpdateHandle update, uint64_t *processed, uint64_t *total) = 0;
  virtual SteamCallHandle SubscribeItem(PublishedFileId item) = 0;
  virtual SteamCallHandle UnsubscribeItem(PublishedFileId item) = 0;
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
