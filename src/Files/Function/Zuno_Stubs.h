// What the platform family hands the platform layer's analytics service.
#pragma once

struct AnalyticsPair {
  const char *key;
  double value;
};
// The analytics service: null on this platform, which has none; a test
// watches what would be handed over.
extern void (*g_AnalyticsEventHook)(const char *name, int pairCount, const AnalyticsPair *pairs);
