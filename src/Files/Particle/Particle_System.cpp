/*
 * Owns the particle systems with their particles and emitters, and advances them.
 * ParticleSystem_Update ages the particles, moves them, updates their look and then runs the
 * streaming emitters, in that order. New particles pass through CreateParticles, which respects
 * the shared bound g_MaxParticles. In each system the slots below particleCount hold the current
 * particles and the slots above may hold spare records; Compact restores this after deaths. A
 * system's index is its handle, and destroying a system leaves a null slot so that the other
 * indices stay valid.
 */
#include "Files/Particle/Particle_System.h"

#include "Platform/Console.h"
#include "Files/Base/Profile.h"
#include "Files/Base/Random.h"
#include "Files/Base/SlotTable.h"
#include "Files/Code/Code.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float kPiF = 3.1415927f;

std::vector<ParticleSystem *> g_Systems;

// Generation of each particle during an age pass (0: there before the pass);
// valid only while a pass runs. One array serves every system.
std::vector<uint8_t> g_Generation;
bool g_InAgePass = false;
// Applies to each system separately, not to the sum of all systems.
int g_MaxParticles = PARTICLE_SYSTEM_MAX_PARTICLES;

// Walks the capacity rather than the count, because spare records from Compact lie beyond the
// count. Clearing fullReported lets the console message appear again after a refill.
void FreeParticles(ParticleSystem *s) {
  for (int i = 0; i < s->particleCapacity; ++i) delete s->particles[i];
  delete[] s->particles;
  s->particles = nullptr;
  s->particleCapacity = s->particleCount = 0;
  s->fullReported = false;
}

void FreeEmitters(ParticleSystem *s) {
  for (int i = 0; i < s->emitterCapacity; ++i) delete s->emitters[i];
  delete[] s->emitters;
  s->emitters = nullptr;
  s->emitterCapacity = s->emitterCount = 0;
}

void GrowParticles(ParticleSystem *s, int capacity) {
  if (capacity <= s->particleCapacity) return;
  // The zeroed array matters: NextRecord takes a null slot as one without a record. The copy
  // covers the whole old capacity so that spare records are not lost.
  Particle **grown = new Particle *[capacity]();
  if (s->particleCapacity > 0) std::memcpy(grown, s->particles, sizeof(Particle *) * s->particleCapacity);
  delete[] s->particles;
  s->particles = grown;
  s->particleCapacity = capacity;
}

// How many of `number` new particles the system has room for; the first
// refusal is told once on the console.
int Room(int index, ParticleSystem *s, int number) {
  const int room = g_MaxParticles - s->particleCount;
  if (number <= room) return number;
  if (!s->fullReported) {
    DebugConsole.Output(PARTICLE_SYSTEM_FULL_MESSAGE, index, g_MaxParticles);
    s->fullReported = true;
  }
  // The bound may have been lowered below what the system holds: 80 particles under a bound of 50
  // leave -30, which becomes 0.
  return room > 0 ? room : 0;
}

// Room for `needed` particles. The array grows by half its size at least,
// so n creations cost about n moves in all; never past the bound unless
// more is needed.
void ReserveParticles(ParticleSystem *s, int needed) {
  if (needed <= s->particleCapacity) return;
  // From capacity 100 a need of 101 gives 150, or 120 if the bound is 120. The first allocation
  // asks for at least 100.
  const int64_t grown = std::max<int64_t>({100, needed, s->particleCapacity + s->particleCapacity / 2});
  GrowParticles(s, static_cast<int>(std::min<int64_t>(grown, std::max(g_MaxParticles, needed))));
}

// The next slot's record, fresh and zero-filled; records past the count are
// kept from earlier compactions and taken again.
Particle *NextRecord(ParticleSystem *s) {
  ReserveParticles(s, s->particleCount + 1);
  Particle *&slot = s->particles[s->particleCount];
  if (slot == nullptr)
    slot = new Particle{};
  else
    *slot = Particle{};
  // The count is not raised here; the caller does that once the record is filled in.
  return slot;
}

