// Registration, ds_exists and the C-level entry points of other subsystems.
#include "DsTest.h"
#include "support/BuiltinCall.h"
#include "support/family_tables.h"

#include <cstring>
#include <string>

namespace dstest {
namespace {

// The family in its registration order, with its argument counts.
const auto &kExpected = qftest::families::kDS;

// The count is asserted first, so the rows are compared only when the total is right.
TEST_F(DsTest, RegistersTheFamilyInOrder) {
  ASSERT_EQ(g_BuiltinCount, 128);
  qftest::ExpectFamilyRows(0, kExpected);
}

// Handles are rounded to the nearest whole number with halves going to the even one, so 0.5 means
// 0 and 1.5 means 2. An unknown kind such as 7 answers 0.
TEST_F(DsTest, ExistsByKindAndHandle) {
  EXPECT_TRUE(Call("ds_exists", {R(0), R(DS_TYPE_LIST)}).IsReal(0));
  NewList();
  EXPECT_TRUE(Call("ds_exists", {R(0), R(DS_TYPE_LIST)}).IsReal(1));
  EXPECT_TRUE(Call("ds_exists", {R(0.5), R(DS_TYPE_LIST)}).IsReal(1)); // 0.5 tests handle 0
  EXPECT_TRUE(Call("ds_exists", {R(0), R(7)}).IsReal(0));
  // Handle 0 is a live list here, but handles are counted per kind, so there is no map 0.
  EXPECT_TRUE(Call("ds_exists", {R(0), R(DS_TYPE_MAP)}).IsReal(0));
  NewList();
  NewList();
  EXPECT_TRUE(Call("ds_exists", {R(1.5), R(DS_TYPE_LIST)}).IsReal(1)); // 1.5 tests handle 2
  Call("ds_list_destroy", {R(2)});
  EXPECT_TRUE(Call("ds_exists", {R(1.5), R(DS_TYPE_LIST)}).IsReal(0));
  Call("ds_list_destroy", {R(0)});
  EXPECT_TRUE(Call("ds_exists", {R(0), R(DS_TYPE_LIST)}).IsReal(0));
  const int kinds[] = {DS_TYPE_STACK, DS_TYPE_QUEUE, DS_TYPE_GRID, DS_TYPE_PRIORITY, DS_TYPE_MAP};
  NewStack();
  NewQueue();
  NewGrid(1, 1);
  NewPriority();
  NewMap();
  for (int kind : kinds) EXPECT_TRUE(Call("ds_exists", {R(0), R(kind)}).IsReal(1)) << kind;
  // Asking about a missing handle or kind is not an error, so nothing was printed.
  EXPECT_EQ(TakeConsole(), "");
}

// The arguments after the count come in threes: key, real, string, and the real is stored when the
// string is null. They are variadic, so nothing converts them: reals must be written as 1.0, not
// 1, and the null must be cast to a pointer. The repeated "pad_index" is skipped, leaving two
// entries and the value 1.
TEST_F(DsTest, MapFromPairsKeepsTheFirstOfARepeatedKey) {
  int m = DS_MapCreateFromPairs(3, "event_type", 0.0, "gamepad discovered", "pad_index", 1.0,
                                static_cast<const char *>(nullptr), "pad_index", 5.0,
                                static_cast<const char *>(nullptr));
  EXPECT_TRUE(Call("ds_map_size", {R(m)}).IsReal(2));
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("event_type")}).IsText("gamepad discovered"));
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("pad_index")}).IsReal(1));
  int empty = DS_MapCreateFromPairs(0);
  EXPECT_EQ(empty, m + 1);
  EXPECT_TRUE(Call("ds_map_empty", {R(empty)}).IsReal(1));
  EXPECT_EQ(DS_GetMap(m), DS_MapTable.items[m]);
  DS_MapDestroy(m);
  // A freed handle, a negative one and one beyond the table all give null.
  EXPECT_EQ(DS_GetMap(m), nullptr);
  EXPECT_EQ(DS_GetMap(-1), nullptr);
  EXPECT_EQ(DS_GetMap(1000), nullptr);
}

