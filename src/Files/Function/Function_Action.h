// The action library: the action_ built-ins of drag-and-drop code. Its
// registration and the entries compiled game code calls directly are in the
// public header (Function.h).
#pragma once

#include "Files/Function/Function.h"

#include "Files/Variable/Variable.h"
#include "Files/Object/Object.h"

#include <cstdint>

constexpr int ACTION_NAME_COUNT = 136;
constexpr int ACTION_PART_SLOTS = 16;

// State of the particle actions, reset by each registration.
extern int ActionPartSystem;
extern int ActionPartTypes[ACTION_PART_SLOTS];
extern int ActionPartEmitters[ACTION_PART_SLOTS];
