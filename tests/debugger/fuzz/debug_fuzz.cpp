// The debugger's packet fuzz: requests of every command, whole and damaged,
// go through ProcessDebugPacket for a bounded time against a loaded bytecode
// game with instances, data structures, buffers and arrays. The debugger's
// sources are built with the address and undefined-behaviour sanitizers, so
// any read or write outside what the runtime holds ends the run with a report;
// a clean run prints what it did and exits 0.
//
// debug_fuzz [seconds [seed]]: the seed is printed so that a failing run can
// be repeated.
//
// Watches run their code, and code may loop: watch requests are damaged only
// in their references, counts and texts, around code without branches, and
// the patches a reference can make never write a branch.
#include "DebugGame.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Debug/Debug_NetworkInterface.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Script/Script_Main.h"
#include "Files/TimeLine/TimeLine_Main.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"
#include "script/test_vm_asm.h"
#include "support/ResourceChunks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

using vmtest::Asm;

// Loads one game, keeps a live object of each kind a request can name, and then sends it random
// requests until the time is up. Load records the handles and addresses in a World, and Body draws
// from them so that many requests name something real. The writers U32, U64, Str and Packet lay
// the words out in the machine's own byte order. The main loop wraps a Body in a Packet, may pass
// it through Damage, and hands it to the debugger with one reused reply buffer. Unload takes the
// World apart once the loop has ended.
std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }
std::string U64(uint64_t v) { return std::string(reinterpret_cast<const char *>(&v), 8); }
std::string Str(const std::string &t) { return U32(static_cast<uint32_t>(t.size() + 1)) + t + std::string(1, '\0'); }
// The length word counts the four header words as well as the data, so a body of 8 bytes gives 24.
std::string Packet(uint32_t command, const std::string &data) {
  return U32(0xBE11C0DEu) + U32(44) + U32(static_cast<uint32_t>(16 + data.size())) + U32(command) + data;
}

// Handles of -1 and a zero stepBase mean not made yet. The addresses are plain numbers and hold
// nothing alive by themselves; the instance is owned here and deleted by Unload.
struct World {
  uint64_t stepBase = 0;
  uint64_t array = 0;
  int list = -1, map = -1, grid = -1, stack = -1, queue = -1, priority = -1, buffer = -1;
  CInstance *instance = nullptr;
};

// Brings the game up from memory: debug information, resource chunks, the archive image, then the
// game data and scripts. Objects for the requests are made only after that. The result is false
// when the data or scripts fail to load, or when the step unit's bytecode was not found.
bool Load(World *w) {
  g_CompiledBuild = false;
  int index = -1;
  // Watch can patch a call to game_end into its code, so the name has to exist; when it is not
  // registered yet, it gets a body that does nothing.
  if (!FindFunctionIndex("game_end", &index))
    RegisterBuiltin(
        "game_end", [](ScriptValue &, CInstance *, CInstance *, int, ScriptValue *) {}, 0);
  dbgtest::DebugGame g = dbgtest::MakeDebugGame(10);
  // The bytes are copied because g is a local, and into the memory manager's heap because Unload
  // gives g_DebugImage back to that manager.
  auto *debug = static_cast<uint8_t *>(MemoryManager_Alloc(g.debugBytes.size(), "tests/debugger/fuzz", __LINE__, 0));
  std::memcpy(debug, g.debugBytes.data(), g.debugBytes.size());
  LoadDebugInfo(debug, static_cast<uint32_t>(g.debugBytes.size()));
  qftest::InstallResourceChunks();
  Room_Install();
  std::string error;
  qfarchive::Written written = qfarchive::WriteArchive(g.game, &error);
  auto *image = static_cast<uint8_t *>(MemoryManager_Alloc(written.bytes.size(), "tests/debugger/fuzz", __LINE__, 0));
  std::memcpy(image, written.bytes.data(), written.bytes.size());
  Runner_SetArchiveImage(image, static_cast<uint32_t>(written.bytes.size()));
  ScanGameHeader(g_ArchiveImage, g_ArchiveSize);
  if (!LoadGameData() || !Script_Prepare()) return false;
  // Finds where the step unit's bytecode lies in memory, because command 8 names code by absolute
  // address and Body builds those addresses from this base.
  for (CCode *unit = Code_ListHead(); unit != nullptr; unit = unit->next)
    if (unit->GetName() != nullptr && std::strcmp(unit->GetName(), dbgtest::kStepUnit) == 0)
      w->stepBase = reinterpret_cast<uintptr_t>(unit->GetVMBuffer()->GetData());

  Variable_InitGlobals();
  ScriptValue array{};
  array.arr = CreateArray(&array);
  array.kind = KIND_ARRAY;
  // Fourteen rows are more than the ten sent in one reply, so both whole and partial array
  // requests have something to leave out. The cell at row 13, column 2 holds 15.
  for (int r = 0; r < 14; ++r)
    for (int c = 0; c < 3; ++c) StoreArrayElement(array, MakeReal(r + c), PackArrayIndex(r, c));
  const int id = FindOrAddVariable("fuzz_array");
  Variable_SetGlobal(id, ARRAY_NO_INDEX, &array);
  w->array = reinterpret_cast<uintptr_t>(array.arr);
  // This drops the local hold on the array. The global fuzz_array keeps it, so w->array names a
  // live array for as long as that global is not overwritten.
  FreeValue(array);

  w->instance = new CInstance(5, 6, 100500, 0, false);
  Instance_AddToMap(w->instance);
  ScriptValue text = MakeString("text");
  // The same variable number holds an array as a global and a text on this instance, so an
  // instance record has a string to write out.
  Variable_SetValue(w->instance, id, ARRAY_NO_INDEX, &text);
  FreeValue(text);

  auto *list = new CDS_List();
  auto *stack = new CDS_Stack();
  auto *queue = new CDS_Queue();
  auto *priority = new CDS_Priority();
  // Seventy items go past the fifty of one list page. The list alternates texts at even positions
  // with numbers at odd ones, so both kinds of value are written. Only s is freed, since v is a
  // number.
  for (int i = 0; i < 70; ++i) {
    ScriptValue v = MakeReal(i), s = MakeString("s");
    list->Add(i % 2 ? &v : &s);
    stack->Push(&v);
    queue->Enqueue(&s);
    priority->Add(&s, &v);
    FreeValue(s);
  }
  w->list = DS_ListTable.Alloc(list);
  w->stack = DS_StackTable.Alloc(stack);
  w->queue = DS_QueueTable.Alloc(queue);
  w->priority = DS_PriorityTable.Alloc(priority);
  // 21 x 20 is 420 cells, just over the 400 a grid page may send, so asking for the whole grid and
  // asking for one column take different ways.
  w->grid = DS_GridTable.Alloc(new CDS_Grid(21, 20));
  w->map = DS_MapCreate();
  for (int i = 0; i < 60; ++i) DS_MapAddRealString(w->map, i, "v");
  // 3000 bytes make two full pages of 1024 and a last one of 952.
  w->buffer = CreateBuffer(3000, buffer_grow, 1);
  return w->stepBase != 0;
}

