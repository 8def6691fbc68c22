// A stand-in for the Steam client library, built for the tests only: it
// answers from a state the tests script and logs every call.
#include "standin/StandIn.h"

#include "Files/Steam/Steam_Api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <map>
#include <string>
#include <vector>

namespace {

// A broadcast waiting for SteamAPI_RunCallbacks. It goes to the registered objects whose
// m_iCallback equals id, and bytes is an own copy of the record.
struct Notice {
  int id;
  std::vector<unsigned char> bytes;
};

// The answer to one asynchronous call. Unlike a Notice it goes to a single object, the one that
// g.pending holds for the handle.
struct CallResultRecord {
  SteamCallHandle handle;
  bool ioFailure;
  std::vector<unsigned char> bytes;
};

// A scripted leaderboard. entries and details run in parallel: details[i] belongs to entries[i],
// so both must grow together or GetDownloadedLeaderboardEntry would index past the end of details.
struct Board {
  std::string name;
  SteamLeaderboardHandle handle;
  std::vector<LeaderboardEntry_t> entries;
  std::vector<std::vector<int32_t>> details;
};

// One scripted workshop item. The download numbers count only while downloadKnown is set, which
// StandIn_SetItemDownload does.
struct WorkshopItem {
  SteamUGCDetails_t details;
  uint32_t state;
  std::string folder; // installed when not empty
  uint64_t sizeOnDisk;
  bool downloadKnown;
  uint64_t downloaded, total;
};

struct UGCFile {
  std::string name, bytes;
};

struct State {
  std::vector<Board> boards;
  // Ordered by id, so query results come out in ascending id order whatever order the test added
  // the items in.
  std::map<PublishedFileId, WorkshopItem> items;
  std::vector<PublishedFileId> subscribed;
  std::map<UGCQueryHandle, bool> queries; // open queries: true once sent
  // The counters for queries, updates, items and call handles start far apart, which keeps the
  // kinds of handle distinguishable in the log.
  UGCQueryHandle nextQuery = 7000;
  UGCUpdateHandle nextUpdate = 9000;
  PublishedFileId nextItem = 4000;
  int queryResult = 1;
  // The result index that GetQueryUGCResult refuses; -1 refuses no index that is in range.
  int queryFailIndex = -1;
  int updateStatus = 0;
  uint64_t updateProcessed = 0, updateTotal = 0;
  std::map<UGCHandle, UGCFile> ugcFiles;
  uint64_t nextHandle = 1000;
  bool zeroHandles = false;
  bool ioFailure = false;
  std::vector<int> shareResults; // taken in order; 1 once empty
  int publishResult = 1;
  // Objects waiting for a call's answer, by handle. The pointers are borrowed: an object must be
  // unregistered before it is destroyed, or the next delivery would run freed memory.
  std::map<SteamCallHandle, CCallbackBase *> pending;
  std::vector<CallResultRecord> results;
  bool initResult = true;
  uint32_t app = 480;
  bool loggedOn = true;
  uint64_t user = 0;
  std::string persona = "Player";
  std::map<uint64_t, std::pair<std::string, bool>> friends;
  std::string language = "english";
  std::string languages = "english,german";
  bool overlayEnabled = true;
  bool nullInterfaces = false;
  // What GetStat answers from. Both StandIn_SetStat and the integer SetStat write here.
  std::map<std::string, int32_t> stats;
  // Only values that came in through the integer SetStat. StandIn_Stat reads this map, so a test
  // can tell a value the layer wrote from one the test scripted.
  std::map<std::string, int32_t> stored;
  std::map<std::string, float> floatStats;
  std::map<std::string, bool> achievements;
  bool storeResult = true;
  bool scoreChanged = true; // the board took an uploaded score
  bool cloudApp = true, cloudAccount = true;
  uint64_t quotaTotal = 0, quotaFree = 0;
  std::map<std::string, std::string> cloud;
  // Objects that receive notices, in order of registration, which is also the order of delivery.
  // The pointers are borrowed here too.
  std::vector<CCallbackBase *> registered;
  std::vector<Notice> notices;
  std::string log;
};
// The one shared state behind the interfaces, the exported functions and the StandIn_ controls. No
// lock guards it, so calls must not overlap on different threads.
State g;

// One line for each call. Tests search this text, so changing the wording or the order of the
// fields breaks their expectations.
void Log(const std::string &line) { g.log += line + "\n"; }
std::string Num(uint64_t v) { return std::to_string(v); }

// Makes the folders of a file's path, as the client does for a download.
void MakeFoldersFor(const std::string &path) {
  // The search starts at 1 so that the slash of an absolute path does not produce an empty folder
  // name. For "/tmp/a/b.bin" it makes "/tmp" and then "/tmp/a"; the last part is left for the file
  // itself. A folder that already exists makes mkdir fail, which is harmless here.
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    mkdir(path.substr(0, at).c_str(), 0755);
}

// A call handle whose record arrives at the next SteamAPI_RunCallbacks.
template <typename Record> SteamCallHandle Answer(const Record &record) {
  // Zero stands for a call that could not be started: nothing is queued and no handle number is
  // used up, so no answer will follow.
  if (g.zeroHandles) return 0;
  const SteamCallHandle handle = g.nextHandle++;
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&record);
  // The record is copied as raw bytes because the caller's is a local variable, so Record must be
  // a plain type. The ioFailure setting is taken now, at the time of the call; changing it later
  // does not affect answers already queued.
  g.results.push_back({handle, g.ioFailure, std::vector<unsigned char>(bytes, bytes + sizeof record)});
  return handle;
}

