/*
 * Runs one step of the game: DoAStep takes the time, applies a queued load, reads input, animates
 * the instances, then sends the event passes in a fixed order before drawing and scrolling. Passes
 * queue object, depth and activation changes instead of touching the room's lists while these are
 * being walked. Check applies the queue after a pass and ends the step once a room change is
 * pending. UpdateActiveLists does the applying and also runs after drawing and scrolling.
 */
#include "Files/Run/Run_Step.h"

#include "Files/Base/Profile.h"
#include "Files/IO/IO.h"
#include "Files/Object/Object.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Frame.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Run/Run_Save.h"

// Told each pass's name just before the pass runs; null when nobody listens.
void (*g_StepPassObserver)(const char *pass) = nullptr;

namespace {

// Kept until the next step, so the resize event runs inside a step and not at the moment of the
// call.
bool g_WindowResized = false;

// Gathered over all active instances before the passes; one instance is enough to set a flag.
struct AnimateContext {
  bool timeLines;
  bool paths;
};

void PrepareInstance(CInstance *inst, void *context) {
  AnimateContext *c = static_cast<AnimateContext *>(context);
  // The previous values are taken before animation, whose animation end event may already move the
  // instance. The flags below are read after it, so a time line or path started there counts.
  inst->i_xprevious = inst->i_x;
  inst->i_yprevious = inst->i_y;
  inst->i_pathpositionprevious = inst->i_pathposition;
  Run_AnimateInstance(inst);
  if (inst->i_timelinerunning) c->timeLines = true;
  if (inst->i_pathindex >= 0) c->paths = true;
}

void RemoveMarked() {
  if (CRoom *room = Room_Current()) room->RemoveMarked();
}

// The room's size and visible views, which the other-event pass tests the
// instances against.
OtherPassArea AreaOf(CRoom *room) {
  OtherPassArea area = {room->GetWidth(), room->GetHeight(), {}};
  for (int v = 0; v < OTHER_PASS_VIEWS; ++v) {
    const RoomView *view = room->GetView(v);
    OtherPassView &out = area.views[v];
    // With views switched off every view counts as hidden, and a hidden view keeps its zero
    // rectangle.
    out.visible = room->GetViewsEnabled() && view != nullptr && view->visible;
    if (!out.visible) continue;
    out.x = view->xview;
    out.y = view->yview;
    out.w = view->wview;
    out.h = view->hview;
  }
  return area;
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
  // Applied before the test, so the queued changes land even when the step ends here.
  UpdateActiveLists();
  return RoomChangeCode != ROOM_CHANGE_NONE;
}

} // namespace

void Run_FlagWindowResized() { g_WindowResized = true; }

// Drops queued object and depth changes without applying them; queued activations stay.
void Run_ClearDeactivatedLists() {
  InstanceDeferredLists.objectChange.Clear();
  InstanceDeferredLists.depthChange.Clear();
}

void UpdateActiveLists() {
  ProfilerScope scope(PROFILE_UPDATE_ACTIVE_LISTS);
  List<CInstance> &changed = InstanceDeferredLists.objectChange;
  if (changed.GetCount() > 0) {
    // The count is read anew on each turn, so a change queued while another is applied is handled
    // before the list is cleared.
    for (int i = 0; i < changed.GetCount(); ++i) changed.Get(i)->ApplyObjectChange();
    changed.Clear();
  }
  CRoom *room = Room_Current();
  List<CInstance> &depth = InstanceDeferredLists.depthChange;
  if (depth.GetCount() > 0) {
    // Every removal comes before every insertion, so two instances that
    // changed depth both land in their new places. An instance still in the
    // inactive list is left to its reactivation.
    if (room != nullptr) {
      for (int i = 0; i < depth.GetCount(); ++i) {
        CInstance *inst = depth.Get(i);
        if (!inst->i_deactivated && room->RefilesOnChange(inst)) room->GetActiveList()->Remove(inst);
      }
      for (int i = 0; i < depth.GetCount(); ++i) {
        CInstance *inst = depth.Get(i);
        if (!inst->i_deactivated && room->RefilesOnChange(inst)) room->GetActiveList()->InsertSorted(inst);
      }
    }
    // Emptied even without a current room, so no entry waits for a later one.
    depth.Clear();
  }
  List<CInstance> &activation = InstanceDeferredLists.activation;
  if (activation.GetCount() > 0) {
    if (room != nullptr) room->UpdateActivation();
    InstanceDeferredLists.ClearActivation();
  }
}

// Advances the image and wraps it at either end. With 4 frames, 3.5 + 1.0 gives 4.5 and wraps to
// 0.5; 0.25 - 0.5 gives -0.25 and wraps to 3.75. The wrapped index is stored before the event, so
// the event sees it and may change it.
void Run_AnimateInstance(CInstance *inst) {
  int frames = inst->GetImageNumber();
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
  // Comes before input and events, so the whole step runs on the loaded state. A refused load does
  // not stop the step.
  Run_ProcessQueuedLoad();

  OpenMarker(0xFF00FF00u, "IO&Zuno");
  IO_StartStep();
  if (g_FrameStageHooks.zunoTick) g_FrameStageHooks.zunoTick();
  CloseMarker();

  // A check that ends the step early leaves this marker open.
  OpenMarker(0xFF0000FFu, "Update");
  if (g_WindowResized) {
    // Cleared before the event, so a resize flagged during it is handled in the next step.
    g_WindowResized = false;
    RemoveMarked();
    PerformEventAll(EVENT_DRAW, EVENT_DRAW_RESIZE);
    RemoveMarked();
  }
  AnimateContext animate = {false, false};
  if (CRoom *room = Room_Current()) {
    InstanceDepthListIterator it = InstanceDepthList_IteratorBegin(room->GetActiveList());
    while (CInstance *inst = InstanceDepthList_IteratorValue(&it)) {
      // Moves on before the instance is prepared, because its animation end event runs game code
      // that may change the list.
      InstanceDepthList_IteratorNext(&it);
      PrepareInstance(inst, &animate);
    }
  }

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
  Pass("Mouse");
  HandleMouse();
  if (Check()) return;
  Pass("Step");
  HandleStep(EVENT_STEP_NORMAL);
  if (Check()) return;
  Pass("Movement");
  // When this answers true, the collision pass further down is skipped.
  bool physics = HandleInstanceMovement(animate.paths);
  if (Check()) return;
  Pass("Other");
  if (CRoom *room = Room_Current()) {
    // Measured here and not at the start of the step, so views moved by earlier events count.
    const OtherPassArea area = AreaOf(room);
    HandleOther(&area);
  } else {
    HandleOther(nullptr);
  }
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
  // With drawing off, scrolling and the step count still go on.
  if (Run_DrawEvents) {
    DrawRoom();
    UpdateActiveLists();
  }
  CloseMarker();
  Pass("Scroll");
  OpenMarker(0xFF008080u, "Scroll");
  if (CRoom *room = Room_Current()) room->ScrollBackgrounds();
  UpdateActiveLists();
  // Reached only by a step that no check ended early, so cut-off steps are not counted.
  ++Run_StepCounter;
  CloseMarker();
}
