// The Steam family: overlay, persona and identity, stats and achievements,
// leaderboards, cloud files and workshop items.
#pragma once

#include "Files/Function/Function.h"

#include "Files/Variable/Variable.h"

#include <cstdint>

// The family's argument conversions: a real to the nearest 32-bit integer
// (halves to even) and toward zero.
int32_t SteamArg_Rounded(ScriptValue *args, int n);
int32_t SteamArg_Truncated(ScriptValue *args, int n);
