// The debugger's read commands: status, instances, watches, the machine's
// state, arrays, data-structure pages and values, buffers and images, alone
// or in a batch. Every count is bounded by the bytes left in the request and
// every handle or address is looked up among the runtime's own before use.
#include "Files/Debug/Debug_NetworkInterface.h"

#include "Platform/Console.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/Debug/Debug_GameData.h"
#include "Files/Debug/Debug_Local.h"
#include "Files/Debug/Profiler.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Object/Object.h"
#include "Files/Run/Run.h"
#include "Files/Support/Support.h"
#include "Platform/MemoryManager.h"

#include <cstring>
#include <vector>

namespace {

// Names this file as kModule, in path form without the extension.
const char *const kModule = "Files/Debug/Debug_Commands";
// Largest page of a list, map, stack, queue or priority queue. A negative start is answered with
// all items only when the total is no larger than this.
constexpr int kPageItems = 50;
// The same limit for a whole grid, counted in cells. A larger grid is fetched one column at a
// time.
constexpr int kGridCells = 400;
constexpr int kArrayRows = 10;
constexpr int kBufferBlock = 1024;
// Stands in a reply where a total or a size would be when the handle names nothing, so an empty
// structure, which sends 0, stays distinct from a missing one.
constexpr uint32_t kNone = 0xFFFFFFFFu;
const char kUnableToEvaluate[] = "Unable to evaluate";

// The values are the kind numbers read from requests by commands 12 and 16, so their order is part
// of the protocol and a new kind belongs at the end.
enum DebugDSKind { DBG_DS_LIST = 0, DBG_DS_MAP, DBG_DS_STACK, DBG_DS_QUEUE, DBG_DS_PRIORITY, DBG_DS_GRID };

// The thread that polls while a modal box runs reads no pixels: the
// graphics context belongs to the main thread.
thread_local bool t_offMainThread = false;

// Created by ScratchInstance on first use and released by Debug_EndWatches. It is kept between
// watches, so what one watch stores in it is still there for the next.
CInstance *s_scratchInstance = nullptr;

// --- 1: status ---------------------------------------------------------------------------------

void ReadStatus(IBuffer *reply, DebugRequest *request) {
  // The word is sent back unchanged after the paused flag.
  const uint32_t echo = Buffer_ReadU32(request);
  const int32_t flags = Buffer_ReadS32(request);
  BufferWriteU32(reply, Run_Paused ? 1 : 0);
  BufferWriteU32(reply, echo);
  // No frame counted since the last reply: 0, not a division by zero.
  const int32_t rate = g_Debugger.frameRateCount > 0
                           ? static_cast<int32_t>(g_Debugger.frameRateSum /
                                                  static_cast<float>(g_Debugger.frameRateCount))
                           : 0;
  // Both start over here, so a reply averages the frames since the one before it: a sum of 290
  // over 5 frames gives 58.
  g_Debugger.frameRateSum = 0;
  g_Debugger.frameRateCount = 0;
  BufferWriteInt32(reply, rate);
  Debug_WriteMemory(reply);
  Debug_WriteOutput(reply);
  // Bit 0 is applied on each status request, so a request without it turns the profiler off. The
  // switch comes before the profiler's block is written, so the block is built in the new state.
  Profiler_SetEnabled(&g_Profiler, (flags & 1) != 0);
  // This bit works the other way round: setting it turns speed sync off, and flags of 0 leave sync
  // on.
  Run_SpeedSync = (flags & 2) == 0;
  Profiler_WriteDebugBlock(&g_Profiler, reply);
}

// --- 7: instances -------------------------------------------------------------------------------

void ReadInstances(IBuffer *reply, DebugRequest *request) {
  // The second argument is the least number of bytes one item takes in the request, here a single
  // id. The other commands pass theirs in the same way.
  const uint32_t count = Debug_ReadCount(request, 4);
  BufferWriteU32(reply, count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = Buffer_ReadU32(request);
    BufferWriteU32(reply, id);
    CInstance *instance = Instance_Find(static_cast<int32_t>(id));
    // An id that finds no instance gets a 0 here and no record, so the reader must test this word
    // before it expects the fields of Debug_WriteInstance.
    BufferWriteU32(reply, instance != nullptr ? 1 : 0);
    if (instance != nullptr) Debug_WriteInstance(reply, instance);
  }
}

// --- 9: watches -----------------------------------------------------------------------------------

struct Watch {
  // A copy of the bytecode, so patching names into it leaves the request's bytes as they came.
  std::vector<uint8_t> code;
  // Pointers returned by Debug_ReadString. The watch frees none of them, so they must outlast its
  // evaluation.
  std::vector<const char *> strings;
  // Cleared when a name, text or offset is bad. Reading carries on after that, which keeps the
  // request positioned at the start of the next watch.
  bool sound = true;
};

// Tests that a range starts on a word and ends within the code. The sum is made in 64 bits because
// a 32-bit one could wrap: offset 0xFFFFFFFC plus 8 would become 4 and pass.
bool InsideCode(const Watch &w, uint32_t at, uint32_t bytes) {
  return at % 4 == 0 && static_cast<uint64_t>(at) + bytes <= w.code.size();
}

// Does no range check of its own: callers pass offsets that InsideCode has accepted. Copying with
// memcpy avoids reading the byte vector through a word pointer.
void PatchWord(Watch &w, uint32_t at, uint32_t value) { std::memcpy(w.code.data() + at, &value, 4); }
uint32_t CodeWord(const Watch &w, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, w.code.data() + at, 4);
  return v;
}

