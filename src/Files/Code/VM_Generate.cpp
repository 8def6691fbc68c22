/*
 * Turns a parsed script tree into instruction words for the stack machine. Statements and
 * expressions are walked recursively, and each node appends its code to one growing buffer. A
 * compile-time type stack in the context mirrors what the emitted code will have on the machine's
 * stack, so conversions and drops can be chosen while generating. Jumps go through labels: a
 * branch to a place not yet reached is written with distance zero and patched once the label is
 * defined. A caller initialises the context, creates the buffers, emits, takes the buffers and
 * then frees the type stack, as CodeGen_GenerateUnit does.
 */
#include "Files/Code/VM_Generate.h"

#include "Files/Code/Code_Phase1.h"
#include "Files/Code/Code_Phase3.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Local.h"
#include "Files/Code/VM_Opcodes.h"
#include "Files/Variable/Variable.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstring>

namespace {
const char *const kModule = "Files/Code/VM_Generate";
}

// --- write buffer -------------------------------------------------------------

VMWriteBuffer::VMWriteBuffer(int capacity) : m_capacity(capacity > 4 ? capacity : 4), m_position(0) {
  m_data = static_cast<uint8_t *>(MemoryManager_Alloc(static_cast<size_t>(m_capacity), kModule, __LINE__, 0));
  m_owned = true;
  m_size = 0;
}

// Makes room for the given number of bytes after the write position. With capacity 16 and position
// 12, a request for 8 finds only 4 free, so the block doubles to 32. Growing moves the data, so
// pointers into the old block must not be kept; the generator remembers offsets instead.
void VMWriteBuffer::Reserve(int bytes) {
  if (m_capacity - m_position >= bytes) return;
  int capacity = m_capacity;
  while (capacity - m_position < bytes) capacity *= 2;
  uint8_t *block = static_cast<uint8_t *>(MemoryManager_Alloc(static_cast<size_t>(capacity), kModule, __LINE__, 0));
  // Only the bytes before the write position have been written, so only those are carried over.
  std::memcpy(block, m_data, static_cast<size_t>(m_position));
  MemoryManager_Free(m_data);
  m_data = block;
  m_capacity = capacity;
}

void VMWriteBuffer::WriteWord(uint32_t word) {
  Reserve(4);
  std::memcpy(m_data + m_position, &word, 4);
  m_position += 4;
}

// Eight-byte values follow directly after four-byte words with no padding, so they may start at an
// offset that is not a multiple of 8. Copying with memcpy avoids an unaligned store.
void VMWriteBuffer::WriteInt64(int64_t value) {
  Reserve(8);
  std::memcpy(m_data + m_position, &value, 8);
  m_position += 8;
}

void VMWriteBuffer::WriteDouble(double value) {
  Reserve(8);
  std::memcpy(m_data + m_position, &value, 8);
  m_position += 8;
}

void VMWriteBuffer::WriteFloat(float value) {
  Reserve(4);
  std::memcpy(m_data + m_position, &value, 4);
  m_position += 4;
}

// A bool takes a whole word, which keeps the position a multiple of 4. Branch distances are
// counted in words and depend on that.
void VMWriteBuffer::WriteBool(bool value) { WriteWord(value ? 1u : 0u); }

// Overwrites a word that was written earlier and leaves the write position alone. The offset is
// not checked: four written bytes must already exist there.
void VMWriteBuffer::PatchWord(int offset, uint32_t word) { std::memcpy(m_data + offset, &word, 4); }

uint32_t VMWriteBuffer::WordAt(int offset) const {
  uint32_t word;
  std::memcpy(&word, m_data + offset, 4);
  return word;
}

// --- labels -------------------------------------------------------------------

struct CodeGenLabel {
  const char *name; // for reading the code only
  bool defined;
  // Byte position in the code buffer, meaningful only once defined is true.
  int offset;
  // Offsets of branch words written before the label was placed; Define fills in their distances
  // and empties the list.
  int *patches;
  int patchCount;
  int patchCapacity;
  // Counts break statements aimed at this label. With reads it to decide whether its separate exit
  // path is needed.
  int breakCount;
  // Next outer label on the break or continue stack, so nesting needs no separate storage.
  CodeGenLabel *below;
  // Items of the machine's stack that belong to the statements around the
  // label (repeat counters, switch values); a branch from deeper drops the
  // extra ones first.
  int stackDepth;
};

namespace {

// The zero fill matters: a new label starts undefined, with no patches and no breaks counted, and
// Branch takes a patch capacity of 0 as the sign to make the first list.
CodeGenLabel *NewLabel(const char *name) {
  CodeGenLabel *label = static_cast<CodeGenLabel *>(
      MemoryManager_Alloc(sizeof(CodeGenLabel), kModule, __LINE__, MEMORY_ZERO_FILL));
  label->name = name;
  return label;
}

void FreeLabel(CodeGenLabel *label) {
  // Switch keeps null entries for children that are not case labels and passes them here too.
  if (label == nullptr) return;
  MemoryManager_Free(label->patches);
  MemoryManager_Free(label);
}

// --- type stack ------------------------------------------------------------------

class Generator {
public:
  // Borrows the context and keeps no state of its own, so a short-lived Generator can be made for
  // each call while the buffers and type stack live on.
  explicit Generator(CodeGenContext *context) : m(context) {}

