#include "Files/Run/Run_Async.h"

#include "Files/IO/IO.h"
#include "Files/Object/Object.h"
#include "Files/Run/Run_Hooks.h"

#include <initializer_list>

void (*g_AsyncEventHandler)(int subtype) = HandleAsyncEvent;

void Async_Tick() {
  const AsyncPumpHooks &pumps = g_AsyncPumps;
  for (void (*pump)() :
       {pumps.iapProcessEvents, pumps.pushProcessEvents, pumps.processScriptCallbacks, pumps.httpPoll})
    if (pump != nullptr) pump();
  // The handler is read at each event: one an event installs takes the next.
  Async_Dispatch([](int subtype) {
    if (g_AsyncEventHandler != nullptr) g_AsyncEventHandler(subtype);
  });
}

void Async_Install() { g_FrameStageHooks.asyncTick = Async_Tick; }
