/*
 * Measures where a frame's time goes in a tree of calls: Profiler_Push finds or adds a child of
 * the current node, and Profiler_Pop books the elapsed time on it. Both use a clock with the
 * profiler's own push time taken off. Profiler_FrameStart decides once per frame whether the marks
 * are active, and Profiler_FrameEnd adds up the totals and writes a trace record or a due report.
 * Profiler_WriteDebugBlock sends the totals and clears them, while Profiler_Dump only reads them.
 * Profiler_Init must come first, since it allocates the tree and the stack of open calls.
 */
#include "Files/Debug/Profiler.h"

#include "Files/Base/Common.h"
#include "Platform/Console.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Code/Code.h"
#include "Files/Base/Timing.h"
#include "Files/Debug/Debug_NetworkInterface.h"
#include "Files/IO/IO.h"
#include "Files/Run/Run.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

Profiler g_Profiler = {};
int64_t (*g_ProfilerClock)() = Timing_Time;

// EntryName indexes this by stage id, so the order must follow the stage constants.
const char *const g_ProfilerStageNames[PROFILE_STAGE_COUNT] = {
    "HandleCollision",
    "Collision_Instance",
    "Compute_BoundingBox",
    "PreciseCollision",
    "HandleStep",
    "HandleInstanceMovement",
    "PhysicsWorldUpdate",
    "UpdateActiveLists",
    "HandleAlarm",
    "HandleMouse",
    "HandleOther",
    "ParticleSystem_UpdateAll",
    "DrawRoom",
    "DrawTheRoom",
    "GraphicsFlush",
    "SpriteDraw",
    "SpriteDrawSimple",
    "SoundTick",
    "ProcessMessages",
    "Mainloop_Process",
    "RoomSpeedSync",
    "DoAStep",
    "RoundTrip",
    "ProfileCode",
    "TickDebugger",
    "Start_Frame",
    "End_Frame",
};

