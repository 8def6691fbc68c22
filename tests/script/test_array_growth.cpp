// Arrays that grow one item (or one row) at a time: the lengths the code sees
// stay exactly what was written, items never written read as real 0, nested
// arrays keep their owners through every move of a row, copies hold only
// what was written, and nothing leaks, in both engines.
#include "compiler_fixture.h"
#include "test_vm_support.h"
#include "value_kinds.h"

#include "Files/Variable/ScriptValue.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"

#include <string>

#include <unistd.h>

namespace {

class ArrayGrowth : public ::testing::Test {
protected:
  void SetUp() override {
    blocks_ = MemoryManager_BlockCount();
    ArrayIndexError = ArrayIndexErrorRecord{};
  }
  void TearDown() override {
    FreeValue(a);
    FreeValue(b);
    EXPECT_EQ(MemoryManager_BlockCount(), blocks_);
  }
  ScriptValue a{}, b{};
  int32_t blocks_ = 0;
};

TEST_F(ArrayGrowth, AppendsKeepTheLengthExactAndNestedOwnersRight) {
  constexpr int kItems = 300;
  for (int j = 0; j < kItems; ++j) {
    // Every even item holds an array of its own (the item owns it).
    ScriptValue item = MakeReal(j);
    if (j % 2 == 0) {
      item.kind = KIND_ARRAY;
      item.arr = CreateArray(nullptr); // the copy stored becomes its owner
    }
    SetArrayElement(a, item, PackArrayIndex(0, j));
    FreeValue(item);
    ASSERT_EQ(a.arr->rowCount, 1);
    ASSERT_EQ(a.arr->rows[0].length, j + 1);
    for (int k = 0; k <= j; k += 2) {
      const ScriptValue &held = a.arr->rows[0].items[k];
      ASSERT_EQ(KindOf(held), static_cast<int>(KIND_ARRAY));
      ASSERT_EQ(held.arr->owner, &held) << "item " << k << " after " << j + 1 << " appends";
    }
  }
  // One past the end is still out of range.
  ScriptValue out = MakeReal(1);
  EXPECT_FALSE(GetArrayElement(out, a, PackArrayIndex(0, kItems)));
  EXPECT_TRUE(ArrayIndexError.set);
  EXPECT_EQ(ArrayIndexError.rowLength, kItems);
  EXPECT_EQ(ArrayIndexError.rowCount, 1);
  // A nested array written through its owner changes in place.
  ScriptValue *nested = WritableArrayElementPtr(a, PackArrayIndex(0, 4));
  ASSERT_NE(nested, nullptr);
  ScriptValue seven = MakeReal(7);
  SetArrayElement(*nested, seven, PackArrayIndex(0, 1));
  EXPECT_EQ(nested->arr->rows[0].length, 2);
  EXPECT_EQ(ArrayElementPtr(*nested, PackArrayIndex(0, 1))->real, 7);
}

TEST_F(ArrayGrowth, ManyRowsGrowOneAtATime) {
  constexpr int kRows = 200;
  for (int i = 0; i < kRows; ++i) {
    ScriptValue v = MakeReal(i);
    SetArrayElement(a, v, PackArrayIndex(i, i % 3));
    ASSERT_EQ(a.arr->rowCount, i + 1);
  }
  for (int i = 0; i < kRows; ++i) {
    ASSERT_EQ(a.arr->rows[i].length, i % 3 + 1);
    for (int j = 0; j < i % 3; ++j) {
      ScriptValue r = MakeString("old");
      ASSERT_TRUE(GetArrayElement(r, a, PackArrayIndex(i, j)));
      EXPECT_EQ(KindWordOf(r), KIND_REAL);
      EXPECT_EQ(r.real, 0.0);
    }
    EXPECT_EQ(ArrayElementPtr(a, PackArrayIndex(i, i % 3))->real, i);
  }
  ScriptValue out = MakeReal(1);
  EXPECT_FALSE(GetArrayElement(out, a, PackArrayIndex(kRows, 0)));
  EXPECT_EQ(ArrayIndexError.rowCount, kRows);
  EXPECT_EQ(ArrayIndexError.rowLength, -1);
}

// A grid filled row by row: the first row doubles its way up, every later
// row takes the row before's length in one block, and rows shorter or
// longer than the one before keep their exact lengths and items.
TEST_F(ArrayGrowth, RowsFilledAfterALongerRowTakeItsLengthAtOnce) {
  const int lengths[] = {100, 100, 40, 100, 130};
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < lengths[i]; ++j) {
      ScriptValue v = MakeReal(i * 1000 + j);
      SetArrayElement(a, v, PackArrayIndex(i, j));
      if (i == 1 && j == 0) {
        // The first item of the second row already has room for the row.
        EXPECT_EQ(MemoryManager_GetSize(a.arr->rows[1].items), static_cast<int64_t>(100 * sizeof(ScriptValue)));
      }
    }
  }
  EXPECT_EQ(MemoryManager_GetSize(a.arr->rows[0].items), static_cast<int64_t>(128 * sizeof(ScriptValue)));
  EXPECT_EQ(MemoryManager_GetSize(a.arr->rows[1].items), static_cast<int64_t>(100 * sizeof(ScriptValue)));
  // A shorter row takes the longer one's room, its length its own.
  EXPECT_EQ(MemoryManager_GetSize(a.arr->rows[2].items), static_cast<int64_t>(100 * sizeof(ScriptValue)));
  // Past the row before's length, doubling from there: 40, 80, 160 and
  // 100, 200.
  EXPECT_EQ(MemoryManager_GetSize(a.arr->rows[3].items), static_cast<int64_t>(160 * sizeof(ScriptValue)));
  EXPECT_EQ(MemoryManager_GetSize(a.arr->rows[4].items), static_cast<int64_t>(200 * sizeof(ScriptValue)));
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(a.arr->rows[i].length, lengths[i]);
    for (int j = 0; j < lengths[i]; ++j) ASSERT_EQ(ArrayElementPtr(a, PackArrayIndex(i, j))->real, i * 1000 + j);
    EXPECT_EQ(ArrayElementPtr(a, PackArrayIndex(i, lengths[i])), nullptr);
  }
  // A gap in a row that takes the row before's room reads as zero.
  ScriptValue v = MakeReal(9);
  SetArrayElement(a, v, PackArrayIndex(5, 50));
  EXPECT_EQ(a.arr->rows[5].length, 51);
  EXPECT_EQ(MemoryManager_GetSize(a.arr->rows[5].items), static_cast<int64_t>(130 * sizeof(ScriptValue)));
  EXPECT_EQ(KindWordOf(*ArrayElementPtr(a, PackArrayIndex(5, 49))), KIND_REAL);
  EXPECT_EQ(ArrayElementPtr(a, PackArrayIndex(5, 49))->real, 0.0);
}

