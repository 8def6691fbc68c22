#include "Files/Code/Code_Error.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Run/Run_Global.h"
#include "Platform/MemoryManager.h"
#include "script/value_kinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class ScriptArrayTest : public ::testing::Test {
protected:
  void SetUp() override {
    blocks_ = MemoryManager_BlockCount();
    ArrayIndexError = ArrayIndexErrorRecord{};
  }
  void TearDown() override {
    for (ScriptValue *v : {&a, &b, &c}) FreeValue(*v);
    // Every array, row and item block went back.
    EXPECT_EQ(MemoryManager_BlockCount(), blocks_);
  }
  static ScriptValue Real(double d) { return MakeReal(d); }
  static double At(const ScriptValue &v, int row, int column) {
    const ScriptValue *item = ArrayElementPtr(v, PackArrayIndex(row, column));
    return item ? item->real : -999.0;
  }
  void ExpectIndexError(int row, int column, int rowCount, int rowLength) {
    EXPECT_TRUE(ArrayIndexError.set);
    EXPECT_EQ(ArrayIndexError.row, row);
    EXPECT_EQ(ArrayIndexError.column, column);
    EXPECT_EQ(ArrayIndexError.rowCount, rowCount);
    EXPECT_EQ(ArrayIndexError.rowLength, rowLength);
    ArrayIndexError = ArrayIndexErrorRecord{};
  }

  ScriptValue a{}, b{}, c{};
  int32_t blocks_ = 0;
};

TEST_F(ScriptArrayTest, NegativeIndicesFailOnReadAndWrite) {
  ScriptValue one = Real(1);
  SetArrayElement(a, one, 0);
  struct Case {
    int32_t index;
    int row, column, rowLength;
  } cases[] = {{-1, 0, -1, 1}, {-32000, -1, 0, -1}, {-32001, -1, -1, -1}};
  for (const Case &k : cases) {
    ScriptValue result = MakeString("old");
    EXPECT_FALSE(GetArrayElement(result, a, k.index));
    EXPECT_EQ(KindWordOf(result), KIND_REAL);
    EXPECT_EQ(result.real, 0.0);
    ExpectIndexError(k.row, k.column, 1, k.rowLength);

    ScriptValue five = Real(5);
    SetArrayElement(a, five, k.index);
    ExpectIndexError(k.row, k.column, 1, k.rowLength);
    EXPECT_EQ(a.arr->rowCount, 1);
    EXPECT_EQ(a.arr->rows[0].length, 1);
    EXPECT_EQ(WritableArrayElementPtr(a, k.index), nullptr);
  }
}

TEST_F(ScriptArrayTest, WritingGrowsRowsAndRowExactly) {
  ScriptValue seven = Real(7);
  SetArrayElement(a, seven, PackArrayIndex(3, 5));
  ASSERT_EQ(KindOf(a), static_cast<int>(KIND_ARRAY));
  ScriptArray *array = a.arr;
  EXPECT_EQ(array->owner, &a);
  EXPECT_EQ(array->rowCount, 4);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(array->rows[i].length, 0);
    EXPECT_EQ(array->rows[i].items, nullptr);
  }
  EXPECT_EQ(array->rows[3].length, 6);
  for (int j = 0; j < 5; ++j) {
    ScriptValue r{};
    EXPECT_TRUE(GetArrayElement(r, a, PackArrayIndex(3, j)));
    EXPECT_EQ(KindWordOf(r), KIND_REAL);
    EXPECT_EQ(r.real, 0.0);
  }
  EXPECT_EQ(At(a, 3, 5), 7.0);
  EXPECT_EQ(MemoryManager_GetSize(array->rows), static_cast<int>(4 * sizeof(ArrayRow)));
  EXPECT_EQ(MemoryManager_GetSize(array->rows[3].items), static_cast<int>(6 * sizeof(ScriptValue)));
}

