// Built-ins called through their registry entry, the way game code calls
// them, and the message of the last run-time error report.
#pragma once

#include "Files/Code/Code_Function.h"
#include "Files/Variable/ScriptValue.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

class CInstance;

namespace qftest {

// The function of the registered built-in of that name, its argument count in
// `argCount` when asked; null when no built-in has that name.
BuiltinFunction FindBuiltin(const char *name, int *argCount = nullptr);

// A case of a table of built-in calls: the built-in, its arguments (all
// reals) and the real it answers.
struct NumberCase {
  const char *name;
  std::vector<double> args;
  double expected;
};

// Makes *value (a real) a script array of reals, one initializer list per row.
void MakeRealArray(ScriptValue *value, std::initializer_list<std::initializer_list<double>> rows);

// Makes *value (empty) an array of one row whose item 0 is the array itself
// and item 1 the real 1; the caller breaks the cycle before it frees it. The
// array is made in the caller's own value: an array belongs to the value it
// was made in, and a copy of that value would write to a copy of it.
void MakeArrayHoldingItself(ScriptValue *value);

// The arguments are freed; the result is the caller's to free.
ScriptValue CallBuiltin(const char *name, std::vector<ScriptValue> args, CInstance *self = nullptr);
// The message of the last report without its frame; "" when none was made
// since the last CallBuiltin.
std::string LastErrorMessage();

// What the registry holds at an index.
struct RegistryRow {
  std::string name; // "" when the index holds nothing
  int args = -99;
  bool hasFunction = false;
  bool placeholder = false; // the function of the names not built
};
RegistryRow RegistryRowAt(int index);

// Checks the rows from index `first` on against a family's names and
// argument counts in order: each with a function of its own (not the
// placeholder) unless `builtElsewhere` says its name is one a family of
// another place fills.
struct FamilyRow {
  const char *name;
  int args;
};
void ExpectFamilyRows(int first, const FamilyRow *rows, int count, bool (*builtElsewhere)(const char *) = nullptr);
template <typename Row, size_t N>
void ExpectFamilyRows(int first, const Row (&rows)[N], bool (*builtElsewhere)(const char *) = nullptr) {
  static_assert(sizeof(Row) == sizeof(FamilyRow), "a family table row is a name and an argument count");
  ExpectFamilyRows(first, reinterpret_cast<const FamilyRow *>(rows), static_cast<int>(N), builtElsewhere);
}
// The same for `count` rows of the table, from its row `from` on.
template <typename Row, size_t N> void ExpectFamilyRows(int first, const Row (&rows)[N], int from, int count) {
  static_assert(sizeof(Row) == sizeof(FamilyRow), "a family table row is a name and an argument count");
  ASSERT_TRUE(from >= 0 && count >= 0 && static_cast<size_t>(from + count) <= N) << "rows " << from << " + " << count;
  ExpectFamilyRows(first, reinterpret_cast<const FamilyRow *>(rows + from), count);
}

} // namespace qftest
