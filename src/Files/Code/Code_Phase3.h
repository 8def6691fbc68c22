// Compiler phase 3: the parser. Builds a unit's parse tree (ParseNode, held by
// the unit) from its resolved tokens by recursive descent.
#pragma once

#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Phase2.h"
#include "Files/Code/Code_Target.h"

#include <cstdint>

// Node kinds. Statement and operator nodes use the token numbers.
enum ParseNodeKind : int32_t {
  NODE_EMPTY_PROGRAM = -2,
  NODE_EMPTY_STATEMENT = -1,
  NODE_CONSTANT = 5,
  NODE_CALL = 6,
  NODE_VARIABLE = 7,        // [0] target, [1] first index, [2] second index
  NODE_SIMPLE_VARIABLE = 8, // made by phase 4: id and target, no children
  NODE_UNARY = 1010,
  NODE_BINARY = 1011,
  NODE_BLOCK = 1000,
  NODE_ASSIGN = 101,
  NODE_IF = 13,
  NODE_WHILE = 16,
  NODE_DO = 17,
  NODE_FOR = 18,
  NODE_REPEAT = 20,
  NODE_EXIT = 21,
  NODE_BREAK = 22,
  NODE_CONTINUE = 23,
  NODE_WITH = 24,
  NODE_RETURN = 25,
  NODE_SWITCH = 26,
  NODE_CASE = 27,
  NODE_DEFAULT = 28,
  NODE_VAR = 29,
  NODE_GLOBALVAR = 30,
  NODE_CONSTANT_CASE = 31, // made by phase 4
};

constexpr int MAX_CALL_ARGUMENTS = 16;
// How deeply statements and expressions may nest (each level of the tree
// counts); deeper source is a compile error rather than a risk to the stack of
// the phases, the interpreter and the generator, which all recurse.
constexpr int MAX_PARSE_DEPTH = 1000;
// The error of code nested deeper than that (and of the interpreter's blocks
// nested deeper than its limit).
extern const char *const CODE_NESTED_TOO_DEEPLY;

bool Code_Phase3_Program(CCode *code, const ResolvedTokenList *resolved, ParseNode *root);
bool Code_Phase3_Expression(CCode *code, const ResolvedTokenList *resolved, ParseNode *root);

// Deep copy (ParseNode::CopyFrom): what the destination held is released.
void ParseNode_CopyFrom(ParseNode *destination, const ParseNode *source);
// Appends a copy of the node's bytes as the parent's last child (the child's
// children and value move with it).
ParseNode *ParseNode_AddChild(ParseNode *parent, const ParseNode &child);
// Frees the children of a node (its own value stays).
void ParseNode_RemoveChildren(ParseNode *node);