TEST_F(ScriptArrayTest, SharedArrayIsCopiedOnTheNonOwnersFirstWrite) {
  ScriptValue one = Real(1), two = Real(2), ten = Real(10), twenty = Real(20);
  SetArrayElement(a, one, 0);
  SetArrayElement(a, two, 1);
  SetArrayElement(b, a, ARRAY_NO_INDEX);
  ASSERT_EQ(b.arr, a.arr);
  EXPECT_EQ(a.arr->refCount, 2);
  EXPECT_EQ(a.arr->owner, &a);

  SetArrayElement(a, ten, 0); // the owner writes in place
  EXPECT_EQ(b.arr, a.arr);
  EXPECT_EQ(At(b, 0, 0), 10.0);

  SetArrayElement(b, twenty, 0); // b takes its own copy
  ASSERT_NE(b.arr, a.arr);
  EXPECT_EQ(a.arr->refCount, 1);
  EXPECT_EQ(b.arr->refCount, 1);
  EXPECT_EQ(b.arr->owner, &b);
  EXPECT_EQ(At(a, 0, 0), 10.0);
  EXPECT_EQ(At(b, 0, 0), 20.0);
  EXPECT_EQ(At(b, 0, 1), 2.0);
}

TEST_F(ScriptArrayTest, SoleHolderWritesInPlaceWhoeverOwns) {
  ScriptValue one = Real(1), two = Real(2);
  SetArrayElement(a, one, 0);
  SetArrayElement(b, a, ARRAY_NO_INDEX);
  ScriptArray *shared = a.arr;
  FreeValue(a); // b is left as the only holder, and no one owns it
  EXPECT_EQ(shared->owner, nullptr);
  EXPECT_EQ(shared->refCount, 1);
  SetArrayElement(b, two, 0);
  EXPECT_EQ(b.arr, shared);
  EXPECT_EQ(shared->owner, &b);
}

TEST_F(ScriptArrayTest, WholeArrayAssignmentNamesTheOwner) {
  // Into a value holding no array: the receiver owns an unowned array.
  ScriptValue one = Real(1);
  a.kind = KIND_ARRAY;
  a.arr = CreateArray(nullptr);
  SetArrayElement(b, a, ARRAY_NO_INDEX);
  EXPECT_EQ(a.arr->owner, &b);
  FreeValue(b);
  EXPECT_EQ(a.arr->owner, nullptr);
  // Into a value already holding an array: the giver becomes the owner.
  SetArrayElement(c, one, 0);
  SetArrayElement(c, a, ARRAY_NO_INDEX);
  EXPECT_EQ(c.arr, a.arr);
  EXPECT_EQ(a.arr->owner, &a);
  EXPECT_EQ(a.arr->refCount, 2);
}

TEST_F(ScriptArrayTest, ReadingARowThatDoesNotExistFillsTheRecord) {
  ScriptValue one = Real(1);
  SetArrayElement(a, one, PackArrayIndex(0, 2));
  ScriptValue r{};
  EXPECT_FALSE(GetArrayElement(r, a, PackArrayIndex(1, 4)));
  ExpectIndexError(1, 4, 1, -1);
  EXPECT_FALSE(GetArrayElement(r, a, PackArrayIndex(0, 3)));
  ExpectIndexError(0, 3, 1, 3);
  EXPECT_EQ(ArrayElementPtr(a, PackArrayIndex(1, 0)), nullptr);
  EXPECT_EQ(ArrayElementPtr(a, PackArrayIndex(0, 3)), nullptr);

  ScriptValue nullArray{};
  nullArray.kind = KIND_ARRAY;
  EXPECT_FALSE(GetArrayElement(r, nullArray, 0));
  ExpectIndexError(0, 0, 0, -1);
  EXPECT_EQ(ArrayElementPtr(nullArray, 0), nullptr);
}

