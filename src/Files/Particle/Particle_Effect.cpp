/*
 * Plays built-in effects by configuring particle types and creating particles of them in two
 * shared systems. Effect_Create makes sure that the systems and types exist, works out the speed
 * factor and passes both to the helper for the kind. Each helper writes its types' settings again
 * on every call, then creates the particles, so the settings must come first. Particles still
 * alive from an earlier call share those types and follow the new settings wherever the update
 * reads the type.
 */
#include "Files/Particle/Particle_Effect.h"

#include "Files/Base/Random.h"
#include "Files/Particle/Particle_System.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run.h"

#include <cmath>

namespace {

// The order is the number callers pass as kind, from 0 for the explosion to 11 for snow. EF_KINDS
// is the upper bound of the check in Effect_Create.
enum EffectKind {
  EF_EXPLOSION,
  EF_RING,
  EF_ELLIPSE,
  EF_FIREWORK,
  EF_SMOKE,
  EF_SMOKEUP,
  EF_STAR,
  EF_SPARK,
  EF_FLARE,
  EF_CLOUD,
  EF_RAIN,
  EF_SNOW,
  EF_KINDS
};

// Shapes used by the effects.
constexpr int kLine = 3, kStar = 4, kRing = 6, kFlare = 8, kSpark = 9, kExplosion = 10, kSnow = 13;
constexpr uint32_t kBlack = 0;

// First of each kind's types in the table, in the order they are made.
constexpr int kExplosionTypes = 0, kRingTypes = 6, kEllipseTypes = 9, kFireworkTypes = 12, kSmokeTypes = 15,
              kSmokeupTypes = 18, kStarTypes = 21, kSparkTypes = 24, kFlareTypes = 27, kCloudTypes = 30,
              kRainType = 33, kSnowType = 34;

// Negative until made; ParticleSystem_Exists refuses -1, which is what makes EnsureSystem create
// them.
int g_Lower = -1, g_Upper = -1;
bool g_TypesMade = false;
// Indexed by the kind's first entry plus the size. Explosions take two entries per size, so size 2
// uses entries 4 and 5; rain and snow have one entry each.
int g_Types[EFFECT_TYPE_COUNT];

// The effect's parameters after the speed factor.
struct Context {
  // Multiplies movement per step and divides lives, so the distance stays the same: speed 4 for 12
  // steps covers 48, and with f = 0.5 speed 2 for 24 steps does too.
  float f;
  int system;
  uint32_t colour;
};

// Rounds to the nearest step. The factor from Effect_SpeedFactor is above zero, so the division is
// defined.
int Life(float a, float f) { return static_cast<int>(std::lround(a / f)); }

void Orientation360(int t) { ParticleType_Orientation(t, 0, 360, 0, 0, false); }

// Two layers: 20 coloured puffs that fly out while slowing down, and one black puff that grows
// twice as fast. The black one is created last, so the default old-to-new order draws it on top.
void Explosion(const Context &c, int size, float x, float y) {
  static const float kSize[3] = {0.1f, 0.3f, 0.4f}, kGrow1[3] = {0.05f, 0.1f, 0.2f}, kGrow2[3] = {0.1f, 0.2f, 0.4f};
  static const float kSpeed[3] = {2, 4, 7}, kSlow[3] = {-0.1f, -0.18f, -0.2f};
  static const float kLifeMin[3] = {10, 12, 15}, kLifeMax[3] = {15, 17, 20};
  const float f = c.f;
  const int first = g_Types[kExplosionTypes + 2 * size], second = g_Types[kExplosionTypes + 2 * size + 1];
  ParticleType_Shape(first, kExplosion);
  ParticleType_Size(first, kSize[size], kSize[size], kGrow1[size] * f, 0);
  Orientation360(first);
  ParticleType_Direction(first, 0, 360, 0, 0);
  ParticleType_Speed(first, kSpeed[size] * f, kSpeed[size] * f, kSlow[size] * f, 0);
  ParticleType_Alpha2(first, 0.6f, 0.0f);
  ParticleType_Life(first, Life(kLifeMin[size], f), Life(kLifeMax[size], f));
  ParticleSystem_ParticlesCreateColour(c.system, x, y, first, c.colour, 20);
  ParticleType_Shape(second, kExplosion);
  ParticleType_Size(second, kSize[size], kSize[size], kGrow2[size] * f, 0);
  Orientation360(second);
  ParticleType_Alpha2(second, 0.8f, 0.0f);
  ParticleType_Life(second, Life(kLifeMax[size], f), Life(kLifeMax[size], f));
  ParticleSystem_ParticlesCreateColour(c.system, x, y, second, kBlack, 1);
}

// Starts at size 0 and grows: a medium ring at factor 1 gains 0.25 a step, so after 12 steps it is
// 3 times the 64-pixel image, 192 pixels wide. The ellipse grows faster and is drawn at half
// height.
void RingOrEllipse(const Context &c, bool ellipse, int size, float x, float y) {
  static const float kRingGrow[3] = {0.15f, 0.25f, 0.4f}, kEllipseGrow[3] = {0.2f, 0.35f, 0.6f};
  static const float kLifeMin[3] = {10, 13, 18}, kLifeMax[3] = {12, 15, 20};
  const int t = g_Types[(ellipse ? kEllipseTypes : kRingTypes) + size];
  ParticleType_Shape(t, kRing);
  ParticleType_Size(t, 0, 0, (ellipse ? kEllipseGrow : kRingGrow)[size] * c.f, 0);
  if (ellipse) ParticleType_Scale(t, 1, 0.5f);
  ParticleType_Alpha2(t, 1, 0);
  ParticleType_Life(t, Life(kLifeMin[size], c.f), Life(kLifeMax[size], c.f));
  ParticleSystem_ParticlesCreateColour(c.system, x, y, t, c.colour, 1);
}

void Firework(const Context &c, int size, float x, float y) {
  static const float kSpeedMax[3] = {3, 6, 8}, kLifeMin[3] = {15, 20, 30}, kLifeMax[3] = {25, 30, 40};
  static const float kGravity[3] = {0.1f, 0.15f, 0.17f};
  static const int kCount[3] = {75, 150, 250};
  // All three sizes share this one entry, where rings and smoke have an entry for each size.
  const int t = g_Types[kFireworkTypes];
  ParticleType_Shape(t, kFlare);
  ParticleType_Size(t, 0.1f, 0.2f, 0, 0);
  ParticleType_Direction(t, 0, 360, 0, 0);
  ParticleType_Alpha2(t, 1, 0.4f);
  ParticleType_Speed(t, 0.5f * c.f, kSpeedMax[size] * c.f, 0, 0);
  ParticleType_Life(t, Life(kLifeMin[size], c.f), Life(kLifeMax[size], c.f));
  // Direction 270 points down, as the velocity negates the sine for a y axis that grows downwards.
  ParticleType_Gravity(t, kGravity[size] * c.f, 270);
  ParticleSystem_ParticlesCreateColour(c.system, x, y, t, c.colour, kCount[size]);
}

void Smoke(const Context &c, bool up, int size, float x, float y) {
  static const float kSizeMin[3] = {0.2f, 0.4f, 0.4f}, kSizeMax[3] = {0.4f, 0.7f, 1.0f};
  static const float kLife[3] = {25, 30, 50}, kSpeedMin[3] = {3, 5, 6}, kSpeedMax[3] = {4, 6, 7};
  static const int kCount[3] = {6, 11, 16}, kHalf[3] = {5, 15, 30};
  const int t = g_Types[(up ? kSmokeupTypes : kSmokeTypes) + size];
  ParticleType_Shape(t, kExplosion);
  ParticleType_Size(t, kSizeMin[size], kSizeMax[size], -0.01f * c.f, 0);
  ParticleType_Alpha2(t, 0.4f, 0);
  ParticleType_Life(t, Life(kLife[size], c.f), Life(kLife[size], c.f));
  // Plain smoke sets no speed, so rising smoke needs types of its own; sharing them would make
  // plain smoke drift upwards too.
  if (up) {
    ParticleType_Speed(t, kSpeedMin[size] * c.f, kSpeedMax[size] * c.f, 0, 0);
    ParticleType_Direction(t, 90, 90, 0, 0);
  }
  // Half the side of the square in which the puffs are scattered. Subtracting it centres the
  // square on the point: with h = 15 a random 0 lands at x - 15.
  const int h = kHalf[size];
  for (int k = 0; k < kCount[size]; ++k) {
    const int i = static_cast<int>(Random_Below(2 * h));
    const int j = static_cast<int>(Random_Below(2 * h));
    ParticleSystem_ParticlesCreateColour(c.system, x - h + i, y - h + j, t, c.colour, 1);
  }
}

// Star, spark and flare differ in their types and shape alone. The shrink matches the life, so the
// spot ends at about size 0: 0.75 - 0.03 * 25 = 0 for the medium one. The factor cancels out,
// since it slows the shrink as it lengthens the life.
void Spot(const Context &c, int first, int shape, int size, float x, float y) {
  static const float kSize[3] = {0.4f, 0.75f, 1.2f}, kShrink[3] = {-0.02f, -0.03f, -0.04f};
  static const float kLife[3] = {20, 25, 30};
  const int t = g_Types[first + size];
  ParticleType_Shape(t, shape);
  Orientation360(t);
  ParticleType_Size(t, kSize[size], kSize[size], kShrink[size] * c.f, 0);
  ParticleType_Life(t, Life(kLife[size], c.f), Life(kLife[size], c.f));
  ParticleSystem_ParticlesCreateColour(c.system, x, y, t, c.colour, 1);
}

void Cloud(const Context &c, int size, float x, float y) {
  static const float kSize[3] = {2, 4, 8};
  const int t = g_Types[kCloudTypes + size];
  ParticleType_Shape(t, kExplosion);
  ParticleType_Size(t, kSize[size], kSize[size], 0, 0);
  ParticleType_Scale(t, 1, 0.5f);
  // Fades in from nothing to 0.3 at half the life and out again, so clouds neither pop up nor
  // vanish suddenly.
  ParticleType_Alpha3(t, 0, 0.3f, 0);
  ParticleType_Life(t, Life(100, c.f), Life(100, c.f));
  ParticleSystem_ParticlesCreateColour(c.system, x, y, t, c.colour, 1);
}

// Adds just a few particles per call, 2, 5 or 9 drops or 1, 3 or 7 flakes, so lasting weather
// takes repeated calls.
void Weather(const Context &c, bool snow, int size, const CRoom *room) {
  static const int kRain[3] = {2, 5, 9}, kSnowCount[3] = {1, 3, 7};
  const float w = static_cast<float>(room->GetWidth()), h = static_cast<float>(room->GetHeight());
  const int t = g_Types[snow ? kSnowType : kRainType];
  if (snow) {
    ParticleType_Shape(t, kSnow);
    ParticleType_Size(t, 0.1f, 0.25f, 0, 0);
    ParticleType_Alpha1(t, 0.6f);
    Orientation360(t);
    ParticleType_Speed(t, 2.5f * c.f, 3.0f * c.f, 0, 0);
    ParticleType_Direction(t, 240, 300, 0, 20);
    // The life follows the room height: in a room 480 high a flake lives 240 steps and travels at
    // least 600 pixels.
    ParticleType_Life(t, Life(h * 0.5f, c.f), Life(h * 0.5f, c.f));
  } else {
    ParticleType_Shape(t, kLine);
    ParticleType_Size(t, 0.2f, 0.3f, 0, 0);
    ParticleType_Orientation(t, 0, 0, 0, 0, true);
    ParticleType_Speed(t, 7 * c.f, 7 * c.f, 0, 0);
    ParticleType_Direction(t, 260, 260, 0, 0);
    ParticleType_Alpha1(t, 0.4f);
    ParticleType_Life(t, Life(h * 0.2f, c.f), Life(h * 0.2f, c.f));
  }
  const int count = (snow ? kSnowCount : kRain)[size];
  for (int k = 0; k < count; ++k) {
    // The range is wider than the room because the particles drift sideways. In a room 640 wide
    // rain starts between 0 and 768, as direction 260 leans left, and snow between -60 and 708, as
    // it leans both ways.
    const float px = static_cast<float>(Random_Real(1.0)) * 1.2f * w - (snow ? 60.0f : 0.0f);
    // Between -30 and -10, above the top edge, so particles enter from outside the view.
    const float py = static_cast<float>(Random_Real(20.0)) - 30.0f;
    ParticleSystem_ParticlesCreateColour(c.system, px, py, t, c.colour, 1);
  }
}

// The depth is set on creation alone, so a depth changed later stays while the system exists.
void EnsureSystem(int *system, float depth) {
  if (ParticleSystem_Exists(*system)) return;
  *system = ParticleSystem_Create();
  ParticleSystem_Depth(*system, depth);
}

} // namespace

