// Cloud files: direct uses of the remote storage interface.
#include "Files/Steam/Steam_Functions.h"
#include "Files/Steam/Steam_Init.h"

namespace {

// Every platform the cloud syncs to.
constexpr uint32_t kAllPlatforms = 0xffffffffu;

ISteamRemoteStorage *Storage() { return g_SteamApi.remoteStorage ? g_SteamApi.remoteStorage() : nullptr; }

struct Quota {
  uint64_t total = 0;
  uint64_t available = 0;
};
Quota ReadQuota() {
  Quota quota;
  if (ISteamRemoteStorage *storage = Storage()) storage->GetQuota(&quota.total, &quota.available);
  return quota;
}

} // namespace

double Steam_IsCloudEnabledForApp() {
  ISteamRemoteStorage *storage = Storage();
  return storage && storage->IsCloudEnabledForApp() ? 1 : 0;
}

double Steam_IsCloudEnabledForAccount() {
  ISteamRemoteStorage *storage = Storage();
  return storage && storage->IsCloudEnabledForAccount() ? 1 : 0;
}

double Steam_FilePersisted(const char *name) {
  ISteamRemoteStorage *storage = Storage();
  return storage && storage->FilePersisted(name) ? 1 : 0;
}

double Steam_GetQuotaTotal() { return static_cast<double>(ReadQuota().total); }
double Steam_GetQuotaFree() { return static_cast<double>(ReadQuota().available); }

double Steam_FileWrite(const char *name, const void *data, int32_t count) {
  ISteamRemoteStorage *storage = Storage();
  if (storage == nullptr) return 0;
  storage->FileForget(name);
  if (!storage->FileWrite(name, data, count)) return 0;
  storage->SetSyncPlatforms(name, kAllPlatforms);
  return 1;
}
