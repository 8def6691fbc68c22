// Seams of the game loop: what the loop must call in the subsystems it
// drives. The loop stands below the services it ticks every frame (network,
// Steam, the debugger, the script callbacks) and its own tests run it without
// the engines (sound, particles, the renderer) installed, so these are calls
// filled at install by each subsystem, not direct calls. A null member is a
// stage with nothing to do.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;

// What one frame and one step need from the subsystems above the loop.
struct FrameStageHooks {
  // ---- Frame (Mainloop_Frame) ----
  void (*startFrame)();
  void (*drawOverlay)(); // the debug overlay, over what the frame drew
  void (*endFrame)(bool present);
  void (*soundTick)();
  void (*d3dPerFrame)();
  void (*d3dReset)();
  void (*debugFrameUpdate)();

  // ---- Step (DoAStep) ----
  void (*debugTimingPush)(uint32_t colour, const char *name); // the overlay's timing bars
  void (*debugTimingPop)();
  void (*zunoTick)();
  void (*networkTick)();
  void (*steamTick)();
  void (*asyncTick)();
  void (*particleUpdateAll)();
};
extern FrameStageHooks g_FrameStageHooks;

// What starting and ending a game and entering a room need from the
// subsystems the loop drives: the extensions' init and final calls (which
// stand above the loop) and the resets of sound, drawing and effects.
struct GameStageHooks {
  bool (*extensionRunInit)();  // false: the game does not start
  bool (*extensionRunFinal)(); // false: the game's end stops here
  void (*effectClear)();
  void (*audioStopAll)();
  void (*textResetState)();
  void (*renderStateInit)();
  void (*vertexFormatShutdown)();
  void (*textureSetInterpolation)(bool on);
  bool (*optionInterpolate)();
};
extern GameStageHooks g_GameStageHooks;

// What the game loop needs of the rooms, the instance map and the instance
// record beyond its fields: supplied by the room module. The walks take
// each successor before the work, so the instance at hand may leave.
struct RoomServices {
  int (*roomCount)();
  int (*roomFirst)();
  int (*roomSpeed)(CRoom *room);
  void (*setRoomSpeed)(CRoom *room, int speed);
  bool (*roomPersistent)(CRoom *room);
  void (*forEachActive)(CRoom *room, void (*work)(CInstance *, void *), void *context);
  void (*removeMarked)(CRoom *room);
  void (*updateActivation)(CRoom *room);
  void (*depthRemove)(CRoom *room, CInstance *instance);
  void (*depthInsertSorted)(CRoom *room, CInstance *instance);
  void (*applyObjectChange)(CInstance *instance);
  bool (*handleInstanceMovement)(bool pathsInUse); // true: the physics world was stepped
  void (*drawRoom)();
  void (*scrollBackgrounds)(CRoom *room);
  int (*roomWidth)(CRoom *room);
  int (*roomHeight)(CRoom *room);
  // View v of the room: false when views are off or the view is not visible.
  bool (*viewRect)(CRoom *room, int v, float *x, float *y, float *w, float *h);

  // Instance operations of the instance record and the collision tests.
  bool (*collisionInstance)(CInstance *a, CInstance *b, bool precise);
  bool (*collisionPoint)(CInstance *instance, float x, float y, bool precise);
  bool (*advancePath)(CInstance *instance);
  bool (*spriteExists)(int sprite);

  // Room transitions: made, entered, left and freed by the room module.
  CRoom *(*enterRoom)(int index, bool *isNew);      // the live copy, made from the data room when new
  void (*relinkRoom)(CRoom *room);                  // persistent room again: instances to objects and map
  void (*fitWindow)();
  CInstance *(*carryIn)(CRoom *room, CInstance *copy); // merges a carried copy; the copy is then deleted
  CInstance *(*detachCopy)(CInstance *instance);       // a detached copy for the carry list
  void (*deleteInstance)(CInstance *instance);
  int (*newInstanceCount)(CRoom *room);
  int (*newInstanceId)(CRoom *room, int i);
  void (*freeNewInstanceIds)(CRoom *room);
  CInstance *(*findInstance)(int id);
  bool (*carriedOver)(CInstance *instance, bool clear);
  void (*runInstanceCreationCode)(CInstance *instance);
  void (*setCreated)(CInstance *instance);
  bool (*runRoomCreationCode)(CRoom *room);         // false: the room has none
  void (*unlinkNonPersistent)(CRoom *room);         // persistent room left: its instances leave objects and map
  void (*deleteRoom)(CRoom *room);
  bool (*saveRoom)(CRoom *room, void *buffer);
  bool (*loadRoom)(int index, bool current, void *buffer, CRoom **room);
  void (*clearCurrentRoomInstances)(CRoom *room);
  void (*clearInstanceMap)();
  void (*addActiveToMap)(CRoom *room);
  int (*lastInstanceId)();
  int (*lastTileId)();
  void (*setLastIds)(int instanceId, int tileId);

  // Pass state carried on the instance record.
  uint64_t (*visitStamp)(CInstance *instance);
  void (*setVisitStamp)(CInstance *instance, uint64_t stamp);
  int (*mouseOver)(CInstance *instance);
  void (*setMouseOver)(CInstance *instance, int state);
  bool (*outsideRoom)(CInstance *instance);
  void (*setOutsideRoom)(CInstance *instance, bool outside);
  float (*timelinePositionPrevious)(CInstance *instance);
  void (*setTimelinePositionPrevious)(CInstance *instance, float position);
  void (*boundingBox)(CInstance *instance, int *left, int *top, int *right, int *bottom);
  int (*imageNumber)(CInstance *instance);
};
extern RoomServices g_RoomServices;

// Joins the run flag and the command line to the dialogs and the gamepads.
void Run_Install();
// The loop's joins to the renderer (Run_RendererInstall.cpp); part of Run_Install.
void Run_InstallRenderer();