TEST_F(DsTest, MapAddHelpersCopyTheCallersStrings) {
  int m = DS_MapCreate();
  char key[] = "name";
  char text[] = "value";
  EXPECT_TRUE(DS_MapAddStringString(m, key, text));
  // The key is already present, so the call returns false and leaves the old value.
  EXPECT_FALSE(DS_MapAddStringReal(m, key, 2));
  std::strcpy(text, "xxxxx");
  // Proves two things: the map holds its own copy of the text, and the refused real 2 did not
  // replace it.
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("name")}).IsText("value"));
  EXPECT_TRUE(DS_MapAddRealReal(m, 1.5, 3));
  EXPECT_FALSE(DS_MapAddRealReal(m + 50, 1.5, 3)); // no map there: nothing added, no crash
  EXPECT_TRUE(DS_MapAddRealString(m, 2.5, "r"));
  DS_MapAddInt(m, "int", 7);
  DS_MapAddReal(m, "real", 0.5);
  // Too large for 32 bits, so a narrowed value would fail the comparison below.
  DS_MapAddInt64(m, "big", 1234567890123LL);
  DS_MapAddString(m, "str", "s");
  int dummy = 0;
  DS_MapAddPointer(m, "ptr", &dummy);
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), R(1.5)}).IsReal(3));
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), R(2.5)}).IsText("r"));
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("int")}).IsReal(7));
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("str")}).IsText("s"));
  Val big = Call("ds_map_find_value", {R(m), S("big")});
  EXPECT_EQ(big.v.kind, KIND_INT64);
  EXPECT_EQ(big.v.v64, 1234567890123LL);
  Val ptr = Call("ds_map_find_value", {R(m), S("ptr")});
  EXPECT_EQ(ptr.v.kind, KIND_PTR);
  EXPECT_EQ(ptr.v.ptr, &dummy);
  CDS_Map *map = DS_GetMap(m);
  EXPECT_TRUE(DS_MapAddKeyValue(map, "kv", 4, nullptr));
  EXPECT_FALSE(DS_MapAddKeyValue(map, "kv", 5, "t"));

  int list = DS_ListCreate();
  DS_MapAddList(m, "list", list);
  Val listKey = S("list");
  // Find matches the key by content, as listKey holds a separate string. The list's handle is
  // stored as a real with a list mark, and that mark ties the list's lifetime to the map.
  EXPECT_EQ(map->Find(&listKey.v)->value.kind, KIND_REAL | KIND_MARK_LIST);
  DS_MapAddList(m, "bad", 40);
  EXPECT_NE(TakeConsole().find("Invalid list index for value"), std::string::npos);
  // Clearing the map also destroys the list stored in it with a mark, so its handle no longer
  // exists afterwards.
  DS_MapClear(m);
  EXPECT_TRUE(Call("ds_map_size", {R(m)}).IsReal(0));
  EXPECT_TRUE(Call("ds_exists", {R(list), R(DS_TYPE_LIST)}).IsReal(0));
  DS_MapAddInt(55, "k", 1);
  // The console was emptied by the earlier TakeConsole, so this message comes from a later call.
  EXPECT_TRUE(SawBadHandle());
}

TEST_F(DsTest, CopyValueShallowSharesWithoutMarks) {
  Val source = S("shared");
  DS_SetKindWord(&source.v, KIND_STRING | KIND_MARK_LIST);
  ScriptValue view{};
  // The copy points at the same string and loses the list mark. The string still belongs to
  // source, so view is not freed.
  CopyValueShallow(&source.v, &view);
  EXPECT_EQ(view.kind, KIND_STRING);
  EXPECT_EQ(view.str, source.v.str);
}

TEST_F(DsTest, ListHelpers) {
  int l = DS_ListCreate();
  DS_ListAddInt(l, 3);
  DS_ListAddInt64(l, 9);
  DS_ListAddReal(l, 0.5);
  DS_ListAddString(l, "text");
  int m = DS_MapCreate();
  DS_ListAddMap(l, m);
  CDS_List *list = DS_ListTable.Get(l);
  ASSERT_EQ(list->Size(), 5);
  EXPECT_EQ(list->GetValue(0)->real, 3);
  EXPECT_EQ(list->GetValue(1)->kind, KIND_INT64);
  EXPECT_STREQ(list->GetValue(3)->str, "text");
  // A map added this way is stored as its handle, a real with a map mark.
  EXPECT_EQ(list->GetValue(4)->kind, KIND_REAL | KIND_MARK_MAP);
  EXPECT_EQ(TakeConsole(), "");
  DS_ListAddMap(30, m);
  std::string console = TakeConsole();
  size_t first = console.find(DS_BadHandleMessage);
  ASSERT_NE(first, std::string::npos);
  // Searching again from one past the first match shows that a missing list gives one message, not
  // several.
  EXPECT_EQ(console.find(DS_BadHandleMessage, first + 1), std::string::npos); // reported once
  DS_ListClear(l);
  // The list itself survives clearing, so the pointer is still good, while the map it held is
  // destroyed.
  EXPECT_EQ(list->Size(), 0);
  EXPECT_TRUE(Call("ds_exists", {R(m), R(DS_TYPE_MAP)}).IsReal(0));
}

TEST_F(DsTest, TableAccessForOtherSubsystems) {
  NewStack();
  NewQueue();
  NewGrid(2, 2);
  NewGrid(3, 3);
  NewPriority();
  int count = 0;
  EXPECT_NE(DS_GetStackTable(&count), nullptr);
  // Counts are checked as lower bounds only; what matters is that the table reaches the handles
  // made above.
  EXPECT_GE(count, 1);
  DS_GetQueueTable(&count);
  EXPECT_GE(count, 1);
  CDS_Grid **grids = DS_GetGridTable(&count);
  ASSERT_GE(count, 2);
  // The table is indexed by handle: the second grid made has handle 1 and is 3 wide.
  EXPECT_EQ(grids[1]->Width(), 3);
  CDS_Priority **queues = DS_GetPriorityTable(&count);
  EXPECT_NE(queues[0], nullptr);
}

} // namespace
} // namespace dstest
