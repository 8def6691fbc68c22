// Particle systems: live particles and emitters, the creation of particles at
// a point or in an emitter's region, and the update step (age, move, look,
// streams). Systems live in one table for the whole run and survive rooms.
#pragma once

#include "Files/Particle/Particle_Type.h"

#include <cstdint>

struct ParticleEmitter {
  bool inUse;
  int32_t streamNumber;
  float xMin, xMax, yMin, yMax;
  int32_t distribution;
  int32_t shape;
  int32_t streamType;
};

struct ParticleSystem {
  int32_t particleCapacity;
  Particle **particles;
  int32_t particleCount;
  int32_t emitterCapacity;
  ParticleEmitter **emitters;
  int32_t emitterCount;
  bool oldToNew;
  float depth;
  float x, y;
  bool automaticUpdate;
  bool automaticDraw;
  bool fullReported; // the console has been told that the system is full
};

// The age pass follows particles spawned during the pass this many
// generations deep; deeper ones are aged by the next update, so spawn cycles
// through several types end.
constexpr int PARTICLE_SPAWN_GENERATIONS = 16;

// The most live particles one system holds: past it no particle is made, so
// types that spawn each other cannot grow a system without end.
constexpr int PARTICLE_SYSTEM_MAX_PARTICLES = 1000000;
constexpr const char *PARTICLE_SYSTEM_FULL_MESSAGE =
    "Particle system %d is full: it holds at most %d particles, no more are made\n";
// Sets the bound of every system (tests lower it); returns the previous one.
int ParticleSystem_SetMaxParticles(int bound);

int ParticleSystem_Create();
bool ParticleSystem_Exists(int index);
ParticleSystem *ParticleSystem_Get(int index);
int ParticleSystem_Count();
void ParticleSystem_Clear(int index);
void ParticleSystem_Destroy(int index);
void ParticleSystem_DestroyAll();
void ParticleSystem_DrawOrder(int index, bool oldToNew);
void ParticleSystem_Depth(int index, float depth);
void ParticleSystem_Position(int index, float x, float y);
void ParticleSystem_AutomaticUpdate(int index, bool on);
void ParticleSystem_AutomaticDraw(int index, bool on);
void ParticleSystem_ParticlesCreate(int index, float x, float y, int type, int number);
void ParticleSystem_ParticlesCreateColour(int index, float x, float y, int type, uint32_t colour, int number);
void ParticleSystem_ParticlesClear(int index);
int ParticleSystem_ParticlesCount(int index);
void ParticleSystem_Update(int index);
void ParticleSystem_UpdateAll();
// Removes the particles of a type from every system (-1: of every type).
void ParticleSystem_RemoveType(int type);

int ParticleEmitter_Create(int system);
bool ParticleEmitter_Exists(int system, int emitter);
void ParticleEmitter_Clear(int system, int emitter);
void ParticleEmitter_Destroy(int system, int emitter);
void ParticleEmitter_DestroyAll(int system);
void ParticleEmitter_Region(int system, int emitter, float xMin, float xMax, float yMin, float yMax, int shape,
                            int distribution);
void ParticleEmitter_Burst(int system, int emitter, int type, int number);
void ParticleEmitter_Stream(int system, int emitter, int type, int number);

// Early start-up: every type and every system goes.
void Particle_ClearAll();
