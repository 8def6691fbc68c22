// Workshop items: queries with their filters, item details, subscriptions,
// item creation and updates, downloads into the save area, and the install
// state of subscribed items. Answers reach game code as event 69; the folders
// of installed items join the file white list so that game code can open them.
#include "Platform/Console.h"
#include "Files/IO/IO.h"
#include "Files/Steam/Steam_Callbacks.h"
#include "Files/Steam/Steam_Functions.h"
#include "Files/Support/Support.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSteamEvent = 69;
constexpr int kResultOK = 1;
// Item states are bit masks, so several can hold at once: a state of 10 is 2 + 8, a legacy item
// that also needs an update.
constexpr uint32_t kStateLegacyItem = 2;
constexpr uint32_t kStateNeedsUpdate = 8;
constexpr uint32_t kStateDownloading = 16;
// Longest destination name, in bytes, that a download handler keeps to report back.
constexpr size_t kDestinationLimit = 1023;
// Longest full path, in bytes, handed to the download call; UGC_Download cuts a longer one.
constexpr size_t kDownloadPathLimit = 2047;

ISteamUGC *UGC() { return g_SteamApi.ugc ? g_SteamApi.ugc() : nullptr; }
ISteamRemoteStorage *Storage() { return g_SteamApi.remoteStorage ? g_SteamApi.remoteStorage() : nullptr; }
uint32_t AppId() {
  ISteamUtils *utils = g_SteamApi.utils ? g_SteamApi.utils() : nullptr;
  return utils ? utils->GetAppID() : 0;
}
// The low 32 bits of a 64-bit Steam ID are the account number, which is the form user queries
// take. Without a user interface the answer is 0.
uint32_t AccountId() {
  ISteamUser *user = g_SteamApi.user ? g_SteamApi.user() : nullptr;
  return user ? static_cast<uint32_t>(user->GetSteamID() & 0xffffffffu) : 0;
}

// Fills the text place of a pair whose value is a number. The typed constant makes sure that a
// character pointer is passed, not a plain zero.
const char *const kNoText = nullptr;
// Taking a bool turns a masked state into exactly 0 or 1: state & 16 is converted to true and
// gives 1.0, not 16.0.
double Flag(bool on) { return on ? 1.0 : 0.0; }
// The "result" of an answer: the record's code, or 0 on an I/O failure.
double ResultOf(int32_t code, bool ioFailure) { return ioFailure ? 0.0 : static_cast<double>(code); }

// A string field of a record, read no further than its array.
template <size_t N> std::string Field(const char (&text)[N]) { return std::string(text, strnlen(text, N)); }

// Copies one item's details into a map, for both query results and single detail requests. File
// ids, handles and the owner's Steam ID go in as 64-bit integers, because a double holds whole
// numbers exactly only up to 2^53. Texts pass through Field, so an array without a closing zero is
// not read past its end.
void DetailsToMap(const SteamUGCDetails_t &d, int map) {
  DS_MapAddInt64(map, "published_file_id", static_cast<int64_t>(d.m_nPublishedFileId));
  DS_MapAddReal(map, "result", d.m_eResult);
  DS_MapAddReal(map, "file_type", d.m_eFileType);
  DS_MapAddReal(map, "creator_app_id", d.m_nCreatorAppID);
  DS_MapAddReal(map, "consumer_app_id", d.m_nConsumerAppID);
  DS_MapAddString(map, "title", Field(d.m_rgchTitle).c_str());
  DS_MapAddString(map, "description", Field(d.m_rgchDescription).c_str());
  DS_MapAddInt64(map, "steam_id_owner", static_cast<int64_t>(d.m_ulSteamIDOwner));
  DS_MapAddReal(map, "time_created", d.m_rtimeCreated);
  DS_MapAddReal(map, "time_updated", d.m_rtimeUpdated);
  DS_MapAddReal(map, "time_added_to_user_list", d.m_rtimeAddedToUserList);
  DS_MapAddReal(map, "visibility", d.m_eVisibility);
  DS_MapAddReal(map, "banned", Flag(d.m_bBanned));
  DS_MapAddReal(map, "accepted_for_use", Flag(d.m_bAcceptedForUse));
  DS_MapAddReal(map, "tags_truncated", Flag(d.m_bTagsTruncated));
  DS_MapAddString(map, "tags", Field(d.m_rgchTags).c_str());
  DS_MapAddInt64(map, "handle_file", static_cast<int64_t>(d.m_hFile));
  DS_MapAddInt64(map, "handle_preview_file", static_cast<int64_t>(d.m_hPreviewFile));
  DS_MapAddString(map, "filename", Field(d.m_pchFileName).c_str());
  DS_MapAddReal(map, "file_size", d.m_nFileSize);
  DS_MapAddReal(map, "preview_file_size", d.m_nPreviewFileSize);
  DS_MapAddString(map, "url", Field(d.m_rgchURL).c_str());
  DS_MapAddReal(map, "votes_up", d.m_unVotesUp);
  DS_MapAddReal(map, "votes_down", d.m_unVotesDown);
  DS_MapAddReal(map, "score", d.m_flScore);
  DS_MapAddReal(map, "num_children", d.m_unNumChildren);
  // The account number alone, the low half of steam_id_owner. It is below 2^32, so it fits a
  // double exactly.
  DS_MapAddReal(map, "account_id_owner", static_cast<double>(d.m_ulSteamIDOwner & 0xffffffffu));
}

