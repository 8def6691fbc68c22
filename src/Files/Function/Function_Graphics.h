// The graphics built-in family: colours and the draw state, primitives,
// text and the drawing switches, registered in the family's order. The
// plain-argument entries the compiled game calls are in the public
// header (Function.h).
#pragma once

#include "Files/Function/Function.h"

#include <cstdint>

// The same routine under the family's module name.
inline void Function_Graphics_Init() { InitGraphicsFunctions(); }

// Names and argument counts in registration order (for the order test).
struct GraphicsFamilyEntry {
  const char *name;
  int argCount;
};
int Graphics_FamilyEntries(const GraphicsFamilyEntry **entries);
