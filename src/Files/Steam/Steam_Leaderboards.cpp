// Leaderboards: game code names them by text while the library hands out
// handles only after a find. A table maps names to handles; uploads and
// downloads for a name whose handle has not come yet wait in a queue and go
// when it arrives. Outcomes reach game code as event 69.
#include "Files/Base/Common.h"
#include "Platform/Console.h"
#include "Files/Base/Base64.h"
#include "Files/Buffer/Buffer.h"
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
constexpr int kNameLength = 128;
constexpr int kMaxEntries = 100;
constexpr int kMaxDetails = 64;
constexpr int kDetailBytes = kMaxDetails * 4;
constexpr int kKeepBest = 1;

// A name of 128 characters or more keeps its first 128; comparisons look at
// no more than that.
struct BoundedName {
  // Not terminated when the name fills all 128 bytes, so it must be read through Str or Is and
  // never passed on as a C string.
  char text[kNameLength];
  void Set(const char *name) {
    const char *from = name ? name : "";
    const size_t n = strnlen(from, kNameLength);
    std::memset(text, 0, sizeof text);
    std::memcpy(text, from, n);
  }
  // Follows the same limit as Set: a name of 130 characters matches the row stored from its first
  // 128.
  bool Is(const char *name) const { return std::strncmp(text, name ? name : "", kNameLength) == 0; }
  std::string Str() const { return std::string(text, strnlen(text, kNameLength)); }
};

// One name known to the layer. The handle means nothing until found is set by the answer to a
// find. While found is false a find is under way, and createRequested tells whether one of them
// may create the board.
struct LeaderboardRecord {
  SteamLeaderboardHandle handle;
  BoundedName name;
  bool found;
  bool createRequested;
};

// An upload uses score, uploadId and details; a download uses kind, first, last and record. The
// record is only pointed to: erasing a queue entry does not free it.
struct QueuedLeaderboardRequest {
  BoundedName name;
  bool isUpload;
  int kind;
  int score;
  int first, last;
  HTTP_REQ_CONTEXT *record;
  int uploadId;
  std::vector<int32_t> details;
};

struct DetailBlock {
  int32_t count;
  int32_t words[kMaxDetails];
};

// Overlaid on the raw result bytes of an HTTP_REQ_CONTEXT, which are zeroed with memset and cast.
// Its members must therefore stay plain data, without std::string or std::vector.
struct LeaderboardDownloadResult {
  SteamLeaderboardHandle handle;
  BoundedName name;
  int32_t count;
  LeaderboardEntry_t entries[kMaxEntries];
  DetailBlock details[kMaxEntries];
};

std::vector<LeaderboardRecord> g_Boards;
std::vector<QueuedLeaderboardRequest> g_Queue; // newest first
int g_NextUploadId = 1;

ISteamUserStats *Stats() { return g_SteamApi.userStats ? g_SteamApi.userStats() : nullptr; }

// The pointer leads into g_Boards, so it is good only until a row is added or removed.
LeaderboardRecord *FindRow(const char *name) {
  for (LeaderboardRecord &row : g_Boards)
    if (row.name.Is(name)) return &row;
  return nullptr;
}

void RemoveRow(const char *name) {
  for (size_t i = 0; i < g_Boards.size(); ++i) {
    if (g_Boards[i].name.Is(name)) {
      // The last row fills the gap, which is cheap but changes the order of the rows. Nothing here
      // relies on that order, as rows are found by name.
      g_Boards[i] = g_Boards.back();
      g_Boards.pop_back();
      return;
    }
  }
}

std::string BoardName(SteamLeaderboardHandle handle) {
  ISteamUserStats *stats = Stats();
  const char *name = stats ? stats->GetLeaderboardName(handle) : nullptr;
  BoundedName bounded;
  bounded.Set(name);
  return bounded.Str();
}

