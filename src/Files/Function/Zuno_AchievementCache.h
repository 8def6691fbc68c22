// Achievement and score posts not yet confirmed by the online service, kept
// in posting order and mirrored to a file in the save area; one post is
// handed to the service per step, a failed one waits 600 steps and goes to
// the back of the queue.
#pragma once

#include <cstdint>

constexpr int ACHIEVEMENT_CACHE_LIMIT = 2048; // a post is dropped once the cache holds more
constexpr int ACHIEVEMENT_CACHE_RETRY = 600;
constexpr int ACHIEVEMENT_KIND_SCORE = 1;

enum AchievementCacheState {
  ACHCACHE_READY = 0,
  ACHCACHE_WAITING = 1,
  ACHCACHE_SENT = 2,
  ACHCACHE_FAILED = 3,
  ACHCACHE_PAUSE = 4,
};

// The service behind the cache; the platform layer's by default. A null
// user name means no file is read or written.
struct AchievementService {
  const char *(*userName)();
  int (*postScore)(int kind, const char *name, int value);
  int (*postAchievement)(int kind, const char *name, int value);
};
extern AchievementService g_AchievementService;

// Start-up: the mutex and an empty list. Frees any entries held.
void AchievementCache_Init();
void AchievementCache_Clear();
void AchievementCache_Add(int kind, const char *name, int value);
void AchievementCache_Save();
void AchievementCache_Load();
void AchievementCache_Post(int kind, const char *name, int value);
void AchievementCache_SetEnabled(bool enabled);
bool AchievementCache_IsEnabled();
// For the service, from any thread: 2 sent, 3 failed.
void AchievementCache_SetState(int state);
int AchievementCache_GetState();
void AchievementCache_Tick();

// Inspection: the entry count and entry i in list order (false outside).
int AchievementCache_Count();
bool AchievementCache_Entry(int i, int *kind, const char **name, int *value);
// The cache file's name ("playerachievementcache.dat" here); empty without a user name.
const char *AchievementCache_FileName();
