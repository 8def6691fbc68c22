// The link record, the binding of its names, the value routines and the
// collision script on small board fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Platform/Console.h"
#include "Files/Run/Run_Variables.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner_Link.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "game/Game_Handlers.h"
#include "game/Game_Link.h"
#include "game/Game_Values.h"

namespace {

// Exercises the compiled game's link record and the routines its handlers run on, without loading
// an archive. The fixture registers built-ins, fills the record, then resolves its name tables to
// ids and indices, and the tests inspect or run the result. Console output is gathered in this
// string through the debug hook, so refusals can be checked by their wording. Grids live in the
// global data structure table and reach the collision script as numeric handles, while the
// script's arguments end up in the instance's variable slots. The GameValues tests stand outside
// the fixture and need no link record.
std::string s_console;

// What the loader does after the last chunk.
void BindReferences(CompiledGameLink &link) {
  // Both tables end at an entry with a null name, so no count is needed. Names resolve against
  // what is registered at this moment, so registration has to come first.
  for (CompiledVarRef *v = link.varRefs; v->name != nullptr; ++v) v->id = VariableIdFromName(v->name);
  for (CompiledFuncRef *f = link.funcRefs; f->name != nullptr; ++f) {
    int index = -1;
    // A failed lookup is stored as -1 whatever the call left in index; the check of function
    // references depends on a negative index to tell a missing function.
    if (!FindFunctionIndex(f->name, &index)) index = -1;
    f->index = index;
  }
}

class GameTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_HeadlessRun = true;
    StoppingByError = false;
    // Clearing the built-ins and registering only the data structure family makes the set of
    // resolvable functions the same for each test, and leaves the draw functions unbound on
    // purpose.
    FreeBuiltins();
    InitDataStructureFunctions();
    InitVariables();
    MathEpsilon = 1e-10;
    std::memset(&link, 0, sizeof link);
    CompiledGameLink_Init(&link);
    BindReferences(link);
    // Cleared before the hook goes in, so a test sees only the text written after set-up. The
    // lambda can reach the string without a capture because it has namespace scope.
    s_console.clear();
    g_DebugAppendOutputHook = [](const char *text) { s_console += text; };
    DebugOutputWanted = true;
  }
  void TearDown() override {
    DebugOutputWanted = false;
    g_DebugAppendOutputHook = nullptr;
    // Grids made by a test stay in the global table until deleted here. Entries are nulled and the
    // count reset so that no later test meets a dangling pointer.
    for (int i = 0; i < DS_GridTable.count; ++i) {
      delete DS_GridTable.items[i];
      DS_GridTable.items[i] = nullptr;
    }
    DS_GridTable.count = 0;
  }
  // A grid of w x h cells given row by row.
  int Grid(int w, int h, std::initializer_list<double> cells) {
    int handle = DS_GridCreate(w, h);
    int k = 0;
    for (double d : cells) {
      ScriptValue v = MakeReal(d);
      // Cells fill left to right, then down: with w = 4 the seventh value has k = 6 and lands at
      // column 2, row 1.
      GridSetFast(handle, k % w, k / w, &v);
      ++k;
    }
    return handle;
  }
  double Choque(CInstance &inst, double xx, double zn, int shape, int board) {
    ScriptValue a[4] = {MakeReal(xx), MakeReal(zn), MakeReal(shape), MakeReal(board)};
    ScriptValue *args[4] = {&a[0], &a[1], &a[2], &a[3]};
    // Starting from undefined means the kind check below passes only if the script itself wrote a
    // real result.
    ScriptValue result = MakeUndefined();
    qfl_Script_scrChoque(&inst, &inst, result, 4, args);
    EXPECT_EQ(KindOf(result), KIND_REAL);
    return result.real;
  }
  CompiledGameLink link;
};