void NoteGeneration(int slot, int generation) {
  // Outside an age pass nothing needs noting, since the next pass sets existing particles to
  // generation 0.
  if (!g_InAgePass) return;
  // Spawning can outgrow the array in mid-pass; slot 200 enlarges it to 400 entries.
  if (static_cast<int>(g_Generation.size()) <= slot) g_Generation.resize(static_cast<size_t>(slot) * 3 / 2 + 100, 0);
  g_Generation[slot] = static_cast<uint8_t>(generation);
}

void CreateParticles(int index, ParticleSystem *s, float x, float y, int type, int number, int generation,
                     bool colour, uint32_t c) {
  // May return fewer than asked for. A negative number passes through and creates nothing.
  number = Room(index, s, number);
  for (int k = 0; k < number; ++k) {
    Particle *p = NextRecord(s);
    Particle_Init(x, y, type, p);
    // Set after Particle_Init so that the given colour replaces the type's starting colour.
    if (colour) p->colour = c;
    // The count is still the new particle's slot at this point, so this must come before the
    // increment.
    NoteGeneration(s->particleCount, generation);
    ++s->particleCount;
  }
}

bool CheckedCreate(int index, int type) {
  if (!ParticleSystem_Exists(index)) {
    DebugConsole.Output("part_particles_create :: particle system does not exist!\n");
    return false;
  }
  if (!ParticleType_Exists(type)) {
    DebugConsole.Output("part_particles_create :: particle type does not exist!\n");
    return false;
  }
  return true;
}

// Creation from the age pass, with the console lines of a missing type.
void SpawnFrom(int index, ParticleSystem *s, const Particle &parent, int type, int number, int generation) {
  if (!CheckedCreate(index, type)) return;
  CreateParticles(index, s, parent.x, parent.y, type, number, generation, false, 0);
}

// n < 0: one particle with chance 1/|n|.
int SpawnCount(int n) {
  if (n >= 0) return n;
  // For n = -4 the product lies between 0 and 4 and is cut to 0 in a quarter of the cases.
  return static_cast<int>(Random_Real(1.0) * -static_cast<double>(n)) == 0 ? 1 : 0;
}

// Moves live particles to the front in their old order, which the draw order relies on. Dead
// records are swapped back rather than overwritten, so they neither leak nor appear twice: A, dead
// B, C becomes A, C, B with count 2.
void Compact(ParticleSystem *s) {
  int live = 0;
  for (int i = 0; i < s->particleCount; ++i) {
    if (!s->particles[i]->alive) continue;
    if (i != live) {
      Particle *t = s->particles[live];
      s->particles[live] = s->particles[i];
      s->particles[i] = t;
    }
    ++live;
  }
  s->particleCount = live;
}

