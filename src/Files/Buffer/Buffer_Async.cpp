/*
 * Queues buffer saves and loads asked for by scripts and carries out each batch as one
 * asynchronous request. A call adds an entry to the pending save or load list; outside a group the
 * batch starts at once, inside one it waits for the group's end. StartAsyncSaveLoad hands the list
 * to a new request record, whose per-frame function does all the file work in one pass and marks
 * the record finished. The event map then reports its id and status. The pending lists and the
 * open group's name are shared by the script functions.
 */
#include "Files/Buffer/Buffer_Async.h"

#include "Platform/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code.h"
#include "Files/IO/IO.h"
#include "Files/Support/Support.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *kModule = "Files/Buffer/Buffer_Async";
constexpr int kPathCapacity = 1024;
constexpr const char *kMixing = "mixing async save and loads in the same group";

// At most one of the two lists holds entries, since the save and load functions each refuse while
// the other list is in use.
AsyncSaveLoadEntry *g_pendingSaves = nullptr;
AsyncSaveLoadEntry *g_pendingLoads = nullptr;
// Not null exactly while a group is open; the save and load functions test it to decide whether to
// start at once.
char *g_groupName = nullptr;

// Group options; nothing on this platform reads them.
char *g_subtitle = nullptr;
char *g_slotTitle = nullptr;
bool g_showDialog = false;
int g_padIndex = 0;
int g_slotSize = 0;

char *CopyText(const char *text) {
  // A null text becomes an empty string, so the caller gets a block of its own to free in either
  // case.
  if (text == nullptr) text = "";
  size_t n = std::strlen(text);
  char *block = static_cast<char *>(MemoryManager_Alloc(n + 1, kModule, __LINE__, MEMORY_ZERO_FILL));
  std::memcpy(block, text, n + 1);
  return block;
}

void ReplaceText(char **slot, const char *text) {
  // The old text is freed before the new one is copied, so text must not point into it.
  if (*slot) MemoryManager_Free(*slot);
  *slot = CopyText(text);
}

void FreeEntries(AsyncSaveLoadEntry *e) {
  while (e != nullptr) {
    // Read before the entry that holds it is freed. The bytes tested below are null for loads and
    // for refused saves.
    AsyncSaveLoadEntry *next = e->next;
    MemoryManager_Free(e->name);
    if (e->bytes) MemoryManager_Free(e->bytes);
    MemoryManager_Free(e);
    e = next;
  }
}

AsyncSaveLoadEntry *NewEntry(int handle, const char *name, int size, int offset) {
  auto *e = static_cast<AsyncSaveLoadEntry *>(
      MemoryManager_Alloc(sizeof(AsyncSaveLoadEntry), kModule, __LINE__, MEMORY_ZERO_FILL));
  e->bufferHandle = handle;
  e->bufferSerial = BufferSerial(handle);
  e->name = CopyText(name);
  e->size = size;
  e->offset = offset;
  return e;
}

// Whole file from the save area when it is there, else from the bundle.
uint8_t *ReadEitherRoot(const char *name, int *length) {
  if (SaveFileExists(name)) return LoadSaveAreaFile(name, length);
  return LoadBundleFile(name, length);
}

bool JoinName(char *out, const char *dir, const char *name) {
  int n = std::snprintf(out, kPathCapacity, "%s/%s", dir, name);
  // snprintf returns the length the whole path needs, so 1024 or more means it was cut short; 1023
  // characters still fit beside the terminator.
  return n > 0 && n < kPathCapacity;
}

bool SaveEntry(const char *dir, const AsyncSaveLoadEntry *e) {
  if (e->size < 0) return false; // refused when it was made
  char path[kPathCapacity];
  if (!JoinName(path, dir, e->name)) return false;
  return SaveFile(path, e->bytes, e->size);
}

bool LoadEntry(const char *group, const AsyncSaveLoadEntry *e) {
  IBuffer *buffer = GetBuffer(e->bufferHandle);
  // A buffer deleted (or replaced in its slot) since the request was made fails the entry.
  if (buffer == nullptr || BufferSerial(e->bufferHandle) != e->bufferSerial || e->offset < 0) return false;
  char path[kPathCapacity];
  int length = 0;
  // The group's folder comes first, then the bare name, each looked up in the save area before the
  // bundle. For group "default" and name "a.sav" that is "default/a.sav", then "a.sav". A joined
  // path that is too long goes straight to the bare name.
  uint8_t *bytes = JoinName(path, group, e->name) ? ReadEitherRoot(path, &length) : nullptr;
  if (bytes == nullptr) bytes = ReadEitherRoot(e->name, &length);
  if (bytes == nullptr) return false;
  CopyIntoBuffer(buffer, bytes, length, 0, e->size, e->offset, true, false, false);
  MemoryManager_Free(bytes);
  return true;
}

// ---------------------------------------------------------------- built-ins