  void Statement(ParseNode *node);
  // Emits an expression and returns its type (also on the type stack).
  int Expression(ParseNode *node);

private:
  VMWriteBuffer &Code() { return *m->code; }
  int Here() { return m->code->Position(); }

  // Records that the emitted code leaves one more item of this type on the machine's stack. It
  // emits nothing itself, so it has to be paired by hand with the instruction that pushes.
  void PushType(int type) {
    if (m->typeDepth == capacity()) {
      // Deeper than the initial stack: grow rather than refuse.
      int newCapacity = capacity() * 2;
      int *stack = static_cast<int *>(
          MemoryManager_Alloc(sizeof(int) * static_cast<size_t>(newCapacity), kModule, __LINE__, 0));
      std::memcpy(stack, m->typeStack, sizeof(int) * static_cast<size_t>(m->typeDepth));
      MemoryManager_Free(m->typeStack);
      m->typeStack = stack;
      m->typeCapacity = newCapacity;
    }
    m->typeStack[m->typeDepth++] = type;
    // Keeps the greatest depth reached, which later pops do not lower.
    if (m->typeDepth > m->typeDepthMax) m->typeDepthMax = m->typeDepth;
  }
  // An empty stack yields VMT_E instead of reading below the array.
  int PopType() { return m->typeDepth > 0 ? m->typeStack[--m->typeDepth] : VMT_E; }
  int PeekType() const { return m->typeDepth > 0 ? m->typeStack[m->typeDepth - 1] : VMT_E; }
  int capacity() const { return m->typeCapacity; }

  // What the two types mean depends on the opcode: source and target for OP_CONV, top item and the
  // one below it for the binary operators, VMT_V and the value's type for OP_POP.
  void Emit(uint8_t op, int type1, int type2 = 0, int operand = 0) {
    Code().WriteWord(VM_Encode(op, type1, type2, operand));
  }
  // Changes the type of the top item. When it already has the wanted type no instruction is
  // written, so callers may convert without testing first.
  void Convert(int to) {
    const int from = PopType();
    if (from != to) Emit(OP_CONV, from, to);
    PushType(to);
  }
  // Writes a branch whose distance is counted in words from the branch word itself. For a label
  // already defined at 8 and a branch at 24 it is (8 - 24) / 4 = -4. The type stack is left alone,
  // so callers pop a tested condition themselves.
  void Branch(uint8_t op, CodeGenLabel *label) {
    if (label->defined) {
      Code().WriteWord(VM_EncodeBranch(op, (label->offset - Here()) / 4));
      return;
    }
    // The list grows 0, 4, 8, 16 and so on, so labels without forward branches allocate none.
    if (label->patchCount == label->patchCapacity) {
      int cap = label->patchCapacity ? label->patchCapacity * 2 : 4;
      label->patches = static_cast<int *>(
          MemoryManager_Realloc(label->patches, sizeof(int) * static_cast<size_t>(cap), kModule, __LINE__, 0));
      label->patchCapacity = cap;
    }
    label->patches[label->patchCount++] = Here();
    Code().WriteWord(VM_EncodeBranch(op, 0));
  }
  // Places the label at the current position and completes the branches waiting for it. Branches
  // made afterwards are resolved at once in Branch.
  void Define(CodeGenLabel *label) {
    label->defined = true;
    label->offset = Here();
    for (int i = 0; i < label->patchCount; ++i) {
      const int at = label->patches[i];
      const uint32_t word = Code().WordAt(at);
      // The top byte holds the opcode and is kept; the low 24 bits take the distance. A branch at
      // 8 to a label at 24 gets (24 - 8) / 4 = 4, and the mask keeps a negative distance from
      // spilling into the opcode.
      Code().PatchWord(at, (word & 0xFF000000u) | (static_cast<uint32_t>((label->offset - at) / 4) & 0xFFFFFFu));
    }
    label->patchCount = 0;
  }
  // Makes the labels the targets of break and continue until PopLoop. The current type depth is
  // recorded with them, so whatever the construct keeps on the stack must be pushed before this
  // call. Switch passes no continue label, which leaves the enclosing loop's one on top.
  void PushLoop(CodeGenLabel *breakLabel, CodeGenLabel *continueLabel) {
    breakLabel->stackDepth = m->typeDepth;
    breakLabel->below = m->breakTop;
    m->breakTop = breakLabel;
    if (continueLabel) {
      continueLabel->stackDepth = m->typeDepth;
      continueLabel->below = m->continueTop;
      m->continueTop = continueLabel;
    }
  }
  // The flag must tell whether PushLoop was given a continue label, or the two stacks fall out of
  // step. Call it before freeing the labels, since it reads their links.
  void PopLoop(bool withContinue) {
    m->breakTop = m->breakTop->below;
    if (withContinue) m->continueTop = m->continueTop->below;
  }
  // Drops what lies on the machine's stack above the target's depth, without
  // changing the compile-time types (the code after the branch still has them).
  void DropTo(const CodeGenLabel *label) {
    // For a continue in a switch inside a repeat, the depth is 2 (counter and switch value) and
    // the loop's label was recorded at 1, so a single OP_POPZ drops the switch value and the
    // counter stays.
    for (int depth = m->typeDepth; depth > label->stackDepth; --depth) Emit(OP_POPZ, m->typeStack[depth - 1]);
  }