TEST_F(GameTest, InitFillsTheRecord) {
  EXPECT_EQ(link.embeddedArchive, nullptr);
  EXPECT_EQ(link.globalSlots, 4);
  EXPECT_EQ(link.instanceSlots, 15);
  EXPECT_EQ(link.codeEntryCount, 21);
  int vars = 0, funcs = 0;
  while (link.varRefs[vars].name != nullptr) ++vars;
  while (link.funcRefs[funcs].name != nullptr) ++funcs;
  EXPECT_EQ(vars, 24);
  EXPECT_EQ(funcs, 16);
  EXPECT_STREQ(link.codeTable[0].name, "qfl_Script_scrChoque");
  EXPECT_STREQ(link.codeTable[20].name, "qfl_Object_objPausa_KeyPress_32");
  EXPECT_EQ(Code_GetCompiledEntry(0), &link.codeTable[0]);
  // The 21 entries have indices 0 to 20, so 21 is the first past the end and must give null.
  EXPECT_EQ(Code_GetCompiledEntry(21), nullptr);
  EXPECT_EQ(g_InstanceSlotCount, 15);
}

TEST_F(GameTest, VariableNamesBindBuiltinsAndGameVariables) {
  const char *builtins[] = {"score", "room_speed", "x", "y", "room_persistent", "room"};
  for (CompiledVarRef *v = link.varRefs; v->name != nullptr; ++v) {
    bool isBuiltin = false;
    for (const char *b : builtins) isBuiltin = isBuiltin || std::strcmp(b, v->name) == 0;
    if (isBuiltin) {
      EXPECT_GE(v->id, 0) << v->name;
      EXPECT_LT(v->id, VARIABLE_BUILTIN_LIMIT) << v->name;
    } else {
      // Built-in and game variables occupy separate id ranges; an id from the user range must also
      // lead back to the same name.
      EXPECT_GE(v->id, VARIABLE_USER_BASE) << v->name;
      EXPECT_STREQ(VariableNameFromId(v->id), v->name);
    }
  }
}

TEST_F(GameTest, GridFunctionsBindAndAMissingOneRefusesTheStart) {
  for (int ref : {FN_DS_GRID_WIDTH, FN_DS_GRID_HEIGHT, FN_DS_GRID_DESTROY, FN_DS_GRID_SET_REGION, FN_DS_GRID_MULTIPLY,
                  FN_DS_GRID_ADD_GRID_REGION, FN_DS_GRID_COPY, FN_DS_GRID_RESIZE}) {
    const CompiledFuncRef &f = link.funcRefs[ref];
    ASSERT_GE(f.index, 0) << f.name;
    const char *name = nullptr;
    BuiltinFunction fn = nullptr;
    int argc = 0;
    GetBuiltinInfo(f.index, &name, &fn, &argc);
    EXPECT_STREQ(name, f.name);
  }
  // Only the ds family is registered here, so the draw functions are missing.
  EXPECT_FALSE(CompiledGame_CheckFunctionRefs());
  EXPECT_NE(s_console.find("\"draw_line\""), std::string::npos);
  // A bound function must not be reported along with the missing ones.
  EXPECT_EQ(s_console.find("\"ds_grid_width\""), std::string::npos);
  // Index 0 is not the function these names ask for, but nothing is called here: the check accepts
  // any index that is not negative.
  for (CompiledFuncRef *f = link.funcRefs; f->name != nullptr; ++f)
    if (f->index < 0) f->index = 0;
  EXPECT_TRUE(CompiledGame_CheckFunctionRefs());
}

TEST_F(GameTest, CodeIndicesMustNameCodeOfTheirKind) {
  struct Case {
    // Entry 0 is a script, so it passes as a script and is refused as an event handler. Both -1
    // and 21 fall outside the table.
    int index;
    bool script, accepted;
  } cases[] = {{0, true, true}, {0, false, false}, {21, false, false}, {-1, false, false}, {21, true, false}};
  for (const Case &c : cases)
    EXPECT_EQ(CompiledGame_CheckCodeIndex(c.index, c.script, "objX"), c.accepted) << c.index << " " << c.script;
  EXPECT_NE(s_console.find("objX has code index 21"), std::string::npos);
  // Linking the game installs the checks the loader runs.
  EXPECT_EQ(g_CompiledGameHooks.codeIndexCheck, &CompiledGame_CheckCodeIndex);
  EXPECT_EQ(g_CompiledGameHooks.functionRefsCheck, &CompiledGame_CheckFunctionRefs);
}

TEST_F(GameTest, NewInstanceSlotsReadRealZero) {
  // The slots are sized by the count that the link's initialisation set, so the instance has to be
  // made after it.
  CInstance inst(0, 0, 100001, 0, false);
  ASSERT_NE(inst.GetVariableSlots(), nullptr);
  for (int k = 0; k < 15; ++k) {
    EXPECT_EQ(Game_Slot(&inst, k).kind, static_cast<uint32_t>(KIND_REAL));
    EXPECT_EQ(Game_Slot(&inst, k).real, 0.0);
  }
}

