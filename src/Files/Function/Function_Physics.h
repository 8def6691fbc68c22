// The physics family: worlds, fixture definitions, bodies, joints,
// particles and particle groups, and debug drawing.
#pragma once

// Registers the family's 98 names in their fixed order.
void InitPhysicsFunctions();