// The handlers of one library call each, listed so that the shutdown frees
// the ones still waiting.
class PendingCall {
public:
  // Steam_FreePending deletes handlers through this base, so the destructor has to be virtual for
  // their CCallResult to be destroyed and cancel its registration.
  virtual ~PendingCall() = default;
};
std::vector<PendingCall *> g_PendingCalls;
void Forget(PendingCall *call) { Steam_DropPending(g_PendingCalls, call); }

// Carries the upload id from the call to its answer, posts the outcome and frees itself. The id
// returned by Steam_UploadScore comes back in the event as post_id.
class CLeaderboardUploadHandler final : public PendingCall {
public:
  static void Start(int uploadId, SteamCallHandle handle) {
    auto *h = new CLeaderboardUploadHandler(uploadId);
    g_PendingCalls.push_back(h);
    h->m_result.Set(handle, h, &CLeaderboardUploadHandler::OnUploaded);
  }

private:
  explicit CLeaderboardUploadHandler(int id) : m_id(id) {}
  void OnUploaded(LeaderboardScoreUploaded_t *record, bool ioFailure) {
    const std::string name = BoardName(record->m_hSteamLeaderboard);
    bool success = false, updated = false;
    if (ioFailure) {
      DebugConsole.Output("IO Error uploading score %d to \"%s\"\n", record->m_nScore, name.c_str());
    } else if (record->m_bSuccess) {
      success = true;
      // The board keeps the best score, so an upload can succeed and still leave updated at 0 when
      // an earlier score was better.
      updated = record->m_bScoreChanged != 0;
      DebugConsole.Output(updated ? "uploaded score %d to lb %s - score was updated\n"
                                  : "uploaded score %d to lb %s - score was not updated\n",
                          record->m_nScore, name.c_str());
    } else {
      DebugConsole.Output("Failed to upload score %d to \"%s\"\n", record->m_nScore, name.c_str());
    }
    const char *none = nullptr;
    int map = DS_MapCreateFromPairs(6, "event_type", 0.0, "leaderboard_upload", "lb_name", 0.0, name.c_str(),
                                    "success", success ? 1.0 : 0.0, none, "updated", updated ? 1.0 : 0.0, none,
                                    "post_id", static_cast<double>(m_id), none, "score",
                                    static_cast<double>(record->m_nScore), none);
    Async_PostMapEvent(map, kSteamEvent);
    // Leaves the list before the delete, or the shutdown would free it again. CCallResult::Run
    // touches nothing after the handler returns, which is what allows the handler to destroy the
    // object holding it.
    Forget(this);
    delete this;
  }
  int m_id;
  CCallResult<CLeaderboardUploadHandler, LeaderboardScoreUploaded_t> m_result;
};

// Handlers keep the request's id rather than a pointer, and look it up when the answer comes. A
// request that has left the list then gives null instead of a dangling pointer.
HTTP_REQ_CONTEXT *FindRequest(int id) {
  for (HTTP_REQ_CONTEXT *r = Async_RequestList(); r != nullptr; r = r->next)
    if (r->id == id) return r;
  return nullptr;
}

