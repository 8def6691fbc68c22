// Argument slots across nested script-table calls: a native script may write
// any of its 16 slots; a nested call still sees real 0 past its own arguments,
// and every caller gets its slots back exactly.
#include "ArchiveFixture.h"

#include "Files/Code/Code_Main.h"
#include "Files/Variable/ScriptValue.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Script/Script_Main.h"
#include "Platform/MemoryManager.h"

#include <string>

namespace {

using qftest::ArchiveTest;

struct Observed {
  bool innerSawZeros = false;
  double innerFirst = 0;
  int innerCount = -1;
  bool outerGotSlotsBack = false;
  int depthReached = 0;
} g_obs;

ScriptValue &InnerScript(CInstance *, CInstance *, ScriptValue &result, int argc, ScriptValue **args) {
  g_obs.innerCount = argc;
  g_obs.innerFirst = args[0]->real;
  g_obs.innerSawZeros = true;
  for (int i = 1; i < VM_ARGUMENT_SLOTS; ++i)
    g_obs.innerSawZeros &= KindOf(*args[i]) == KIND_REAL && args[i]->real == 0 && args[i]->kind == 0;
  // Written past the count: gone again when the call returns.
  SetReal(*args[12], 1200);
  SetReal(result, 1);
  return result;
}

ScriptValue &OuterScript(CInstance *, CInstance *, ScriptValue &result, int, ScriptValue **args) {
  SetReal(*args[9], 9);
  SetReal(*args[15], 15);
  ScriptValue inner = MakeReal(7);
  ScriptArgumentList list = {1, &inner};
  ScriptValue scratch = MakeReal(0);
  Script_Execute(1, nullptr, nullptr, 1, &scratch, &list);
  g_obs.outerGotSlotsBack = args[0]->real == 3 && args[9]->real == 9 && args[15]->real == 15 &&
                            KindOf(*args[12]) == KIND_REAL && args[12]->real == 0;
  SetReal(result, 2);
  return result;
}

// Calls itself through the table down to depth 0; each level checks that its
// own argument came back after the nested call.
ScriptValue &Recurse(CInstance *, CInstance *, ScriptValue &result, int argc, ScriptValue **args) {
  const double n = args[0]->real;
  if (n > 0) {
    ScriptValue next[2] = {MakeReal(n - 1), MakeString("level")};
    ScriptArgumentList list = {2, next};
    ScriptValue scratch = MakeReal(0);
    Script_Execute(2, nullptr, nullptr, 2, &scratch, &list);
    FreeValue(next[1]);
    const bool textBack = KindOf(*args[1]) == KIND_STRING && std::string(args[1]->str) == "level";
    const bool zeroBack = KindOf(*args[1]) == KIND_REAL && args[1]->real == 0;
    if (args[0]->real != n || !(argc == 2 ? textBack : zeroBack)) g_obs.depthReached = -1000;
  }
  if (g_obs.depthReached >= 0) ++g_obs.depthReached;
  SetReal(result, n);
  return result;
}

TEST_F(ArchiveTest, NestedScriptCallsSeeZerosPastTheirArgumentsAndRestoreTheCaller) {
  static const CompiledCodeEntry table[] = {{"gml_Script_outer", reinterpret_cast<void *>(OuterScript)},
                                            {"gml_Script_inner", reinterpret_cast<void *>(InnerScript)},
                                            {"gml_Script_recurse", reinterpret_cast<void *>(Recurse)}};
  Code_SetCompiledCodeTable(table, 3);
  qfarchive::Game g;
  qfarchive::Script outer, inner, recurse;
  outer.name = "outer";
  outer.codeIndex = 0;
  inner.name = "inner";
  inner.codeIndex = 1;
  recurse.name = "recurse";
  recurse.codeIndex = 2;
  g.scripts = {outer, inner, recurse};
  ASSERT_TRUE(Load(g)) << m_output;
  ASSERT_TRUE(Script_Prepare());

  for (int i = 0; i < VM_ARGUMENT_SLOTS; ++i) SetReal(g_ArgumentValues[i], 100 + i);
  ScriptValue args[1] = {MakeReal(3)};
  ScriptArgumentList list = {1, args};
  ScriptValue result = MakeReal(0);
  g_obs = Observed{};
  EXPECT_TRUE(Script_Execute(0, nullptr, nullptr, 1, &result, &list));
  EXPECT_EQ(result.real, 2);
  EXPECT_EQ(g_obs.innerCount, 1);
  EXPECT_EQ(g_obs.innerFirst, 7);
  EXPECT_TRUE(g_obs.innerSawZeros);
  EXPECT_TRUE(g_obs.outerGotSlotsBack);
  for (int i = 0; i < VM_ARGUMENT_SLOTS; ++i) EXPECT_EQ(g_ArgumentValues[i].real, 100 + i) << "slot " << i;

  // Forty levels deep, a string in slot 1 of each call, released on each return.
  const int blocksBefore = MemoryManager_BlockCount();
  args[0] = MakeReal(40);
  g_obs = Observed{};
  EXPECT_TRUE(Script_Execute(2, nullptr, nullptr, 1, &result, &list));
  EXPECT_EQ(g_obs.depthReached, 41);
  EXPECT_EQ(MemoryManager_BlockCount(), blocksBefore);
  for (int i = 0; i < VM_ARGUMENT_SLOTS; ++i) EXPECT_EQ(g_ArgumentValues[i].real, 100 + i) << "slot " << i;
}

} // namespace
