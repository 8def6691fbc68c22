// The command routines behind the instance queries, the motion commands and
// the instance, room and game commands of the script language. They take
// plain numbers and return instances (null for none).
#pragma once

#include "Files/Object/Object.h"

#include <cstdint>

class CInstance;
class CObject;

// Targets: TARGET_ALL (the current room's active list), an object index
// below 100000 (the object and its descendants), or an instance id from
// 100000.
constexpr int COMMAND_FIRST_ID = INSTANCE_FIRST_ID;

// Walks the candidates of a target in their order (all: the active list in
// depth order; an object: its instances and its descendants' in the order
// they joined them); work returns true to stop. The walk takes each
// successor first, so work may unlink the instance.
void Command_WalkTarget(int obj, bool (*work)(CInstance *, void *), void *context);

const char *Command_ErrorText(const char *message, int n);

// ---- Queries ----
CInstance *Command_CollisionPoint(CInstance *self, float x, float y, int obj, bool precise, bool notme);
CInstance *Command_CollisionRectangle(CInstance *self, float x1, float y1, float x2, float y2, int obj, bool precise,
                                      bool notme);
CInstance *Command_CollisionEllipse(CInstance *self, float x1, float y1, float x2, float y2, int obj, bool precise,
                                    bool notme);
CInstance *Command_CollisionLine(CInstance *self, float x1, float y1, float x2, float y2, int obj, bool precise,
                                 bool notme);
int Command_InstanceNumber(int obj);
CInstance *Command_InstancePosition(float x, float y, int obj);
CInstance *Command_InstanceNearest(float x, float y, int obj);
CInstance *Command_InstanceFurthest(float x, float y, int obj);
CInstance *Command_InstancePlace(CInstance *self, float x, float y, int obj);
bool Command_PlaceEmpty(CInstance *self, float x, float y);
bool Command_PlaceFree(CInstance *self, float x, float y);
bool Command_PlaceMeeting(CInstance *self, int obj, float x, float y);

// ---- Motion ----
bool Command_MoveFreeTest(CInstance *self, float x, float y, bool all);
void Command_MoveSnap(CInstance *self, float hsnap, float vsnap);
void Command_MoveWrap(CInstance *self, bool horizontal, bool vertical);
void Command_MoveTowardsPoint(CInstance *self, float x, float y, float speed);
void Command_MoveContact(CInstance *self, float direction, float maxdist, bool all);
void Command_MoveOutside(CInstance *self, float direction, float maxdist, bool all);
void Command_MoveBounce(CInstance *self, bool advanced, bool all);
// The movement pass of the step: true when the room's physics world was
// stepped instead (the collision pass is then skipped).
bool HandleInstanceMovement(bool pathsInUse);

// ---- Instances, rooms and the game ----
CInstance *Command_Create(int obj, float x, float y);
void Command_Destroy(CInstance *inst);
void Command_ChangeObject(CInstance *inst, int obj, bool perform);
void Command_PositionDestroy(float x, float y);
void Command_PositionChange(float x, float y, int obj, bool perform);
bool Command_PositionMeeting(float x, float y, int obj);
void Command_SetSprite(CInstance *inst, int sprite);
void Command_RoomGoto(int room, int kind);
void Command_RoomGotoPrevious(int kind);
void Command_RoomGotoNext(int kind);
void Command_RoomRestart(int kind);
void Command_GameEnd();
void Command_GameRestart();
extern int TransitionKind;

// Extracts every entry of a zip archive under a folder of the save area:
// the archive's path is mapped into the bundle or the save area, the
// folder's into the save area. The number of entries, 0 when the archive
// cannot be read. An entry whose name is absolute, has a ".." part or lands
// outside the folder (through a link) is not written, nor is an empty one;
// all are counted.
int Command_ZipUnzip(const char *archive, const char *folder);

// The snapshot action: the back buffer written as a PNG file; without a
// renderer nothing is written.
void Command_SaveScreen(const char *name);
