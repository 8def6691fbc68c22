/*
 * Keeps particle types in one table of owned records and turns a type's ranges into the first
 * state of a particle. Callers hold an index, and the setters look the record up by it and do
 * nothing when the slot is empty or out of range. Particle_Init draws from the record's ranges and
 * calls Particle_ComputeColour for the birth colour; the same function, called again with a higher
 * age, blends the colours that change over life. Destroying a type also removes its live particles
 * from the systems, because particles refer to their type by index alone.
 */
#include "Files/Particle/Particle_Type.h"

#include "Files/Base/Colour.h"
#include "Files/Base/Random.h"
#include "Files/Base/SlotTable.h"
#include "Files/Particle/Particle_Effect.h"
#include "Files/Particle/Particle_System.h"

#include <cmath>
#include <vector>

namespace {

constexpr int32_t kWhite = 16777215;

// Owns the records. A destroyed type leaves a null slot, so the indexes of the other types stay
// valid.
std::vector<ParticleType *> g_Types;

// Sets only the first three colours: colour mode 0 reads just the first, and the modes that read
// all six fill them in their own setter.
void Defaults(ParticleType *t) {
  t->sprite = -1;
  t->animate = true;
  t->stretch = false;
  t->randomImage = false;
  t->shape = 0;
  t->sizeMin = t->sizeMax = 1.0f;
  t->sizeIncrement = t->sizeWiggle = 0.0f;
  t->xScale = t->yScale = 1.0f;
  t->lifeMin = t->lifeMax = 100;
  t->deathType = t->deathNumber = 0;
  t->stepType = t->stepNumber = 0;
  t->speedMin = t->speedMax = t->speedIncrement = t->speedWiggle = 0.0f;
  t->directionMin = t->directionMax = t->directionIncrement = t->directionWiggle = 0.0f;
  t->gravityAmount = 0.0f;
  t->gravityDirection = 270.0f;
  t->orientationMin = t->orientationMax = t->orientationIncrement = t->orientationWiggle = 0.0f;
  t->orientationRelative = false;
  t->colourMode = 0;
  t->colours[0] = t->colours[1] = t->colours[2] = kWhite;
  t->alpha1 = t->alpha2 = t->alpha3 = 1.0f;
}

// A draw between a and b, linear.
float P(float a, float b) { return Particle_Random(a, b, 0); }

// Truncates the draw, so 10 to 20 with a draw of 14.7 gives 14. Reversed bounds give a, as
// Particle_Random returns its min for them.
int RandomChannel(int a, int b) { return static_cast<int>(P(static_cast<float>(a), static_cast<float>(b))); }

} // namespace

int ParticleType_Create() {
  const int index = SlotTable_Claim(g_Types);
  g_Types[index] = new ParticleType{};
  ParticleType_Clear(index);
  return index;
}

bool ParticleType_Exists(int index) {
  return index >= 0 && index < static_cast<int>(g_Types.size()) && g_Types[index] != nullptr;
}

ParticleType *ParticleType_Get(int index) { return ParticleType_Exists(index) ? g_Types[index] : nullptr; }

// The length of the table with its empty slots, not the number of living types: after creating
// three and destroying one it is still 3. A loop up to it must test each index with
// ParticleType_Exists.
int ParticleType_Count() { return static_cast<int>(g_Types.size()); }

void ParticleType_Clear(int index) {
  if (ParticleType *t = ParticleType_Get(index)) Defaults(t);
}

// The slot is nulled before the systems are told, so a look-up made during the removal finds no
// type instead of a freed record.
void ParticleType_Destroy(int index) {
  if (!ParticleType_Exists(index)) return;
  delete g_Types[index];
  g_Types[index] = nullptr;
  // No live particle may keep the index of a type that is gone: a later type
  // in this slot would adopt it.
  ParticleSystem_RemoveType(index);
}

void ParticleType_DestroyAll() {
  for (ParticleType *t : g_Types) delete t;
  // The table must be empty before the particles are removed, so that no look-up can reach a
  // deleted record.
  g_Types.clear();
  g_Types.shrink_to_fit();
  ParticleSystem_RemoveType(-1);
  Effect_TypesDestroyed();
}

// Declares t and returns from the caller when the type does not exist, so it fits only void
// functions with a parameter named index. It is two statements and cannot stand as the body of an
// if without braces.
#define WITH_TYPE                            \
  ParticleType *t = ParticleType_Get(index); \
  if (t == nullptr) return

void ParticleType_Shape(int index, int shape) {
  WITH_TYPE;
  t->shape = shape;
  // A shape replaces the sprite: -1 is the same "no sprite" value that Defaults sets.
  // ParticleType_Sprite leaves the shape as it was.
  t->sprite = -1;
}

