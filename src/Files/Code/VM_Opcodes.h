// The bytecode format in one place: data types, opcodes and the instruction
// word. The dispatcher, the listing, the verifier and the test assembler are
// all derived from the two tables below; nothing else spells an opcode byte.
//
// Instruction word (little-endian u32, every instruction 4-aligned):
//   bits 24-31  opcode byte: bits 0-4 pick the handler (32 slots), 0x20 marks a
//               branch, 0x40 an extra operand, 0x80 a single-type instruction
//   bits 16-19  type 1: the top stack item (right operand), constant or item
//   bits 20-23  type 2: the item beneath (left operand), conversion target or
//               the type of the value stored
//   bits 0-15   operand field (argument count, designator, constant, count)
// A branch uses bits 0-23 as a signed word offset from the branch itself.
// With 0x40 set an extra operand of VMTypeOperandSize(type 1) bytes follows.
//
// String constants: the extra operand of "push.s" is an index into the one
// string table of the machine (VM_StringTable_*, VM_Exec.h): the archive's
// "STRG" entries first, then the strings that the code generator adds for
// units compiled from source. Bytecode never carries a string address.
#pragma once

#include <cstdint>

// --- data types --------------------------------------------------------------
// X(type, enum name, listing suffix, item class, extra operand size)
// The item class says what a stack item is on this (64-bit) machine: a 4-byte
// number, an 8-byte number, an owned string pointer, a whole ScriptValue, or
// nothing. Texts take 8 bytes here, not the 4 of the 32-bit original.
#define VM_TYPE_TABLE(X)                    \
  X(0, VMT_D, ".d", VMITEM_W8, 8)           \
  X(1, VMT_F, ".f", VMITEM_W4, 4)           \
  X(2, VMT_I, ".i", VMITEM_W4, 4)           \
  X(3, VMT_L, ".l", VMITEM_W8, 8)           \
  X(4, VMT_B, ".b", VMITEM_W4, 4)           \
  X(5, VMT_V, ".v", VMITEM_V, 4)            \
  X(6, VMT_S, ".s", VMITEM_S, 4)            \
  X(7, VMT_DEBUGSTRING, "", VMITEM_NONE, 4) \
  X(15, VMT_E, ".e", VMITEM_NONE, 0)

enum VMItemClass : uint8_t { VMITEM_NONE = 0, VMITEM_W4, VMITEM_W8, VMITEM_S, VMITEM_V, VMITEM_ENV };

enum VMType : int {
#define VM_TYPE_ENUM(code, name, suffix, item, operand) name = code,
  VM_TYPE_TABLE(VM_TYPE_ENUM)
#undef VM_TYPE_ENUM
};

// --- opcodes -----------------------------------------------------------------
// X(opcode byte, enum name, mnemonic, handler)
// The handler is the one the dispatcher runs for (byte & 0x1F); the break
// opcode shares popz's slot, whose handler passes it on.
#define VM_OPCODE_TABLE(X)                  \
  X(0x03, OP_CONV, "conv", DoConv)          \
  X(0x04, OP_MUL, "mul", DoMul)             \
  X(0x05, OP_DIV, "div", DoDiv)             \
  X(0x06, OP_REM, "rem", DoRem)             \
  X(0x07, OP_MOD, "mod", DoMod)             \
  X(0x08, OP_ADD, "add", DoAdd)             \
  X(0x09, OP_SUB, "sub", DoSub)             \
  X(0x0A, OP_AND, "and", DoAnd)             \
  X(0x0B, OP_OR, "or", DoOr)                \
  X(0x0C, OP_XOR, "xor", DoXor)             \
  X(0x0D, OP_NEG, "neg", DoNeg)             \
  X(0x0E, OP_NOT, "not", DoNot)             \
  X(0x0F, OP_SHL, "shl", DoShl)             \
  X(0x10, OP_SHR, "shr", DoShr)             \
  X(0x11, OP_SLT, "slt", DoSet)             \
  X(0x12, OP_SLE, "sle", DoSet)             \
  X(0x13, OP_SEQ, "seq", DoSet)             \
  X(0x14, OP_SNE, "sne", DoSet)             \
  X(0x15, OP_SGE, "sge", DoSet)             \
  X(0x16, OP_SGT, "sgt", DoSet)             \
  X(0x41, OP_POP, "pop", Pop)               \
  X(0x82, OP_DUP, "dup", DoDup)             \
  X(0x9D, OP_RET, "ret", DoRet)             \
  X(0x9E, OP_EXIT, "exit", DoExit)          \
  X(0x9F, OP_POPZ, "popz", DoPopZ)          \
  X(0xB7, OP_B, "b", DoBranch)              \
  X(0xB8, OP_BT, "bt", DoBranchTrue)        \
  X(0xB9, OP_BF, "bf", DoBranchFalse)       \
  X(0xBB, OP_PUSHENV, "pushenv", DoPushEnv) \
  X(0xBC, OP_POPENV, "popenv", DoPopEnv)    \
  X(0xC0, OP_PUSH, "push", Push)            \
  X(0xDA, OP_CALL, "call", DoCall)          \
  X(0xFF, OP_BREAK, "break", DoPopZ)

enum VMOpcode : uint8_t {
#define VM_OPCODE_ENUM(byte, name, mnemonic, handler) name = byte,
  VM_OPCODE_TABLE(VM_OPCODE_ENUM)
#undef VM_OPCODE_ENUM
};