  void PushConstant(const ScriptValue &value);
  void PushTarget(int32_t target);
  void PushVariable(ParseNode *node);
  void TargetAndIndex(ParseNode *node, uint32_t *reference);
  void Store(ParseNode *node, int type);
  int Binary(ParseNode *node);
  void Assign(ParseNode *node);
  void If(ParseNode *node);
  void While(ParseNode *node);
  void Do(ParseNode *node);
  void For(ParseNode *node);
  void Repeat(ParseNode *node);
  void With(ParseNode *node);
  void Switch(ParseNode *node);

  CodeGenContext *m;
};

// Whether a constant target fits the 16-bit designator field (instance ids as
// id - 100000). Those that do not are pushed as a value instead, rather than
// written cut to 16 bits, which would name another instance or object.
bool TargetFitsInWord(int32_t target) {
  // An instance id of 132767 gives field 32767 and fits; 132768 gives 32768 and does not. Targets
  // below the base, negative ones included, are tested as they are.
  const int32_t field = target >= VMREF_INSTANCE_BASE ? target - VMREF_INSTANCE_BASE : target;
  return field >= -32768 && field <= 32767;
}

// Builds the reference word for a variable whose target travels in the instruction's operand, so
// nothing is pushed for it. Instance 100005 gives operand 5, with VMREF_INSTANCE_ID set to tell it
// from object 5. TargetFitsInWord must have accepted the target first.
uint32_t SimpleReference(int32_t id, int32_t target, int *operand) {
  uint32_t reference = (static_cast<uint32_t>(id) & VMREF_ID_MASK) | VMREF_DESIGNATOR_IN_WORD | VMREF_NO_INDEX;
  if (target >= VMREF_INSTANCE_BASE) {
    reference |= VMREF_INSTANCE_ID;
    *operand = target - VMREF_INSTANCE_BASE;
  } else {
    *operand = target;
  }
  return reference;
}

// Picks the smallest encoding that holds the number exactly: 5 takes one word, 40000 a 32-bit
// operand, 3000000000 a 64-bit integer, and 0.5 a double. The type pushed follows that choice, so
// it steers later conversions and operator types.
void Generator::PushConstant(const ScriptValue &value) {
  if (value.kind == KIND_REAL) {
    const double d = value.real;
    // Infinity equals its own floor, so the isfinite test is what keeps it out of the integer
    // casts. NaN fails the first comparison and also ends up as a double.
    if (d == std::floor(d) && std::isfinite(d)) {
      if (d >= -32768.0 && d <= 32767.0) {
        // The value sits in the low 16 bits of the instruction itself: 5 gives 0xC00F0005 and -1
        // gives 0xC00FFFFF.
        Code().WriteWord(0xC00F0000u | (static_cast<uint32_t>(static_cast<int32_t>(d)) & 0xFFFFu));
        PushType(VMT_I);
      } else if (d >= -2147483648.0 && d <= 2147483647.0) {
        Emit(OP_PUSH, VMT_I);
        Code().WriteWord(static_cast<uint32_t>(static_cast<int32_t>(d)));
        PushType(VMT_I);
      } else if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        Emit(OP_PUSH, VMT_L);
        Code().WriteInt64(static_cast<int64_t>(d));
        PushType(VMT_L);
      } else {
        Emit(OP_PUSH, VMT_D);
        Code().WriteDouble(d);
        PushType(VMT_D);
      }
    } else {
      Emit(OP_PUSH, VMT_D);
      Code().WriteDouble(d);
      PushType(VMT_D);
    }
    return;
  }
  if (value.kind == KIND_STRING) {
    // Texts go into the machine's string table; the code holds their index.
    Emit(OP_PUSH, VMT_S);
    Code().WriteWord(static_cast<uint32_t>(VM_StringTable_Add(value.str ? value.str : "")));
    PushType(VMT_S);
    return;
  }
}

