// Audio groups: the sounds of each group other than 0 live in a file of
// their own, read on demand and prepared on a loader thread.
#include "Files/Sound/Audio_Ogg.h"

#include "Platform/Console.h"
#include "Files/Variable/Variable.h"
#include "Files/IO/IO.h"
#include "Files/Runner/Runner.h"
#include "Files/Support/Support.h"
#include "Platform/MemoryManager.h"

#include <cstring>

// Reads the file of an audio group on request and moves the group through the states unloaded,
// loading, loaded and unloading. Load reads and checks the file on the calling thread, hands its
// chunk to the sounds and starts a loader thread that prepares them. Tick then sees that the
// thread has ended, marks the group loaded and posts the event; it also finishes an unload once
// nothing reads the file image. AssignSounds has to run after Create and after the asset table is
// filled, because Load refuses a group without counted sounds. The progress figure crosses threads
// under the loader's mutex.
CAudioGroupManager g_AudioGroups;

void Ogg_QueueLinesOnThisThread(bool on);
void Ogg_FlushQueuedLines();

namespace {

constexpr const char *kModule = "Files/Sound/Audio_Group";
const char *const kStateNames[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

// Runs on the loader thread and leaves the group's state alone: Tick makes the change when it
// finds the thread ended, so the event is posted from the ticking thread.
int LoaderMain(Thread *thread) {
  auto *group = static_cast<CAudioGroup *>(thread->GetArgument());
  // The console belongs to the main thread; this thread's lines wait for it.
  Ogg_QueueLinesOnThisThread(true);
  Audio_PrepareGroup(group->index);
  Ogg_QueueLinesOnThisThread(false);
  return 0;
}

} // namespace

// The group owns its copy of the text. The block is reused when it is large enough, so a pointer
// obtained from GetName may be overwritten or freed by a later call.
void CAudioGroup::SetName(const char *text) {
  if (text == nullptr) {
    MemoryManager_Free(name);
    name = nullptr;
    return;
  }
  // Counts the terminating NUL, so the copy below brings it along: "music" needs 6 bytes.
  size_t n = std::strlen(text) + 1;
  if (name == nullptr || static_cast<size_t>(MemoryManager_GetSize(name)) < n) {
    MemoryManager_Free(name);
    name = static_cast<char *>(MemoryManager_Alloc(n, kModule, __LINE__, 0));
  }
  std::memcpy(name, text, n);
}

// `next` indexes kStateNames unchecked, so it must be 0 to 3 and the table must follow the order
// of the state values.
void CAudioGroup::SetState(int next) {
  if (next == state) return;
  state = next;
  DebugConsole.Output("Audio group %d -> %s\n", index, kStateNames[next]);
}

void CAudioGroup::SoundLoaded() {
  // fetch_add returns the count before this sound, hence the + 1. With three sounds the integer
  // division gives 33, 66 and then 100.
  int loaded = soundsLoaded.fetch_add(1) + 1;
  if (loader == nullptr || loader->m_pTermMutex == nullptr) return;
  loader->m_pTermMutex->Lock();
  progress = soundCount > 0 ? loaded * 100 / soundCount : 100;
  loader->m_pTermMutex->Unlock();
}

double CAudioGroup::GetProgress() {
  if (state == AUDIOGROUP_LOADED) return 100.0;
  if (state != AUDIOGROUP_LOADING || loader == nullptr || loader->m_pTermMutex == nullptr) return 0.0;
  loader->m_pTermMutex->Lock();
  int p = progress;
  loader->m_pTermMutex->Unlock();
  return p;
}

void CAudioGroup::JoinLoader() {
  if (loader != nullptr) loader->Join();
}

void CAudioGroup::Free() {
  // The loader thread may still be working on the image, so it has to end before anything is
  // released.
  JoinLoader();
  if (loader != nullptr) {
    Thread_Destroy(loader);
    delete loader;
    loader = nullptr;
  }
  // Frees just the list of pointers; the sound records themselves sit in g_AudioAssets.
  MemoryManager_Free(sounds);
  sounds = nullptr;
  MemoryManager_Free(image);
  image = nullptr;
  SetName(nullptr);
}

void CAudioGroupManager::Create(int n) {
  Destroy();
  if (n <= 0) return;
  groups = new CAudioGroup[n];
  count = n;
  for (int i = 0; i < n; ++i) groups[i].index = i;
}

void CAudioGroupManager::Destroy() {
  for (int i = 0; i < count; ++i) groups[i].Free();
  delete[] groups;
  groups = nullptr;
  count = 0;
}

CAudioGroup *CAudioGroupManager::Get(int index) { return (index >= 0 && index < count) ? &groups[index] : nullptr; }

// Works in two passes: the first counts the sounds of each group, the second allocates lists of
// exactly that size and fills them. Sounds in groups 1, 0, 1 give group 1 a count of 2 and the
// list of sounds 0 and 2.
void CAudioGroupManager::AssignSounds() {
  int n = g_AudioAssets.GetLength();
  if (n == 0 || count == 0) return;
  for (int i = 0; i < n; ++i)
    if (CAudioSound *s = g_AudioAssets.Get(i))
      if (CAudioGroup *g = Get(s->group)) ++g->soundCount;
  for (int i = 0; i < n; ++i) {
    CAudioSound *s = g_AudioAssets.Get(i);
    CAudioGroup *g = s ? Get(s->group) : nullptr;
    if (g == nullptr) continue;
    if (g->sounds == nullptr)
      g->sounds = static_cast<CAudioSound **>(MemoryManager_Alloc(
          sizeof(CAudioSound *) * static_cast<size_t>(g->soundCount), kModule, __LINE__, MEMORY_ZERO_FILL));
    if (g->soundsListed < g->soundCount) g->sounds[g->soundsListed++] = s;
  }
}

bool CAudioGroupManager::Load(int index) {
  CAudioGroup *g = Get(index);
  // A group that is loading, loaded or unloading is refused, so its image is not replaced while in
  // use.
  if (index == 0 || g == nullptr || g->soundCount == 0 || g->state != AUDIOGROUP_UNLOADED) return false;
  char file[128];
  std::snprintf(file, sizeof file, "audiogroup%d.dat", index);
  int length = 0;
  uint8_t *image = LoadBundleFile(file, &length);
  if (image == nullptr) {
    DebugConsole.Output("Failed to load %s\n", file);
    return false;
  }
  // The length test comes first so that the reads at 8 and 12 stay inside the image. The chunk
  // starts at byte 16, so a 120-byte file may declare at most 104 bytes.
  if (length < 20 || ArchiveU32(image + 12) == 0 || std::memcmp(image + 8, "AUDO", 4) != 0 ||
      static_cast<uint64_t>(ArchiveU32(image + 12)) > static_cast<uint64_t>(length) - 16) {
    DebugConsole.Output("Format error loading %s\n", file);
    MemoryManager_Free(image);
    return false;
  }
  // A loader of an earlier load is joined before its record is used again.
  g->JoinLoader();
  g->image = image;
  g->imageLength = length;
  g->SetState(AUDIOGROUP_LOADING);
  // Without this reset a second load would count on from the first and pass 100 percent.
  g->soundsLoaded.store(0);
  if (g->loader == nullptr) {
    g->loader = new Thread();
    Thread_Init(g->loader);
  }
  g->loader->m_pTermMutex->Lock();
  g->progress = 0;
  g->loader->m_pTermMutex->Unlock();
  // The chunk is handed over before the thread starts, so Audio_PrepareGroup cannot run ahead of
  // it.
  Audio_WAVs(image + 16, ArchiveU32(image + 12), image, static_cast<uint32_t>(length), index);
  if (!g->loader->Start(LoaderMain, g)) {
    // Nothing prepares the sounds: the group reads as loaded with what it has.
    DebugConsole.Output("Error %d creating audio group loader\n", g->loader->GetLastError());
  }
  return true;
}

bool CAudioGroupManager::Unload(int index) {
  CAudioGroup *g = Get(index);
  if (index == 0 || g == nullptr || g->state != AUDIOGROUP_LOADED) return false;
  // Only begins the unload: the image stays in memory until Tick finds the group idle.
  g->SetState(AUDIOGROUP_UNLOADING);
  Audio_GroupStopAll(index);
  return true;
}

bool CAudioGroupManager::IsLoaded(int index) {
  if (index == 0) return true;
  CAudioGroup *g = Get(index);
  return g != nullptr && g->state == AUDIOGROUP_LOADED;
}

double CAudioGroupManager::GetProgress(int index) {
  if (index == 0) return 100.0;
  CAudioGroup *g = Get(index);
  return g ? g->GetProgress() : 0.0;
}

const char *CAudioGroupManager::GetName(int index) {
  CAudioGroup *g = Get(index);
  return g ? g->name : "<undefined>";
}

void CAudioGroupManager::Tick() {
  Ogg_FlushQueuedLines();
  for (int i = 1; i < count; ++i) {
    CAudioGroup &g = groups[i];
    if (g.state == AUDIOGROUP_UNLOADING) {
      // Neither a voice nor a sync group may still read the file.
      if (!Audio_GroupIsIdle(i) || g_OggAudio.SyncGroupsUseGroup(i)) continue;
      // The sounds drop their buffers and data pointers before the image goes, so none keeps an
      // address into freed memory. The list itself stays for the next load.
      for (int k = 0; k < g.soundsListed; ++k) {
        CAudioSound *s = g.sounds[k];
        Audio_FreeSoundBuffer(s);
        s->data = nullptr;
        s->compressedData = nullptr;
        s->compressedLength = 0;
      }
      MemoryManager_Free(g.image);
      g.image = nullptr;
      g.SetState(AUDIOGROUP_UNLOADED);
    } else if (g.state == AUDIOGROUP_LOADING && g.loader != nullptr && !g.loader->IsRunning()) {
      g.JoinLoader();
      // Set before the event is posted, so a handler that asks finds the group loaded.
      g.SetState(AUDIOGROUP_LOADED);
      int map = DS_MapCreateFromPairs(2, "type", 0.0, "audiogroup_load", "group_id", static_cast<double>(i),
                                      static_cast<const char *>(nullptr));
      Async_PostMapEvent(map, AUDIO_EVENT_GROUP_LOADED);
    }
  }
}

bool Audio_GroupLoad(int group) { return g_AudioGroups.Load(group); }
bool Audio_GroupUnload(int group) { return g_AudioGroups.Unload(group); }
double Audio_GroupProgress(int group) { return g_AudioGroups.GetProgress(group); }
const char *Audio_GroupName(int group) { return g_AudioGroups.GetName(group); }
