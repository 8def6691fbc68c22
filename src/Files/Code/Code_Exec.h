// The one entry that runs a unit of game code, in whichever form it has: the
// compiled game's native function, bytecode, or the tree interpreter.
#pragma once

#include "Files/Code/ScriptValue.h"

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
bool Code_ExecuteChecked(CInstance *self, CInstance *other, CCode *code, ScriptValue *result);
bool Code_ExecuteValue(CInstance *self, CInstance *other, CCode *code, ScriptValue *result);
