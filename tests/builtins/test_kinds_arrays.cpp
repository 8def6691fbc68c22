// Kind tests and array accessors: whole kind words, packed indices, in-place
// stores into shared arrays, the _pre and _post results.
#include "BuiltinsTest.h"

#include "Files/Code/Code_Error.h"
#include "Files/Run/Run_Global.h"

namespace bttest {
namespace {

// Runs the kind tests and the array accessors by name and compares their results with expected
// values. The kind tests are crossed with one value per kind. The array tests also look straight
// into the rows behind v.arr, because a store has to show in each value that shares the array.
// Refused input is checked through the returned 0, ArrayIndexError or the reported text.
class KindBuiltins : public BuiltinsTest {};

TEST_F(KindBuiltins, EachTestComparesTheWholeKindWord) {
  Val marked = R(3);
  // With the mark bit set beside KIND_REAL the kind word no longer equals KIND_REAL, so even
  // is_real has to answer 0.
  marked.v.kind = KIND_REAL | KIND_MARK_MAP;
  Val array = Array({{1}});
  Val pointer(MakePtr(nullptr));
  const char *names[] = {"is_real",      "is_string", "is_array", "is_int64", "is_int32",
                         "is_undefined", "is_ptr",    "is_vec3",  "is_vec4",  "is_matrix"};
  const struct {
    Val value;
    int trueIndex; // index into names, -1 for none
  } cases[] = {{R(1), 0}, {S("a"), 1}, {array, 2}, {I64(5), 3}, {I32(5), 4}, {U(), 5}, {pointer, 6}, {marked, -1}};
  for (const auto &c : cases) {
    // A value goes through all ten names, so a test that also accepts a second kind fails. With
    // trueIndex -1 no i matches and all ten must give 0.
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(Real(names[i], {c.value}), i == c.trueIndex ? 1 : 0) << names[i] << " case " << c.trueIndex;
  }
}

class ArrayBuiltins : public BuiltinsTest {};

TEST_F(ArrayBuiltins, LengthsAndHeight) {
  Val a = Array({{1, 2, 3, 4}, {5, 6}, {}});
  EXPECT_EQ(Real("array_length_1d", {a}), 4);
  EXPECT_EQ(Real("array_height_2d", {a}), 3);
  // The row is truncated: 1.5 reads row 1 and gives 2, where rounding would reach the empty row 2.
  // Rows 3 and -1 lie outside the three rows and give 0.
  const struct {
    double row;
    double length;
  } rows[] = {{0, 4}, {1, 2}, {2.9, 0}, {3, 0}, {-1, 0}, {1.5, 2}};
  for (const auto &r : rows) EXPECT_EQ(Real("array_length_2d", {a, R(r.row)}), r.length) << r.row;
  EXPECT_EQ(Real("array_length_2d", {a, I32(1)}), 0); // the row must be a real
  EXPECT_EQ(Real("array_length_1d", {R(5)}), 0);
  EXPECT_EQ(Real("array_height_2d", {a, R(0)}), 0); // exactly one argument
  EXPECT_EQ(Real("array_length_1d", {Array({})}), 0);
}

TEST_F(ArrayBuiltins, GetReadsPackedIndices) {
  Val a = Array({{10, 11, 12}, {20, 21}});
  EXPECT_EQ(Real("array_get", {a, R(2)}), 12);
  // 32001 is 1 * 32000 + 1, so it means row 1, column 1, which holds 21.
  EXPECT_EQ(Real("array_get", {a, R(32001)}), 21);
  EXPECT_EQ(Real("array_get", {a, R(1.9)}), 11); // truncated
  EXPECT_EQ(Real("array_get_2D", {a, R(1), R(0)}), 20);
  EXPECT_EQ(Real("array_get_2D", {a, R(0), R(32001)}), 21); // the column wraps into row 1

  // Cleared first, so that the flag seen below can only come from the read at column 5, past the
  // three items of row 0.
  ArrayIndexError.set = false;
  EXPECT_EQ(Real("array_get", {a, R(5)}), 0);
  EXPECT_TRUE(ArrayIndexError.set);
  EXPECT_EQ(ArrayIndexError.column, 5);
  EXPECT_EQ(Real("array_get", {a}), 0); // wrong count
  EXPECT_EQ(Real("array_get", {R(1), R(0)}), 0);
  EXPECT_EQ(TakeConsole(), "");
}

TEST_F(ArrayBuiltins, SetGrowsRowsInPlace) {
  Val a = Array({});
  Val shared = a; // two values, one array
  ASSERT_EQ(a.v.arr, shared.v.arr);
  EXPECT_EQ(Real("array_set", {a, R(10), R(7)}), 0);
  ASSERT_EQ(shared.v.arr->rowCount, 1);
  ASSERT_EQ(shared.v.arr->rows[0].length, 11);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(shared.v.arr->rows[0].items[i].real, 0);
  EXPECT_EQ(shared.v.arr->rows[0].items[10].real, 7);

  // This store goes through the other value. Row 2 in an array of one row raises rowCount to 3,
  // and a must see it.
  Call("array_set_2D", {shared, R(2), R(1), S("z")});
  ASSERT_EQ(a.v.arr->rowCount, 3);
  EXPECT_STREQ(a.v.arr->rows[2].items[1].str, "z");

  Call("array_set", {a, R(-1), R(3)}); // a negative column stores nothing
  EXPECT_EQ(a.v.arr->rows[0].length, 11);
  Call("array_set", {a, R(0)}); // wrong count
  EXPECT_EQ(a.v.arr->rows[0].items[0].real, 0);
}

TEST_F(ArrayBuiltins, PreAndPostForms) {
  Val a = Array({{1}});
  EXPECT_EQ(Real("array_set_pre", {a, R(0), R(5)}), 5);
  EXPECT_EQ(Real("array_set_post", {a, R(0), R(6)}), 5);
  EXPECT_EQ(a.v.arr->rows[0].items[0].real, 6);
  Val text = Call("array_set_2D_pre", {a, R(0), R(1), S("t")});
  EXPECT_EQ(text.Text(), "t");
  // The returned text is a separate copy, so replacing the element below cannot disturb it.
  EXPECT_NE(text.v.str, a.v.arr->rows[0].items[1].str);
  EXPECT_EQ(Call("array_set_2D_post", {a, R(0), R(1), R(9)}).Text(), "t");
  EXPECT_EQ(a.v.arr->rows[0].items[1].real, 9);
  EXPECT_EQ(Real("array_set_2D_post", {R(3), R(0), R(0), R(1)}), 0);
}

TEST_F(ArrayBuiltins, PostOnANonArrayReportsThroughTheRead) {
  // The post form has to fetch the old value before it stores, and that read is what reports the
  // non-array.
  Call("array_set_post", {R(3), R(0), R(1)});
  EXPECT_TRUE(Reported("trying to index a variable which is not an array"));
}

TEST_F(ArrayBuiltins, IndexOfTheWrongKindIsReported) {
  Val a = Array({{1}});
  Call("array_get", {a, S("0")});
  EXPECT_TRUE(Reported("incorrect type expecting a Number"));
}

} // namespace
} // namespace bttest
