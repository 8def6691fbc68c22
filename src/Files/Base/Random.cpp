#include "Files/Base/Random.h"

namespace {

struct RandomState {
  uint32_t state[16];
  uint32_t index;
  int32_t seed;
};

constexpr RandomState MakeState(int32_t seed) {
  RandomState r{};
  r.seed = seed;
  uint32_t x = static_cast<uint32_t>(seed);
  for (uint32_t &word : r.state) {
    // The shift is arithmetic: the top bits copy the sign of the 32-bit product.
    int32_t product = static_cast<int32_t>(x * 214013u + 2531011u);
    x = static_cast<uint32_t>(product >> 16) & 0x7FFFFFFFu;
    word = x;
  }
  r.index = 0;
  return r;
}

// Computed at compile time, so the generator is seeded before any static
// initialiser of another module can draw from it.
RandomState g_Random = MakeState(0);

} // namespace

int32_t Random_Seed(int32_t seed) {
  g_Random = MakeState(seed);
  return seed;
}

int32_t Random_GetSeed() { return g_Random.seed; }

uint32_t Random_Next() {
  uint32_t *state = g_Random.state;
  uint32_t index = g_Random.index;
  uint32_t a = state[index];
  uint32_t c = state[(index + 13) & 15];
  uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
  c = state[(index + 9) & 15];
  c ^= c >> 11;
  a = b ^ c;
  state[index] = a;
  uint32_t d = a ^ ((a << 5) & 0xDA442D20u);
  index = (index + 15) & 15;
  a = state[index];
  state[index] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
  g_Random.index = index;
  return state[index];
}

int32_t Random_Int31() { return static_cast<int32_t>(Random_Next() & 0x7FFFFFFFu); }

double Random_Real(double n) {
  double r = static_cast<double>(Random_Next()) / 4294967296.0;
  return n == 1.0 ? r : r * n;
}

uint32_t Random_Below(int32_t n) {
  // |n| taken in unsigned arithmetic, so the most negative n works too.
  uint32_t range = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  // One draw per call in every case, so the sequence stays in step; a range of
  // 0 has no value to give and answers 0 rather than dividing by zero.
  uint32_t next = Random_Next();
  return range == 0 ? 0 : next % range;
}
