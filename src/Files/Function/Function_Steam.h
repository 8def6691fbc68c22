// The Steam family: overlay, persona and identity, stats and achievements,
// leaderboards, cloud files and workshop items.
#pragma once

#include "Files/Variable/Variable.h"

#include <cstdint>

// Starts the Steam layer, then registers the family's 80 names in their fixed
// order.
void InitSteamFunctions();

// The family's argument conversions: a real to the nearest 32-bit integer
// (halves to even) and toward zero.
int32_t SteamArg_Rounded(ScriptValue *args, int n);
int32_t SteamArg_Truncated(ScriptValue *args, int n);
