#include "Files/Run/Run_Step.h"

#include "Files/Base/Profile.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Save.h"

uint64_t EventPassStamp = 0;
void (*g_StepPassObserver)(const char *pass) = nullptr;

namespace {

bool g_WindowResized = false;

struct AnimateContext {
  bool timeLines;
  bool paths;
};

void PrepareInstance(CInstance *inst, void *context) {
  AnimateContext *c = static_cast<AnimateContext *>(context);
  inst->i_xprevious = inst->i_x;
  inst->i_yprevious = inst->i_y;
  inst->i_pathpositionprevious = inst->i_pathposition;
  Run_AnimateInstance(inst);
  if (inst->i_timelinerunning) c->timeLines = true;
  if (inst->i_pathindex >= 0) c->paths = true;
}

void RemoveMarked() {
  if (Run_CurrentRoom != nullptr && g_RoomServices.removeMarked) g_RoomServices.removeMarked(Run_CurrentRoom);
}

void Pass(const char *name) {
  if (g_StepPassObserver) g_StepPassObserver(name);
}

// The debug overlay's timing bars: one marker per part of the step.
void OpenMarker(uint32_t colour, const char *name) {
  if (g_FrameStageHooks.debugTimingPush) g_FrameStageHooks.debugTimingPush(colour, name);
}
void CloseMarker() {
  if (g_FrameStageHooks.debugTimingPop) g_FrameStageHooks.debugTimingPop();
}

// Applies what the pass deferred; true when the step must end here.
bool Check() {
  UpdateActiveLists();
  return RoomChangeCode != ROOM_CHANGE_NONE;
}

} // namespace

uint64_t NextEventPassStamp() { return EventPassStamp++; }

void Run_FlagWindowResized() { g_WindowResized = true; }

void Run_ClearDeactivatedLists() {
  InstanceDeferredLists.objectChange.Clear();
  InstanceDeferredLists.depthChange.Clear();
}

void UpdateActiveLists() {
  ProfilerScope scope(PROFILE_UPDATE_ACTIVE_LISTS);
  List<CInstance> &changed = InstanceDeferredLists.objectChange;
  if (changed.GetCount() > 0) {
    for (int i = 0; i < changed.GetCount(); ++i)
      if (g_RoomServices.applyObjectChange) g_RoomServices.applyObjectChange(changed.Get(i));
    changed.Clear();
  }
  List<CInstance> &depth = InstanceDeferredLists.depthChange;
  if (depth.GetCount() > 0) {
    // Every removal comes before every insertion, so two instances that
    // changed depth both land in their new places.
    if (Run_CurrentRoom != nullptr && g_RoomServices.depthRemove && g_RoomServices.depthInsertSorted) {
      for (int i = 0; i < depth.GetCount(); ++i)
        if (!depth.Get(i)->i_deactivated) g_RoomServices.depthRemove(Run_CurrentRoom, depth.Get(i));
      for (int i = 0; i < depth.GetCount(); ++i)
        if (!depth.Get(i)->i_deactivated) g_RoomServices.depthInsertSorted(Run_CurrentRoom, depth.Get(i));
    }
    depth.Clear();
  }
  List<CInstance> &activation = InstanceDeferredLists.activation;
  if (activation.GetCount() > 0) {
    if (Run_CurrentRoom != nullptr && g_RoomServices.updateActivation)
      g_RoomServices.updateActivation(Run_CurrentRoom);
    InstanceDeferredLists.ClearActivation();
  }
}

void Run_AnimateInstance(CInstance *inst) {
  int frames = g_RoomServices.imageNumber ? g_RoomServices.imageNumber(inst) : inst->GetImageNumber();
  float index = inst->i_imageindex + inst->i_imagespeed;
  const float number = static_cast<float>(frames);
  if (static_cast<int>(index) >= frames) {
    inst->i_imageindex = index - number;
    PerformInstanceEvent(inst, inst, EVENT_OTHER, EVENT_OTHER_ANIMATION_END);
  } else if (index < 0.0f) {
    inst->i_imageindex = index + number;
    PerformInstanceEvent(inst, inst, EVENT_OTHER, EVENT_OTHER_ANIMATION_END);
  } else {
    inst->i_imageindex = index;
  }
}

void DoAStep() {
  int64_t now = FrameClock_Now();
  FrameClock.stepDelta = now - FrameClock.stepTime;
  FrameClock.stepTime = now;
  Run_SetDeltaTime(FrameClock.stepDelta);
  Run_ProcessQueuedLoad();

  OpenMarker(0xFF00FF00u, "IO&Zuno");
  IO_StartStep();
  if (g_FrameStageHooks.zunoTick) g_FrameStageHooks.zunoTick();
  CloseMarker();

  // A check that ends the step early leaves this marker open.
  OpenMarker(0xFF0000FFu, "Update");
  if (g_WindowResized) {
    g_WindowResized = false;
    RemoveMarked();
    PerformEventAll(EVENT_DRAW, EVENT_DRAW_RESIZE);
    RemoveMarked();
  }
  AnimateContext animate = {false, false};
  if (Run_CurrentRoom != nullptr && g_RoomServices.forEachActive)
    g_RoomServices.forEachActive(Run_CurrentRoom, PrepareInstance, &animate);

  Pass("BeginStep");
  HandleStep(EVENT_STEP_BEGIN);
  if (Check()) return;
  Pass("Network");
  if (g_FrameStageHooks.networkTick) g_FrameStageHooks.networkTick();
  if (g_FrameStageHooks.steamTick) g_FrameStageHooks.steamTick();
  if (Check()) return;
  if (animate.timeLines) {
    Pass("TimeLine");
    HandleTimeLine();
    if (Check()) return;
  }
  Pass("Alarm");
  HandleAlarm();
  if (Check()) return;
  Pass("Keyboard");
  Run_KeyboardEvents();
  if (Check()) return;
  if (Check()) return; // the input hook has nothing to do on this platform
  Pass("Mouse");
  HandleMouse();
  if (Check()) return;
  Pass("Step");
  HandleStep(EVENT_STEP_NORMAL);
  if (Check()) return;
  Pass("Movement");
  bool physics = g_RoomServices.handleInstanceMovement && g_RoomServices.handleInstanceMovement(animate.paths);
  if (Check()) return;
  Pass("Other");
  HandleOther();
  if (Check()) return;
  Pass("Async");
  if (g_FrameStageHooks.asyncTick) g_FrameStageHooks.asyncTick();
  if (Check()) return;
  if (!physics) {
    Pass("Collision");
    HandleCollision();
    if (Check()) return;
  }
  Pass("EndStep");
  HandleStep(EVENT_STEP_END);
  if (Check()) return;
  if (g_FrameStageHooks.particleUpdateAll) g_FrameStageHooks.particleUpdateAll();
  CloseMarker();

  Pass("Draw");
  OpenMarker(0xFF00FFFFu, "Draw");
  RemoveMarked();
  if (Run_DrawEvents) {
    if (g_RoomServices.drawRoom) g_RoomServices.drawRoom();
    UpdateActiveLists();
  }
  CloseMarker();
  Pass("Scroll");
  OpenMarker(0xFF008080u, "Scroll");
  if (Run_CurrentRoom != nullptr && g_RoomServices.scrollBackgrounds) g_RoomServices.scrollBackgrounds(Run_CurrentRoom);
  UpdateActiveLists();
  ++Run_StepCounter;
  CloseMarker();
}