float Effect_SpeedFactor() {
  const float s = Room_Current() != nullptr ? static_cast<float>(Room_Current()->GetSpeed()) : 0.0f;
  const float r = static_cast<float>(RunState.fps);
  if (s <= 30.0f || r <= 30.0f) return 1.0f;
  // Uses the room speed unless the frame rate falls clearly behind it. Speed 60 at 60 fps gives 30
  // / 60 = 0.5; speed 60 at 40 fps has ratio 1.5 and gives 30 / 40 = 0.75.
  return s / r < 1.2f ? 30.0f / s : 30.0f / r;
}

// Overwrites the stored ids without destroying their types, so it expects earlier types to be
// gone.
void Effect_InitTypes() {
  g_TypesMade = true;
  for (int &t : g_Types) t = ParticleType_Create();
}

void Effect_EnsureSystems() {
  EnsureSystem(&g_Lower, EFFECT_DEPTH_BELOW);
  EnsureSystem(&g_Upper, EFFECT_DEPTH_ABOVE);
  if (!g_TypesMade) Effect_InitTypes();
}

void Effect_TypesDestroyed() { g_TypesMade = false; }

int Effect_System(bool below) { return below ? g_Lower : g_Upper; }

void Effect_Clear() {
  ParticleSystem_ParticlesClear(g_Lower);
  ParticleSystem_ParticlesClear(g_Upper);
}

