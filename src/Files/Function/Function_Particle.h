// The particle family: particle types, systems, particles and emitters,
// and the built-in effects. The color spellings of the type colours come
// before the colour spellings.
#pragma once

// Registers the family's 61 names in their fixed order.
void InitParticleFunctions();
