// The physics subsystem's interface to the rest of the runtime: the room's world
// and the instances' bodies, called directly, and one install that fills the
// step, variable and start-up callback tables.
#pragma once

#include "Files/Variable/Variable.h"

class CInstance;
class IBuffer;
class CRoom;
class CPhysicsWorld;

void Physics_Install();

CPhysicsWorld *Physics_CreateRoomWorld(float pixelsToMetres, int speed, float gravityX, float gravityY);
bool Physics_StepCurrentRoom(bool pathsInUse);
void Physics_CreateFromObject(CRoom *room, CInstance *instance);
void Physics_DestroyInstanceBody(CRoom *room, CInstance *instance);
bool Physics_GetVariable(CInstance *self, int variable, int index, ScriptValue *out);
bool Physics_SetVariable(CInstance *self, int variable, double value);
// The body's words of the debugger's instance record.
constexpr int PHYSICS_DEBUG_WORDS = 18;
void Physics_WriteDebugRecord(IBuffer *reply, CInstance *instance);

// A scale of 0 or less (or not a number) would divide by zero in every
// conversion: such a world is refused.
bool Physics_ScaleIsUsable(float scale);