// The names and their references: each reference patches the word after
// the instruction at its offset.
template <typename Patch> void ReadNameRefs(DebugRequest *request, Watch &w, Patch patch) {
  // Reads a count of names, then for each name its text, a count of references and the offsets.
  // ReadWatch calls this twice in the order the request holds them, first for variables and then
  // for functions, and only the patch differs.
  const uint32_t names = Debug_ReadCount(request, 8);
  for (uint32_t n = 0; n < names && !request->spoilt; ++n) {
    const char *name = Debug_ReadString(request);
    const uint32_t refs = Debug_ReadCount(request, 4);
    for (uint32_t r = 0; r < refs && !request->spoilt; ++r) {
      const uint32_t at = Buffer_ReadU32(request);
      // Eight bytes are needed because the word after the instruction is the one written: offset
      // 12 patches bytes 16 to 19, so the code must be at least 20 bytes long. A bad reference is
      // skipped but still read.
      if (request->spoilt || name == nullptr || !InsideCode(w, at, 8)) {
        w.sound = false;
        continue;
      }
      patch(at + 4, name);
    }
    if (name == nullptr) w.sound = false;
  }
}

// Reads one whole watch and resolves its names against the running game. Returns false when the
// request ran out or any part was unsound, and the caller then answers without running the code.
bool ReadWatch(DebugRequest *request, Watch &w) {
  Debug_ReadString(request); // the watch's text: for the tool only
  const uint32_t size = Debug_ReadCount(request, 1);
  if (request->spoilt) return false;
  // The size was checked against the bytes left, so the copy stays inside the request. Copying
  // does not move the read position, which is why the Seek after it is needed.
  w.code.assign(request->buffer->Data() + request->buffer->Position(),
                request->buffer->Data() + request->buffer->Position() + size);
  request->buffer->Seek(1, static_cast<int>(size));
  ReadNameRefs(request, w, [&](uint32_t word, const char *name) {
    const uint32_t id = static_cast<uint32_t>(VariableIdFromName(name));
    // Only the id bits of the operand are replaced; whatever the other bits hold is kept as sent.
    PatchWord(w, word, (CodeWord(w, word) & ~VMREF_ID_MASK) | (id & VMREF_ID_MASK));
  });
  ReadNameRefs(request, w, [&](uint32_t word, const char *name) {
    int index = -1;
    // A name that is no known function is patched in as -1, without marking the watch unsound
    // here.
    if (!FindFunctionIndex(name, &index)) index = -1;
    PatchWord(w, word, static_cast<uint32_t>(index));
  });
  const uint32_t strings = Debug_ReadCount(request, 5);
  for (uint32_t i = 0; i < strings && !request->spoilt; ++i) {
    const char *text = Debug_ReadString(request);
    if (text == nullptr) w.sound = false;
    // A missing text still takes a place in the list, so the texts after it keep their index
    // numbers.
    w.strings.push_back(text != nullptr ? text : "");
  }
  const uint32_t refs = Debug_ReadCount(request, 4);
  for (uint32_t i = 0; i < refs && !request->spoilt; ++i) {
    const uint32_t at = Buffer_ReadU32(request);
    // The instruction before the operand becomes the push of entry k of
    // this watch's strings.
    if (request->spoilt || at < 4 || !InsideCode(w, at, 4)) {
      w.sound = false;
      continue;
    }
    // Only the instruction is replaced. The operand at the offset is left as sent and is the index
    // into the watch's strings.
    PatchWord(w, at - 4, 0xC0070000u);
  }
  return !request->spoilt && w.sound;
}

