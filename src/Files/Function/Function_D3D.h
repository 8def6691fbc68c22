// The d3d family: 3-D mode and render states, d3d primitives and shapes,
// projections and transforms, matrices and frustums, lights and legacy
// models.
#pragma once

// Registers the family's 95 names in their fixed order.
void Function_D3D_Init();
// Fills the game loop's start-up, release-mode and shutdown hooks of the
// d3d, vertex format and vertex buffer families.
void D3DFunctions_Install();

// The frustum planes taken from the current view and projection, and the
// test of a sphere against them (true unless wholly outside one plane).
void Frustum_Build();
bool Frustum_TestSphere(float x, float y, float z, float radius);
// The planes back to their start-up values (for tests).
void Frustum_Reset();