// The pointer leads into g.boards and stays valid only until a board is added, since push_back may
// move the vector's contents.
Board *BoardNamed(const std::string &name) {
  for (Board &b : g.boards)
    if (b.name == name) return &b;
  return nullptr;
}
Board *BoardOf(SteamLeaderboardHandle handle) {
  for (Board &b : g.boards)
    if (b.handle == handle) return &b;
  return nullptr;
}
// Shared by both find calls. A missing board is created only when create is set; otherwise the
// answer still arrives, with handle 0 and the found flag 0.
SteamCallHandle FindAnswer(const char *name, bool create) {
  Board *b = BoardNamed(name);
  if (b == nullptr && create) {
    // The size is read before the board is added, so the first board gets handle 500 and the
    // second 501. No board has handle 0, which is kept for "not found".
    g.boards.push_back({name, 500 + g.boards.size(), {}, {}});
    b = &g.boards.back();
  }
  LeaderboardFindResult_t r{};
  r.m_hSteamLeaderboard = b ? b->handle : 0;
  r.m_bLeaderboardFound = b ? 1 : 0;
  return Answer(r);
}

class Client final : public ISteamClient {
public:
  void SetWarningMessageHook(void (*hook)(int, const char *)) override {
    Log("SetWarningMessageHook");
    // The hook is called at once, from inside this call. The text holds a bare %s with no argument
    // to go with it, so a hook that used the text as a format string would read an argument that
    // was never passed.
    if (hook) hook(0, "stand-in warning %s\n");
  }
};

class UserStats final : public ISteamUserStats {
public:
  // Accepts the request and does no more. A test that wants the reply to arrive has to queue it
  // with StandIn_QueueNotice.
  bool RequestCurrentStats() override {
    Log("RequestCurrentStats");
    return true;
  }
  // An unknown name returns false and leaves *value untouched. Reads are not logged, here or in
  // the other getters of this class.
  bool GetStat(const char *name, int32_t *value) override {
    auto it = g.stats.find(name);
    if (it == g.stats.end()) return false;
    *value = it->second;
    return true;
  }
  // Float stats live in a map of their own, so a name set as an integer is unknown here and the
  // other way round.
  bool GetStat(const char *name, float *value) override {
    auto it = g.floatStats.find(name);
    if (it == g.floatStats.end()) return false;
    *value = it->second;
    return true;
  }
  bool SetStat(const char *name, int32_t value) override {
    Log(std::string("SetStat ") + name + " " + std::to_string(value));
    // Written to both maps: stats makes the new value visible to GetStat, stored makes it visible
    // to the test through StandIn_Stat.
    g.stats[name] = value;
    g.stored[name] = value;
    return true;
  }
  bool SetStat(const char *name, float value) override {
    Log(std::string("SetStatFloat ") + name);
    g.floatStats[name] = value;
    return true;
  }
  bool UpdateAvgRateStat(const char *name, float, double) override {
    Log(std::string("UpdateAvgRateStat ") + name);
    return true;
  }
  // The return value says whether the name is known, and *achieved whether it is unlocked. A
  // cleared achievement therefore returns true with *achieved false, while an unknown one returns
  // false.
  bool GetAchievement(const char *name, bool *achieved) override {
    auto it = g.achievements.find(name);
    if (it == g.achievements.end()) return false;
    *achieved = it->second;
    return true;
  }
  // Adds the name when it is not there yet, so an achievement needs no scripting before it can be
  // set or cleared.
  bool SetAchievement(const char *name) override {
    Log(std::string("SetAchievement ") + name);
    g.achievements[name] = true;
    return true;
  }
  bool ClearAchievement(const char *name) override {
    Log(std::string("ClearAchievement ") + name);
    g.achievements[name] = false;
    return true;
  }
  // Returns the scripted outcome and moves no data, because SetStat has already recorded the
  // value. A refused store therefore does not undo what was set.
  bool StoreStats() override {
    Log("StoreStats");
    return g.storeResult;
  }
  // Leaves only a log line; the scripted stats and achievements keep their values.
  bool ResetAllStats(bool achievementsToo) override {
    Log(achievementsToo ? "ResetAllStats 1" : "ResetAllStats 0");
    return true;
  }
  SteamCallHandle FindLeaderboard(const char *name) override {
    Log(std::string("FindLeaderboard ") + name);
    return FindAnswer(name, false);
  }
  // The sort and display modes go into the log and are not kept with the board.
  SteamCallHandle FindOrCreateLeaderboard(const char *name, int sort, int display) override {
    Log(std::string("FindOrCreateLeaderboard ") + name + " " + std::to_string(sort) + " " + std::to_string(display));
    return FindAnswer(name, true);
  }
  const char *GetLeaderboardName(SteamLeaderboardHandle handle) override {
    Board *b = BoardOf(handle);
    return b ? b->name.c_str() : "";
  }
  // Queues only the number of entries. The entries themselves are fetched one at a time with
  // GetDownloadedLeaderboardEntry after the answer has arrived.
  SteamCallHandle DownloadLeaderboardEntries(SteamLeaderboardHandle board, int kind, int first, int last) override {
    Log("DownloadLeaderboardEntries " + std::to_string(board) + " " + std::to_string(kind) + " " +
        std::to_string(first) + " " + std::to_string(last));
    Board *b = BoardOf(board);
    LeaderboardScoresDownloaded_t r{};
    r.m_hSteamLeaderboard = board;
    // The board's own handle doubles as the handle of the downloaded entries, which is why
    // GetDownloadedLeaderboardEntry can look it up with BoardOf.
    r.m_hSteamLeaderboardEntries = board;
    int count = 0;
    if (b) {
      // For kind 0 the limits are global ranks, both included: with ranks 1, 2 and 5, a request
      // for 2 to 5 counts two entries. Other kinds ignore the limits and count the whole board.
      for (const LeaderboardEntry_t &e : b->entries)
        if (kind != 0 || (e.m_nGlobalRank >= first && e.m_nGlobalRank <= last)) ++count;
    }
    r.m_cEntryCount = count;
    return Answer(r);
  }
  bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntriesHandle entries, int index, LeaderboardEntry_t *entry,
                                     int32_t *details, int maxDetails) override {
    Board *b = BoardOf(entries);
    // A negative index has to be refused before the cast to size_t, which would turn it into a
    // huge number.
    if (b == nullptr || index < 0 || index >= static_cast<int>(b->entries.size())) return false;
    *entry = b->entries[static_cast<size_t>(index)];
    const std::vector<int32_t> &d = b->details[static_cast<size_t>(index)];
    // Copies no more than the caller has room for. With 4 stored details and maxDetails 2 only the
    // first two are written, and with maxDetails 0 the details pointer is not touched, so it may
    // then be null.
    for (size_t i = 0; i < d.size() && static_cast<int>(i) < maxDetails; ++i) details[i] = d[i];
    return true;
  }
  SteamCallHandle UploadLeaderboardScore(SteamLeaderboardHandle board, int method, int32_t score,
                                         const int32_t *details, int count) override {
    std::string line = "UploadLeaderboardScore " + std::to_string(board) + " " + std::to_string(method) + " " +
                       std::to_string(score) + " " + std::to_string(count);
    // Details follow the count in the log. Score 1200 with details 7 and 9, sent to board 500 by
    // method 1, gives "UploadLeaderboardScore 500 1 1200 2 7 9". A null pointer adds nothing.
    for (int i = 0; i < count && details; ++i) line += " " + std::to_string(details[i]);
    Log(line);
    LeaderboardScoreUploaded_t r{};
    r.m_bSuccess = 1;
    r.m_hSteamLeaderboard = board;
    r.m_nScore = score;
    // Success is reported for any board, and the score is not added to it. Whether the board took
    // the score is scripted separately, through StandIn_SetScoreChanged.
    r.m_bScoreChanged = g.scoreChanged ? 1 : 0;
    return Answer(r);
  }
};

