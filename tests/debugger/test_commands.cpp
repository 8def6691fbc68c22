// The read commands at buffer level: each request is handed to the
// debugger's dispatch as its server would hand it, and the reply buffer is
// read back field by field.
#include "DebugTest.h"

#include "Platform/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Local.h"
#include "Files/Debug/Debug_GameData.h"
#include "Files/Debug/Debug_NetworkInterface.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Run/Run_Global.h"
#include "Files/Variable/Variable_Main.h"
#include "script/test_vm_asm.h"

#include <cstring>
#include <memory>

namespace dbgtest {
namespace {

using vmtest::Asm;

// Each test sets up the globals or containers it needs, sends one or more requests through
// AskReply or Ask, and reads the reply in the order it was written. The reader moves on with every
// field, so a Raw that skips words must match their size exactly, or later checks look at the
// wrong place; a final Left() of 0 shows that nothing extra was sent. The step tests send no
// request and call Debug_Step and VM_StepCheck on contexts they build themselves. Tests that set
// g_VMStep or g_pCurrentExec put them back, because the runtime's state is shared by the whole
// process.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// --- paging ----------------------------------------------------------------------------------

struct PageCase {
  const char *name;
  int items;
  // -1 asks for the whole list, any other value for a page starting at that position.
  int32_t first;
  // The list's size and the number of items the reply announces. The second can be negative, held
  // here as its unsigned word.
  uint32_t total, n;
  int firstItem; // the first item sent (items hold their position)
};

TEST_F(DebugTest, ListPagesSendAtMostFiftyItems) {
  // A whole list of 60 is over the limit, so only its size comes back. From 55 there are 60 - 55 =
  // 5 items left, and from 0 the 60 are cut to 50. Starting at 10 in a list of 5 announces 5 - 10
  // = -5 and sends no item.
  const PageCase cases[] = {
      {"60 items, whole list asked", 60, -1, 60, 0, 0},
      {"60 items from 55", 60, 55, 60, 5, 55},
      {"60 items from 0", 60, 0, 60, 50, 0},
      {"5 items, whole list asked", 5, -1, 5, 5, 0},
      {"5 items from 10", 5, 10, 5, static_cast<uint32_t>(-5), 0},
  };
  for (const PageCase &c : cases) {
    SCOPED_TRACE(c.name);
    const int list = NewList(c.items);
    Reply r = AskReply(Request(12).U32(1).U32(0).S32(list).S32(c.first), 12);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 0u); // kind
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(list));
    // The reply gives the position used, so a request for the whole list comes back as 0 and not
    // as -1.
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(c.first < 0 ? 0 : c.first));
    EXPECT_EQ(r.U32(), c.total);
    EXPECT_EQ(r.U32(), c.n);
    // Read as signed, so the announced -5 means no items instead of some four billion.
    const int sent = static_cast<int32_t>(c.n) > 0 ? static_cast<int>(c.n) : 0;
    for (int k = 0; k < sent; ++k) EXPECT_EQ(r.Val().real, c.firstItem + k);
    EXPECT_EQ(r.Left(), 0u);
  }
}

TEST_F(DebugTest, GridPagesSendColumnsUpToFourHundredCells) {
  // The limit is on cells, not columns: 20 x 20 is exactly 400 and goes whole, 21 x 20 is 420 and
  // sends no column. A single column is then asked for by number; 21 is one past the last, which
  // is 20.
  struct Case {
    const char *name;
    int width, height;
    int32_t first;
    uint32_t columns;
    int firstColumn;
  } cases[] = {
      {"20 x 20 whole", 20, 20, -1, 20, 0},
      {"21 x 20 whole", 21, 20, -1, 0, 0},
      {"21 x 20 column 3", 21, 20, 3, 1, 3},
      {"21 x 20 past the width", 21, 20, 21, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int grid = NewGrid(c.width, c.height);
    Reply r = AskReply(Request(12).U32(1).U32(5).S32(grid).S32(c.first), 12);
    r.Raw(16); // count, kind, handle, first
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(c.width));
    EXPECT_EQ(r.U32(), static_cast<uint32_t>(c.height));
    EXPECT_EQ(r.U32(), c.columns);
    // Cells arrive column by column, top to bottom. A cell holds x * 1000 + y, so column 3 starts
    // 3000, 3001, and a reply sent row by row would fail at the second value.
    for (uint32_t col = 0; col < c.columns; ++col)
      for (int y = 0; y < c.height; ++y) EXPECT_EQ(r.Val().real, (c.firstColumn + static_cast<int>(col)) * 1000 + y);
    EXPECT_EQ(r.Left(), 0u);
  }
}

