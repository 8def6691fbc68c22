/*
 * Holds the profiler's active flag and hooks, both starting clear.
 */
#include "Files/Base/Profile.h"

bool ProfilerActive = false;
ProfileMarkHooks g_ProfileMarkHooks = {};