TEST_F(ScriptArrayTest, ReadingNamesTheOwnerAndSharesNestedArrays) {
  a.kind = KIND_ARRAY;
  a.arr = CreateArray(nullptr);
  ScriptValue r{};
  EXPECT_TRUE(GetArrayElement(r, a, ARRAY_NO_INDEX));
  EXPECT_EQ(a.arr->owner, &a);
  EXPECT_EQ(r.arr, a.arr);
  EXPECT_EQ(a.arr->refCount, 2);
  FreeValue(r);

  ScriptValue text = MakeString("x");
  SetArrayElement(a, text, PackArrayIndex(0, 1));
  EXPECT_TRUE(GetArrayElement(r, a, PackArrayIndex(0, 1)));
  EXPECT_STREQ(r.str, "x");
  EXPECT_NE(r.str, text.str);
  FreeValue(r);
  FreeValue(text);
}

TEST_F(ScriptArrayTest, IndexingANonArrayIsAnErrorThenReadsTheWholeValue) {
  // The report kept from an earlier test is not this test's block.
  MemoryManager_Free(LastErrorText);
  LastErrorText = nullptr;
  blocks_ = MemoryManager_BlockCount();
  g_IsLaunchedGame = true;
  g_HeadlessRun = true;
  a = MakeReal(4);
  ScriptValue r{};
  EXPECT_TRUE(GetArrayElement(r, a, 0));
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_END);
  ASSERT_NE(LastErrorText, nullptr);
  EXPECT_NE(std::string(LastErrorText).find("trying to index a variable which is not an array"), std::string::npos);
  EXPECT_EQ(r.real, 4.0);

  StoppingByError = false;
  RoomChangeCode = ROOM_CHANGE_NONE;
  EXPECT_TRUE(GetArrayElement(r, a, ARRAY_NO_INDEX)); // no index: no error
  EXPECT_EQ(RoomChangeCode, ROOM_CHANGE_NONE);
  g_IsLaunchedGame = false;
  g_HeadlessRun = false;
  StoppingByError = false;
  MemoryManager_Free(LastErrorText); // the report kept for error_last
  LastErrorText = nullptr;
}

TEST_F(ScriptArrayTest, IndexedWriteTurnsAnyValueIntoAnArray) {
  a = MakeString("text");
  ScriptValue one = Real(1);
  SetArrayElement(a, one, 2);
  ASSERT_EQ(KindOf(a), static_cast<int>(KIND_ARRAY));
  EXPECT_EQ(a.arr->rows[0].length, 3);

  // Writing an element of the array into a later place of the same row,
  // which moves the row's items.
  SetArrayElement(a, a.arr->rows[0].items[2], 40);
  EXPECT_EQ(At(a, 0, 40), 1.0);
}

TEST_F(ScriptArrayTest, CloneSharesNestedArrays) {
  ScriptValue one = Real(1);
  SetArrayElement(b, one, 0);
  SetArrayElement(a, b, 0); // a[0] holds b's array
  ScriptArray *nested = b.arr;
  EXPECT_EQ(nested->refCount, 2);
  ScriptArray *clone = CloneArray(a.arr, &c);
  c.kind = KIND_ARRAY;
  c.arr = clone;
  EXPECT_EQ(clone->owner, &c);
  EXPECT_EQ(clone->rows[0].items[0].arr, nested);
  EXPECT_EQ(nested->refCount, 3);
  EXPECT_EQ(CloneArray(nullptr, &c), nullptr);
}

TEST_F(ScriptArrayTest, OwnersOfNestedArraysFollowTheirItemsWhenARowMoves) {
  ScriptValue one = Real(1);
  ScriptValue nested{};
  nested.kind = KIND_ARRAY;
  nested.arr = CreateArray(nullptr);
  SetArrayElement(a, nested, 0); // the item becomes the owner
  FreeValue(nested);
  ScriptArray *inner = a.arr->rows[0].items[0].arr;
  ASSERT_EQ(inner->owner, &a.arr->rows[0].items[0]);
  SetArrayElement(a, one, 500); // grows (and moves) row 0
  EXPECT_EQ(inner->owner, &a.arr->rows[0].items[0]);
}