// Emits a variable's target and index for a push or pop through the stack.
// Each index is checked before it is packed: a column above 31999 would
// land in the next row and a row above it would overflow the packing.
void Generator::TargetAndIndex(ParseNode *node, uint32_t *reference) {
  *reference = static_cast<uint32_t>(node->id) & VMREF_ID_MASK;
  Expression(&node->children[0]);
  Convert(VMT_I);
  if (node->childCount < 2) {
    *reference |= VMREF_NO_INDEX;
  } else if (node->childCount == 2) {
    Expression(&node->children[1]);
    Convert(VMT_I);
    Code().WriteWord(VM_CHECK_INDEX);
  } else {
    Expression(&node->children[1]);
    Convert(VMT_I);
    Code().WriteWord(VM_CHECK_INDEX);
    // Two indices become row * ARRAY_ROW_STRIDE + column, so [2][5] is packed as 2 *
    // ARRAY_ROW_STRIDE + 5.
    Emit(OP_PUSH, VMT_I);
    Code().WriteWord(static_cast<uint32_t>(ARRAY_ROW_STRIDE));
    PushType(VMT_I);
    Emit(OP_MUL, VMT_I, VMT_I);
    // The multiplication takes two integers and leaves one, so one of the two recorded types goes.
    // The addition below is balanced in the same way.
    PopType();
    Expression(&node->children[2]);
    Convert(VMT_I);
    Code().WriteWord(VM_CHECK_INDEX);
    Emit(OP_ADD, VMT_I, VMT_I);
    PopType();
  }
}

// The target is not recorded on the type stack because the push or pop written right after it
// consumes it.
void Generator::PushTarget(int32_t target) {
  Emit(OP_PUSH, VMT_I);
  Code().WriteWord(static_cast<uint32_t>(target));
}

// Reads a variable in one of three ways: a constant target too large for the operand is pushed
// first, a constant target that fits goes into the instruction, and otherwise target and index are
// computed on the stack. Each leaves one VMT_V.
void Generator::PushVariable(ParseNode *node) {
  if (node->kind == NODE_SIMPLE_VARIABLE && !TargetFitsInWord(node->target)) {
    PushTarget(node->target);
    Emit(OP_PUSH, VMT_V);
    Code().WriteWord((static_cast<uint32_t>(node->id) & VMREF_ID_MASK) | VMREF_NO_INDEX);
    PushType(VMT_V);
    return;
  }
  if (node->kind == NODE_SIMPLE_VARIABLE) {
    int operand = 0;
    const uint32_t reference = SimpleReference(node->id, node->target, &operand);
    Emit(OP_PUSH, VMT_V, 0, operand);
    Code().WriteWord(reference);
    PushType(VMT_V);
    return;
  }
  uint32_t reference = 0;
  TargetAndIndex(node, &reference);
  // The machine pops the index (when there is one), then the target.
  PopType();
  if (node->childCount >= 2) PopType();
  Emit(OP_PUSH, VMT_V);
  Code().WriteWord(reference);
  PushType(VMT_V);
}

// Pops the value on top of the stack into a variable, choosing among the same three forms as
// PushVariable. The value must be pushed before the call: target and index are emitted above it,
// and the last PopType accounts for the value itself.
void Generator::Store(ParseNode *node, int type) {
  if (node->kind == NODE_SIMPLE_VARIABLE && !TargetFitsInWord(node->target)) {
    PushTarget(node->target);
    Emit(OP_POP, VMT_V, type);
    Code().WriteWord((static_cast<uint32_t>(node->id) & VMREF_ID_MASK) | VMREF_NO_INDEX);
    PopType();
    return;
  }
  if (node->kind == NODE_SIMPLE_VARIABLE) {
    int operand = 0;
    const uint32_t reference = SimpleReference(node->id, node->target, &operand);
    Emit(OP_POP, VMT_V, type, operand);
    Code().WriteWord(reference);
    PopType();
    return;
  }
  uint32_t reference = 0;
  TargetAndIndex(node, &reference);
  PopType();
  if (node->childCount >= 2) PopType();
  Emit(OP_POP, VMT_V, type);
  Code().WriteWord(reference);
  PopType();
}

struct BinaryOpcode {
  int op;
  uint8_t opcode;
};
// TOKEN_ASSIGN stands here as well because an = inside an expression compares. Logical and bitwise
// operators share opcodes; the operand types set in Binary tell them apart.
const BinaryOpcode kBinaryOpcodes[] = {
    {TOKEN_ASSIGN, OP_SEQ},  {TOKEN_EQUAL, OP_SEQ},      {TOKEN_NOT_EQUAL, OP_SNE},
    {TOKEN_LESS, OP_SLT},    {TOKEN_LESS_EQUAL, OP_SLE}, {TOKEN_GREATER_EQUAL, OP_SGE},
    {TOKEN_GREATER, OP_SGT}, {TOKEN_AND, OP_AND},        {TOKEN_BIT_AND, OP_AND},
    {TOKEN_OR, OP_OR},       {TOKEN_BIT_OR, OP_OR},      {TOKEN_XOR, OP_XOR},
    {TOKEN_BIT_XOR, OP_XOR}, {TOKEN_PLUS, OP_ADD},       {TOKEN_MINUS, OP_SUB},
    {TOKEN_TIMES, OP_MUL},   {TOKEN_DIVIDE, OP_DIV},     {TOKEN_DIV, OP_REM},
    {TOKEN_MOD, OP_MOD},     {TOKEN_SHIFT_LEFT, OP_SHL}, {TOKEN_SHIFT_RIGHT, OP_SHR},
};

