// Lists: positions, growth, search, sorting, marks and the text form.
#include "DsTest.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace dstest {
namespace {

// Runs the list built-ins by name, as a script would, and compares what they give with written-out
// expectations. A test usually fills a list with Make, calls the built-in in question and reads
// the list back through Dump, while ListOf reaches the object behind a handle for what scripts
// can't see: capacity, marks and array owners. The tables build new lists for every row, so no row
// depends on the one before. DsQuick, derived from this fixture, holds the fast paths against the
// full calls.
class DsList : public DsTest {
protected:
  // Adds the values one ds_list_add at a time, so the list gets the same storage growth as one
  // filled by a script. An array passed in is shared, not cloned: its reference count then covers
  // both the caller's Val and the new entry.
  double Make(std::initializer_list<Val> values) {
    double l = NewList();
    for (const Val &v : values) Call("ds_list_add", {R(l), v});
    return l;
  }
  // The entries as text ("1,a,3"), for compact expectations.
  std::string Dump(double l) {
    std::string out;
    int n = static_cast<int>(Call("ds_list_size", {R(l)}).Real());
    for (int i = 0; i < n; ++i) {
      // Reading through the built-in strips marks, so a marked map handle comes out as its plain
      // number. The Val holds a reference to a found array only for this pass, which leaves
      // reference counts unchanged once Dump returns.
      Val v = Call("ds_list_find_value", {R(l), R(i)});
      if (!out.empty()) out += ",";
      // The kind must match exactly. Whatever is neither a plain text nor a plain real, such as an
      // array, an int64 or undefined, becomes "?", so an expectation with "?" says only that some
      // such entry is there.
      if (v.v.kind == KIND_STRING)
        out += v.Text();
      else if (v.v.kind == KIND_REAL) {
        char number[32];
        // Ten significant digits print 1.00000001 in full, which SortTable needs to tell it from
        // 1, but would print 2.0000000001 as 2. The longest such number is well under 32
        // characters.
        std::snprintf(number, sizeof number, "%.10g", v.Real());
        out += number;
      } else
        out += "?";
    }
    return out;
  }
  // Gives the list object itself, not a copy, so it shows the current state after further built-in
  // calls. The cast truncates, which is harmless for the whole handles that NewList returns.
  CDS_List *ListOf(double l) { return DS_ListTable.Get(static_cast<int>(l)); }
};

TEST_F(DsList, GrowthSteps) {
  double l = NewList();
  std::vector<int> capacities;
  for (int i = 0; i < 200; ++i) {
    Call("ds_list_add", {R(l), R(i)});
    int capacity = ListOf(l)->m_capacity;
    // Records a capacity only when it differs from the last one, so the vector holds the growth
    // steps and not one number per add.
    if (capacities.empty() || capacities.back() != capacity) capacities.push_back(capacity);
  }
  // The steps fit growth by 16 or by an eighth of the capacity, rounded down, whichever is larger.
  // Up to 144 that is 16; then 144 + 18 = 162, 162 + 20 = 182 and 182 + 22 = 204, which has room
  // for the 200 entries added.
  EXPECT_EQ(capacities, (std::vector<int>{16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182, 204}));
}

// One call on a list of a, b, c: the position to pass and the list expected afterwards. The delete
// rows use the same struct, though their call passes no value.
struct PositionCase {
  const char *what;
  const char *builtin;
  double position;
  const char *after;
};

// Fixes what each built-in does at and beyond the ends. With three entries, position 3 appends for
// insert but is out of range for replace and delete, while set accepts any position from 0 up: set
// at 5 fills 3 and 4 with real 0 and makes the count 6.
TEST_F(DsList, PositionOperations) {
  const PositionCase cases[] = {
      {"insert at count appends", "ds_list_insert", 3, "a,b,c,x"},
      {"insert at 0", "ds_list_insert", 0, "x,a,b,c"},
      {"insert past count does nothing", "ds_list_insert", 4, "a,b,c"},
      {"insert at -1 does nothing", "ds_list_insert", -1, "a,b,c"},
      {"replace", "ds_list_replace", 1, "a,x,c"},
      {"replace at count does nothing", "ds_list_replace", 3, "a,b,c"},
      {"set inside", "ds_list_set", 2, "a,b,x"},
      {"set extends", "ds_list_set", 5, "a,b,c,0,0,x"},
      {"set negative does nothing", "ds_list_set", -1, "a,b,c"},
      {"insert rounds 0.5 to 0", "ds_list_insert", 0.5, "x,a,b,c"},
  };
  for (const PositionCase &c : cases) {
    double l = Make({S("a"), S("b"), S("c")});
    Call(c.builtin, {R(l), R(c.position), S("x")});
    EXPECT_EQ(Dump(l), c.after) << c.what;
    // Rows don't rely on handle numbers here, so destroying the row's own list is enough to keep
    // them apart.
    Call("ds_list_destroy", {R(l)});
  }
  const PositionCase deletes[] = {
      {"delete first", "ds_list_delete", 0, "b,c"},
      {"delete last", "ds_list_delete", 2, "a,b"},
      {"delete at count", "ds_list_delete", 3, "a,b,c"},
      {"delete negative", "ds_list_delete", -1, "a,b,c"},
  };
  for (const PositionCase &c : deletes) {
    double l = Make({S("a"), S("b"), S("c")});
    Call(c.builtin, {R(l), R(c.position)});
    EXPECT_EQ(Dump(l), c.after) << c.what;
    Call("ds_list_destroy", {R(l)});
  }
  // Covers both tables at once: a position out of range is ignored silently and must not be
  // reported as a bad handle.
  EXPECT_FALSE(SawBadHandle());
}

// The calls scripts make in loops (size, add, find_value, replace, delete)
// across the edges of their handle and position arguments. Lists 0 and 2
// are live, list 1 is destroyed: list 0 holds a string, a real and an array,
// list 2 three reals.
struct EverydayCase {
  const char *what;
  const char *builtin;
  // Handles are written as plain numbers, which works only because every row builds its lists in
  // the same order from empty tables.
  std::vector<Val> args;
  Val result;
  const char *list0; // the lists afterwards
  const char *list2;
  bool badHandle;
};

TEST_F(DsList, EverydayCallsAcrossTheirEdges) {
  const char *kList0 = "a,1,?";
  const char *kList2 = "10,20,30";
  // Fractions round to the nearest whole number, halves to the even one: 0.5 gives 0, while 1.5
  // and 2.5 both give 2. A handle of 1.5 therefore reaches live list 2, where truncation would hit
  // destroyed list 1. The two kinds of failure differ: a bad handle is reported and gives real 0,
  // whereas find_value at a bad position gives undefined without a report. With both wrong, as for
  // a text position in a destroyed list, the handle decides.
  const EverydayCase cases[] = {
      {"size", "ds_list_size", {R(2)}, R(3), kList0, kList2, false},
      {"size by a handle of 1.5", "ds_list_size", {R(1.5)}, R(3), kList0, kList2, false},
      {"size by a handle of 0.5", "ds_list_size", {R(0.5)}, R(3), kList0, kList2, false},
      {"size by a marked real", "ds_list_size", {Marked(2, KIND_MARK_LIST)}, R(3), kList0, kList2, false},
      {"size by an int64", "ds_list_size", {I64(2)}, R(3), kList0, kList2, false},
      {"size of a destroyed list", "ds_list_size", {R(1)}, R(0), kList0, kList2, true},
      {"size past the table", "ds_list_size", {R(3)}, R(0), kList0, kList2, true},
      {"size by a negative handle", "ds_list_size", {R(-1)}, R(0), kList0, kList2, true},
      {"size by a text", "ds_list_size", {S("2")}, R(0), kList0, kList2, true},
      {"size by NaN", "ds_list_size", {R(NAN)}, R(0), kList0, kList2, true},
      {"find", "ds_list_find_value", {R(2), R(1)}, R(20), kList0, kList2, false},
      {"find at 0.5 reads 0", "ds_list_find_value", {R(2), R(0.5)}, R(10), kList0, kList2, false},
      {"find at 1.5 reads 2", "ds_list_find_value", {R(2), R(1.5)}, R(30), kList0, kList2, false},
      {"find at 2.5 reads 2", "ds_list_find_value", {R(2), R(2.5)}, R(30), kList0, kList2, false},
      {"find at -0.5 reads 0", "ds_list_find_value", {R(2), R(-0.5)}, R(10), kList0, kList2, false},
      {"find at -1", "ds_list_find_value", {R(2), R(-1)}, U(), kList0, kList2, false},
      {"find at the count", "ds_list_find_value", {R(2), R(3)}, U(), kList0, kList2, false},
      {"find at a text position", "ds_list_find_value", {R(2), S("1")}, U(), kList0, kList2, false},
      {"find at an int32 position", "ds_list_find_value", {R(2), Val(MakeInt32(2))}, R(30), kList0, kList2, false},
      {"find a text", "ds_list_find_value", {R(0), R(0)}, S("a"), kList0, kList2, false},
      {"find by a handle of 0.5", "ds_list_find_value", {R(0.5), R(1)}, R(1), kList0, kList2, false},
      {"find in a destroyed list", "ds_list_find_value", {R(1), R(0)}, R(0), kList0, kList2, true},
      {"find by a text handle", "ds_list_find_value", {S("0"), R(0)}, R(0), kList0, kList2, true},
      {"replace", "ds_list_replace", {R(2), R(1), R(7)}, R(0), kList0, "10,7,30", false},
      {"replace at 1.5 writes 2", "ds_list_replace", {R(2), R(1.5), R(7)}, R(0), kList0, "10,20,7", false},
      {"replace at 0.5 writes 0", "ds_list_replace", {R(2), R(0.5), R(7)}, R(0), kList0, "7,20,30", false},
      {"replace with a text", "ds_list_replace", {R(2), R(0), S("t")}, R(0), kList0, "t,20,30", false},
      {"replace a text with a real", "ds_list_replace", {R(0), R(0), R(7)}, R(0), "7,1,?", kList2, false},
      {"replace an array with a text", "ds_list_replace", {R(0), R(2), S("t")}, R(0), "a,1,t", kList2, false},
      {"replace at the count", "ds_list_replace", {R(2), R(3), R(7)}, R(0), kList0, kList2, false},
      {"replace at -1", "ds_list_replace", {R(2), R(-1), R(7)}, R(0), kList0, kList2, false},
      {"replace in a destroyed list", "ds_list_replace", {R(1), R(0), R(7)}, R(0), kList0, kList2, true},
      {"delete the last", "ds_list_delete", {R(2), R(2)}, R(0), kList0, "10,20", false},
      {"delete at 2.5 deletes 2", "ds_list_delete", {R(2), R(2.5)}, R(0), kList0, "10,20", false},
      {"delete at 1.5 deletes 2", "ds_list_delete", {R(2), R(1.5)}, R(0), kList0, "10,20", false},
      {"delete the first", "ds_list_delete", {R(2), R(0)}, R(0), kList0, "20,30", false},
      {"delete a last array", "ds_list_delete", {R(0), R(2)}, R(0), "a,1", kList2, false},
      {"delete a first text", "ds_list_delete", {R(0), R(0)}, R(0), "1,?", kList2, false},
      {"delete at the count", "ds_list_delete", {R(2), R(3)}, R(0), kList0, kList2, false},
      {"delete at -1", "ds_list_delete", {R(2), R(-1)}, R(0), kList0, kList2, false},
      {"delete by a text handle", "ds_list_delete", {S("2"), R(0)}, R(0), kList0, kList2, true},
      {"add", "ds_list_add", {R(2), R(40)}, R(0), kList0, "10,20,30,40", false},
      {"add a text", "ds_list_add", {R(2), S("t")}, R(0), kList0, "10,20,30,t", false},
      {"add two", "ds_list_add", {R(2), R(40), S("t")}, R(0), kList0, "10,20,30,40,t", false},
      {"add by a handle of 2.5", "ds_list_add", {R(2.5), R(40)}, R(0), kList0, "10,20,30,40", false},
      {"add to a destroyed list", "ds_list_add", {R(1), R(40)}, R(0), kList0, kList2, true},
      {"add by a text handle", "ds_list_add", {S("2"), R(40)}, R(0), kList0, kList2, true},
      // Each everyday call's quick form against the arguments it leaves to
      // the plain one.
      {"size by an int32", "ds_list_size", {Val(MakeInt32(2))}, R(3), kList0, kList2, false},
      {"size by a handle of 2.5", "ds_list_size", {R(2.5)}, R(3), kList0, kList2, false},
      {"find by a handle of -1", "ds_list_find_value", {R(-1), R(0)}, R(0), kList0, kList2, true},
      {"find by a handle past the table", "ds_list_find_value", {R(3), R(0)}, R(0), kList0, kList2, true},
      {"find by NaN", "ds_list_find_value", {R(NAN), R(0)}, R(0), kList0, kList2, true},
      {"find by an int32 handle", "ds_list_find_value", {Val(MakeInt32(2)), R(0)}, R(10), kList0, kList2, false},
      {"find at a marked position",
       "ds_list_find_value",
       {R(2), Marked(1, KIND_MARK_LIST)},
       R(20),
       kList0,
       kList2,
       false},
      {"find at an int64 position", "ds_list_find_value", {R(2), I64(1)}, R(20), kList0, kList2, false},
      {"find at NaN", "ds_list_find_value", {R(2), R(NAN)}, U(), kList0, kList2, false},
      {"find far past the end", "ds_list_find_value", {R(2), R(1e12)}, U(), kList0, kList2, false},
      {"find in a destroyed list at a text", "ds_list_find_value", {R(1), S("0")}, R(0), kList0, kList2, true},
      {"replace at 2.5 writes 2", "ds_list_replace", {R(2), R(2.5), R(7)}, R(0), kList0, "10,20,7", false},
      {"replace at a text position", "ds_list_replace", {R(2), S("1"), R(7)}, R(0), kList0, kList2, false},
      {"replace at an int32 position",
       "ds_list_replace",
       {R(2), Val(MakeInt32(1)), R(7)},
       R(0),
       kList0,
       "10,7,30",
       false},
      {"replace by a handle of 2.5", "ds_list_replace", {R(2.5), R(0), R(7)}, R(0), kList0, "7,20,30", false},
      {"replace by a text handle", "ds_list_replace", {S("2"), R(0), R(7)}, R(0), kList0, kList2, true},
      {"replace past the table", "ds_list_replace", {R(3), R(0), R(7)}, R(0), kList0, kList2, true},
      {"delete at a text position", "ds_list_delete", {R(2), S("1")}, R(0), kList0, kList2, false},
      {"delete at 0.5 deletes 0", "ds_list_delete", {R(2), R(0.5)}, R(0), kList0, "20,30", false},
      {"delete at an int64 position", "ds_list_delete", {R(2), I64(1)}, R(0), kList0, "10,30", false},
      {"delete in a destroyed list", "ds_list_delete", {R(1), R(0)}, R(0), kList0, kList2, true},
      {"delete by a handle of -1", "ds_list_delete", {R(-1), R(0)}, R(0), kList0, kList2, true},
      {"add by an int32 handle", "ds_list_add", {Val(MakeInt32(2)), R(40)}, R(0), kList0, "10,20,30,40", false},
      {"add by a marked handle",
       "ds_list_add",
       {Marked(2, KIND_MARK_LIST), R(40)},
       R(0),
       kList0,
       "10,20,30,40",
       false},
      {"add two to a destroyed list", "ds_list_add", {R(1), R(40), R(41)}, R(0), kList0, kList2, true},
      {"add past the table", "ds_list_add", {R(3), R(40)}, R(0), kList0, kList2, true},
  };
  for (const EverydayCase &c : cases) {
    // Made anew for each row and held by this Val, so the array outlives its list entry and its
    // count can still be read after the call has dropped it.
    Val array = Array({{1, 2}});
    double l0 = Make({S("a"), R(1), array});
    double l1 = NewList();
    double l2 = Make({R(10), R(20), R(30)});
    // Stops at once if the numbering is off, since the rows' literal handles would then name other
    // lists and each later failure would mislead.
    ASSERT_EQ(l0, 0);
    ASSERT_EQ(l2, 2);
    // Destroyed only after list 2 exists. Done earlier, its free slot would be taken by that list,
    // and handle 1 would be live.
    Call("ds_list_destroy", {R(l1)});
    Val result = CallArgs(c.builtin, c.args);
    // Shown gives the kind as well as the value, as in "real 0", so a right number of the wrong
    // kind fails too.
    EXPECT_EQ(Shown(result), Shown(c.result)) << c.what;
    // Must be asked in every row, even where no report is expected, because asking also uses the
    // report up; one left behind would be blamed on the next row.
    EXPECT_EQ(SawBadHandle(), c.badHandle) << c.what;
    EXPECT_EQ(Dump(l0), c.list0) << c.what;
    EXPECT_EQ(Dump(l2), c.list2) << c.what;
    // The list's reference to the array goes with its entry.
    const bool arrayKept = std::string(Dump(l0)).find('?') != std::string::npos;
    // Two references are the local Val and the entry in list 0. Replacing the array with a text,
    // or deleting it, must leave 1; a count still at 2 would mean the entry went without giving
    // its reference back.
    EXPECT_EQ(array.v.arr->refCount, arrayKept ? 2 : 1) << c.what;
    // Empties the tables so that the next row's lists get handles 0, 1 and 2 again.
    DestroyAllContainers();
  }
}

// A destroyed list's handle is taken by the next list made: the everyday
// calls then reach the new list, and nothing of the old one.
TEST_F(DsList, ReusedHandleNamesTheNewList) {
  double old = Make({R(1), R(2), R(3)});
  Call("ds_list_destroy", {R(old)});
  EXPECT_EQ(Call("ds_list_size", {R(old)}).Real(), 0);
  // Also clears the report, which the EXPECT_FALSE at the end of this test depends on.
  EXPECT_TRUE(SawBadHandle());
  double reused = Make({R(9)});
  // The rest of the test calls through the old number, so it means something only if the freed
  // slot was given out again.
  ASSERT_EQ(reused, old);
  EXPECT_EQ(Call("ds_list_size", {R(old)}).Real(), 1);
  EXPECT_EQ(Shown(Call("ds_list_find_value", {R(old), R(0)})), Shown(R(9)));
  // Position 1 held a 2 in the old list. The new list has one entry, so any answer but undefined
  // would come from stale storage or a stale count.
  EXPECT_EQ(Shown(Call("ds_list_find_value", {R(old), R(1)})), Shown(U()));
  Call("ds_list_add", {R(old), S("t")});
  Call("ds_list_replace", {R(old), R(0), R(8)});
  EXPECT_EQ(Dump(old), std::string("8,t"));
  Call("ds_list_delete", {R(old), R(1)});
  EXPECT_EQ(Dump(old), std::string("8"));
  EXPECT_FALSE(SawBadHandle());
}

TEST_F(DsList, FoundArraysAreSharedAndMarksRemoved) {
  Val array = Array({{1, 2}});
  double m = NewMap();
  double l = Make({array, R(m)});
  Call("ds_list_mark_as_map", {R(l), R(1)});
  Val found = Call("ds_list_find_value", {R(l), R(0)});
  ASSERT_EQ(found.v.kind, KIND_ARRAY);
  EXPECT_EQ(found.v.arr, array.v.arr);
  // Three holders share one array: the local Val, the list's entry and the Val just found. A copy
  // made by find_value would leave this at 2 and fail the pointer check above.
  EXPECT_EQ(array.v.arr->refCount, 3);
  Val named = Call("ds_list_find_value", {R(l), R(1)});
  EXPECT_EQ(named.v.kind, KIND_REAL);
  EXPECT_EQ(named.Real(), m);
  // Only the value handed to the script loses its mark. The entry must keep it, as the mark is
  // what makes destroying the list destroy the map too.
  EXPECT_EQ(ListOf(l)->GetValue(1)->kind, KIND_REAL | KIND_MARK_MAP);
}

// What the slots past the end hold shows through ds_list_set_post beyond
// the end: real 0 where the list grew or deleted its last entry, undefined
// where a clear left them.
TEST_F(DsList, GrowthAndDeletionLeaveTheSlotsBeyondTheEnd) {
  double l = NewList();
  // Fills the first storage step exactly, so the next add is the one that has to grow.
  for (int i = 0; i < 16; ++i) Call("ds_list_add", {R(l), S("t")});
  ASSERT_EQ(ListOf(l)->m_capacity, 16);
  Call("ds_list_add", {R(l), S("u")}); // grows past the first 16
  EXPECT_EQ(ListOf(l)->m_capacity, 32);
  EXPECT_EQ(Dump(l), "t,t,t,t,t,t,t,t,t,t,t,t,t,t,t,t,u");
  // Deletes from the back, so both calls remove the last entry and none shifts; the count falls
  // from 17 to 15.
  Call("ds_list_delete", {R(l), R(16)});
  Call("ds_list_delete", {R(l), R(15)});
  // Position 15 is the slot just given up. It must read as real 0 and not as the old "t", and
  // writing it makes the count 16.
  EXPECT_TRUE(Call("ds_list_set_post", {R(l), R(15), R(1)}).IsReal(0));
  // Position 20 has not been used since the storage grew to 32, so this shows what growth puts in
  // new slots. The write extends the count to 21.
  EXPECT_TRUE(Call("ds_list_set_post", {R(l), R(20), R(2)}).IsReal(0));
  EXPECT_TRUE(Call("ds_list_size", {R(l)}).IsReal(21));
  Call("ds_list_clear", {R(l)});
  // The clear left undefined in slot 3, and set_post hands that back as the old value.
  EXPECT_TRUE(Call("ds_list_set_post", {R(l), R(3), R(1)}).IsUndefined());
  // Slots 0 to 2 also held undefined after the clear, but extending the list to position 3
  // overwrites the gap with real 0.
  EXPECT_TRUE(Call("ds_list_find_value", {R(l), R(0)}).IsReal(0));
}

TEST_F(DsList, SetOnEmptyListAndSetPrePost) {
  double l = NewList();
  // On an empty list this gives 0, 0, 0, 9: the gap counts as entries, hence the size of 4.
  Call("ds_list_set", {R(l), R(3), R(9)});
  EXPECT_TRUE(Call("ds_list_size", {R(l)}).IsReal(4));
  EXPECT_TRUE(Call("ds_list_find_value", {R(l), R(3)}).IsReal(9));
  // set_post returns what was there before the write and set_pre what was written. The pair is
  // checked in turn on one entry: 9 comes back while 10 goes in, then 11 comes back as it goes in.
  EXPECT_TRUE(Call("ds_list_set_post", {R(l), R(3), R(10)}).IsReal(9));
  EXPECT_TRUE(Call("ds_list_set_pre", {R(l), R(3), R(11)}).IsReal(11));
  EXPECT_TRUE(Call("ds_list_find_value", {R(l), R(3)}).IsReal(11));
  EXPECT_TRUE(Call("ds_list_find_value", {R(l), R(4)}).IsUndefined());
  EXPECT_TRUE(Call("ds_list_find_value", {R(l), R(-1)}).IsUndefined());
}

TEST_F(DsList, FindIndexUsesTheValueOrder) {
  double l = Make({R(1), S("t"), R(2.0000000001), S("t")});
  // The entry is 1e-10 away from 2 and still matches, so the search compares reals with a
  // tolerance and not bit by bit. Map keys differ here: they need the same double.
  EXPECT_TRUE(Call("ds_list_find_index", {R(l), R(2)}).IsReal(2));
  // With "t" at positions 1 and 3, the first one is the answer.
  EXPECT_TRUE(Call("ds_list_find_index", {R(l), S("t")}).IsReal(1));
  EXPECT_TRUE(Call("ds_list_find_index", {R(l), R(5)}).IsReal(-1));
  EXPECT_TRUE(Call("ds_list_find_index", {R(l), S("u")}).IsReal(-1));
}

TEST_F(DsList, FindIndexTruncatesItsHandleFindValueRounds) {
  // Takes handle 0, so that the next two lists are 1 and 2, the two that 1.7 can turn into.
  NewList();
  double one = Make({R(10)});
  double two = Make({R(20)});
  EXPECT_EQ(one, 1);
  EXPECT_EQ(two, 2);
  // Truncated, 1.7 is list 1, where 10 stands at position 0. Had it been rounded to list 2, the
  // search would give -1. The next line reads 20, which is only in list 2.
  EXPECT_TRUE(Call("ds_list_find_index", {R(1.7), R(10)}).IsReal(0));
  EXPECT_TRUE(Call("ds_list_find_value", {R(1.7), R(0)}).IsReal(20));
}

// Entries in the order they are added, the direction, and the Dump expected after sorting.
struct SortCase {
  const char *what;
  std::vector<Val> entries;
  bool ascending;
  const char *sorted;
};

// Ascending order puts reals before texts, and descending is the full reverse: 1, 3, a, b against
// b, a, 3, 1. The empty row checks that sorting nothing leaves nothing.
TEST_F(DsList, SortTable) {
  const SortCase cases[] = {
      {"ascending mixes", {R(3), S("b"), R(1), S("a")}, true, "1,3,a,b"},
      {"descending mixes", {R(3), S("b"), R(1), S("a")}, false, "b,a,3,1"},
      {"ascending is stable", {R(2), R(1.0), R(1.00000001)}, true, "1,1.00000001,2"},
      {"descending reverses equals", {R(2), R(1.0), R(1.00000001)}, false, "2,1.00000001,1"},
      {"empty", {}, true, ""},
  };
  for (const SortCase &c : cases) {
    double l = NewList();
    // Make takes an initializer list and can't be given the row's vector, so the entries are added
    // here.
    for (const Val &v : c.entries) Call("ds_list_add", {R(l), v});
    Call("ds_list_sort", {R(l), R(c.ascending ? 1 : 0)});
    EXPECT_EQ(Dump(l), c.sorted) << c.what;
    Call("ds_list_destroy", {R(l)});
  }
}

TEST_F(DsList, ShuffleKeepsTheEntries) {
  double one = Make({S("only")});
  Call("ds_list_shuffle", {R(one)});
  EXPECT_EQ(Dump(one), "only");
  double empty = NewList();
  Call("ds_list_shuffle", {R(empty)});
  EXPECT_TRUE(Call("ds_list_size", {R(empty)}).IsReal(0));
  double many = NewList();
  for (int i = 0; i < 50; ++i) Call("ds_list_add", {R(many), R(i)});
  Call("ds_list_shuffle", {R(many)});
  std::vector<int> seen(50, 0);
  bool moved = false;
  for (int i = 0; i < 50; ++i) {
    int v = static_cast<int>(Call("ds_list_find_value", {R(many), R(i)}).Real());
    // Counts how often each number turns up. Fifty ones at the end mean that no entry was lost or
    // doubled; a value outside 0 to 49 would index past the vector.
    ++seen[static_cast<size_t>(v)];
    moved = moved || v != i;
  }
  EXPECT_EQ(seen, std::vector<int>(50, 1));
  // A fair shuffle could leave 50 entries in place, but only once in 50! orders, so an unmoved
  // list means in practice that nothing was shuffled.
  EXPECT_TRUE(moved);
}

// The handle is valid here. A call with nothing to add is reported in the same way as a bad handle
// and leaves the list empty.
TEST_F(DsList, AddWithoutValueReportsTheHandle) {
  double l = NewList();
  Call("ds_list_add", {R(l)});
  EXPECT_TRUE(SawBadHandle());
  EXPECT_TRUE(Call("ds_list_size", {R(l)}).IsReal(0));
}

TEST_F(DsList, MarkedMapIsDestroyedWithTheList) {
  double m = NewMap();
  double l = Make({R(m)});
  Val shown = Call("ds_list_mark_as_map", {R(l), R(0)});
  EXPECT_EQ(shown.v.kind, KIND_REAL); // marks removed from what scripts see
  EXPECT_EQ(ListOf(l)->GetValue(0)->kind, KIND_REAL | KIND_MARK_MAP);
  // Marking past the end gives undefined, and the list keeps its single entry.
  EXPECT_TRUE(Call("ds_list_mark_as_list", {R(l), R(5)}).IsUndefined());
  Call("ds_list_destroy", {R(l)});
  EXPECT_TRUE(Call("ds_exists", {R(m), R(DS_TYPE_MAP)}).IsReal(0));
  // Deleting the entry first leaves the map alive.
  double m2 = NewMap();
  double l2 = Make({R(m2)});
  Call("ds_list_mark_as_map", {R(l2), R(0)});
  // The mark goes with the entry: deleting it destroys nothing, and the list then has no link left
  // to the map.
  Call("ds_list_delete", {R(l2), R(0)});
  Call("ds_list_destroy", {R(l2)});
  EXPECT_TRUE(Call("ds_exists", {R(m2), R(DS_TYPE_MAP)}).IsReal(1));
  // A freed slot is ignored silently; a handle past the table reports.
  Call("ds_list_destroy", {R(l2)});
  EXPECT_FALSE(SawBadHandle());
  // No list was made with a handle near 50, so this lies past the table, unlike the freed slot
  // before it.
  Call("ds_list_destroy", {R(50)});
  EXPECT_TRUE(SawBadHandle());
}

// An entry marked as a list that names its own list makes a cycle. Clearing must not follow it
// without end, nor destroy the list being cleared, so the handle stays live with a count of 0.
// Destroying must free the list once and then leave the handle dead.
TEST_F(DsList, ListNestedInItselfClearsOnce) {
  double l = NewList();
  Call("ds_list_add", {R(l), R(l)});
  Call("ds_list_mark_as_list", {R(l), R(0)});
  Call("ds_list_clear", {R(l)});
  EXPECT_TRUE(Call("ds_exists", {R(l), R(DS_TYPE_LIST)}).IsReal(1));
  EXPECT_TRUE(Call("ds_list_size", {R(l)}).IsReal(0));
  Call("ds_list_add", {R(l), R(l)});
  Call("ds_list_mark_as_list", {R(l), R(0)});
  Call("ds_list_destroy", {R(l)});
  EXPECT_TRUE(Call("ds_exists", {R(l), R(DS_TYPE_LIST)}).IsReal(0));
}

TEST_F(DsList, CopyKeepsMarksAndCapacity) {
  double inner = NewList();
  double a = Make({S("x"), R(inner)});
  Call("ds_list_mark_as_list", {R(a), R(1)});
  double b = Make({R(7)});
  Call("ds_list_copy", {R(b), R(a)});
  EXPECT_EQ(Dump(b), "x," + std::to_string(static_cast<int>(inner)));
  // The mark is copied, so both lists now name the same inner list; the inner list itself is not
  // duplicated.
  EXPECT_EQ(ListOf(b)->GetValue(1)->kind, KIND_REAL | KIND_MARK_LIST);
  EXPECT_EQ(ListOf(b)->m_capacity, ListOf(a)->m_capacity);
  // Copying a list onto itself must not empty it before reading it.
  Call("ds_list_copy", {R(a), R(a)});
  EXPECT_EQ(Dump(a), Dump(b));
}

// An array's owner is the address of the slot that holds it, so whatever moves entries has to
// update it. Each step below moves the array in another way: new storage, a shift up, a shift
// down, a sort and a shuffle.
TEST_F(DsList, ArrayOwnersFollowTheirEntries) {
  // A list read from a text owns the arrays it read; moving entries keeps it so.
  double source = NewList();
  Call("ds_list_add", {R(source), Array({{1, 2}})});
  Val text = Call("ds_list_write", {R(source)});
  double l = NewList();
  Call("ds_list_read", {R(l), text});
  // Fetched after the read and used to the end of the test, so the built-ins called below must
  // keep this object and change only its storage.
  CDS_List *list = ListOf(l);
  ScriptArray *array = list->GetValue(0)->arr;
  ASSERT_EQ(array->owner, list->GetValue(0));
  // A list that was read has just the room its entries need, so 40 more adds force new storage,
  // and the address of slot 0 changes with it.
  for (int i = 0; i < 40; ++i) Call("ds_list_add", {R(l), R(i)}); // the storage moves
  EXPECT_EQ(array->owner, list->GetValue(0));
  Call("ds_list_insert", {R(l), R(0), R(-1)});
  EXPECT_EQ(array->owner, list->GetValue(1));
  Call("ds_list_delete", {R(l), R(0)});
  EXPECT_EQ(array->owner, list->GetValue(0));
  Call("ds_list_sort", {R(l), R(1)}); // the array sorts after every real
  // There are 41 entries by now: the reals 0 to 39 fill positions 0 to 39, and the array follows
  // at 40.
  EXPECT_EQ(array->owner, list->GetValue(40));
  Call("ds_list_shuffle", {R(l)});
  // The shuffle may put the array anywhere, so it is searched for by kind; it is the only array in
  // the list.
  int at = -1;
  for (int i = 0; i < list->Size(); ++i)
    if (list->GetValue(i)->kind == KIND_ARRAY) at = i;
  ASSERT_GE(at, 0);
  EXPECT_EQ(array->owner, list->GetValue(at));
}

TEST_F(DsList, TextFormAndItsFailures) {
  double empty = NewList();
  EXPECT_TRUE(Call("ds_list_write", {R(empty)}).IsText("2D01000000000000"));
  double l = Make({R(1), S("ab")});
  // Version 301, count 2, then a real 1.0 and the string ab.
  const char *expected = "2D010000"
                         "02000000"
                         "00000000"
                         "000000000000F03F"
                         "01000000"
                         "02000000"
                         "6162";
  Val text = Call("ds_list_write", {R(l)});
  EXPECT_TRUE(text.IsText(expected)) << text.Text();
  double r = Make({R(5)});
  Call("ds_list_read", {R(r), text});
  EXPECT_EQ(Dump(r), "1,ab");
  // Reading sets the storage to the count exactly, where adding two entries would have given 16
  // slots.
  EXPECT_EQ(ListOf(r)->m_capacity, 2);
  // A stack's text, and a text whose count runs past its end, change nothing.
  double s = NewStack();
  Val stackText = Call("ds_stack_write", {R(s)});
  Call("ds_list_read", {R(r), stackText});
  // The version is right and the count says 9, but no entries follow. The list must still hold
  // what it had, so a failed read may not clear it first.
  Call("ds_list_read", {R(r), S("2D01000009000000")});
  EXPECT_EQ(Dump(r), "1,ab");
}

} // namespace
} // namespace dstest