// A map with "event_type", "id" and "result", the first keys of every answer.
int AnswerMap(const char *eventType, int id, double result) {
  // Each pair is a key, a number and a text. The event type uses the text place and leaves the
  // number at 0.0, while the id and result use the number and pass kNoText.
  return DS_MapCreateFromPairs(3, "event_type", 0.0, eventType, "id", static_cast<double>(id), kNoText, "result",
                               result, kNoText);
}

void WhitelistFolder(const char *path, uint32_t state) {
  // A legacy item's path names its file: its folder is what gets opened.
  char *folder = (state & kStateLegacyItem) ? ExtractPath(path) : nullptr;
  // The path itself is used for items that are not legacy, and also when ExtractPath gives nothing
  // back.
  const char *place = folder ? folder : path;
  // An empty path is skipped, and so is a folder that an entry already covers. Items are refreshed
  // at start, on install and on each install query, so without this test the list would gather
  // repeated entries.
  if (place[0] != 0 && !Whitelist_MatchPrefix(g_FileWhitelist, place)) {
    DebugConsole.Output("Adding Workshop Item to whitelist: %s\n", place);
    Whitelist_Add(&g_FileWhitelist, place, true);
  }
  // `place` may point into this block, so it can be freed only after the last use of `place`.
  if (folder) MemoryManager_Free(folder);
}

// Puts an installed item's folder on the white list. An item for which Steam gives no install
// information, such as one still waiting to be downloaded, is left alone.
void RefreshItem(PublishedFileId item) {
  ISteamUGC *ugc = UGC();
  if (ugc == nullptr) return;
  const uint32_t state = ugc->GetItemState(item);
  uint64_t size = 0;
  uint32_t stamp = 0;
  char folder[1024] = {};
  if (ugc->GetItemInstallInfo(item, &size, folder, sizeof folder, &stamp)) {
    // Guarantees a closing zero even if the path filled the whole buffer.
    folder[sizeof folder - 1] = 0;
    WhitelistFolder(folder, state);
  }
}

// The handlers of one request each, listed while they wait so that the
// shutdown frees the ones whose answer never came.
class UGCRequest {
public:
  // The pending list holds base pointers, so deleting through one needs a virtual destructor to
  // destroy the derived handler together with its call result and strings.
  virtual ~UGCRequest() = default;
};
// Send adds a handler when its call is under way and Post takes it out. What is left at
// UGC_Shutdown is still waiting.
std::vector<UGCRequest *> g_PendingRequests;

// One request's handler: the request id and the call result of its record.
// A call the library refused (handle 0) is never answered, so its handler
// goes at once.
template <typename Self, typename Record> class UGCHandler : public UGCRequest {
public:
  using Method = void (Self::*)(Record *record, bool ioFailure);

protected:
  explicit UGCHandler(int id) : m_id(id) {}
  // Ties the handler to its call and gives back the request id, which game code later finds under
  // "id" in the event. The handler must come from new, as it is deleted either here or in Post.
  static double Send(Self *handler, SteamCallHandle call, Method method) {
    // Copied first because the handler may be deleted before the return.
    const int id = handler->m_id;
    handler->m_result.Set(call, handler, method);
    if (handler->m_result.IsActive())
      g_PendingRequests.push_back(handler);
    else
      delete handler;
    return id;
  }
  // Sends the finished map as an event and ends the handler. It must be the last thing an answer
  // method does, since the object is gone when it returns.
  void Post(int map) {
    Async_PostMapEvent(map, kSteamEvent);
    // The cast gives the pointer the type stored in the list, so that it can be compared with the
    // entries.
    Steam_DropPending(g_PendingRequests, static_cast<UGCRequest *>(this));
    delete this;
  }
  int m_id;
  CCallResult<Self, Record> m_result;
};