TEST_F(ScriptArrayTest, WritableElementPointer) {
  a = MakeReal(3);
  ScriptValue *item = WritableArrayElementPtr(a, PackArrayIndex(1, 2));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(a.arr->owner, &a);
  EXPECT_EQ(a.arr->rowCount, 2);
  SetReal(*item, 8);
  EXPECT_EQ(At(a, 1, 2), 8.0);

  SetArrayElement(b, a, ARRAY_NO_INDEX);
  ScriptArray *shared = a.arr;
  ScriptValue *copyItem = WritableArrayElementPtr(b, PackArrayIndex(1, 2));
  EXPECT_NE(b.arr, shared); // b shared without owning: it took a clone
  SetReal(*copyItem, 9);
  EXPECT_EQ(At(a, 1, 2), 8.0);
  EXPECT_EQ(At(b, 1, 2), 9.0);
}

TEST_F(ScriptArrayTest, StoreIntoAWritableArray) {
  a.kind = KIND_ARRAY;
  a.arr = CreateArray(&a);
  ScriptValue text = MakeString("s");
  StoreArrayElement(a, text, PackArrayIndex(2, 1));
  EXPECT_EQ(a.arr->rowCount, 3);
  EXPECT_STREQ(ArrayElementPtr(a, PackArrayIndex(2, 1))->str, "s");
  StoreArrayElement(a, text, -5);
  ExpectIndexError(0, -5, 3, 0);
  FreeValue(text);
}

// A value moved into an item lands as the general store lands it, at every
// place a row can take it, over every kind held there; the moved value is
// left undefined and the item keeps its flags.
TEST_F(ScriptArrayTest, MovedItemsLandAsTheGeneralStoreLandsThem) {
  struct Place {
    const char *name;
    int filled; // items written into row 0 first (item 1 holds the kind before)
    int32_t index;
  } places[] = {
      {"over an item", 3, 1},       {"appended in the row's room", 3, 3},      {"appended to a full row", 4, 4},
      {"past the row's end", 3, 6}, {"in a new row", 3, PackArrayIndex(2, 0)},
  };
  for (const Place &place : places) {
    for (const valuekinds::KindCase &before : valuekinds::kKinds) {
      for (const valuekinds::KindCase &moved : valuekinds::kKinds) {
        SCOPED_TRACE(std::string(moved.name) + " over " + before.name + ", " + place.name);
        for (ScriptValue *twin : {&a, &b}) {
          for (int j = 0; j < place.filled; ++j) {
            ScriptValue item = j == 1 ? before.make() : Real(j);
            SetArrayElement(*twin, item, j);
            FreeValue(item);
          }
          twin->arr->rows[0].items[1].flags = 0x55;
        }
        ASSERT_EQ(MemoryManager_GetSize(a.arr->rows[0].items), static_cast<int64_t>(4 * sizeof(ScriptValue)));
        ScriptValue value = moved.make(), general = moved.make();
        ASSERT_TRUE(MoveArrayElement(a, value, place.index));
        EXPECT_EQ(value.kind, KIND_UNDEFINED);
        EXPECT_EQ(value.v64, 0);
        SetArrayElement(b, general, place.index);
        FreeValue(general);
        ASSERT_EQ(a.arr->rowCount, b.arr->rowCount);
        EXPECT_EQ(a.arr->owner, &a);
        for (int32_t r = 0; r < a.arr->rowCount; ++r) {
          ASSERT_EQ(a.arr->rows[r].length, b.arr->rows[r].length) << "row " << r;
          for (int32_t j = 0; j < a.arr->rows[r].length; ++j)
            valuekinds::ExpectSameKindAndPayload(a.arr->rows[r].items[j], b.arr->rows[r].items[j]);
        }
        FreeValue(a);
        FreeValue(b);
      }
    }
  }
}