TEST_F(DebugTest, OtherStructuresPageInTheirOwnOrder) {
  // One request asks for six pages, and the reply answers them in the same order. Each structure
  // holds three items, so a start of 1 leaves two.
  const int stack = NewStack(3), queue = NewQueue(3), priority = NewPriority(3), map = NewMap(3);
  Reply r = AskReply(Request(12)
                         .U32(6)
                         .U32(2)
                         .S32(stack)
                         .S32(1)
                         .U32(3)
                         .S32(queue)
                         .S32(1)
                         .U32(4)
                         .S32(priority)
                         .S32(-1)
                         .U32(1)
                         .S32(map)
                         .S32(1)
                         .U32(0)
                         .S32(999)
                         .S32(0)
                         .U32(6)
                         .S32(0)
                         .S32(0),
                     12);
  EXPECT_EQ(r.U32(), 6u);
  // Skips the echoed kind, handle and start; the size and the number of items sent follow.
  r.Raw(12);
  EXPECT_EQ(r.U32(), 3u);
  EXPECT_EQ(r.U32(), 2u);
  EXPECT_EQ(r.Val().real, 1); // depth 1 from the top of 0, 1, 2
  EXPECT_EQ(r.Val().real, 0);
  r.Raw(12);
  EXPECT_EQ(r.U32(), 3u);
  EXPECT_EQ(r.U32(), 2u);
  EXPECT_EQ(r.Val().real, 1); // from the head
  EXPECT_EQ(r.Val().real, 2);
  r.Raw(12);
  EXPECT_EQ(r.U32(), 3u);
  EXPECT_EQ(r.U32(), 3u);
  // Each item is followed by its priority as a bare double, without the kind word a value has.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(r.Val().real, k);
    EXPECT_EQ(r.F64(), k * 0.5);
  }
  r.Raw(12);
  EXPECT_EQ(r.U32(), 3u);
  EXPECT_EQ(r.U32(), 2u);
  // A map promises no order, so the test checks only that each value belongs to its key, which is
  // ten times the key.
  for (int k = 0; k < 2; ++k) {
    const Value key = r.Val(), value = r.Val();
    EXPECT_EQ(value.real, key.real * 10);
  }
  // A handle naming no list: -1 alone. A kind above 5: no page at all.
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_EQ(r.U32(), 999u);
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_EQ(r.U32(), kNone);
  // For a kind without a table the three words of the request come back and no size follows, so
  // the reader must go by the kind to know where the next page starts.
  EXPECT_EQ(r.U32(), 6u);
  r.Raw(8);
  EXPECT_EQ(r.Left(), 0u);
}

