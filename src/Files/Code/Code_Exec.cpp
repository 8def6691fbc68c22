/*
 * Runs a unit of game code and holds the lookup that maps built-in variable ids to argument slots.
 * Code_Execute chooses the path from g_UseVM and the unit's kind: native function, bytecode,
 * constant copy or tree interpreter. Code_ExecuteChecked and Code_ExecuteValue wrap it and differ
 * in what they do after a failure: one shows the error, the other puts a text in the result.
 */
#include "Files/Code/Code_Exec.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_ExecInline.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Variable/Variable.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

// Both members stay null until an interpreter is installed, and Code_Execute refuses tree runs
// until then.
CodeTreeInterpreterHooks g_CodeTreeInterpreter = {};

namespace {

// The result gets its own copy of a constant unit's value.
void CopyConstant(const CCode *code, ScriptValue *result) {
  if (result == nullptr) return;
  // The old value is released first, since the copy would otherwise overwrite a string or array
  // the result still owns.
  FreeValue(*result);
  *result = ScriptValue{};
  CopyValueShared(*result, code->value);
}

} // namespace

int g_ArgumentIdBase = -1;
int g_ArgumentIdTableSize = -1;

int ArgumentSlotOfIdSlow(int id) {
  // The size is stored before the search, so even a failed search is not repeated until the table
  // size changes.
  g_ArgumentIdTableSize = g_BuiltinVariableCount;
  g_ArgumentIdBase = Variable_BuiltinFind("argument0");
  char name[24];
  for (int n = 1; n < VM_ARGUMENT_SLOTS && g_ArgumentIdBase >= 0; ++n) {
    std::snprintf(name, sizeof name, "argument%d", n);
    // The fast path only subtracts the base, so all the ids must be consecutive; one out of place
    // disables it and ends the loop.
    if (Variable_BuiltinFind(name) != g_ArgumentIdBase + n) g_ArgumentIdBase = -1;
  }
  // An id below the base wraps to a huge unsigned number and fails the one range check: with base
  // 30, id 33 gives slot 3 and id 29 gives -1.
  const unsigned n = static_cast<unsigned>(id - g_ArgumentIdBase);
  return g_ArgumentIdBase >= 0 && n < VM_ARGUMENT_SLOTS ? static_cast<int>(n) : -1;
}

// With g_UseVM set this returns true whatever the run did; false comes only from the tree path.
bool Code_Execute(CInstance *self, CInstance *other, CCode *code, ScriptValue *result) {
  CompileErrorPending = false;
  if (code == nullptr) return true;
  if (g_UseVM) {
    if (code->kind == CODE_KIND_PROGRAM || code->kind == CODE_KIND_EXPRESSION) {
      // A compiled entry wins over bytecode, even when its function is null: then nothing runs.
      // The native call does not receive the result.
      if (code->compiledEntry != nullptr) {
        if (code->compiledEntry->function != nullptr)
          reinterpret_cast<CompiledEventFn>(code->compiledEntry->function)(self, other);
      } else if (code->code != nullptr && code->code->GetSize() > 0) {
        // Decided once before the run, so that the pop matches the push even if ProfilerActive
        // changes meanwhile.
        const bool profiled = ProfilerActive && g_ProfileMarkHooks.push != nullptr;
        if (profiled) g_ProfileMarkHooks.push(PROFILE_KIND_CODE, code->index);
        VM_Exec(code->name, self, other, code->code, result, code->lines, code->errorText);
        if (profiled && g_ProfileMarkHooks.pop != nullptr) g_ProfileMarkHooks.pop();
      }
    } else if (code->kind == CODE_KIND_CONSTANT) {
      CopyConstant(code, result);
    }
    return true;
  }
  if (!code->compiled) {
    ReportCompileError(code, 0, "Internal Error: Executing non-compiled code->");
    return false;
  }
  // Handled before the instance check, because a constant needs no self or other.
  if (code->kind == CODE_KIND_CONSTANT) {
    CopyConstant(code, result);
    return true;
  }
  if (self == nullptr || other == nullptr) {
    ReportCompileError(code, 0, "Internal Error: Executing code for nil instance.");
    return false;
  }
  if (g_CodeTreeInterpreter.execProgram == nullptr || g_CodeTreeInterpreter.evalExpression == nullptr) {
    ReportCompileError(code, 0, "Internal Error: this runtime has no tree interpreter.");
    return false;
  }
  CodeExecContext context{self, other, nullptr, code};
  ScriptValue scratch{};
  // The interpreter gets a valid target even when the caller wants no result; the scratch value is
  // released after the run.
  ScriptValue *target = result ? result : &scratch;
  ReleaseValue(*target);
  // Script calls may leave the mark of the argument slots lower than they
  // found it (see the interpreter's calls); the run gives back the mark it
  // started with, as the machine's runs do.
  const int slotsInUse = g_ArgumentSlotsInUse;
  int completion = code->kind == CODE_KIND_EXPRESSION
                       ? g_CodeTreeInterpreter.evalExpression(&context, &code->tree, target)
                       : g_CodeTreeInterpreter.execProgram(&context, &code->tree, target);
  if (g_ArgumentSlotsInUse < slotsInUse) g_ArgumentSlotsInUse = slotsInUse;
  if (target == &scratch) ReleaseValue(scratch);
  delete context.locals;
  // Only -1 is a failure; an exit or return (-2) counts as success.
  return completion != -1;
}

bool Code_ExecuteChecked(CInstance *self, CInstance *other, CCode *code, ScriptValue *result) {
  if (Code_Execute(self, other, code, result)) return true;
  ShowRuntimeError(CompileErrorText, false);
  CompileErrorPending = false;
  return false;
}

bool Code_ExecuteValue(CInstance *self, CInstance *other, CCode *code, ScriptValue *result) {
  if (Code_Execute(self, other, code, result)) return true;
  if (result != nullptr) {
    FreeValue(*result);
    // Six bytes hold "ERROR" and its terminator. The text is allocated because the result takes
    // ownership of it.
    char *text = static_cast<char *>(MemoryManager_Alloc(6, "Files/Code/Code_Exec", __LINE__, 0));
    memcpy(text, "ERROR", 6);
    *result = MakeStringOwned(text);
  }
  return false;
}
