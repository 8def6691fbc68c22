// The Steam family: overlay, persona and identity, stats and achievements,
// leaderboards, cloud files and workshop items.
#pragma once

// Registers the family's 80 names in their fixed order.
void InitSteamFunctions();
// Fills the start-up hook of the family.
void SteamFunctions_Install();