// Sends a query and turns its answer into a map with a nested list holding one map per item. It
// keeps the query handle, because the items are read through that handle once the answer has
// arrived.
class CQueryUGCResultHandler final : public UGCHandler<CQueryUGCResultHandler, SteamUGCQueryCompleted_t> {
public:
  static double Start(UGCQueryHandle query) {
    ISteamUGC *ugc = UGC();
    auto *h = new CQueryUGCResultHandler(Async_TakeRequestId(), query);
    // Without an interface the call handle is 0, which Send treats like a refused call. The other
    // Start methods that fetch an interface do the same.
    return Send(h, ugc ? ugc->SendQueryUGCRequest(query) : 0, &CQueryUGCResultHandler::OnAnswer);
  }

private:
  CQueryUGCResultHandler(int id, UGCQueryHandle query) : UGCHandler(id), m_query(query) {}
  void OnAnswer(SteamUGCQueryCompleted_t *r, bool ioFailure) {
    const double result = ResultOf(r->m_eResult, ioFailure);
    // After an I/O failure the record's contents mean nothing, so the counts are set to 0 and not
    // taken from it.
    const uint32_t count = ioFailure ? 0 : r->m_unNumResultsReturned;
    int map = AnswerMap("ugc_query", m_id, result);
    DS_MapAddReal(map, "num_results", count);
    DS_MapAddReal(map, "total_matching", ioFailure ? 0 : r->m_unTotalMatchingResults);
    DS_MapAddInt64(map, "ugc_query_handle", static_cast<int64_t>(m_query));
    DS_MapAddReal(map, "cached_data", Flag(!ioFailure && r->m_bCachedData));
    ISteamUGC *ugc = UGC();
    // "results_list" exists only when the query succeeded and returned something. Game code has to
    // check for the key, or for "num_results" above 0, before using it.
    if (result == kResultOK && count > 0 && ugc != nullptr) {
      const int list = DS_ListCreate();
      DS_MapAddList(map, "results_list", list);
      // Large enough to live on the heap.
      std::vector<SteamUGCDetails_t> details(1);
      for (uint32_t i = 0; i < count; ++i) {
        // Cleared for each item so that no value from the previous one can carry over.
        details[0] = SteamUGCDetails_t{};
        // An unreadable item is left out, so the list can be shorter than "num_results": with 3
        // results and a failure at index 1, the list holds 2 maps.
        if (!ugc->GetQueryUGCResult(m_query, i, &details[0])) continue;
        const int item = DS_MapCreate();
        DetailsToMap(details[0], item);
        DS_ListAddMap(list, item);
      }
    }
    // Released only after the loop, which still reads through the handle. The "ugc_query_handle"
    // in the event therefore tells game code which query was answered but can't be used for
    // another call.
    if (ugc) ugc->ReleaseQueryUGCRequest(m_query);
    Post(map);
  }
  UGCQueryHandle m_query;
};

// Asks for the details of one item. They are written straight into the event's map, not into a
// nested list as for a query.
class CRequestUGCDetailsResultHandler final
    : public UGCHandler<CRequestUGCDetailsResultHandler, SteamUGCRequestUGCDetailsResult_t> {
public:
  static double Start(PublishedFileId item, uint32_t maxAge) {
    ISteamUGC *ugc = UGC();
    auto *h = new CRequestUGCDetailsResultHandler(Async_TakeRequestId());
    return Send(h, ugc ? ugc->RequestUGCDetails(item, maxAge) : 0, &CRequestUGCDetailsResultHandler::OnAnswer);
  }

private:
  using UGCHandler::UGCHandler;
  void OnAnswer(SteamUGCRequestUGCDetailsResult_t *r, bool ioFailure) {
    const double result = ResultOf(r->m_details.m_eResult, ioFailure);
    int map = AnswerMap("ugc_item_details", m_id, result);
    DS_MapAddReal(map, "cached_data", Flag(!ioFailure && r->m_bCachedData));
    // DetailsToMap writes "result" as well, but on this path it is the same 1 that AnswerMap has
    // already stored. On failure the map carries no details.
    if (result == kResultOK) DetailsToMap(r->m_details, map);
    Post(map);
  }
};