// Copies the downloaded entries into the waiting request. It posts no event itself: it marks the
// request finished, and DownloadEventProcess builds the map from the stored result.
class CLeaderboardDownloadHandler final : public PendingCall {
public:
  static void Start(int requestId, SteamCallHandle handle) {
    auto *h = new CLeaderboardDownloadHandler(requestId);
    g_PendingCalls.push_back(h);
    h->m_result.Set(handle, h, &CLeaderboardDownloadHandler::OnDownloaded);
  }

private:
  explicit CLeaderboardDownloadHandler(int id) : m_id(id) {}
  void OnDownloaded(LeaderboardScoresDownloaded_t *record, bool ioFailure) {
    HTTP_REQ_CONTEXT *request = FindRequest(m_id);
    if (request == nullptr) {
      DebugConsole.Output("ERROR: failed to identify context for leaderboard download result\n");
    } else if (ioFailure) {
      request->httpStatus = -1;
      DebugConsole.Output("Download leaderboard scores: IO Failure\n");
      request->state = ASYNC_STATE_FINISHED;
    } else {
      request->httpStatus = 1;
      auto *out = reinterpret_cast<LeaderboardDownloadResult *>(request->result);
      // Bounds the count to the arrays of the result block: 250 entries become 100 and a negative
      // count becomes 0. DownloadEventProcess loops up to this count without checking it again.
      const int n = record->m_cEntryCount < 0
                        ? 0
                        : (record->m_cEntryCount > kMaxEntries ? kMaxEntries : record->m_cEntryCount);
      out->count = n;
      out->handle = record->m_hSteamLeaderboard;
      out->name.Set(BoardName(record->m_hSteamLeaderboard).c_str());
      DebugConsole.Output("got scores for lb:%s %d entries\n", out->name.Str().c_str(), n);
      ISteamUserStats *stats = Stats();
      for (int i = 0; i < n && stats; ++i) {
        stats->GetDownloadedLeaderboardEntry(record->m_hSteamLeaderboardEntries, i, &out->entries[i],
                                             out->details[i].words, kMaxDetails);
        const int kept = out->entries[i].m_cDetails;
        // Clamped to 0 to 64 because the count later decides how many words are read from the
        // block and encoded.
        out->details[i].count = kept < 0 ? 0 : (kept > kMaxDetails ? kMaxDetails : kept);
      }
      // Set once the result is complete, since this state marks the request as ready to be
      // reported.
      request->state = ASYNC_STATE_FINISHED;
    }
    Forget(this);
    delete this;
  }
  int m_id;
  CCallResult<CLeaderboardDownloadHandler, LeaderboardScoresDownloaded_t> m_result;
};

void SendUpload(SteamLeaderboardHandle board, int score, const std::vector<int32_t> &details, int uploadId) {
  ISteamUserStats *stats = Stats();
  if (stats == nullptr) return;
  CLeaderboardUploadHandler::Start(uploadId, stats->UploadLeaderboardScore(board, kKeepBest, score,
                                                                           details.empty() ? nullptr : details.data(),
                                                                           static_cast<int>(details.size())));
}

void SendDownload(SteamLeaderboardHandle board, int id, int kind, int first, int last) {
  ISteamUserStats *stats = Stats();
  if (stats == nullptr) return;
  CLeaderboardDownloadHandler::Start(id, stats->DownloadLeaderboardEntries(board, kind, first, last));
}

// Ends a request without a result. The negative status makes DownloadEventProcess report status -1
// with no entries, without looking at the result block.
void FailDownload(HTTP_REQ_CONTEXT *record) {
  record->httpStatus = -1;
  record->state = ASYNC_STATE_FINISHED;
}