// Ages each particle by one step and lets it spawn others. The loop reads the count afresh, so
// spawned particles are appended and aged in the same pass, up to the generation limit. Deaths are
// just marked, and Compact runs at the end, because moving slots during the loop would upset i and
// g_Generation.
void Age(int index, ParticleSystem *s) {
  g_InAgePass = true;
  if (static_cast<int>(g_Generation.size()) < s->particleCapacity) g_Generation.resize(s->particleCapacity);
  std::fill(g_Generation.begin(), g_Generation.begin() + s->particleCount, 0);
  for (int i = 0; i < s->particleCount; ++i) {
    const int generation = g_Generation[i];
    // Without this limit a type with a life of one step that spawns itself on death could keep the
    // loop running until the system is full.
    if (generation > PARTICLE_SPAWN_GENERATIONS) continue; // aged by the next update
    Particle *p = s->particles[i];
    const ParticleType *t = ParticleType_Get(p->type);
    // The particle outlived its type; there is nothing left to age it by, so it is removed.
    if (t == nullptr) {
      p->alive = false;
      continue;
    }
    p->age += 1;
    // A particle dies on the step its age reaches its life, and then makes its death spawn but no
    // step spawn.
    if (p->age >= p->life) {
      p->alive = false;
      const int n = SpawnCount(t->deathNumber);
      const int deathType = t->deathType;
      // The dead record stays in place until Compact, so its position can still be read here.
      if (n > 0) SpawnFrom(index, s, *p, deathType, n, generation + 1);
      continue;
    }
    int n = SpawnCount(t->stepNumber);
    // Only step spawning refuses the particle's own type; on death a particle may produce its own
    // kind.
    if (n > 0 && t->stepType == p->type) {
      ShowRuntimeError("Error: a particle cannot spawn another of the same type", false);
      n = 0;
    }
    const int stepType = t->stepType;
    // The record stays where it is: growing the array moves only pointers.
    if (n > 0) SpawnFrom(index, s, *s->particles[i], stepType, n, generation + 1);
  }
  // Switched off before Compact, after which slots and generations no longer match.
  g_InAgePass = false;
  Compact(s);
}

// Directions are degrees counter-clockwise with y growing downwards, hence the minus: direction 90
// at speed 2 gives (0, -2), straight up.
void Velocity(float direction, float speed, float *vx, float *vy) {
  const float r = direction * kPiF / 180.0f;
  *vx = speed * std::cos(r);
  *vy = -speed * std::sin(r);
}

// Applies the type's increments first, then gravity, and takes the position step last with the
// resulting speed and direction.
void Move(ParticleSystem *s) {
  for (int i = 0; i < s->particleCount; ++i) {
    Particle *p = s->particles[i];
    const ParticleType *t = ParticleType_Get(p->type);
    if (t == nullptr) continue;
    p->xPrevious = p->x;
    p->yPrevious = p->y;
    p->speed += t->speedIncrement;
    // Slowing stops at rest instead of reversing: speed 0.1 with increment -0.2 becomes 0.
    if (p->speed < 0.0f) p->speed = 0.0f;
    p->direction += t->directionIncrement;
    p->angle += t->orientationIncrement;
    // Gravity is added as a vector, and the sum is turned back into direction and speed, the form
    // in which particles keep their motion.
    if (t->gravityAmount != 0.0f) {
      float vx, vy, gx, gy;
      Velocity(p->direction, p->speed, &vx, &vy);
      Velocity(t->gravityDirection, t->gravityAmount, &gx, &gy);
      vx += gx;
      vy += gy;
      float d;
      if (vx != 0.0f) {
        // Converts the screen angle back to a counter-clockwise direction: (1, 1), right and down,
        // has a = 45 and becomes 315; (1, -1) has a = -45 and becomes 45.
        const float a = 180.0f * std::atan2(vy, vx) / kPiF;
        d = a <= 0.0f ? -a : 360.0f - a;
      } else {
        // Straight down is 270 and straight up is 90; no motion at all gives 0.
        d = vy > 0.0f ? 270.0f : (vy < 0.0f ? 90.0f : 0.0f);
      }
      // Wraps the direction into one turn, so that 360 becomes 0.
      p->direction = d - 360.0f * std::floor(d / 360.0f);
      p->speed = std::sqrt(vx * vx + vy * vy);
    }
    // The two wiggles repeat after 24 and 20 steps, offset by the phase. They affect this step's
    // movement alone and are not stored in the particle, so they do not build up.
    const float w1 = static_cast<float>((p->age + 3 * p->phase) % 24) / 6.0f;
    const float w2 = static_cast<float>((p->age + 4 * p->phase) % 20) / 5.0f;
    float dx, dy;
    Velocity(p->direction + Particle_Tri(w1) * t->directionWiggle, p->speed + Particle_Tri(w2) * t->speedWiggle, &dx,
             &dy);
    p->x += dx;
    p->y += dy;
  }
}