// Gives watches a self and other when no code is stopped. The same instance serves as both, so a
// variable set through one is seen through the other.
CInstance *ScratchInstance() {
  if (s_scratchInstance == nullptr) s_scratchInstance = new CInstance(0, 0, 0, 0, false);
  return s_scratchInstance;
}

// Runs a watch's code; its errors end it silently and make its answer
// "Unable to evaluate".
void EvaluateWatch(Watch &w, ScriptValue *result) {
  // Gives the result a defined value before any code runs, since the code may be refused below.
  SetReal(*result, 0);
  VMBuffer buffer(w.code.data(), static_cast<int>(w.code.size()));
  // These globals belong to the running game. They are saved here and put back at the end, so a
  // watch that fails leaves no error pending and no dialog setting changed.
  const bool savedSilent = g_SilentErrors, savedDialogs = g_ErrorDialogsEnabled, savedPending = CompileErrorPending;
  g_SilentErrors = true;
  g_ErrorDialogsEnabled = false;
  VMExecContext *current = g_pCurrentExec;
  CInstance *self = current != nullptr ? current->self : ScratchInstance();
  CInstance *other = current != nullptr ? current->other : ScratchInstance();
  // Cleared after saving, so that if it is set after the run, this watch is what set it.
  CompileErrorPending = false;
  // The strings are in place before the code is checked and run, and are withdrawn afterwards
  // because they belong to this one watch.
  g_DebugEvalStrings = w.strings.empty() ? nullptr : w.strings.data();
  g_DebugEvalStringCount = static_cast<int>(w.strings.size());
  char message[256];
  // A watch is an expression: its code must end with the one value it answers.
  bool failed = !VM_VerifyCode(&buffer, message, sizeof message) || !buffer.m_endsWithValue;
  if (!failed && current != nullptr) {
    // In the stopped code's scope: its locals are the watch's.
    alignas(16) uint8_t block[VM_STACK_BLOCK];
    // The watch gets a stack block and context of its own, so its pushes leave the stopped code's
    // stack alone. Only self, other and the locals are shared, which means a watch that assigns to
    // a local changes the stopped code's variable.
    VMExecContext ctx{};
    ctx.stackBase = block;
    ctx.stackTop = block + VM_STACK_BLOCK;
    ctx.stackSize = VM_STACK_BLOCK;
    ctx.self = self;
    ctx.other = other;
    ctx.code = &buffer;
    ctx.codeBytes = buffer.GetData();
    ctx.codeLength = buffer.GetSize();
    ctx.codeName = "watch";
    ctx.framePos = ctx.stackTop - 16;
    ctx.locals = current->locals;
    g_pCurrentExec = &ctx;
    VM_ExecLoop(&ctx, result);
  } else if (!failed) {
    VM_Exec("watch", self, other, &buffer, result, nullptr, nullptr);
  }
  // Must happen before anything else looks at the current context: in the first branch it points
  // at a local context whose scope has just ended.
  g_pCurrentExec = current;
  g_DebugEvalStrings = nullptr;
  g_DebugEvalStringCount = 0;
  // Replaces whatever value the run left, so a half-finished result is not shown as an answer.
  if (failed || CompileErrorPending) SetString(*result, kUnableToEvaluate);
  CompileErrorPending = savedPending;
  g_SilentErrors = savedSilent;
  g_ErrorDialogsEnabled = savedDialogs;
}

