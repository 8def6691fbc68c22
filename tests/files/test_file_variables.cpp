// Variables named by a string: the globals, and the calling instance's own.
#include "FilesTest.h"

#include "Files/Code/Code_Variable.h"
#include "Files/Object/Instance_Class.h"

namespace filestest {
namespace {

using VariablesByName = FilesTest;

// A plain variable and element 0 of the array with the same name are one place, so hp reads 5 both
// ways.
TEST_F(VariablesByName, SetThenGetAGlobal) {
  Call("variable_global_set", {"hp", 5});
  EXPECT_EQ(Real("variable_global_get", {"hp"}), 5);
  EXPECT_EQ(Real("variable_global_array_get", {"hp", 0}), 5);
  Call("variable_global_set", {"title", "hello"});
  Answer title = Call("variable_global_get", {"title"});
  EXPECT_TRUE(title.isText);
  EXPECT_EQ(title.text, "hello");
  EXPECT_EQ(Real("variable_global_exists", {"hp"}), 1);
}

// Row 2, column 3 is place 2 * 32000 + 3 = 64003, yet the one-index getter refuses that number,
// because its own limit is 32000. Row 0 is what both forms share: index 4 and the pair 0, 4 are
// the same element.
TEST_F(VariablesByName, TwoIndicesArePackedByRowsOf32000) {
  Call("variable_global_array2_set", {"grid", 2, 3, 7});
  EXPECT_EQ(Real("variable_global_array2_get", {"grid", 2, 3}), 7);
  TakeConsole();
  EXPECT_EQ(Real("variable_global_array_get", {"grid", 2 * 32000 + 3}), 0);
  EXPECT_TRUE(Said("Array index >= 32000"));
  Call("variable_global_array_set", {"row", 4, 9});
  EXPECT_EQ(Real("variable_global_array2_get", {"row", 0, 4}), 9);
}

// The limit is checked on the rounded index: 31999.5 becomes 32000 and is refused, 31999.4 becomes
// 31999 and is accepted. In the two-index forms row and column are each held to it.
TEST_F(VariablesByName, IndicesFromTheLimitAreRefusedAfterRounding) {
  struct Index {
    const char *builtin;
    std::vector<Arg> args;
  };
  const Index cases[] = {
      {"variable_global_array_get", {"a", 32000}},      {"variable_global_array_get", {"a", 31999.5}},
      {"variable_global_array2_get", {"a", 0, 32000}},  {"variable_global_array2_get", {"a", 32000, 0}},
      {"variable_global_array_set", {"a", 31999.5, 1}}, {"variable_global_array2_set", {"a", 1, 32000, 1}},
  };
  for (const Index &c : cases) {
    SCOPED_TRACE(c.builtin);
    Call(c.builtin, c.args);
    EXPECT_TRUE(Said("Array index >= 32000"));
  }
  // 31999.4 rounds down and is a place like any other.
  Call("variable_global_array_set", {"a", 31999.4, 8});
  EXPECT_EQ(Real("variable_global_array_get", {"a", 31999}), 8);
  EXPECT_EQ(TakeConsole(), "");
}

TEST_F(VariablesByName, ANameNoCodeUsedExistsAndGetsAnId) {
  // The name has to be unknown before the call, so no other test may use it. Asking whether it
  // exists is what registers it, and the answer is therefore 1.
  ASSERT_LT(FindVariable("never_used_before_here"), 0);
  EXPECT_EQ(Real("variable_global_exists", {"never_used_before_here"}), 1);
  EXPECT_GE(FindVariable("never_used_before_here"), VARIABLE_USER_BASE);
}

// Setting with 5 as the name raises no failure here, and the lookups answer 0.
TEST_F(VariablesByName, ANameThatIsNoStringAddressesNothing) {
  Call("variable_global_set", {5, 1});
  EXPECT_EQ(Real("variable_global_exists", {5}), 0);
  EXPECT_EQ(Real("variable_global_get", {Arg::Undefined()}), 0);
}

// The built-in x goes through to the instance, so writing 44 by name changes GetX(). Other names,
// such as score_here, are stored with the instance, singly or as arrays.
TEST_F(VariablesByName, LocalsAreTheCallingInstancesOwn) {
  CInstance self(30, 20, 100001, 0, false);
  EXPECT_EQ(Call("variable_local_get", {"x"}, &self).real, 30);
  Call("variable_local_set", {"x", 44}, &self);
  EXPECT_EQ(self.GetX(), 44);
  Call("variable_local_set", {"score_here", 3}, &self);
  EXPECT_EQ(Call("variable_local_get", {"score_here"}, &self).real, 3);
  EXPECT_EQ(Call("variable_local_exists", {"score_here"}, &self).real, 1);
  Call("variable_local_array2_set", {"cells", 1, 2, 6}, &self);
  EXPECT_EQ(Call("variable_local_array2_get", {"cells", 1, 2}, &self).real, 6);
  Call("variable_local_array_set", {"list", 3, 5}, &self);
  EXPECT_EQ(Call("variable_local_array_get", {"list", 3}, &self).real, 5);
  // The global of the same name is another variable.
  EXPECT_EQ(Real("variable_global_get", {"score_here"}), 0);
  // With no instance there is nothing to read or write.
  EXPECT_EQ(Real("variable_local_exists", {"score_here"}), 0);
}

// Passing an instance does not make the global calls look at it: x starts at 0 rather than 30, and
// setting it to 12 leaves the instance's position alone.
TEST_F(VariablesByName, AGlobalNamedLikeABuiltInIsNotTheInstancesOne) {
  CInstance self(30, 20, 100001, 0, false);
  EXPECT_EQ(Call("variable_global_get", {"x"}, &self).real, 0);
  Call("variable_global_set", {"x", 12}, &self);
  EXPECT_EQ(Call("variable_global_get", {"x"}, &self).real, 12);
  EXPECT_EQ(self.GetX(), 30);
}

} // namespace
} // namespace filestest
