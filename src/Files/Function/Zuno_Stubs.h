// What the platform family hands the platform layer's analytics service.
#pragma once

struct AnalyticsPair {
  const char *key;
  double value;
};
// The analytics service: null on this platform, which has none; a test
// watches what would be handed over.
extern void (*g_AnalyticsEventHook)(const char *name, int pairCount, const AnalyticsPair *pairs);

// The loader's record of the archive it read first, the game zng_player_run
// comes back to: kept once, as the file's real path.
void Zuno_RecordCurrentGamePath(const char *path);
