// The public header of Room/, the one header other folders include: rooms, their
// records and drawing, the view being drawn and the current room.
#pragma once

#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Draw.h"
#include "Files/Room/Room_DrawState.h"
#include "Files/Room/Room_Main.h"