void Look(ParticleSystem *s) {
  for (int i = 0; i < s->particleCount; ++i) {
    Particle *p = s->particles[i];
    const ParticleType *t = ParticleType_Get(p->type);
    if (t == nullptr) continue;
    p->size += t->sizeIncrement;
    if (p->size < 0.0f) p->size = 0.0f;
    Particle_ComputeColour(p);
    // b runs from 0 to 2 over the life, blending alpha1 to alpha2 in the first half and alpha2 to
    // alpha3 in the second. Age 5 of 20 gives b = 0.5, midway between the first two. A life below
    // 1 takes alpha2 and avoids the division.
    const float b = p->life < 1 ? 1.0f : 2.0f * static_cast<float>(p->age) / static_cast<float>(p->life);
    p->alpha = b < 1.0f ? t->alpha1 * (1.0f - b) + t->alpha2 * b : t->alpha2 * (2.0f - b) + t->alpha3 * (b - 1.0f);
  }
}

ParticleEmitter *Emitter(int system, int emitter) {
  if (!ParticleEmitter_Exists(system, emitter)) return nullptr;
  return g_Systems[system]->emitters[emitter];
}

void Burst(int index, ParticleSystem *s, const ParticleEmitter &e, int type, int number) {
  // A negative number is a chance: -5 creates one particle in about one of five bursts.
  if (number < 0) {
    if (Random_Below(-number) != 0) return;
    number = 1;
  }
  if (number == 0 || !ParticleType_Exists(type)) return;
  number = Room(index, s, number);
  if (number == 0) return;
  // Reserves for the whole burst, as the loop below creates particles one at a time.
  ReserveParticles(s, s->particleCount + number);
  const int shape = e.shape, d = e.distribution;
  for (int k = 0; k < number; ++k) {
    float u, v;
    // Draws points in the unit square until one falls inside the shape.
    for (;;) {
      u = Particle_Random(0.0f, 1.0f, d);
      v = Particle_Random(0.0f, 1.0f, d);
      // For distribution 2 one coordinate, picked at random, is drawn again with distribution 0,
      // so just one keeps its own. The line is left out because it uses a single coordinate.
      if (d == 2 && shape != 3) {
        if (Random_Real(1.0) < 0.5)
          u = Particle_Random(0.0f, 1.0f, 0);
        else
          v = Particle_Random(0.0f, 1.0f, 0);
      }
      // Shape 1 is the circle of radius 0.5, stretched to an ellipse by the region; (0.1, 0.1)
      // gives 0.32 and is drawn again.
      if (shape == 1 && (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) > 0.25f) continue;
      // Shape 2 is the diamond touching the middles of the sides; (0.1, 0.1) gives 0.8 and is
      // drawn again.
      if (shape == 2 && std::fabs(u - 0.5f) + std::fabs(v - 0.5f) > 0.5f) continue;
      break;
    }
    // Using u for both axes puts shape 3 on the line from (xMin, yMin) to (xMax, yMax).
    const float w = shape == 3 ? u : v;
    CreateParticles(index, s, e.xMin + (e.xMax - e.xMin) * u, e.yMin + (e.yMax - e.yMin) * w, type, 1, 0, false, 0);
  }
}

void Defaults(ParticleSystem *s) {
  s->oldToNew = true;
  s->depth = 0.0f;
  s->x = s->y = 0.0f;
  s->automaticUpdate = true;
  s->automaticDraw = true;
}

} // namespace

// Returns the old bound so that a caller can restore it. Values below 1 become 1, and particles
// beyond a lowered bound stay until they die.
int ParticleSystem_SetMaxParticles(int bound) {
  const int previous = g_MaxParticles;
  g_MaxParticles = bound > 0 ? bound : 1;
  return previous;
}

int ParticleSystem_Create() {
  const int index = SlotTable_Claim(g_Systems);
  g_Systems[index] = new ParticleSystem{};
  // Gives a new system the same defaults as a cleared one.
  ParticleSystem_Clear(index);
  return index;
}

