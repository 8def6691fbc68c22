/*
 * Holds the game's table of timelines and their names, and connects it to the runner's loading of
 * "TMLN" data. Timelines and names sit in two arrays under the same index, and that index is what
 * the rest of the game uses, so slots are emptied but never closed up. Loading fills the table,
 * preparing then compiles each timeline, and deleting moves one aside until the table is freed.
 */
#include "Files/TimeLine/TimeLine_Main.h"

#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/Runner/Runner.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

namespace {

const char *const UNDEFINED = "<undefined>";

cARRAY_CLASS<CTimeLine> *s_timelines = nullptr;
cARRAY_MEMORY<char *> *s_names = nullptr;
// Deleted timelines live on until the table is freed: the moment that
// deleted its own timeline is still running.
cARRAY_CLASS<CTimeLine> *s_deleted = nullptr;

} // namespace

// Can be called repeatedly or before any Init, since deleting null does nothing and the pointers
// are cleared afterwards.
void TimeLine_FreeAll() {
  delete s_timelines;
  delete s_names;
  delete s_deleted;
  s_timelines = nullptr;
  s_names = nullptr;
  s_deleted = nullptr;
}

void TimeLine_Shutdown() { TimeLine_FreeAll(); }

void TimeLine_Init() {
  TimeLine_FreeAll();
  s_timelines = new cARRAY_CLASS<CTimeLine>();
  s_names = new cARRAY_MEMORY<char *>();
  s_deleted = new cARRAY_CLASS<CTimeLine>();
}

bool TimeLine_Load(const uint8_t *data, uint32_t size, uint8_t *image) {
  uint32_t n = 0;
  if (!Archive_OffsetList("TMLN", data, size, &n)) return false;
  if (s_timelines == nullptr) TimeLine_Init();
  // Shrinking to 0 first drops what an earlier load left, so a slot skipped below doesn't keep an
  // old timeline.
  s_timelines->SetLength(0);
  s_names->SetLength(0);
  s_timelines->SetLength(static_cast<int>(n));
  s_names->SetLength(static_cast<int>(n));
  for (uint32_t i = 0; i < n; ++i) {
    // The offsets follow a 4-byte count, so that of timeline 2 lies at byte 12. An offset of 0
    // leaves the slot empty and the later indices unchanged.
    uint32_t at = ArchiveU32(data + 4 + 4 * i);
    if (at == 0) continue;
    const uint8_t *record = Archive_Record("TMLN", at, 8, "a timeline record");
    const char *name = nullptr;
    if (!record || !Archive_Text("TMLN", ArchiveU32(record), &name, "timeline name")) return false;
    CTimeLine *t = new CTimeLine();
    // Entered into the table before its moments are read, so a failed load leaves it where
    // TimeLine_FreeAll can reach it.
    s_timelines->Set(static_cast<int>(i), t);
    s_names->Set(static_cast<int>(i), DupString(name != nullptr ? name : ""));
    if (!t->LoadFromChunk(record, image)) return false;
  }
  return true;
}

bool TimeLine_Prepare() {
  for (int i = 0; i < TimeLine_Count(); ++i) {
    CTimeLine *t = s_timelines->Get(i);
    if (t == nullptr) continue;
    // Must precede Compile, which adds the event type and the time to the same CurrentEvent.
    CurrentEvent.objectIndex = i;
    if (!t->Compile()) return false;
  }
  return true;
}

int TimeLine_Count() { return s_timelines != nullptr ? s_timelines->GetLength() : 0; }

bool TimeLine_Exists(int index) { return TimeLine_Data(index) != nullptr; }

// A deleted timeline yields the placeholder too, although its name is still stored.
const char *TimeLine_GetName(int index) {
  if (!TimeLine_Exists(index)) return UNDEFINED;
  const char *name = s_names->Get(index);
  return name != nullptr ? name : UNDEFINED;
}

int TimeLine_Find(const char *name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < TimeLine_Count(); ++i) {
    const char *n = s_names->Get(i);
    // The test for a timeline keeps deleted ones from being found through the name left in their
    // slot. The comparison is case-sensitive, and the lowest matching index wins.
    if (s_timelines->Get(i) != nullptr && n != nullptr && std::strcmp(n, name) == 0) return i;
  }
  return -1;
}

CTimeLine *TimeLine_Data(int index) { return s_timelines != nullptr ? s_timelines->Get(index) : nullptr; }

int TimeLine_Add() {
  if (s_timelines == nullptr) TimeLine_Init();
  // The new index is the table's length, so slots emptied by deletion are not reused; the fourth
  // slot gets the name "__newtimeline3". Both arrays take an entry at this index to stay aligned.
  int i = s_timelines->GetLength();
  char name[40];
  std::snprintf(name, sizeof name, "__newtimeline%d", i);
  s_names->Insert(i, DupString(name));
  s_timelines->Insert(i, new CTimeLine());
  return i;
}

bool TimeLine_Delete(int index) {
  CTimeLine *t = TimeLine_Data(index);
  if (t == nullptr) return false;
  // The slot stays empty: the indices the game holds keep naming the same
  // time lines.
  s_timelines->Set(index, nullptr);
  // Handed to s_deleted instead of being destroyed, so its moments remain valid while one of them
  // runs.
  s_deleted->Insert(s_deleted->GetLength(), t);
  return true;
}

// Before every load the error report learns again where time line names
// come from: a test, or a game run before, may have pointed it elsewhere.
static void ClearTimeLines() {
  g_ErrorReportHooks.timeLineName = TimeLine_GetName;
  TimeLine_Init();
}

void TimeLine_InstallChunk() {
  Runner_RegisterChunk("TMLN", {TimeLine_Load, nullptr, ClearTimeLines, TimeLine_Prepare, TimeLine_FreeAll});
  // Lets a timeline's name be looked up as a constant; TimeLine_Find gives -1 for an unknown one.
  g_ConstantSourceHooks.findAsset[CONST_ASSET_TIMELINE] = TimeLine_Find;
}
