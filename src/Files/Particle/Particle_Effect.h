// The twelve built-in effects in three sizes, made of ordinary particle types
// in two ordinary systems: one below everything and one above everything.
#pragma once

#include <cstdint>

constexpr int EFFECT_TYPE_COUNT = 35;
constexpr float EFFECT_DEPTH_BELOW = 100000.0f;
constexpr float EFFECT_DEPTH_ABOVE = -100000.0f;

// Nothing without a current room: the speed factor and the room size come
// from it.
void Effect_Create(bool below, int kind, float x, float y, int size, uint32_t colour);
void Effect_Clear();
void Effect_EnsureSystems();
void Effect_InitTypes();
float Effect_SpeedFactor();
// The lower and upper systems (-1 until made).
int Effect_System(bool below);
// The made flag goes when every type is destroyed.
void Effect_TypesDestroyed();