// Serves both subscribing and unsubscribing, whose records differ in type but share the two fields
// read here. The event type tells game code which of them was answered.
template <typename Record>
class CSubscriptionHandler final : public UGCHandler<CSubscriptionHandler<Record>, Record> {
  using Base = UGCHandler<CSubscriptionHandler<Record>, Record>;

public:
  // Takes a call that has already been made, unlike the other handlers, because the two operations
  // use different interface methods.
  static double Start(const char *eventType, SteamCallHandle call) {
    auto *h = new CSubscriptionHandler(Async_TakeRequestId(), eventType);
    return Base::Send(h, call, &CSubscriptionHandler::OnAnswer);
  }

private:
  CSubscriptionHandler(int id, const char *eventType) : Base(id), m_eventType(eventType) {}
  void OnAnswer(Record *r, bool ioFailure) {
    // `this->` is required: the base class depends on the template parameter, so its members are
    // not found by their plain names.
    int map = AnswerMap(m_eventType, this->m_id, ResultOf(r->m_eResult, ioFailure));
    DS_MapAddInt64(map, "published_file_id", static_cast<int64_t>(r->m_nPublishedFileId));
    this->Post(map);
  }
  // Only the pointer is kept, so the text must outlive the request. The callers pass string
  // literals, which do.
  const char *m_eventType;
};
using CSubscribeItemResultHandler = CSubscriptionHandler<RemoteStorageSubscribePublishedFileResult_t>;
using CUnsubscribeItemResultHandler = CSubscriptionHandler<RemoteStorageUnsubscribePublishedFileResult_t>;

// Creates an empty item. The "published_file_id" in its event is what UGC_StartItemUpdate needs
// before the item can be given a title or content.
class CCreateItemResultHandler final : public UGCHandler<CCreateItemResultHandler, CreateItemResult_t> {
public:
  static double Start(uint32_t app, int fileType) {
    ISteamUGC *ugc = UGC();
    auto *h = new CCreateItemResultHandler(Async_TakeRequestId());
    return Send(h, ugc ? ugc->CreateItem(app, fileType) : 0, &CCreateItemResultHandler::OnAnswer);
  }

private:
  using UGCHandler::UGCHandler;
  void OnAnswer(CreateItemResult_t *r, bool ioFailure) {
    int map = AnswerMap("ugc_create_item", m_id, ResultOf(r->m_eResult, ioFailure));
    // When this is 1, the user still has to accept the Workshop legal agreement, and Steam keeps
    // the item hidden until then.
    DS_MapAddReal(map, "legal_agreement_required", Flag(r->m_bUserNeedsToAcceptWorkshopLegalAgreement));
    DS_MapAddInt64(map, "published_file_id", static_cast<int64_t>(r->m_nPublishedFileId));
    Post(map);
  }
};

// Sends the changes gathered on an update handle. While the upload runs, UGC_GetItemUpdateProgress
// can be asked about the same handle.
class CSubmitItemUpdateResultHandler final
    : public UGCHandler<CSubmitItemUpdateResultHandler, SubmitItemUpdateResult_t> {
public:
  static double Start(UGCUpdateHandle update, const char *note) {
    ISteamUGC *ugc = UGC();
    auto *h = new CSubmitItemUpdateResultHandler(Async_TakeRequestId());
    return Send(h, ugc ? ugc->SubmitItemUpdate(update, note) : 0, &CSubmitItemUpdateResultHandler::OnAnswer);
  }

private:
  using UGCHandler::UGCHandler;
  void OnAnswer(SubmitItemUpdateResult_t *r, bool ioFailure) {
    int map = AnswerMap("ugc_update_item", m_id, ResultOf(r->m_eResult, ioFailure));
    DS_MapAddReal(map, "legal_agreement_required", Flag(r->m_bUserNeedsToAcceptWorkshopLegalAgreement));
    Post(map);
  }
};

// Downloads a shared file to a place on disk. The handler remembers the name game code asked for,
// so the event can report that name and not the full path.
class CUGCDownloadResultHandler final
    : public UGCHandler<CUGCDownloadResultHandler, RemoteStorageDownloadUGCResult_t> {
public:
  static double Start(UGCHandle file, const char *destination, const char *path) {
    ISteamRemoteStorage *storage = Storage();
    auto *h = new CUGCDownloadResultHandler(Async_TakeRequestId(), destination);
    return Send(h, storage ? storage->UGCDownloadToLocation(file, path, 0) : 0, &CUGCDownloadResultHandler::OnAnswer);
  }

private:
  // Reads no more than kDestinationLimit bytes of the name, so a longer one is reported cut to
  // 1023 bytes.
  CUGCDownloadResultHandler(int id, const char *destination)
      : UGCHandler(id), m_destination(destination, strnlen(destination, kDestinationLimit)) {}
  void OnAnswer(RemoteStorageDownloadUGCResult_t *r, bool ioFailure) {
    int map = AnswerMap("ugc_download", m_id, ResultOf(r->m_eResult, ioFailure));
    DS_MapAddString(map, "original_filename", Field(r->m_pchFileName).c_str());
    DS_MapAddString(map, "dest_filename", m_destination.c_str());
    DS_MapAddInt64(map, "ugc_handle", static_cast<int64_t>(r->m_hFile));
    Post(map);
  }
  // A copy, because the answer arrives after UGC_Download has returned and the caller's text may
  // be gone.
  std::string m_destination;
};