TEST_F(ArrayGrowth, ItemsBetweenTheOldEndAndAWriteReadAsZero) {
  // Grow, write beyond the end by a few, then fill the gap back in.
  for (int j = 0; j < 9; ++j) {
    ScriptValue text = MakeString("t");
    SetArrayElement(a, text, j);
    FreeValue(text);
  }
  ScriptValue five = MakeReal(5);
  SetArrayElement(a, five, 12);
  EXPECT_EQ(a.arr->rows[0].length, 13);
  for (int j = 9; j < 12; ++j) {
    const ScriptValue *item = ArrayElementPtr(a, j);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(KindWordOf(*item), KIND_REAL);
    EXPECT_EQ(item->real, 0.0);
  }
  EXPECT_EQ(ArrayElementPtr(a, 13), nullptr);
  // A copy made by writing through a sharer holds the same items, no more.
  SetArrayElement(b, a, ARRAY_NO_INDEX);
  ScriptValue six = MakeReal(6);
  SetArrayElement(b, six, 0);
  ASSERT_NE(a.arr, b.arr);
  EXPECT_EQ(b.arr->rows[0].length, 13);
  EXPECT_EQ(MemoryManager_GetSize(b.arr->rows[0].items), static_cast<int>(13 * sizeof(ScriptValue)));
  EXPECT_STREQ(ArrayElementPtr(b, 8)->str, "t");
  EXPECT_NE(ArrayElementPtr(b, 8)->str, ArrayElementPtr(a, 8)->str);
  EXPECT_EQ(ArrayElementPtr(a, 0)->kind, KIND_STRING);
  EXPECT_EQ(ArrayElementPtr(b, 0)->real, 6);
}

struct PastEndCase {
  const char *text;
  const char *treeError;
  const char *machineError; // a pattern of the message the bytecode machine exits with
};

