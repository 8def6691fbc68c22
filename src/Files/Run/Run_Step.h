// One game step: the event passes in their fixed order, the deferred
// instance changes applied after every pass, and the early end of the step
// as soon as a room change is pending.
#pragma once

#include <cstdint>

class CInstance;

void DoAStep();
void UpdateActiveLists();
void Run_AnimateInstance(CInstance *instance);
void Run_FlagWindowResized();
void Run_ClearDeactivatedLists();

// The passes of the step as it ran them, for diagnostics and tests: each
// named pass calls the observer before it runs (null: no observer).
extern void (*g_StepPassObserver)(const char *pass);
