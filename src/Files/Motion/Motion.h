// The public header of Motion/, the one header other folders include: motion planning:
// the grids and the planning steps the families call.
#pragma once

#include "Files/Motion/Motion_Grid.h"
#include "Files/Motion/Motion_Planning.h"