void EvaluateWatches(IBuffer *reply, DebugRequest *request) {
  // A watch is at least its id, text, code size and four counts.
  const uint32_t count = Debug_ReadCount(request, 28);
  BufferWriteU32(reply, count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = Buffer_ReadU32(request);
    Watch w;
    ScriptValue result = MakeReal(0);
    // A new Watch is made for each round, so neither code nor strings carry over. A watch that
    // can't be read still produces an id and a value, which keeps the reply in step with its
    // count.
    if (ReadWatch(request, w))
      EvaluateWatch(w, &result);
    else
      SetString(result, kUnableToEvaluate);
    BufferWriteU32(reply, id);
    Debug_WriteValue(reply, result);
    // The value is released only after it has been written to the reply.
    FreeValue(result);
  }
}

// --- 10: the machine's state -------------------------------------------------------------------------

void ReadVMState(IBuffer *reply, DebugRequest *request) {
  // Picks the dump by whether the game is paused. The leading word tells the reader which of the
  // two layouts follows, as they differ in content and length.
  const int32_t flags = Buffer_ReadS32(request);
  BufferWriteU32(reply, Run_Paused ? 1 : 0);
  if (Run_Paused) {
    Debug_WriteMemory(reply);
    Debug_WritePausedState(reply, flags);
  } else {
    Debug_WriteRunningState(reply, flags);
  }
}

// --- 11: arrays ------------------------------------------------------------------------------------------

void ReadArrays(IBuffer *reply, DebugRequest *request) {
  const uint32_t count = Debug_ReadCount(request, 12);
  BufferWriteU32(reply, count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t address = Buffer_ReadU64(request);
    int32_t first = Buffer_ReadS32(request);
    // The address comes from the request, so it is not used as a pointer; only an array found
    // among the live ones is read. A stale address is answered as an array of 0 rows.
    const ScriptArray *array = Debug_FindLiveArray(address);
    const int rows = array != nullptr && array->rowCount > 0 ? array->rowCount : 0;
    int sent;
    // A negative start asks for all rows or none: 10 rows are sent whole, while 11 send only the
    // total, and the rows must then be asked for by page.
    if (first < 0) {
      first = 0;
      sent = rows <= kArrayRows ? rows : 0;
    } else {
      // Worked in 64 bits and held between 0 and the page size. With 25 rows, a start of 20 leaves
      // 5 to send, and a start of 30 leaves minus 5 and sends none.
      const int64_t left = static_cast<int64_t>(rows) - first;
      sent = static_cast<int>(left < 0 ? 0 : (left > kArrayRows ? kArrayRows : left));
    }
    BufferWriteU64(reply, address);
    BufferWriteU32(reply, static_cast<uint32_t>(rows));
    BufferWriteU32(reply, static_cast<uint32_t>(first));
    BufferWriteU32(reply, static_cast<uint32_t>(sent));
    for (int r = first; r < first + sent; ++r) {
      const ArrayRow &row = array->rows[r];
      // A row without items is sent as length 0, so it still has its place in the page.
      const int length = row.items != nullptr && row.length > 0 ? row.length : 0;
      BufferWriteU32(reply, static_cast<uint32_t>(length));
      for (int k = 0; k < length; ++k) Debug_WriteValue(reply, row.items[k]);
    }
  }
}

// --- 12 and 16: data structures ----------------------------------------------------------------------------

