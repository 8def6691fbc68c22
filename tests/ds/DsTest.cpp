/*
 * Gives the ds tests their start and end state and a way to call built-ins by name. CallArgs looks
 * the function up, passes it copies of the arguments and hands back an owned result, and Shown
 * turns such a result into text.
 */
#include "DsTest.h"

#include <cstdio>

#include "Files/Base/Random.h"
#include "Files/Code/Code_Error.h"
#include "Files/Run/Run_Global.h"
#include "Platform/MemoryManager.h"
#include "support/GameFixture.h"
#include "support/BuiltinCall.h"

namespace dstest {

Val Array(std::initializer_list<std::initializer_list<double>> rows) {
  Val value;
  qftest::MakeRealArray(&value.v, rows);
  return value;
}

// Compares the whole kind word, so a real carrying a mark prints as "kind N", not "real".
// Seventeen digits tell any two different doubles apart.
std::string Shown(const Val &value) {
  if (value.v.kind == KIND_REAL) {
    char number[32];
    std::snprintf(number, sizeof number, "real %.17g", value.Real());
    return number;
  }
  if (value.IsText()) return "text " + value.Text();
  if (value.IsUndefined()) return "undefined";
  return "kind " + std::to_string(value.v.kind);
}

void DsTest::SetUp() {
  qftest::BeginScriptRun();
  InitDataStructureFunctions();
  // Globals a test may change, set back each time.
  DS_GridChecks = 1;
  DS_SetPrecision(1e-08);
  Random_Seed(0);
  qftest::KeepConsole();
}

void DsTest::TearDown() {
  qftest::EndScriptRun();
  DestroyAllContainers();
}

Val DsTest::CallArgs(const char *name, const std::vector<Val> &args) {
  BuiltinFunction function = qftest::FindBuiltin(name);
  EXPECT_NE(function, nullptr) << name;
  std::vector<ScriptValue> values(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    values[i] = MakeReal(0);
    // Copies with marks kept; the copies are freed after the call.
    DS_CopyValue(&values[i], &args[i].v);
  }
  Val result;
  function(result.v, nullptr, nullptr, static_cast<int>(values.size()), values.data());
  for (ScriptValue &v : values) FreeValue(v);
  return result;
}

Val DsTest::Call(const char *name, std::initializer_list<Val> args) { return CallArgs(name, std::vector<Val>(args)); }

std::string DsTest::TakeConsole() { return qftest::TakeConsole(); }

} // namespace dstest
