// The two holders through which the client library hands results back: a
// broadcast notice (CCallback) and the answer to one call (CCallResult). Both
// run only inside SteamAPI_RunCallbacks, on the main thread.
#pragma once

#include "Platform/Console.h"
#include "Files/Steam/Steam_Init.h"

#include <algorithm>
#include <vector>

template <typename T, typename P, bool GameServer> class CCallback;

template <typename T, typename P> class CCallback<T, P, false> final : public CCallbackBase {
public:
  using Handler = void (T::*)(P *record);

  CCallback(T *owner, Handler handler) : m_owner(owner), m_handler(handler) {
    if (g_SteamApi.registerCallback) g_SteamApi.registerCallback(this, P::k_iCallback);
  }
  ~CCallback() {
    if ((m_nCallbackFlags & k_ECallbackFlagsRegistered) && g_SteamApi.unregisterCallback)
      g_SteamApi.unregisterCallback(this);
  }
  CCallback(const CCallback &) = delete;
  CCallback &operator=(const CCallback &) = delete;

  void Run(void *record) override { (m_owner->*m_handler)(static_cast<P *>(record)); }
  void Run(void *record, bool, SteamCallHandle) override { (m_owner->*m_handler)(static_cast<P *>(record)); }
  int GetCallbackSizeBytes() override { return static_cast<int>(sizeof(P)); }

private:
  T *m_owner;
  Handler m_handler;
};

template <typename T, typename P> class CCallResult final : public CCallbackBase {
public:
  using Handler = void (T::*)(P *record, bool ioFailure);

  CCallResult() { m_iCallback = P::k_iCallback; }
  ~CCallResult() { Cancel(); }
  CCallResult(const CCallResult &) = delete;
  CCallResult &operator=(const CCallResult &) = delete;

  // A handle of 0 is a call the library refused: nothing is registered and
  // nothing will be delivered.
  void Set(SteamCallHandle handle, T *owner, Handler handler) {
    Cancel();
    m_handle = handle;
    m_owner = owner;
    m_handler = handler;
    if (handle != 0 && g_SteamApi.registerCallResult) g_SteamApi.registerCallResult(this, handle);
  }
  bool IsActive() const { return m_handle != 0; }
  void Cancel() {
    if (m_handle != 0 && g_SteamApi.unregisterCallResult) g_SteamApi.unregisterCallResult(this, m_handle);
    m_handle = 0;
  }

  void Run(void *record) override {
    m_handle = 0;
    (m_owner->*m_handler)(static_cast<P *>(record), false);
  }
  void Run(void *record, bool ioFailure, SteamCallHandle handle) override {
    if (handle != m_handle) return;
    m_handle = 0;
    (m_owner->*m_handler)(static_cast<P *>(record), ioFailure);
  }
  int GetCallbackSizeBytes() override { return static_cast<int>(sizeof(P)); }

private:
  SteamCallHandle m_handle = 0;
  T *m_owner = nullptr;
  Handler m_handler = nullptr;
};

// Handlers made for one call each are listed while they wait, so that the
// shutdown can free the ones whose answer never came; one leaves the list
// when it has run.
template <typename T> void Steam_DropPending(std::vector<T *> &pending, T *handler) {
  auto at = std::find(pending.begin(), pending.end(), handler);
  if (at != pending.end()) pending.erase(at);
}
// At shutdown: each handler still waiting is named on the console and freed,
// which unregisters its call before the library goes.
template <typename T> void Steam_FreePending(std::vector<T *> &pending, const char *what) {
  std::vector<T *> waiting;
  waiting.swap(pending);
  for (T *handler : waiting) {
    DebugConsole.Output("Steam_Shutdown: dropping a pending %s\n", what);
    delete handler;
  }
}

inline bool Steam_LoggedOn() {
  ISteamUser *user = g_SteamApi.user ? g_SteamApi.user() : nullptr;
  return user != nullptr && user->BLoggedOn();
}