// The page header: total and n; *first made 0 when negative.
int PageHeader(IBuffer *reply, int total, int *first) {
  int n;
  if (*first < 0) {
    *first = 0;
    // With a negative start, 50 items are sent whole, while 51 give a page of 0. The total is sent
    // in both cases, so the asker can go on to fetch pages from a start of its own.
    n = total <= kPageItems ? total : 0;
  } else {
    const int64_t left = static_cast<int64_t>(total) - *first;
    n = static_cast<int>(left > kPageItems ? kPageItems : left);
  }
  BufferWriteU32(reply, static_cast<uint32_t>(total));
  BufferWriteU32(reply, static_cast<uint32_t>(n));
  return n;
}

// A map has no index, so the start is reached by stepping through its nodes. A page's place
// therefore depends on the node order, which can differ once the map has changed between two
// requests.
void MapPage(IBuffer *reply, const CDS_Map *map, int first) {
  const int n = PageHeader(reply, map->Size(), &first);
  if (n < 1) return;
  const DS_MapNode *node = map->FirstNode();
  for (int skip = 0; skip < first && node != nullptr; ++skip) node = map->NextNode(node);
  for (int k = 0; k < n; ++k) {
    if (node == nullptr) {
      DebugConsole.Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", map->Size(), first, n);
      continue;
    }
    Debug_WriteValue(reply, node->m_pObj->key);
    Debug_WriteValue(reply, node->m_pObj->value);
    node = map->NextNode(node);
  }
}

// Pages a grid by column, with first as the column number. Cells go out column by column, each
// from top to bottom, so the reader needs the height to split them.
void GridPage(IBuffer *reply, const CDS_Grid *grid, int first) {
  const int width = grid->Width(), height = grid->Height();
  int columns;
  if (first < 0) {
    first = 0;
    // The product is made in 64 bits so large sizes can't overflow. A 20 by 20 grid has 400 cells
    // and is sent whole; 21 by 20 has 420 and sends only its size.
    columns = static_cast<int64_t>(width) * height <= kGridCells ? width : 0;
  } else {
    columns = first < width ? 1 : 0;
  }
  BufferWriteU32(reply, static_cast<uint32_t>(width));
  BufferWriteU32(reply, static_cast<uint32_t>(height));
  BufferWriteU32(reply, static_cast<uint32_t>(columns));
  for (int x = first; x < first + columns; ++x)
    for (int y = 0; y < height; ++y) Debug_WriteValue(reply, *grid->Cell(x, y));
}

// Writes what follows the echoed kind, handle and start. The cases that write a page return, and a
// handle that isn't found breaks out to the single kNone at the end.
void WritePage(IBuffer *reply, uint32_t kind, int32_t handle, int first) {
  switch (kind) {
  case DBG_DS_LIST: {
    const CDS_List *list = DS_ListTable.Get(handle);
    if (list == nullptr) break;
    const int n = PageHeader(reply, list->Size(), &first);
    for (int k = 0; k < n; ++k) Debug_WriteValue(reply, list->m_values[first + k]);
    return;
  }
  case DBG_DS_MAP: {
    const CDS_Map *map = DS_MapTable.Get(handle);
    if (map == nullptr) break;
    MapPage(reply, map, first);
    return;
  }
  case DBG_DS_STACK: {
    const CDS_Stack *stack = DS_StackTable.Get(handle);
    if (stack == nullptr) break;
    const int n = PageHeader(reply, stack->Size(), &first);
    // Item 0 of a stack's page is its top: with 5 values and a start of 0, the first one sent is
    // at index 4. DSSlot counts positions the same way.
    for (int k = 0; k < n; ++k) Debug_WriteValue(reply, stack->m_values[stack->m_count - 1 - (first + k)]);
    return;
  }
  case DBG_DS_QUEUE: {
    const CDS_Queue *queue = DS_QueueTable.Get(handle);
    if (queue == nullptr) break;
    const int n = PageHeader(reply, queue->Size(), &first);
    // Positions count from the queue's head, since values before it are no longer in the queue.
    for (int k = 0; k < n; ++k) Debug_WriteValue(reply, queue->m_values[queue->m_head + first + k]);
    return;
  }
  case DBG_DS_PRIORITY: {
    const CDS_Priority *priority = DS_PriorityTable.Get(handle);
    if (priority == nullptr) break;
    const int n = PageHeader(reply, priority->Size(), &first);
    for (int k = 0; k < n; ++k) {
      Debug_WriteValue(reply, priority->m_values[first + k]);
      BufferWriteReal(reply, ValueToReal(priority->m_priorities[first + k]));
    }
    return;
  }
  case DBG_DS_GRID: {
    const CDS_Grid *grid = DS_GridTable.Get(handle);
    if (grid == nullptr) break;
    GridPage(reply, grid, first);
    return;
  }
  default: return; // no page for an unknown kind
  }
  BufferWriteU32(reply, kNone);
}

