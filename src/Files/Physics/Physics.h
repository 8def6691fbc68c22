// The public header of Physics/, the one header other folders include: the physics
// worlds, bodies, fixtures and joints.
#pragma once

#include "Files/Physics/PhysicsFixture_Class.h"
#include "Files/Physics/PhysicsJoint_Class.h"
#include "Files/Physics/PhysicsObject_Class.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Physics/Physics_Main.h"
