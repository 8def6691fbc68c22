/*
 * Builds the parse tree from resolved tokens by recursive descent, for a whole program or for a
 * single expression. A Parser holds a read position and a nesting depth; each of its parsing
 * methods fills the node it is given, moves past the tokens it used, and returns false once an
 * error has been reported. Statements call down to expressions, which go through the operator
 * levels to postfix and primary forms. Finished nodes are handed to their parent through
 * ParseNode_AddChild, which takes over what they own. On failure the partial tree is released and
 * the root becomes an empty statement.
 */
#include "Files/Code/Code_Phase3.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Platform/MemoryManager.h"

#include <cstring>

const char *const CODE_NESTED_TOO_DEEPLY = "Code nested too deeply.";

namespace {

const char *const kModule = "Files/Code/Code_Phase3";
const char *const kTooDeep = CODE_NESTED_TOO_DEEPLY;

// All other fields start at zero, so the node has no children and ParseNode_AddChild can build on
// it directly.
ParseNode MakeNode(int32_t kind, int32_t position) {
  ParseNode node{};
  node.kind = kind;
  node.position = position;
  return node;
}

// For a node that failed before it was added to a parent; once added, it belongs to the parent and
// must not be discarded separately.
void Discard(ParseNode &node) {
  FreeParseNode(&node, false);
  node = ParseNode{};
}

// Binary levels from the loosest to the tightest; the tightest is postfix.
const int32_t kLogical[] = {TOKEN_AND, TOKEN_OR, TOKEN_XOR, 0};
// TOKEN_ASSIGN is listed because the lexer gives "=" that kind; inside an expression it therefore
// compares.
const int32_t kComparison[] = {TOKEN_LESS,   TOKEN_LESS_EQUAL, TOKEN_EQUAL,         TOKEN_NOT_EQUAL,
                               TOKEN_ASSIGN, TOKEN_GREATER,    TOKEN_GREATER_EQUAL, 0};
const int32_t kBitwise[] = {TOKEN_BIT_OR, TOKEN_BIT_AND, TOKEN_BIT_XOR, 0};
const int32_t kShift[] = {TOKEN_SHIFT_LEFT, TOKEN_SHIFT_RIGHT, 0};
const int32_t kAdditive[] = {TOKEN_PLUS, TOKEN_MINUS, 0};
const int32_t kMultiplicative[] = {TOKEN_TIMES, TOKEN_DIVIDE, TOKEN_DIV, TOKEN_MOD, 0};
// Comparison is looser than the bitwise operators, so "a & 1 == 0" means (a & 1) == 0, unlike in
// C. "and", "or" and "xor" share one level: "a or b and c" means (a or b) and c.
const int32_t *const kLevels[] = {kLogical, kComparison, kBitwise, kShift, kAdditive, kMultiplicative};
// Must equal the number of entries in kLevels, since Level goes on to Postfix when it reaches this
// index.
constexpr int kLevelCount = 6;

// Relies on the token numbering: 101 to 105 and 114 to 116 are assignments, and the kinds between
// them are punctuation.
bool IsAssignmentOperator(int32_t kind) {
  return (kind >= TOKEN_ASSIGN && kind <= TOKEN_ASSIGN_DIVIDE) ||
         (kind >= TOKEN_ASSIGN_OR && kind <= TOKEN_ASSIGN_XOR);
}

class Parser {
public:
  Parser(CCode *code, const ResolvedTokenList *resolved)
      : m_code(code), m_tokens(resolved ? resolved->tokens : nullptr), m_count(resolved ? resolved->count : 0) {}

  // Past the last token this reads as TOKEN_END, so a null or empty list acts like an empty unit
  // and callers need no bounds checks.
  int32_t Kind() const { return m_pos < m_count ? m_tokens[m_pos].kind : TOKEN_END; }
  int32_t Position() const {
    if (m_pos < m_count) return m_tokens[m_pos].position;
    return m_count > 0 ? m_tokens[m_count - 1].position : 0;
  }

  bool Fail(int position, const char *message) {
    ReportCompileError(m_code, position, message);
    return false;
  }