void ReadDSPages(IBuffer *reply, DebugRequest *request) {
  const uint32_t count = Debug_ReadCount(request, 12);
  BufferWriteU32(reply, count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t kind = Buffer_ReadU32(request);
    const int32_t handle = Buffer_ReadS32(request);
    const int32_t first = Buffer_ReadS32(request);
    BufferWriteU32(reply, kind);
    BufferWriteU32(reply, static_cast<uint32_t>(handle));
    // The echoed start is raised to 0, but WritePage gets the original, because the sign is what
    // asks for the whole structure.
    BufferWriteU32(reply, static_cast<uint32_t>(first < 0 ? 0 : first));
    WritePage(reply, kind, handle, first);
  }
}

// The value slot a command 16 names, or null when it names none.
ScriptValue *DSSlot(uint32_t kind, int32_t handle, uint32_t position, uint32_t row) {
  // Widened so that a position above the signed range stays positive and fails the size test
  // instead of turning into a negative index.
  const int64_t p = position;
  switch (kind) {
  case DBG_DS_LIST: {
    CDS_List *list = DS_ListTable.Get(handle);
    return list != nullptr && p < list->Size() ? &list->m_values[p] : nullptr;
  }
  case DBG_DS_MAP: {
    CDS_Map *map = DS_MapTable.Get(handle);
    if (map == nullptr || p >= map->Size()) return nullptr;
    DS_MapNode *node = map->FirstNode();
    for (int64_t k = 0; k < p && node != nullptr; ++k) node = map->NextNode(node);
    return node != nullptr ? &node->m_pObj->value : nullptr;
  }
  case DBG_DS_STACK: {
    CDS_Stack *stack = DS_StackTable.Get(handle);
    return stack != nullptr && p < stack->Size() ? &stack->m_values[stack->m_count - 1 - p] : nullptr;
  }
  case DBG_DS_QUEUE: {
    CDS_Queue *queue = DS_QueueTable.Get(handle);
    return queue != nullptr && p < queue->Size() ? &queue->m_values[queue->m_head + p] : nullptr;
  }
  case DBG_DS_PRIORITY: {
    CDS_Priority *priority = DS_PriorityTable.Get(handle);
    return priority != nullptr && p < priority->Size() ? &priority->m_values[p] : nullptr;
  }
  case DBG_DS_GRID: {
    CDS_Grid *grid = DS_GridTable.Get(handle);
    // For a grid the position is the column. The row is used by this kind alone.
    if (grid == nullptr || position >= static_cast<uint32_t>(grid->Width()) ||
        row >= static_cast<uint32_t>(grid->Height()))
      return nullptr;
    return grid->Cell(static_cast<int>(position), static_cast<int>(row));
  }
  default: return nullptr;
  }
}

