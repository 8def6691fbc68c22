// Rooms of many instances: a game written with the archive writer, started
// as the program starts it (without its window), whose rooms hold N
// instances of one object at one depth with a native Step event. For each N
// it reports the time to enter the room (instances made, Create events, room
// start), the time of one whole step and of the Step pass alone per
// instance, and a bare loop calling the same native function N times.
//
// It also switches every instance of the room off and on again with the
// activation built-ins, each change applied when its pass ends.
//
//   bench_rooms [N ...] [--runs R] [--entries E]
//
// Without sizes it measures 1000, 10000 and 100000 and checks the figures
// against their targets (exit code 1 when one is missed). Each room is
// entered E times (5: the fastest of four re-entries is reported, as one or
// two can fall on a busy moment of a shared machine), and the steps run at
// least R times (5) and for half a second. Under callgrind,
// callgrind_annotate --inclusive=yes gives the instructions of
// EnterRoomOfMany, WholeStep, StepPass and BareLoop; divided by their calls
// and by N they are the instructions per instance.
#include "ArchiveWriter.h"
#include "Bench_Args.h"
#include "Bench_Game.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/VM_Exec.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Object/Object_Main.h"
#include "Files/Quillfire.h"
#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Step.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Runner/Runner_Link.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::QuietStdout;
using bench::Seconds;

int64_t g_StepCalls = 0;
int64_t g_StepSum = 0;

// The object's Step event: what a small handler does, reading its instance.
void OnStep(CInstance *self, CInstance *) {
  ++g_StepCalls;
  g_StepSum += self->i_id;
}

CompiledCodeEntry g_Code[] = {{"none", nullptr}, {"step", reinterpret_cast<void *>(&OnStep)}};
std::vector<uint8_t> g_Archive;

void LinkGame(CompiledGameLink *link) {
  link->codeTable = g_Code;
  link->codeEntryCount = 2;
  // A compiled game keeps its instance variables in slots.
  link->instanceSlots = 4;
  g_InstanceSlotCount = 4;
  link->embeddedArchive = g_Archive.data();
  link->embeddedLength = static_cast<uint32_t>(g_Archive.size());
}

// Room 0 is empty (the game starts there); room i holds sizes[i-1] instances.
qfarchive::Game RoomsGame(const std::vector<int> &sizes) {
  qfarchive::Game game;
  game.header.name = game.header.projectName = "Rooms";
  qfarchive::Object thing;
  thing.name = "thing";
  qfarchive::Event step;
  step.type = 3;
  step.subtype = 0;
  step.action.codeIndex = 1;
  thing.events = {step};
  game.objects = {thing};
  uint32_t id = 100000;
  qfarchive::Room start;
  start.name = "start";
  game.rooms.push_back(start);
  for (size_t r = 0; r < sizes.size(); ++r) {
    qfarchive::Room room;
    room.name = "room" + std::to_string(sizes[r]);
    room.instances.reserve(static_cast<size_t>(sizes[r]));
    for (int i = 0; i < sizes[r]; ++i) {
      qfarchive::RoomInstance inst;
      inst.x = (i * 7) % 640;
      inst.y = (i / 91) % 480;
      inst.id = static_cast<int32_t>(++id);
      room.instances.push_back(inst);
    }
    game.rooms.push_back(room);
  }
  for (size_t r = 0; r < game.rooms.size(); ++r) game.header.roomOrder.push_back(static_cast<int32_t>(r));
  game.header.lastInstanceId = id;
  return game;
}

long PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// What the system alone takes to hand out `pages` fresh pages: the share of
// a first entry that no runtime work can remove (large on a virtual machine).
double FreshPagesSeconds(long pages) {
  if (pages <= 0) return 0;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t length = static_cast<size_t>(pages) * page;
  const double t0 = Seconds();
  void *memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return 0;
  volatile char *bytes = static_cast<volatile char *>(memory);
  for (size_t at = 0; at < length; at += page) bytes[at] = 1;
  const double t = Seconds() - t0;
  munmap(memory, length);
  return t;
}

// The passes of the step as the step names them to its observer; the time
// from one name to the next is the named pass and the work after it (the
// deferred changes applied). "Start" runs from the step's start to Begin Step:
// the input latch and the animation of every instance.
const char *const kPasses[] = {"Start",    "BeginStep", "Network", "TimeLine", "Alarm",
                               "Keyboard", "Mouse",     "Step",    "Movement", "Other",
                               "Async",    "Collision", "EndStep", "Draw",     "Scroll"};
constexpr int kPassCount = sizeof kPasses / sizeof kPasses[0];

struct Figures {
  int n;
  double firstEntrySeconds, createSeconds, stepNs, stepPassNs, bareNs;
  long firstEntryFaults;    // page faults of the first entry (memory the system hands out)
  double freshPagesSeconds; // the first touch of as many fresh pages, without the runtime
  double passNs[kPassCount];
  double activationSeconds = 1e30; // all deactivated, then all activated again
};

