// Requests of platform services to run a script, which wait here until the
// main thread's asynchronous pass of the next step; and the OS pause event
// behind os_is_paused.
#pragma once

#include "Files/Function/Function.h"

#include "Files/Variable/Variable.h"

// From any thread: queue a run of script `script` with `argc` arguments. A
// string argument travels as its text, any other as its number.
void PostScriptCallback(int script, int argc, const ScriptValue *args);
// The values waiting (tests and diagnostics).
int ScriptCallback_PendingValues();
// Puts one raw value on the queue, as a damaged request would leave it
// (tests of the drain's checks).
void ScriptCallback_QueueRaw(const ScriptValue &value);
// Drops everything waiting.
void ScriptCallback_Clear();

// Once per step from the asynchronous pass: runs what was posted before it
// began, in posting order.
void ProcessScriptCallbacks();
// Once per step after the input is latched: the post cache's step, then the
// pause event's.
void ZunoFunctions_Tick();

void OSPauseEvent_Register();
void OSPauseEvent_Notify(bool paused);
void OSPauseEvent_Update();
bool OSPauseEvent_IsPaused();