// Relies on the order of the token values, with the comparisons lying between TOKEN_LESS and
// TOKEN_GREATER.
bool IsComparison(int op) { return op == TOKEN_ASSIGN || (op >= TOKEN_LESS && op <= TOKEN_GREATER); }

int Generator::Binary(ParseNode *node) {
  const int op = node->id;
  // Brings one operand to a type the operator accepts. It has to run directly after that operand
  // is emitted, since OP_CONV reaches only the top item; once the right operand is pushed, the
  // left one is out of reach.
  auto adjust = [&]() {
    const int t = PeekType();
    if (op >= TOKEN_PLUS && op <= TOKEN_MOD) {
      if (t == VMT_B) Convert(VMT_I);
    } else if (op == TOKEN_BIT_OR || op == TOKEN_BIT_AND || op == TOKEN_BIT_XOR || op == TOKEN_SHIFT_LEFT ||
               op == TOKEN_SHIFT_RIGHT) {
      if (t != VMT_I) Convert(VMT_I);
    } else if (op == TOKEN_AND || op == TOKEN_OR || op == TOKEN_XOR) {
      if (t != VMT_B) Convert(VMT_B);
    }
  };
  Expression(&node->children[0]);
  adjust();
  Expression(&node->children[1]);
  adjust();
  const int a = PopType(); // right
  const int b = PopType(); // left
  // The wider operand decides the result type, and on a tie the left one does. Comparisons give a
  // bool whatever their operands are.
  int result = VM_TypeSize32(b) < VM_TypeSize32(a) ? a : b;
  if (IsComparison(op)) result = VMT_B;
  uint8_t opcode = OP_ADD;
  for (const BinaryOpcode &entry : kBinaryOpcodes)
    if (entry.op == op) opcode = entry.opcode;
  Emit(opcode, a, b);
  PushType(result);
  return result;
}

int Generator::Expression(ParseNode *node) {
  switch (node->kind) {
  case NODE_CONSTANT: PushConstant(node->value); break;
  case NODE_SIMPLE_VARIABLE:
  case NODE_VARIABLE: PushVariable(node); break;
  case NODE_CALL: {
    // Arguments are emitted from last to first, which leaves the first one on top of the stack.
    // Each is converted to VMT_V, and the call replaces them all with a single VMT_V result.
    for (int i = node->childCount - 1; i >= 0; --i) {
      if (Expression(&node->children[i]) != VMT_V) Convert(VMT_V);
    }
    for (int i = 0; i < node->childCount; ++i) PopType();
    Emit(OP_CALL, VMT_I, 0, node->childCount);
    Code().WriteWord(static_cast<uint32_t>(node->id));
    PushType(VMT_V);
    break;
  }
  case NODE_UNARY: {
    int t = Expression(&node->children[0]);
    switch (node->id) {
    case TOKEN_NOT:
      // Numbers become bools before a logical not. TOKEN_BIT_NOT uses the same opcode, so the type
      // in the instruction makes the difference.
      if (t == VMT_D || t == VMT_F || t == VMT_I || t == VMT_L || t == VMT_V) Convert(VMT_B);
      Emit(OP_NOT, PeekType());
      break;
    case TOKEN_BIT_NOT:
      if (t == VMT_D || t == VMT_F || t == VMT_V) Convert(VMT_I);
      Emit(OP_NOT, PeekType());
      break;
    case TOKEN_MINUS: Emit(OP_NEG, t); break;
    default: break;
    }
    break;
  }
  case NODE_BINARY: return Binary(node);
  default: break;
  }
  return PeekType();
}

void Generator::Assign(ParseNode *node) {
  ParseNode *variable = &node->children[0];
  if (node->id == TOKEN_ASSIGN) {
    // The right side is emitted before the variable's target and index, which puts the value
    // beneath them as Store expects.
    Store(variable, Expression(&node->children[1]));
    return;
  }
  // A compound assignment reads the variable, applies the operator and stores the result. The old
  // value is pushed first so that it becomes the left operand, which matters for -= and /=.
  PushVariable(variable);
  int r = Expression(&node->children[1]);
  uint8_t opcode = OP_ADD;
  switch (node->id) {
  case TOKEN_ASSIGN_PLUS:
  case TOKEN_ASSIGN_MINUS:
  case TOKEN_ASSIGN_TIMES:
  case TOKEN_ASSIGN_DIVIDE:
    if (r == VMT_B) {
      Convert(VMT_I);
      r = VMT_I;
    }
    opcode = node->id == TOKEN_ASSIGN_PLUS    ? OP_ADD
             : node->id == TOKEN_ASSIGN_MINUS ? OP_SUB
             : node->id == TOKEN_ASSIGN_TIMES ? OP_MUL
                                              : OP_DIV;
    break;
  default:
    if (r != VMT_I && r != VMT_L) {
      Convert(VMT_I);
      r = VMT_I;
    }
    opcode = node->id == TOKEN_ASSIGN_OR ? OP_OR : node->id == TOKEN_ASSIGN_AND ? OP_AND : OP_XOR;
    break;
  }
  // The right operand is on top, so its type comes first; the variable below is VMT_V and so is
  // the result.
  Emit(opcode, r, VMT_V);
  PopType();
  PopType();
  PushType(VMT_V);
  Store(variable, VMT_V);
}

