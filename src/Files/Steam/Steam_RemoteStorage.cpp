// Cloud files: direct uses of the remote storage interface.
#include "Platform/Console.h"
#include "Files/IO/IO.h"
#include "Files/Steam/Steam_Callbacks.h"
#include "Files/Steam/Steam_Functions.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every platform the cloud syncs to.
constexpr uint32_t kAllPlatforms = 0xffffffffu;

// The interface is fetched again on each call and never cached here. The result can be null, when
// the getter was not loaded or returned null, so callers test it before use.
ISteamRemoteStorage *Storage() { return g_SteamApi.remoteStorage ? g_SteamApi.remoteStorage() : nullptr; }

struct Quota {
  uint64_t total = 0;
  uint64_t available = 0;
};
// The zeros set in Quota are what remains when there is no interface, so both quota functions then
// answer 0.
Quota ReadQuota() {
  Quota quota;
  if (ISteamRemoteStorage *storage = Storage()) storage->GetQuota(&quota.total, &quota.available);
  return quota;
}

constexpr int kResultOK = 1;

// Receives the answer to the last stage of a workshop publish. It holds a single call result,
// which is enough because g_Publish.inProgress admits one publish at a time.
class RemoteStorageCallbacks {
public:
  void Expect(SteamCallHandle handle) { m_result.Set(handle, this, &RemoteStorageCallbacks::OnPublishResult); }

private:
  void OnPublishResult(RemoteStoragePublishFileResult_t *record, bool ioFailure);
  CCallResult<RemoteStorageCallbacks, RemoteStoragePublishFileResult_t> m_result;
};

// What a publish must remember between Steam_PublishWorkshopFile and the answer to its last share.
// The texts are copied into strings because the publish call is made later, when the caller's
// pointers may no longer be valid.
struct PublishState {
  bool inProgress = false;
  // Shares not yet answered: 1 for the file alone, 2 when there is a preview as well.
  int pendingShares = 0;
  // Stays true once a share fails, so a later success of the other share cannot start the publish.
  bool shareFailed = false;
  std::string file, preview, title, description;
};
PublishState g_Publish;
// Exists only between Steam_PublishInit and Steam_PublishShutdown. It is null otherwise, and the
// share handler tests for that.
RemoteStorageCallbacks *g_PublishHandler = nullptr;

class CFileShareResultHandler;
// Shares waiting for their answer, so that the shutdown can free them.
std::vector<CFileShareResultHandler *> g_PendingShares;

// Handles the answer to one share. Each object is created on the heap by Start and deletes itself
// in Finish, so nothing outside the pending list should keep a pointer to it.
class CFileShareResultHandler {
public:
  // One share; `publish` when it is a stage of a workshop publish.
  static void Start(SteamCallHandle handle, bool publish) {
    auto *handler = new CFileShareResultHandler();
    g_PendingShares.push_back(handler);
    handler->m_result.Set(handle, handler,
                          publish ? &CFileShareResultHandler::OnPublishFileShared
                                  : &CFileShareResultHandler::OnFileShared);
  }

private:
  void OnFileShared(RemoteStorageFileShareResult_t *record, bool ioFailure) {
    if (ioFailure)
      DebugConsole.Output("File share failed : IO Failure\n");
    else if (record->m_eResult != kResultOK)
      DebugConsole.Output("File share failed with error: %d\n", record->m_eResult);
    else
      DebugConsole.Output("File share success\n");
    Finish();
  }
  // Runs once for each share of a publish; whichever answer comes last decides how it goes on.
  // With a preview, pendingShares goes from 2 to 1 on the first answer and nothing more happens,
  // then from 1 to 0 on the second, which starts the publish or gives up.
  void OnPublishFileShared(RemoteStorageFileShareResult_t *record, bool ioFailure) {
    if (ioFailure) {
      DebugConsole.Output("File share failed: IO Failure\n");
      g_Publish.shareFailed = true;
    } else if (record->m_eResult != kResultOK) {
      DebugConsole.Output("File share failed with error: %d\n", record->m_eResult);
      g_Publish.shareFailed = true;
    } else {
      DebugConsole.Output("File share success\n");
    }
    if (--g_Publish.pendingShares <= 0) {
      ISteamRemoteStorage *storage = Storage();
      ISteamUtils *utils = g_SteamApi.utils ? g_SteamApi.utils() : nullptr;
      // Giving up must clear inProgress here, because no publish answer will follow to clear it.
      if (g_Publish.shareFailed || storage == nullptr || g_PublishHandler == nullptr) {
        g_Publish.inProgress = false;
      } else {
        // On this path inProgress stays true until OnPublishResult runs, which keeps a second
        // publish from overwriting g_Publish.
        g_PublishHandler->Expect(storage->PublishWorkshopFile(g_Publish.file.c_str(), g_Publish.preview.c_str(),
                                                              utils ? utils->GetAppID() : 0, g_Publish.title.c_str(),
                                                              g_Publish.description.c_str(), 0, nullptr, 0));
      }
    }
    Finish();
  }
  // Ends the handler's life. It leaves the pending list before the delete, otherwise the shutdown
  // would find a dangling pointer there. Callers must not touch a member afterwards.
  void Finish() {
    Steam_DropPending(g_PendingShares, this);
    delete this;
  }
  CCallResult<CFileShareResultHandler, RemoteStorageFileShareResult_t> m_result;
};