bool ParticleSystem_Exists(int index) {
  return index >= 0 && index < static_cast<int>(g_Systems.size()) && g_Systems[index] != nullptr;
}

ParticleSystem *ParticleSystem_Get(int index) { return ParticleSystem_Exists(index) ? g_Systems[index] : nullptr; }

// Counts slots, including null ones, so it is a limit for walking the indices and not the number
// of existing systems.
int ParticleSystem_Count() { return static_cast<int>(g_Systems.size()); }

// Resets the settings as well, whereas ParticleSystem_ParticlesClear drops just the particles; the
// index stays valid.
void ParticleSystem_Clear(int index) {
  ParticleSystem *s = ParticleSystem_Get(index);
  if (s == nullptr) return;
  FreeParticles(s);
  FreeEmitters(s);
  Defaults(s);
}

void ParticleSystem_Destroy(int index) {
  ParticleSystem *s = ParticleSystem_Get(index);
  if (s == nullptr) return;
  FreeParticles(s);
  FreeEmitters(s);
  delete s;
  g_Systems[index] = nullptr;
}

void ParticleSystem_DestroyAll() {
  for (int i = 0; i < ParticleSystem_Count(); ++i) ParticleSystem_Destroy(i);
  g_Systems.clear();
  g_Systems.shrink_to_fit();
}

// Expects a parameter named index and a function returning void; a missing system ends the call
// silently.
#define WITH_SYSTEM                              \
  ParticleSystem *s = ParticleSystem_Get(index); \
  if (s == nullptr) return

void ParticleSystem_DrawOrder(int index, bool oldToNew) {
  WITH_SYSTEM;
  s->oldToNew = oldToNew;
}

void ParticleSystem_Depth(int index, float depth) {
  WITH_SYSTEM;
  s->depth = depth;
}

void ParticleSystem_Position(int index, float x, float y) {
  WITH_SYSTEM;
  s->x = x, s->y = y;
}

void ParticleSystem_AutomaticUpdate(int index, bool on) {
  WITH_SYSTEM;
  s->automaticUpdate = on;
}

void ParticleSystem_AutomaticDraw(int index, bool on) {
  WITH_SYSTEM;
  s->automaticDraw = on;
}

void ParticleSystem_ParticlesCreate(int index, float x, float y, int type, int number) {
  if (!CheckedCreate(index, type)) return;
  CreateParticles(index, g_Systems[index], x, y, type, number, 0, false, 0);
}

void ParticleSystem_ParticlesCreateColour(int index, float x, float y, int type, uint32_t colour, int number) {
  if (!CheckedCreate(index, type)) return;
  CreateParticles(index, g_Systems[index], x, y, type, number, 0, true, colour);
}

void ParticleSystem_ParticlesClear(int index) {
  WITH_SYSTEM;
  FreeParticles(s);
}

int ParticleSystem_ParticlesCount(int index) {
  const ParticleSystem *s = ParticleSystem_Get(index);
  return s != nullptr ? s->particleCount : 0;
}

void ParticleSystem_Update(int index) {
  WITH_SYSTEM;
  Age(index, s);
  Move(s);
  Look(s);
  // Emitters run last, so streamed particles are first aged and moved in the next update and can
  // be drawn where they were born.
  for (int e = 0; e < s->emitterCount; ++e) {
    const ParticleEmitter *em = s->emitters[e];
    if (em != nullptr && em->inUse && em->streamNumber != 0) Burst(index, s, *em, em->streamType, em->streamNumber);
  }
}

#undef WITH_SYSTEM

void ParticleSystem_UpdateAll() {
  ProfilerScope scope(PROFILE_PARTICLE_UPDATE_ALL);
  for (int i = 0; i < ParticleSystem_Count(); ++i)
    if (g_Systems[i] != nullptr && g_Systems[i]->automaticUpdate) ParticleSystem_Update(i);
}