namespace dstest {
namespace {

// The everyday list and map built-ins' fast path (what loops of
// the engines call): where it takes a call it gives what the built-in gives
// and changes what the built-in changes; a call the built-in would report,
// round or answer otherwise it declines, having written and reported
// nothing.
class DsQuick : public DsList {
protected:
  // The fast path of `name` on copies of the arguments: true and the
  // result, or false.
  bool Quick(const char *name, const std::vector<Val> &args, Val *result) {
    int index = -1;
    EXPECT_TRUE(FindFunctionIndex(name, &index)) << name;
    if (index < 0 || g_Builtins[index].quick == nullptr) {
      ADD_FAILURE() << name << " has no fast path";
      return false;
    }
    // The fast path takes bare ScriptValues, so the arguments are copied into an array of that
    // kind and the caller's Vals stay untouched.
    std::vector<ScriptValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
      // Makes each slot a valid value before DS_CopyValue writes over it.
      values[i] = MakeReal(0);
      DS_CopyValue(&values[i], &args[i].v);
    }
    const bool taken = g_Builtins[index].quick(result->v, static_cast<int>(values.size()), values.data());
    // Freed whether or not the call was taken. A fast path must therefore not free its arguments,
    // and one that stores a text or array needs a reference of its own.
    for (ScriptValue &v : values) FreeValue(v);
    return taken;
  }
};

TEST_F(DsQuick, TakesTheUsualCallsAndDeclinesTheRest) {
  const double l = Make({R(1.5), S("a"), R(3)});
  const double m = NewMap();
  Call("ds_map_add", {R(m), S("k"), R(2)});
  Call("ds_map_add", {R(m), R(5), S("v")});
  // Drops whatever the setup printed, so that the empty console expected for each row speaks of
  // the fast path alone.
  TakeConsole();
  const struct {
    const char *name;
    std::vector<Val> args;
    bool taken;
  } cases[] = {
      {"ds_list_find_value", {R(l), R(1)}, true},
      {"ds_list_find_value", {R(l), R(2)}, true},
      {"ds_list_find_value", {R(l), R(0.5)}, false},
      {"ds_list_find_value", {R(l), R(3)}, false},
      {"ds_list_find_value", {R(l), R(-1)}, false},
      {"ds_list_find_value", {R(l), S("0")}, false},
      {"ds_list_find_value", {R(l + 0.5), R(0)}, false},
      {"ds_list_find_value", {R(99), R(0)}, false},
      {"ds_list_find_value", {I64(static_cast<int64_t>(l)), R(0)}, false},
      {"ds_list_find_value", {R(std::nan("")), R(0)}, false},
      {"ds_list_size", {R(l)}, true},
      {"ds_list_size", {R(-1)}, false},
      {"ds_list_size", {Marked(l, KIND_MARK_LIST)}, false},
      {"ds_map_find_value", {R(m), S("k")}, true},
      {"ds_map_find_value", {R(m), R(5)}, true},
      {"ds_map_find_value", {R(m), S("none")}, true},
      {"ds_map_find_value", {R(m + 0.25), S("k")}, false},
      {"ds_map_exists", {R(m), R(5)}, true},
      {"ds_map_exists", {R(m), S("k ")}, true},
      {"ds_map_size", {R(m)}, true},
      {"ds_map_size", {R(m + 1)}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + Shown(c.args[0]) + (c.args.size() > 1 ? ", " + Shown(c.args[1]) : ""));
    Val quick;
    const bool taken = Quick(c.name, c.args, &quick);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(TakeConsole(), "");
    if (!taken) {
      EXPECT_EQ(Shown(quick), "real 0") << "a declined call wrote its result";
      // The full built-in is skipped for declined rows because it may report a bad handle, and
      // that text would turn up in the next row's console check.
      continue;
    }
    const Val full = CallArgs(c.name, c.args);
    EXPECT_EQ(Shown(quick), Shown(full));
  }
}

// The calls that change a container: the same list and map after each
// step either way, and a declined call changes nothing.
TEST_F(DsQuick, ChangesWhatTheBuiltInChanges) {
  // Two equal lists: a goes through the fast path and b through the built-in, and they are
  // compared after each step.
  const double a = Make({R(1), S("x")}), b = Make({R(1), S("x")});
  const struct {
    const char *name;
    std::vector<Val> rest;
    bool taken;
  } steps[] = {
      {"ds_list_add", {R(7)}, true},           {"ds_list_add", {S("t")}, true},
      {"ds_list_add", {R(8), R(9)}, false},    {"ds_list_replace", {R(1), S("y")}, true},
      {"ds_list_replace", {R(9), R(1)}, true}, {"ds_list_replace", {R(0.5), R(4)}, false},
      {"ds_list_delete", {R(0)}, true},        {"ds_list_delete", {R(2)}, true},
      {"ds_list_delete", {R(-1)}, true},       {"ds_list_delete", {R(1.5)}, false},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(std::string(step.name) + " " + Shown(step.rest[0]));
    std::vector<Val> quickArgs{R(a)}, fullArgs{R(b)};
    for (const Val &v : step.rest) {
      quickArgs.push_back(v);
      fullArgs.push_back(v);
    }
    const std::string before = Dump(a);
    Val quick;
    EXPECT_EQ(Quick(step.name, quickArgs, &quick), step.taken);
    if (!step.taken) {
      EXPECT_EQ(Dump(a), before);
      // A declined step is done by the built-in on a as well; otherwise the lists would differ
      // from here on and every later comparison would fail.
      CallArgs(step.name, quickArgs);
    }
    CallArgs(step.name, fullArgs);
    EXPECT_EQ(Dump(a), Dump(b));
  }
  const double m = NewMap(), n = NewMap();
  // The order matters: add needs the key absent, set and replace then find it present, and delete
  // removes it, so both maps end empty.
  for (const char *name : {"ds_map_add", "ds_map_set", "ds_map_replace", "ds_map_delete"}) {
    SCOPED_TRACE(name);
    Val quick;
    const bool deletes = std::string(name) == "ds_map_delete";
    std::vector<Val> quickArgs{R(m), S("k")}, fullArgs{R(n), S("k")};
    if (!deletes) {
      // The built-in's name serves as the value, so each step stores a different text and a write
      // that didn't happen shows.
      quickArgs.push_back(S(name));
      fullArgs.push_back(S(name));
    }
    EXPECT_TRUE(Quick(name, quickArgs, &quick));
    const Val full = CallArgs(name, fullArgs);
    EXPECT_EQ(Shown(quick), Shown(full));
    EXPECT_EQ(Shown(Call("ds_map_find_value", {R(m), S("k")})), Shown(Call("ds_map_find_value", {R(n), S("k")})));
    EXPECT_EQ(Call("ds_map_size", {R(m)}).Real(), Call("ds_map_size", {R(n)}).Real());
  }
  EXPECT_EQ(TakeConsole(), "");
}

} // namespace
} // namespace dstest