  // Limits both the recursion and the depth of the tree. The count stays raised when the limit is
  // hit; callers that return at once need not lower it, since the failure ends the parse.
  bool Enter() {
    if (++m_depth > MAX_PARSE_DEPTH) return Fail(Position(), kTooDeep);
    return true;
  }
  void Leave(int levels = 1) { m_depth -= levels; }

  bool Program(ParseNode *root);
  bool Expression(ParseNode *out);

private:
  bool Statement(ParseNode *out);
  bool StatementBody(ParseNode *out);
  bool Block(ParseNode *out);
  bool AddStatement(ParseNode *parent);
  bool AddExpression(ParseNode *parent);
  bool Level(int level, ParseNode *out);
  bool Postfix(ParseNode *out);
  bool Primary(ParseNode *out);
  bool Call(ParseNode *out);
  bool Variable(ParseNode *out);
  void SkipSemicolons() {
    while (Kind() == TOKEN_SEMICOLON) ++m_pos;
  }

  CCode *m_code;
  const ResolvedToken *m_tokens;
  int m_count;
  int m_pos = 0;
  int m_depth = 0;
};

bool Parser::AddStatement(ParseNode *parent) {
  ParseNode child{};
  if (!Statement(&child)) {
    Discard(child);
    return false;
  }
  ParseNode_AddChild(parent, child);
  return true;
}

bool Parser::AddExpression(ParseNode *parent) {
  ParseNode child{};
  if (!Expression(&child)) {
    Discard(child);
    return false;
  }
  ParseNode_AddChild(parent, child);
  return true;
}

// A unit that opens with "{" must consist of that one block and trailing semicolons: "{a = 1} b =
// 2" fails. Any other unit has its statements gathered in a block node, which keeps the position
// already set in the root.
bool Parser::Program(ParseNode *root) {
  if (Kind() == TOKEN_END) {
    root->kind = NODE_EMPTY_PROGRAM;
    return true;
  }
  if (Kind() == TOKEN_BEGIN) {
    if (!Block(root)) return false;
    SkipSemicolons();
    if (Kind() != TOKEN_END) return Fail(Position(), "Program ends before end of the code.");
    return true;
  }
  *root = MakeNode(NODE_BLOCK, root->position);
  while (Kind() != TOKEN_END) {
    if (!AddStatement(root)) return false;
  }
  return true;
}

// The caller has checked that the current token opens a block. "{" and "begin" share a kind, as do
// "}" and "end", so "{" may be closed by "end".
bool Parser::Block(ParseNode *out) {
  ++m_pos; // "{" or "begin"
  *out = MakeNode(NODE_BLOCK, Position());
  while (Kind() != TOKEN_END_BLOCK) {
    if (Kind() == TOKEN_END) return Fail(Position(), "Symbol  } expected.");
    if (!AddStatement(out)) return false;
  }
  ++m_pos;
  return true;
}

bool Parser::Statement(ParseNode *out) {
  if (!Enter()) return false;
  bool ok = StatementBody(out);
  Leave();
  // Semicolons are swallowed behind a statement and not demanded, so "a = 1 b = 2" is two
  // statements.
  if (ok) SkipSemicolons();
  return ok;
}

bool Parser::StatementBody(ParseNode *out) {
  const int32_t kind = Kind();
  const int32_t first = Position();
  switch (kind) {
  case RESOLVED_FUNCTION: return Call(out);
  case TOKEN_BEGIN: return Block(out);
  // Children are the condition, the statement and, if present, the else statement. A semicolon
  // before "else" is accepted because AddStatement has already skipped it. In nested ifs the
  // innermost one takes the "else".
  case TOKEN_IF:
    ++m_pos;
    *out = MakeNode(NODE_IF, Position());
    if (!AddExpression(out)) return false;
    if (Kind() == TOKEN_THEN) ++m_pos;
    if (!AddStatement(out)) return false;
    if (Kind() == TOKEN_ELSE) {
      ++m_pos;
      if (!AddStatement(out)) return false;
    }
    return true;
  case TOKEN_WHILE:
  case TOKEN_WITH:
    ++m_pos;
    *out = MakeNode(kind == TOKEN_WHILE ? NODE_WHILE : NODE_WITH, Position());
    if (!AddExpression(out)) return false;
    if (Kind() == TOKEN_DO) ++m_pos;
    return AddStatement(out);
  // The body is child 0 and the condition child 1, the reverse of "while".
  case TOKEN_DO:
    ++m_pos;
    *out = MakeNode(NODE_DO, Position());
    if (!AddStatement(out)) return false;
    if (Kind() != TOKEN_UNTIL) return Fail(Position(), "Keyword until expected.");
    ++m_pos;
    return AddExpression(out);
  // Yields four children in source order: initialiser, condition, step and body. The initialiser
  // and step are full statements, so they may be calls or blocks as well as assignments.
  case TOKEN_FOR:
    ++m_pos;
    *out = MakeNode(NODE_FOR, Position());
    if (Kind() != TOKEN_OPEN) return Fail(Position(), "Symbol ( expected.");
    ++m_pos;
    if (!AddStatement(out)) return false;
    if (Kind() == TOKEN_SEMICOLON) ++m_pos;
    if (!AddExpression(out)) return false;
    if (Kind() == TOKEN_SEMICOLON) ++m_pos;
    if (!AddStatement(out)) return false;
    if (Kind() != TOKEN_CLOSE) return Fail(Position(), "Symbol ) expected.");
    ++m_pos;
    return AddStatement(out);
  case TOKEN_REPEAT:
    ++m_pos;
    *out = MakeNode(NODE_REPEAT, Position());
    if (!AddExpression(out)) return false;
    return AddStatement(out);
  // These nodes use the token's number as their node kind.
  case TOKEN_EXIT:
  case TOKEN_BREAK:
  case TOKEN_CONTINUE:
    ++m_pos;
    *out = MakeNode(kind, first);
    return true;
  case TOKEN_RETURN:
    ++m_pos;
    *out = MakeNode(NODE_RETURN, Position());
    return AddExpression(out);
  // The body is kept flat: child 0 is the value, and labels and statements follow as siblings.
  // "switch (x) { case 1: a = 1; break; }" gives four children: x, the case, the assignment and
  // the break.
  case TOKEN_SWITCH:
    ++m_pos;
    *out = MakeNode(NODE_SWITCH, Position());
    if (!AddExpression(out)) return false;
    if (Kind() != TOKEN_BEGIN) return Fail(Position(), "Symbol {  expected.");
    ++m_pos;
    while (Kind() != TOKEN_END_BLOCK) {
      if (Kind() == TOKEN_END) return Fail(Position(), "Symbol  } expected.");
      if (!AddStatement(out)) return false;
    }
    ++m_pos;
    return true;
  case TOKEN_CASE:
    ++m_pos;
    *out = MakeNode(NODE_CASE, Position());
    if (!AddExpression(out)) return false;
    if (Kind() != TOKEN_COLON) return Fail(Position(), "Symbol : expected.");
    ++m_pos;
    return true;
  case TOKEN_DEFAULT:
    ++m_pos;
    *out = MakeNode(NODE_DEFAULT, Position());
    if (Kind() != TOKEN_COLON) return Fail(Position(), "Symbol : expected.");
    ++m_pos;
    return true;
  case TOKEN_VAR:
  case TOKEN_GLOBALVAR:
    ++m_pos;
    *out = MakeNode(kind, Position());
    // Commas are optional, and the list runs to the first token that is neither a comma nor a
    // variable. In "var i; i = 0" the semicolon is therefore needed: without it the second i would
    // join the list and "=" would start a statement.
    for (;;) {
      if (Kind() == TOKEN_COMMA) {
        ++m_pos;
      } else if (Kind() == RESOLVED_VARIABLE) {
        const ResolvedToken &token = m_tokens[m_pos];
        if (token.id < 100000) return Fail(token.position, "Cannot redeclare a builtin variable.");
        // The name is carried in the node's id; its value is unused by this parser.
        ParseNode name = MakeNode(NODE_CONSTANT, token.position);
        name.id = token.id;
        ParseNode_AddChild(out, name);
        ++m_pos;
      } else {
        break;
      }
    }
    return true;
  case TOKEN_SEMICOLON:
    ++m_pos;
    *out = MakeNode(NODE_EMPTY_STATEMENT, first);
    return true;
  case TOKEN_END: return Fail(first, "Unexpected end of code reached.");
  default: {
    *out = MakeNode(NODE_ASSIGN, first);
    ParseNode target{};
    // The target is read with Postfix, not Expression, because Expression would take the "=" in "x
    // = 1" as a comparison and consume the whole statement.
    if (!Postfix(&target)) {
      Discard(target);
      return false;
    }
    const bool isVariable = target.kind == NODE_VARIABLE;
    // From here the target belongs to out, so the failures below leave its release to whoever
    // discards out.
    ParseNode_AddChild(out, target);
    if (!isVariable) return Fail(first, "Variable name expected.");
    if (!IsAssignmentOperator(Kind())) return Fail(Position(), "Assignment operator expected.");
    // The operator is kept as the node's id, so "a += 2" has id 102 with a and 2 as children.
    out->id = Kind();
    ++m_pos;
    return AddExpression(out);
  }
  }
}

bool Parser::Expression(ParseNode *out) {
  if (!Enter()) return false;
  bool ok = Level(0, out);
  Leave();
  return ok;
}

// Reads one operand from the next tighter level, then folds each operator of its own level onto
// it, which groups to the left. "8 - 3 - 2" first becomes (8 - 3), and that node is then the left
// child of the second minus, giving 3.
bool Parser::Level(int level, ParseNode *out) {
  if (level == kLevelCount) return Postfix(out);
  if (!Level(level + 1, out)) return false;
  int extra = 0;
  bool ok = true;
  for (;;) {
    const int32_t op = Kind();
    bool found = false;
    for (const int32_t *p = kLevels[level]; *p != 0; ++p) found = found || *p == op;
    if (!found) break;
    ++m_pos;
    // A long chain builds a deep left spine; every link counts.
    ++extra;
    // On failure the left part stays in out and is released by the caller.
    if (!Enter()) {
      ok = false;
      break;
    }
    ParseNode right{};
    if (!Level(level + 1, &right)) {
      Discard(right);
      ok = false;
      break;
    }
    ParseNode binary = MakeNode(NODE_BINARY, out->position);
    binary.id = op;
    // The left operand moves into the new node by a plain copy; out is then overwritten, so it
    // still has a single owner.
    ParseNode_AddChild(&binary, *out);
    ParseNode_AddChild(&binary, right);
    *out = binary;
  }
  // The links are given back together once the chain is complete, because until then each has made
  // the tree one level deeper.
  Leave(extra);
  return ok;
}

// Handles dotted names. In "a.b.c" a becomes child 0 of b, and b becomes child 0 of c, so the last
// name is the top node. Only a variable may follow a dot.
bool Parser::Postfix(ParseNode *out) {
  if (!Primary(out)) return false;
  int extra = 0;
  bool ok = true;
  while (Kind() == TOKEN_DOT) {
    ++m_pos;
    ++extra;
    if (!Enter()) {
      ok = false;
      break;
    }
    if (Kind() != RESOLVED_VARIABLE) {
      ok = Fail(Position(), "Variable name expected.");
      break;
    }
    ParseNode variable{};
    if (!Variable(&variable)) {
      Discard(variable);
      ok = false;
      break;
    }
    // What was parsed so far becomes the variable's target.
    FreeParseNode(&variable.children[0], false);
    // Child 0 exists here because Variable adds a placeholder target before anything else.
    variable.children[0] = *out;
    *out = variable;
  }
  Leave(extra);
  return ok;
}

bool Parser::Primary(ParseNode *out) {
  const int32_t kind = Kind();
  switch (kind) {
  case RESOLVED_CONSTANT:
    *out = MakeNode(NODE_CONSTANT, Position());
    CopyValueShared(out->value, m_tokens[m_pos].value);
    ++m_pos;
    return true;
  case RESOLVED_FUNCTION: return Call(out);
  case RESOLVED_VARIABLE: return Variable(out);
  // Parentheses leave no node of their own; the inner expression is returned as it is, so "(x) =
  // 1" still has a variable as its target.
  case TOKEN_OPEN:
    ++m_pos;
    if (!Expression(out)) return false;
    if (Kind() != TOKEN_CLOSE) return Fail(Position(), "Symbol ) expected.");
    ++m_pos;
    return true;
  // The operand is read with Postfix, so a sign binds tighter than any binary operator but looser
  // than a dot: "-a + b" is (-a) + b, and "-a.b" is -(a.b). Stacked signs such as "--a" recurse
  // through here, which is why each one counts as a level.
  case TOKEN_NOT:
  case TOKEN_PLUS:
  case TOKEN_MINUS:
  case TOKEN_BIT_NOT: {
    if (!Enter()) return false;
    *out = MakeNode(NODE_UNARY, Position());
    out->id = kind;
    ++m_pos;
    ParseNode operand{};
    bool ok = Postfix(&operand);
    if (ok)
      ParseNode_AddChild(out, operand);
    else
      Discard(operand);
    Leave();
    return ok;
  }
  default: return Fail(Position(), "Unexpected symbol in expression.");
  }
}

// Each argument becomes one child in source order, and "()" gives none. A comma must be followed
// by another argument, so "f(a,)" fails.
bool Parser::Call(ParseNode *out) {
  const ResolvedToken &name = m_tokens[m_pos];
  *out = MakeNode(NODE_CALL, name.position);
  out->id = name.id;
  ++m_pos;
  if (Kind() != TOKEN_OPEN) return Fail(Position(), "Symbol ( expected.");
  ++m_pos;
  if (Kind() != TOKEN_CLOSE) {
    for (;;) {
      if (!AddExpression(out)) return false;
      if (Kind() == TOKEN_COMMA) {
        ++m_pos;
        continue;
      }
      if (Kind() == TOKEN_CLOSE) break;
      if (Kind() == TOKEN_END) return Fail(Position(), "Symbol ) expected.");
      return Fail(Position(), "Symbol , or ) expected.");
    }
  }
  // Kept so that a wrong argument count is reported at the closing parenthesis.
  const int32_t close = Position();
  ++m_pos;
  const int expected = BuiltinArgCount(out->id);
  // A negative expected count accepts any number of arguments up to MAX_CALL_ARGUMENTS; otherwise
  // the number must match exactly.
  if (out->childCount > MAX_CALL_ARGUMENTS || (expected >= 0 && expected != out->childCount))
    return Fail(close, "Wrong number of arguments to function or script.");
  return true;
}

// Child 0 is the target and the indices follow: "a[1,2]" has three children, the placeholder, 1
// and 2. "a[]" gives the same tree as plain "a".
bool Parser::Variable(ParseNode *out) {
  const ResolvedToken &name = m_tokens[m_pos];
  *out = MakeNode(NODE_VARIABLE, name.position);
  out->id = name.id;
  ++m_pos;
  ParseNode target = MakeNode(NODE_CONSTANT, Position());
  target.value = MakeReal(TARGET_UNQUALIFIED);
  ParseNode_AddChild(out, target);
  if (Kind() != TOKEN_OPEN_INDEX) return true;
  ++m_pos;
  if (Kind() == TOKEN_CLOSE_INDEX) {
    ++m_pos;
    return true;
  }
  for (;;) {
    // Three children are the target and two indices, so a further index is refused before it is
    // parsed.
    if (out->childCount == 3) return Fail(Position(), "Only 1- and 2-dimensional arrays are supported.");
    if (!AddExpression(out)) return false;
    if (Kind() == TOKEN_COMMA) {
      ++m_pos;
      continue;
    }
    if (Kind() == TOKEN_CLOSE_INDEX) break;
    if (Kind() == TOKEN_END) return Fail(Position(), "Symbol ] expected.");
    return Fail(Position(), "Symbol , or ] expected.");
  }
  ++m_pos;
  return true;
}

int FirstPosition(const ResolvedTokenList *resolved) {
  return (resolved && resolved->count > 0) ? resolved->tokens[0].position : 0;
}

// The root must already be a valid or zeroed node, since whatever it holds is released first.
void ClearTree(ParseNode *root, int position) {
  FreeParseNode(root, false);
  *root = ParseNode{};
  root->kind = NODE_EMPTY_STATEMENT;
  root->position = position;
}

} // namespace

