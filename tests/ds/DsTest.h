// Shared fixture of the ds tests: the family registered in the registry and
// called by index as game code calls it, owned argument and result values,
// the console captured, and every container destroyed after each test so
// handles start from the lowest free slot.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Platform/Console.h"
#include "Files/Code/Code_Function.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Support/Support_Data_Structures.h"
#include "support/OwnedValue.h"
#include "support/TestSupport.h"

namespace dstest {

// Copies keep the marks, as the ds family copies.
inline void CopyKeepingMarks(ScriptValue &to, const ScriptValue &from) { DS_CopyValue(&to, &from); }
using Val = qftest::OwnedValue<CopyKeepingMarks>;

inline Val R(double d) { return Val(MakeReal(d)); }
inline Val S(const char *text) { return Val(MakeString(text)); }
inline Val U() { return Val(MakeUndefined()); }
inline Val I64(int64_t i) { return Val(MakeInt64(i)); }
inline Val P(void *p) { return Val(MakePtr(p)); }
// A real carrying a kind mark.
inline Val Marked(double d, uint32_t mark) {
  Val v = R(d);
  DS_SetKindWord(&v.v, KIND_REAL | mark);
  return v;
}
// A value as text for comparing expectations: "real 5", "text ab",
// "undefined", or "kind N" with the whole kind word.
std::string Shown(const Val &value);
// A one-row or many-row script array of reals.
Val Array(std::initializer_list<std::initializer_list<double>> rows);

class DsTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Calls a registered built-in by its index with copies of the arguments.
  Val Call(const char *name, std::initializer_list<Val> args = {});
  Val CallArgs(const char *name, const std::vector<Val> &args);
  // Console text since the test began (or since the last Take).
  std::string TakeConsole();
  bool SawBadHandle() { return TakeConsole().find(DS_BadHandleMessage) != std::string::npos; }

  // Handles as reals.
  double NewStack() { return Call("ds_stack_create").Real(); }
  double NewQueue() { return Call("ds_queue_create").Real(); }
  double NewList() { return Call("ds_list_create").Real(); }
  double NewMap() { return Call("ds_map_create").Real(); }
  double NewPriority() { return Call("ds_priority_create").Real(); }
  double NewGrid(double w, double h) { return Call("ds_grid_create", {R(w), R(h)}).Real(); }
};

using qftest::DestroyAllContainers;

} // namespace dstest