class Friends final : public ISteamFriends {
public:
  // The pointer leads into the shared state, so it is good only until the name is changed or the
  // state is reset. The other getters that return text work the same way.
  const char *GetPersonaName() override { return g.persona.c_str(); }
  const char *GetFriendPersonaName(SteamId user) override {
    auto it = g.friends.find(user);
    return it == g.friends.end() ? "" : it->second.first.c_str();
  }
  bool RequestUserInformation(SteamId user, bool) override {
    Log("RequestUserInformation " + std::to_string(user));
    auto it = g.friends.find(user);
    // True means the name still has to be fetched, false that it is already at hand. A user the
    // test never named, or named with known set to false, gives true.
    return it == g.friends.end() || !it->second.second;
  }
  // The overlay calls have no effect beyond the log line, which is all a test can check them by.
  void ActivateGameOverlay(const char *dialog) override { Log(std::string("ActivateGameOverlay ") + dialog); }
  void ActivateGameOverlayToUser(const char *dialog, SteamId user) override {
    Log(std::string("ActivateGameOverlayToUser ") + dialog + " " + std::to_string(user));
  }
  void ActivateGameOverlayToWebPage(const char *url) override {
    Log(std::string("ActivateGameOverlayToWebPage ") + url);
  }
  void ActivateGameOverlayToStore(uint32_t app, int) override {
    Log("ActivateGameOverlayToStore " + std::to_string(app));
  }
};

class Utils final : public ISteamUtils {
public:
  uint32_t GetAppID() override { return g.app; }
  bool IsOverlayEnabled() override { return g.overlayEnabled; }
};

class User final : public ISteamUser {
public:
  bool BLoggedOn() override { return g.loggedOn; }
  SteamId GetSteamID() override { return g.user; }
};

class Apps final : public ISteamApps {
public:
  const char *GetCurrentGameLanguage() override { return g.language.c_str(); }
  const char *GetAvailableGameLanguages() override { return g.languages.c_str(); }
};

class Screenshots final : public ISteamScreenshots {
public:
  void HookScreenshots(bool hook) override { Log(hook ? "HookScreenshots 1" : "HookScreenshots 0"); }
  uint32_t AddScreenshotToLibrary(const char *path, const char *, int width, int height) override {
    Log(std::string("AddScreenshotToLibrary ") + path + " " + std::to_string(width) + "x" + std::to_string(height));
    // The same handle for each screenshot, so tests must tell screenshots apart by the logged path
    // and size.
    return 77;
  }
};