// The object is looked up and deleted while the handle still names it; only then is the handle
// given up.
template <typename T> void Drop(DSHandleTable<T> &table, int handle) {
  delete table.Get(handle);
  table.Release(handle);
}

// Breakpoints and watches go first, while the code they refer to is still loaded. The instance
// leaves the map before it is deleted, so the map never holds a dead pointer.
void Unload(World *w) {
  Debug_ClearBreakpoints();
  Debug_EndWatches();
  Instance_RemoveFromMap(w->instance);
  delete w->instance;
  Drop(DS_ListTable, w->list);
  Drop(DS_StackTable, w->stack);
  Drop(DS_QueueTable, w->queue);
  Drop(DS_PriorityTable, w->priority);
  Drop(DS_GridTable, w->grid);
  DS_MapDestroy(w->map);
  DeleteBuffer(w->buffer);
  Variable_FreeGlobals();
  Script_Clear();
  TimeLine_FreeAll();
  Room_FreeAll();
  Object_FreeAll();
  Code_FreeTable();
  Code_FreeTables();
  Runner_FreeArchive();
  // The test covers a run without a debug image. Loading nothing straight after the free leaves no
  // later step working from the old block.
  if (g_DebugImage != nullptr) MemoryManager_Free(g_DebugImage);
  LoadDebugInfo(nullptr, 0);
  Debug_ClearOutput();
  FreeBuiltins();
}

// A few values the fields of a request are drawn from: the edges first.
uint32_t Field(std::mt19937 &random, const World &w) {
  // The values crowd around the page limits: 50 list items, 400 grid cells and 1024 buffer bytes,
  // each with a neighbour, and around the ends of the signed and unsigned ranges.
  static const uint32_t kEdges[] = {0,   1,    2,    3,           4,           5,           7,          10,
                                    11,  12,   16,   20,          49,          50,          51,         399,
                                    400, 1023, 1024, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFCu, 0xFFFFFFFFu};
  switch (random() % 4) {
  case 0: return kEdges[random() % (sizeof kEdges / sizeof kEdges[0])];
  // The list's handle or one beside it; for handle 0 that gives -1, 0 or 1, the first going out as
  // 0xFFFFFFFF.
  case 1: return static_cast<uint32_t>(w.list + static_cast<int>(random() % 3) - 1);
  case 2: return static_cast<uint32_t>(random() % 128);
  default: return static_cast<uint32_t>(random());
  }
}