void SetDSValue(IBuffer *reply, DebugRequest *request) {
  const uint32_t kind = Buffer_ReadU32(request);
  const int32_t handle = Buffer_ReadS32(request);
  const uint32_t position = Buffer_ReadU32(request);
  const uint32_t row = Buffer_ReadU32(request);
  const uint32_t type = Buffer_ReadU32(request);
  ScriptValue value = MakeReal(0);
  if (type == KIND_STRING) {
    const char *text = Debug_ReadString(request);
    if (text != nullptr) SetString(value, text);
  } else {
    SetReal(value, Buffer_ReadF64(request));
  }
  // A request that ended early changes nothing, even if the handle and position it did hold are
  // good.
  ScriptValue *slot = request->spoilt ? nullptr : DSSlot(kind, handle, position, row);
  if (slot != nullptr) DS_CopyValue(slot, &value);
  // A slot was found, so the handle is known to name a live queue and the lookup can't give null.
  // The queue is told because its value was changed directly through the slot.
  if (slot != nullptr && kind == DBG_DS_PRIORITY) DS_PriorityTable.Get(handle)->ValuesChanged();
  FreeValue(value);
  BufferWriteU32(reply, slot != nullptr ? 1 : 0);
}

// --- 15: buffers --------------------------------------------------------------------------------------------

void ReadBuffers(IBuffer *reply, DebugRequest *request) {
  const uint32_t count = Debug_ReadCount(request, 8);
  BufferWriteU32(reply, count);
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t handle = Buffer_ReadS32(request);
    const uint32_t block = Buffer_ReadU32(request);
    BufferWriteU32(reply, static_cast<uint32_t>(handle));
    IBuffer *buffer = GetBuffer(handle);
    // The request's own buffer is treated as if the handle named nothing.
    if (buffer == nullptr || buffer == request->buffer) {
      BufferWriteU32(reply, kNone);
      continue;
    }
    const int64_t size = buffer->Size() > 0 ? buffer->Size() : 0;
    int64_t offset = static_cast<int64_t>(block) * kBufferBlock;
    // A block past the end is answered with the last one: for 2500 bytes, block 5 starts at 5120,
    // so the offset becomes 2048 and 452 bytes are sent. The reply carries the offset really used.
    if (offset >= size) offset = size > 0 ? ((size - 1) / kBufferBlock) * kBufferBlock : 0;
    int64_t bytes = size - offset;
    if (bytes < 0) bytes = 0;
    if (bytes > kBufferBlock) bytes = kBufferBlock;
    BufferWriteU32(reply, static_cast<uint32_t>(size));
    BufferWriteU32(reply, static_cast<uint32_t>(buffer->Kind()));
    BufferWriteU32(reply, static_cast<uint32_t>(buffer->Alignment()));
    BufferWriteU32(reply, static_cast<uint32_t>(buffer->Position()));
    BufferWriteU32(reply, static_cast<uint32_t>(offset));
    BufferWriteU32(reply, static_cast<uint32_t>(bytes));
    if (bytes > 0) reply->WriteBytes(buffer->Data() + offset, 1, static_cast<int>(bytes));
  }
}

// --- 17: images ------------------------------------------------------------------------------------------------

// The pixels of a texture page or of a surface's page, and its size.
uint32_t *ImagePixels(uint32_t id, bool texture, int32_t *page, int *width, int *height) {
  // Returns null when the pixels can't be read. Otherwise the caller owns the block and must
  // release it with MemoryManager_Free, whichever of the two reads made it.
  if (t_offMainThread || !Graphics::IsReady()) return nullptr;
  // Drawing still queued is sent first, so the pixels include it.
  Graphics::Flush();
  *page = static_cast<int32_t>(id);
  if (!texture) {
    const Surface *surface = Surface_Get(static_cast<int32_t>(id));
    if (surface == nullptr) return nullptr;
    *page = surface->page;
  }
  if (!Texture_Exists(*page)) return nullptr;
  GLTexture *t = Texture_GetGLTexture(*page);
  if (t == nullptr) return nullptr;
  *width = GLTexture::GetWidth(t);
  *height = GLTexture::GetHeight(t);
  return texture ? Graphics::GetTexturePixels(t, 0, 0, *width, *height)
                 : GLTexture::ReadPixels(t, 0, 0, *width, *height);
}