TEST_F(DebugTest, ArrayRowsAreSentTenAtATime) {
  // Twelve rows go over the limit of ten, and five stay under it.
  const uint64_t twelve = GlobalArray("dbg_twelve", 12, 2);
  const uint64_t five = GlobalArray("dbg_five", 5, 1);
  ASSERT_NE(twelve, 0u);
  // The whole array of twelve is too long, so its row count comes back with no rows. From row 2
  // the ten left just fit, from 11 there is one, and from 40 none, though 40 is still echoed. The
  // address 64 bytes further on belongs to no array held by the game and is answered with zero
  // rows.
  struct Case {
    const char *name;
    uint64_t address;
    int32_t first;
    uint32_t rows, firstSent, sent;
  } cases[] = {
      {"12 rows, whole array", twelve, -1, 12, 0, 0},
      {"12 rows from 2", twelve, 2, 12, 2, 10},
      {"12 rows from 11", twelve, 11, 12, 11, 1},
      {"12 rows from 40", twelve, 40, 12, 40, 0},
      {"5 rows, whole array", five, -1, 5, 0, 5},
      {"an address of nothing the game holds", twelve + 64, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = AskReply(Request(11).U32(1).U64(c.address).S32(c.first), 11);
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U64(), c.address);
    EXPECT_EQ(r.U32(), c.rows);
    EXPECT_EQ(r.U32(), c.firstSent);
    EXPECT_EQ(r.U32(), c.sent);
    for (uint32_t row = c.firstSent; row < c.firstSent + c.sent; ++row) {
      // Each row carries its own length ahead of its values, since rows of one array may differ in
      // length.
      const uint32_t length = r.U32();
      for (uint32_t col = 0; col < length; ++col) EXPECT_EQ(r.Val().real, row * 100 + col);
    }
    EXPECT_EQ(r.Left(), 0u);
  }
}

TEST_F(DebugTest, AFreedArrayAnswersNoRows) {
  // The address is kept as a number and outlives the array. The debugger has to look for it among
  // the arrays still held and answer zero rows, not read the memory it once named.
  const uint64_t address = GlobalArray("dbg_gone", 3, 3);
  ScriptValue zero = MakeReal(0);
  Variable_SetGlobal(FindOrAddVariable("dbg_gone"), ARRAY_NO_INDEX, &zero); // the last holder lets it go
  Reply r = AskReply(Request(11).U32(1).U64(address).S32(-1), 11);
  // Skips the count and the 8-byte address; the next words are the row count, the first row and
  // the rows sent.
  r.Raw(12);
  EXPECT_EQ(r.U32(), 0u);
  r.Raw(4);
  EXPECT_EQ(r.U32(), 0u);
}

TEST_F(DebugTest, BufferBlocksAreKilobytePages) {
  const int empty = CreateBuffer(0, buffer_grow, 1);
  // With pages of 1024 bytes, 3000 bytes end in page 2. The request asks for page 7 and gets that
  // last page: offset 2 * 1024 = 2048 and 3000 - 2048 = 952 bytes.
  const int big = CreateBuffer(3000, buffer_fixed, 4);
  IBuffer *b = GetBuffer(big);
  for (int i = 0; i < 3000; ++i) b->Data()[i] = static_cast<uint8_t>(i * 7);
  Reply r = AskReply(Request(15).S32(3).S32(empty).U32(0).S32(big).U32(7).S32(4096).U32(0), 15);
  EXPECT_EQ(r.U32(), 3u);
  EXPECT_EQ(r.U32(), static_cast<uint32_t>(empty));
  EXPECT_EQ(r.U32(), 0u); // size
  EXPECT_EQ(r.U32(), static_cast<uint32_t>(buffer_grow));
  r.Raw(8);               // alignment, position
  EXPECT_EQ(r.U32(), 0u); // offset
  EXPECT_EQ(r.U32(), 0u); // bytes
  EXPECT_EQ(r.U32(), static_cast<uint32_t>(big));
  EXPECT_EQ(r.U32(), 3000u);
  EXPECT_EQ(r.U32(), static_cast<uint32_t>(buffer_fixed));
  EXPECT_EQ(r.U32(), 4u);
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_EQ(r.U32(), 2048u);
  // Stops the test on a wrong size, because the comparison below reads 952 bytes from the string.
  ASSERT_EQ(r.U32(), 952u);
  const std::string bytes = r.Raw(952);
  EXPECT_EQ(std::memcmp(bytes.data(), b->Data() + 2048, 952), 0);
  // An unknown handle is answered by the handle and -1 alone, with no size, kind or bytes.
  EXPECT_EQ(r.U32(), 4096u);
  EXPECT_EQ(r.U32(), kNone);
  EXPECT_EQ(r.Left(), 0u);
  // These buffers were made without the fixture's helpers, so the test deletes them itself.
  DeleteBuffer(empty);
  DeleteBuffer(big);
}