// A move writes in place for the sole holder of an array that names no
// owner (which it then names), and does nothing for a sharer that does not
// own the array.
TEST_F(ScriptArrayTest, MovesWriteOnlyIntoArraysTheTargetWritesInPlace) {
  ScriptValue one = Real(1);
  SetArrayElement(a, one, 0);
  a.arr->owner = nullptr;
  ScriptValue two = Real(2);
  ASSERT_TRUE(MoveArrayElement(a, two, 1));
  EXPECT_EQ(a.arr->owner, &a);
  EXPECT_EQ(At(a, 0, 1), 2.0);

  SetArrayElement(b, a, ARRAY_NO_INDEX);
  ASSERT_EQ(b.arr, a.arr);
  ScriptValue three = Real(3);
  EXPECT_FALSE(MoveArrayElement(b, three, 0));
  EXPECT_EQ(KindWordOf(three), KIND_REAL);
  EXPECT_EQ(three.real, 3.0);
  EXPECT_EQ(At(a, 0, 0), 1.0);
  EXPECT_EQ(b.arr, a.arr);
  ScriptValue four = Real(4);
  EXPECT_FALSE(MoveArrayElement(a, four, -1));
  EXPECT_FALSE(MoveArrayElement(c, four, 0)); // no array at all
  EXPECT_EQ(four.real, 4.0);
}

// A row's block is not cleared when it is made: an item past the old end of
// a row written at a gap still reads as real 0, even in a block that held
// other bytes before.
TEST_F(ScriptArrayTest, GapsInAFreshRowReadAsZeroOverUsedMemory) {
  for (int j = 0; j < 40; ++j) {
    ScriptValue v = Real(j);
    SetArrayElement(a, v, j);
  }
  // Rows 1 and 2 exist (row 1 empty), so that the next block made is row
  // 1's, which takes the length of the row before: 40 items.
  ScriptValue last = Real(1);
  SetArrayElement(a, last, PackArrayIndex(2, 0));
  ASSERT_EQ(a.arr->rows[1].items, nullptr);
  const size_t bytes = 40 * sizeof(ScriptValue);
  void *used = MemoryManager_Alloc(bytes, "test", __LINE__, 0);
  std::memset(used, 0xA5, bytes);
  MemoryManager_Free(used);
  ScriptValue v = Real(7);
  SetArrayElement(a, v, PackArrayIndex(1, 20));
  ASSERT_EQ(MemoryManager_GetSize(a.arr->rows[1].items), static_cast<int64_t>(bytes));
  if (static_cast<void *>(a.arr->rows[1].items) != used) GTEST_SKIP() << "the row did not take the used block";
  EXPECT_EQ(a.arr->rows[1].length, 21);
  for (int j = 0; j < 20; ++j) {
    const ScriptValue &item = a.arr->rows[1].items[j];
    EXPECT_EQ(item.kind, KIND_REAL) << j;
    EXPECT_EQ(item.flags, 0u) << j;
    EXPECT_EQ(item.real, 0.0) << j;
  }
  EXPECT_EQ(At(a, 1, 20), 7.0);
  // Appended one by one, in the used room, each item is as written.
  for (int j = 21; j < 40; ++j) {
    ScriptValue w = Real(j);
    ASSERT_TRUE(MoveArrayElement(a, w, PackArrayIndex(1, j)));
    EXPECT_EQ(a.arr->rows[1].items[j].flags, 0u);
  }
  EXPECT_EQ(At(a, 1, 39), 39.0);
  EXPECT_EQ(a.arr->rows[1].length, 40);
  EXPECT_EQ(MemoryManager_GetSize(a.arr->rows[1].items), static_cast<int64_t>(bytes));
}

} // namespace