void ReadImages(IBuffer *reply, DebugRequest *request) {
  const uint32_t count = Debug_ReadCount(request, 8);
  BufferWriteU32(reply, count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = Buffer_ReadU32(request);
    const bool texture = Buffer_ReadU32(request) != 0;
    int32_t page = -1;
    int width = 0, height = 0;
    uint32_t *pixels = request->spoilt ? nullptr : ImagePixels(id, texture, &page, &width, &height);
    if (pixels == nullptr) {
      // Stands where the page number would be, and nothing else follows for this image.
      BufferWriteInt32(reply, -1);
      continue;
    }
    // Four bytes a pixel: 64 by 32 pixels make 8192 bytes.
    const uint32_t bytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4u;
    BufferWriteInt32(reply, page);
    // Tells the two kinds of image apart in the reply: -1 for a texture page, the surface's id for
    // a surface.
    BufferWriteInt32(reply, texture ? -1 : static_cast<int32_t>(id));
    BufferWriteU32(reply, static_cast<uint32_t>(width));
    BufferWriteU32(reply, static_cast<uint32_t>(height));
    BufferWriteU32(reply, bytes);
    reply->WriteBytes(pixels, 1, static_cast<int>(bytes));
    MemoryManager_Free(pixels);
  }
}

void ReadCommand(uint32_t command, IBuffer *reply, DebugRequest *request) {
  switch (command) {
  case 1: ReadStatus(reply, request); break;
  case 7: ReadInstances(reply, request); break;
  case 9: EvaluateWatches(reply, request); break;
  case 10: ReadVMState(reply, request); break;
  case 11: ReadArrays(reply, request); break;
  case 12: ReadDSPages(reply, request); break;
  case 15: ReadBuffers(reply, request); break;
  case 16: SetDSValue(reply, request); break;
  case 17: ReadImages(reply, request); break;
  // Takes nothing from the request and adds nothing to the reply. In a batch, the next word is
  // then read as the next item's command, and a batch inside a batch ends up here too.
  default: DebugConsole.Output("Debug_ReadCommand: unknown command %d\n", static_cast<int>(command)); break;
  }
}

} // namespace

// Answers one request packet. A packet shorter than the minimum gets no reply; any other is
// answered, even if its command is unknown or its data runs out.
void Debug_HandleReadCommand(uint32_t command, znSocket *client, IBuffer *reply, const uint8_t *packet, int length) {
  if (reply == nullptr || packet == nullptr || length < DEBUG_PACKET_MIN) return;
  Buffer_Standard buffer(const_cast<uint8_t *>(packet), length, buffer_fixed, 1, false);
  DebugRequest request{&buffer, false};
  buffer.Seek(0, DEBUG_PACKET_MIN);
  reply->Seek(0, 0);
  Debug_BeginReply(reply, command);
  if (command == 18) {
    const int32_t count = Buffer_ReadS32(&request);
    // Kept as an offset, since a pointer taken here would go stale if the reply's storage moved
    // while the items are written.
    const int countAt = reply->Position();
    BufferWriteU32(reply, 0);
    // The count the reply holds is the number of items read: one cut short
    // by the end of the request ends the batch.
    uint32_t done = 0;
    // The count is not checked against the bytes left as the others are. A huge one ends when the
    // request is spoilt, and a negative one runs no items.
    for (int32_t i = 0; i < count && !request.spoilt; ++i) {
      const uint32_t item = Buffer_ReadU32(&request);
      if (request.spoilt) break;
      BufferWriteU32(reply, item);
      ReadCommand(item, reply, &request);
      ++done;
    }
    std::memcpy(reply->Data() + countAt, &done, 4);
  } else {
    ReadCommand(command, reply, &request);
  }
  Debug_SendReply(client, reply);
}

// May be called when no watch has run, as deleting null does nothing. A later watch simply makes a
// new instance.
void Debug_EndWatches() {
  delete s_scratchInstance;
  s_scratchInstance = nullptr;
}

// Must be called on the polling thread itself, because the flag is separate for each thread. From
// then on, image requests answered there get -1.
void Debug_MarkServiceThread() { t_offMainThread = true; }