std::string Text(std::mt19937 &random) {
  // Three of the four forms are malformed. The huge count also wraps when added to a 32-bit
  // position: 0xFFFFFFF0 + 16 is 0.
  switch (random() % 4) {
  case 0: return U32(0);           // n 0
  case 1: return U32(3) + "abc";   // no zero
  case 2: return U32(0xFFFFFFF0u); // past the packet
  default: return Str(random() % 2 ? "counter" : "fuzz_array");
  }
}

// A watch of one of the loop-free snippets, its references drawn at random.
std::string Watch(std::mt19937 &random) {
  // The zero operands are places for the reference tables to patch. The fifth snippet divides 1 by
  // 0 and so fails while running, and the last pops its own value and leaves no result.
  static const std::vector<std::vector<uint32_t>> kSnippets = {
      Asm().PushVar(-5, 0).words,
      Asm().PushVar(-1, 0).words,
      Asm().Call(0, 0).words,
      Asm().PushS(0).ToValue(VMT_S).words,
      Asm().PushE(1).PushE(0).Op("div", VMT_E, VMT_E).ToValue(VMT_E).words,
      Asm().PushE(3).ToValue(VMT_E).Op("popz", VMT_V).words,
  };
  const std::vector<uint32_t> &code = kSnippets[random() % kSnippets.size()];
  std::string out = U32(static_cast<uint32_t>(random())) + Text(random);
  // One time in eight the size is a byte too large, so the code takes the first byte of the next
  // count and the fields after it are read one byte out of step.
  out += U32(static_cast<uint32_t>(code.size() * 4 + (random() % 8 == 0 ? 1 : 0)));
  out.append(reinterpret_cast<const char *>(code.data()), code.size() * 4);
  auto offset = [&]() -> uint32_t {
    // Aligned offsets, one in the middle of a word, two that are negative when read as signed, and
    // one far past the end of a snippet.
    static const uint32_t kOffsets[] = {0, 4, 8, 2, 0xFFFFFFFCu, 0xFFFFFFFFu, 1000};
    return kOffsets[random() % (sizeof kOffsets / sizeof kOffsets[0])];
  };
  // Variables come first, then functions, in the same layout: a name, a count of references and
  // their offsets.
  for (int table = 0; table < 2; ++table) {
    const uint32_t names = random() % 3;
    // One time in sixteen the table claims 0x7FFFFFFF names but holds two at most, so a reader
    // that trusts the count runs out of packet.
    out += U32(random() % 16 == 0 ? 0x7FFFFFFFu : names);
    for (uint32_t n = 0; n < names; ++n) {
      out += random() % 4 ? Str(table == 0 ? "fuzz_array" : (random() % 2 ? "game_end" : "no_such")) : Text(random);
      const uint32_t refs = random() % 3;
      out += U32(refs);
      for (uint32_t r = 0; r < refs; ++r) out += U32(offset());
    }
  }
  const uint32_t strings = random() % 3;
  out += U32(strings);
  for (uint32_t s = 0; s < strings; ++s) out += random() % 4 ? Str("str") : Text(random);
  const uint32_t refs = random() % 3;
  out += U32(refs);
  for (uint32_t r = 0; r < refs; ++r) out += U32(offset());
  return out;
}

// The request of one command, fields drawn at random.
std::string Body(uint32_t command, std::mt19937 &random, const World &w) {
  std::string d;
  const uint32_t count = random() % 5 == 0 ? Field(random, w) : random() % 4;
  // The request states count but carries items. Below 8 the two agree; a count of 400 is followed
  // by three items at most, which keeps the packet small while the claim stays large.
  const uint32_t items = count < 8 ? count : random() % 4;
  switch (command) {
  case 1: d = U32(Field(random, w)) + U32(Field(random, w)); break;
  case 6: d = U32(random() % 4); break;
  case 7:
    d = U32(count);
    for (uint32_t i = 0; i < items; ++i) d += U32(random() % 2 ? 100500 : Field(random, w));
    break;
  case 8:
    d = U32(count);
    for (uint32_t i = 0; i < items; ++i)
      d += U64(random() % 2 ? w.stepBase + (random() % 30) * 2 : static_cast<uint64_t>(random())) + U32(random() % 2);
    break;
  case 9:
    d = U32(count);
    for (uint32_t i = 0; i < items; ++i) d += Watch(random);
    break;
  case 10: d = U32(random() % 128); break;
  case 11:
    d = U32(count);
    for (uint32_t i = 0; i < items; ++i)
      d += U64(random() % 2 ? w.array : static_cast<uint64_t>(random())) + U32(Field(random, w));
    break;
  case 12:
    d = U32(count);
    // Kinds 0 to 5 name a structure table; 6 and 7 have none.
    for (uint32_t i = 0; i < items; ++i) d += U32(random() % 8) + U32(Field(random, w)) + U32(Field(random, w));
    break;
  case 15:
    d = U32(count);
    for (uint32_t i = 0; i < items; ++i) d += U32(random() % 2 ? w.buffer : Field(random, w)) + U32(Field(random, w));
    break;
  case 16:
    d = U32(random() % 8) + U32(Field(random, w)) + U32(Field(random, w)) + U32(Field(random, w));
    d += random() % 2 ? U32(1) + Text(random) : U32(0) + U64(0x4045000000000000ull);
    break;
  case 17:
    d = U32(count);
    for (uint32_t i = 0; i < items; ++i) d += U32(Field(random, w)) + U32(random() % 2);
    break;
  case 18: {
    d = U32(count);
    static const uint32_t kItems[] = {1, 7, 9, 10, 11, 12, 15, 16, 17, 18, 99};
    for (uint32_t i = 0; i < items; ++i) {
      const uint32_t item = kItems[random() % (sizeof kItems / sizeof kItems[0])];
      // A batch inside a batch gets the body of command 7, which stops the recursion after one
      // level. The word 99 gets no body, as it falls to the default case.
      d += U32(item) + Body(item == 18 ? 7 : item, random, w);
    }
    break;
  }
  default: break;
  }
  return d;
}