// Handler slots (opcode & 0x1F) the machine and the verifier switch on.
enum VMSlot : int {
  VMSLOT_PUSH = OP_PUSH & 0x1F,
  VMSLOT_POP = OP_POP & 0x1F,
  VMSLOT_DUP = OP_DUP & 0x1F,
  VMSLOT_CONV = OP_CONV & 0x1F,
  VMSLOT_MUL = OP_MUL & 0x1F,
  VMSLOT_DIV = OP_DIV & 0x1F,
  VMSLOT_REM = OP_REM & 0x1F,
  VMSLOT_MOD = OP_MOD & 0x1F,
  VMSLOT_ADD = OP_ADD & 0x1F,
  VMSLOT_SUB = OP_SUB & 0x1F,
  VMSLOT_AND = OP_AND & 0x1F,
  VMSLOT_OR = OP_OR & 0x1F,
  VMSLOT_XOR = OP_XOR & 0x1F,
  VMSLOT_NEG = OP_NEG & 0x1F,
  VMSLOT_NOT = OP_NOT & 0x1F,
  VMSLOT_SHL = OP_SHL & 0x1F,
  VMSLOT_SHR = OP_SHR & 0x1F,
  VMSLOT_SLT = OP_SLT & 0x1F,
  VMSLOT_SLE = OP_SLE & 0x1F,
  VMSLOT_SEQ = OP_SEQ & 0x1F,
  VMSLOT_SNE = OP_SNE & 0x1F,
  VMSLOT_SGE = OP_SGE & 0x1F,
  VMSLOT_SGT = OP_SGT & 0x1F,
  VMSLOT_B = OP_B & 0x1F,
  VMSLOT_BT = OP_BT & 0x1F,
  VMSLOT_BF = OP_BF & 0x1F,
  VMSLOT_CALL = OP_CALL & 0x1F,
  VMSLOT_PUSHENV = OP_PUSHENV & 0x1F,
  VMSLOT_POPENV = OP_POPENV & 0x1F,
  VMSLOT_RET = OP_RET & 0x1F,
  VMSLOT_EXIT = OP_EXIT & 0x1F,
  VMSLOT_POPZ = OP_POPZ & 0x1F,
};

constexpr uint8_t VMOP_BRANCH = 0x20;
constexpr uint8_t VMOP_EXTRA = 0x40;
constexpr uint8_t VMOP_SINGLE = 0x80;

// The break instruction's words: every word from here up goes to DoBreak.
constexpr uint32_t VM_BREAK_WORDS = 0xFF000000u;
constexpr uint32_t VM_TRAP_BREAKPOINT = 0xFFFF0000u;
constexpr uint32_t VM_TRAP_STEP = 0xFF0F0000u;
// The break with operand -1: the array index on top (.i, kept) must be 0 to
// 31999 (a column above it would fold into the next row once packed).
constexpr uint32_t VM_CHECK_INDEX = 0xFF0FFFFFu;
// The popenv that leaves a with block early (bits 16-23 are 0xF0).
constexpr uint32_t VM_POPENV_LEAVE = 0xBCF00000u;

// Variable reference word of push.v and pop.v.
constexpr uint32_t VMREF_ID_MASK = 0x1FFFFFFFu;
constexpr uint32_t VMREF_DESIGNATOR_IN_WORD = 1u << 29;
constexpr uint32_t VMREF_INSTANCE_ID = 1u << 30;
constexpr uint32_t VMREF_NO_INDEX = 1u << 31;
constexpr int32_t VMREF_INSTANCE_BASE = 100000;

// --- word fields -----------------------------------------------------------
inline uint8_t VM_Opcode(uint32_t word) { return static_cast<uint8_t>(word >> 24); }
inline int VM_Slot(uint32_t word) { return static_cast<int>((word >> 24) & 0x1F); }
inline int VM_Type1(uint32_t word) { return static_cast<int>((word >> 16) & 0xF); }
inline int VM_Type2(uint32_t word) { return static_cast<int>((word >> 20) & 0xF); }
inline int32_t VM_Operand16(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
inline uint32_t VM_OperandU16(uint32_t word) { return word & 0xFFFF; }
// Signed 24-bit word offset of a branch.
inline int32_t VM_BranchOffset(uint32_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word << 8)) >> 8; }
inline bool VM_HasExtra(uint32_t word) { return (word & (uint32_t(VMOP_EXTRA) << 24)) != 0; }

// --- encoders (the generator and the test assembler use these) -------------
inline uint32_t VM_Encode(uint8_t opcode, int type1, int type2, int operand) {
  return uint32_t(opcode) << 24 | uint32_t((type2 & 0xF) << 4 | (type1 & 0xF)) << 16 |
         (static_cast<uint32_t>(operand) & 0xFFFF);
}
inline uint32_t VM_EncodeBranch(uint8_t opcode, int32_t wordOffset) {
  return uint32_t(opcode) << 24 | (static_cast<uint32_t>(wordOffset) & 0xFFFFFF);
}

// --- tables derived from the lists above ------------------------------------
struct VMTypeInfo {
  const char *suffix;
  VMItemClass item;
  int operandSize;
};
const VMTypeInfo &VM_TypeInfo(int type);
// Bytes a stack item of the type takes on this machine (0 for none).
int VM_TypeSize(int type);
int VMTypeOperandSize(int type);
const char *VM_TypeSuffix(int type);
// The mnemonic of an opcode byte, "unknown" for bytes not in the table.
const char *VM_OpcodeName(uint8_t opcode);
// Instruction length in bytes of the word (4, 8 or 12).
inline int VM_InstructionSize(uint32_t word) {
  return 4 + (VM_HasExtra(word) ? VMTypeOperandSize(VM_Type1(word)) : 0);
}
