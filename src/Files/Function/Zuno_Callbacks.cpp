// The platform family's per-step work: the script callback drain, the tick
// and the shutdown, and the OS pause event.
#include "Files/Function/Zuno_Callbacks.h"

#include "Platform/Console.h"
#include "Files/Base/Thread.h"
#include "Files/Code/Code.h"
#include "Files/Debug/Debug.h"
#include "Files/Function/Zuno_AchievementCache.h"
#include "Files/Function/Zuno_Local.h"
#include "Files/Run/Run.h"
#include "Files/Script/Script_Main.h"

#include <atomic>
#include <cmath>
#include <deque>
#include <vector>

namespace {

// The queue is the family's own, not a ds_queue: services post from their
// threads, and the ds tables belong to the main thread.
Mutex g_CallbackMutex;
bool g_CallbackMutexMade = false;
std::deque<ScriptValue> g_CallbackQueue;

std::atomic<bool> g_Paused{false};
std::atomic<bool> g_PauseRegistered{false};

ScriptValue Take(std::deque<ScriptValue> &values) {
  ScriptValue v = values.front();
  values.pop_front();
  return v;
}

void FreeAll(std::deque<ScriptValue> &values) {
  for (ScriptValue &v : values) FreeValue(v);
  values.clear();
}

void Lock() {
  if (!g_CallbackMutexMade) {
    g_CallbackMutex.Init("comsqflcallbacks");
    g_CallbackMutexMade = true;
  }
  g_CallbackMutex.Lock();
}

// Runs the requests of a drained run of values, in posting order.
void RunRequests(std::deque<ScriptValue> &values) {
  while (!values.empty()) {
    ScriptValue head = Take(values);
    bool usable = KindOf(head) == KIND_REAL && !std::isnan(head.real) && head.real >= 0;
    int script = usable ? static_cast<int>(std::trunc(head.real < 2147483647.0 ? head.real : 2147483647.0)) : 0;
    FreeValue(head);
    // A bad head is dropped alone: what follows is read as the next request.
    if (!usable || values.empty()) continue;
    ScriptValue countValue = Take(values);
    double count = ValueToReal(countValue);
    FreeValue(countValue);
    // A request that claims more values than are left cannot be told apart
    // from what follows it: it and the rest are dropped.
    if (std::isnan(count) || count < 0 || count > static_cast<double>(values.size())) {
      FreeAll(values);
      return;
    }
    int n = static_cast<int>(count);
    std::vector<ScriptValue> arguments(values.begin(), values.begin() + n);
    values.erase(values.begin(), values.begin() + n);
    ScriptArgumentList list{n, arguments.data()};
    ScriptValue result = MakeReal(0);
    Script_Execute(script, nullptr, nullptr, n, &result, &list);
    FreeValue(result);
    for (ScriptValue &v : arguments) FreeValue(v);
    if (CompileErrorPending) {
      ShowRuntimeError(CompileErrorText != nullptr ? CompileErrorText : "", false);
      ClearCompileError();
    }
  }
}

} // namespace

void PostScriptCallback(int script, int argc, const ScriptValue *args) {
  Lock();
  g_CallbackQueue.push_back(MakeReal(script));
  g_CallbackQueue.push_back(MakeReal(argc > 0 ? argc : 0));
  for (int i = 0; i < argc && args != nullptr; ++i) {
    ScriptValue v = MakeReal(0);
    if (KindOf(args[i]) == KIND_STRING)
      SetString(v, args[i].str);
    else
      v.real = NumberOrZero(args[i]);
    g_CallbackQueue.push_back(v);
  }
  g_CallbackMutex.Unlock();
}

void ScriptCallback_QueueRaw(const ScriptValue &value) {
  Lock();
  ScriptValue v = MakeReal(0);
  CopyValueShared(v, value);
  g_CallbackQueue.push_back(v);
  g_CallbackMutex.Unlock();
}

int ScriptCallback_PendingValues() {
  Lock();
  int n = static_cast<int>(g_CallbackQueue.size());
  g_CallbackMutex.Unlock();
  return n;
}

void ScriptCallback_Clear() {
  Lock();
  FreeAll(g_CallbackQueue);
  g_CallbackMutex.Unlock();
}

void ProcessScriptCallbacks() {
  // The requests are taken under the lock and run after it: a script (or a
  // service) that posts meanwhile does not wait, and its post runs next step.
  Lock();
  std::deque<ScriptValue> taken;
  taken.swap(g_CallbackQueue);
  g_CallbackMutex.Unlock();
  RunRequests(taken);
}

void OSPauseEvent_Register() { g_PauseRegistered = true; }

void OSPauseEvent_Notify(bool paused) {
  if (paused) {
    g_PauseRegistered = true;
    return;
  }
  g_Paused = false;
  g_PauseRegistered = false;
  if (!g_Debugger.waitForDebugger && !g_Debugger.connected) Run_Paused = false;
}

void OSPauseEvent_Update() {
  if (g_PauseRegistered.exchange(false)) {
    DebugConsole.Output("Pause event has been registered for this frame\n");
    g_Paused = true;
  } else if (g_Paused.exchange(false)) {
    DebugConsole.Output("Pause event has been unregistered\n");
  }
}

bool OSPauseEvent_IsPaused() { return g_Paused; }

ZUNO_BUILTIN(F_Zuno_OSPauseEvent) {
  SetReal(result, 0.0);
  if (argc != 0) {
    Zuno_Refuse(kIllegalArgumentCount);
    return;
  }
  SetReal(result, g_Paused ? 1.0 : 0.0);
}

void Zuno_StartUp() {
  AchievementCache_Init();
  Lock();
  g_CallbackMutex.Unlock();
  AchievementCache_Load();
}

void ZunoFunctions_Tick() {
  AchievementCache_Tick();
  OSPauseEvent_Update();
}

void ZunoFunctions_Shutdown() { AchievementCache_Save(); }
