// The one entry that runs a unit of game code, in whichever form it has: the
// compiled game's native function, bytecode, or the tree interpreter.
#pragma once

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Main.h"
#include "Files/Variable/Variable.h"

class CInstance;
class CCode;
class CVariableList;
struct ParseNode;

// The record of one tree-interpreter run.
struct CodeExecContext {
  CInstance *self;
  CInstance *other;
  CVariableList *locals; // made on the first assignment to a local
  CCode *code;
};

// The tree interpreter, installed by it; completion codes: 0 done, -1 failed
// (reported), -2 exit or return, -3 break, -4 continue.
struct CodeTreeInterpreterHooks {
  int (*execProgram)(CodeExecContext *context, ParseNode *root, ScriptValue *result);
  int (*evalExpression)(CodeExecContext *context, ParseNode *root, ScriptValue *result);
};
extern CodeTreeInterpreterHooks g_CodeTreeInterpreter;

bool Code_Execute(CInstance *self, CInstance *other, CCode *code, ScriptValue *result);
// The compiled game's native function of an event unit when running the
// unit is only calling it (as Code_Execute does for such a unit under the
// bytecode machine), else null: the event passes call it without the general
// entry. The caller clears CompileErrorPending, as Code_Execute would.
inline CompiledEventFn Code_NativeEventFunction(const CCode *code) {
  if (!g_UseVM || code == nullptr || code->compiledEntry == nullptr) return nullptr;
  if (code->kind != CODE_KIND_PROGRAM && code->kind != CODE_KIND_EXPRESSION) return nullptr;
  return reinterpret_cast<CompiledEventFn>(code->compiledEntry->function);
}
bool Code_ExecuteChecked(CInstance *self, CInstance *other, CCode *code, ScriptValue *result);
bool Code_ExecuteValue(CInstance *self, CInstance *other, CCode *code, ScriptValue *result);
