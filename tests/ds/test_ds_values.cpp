// The value order, the ds copy, handle tables and handle arguments.
#include "DsTest.h"

#include <cmath>

#include "Platform/MemoryManager.h"

namespace dstest {
namespace {

// One comparison and the answer DS_CompareValues(a, b) must give: 0 for equal, -1 for a before b,
// 1 for the rest. A row tries its operands in one order only, so a pair whose reverse matters,
// such as a real and a text, takes two rows.
struct CompareCase {
  const char *what;
  Val a, b;
  int expected;
};

TEST_F(DsTest, CompareValuesOrdersAcrossKinds) {
  int dummy = 0;
  // An answer of 1 does not prove that a is greater. Two null texts, two equal int64s, two
  // undefined values, different pointers and a NaN difference give it too, so code built on this
  // order must not read 1 as "b comes first". The float rows come from rounding: 16777217 has no
  // float of its own and becomes 16777216, while 1000000.06 becomes 1000000.0625, which is 0.0625
  // above 1000000.
  const CompareCase cases[] = {
      {"equal reals", R(2), R(2), 0},
      {"0.1 within precision", R(0.1), R(0.1 + 1e-9), 0},
      {"equal in single precision", R(16777216), R(16777217), 0},
      {"single-precision difference 0.0625", R(1000000), R(1000000.06), -1},
      {"greater real", R(3), R(1), 1},
      {"real before text", R(5), S("a"), -1},
      {"text after real", S("a"), R(5), 1},
      {"texts by bytes", S("abc"), S("abd"), -1},
      {"texts by bytes, greater", S("b"), S("a"), 1},
      {"equal texts", S("same"), S("same"), 0},
      {"two null texts", S(nullptr), S(nullptr), 1},
      {"int64 never equal", I64(5), I64(5), 1},
      {"undefined never equal", U(), U(), 1},
      {"same pointer", P(&dummy), P(&dummy), 0},
      {"other pointers", P(&dummy), P(nullptr), 1},
      {"marked real is not a real", Marked(1, KIND_MARK_MAP), R(1), 1},
      {"real before marked real", R(1), Marked(1, KIND_MARK_LIST), -1},
      {"NaN difference", R(NAN), R(1), 1},
  };
  for (const CompareCase &c : cases) EXPECT_EQ(DS_CompareValues(&c.a.v, &c.b.v), c.expected) << c.what;
}

// 1.2 and 1.6 lie 0.4 apart, so they are ordered at first and equal once the precision is 0.5.
// Setting -0.5 must store 0.5, because no distance could fall within a negative precision.
TEST_F(DsTest, SetPrecisionTakesMagnitude) {
  Val a = R(1.2), b = R(1.6);
  EXPECT_EQ(DS_CompareValues(&a.v, &b.v), -1);
  Call("ds_set_precision", {R(0.5)});
  EXPECT_EQ(DS_CompareValues(&a.v, &b.v), 0);
  Call("ds_set_precision", {R(-0.5)});
  EXPECT_DOUBLE_EQ(DS_Precision, 0.5);
  EXPECT_EQ(DS_CompareValues(&a.v, &b.v), 0);
}

TEST_F(DsTest, CopySharesArraysAndDuplicatesStrings) {
  Val array = Array({{1, 2}});
  Val copy;
  DS_CopyValue(&copy.v, &array.v);
  // Both values point at the same array, and the count of 2 stands for one reference each. A
  // string carries no such count here, so its copy must have a block of its own, or freeing one
  // value would take the text from the other.
  EXPECT_EQ(copy.v.arr, array.v.arr);
  EXPECT_EQ(array.v.arr->refCount, 2);

  Val text = S("hello"), textCopy;
  DS_CopyValue(&textCopy.v, &text.v);
  EXPECT_NE(textCopy.v.str, text.v.str);
  EXPECT_TRUE(textCopy.IsText("hello"));

  Val marked = Marked(3, KIND_MARK_MAP), markedCopy;
  DS_CopyValue(&markedCopy.v, &marked.v);
  EXPECT_EQ(markedCopy.v.kind, KIND_REAL | KIND_MARK_MAP);
}

// A real copied over each kind of value: whatever the target owned is given
// back, the real arrives with its whole kind word (marks too), and the
// target's flags word is left alone.
TEST_F(DsTest, CopyOfARealOverEveryKindOfTarget) {
  // Static because the makers below are lambdas turned into plain function pointers. Such a lambda
  // cannot capture, so it could not reach an ordinary local.
  static int dummy = 0;
  struct Case {
    const char *what;
    Val (*make)();
    bool owns; // the target holds a block of its own
  } cases[] = {
      {"undefined", [] { return U(); }, false},
      {"real", [] { return R(7); }, false},
      {"marked real", [] { return Marked(4, KIND_MARK_LIST); }, false},
      {"int64", [] { return I64(9); }, false},
      {"pointer", [] { return P(&dummy); }, false},
      {"text", [] { return S("owned text"); }, true},
      {"array",
       [] {
         return Array({{1, 2}});
       },
       true},
  };
  const Val sources[] = {R(2.5), Marked(3, KIND_MARK_MAP)};
  for (const Val &source : sources) {
    for (const Case &c : cases) {
      // Counted before the target is made. The sources are reals and own no block, so a return to
      // this count after the copy shows that the target's old text or array was freed.
      const int64_t before = MemoryManager_BlockCount();
      Val target = c.make();
      EXPECT_EQ(MemoryManager_BlockCount() > before, c.owns) << c.what;
      // A pattern that no maker is expected to leave here, so a copy that wrote the flags word
      // would show.
      target.v.flags = 0x5A5A;
      DS_CopyValue(&target.v, &source.v);
      EXPECT_EQ(MemoryManager_BlockCount(), before) << c.what;
      EXPECT_EQ(target.v.kind, source.v.kind) << c.what;
      EXPECT_EQ(target.v.real, source.v.real) << c.what;
      EXPECT_EQ(target.v.flags, 0x5A5Au) << c.what;
      // Runs over a target that already equals the source. For the marked source this shows the
      // mark being dropped from the kind word while the number stays.
      DS_CopyValueUnmarked(&target.v, &source.v);
      EXPECT_EQ(target.v.kind, static_cast<uint32_t>(KIND_REAL)) << c.what;
      EXPECT_EQ(target.v.real, source.v.real) << c.what;
    }
  }
}

TEST(DsHandleTable, FirstFreeSlotAndGrowthBySixteen) {
  DSHandleTable<int> table;
  int items[20];
  EXPECT_EQ(table.Alloc(&items[0]), 0);
  EXPECT_EQ(table.Alloc(&items[1]), 1);
  EXPECT_EQ(table.Alloc(&items[2]), 2);
  table.Release(1);
  EXPECT_FALSE(table.Valid(1));
  EXPECT_EQ(table.Alloc(&items[3]), 1);
  EXPECT_EQ(table.count, 3);
  EXPECT_EQ(table.capacity, 16);
  // Slots 0 to 2 are taken again by now, so the loop fills 3 to 16. The sixteenth entry fills the
  // first block of 16, and the seventeenth makes the capacity 32.
  for (int i = 3; i < 17; ++i) EXPECT_EQ(table.Alloc(&items[i]), i);
  EXPECT_EQ(table.count, 17);
  EXPECT_EQ(table.capacity, 32);
  // The table's two arrays are released by hand here; the entries themselves are locals of this
  // test and must not be freed.
  MemoryManager_Free(table.items);
  MemoryManager_Free(table.serials);
}

TEST_F(DsTest, HandlesAreReusedLowestFirst) {
  EXPECT_EQ(NewStack(), 0);
  EXPECT_EQ(NewStack(), 1);
  EXPECT_EQ(NewStack(), 2);
  Call("ds_stack_destroy", {R(1)});
  EXPECT_EQ(NewStack(), 1);
  // Slot 1 has just been filled again, so no gap is left below 3.
  EXPECT_EQ(NewStack(), 3);
  // Each kind has its own table.
  EXPECT_EQ(NewList(), 0);
  EXPECT_EQ(NewGrid(2, 2), 0);
}

TEST_F(DsTest, HandleArgumentsRoundHalvesToEven) {
  // Stack 0 stays empty while 1 and 2 hold different values, so a handle that lands on the wrong
  // stack shows up in the value read.
  for (int i = 0; i < 3; ++i) NewStack();
  Call("ds_stack_push", {R(1), R(10)});
  Call("ds_stack_push", {R(2), R(20)});
  EXPECT_TRUE(Call("ds_stack_top", {R(1.5)}).IsReal(20)); // 1.5 -> 2
  EXPECT_TRUE(Call("ds_stack_top", {R(2.5)}).IsReal(20)); // 2.5 -> 2
  // ds_stack_push truncates: 1.7 pushes onto stack 1, while pop(1.7) pops stack 2.
  Call("ds_stack_push", {R(1.7), R(11)});
  EXPECT_TRUE(Call("ds_stack_top", {R(1)}).IsReal(11));
  EXPECT_TRUE(Call("ds_stack_pop", {R(1.7)}).IsReal(20));
  EXPECT_FALSE(SawBadHandle());
}

static ScriptValue MarkedReal(double d) {
  ScriptValue v = MakeReal(d);
  DS_SetKindWord(&v, KIND_REAL | KIND_MARK_MAP);
  return v;
}

TEST(DsArguments, RoundingAtTheEdgesOfTheIntegerRange) {
  // -1 is the answer for whatever is not a number or does not fit an int. An int64 of 1 << 40 must
  // get it as well: cut to its low 32 bits it would be 0, a valid handle. The lowest int is
  // spelled -2147483647 - 1 because 2147483648 is too large for an int literal.
  struct Case {
    ScriptValue arg;
    int rounded;
    int truncated;
  } cases[] = {
      {MakeReal(7), 7, 7},
      {MakeReal(-0.0), 0, 0},
      {MakeReal(-0.5), 0, 0},
      {MakeReal(0.5), 0, 0},
      {MakeReal(1.5), 2, 1},
      {MakeReal(2.5), 2, 2},
      {MakeReal(1.7), 2, 1},
      {MakeReal(3.5), 4, 3},
      {MakeReal(-3.5), -4, -3},
      {MakeReal(2147483647.0), 2147483647, 2147483647},
      {MakeReal(2147483647.4), 2147483647, 2147483647},
      {MakeReal(2147483647.5), -1, 2147483647}, // rounds past the range
      {MakeReal(2147483648.0), -1, -1},
      {MakeReal(-2147483648.0), -2147483647 - 1, -2147483647 - 1},
      {MakeReal(-2147483648.5), -2147483647 - 1, -2147483647 - 1}, // half to even stays in range
      {MakeReal(-2147483649.0), -1, -1},
      {MakeReal(1e300), -1, -1},
      {MakeReal(-INFINITY), -1, -1},
      {MakeReal(NAN), -1, -1},
      {MarkedReal(3), 3, 3}, // a marked real is still a number here
      {MarkedReal(2.5), 2, 2},
      {MakeInt32(-12), -12, -12},
      {MakeInt64(5), 5, 5},
      {MakeInt64(int64_t(1) << 40), -1, -1},
      {MakeUndefined(), -1, -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(DS_ArgRound(c.arg), c.rounded) << c.arg.real << " kind " << c.arg.kind;
    EXPECT_EQ(DS_ArgTrunc(c.arg), c.truncated) << c.arg.real << " kind " << c.arg.kind;
  }
}

TEST_F(DsTest, BadHandlesReportAndChangeNothing) {
  NewStack();
  NewStack();
  Call("ds_stack_destroy", {R(1)});
  // In order: a slot never handed out, a negative one, the slot just destroyed, and two doubles
  // with no int value. Stack 0 stays alive throughout and must still work at the end.
  const double bad[] = {2, -1, 1, NAN, 1e300};
  for (double handle : bad) {
    Val result = Call("ds_stack_size", {R(handle)});
    EXPECT_TRUE(result.IsReal(0)) << handle;
    EXPECT_TRUE(SawBadHandle()) << handle;
  }
  // A string is no handle, even though its pointer bits read as a tiny double.
  EXPECT_TRUE(Call("ds_stack_size", {S("0")}).IsReal(0));
  EXPECT_TRUE(SawBadHandle());
  Call("ds_stack_push", {R(0), R(5)});
  EXPECT_TRUE(Call("ds_stack_size", {R(0)}).IsReal(1));
  EXPECT_FALSE(SawBadHandle());
}

} // namespace
} // namespace dstest
