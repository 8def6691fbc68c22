// Drawing particle systems: sprite or shape-texture particles tinted, scaled
// and turned; the depth queries that interleave automatically drawn systems
// with the room's instances and tiles; the fourteen shape textures.
#pragma once

struct GLTexture;

constexpr int PARTICLE_SHAPE_COUNT = 14;

void Particle_CreateTextures();
void Particle_Shutdown();
// The texture of a shape, null when it was not made.
GLTexture *Particle_ShapeTexture(int shape);
void ParticleSystem_Draw(int index);
float ParticleSystem_MaxDepth();
float ParticleSystem_NextDepthBelow(float depth);
void ParticleSystem_DrawAtDepth(float depth);

// Fills the start-up, step, room-drawing and shutdown callback tables of the particle
// systems, the effects and the grids.
void Particle_Install();