// The three notices of items, each for this app only.
class CUGCCallbacks {
public:
  CUGCCallbacks()
      : m_subscribed(this, &CUGCCallbacks::OnItemSubscribed),
        m_unsubscribed(this, &CUGCCallbacks::OnItemUnsubscribed), m_installed(this, &CUGCCallbacks::OnItemInstalled) {
  }

private:
  // Notices answer no request, so their maps have neither "id" nor "result". Game code tells them
  // from answers by "event_type".
  static void PostNotice(const char *eventType, PublishedFileId item) {
    int map = DS_MapCreateFromPairs(1, "event_type", 0.0, eventType);
    DS_MapAddInt64(map, "published_file_id", static_cast<int64_t>(item));
    Async_PostMapEvent(map, kSteamEvent);
  }
  void OnItemSubscribed(RemoteStoragePublishedFileSubscribed_t *r) {
    if (r->m_nAppID != AppId()) return;
    DebugConsole.Output("Steam UGC - an item was subscribed (%llu)\n",
                        static_cast<unsigned long long>(r->m_nPublishedFileId));
    PostNotice("ugc_item_subscribed", r->m_nPublishedFileId);
  }
  void OnItemUnsubscribed(RemoteStoragePublishedFileUnsubscribed_t *r) {
    if (r->m_nAppID != AppId()) return;
    DebugConsole.Output("Steam UGC - an item was unsubscribed (%llu)\n",
                        static_cast<unsigned long long>(r->m_nPublishedFileId));
    PostNotice("ugc_item_unsubscribed", r->m_nPublishedFileId);
  }
  void OnItemInstalled(ItemInstalled_t *r) {
    if (r->m_unAppID != AppId()) return;
    DebugConsole.Output("SteamUGC - an item was installed (%llx)\n",
                        static_cast<unsigned long long>(r->m_nPublishedFileId));
    // Must come before the notice, so that the item's folder is already on the white list when
    // game code reacts to the event and opens its files.
    RefreshItem(r->m_nPublishedFileId);
    PostNotice("ugc_item_installed", r->m_nPublishedFileId);
  }
  CCallback<CUGCCallbacks, RemoteStoragePublishedFileSubscribed_t, false> m_subscribed;
  CCallback<CUGCCallbacks, RemoteStoragePublishedFileUnsubscribed_t, false> m_unsubscribed;
  CCallback<CUGCCallbacks, ItemInstalled_t, false> m_installed;
};
// Lives from UGC_Init to UGC_Shutdown, and notices of items are received only in that time.
CUGCCallbacks *g_UGCCallbacks = nullptr;

// Returns the ids of the subscribed items, or an empty vector when there are none.
std::vector<PublishedFileId> SubscribedItems(ISteamUGC *ugc) {
  const uint32_t count = ugc->GetNumSubscribedItems();
  std::vector<PublishedFileId> ids(count);
  if (count == 0) return ids;
  const uint32_t got = ugc->GetSubscribedItems(ids.data(), count);
  // The number can change between the two calls, so the smaller one is used. With room for 5 ids,
  // an answer of 3 trims the vector to 3 and an answer of 7 leaves it at 5, with no invented zero
  // ids at the end.
  ids.resize(got < count ? got : count);
  return ids;
}

// A destination the download must not take: empty, or with a ".." component
// that would climb out of the save area.
bool RefusedDestination(const char *name) {
  if (name[0] == 0) return true;
  const char *part = name;
  while (true) {
    // Finds the end of this component: the next slash of either kind, or the closing zero.
    const char *end = part + std::strcspn(part, "/\\");
    // Only a component that is exactly ".." is refused. "a/../b" passes "a" and stops at "..",
    // while "a..b" is one component of four characters and is accepted.
    if (end - part == 2 && part[0] == '.' && part[1] == '.') return true;
    if (*end == 0) return false;
    part = end + 1;
  }
}

double Answer(bool ok) { return ok ? 1 : 0; }

