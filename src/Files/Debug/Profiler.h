// The call-tree profiler: where each frame's time goes. Built-in calls, code
// units and the named stages of the frame push and pop nodes of one tree;
// every node counts its calls and microseconds. Reports go to a text file
// (at exit and every N seconds, "-profiledump") or to the remote debugger's
// status reply (with a per-frame raw trace). Main thread only.
//
// The modules below reach it through its marks (Files/Base/Profile.h), which
// test the active flag and do nothing more while it is clear.
#pragma once

#include "Files/Base/Profile.h"

#include <cstdint>

class IBuffer;

extern const char *const g_ProfilerStageNames[PROFILE_STAGE_COUNT];

struct ProfileNode {
  uint32_t key;
  uint64_t calls;
  uint64_t time;       // microseconds inside, over all calls
  int32_t firstChild;  // -1 none
  int32_t nextSibling; // -1 none
  uint32_t frameTime;  // microseconds inside during this frame (cleared by the raw trace)
};

// One open call.
struct ProfileFrame {
  int32_t kind;
  int32_t id;
  int32_t node;
  uint64_t start; // on the compensated clock
};

struct Profiler {
  uint64_t overhead; // the profiler's own push time in this frame
  ProfileFrame *frames;
  int32_t frameCount, frameCapacity;
  ProfileNode *nodes;
  int32_t nodeCount, nodeCapacity;
  bool initialised;
  bool enabled;
  bool paused;
  bool inFrame;
  bool rawTrace;   // debugger mode
  bool dumpToFile; // file mode
  char *dumpPath;
  uint64_t lastDump;
  char **codeNames; // by code index, made at the first report
  int32_t codeNameCount;
  int32_t dumpInterval; // seconds; 0 or less: at exit only
  int32_t measuredFrames;
  uint64_t frameStart; // 0: the last frame was not measured
  uint64_t totalFrameTime;
  uint64_t totalFramePeriod;
  uint64_t stepStart;
  uint64_t totalStepTime;
  uint64_t lastStepTime;
  int32_t currentNode;
  uint32_t *trace;
  int32_t traceCapacity; // words
  int32_t traceUsed;
};

extern Profiler g_Profiler;

// The profiler's clock, microseconds of the monotonic clock unless a test
// puts its own in.
extern int64_t (*g_ProfilerClock)();

// path null: debugger mode (raw trace, enabled by the debugger); else file
// mode, enabled at once. A bare file name is placed in the save area.
void Profiler_Init(Profiler *profiler, const char *path, int interval);
void Profiler_Shutdown(Profiler *profiler);
void Profiler_DumpAtExit(Profiler *profiler);
// Returns the profiler's own time in the frame that just ended, which the
// frame timing takes off its measured time while the profiler is active.
uint64_t Profiler_FrameStart(Profiler *profiler);
void Profiler_FrameEnd(Profiler *profiler);
void Profiler_StepStart(Profiler *profiler);
void Profiler_StepEnd(Profiler *profiler);
void Profiler_Push(Profiler *profiler, int kind, int id);
void Profiler_Pop(Profiler *profiler);
void Profiler_SetPaused(Profiler *profiler, bool paused);
void Profiler_SetEnabled(Profiler *profiler, bool enabled);
void Profiler_AddSample(Profiler *profiler, int kind, int id, uint32_t microseconds);
void Profiler_Dump(Profiler *profiler);
// The status reply's block; resets the measurements unless it is the lone 0
// of a request during a frame or before any frame was measured.
void Profiler_WriteDebugBlock(Profiler *profiler, IBuffer *buffer);

// The mode the run starts the profiler in: debugger mode when the game waits
// for the debugger, file mode with "-profiledump", debugger mode when a
// debugger server listens; else it stays off.
void Profiler_RunStart();

// Fills the marks of the modules below.
void Profiler_Install();