void RemoteStorageCallbacks::OnPublishResult(RemoteStoragePublishFileResult_t *record, bool ioFailure) {
  if (ioFailure || record->m_eResult != kResultOK)
    DebugConsole.Output("Error publishing to workshop - error code %d\n", record->m_eResult);
  else
    DebugConsole.Output("workshop publish success\n");
  // Cleared on success and failure alike, so that another publish can begin.
  g_Publish.inProgress = false;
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

// Writes the block and marks the file for syncing. The answer is 1 once the write itself has
// succeeded, and 0 without an interface or after a failed write.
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
  // The save area is tried first, so a saved file hides a bundled one of the same name.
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
  // Starting from -1 makes a failed seek look like a failed ftell, and the range check below
  // rejects both.
  long length = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  // The cloud takes at most what one write can carry.
  if (length < 0 || length > INT32_MAX - 1 || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    DebugConsole.Output("ERROR!!! :: Failed to open file: %s\n", path);
    return 0;
  }
  // The extra byte holds the closing zero. A file of 10 bytes gets a block of 11, and the count
  // given to Steam_FileWrite leaves that zero out.
  char *block = static_cast<char *>(MemoryManager_Alloc(static_cast<size_t>(length) + 1, __FILE__, __LINE__, 0));
  const size_t got = std::fread(block, 1, static_cast<size_t>(length), file);
  std::fclose(file);
  block[got] = 0;
  const double answer = Steam_FileWrite(name, block, static_cast<int32_t>(got));
  MemoryManager_Free(block);
  return answer;
}

// Returns the whole file as a zero-terminated block from MemoryManager_Alloc, which the caller
// must release with MemoryManager_Free. Null means there is no interface, no such file, an empty
// file or a failed read.
char *Steam_FileRead(const char *name) {
  ISteamRemoteStorage *storage = Storage();
  if (storage == nullptr || !storage->FileExists(name)) {
    DebugConsole.Output("File read failed: file does not exist\n");
    return nullptr;
  }
  const int32_t length = storage->GetFileSize(name);
  if (length <= 0 || length == INT32_MAX) return nullptr;
  char *block = static_cast<char *>(MemoryManager_Alloc(static_cast<size_t>(length) + 1, __FILE__, __LINE__, 0));
  // Anything but a full read counts as a failure, so the caller never gets a partly filled block.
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

// An answer of 1 means only that the share was requested. Its outcome comes later in OnFileShared,
// which reports it to the console.
double Steam_FileShare(const char *name) {
  ISteamRemoteStorage *storage = Storage();
  if (!Steam_LoggedOn()) {
    DebugConsole.Output("File share failed: must be logged on\n");
    return 0;
  }
  if (storage == nullptr || !storage->FileExists(name)) {
    DebugConsole.Output("File share failed: \"%s\" does not exist, must write first\n", name);
    return 0;
  }
  DebugConsole.Output("Uploading %s to cloud...\n", name);
  CFileShareResultHandler::Start(storage->FileShare(name), false);
  return 1;
}

double Steam_PublishWorkshopFile(const char *file, const char *preview, const char *title, const char *description) {
  ISteamRemoteStorage *storage = Storage();
  if (g_Publish.inProgress) {
    DebugConsole.Output("Workshop publish already in progress...\n");
    return 0;
  }
  if (storage == nullptr || !storage->FileExists(file)) {
    DebugConsole.Output("Write file \"%s\" to remote storage first\n", file);
    return 0;
  }
  // The preview is optional: an empty name skips this check and the second share below.
  if (preview[0] != 0 && !storage->FileExists(preview)) {
    DebugConsole.Output("Write file \"%s\" to remote storage first\n", preview);
    return 0;
  }
  if (!Steam_LoggedOn()) {
    DebugConsole.Output("Workshop publish error - user must be logged on\n");
    return 0;
  }
  DebugConsole.Output("workshop publish - uploading to cloud...\n");
  // The state below is filled in after the shares are started. That works because call results are
  // delivered when callbacks are run, not from inside this function. Code that dispatches
  // callbacks must not be put between these lines.
  CFileShareResultHandler::Start(storage->FileShare(file), true);
  g_Publish.pendingShares = 1;
  if (preview[0] != 0) {
    CFileShareResultHandler::Start(storage->FileShare(preview), true);
    g_Publish.pendingShares = 2;
  }
  g_Publish.inProgress = true;
  g_Publish.shareFailed = false;
  g_Publish.file = file;
  g_Publish.preview = preview;
  g_Publish.title = title;
  g_Publish.description = description;
  return 1;
}

void Steam_PublishInit() {
  g_PublishHandler = new RemoteStorageCallbacks();
  g_Publish.inProgress = false;
}

// Frees the publish handler and the waiting shares, then resets the state, so a publish cut off
// here does not block one after the next Steam_PublishInit.
void Steam_PublishShutdown() {
  delete g_PublishHandler;
  g_PublishHandler = nullptr;
  Steam_FreePending(g_PendingShares, "file share");
  g_Publish = PublishState{};
}
