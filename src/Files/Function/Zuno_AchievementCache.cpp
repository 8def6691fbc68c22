/*
 * Holds unconfirmed posts in a doubly linked list and works them off with a small state machine.
 * Adding a post appends it and rewrites the whole file, so the queue can outlive the process.
 * While the cache is enabled and not empty, a tick acts on the state: ready hands over the first
 * entry, sent deletes it, failed moves it to the back, and pause counts down. The service's answer
 * sets only the atomic state; the list changes when a later tick reads it. Init has to run before
 * Load, because it empties the list.
 */
#include "Files/Function/Zuno_AchievementCache.h"

#include "Files/Base/Thread.h"
#include "Files/Function/Linux/Zuno_FunctionsM.h"
#include "Files/IO/IO.h"
#include "Platform/MemoryManager.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

AchievementService g_AchievementService = {Platform_UserName, Platform_PostCachedScore,
                                           Platform_PostCachedAchievement};

namespace {

struct AchievementCacheEntry {
  AchievementCacheEntry *next;
  AchievementCacheEntry *prev;
  int32_t kind;
  int32_t value;
  std::string name;
};

struct Cache {
  AchievementCacheEntry *first = nullptr;
  AchievementCacheEntry *last = nullptr;
  int count = 0;
  // The entry handed to the service and awaiting its answer. It points into the list, so it must
  // be cleared when that entry is deleted.
  AchievementCacheEntry *current = nullptr;
  int32_t countdown = 0;
};

Cache g_Cache;
// The service may report from a thread of its own.
std::atomic<int> g_State{ACHCACHE_READY};
std::atomic<bool> g_Enabled{false};
Mutex g_CacheMutex;
bool g_MutexMade = false;
std::string g_FileName;

// Takes the entry out without freeing it, so the caller can delete it or append it again. A
// missing neighbour means the entry was at an end of the list, and first or last moves instead.
void Unlink(AchievementCacheEntry *entry) {
  if (entry->prev != nullptr)
    entry->prev->next = entry->next;
  else
    g_Cache.first = entry->next;
  if (entry->next != nullptr)
    entry->next->prev = entry->prev;
  else
    g_Cache.last = entry->prev;
  entry->next = entry->prev = nullptr;
  --g_Cache.count;
}

void Append(AchievementCacheEntry *entry) {
  entry->next = nullptr;
  entry->prev = g_Cache.last;
  if (g_Cache.last != nullptr)
    g_Cache.last->next = entry;
  else
    g_Cache.first = entry;
  g_Cache.last = entry;
  ++g_Cache.count;
}

// Unlinking comes before the save, so the file loses the entry too and it is not posted again
// after a restart.
void Remove(AchievementCacheEntry *entry) {
  Unlink(entry);
  if (g_Cache.current == entry) g_Cache.current = nullptr;
  delete entry;
  AchievementCache_Save();
}

// Writes the low byte first on any machine: 600 is 0x258 and becomes 58 02 00 00.
void PutLE32(std::vector<uint8_t> &out, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

int32_t GetLE32(const uint8_t *p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

void AddEntry(int kind, const char *name, int value) {
  // The test is for more than the limit: with 2048 held one more still goes in, and at 2049
  // further posts are dropped.
  if (g_Cache.count > ACHIEVEMENT_CACHE_LIMIT) return;
  AchievementCacheEntry *entry = new AchievementCacheEntry{nullptr, nullptr, kind, value,
                                                           name != nullptr ? name : ""};
  Append(entry);
}

// Entries of the file image in order. The image is outside input: each
// field is read only where the bytes are there, and a damaged entry ends the
// load with the entries before it kept.
void ReadImage(const uint8_t *bytes, size_t size) {
  size_t at = 0;
  while (at < size) {
    if (size - at < 4) return;
    int32_t kind = GetLE32(bytes + at);
    at += 4;
    // The search is bounded by the bytes left, so a name without its zero ends the load. An entry
    // with the name "ab" takes 4 + 3 + 4 = 11 bytes.
    const void *zero = std::memchr(bytes + at, 0, size - at);
    if (zero == nullptr) return;
    size_t length = static_cast<const uint8_t *>(zero) - (bytes + at);
    std::string name(reinterpret_cast<const char *>(bytes + at), length);
    at += length + 1;
    if (size - at < 4) return;
    int32_t value = GetLE32(bytes + at);
    at += 4;
    AddEntry(kind, name.c_str(), value);
  }
}

} // namespace

void AchievementCache_Clear() {
  AchievementCacheEntry *entry = g_Cache.first;
  while (entry != nullptr) {
    AchievementCacheEntry *next = entry->next;
    delete entry;
    entry = next;
  }
  g_Cache = Cache();
  g_State = ACHCACHE_READY;
}

void AchievementCache_Init() {
  // Made anew at every start-up and never destroyed, as the family's other mutex.
  if (!g_MutexMade) g_CacheMutex.Init("comsachievementcache");
  g_MutexMade = true;
  AchievementCache_Clear();
  g_Enabled = false;
}

// The pointer is into a shared string that the next call rewrites, so Save and Load copy it first.
const char *AchievementCache_FileName() {
  const char *user = g_AchievementService.userName != nullptr ? g_AchievementService.userName() : nullptr;
  if (user == nullptr) {
    g_FileName.clear();
  } else {
    g_FileName = user;
    g_FileName += "achievementcache.dat";
  }
  return g_FileName.c_str();
}

void AchievementCache_Save() {
  std::string file = AchievementCache_FileName();
  if (file.empty()) return;
  std::vector<uint8_t> image;
  for (AchievementCacheEntry *e = g_Cache.first; e != nullptr; e = e->next) {
    PutLE32(image, e->kind);
    image.insert(image.end(), e->name.begin(), e->name.end());
    image.push_back(0);
    PutLE32(image, e->value);
  }
  // An emptied cache leaves an empty file, or its last post would come back
  // at the next start.
  if (image.empty() && !SaveFileExists(file.c_str())) return;
  SaveFile(file.c_str(), image.data(), static_cast<int>(image.size()));
}

void AchievementCache_Load() {
  // Loading appends, so a cache that already holds entries would get the file's entries a second
  // time.
  if (g_Cache.count != 0) return;
  std::string file = AchievementCache_FileName();
  if (file.empty()) return;
  int length = 0;
  uint8_t *bytes = LoadSaveAreaFile(file.c_str(), &length);
  if (bytes == nullptr) return;
  ReadImage(bytes, length > 0 ? static_cast<size_t>(length) : 0);
  MemoryManager_Free(bytes);
  // One write of what was kept, where each add would write it again.
  if (g_Cache.count != 0) AchievementCache_Save();
}

void AchievementCache_Add(int kind, const char *name, int value) {
  // Tested here as well as in AddEntry, so that a dropped post does not cost a rewrite of the
  // file.
  if (g_Cache.count > ACHIEVEMENT_CACHE_LIMIT) return;
  AddEntry(kind, name, value);
  AchievementCache_Save();
}

void AchievementCache_Post(int kind, const char *name, int value) {
  // An empty cache takes in the file's entries first; otherwise the save in Add would overwrite
  // them with the new post alone.
  AchievementCache_Load();
  AchievementCache_Add(kind, name, value);
}

void AchievementCache_SetEnabled(bool enabled) { g_Enabled = enabled; }
bool AchievementCache_IsEnabled() { return g_Enabled; }
void AchievementCache_SetState(int state) { g_State = state; }
int AchievementCache_GetState() { return g_State; }

void AchievementCache_Tick() {
  if (!g_Enabled || g_Cache.count == 0) return;
  bool locked = g_MutexMade && g_CacheMutex.Lock();
  switch (g_State.load()) {
  case ACHCACHE_READY: {
    AchievementCacheEntry *entry = g_Cache.first;
    if (entry == nullptr) break;
    if (entry->kind == ACHIEVEMENT_KIND_SCORE || entry->kind == 2 || entry->kind == 3) {
      g_Cache.current = entry;
      // Waiting before the hook: a service may answer inside it.
      g_State = ACHCACHE_WAITING;
      auto post = entry->kind == ACHIEVEMENT_KIND_SCORE ? g_AchievementService.postScore
                                                        : g_AchievementService.postAchievement;
      if (post != nullptr) post(entry->kind, entry->name.c_str(), entry->value);
    } else {
      // A kind that neither hook takes, as a file may contain, is deleted; left at the front it
      // would block the queue.
      Remove(entry);
      g_Cache.countdown = ACHIEVEMENT_CACHE_RETRY;
      g_State = ACHCACHE_PAUSE;
    }
    break;
  }
  case ACHCACHE_SENT:
    if (g_Cache.current != nullptr) Remove(g_Cache.current);
    g_State = ACHCACHE_READY;
    break;
  case ACHCACHE_FAILED:
    // The next 600 ticks count down to 0, the 601st sets ready, and the 602nd hands over the next
    // entry.
    g_Cache.countdown = ACHIEVEMENT_CACHE_RETRY;
    g_State = ACHCACHE_PAUSE;
    if (g_Cache.current != nullptr) {
      Unlink(g_Cache.current);
      Append(g_Cache.current);
    }
    // Saved after the move, so a restart keeps the new order.
    AchievementCache_Save();
    g_Cache.current = nullptr;
    break;
  case ACHCACHE_PAUSE:
    if (g_Cache.countdown < 1)
      g_State = ACHCACHE_READY;
    else
      --g_Cache.countdown;
    break;
  default: break;
  }
  if (locked) g_CacheMutex.Unlock();
}

int AchievementCache_Count() { return g_Cache.count; }

bool AchievementCache_Entry(int i, int *kind, const char **name, int *value) {
  AchievementCacheEntry *e = g_Cache.first;
  for (int n = 0; e != nullptr && n < i; ++n) e = e->next;
  // A negative index skips the loop and leaves the first entry in e, hence the separate test.
  if (i < 0 || e == nullptr) return false;
  if (kind != nullptr) *kind = e->kind;
  if (name != nullptr) *name = e->name.c_str();
  if (value != nullptr) *value = e->value;
  return true;
}
