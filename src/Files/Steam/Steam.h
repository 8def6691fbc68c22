// The public header of Steam/, the one header other folders include: the Steam layer:
// its start and shutdown, and the calls the Steam family makes.
#pragma once

#include "Files/Steam/Steam_Functions.h"
#include "Files/Steam/Steam_Init.h"