namespace {

const char *const kModule = "Files/Debug/Profiler";
constexpr int kFirstFrames = 10;
constexpr int kFirstNodes = 128;
constexpr int kFirstTraceWords = 32768;
constexpr int kLineSize = 1024;
constexpr uint32_t kKindShift = 28;
constexpr uint32_t kIdMask = 0x0FFFFFFFu;
constexpr int kPlatformNames = 16;
const char *const kPlatformName[kPlatformNames] = {
    "Win32", "MacOSX",         "PSP",  "iOS", "Android", "Symbian", "Linux", "WindowsPhone",
    "Tizen", "Windows8Native", "WiiU", "3DS", "PSVita",  "BB10",    "PS4",   "XboxOne"};

uint64_t Now() { return static_cast<uint64_t>(g_ProfilerClock()); }

// The kind sits in the top 4 bits and the id in the low 28, so kind 1 with id 5 is 0x10000005.
uint32_t Key(int kind, int id) {
  return (static_cast<uint32_t>(kind) << kKindShift) | (static_cast<uint32_t>(id) & kIdMask);
}
int KindOfKey(uint32_t key) { return static_cast<int>(key >> kKindShift); }
int IdOfKey(uint32_t key) { return static_cast<int>(key & kIdMask); }
// The debugger's and the trace's form of a key.
uint32_t WireId(uint32_t key) {
  // Kind 2 with id 5 gives 200005; two kinds stay apart as long as ids are below 100000.
  return static_cast<uint32_t>(IdOfKey(key)) + static_cast<uint32_t>(KindOfKey(key)) * 100000u;
}

// Appends an unlinked node and returns its index. Growing can move the whole array, so an index
// stays good across this call where a pointer would not. With room for 128 the array doubles to
// 256 once 127 nodes are in use.
int AddNode(Profiler *p, uint32_t key) {
  // Grows when the count reaches one less than the room.
  if (p->nodeCount >= p->nodeCapacity - 1) {
    int capacity = p->nodeCapacity * 2;
    p->nodes = static_cast<ProfileNode *>(
        MemoryManager_Realloc(p->nodes, sizeof(ProfileNode) * static_cast<size_t>(capacity), kModule, __LINE__, 0));
    p->nodeCapacity = capacity;
  }
  p->nodes[p->nodeCount] = ProfileNode{key, 0, 0, -1, -1, 0};
  return p->nodeCount++;
}

// Node 0 becomes the root again, with key 0 and no children. Open calls are dropped too, because
// their node indexes belong to the old tree.
void ResetTree(Profiler *p) {
  p->frameCount = 0;
  p->nodeCount = 0;
  AddNode(p, 0);
  p->currentNode = 0;
}

// Siblings are chained in the order they were first seen. The same call under the same parent
// shares one node, while under another parent it gets its own.
int FindOrAddChild(Profiler *p, uint32_t key) {
  int last = -1;
  for (int child = p->nodes[p->currentNode].firstChild; child >= 0; child = p->nodes[child].nextSibling) {
    if (p->nodes[child].key == key) return child;
    last = child;
  }
  int node = AddNode(p, key);
  if (last < 0)
    p->nodes[p->currentNode].firstChild = node;
  else
    p->nodes[last].nextSibling = node;
  return node;
}

void PushFrame(Profiler *p, const ProfileFrame &frame) {
  if (p->frameCount >= p->frameCapacity) {
    int capacity = p->frameCapacity + kFirstFrames;
    p->frames = static_cast<ProfileFrame *>(
        MemoryManager_Realloc(p->frames, sizeof(ProfileFrame) * static_cast<size_t>(capacity), kModule, __LINE__, 0));
    p->frameCapacity = capacity;
  }
  p->frames[p->frameCount++] = frame;
}

// A record has three header words, for frame time, step time and node count, then three words per
// node if the tree holds more than the root. Five nodes take 18 words.
void AppendTraceRecord(Profiler *p, uint32_t frameTime) {
  const int64_t need = static_cast<int64_t>(p->traceUsed) + 3 * static_cast<int64_t>(p->nodeCount) + 3;
  if (need > p->traceCapacity) {
    int64_t capacity = p->traceCapacity > 0 ? p->traceCapacity : kFirstTraceWords;
    while (capacity < need) capacity *= 2;
    p->trace = static_cast<uint32_t *>(
        MemoryManager_Realloc(p->trace, sizeof(uint32_t) * static_cast<size_t>(capacity), kModule, __LINE__, 0));
    p->traceCapacity = static_cast<int32_t>(capacity);
  }
  uint32_t *out = p->trace + p->traceUsed;
  *out++ = frameTime;
  *out++ = static_cast<uint32_t>(p->lastStepTime);
  *out++ = static_cast<uint32_t>(p->nodeCount);
  if (p->nodeCount > 1) {
    for (int i = 0; i < p->nodeCount; ++i) {
      // The two links share one word, sibling high and child low, 16 bits each, with -1 as 0xFFFF:
      // first child 1 and no sibling give 0xFFFF0001.
      ProfileNode &n = p->nodes[i];
      *out++ = WireId(n.key);
      *out++ = n.frameTime;
      // Cleared so that the next record holds that frame's time alone; the node's total keeps
      // growing.
      n.frameTime = 0;
      *out++ = (static_cast<uint32_t>(n.nextSibling) << 16) | (static_cast<uint32_t>(n.firstChild) & 0xFFFFu);
    }
  }
  p->traceUsed = static_cast<int32_t>(out - p->trace);
}

void FreeCodeNames(Profiler *p) {
  for (int i = 0; i < p->codeNameCount; ++i) FreeString(p->codeNames[i]);
  MemoryManager_Free(p->codeNames);
  p->codeNames = nullptr;
  p->codeNameCount = 0;
}

void BuildCodeNames(Profiler *p) {
  int count = Code_CodeCount();
  if (count < 0) count = 0;
  // At least one slot is requested, as Profiler_Dump takes a null codeNames to mean the names are
  // not built yet.
  p->codeNames = static_cast<char **>(MemoryManager_Alloc(sizeof(char *) * static_cast<size_t>(count > 0 ? count : 1),
                                                          kModule, __LINE__, MEMORY_ZERO_FILL));
  p->codeNameCount = count;
  for (CCode *unit = Code_ListHead(); unit != nullptr; unit = unit->next) {
    int index = unit->GetIndex();
    if (index < 0 || index >= count || unit->GetName() == nullptr) continue;
    FreeString(p->codeNames[index]);
    p->codeNames[index] = DupString(unit->GetName());
  }
}

// The name of a report entry, into out (at most size bytes).
void EntryName(const Profiler *p, uint32_t key, char *out, size_t size) {
  const int kind = KindOfKey(key), id = IdOfKey(key);
  const char *name = nullptr;
  if (kind == PROFILE_KIND_STAGE && id < PROFILE_STAGE_COUNT) {
    std::snprintf(out, size, "[%s]", g_ProfilerStageNames[id]);
    return;
  }
  if (kind == PROFILE_KIND_CODE && id < p->codeNameCount) name = p->codeNames[id];
  if (kind == PROFILE_KIND_BUILTIN && id < g_BuiltinCount) name = g_Builtins[id].name;
  std::snprintf(out, size, "%s", name != nullptr ? name : "<?>");
}

struct ReportEntry {
  uint32_t key;
  uint64_t calls;
  uint64_t time;
};

void WriteLine(FILE *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
void WriteLine(FILE *file, const char *format, ...) {
  char line[kLineSize];
  va_list args;
  va_start(args, format);
  // Room for the line feed that follows.
  std::vsnprintf(line, kLineSize - 2, format, args);
  va_end(args);
  std::fputs(line, file);
  std::fputc('\n', file);
}

double PerFrame(double value, int frames) { return frames > 0 ? value / frames : 0.0; }

} // namespace

void Profiler_Init(Profiler *p, const char *path, int interval) {
  // A second start releases the first one's blocks, whose pointers the reset below would lose.
  if (p->initialised) Profiler_Shutdown(p);
  *p = Profiler{};
  p->initialised = true;
  p->rawTrace = path == nullptr;
  p->dumpToFile = path != nullptr;
  p->dumpInterval = interval;
  p->frameCapacity = kFirstFrames;
  p->frames = static_cast<ProfileFrame *>(
      MemoryManager_Alloc(sizeof(ProfileFrame) * kFirstFrames, kModule, __LINE__, MEMORY_ZERO_FILL));
  p->nodeCapacity = kFirstNodes;
  p->nodes = static_cast<ProfileNode *>(
      MemoryManager_Alloc(sizeof(ProfileNode) * kFirstNodes, kModule, __LINE__, MEMORY_ZERO_FILL));
  ProfilerActive = false;
  ResetTree(p);
  if (p->rawTrace) {
    p->traceCapacity = kFirstTraceWords;
    p->trace = static_cast<uint32_t *>(
        MemoryManager_Alloc(sizeof(uint32_t) * kFirstTraceWords, kModule, __LINE__, MEMORY_ZERO_FILL));
  }
  if (p->dumpToFile) {
    p->enabled = true;
    char *folder = ExtractPath(path);
    if (folder != nullptr && folder[0] != 0) {
      p->dumpPath = DupString(path);
    } else {
      char placed[kLineSize + 1] = {};
      SaveAreaPath(placed, kLineSize, path);
      p->dumpPath = DupString(placed);
    }
    MemoryManager_Free(folder);
  }
}

void Profiler_Shutdown(Profiler *p) {
  // The cleared flag turns a second call into a no-op, and the null pointers and zero counts stop
  // a late push or pop from reaching freed memory.
  if (!p->initialised) return;
  p->initialised = false;
  p->enabled = false;
  ProfilerActive = false;
  MemoryManager_Free(p->frames);
  MemoryManager_Free(p->nodes);
  MemoryManager_Free(p->trace);
  FreeCodeNames(p);
  FreeString(p->dumpPath);
  p->frames = nullptr;
  p->nodes = nullptr;
  p->trace = nullptr;
  p->dumpPath = nullptr;
  p->frameCount = p->frameCapacity = p->nodeCount = p->nodeCapacity = 0;
  p->traceCapacity = p->traceUsed = 0;
}

// Has to run before Profiler_Shutdown, which releases the path.
void Profiler_DumpAtExit(Profiler *p) {
  if (p->initialised && p->dumpToFile && p->dumpPath != nullptr) Profiler_Dump(p);
}

uint64_t Profiler_FrameStart(Profiler *p) {
  // This is where the active flag is raised, so enabling or resuming in the middle of a frame
  // counts from the next one.
  ProfilerActive = p->initialised && p->enabled && !p->paused;
  if (!ProfilerActive) {
    // Zero marks a gap: the first frame measured afterwards adds nothing to totalFramePeriod,
    // which would otherwise take in the whole pause.
    p->frameStart = 0;
    return 0;
  }
  p->inFrame = true;
  const uint64_t handedOver = p->overhead;
  p->overhead = 0;
  p->frameCount = 0;
  p->currentNode = 0;
  const uint64_t now = Now();
  if (p->frameStart != 0) p->totalFramePeriod += now - p->frameStart;
  p->frameStart = now;
  return handedOver;
}

void Profiler_FrameEnd(Profiler *p) {
  // Cleared before the test, because pausing in mid-frame turns the active flag off and
  // Profiler_WriteDebugBlock still has to see the frame as ended.
  p->inFrame = false;
  if (!ProfilerActive) return;
  const uint64_t now = Now();
  ++p->measuredFrames;
  // A frame begun at 1000 and ended at 17000 with 200 of push time counts as 15800 microseconds.
  const uint64_t frameTime = now - p->frameStart - p->overhead;
  p->totalFrameTime += frameTime;
  if (p->rawTrace) AppendTraceRecord(p, static_cast<uint32_t>(frameTime));
  if (p->dumpToFile && p->dumpInterval > 0) {
    // The first measured frame starts the interval; with an interval of 5 the first report comes
    // once more than 5000000 microseconds have passed.
    if (p->lastDump == 0) p->lastDump = now;
    if (now - p->lastDump > static_cast<uint64_t>(p->dumpInterval) * 1000000u) {
      Profiler_Dump(p);
      p->lastDump = now;
    }
  }
}

void Profiler_StepStart(Profiler *p) {
  // Taking the overhead off here means that only push time added during the step comes off in
  // Profiler_StepEnd.
  p->stepStart = Now() - p->overhead;
  p->lastStepTime = 0;
  Profiler_Push(p, PROFILE_KIND_STAGE, PROFILE_DO_A_STEP);
}

void Profiler_StepEnd(Profiler *p) {
  Profiler_Pop(p);
  p->lastStepTime = Now() - p->overhead - p->stepStart;
  p->totalStepTime += p->lastStepTime;
}

void Profiler_Push(Profiler *p, int kind, int id) {
  if (p->nodes == nullptr) return;
  const uint64_t t0 = Now();
  const int node = FindOrAddChild(p, Key(kind, id));
  p->currentNode = node;
  PushFrame(p, ProfileFrame{kind, id, node, 0});
  const uint64_t t1 = Now();
  // The lookup time joins the overhead, which later readings subtract. With overhead 0, t0 100 and
  // t1 103, overhead becomes 3 and start 100; a pop at 150 then gives 150 - (3 + 100) = 47. A
  // nested push that costs 2 lowers this to 45.
  p->overhead += t1 - t0;
  p->frames[p->frameCount - 1].start = t1 - p->overhead;
}

void Profiler_Pop(Profiler *p) {
  if (p->frameCount <= 0) return;
  const uint64_t t = Now();
  const ProfileFrame frame = p->frames[--p->frameCount];
  // The open call keeps an index because the node array may have moved since the push.
  ProfileNode &node = p->nodes[frame.node];
  ++node.calls;
  const uint32_t elapsed = static_cast<uint32_t>(t - (p->overhead + frame.start));
  node.time += elapsed;
  node.frameTime += elapsed;
  p->currentNode = p->frameCount > 0 ? p->frames[p->frameCount - 1].node : 0;
}

void Profiler_SetPaused(Profiler *p, bool paused) {
  p->paused = paused;
  if (paused) ProfilerActive = false;
}

void Profiler_SetEnabled(Profiler *p, bool enabled) {
  p->enabled = enabled;
  if (!enabled) ProfilerActive = false;
}

// Books time measured elsewhere as one call under the node now open. No call is opened, so the
// current node stays as it is.
void Profiler_AddSample(Profiler *p, int kind, int id, uint32_t microseconds) {
  if (!ProfilerActive || p->nodes == nullptr) return;
  ProfileNode &node = p->nodes[FindOrAddChild(p, Key(kind, id))];
  ++node.calls;
  node.time += microseconds;
  node.frameTime += microseconds;
}

void Profiler_Dump(Profiler *p) {
  if (p->dumpPath == nullptr) return;
  DebugConsole.Output("Dumping profile data to %s\n", p->dumpPath);
  // Each report replaces the one before, and since nothing is cleared here it covers all the
  // totals so far, not just the last interval.
  FILE *file = std::fopen(p->dumpPath, "w");
  if (file == nullptr) {
    DebugConsole.Output("...FAILED to open file\n");
    return;
  }
  if (p->codeNames == nullptr) BuildCodeNames(p);

  // The tree has one node per call path, so nodes with the same key are summed into one line. The
  // walk starts at 1 to leave out the root. Times include the calls made inside, so the lines do
  // not add up to the frame time.
  std::vector<ReportEntry> entries;
  for (int i = 1; i < p->nodeCount; ++i) {
    const ProfileNode &n = p->nodes[i];
    auto same = std::find_if(entries.begin(), entries.end(), [&](const ReportEntry &e) { return e.key == n.key; });
    if (same != entries.end()) {
      same->calls += n.calls;
      same->time += n.time;
    } else {
      entries.push_back({n.key, n.calls, n.time});
    }
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ReportEntry &a, const ReportEntry &b) { return a.time > b.time; });