TEST_F(DebugTest, SetValueStoresOnlyInsideAStructure) {
  const int list = NewList(3), grid = NewGrid(2, 2);
  struct Case {
    const char *name;
    uint32_t kind;
    int32_t handle;
    uint32_t position, row;
    bool text;
    // The reply's one word: 1 when the value was stored, 0 when the request named no existing
    // place.
    uint32_t stored;
  } cases[] = {
      {"list item 1", 0, list, 1, 0, false, 1},
      {"list item 3 (past the end)", 0, list, 3, 0, false, 0},
      {"grid cell (1, 1) as a text", 5, grid, 1, 1, true, 1},
      {"grid cell (1, 2)", 5, grid, 1, 2, false, 0},
      {"a list handle naming nothing", 0, 77, 0, 0, false, 0},
      {"kind 6", 6, list, 0, 0, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Request q(16);
    // For a grid, position is the column and row the line within it; a list uses position alone.
    // The fifth word tells which form the value takes: 1 for a counted text, 0 for a double.
    q.U32(c.kind).S32(c.handle).U32(c.position).U32(c.row).U32(c.text ? 1 : 0);
    if (c.text)
      q.Str("new");
    else
      q.F64(42.5);
    Reply r = AskReply(q, 16);
    EXPECT_EQ(r.U32(), c.stored);
  }
  EXPECT_EQ(DS_ListTable.Get(list)->GetValue(1)->real, 42.5);
  // The refused store at position 3 must not have made the list longer, which a plain set past the
  // end might do.
  EXPECT_EQ(DS_ListTable.Get(list)->Size(), 3);
  const ScriptValue *cell = DS_GridTable.Get(grid)->Cell(1, 1);
  ASSERT_EQ(KindOf(*cell), static_cast<int>(KIND_STRING));
  EXPECT_STREQ(cell->str, "new");
}

// --- instances and the batch ----------------------------------------------------------------------

class InstanceCommands : public DebugTest {
protected:
  // The base class prepares the runtime first. The instance is then entered in the map, where a
  // request finds it by its id, and sprite -1 stands for no sprite.
  void SetUp() override {
    DebugTest::SetUp();
    m_instance = new CInstance(12, 34, 100077, 0, false);
    m_instance->SetSpriteIndex(-1);
    Instance_AddToMap(m_instance);
  }
  // Runs in the opposite order: the instance leaves the map before it is deleted, and the runtime
  // is taken down last.
  void TearDown() override {
    Instance_RemoveFromMap(m_instance);
    delete m_instance;
    DebugTest::TearDown();
  }
  CInstance *m_instance = nullptr;
};

TEST_F(InstanceCommands, RecordsOfFoundAndMissingInstances) {
  ScriptValue v = MakeReal(7);
  Variable_SetValue(m_instance, FindOrAddVariable("dbg_hp"), ARRAY_NO_INDEX, &v);
  // Asks for one id that exists and one that does not. The first is answered by its id, 1 and a
  // record, the second by its id and 0 with nothing after it.
  Reply r = AskReply(Request(7).U32(2).U32(100077).U32(5), 7);
  EXPECT_EQ(r.U32(), 2u);
  EXPECT_EQ(r.U32(), 100077u);
  ASSERT_EQ(r.U32(), 1u);
  InstanceRecord rec = ReadInstance(r);
  EXPECT_EQ(rec.id, 100077u);
  EXPECT_EQ(rec.x, 12.0f);
  EXPECT_EQ(rec.y, 34.0f);
  EXPECT_EQ(rec.sprite, kNone);
  // No sprite: four zero measures. No body: eighteen zero words.
  for (float f : rec.spriteMeasures) EXPECT_EQ(f, 0.0f);
  for (uint32_t w : rec.physics) EXPECT_EQ(w, 0u);
  // The record names variables by number, so the test looks the number up by name. Asking again
  // for the same name gives the same number.
  ASSERT_EQ(rec.variables.count(static_cast<uint32_t>(FindOrAddVariable("dbg_hp"))), 1u);
  EXPECT_EQ(rec.variables[static_cast<uint32_t>(FindOrAddVariable("dbg_hp"))].real, 7);
  EXPECT_EQ(r.U32(), 5u);
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_EQ(r.Left(), 0u);
}

TEST_F(InstanceCommands, BatchOfAnInstanceReadAndAnUnknownCommand) {
  // The items of a batch have no header of their own: each is a command word followed by the body
  // it would have as a request, here a count of 1 and one id.
  Reply r = AskReply(Request(18).S32(2).S32(7).U32(1).U32(100077).S32(99), 18);
  EXPECT_EQ(r.U32(), 2u);
  EXPECT_EQ(r.U32(), 7u);
  // The inner reply has its own count, separate from the batch's count of 2 read before it.
  EXPECT_EQ(r.U32(), 1u);
  EXPECT_EQ(r.U32(), 100077u);
  EXPECT_EQ(r.U32(), 1u);
  ReadInstance(r);
  EXPECT_EQ(r.U32(), 99u);
  EXPECT_EQ(r.Left(), 0u) << "nothing follows the unknown command's word";
  EXPECT_NE(TakeConsole().find("Debug_ReadCommand: unknown command 99\n"), std::string::npos);
}

// --- watches --------------------------------------------------------------------------------------------

struct SeenSelf {
  // The builtin is a lambda without captures, so it leaves what it saw in this global for the test
  // to read.
  CInstance *self = nullptr, *other = nullptr;
} g_seenSelf;

// Registers the builtin on the first call and finds it on later ones, so it can be called from
// more than one test in a process. The result 321 is a value the watch could not produce by
// chance.
int WatchBuiltin() {
  int index = -1;
  if (!FindFunctionIndex("dbgtest_watch_self", &index))
    RegisterBuiltin(
        "dbgtest_watch_self",
        [](ScriptValue &result, CInstance *self, CInstance *other, int, ScriptValue *) {
          g_seenSelf = {self, other};
          SetReal(result, 321);
        },
        0);
  EXPECT_TRUE(FindFunctionIndex("dbgtest_watch_self", &index));
  return index;
}

// One watch: its code and the references to patch.
struct WatchSpec {
  // The code is sent with placeholder operands. Each name comes with the byte offsets where its
  // number must be written: a variable or function reference gives the start of its instruction.
  std::vector<uint8_t> code;
  std::vector<std::pair<std::string, std::vector<uint32_t>>> variables, functions;
  std::vector<std::string> strings;
  // For a string the offset is that of the operand word, so a push at the start of the code has
  // its reference at 4.
  std::vector<uint32_t> stringRefs;
};

// The order of the fields is the format itself: id, text, code size and code, variables,
// functions, strings and string references. No field is tagged, so one written out of place would
// shift the meaning of the rest.
void AddWatch(Request &q, uint32_t id, const WatchSpec &w) {
  q.U32(id).Str("text of the watch");
  q.U32(static_cast<uint32_t>(w.code.size())).Raw(std::string(w.code.begin(), w.code.end()));
  for (const auto *names : {&w.variables, &w.functions}) {
    q.U32(static_cast<uint32_t>(names->size()));
    for (const auto &[name, refs] : *names) {
      q.Str(name).U32(static_cast<uint32_t>(refs.size()));
      for (uint32_t o : refs) q.U32(o);
    }
  }
  q.U32(static_cast<uint32_t>(w.strings.size()));
  for (const std::string &s : w.strings) q.Str(s);
  q.U32(static_cast<uint32_t>(w.stringRefs.size()));
  for (uint32_t o : w.stringRefs) q.U32(o);
}

TEST_F(DebugTest, WatchesPatchNamesAndStringsAndAnswerTheirValue) {
  const int x = FindOrAddVariable("dbg_watched");
  ScriptValue v = MakeReal(42);
  Variable_SetGlobal(x, ARRAY_NO_INDEX, &v);
  WatchBuiltin();
  // Four watches cover a variable, a call, a string and a failure. The last divides 1 by 0, and it
  // shares the request with the others to show that a failed watch still gets an answer in its
  // place.
  WatchSpec variable, call, text, failing;
  variable.code = Asm().PushVar(-5, 0).Bytes();
  variable.variables = {{"dbg_watched", {0}}};
  call.code = Asm().Call(0, 0).Bytes();
  call.functions = {{"dbgtest_watch_self", {0}}};
  text.code = Asm().PushS(0).ToValue(VMT_S).Bytes();
  text.strings = {"hello"};
  text.stringRefs = {4};
  failing.code = Asm().PushD(1).PushD(0).Op("div", VMT_D, VMT_D).ToValue(VMT_D).Bytes();
  Request q(9);
  q.U32(4);
  AddWatch(q, 11, variable);
  AddWatch(q, 12, call);
  AddWatch(q, 13, text);
  AddWatch(q, 14, failing);
  // Cleared first, so that a self found below can only have come from this request.
  g_seenSelf = {};
  const bool dialogs = g_ErrorDialogsEnabled;
  Reply r = AskReply(q, 9);
  EXPECT_EQ(r.U32(), 4u);
  EXPECT_EQ(r.U32(), 11u);
  EXPECT_EQ(r.Val().real, 42);
  EXPECT_EQ(r.U32(), 12u);
  EXPECT_EQ(r.Val().real, 321);
  EXPECT_EQ(r.U32(), 13u);
  EXPECT_EQ(r.Val().text, "hello");
  EXPECT_EQ(r.U32(), 14u);
  const Value failed = r.Val();
  // A failure is reported as an ordinary string value, so a tool reads it in the same way as a
  // result.
  EXPECT_EQ(failed.kind, KIND_STRING);
  EXPECT_EQ(failed.text, "Unable to evaluate");
  EXPECT_EQ(r.Left(), 0u);
  // No bytecode ran when the watch came: the scratch instance stood in.
  ASSERT_NE(g_seenSelf.self, nullptr);
  EXPECT_EQ(g_seenSelf.self, g_seenSelf.other);
  EXPECT_EQ(g_seenSelf.self->GetId(), 0);
  // The failing watch shows nothing and leaves the error switches as they were.
  EXPECT_EQ(TakeConsole().find("ERROR"), std::string::npos);
  EXPECT_EQ(g_ErrorDialogsEnabled, dialogs);
  EXPECT_FALSE(g_SilentErrors);
  // The watch's context and string table last only for the evaluation; a pointer left behind would
  // send later code to storage that is no longer there.
  EXPECT_EQ(g_pCurrentExec, nullptr);
  EXPECT_EQ(g_DebugEvalStrings, nullptr);
}

// --- state dumps, status and the console mirror ------------------------------------------------------

TEST_F(DebugTest, RunningDumpWithFlagsZero) {
  Run_Paused = false;
  Reply r = AskReply(Request(10).S32(0), 10);
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_EQ(r.U32(), 0u) << "no globals";
  // The order of the counts is not that of the kinds in command 12: here stacks come before maps,
  // while there a map is kind 1 and a stack kind 2.
  const uint32_t counts[] = {
      static_cast<uint32_t>(DS_ListTable.count),     static_cast<uint32_t>(DS_StackTable.count),
      static_cast<uint32_t>(DS_MapTable.count),      static_cast<uint32_t>(DS_QueueTable.count),
      static_cast<uint32_t>(DS_PriorityTable.count), static_cast<uint32_t>(DS_GridTable.count)};
  for (uint32_t c : counts) EXPECT_EQ(r.U32(), c);
  EXPECT_EQ(r.U32(), 0u) << "no instance list";
  EXPECT_EQ(r.Left(), 0u);
}

TEST_F(DebugTest, PausedDumpWithoutRunningCodeAndTheConsoleTextOnce) {
  Run_Paused = true;
  Debug_AppendOutput("a line for the tool\n");
  // The same request is sent twice. Sending the console text also empties it, so the second reply
  // has an empty string in the same place.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    Reply r = AskReply(Request(10).S32(DEBUG_DUMP_GLOBALS), 10);
    EXPECT_EQ(r.U32(), 1u);
    r.Raw(12);                 // memory
    // When no bytecode is running, this one value takes the place of the whole context, and the
    // globals follow at once.
    EXPECT_EQ(r.U64(), ~0ull); // no bytecode context
    r.Vars();                  // globals
    EXPECT_EQ(r.Str(), pass == 0 ? "a line for the tool\n" : "");
    // Six structure counts of four bytes each.
    r.Raw(24);              // counts
    EXPECT_EQ(r.U32(), 0u); // instances
    EXPECT_EQ(r.U32(), 0u); // render state
    EXPECT_EQ(r.U32(), 0u); // surfaces
    EXPECT_EQ(r.Str(), ""); // no pending error
    EXPECT_EQ(r.Left(), 0u);
  }
}