// A negative type removes particles of all types.
void ParticleSystem_RemoveType(int type) {
  for (ParticleSystem *s : g_Systems) {
    if (s == nullptr) continue;
    for (int i = 0; i < s->particleCount; ++i)
      if (type < 0 || s->particles[i]->type == type) s->particles[i]->alive = false;
    Compact(s);
  }
}

// ---------------------------------------------------------------------------
// Emitters

int ParticleEmitter_Create(int system) {
  // Takes the first emitter slot not in use before growing the array by one. Slots below
  // emitterCount always hold a record, so the search needs no null check.
  ParticleSystem *s = ParticleSystem_Get(system);
  if (s == nullptr) return -1;
  int index = -1;
  for (int i = 0; i < s->emitterCount; ++i)
    if (!s->emitters[i]->inUse) {
      index = i;
      break;
    }
  if (index < 0) {
    ParticleEmitter **grown = new ParticleEmitter *[s->emitterCount + 1]();
    if (s->emitterCount > 0) std::memcpy(grown, s->emitters, sizeof(ParticleEmitter *) * s->emitterCount);
    delete[] s->emitters;
    s->emitters = grown;
    index = s->emitterCount++;
    s->emitterCapacity = s->emitterCount;
    s->emitters[index] = new ParticleEmitter{};
  }
  *s->emitters[index] = ParticleEmitter{};
  s->emitters[index]->inUse = true;
  return index;
}

bool ParticleEmitter_Exists(int system, int emitter) {
  const ParticleSystem *s = ParticleSystem_Get(system);
  return s != nullptr && emitter >= 0 && emitter < s->emitterCount && s->emitters[emitter]->inUse;
}

// Resets the region and the stream but keeps the emitter in use, so its index stays valid.
void ParticleEmitter_Clear(int system, int emitter) {
  if (ParticleEmitter *e = Emitter(system, emitter)) {
    *e = ParticleEmitter{};
    e->inUse = true;
  }
}

// The record stays for ParticleEmitter_Create to use again. Streaming stops, while particles
// already made live on.
void ParticleEmitter_Destroy(int system, int emitter) {
  if (ParticleEmitter *e = Emitter(system, emitter)) e->inUse = false;
}

void ParticleEmitter_DestroyAll(int system) {
  if (ParticleSystem *s = ParticleSystem_Get(system)) FreeEmitters(s);
}

void ParticleEmitter_Region(int system, int emitter, float xMin, float xMax, float yMin, float yMax, int shape,
                            int distribution) {
  ParticleEmitter *e = Emitter(system, emitter);
  if (e == nullptr) return;
  e->xMin = xMin, e->xMax = xMax, e->yMin = yMin, e->yMax = yMax;
  e->shape = shape;
  e->distribution = distribution;
}

void ParticleEmitter_Burst(int system, int emitter, int type, int number) {
  const ParticleEmitter *e = Emitter(system, emitter);
  if (e == nullptr) return;
  const ParticleEmitter copy = *e;
  Burst(system, g_Systems[system], copy, type, number);
}

// The type is checked at each burst rather than here, so a stream of a destroyed type creates
// nothing. Number 0 stops the stream, and a negative one is the chance explained in Burst.
void ParticleEmitter_Stream(int system, int emitter, int type, int number) {
  if (!ParticleSystem_Exists(system)) {
    DebugConsole.Output("part_emitter_stream :: particle system does not exist!\n");
    return;
  }
  ParticleEmitter *e = Emitter(system, emitter);
  if (e == nullptr) return;
  e->streamType = type;
  e->streamNumber = number;
}

// Unlike Particle_Shutdown this keeps the shape textures, so new systems can draw shapes at once.
void Particle_ClearAll() {
  ParticleType_DestroyAll();
  ParticleSystem_DestroyAll();
}