class ArrayGrowthSource : public qftest::CompilerTest {
protected:
  // Runs the text in one engine; false with the error text when it fails.
  bool RunIn(const std::string &text, bool useVM, ScriptValue *result, std::string *error) {
    CCode *unit = Compile(text, false, useVM);
    if (unit == nullptr) {
      ADD_FAILURE() << "compile failed: " << ErrorText();
      return false;
    }
    g_SilentErrors = true;
    const bool ok = Run(unit, result, useVM);
    g_SilentErrors = false;
    *error = ErrorText();
    CompileErrorPending = false;
    return ok;
  }

  // The tree interpreter fails with its message; the machine, whose errors
  // end the run as a launched game's do, exits with its own.
  void ExpectFailsInBothEngines(const PastEndCase &c) {
    SCOPED_TRACE(c.text);
    ScriptValue result = MakeReal(0.0);
    std::string error;
    EXPECT_FALSE(RunIn(c.text, false, &result, &error));
    EXPECT_NE(error.find(c.treeError), std::string::npos) << error;
    FreeValue(result);

    CCode *unit = Compile(c.text, false, true);
    ASSERT_NE(unit, nullptr) << ErrorText();
    EXPECT_EXIT(
        {
          fflush(stdout);
          dup2(2, 1);
          g_HeadlessRun = true;
          g_ErrorDialogsEnabled = false;
          ScriptValue r = MakeReal(0.0);
          Run(unit, &r, true);
        },
        ::testing::ExitedWithCode(255), c.machineError);
  }
};

TEST_F(ArrayGrowthSource, TwoDimensionalFillReadsBackInBothEngines) {
  const char *text = "var a, i, j, s; for (i = 0; i < 40; i += 1) for (j = 0; j < 30; j += 1) a[i, j] = i * j;"
                     "s = 0; for (i = 0; i < 40; i += 1) for (j = 0; j < 30; j += 1) s += a[i, j];"
                     "b = a; b[39, 29] = -1; return s * 1000 + a[39, 29] + a[0, 0]";
  for (bool useVM : {true, false}) {
    SCOPED_TRACE(useVM ? "bytecode" : "tree");
    ScriptValue result = MakeReal(0.0);
    std::string error;
    ASSERT_TRUE(RunIn(text, useVM, &result, &error)) << error;
    // (0 + ... + 39) * (0 + ... + 29) = 780 * 435
    EXPECT_EQ(ValueToReal(result), 780.0 * 435.0 * 1000.0 + 39 * 29);
    FreeValue(result);
  }
}

const PastEndCase kPastEnd[] = {
    {"var a, j; for (j = 0; j < 100; j += 1) a[j] = j; return a[100]",
     "Unknown variable a or array index out of bounds",
     "Push :: Execution Error - Variable Index \\[0,100\\] out of range \\[1,100\\]"},
    {"var a, i; for (i = 0; i < 50; i += 1) a[i, 0] = i; return a[50, 0]",
     "Unknown variable a or array index out of bounds",
     "Push :: Execution Error - Variable Index \\[50,0\\] out of range \\[50,-1\\]"},
    // A negative index is refused before it is packed.
    {"var a, j; for (j = 0; j < 100; j += 1) a[j] = j; return a[-1]", "Negative array index",
     "Array index must be \\+'ve"},
    {"var a, i; for (i = 0; i < 10; i += 1) a[i] = 'v'; i = -1; a[i] = 3; return 1", "Negative array index",
     "Array index must be \\+'ve"},
};

TEST_F(ArrayGrowthSource, AccessesOutOfRangeFailInBothEngines) {
  for (const PastEndCase &c : kPastEnd) ExpectFailsInBothEngines(c);
}

// Indices the tree interpreter refuses are refused by the bytecode machine
// too, each before it is packed: none folds into another row or wraps.
const PastEndCase kRefusedIndices[] = {
    {"var a; a[0] = 1; return a[100000000]", "Array index >= 32000", "Array index must be < 32000"},
    {"var a; a[0] = 1; return a[10000000000]", "Array index >= 32000", "Array index must be < 32000"},
    {"var a, i; a[0] = 1; i = 10000000000; return a[i]", "Array index >= 32000", "Array index must be \\+'ve"},
    {"var a; a[100000, 100000] = 1; return 0", "Array index >= 32000", "Array index must be < 32000"},
    {"var a; a[0, 32000] = 1; return 0", "Array index >= 32000", "Array index must be < 32000"},
    {"var a, j; j = 40000; a[2, 0] = 1; return a[1, j]", "Array index >= 32000", "Array index must be < 32000"},
    {"var a; a[-100000, 0] = 1; return 0", "Negative array index", "Array index must be \\+'ve"},
    {"var a, i; i = 3000000000; a[i] = 1; return 0", "Array index >= 32000", "Array index must be \\+'ve"},
};