// One yes-or-no operation of the workshop interface, answered as 1 or 0.
template <typename... Params, typename... Args> double Ask(bool (ISteamUGC::*operation)(Params...), Args... args) {
  // The method's parameter types and the passed argument types are deduced separately, so an
  // argument only has to convert to its parameter and need not match it exactly. A missing
  // interface gives 0, the same as a refusal.
  ISteamUGC *ugc = UGC();
  return Answer(ugc != nullptr && (ugc->*operation)(args...));
}

} // namespace

// Starts listening for notices, then puts the folders of items that are already installed on the
// white list. Those items cause no install notice in this run, so without the loop their files
// would stay closed to game code.
void UGC_Init() {
  // Created before the interface is tested, so the notices are set up even when the list of items
  // can't be read.
  g_UGCCallbacks = new CUGCCallbacks();
  ISteamUGC *ugc = UGC();
  if (ugc == nullptr) return;
  DebugConsole.Output("Found %d subscribed items\n", static_cast<int>(ugc->GetNumSubscribedItems()));
  for (PublishedFileId item : SubscribedItems(ugc)) RefreshItem(item);
}

// The notices are stopped first, then the handlers still waiting are freed. Their requests never
// post an event.
void UGC_Shutdown() {
  delete g_UGCCallbacks;
  g_UGCCallbacks = nullptr;
  Steam_FreePending(g_PendingRequests, "workshop request");
}

// Returns the request id, or -1 for a refused name, in which case no request is made and no event
// follows.
double UGC_Download(uint64_t file, const char *destination) {
  if (RefusedDestination(destination)) {
    DebugConsole.Output("steam_ugc_download: refused destination name \"%s\"\n", destination);
    return -1;
  }
  // The destination is relative to the save area, so its prefix goes in front. The handler gets
  // both forms: the full path to write to and the plain name to report.
  std::string path = std::string(Platform_GetSavePrefix()) + destination;
  if (path.size() > kDownloadPathLimit) path.resize(kDownloadPathLimit);
  return CUGCDownloadResultHandler::Start(file, destination, path.c_str());
}

double UGC_CreateItem(uint32_t consumerApp, int fileType) {
  return CCreateItemResultHandler::Start(consumerApp, fileType);
}
double UGC_SubmitItemUpdate(uint64_t update, const char *changeNote) {
  return CSubmitItemUpdateResultHandler::Start(update, changeNote);
}
// The call is made here and only its handle is passed on. A missing interface gives handle 0, and
// the handler is then dropped in Send.
double UGC_SubscribeItem(uint64_t item) {
  ISteamUGC *ugc = UGC();
  return CSubscribeItemResultHandler::Start("ugc_subscribe_item", ugc ? ugc->SubscribeItem(item) : 0);
}
double UGC_UnsubscribeItem(uint64_t item) {
  ISteamUGC *ugc = UGC();
  return CUnsubscribeItemResultHandler::Start("ugc_unsubscribe_item", ugc ? ugc->UnsubscribeItem(item) : 0);
}
double UGC_RequestItemDetails(uint64_t item, uint32_t maxAgeSeconds) {
  return CRequestUGCDetailsResultHandler::Start(item, maxAgeSeconds);
}
// Uses the query up: its handle is released when the answer arrives, so a further page needs a new
// query.
double UGC_SendQuery(uint64_t query) { return CQueryUGCResultHandler::Start(query); }

// Queries the items of the signed-in user, with this app as the consumer and 0 as the creator app.
uint64_t UGC_CreateQueryUser(int list, int match, int sort, uint32_t page) {
  return UGC_CreateQueryUserEx(list, match, sort, page, AccountId(), 0, AppId());
}
uint64_t UGC_CreateQueryUserEx(int list, int match, int sort, uint32_t page, uint32_t account, uint32_t creatorApp,
                               uint32_t consumerApp) {
  ISteamUGC *ugc = UGC();
  // The interface takes the account first and the page last, unlike this function. Most of these
  // arguments are plain integers, so the compiler would not notice a swap.
  return ugc ? ugc->CreateQueryUserUGCRequest(account, list, match, sort, creatorApp, consumerApp, page) : 0;
}
uint64_t UGC_CreateQueryAll(int queryKind, int match, uint32_t page) {
  return UGC_CreateQueryAllEx(queryKind, match, page, 0, AppId());
}
// Returns a query handle, or 0 without an interface. The handle takes its filters next and is then
// passed to UGC_SendQuery.
uint64_t UGC_CreateQueryAllEx(int queryKind, int match, uint32_t page, uint32_t creatorApp, uint32_t consumerApp) {
  ISteamUGC *ugc = UGC();
  return ugc ? ugc->CreateQueryAllUGCRequest(queryKind, match, creatorApp, consumerApp, page) : 0;
}