bool Code_Phase3_Program(CCode *code, const ResolvedTokenList *resolved, ParseNode *root) {
  CompileErrorPending = false;
  const int position = FirstPosition(resolved);
  ClearTree(root, position);
  Parser parser(code, resolved);
  // The flag is tested as well, so an error raised while the parser still returned true also
  // rejects the tree.
  if (!parser.Program(root) || CompileErrorPending) {
    // A unit that failed to compile never releases its tree itself.
    ClearTree(root, position);
    return false;
  }
  return true;
}

bool Code_Phase3_Expression(CCode *code, const ResolvedTokenList *resolved, ParseNode *root) {
  CompileErrorPending = false;
  const int position = FirstPosition(resolved);
  ClearTree(root, position);
  Parser parser(code, resolved);
  // An empty expression is valid and evaluates as the constant 0.
  if (parser.Kind() == TOKEN_END) {
    root->kind = NODE_CONSTANT;
    root->value = MakeReal(0.0);
    return true;
  }
  if (!parser.Expression(root) || CompileErrorPending) {
    ClearTree(root, position);
    return false;
  }
  return true;
}

// Takes over the child by plain copy, so the caller must not release it afterwards. The child must
// not lie in the parent's own array, which the realloc may move. For the same reason the returned
// pointer holds only until the next child is added to this parent.
ParseNode *ParseNode_AddChild(ParseNode *parent, const ParseNode &child) {
  const int32_t count = parent->childCount;
  ParseNode *block = static_cast<ParseNode *>(MemoryManager_Realloc(
      parent->children, sizeof(ParseNode) * static_cast<size_t>(count + 1), kModule, __LINE__, 0));
  // The realloc may have moved values that own arrays; their owner pointers
  // must follow.
  if (block != parent->children) {
    for (int32_t i = 0; i < count; ++i) {
      ScriptValue &v = block[i].value;
      // The old array is used only to compute addresses and is not read. An owner is changed only
      // if it pointed at this node's former place; an array owned by some other value keeps its
      // owner.
      if (KindOf(v) == KIND_ARRAY && v.arr != nullptr &&
          v.arr->owner == reinterpret_cast<ScriptValue *>(reinterpret_cast<char *>(parent->children) +
                                                          sizeof(ParseNode) * static_cast<size_t>(i) +
                                                          offsetof(ParseNode, value)))
        v.arr->owner = &v;
    }
  }
  parent->children = block;
  block[count] = child;
  ScriptValue &v = block[count].value;
  // The child is often a local variable of the caller, so an owner pointing into it would dangle
  // once the caller returns.
  if (KindOf(v) == KIND_ARRAY && v.arr != nullptr && v.arr->owner == &child.value) v.arr->owner = &v;
  parent->childCount = count + 1;
  return &block[count];
}