class RemoteStorage final : public ISteamRemoteStorage {
public:
  bool IsCloudEnabledForApp() override { return g.cloudApp; }
  bool IsCloudEnabledForAccount() override { return g.cloudAccount; }
  bool FilePersisted(const char *name) override { return g.cloud.count(name) != 0; }
  bool GetQuota(uint64_t *total, uint64_t *available) override {
    *total = g.quotaTotal;
    *available = g.quotaFree;
    return true;
  }
  // Only logged: the file stays in g.cloud, in contrast to FileDelete, which removes it.
  bool FileForget(const char *name) override {
    Log(std::string("FileForget ") + name);
    return true;
  }
  bool FileWrite(const char *name, const void *bytes, int32_t count) override {
    Log(std::string("FileWrite ") + name + " " + std::to_string(count));
    // Built from pointer and count, so zero bytes in the content are kept. An existing file is
    // replaced as a whole.
    g.cloud[name] = std::string(static_cast<const char *>(bytes), static_cast<size_t>(count));
    return true;
  }
  bool SetSyncPlatforms(const char *name, uint32_t platforms) override {
    Log(std::string("SetSyncPlatforms ") + name + " " + std::to_string(platforms));
    return true;
  }
  bool FileDelete(const char *name) override {
    Log(std::string("FileDelete ") + name);
    // False when there was no such file. The log line is written either way.
    return g.cloud.erase(name) != 0;
  }
  bool FileExists(const char *name) override { return g.cloud.count(name) != 0; }
  // Gives 0 for a missing file as well as for an empty one; FileExists tells the two apart.
  int32_t GetFileSize(const char *name) override {
    auto it = g.cloud.find(name);
    return it == g.cloud.end() ? 0 : static_cast<int32_t>(it->second.size());
  }
  SteamCallHandle FileShare(const char *name) override {
    Log(std::string("FileShare ") + name);
    RemoteStorageFileShareResult_t r{};
    r.m_eResult = 1;
    // Each call uses up one scripted result. With 2 and then 1 queued, the first share fails, the
    // second succeeds, and later ones succeed by default.
    if (!g.shareResults.empty()) {
      r.m_eResult = g.shareResults.front();
      g.shareResults.erase(g.shareResults.begin());
    }
    // Leaves the last byte alone. The record was zeroed above, so a name too long for the field is
    // cut but still ends in a zero.
    std::strncpy(r.m_rgchFilename, name, sizeof r.m_rgchFilename - 1);
    return Answer(r);
  }
  SteamCallHandle PublishWorkshopFile(const char *file, const char *preview, uint32_t app, const char *title,
                                      const char *description, int visibility, const void *, int type) override {
    Log(std::string("PublishWorkshopFile ") + file + " [" + preview + "] " + std::to_string(app) + " " + title + " " +
        description + " " + std::to_string(visibility) + " " + std::to_string(type));
    RemoteStoragePublishFileResult_t r{};
    // Result and file id are independent: id 99 is filled in even when the scripted result is a
    // failure, so callers have to look at the result first.
    r.m_eResult = g.publishResult;
    r.m_nPublishedFileId = 99;
    return Answer(r);
  }
  SteamCallHandle UGCDownloadToLocation(UGCHandle file, const char *location, uint32_t priority) override {
    Log("UGCDownloadToLocation " + std::to_string(file) + " " + location + " " + std::to_string(priority));
    RemoteStorageDownloadUGCResult_t r{};
    r.m_hFile = file;
    r.m_nAppID = g.app;
    auto it = g.ugcFiles.find(file);
    // A handle that was not added with StandIn_AddUGCFile gives result 9, and no file is written.
    r.m_eResult = it == g.ugcFiles.end() ? 9 : 1;
    if (it != g.ugcFiles.end()) {
      std::strncpy(r.m_pchFileName, it->second.name.c_str(), sizeof r.m_pchFileName - 1);
      r.m_nSizeInBytes = static_cast<int32_t>(it->second.bytes.size());
      const std::string path = location;
      MakeFoldersFor(path);
      // The file is written during the call, ahead of the answer, so its contents are already on
      // disk when the handler runs.
      if (FILE *out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(it->second.bytes.data(), 1, it->second.bytes.size(), out);
        std::fclose(out);
      }
    }
    return Answer(r);
  }
  int32_t FileRead(const char *name, void *bytes, int32_t count) override {
    auto it = g.cloud.find(name);
    if (it == g.cloud.end()) return 0;
    // Reads the smaller of the buffer and the file: 10 bytes stored and count 4 gives the first 4.
    // No terminating zero is added, so the caller must use the returned length.
    const int32_t n = std::min(count, static_cast<int32_t>(it->second.size()));
    std::memcpy(bytes, it->second.data(), static_cast<size_t>(n));
    return n;
  }
};