// This and the setters below change a query that has been created but not yet sent. Each answers 1
// if Steam accepted the setting and 0 otherwise.
double UGC_QuerySetCloudFileNameFilter(uint64_t query, const char *name) {
  return Ask(&ISteamUGC::SetCloudFileNameFilter, query, name);
}
double UGC_QuerySetMatchAnyTag(uint64_t query, bool any) { return Ask(&ISteamUGC::SetMatchAnyTag, query, any); }
double UGC_QuerySetSearchText(uint64_t query, const char *text) {
  return Ask(&ISteamUGC::SetSearchText, query, text);
}
double UGC_QuerySetRankedByTrendDays(uint64_t query, uint32_t days) {
  return Ask(&ISteamUGC::SetRankedByTrendDays, query, days);
}
double UGC_QueryAddRequiredTag(uint64_t query, const char *tag) {
  return Ask(&ISteamUGC::AddRequiredTag, query, tag);
}
double UGC_QueryAddExcludedTag(uint64_t query, const char *tag) {
  return Ask(&ISteamUGC::AddExcludedTag, query, tag);
}
double UGC_QuerySetReturnLongDescription(uint64_t query, bool on) {
  return Ask(&ISteamUGC::SetReturnLongDescription, query, on);
}
double UGC_QuerySetReturnTotalOnly(uint64_t query, bool on) { return Ask(&ISteamUGC::SetReturnTotalOnly, query, on); }
// Allows Steam to answer from its cache if the data is no older than this many seconds. The event
// then shows it in "cached_data".
double UGC_QuerySetAllowCachedResponse(uint64_t query, uint32_t maxAgeSeconds) {
  return Ask(&ISteamUGC::SetAllowCachedResponse, query, maxAgeSeconds);
}

// Opens an update of an existing item and returns its handle, or 0 without an interface. The
// setters below only collect changes on the handle; nothing is uploaded until
// UGC_SubmitItemUpdate.
uint64_t UGC_StartItemUpdate(uint32_t consumerApp, uint64_t item) {
  ISteamUGC *ugc = UGC();
  return ugc ? ugc->StartItemUpdate(consumerApp, item) : 0;
}
double UGC_SetItemTitle(uint64_t update, const char *title) { return Ask(&ISteamUGC::SetItemTitle, update, title); }
double UGC_SetItemDescription(uint64_t update, const char *description) {
  return Ask(&ISteamUGC::SetItemDescription, update, description);
}
double UGC_SetItemVisibility(uint64_t update, int visibility) {
  return Ask(&ISteamUGC::SetItemVisibility, update, visibility);
}
double UGC_SetItemTags(uint64_t update, const char *const *tags, int count) {
  ISteamUGC *ugc = UGC();
  // Wraps the caller's array without copying it. The cast is needed only because the Steam
  // structure declares its pointer without the inner const.
  SteamParamStringArray_t list{const_cast<const char **>(tags), count};
  return Answer(ugc && ugc->SetItemTags(update, &list));
}

// Names the folder whose files become the item's content. Steam gets a full path, so the name from
// game code is resolved first, and the answer is 0 if no such folder exists.
double UGC_SetItemContent(uint64_t update, const char *folder) {
  char path[1024];
  // The save area is tried before the bundle. Both attempts write to the same buffer, so
  // afterwards `path` holds the place that matched.
  const bool found = (SaveAreaPath(path, sizeof path, folder) && path[0] != 0 && DirectoryExists(path)) ||
                     (BundlePath(path, sizeof path, folder) && path[0] != 0 && DirectoryExists(path));
  if (!found) {
    DebugConsole.Output("ERROR:failed to find content directory %s\n", folder);
    return 0;
  }
  DebugConsole.Output("Found content directory: %s\n", path);
  ISteamUGC *ugc = UGC();
  const int answer = ugc && ugc->SetItemContent(update, path) ? 1 : 0;
  DebugConsole.Output("SetItemContent result=%d\n", answer);
  return answer;
}

// Resolves the preview image as UGC_SetItemContent does its folder, save area first, but looks for
// a file and not a directory.
double UGC_SetItemPreview(uint64_t update, const char *file) {
  char path[1024];
  const bool found = (SaveFileExists(file) && SaveAreaPath(path, sizeof path, file) && path[0] != 0) ||
                     (BundleFileExists(file) && BundlePath(path, sizeof path, file) && path[0] != 0);
  if (!found) {
    DebugConsole.Output("ERROR:failed to find preview file %s\n", file);
    return 0;
  }
  DebugConsole.Output("found preview file: %s\n", path);
  ISteamUGC *ugc = UGC();
  const int answer = ugc && ugc->SetItemPreview(update, path) ? 1 : 0;
  DebugConsole.Output("SetItemPreview result=%d\n", answer);
  return answer;
}