TEST_F(ArrayGrowthSource, IndicesTheTreeRefusesTheMachineRefuses) {
  for (const PastEndCase &c : kRefusedIndices) ExpectFailsInBothEngines(c);
}

// The last column and the last row are kept apart from their neighbours.
TEST_F(ArrayGrowthSource, TheLastColumnAndRowStayTheirOwn) {
  const char *text = "var a; a[3, 31999] = 5; a[4, 0] = 7; a[31999, 2] = 6;"
                     "return a[3, 31999] * 100 + a[4, 0] * 10 + a[31999, 2]";
  for (bool useVM : {true, false}) {
    SCOPED_TRACE(useVM ? "bytecode" : "tree");
    ScriptValue result = MakeReal(0.0);
    std::string error;
    ASSERT_TRUE(RunIn(text, useVM, &result, &error)) << error;
    EXPECT_EQ(ValueToReal(result), 576.0);
    FreeValue(result);
  }
}

// A chain of arrays nested far deeper than the native stack could recurse
// is made and let go in both engines.
TEST_F(ArrayGrowthSource, DeeplyNestedArraysAreFreedInBothEngines) {
  const char *text = "var a, b, i; a = 0; for (i = 0; i < 300000; i += 1) { b = 0; b[0] = a; a = b; }"
                     "b = 0; i = a[0]; i = i[0]; a = 0; i = 0; return 7";
  for (bool useVM : {true, false}) {
    SCOPED_TRACE(useVM ? "bytecode" : "tree");
    CCode *unit = Compile(text, false, useVM);
    ASSERT_NE(unit, nullptr) << ErrorText();
    const int64_t blocks = MemoryManager_BlockCount();
    ScriptValue result = MakeReal(0.0);
    g_SilentErrors = true;
    ASSERT_TRUE(Run(unit, &result, useVM)) << ErrorText();
    g_SilentErrors = false;
    EXPECT_EQ(ValueToReal(result), 7.0);
    FreeValue(result);
    EXPECT_LE(MemoryManager_BlockCount(), blocks + 16); // the chain is gone
  }
}

// Element stores and reads of locals, instance variables and globals: strings,
// shared arrays (copy on write; the owner writes in place and its sharers see
// it), nested arrays and a plain value turned into an array.
TEST_F(ArrayGrowthSource, ElementStoresAndReadsInBothEngines) {
  struct Case {
    const char *text;
    const char *expect; // the string of the result
  } cases[] = {
      {"var a; a[0] = 'x'; a[0] += 'y'; a[1, 2] = a[0]; return a[1, 2] + a[0]", "xyxy"},
      {"var a, b; a[1, 2] = 'y'; b = a; b[1, 2] = 'z'; return a[1, 2] + b[1, 2]", "yz"},
      {"var a, b; a[1, 2] = 'y'; b = a; b[1, 2] = 'z'; a[1, 2] = 'w'; return a[1, 2] + b[1, 2]", "wz"},
      {"var b, c; c[3] = 1; b = c; c[3] = 7; return b[3]", "7"},
      {"var b, c; c[3] = 1; b = c; c[3] = 7; b[3] = 9; return b[3] * 100 + c[3]", "907"},
      {"var s; s = 5; s[2] = 4; return s", "{ { 0,0,4 },  }"},
      {"var a, c, i; c[3] = 7; for (i = 0; i < 40; i += 1) a[2, i] = c; c[0] = 3; return a[2, 39]",
       "{ { 3,0,0,7 },  }"},
      {"var a, c, i; c[3] = 7; for (i = 0; i < 40; i += 1) a[2, i] = c; c[0] = 3; return a[2, 0]",
       "{ { 3,0,0,7 },  }"},
      {"var a; a[3, 1] = undefined; return a[3, 1]", "undefined"},
      {"var a; a[3, 1] = undefined; return a[3, 0]", "0"},
      {"sa[1] = 'q'; self.sa[1] += 'r'; return self.sa[1] + sa[1]", "qrqr"},
      {"global.ga[0, 1] = 2; global.ga[0, 1] *= 3; return global.ga[0, 1]", "6"},
      {"ua[4] = 'g'; ua[4] += 'h'; return ua", "{ { 0,0,0,0,gh },  }"},
  };
  for (const Case &c : cases) {
    for (bool useVM : {true, false}) {
      SCOPED_TRACE(std::string(c.text) + (useVM ? " (bytecode)" : " (tree)"));
      ScriptValue result = MakeReal(0.0);
      std::string error;
      ASSERT_TRUE(RunIn(c.text, useVM, &result, &error)) << error;
      TextBuffer text{};
      ValueToText(text, result);
      EXPECT_STREQ(TextBufferText(text), c.expect);
      FreeTextBuffer(text);
      FreeValue(result);
    }
  }
}