// The observer notes when each pass begins.
double g_PassStart[kPassCount];
bool g_PassSeen[kPassCount];
void NotePass(const char *name) {
  for (int i = 1; i < kPassCount; ++i)
    if (std::strcmp(name, kPasses[i]) == 0) {
      g_PassStart[i] = Seconds();
      g_PassSeen[i] = true;
    }
}

void Check(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "bench_rooms: %s\n", what);
  std::exit(1);
}

// The measured pieces stand apart so that callgrind counts each of them
// (callgrind_annotate --inclusive=yes shows them by name).
__attribute__((noinline)) void EnterRoomOfMany(int roomIndex) { SwitchRoom(roomIndex); }
__attribute__((noinline)) void WholeStep() { DoAStep(); }
__attribute__((noinline)) void StepPass() { HandleStep(0); }
__attribute__((noinline)) void DeactivateAndReactivateAll(BuiltinFunction off, BuiltinFunction on) {
  ScriptValue result = MakeReal(0), notme = MakeReal(0);
  off(result, nullptr, nullptr, 1, &notme);
  UpdateActiveLists();
  on(result, nullptr, nullptr, 0, nullptr);
  UpdateActiveLists();
}
BuiltinFunction Builtin(const char *name) {
  int index = -1;
  BuiltinFunction function = nullptr;
  if (FindFunctionIndex(name, &index)) GetBuiltinInfo(index, nullptr, &function, nullptr);
  Check(function != nullptr, name);
  return function;
}
__attribute__((noinline)) void BareLoop(const std::vector<CInstance *> &instances, CompiledEventFn fn) {
  for (CInstance *inst : instances) fn(inst, inst);
  benchmark::DoNotOptimize(g_StepSum);
}

// The machine is shared: each figure is the fastest of its runs, and the
// three step figures are taken in turns, so that a busy moment of the
// machine does not fall on one of them alone.
// A room is entered `entries` times: the first entry (memory fresh from the
// system) and the fastest of the others are reported.
Figures Measure(int roomIndex, int n, int minimumRuns, int entries) {
  Figures f{n, 0, 1e30, 1e30, 1e30, 1e30, 0, 0, {}};
  for (double &p : f.passNs) p = 1e30;
  for (int entry = 0; entry < entries; ++entry) {
    QuietStdout quiet;
    if (entry > 0) SwitchRoom(0);
    const long faults = PageFaults();
    double t0 = Seconds();
    EnterRoomOfMany(roomIndex);
    const double t = Seconds() - t0;
    if (entry == 0) {
      f.firstEntrySeconds = t;
      f.firstEntryFaults = PageFaults() - faults;
    }
    if (entry > 0 || entries == 1) f.createSeconds = std::min(f.createSeconds, t);
  }
  Check(Run_CurrentRoomIndex() == roomIndex, "the room was not entered");
  f.freshPagesSeconds = FreshPagesSeconds(f.firstEntryFaults);
  std::vector<CInstance *> instances;
  SLinkedListIterator<CInstance> it = Object_GetInstanceIterator(Object_Get(0));
  while (CInstance *inst = SLinkedList_IteratorValue(&it)) {
    instances.push_back(inst);
    SLinkedList_IteratorNext(&it);
  }
  Check(static_cast<int>(instances.size()) == n, "the room holds a different number of instances");
  CompiledEventFn fn = reinterpret_cast<CompiledEventFn>(Code_GetCompiledEntry(1)->function);

  auto timed = [](double *best, auto work) {
    const double t0 = Seconds();
    work();
    *best = std::min(*best, Seconds() - t0);
  };
  const double until = Seconds() + 0.5;
  for (int run = 0; run < minimumRuns || (Seconds() < until && run < 400); ++run) {
    timed(&f.stepNs, [&] {
      const int64_t before = g_StepCalls;
      for (bool &seen : g_PassSeen) seen = false;
      g_PassStart[0] = Seconds();
      g_StepPassObserver = NotePass;
      WholeStep();
      const double end = Seconds();
      g_StepPassObserver = nullptr;
      Check(g_StepCalls - before == n, "a step did not run the Step event of every instance");
      g_PassSeen[0] = true;
      for (int i = 0; i < kPassCount; ++i) {
        if (!g_PassSeen[i]) continue;
        int next = i + 1;
        while (next < kPassCount && !g_PassSeen[next]) ++next;
        f.passNs[i] = std::min(f.passNs[i], (next < kPassCount ? g_PassStart[next] : end) - g_PassStart[i]);
      }
    });
    timed(&f.stepPassNs, [&] {
      const int64_t before = g_StepCalls;
      StepPass();
      Check(g_StepCalls - before == n, "the Step pass did not run every instance");
    });
    timed(&f.bareNs, [&] { BareLoop(instances, fn); });
  }
  const BuiltinFunction off = Builtin("instance_deactivate_all"), on = Builtin("instance_activate_all");
  for (int run = 0; run < 3; ++run) {
    timed(&f.activationSeconds, [&] { DeactivateAndReactivateAll(off, on); });
    Check(Room_Current()->GetActiveList()->GetCount() == n && Room_Current()->GetInactiveList()->GetCount() == 0,
          "the instances did not all return");
  }
  f.stepNs *= 1e9 / n;
  f.stepPassNs *= 1e9 / n;
  f.bareNs *= 1e9 / n;
  for (double &p : f.passNs) p = p < 1e29 ? p * 1e9 / n : 0;
  {
    QuietStdout quiet;
    SwitchRoom(0);
  }
  return f;
}

} // namespace

