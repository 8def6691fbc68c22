// The control exports of the stand-in client library. Tests reach them with
// dlsym; the runtime never does.
#pragma once

#include <cstdint>

extern "C" {
void StandIn_Reset();
void StandIn_SetInitResult(bool ok);
void StandIn_SetAppId(uint32_t app);
void StandIn_SetUser(bool loggedOn, uint64_t id);
void StandIn_SetPersonaName(const char *name);
// A user's persona name; known answers at once, else it comes with a notice.
void StandIn_SetFriendName(uint64_t user, const char *name, bool known);
void StandIn_SetLanguages(const char *current, const char *available);
void StandIn_SetOverlayEnabled(bool enabled);
// Every accessor answers null while set.
void StandIn_SetNullInterfaces(bool null);
void StandIn_SetStat(const char *name, int32_t value);
void StandIn_SetAchievement(const char *name, bool achieved);
void StandIn_SetStoreResult(bool accepted);
// Whether a board answers an upload as taking the score (at first: yes).
void StandIn_SetScoreChanged(bool changed);
void StandIn_SetCloud(bool app, bool account, uint64_t total, uint64_t available);
// A broadcast notice, delivered at the next SteamAPI_RunCallbacks to every
// object registered for the id.
void StandIn_QueueNotice(int id, const void *record, int size);
// A leaderboard (made when first named; user 0 adds no entry) and its entries.
void StandIn_AddLeaderboardEntry(const char *board, uint64_t user, int rank, int score, const int32_t *details,
                                 int count);
// The calls made, one line each, and how many objects are registered now.
const char *StandIn_Log();
// Objects registered for notices plus call results still pending.
int StandIn_Registered();
// Calls answer handle 0 (refused) or records flagged as I/O failures.
void StandIn_SetCallResults(bool zeroHandles, bool ioFailure);
// The result code of the next share (1 once the queued ones are used) and of
// every publish.
void StandIn_QueueShareResult(int result);
void StandIn_SetPublishResult(int result);
// The last value stored for a stat (or -1 when never stored), the bytes of a
// cloud file ("" when absent).
int32_t StandIn_Stat(const char *name);
const char *StandIn_CloudFile(const char *name);
void StandIn_SetCloudFile(const char *name, const char *bytes);
// A workshop item: installed in `folder` unless it is empty, and on the
// subscribed list when asked. Item states use the library's bits.
void StandIn_AddWorkshopItem(uint64_t id, const char *title, const char *tags, uint32_t state, const char *folder,
                             bool subscribed);
void StandIn_SetItemDownload(uint64_t id, uint64_t downloaded, uint64_t total);
// The result code of every sent query, and an index whose result cannot be
// read (-1: none).
void StandIn_SetQueryResult(int result, int failIndex);
// Queries made and not released yet.
int StandIn_OpenQueries();
void StandIn_SetUpdateProgress(int status, uint64_t processed, uint64_t total);
// A workshop file a download can fetch: its name and bytes.
void StandIn_AddUGCFile(uint64_t handle, const char *name, const char *bytes);
}