void Generator::If(ParseNode *node) {
  CodeGenLabel *elseLabel = NewLabel("Else");
  CodeGenLabel *endLabel = NewLabel("End");
  Expression(&node->children[0]);
  Convert(VMT_B);
  // The conditional branch consumes the bool at run time, so its type is removed before either
  // branch body is generated.
  PopType();
  Branch(OP_BF, elseLabel);
  Statement(&node->children[1]);
  if (node->childCount > 2) {
    // Without this jump the first body would run on into the else part. When there is no else,
    // both labels land on the same place.
    Branch(OP_B, endLabel);
    Define(elseLabel);
    Statement(&node->children[2]);
  } else {
    Define(elseLabel);
  }
  Define(endLabel);
  FreeLabel(elseLabel);
  FreeLabel(endLabel);
}

void Generator::While(ParseNode *node) {
  CodeGenLabel *endLabel = NewLabel("End");
  CodeGenLabel *repeatLabel = NewLabel("Repeat");
  PushLoop(endLabel, repeatLabel);
  // The label sits before the condition, so a continue tests it again.
  Define(repeatLabel);
  Expression(&node->children[0]);
  Convert(VMT_B);
  PopType();
  Branch(OP_BF, endLabel);
  Statement(&node->children[1]);
  Branch(OP_B, repeatLabel);
  Define(endLabel);
  PopLoop(true);
  FreeLabel(endLabel);
  FreeLabel(repeatLabel);
}

void Generator::Do(ParseNode *node) {
  CodeGenLabel *endLabel = NewLabel("End");
  CodeGenLabel *repeatLabel = NewLabel("Repeat");
  CodeGenLabel *continueLabel = NewLabel("Repeat");
  PushLoop(endLabel, continueLabel);
  Define(repeatLabel);
  Statement(&node->children[0]);
  // A continue in the body jumps forward to the condition, not back to the start of the body.
  Define(continueLabel);
  Expression(&node->children[1]);
  Convert(VMT_B);
  PopType();
  // The loop goes back while the condition is false, so it ends once the condition holds, and the
  // body runs at least once.
  Branch(OP_BF, repeatLabel);
  Define(endLabel);
  PopLoop(true);
  FreeLabel(endLabel);
  FreeLabel(repeatLabel);
  FreeLabel(continueLabel);
}

void Generator::For(ParseNode *node) {
  Statement(&node->children[0]);
  CodeGenLabel *endLabel = NewLabel("End");
  CodeGenLabel *repeatLabel = NewLabel("Repeat");
  CodeGenLabel *startLabel = NewLabel("Start");
  PushLoop(endLabel, repeatLabel);
  Define(startLabel);
  Expression(&node->children[1]);
  Convert(VMT_B);
  PopType();
  Branch(OP_BF, endLabel);
  Statement(&node->children[3]);
  // The step, child 2, is emitted after the body, child 3, and continue lands here, so the step is
  // not skipped.
  Define(repeatLabel);
  Statement(&node->children[2]);
  Branch(OP_B, startLabel);
  Define(endLabel);
  PopLoop(true);
  FreeLabel(endLabel);
  FreeLabel(repeatLabel);
  FreeLabel(startLabel);
}

// Keeps the remaining count on the machine's stack for the whole loop instead of in a variable. A
// count of 3 runs the body with 3, 2 and 1 on the stack and stops when the subtraction gives 0. A
// count of zero or less skips the body.
void Generator::Repeat(ParseNode *node) {
  CodeGenLabel *endLabel = NewLabel("End");
  CodeGenLabel *repeatLabel = NewLabel("Repeat");
  CodeGenLabel *continueLabel = NewLabel("Repeat");
  Expression(&node->children[0]);
  Convert(VMT_I);
  Emit(OP_DUP, VMT_I);
  PushType(VMT_I);
  Emit(OP_PUSH, VMT_I);
  Code().WriteWord(0);
  PushType(VMT_I);
  Emit(OP_SLE, VMT_I, VMT_I);
  PopType();
  PopType();
  Branch(OP_BT, endLabel); // the counter stays on the stack for the loop
  // Called with the counter already on the type stack, so break and continue leave it in place:
  // the code at both labels still uses it.
  PushLoop(endLabel, continueLabel);
  Define(repeatLabel);
  Statement(&node->children[1]);
  Define(continueLabel);
  // This stretch leaves the type stack alone because it balances out: the pushed 1 goes into the
  // subtraction, and the branch consumes the converted copy, leaving just the counter.
  Emit(OP_PUSH, VMT_I);
  Code().WriteWord(1);
  Emit(OP_SUB, VMT_I, VMT_I);
  Emit(OP_DUP, VMT_I);
  Emit(OP_CONV, VMT_I, VMT_B);
  Branch(OP_BT, repeatLabel);
  Define(endLabel);
  // The early skip, a break and the normal end all arrive with the counter still on the stack, so
  // one drop serves all three.
  Emit(OP_POPZ, VMT_I);
  PopType();
  PopLoop(true);
  FreeLabel(endLabel);
  FreeLabel(repeatLabel);
  FreeLabel(continueLabel);
}