  const int frames = p->measuredFrames;
  const int platform = Platform_OsType;
  WriteLine(file, "%s (%s)", Run_GameFile != nullptr ? Run_GameFile : "",
            platform >= 0 && platform < kPlatformNames ? kPlatformName[platform] : "?");
  WriteLine(file, "%-30s %d", "Frame Count:", frames);
  WriteLine(file, "%-30s %d", "Frame total ms:", static_cast<int>(static_cast<float>(p->totalFrameTime) / 1000.0f));
  WriteLine(file, "%-30s %.2f", "Average frame time(ms):", PerFrame(p->totalFrameTime / 1000.0, frames));
  WriteLine(file, "%-30s %.2f", "Average step time(ms):", PerFrame(p->totalStepTime / 1000.0, frames));
  WriteLine(file, "%s", "");
  WriteLine(file, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
  const double milli = static_cast<double>(0.001f);
  for (const ReportEntry &e : entries) {
    char name[kLineSize];
    EntryName(p, e.key, name, sizeof name);
    // For example, 3000 microseconds in 6 calls over 2 frames print as 1.500, 0.500 and 3.000.
    const float msPerFrame = static_cast<float>(PerFrame(static_cast<double>(e.time), frames) * milli);
    const float msPerCall = static_cast<float>(
        e.calls > 0 ? static_cast<double>(e.time) / static_cast<double>(e.calls) * milli : 0.0);
    const float callsPerFrame = static_cast<float>(PerFrame(static_cast<double>(e.calls), frames));
    WriteLine(file, "%-50s %-12.3f %-12.3f %.3f", name, msPerFrame, msPerCall, callsPerFrame);
  }
  std::fclose(file);
}

void Profiler_WriteDebugBlock(Profiler *p, IBuffer *buffer) {
  // The reset at the end would pull the tree from under calls still open in a frame, so a lone 0
  // goes out and the measurements wait for a later request.
  if (p->inFrame || p->measuredFrames == 0 || p->nodes == nullptr) {
    BufferWriteInt32(buffer, 0);
    return;
  }
  BufferWriteInt32(buffer, p->measuredFrames);
  BufferWriteFloat(buffer, static_cast<float>(p->totalFrameTime / 1000.0));
  BufferWriteFloat(buffer, static_cast<float>(p->totalStepTime / 1000.0));
  BufferWriteFloat(buffer, static_cast<float>(p->totalFramePeriod / 1000.0));
  BufferWriteInt32(buffer, p->nodeCount);
  if (p->nodeCount > 1) {
    // The root is included and array order kept, so that the receiver can follow the child and
    // sibling indexes.
    for (int i = 0; i < p->nodeCount; ++i) {
      const ProfileNode &n = p->nodes[i];
      BufferWriteU32(buffer, WireId(n.key));
      BufferWriteU32(buffer, static_cast<uint32_t>(n.calls));
      BufferWriteU32(buffer, static_cast<uint32_t>(n.time));
      BufferWriteInt32(buffer, n.firstChild);
      BufferWriteInt32(buffer, n.nextSibling);
    }
  }
  if (p->rawTrace) {
    BufferWriteU32(buffer, 1);
    // No word count is written ahead of the trace. In this mode each measured frame adds one
    // record, so the frame count sent first tells how many there are.
    if (p->traceUsed > 0) buffer->WriteBytes(p->trace, 4, p->traceUsed);
    p->traceUsed = 0;
  } else {
    BufferWriteU32(buffer, 0);
  }
  p->measuredFrames = 0;
  p->totalFrameTime = p->totalStepTime = p->totalFramePeriod = 0;
  ResetTree(p);
}

void Profiler_RunStart() {
  const char *dumpFile = g_CommandLine.profileDumpFile;
  if (Debug_WaitingForDebugger())
    Profiler_Init(&g_Profiler, nullptr, 0);
  else if (dumpFile != nullptr && dumpFile[0] != 0)
    Profiler_Init(&g_Profiler, dumpFile, g_CommandLine.profileDumpInterval);
  else if (g_DebugServer != nullptr)
    // A debugger without a report file reads the profile itself.
    Profiler_Init(&g_Profiler, nullptr, 0);
}

// The marks carry no profiler argument, so each wrapper names g_Profiler itself.
void Profiler_Install() {
  ProfileMarkHooks &marks = g_ProfileMarkHooks;
  marks.push = [](int kind, int id) { Profiler_Push(&g_Profiler, kind, id); };
  marks.pop = [] { Profiler_Pop(&g_Profiler); };
  marks.runStart = Profiler_RunStart;
  marks.frameStart = [] { return Profiler_FrameStart(&g_Profiler); };
  marks.frameEnd = [] { Profiler_FrameEnd(&g_Profiler); };
  marks.stepStart = [] { Profiler_StepStart(&g_Profiler); };
  marks.stepEnd = [] { Profiler_StepEnd(&g_Profiler); };
  marks.setPaused = [](bool paused) { Profiler_SetPaused(&g_Profiler, paused); };
}