TEST(GameValues, CopyDuplicatesStringsAndSharesArrays) {
  ScriptValue dst = MakeReal(3);
  ScriptValue text = MakeString("abc");
  Game_CopyValue(dst, text);
  ASSERT_EQ(KindOf(dst), KIND_STRING);
  // Different pointers show that dst owns its own text, which is why both values are freed at the
  // end.
  EXPECT_NE(dst.str, text.str);
  EXPECT_STREQ(dst.str, "abc");
  ScriptValue arr{};
  arr.kind = KIND_ARRAY;
  arr.arr = CreateArray(nullptr);
  int before = arr.arr->refCount;
  Game_CopyValue(dst, arr); // releases the string first
  EXPECT_EQ(dst.arr, arr.arr);
  EXPECT_EQ(arr.arr->refCount, before + 1);
  // Sharing adds a reference and also moves the array's owner mark to the destination.
  EXPECT_EQ(arr.arr->owner, &dst);
  Game_CopyValue(dst, dst); // onto itself: unchanged
  EXPECT_EQ(arr.arr->refCount, before + 1);
  FreeValue(dst);
  FreeValue(arr);
  FreeValue(text);
}

TEST(GameValues, Comparisons) {
  MathEpsilon = 1e-10;
  // The gap to 8 is 1e-11, inside the epsilon of 1e-10, so the two count as equal; in the next
  // line the gap is 1e-7 and the value is less.
  EXPECT_FALSE(Game_LessConst(7.99999999999, 8));
  EXPECT_TRUE(Game_LessConst(7.9999999, 8));
  EXPECT_TRUE(Game_Truth(0.51));
  // Truth begins strictly above 0.5.
  EXPECT_FALSE(Game_Truth(0.5));
  EXPECT_TRUE(Game_Less(MakeReal(1), MakeReal(2)));
  // Operands of different number kinds do not compare as less, even though 1 is below 2.
  EXPECT_FALSE(Game_Less(MakeReal(1), MakeInt32(2)));
  ScriptValue a = MakeString("a"), b = MakeString("b");
  EXPECT_TRUE(Game_Less(a, b));
  EXPECT_FALSE(Game_Less(b, a));
  EXPECT_TRUE(Game_Equal(a, a));
  EXPECT_FALSE(Game_Equal(a, b));
  FreeValue(a);
  FreeValue(b);
  EXPECT_TRUE(Game_Equal(MakeUndefined(), MakeUndefined()));
  // Equal int64 values are still unequal here, unlike reals, strings and undefined.
  EXPECT_FALSE(Game_Equal(MakeInt64(1), MakeInt64(1)));
  EXPECT_TRUE(Game_Equal(MakeReal(2), MakeReal(2 + 1e-11)));
  // A value exactly epsilon away still counts as zero, so it is not above zero either.
  EXPECT_TRUE(Game_IsZero(1e-10));
  EXPECT_FALSE(Game_AboveZero(1e-10));
  EXPECT_TRUE(Game_AtLeastZero(-1e-10));
  EXPECT_TRUE(Game_LessEqualConst(8 + 5e-11, 8));
  EXPECT_TRUE(Game_GreaterConst(4.1, 4));
  EXPECT_TRUE(Game_EqualConst(4 + 5e-11, 4));
}

