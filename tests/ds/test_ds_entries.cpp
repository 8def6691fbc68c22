// Registration, ds_exists and the C-level entry points of other subsystems.
#include "DsTest.h"

#include <cstring>
#include <string>

namespace dstest {
namespace {

struct Registered {
  const char *name;
  int argCount;
};

// The family in its registration order, with its argument counts.
const Registered kExpected[] = {
    {"ds_set_precision", 1}, {"ds_exists", 2}, {"ds_stack_create", 0}, {"ds_stack_destroy", 1},
    {"ds_stack_clear", 1}, {"ds_stack_copy", 2}, {"ds_stack_size", 1}, {"ds_stack_empty", 1},
    {"ds_stack_push", -1}, {"ds_stack_pop", 1}, {"ds_stack_top", 1}, {"ds_stack_write", 1},
    {"ds_stack_read", 2}, {"ds_queue_create", 0}, {"ds_queue_destroy", 1}, {"ds_queue_clear", 1},
    {"ds_queue_copy", 2}, {"ds_queue_size", 1}, {"ds_queue_empty", 1}, {"ds_queue_enqueue", -1},
    {"ds_queue_dequeue", 1}, {"ds_queue_head", 1}, {"ds_queue_tail", 1}, {"ds_queue_write", 1},
    {"ds_queue_read", 2}, {"ds_list_create", 0}, {"ds_list_destroy", 1}, {"ds_list_clear", 1},
    {"ds_list_copy", 2}, {"ds_list_size", 1}, {"ds_list_empty", 1}, {"ds_list_add", -1},
    {"ds_list_insert", 3}, {"ds_list_replace", 3}, {"ds_list_delete", 2}, {"ds_list_find_index", 2},
    {"ds_list_find_value", 2}, {"ds_list_mark_as_list", 2}, {"ds_list_mark_as_map", 2}, {"ds_list_sort", 2},
    {"ds_list_shuffle", 1}, {"ds_list_write", 1}, {"ds_list_read", 2}, {"ds_list_set", 3},
    {"ds_list_set_post", 3}, {"ds_list_set_pre", 3}, {"ds_map_create", 0}, {"ds_map_destroy", 1},
    {"ds_map_clear", 1}, {"ds_map_copy", 2}, {"ds_map_size", 1}, {"ds_map_empty", 1},
    {"ds_map_add", 3}, {"ds_map_set", 3}, {"ds_map_set_pre", 3}, {"ds_map_set_post", 3},
    {"ds_map_add_list", 3}, {"ds_map_add_map", 3}, {"ds_map_replace", 3}, {"ds_map_replace_list", 3},
    {"ds_map_replace_map", 3}, {"ds_map_delete", 2}, {"ds_map_exists", 2}, {"ds_map_find_value", 2},
    {"ds_map_find_previous", 2}, {"ds_map_find_next", 2}, {"ds_map_find_first", 1}, {"ds_map_find_last", 1},
    {"ds_map_write", 1}, {"ds_map_read", 2}, {"ds_map_secure_save", 2}, {"ds_map_secure_load", 1},
    {"ds_priority_create", 0}, {"ds_priority_destroy", 1}, {"ds_priority_clear", 1}, {"ds_priority_copy", 2},
    {"ds_priority_size", 1}, {"ds_priority_empty", 1}, {"ds_priority_add", 3},
    {"ds_priority_change_priority", 3}, {"ds_priority_find_priority", 2}, {"ds_priority_delete_value", 2},
    {"ds_priority_delete_min", 1}, {"ds_priority_find_min", 1}, {"ds_priority_delete_max", 1},
    {"ds_priority_find_max", 1}, {"ds_priority_write", 1}, {"ds_priority_read", 2}, {"ds_grid_create", 2},
    {"ds_grid_destroy", 1}, {"ds_grid_copy", 2}, {"ds_grid_resize", 3}, {"ds_grid_width", 1},
    {"ds_grid_height", 1}, {"ds_grid_clear", 2}, {"ds_grid_set", 4}, {"ds_grid_set_pre", 4},
    {"ds_grid_set_post", 4}, {"ds_grid_add", 4}, {"ds_grid_multiply", 4}, {"ds_grid_set_region", 6},
    {"ds_grid_add_region", 6}, {"ds_grid_multiply_region", 6}, {"ds_grid_set_disk", 5}, {"ds_grid_add_disk", 5},
    {"ds_grid_multiply_disk", 5}, {"ds_grid_set_grid_region", 8}, {"ds_grid_add_grid_region", 8},
    {"ds_grid_multiply_grid_region", 8}, {"ds_grid_get", 3}, {"ds_grid_get_sum", 5}, {"ds_grid_get_max", 5},
    {"ds_grid_get_min", 5}, {"ds_grid_get_mean", 5}, {"ds_grid_get_disk_sum", 4}, {"ds_grid_get_disk_max", 4},
    {"ds_grid_get_disk_min", 4}, {"ds_grid_get_disk_mean", 4}, {"ds_grid_value_exists", 6},
    {"ds_grid_value_x", 6}, {"ds_grid_value_y", 6}, {"ds_grid_value_disk_exists", 5}, {"ds_grid_value_disk_x", 5},
    {"ds_grid_value_disk_y", 5}, {"ds_grid_shuffle", 1}, {"ds_grid_write", 1}, {"ds_grid_read", 2},
    {"ds_grid_sort", 3},
};

TEST_F(DsTest, RegistersTheFamilyInOrder) {
  ASSERT_EQ(g_BuiltinCount, 128);
  for (int i = 0; i < 128; ++i) {
    const char *name = nullptr;
    BuiltinFunction function = nullptr;
    int argCount = 0;
    GetBuiltinInfo(i, &name, &function, &argCount);
    EXPECT_STREQ(name, kExpected[i].name) << i;
    EXPECT_EQ(argCount, kExpected[i].argCount) << kExpected[i].name;
    EXPECT_NE(function, nullptr) << kExpected[i].name;
  }
}

TEST_F(DsTest, ExistsByKindAndHandle) {
  EXPECT_TRUE(Call("ds_exists", {R(0), R(DS_TYPE_LIST)}).IsReal(0));
  NewList();
  EXPECT_TRUE(Call("ds_exists", {R(0), R(DS_TYPE_LIST)}).IsReal(1));
  EXPECT_TRUE(Call("ds_exists", {R(0.5), R(DS_TYPE_LIST)}).IsReal(1)); // 0.5 tests handle 0
  EXPECT_TRUE(Call("ds_exists", {R(0), R(7)}).IsReal(0));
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
  EXPECT_EQ(TakeConsole(), "");
}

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
  EXPECT_EQ(DS_GetMap(m), nullptr);
  EXPECT_EQ(DS_GetMap(-1), nullptr);
  EXPECT_EQ(DS_GetMap(1000), nullptr);
}

TEST_F(DsTest, MapAddHelpersCopyTheCallersTexts) {
  int m = DS_MapCreate();
  char key[] = "name";
  char text[] = "value";
  EXPECT_TRUE(DS_MapAddStringString(m, key, text));
  EXPECT_FALSE(DS_MapAddStringReal(m, key, 2));
  std::strcpy(text, "xxxxx");
  EXPECT_TRUE(Call("ds_map_find_value", {R(m), S("name")}).IsText("value"));
  EXPECT_TRUE(DS_MapAddRealReal(m, 1.5, 3));
  EXPECT_FALSE(DS_MapAddRealReal(m + 50, 1.5, 3)); // no map there: nothing added, no crash
  EXPECT_TRUE(DS_MapAddRealString(m, 2.5, "r"));
  DS_MapAddInt(m, "int", 7);
  DS_MapAddReal(m, "real", 0.5);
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
  EXPECT_EQ(map->Find(&listKey.v)->value.kind, KIND_REAL | KIND_MARK_LIST);
  DS_MapAddList(m, "bad", 40);
  EXPECT_NE(TakeConsole().find("Invalid list index for value"), std::string::npos);
  DS_MapClear(m);
  EXPECT_TRUE(Call("ds_map_size", {R(m)}).IsReal(0));
  EXPECT_TRUE(Call("ds_exists", {R(list), R(DS_TYPE_LIST)}).IsReal(0));
  DS_MapAddInt(55, "k", 1);
  EXPECT_TRUE(SawBadHandle());
}

TEST_F(DsTest, CopyValueShallowSharesWithoutMarks) {
  Val source = S("shared");
  DS_SetKindWord(&source.v, KIND_STRING | KIND_MARK_LIST);
  ScriptValue view{};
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
  EXPECT_EQ(list->GetValue(4)->kind, KIND_REAL | KIND_MARK_MAP);
  EXPECT_EQ(TakeConsole(), "");
  DS_ListAddMap(30, m);
  std::string console = TakeConsole();
  size_t first = console.find(DS_BadHandleMessage);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(console.find(DS_BadHandleMessage, first + 1), std::string::npos); // reported once
  DS_ListClear(l);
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
  EXPECT_GE(count, 1);
  DS_GetQueueTable(&count);
  EXPECT_GE(count, 1);
  CDS_Grid **grids = DS_GetGridTable(&count);
  ASSERT_GE(count, 2);
  EXPECT_EQ(grids[1]->Width(), 3);
  CDS_Priority **queues = DS_GetPriorityTable(&count);
  EXPECT_NE(queues[0], nullptr);
}

} // namespace
} // namespace dstest
