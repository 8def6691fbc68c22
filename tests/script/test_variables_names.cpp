/*
 * Checks how script variable names map to ids and back. A name that is not built in gets the next
 * free id from VARIABLE_USER_BASE up, while built-in names resolve first, to ids below 500. The
 * registry outlives a single test, so expectations are measured from the current
 * UserVariableCount() and names that must be unseen come from Fresh().
 */
#include "Files/Code/Code_Variable.h"
#include "Files/Run/Run_Variables.h"
#include "variables_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Names no earlier test of this process has registered (the registry lives
// for the whole process).
std::string Fresh(const char *stem) { return std::string(stem) + "_" + std::to_string(UserVariableCount()); }

using qftest::VariablesTest;

TEST(VariableNames, NewNamesBecomeUserVariablesInOrder) {
  int base = VARIABLE_USER_BASE + UserVariableCount();
  // The second name extends the first: two Fresh() calls with one stem and no registration between
  // them would return the same string.
  std::string a = Fresh("names_first"), b = a + "_second";
  int first = FindOrAddVariable(a.c_str());
  int second = FindOrAddVariable(b.c_str());
  EXPECT_EQ(first, base);
  EXPECT_EQ(second, base + 1);
  EXPECT_EQ(FindOrAddVariable(a.c_str()), base);
  EXPECT_EQ(UserVariableCount(), base - VARIABLE_USER_BASE + 2);
  EXPECT_EQ(UserVariableName(second), b);
}

TEST(VariableNames, FindDoesNotRegister) {
  int count = UserVariableCount();
  std::string name = Fresh("names_never_seen");
  EXPECT_EQ(FindVariable(name.c_str()), -1);
  EXPECT_EQ(UserVariableCount(), count);
  // Unlike FindVariable, this lookup registers an unknown name, so the same string is found
  // afterwards.
  int id = VariableIdFromName(name.c_str());
  EXPECT_EQ(id, VARIABLE_USER_BASE + count);
  EXPECT_EQ(FindVariable(name.c_str()), id);
}

TEST(VariableNames, UnknownIdsHaveFixedNames) {
  EXPECT_STREQ(UserVariableName(99999), "<unknown variable>");
  // The first id past the registered ones: with 3 names this asks for VARIABLE_USER_BASE + 3,
  // which has no name yet.
  EXPECT_STREQ(UserVariableName(VARIABLE_USER_BASE + UserVariableCount()), "<unknown variable>");
  EXPECT_STREQ(VariableNameFromId(-5), "<unknown built-in variable>");
  EXPECT_STREQ(VariableNameFromId(9999), "<unknown built-in variable>");
}

TEST(VariableNames, ExactBytesAreCompared) {
  int a = FindOrAddVariable("names_case");
  int b = FindOrAddVariable("Names_case");
  int c = FindOrAddVariable("names_case ");
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(b, c);
}

TEST_F(VariablesTest, BuiltinNamesResolveFirst) {
  int count = UserVariableCount();
  int score = VariableIdFromName("score");
  EXPECT_EQ(score, Variable_BuiltinFind("score"));
  EXPECT_GE(score, 0);
  EXPECT_LT(score, 500);
  EXPECT_EQ(UserVariableCount(), count);
  EXPECT_STREQ(VariableNameFromId(score), "score");

  int user = VariableIdFromName("Score");
  EXPECT_GE(user, VARIABLE_USER_BASE);
  EXPECT_STREQ(VariableNameFromId(user), "Score");
}

TEST_F(VariablesTest, IdsSurviveARestartOfTheRuntime) {
  int id = VariableIdFromName("names_kept_across_restart");
  // Both shutdowns and both inits run, yet the name keeps its id, so an id obtained before the
  // restart still means the same variable.
  VariableNames_Shutdown();
  Variable_Shutdown();
  VariableNames_Init();
  InitVariables();
  EXPECT_EQ(FindVariable("names_kept_across_restart"), id);
  EXPECT_EQ(VariableIdFromName("names_kept_across_restart"), id);
  EXPECT_EQ(VariableIdFromName("x"), 0);
}

} // namespace
