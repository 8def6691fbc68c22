// The tree interpreter: runs a unit compiled from source text by walking its
// parse tree ("-oldexec"). Every routine returns a completion code and reports
// its failures through ReportCompileError, charged to the unit being run.
#pragma once

#include "Files/Code/Code_Exec.h"
#include "Files/Code/Code_Main.h"
#include "Files/Variable/Variable.h"

class CInstance;

// The run's record (self, other, locals, unit) is the dispatch's
// CodeExecContext; the locals list is made here on the first assignment to a
// local, with new, and the dispatch deletes it when the run ends.

enum CodeCompletion : int {
  EXEC_DONE = 0,
  EXEC_FAILED = -1, // the message has been reported
  EXEC_EXIT = -2,   // exit or return
  EXEC_BREAK = -3,
  EXEC_CONTINUE = -4,
};

// The routine that tries a real-shaped node as a plain real (its shape
// marked already, and its operands'), kept in the node's flags from
// PARSE_NODE_REAL_FORM_SHIFT up.
int32_t Code_InterpretRealForm(const ParseNode &node);
enum InterpretRealForm : int32_t {
  REAL_FORM_SHAPE = 0, // by the shape alone
  REAL_FORM_CONSTANT = 1,
  REAL_FORM_LOCAL = 2,
  REAL_FORM_VARIABLE = 3,
  REAL_FORM_UNARY = 4,
  REAL_FORM_ELEMENT = 5,
  REAL_FORM_ARGUMENT = 6,
  REAL_FORM_LOCAL_ELEMENT = 7, // an element of one subscript that is a local
  REAL_FORM_BINARY = 8,        // then one per operator and shapes of the two operands
};
enum InterpretRealOperand : int32_t {
  REAL_OPERAND_CONSTANT,
  REAL_OPERAND_LOCAL,
  REAL_OPERAND_OTHER,
  REAL_OPERAND_VARIABLE, // of self or the globals
  REAL_OPERAND_ARGUMENT, // argument0 to argument15 of self
  REAL_OPERAND_KINDS
};
constexpr int REAL_FORM_OPERATORS = 12;
constexpr int REAL_FORM_COUNT = REAL_FORM_BINARY + REAL_FORM_OPERATORS * REAL_OPERAND_KINDS * REAL_OPERAND_KINDS;

// The same for an assignment marked PARSE_NODE_LOCAL_REAL_ASSIGN: its
// routine by the assignment operator and the shape of the right side.
int32_t Code_InterpretAssignForm(const ParseNode &node);
constexpr int ASSIGN_FORM_OPERATORS = 4;
constexpr int ASSIGN_FORM_COUNT = ASSIGN_FORM_OPERATORS * REAL_OPERAND_KINDS;

// Marks the post-pass sets for the interpreter beside those of the parse
// tree (Code_Main.h), on nodes that carry none of those.
// A call of at most MAX_CALL_ARGUMENTS arguments, each real-shaped.
constexpr int32_t PARSE_NODE_REAL_ARGUMENTS = 8;
// An assignment to a simple local whose right side is a call.
constexpr int32_t PARSE_NODE_LOCAL_CALL_ASSIGN = 16;
// The mark a call node takes, or 0.
int32_t Code_InterpretCallMark(const ParseNode &node);
// A for loop whose condition compares a local with a real constant, a
// local or a call and whose step adds or takes a real constant from that
// local; its routine (by the comparison and the bound) from
// PARSE_NODE_REAL_FORM_SHIFT up.
constexpr int32_t PARSE_NODE_COUNTED_LOOP = 32;
constexpr int COUNTED_LOOP_COMPARISONS = 5;
enum CountedLoopBound : int { COUNTED_BOUND_CONSTANT, COUNTED_BOUND_LOCAL, COUNTED_BOUND_CALL, COUNTED_BOUND_KINDS };
constexpr int COUNTED_LOOP_FORMS = COUNTED_LOOP_COMPARISONS * COUNTED_BOUND_KINDS;
// The mark a for node takes, with its routine, or 0.
int32_t Code_InterpretLoopMark(const ParseNode &node);
// An assignment of something that is neither real-shaped nor a call, by
// +=, to a simple local: a string may be added to it in place.
constexpr int32_t PARSE_NODE_LOCAL_APPEND = 64;
// Beside PARSE_NODE_LOCAL_CALL_ASSIGN or PARSE_NODE_LOCAL_APPEND: whenever
// the statement ends done, its result is released or written over before
// anything reads it (a statement of a block before its last one, the body of
// a counted loop, and within those the last statement of a block and the
// branches of an if), so it need not be given one.
constexpr int32_t PARSE_NODE_RESULT_UNUSED = 128;
// An if without else whose condition is real-shaped and whose branch
// returns something real-shaped (the bit of the counted loop: the two never
// meet on one node).
constexpr int32_t PARSE_NODE_IF_RETURN = PARSE_NODE_COUNTED_LOOP;
// The mark an if node takes, or 0.
int32_t Code_InterpretIfMark(const ParseNode &node);
static_assert(((PARSE_NODE_REAL_SHAPED | PARSE_NODE_LOCAL_REAL_ASSIGN | PARSE_NODE_ELEMENT_REAL_ASSIGN) &
               (PARSE_NODE_REAL_ARGUMENTS | PARSE_NODE_LOCAL_CALL_ASSIGN | PARSE_NODE_COUNTED_LOOP |
                PARSE_NODE_LOCAL_APPEND | PARSE_NODE_RESULT_UNUSED)) == 0,
              "the interpreter's marks are bits of their own");
// Marks a statement whose result nothing reads, and within it the
// statements that leave it theirs.
void Code_InterpretMarkResultUnused(ParseNode *node);

int Code_ExecProgram(CodeExecContext *context, ParseNode *node, ScriptValue *result);
int Code_EvalExpression(CodeExecContext *context, ParseNode *node, ScriptValue *result);
int Code_ExecStatement(CodeExecContext *context, ParseNode *node, ScriptValue *result);

// How deeply interpreted script calls may nest before the run ends with the
// bytecode machine's fatal depth error (the one limit of both engines), and
// calls and blocks together before the call or the block fails: each level
// recurses on the C stack.
constexpr int INTERPRET_MAX_CALL_DEPTH = 1024;
constexpr int INTERPRET_MAX_NESTING = 10000;

// The plain script call: the arguments go into the global argument values
// (argument_count with them) for the call of the unit, and the values in use
// before come back afterwards; false when the unit failed (its message
// reported).
bool Code_CallScriptUnit(CInstance *self, CInstance *other, CCode *code, int argc, ScriptValue *result,
                         ScriptValue *args);