// Releases each subtree before the array that holds the nodes. The node's own kind, id and value
// stay, and it can take new children.
void ParseNode_RemoveChildren(ParseNode *node) {
  if (node->children != nullptr) {
    for (int32_t i = 0; i < node->childCount; ++i) FreeParseNode(&node->children[i], false);
    MemoryManager_Free(node->children);
  }
  node->children = nullptr;
  node->childCount = 0;
}

// Makes a deep copy of the tree. The destination must be valid or zeroed, and the source must not
// lie beneath it, because the destination's old tree is released before the source is read.
void ParseNode_CopyFrom(ParseNode *destination, const ParseNode *source) {
  if (destination == source) return;
  FreeParseNode(destination, false);
  destination->kind = source->kind;
  destination->id = source->id;
  destination->target = source->target;
  destination->position = source->position;
  destination->value = MakeReal(0.0);
  CopyValueShared(destination->value, source->value);
  destination->childCount = 0;
  destination->children = nullptr;
  if (source->childCount > 0 && source->children != nullptr) {
    // Zero-filled because the recursive call first releases each destination child, which would
    // otherwise act on garbage pointers.
    destination->children = static_cast<ParseNode *>(MemoryManager_Alloc(
        sizeof(ParseNode) * static_cast<size_t>(source->childCount), kModule, __LINE__, MEMORY_ZERO_FILL));
    destination->childCount = source->childCount;
    for (int32_t i = 0; i < source->childCount; ++i)
      ParseNode_CopyFrom(&destination->children[i], &source->children[i]);
  }
}