// Used when a board turns out not to exist. Downloads waiting for it are finished as failed, so
// game code still gets an event for the id it was given. After an erase the index stays, because
// the next entry has moved into its place.
void DropQueued(const char *name) {
  for (size_t i = 0; i < g_Queue.size();) {
    if (g_Queue[i].name.Is(name)) {
      if (!g_Queue[i].isUpload && g_Queue[i].record) FailDownload(g_Queue[i].record);
      g_Queue.erase(g_Queue.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// Sends each queued request whose board now has a handle and leaves the others in place. It runs
// from the front of the queue, so among requests for one board the newest goes first.
void ProcessQueue() {
  for (size_t i = 0; i < g_Queue.size();) {
    const QueuedLeaderboardRequest &q = g_Queue[i];
    const std::string name = q.name.Str();
    LeaderboardRecord *row = FindRow(name.c_str());
    if (row == nullptr || !row->found) {
      ++i;
      continue;
    }
    const std::string libraryName = BoardName(row->handle);
    if (q.isUpload) {
      DebugConsole.Output("Sending queued LB post: %s, %d \n", libraryName.c_str(), q.score);
      SendUpload(row->handle, q.score, q.details, q.uploadId);
    } else {
      DebugConsole.Output("Sending queued LB get: %s, %d, %d, %d, %d \n", libraryName.c_str(), q.record->id, q.kind,
                          q.first, q.last);
      SendDownload(row->handle, q.record->id, q.kind, q.first, q.last);
    }
    // The reference q ends here: erasing shifts the entries, so everything needed from it has to
    // be used before. The index stays for the entry that moves up.
    g_Queue.erase(g_Queue.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Asks the library for a board's handle and, when it comes, fills the table row and releases the
// queue. It keeps the name and the arguments, because a failed transfer repeats the same call.
class CLeaderboardFindHandler final : public PendingCall {
public:
  static void Start(const char *name, bool create, int sort, int display) {
    auto *h = new CLeaderboardFindHandler();
    h->m_name.Set(name);
    h->m_create = create;
    h->m_sort = sort;
    h->m_display = display;
    g_PendingCalls.push_back(h);
    h->Call();
  }

private:
  void Call() {
    ISteamUserStats *stats = Stats();
    const std::string name = m_name.Str();
    SteamCallHandle handle = 0;
    if (stats)
      handle = m_create ? stats->FindOrCreateLeaderboard(name.c_str(), m_sort, m_display)
                        : stats->FindLeaderboard(name.c_str());
    m_result.Set(handle, this, &CLeaderboardFindHandler::OnFound);
  }
  void OnFound(LeaderboardFindResult_t *record, bool ioFailure) {
    const std::string name = m_name.Str();
    LeaderboardRecord *row = FindRow(name.c_str());
    if (row == nullptr) {
      DebugConsole.Output("ERROR: failed to find entry for leaderboard: %s\n", name.c_str());
    } else if (ioFailure) {
      DebugConsole.Output("IO Error finding leaderboard \"%s\" - retrying\n", name.c_str());
      // Run has already cleared the old handle before calling this method, so m_result can be
      // armed again here. Returning at once keeps the handler alive and listed for the next
      // answer.
      Call();
      return;
    } else if (!record->m_bLeaderboardFound) {
      DebugConsole.Output("Failed to find leaderboard \"%s\"\n", name.c_str());
      DropQueued(name.c_str());
      RemoveRow(name.c_str());
    } else {
      DebugConsole.Output("found leaderboard: %s\n", name.c_str());
      // The row is completed before the queue runs, since ProcessQueue skips a name whose row is
      // not marked found.
      row->handle = record->m_hSteamLeaderboard;
      row->found = true;
      ProcessQueue();
    }
    Forget(this);
    delete this;
  }
  BoundedName m_name;
  bool m_create = false;
  int m_sort = 0, m_display = 0;
  CCallResult<CLeaderboardFindHandler, LeaderboardFindResult_t> m_result;
};

void AppendRow(const char *name, bool create) {
  LeaderboardRecord row{};
  row.name.Set(name);
  row.createRequested = create;
  // Grows in steps of 64, one row before the space is full: with room for 64, adding the 64th row
  // first reserves 128. Growing moves the rows, so no row pointer may be held across this call.
  if (g_Boards.size() + 1 >= g_Boards.capacity()) g_Boards.reserve(g_Boards.capacity() + 64);
  g_Boards.push_back(row);
}

// Answers true and sets the handle only for a board already found. An unknown name gets a row and
// a plain find, and the caller queues its request. While that find is under way further calls
// answer false without starting another, because the row exists.
bool FindHandle(const char *name, SteamLeaderboardHandle *handle) {
  if (LeaderboardRecord *row = FindRow(name)) {
    if (row->found) *handle = row->handle;
    return row->found;
  }
  AppendRow(name, false);
  CLeaderboardFindHandler::Start(name, false, 0, 0);
  return false;
}

void FindOrCreateHandle(const char *name, int sort, int display) {
  if (LeaderboardRecord *row = FindRow(name)) {
    // A plain find still under way does not stop a create, since a find alone would not make a
    // missing board. A second create for the same name is stopped.
    if (row->found || row->createRequested) return;
    row->createRequested = true;
  } else {
    AppendRow(name, true);
  }
  CLeaderboardFindHandler::Start(name, true, sort, display);
}

// Puts a backslash before each quote and backslash, so a player's name containing one does not end
// the JSON string early.
void AppendEscaped(std::string &out, const char *text) {
  for (const char *c = text ? text : ""; *c; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    out += *c;
  }
}

// Given to the request as its processing function. It turns the finished record into a map for
// game code, stores the map's index and returns the event number. The entries travel as JSON text
// under one key.
int DownloadEventProcess(HTTP_REQ_CONTEXT *record, void *, int *mapIndex) {
  const char *none = nullptr;
  if (record->httpStatus < 0) {
    *mapIndex = DS_MapCreateFromPairs(6, "event_type", 0.0, "leaderboard_download", "id",
                                      static_cast<double>(record->id), none, "status", -1.0, none, "lb_name", 0.0,
                                      none, "num_entries", 0.0, none, "entries", 0.0, none);
    return kSteamEvent;
  }
  const auto *in = reinterpret_cast<const LeaderboardDownloadResult *>(record->result);
  ISteamFriends *friends = g_SteamApi.friends ? g_SteamApi.friends() : nullptr;
  std::string entries = "{\n\"entries\": [\n";
  char line[64];
  for (int i = 0; i < in->count; ++i) {
    const LeaderboardEntry_t &e = in->entries[i];
    entries += "{ \"name\":\"";
    AppendEscaped(entries, friends ? friends->GetFriendPersonaName(e.m_steamIDUser) : "");
    // At most 44 characters, with both numbers at their longest, so the 64 of line suffice.
    std::snprintf(line, sizeof line, "\" , \"score\":%d , \"rank\":%d", e.m_nScore, e.m_nGlobalRank);
    entries += line;
    const DetailBlock &d = in->details[i];
    if (d.count >= 1) {
      // Full details are 256 bytes, which become 344 characters of Base64. The buffer has 348 (85
      // * 4 + 8), leaving room for the terminator.
      char data[kDetailBytes / 3 * 4 + 8] = {};
      Base64_Encode(d.words, d.count * 4, data);
      entries += ", \"data\":\"";
      entries += data;
      entries += "\" }";
    } else {
      entries += " }";
    }
    entries += i + 1 < in->count ? ",\n" : "\n";
  }
  entries += "]}";
  const std::string name = in->name.Str();
  *mapIndex = DS_MapCreateFromPairs(6, "event_type", 0.0, "leaderboard_download", "id",
                                    static_cast<double>(record->id), none, "status", 0.0, none, "lb_name", 0.0,
                                    name.c_str(), "num_entries", static_cast<double>(in->count), none, "entries", 0.0,
                                    entries.c_str());
  return kSteamEvent;
}

// Makes the request record first, so its id can be returned whether the download starts now or
// waits for the handle. Game code matches the later event by that id. The kind goes unchanged to
// DownloadLeaderboardEntries.
double Download(const char *name, int kind, int first, int last) {
  if (!Steam_LoggedOn()) {
    DebugConsole.Output("Download scores failed: must be logged on\n");
    return -1;
  }
  auto *record = new HTTP_REQ_CONTEXT(nullptr, static_cast<int>(sizeof(LeaderboardDownloadResult)),
                                      DownloadEventProcess, nullptr, nullptr);
  // A zeroed block reads as no entries, so a count or detail that is never filled in stays 0.
  std::memset(record->result, 0, sizeof(LeaderboardDownloadResult));
  record->state = ASYNC_STATE_STARTED;
  SteamLeaderboardHandle handle = 0;
  if (FindHandle(name, &handle)) {
    SendDownload(handle, record->id, kind, first, last);
  } else {
    QueuedLeaderboardRequest q{};
    q.name.Set(name);
    q.kind = kind;
    q.first = first;
    q.last = last;
    q.record = record;
    // FindHandle may just have started a find, but its answer arrives only inside a later tick, so
    // queueing after it misses nothing.
    g_Queue.insert(g_Queue.begin(), q);
  }
  return record->id;
}

} // namespace

void Leaderboards_Init() {
  g_Boards.clear();
  g_Boards.reserve(64);
  g_Queue.clear();
}

void Leaderboards_Shutdown() {
  // The handlers go first, while the library can still unregister their calls. Afterwards no
  // answer can arrive for a table that has been emptied.
  Steam_FreePending(g_PendingCalls, "leaderboard call");
  g_Queue.clear();
  g_Boards.clear();
  g_Boards.shrink_to_fit();
}

// The 1 means only that the request was accepted. Whether the board was found or made is known
// later, and uploads or downloads sent meanwhile wait in the queue.
double Steam_CreateLeaderboard(const char *name, int sort, int display) {
  if (!Steam_LoggedOn()) {
    DebugConsole.Output("Create leaderboard failed: must be logged on\n");
    return 0;
  }
  FindOrCreateHandle(name, sort, display);
  return 1;
}

// The buffer's current position, not its size, says how many bytes go along as details. A missing
// buffer or a position of 0 still uploads the score, without details.
double Steam_UploadScore(const char *name, double score, int bufferId) {
  if (!Steam_LoggedOn()) {
    DebugConsole.Output("Upload score failed: must be logged on\n");
    return -1;
  }
  std::vector<int32_t> details;
  if (bufferId >= 0) {
    IBuffer *buffer = GetBuffer(bufferId);
    if (buffer == nullptr) {
      DebugConsole.Output("buffer index %d does not exist - no data will be uploaded\n", bufferId);
    } else if (int n = buffer->Position(); n > 0) {
      if (n > kDetailBytes) {
        DebugConsole.Output(
            "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n", n);
        n = kDetailBytes;
      }
      // Zeroed so that a length which is no multiple of 4 is padded: 10 bytes make 3 words, and
      // the last two bytes of the third are 0.
      unsigned char block[kDetailBytes] = {};
      std::memcpy(block, buffer->Data(), static_cast<size_t>(n));
      details.resize(static_cast<size_t>((n + 3) / 4));
      for (size_t w = 0; w < details.size(); ++w) {
        const unsigned char *b = block + w * 4;
        // Assembles each word with the lowest byte first whatever the processor's byte order:
        // bytes 1, 2, 0, 0 give 513.
        details[w] = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                          static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
      }
    }
  }
  const int value = RealToInt(score);
  // Taken before the handle is known, so sent and queued uploads are numbered alike and the caller
  // has its id at once.
  const int uploadId = g_NextUploadId++;
  SteamLeaderboardHandle handle = 0;
  if (FindHandle(name, &handle)) {
    SendUpload(handle, value, details, uploadId);
  } else {
    QueuedLeaderboardRequest q{};
    q.name.Set(name);
    q.isUpload = true;
    q.score = value;
    q.uploadId = uploadId;
    q.details = details;
    g_Queue.insert(g_Queue.begin(), q);
  }
  return uploadId;
}

double Steam_DownloadScores(const char *name, int first, int last) { return Download(name, 0, first, last); }
// Here first and last are offsets from the user's own rank, so -4 and 5 ask for ten entries around
// it. In Steam_DownloadScores they are ranks counted from 1.
double Steam_DownloadScoresAroundUser(const char *name, int first, int last) {
  return Download(name, 1, first, last);
}
// The library returns the friends' entries without regard to a range, so both limits are 0.
double Steam_DownloadFriendsScores(const char *name) { return Download(name, 2, 0, 0); }
