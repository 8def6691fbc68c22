// The public header of Object/, the one header other folders include: objects, their
// events and event passes, instances, their lists and collisions.
#pragma once

#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