TEST(GameValues, OperatorRoutinesAndDiv) {
  struct Case {
    double q, expected;
  } cases[] = {{-3, -1}, {3, 1}, {4, 2}, {-4, -2}, {1, 0}, {0.9, 0}};
  for (const Case &c : cases) EXPECT_EQ(Value_Div2(MakeReal(c.q)), c.expected) << c.q;
  // An operand that is not a real yields 0, not 4.
  EXPECT_EQ(Value_Div2(MakeInt32(8)), 0.0);

  ScriptValue two = MakeReal(2), five = MakeReal(5);
  EXPECT_EQ(Value_Add(&two, &five).real, 7.0);
  EXPECT_EQ(Value_Subtract(&two, &five).real, -3.0);
  EXPECT_EQ(Value_SubtractInt(&five, 1).real, 4.0);
  EXPECT_EQ(Value_RealSubtract(3, &two).real, 1.0);
  ScriptValue i32 = MakeInt32(9);
  // With an int32 on the right nothing is subtracted and the 3 comes back; below, an int32 on the
  // left comes back unchanged with its kind.
  EXPECT_EQ(Value_RealSubtract(3, &i32).real, 3.0);
  ScriptValue s = Value_Subtract(&i32, &two);
  EXPECT_EQ(KindOf(s), KIND_INT32);
  EXPECT_EQ(s.v32, 9);
  ScriptValue ab = MakeString("ab"), cd = MakeString("cd");
  ScriptValue joined = Value_Add(&ab, &cd);
  EXPECT_STREQ(joined.str, "abcd");
  FreeValue(joined);
  ScriptValue p = MakeReal(1);
  Value_AddNumberInPlace(p, 2);
  EXPECT_EQ(p.real, 3.0);
  EXPECT_EQ(Value_DivideAssign(&five, 2).real, 2.5);
  FreeValue(ab);
  FreeValue(cd);
}

TEST_F(GameTest, ChoqueFindsOverlapsOnly) {
  // The filled cells are (2,1) and (0,2). Their values 4 and 2 only matter as not zero, since the
  // script answers 1 for an overlap.
  int board = Grid(4, 3, {0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 0, 0});
  int shape = Grid(3, 2, {1, 1, 1, 0, 0, 1}); // k = 3: bar with a block under its right end
  CInstance piece(0, 0, 100001, 1, false);
  struct Case {
    double xx, zn, expected;
  } cases[] = {
      {0, 0, 1}, // the block under the right end lies on (2,1)
      {1, 0, 0}, // block at (3,1) empty; (2,0) empty
      {0, 1, 1}, // top row covers (2,1)
      {1, 1, 1}, // (2,1) under the bar
      {-0, 1, 1},
  };
  for (const Case &c : cases) EXPECT_EQ(Choque(piece, c.xx, c.zn, shape, board), c.expected) << c.xx << "," << c.zn;
  // An empty shape cell over a filled board cell is no overlap: (0,1) of the
  // shape lies on (0,2) at position (0,1).
  int board2 = Grid(4, 3, {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0});
  EXPECT_EQ(Choque(piece, 0, 1, shape, board2), 0.0);
  // One column further the bar covers (1,1) to (3,1) and the block (3,2), all empty on this board.
  // This is also the call whose arguments the slots are checked for below.
  EXPECT_EQ(Choque(piece, 1, 1, shape, board2), 0.0);
  // The arguments land in the piece's slots.
  EXPECT_EQ(Game_Slot(&piece, SLOT_XX).real, 1.0);
  EXPECT_EQ(Game_Slot(&piece, SLOT_ZN).real, 1.0);
  EXPECT_EQ(Game_Slot(&piece, SLOT_TETROMINO).real, static_cast<double>(shape));
  EXPECT_EQ(Game_Slot(&piece, SLOT_TABLERO).real, static_cast<double>(board2));
}

TEST_F(GameTest, ChoqueWithArgumentsPointingAtItsOwnSlots) {
  int board = Grid(2, 2, {0, 0, 0, 8});
  int shape = Grid(1, 1, {2});
  CInstance piece(0, 0, 100001, 1, false);
  Game_Slot(&piece, SLOT_XX) = MakeReal(1);
  Game_Slot(&piece, SLOT_ZN) = MakeReal(1);
  Game_Slot(&piece, SLOT_TETROMINO) = MakeReal(shape);
  Game_Slot(&piece, SLOT_TABLERO) = MakeReal(board);
  ScriptValue *s = piece.GetVariableSlots();
  // Each argument points at the very slot the script stores it in, so a store that cleared its
  // target before reading the source would lose the value. Position (1,1) puts the single shape
  // cell on the 8, hence the expected 1.
  ScriptValue *args[4] = {&s[SLOT_XX], &s[SLOT_ZN], &s[SLOT_TETROMINO], &s[SLOT_TABLERO]};
  ScriptValue result = MakeUndefined();
  qfl_Script_scrChoque(&piece, &piece, result, 4, args);
  EXPECT_EQ(result.real, 1.0);
  EXPECT_EQ(Game_Slot(&piece, SLOT_XX).real, 1.0);
}

} // namespace