TEST_F(DebugTest, StatusWithNoFrameCountedAndItsFlags) {
  Run_Paused = false;
  Reply r = AskReply(Request(1).U32(0xABCD).S32(2), 1);
  EXPECT_EQ(r.U32(), 0u);
  // The request's first word comes back unchanged.
  EXPECT_EQ(r.U32(), 0xABCDu);
  EXPECT_EQ(r.S32(), 0) << "no frame since the last status: a frame rate of 0";
  r.Raw(12);
  EXPECT_EQ(r.Str(), "");
  EXPECT_EQ(r.S32(), 0) << "no measured frame: the profiler block is one 0";
  EXPECT_EQ(r.Left(), 0u);
  EXPECT_FALSE(Run_SpeedSync) << "bit 1 turns the frame limit off";
  // A second status without the bit turns the limit on again, which also leaves the switch as
  // other tests expect it.
  AskReply(Request(1).U32(0).S32(0), 1);
  EXPECT_TRUE(Run_SpeedSync);
}

TEST_F(DebugTest, ConsoleLinesThatDoNotFitAreDropped) {
  Debug_ClearOutput();
  // After 32760 characters a line of 10 would need 32770 and is dropped as a whole, not cut. The
  // later line of 5 still fits and gives 32765, so a dropped line does not close the buffer.
  Debug_AppendOutput(std::string(32760, 'x').c_str());
  Debug_AppendOutput("0123456789");
  int length = 0;
  Debug_OutputText(&length);
  EXPECT_EQ(length, 32760);
  Debug_AppendOutput("abcde");
  const char *text = Debug_OutputText(&length);
  EXPECT_EQ(length, 32765);
  EXPECT_STREQ(text + 32760, "abcde");
  EXPECT_EQ(Debug_OutputCapacity(), DEBUG_OUTPUT_CAPACITY);
  Debug_ClearOutput();
}

