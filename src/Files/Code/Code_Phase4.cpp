/*
 * Walks a unit's parse tree from the leaves up, rewriting each node in place and then storing
 * flags on it that describe its shape to the interpreter. The order matters throughout: folding
 * and shape tests on a node read what the walk has already left in its children. Names from var
 * statements collect in a file-wide list, reset at the start of each run, so a use visited before
 * its var statement is not made local. The first compile error ends the walk, and the tree is then
 * reduced to a single empty statement.
 */
#include "Files/Code/Code_Phase4.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Interpret.h"
#include "Files/Code/Code_Operator.h"
#include "Files/Code/Code_Phase3.h"

namespace {

// Names beyond the limit are not made local (the list is never overrun).
int s_locals[MAX_DECLARED_LOCALS];
int s_localCount = 0;

bool IsDeclaredLocal(int id) {
  for (int i = 0; i < s_localCount; ++i)
    if (s_locals[i] == id) return true;
  return false;
}

// Both callers pass a value that lies inside a child of node, so it is copied out before the
// children are removed.
void BecomeConstant(ParseNode *node, const ScriptValue &value) {
  ScriptValue copy = MakeReal(0.0);
  CopyValueShared(copy, value);
  ParseNode_RemoveChildren(node);
  FreeValue(node->value);
  node->kind = NODE_CONSTANT;
  node->value = copy;
  ScriptValue &v = node->value;
  // An array that recorded the local copy as its owner is pointed at the node's own value, since
  // copy is gone once this returns.
  if (KindOf(v) == KIND_ARRAY && v.arr != nullptr && v.arr->owner == &copy) v.arr->owner = &v;
}

bool RealShaped(const ParseNode &node) { return (node.flags & PARSE_NODE_REAL_SHAPED) != 0; }

// Which real-shaped node this is, or 0.
int32_t RealShape(const ParseNode &node) {
  // Looks at the flags of the children, so it holds only after Process has finished them. For a +
  // 2 with a local a both children are marked and the sum is PARSE_REAL_BINARY; with a string
  // constant in place of the 2 it is 0.
  switch (node.kind) {
  case NODE_CONSTANT: return node.value.kind == KIND_REAL ? PARSE_REAL_CONSTANT : 0;
  case NODE_SIMPLE_VARIABLE:
    if (node.target == TARGET_LOCAL) return PARSE_REAL_LOCAL;
    return node.target == TARGET_UNQUALIFIED || node.target == TARGET_GLOBAL || node.target == TARGET_SELF
               ? PARSE_REAL_VARIABLE
               : 0;
  case NODE_VARIABLE:
    // Only the locals: their store is the run's own, reached without a target.
    if (node.childCount < 2 || node.childCount > 3 || node.children[0].kind != NODE_CONSTANT ||
        node.children[0].value.kind != KIND_REAL || node.children[0].value.real != TARGET_LOCAL)
      return 0;
    for (int i = 1; i < node.childCount; ++i)
      if (!RealShaped(node.children[i])) return 0;
    return PARSE_REAL_ELEMENT;
  case NODE_UNARY:
    return node.childCount == 1 && Code_IsUnaryOperator(node.id) && RealShaped(node.children[0]) ? PARSE_REAL_UNARY
                                                                                                 : 0;
  case NODE_BINARY:
    return node.childCount == 2 && Code_IsBinaryOperator(node.id) && RealShaped(node.children[0]) &&
                   RealShaped(node.children[1])
               ? PARSE_REAL_BINARY
               : 0;
  default: return 0;
  }
}

void Rewrite(CCode *code, ParseNode *node);

void Process(CCode *code, ParseNode *node) {
  for (int i = 0; i < node->childCount; ++i) {
    Process(code, &node->children[i]);
    if (CompileErrorPending) return;
  }
  Rewrite(code, node);
  const int32_t shape = RealShape(*node);
  // The marker bit and the shape number share one field; a node without a real shape starts from
  // clean flags.
  node->flags = shape != 0 ? (PARSE_NODE_REAL_SHAPED | shape << PARSE_NODE_REAL_SHIFT) : 0;
  if (shape != 0) node->flags |= Code_InterpretRealForm(*node) << PARSE_NODE_REAL_FORM_SHIFT;
  // The first matching test wins. For a local x, x += 1 takes this branch because 1 is
  // real-shaped; only a right side that is neither real-shaped nor a call can reach the append
  // mark below.
  if (node->kind == NODE_ASSIGN && node->childCount >= 2 && node->children[0].kind == NODE_SIMPLE_VARIABLE &&
      node->children[0].target == TARGET_LOCAL && RealShaped(node->children[1]))
    node->flags = PARSE_NODE_LOCAL_REAL_ASSIGN | Code_InterpretAssignForm(*node) << PARSE_NODE_REAL_FORM_SHIFT;
  else if (node->kind == NODE_ASSIGN && node->childCount >= 2 &&
           (node->children[0].flags >> PARSE_NODE_REAL_SHIFT & PARSE_NODE_REAL_SHAPE_MASK) == PARSE_REAL_ELEMENT &&
           RealShaped(node->children[1]))
    node->flags = PARSE_NODE_ELEMENT_REAL_ASSIGN;
  else if (node->kind == NODE_ASSIGN && node->childCount >= 2 && node->children[0].kind == NODE_SIMPLE_VARIABLE &&
           node->children[0].target == TARGET_LOCAL && node->children[1].kind == NODE_CALL)
    node->flags = PARSE_NODE_LOCAL_CALL_ASSIGN;
  else if (node->kind == NODE_ASSIGN && node->childCount >= 2 && node->children[0].kind == NODE_SIMPLE_VARIABLE &&
           node->children[0].target == TARGET_LOCAL && node->id == TOKEN_ASSIGN_PLUS)
    node->flags = PARSE_NODE_LOCAL_APPEND;
  else if (node->kind == NODE_CALL)
    node->flags = Code_InterpretCallMark(*node);
  else if (node->kind == NODE_FOR)
    node->flags = Code_InterpretLoopMark(*node);
  else if (node->kind == NODE_IF)
    node->flags = Code_InterpretIfMark(*node);
  // The block releases the result before each statement after the first;
  // a counted loop's step writes over it after each iteration.
  if (node->kind == NODE_BLOCK)
    for (int i = 0; i + 1 < node->childCount; ++i) Code_InterpretMarkResultUnused(&node->children[i]);
  else if (node->kind == NODE_FOR && (node->flags & PARSE_NODE_COUNTED_LOOP))
    Code_InterpretMarkResultUnused(&node->children[3]);
}

void Rewrite(CCode *code, ParseNode *node) {
  switch (node->kind) {
  // A name declared twice is listed twice, which does not change the lookup.
  case NODE_VAR:
    for (int i = 0; i < node->childCount; ++i)
      if (s_localCount < MAX_DECLARED_LOCALS) s_locals[s_localCount++] = node->children[i].id;
    return;
  case NODE_VARIABLE: {
    if (node->childCount < 1) return;
    ParseNode &target = node->children[0];
    if (target.kind != NODE_CONSTANT) return;
    // Done before the child count is looked at, so an indexed variable gets the local target too
    // although it stays a NODE_VARIABLE.
    if (target.value.kind == KIND_REAL && target.value.real == TARGET_UNQUALIFIED && IsDeclaredLocal(node->id))
      target.value.real = TARGET_LOCAL;
    if (node->childCount != 1) return;
    if (target.value.kind != KIND_REAL) {
      ReportCompileError(code, target.position, "Left hand side must be a real value.");
      return;
    }
    // Read before the children go, because target refers into them.
    const int32_t designator = Code_RoundToInt(target.value.real);
    ParseNode_RemoveChildren(node);
    node->kind = NODE_SIMPLE_VARIABLE;
    node->target = designator;
    return;
  }
  case NODE_UNARY: {
    if (node->childCount != 1 || node->children[0].kind != NODE_CONSTANT) return;
    ParseNode &operand = node->children[0];
    // The operator leaves its result in the operand itself. When it returns false the node stays
    // unfolded.
    if (!Code_UnaryOperator(code, operand.position, node->id, &operand.value)) return;
    BecomeConstant(node, operand.value);
    return;
  }
  case NODE_BINARY: {
    if (node->childCount != 2 || node->children[0].kind != NODE_CONSTANT || node->children[1].kind != NODE_CONSTANT)
      return;
    ParseNode &left = node->children[0];
    ParseNode &right = node->children[1];
    // The result lands in the left value, which BecomeConstant then lifts into this node.
    if (!Code_BinaryOperator(code, right.position, node->id, &left.value, &right.value)) return;
    BecomeConstant(node, left.value);
    return;
  }
  case NODE_CASE:
    if (node->childCount == 1 && node->children[0].kind == NODE_CONSTANT) node->kind = NODE_CONSTANT_CASE;
    return;
  default: return;
  }
}

} // namespace

bool Code_Phase4_Process(CCode *code, ParseNode *root) {
  s_localCount = 0;
  CompileErrorPending = false;
  if (root == nullptr) return true;
  Process(code, root);
  // The root node itself belongs to the caller, so it is emptied and reused in place; its position
  // is saved first to survive the reset.
  if (CompileErrorPending) {
    // A unit that failed to compile never releases its tree itself.
    const int position = root->position;
    FreeParseNode(root, false);
    *root = ParseNode{};
    root->kind = NODE_EMPTY_STATEMENT;
    root->position = position;
    return false;
  }
  return true;
}

void Code_Phase4_Free() {}
