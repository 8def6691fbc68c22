// Renders a parse tree as compact text for the parser and folding tests:
// constants as their value, operators as (op left right), variables by name
// with their target (t.name, name[i], name[i,j]; a simple variable as
// name@target), calls as f(args), statements as keyword{children}.
#pragma once

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Phase3.h"
#include "Files/Code/Code_Variable.h"

#include <cstdio>
#include <string>

namespace qftest {

// Maps an operator or assignment code to its text, as a string literal the caller must not free.
// Plain assignment (101) and comparison (206) stay apart as = and ==, and an unlisted code becomes
// "?".
inline const char *OperatorSpelling(int op) {
  switch (op) {
  case 101: return "=";
  case 201: return "and";
  case 202: return "or";
  case 203: return "not";
  case 204: return "<";
  case 205: return "<=";
  case 206: return "==";
  case 207: return "!=";
  case 208: return ">=";
  case 209: return ">";
  case 210: return "+";
  case 211: return "-";
  case 212: return "*";
  case 213: return "/";
  case 214: return "div";
  case 215: return "mod";
  case 216: return "xor";
  case 217: return "|";
  case 218: return "&";
  case 219: return "^";
  case 220: return "~";
  case 221: return "<<";
  case 222: return ">>";
  case 102: return "+=";
  case 103: return "-=";
  case 104: return "*=";
  case 105: return "/=";
  case 114: return "|=";
  case 115: return "&=";
  case 116: return "^=";
  default: return "?";
  }
}

// Strings are quoted so that the text '5' can't be mistaken for the number 5; a null string
// pointer renders as ''. Quotes inside the text are not escaped.
inline std::string RenderValue(const ScriptValue &v) {
  if (KindOf(v) == KIND_STRING) return std::string("'") + (v.str ? v.str : "") + "'";
  if (KindOf(v) == KIND_REAL) {
    char text[64];
    // Seventeen significant digits tell any two different doubles apart, so 2 prints as 2 but 0.1
    // prints as 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", v.real);
    return text;
  }
  return "<kind " + std::to_string(KindOf(v)) + ">";
}

inline std::string RenderTree(const ParseNode &node) {
  // Joins the rendered children with single spaces; a node without children gives an empty string,
  // so its braces stay but are empty.
  auto children = [&](size_t from = 0) {
    std::string out;
    for (int i = static_cast<int>(from); i < node.childCount; ++i) {
      if (i > static_cast<int>(from)) out += " ";
      out += RenderTree(node.children[i]);
    }
    return out;
  };
  const char *name = VariableNameFromId(node.id);
  // Looked up for every node kind, though only the variable cases use it. A null name must be
  // replaced here, as std::string can't be built from null.
  std::string varName = name ? name : "?";
  switch (node.kind) {
  case NODE_CONSTANT: return RenderValue(node.value);
  case NODE_CALL: {
    const char *function = nullptr;
    BuiltinFunction fn = nullptr;
    int argc = 0;
    // The range check keeps the lookup inside the builtin table; any other id leaves the name null
    // and shows as f and its number, such as f(-1) for id -1 written f-1().
    if (node.id >= 0 && node.id < g_BuiltinCount) GetBuiltinInfo(node.id, &function, &fn, &argc);
    return std::string(function ? function : "f" + std::to_string(node.id)) + "(" + children() + ")";
  }
  case NODE_SIMPLE_VARIABLE: return varName + "@" + std::to_string(node.target);
  case NODE_VARIABLE: {
    std::string out;
    const ParseNode &target = node.children[0];
    // Child 0 is the target and must exist. A constant real target of -6 is left out, giving x,
    // while a constant 3 gives 3.x.
    if (!(target.kind == NODE_CONSTANT && KindOf(target.value) == KIND_REAL && target.value.real == -6))
      out = RenderTree(target) + ".";
    out += varName;
    // Children 1 and 2 are the indices: two children give name[i], three give name[i,j].
    if (node.childCount > 1) {
      out += "[" + RenderTree(node.children[1]);
      if (node.childCount > 2) out += "," + RenderTree(node.children[2]);
      out += "]";
    }
    return out;
  }
  case NODE_UNARY:
    // Codes 210 and 211 also serve binary + and -, so the unary forms are spelled pos and neg.
    return std::string("(") +
           (node.id == 211   ? "neg"
            : node.id == 210 ? "pos"
                             : OperatorSpelling(node.id)) +
           " " + children() + ")";
  case NODE_BINARY: return std::string("(") + OperatorSpelling(node.id) + " " + children() + ")";
  case NODE_ASSIGN:
    // Assignments put the operator between the sides, unlike the prefix form of binary nodes.
    return "(" + RenderTree(node.children[0]) + " " + OperatorSpelling(node.id) + " " + RenderTree(node.children[1]) +
           ")";
  case NODE_BLOCK: return "{" + children() + "}";
  case NODE_EMPTY_PROGRAM: return "<empty>";
  case NODE_EMPTY_STATEMENT: return ";";
  case NODE_IF: return "if{" + children() + "}";
  case NODE_WHILE: return "while{" + children() + "}";
  case NODE_DO: return "do{" + children() + "}";
  case NODE_FOR: return "for{" + children() + "}";
  case NODE_REPEAT: return "repeat{" + children() + "}";
  case NODE_EXIT: return "exit";
  case NODE_BREAK: return "break";
  case NODE_CONTINUE: return "continue";
  case NODE_WITH: return "with{" + children() + "}";
  case NODE_RETURN: return "return{" + children() + "}";
  case NODE_SWITCH: return "switch{" + children() + "}";
  case NODE_CASE: return "case{" + children() + "}";
  case NODE_CONSTANT_CASE: return "ccase{" + children() + "}";
  case NODE_DEFAULT: return "default";
  case NODE_VAR:
  case NODE_GLOBALVAR: {
    std::string out = node.kind == NODE_VAR ? "var{" : "globalvar{";
    // Declared names are read straight from each child's id, not through RenderTree, so no @target
    // follows them: var{a b}.
    for (int i = 0; i < node.childCount; ++i) {
      const char *n = VariableNameFromId(node.children[i].id);
      out += (i ? " " : "") + std::string(n ? n : "?");
    }
    return out + "}";
  }
  default: return "<node " + std::to_string(node.kind) + ">";
  }
}

} // namespace qftest