TEST_F(DebugTest, CommandsOutsideTheTableAnswerNothing) {
  // An unknown command writes no reply, not even a header, and is reported only on the console.
  for (uint32_t command : {0u, 5u, 19u, 4000u}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Ask(Request(command)), "");
    EXPECT_NE(TakeConsole().find("ProcessDebugPacket called with unknown command " + std::to_string(command) + "\n"),
              std::string::npos);
  }
}

TEST_F(DebugTest, PauseAndResumeLeaveAPendingStepAsItWas) {
  // A step is set as waiting by hand. Pausing and resuming may change only Run_Paused, and the
  // mode must still be 1 afterwards.
  g_VMStep.mode = 1;
  EXPECT_EQ(Ask(Request(3)), "");
  EXPECT_TRUE(Run_Paused);
  EXPECT_EQ(Ask(Request(4)), "");
  EXPECT_FALSE(Run_Paused);
  EXPECT_EQ(g_VMStep.mode, 1);
  // Mode -1 means no step is waiting; left at 1, the step could stop code run by a later test.
  g_VMStep = VMStepRequest{-1, -1, nullptr, 0, false};
}

// --- step decisions -------------------------------------------------------------------------------------

VMBuffer *Lines(std::vector<VMLineEntry> entries) {
  // Builds a line table as the machine would hold it. The entries are copied into a block of the
  // memory manager, and m_owned marks that block as the buffer's own; the caller owns the buffer.
  VMBuffer *table = new VMBuffer();
  table->m_size = static_cast<int32_t>(entries.size() * sizeof(VMLineEntry));
  table->m_data = static_cast<uint8_t *>(MemoryManager_Alloc(table->m_size, "tests/debugger", __LINE__, 0));
  std::memcpy(table->m_data, entries.data(), table->m_size);
  table->m_owned = true;
  return table;
}