void Effect_Create(bool below, int kind, float x, float y, int size, uint32_t colour) {
  const CRoom *room = Room_Current();
  if (room == nullptr) return;
  Effect_EnsureSystems();
  if (kind < 0 || kind >= EF_KINDS) return;
  // 0 is small and 2 is large; other values, such as -1 or 7, count as medium, which keeps the
  // index inside the three-entry tables.
  const int s = size == 0 ? 0 : (size == 2 ? 2 : 1);
  // Built after Effect_EnsureSystems, which may just have changed the system indices.
  const Context c{Effect_SpeedFactor(), below ? g_Lower : g_Upper, colour};
  switch (kind) {
  case EF_EXPLOSION: Explosion(c, s, x, y); break;
  case EF_RING: RingOrEllipse(c, false, s, x, y); break;
  case EF_ELLIPSE: RingOrEllipse(c, true, s, x, y); break;
  case EF_FIREWORK: Firework(c, s, x, y); break;
  case EF_SMOKE: Smoke(c, false, s, x, y); break;
  case EF_SMOKEUP: Smoke(c, true, s, x, y); break;
  case EF_STAR: Spot(c, kStarTypes, kStar, s, x, y); break;
  case EF_SPARK: Spot(c, kSparkTypes, kSpark, s, x, y); break;
  case EF_FLARE: Spot(c, kFlareTypes, kFlare, s, x, y); break;
  case EF_CLOUD: Cloud(c, s, x, y); break;
  case EF_RAIN: Weather(c, false, s, room); break;
  case EF_SNOW: Weather(c, true, s, room); break;
  default: break;
  }
}
