// Cloud files: direct uses of the remote storage interface.
#include "Files/Base/Console.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Steam/Steam_Functions.h"
#include "Files/Steam/Steam_Init.h"
#include "Platform/MemoryManager.h"

#include <cstdio>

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

double Steam_FileWriteFile(const char *name, const char *localFile) {
  char path[1024];
  const bool found = (SaveFileExists(localFile) && SaveAreaPath(path, sizeof path, localFile)) ||
                     (BundleFileExists(localFile) && BundlePath(path, sizeof path, localFile));
  if (!found || path[0] == 0) {
    DebugConsole.Output("Failed to find local file %s\n", localFile);
    return 0;
  }
  FILE *file = std::fopen(path, "rb");
  if (file == nullptr) {
    DebugConsole.Output("ERROR!!! :: Failed to open file: %s\n", path);
    return 0;
  }
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  // The cloud takes at most what one write can carry.
  if (length < 0 || length > INT32_MAX - 1 || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    DebugConsole.Output("ERROR!!! :: Failed to open file: %s\n", path);
    return 0;
  }
  char *block = static_cast<char *>(MemoryManager_Alloc(static_cast<size_t>(length) + 1, __FILE__, __LINE__, 0));
  const size_t got = std::fread(block, 1, static_cast<size_t>(length), file);
  std::fclose(file);
  block[got] = 0;
  const double answer = Steam_FileWrite(name, block, static_cast<int32_t>(got));
  MemoryManager_Free(block);
  return answer;
}

char *Steam_FileRead(const char *name) {
  ISteamRemoteStorage *storage = Storage();
  if (storage == nullptr || !storage->FileExists(name)) {
    DebugConsole.Output("File read failed: file does not exist\n");
    return nullptr;
  }
  const int32_t length = storage->GetFileSize(name);
  if (length <= 0 || length == INT32_MAX) return nullptr;
  char *block = static_cast<char *>(MemoryManager_Alloc(static_cast<size_t>(length) + 1, __FILE__, __LINE__, 0));
  if (storage->FileRead(name, block, length) != length) {
    MemoryManager_Free(block);
    return nullptr;
  }
  block[length] = 0;
  return block;
}

double Steam_FileDelete(const char *name) {
  ISteamRemoteStorage *storage = Storage();
  return storage && storage->FileDelete(name) ? 1 : 0;
}

double Steam_FileExists(const char *name) {
  ISteamRemoteStorage *storage = Storage();
  return storage && storage->FileExists(name) ? 1 : 0;
}

double Steam_FileSize(const char *name) {
  ISteamRemoteStorage *storage = Storage();
  return storage ? storage->GetFileSize(name) : 0;
}
