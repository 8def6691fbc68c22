/*
 * Exercises the list that stores script values by variable id, first on its own and then through
 * the text dump and the runtime error report. Values go in with SetValue and come back through
 * GetValue, which fills a value the caller must free when it may hold a string. Lookups go through
 * 64 buckets chosen by id. Cleared nodes go to a pool shared between lists, so its counters are
 * compared as differences. Some tests set global hooks or state, which must be put back before the
 * next test runs.
 */
#include "Platform/Console.h"
#include "Files/Run/Run_Variables.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Run/Run_Global.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class VariableStore : public ::testing::Test {
protected:
  // Runs even after a test left early through an ASSERT, so the failing-read setting cannot leak
  // into the next one.
  void TearDown() override { g_VariableStoreHooks.uninitialisedReadsFail = nullptr; }

  // Renders a value as text in memory. The returned std::string is a copy, so it outlives the
  // console.
  static std::string Text(const ScriptValue &v) {
    TErrStreamConsole console;
    WriteValueText(&console, &v);
    return console.GetText();
  }
};

TEST_F(VariableStore, MissingVariableReadsZeroWithTheOptionClear) {
  CVariableList list;
  // Starts as a string to show that the read replaces the kind as well as the content.
  ScriptValue out = MakeString("old");
  EXPECT_TRUE(list.GetValue(100001, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(KindOf(out), static_cast<int>(KIND_REAL));
  EXPECT_EQ(out.real, 0.0);
  EXPECT_EQ(list.GetCount(), 0);
  FreeValue(out);
}

TEST_F(VariableStore, MissingVariableFailsWithTheOptionSet) {
  g_VariableStoreHooks.uninitialisedReadsFail = [] { return true; };
  CVariableList list;
  ScriptValue out = MakeReal(1.0);
  EXPECT_FALSE(list.GetValue(100001, ARRAY_NO_INDEX, &out));
  // On failure the output is still overwritten, with this fixed marker instead of the 1.0 it held.
  EXPECT_EQ(out.real, 12345678.9);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(VariableStore, SetAndGetWholeValuesAndElements) {
  CVariableList list;
  ScriptValue v = MakeString("hello");
  list.SetValue(100002, ARRAY_NO_INDEX, &v);
  // The list keeps the string alive by itself, so the caller frees its own value right after
  // storing it.
  FreeValue(v);
  ScriptValue e = MakeReal(7.0);
  // Writing element [2,3] of a variable that does not exist creates the array just large enough:
  // rows 0 to 2, and row 2 with columns 0 to 3. Hence the row count of 3 and the length of 4
  // below.
  list.SetValue(100003, PackArrayIndex(2, 3), &e);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_TRUE(list.Contains(100003));
  EXPECT_FALSE(list.Contains(100004));

  ScriptValue out = MakeReal(0.0);
  ASSERT_TRUE(list.GetValue(100002, ARRAY_NO_INDEX, &out));
  EXPECT_STREQ(out.str, "hello");
  FreeValue(out);

  ASSERT_TRUE(list.GetValue(100003, PackArrayIndex(2, 3), &out));
  EXPECT_EQ(out.real, 7.0);
  VarNode *node = list.Find(100003);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(KindOf(node->value), static_cast<int>(KIND_ARRAY));
  EXPECT_EQ(node->value.arr->rowCount, 3);
  EXPECT_EQ(node->value.arr->rows[2].length, 4);

  // Out of range: real 0, failure and the index error for the message.
  EXPECT_FALSE(list.GetValue(100003, PackArrayIndex(5, 0), &out));
  EXPECT_TRUE(ArrayIndexError.set);
  EXPECT_EQ(out.real, 0.0);
}

TEST_F(VariableStore, BucketsChainByIdModulo64NewestFirst) {
  CVariableList list;
  ScriptValue a = MakeReal(1.0), b = MakeReal(2.0);
  // Both ids leave 37: 100005 = 64 * 1562 + 37 and 100069 = 64 * 1563 + 37. The later one goes to
  // the head of the chain.
  list.SetValue(100005, ARRAY_NO_INDEX, &a);
  list.SetValue(100069, ARRAY_NO_INDEX, &b);
  ASSERT_NE(list.m_buckets[37], nullptr);
  EXPECT_EQ(list.m_buckets[37]->id, 100069);
  ASSERT_NE(list.m_buckets[37]->bucketNext, nullptr);
  EXPECT_EQ(list.m_buckets[37]->bucketNext->id, 100005);
  ScriptValue out = MakeReal(0.0);
  EXPECT_TRUE(list.GetValue(100005, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(out.real, 1.0);
  EXPECT_TRUE(list.GetValue(100069, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(out.real, 2.0);
}

TEST_F(VariableStore, DeclareKeepsAnExistingValue) {
  CVariableList list;
  // Declaring a missing variable creates it as real 0. The second Declare below finds it present
  // and leaves the 3.0 alone.
  list.Declare(100010);
  ScriptValue out = MakeReal(5.0);
  EXPECT_TRUE(list.GetValue(100010, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(out.real, 0.0);
  ScriptValue v = MakeReal(3.0);
  list.SetValue(100010, ARRAY_NO_INDEX, &v);
  list.Declare(100010);
  EXPECT_TRUE(list.GetValue(100010, ARRAY_NO_INDEX, &out));
  EXPECT_EQ(out.real, 3.0);
  EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(VariableStore, ClearedNodesAreReusedWithoutAllocating) {
  CVariableList first;
  for (int i = 0; i < 10; ++i) {
    ScriptValue v = MakeString("text");
    first.SetValue(100000 + i, ARRAY_NO_INDEX, &v);
    FreeValue(v);
  }
  // Taken while the 10 nodes are in use. Clear() raises the spare count by 10, the second list
  // takes those 10 back, and the allocated count does not move.
  int allocated = CVariableList::NodesAllocated();
  int spare = CVariableList::NodesSpare();
  first.Clear();
  EXPECT_EQ(first.GetCount(), 0);
  EXPECT_EQ(CVariableList::NodesSpare(), spare + 10);
  EXPECT_EQ(CVariableListIterator{CVariableList_IteratorBegin(&first)}.node, nullptr);

  CVariableList second;
  for (int i = 0; i < 10; ++i) {
    ScriptValue v = MakeReal(i);
    second.SetValue(200000 + i, ARRAY_NO_INDEX, &v);
  }
  EXPECT_EQ(CVariableList::NodesAllocated(), allocated);
  EXPECT_EQ(CVariableList::NodesSpare(), spare);
}

TEST_F(VariableStore, CopyFromGivesIndependentArrays) {
  CVariableList a;
  for (int j = 0; j < 3; ++j) {
    ScriptValue v = MakeReal(j);
    a.SetValue(100020, j, &v);
  }
  ScriptValue s = MakeString("copied");
  a.SetValue(100021, ARRAY_NO_INDEX, &s);
  FreeValue(s);

  CVariableList b;
  // An older entry in the target: CopyFrom has to drop it, which leaves 2 entries and not 3.
  ScriptValue stale = MakeReal(9.0);
  b.SetValue(100099, ARRAY_NO_INDEX, &stale);
  b.CopyFrom(&a);
  EXPECT_EQ(b.GetCount(), 2);
  EXPECT_FALSE(b.Contains(100099));

  ScriptValue v = MakeReal(42.0);
  // Written to the source after the copy. If both lists shared one array, b would read 42 as well.
  a.SetValue(100020, 1, &v);
  ScriptValue out = MakeReal(0.0);
  ASSERT_TRUE(b.GetValue(100020, 1, &out));
  EXPECT_EQ(out.real, 1.0);
  ASSERT_TRUE(a.GetValue(100020, 1, &out));
  EXPECT_EQ(out.real, 42.0);
  ASSERT_TRUE(b.GetValue(100021, ARRAY_NO_INDEX, &out));
  EXPECT_STREQ(out.str, "copied");
  // The strings are separate too: equal text at different addresses.
  EXPECT_NE(b.Find(100021)->value.str, a.Find(100021)->value.str);
  FreeValue(out);
}

TEST_F(VariableStore, IteratorWalksBucketsInOrder) {
  CVariableList list;
  const int ids[] = {100063, 100001, 100065, 100000};
  for (int id : ids) {
    ScriptValue v = MakeReal(id);
    list.SetValue(id, ARRAY_NO_INDEX, &v);
  }
  std::vector<int> seen;
  CVariableListIterator end = CVariableList_IteratorEnd(&list);
  for (CVariableListIterator it = CVariableList_IteratorBegin(&list); CVariableList_IteratorNotEqual(it, end);
       CVariableList_IteratorNext(&it)) {
    seen.push_back(CVariableList_IteratorNode(it)->id);
  }
  // 100000 is bucket 32, 100001 bucket 33 and 100065 after it (newest first), 100063 bucket 31.
  EXPECT_EQ(seen, (std::vector<int>{100063, 100000, 100065, 100001}));
}

TEST_F(VariableStore, ValueTextForms) {
  struct Case {
    ScriptValue value;
    const char *text;
  };
  ScriptValue marked = MakeReal(4.0);
  SetKindMark(marked, KIND_MARK_MAP);
  const Case cases[] = {
      {MakeReal(3.0), "3"},
      {MakeReal(2.5), "2.500000"},
      {MakeReal(-7.0), "-7"},
      {MakeInt32(-12), "-12"},
      {MakeInt64(1234567890123LL), "1234567890123"},
      {MakeUndefined(), "undefined"},
      {marked, ""},
  };
  for (const Case &c : cases) EXPECT_EQ(Text(c.value), c.text);
  ScriptValue s = MakeString("hi");
  EXPECT_EQ(Text(s), "\"hi\"");
  FreeValue(s);
  // An array kind whose pointer was never set prints as an empty pair of braces.
  ScriptValue nullArray{};
  nullArray.kind = KIND_ARRAY;
  EXPECT_EQ(Text(nullArray), "{  }");
}

TEST_F(VariableStore, LongArraysAreCutAtThirtyItems) {
  ScriptValue array = MakeReal(0.0);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 40; ++j) {
      ScriptValue v = MakeReal(j);
      SetArrayElement(array, v, PackArrayIndex(i, j));
    }
  }
  // The limit counts per row: each row shows items 0 to 29, then the dots in place of items 30 to
  // 39.
  std::string row = "{ 0";
  for (int j = 1; j < 30; ++j) row += " ," + std::to_string(j);
  row += " ... },  ";
  EXPECT_EQ(Text(array), "{ " + row + row + " }");
  FreeValue(array);
}

TEST_F(VariableStore, DumpPrintsNameIdAndValue) {
  CVariableList list;
  int id = FindOrAddVariable("store_dumped");
  ScriptValue v = MakeReal(12.0);
  list.SetValue(id, ARRAY_NO_INDEX, &v);
  TErrStreamConsole console;
  Code_DumpVariables(&list, &console);
  EXPECT_EQ(std::string(console.GetText()), "store_dumped(" + std::to_string(id) + ") = 12\n");
}

TEST(VariableDumps, ErrorReportsDumpLocalsSelfAndGlobals) {
  InitVariables();
  Variable_InitGlobals();
  // These settings are saved here and put back by hand below, since this test has no fixture to do
  // it.
  bool headless = g_HeadlessRun;
  bool dialogs = g_ErrorDialogsEnabled;
  g_HeadlessRun = true;
  g_ErrorDialogsEnabled = true; // the report dumps variables only then
  StoppingByError = false;
  int g = FindOrAddVariable("dump_global");
  int l = FindOrAddVariable("dump_local");
  int s = FindOrAddVariable("dump_self");
  ScriptValue v = MakeReal(5.0);
  Variable_SetGlobal(g, ARRAY_NO_INDEX, &v);
  CVariableList locals;
  locals.SetValue(l, ARRAY_NO_INDEX, &v);
  CInstance self(0.0f, 0.0f, 100001, 0, false);
  self.GetVariableList()->SetValue(s, ARRAY_NO_INDEX, &v);
  // A bytecode run of these locals and this self.
  VMExecContext running{};
  // Both pointers refer to objects in this stack frame, so g_pCurrentExec has to be put back
  // before the function returns.
  running.locals = &locals;
  running.self = &self;
  VMExecContext *const outer = g_pCurrentExec;
  g_pCurrentExec = &running;
  // The report dumps locals and self only for a running bytecode context.
  g_ErrorReportHooks.position = [](ErrorCodePosition *position, int *depth) {
    *position = ErrorCodePosition{};
    *depth = 0;
    return true;
  };

  testing::internal::CaptureStdout();
  ShowRuntimeError("dump test", false);
  std::string out = testing::internal::GetCapturedStdout();
  // The restoring comes before the first ASSERT, because a failed ASSERT returns from the test at
  // once and would skip it.
  g_pCurrentExec = outer;
  g_ErrorReportHooks.position = nullptr;
  g_HeadlessRun = headless;
  g_ErrorDialogsEnabled = dialogs;
  ErrorOccurred = false;
  Variable_Shutdown();

  size_t localAt = out.find("Local Variables : \n");
  size_t selfAt = out.find("Self Variables : \n");
  size_t globalAt = out.find("Global Variables : \n");
  ASSERT_NE(localAt, std::string::npos) << out;
  ASSERT_NE(selfAt, std::string::npos) << out;
  ASSERT_NE(globalAt, std::string::npos) << out;
  // The search starts at the section's heading, so an entry printed before that heading does not
  // count.
  EXPECT_NE(out.find("dump_local(" + std::to_string(l) + ") = 5\n", localAt), std::string::npos);
  EXPECT_NE(out.find("dump_self(" + std::to_string(s) + ") = 5\n", selfAt), std::string::npos);
  EXPECT_NE(out.find("dump_global(" + std::to_string(g) + ") = 5\n", globalAt), std::string::npos);
}

} // namespace
