// Variable store and built-in variable access: the per-instruction paths of
// the bytecode machine and the compiled game.
#include "Files/Code/Code_Variable.h"
#include "Files/Run/Run_Variables.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"

#include <benchmark/benchmark.h>

namespace {

void BM_StoreSetGet(benchmark::State &state) {
  CVariableList list;
  const int count = static_cast<int>(state.range(0));
  for (int i = 0; i < count; ++i) list.Declare(VARIABLE_USER_BASE + i);
  ScriptValue v = MakeReal(1.0);
  ScriptValue out = MakeReal(0.0);
  int id = VARIABLE_USER_BASE;
  for (auto _ : state) {
    list.SetValue(id, ARRAY_NO_INDEX, &v);
    list.GetValue(id, ARRAY_NO_INDEX, &out);
    benchmark::DoNotOptimize(out.real);
    if (++id == VARIABLE_USER_BASE + count) id = VARIABLE_USER_BASE;
  }
}
BENCHMARK(BM_StoreSetGet)->Arg(8)->Arg(256);

// Clearing and refilling a store (the locals of every run of a code unit).
void BM_StoreClearRefill(benchmark::State &state) {
  CVariableList list;
  ScriptValue v = MakeReal(2.0);
  for (auto _ : state) {
    for (int i = 0; i < 16; ++i) list.SetValue(VARIABLE_USER_BASE + i, ARRAY_NO_INDEX, &v);
    list.Clear();
  }
}
BENCHMARK(BM_StoreClearRefill);

void BM_BuiltinInstanceVariable(benchmark::State &state) {
  InitVariables();
  CInstance inst(0.0f, 0.0f, 100001, 0, false);
  int x = Variable_BuiltinFind("x");
  ScriptValue v = MakeReal(3.0);
  ScriptValue out = MakeReal(0.0);
  for (auto _ : state) {
    v.real += 1.0;
    Variable_SetValue(&inst, x, ARRAY_NO_INDEX, &v);
    Variable_GetValue(&inst, x, ARRAY_NO_INDEX, &out);
    benchmark::DoNotOptimize(out.real);
  }
  Variable_Shutdown();
}
BENCHMARK(BM_BuiltinInstanceVariable);

} // namespace