void F_BufferSaveAsync(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  // The answer stays -1 when the call is refused or a group is open; in a group, the request id
  // comes from buffer_async_group_end.
  SetReal(result, -1);
  int handle = ArgAsInt32(args, 0);
  const char *name = ArgAsString(args, 1);
  int offset = ArgAsInt32(args, 2);
  int size = ArgAsInt32(args, 3);
  if (g_pendingLoads != nullptr) return ScriptErrorF("%s", kMixing);
  // The bytes are taken now; a bad handle or a range outside the buffer
  // makes an entry that fails when the request runs.
  AsyncSaveLoadEntry *e = NewEntry(handle, name, -1, offset);
  IBuffer *b = GetBuffer(handle);
  // The sum is taken in 64 bits: an offset and a size of 2000000000 each would overflow an int and
  // could slip past the test.
  if (b != nullptr && offset >= 0 && size >= 0 && static_cast<int64_t>(offset) + size <= b->Size()) {
    // A size of 0 is valid: one byte is allocated and nothing is copied.
    e->bytes = static_cast<uint8_t *>(
        MemoryManager_Alloc(static_cast<size_t>(size > 0 ? size : 1), kModule, __LINE__, MEMORY_ZERO_FILL));
    if (size > 0) std::memcpy(e->bytes, b->Data() + offset, static_cast<size_t>(size));
    // Replaces the -1 given to NewEntry, which SaveEntry reads as a refused entry.
    e->size = size;
  }
  // Entries go in at the head, so a group is worked through newest first.
  e->next = g_pendingSaves;
  g_pendingSaves = e;
  if (g_groupName == nullptr) SetReal(result, StartAsyncSaveLoad(true, g_pendingSaves, "default", false));
}

void F_BufferLoadAsync(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  SetReal(result, -1);
  int handle = ArgAsInt32(args, 0);
  const char *name = ArgAsString(args, 1);
  int offset = ArgAsInt32(args, 2);
  int size = ArgAsInt32(args, 3);
  if (g_pendingSaves != nullptr) return ScriptErrorF("%s", kMixing);
  // Unlike a save, nothing is checked or copied yet. LoadEntry looks the buffer up when the
  // request runs, so the script has to keep it until then.
  AsyncSaveLoadEntry *e = NewEntry(handle, name, size, offset);
  e->next = g_pendingLoads;
  g_pendingLoads = e;
  if (g_groupName == nullptr) SetReal(result, StartAsyncSaveLoad(false, g_pendingLoads, "default", false));
}

void F_BufferAsyncGroupBegin(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  SetReal(result, 0);
  const char *name = ArgAsString(args, 0);
  if (g_groupName != nullptr) return ScriptErrorF("only one buffer group at a time");
  // The name becomes a folder in the entries' paths, hence no separators. A null name skips this
  // test, and CopyText turns it into an empty string that still opens a group.
  if (name != nullptr && std::strpbrk(name, " \t\r\n\\/") != nullptr)
    return ScriptErrorF("Group name should not contain whitespace or slash characters.");
  g_groupName = CopyText(name);
}

void F_BufferAsyncGroupEnd(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *) {
  SetReal(result, -1);
  if (g_groupName == nullptr) return ScriptErrorF("no matching buffer_group_begin");
  if (g_pendingLoads != nullptr)
    SetReal(result, StartAsyncSaveLoad(false, g_pendingLoads, g_groupName, true));
  else if (g_pendingSaves != nullptr)
    SetReal(result, StartAsyncSaveLoad(true, g_pendingSaves, g_groupName, true));
  else
    ScriptErrorF("no content in group to save");
  // The request record made its own copy of the name, so this one can go.
  MemoryManager_Free(g_groupName);
  g_groupName = nullptr;
}

void F_BufferAsyncGroupOption(ScriptValue &result, CInstance *, CInstance *, int, ScriptValue *args) {
  // Only "subtitle", "slottitle" and "showdialog" change the answer to 1; the other options leave
  // it 0 even when they take effect.
  SetReal(result, 0);
  const char *option = ArgAsString(args, 0);
  if (option == nullptr) return;
  // Strings are taken only from string values; anything else is ignored.
  const char *text = KindOf(args[1]) == static_cast<int>(KIND_STRING) ? (args[1].str ? args[1].str : "") : nullptr;
  if (std::strcmp(option, "subtitle") == 0) {
    // A value that is not a string keeps the former text, yet the option still answers 1.
    if (text) ReplaceText(&g_subtitle, text);
    SetReal(result, 1);
  } else if (std::strcmp(option, "slottitle") == 0) {
    if (text) ReplaceText(&g_slotTitle, text);
    SetReal(result, 1);
  } else if (std::strcmp(option, "showdialog") == 0) {
    g_showDialog = ArgAsReal(args, 1) > 0;
    SetReal(result, 1);
  } else if (std::strcmp(option, "temprloc") == 0) {
    // Unlike the other options, which just store a value, this one adds the path to the file
    // whitelist.
    if (text) Whitelist_Add(&g_FileWhitelist, text, true);
  } else if (std::strcmp(option, "savepadindex") == 0) {
    g_padIndex = ArgAsInt32(args, 1);
  } else if (std::strcmp(option, "saveslotsize") == 0) {
    g_slotSize = ArgAsInt32(args, 1);
  } else {
    DebugConsole.Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
  }
}

} // namespace

