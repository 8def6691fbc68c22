// The operations of the Steam layer that the steam_* built-ins call. Each
// runs on the main thread with the layer initialised and answers what the
// built-in hands back.
#pragma once

#include <cstdint>

// Stats and achievements.
void SteamStats_Init();
void SteamStats_Shutdown();
void SteamStats_StoreIfNeeded();
double SteamStats_Ready();
double Steam_SetAchievement(const char *name);
double Steam_ClearAchievement(const char *name);
double Steam_GetAchievement(const char *name);
double Steam_SetStatInt(const char *name, int32_t value);
double Steam_SetStatFloat(const char *name, double value);
double Steam_SetStatAvgRate(const char *name, double count, double seconds);
double Steam_GetStatInt(const char *name);
double Steam_GetStatFloat(const char *name);
double Steam_GetStatAvgRate(const char *name);
double Steam_ResetAllStats();
double Steam_ResetAllStatsAchievements();

// Leaderboards: the table of names and handles and the queue of requests
// waiting for a handle, made and freed with the stats.
void Leaderboards_Init();
void Leaderboards_Shutdown();
double Steam_CreateLeaderboard(const char *name, int sort, int display);
// A negative buffer id uploads no details. Answers the upload id.
double Steam_UploadScore(const char *name, double score, int bufferId);
double Steam_DownloadScores(const char *name, int first, int last);
double Steam_DownloadScoresAroundUser(const char *name, int first, int last);
double Steam_DownloadFriendsScores(const char *name);

// Friends, overlay, persona names, identity and screenshots.
void SteamOverlay_Init();
void SteamOverlay_Shutdown();
void SteamScreenshots_Init();
void SteamScreenshots_Shutdown();
double Steam_ActivateOverlay(int page);
double Steam_IsOverlayEnabled();
double Steam_IsOverlayActivated();
double Steam_ActivateOverlayBrowser(const char *url);
double Steam_ActivateOverlayUser(const char *page, uint64_t user);
double Steam_ActivateOverlayStore(double app);
const char *Steam_GetPersonaName();
double Steam_GetUserPersonaName(uint64_t user);
double Steam_IsUserLoggedOn();
uint64_t Steam_GetUserSteamId();
double Steam_GetUserAccountId();
double Steam_GetAppId();
const char *Steam_GetCurrentGameLanguage();
const char *Steam_GetAvailableGameLanguages();
double Steam_IsScreenshotRequested();
double Steam_SendScreenshot(const char *name, double width, double height);
// Frees the persona requests still waiting for their notice.
void SteamPersona_FreePending();

// Cloud files.
double Steam_IsCloudEnabledForApp();
double Steam_IsCloudEnabledForAccount();
double Steam_FilePersisted(const char *name);
double Steam_GetQuotaTotal();
double Steam_GetQuotaFree();
double Steam_FileWrite(const char *name, const void *data, int32_t count);
double Steam_FileWriteFile(const char *name, const char *localFile);
// A block of the memory manager that the caller frees; null when there is
// no such file, it is empty or the read fell short.
char *Steam_FileRead(const char *name);
double Steam_FileDelete(const char *name);
double Steam_FileExists(const char *name);
double Steam_FileSize(const char *name);
double Steam_FileShare(const char *name);
double Steam_PublishWorkshopFile(const char *file, const char *preview, const char *title, const char *description);
void Steam_PublishInit();
// Also frees the share handlers still waiting for their answer.
void Steam_PublishShutdown();