class UGC final : public ISteamUGC {
public:
  uint32_t GetNumSubscribedItems() override { return static_cast<uint32_t>(g.subscribed.size()); }
  uint32_t GetSubscribedItems(PublishedFileId *ids, uint32_t capacity) override {
    Log("GetSubscribedItems " + Num(capacity));
    uint32_t n = 0;
    // Stops at whichever ends first, the caller's array or the list, so a short array gets the
    // first ids and the return value says how many.
    for (; n < capacity && n < g.subscribed.size(); ++n) ids[n] = g.subscribed[n];
    return n;
  }
  uint32_t GetItemState(PublishedFileId item) override {
    auto it = g.items.find(item);
    return it == g.items.end() ? 0 : it->second.state;
  }
  bool GetItemInstallInfo(PublishedFileId item, uint64_t *size, char *folder, uint32_t folderSize,
                          uint32_t *stamp) override {
    Log("GetItemInstallInfo " + Num(item) + " " + Num(folderSize));
    auto it = g.items.find(item);
    // An item without a folder counts as not installed. On false the outputs are left as they
    // were. The check for folderSize 0 matters because snprintf would then write nothing, not even
    // the terminating zero.
    if (it == g.items.end() || it->second.folder.empty() || folderSize == 0) return false;
    std::snprintf(folder, folderSize, "%s", it->second.folder.c_str());
    *size = it->second.sizeOnDisk;
    *stamp = 1;
    return true;
  }
  bool GetItemDownloadInfo(PublishedFileId item, uint64_t *downloaded, uint64_t *total) override {
    auto it = g.items.find(item);
    // Fails until the test has called StandIn_SetItemDownload for the item. An item that is merely
    // known is not enough.
    if (it == g.items.end() || !it->second.downloadKnown) return false;
    *downloaded = it->second.downloaded;
    *total = it->second.total;
    return true;
  }
  UGCQueryHandle CreateQueryUserUGCRequest(uint32_t account, int list, int match, int sort, uint32_t creator,
                                           uint32_t consumer, uint32_t page) override {
    const UGCQueryHandle h = g.nextQuery++;
    // The entry stays until ReleaseQueryUGCRequest removes it, whether the query is sent or not.
    // StandIn_OpenQueries counts these entries, so a query that is never released shows up there.
    g.queries[h] = false;
    Log("CreateQueryUserUGCRequest " + Num(account) + " " + std::to_string(list) + " " + std::to_string(match) + " " +
        std::to_string(sort) + " " + Num(creator) + " " + Num(consumer) + " " + Num(page) + " -> " + Num(h));
    return h;
  }
  UGCQueryHandle CreateQueryAllUGCRequest(int kind, int match, uint32_t creator, uint32_t consumer,
                                          uint32_t page) override {
    const UGCQueryHandle h = g.nextQuery++;
    g.queries[h] = false;
    Log("CreateQueryAllUGCRequest " + std::to_string(kind) + " " + std::to_string(match) + " " + Num(creator) + " " +
        Num(consumer) + " " + Num(page) + " -> " + Num(h));
    return h;
  }
  SteamCallHandle SendQueryUGCRequest(UGCQueryHandle query) override {
    Log("SendQueryUGCRequest " + Num(query));
    auto it = g.queries.find(query);
    SteamUGCQueryCompleted_t r{};
    r.m_handle = query;
    // Result 8 marks a query that was never created or has already been released. An open one gets
    // the scripted result, and a result other than 1 brings no items.
    r.m_eResult = it == g.queries.end() ? 8 : g.queryResult;
    if (it != g.queries.end()) it->second = true;
    r.m_unNumResultsReturned = r.m_eResult == 1 ? static_cast<uint32_t>(g.items.size()) : 0;
    // Kept 10 above the returned number so that the two cannot be confused: 3 items give 3
    // returned and 13 matching.
    r.m_unTotalMatchingResults = r.m_unNumResultsReturned + 10;
    return Answer(r);
  }
  bool GetQueryUGCResult(UGCQueryHandle query, uint32_t index, SteamUGCDetails_t *details) override {
    // The query must still be open, so results have to be read before it is released. The scripted
    // fail index refuses a single item and leaves its neighbours readable.
    if (g.queries.count(query) == 0 || static_cast<int>(index) == g.queryFailIndex || index >= g.items.size())
      return false;
    auto it = g.items.begin();
    // A map has no access by position, so the iterator walks there. With ids 30 and 10 added in
    // that order, index 0 is item 10.
    std::advance(it, index);
    *details = it->second.details;
    return true;
  }
  bool ReleaseQueryUGCRequest(UGCQueryHandle query) override {
    Log("ReleaseQueryUGCRequest " + Num(query));
    // False on a second release of the same handle, since the first one erased it.
    return g.queries.erase(query) != 0;
  }
  // Common part of the query options. It logs before it checks, so an option set on a released
  // query is still visible in the log although the call returns false. The values are not kept and
  // do not filter the results.
  bool Setting(const std::string &what, UGCQueryHandle query, const std::string &value) {
    Log(what + " " + Num(query) + " " + value);
    return g.queries.count(query) != 0;
  }
  bool SetCloudFileNameFilter(UGCQueryHandle q, const char *name) override {
    return Setting("SetCloudFileNameFilter", q, name);
  }
  bool SetMatchAnyTag(UGCQueryHandle q, bool any) override { return Setting("SetMatchAnyTag", q, any ? "1" : "0"); }
  bool SetSearchText(UGCQueryHandle q, const char *text) override { return Setting("SetSearchText", q, text); }
  bool SetRankedByTrendDays(UGCQueryHandle q, uint32_t days) override {
    return Setting("SetRankedByTrendDays", q, Num(days));
  }
  bool AddRequiredTag(UGCQueryHandle q, const char *tag) override { return Setting("AddRequiredTag", q, tag); }
  bool AddExcludedTag(UGCQueryHandle q, const char *tag) override { return Setting("AddExcludedTag", q, tag); }
  bool SetReturnLongDescription(UGCQueryHandle q, bool on) override {
    return Setting("SetReturnLongDescription", q, on ? "1" : "0");
  }
  bool SetReturnTotalOnly(UGCQueryHandle q, bool on) override {
    return Setting("SetReturnTotalOnly", q, on ? "1" : "0");
  }
  bool SetAllowCachedResponse(UGCQueryHandle q, uint32_t age) override {
    return Setting("SetAllowCachedResponse", q, Num(age));
  }
  SteamCallHandle RequestUGCDetails(PublishedFileId item, uint32_t age) override {
    Log("RequestUGCDetails " + Num(item) + " " + Num(age));
    SteamUGCRequestUGCDetailsResult_t r{};
    auto it = g.items.find(item);
    if (it != g.items.end()) {
      r.m_details = it->second.details;
    } else {
      // For an unknown item the answer still carries the requested id, so the handler can match it
      // to its request; the failure is inside the details, as their own result.
      r.m_details.m_nPublishedFileId = item;
      r.m_details.m_eResult = 9; // not found
    }
    r.m_bCachedData = true;
    return Answer(r);
  }
  SteamCallHandle CreateItem(uint32_t app, int type) override {
    Log("CreateItem " + Num(app) + " " + std::to_string(type));
    CreateItemResult_t r{};
    r.m_eResult = 1;
    // New ids count up from 4000. The item is not added to g.items, so queries do not show it.
    r.m_nPublishedFileId = g.nextItem++;
    r.m_bUserNeedsToAcceptWorkshopLegalAgreement = true;
    return Answer(r);
  }
  // Hands out a number and keeps no record of the update. The setters below accept any handle and
  // leave their values only in the log.
  UGCUpdateHandle StartItemUpdate(uint32_t app, PublishedFileId item) override {
    const UGCUpdateHandle h = g.nextUpdate++;
    Log("StartItemUpdate " + Num(app) + " " + Num(item) + " -> " + Num(h));
    return h;
  }
  bool SetItemTitle(UGCUpdateHandle u, const char *title) override {
    Log("SetItemTitle " + Num(u) + " " + title);
    return true;
  }
  bool SetItemDescription(UGCUpdateHandle u, const char *text) override {
    Log("SetItemDescription " + Num(u) + " " + text);
    return true;
  }
  bool SetItemVisibility(UGCUpdateHandle u, int visibility) override {
    Log("SetItemVisibility " + Num(u) + " " + std::to_string(visibility));
    return true;
  }
  bool SetItemTags(UGCUpdateHandle u, const SteamParamStringArray_t *tags) override {
    std::string line = "SetItemTags " + Num(u);
    // A space before the first tag and commas between the rest, as in "SetItemTags 9000
    // maps,coop". A null list logs the handle alone.
    for (int i = 0; tags && i < tags->m_nNumStrings; ++i) line += std::string(i ? "," : " ") + tags->m_ppStrings[i];
    Log(line);
    return true;
  }
  bool SetItemContent(UGCUpdateHandle u, const char *folder) override {
    Log("SetItemContent " + Num(u) + " " + folder);
    return true;
  }
  bool SetItemPreview(UGCUpdateHandle u, const char *file) override {
    Log("SetItemPreview " + Num(u) + " " + file);
    return true;
  }
  SteamCallHandle SubmitItemUpdate(UGCUpdateHandle u, const char *note) override {
    Log("SubmitItemUpdate " + Num(u) + " " + note);
    SubmitItemUpdateResult_t r{};
    r.m_eResult = 1;
    return Answer(r);
  }
  // The handle is ignored: every update reports the one set of numbers from
  // StandIn_SetUpdateProgress.
  int GetItemUpdateProgress(UGCUpdateHandle, uint64_t *processed, uint64_t *total) override {
    *processed = g.updateProcessed;
    *total = g.updateTotal;
    return g.updateStatus;
  }
  // Works for either record type because both have a result and a file id field. It leaves
  // g.subscribed as it is; that list changes only through the test controls.
  template <typename Record> SteamCallHandle Subscription(const char *what, PublishedFileId item) {
    Log(std::string(what) + " " + Num(item));
    Record r{};
    r.m_eResult = 1;
    r.m_nPublishedFileId = item;
    return Answer(r);
  }
  SteamCallHandle SubscribeItem(PublishedFileId item) override {
    return Subscription<RemoteStorageSubscribePublishedFileResult_t>("SubscribeItem", item);
  }
  SteamCallHandle UnsubscribeItem(PublishedFileId item) override {
    return Subscription<RemoteStorageUnsubscribePublishedFileResult_t>("UnsubscribeItem", item);
  }
};