// Takes over the entry list, which the destructor frees, but copies the group name. The status
// starts at 1, success, and is cleared by the first entry that fails.
ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT(AsyncSaveLoadEntry *list, const char *group, bool save,
                                                         bool dialog)
    : HTTP_REQ_CONTEXT(nullptr, 0, AsyncSaveLoad_EventMap, nullptr, nullptr), entries(list),
      groupName(CopyText(group)), isSave(save), status(1), error(0), showDialog(dialog) {
  perFrame = AsyncSaveLoad_Process;
}

ASYNC_SAVE_LOAD_REQ_CONTEXT::~ASYNC_SAVE_LOAD_REQ_CONTEXT() {
  FreeEntries(entries);
  MemoryManager_Free(groupName);
}

// Posts a map event and, when a buffer goes with it, a release function that deletes that buffer.
// The serial is taken at posting time, so a different buffer that has since moved into the same
// slot is left alone. A negative index means there is no buffer to release.
void Async_PostMapBufferEvent(int mapIndex, int bufferIndex, int subtype) {
  AsyncReleaseFn release = [](int handle, uint32_t serial) {
    if (GetBuffer(handle) != nullptr && BufferSerial(handle) == serial) DeleteBuffer(handle);
  };
  if (bufferIndex < 0)
    Async_PostMapEvent(mapIndex, subtype);
  else
    Async_PostMapEventReleasing(mapIndex, subtype, release, bufferIndex, BufferSerial(bufferIndex));
}

// Takes ownership of the entries and returns the new request's id. A pending list that is not the
// one being started is freed; the one being started is only unlinked, because the request record
// now owns it. Clearing both heads keeps the next script call from adding to a list already handed
// over.
int StartAsyncSaveLoad(bool isSave, AsyncSaveLoadEntry *entries, const char *groupName, bool showDialog) {
  if (g_pendingSaves != entries) FreeEntries(g_pendingSaves);
  if (g_pendingLoads != entries) FreeEntries(g_pendingLoads);
  g_pendingSaves = nullptr;
  g_pendingLoads = nullptr;
  return (new ASYNC_SAVE_LOAD_REQ_CONTEXT(entries, groupName, isSave, showDialog))->id;
}

void AsyncSaveLoad_Process(HTTP_REQ_CONTEXT *record) {
  auto *context = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT *>(record);
  // A finished record is left alone, so a further call cannot repeat the file work.
  if (context == nullptr || context->state == ASYNC_STATE_FINISHED) return;
  if (context->isSave) {
    char dir[kPathCapacity];
    // A group folder that cannot be mapped fails every entry.
    bool mapped = SaveAreaPath(dir, sizeof dir, context->groupName) && dir[0] != '\0';
    // A failed entry does not end the loop: the rest are still saved, and the status covers the
    // batch as a whole.
    for (AsyncSaveLoadEntry *e = context->entries; e != nullptr; e = e->next)
      if (!mapped || !SaveEntry(dir, e)) context->status = 0;
  } else {
    for (AsyncSaveLoadEntry *e = context->entries; e != nullptr; e = e->next)
      if (!LoadEntry(context->groupName, e)) context->status = 0;
  }
  context->state = ASYNC_STATE_FINISHED;
}

// The status is 1 when all entries succeeded and 0 when at least one failed, without telling
// which.
int AsyncSaveLoad_EventMap(HTTP_REQ_CONTEXT *record, void *, int *mapIndex) {
  auto *context = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT *>(record);
  *mapIndex = DS_MapCreateFromPairs(3, "id", static_cast<double>(context->id), nullptr, "status",
                                    static_cast<double>(context->status), nullptr, "error",
                                    static_cast<double>(context->error), nullptr);
  return ASYNC_EVENT_SAVE_LOAD;
}

int AsyncSaveLoad_PendingRequests() {
  int n = 0;
  // The list can hold other kinds of request, so the cast picks out these by type. Their state is
  // not looked at: a finished one still on the list counts.
  for (HTTP_REQ_CONTEXT *r = Async_RequestList(); r != nullptr; r = r->next)
    if (dynamic_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT *>(r) != nullptr) ++n;
  return n;
}

// The asynchronous names in their fixed order.
const BuiltinRegistration kBufferAsyncFamily[] = {
    {"buffer_save_async", F_BufferSaveAsync, 4},
    {"buffer_load_async", F_BufferLoadAsync, 4},
    {"buffer_async_group_begin", F_BufferAsyncGroupBegin, 1},
    {"buffer_async_group_end", F_BufferAsyncGroupEnd, 0},
    {"buffer_async_group_option", F_BufferAsyncGroupOption, 2},
};

void InitBufferAsyncFunctions() { RegisterBuiltins(kBufferAsyncFamily); }
