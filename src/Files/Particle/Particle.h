// The public header of Particle/, the one header other folders include: particle
// systems, types and effects, and their drawing.
#pragma once

#include "Files/Particle/Particle_Draw.h"
#include "Files/Particle/Particle_Effect.h"
#include "Files/Particle/Particle_System.h"