TEST_F(DebugTest, StepDecisions) {
  static const char first[] = "a = 1;\nb = 2;\n";
  static const char second[] = "c = 3;\n";
  std::unique_ptr<VMBuffer> lines(Lines({{0, 0}, {8, 7}}));
  // Where the step was asked for and where the machine is next: whether it stops.
  struct Place {
    const char *source;
    // A larger depth is further down the calls. A step over does not stop deeper than where it
    // began, and a step out stops only above it.
    int pc, depth;
  };
  struct Case {
    const char *name;
    // 0 steps into, 1 over and 2 out.
    int mode;
    // Without running code the step counts as asked for at depth 0: each mode stops at the first
    // line there, but a step over does not stop at depth 1.
    bool fromCode; // false: no bytecode ran when the step was asked for
    Place from, at;
    bool stops;
  } cases[] = {
      {"into, same line", 0, true, {first, 0, 0}, {first, 4, 0}, false},
      {"into, next line", 0, true, {first, 0, 0}, {first, 8, 0}, true},
      {"into, a called unit", 0, true, {first, 0, 0}, {second, 0, 1}, true},
      {"over, a called unit", 1, true, {first, 0, 0}, {second, 0, 1}, false},
      {"over, next line", 1, true, {first, 0, 0}, {first, 8, 0}, true},
      {"over, back in the caller", 1, true, {second, 0, 1}, {first, 8, 0}, true},
      {"out, a new line of the same unit", 2, true, {first, 0, 0}, {first, 8, 0}, false},
      {"out, back in the caller", 2, true, {second, 0, 1}, {first, 8, 0}, true},
      {"out, deeper", 2, true, {first, 0, 0}, {second, 0, 1}, false},
      {"into, nothing ran before", 0, false, {}, {first, 0, 0}, true},
      {"over, nothing ran before", 1, false, {}, {first, 0, 0}, true},
      {"out, nothing ran before", 2, false, {}, {first, 0, 0}, true},
      {"over, nothing ran before, depth 1", 1, false, {}, {first, 0, 1}, false},
      {"into, code without source text", 0, true, {first, 0, 0}, {nullptr, 8, 0}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VMExecContext origin{};
    origin.lines = lines.get();
    origin.source = c.from.source;
    origin.pc = c.from.pc;
    origin.callDepth = c.from.depth;
    // Debug_Step takes its starting line, source and depth from the current context, so this must
    // be set before the call.
    g_pCurrentExec = c.fromCode ? &origin : nullptr;
    Run_Paused = true;
    Debug_Step(c.mode);
    EXPECT_FALSE(Run_Paused);
    VMExecContext next{};
    next.lines = lines.get();
    next.source = c.at.source;
    next.pc = c.at.pc;
    next.callDepth = c.at.depth;
    // The machine has moved on: the same globals now describe the place where the check has to
    // decide.
    g_pCurrentExec = &next;
    const uint32_t word = VM_Encode(0x84, 0, 0, 0);
    // The check is given the instruction about to run. It hands the same word back to let it run,
    // or the trap word to stop before it.
    EXPECT_EQ(VM_StepCheck(&next, word), c.stops ? VM_TRAP_STEP : word);
    // A stop uses the step up; otherwise it stays waiting for a later instruction.
    EXPECT_EQ(g_VMStep.mode, c.stops ? -1 : c.mode);
    // Both contexts are locals of this pass, so the global must let go of them before they end.
    g_pCurrentExec = nullptr;
    g_VMStep = VMStepRequest{-1, -1, nullptr, 0, false};
  }
}

} // namespace
} // namespace dbgtest
