// The d3d family: 3-D mode and render states, d3d primitives and shapes,
// projections and transforms, matrices and frustums, lights and legacy
// models.
#pragma once

#include "Files/Function/Function.h"

// The frustum planes taken from the current view and projection, and the
// test of a sphere against them (true unless wholly outside one plane).
void Frustum_Build();
bool Frustum_TestSphere(float x, float y, float z, float radius);
// The planes back to their start-up values (for tests).
void Frustum_Reset();
