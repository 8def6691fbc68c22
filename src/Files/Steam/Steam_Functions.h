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

// Workshop items. Requests answer their request id and post their answer as
// event 69; queries and update handles reach game code as 64-bit integers.
void UGC_Init();
// Also frees the handlers of requests still waiting for their answer.
void UGC_Shutdown();
double UGC_Download(uint64_t file, const char *destination);
double UGC_CreateItem(uint32_t consumerApp, int fileType);
double UGC_SubmitItemUpdate(uint64_t update, const char *changeNote);
double UGC_SubscribeItem(uint64_t item);
double UGC_UnsubscribeItem(uint64_t item);
double UGC_RequestItemDetails(uint64_t item, uint32_t maxAgeSeconds);
double UGC_SendQuery(uint64_t query);
uint64_t UGC_CreateQueryUser(int list, int match, int sort, uint32_t page);
uint64_t UGC_CreateQueryUserEx(int list, int match, int sort, uint32_t page, uint32_t account, uint32_t creatorApp,
                               uint32_t consumerApp);
uint64_t UGC_CreateQueryAll(int queryKind, int match, uint32_t page);
uint64_t UGC_CreateQueryAllEx(int queryKind, int match, uint32_t page, uint32_t creatorApp, uint32_t consumerApp);
double UGC_QuerySetCloudFileNameFilter(uint64_t query, const char *name);
double UGC_QuerySetMatchAnyTag(uint64_t query, bool any);
double UGC_QuerySetSearchText(uint64_t query, const char *text);
double UGC_QuerySetRankedByTrendDays(uint64_t query, uint32_t days);
double UGC_QueryAddRequiredTag(uint64_t query, const char *tag);
double UGC_QueryAddExcludedTag(uint64_t query, const char *tag);
double UGC_QuerySetReturnLongDescription(uint64_t query, bool on);
double UGC_QuerySetReturnTotalOnly(uint64_t query, bool on);
double UGC_QuerySetAllowCachedResponse(uint64_t query, uint32_t maxAgeSeconds);
uint64_t UGC_StartItemUpdate(uint32_t consumerApp, uint64_t item);
double UGC_SetItemTitle(uint64_t update, const char *title);
double UGC_SetItemDescription(uint64_t update, const char *description);
double UGC_SetItemVisibility(uint64_t update, int visibility);
double UGC_SetItemTags(uint64_t update, const char *const *tags, int count);
double UGC_SetItemContent(uint64_t update, const char *folder);
double UGC_SetItemPreview(uint64_t update, const char *file);
double UGC_GetItemUpdateProgress(uint64_t update, int map);
double UGC_NumSubscribedItems();
double UGC_GetSubscribedItems(int list);
double UGC_GetItemInstallInfo(uint64_t item, int map);
double UGC_GetItemUpdateInfo(uint64_t item, int map);