void Generator::With(ParseNode *node) {
  CodeGenLabel *endLabel = NewLabel("End");
  CodeGenLabel *popEnvLabel = NewLabel("PopEnv");
  CodeGenLabel *startLabel = NewLabel("Start");
  Expression(&node->children[0]);
  Convert(VMT_I);
  PopType();
  PushLoop(endLabel, popEnvLabel);
  // OP_PUSHENV jumps forward to the OP_POPENV word, and that one branches back to the start of the
  // body. A continue goes to the same word and so moves on to the next round.
  Branch(OP_PUSHENV, popEnvLabel);
  Define(startLabel);
  Statement(&node->children[1]);
  Define(popEnvLabel);
  Branch(OP_POPENV, startLabel);
  // A break has to leave the environment early, which takes the extra VM_POPENV_LEAVE word. The
  // normal end jumps over it, and without a break neither word is written.
  if (endLabel->breakCount > 0) {
    CodeGenLabel *cleanUp = NewLabel("CleanUpEnd");
    Branch(OP_B, cleanUp);
    Define(endLabel);
    Code().WriteWord(VM_POPENV_LEAVE);
    Define(cleanUp);
    FreeLabel(cleanUp);
  } else {
    Define(endLabel);
  }
  PopLoop(true);
  FreeLabel(endLabel);
  FreeLabel(popEnvLabel);
  FreeLabel(startLabel);
}

bool IsLabelNode(int32_t kind) { return kind == NODE_CASE || kind == NODE_DEFAULT || kind == NODE_CONSTANT_CASE; }

// Emits all the tests first and the bodies after them, keeping the switch value on the stack
// throughout. Each test works on a copy, and bodies follow one another without jumps, so a case
// without a break falls through to the next.
void Generator::Switch(ParseNode *node) {
  CodeGenLabel *endLabel = NewLabel("End");
  const int v = Expression(&node->children[0]);
  // A break leaves for End, where the value is dropped; a continue goes on to
  // the enclosing loop (and drops the value first, see DropTo).
  PushLoop(endLabel, nullptr);

  const int childCount = node->childCount;
  // Indexed like the children; entry 0, the switch value, and those of plain statements stay null.
  CodeGenLabel **labels = static_cast<CodeGenLabel **>(MemoryManager_Alloc(
      sizeof(CodeGenLabel *) * static_cast<size_t>(childCount), kModule, __LINE__, MEMORY_ZERO_FILL));
  for (int i = 1; i < childCount; ++i) {
    ParseNode *child = &node->children[i];
    if (child->kind == NODE_CASE || child->kind == NODE_CONSTANT_CASE) {
      labels[i] = NewLabel("Switch Clause");
      Emit(OP_DUP, v);
      PushType(v);
      const int e = Expression(&child->children[0]);
      Emit(OP_SEQ, e, v);
      PopType();
      PopType();
      Branch(OP_BT, labels[i]);
    } else if (child->kind == NODE_DEFAULT) {
      labels[i] = NewLabel("Switch Default");
      Branch(OP_B, labels[i]);
    }
  }
  // Reached when no test matched and no default took over.
  Branch(OP_B, endLabel);
  int pending = 1; // first label not yet defined
  for (int i = 1; i < childCount; ++i) {
    ParseNode *child = &node->children[i];
    if (IsLabelNode(child->kind)) continue;
    // Labels standing directly before a statement are placed together. With cases at 1 and 2 and a
    // statement at 3, both get the statement's offset and pending moves on to 4.
    for (; pending < i; ++pending)
      if (labels[pending]) Define(labels[pending]);
    pending = i + 1;
    Statement(child);
  }
  // Labels with no statement after them are placed at the end, so that their branches still get a
  // distance.
  for (; pending < childCount; ++pending)
    if (labels[pending]) Define(labels[pending]);
  Define(endLabel);
  Emit(OP_POPZ, v);
  PopType();
  PopLoop(false);
  for (int i = 0; i < childCount; ++i) FreeLabel(labels[i]);
  MemoryManager_Free(labels);
  FreeLabel(endLabel);
}

