/*
 * Fills the tables through which code units reach the compile phases, the generator and the tree
 * interpreter, and evaluates constant texts by compiling and running them. The first phase fills
 * one shared token list, the second turns it into the other, and the parsers read that one into
 * the unit's tree. Both lists serve one unit after another, so compilations must not overlap.
 */
#include "Files/Code/Code_Compiler.h"

#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/Code_Interpret.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Phase1.h"
#include "Files/Code/Code_Phase2.h"
#include "Files/Code/Code_Phase3.h"
#include "Files/Code/Code_Phase4.h"
#include "Files/Code/VM_Generate.h"

#include <cstdio>

namespace {

// The token lists of the unit being compiled; compilation runs no code, so
// one unit is compiled at a time.
LexTokenList s_tokens = {0, 0, nullptr};
ResolvedTokenList s_resolved = {0, nullptr};
// Goes up with each evaluation, failed ones included, so the names run Constant.0, Constant.1 and
// so on.
int s_constantCounter = 0;

bool Tokenise(CCode *unit) { return Code_Phase1_Tokenise(unit, &s_tokens); }
bool Resolve(CCode *unit) { return Code_Phase2_Resolve(unit, &s_tokens, &s_resolved); }
bool Program(CCode *unit) { return Code_Phase3_Program(unit, &s_resolved, unit->GetTree()); }
bool Expression(CCode *unit) { return Code_Phase3_Expression(unit, &s_resolved, unit->GetTree()); }
bool Process(CCode *unit) { return Code_Phase4_Process(unit, unit->GetTree()); }
void FreeTokens(CCode *) {
  LexTokenList_Free(&s_tokens);
  ResolvedTokenList_Free(&s_resolved);
}

struct ConstantRun {
  CCode *unit;
  ScriptValue *out;
};
bool RunConstant(CInstance *instance, void *context) {
  const ConstantRun *run = static_cast<const ConstantRun *>(context);
  // The old value is released first, as plain assignment would lose a string or array it held.
  FreeValue(*run->out);
  *run->out = MakeReal(0.0);
  return Code_ExecuteValue(instance, instance, run->unit, run->out);
}

} // namespace

void Code_Compiler_Install() {
  g_CodeCompiler.tokenise = Tokenise;
  g_CodeCompiler.resolve = Resolve;
  g_CodeCompiler.program = Program;
  g_CodeCompiler.expression = Expression;
  g_CodeCompiler.process = Process;
  g_CodeCompiler.generate = CodeGen_GenerateUnit;
  g_CodeCompiler.freeTokens = FreeTokens;
  g_CodeTreeInterpreter.execProgram = Code_ExecProgram;
  g_CodeTreeInterpreter.evalExpression = Code_EvalExpression;
}

void Code_Compiler_Shutdown() {
  FreeTokens(nullptr);
  Code_Phase1_Free();
  Code_Phase4_Free();
}

bool Code_EvaluateConstantExpression(const char *text, ScriptValue *out) {
  char name[32];
  std::snprintf(name, sizeof name, "Constant.%d", s_constantCounter++);
  CCode *unit = new CCode(text, true);
  bool ok = CCode::Compile(unit, name);
  if (ok) {
    ConstantRun run{unit, out};
    // The context lives on this stack frame, so it is valid only during the hook call. Without a
    // hook the evaluation fails.
    ok = g_ConstantSourceHooks.onBlankInstance != nullptr && g_ConstantSourceHooks.onBlankInstance(RunConstant, &run);
  }
  if (!ok) {
    FreeValue(*out);
    *out = MakeReal(0.0);
  }
  delete unit;
  return ok;
}
