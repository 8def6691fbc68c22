// Particle types: how particles look, move and live, in one table for the
// whole run; the particle record; the random draw shared by types and
// emitters; how a particle takes its first state from its type and how its
// colour follows its age.
#pragma once

#include <cstdint>

struct ParticleType {
  int32_t sprite;
  bool animate, stretch, randomImage;
  int32_t shape;
  float sizeMin, sizeMax, sizeIncrement, sizeWiggle;
  float xScale, yScale;
  int32_t lifeMin, lifeMax;
  int32_t deathType, deathNumber;
  int32_t stepType, stepNumber;
  float speedMin, speedMax, speedIncrement, speedWiggle;
  float directionMin, directionMax, directionIncrement, directionWiggle;
  float gravityAmount, gravityDirection;
  float orientationMin, orientationMax, orientationIncrement, orientationWiggle;
  bool orientationRelative;
  int32_t colourMode;
  int32_t colours[6];
  float alpha1, alpha2, alpha3;
  bool additive;
};

struct Particle {
  bool alive;
  int32_t type;
  int32_t age, life;
  float x, y;
  float xPrevious, yPrevious;
  float speed, direction, angle;
  uint32_t colour;
  float alpha, size;
  int32_t image;
  int32_t phase;
};

int ParticleType_Create();
bool ParticleType_Exists(int index);
// The record of an existing type, else null.
ParticleType *ParticleType_Get(int index);
int ParticleType_Count();
void ParticleType_Clear(int index);
void ParticleType_Destroy(int index);
void ParticleType_DestroyAll();
void ParticleType_Shape(int index, int shape);
void ParticleType_Sprite(int index, int sprite, bool animate, bool stretch, bool random);
void ParticleType_Size(int index, float min, float max, float increment, float wiggle);
void ParticleType_Scale(int index, float xScale, float yScale);
void ParticleType_Life(int index, int min, int max);
void ParticleType_Step(int index, int number, int type);
void ParticleType_Death(int index, int number, int type);
void ParticleType_Speed(int index, float min, float max, float increment, float wiggle);
void ParticleType_Direction(int index, float min, float max, float increment, float wiggle);
void ParticleType_Orientation(int index, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_Gravity(int index, float amount, float direction);
void ParticleType_Colour1(int index, int colour);
void ParticleType_Colour2(int index, int colour1, int colour2);
void ParticleType_Colour3(int index, int colour1, int colour2, int colour3);
void ParticleType_ColourRGB(int index, int rMin, int rMax, int gMin, int gMax, int bMin, int bMax);
void ParticleType_ColourHSV(int index, int hMin, int hMax, int sMin, int sMax, int vMin, int vMax);
void ParticleType_ColourMix(int index, int colour1, int colour2);
void ParticleType_Alpha1(int index, float a);
void ParticleType_Alpha2(int index, float a1, float a2);
void ParticleType_Alpha3(int index, float a1, float a2, float a3);
void ParticleType_Blend(int index, bool additive);

// Distribution 0 linear, 1 gaussian, 2 inverse gaussian.
float Particle_Random(float min, float max, int distribution);
void Particle_Init(float x, float y, int type, Particle *particle);
void Particle_ComputeColour(Particle *particle);
// The triangle wave of the wiggles: -1 at w 0, 1 at w 2, -1 again at w 4.
inline float Particle_Tri(float w) { return (w > 2.0f ? 4.0f - w : w) - 1.0f; }