// Reports how far a submitted update has come. The answer is 1 in every case, so game code must
// look at "status_code": without an interface it is 0, "Invalid", with both byte counts at 0.
double UGC_GetItemUpdateProgress(uint64_t update, int map) {
  static const char *const kStatus[] = {"Invalid",          "PreparingConfig",      "PreparingContent",
                                        "UploadingContent", "UploadingPreviewFile", "CommittingChanges"};
  ISteamUGC *ugc = UGC();
  uint64_t processed = 0, total = 0;
  const int status = ugc ? ugc->GetItemUpdateProgress(update, &processed, &total) : 0;
  // A negative map id means that there is no map to fill.
  if (map >= 0) {
    DS_MapClear(map);
    DS_MapAddReal(map, "status_code", status);
    // The names are indexed by status, so 3 gives "UploadingContent". The range test keeps a
    // status outside 0 to 5 from reading beyond the table.
    DS_MapAddString(map, "status_string", status >= 0 && status <= 5 ? kStatus[status] : "unknown");
    DS_MapAddReal(map, "bytes_processed", static_cast<double>(processed));
    DS_MapAddReal(map, "bytes_total", static_cast<double>(total));
  }
  return 1;
}

double UGC_NumSubscribedItems() {
  ISteamUGC *ugc = UGC();
  return ugc ? ugc->GetNumSubscribedItems() : 0;
}

// Replaces the list's contents with the subscribed ids and returns how many there are. With a bad
// list id or no interface it returns 0 and leaves the list as it was.
double UGC_GetSubscribedItems(int list) {
  ISteamUGC *ugc = UGC();
  if (list < 0 || ugc == nullptr) return 0;
  DS_ListClear(list);
  const std::vector<PublishedFileId> ids = SubscribedItems(ugc);
  // Added as 64-bit integers so that large ids keep every digit.
  for (PublishedFileId id : ids) DS_ListAddInt64(list, static_cast<int64_t>(id));
  return static_cast<double>(ids.size());
}

// Tells where an item is installed and also opens its folder to game code, even when no map is
// given.
double UGC_GetItemInstallInfo(uint64_t item, int map) {
  ISteamUGC *ugc = UGC();
  if (ugc == nullptr) return 0;
  const uint32_t state = ugc->GetItemState(item);
  uint64_t size = 0;
  uint32_t stamp = 0;
  char folder[512] = {};
  const bool ok = ugc->GetItemInstallInfo(item, &size, folder, sizeof folder, &stamp);
  folder[sizeof folder - 1] = 0;
  if (map >= 0) {
    // Cleared even if the call failed, so values from an earlier item can't be mistaken for this
    // one's.
    DS_MapClear(map);
    if (ok) {
      DS_MapAddReal(map, "size_on_disk", static_cast<double>(size));
      DS_MapAddReal(map, "legacy_item", Flag(state & kStateLegacyItem));
      // For a legacy item this is the path of its file, while the white list receives the folder
      // that contains it.
      DS_MapAddString(map, "folder", folder);
    }
  }
  if (ok) WhitelistFolder(folder, state);
  return Answer(ok);
}

// Reports the download state of an item. An answer of 0 means that Steam had no download
// information, and a map that was passed in is then left empty.
double UGC_GetItemUpdateInfo(uint64_t item, int map) {
  ISteamUGC *ugc = UGC();
  if (ugc == nullptr) return 0;
  uint64_t downloaded = 0, total = 0;
  const bool ok = ugc->GetItemDownloadInfo(item, &downloaded, &total);
  const uint32_t state = ugc->GetItemState(item);
  if (map >= 0) {
    DS_MapClear(map);
    if (ok) {
      // Both flags come from one state value: 24 is 8 + 16 and sets them both, while 8 alone means
      // that an update is needed but is not being downloaded yet.
      DS_MapAddReal(map, "needs_update", Flag(state & kStateNeedsUpdate));
      DS_MapAddReal(map, "is_downloading", Flag(state & kStateDownloading));
      DS_MapAddReal(map, "bytes_downloaded", static_cast<double>(downloaded));
      DS_MapAddReal(map, "bytes_total", static_cast<double>(total));
    }
  }
  return Answer(ok);
}