void ParticleType_Sprite(int index, int sprite, bool animate, bool stretch, bool random) {
  WITH_TYPE;
  t->sprite = sprite;
  t->animate = animate;
  t->stretch = stretch;
  t->randomImage = random;
}

void ParticleType_Size(int index, float min, float max, float increment, float wiggle) {
  WITH_TYPE;
  t->sizeMin = min, t->sizeMax = max, t->sizeIncrement = increment, t->sizeWiggle = wiggle;
}

void ParticleType_Scale(int index, float xScale, float yScale) {
  WITH_TYPE;
  t->xScale = xScale, t->yScale = yScale;
}

void ParticleType_Life(int index, int min, int max) {
  WITH_TYPE;
  t->lifeMin = min, t->lifeMax = max;
}

// The number comes before the type here and in ParticleType_Death, while the record declares them
// the other way round; both are ints, so the compiler will not catch a swap.
void ParticleType_Step(int index, int number, int type) {
  WITH_TYPE;
  t->stepNumber = number, t->stepType = type;
}

void ParticleType_Death(int index, int number, int type) {
  WITH_TYPE;
  t->deathNumber = number, t->deathType = type;
}

void ParticleType_Speed(int index, float min, float max, float increment, float wiggle) {
  WITH_TYPE;
  t->speedMin = min, t->speedMax = max, t->speedIncrement = increment, t->speedWiggle = wiggle;
}

void ParticleType_Direction(int index, float min, float max, float increment, float wiggle) {
  WITH_TYPE;
  t->directionMin = min, t->directionMax = max, t->directionIncrement = increment, t->directionWiggle = wiggle;
}

void ParticleType_Orientation(int index, float min, float max, float increment, float wiggle, bool relative) {
  WITH_TYPE;
  t->orientationMin = min, t->orientationMax = max;
  t->orientationIncrement = increment, t->orientationWiggle = wiggle;
  t->orientationRelative = relative;
}

void ParticleType_Gravity(int index, float amount, float direction) {
  WITH_TYPE;
  t->gravityAmount = amount, t->gravityDirection = direction;
}

void ParticleType_Colour1(int index, int colour) {
  WITH_TYPE;
  t->colourMode = 0;
  t->colours[0] = colour;
}

void ParticleType_Colour2(int index, int colour1, int colour2) {
  WITH_TYPE;
  t->colourMode = 1;
  t->colours[0] = colour1, t->colours[1] = colour2;
}

void ParticleType_Colour3(int index, int colour1, int colour2, int colour3) {
  WITH_TYPE;
  t->colourMode = 2;
  t->colours[0] = colour1, t->colours[1] = colour2, t->colours[2] = colour3;
}

void ParticleType_ColourRGB(int index, int rMin, int rMax, int gMin, int gMax, int bMin, int bMax) {
  WITH_TYPE;
  t->colourMode = 3;
  // Stored as min and max pairs, in the order Particle_ComputeColour reads them: 0 and 1 red, 2
  // and 3 green, 4 and 5 blue.
  const int v[6] = {rMin, rMax, gMin, gMax, bMin, bMax};
  for (int i = 0; i < 6; ++i) t->colours[i] = v[i];
}

void ParticleType_ColourHSV(int index, int hMin, int hMax, int sMin, int sMax, int vMin, int vMax) {
  WITH_TYPE;
  t->colourMode = 4;
  const int v[6] = {hMin, hMax, sMin, sMax, vMin, vMax};
  for (int i = 0; i < 6; ++i) t->colours[i] = v[i];
}

void ParticleType_ColourMix(int index, int colour1, int colour2) {
  WITH_TYPE;
  t->colourMode = 5;
  t->colours[0] = colour1, t->colours[1] = colour2;
}

void ParticleType_Alpha1(int index, float a) {
  WITH_TYPE;
  t->alpha1 = t->alpha2 = t->alpha3 = a;
}

void ParticleType_Alpha2(int index, float a1, float a2) {
  WITH_TYPE;
  // The middle value is the mean of the ends, which makes the three-point fade a straight line:
  // 1.0 and 0.0 store 1.0, 0.5, 0.0.
  t->alpha1 = a1, t->alpha2 = (a1 + a2) / 2, t->alpha3 = a2;
}

void ParticleType_Alpha3(int index, float a1, float a2, float a3) {
  WITH_TYPE;
  t->alpha1 = a1, t->alpha2 = a2, t->alpha3 = a3;
}

void ParticleType_Blend(int index, bool additive) {
  WITH_TYPE;
  t->additive = additive;
}

#undef WITH_TYPE