void Generator::Statement(ParseNode *node) {
  switch (node->kind) {
  case NODE_CALL: {
    const int t = Expression(node);
    // A call used as a statement still leaves its result, which would otherwise stay on the
    // machine's stack.
    Emit(OP_POPZ, t);
    PopType();
    break;
  }
  case NODE_ASSIGN: Assign(node); break;
  case NODE_BLOCK:
    for (int i = 0; i < node->childCount; ++i) Statement(&node->children[i]);
    break;
  case NODE_IF: If(node); break;
  case NODE_WHILE: While(node); break;
  case NODE_DO: Do(node); break;
  case NODE_FOR: For(node); break;
  case NODE_REPEAT: Repeat(node); break;
  case NODE_WITH: With(node); break;
  case NODE_SWITCH: Switch(node); break;
  case NODE_EXIT: Emit(OP_EXIT, VMT_I); break;
  case NODE_RETURN:
    Expression(&node->children[0]);
    Convert(VMT_V);
    Emit(OP_RET, VMT_V);
    PopType();
    break;
  case NODE_BREAK:
    if (m->breakTop != nullptr) {
      // The drops must come before the branch. They do not change the type stack, because code
      // generated after the break still counts those items.
      DropTo(m->breakTop);
      ++m->breakTop->breakCount;
      Branch(OP_B, m->breakTop);
    }
    break;
  case NODE_CONTINUE:
    if (m->continueTop != nullptr) {
      DropTo(m->continueTop);
      Branch(OP_B, m->continueTop);
    }
    break;
  case NODE_GLOBALVAR:
    // The names are declared while generating; no instruction is written for them.
    for (int i = 0; i < node->childCount; ++i) Variable_DeclareGlobal(node->children[i].id);
    break;
  default: break;
  }
}

} // namespace

// Must run before CodeGen_CreateBuffers, because it sets both buffer pointers to null without
// freeing them. The type stack allocated here is released by CodeGen_FreeTypeStack.
void CodeGen_Init(CodeGenContext *context) {
  context->code = nullptr;
  context->lines = nullptr;
  context->typeCapacity = CODEGEN_TYPE_STACK;
  context->typeStack = static_cast<int *>(
      MemoryManager_Alloc(sizeof(int) * CODEGEN_TYPE_STACK, kModule, __LINE__, MEMORY_ZERO_FILL));
  context->typeDepth = 0;
  context->typeDepthMax = 0;
  context->continueTop = nullptr;
  context->breakTop = nullptr;
}

// The capacity is not reset, so the context needs CodeGen_Init again before it generates more
// code.
void CodeGen_FreeTypeStack(CodeGenContext *context) {
  MemoryManager_Free(context->typeStack);
  context->typeStack = nullptr;
  context->typeDepth = 0;
}

void CodeGen_CreateBuffers(CodeGenContext *context, int codeCapacity, int lineCapacity) {
  context->code = new VMWriteBuffer(codeCapacity);
  context->lines = new VMWriteBuffer(lineCapacity);
}

void CodeGen_EmitProgram(CodeGenContext *context, ParseNode *root) {
  // A missing tree or a root that is not a block produces no code.
  if (root == nullptr || root->kind != NODE_BLOCK) return;
  Generator(context).Statement(root);
}

// Emits a single expression and makes sure its result is left as VMT_V, for which the type stack
// keeps one entry.
void CodeGen_EmitExpression(CodeGenContext *context, ParseNode *root) {
  if (root == nullptr) return;
  Generator generator(context);
  if (generator.Expression(root) != VMT_V) {
    const int from = context->typeDepth > 0 ? context->typeStack[context->typeDepth - 1] : VMT_E;
    context->code->WriteWord(VM_Encode(OP_CONV, from, VMT_V, 0));
    if (context->typeDepth > 0) context->typeStack[context->typeDepth - 1] = VMT_V;
  }
}

// Finishes the buffers and hands them to the caller, who owns them from then on. The context
// forgets them, so nothing more can be emitted until new ones are created.
void CodeGen_TakeBuffers(CodeGenContext *context, VMBuffer **code, VMBuffer **lines) {
  if (context->code) context->code->Finish();
  if (context->lines) context->lines->Finish();
  *code = context->code;
  *lines = context->lines;
  context->code = nullptr;
  context->lines = nullptr;
}

// Compiles one unit from start to finish. Kind 1 is generated as a program and kind 2 as an
// expression; for another kind the caller still receives buffers, but with no code in them.
void CodeGen_GenerateUnit(CCode *unit, VMBuffer **code, VMBuffer **lines) {
  CodeGenContext context;
  CodeGen_Init(&context);
  CodeGen_CreateBuffers(&context, 16, 16);
  if (unit->GetKind() == 1)
    CodeGen_EmitProgram(&context, unit->GetTree());
  else if (unit->GetKind() == 2)
    CodeGen_EmitExpression(&context, unit->GetTree());
  CodeGen_TakeBuffers(&context, code, lines);
  CodeGen_FreeTypeStack(&context);
}
