// The one pseudo-random generator of the game (WELL512a), so that a game seeded
// with the same number repeats itself. Seeded with 0 before the program runs.
#pragma once

#include <cstdint>

// Fills the state from the seed and keeps the seed; returns the seed.
int32_t Random_Seed(int32_t seed);
// The last seed given.
int32_t Random_GetSeed();
// One generator step.
uint32_t Random_Next();
// The next value with its top bit cleared.
int32_t Random_Int31();
// A real in [0, n) (for positive n).
double Random_Real(double n);
// A value in 0 .. |n| - 1; 0 for n = 0.
uint32_t Random_Below(int32_t n);
