// The step's asynchronous pass: the subsystems' per-step pumps, then the
// drain of the asynchronous request list (IO_Async.h), whose events run as
// the object layer's asynchronous other-events.
#pragma once

void Async_Tick();

// Raises the asynchronous other-event of a subtype on every instance that has
// it (the object layer's pass by default; tests watch the delivery here).
extern void (*g_AsyncEventHandler)(int subtype);

// Joins the pass to the step.
void Async_Install();