// ---------------------------------------------------------------------------
// Shared helpers

float Particle_Random(float min, float max, int distribution) {
  const float range = max - min;
  // Written as a negated test so that NaN also ends here. Equal or reversed bounds give min
  // without using up a random number.
  if (!(range > 0.0f)) return min;
  if (distribution == 1 || distribution == 2) {
    float c;
    // Rejection sampling of a bell curve cut off at 3 either side of zero: a candidate c is kept
    // with probability exp(-c*c/2), so 0 nearly always passes and 3 about once in 90 tries.
    for (;;) {
      c = static_cast<float>((Random_Real(1.0) - 0.5) * 6.0);
      if (std::exp(-c * c / 2.0f) > Random_Real(1.0)) break;
    }
    // Maps -3..3 onto the range, so the most likely value, 0, lands in the middle: for 10 to 20 it
    // gives 15.
    if (distribution == 1) return min + (c + 3.0f) * 0.16666667f * range;
    // Moves the negative half up by 6, which puts the peak at both ends of the range and the rare
    // values in the middle. For 0 to 60, c = 1 gives 10 and c = -1 becomes 5 and gives 50.
    if (c < 0.0f) c += 6.0f;
    return min + c * 0.16666667f * range;
  }
  return min + static_cast<float>(Random_Real(1.0)) * range;
}

// A missing type leaves the particle untouched, alive flag included, so the caller must not count
// on it being filled.
void Particle_Init(float x, float y, int type, Particle *p) {
  const ParticleType *t = ParticleType_Get(type);
  if (t == nullptr) return;
  p->alive = true;
  p->type = type;
  p->x = p->xPrevious = x;
  p->y = p->yPrevious = y;
  p->speed = P(t->speedMin, t->speedMax);
  p->direction = P(t->directionMin, t->directionMax);
  p->angle = P(t->orientationMin, t->orientationMax);
  p->life = static_cast<int32_t>(P(static_cast<float>(t->lifeMin), static_cast<float>(t->lifeMax)));
  // Type, life and age must be set before the colour call, which reads all three; age 0 selects
  // its birth branch.
  p->age = 0;
  Particle_ComputeColour(p);
  p->alpha = t->alpha1;
  p->size = P(t->sizeMin, t->sizeMax);
  p->image = t->randomImage ? static_cast<int32_t>(Random_Below(10000)) : 0;
  p->phase = static_cast<int32_t>(Random_Below(100000));
}

void Particle_ComputeColour(Particle *p) {
  const ParticleType *t = ParticleType_Get(p->type);
  if (t == nullptr) return;
  const int32_t *c = t->colours;
  // Birth, or a life too short to divide by. The random modes 3, 4 and 5 draw only here, so a
  // particle with a positive life keeps its drawn colour as it ages.
  if (p->age < 1 || p->life < 1) {
    switch (t->colourMode) {
    case 3: {
      const int r = RandomChannel(c[0], c[1]), g = RandomChannel(c[2], c[3]), b = RandomChannel(c[4], c[5]);
      // Red goes in the lowest byte and blue in the third: 255, 128, 0 packs to 0x0080FF.
      p->colour = static_cast<uint32_t>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
      break;
    }
    case 4: {
      const int h = RandomChannel(c[0], c[1]), s = RandomChannel(c[2], c[3]), v = RandomChannel(c[4], c[5]);
      ByteTriple hsv;
      PackBytes3(&hsv, h & 0xFF, s & 0xFF, v & 0xFF);
      p->colour = static_cast<uint32_t>(HSVToColour(hsv));
      break;
    }
    case 5: p->colour = static_cast<uint32_t>(MergeColour(c[0], c[1], static_cast<float>(Random_Real(1.0)))); break;
    case 0:
    case 1:
    case 2: p->colour = static_cast<uint32_t>(c[0]); break;
    default: break;
    }
    return;
  }
  if (t->colourMode == 1) {
    float f = static_cast<float>(p->age) / static_cast<float>(p->life);
    // A particle older than its life stays at the last colour instead of blending past it.
    if (f > 1.0f) f = 1.0f;
    p->colour = static_cast<uint32_t>(MergeColour(c[0], c[1], f));
  } else if (t->colourMode == 2) {
    // Runs from 0 to 2, one unit for each pair of colours. At age 75 of 100 it is 1.5, which
    // blends the second and third colours with an amount of 0.5.
    float f = 2.0f * static_cast<float>(p->age) / static_cast<float>(p->life);
    if (f > 2.0f) f = 2.0f;
    p->colour = static_cast<uint32_t>(f < 1.0f ? MergeColour(c[0], c[1], f) : MergeColour(c[1], c[2], f - 1.0f));
  }
}
