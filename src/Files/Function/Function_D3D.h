// The d3d family: 3-D mode and render states, d3d primitives and shapes,
// projections and transforms, matrices and frustums, lights and legacy
// models.
#pragma once

// Registers the family's 95 names in their fixed order.
void Function_D3D_Init();
// Fills the start-up hook of the family.
void D3DFunctions_Install();