// Byte damage, never to a packet that holds a watch (its code could become
// anything) nor into a command word that would make one.
std::string Damage(std::string p, std::mt19937 &random) {
  // Changes build on one another, so each checks the size again: an earlier cut may have left only
  // the header. The first 16 bytes are not touched here, which keeps the command word as it was.
  const int changes = 1 + static_cast<int>(random() % 4);
  for (int c = 0; c < changes; ++c) {
    switch (random() % 4) {
    case 0:
      if (p.size() > 16) p.resize(16 + random() % (p.size() - 16)); // cut short
      break;
    case 1:
      if (p.size() > 16) p[16 + random() % (p.size() - 16)] = static_cast<char>(random());
      break;
    case 2: {
      if (p.size() < 20) break;
      // Counts only whole words after the header, so the four bytes written stay inside. A packet
      // of 27 bytes has two such places, 16 and 20.
      const size_t at = 16 + 4 * (random() % ((p.size() - 16) / 4));
      const uint32_t v = random() % 2 ? 0xFFFFFFFFu : static_cast<uint32_t>(random() % 1000);
      std::memcpy(&p[at], &v, 4);
      break;
    }
    default: p += std::string(random() % 9, static_cast<char>(random())); break;
    }
  }
  // The length word follows the bytes most of the time, as the reader makes it.
  if (random() % 8 != 0) {
    // In the remaining eighth the old length stays, too large after a cut and too small after
    // bytes were added.
    const uint32_t length = static_cast<uint32_t>(p.size());
    std::memcpy(&p[8], &length, 4);
  }
  return p;
}

} // namespace

int main(int argc, char **argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                           : static_cast<unsigned>(std::time(nullptr));
  std::fprintf(stderr, "debug_fuzz: %.0f s, seed %u\n", seconds, seed);
  // The runtime's console text would flood the output, so it is thrown away; the fuzz's own lines
  // go to stderr.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 2;
  MemoryManager_Init();
  g_HeadlessRun = true;
  World w;
  if (!Load(&w)) {
    std::fprintf(stderr, "debug_fuzz: the game did not load\n");
    return 1;
  }
  Buffer_Standard reply(1024, buffer_grow, 1);
  std::mt19937 random(seed);
  // Numbers the dispatch does not know, such as 0, 5 and 19, are drawn as often as the others.
  static const uint32_t kCommands[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 100};
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    // The clock is read once per 64 requests, so a run may last up to one such round longer than
    // asked.
    for (int i = 0; i < 64; ++i, ++runs) {
      const uint32_t command = kCommands[random() % (sizeof kCommands / sizeof kCommands[0])];
      std::string packet = Packet(command, Body(command, random, w));
      // Commands 9 and 18 are left whole because both can carry watch code.
      if (command != 9 && command != 18 && random() % 2) packet = Damage(packet, random);
      if (random() % 64 == 0) packet.resize(random() % 16); // shorter than any header
      reply.Seek(0, 0);
      ProcessDebugPacket(nullptr, &reply, reinterpret_cast<const uint8_t *>(packet.data()),
                         static_cast<int>(packet.size()));
      // A request may pause the game, so the flag and the pending room change are put back. Other
      // effects, such as stored values, carry over, and a failure may depend on the requests
      // before it.
      Run_Paused = false;
      RoomChangeCode = ROOM_CHANGE_NONE;
    }
  }
  Unload(&w);
  std::fprintf(stderr, "debug_fuzz: %ld requests, no fault\n", runs);
  return 0;
}