TEST_F(ArrayGrowthSource, RepeatedFillsLeaveNoBlocksBehind) {
  const char *text = "var a, i, j; for (i = 0; i < 20; i += 1) for (j = 0; j < 33; j += 1) a[i, j] = 'x';"
                     "g_grown = a; g_grown[0, 0] = 'copy'; g_grown = 0";
  for (bool useVM : {true, false}) {
    SCOPED_TRACE(useVM ? "bytecode" : "tree");
    CCode *unit = Compile(text, false, useVM);
    ASSERT_NE(unit, nullptr) << ErrorText();
    ScriptValue result = MakeReal(0.0);
    ASSERT_TRUE(Run(unit, &result, useVM)) << ErrorText();
    FreeValue(result);
    const int32_t blocks = MemoryManager_BlockCount();
    for (int round = 0; round < 3; ++round) {
      result = MakeReal(0.0);
      ASSERT_TRUE(Run(unit, &result, useVM)) << ErrorText();
      FreeValue(result);
    }
    EXPECT_EQ(MemoryManager_BlockCount(), blocks);
  }
}

// The bytecode machine's element stores and reads of every kind, over every
// kind held before, give what the general store and read give.
class ArrayElementVM : public vmtest::VMTest {
protected:
  void SetUp() override {
    VMTest::SetUp();
    self.reset(new CInstance(0.0f, 0.0f, 100000, 0, false));
    x = FindOrAddVariable("growth_x");
    y = FindOrAddVariable("growth_y");
    z = FindOrAddVariable("growth_z");
  }
  std::unique_ptr<CInstance> self;
  int x = 0, y = 0, z = 0;
};

TEST_F(ArrayElementVM, EveryKindStoresAndReadsAsTheGeneralAccess) {
  const int32_t index = PackArrayIndex(1, 2);
  for (const valuekinds::KindCase &before : valuekinds::kKinds) {
    for (const valuekinds::KindCase &c : valuekinds::kKinds) {
      SCOPED_TRACE(std::string(c.name) + " over " + before.name);
      // x and z: the same array, item [1, 2] holding the kind before.
      ScriptValue old = before.make();
      ScriptValue value = c.make();
      ScriptValue fresh = MakeReal(0.0);
      Variable_SetValue(self.get(), x, ARRAY_NO_INDEX, &fresh);
      Variable_SetValue(self.get(), z, ARRAY_NO_INDEX, &fresh);
      Variable_SetValue(self.get(), x, index, &old);
      Variable_SetValue(self.get(), z, index, &old);
      Variable_SetValue(self.get(), y, ARRAY_NO_INDEX, &value);
      // x[1, 2] = y by the machine; z[1, 2] by the general store.
      vmtest::Asm store;
      store.PushVar(-1, y).PushE(-1).PushI(index).PopVarIndexed(x, VMT_V);
      vmtest::RunCode(store, MakeReal(0.0), self.get(), self.get());
      Variable_SetValue(self.get(), z, index, &value);
      ScriptValue got = MakeReal(0.0), want = MakeReal(0.0);
      ASSERT_TRUE(Variable_GetValue(self.get(), x, index, &got));
      ASSERT_TRUE(Variable_GetValue(self.get(), z, index, &want));
      valuekinds::ExpectSameKindAndPayload(got, want);
      FreeValue(got);
      // And read back by the machine.
      vmtest::Asm read;
      read.PushE(-1).PushI(index).PushVarIndexed(x);
      ScriptValue readBack = vmtest::RunCode(read, MakeReal(0.0), self.get(), self.get());
      valuekinds::ExpectSameKindAndPayload(readBack, want);
      FreeValue(readBack);
      FreeValue(want);
      FreeValue(old);
      FreeValue(value);
    }
  }
  ScriptValue fresh = MakeReal(0.0);
  for (int id : {x, y, z}) Variable_SetValue(self.get(), id, ARRAY_NO_INDEX, &fresh);
}

} // namespace