Client g_Client;
UserStats g_UserStats;
Friends g_Friends;
Utils g_Utils;
User g_User;
Apps g_Apps;
Screenshots g_Screenshots;
RemoteStorage g_Storage;
[[maybe_unused]] UGC g_UGC;

// Used by the interface accessors. The switch is read on each call, so setting it does not affect
// pointers that were handed out earlier.
template <typename T> T *Give(T &object) { return g.nullInterfaces ? nullptr : &object; }

// Writes to the object as well as the list, so the object must still be alive. The loop can stop
// at the first match because SteamAPI_RegisterCallback never leaves an object in the list twice.
void Unregister(CCallbackBase *object) {
  for (size_t i = 0; i < g.registered.size(); ++i) {
    if (g.registered[i] == object) {
      g.registered.erase(g.registered.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  // Clears just the one bit and leaves the other flags alone. The cast brings the complement,
  // which is an int, back to the width of the field.
  object->m_nCallbackFlags &= static_cast<uint8_t>(~CCallbackBase::k_ECallbackFlagsRegistered);
}

} // namespace

extern "C" {

// C linkage and default visibility put the plain name among the library's exported symbols, so it
// can be looked up by name even in a build that hides symbols by default. This holds for the
// functions below too.
__attribute__((visibility("default"))) bool SteamAPI_Init() {
  Log("SteamAPI_Init");
  return g.initResult;
}
// Delivers everything queued so far, call results first and notices after them, on the caller's
// thread.
__attribute__((visibility("default"))) void SteamAPI_RunCallbacks() {
  Log("SteamAPI_RunCallbacks");
  std::vector<CallResultRecord> results;
  // Taking the queue away first means a handler may make new calls: their answers go into the
  // fresh queue and wait for the next run. Looping over g.results directly would break when it
  // grows.
  results.swap(g.results);
  for (CallResultRecord &result : results) {
    auto it = g.pending.find(result.handle);
    // An answer nobody is waiting for is dropped, not kept. The object has to be registered for
    // the handle before the next run.
    if (it == g.pending.end()) continue;
    CCallbackBase *object = it->second;
    // Removed before Run, so the handler is free to register the same object for another call or
    // to destroy it.
    g.pending.erase(it);
    object->Run(result.bytes.data(), result.ioFailure, result.handle);
  }
  std::vector<Notice> notices;
  notices.swap(g.notices);
  for (Notice &notice : notices) {
    // A handler may unregister (and free) itself or others: walk a copy and
    // deliver only to objects still registered.
    std::vector<CCallbackBase *> targets = g.registered;
    for (CCallbackBase *object : targets) {
      bool still = false;
      // Compares addresses only and never looks inside the object, which may have been freed by an
      // earlier handler. The test of still must come before m_iCallback is read. An object
      // registered during this notice is not in the copy and first sees the next one.
      for (CCallbackBase *r : g.registered) still = still || r == object;
      if (still && object->m_iCallback == notice.id) object->Run(notice.bytes.data());
    }
  }
}
__attribute__((visibility("default"))) void SteamAPI_Shutdown() { Log("SteamAPI_Shutdown"); }
__attribute__((visibility("default"))) void SteamAPI_RegisterCallback(CCallbackBase *object, int id) {
  // An object already registered is taken out first, so it is listed once and answers to the
  // latest id only.
  if (object->m_nCallbackFlags & CCallbackBase::k_ECallbackFlagsRegistered) Unregister(object);
  object->m_iCallback = id;
  object->m_nCallbackFlags |= CCallbackBase::k_ECallbackFlagsRegistered;
  g.registered.push_back(object);
  Log("RegisterCallback " + std::to_string(id));
}
__attribute__((visibility("default"))) void SteamAPI_UnregisterCallback(CCallbackBase *object) {
  Log("UnregisterCallback " + std::to_string(object->m_iCallback));
  Unregister(object);
}
__attribute__((visibility("default"))) void SteamAPI_RegisterCallResult(CCallbackBase *object,
                                                                        SteamCallHandle handle) {
  // A second registration for the same handle replaces the first. One object may wait for several
  // handles at once.
  g.pending[handle] = object;
  Log("RegisterCallResult " + std::to_string(handle));
}
__attribute__((visibility("default"))) void SteamAPI_UnregisterCallResult(CCallbackBase *, SteamCallHandle handle) {
  // Goes by the handle alone. The answer may still be queued; SteamAPI_RunCallbacks then finds no
  // one waiting and drops it.
  g.pending.erase(handle);
  Log("UnregisterCallResult " + std::to_string(handle));
}

__attribute__((visibility("default"))) ISteamApps *SteamApps() { return Give(g_Apps); }
__attribute__((visibility("default"))) ISteamClient *SteamClient() { return Give(g_Client); }
__attribute__((visibility("default"))) ISteamFriends *SteamFriends() { return Give(g_Friends); }
__attribute__((visibility("default"))) ISteamRemoteStorage *SteamRemoteStorage() { return Give(g_Storage); }
__attribute__((visibility("default"))) ISteamScreenshots *SteamScreenshots() { return Give(g_Screenshots); }
__attribute__((visibility("default"))) ISteamUser *SteamUser() { return Give(g_User); }
__attribute__((visibility("default"))) ISteamUserStats *SteamUserStats() { return Give(g_UserStats); }
__attribute__((visibility("default"))) ISteamUtils *SteamUtils() { return Give(g_Utils); }
#ifndef QF_STANDIN_WITHOUT_UGC
// Compiled out when QF_STANDIN_WITHOUT_UGC is defined, which makes the lookup of this name fail.
// g_UGC then has no user, hence its maybe_unused mark.
__attribute__((visibility("default"))) ISteamUGC *SteamUGC() { return Give(g_UGC); }
#endif

// Forgets registered and waiting objects without touching them, so their registered flags stay
// set, and it starts the handle numbers over. Text pointers obtained earlier must not be used
// afterwards.
__attribute__((visibility("default"))) void StandIn_Reset() { g = State{}; }
__attribute__((visibility("default"))) void StandIn_SetInitResult(bool ok) { g.initResult = ok; }
__attribute__((visibility("default"))) void StandIn_SetAppId(uint32_t app) { g.app = app; }
__attribute__((visibility("default"))) void StandIn_SetUser(bool loggedOn, uint64_t id) {
  g.loggedOn = loggedOn;
  g.user = id;
}
__attribute__((visibility("default"))) void StandIn_SetPersonaName(const char *name) { g.persona = name; }
__attribute__((visibility("default"))) void StandIn_SetFriendName(uint64_t user, const char *name, bool known) {
  g.friends[user] = {name, known};
}
__attribute__((visibility("default"))) void StandIn_SetLanguages(const char *current, const char *available) {
  g.language = current;
  g.languages = available;
}
__attribute__((visibility("default"))) void StandIn_SetOverlayEnabled(bool enabled) { g.overlayEnabled = enabled; }
__attribute__((visibility("default"))) void StandIn_SetNullInterfaces(bool null) { g.nullInterfaces = null; }
__attribute__((visibility("default"))) void StandIn_SetStat(const char *name, int32_t value) {
  // Fills only what GetStat reads. StandIn_Stat does not see the value until the layer itself sets
  // it.
  g.stats[name] = value;
}
__attribute__((visibility("default"))) void StandIn_SetAchievement(const char *name, bool achieved) {
  g.achievements[name] = achieved;
}
__attribute__((visibility("default"))) void StandIn_SetStoreResult(bool accepted) { g.storeResult = accepted; }
__attribute__((visibility("default"))) void StandIn_SetScoreChanged(bool changed) { g.scoreChanged = changed; }
__attribute__((visibility("default"))) void StandIn_SetCloud(bool app, bool account, uint64_t total,
                                                             uint64_t available) {
  g.cloudApp = app;
  g.cloudAccount = account;
  g.quotaTotal = total;
  g.quotaFree = available;
}
__attribute__((visibility("default"))) void StandIn_QueueNotice(int id, const void *record, int size) {
  const unsigned char *bytes = static_cast<const unsigned char *>(record);
  // The record is copied, so the caller's may go out of scope at once. size must not exceed the
  // real size of the record.
  g.notices.push_back({id, std::vector<unsigned char>(bytes, bytes + size)});
}
__attribute__((visibility("default"))) void StandIn_SetCloudFile(const char *name, const char *bytes) {
  // Takes text up to the first zero byte; content with zeros in it can only come in through
  // FileWrite.
  g.cloud[name] = bytes;
}
__attribute__((visibility("default"))) void StandIn_AddLeaderboardEntry(const char *board, uint64_t user, int rank,
                                                                        int score, const int32_t *details,
                                                                        int count) {
  Board *b = BoardNamed(board);
  if (b == nullptr) {
    g.boards.push_back({board, 500 + g.boards.size(), {}, {}});
    b = &g.boards.back();
  }
  // User 0 is no player here: the call then just makes sure the board exists, so that a find
  // succeeds on an empty board.
  if (user == 0) return; // a board without entries
  LeaderboardEntry_t e{};
  e.m_steamIDUser = user;
  e.m_nGlobalRank = rank;
  e.m_nScore = score;
  e.m_cDetails = count;
  // Entries stay in the order they were added and are not sorted by rank. Both lists are extended
  // here to keep them in step.
  b->entries.push_back(e);
  b->details.emplace_back(details, details + count);
}
__attribute__((visibility("default"))) void StandIn_AddWorkshopItem(uint64_t id, const char *title, const char *tags,
                                                                    uint32_t state, const char *folder,
                                                                    bool subscribed) {
  WorkshopItem item{};
  item.details.m_nPublishedFileId = id;
  item.details.m_eResult = 1;
  // Takes the app id in force at this moment, so StandIn_SetAppId has to come before the items are
  // added.
  item.details.m_nConsumerAppID = g.app;
  item.details.m_ulSteamIDOwner = 0x0110000100000000ULL | id;
  std::snprintf(item.details.m_rgchTitle, sizeof item.details.m_rgchTitle, "%s", title);
  std::snprintf(item.details.m_rgchTags, sizeof item.details.m_rgchTags, "%s", tags);
  // Derived from the id but different from it: item 50 has file handle 51, so code that mixes up
  // the two gets a wrong number.
  item.details.m_hFile = id + 1;
  item.details.m_unVotesUp = 3;
  item.state = state;
  item.folder = folder;
  item.sizeOnDisk = 2048;
  // Adding an id again replaces the whole item, download numbers included, so
  // StandIn_SetItemDownload has to come after this call.
  g.items[id] = item;
  // Not checked for duplicates: adding a subscribed item twice lists its id twice.
  if (subscribed) g.subscribed.push_back(id);
}
__attribute__((visibility("default"))) void StandIn_SetItemDownload(uint64_t id, uint64_t downloaded,
                                                                    uint64_t total) {
  WorkshopItem &item = g.items[id];
  item.downloadKnown = true;
  item.downloaded = downloaded;
  item.total = total;
}
__attribute__((visibility("default"))) void StandIn_SetQueryResult(int result, int failIndex) {
  g.queryResult = result;
  g.queryFailIndex = failIndex;
}
__attribute__((visibility("default"))) int StandIn_OpenQueries() { return static_cast<int>(g.queries.size()); }
__attribute__((visibility("default"))) void StandIn_SetUpdateProgress(int status, uint64_t processed,
                                                                      uint64_t total) {
  g.updateStatus = status;
  g.updateProcessed = processed;
  g.updateTotal = total;
}
__attribute__((visibility("default"))) void StandIn_AddUGCFile(uint64_t handle, const char *name, const char *bytes) {
  g.ugcFiles[handle] = {name, bytes};
}
// The pointer is good only until the next logged call, which may move the text, so copy it before
// going on.
__attribute__((visibility("default"))) const char *StandIn_Log() { return g.log.c_str(); }
__attribute__((visibility("default"))) int StandIn_Registered() {
  // Counts callbacks and calls still waiting for an answer together, so 0 means the layer has left
  // nothing registered.
  return static_cast<int>(g.registered.size() + g.pending.size());
}
__attribute__((visibility("default"))) void StandIn_SetCallResults(bool zeroHandles, bool ioFailure) {
  g.zeroHandles = zeroHandles;
  g.ioFailure = ioFailure;
}
__attribute__((visibility("default"))) void StandIn_QueueShareResult(int result) { g.shareResults.push_back(result); }
__attribute__((visibility("default"))) void StandIn_SetPublishResult(int result) { g.publishResult = result; }
__attribute__((visibility("default"))) int32_t StandIn_Stat(const char *name) {
  auto it = g.stored.find(name);
  // Returns -1 when the layer has not set the stat, so a stat actually set to -1 looks the same.
  return it == g.stored.end() ? -1 : it->second;
}
__attribute__((visibility("default"))) const char *StandIn_CloudFile(const char *name) {
  auto it = g.cloud.find(name);
  // A missing file and an empty one both give an empty text, and content is seen only up to its
  // first zero byte.
  return it == g.cloud.end() ? "" : it->second.c_str();
}
}