int main(int argc, char **argv) {
  std::vector<int> sizes;
  int runs = 5, entries = 5;
  if (!bench::ParseSizesAndOptions(argc, argv, {{"--runs", &runs}, {"--entries", &entries}}, &sizes,
                                   "bench_rooms [N ...] [--runs R] [--entries E]"))
    return 2;
  const bool standard = sizes.empty();
  if (standard) sizes = {1000, 10000, 100000};

  qfarchive::Game game = RoomsGame(sizes);
  std::string error;
  g_Archive = qfarchive::WriteArchive(game, &error).bytes;
  Check(!g_Archive.empty(), error.c_str());

  // Memory the allocator gets back stays with it, so that a re-entry measures
  // the runtime and not the system's handing out of fresh pages (the first
  // entry shows that, with its page faults).
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const bool started = bench::StartLinkedGame(LinkGame);
  Check(started, "the game did not start");

  std::vector<Figures> figures;
  std::fprintf(stderr, "%10s %12s %8s %12s %12s %14s %14s %14s %10s\n", "instances", "1st entry s", "faults",
               "fresh pg s", "re-entry s", "step ns/inst", "Step pass ns", "bare loop ns", "pass/bare");
  for (size_t r = 0; r < sizes.size(); ++r) {
    Figures f = Measure(static_cast<int>(r) + 1, sizes[r], runs, entries);
    std::fprintf(stderr, "%10d %12.4f %8ld %12.4f %12.4f %14.1f %14.2f %14.2f %10.2f\n", f.n, f.firstEntrySeconds,
                 f.firstEntryFaults, f.freshPagesSeconds, f.createSeconds, f.stepNs, f.stepPassNs, f.bareNs,
                 f.stepPassNs / f.bareNs);
    figures.push_back(f);
  }
  std::fprintf(stderr, "\nwhere a step's time goes, ns per instance (the fastest run of each pass)\n%-10s", "pass");
  for (const Figures &f : figures) std::fprintf(stderr, " %10d", f.n);
  std::fprintf(stderr, "\n");
  for (int i = 0; i < kPassCount; ++i) {
    std::fprintf(stderr, "%-10s", kPasses[i]);
    for (const Figures &f : figures) std::fprintf(stderr, " %10.2f", f.passNs[i]);
    std::fprintf(stderr, "\n");
  }
  std::fprintf(stderr, "\n%10s %16s\n", "instances", "off and on, s");
  for (const Figures &f : figures) std::fprintf(stderr, "%10d %16.4f\n", f.n, f.activationSeconds);
  std::fprintf(stderr, "\n");

  int failed = 0;
  if (standard) {
    auto verdict = [&](bool ok, const char *text, double value, double target) {
      std::fprintf(stderr, "%-4s %-60s %10.3f (target %g)\n", ok ? "ok" : "MISS", text, value, target);
      if (!ok) ++failed;
    };
    const Figures &small = figures[0], &mid = figures[1], &large = figures[2];
    verdict(large.firstEntrySeconds <= 1.0, "first entry of the room of 100000, s", large.firstEntrySeconds, 1.0);
    verdict(large.createSeconds <= 1.0, "re-entry of the room of 100000, s", large.createSeconds, 1.0);
    // N log N: the time per instance grows by log(100000) / log(10000).
    const double growth = (large.createSeconds / large.n) / (mid.createSeconds / mid.n);
    verdict(growth <= 1.25, "re-entry time per instance, 100000 / 10000", growth, 1.25);
    verdict(large.stepNs / small.stepNs < 1.5, "whole step per instance, 100000 / 1000", large.stepNs / small.stepNs,
            1.5);
    // The memory's share of that growth: the bare loop does nothing but call
    // the Step function of each instance, yet it grows as well once the
    // instances no longer fit in the caches.
    std::fprintf(stderr, "%-4s %-60s %10.3f\n", "", "bare loop per instance, 100000 / 1000 (for comparison)",
                 large.bareNs / small.bareNs);
    verdict(mid.stepNs <= 100, "whole step per instance at 10000, ns", mid.stepNs, 100);
    verdict(large.activationSeconds <= 1.0, "all 100000 deactivated and activated again, s", large.activationSeconds,
            1.0);
    for (const Figures &f : figures) {
      char text[80];
      std::snprintf(text, sizeof text, "Step pass / bare loop at %d", f.n);
      verdict(f.stepPassNs <= 5 * f.bareNs, text, f.stepPassNs / f.bareNs, 5);
    }
  }

  {
    QuietStdout quiet;
    EndGame();
    Runner_EndLoop();
    Runner_Shutdown();
    CommandLine_FreeAll();
  }
  return failed == 0 ? 0 : 1;
}
