// Building the fused form of a verified code buffer (see VM_Fuse.h).
#include "Files/Code/VM_Fuse.h"

#include "Files/Code/Code_ExecInline.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Local.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Designators a direct access may have, with the designator in the word, no
// index and no instance id.
bool DirectRef(uint32_t ref, uint32_t word) {
  constexpr uint32_t kNeeded = VMREF_DESIGNATOR_IN_WORD | VMREF_NO_INDEX;
  if ((ref & (kNeeded | VMREF_INSTANCE_ID)) != kNeeded) return false;
  const int designator = VM_Operand16(word);
  return designator == TARGET_LOCAL || designator == TARGET_UNQUALIFIED || designator == TARGET_GLOBAL ||
         designator == TARGET_SELF;
}

// A built-in variable of other, without an index: read by a run as the
// loop's push.v reads it (see VMF_ACCESS_BUILTIN).
bool OtherBuiltinRef(uint32_t ref, uint32_t word) {
  constexpr uint32_t kNeeded = VMREF_DESIGNATOR_IN_WORD | VMREF_NO_INDEX;
  return (ref & (kNeeded | VMREF_INSTANCE_ID)) == kNeeded && VM_Operand16(word) == TARGET_OTHER &&
         (ref & VMREF_ID_MASK) < uint32_t(VARIABLE_BUILTIN_LIMIT);
}

bool NumberType(int type) { return type == VMF_I || type == VMF_D || type == VMF_V; }

// A direct variable as a run keeps it: how it is reached, and for a script
// argument its slot, found now for the built-in table as it is.
VMFuseVar FuseVar(uint32_t ref, uint32_t word, uint8_t reg) {
  VMFuseVar var{ref, word, reg, VMF_ACCESS_LIST, VMF_NO_ARGUMENT_TABLE, nullptr, true};
  const int id = static_cast<int>(ref & VMREF_ID_MASK);
  const int designator = VM_Operand16(word);
  if (id < VARIABLE_BUILTIN_LIMIT) {
    // Another built-in than an argument needs the general access.
    const int slot = designator == TARGET_UNQUALIFIED || designator == TARGET_SELF ? ArgumentSlotOfId(id) : -1;
    if (slot >= 0) {
      var.access = VMF_ACCESS_ARGUMENT;
      var.argument = &g_ArgumentValues[slot];
      var.argTable = g_BuiltinVariableCount;
    } else {
      const bool entry = designator == TARGET_UNQUALIFIED || designator == TARGET_SELF || designator == TARGET_OTHER;
      var.access = entry ? VMF_ACCESS_BUILTIN : VMF_ACCESS_NONE;
    }
  } else if (designator == TARGET_LOCAL) {
    var.access = VMF_ACCESS_LOCAL;
  }
  return var;
}

// The type of a constant register holding a 64-bit word (a reciprocal).
constexpr uint8_t kConstWord = 0xF0;

// A local user variable: the only variables a block holds.
bool LocalVar(uint32_t ref, uint32_t word) {
  return VM_Operand16(word) == TARGET_LOCAL && (ref & VMREF_ID_MASK) >= uint32_t(VARIABLE_BUILTIN_LIMIT);
}

struct Builder {
  const uint8_t *code;
  int32_t length;
  VMFuseRun run;
  VMFuseEntry stack[VMF_MAX_ENTRIES + 2];
  int depth;
  int instructions;
  // The constants as pushed (VMF_I or VMF_D) and how many items use each:
  // equal constants share a register, and one used once is widened in place.
  uint8_t constType[VMF_MAX_CONSTS];
  uint8_t constUses[VMF_MAX_CONSTS];
  int tempCount; // result registers handed out (micro-operations may be dropped)
  bool blocks;   // runs may hold several statements

  uint32_t WordAt(int32_t pc) const { return VM_SavedWord(code + pc, Load<uint32_t>(code + pc)); }

  // The whole constant of a push.e, or of a push.i ending by `end`, at pc:
  // the pc after it, with the constant in *value; -1 for anything else.
  int32_t WholeConstantAt(int32_t pc, int32_t end, int32_t *value) const {
    const uint32_t push = WordAt(pc);
    if ((push >> 16) == (uint32_t(OP_PUSH) << 8 | VMT_E)) {
      *value = VM_Operand16(push);
      return pc + 4;
    }
    if ((push >> 16) == (uint32_t(OP_PUSH) << 8 | VMT_I) && pc + 8 <= end) {
      *value = Load<int32_t>(code + pc + 4);
      return pc + 8;
    }
    return -1;
  }

  bool PushEntry(uint8_t reg, uint8_t type, int8_t var, int8_t konst = -1) {
    if (depth >= VMF_MAX_ENTRIES) return false;
    stack[depth++] = VMFuseEntry{reg, type, var, konst};
    return true;
  }

  // The register of a constant (an equal one of the same type if there
  // is one); -1 when there is no room.
  int AddConst(uint8_t type, double d, int32_t i, uint64_t u = 0) {
    for (int n = 0; n < run.constCount; ++n) {
      if (constType[n] != type) continue;
      const bool same = type == VMF_I   ? run.consts[n].i == i
                        : type == VMF_D ? memcmp(&run.consts[n].d, &d, sizeof d) == 0
                                        : run.consts[n].u == u;
      if (same) {
        ++constUses[n];
        return n;
      }
    }
    if (run.constCount >= VMF_MAX_CONSTS) return -1;
    const int n = run.constCount++;
    run.consts[n].u = 0;
    if (type == VMF_I)
      run.consts[n].i = i;
    else if (type == VMF_D)
      run.consts[n].d = d;
    else
      run.consts[n].u = u;
    constType[n] = type;
    constUses[n] = 1;
    return n;
  }

  bool PushConst(uint8_t type, double d, int32_t i) {
    if (depth >= VMF_MAX_ENTRIES) return false;
    const int n = AddConst(type, d, i);
    if (n < 0) return false;
    return PushEntry(static_cast<uint8_t>(n), type, -1, static_cast<int8_t>(n));
  }

  // An integer operand widened to a double: a constant is widened here (in
  // its own register when nothing else uses it).
  bool Widen(const VMFuseEntry &entry, uint8_t *reg) {
    if (entry.konst >= 0) {
      const int n = entry.konst;
      const double d = static_cast<double>(run.consts[n].i);
      if (constUses[n] == 1 && constType[n] == VMF_I) {
        run.consts[n].d = d;
        constType[n] = VMF_D;
        *reg = entry.reg;
        return true;
      }
      const int widened = AddConst(VMF_D, d, 0);
      if (widened < 0) return false;
      *reg = static_cast<uint8_t>(widened);
      return true;
    }
    if (!Micro(VMF_I_TO_D, entry.reg, 0, 0, VMF_D)) return false;
    *reg = stack[--depth].reg;
    return true;
  }

  // The variable's index among the run's, added when new (-1: no room).
  int VarIndex(uint32_t ref, uint32_t word, bool read) {
    // The same variable read twice gives the same value: a store inside a
    // block gives its register the value stored.
    const int designator = VM_Operand16(word);
    for (int v = 0; v < run.varCount; ++v) {
      if (run.vars[v].ref == ref && VM_Operand16(run.vars[v].word) == designator) return v;
    }
    if (run.varCount >= VMF_MAX_VARS) return -1;
    const uint8_t reg = static_cast<uint8_t>(VMF_VAR_REGS + run.varCount);
    const int v = run.varCount++;
    run.vars[v] = FuseVar(ref, word, reg);
    run.vars[v].guarded = read;
    return v;
  }

  bool PushVar(uint32_t ref, uint32_t word) {
    if (depth >= VMF_MAX_ENTRIES) return false;
    const int v = VarIndex(ref, word, true);
    if (v < 0) return false;
    run.reads = true;
    return PushEntry(run.vars[v].reg, VMF_V, static_cast<int8_t>(v));
  }

  bool Op(uint8_t microCode, uint8_t dst, uint8_t a, uint8_t b, uint8_t slot, uint8_t c = 0) {
    if (run.microCount >= VMF_MAX_OPS) return false;
    run.micro[run.microCount++] = VMFuseMicro{microCode, dst, a, b, slot, c};
    return true;
  }

  bool Micro(uint8_t microCode, uint8_t a, uint8_t b, uint8_t slot, uint8_t type, uint8_t c = 0) {
    if (tempCount >= VMF_MAX_OPS || depth >= VMF_MAX_ENTRIES + 2) return false;
    const uint8_t dst = static_cast<uint8_t>(VMF_TEMP_REGS + tempCount);
    if (!Op(microCode, dst, a, b, slot, c)) return false;
    ++tempCount;
    stack[depth++] = VMFuseEntry{dst, type, -1, -1};
    return true;
  }

  // The micro-operation of the current statement that makes the register,
  // when nothing else reads it (-1 otherwise). Micro-operations read no
  // state and only leave the run when they fail, so those of one statement
  // may be dropped or joined in any order.
  int MadeOnlyFor(uint8_t reg) const {
    if (reg < VMF_TEMP_REGS) return -1;
    int made = -1;
    for (int m = run.microCount - 1; m >= 0; --m) {
      const VMFuseMicro &u = run.micro[m];
      if (u.code == VMF_STORE_VAR || u.code == VMF_STORE_ELEMENT) break; // an earlier statement
      if (u.dst == reg)
        made = m;
      else if (u.a == reg || u.b == reg)
        return -1;
    }
    for (int e = 0; e < depth; ++e)
      if (stack[e].reg == reg) return -1;
    return made;
  }

  void DropMicro(int m) {
    memmove(&run.micro[m], &run.micro[m + 1], sizeof(VMFuseMicro) * static_cast<size_t>(run.microCount - m - 1));
    --run.microCount;
  }

  // row * 32000 + column, the two checked indexes made from reals: one
  // VMF_INDEX2 instead of the two checks, the row's multiplication and the
  // addition, wherever they stand among the statement's.
  bool PackIndex(const VMFuseEntry &left, const VMFuseEntry &right) {
    const int times = MadeOnlyFor(left.reg), column = MadeOnlyFor(right.reg);
    if (times < 0 || column < 0) return false;
    const VMFuseMicro t = run.micro[times], c = run.micro[column];
    if (t.code != VMF_MUL_I || c.code != VMF_D_TO_INDEX) return false;
    if (t.b >= VMF_VAR_REGS || constType[t.b] != VMF_I || run.consts[t.b].i != ARRAY_ROW_STRIDE) return false;
    // The multiplication is the row's only reader once the addition goes.
    int row = -1;
    for (int m = 0; m < run.microCount; ++m)
      if (run.micro[m].dst == t.a) row = m;
    if (row < 0 || run.micro[row].code != VMF_D_TO_INDEX) return false;
    for (int m = 0; m < run.microCount; ++m)
      if (m != times && (run.micro[m].a == t.a || run.micro[m].b == t.a)) return false;
    for (int e = 0; e < depth; ++e)
      if (stack[e].reg == t.a) return false;
    const uint8_t rowReal = run.micro[row].a, columnReal = c.a;
    int drop[3] = {row, times, column};
    std::sort(drop, drop + 3);
    for (int k = 2; k >= 0; --k) DropMicro(drop[k]);
    return Micro(VMF_INDEX2, rowReal, columnReal, 0, VMF_I);
  }

  // An item's read at the index in `index`: joined with the check or the
  // packing that made it when nothing else reads that.
  bool Element(uint8_t index, uint8_t array) {
    run.reads = true;
    const int m = MadeOnlyFor(index);
    if (m >= 0 && (run.micro[m].code == VMF_D_TO_INDEX || run.micro[m].code == VMF_INDEX2)) {
      const VMFuseMicro made = run.micro[m];
      DropMicro(m);
      return Micro(made.code == VMF_INDEX2 ? VMF_ELEMENT2 : VMF_ELEMENT1, made.a, made.b, array, VMF_V);
    }
    return Micro(VMF_ELEMENT, index, 0, array, VMF_V);
  }

  // An indexed access whose designator and index are on the stack.
  static bool ElementRef(uint32_t ref) {
    return (ref & (VMREF_NO_INDEX | VMREF_DESIGNATOR_IN_WORD | VMREF_INSTANCE_ID)) == 0 &&
           (ref & VMREF_ID_MASK) >= uint32_t(VARIABLE_BUILTIN_LIMIT);
  }

  // The index (.i) and the constant designator beneath it of an item of an
  // array of locals, of self or of globals, taken off the stack; the array's
  // number among the run's (one more than they can hold stops the run).
  bool TakeElement(uint32_t ref, uint8_t *index, uint8_t *array) {
    if (depth < 2) return false;
    const VMFuseEntry top = stack[depth - 1], designator = stack[depth - 2];
    if (top.type != VMF_I || designator.type != VMF_I || designator.konst < 0) return false;
    const int32_t where = run.consts[designator.konst].i;
    if (where != TARGET_LOCAL && where != TARGET_UNQUALIFIED && where != TARGET_GLOBAL && where != TARGET_SELF)
      return false;
    const int32_t id = static_cast<int32_t>(ref & VMREF_ID_MASK);
    int a = 0;
    while (a < run.arrayCount && (run.arrayIds[a] != id || run.arrayDesignators[a] != where)) ++a;
    if (a == run.arrayCount) {
      if (run.arrayCount >= VMF_MAX_ARRAYS) return false;
      run.arrayIds[a] = id;
      run.arrayDesignators[a] = static_cast<int16_t>(where);
      ++run.arrayCount;
    }
    depth -= 2;
    *index = top.reg;
    *array = static_cast<uint8_t>(a);
    return true;
  }

  // The integer quotient of left by right: the divisor kept as an integer.
  bool Quotient(const VMFuseEntry &left, const VMFuseEntry &right, int t1, int t2) {
    if (t1 == VMF_I && t2 == VMF_I) {
      if (right.konst >= 0 && run.consts[right.konst].i == 0) return false; // always the handler's error
      return Micro(VMF_REM_I, left.reg, right.reg, 0, VMF_I);
    }
    if (t2 == VMF_I) return false; // an .i by a real divides as 32 bits: the handler's
    const uint8_t type = (t1 == VMF_V || t2 == VMF_V) ? VMF_V : VMF_D;
    if (t1 == VMF_I) {
      if (right.konst >= 0 && run.consts[right.konst].i == 0) return false;
      if (right.konst >= 0 && ByConstant(VMF_DIVK, left.reg, right.konst, type)) return true;
      return Micro(VMF_REMI_D, left.reg, right.reg, 0, type);
    }
    return Micro(VMF_REM_D, left.reg, right.reg, 0, type);
  }

  // div or mod of a real by an integer constant (not 0) through its
  // reciprocal; a divisor of 1 or -1 keeps the general operation.
  bool ByConstant(uint8_t microCode, uint8_t left, int konst, uint8_t type) {
    const int32_t k = run.consts[konst].i;
    if (k == 1 || k == -1) return false;
    const uint32_t magnitude = k < 0 ? 0u - static_cast<uint32_t>(k) : static_cast<uint32_t>(k);
    const int reciprocal = AddConst(kConstWord, 0, 0, VMF_Reciprocal(magnitude));
    if (reciprocal < 0) return false;
    return Micro(microCode, left, static_cast<uint8_t>(konst), 0, type, static_cast<uint8_t>(reciprocal));
  }

  // A call of the sqrt built-in with one value: the value's square root.
  bool Builtin(uint32_t word, const uint8_t *operand) {
    if (VM_Type1(word) != VMT_I || VM_OperandU16(word) != 1 || depth < 1 || stack[depth - 1].type != VMF_V)
      return false;
    const int32_t index = Load<int32_t>(operand);
    if (index < 0 || index >= g_BuiltinCount || g_BuiltinSqrt == nullptr ||
        g_Builtins[index].function != g_BuiltinSqrt)
      return false;
    const VMFuseEntry argument = stack[--depth];
    run.builtinIndex = index;
    return Micro(VMF_SQRT, argument.reg, 0, 0, VMF_V);
  }

  // Any other call of a built-in ends a run of one statement: its arguments
  // on top are whole values (those the run pushed, and any beneath them
  // pushed before it). Items of arrays stay with the plain instructions.
  bool CallOfBuiltin(int32_t pc, uint32_t word, const uint8_t *operand, bool *ended) {
    if (VM_Type1(word) != VMT_I || run.stmtCount > 0 || run.arrayCount > 0 || (run.texts && run.microCount > 0))
      return false;
    const int32_t index = Load<int32_t>(operand);
    if (index < 0 || index >= FUNCTION_INDEX_SCRIPT) return false;
    const int count = static_cast<int>(VM_OperandU16(word));
    for (int e = depth - 1; e >= 0 && e >= depth - count; --e)
      if (stack[e].type != VMF_V && stack[e].type != VMF_SV) return false;
    run.builtinCall = index;
    run.callPc = pc;
    run.callCount = static_cast<uint16_t>(count);
    *ended = true;
    return true;
  }

  // What follows a built-in call in its run: the drop or the store of its
  // value, or its join with a string (see VMF_AFTER_PREPEND); gives the pc
  // after it.
  int32_t AfterCall(int32_t pc) {
    if (pc + 4 > length) return pc;
    const uint32_t word = WordAt(pc);
    if (word >= VM_BREAK_WORDS) return pc;
    const int below = depth - 1 - run.callCount;
    if ((word >> 16) == (uint32_t(OP_ADD) << 8 | VMT_S << 4 | VMT_V) && below >= 0 && stack[below].type == VMF_S) {
      run.builtinAfter = VMF_AFTER_PREPEND;
      run.textIndex = run.consts[stack[below].reg].i;
      run.lastPc = pc;
      return pc + 4;
    }
    if ((word >> 16) == (uint32_t(OP_PUSH) << 8 | VMT_S) && pc + 12 <= length && WordAt(pc + 8) < VM_BREAK_WORDS &&
        (WordAt(pc + 8) >> 16) == (uint32_t(OP_ADD) << 8 | VMT_V << 4 | VMT_S)) {
      run.builtinAfter = VMF_AFTER_APPEND;
      run.textIndex = Load<int32_t>(code + pc + 4);
      run.lastPc = pc + 8;
      return pc + 12;
    }
    if ((word >> 16) == (uint32_t(OP_POPZ) << 8 | VMT_V)) {
      run.builtinAfter = VMF_AFTER_DISCARD;
      run.lastPc = pc;
      return pc + 4;
    }
    if ((word >> 16) == (uint32_t(OP_POP) << 8 | VMT_V << 4 | VMT_V) && pc + 8 <= length) {
      const uint32_t ref = Load<uint32_t>(code + pc + 4);
      if (!DirectRef(ref, word)) return pc;
      run.builtinAfter = VMF_AFTER_STORE;
      run.store = FuseVar(ref, word, 0);
      run.lastPc = pc;
      return pc + 8;
    }
    return pc;
  }

  // The variables of a built-in call's run that no operation reads: only
  // pushed as they are.
  void FindPushedOnly() {
    run.pushedOnly = 0;
    for (int v = 0; v < run.varCount; ++v) {
      const uint8_t reg = run.vars[v].reg;
      bool read = false;
      for (int m = 0; m < run.microCount && !read; ++m) read = run.micro[m].a == reg || run.micro[m].b == reg;
      for (int e = 0; e < run.entryCount && !read; ++e) read = run.entries[e].var < 0 && run.entries[e].reg == reg;
      if (!read) run.pushedOnly = static_cast<uint16_t>(run.pushedOnly | 1u << v);
    }
    run.plainPushes = run.microCount == 0; // with strings, always (see CallOfBuiltin)
    for (int e = 0; e < run.entryCount; ++e)
      if (run.entries[e].var < 0 && run.entries[e].reg >= VMF_VAR_REGS) run.plainPushes = false;
  }

  // The index check of the .i on top: folded into the conversion that just
  // made it, made now for a constant (one out of range stops the run, so
  // that the plain check raises its error), or a check of its own.
  bool CheckIndex() {
    if (depth < 1 || stack[depth - 1].type != VMF_I) return false;
    const VMFuseEntry top = stack[depth - 1];
    if (top.konst >= 0) return static_cast<uint32_t>(run.consts[top.konst].i) < uint32_t(ARRAY_ROW_STRIDE);
    if (run.microCount > 0) {
      VMFuseMicro &last = run.micro[run.microCount - 1];
      if (last.dst == top.reg && last.code == VMF_D_TO_I) {
        last.code = VMF_D_TO_INDEX;
        return true;
      }
    }
    --depth;
    return Micro(VMF_CHECK_INDEX, top.reg, 0, 0, VMF_I);
  }

  // One instruction taken into the run; false when the run stops before it.
  // *ended is set when it was the run's last.
  bool Take(int32_t pc, uint32_t word, bool *ended) {
    if (word == VM_CHECK_INDEX) return CheckIndex();
    const uint8_t opcode = VM_Opcode(word);
    const int t1 = VM_Type1(word), t2 = VM_Type2(word);
    const uint8_t *operand = code + pc + 4;
    switch (opcode) {
    case OP_PUSH:
      switch (t1) {
      case VMT_E: return PushConst(VMF_I, 0, VM_Operand16(word));
      case VMT_I: return PushConst(VMF_I, 0, Load<int32_t>(operand));
      case VMT_D: return PushConst(VMF_D, Load<double>(operand), 0);
      case VMT_S: {
        // Only for a built-in call's arguments (see TakeStatement).
        const int n = run.constCount;
        if (depth >= VMF_MAX_ENTRIES || n >= VMF_MAX_CONSTS) return false;
        ++run.constCount;
        run.consts[n].u = 0;
        run.consts[n].i = Load<int32_t>(operand);
        constType[n] = VMF_S;
        constUses[n] = 1;
        run.texts = true;
        return PushEntry(static_cast<uint8_t>(n), VMF_S, -1, static_cast<int8_t>(n));
      }
      case VMT_V: {
        const uint32_t ref = Load<uint32_t>(operand);
        if (ElementRef(ref)) {
          uint8_t index, array;
          if (!TakeElement(ref, &index, &array)) return false;
          return Element(index, array);
        }
        return (DirectRef(ref, word) || OtherBuiltinRef(ref, word)) && PushVar(ref, word);
      }
      default: return false;
      }
    case OP_CALL: return Builtin(word, operand) || CallOfBuiltin(pc, word, operand, ended);
    case OP_REM: {
      if (depth < 2) return false;
      const VMFuseEntry right = stack[depth - 1], left = stack[depth - 2];
      if (right.type != t1 || left.type != t2 || !NumberType(t1) || !NumberType(t2)) return false;
      depth -= 2;
      return Quotient(left, right, t1, t2);
    }
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD: {
      if (depth < 2) return false;
      const VMFuseEntry right = stack[depth - 1], left = stack[depth - 2];
      if (right.type != t1 || left.type != t2 || !NumberType(t1) || !NumberType(t2)) return false;
      depth -= 2;
      if (t1 == VMF_I && t2 == VMF_I) {
        if (opcode == OP_DIV || opcode == OP_MOD) return false;
        if (opcode == OP_ADD && PackIndex(left, right)) return true;
        const uint8_t m = opcode == OP_ADD ? VMF_ADD_I : opcode == OP_SUB ? VMF_SUB_I : VMF_MUL_I;
        return Micro(m, left.reg, right.reg, 0, VMF_I);
      }
      if (opcode == OP_MOD && t1 == VMF_I && t2 != VMF_I && right.konst >= 0 && run.consts[right.konst].i != 0 &&
          ByConstant(VMF_MODK, left.reg, right.konst, (t1 == VMF_V || t2 == VMF_V) ? VMF_V : VMF_D))
        return true;
      uint8_t m = opcode == OP_ADD   ? VMF_ADD_D
                  : opcode == OP_SUB ? VMF_SUB_D
                  : opcode == OP_MUL ? VMF_MUL_D
                  : opcode == OP_DIV ? VMF_DIV_D
                                     : VMF_MOD_D;
      if (m == VMF_DIV_D && t1 == VMF_I) m = VMF_DIVI_D;
      if (m == VMF_MOD_D && t1 == VMF_I) m = VMF_MODI_D;
      // Integer operands are widened first.
      uint8_t a = left.reg, b = right.reg;
      if (t2 == VMF_I && !Widen(left, &a)) return false;
      if (t1 == VMF_I && !Widen(right, &b)) return false;
      return Micro(m, a, b, 0, (t1 == VMF_V || t2 == VMF_V) ? VMF_V : VMF_D);
    }
    case OP_SLT:
    case OP_SLE:
    case OP_SEQ:
    case OP_SNE:
    case OP_SGE:
    case OP_SGT: {
      if (depth < 2) return false;
      const VMFuseEntry right = stack[depth - 1], left = stack[depth - 2];
      if (right.type != t1 || left.type != t2 || !NumberType(t1) || !NumberType(t2)) return false;
      depth -= 2;
      const uint8_t slot = opcode & 0x1F;
      if (t1 == VMF_I && t2 == VMF_I) return Micro(VMF_CMP_I, left.reg, right.reg, slot, VMF_B);
      uint8_t a = left.reg, b = right.reg;
      if (t2 == VMF_I && !Widen(left, &a)) return false;
      if (t1 == VMF_I && !Widen(right, &b)) return false;
      return Micro(VMF_CMP_D, a, b, slot, VMF_B);
    }
    case OP_AND:
    case OP_OR:
    case OP_XOR: {
      // Of two booleans (&&, ||, ^^) or two 32-bit integers (& | ^): the
      // pairs whose handlers can raise no error.
      if (depth < 2) return false;
      const VMFuseEntry right = stack[depth - 1], left = stack[depth - 2];
      if (right.type != t1 || left.type != t2 || t1 != t2 || (t1 != VMF_B && t1 != VMF_I)) return false;
      depth -= 2;
      const bool logical = t1 == VMF_B;
      const uint8_t m = opcode == OP_AND  ? (logical ? VMF_AND_B : VMF_AND_I)
                        : opcode == OP_OR ? (logical ? VMF_OR_B : VMF_OR_I)
                                          : (logical ? VMF_XOR_B : VMF_XOR_I);
      return Micro(m, left.reg, right.reg, 0, static_cast<uint8_t>(t1));
    }
    case OP_NOT: {
      if (depth < 1 || stack[depth - 1].type != t1 || (t1 != VMF_B && t1 != VMF_I)) return false;
      const VMFuseEntry top = stack[--depth];
      return Micro(t1 == VMF_B ? VMF_NOT_B : VMF_NOT_I, top.reg, 0, 0, static_cast<uint8_t>(t1));
    }
    case OP_CONV: {
      if (depth < 1) return false;
      const VMFuseEntry top = stack[depth - 1];
      if (top.type == VMF_S && t1 == VMT_S && t2 == VMT_V) {
        stack[depth - 1].type = VMF_SV;
        return true;
      }
      if (top.type != t1 || !NumberType(t1)) return false;
      if (t2 != VMF_I && t2 != VMF_D && t2 != VMF_V && t2 != VMF_B) return false;
      if (t1 == t2) return true; // the item stays as it is
      --depth;
      if (t2 == VMF_B) return Micro(t1 == VMF_I ? VMF_I_TO_B : VMF_D_TO_B, top.reg, 0, 0, VMF_B);
      if (t2 == VMF_I) return Micro(VMF_D_TO_I, top.reg, 0, 0, VMF_I);
      if (t1 == VMF_I) {
        uint8_t reg;
        if (!Widen(top, &reg)) return false;
        stack[depth++] = VMFuseEntry{reg, static_cast<uint8_t>(t2), -1, top.konst};
        return true;
      }
      stack[depth++] = VMFuseEntry{top.reg, static_cast<uint8_t>(t2), -1, -1}; // a real between .d and .v
      return true;
    }
    case OP_POP: {
      if (t1 != VMT_V || depth < 1) return false;
      const uint32_t ref = Load<uint32_t>(operand);
      if (ElementRef(ref)) {
        if (depth < 3) return false;
        const VMFuseEntry value = stack[depth - 3];
        // A whole value, as the loop's indexed pop.v takes it.
        if (t2 != VMF_V || value.type != VMF_V) return false;
        uint8_t index, array;
        if (!TakeElement(ref, &index, &array)) return false;
        --depth; // the value
        run.end = VMF_END_ELEMENT;
        run.elementIndex = index;
        run.elementArray = array;
        run.stored = value;
        run.storeType = static_cast<uint8_t>(t2);
        *ended = true;
        return true;
      }
      const VMFuseEntry top = stack[depth - 1];
      if (top.type != t2 || (t2 != VMF_I && t2 != VMF_D && t2 != VMF_V && t2 != VMF_B)) return false;
      if (!DirectRef(ref, word)) return false;
      // A built-in's store is the plain pop's, which raises its errors: the
      // run ends before it, its value pushed.
      if (VM_Operand16(word) != TARGET_LOCAL && (ref & VMREF_ID_MASK) < uint32_t(VARIABLE_BUILTIN_LIMIT))
        return false;
      --depth;
      run.end = VMF_END_STORE;
      run.stored = top;
      run.storeType = static_cast<uint8_t>(t2);
      run.store = FuseVar(ref, word, 0);
      *ended = true;
      return true;
    }
    case OP_BF:
    case OP_BT: {
      if (depth < 1 || stack[depth - 1].type != VMF_B) return false;
      run.stored = stack[--depth];
      run.end = opcode == OP_BF ? VMF_END_BF : VMF_END_BT;
      run.target = pc + VM_BranchOffset(word) * 4;
      *ended = true;
      return true;
    }
    case OP_B:
      if (instructions > 0) return false;
      run.end = VMF_END_JUMP;
      run.target = pc + VM_BranchOffset(word) * 4;
      *ended = true;
      return true;
    default: return false;
    }
  }

  // A run that reads a built-in variable other than an argument, or stores
  // into a built-in one, always leaves for the plain instructions (the
  // direct reads and stores do not reach them): none is made.
  bool NeverGoesThrough() const {
    for (int v = 0; v < run.varCount; ++v) {
      if (run.vars[v].access == VMF_ACCESS_NONE) return true;
      // Only the general form reads built-ins through their entries.
      if (run.vars[v].access == VMF_ACCESS_BUILTIN && (run.builtinCall >= 0 || run.stmtCount > 0)) return true;
    }
    return run.end == VMF_END_STORE && VM_Operand16(run.store.word) != TARGET_LOCAL &&
           (run.store.ref & VMREF_ID_MASK) < uint32_t(VARIABLE_BUILTIN_LIMIT);
  }

  // Takes instructions from pc on until one ends the statement (*ended) or
  // cannot join; gives the pc after the last one taken.
  int32_t TakeStatement(int32_t pc, bool *ended) {
    // Texts of the string table are pushed only for a built-in call: a
    // statement that does not end in one ends before its first string.
    std::vector<Builder> beforeText;
    int32_t textPc = -1;
    while (pc < length && !*ended) {
      const uint32_t word = WordAt(pc);
      if (word >= VM_BREAK_WORDS && word != VM_CHECK_INDEX) break;
      const int size = VM_InstructionSize(word);
      if (pc + size > length) break;
      // Keep the state so that an instruction that cannot join leaves the
      // run as it was before it.
      const Builder saved = *this;
      if (!Take(pc, word, ended)) {
        *this = saved;
        *ended = false;
        break;
      }
      if (run.texts && !saved.run.texts) {
        beforeText.assign(1, saved);
        textPc = pc;
      }
      run.lastPc = pc;
      pc += size;
      ++instructions;
    }
    if (run.texts && !(*ended && run.builtinCall >= 0)) {
      *this = beforeText[0];
      *ended = false;
      return textPc;
    }
    return pc;
  }

  // An array of locals that is also one of the block's variables (or the
  // variable its last statement stores): a variable's register would miss
  // a store into its items, so such statements do not share a block.
  bool Aliased() const {
    for (int a = 0; a < run.arrayCount; ++a) {
      if (run.arrayDesignators[a] != TARGET_LOCAL) continue;
      const uint32_t id = static_cast<uint32_t>(run.arrayIds[a]);
      for (int v = 0; v < run.varCount; ++v)
        if ((run.vars[v].ref & VMREF_ID_MASK) == id) return true;
      if (run.end == VMF_END_STORE && (run.store.ref & VMREF_ID_MASK) == id) return true;
    }
    return false;
  }

  // i += k going on into a test of i against a constant starts at pc: the
  // step and test of a loop, which keep a run of their own (see
  // VMF_SHAPE_STEP_TEST).
  bool LoopStep(int32_t pc) const {
    Builder trial = *this;
    trial.blocks = false;
    if (!trial.Build(pc)) return false;
    const VMFuseRun step = trial.run;
    if (step.shape != VMF_SHAPE_STORE_VK || step.storeSame < 0 || !step.localsOnly) return false;
    const int32_t next = step.target >= 0 ? step.target : step.endPc;
    if (next < 0 || next >= length || (next & 3) != 0 || !trial.Build(next)) return false;
    const VMFuseRun &test = trial.run;
    return test.shape == VMF_SHAPE_CMP_VK && test.localsOnly && test.vars[0].ref == step.store.ref &&
           VM_Operand16(test.vars[0].word) == VM_Operand16(step.store.word);
  }

  // The statement just ended can be followed in the same run by the one at
  // pc: it stores into a local or an item, leaving nothing on the stack,
  // every variable so far is a local, and the next is no branch and no
  // loop's step.
  bool LocalsOnlySoFar() const {
    for (int v = 0; v < run.varCount; ++v)
      if (!LocalVar(run.vars[v].ref, run.vars[v].word)) return false;
    return run.end != VMF_END_STORE || LocalVar(run.store.ref, run.store.word);
  }

  bool CanJoinNext(int32_t pc) const {
    if (!blocks || depth != 0 || run.stmtCount >= VMF_MAX_STATEMENTS) return false;
    if (run.end == VMF_END_STORE) {
      if (run.storeType != VMF_V && run.storeType != VMF_D && run.storeType != VMF_I) return false;
    } else if (run.end != VMF_END_ELEMENT) {
      return false;
    }
    if (!LocalsOnlySoFar()) return false;
    if (pc + 4 > length) return false;
    const uint32_t word = WordAt(pc);
    if (word >= VM_BREAK_WORDS || (VM_Opcode(word) & VMOP_BRANCH) != 0) return false;
    return !Aliased() && !LoopStep(pc);
  }

  // The store that ended the statement becomes a store inside the block,
  // and the next statement starts at pc.
  bool Commit(int32_t next) {
    uint8_t value = run.stored.reg;
    uint8_t kindOf = run.stored.var >= 0 ? static_cast<uint8_t>(run.stored.var) : VMF_NO_VAR;
    if (run.end == VMF_END_STORE) {
      if (run.storeType == VMF_I) {
        if (!Widen(run.stored, &value)) return false;
        kindOf = VMF_NO_VAR;
      }
      const int v = VarIndex(run.store.ref, run.store.word, false);
      if (v < 0 || !Op(VMF_STORE_VAR, 0, value, 0, static_cast<uint8_t>(v), kindOf)) return false;
    } else if (!Op(VMF_STORE_ELEMENT, 0, value, run.elementIndex, run.elementArray, kindOf)) {
      return false;
    }
    const int s = ++run.stmtCount;
    run.stmtStart[s] = next;
    run.stmtFinalPc[s] = run.lastPc;
    run.stmtBuiltin[s] = run.builtinIndex;
    run.stmtClears[s] = static_cast<uint8_t>((run.reads ? VARERR_NOT_FOUND : 0) | VARERR_INDEX);
    run.end = VMF_END_PUSH;
    run.stored = VMFuseEntry{};
    run.storeType = 0;
    run.store = VMFuseVar{};
    return true;
  }

  // The run starting at pc; false when none worth having starts there.
  bool Build(int32_t start) {
    // x += K of a built-in is the step of its own (see BuildSwitch), which
    // stores too: a run of the general form would leave the store plain.
    if (BuiltinStep(start)) return false;
    memset(&run, 0, sizeof run);
    run.startPc = start;
    run.target = -1;
    run.end = VMF_END_PUSH;
    run.builtinIndex = -1;
    run.builtinCall = -1;
    run.stmtStart[0] = start;
    run.stmtBuiltin[0] = -1;
    depth = 0;
    instructions = 0;
    tempCount = 0;
    int32_t pc = start;
    bool ended = false;
    // The state after the block's last whole statement, gone back to when
    // the one after it does not end in the run or shares an array.
    Builder *boundary = nullptr;
    std::vector<Builder> kept;
    for (;;) {
      pc = TakeStatement(pc, &ended);
      // The last statement of a block reads and stores locals only as well,
      // so that the block runs on the cached nodes.
      if (boundary != nullptr && (!ended || Aliased() || !LocalsOnlySoFar() || NeverGoesThrough())) {
        const int32_t at = boundary->run.endPc;
        *this = *boundary;
        pc = at;
        ended = true;
        break;
      }
      if (!ended || !CanJoinNext(pc)) break;
      kept.assign(1, *this);
      boundary = &kept[0];
      boundary->run.endPc = pc;
      if (!Commit(pc)) {
        *this = kept[0];
        break;
      }
      ended = false;
    }
    if (run.builtinCall >= 0) pc = AfterCall(pc);
    run.endPc = pc;
    if (run.end == VMF_END_JUMP) return true;
    if ((instructions < 2 && run.builtinCall < 0) || NeverGoesThrough()) return false;
    // A b right after a store or after pushes is taken along.
    if ((run.end == VMF_END_STORE || run.end == VMF_END_ELEMENT || run.end == VMF_END_PUSH) && pc < length) {
      const uint32_t word = WordAt(pc);
      if (VM_Opcode(word) == OP_B) {
        run.target = pc + VM_BranchOffset(word) * 4;
        run.lastPc = pc;
        run.endPc = pc + 4;
      }
    }
    run.entryCount = static_cast<uint8_t>(depth);
    memcpy(run.entries, stack, sizeof(VMFuseEntry) * static_cast<size_t>(depth));
    if (run.builtinCall >= 0) FindPushedOnly();
    Classify();
    UseRowViews();
    if (run.shape == VMF_SHAPE_GENERIC || run.shape == VMF_SHAPE_BLOCK) {
      ForwardResults();
      TypedComparisons();
    }
    run.micro[run.microCount] = VMFuseMicro{VMF_END_OPS, 0, 0, 0, 0, 0};
    return true;
  }

  // The micro-operations that leave the real they make in hand as well.
  static bool MakesReal(uint8_t code) {
    switch (code) {
    case VMF_ADD_D:
    case VMF_SUB_D:
    case VMF_MUL_D:
    case VMF_DIV_D:
    case VMF_DIVI_D:
    case VMF_ELEMENT:
    case VMF_ELEMENT1:
    case VMF_ELEMENT2:
    case VMF_ELEMENT1_ROW:
    case VMF_ELEMENT_ROW_AT:
    case VMF_SQRT:
    case VMF_ADD_DA:
    case VMF_ADD_DB:
    case VMF_SUB_DA:
    case VMF_SUB_DB:
    case VMF_MUL_DA:
    case VMF_MUL_DB: return true;
    default: return false;
    }
  }

  // Each comparison of reals as the micro-operation of its own slot, so that
  // running it takes no second dispatch on the slot.
  void TypedComparisons() {
    for (int m = 0; m < run.microCount; ++m) {
      VMFuseMicro &u = run.micro[m];
      if (u.code == VMF_CMP_D) u.code = static_cast<uint8_t>(VMF_LT_D + (u.slot - VMSLOT_SLT));
    }
  }

  // + - * of reals that use the real made just before take it in hand.
  void ForwardResults() {
    for (int m = 1; m < run.microCount; ++m) {
      const VMFuseMicro &made = run.micro[m - 1];
      VMFuseMicro &u = run.micro[m];
      if (!MakesReal(made.code)) continue;
      const bool left = u.a == made.dst, right = u.b == made.dst;
      if (!left && !right) continue;
      switch (u.code) {
      case VMF_ADD_D: u.code = left ? VMF_ADD_DA : VMF_ADD_DB; break;
      case VMF_SUB_D: u.code = left ? VMF_SUB_DA : VMF_SUB_DB; break;
      case VMF_MUL_D: u.code = left ? VMF_MUL_DA : VMF_MUL_DB; break;
      default: break;
      }
    }
  }

  // Reads and stores of 1-D items go through the first rows the run finds
  // when it starts, when there are as many of them as arrays.
  void UseRowViews() {
    int uses = 0;
    for (int m = 0; m < run.microCount; ++m)
      uses += run.micro[m].code == VMF_ELEMENT1 || run.micro[m].code == VMF_STORE_ELEMENT;
    run.rowViews = run.arrayCount > 0 && uses >= run.arrayCount;
    if (!run.rowViews) return;
    for (int m = 0; m < run.microCount; ++m) {
      uint8_t &code = run.micro[m].code;
      if (code == VMF_ELEMENT1)
        code = VMF_ELEMENT1_ROW;
      else if (code == VMF_STORE_ELEMENT)
        code = VMF_STORE_ELEMENT_ROW;
    }
    ShareIndexes();
  }

  static bool VarReg(uint8_t reg) { return reg >= VMF_VAR_REGS && reg < VMF_TEMP_REGS; }

  // Whether the variable's register is checked as an index again (read at
  // or converted) before the variable is stored, from micro-operation m on.
  bool IndexedAgain(uint8_t reg, int m) const {
    for (; m < run.microCount; ++m) {
      const VMFuseMicro &u = run.micro[m];
      if (u.code == VMF_STORE_VAR && VMF_VAR_REGS + u.slot == reg) return false;
      if ((u.code == VMF_ELEMENT1_ROW || u.code == VMF_D_TO_INDEX) && u.a == reg) return true;
    }
    return false;
  }

  void Rename(uint8_t from, uint8_t to, int m) {
    for (; m < run.microCount; ++m) {
      VMFuseMicro &u = run.micro[m];
      if (u.a == from) u.a = to;
      if (u.b == from) u.b = to;
    }
    if (run.elementIndex == from) run.elementIndex = to;
    if (run.stored.reg == from) run.stored.reg = to;
    for (int e = 0; e < depth; ++e)
      if (stack[e].reg == from) stack[e].reg = to;
    for (int e = 0; e < run.entryCount; ++e)
      if (run.entries[e].reg == from) run.entries[e].reg = to;
  }

  // A variable that indexes several items of a run is checked and
  // converted once: the check stands where the first did (a check that
  // fails there fails at the first read anyway, the variable unchanged),
  // and the reads and index conversions after it use its result until the
  // variable is stored.
  void ShareIndexes() {
    uint8_t shared[VMF_TEMP_REGS]; // per variable register: its checked index, or 0
    memset(shared, 0, sizeof shared);
    for (int m = 0; m < run.microCount; ++m) {
      VMFuseMicro &u = run.micro[m];
      if (u.code == VMF_STORE_VAR) {
        shared[VMF_VAR_REGS + u.slot] = 0;
        continue;
      }
      if (!VarReg(u.a)) continue;
      const uint8_t var = u.a;
      if (u.code == VMF_D_TO_INDEX) {
        if (shared[var] == 0) {
          shared[var] = u.dst;
          continue;
        }
        const uint8_t made = u.dst;
        DropMicro(m);
        Rename(made, shared[var], m);
        --m;
        continue;
      }
      if (u.code != VMF_ELEMENT1_ROW) continue;
      if (shared[var] == 0) {
        if (!IndexedAgain(var, m + 1) || run.microCount >= VMF_MAX_OPS || tempCount >= VMF_MAX_OPS) continue;
        const uint8_t index = static_cast<uint8_t>(VMF_TEMP_REGS + tempCount++);
        memmove(&run.micro[m + 1], &run.micro[m], sizeof(VMFuseMicro) * static_cast<size_t>(run.microCount - m));
        ++run.microCount;
        run.micro[m] = VMFuseMicro{VMF_D_TO_INDEX, index, var, 0, 0, 0};
        shared[var] = index;
        ++m; // the read, now after the check
      }
      VMFuseMicro &read = run.micro[m];
      read.code = VMF_ELEMENT_ROW_AT;
      read.a = shared[var];
    }
  }

  // VMF_SHAPE_BUILTIN_STEP at start (the run's other fields as BuildSwitch
  // set them): the instructions the loop's built-in step takes whole, its
  // constant in consts[0].i and its operator in micro[0]. What
  // depends on the running state (self, the variable's place, a global of
  // that id) the step itself looks at when it runs.
  bool BuiltinStep(int32_t start) {
    if (start + 24 > length) return false;
    const uint32_t push = WordAt(start);
    if (push >= VM_BREAK_WORDS || VM_Opcode(push) != OP_PUSH || VM_Type1(push) != VMT_V) return false;
    const uint32_t ref = Load<uint32_t>(code + start + 4);
    constexpr uint32_t kNeeded = VMREF_DESIGNATOR_IN_WORD | VMREF_NO_INDEX;
    const int designator = VM_Operand16(push);
    if ((ref & VMREF_ID_MASK) >= uint32_t(VARIABLE_BUILTIN_LIMIT) ||
        (ref & (kNeeded | VMREF_INSTANCE_ID)) != kNeeded ||
        (designator != TARGET_SELF && designator != TARGET_UNQUALIFIED))
      return false;
    // A push.i leaves room for the operator, the pop and its reference.
    const int32_t at = WholeConstantAt(start + 8, length - 12, &run.consts[0].i);
    if (at < 0) return false;
    const uint32_t op = WordAt(at), pop = WordAt(at + 4);
    if (op >= VM_BREAK_WORDS || pop >= VM_BREAK_WORDS) return false;
    if ((VM_Opcode(op) != OP_ADD && VM_Opcode(op) != OP_SUB) || VM_Type1(op) != VMT_I || VM_Type2(op) != VMT_V)
      return false;
    if (VM_Opcode(pop) != OP_POP || VM_Type1(pop) != VMT_V || VM_Type2(pop) != VMT_V ||
        VM_Operand16(pop) != designator || Load<uint32_t>(code + at + 8) != ref)
      return false;
    run.shape = VMF_SHAPE_BUILTIN_STEP;
    run.micro[0].code = VM_Opcode(op) == OP_ADD ? VMF_ADD_D : VMF_SUB_D;
    run.store = FuseVar(ref, push, 0);
    run.lastPc = at + 4;
    run.endPc = at + 12;
    return true;
  }

  // A return run or a call starting at pc (see VMF_SHAPE_RETURN and
  // VMF_SHAPE_CALL); false when none starts there.
  bool BuildSwitch(int32_t start) {
    memset(&run, 0, sizeof run);
    run.startPc = start;
    run.target = -1;
    run.end = VMF_END_SWITCH;
    run.storeSame = -1;
    run.builtinIndex = -1;
    run.builtinCall = -1;
    const auto isReturn = [this](int32_t at) {
      if (at + 4 > length) return false;
      const uint32_t word = WordAt(at);
      return word < VM_BREAK_WORDS && VM_Opcode(word) == OP_RET && VM_Type1(word) == VMT_V;
    };
    if (start + 4 > length) return false;
    const uint32_t word = WordAt(start);
    if (word >= VM_BREAK_WORDS) return false;
    const uint8_t opcode = VM_Opcode(word);
    int32_t at = start;
    if (BuiltinStep(start) || StackTest(start) || StackStep(start) || TextTest(start) || CaseTest(start)) return true;
    if ((word >> 16) == (uint32_t(OP_PUSH) << 8 | VMT_E) && start + 8 <= length) {
      const int32_t designator = VM_Operand16(word);
      const uint32_t open = WordAt(start + 4);
      // Local and global are errors the handler raises.
      if (open >= VM_BREAK_WORDS || VM_Opcode(open) != OP_PUSHENV || VM_HasExtra(open) ||
          designator == TARGET_LOCAL || designator == TARGET_GLOBAL)
        return false;
      run.shape = VMF_SHAPE_WITH_OPEN;
      run.consts[0].i = designator;
      run.lastPc = start + 4;
      run.endPc = start + 8;
      return true;
    }
    if (opcode == OP_POPENV && !VM_HasExtra(word)) {
      run.shape = VMF_SHAPE_WITH_NEXT;
      run.lastPc = start;
      run.endPc = start + 4;
      return true;
    }
    if (isReturn(start)) {
      run.shape = VMF_SHAPE_RETURN;
    } else if (opcode == OP_PUSH && VM_Type1(word) == VMT_V && start + 8 <= length) {
      const uint32_t ref = Load<uint32_t>(code + start + 4);
      if (!DirectRef(ref, word) || !isReturn(start + 8)) return false;
      run.shape = VMF_SHAPE_PUSH_RETURN;
      run.vars[0] = FuseVar(ref, word, VMF_VAR_REGS);
      run.varCount = 1;
      at = start + 8;
    } else if (opcode == OP_CALL && VM_Type1(word) == VMT_I && start + 8 <= length) {
      const int32_t index = Load<int32_t>(code + start + 4);
      if (index < FUNCTION_INDEX_SCRIPT || index >= FUNCTION_INDEX_EXTENSION ||
          index == FUNCTION_INDEX_SCRIPT_EXECUTE)
        return false;
      run.shape = VMF_SHAPE_CALL;
      run.callScript = index - FUNCTION_INDEX_SCRIPT;
      run.callCount = static_cast<uint16_t>(VM_OperandU16(word));
      run.callPc = start;
      run.lastPc = start;
      run.endPc = start + 8;
      return true;
    } else if ((opcode == OP_ADD || opcode == OP_SUB || opcode == OP_MUL) && VM_Type1(word) == VMT_V &&
               VM_Type2(word) == VMT_V && StackStore(start + 4)) {
      run.micro[0].code = opcode == OP_ADD ? VMF_ADD_D : opcode == OP_SUB ? VMF_SUB_D : VMF_MUL_D;
      run.microCount = 1;
      return true;
    } else if ((opcode == OP_ADD || opcode == OP_SUB || opcode == OP_MUL) && VM_Type1(word) == VMT_V &&
               VM_Type2(word) == VMT_V && isReturn(start + 4)) {
      run.shape = VMF_SHAPE_ARITH_RETURN;
      run.micro[0].code = opcode == OP_ADD ? VMF_ADD_D : opcode == OP_SUB ? VMF_SUB_D : VMF_MUL_D;
      run.microCount = 1;
      at = start + 4;
    } else {
      return false;
    }
    run.lastPc = at;
    run.endPc = at + 4;
    return true;
  }

  // The branch at pc that ends a test run; false when there is none.
  bool TestBranch(int32_t at) {
    if (at + 4 > length) return false;
    const uint32_t branch = WordAt(at);
    if (branch >= VM_BREAK_WORDS || (VM_Opcode(branch) != OP_BF && VM_Opcode(branch) != OP_BT)) return false;
    run.end = VM_Opcode(branch) == OP_BF ? VMF_END_BF : VMF_END_BT;
    run.branchOnTrue = run.end == VMF_END_BT;
    run.target = at + VM_BranchOffset(branch) * 4;
    run.lastPc = at;
    run.endPc = at + 4;
    return true;
  }

  static bool Comparison(uint8_t opcode) { return opcode >= OP_SLT && opcode <= OP_SGT; }

  // VMF_SHAPE_STACK_TEST at start.
  bool StackTest(int32_t start) {
    const uint32_t word = WordAt(start);
    if (word >= VM_BREAK_WORDS || !Comparison(VM_Opcode(word)) || VM_Type1(word) != VMT_V ||
        VM_Type2(word) != VMT_V || !TestBranch(start + 4))
      return false;
    run.shape = VMF_SHAPE_STACK_TEST;
    run.compareSlot = VM_Slot(word);
    return true;
  }

  // VMF_SHAPE_STACK_STEP at start: push.e or push.i, then add, sub or mul
  // of .i and .v.
  bool StackStep(int32_t start) {
    const int32_t at = WholeConstantAt(start, length, &run.consts[0].i);
    if (at < 0) return false;
    if (at + 4 > length) return false;
    const uint32_t op = WordAt(at);
    if (op >= VM_BREAK_WORDS || ((op >> 16) & 0xFF) != (VMT_V << 4 | VMT_I)) return false;
    const uint8_t opcode = VM_Opcode(op);
    if (opcode != OP_ADD && opcode != OP_SUB && opcode != OP_MUL) return false;
    run.shape = VMF_SHAPE_STACK_STEP;
    run.end = VMF_END_PUSH;
    run.micro[0].code = opcode == OP_ADD ? VMF_ADD_D : opcode == OP_SUB ? VMF_SUB_D : VMF_MUL_D;
    run.lastPc = at;
    run.endPc = at + 4;
    return true;
  }

  // VMF_SHAPE_TEXT_TEST at start: push.v of a plain variable, push.s, a
  // comparison of .s and .v, and a branch.
  bool TextTest(int32_t start) {
    if (start + 24 > length) return false;
    const uint32_t push = WordAt(start), text = WordAt(start + 8), compare = WordAt(start + 16);
    if (push >= VM_BREAK_WORDS || text >= VM_BREAK_WORDS || compare >= VM_BREAK_WORDS) return false;
    if (VM_Opcode(push) != OP_PUSH || VM_Type1(push) != VMT_V || (text >> 16) != (uint32_t(OP_PUSH) << 8 | VMT_S) ||
        !Comparison(VM_Opcode(compare)) || VM_Type1(compare) != VMT_S || VM_Type2(compare) != VMT_V)
      return false;
    const uint32_t ref = Load<uint32_t>(code + start + 4);
    if (!DirectRef(ref, push)) return false;
    const VMFuseVar var = FuseVar(ref, push, VMF_VAR_REGS);
    if (var.access == VMF_ACCESS_NONE || var.access == VMF_ACCESS_BUILTIN || !TestBranch(start + 20)) return false;
    run.shape = VMF_SHAPE_TEXT_TEST;
    run.vars[0] = var;
    run.varCount = 1;
    run.textIndex = Load<int32_t>(code + start + 12);
    run.compareSlot = VM_Slot(compare);
    run.localsOnly = LocalVar(ref, push);
    return true;
  }

  // VMF_SHAPE_CASE_TEST at start.
  bool CaseTest(int32_t start) {
    if (start + 8 > length || WordAt(start) != (uint32_t(OP_DUP) << 24 | uint32_t(VMT_V) << 16)) return false;
    const uint32_t push = WordAt(start + 4);
    int32_t at = start + 8, whole = 0, textIndex = 0;
    double number = 0.0;
    uint8_t type = VMT_I;
    if ((push >> 16) == (uint32_t(OP_PUSH) << 8 | VMT_D) && start + 16 <= length) {
      number = Load<double>(code + start + 8);
      type = VMT_D;
      at = start + 16;
    } else if ((push >> 16) == (uint32_t(OP_PUSH) << 8 | VMT_S) && start + 12 <= length) {
      textIndex = Load<int32_t>(code + start + 8);
      type = VMT_S;
      at = start + 12;
    } else {
      at = WholeConstantAt(start + 4, length, &whole);
      if (at < 0) return false;
      number = whole;
    }
    if (at + 8 > length) return false;
    const uint32_t compare = WordAt(at);
    if (compare >= VM_BREAK_WORDS || !Comparison(VM_Opcode(compare)) || VM_Type1(compare) != type ||
        VM_Type2(compare) != VMT_V || !TestBranch(at + 4))
      return false;
    run.shape = VMF_SHAPE_CASE_TEST;
    run.compareSlot = VM_Slot(compare);
    run.consts[0].d = number;
    run.texts = type == VMT_S;
    run.textIndex = textIndex;
    return true;
  }

  // The "pop.v.v" of a plain variable at pc that ends an operator run of
  // the two values on the stack (VMF_SHAPE_ARITH_STORE): the run's store,
  // and a b right after it taken along as Build takes it.
  bool StackStore(int32_t at) {
    if (at + 8 > length) return false;
    const uint32_t word = WordAt(at);
    if (word >= VM_BREAK_WORDS || VM_Opcode(word) != OP_POP || VM_Type1(word) != VMT_V || VM_Type2(word) != VMT_V)
      return false;
    const uint32_t ref = Load<uint32_t>(code + at + 4);
    if (!DirectRef(ref, word)) return false;
    run.shape = VMF_SHAPE_ARITH_STORE;
    run.end = VMF_END_STORE;
    run.store = FuseVar(ref, word, 0);
    run.storeType = VMF_V;
    run.localsOnly = VM_Operand16(word) == TARGET_LOCAL && (ref & VMREF_ID_MASK) >= uint32_t(VARIABLE_BUILTIN_LIMIT);
    run.lastPc = at;
    run.endPc = at + 8;
    if (run.endPc + 4 <= length) {
      const uint32_t next = WordAt(run.endPc);
      if (next < VM_BREAK_WORDS && VM_Opcode(next) == OP_B) {
        run.target = run.endPc + VM_BranchOffset(next) * 4;
        run.lastPc = run.endPc;
        run.endPc += 4;
      }
    }
    return true;
  }

  void Classify() {
    run.storeSame = -1;
    if (run.end == VMF_END_STORE && (run.store.ref & VMREF_ID_MASK) >= uint32_t(VARIABLE_BUILTIN_LIMIT)) {
      for (int v = 0; v < run.varCount; ++v)
        if (run.vars[v].ref == run.store.ref && VM_Operand16(run.vars[v].word) == VM_Operand16(run.store.word))
          run.storeSame = static_cast<int8_t>(v);
    }
    // Arrays of self and of globals are cached with the locals' nodes, in a
    // run that reaches something of the locals.
    bool locals = run.varCount > 0 || run.end == VMF_END_STORE;
    run.outerArrays = false;
    for (int a = 0; a < run.arrayCount; ++a) {
      if (run.arrayDesignators[a] == TARGET_LOCAL)
        locals = true;
      else
        run.outerArrays = true;
    }
    run.localsOnly = locals;
    for (int v = 0; v < run.varCount; ++v)
      if (VM_Operand16(run.vars[v].word) != TARGET_LOCAL ||
          (run.vars[v].ref & VMREF_ID_MASK) < uint32_t(VARIABLE_BUILTIN_LIMIT))
        run.localsOnly = false;
    if (run.end == VMF_END_STORE && VM_Operand16(run.store.word) != TARGET_LOCAL) run.localsOnly = false;
    run.storeRealSame = run.end == VMF_END_STORE && run.storeSame >= 0 && run.entryCount == 0 && run.stored.var < 0 &&
                        (run.storeType == VMF_V || run.storeType == VMF_D);
    run.shape = VMF_SHAPE_GENERIC;
    run.branchOnTrue = run.end == VMF_END_BT;
    if (run.builtinCall >= 0) {
      run.shape = VMF_SHAPE_BUILTIN_CALL;
      return;
    }
    if (run.stmtCount > 0) { // several statements have the general form
      run.shape = VMF_SHAPE_BLOCK;
      return;
    }
    if (VMF_ReadsBuiltins(run)) return; // the general form, the only one that reads them
    const VMFuseMicro &u = run.micro[0];
    const uint8_t var = VMF_VAR_REGS, konst = 0;
    const bool arith = run.microCount == 1 && (u.code == VMF_ADD_D || u.code == VMF_SUB_D || u.code == VMF_MUL_D) &&
                       u.a == var && u.b == konst;
    if (run.varCount == 1 && run.constCount == 1) {
      if ((run.end == VMF_END_BF || run.end == VMF_END_BT) && run.entryCount == 0 && run.microCount == 1 &&
          u.code == VMF_CMP_D && ((u.a == var && u.b == konst) || (u.a == konst && u.b == var))) {
        run.shape = VMF_SHAPE_CMP_VK;
        run.swapped = u.a == konst;
      } else if (run.end == VMF_END_STORE && arith && run.entryCount == 0 && run.storeType == VMF_V &&
                 run.stored.reg == u.dst) {
        run.shape = VMF_SHAPE_STORE_VK;
      } else if (run.end == VMF_END_PUSH && arith && run.entryCount == 1 && run.entries[0].reg == u.dst &&
                 run.entries[0].type == VMF_V) {
        run.shape = VMF_SHAPE_PUSH_VK;
      }
    } else if (run.varCount == 0 && run.constCount == 1 && run.microCount == 0 && run.end == VMF_END_STORE &&
               run.entryCount == 0 && run.stored.konst == 0 && (run.storeType == VMF_I || run.storeType == VMF_D)) {
      run.shape = VMF_SHAPE_STORE_K;
    }
    if (run.shape == VMF_SHAPE_GENERIC && Chain())
      run.shape = static_cast<uint8_t>(run.stepCount <= 3 ? VMF_SHAPE_CHAIN0 + run.stepCount : int(VMF_SHAPE_CHAIN));
    if (run.shape == VMF_SHAPE_GENERIC && run.outerArrays && run.localsOnly) run.shape = VMF_SHAPE_BLOCK;
    run.branchOnTrue = run.end == VMF_END_BT;
  }

  // A register as a chain's operand: a variable or a constant (the
  // operators of a chain read constants as doubles, widened where needed).
  bool Leaf(uint8_t reg, VMFuseOperand *out) const {
    if (reg < VMF_VAR_REGS) {
      *out = VMFuseOperand{run.consts[reg].d, -1, 0, 0};
      return true;
    }
    if (reg < VMF_TEMP_REGS) {
      *out = VMFuseOperand{0, static_cast<int8_t>(reg - VMF_VAR_REGS), 0, 0};
      return true;
    }
    return false;
  }

  // The run as a chain (see VMF_SHAPE_CHAIN); false when it is not one.
  bool Chain() {
    const int n = run.microCount;
    if (n == 0) return false;
    const uint8_t last = run.micro[n - 1].dst;
    int arith = n;
    switch (run.end) {
    case VMF_END_BF:
    case VMF_END_BT:
      if (run.entryCount != 0 || run.micro[n - 1].code != VMF_CMP_D || run.stored.reg != last) return false;
      run.chainEnd = VMF_CHAIN_TEST;
      arith = n - 1;
      break;
    case VMF_END_STORE:
      if (run.entryCount != 0 || run.stored.reg != last || run.stored.var >= 0 ||
          (run.storeType != VMF_V && run.storeType != VMF_D))
        return false;
      run.chainEnd = run.storeRealSame ? VMF_CHAIN_STORE_SAME : VMF_CHAIN_STORE;
      break;
    case VMF_END_PUSH:
      if (run.entryCount != 1 || run.entries[0].reg != last || run.entries[0].var >= 0) return false;
      if (run.entries[0].type == VMF_V)
        run.chainEnd = VMF_CHAIN_PUSH_V;
      else if (run.entries[0].type == VMF_D)
        run.chainEnd = VMF_CHAIN_PUSH_D;
      else
        return false;
      break;
    default: return false;
    }
    uint8_t value = 0; // the register holding the value so far
    for (int k = 0; k < n; ++k) {
      const VMFuseMicro &u = run.micro[k];
      uint8_t other;
      bool left = false; // the operand stands on the left
      if (k == 0) {
        if (!Leaf(u.a, &run.first)) return false;
        other = u.b;
      } else if (u.a == value && u.b != value) {
        other = u.b;
      } else if (u.b == value && u.a != value) {
        other = u.a;
        left = true;
      } else {
        return false;
      }
      if (u.code == VMF_DIVK) return false;
      if (u.code == VMF_MODK) {
        // The value so far divided by the integer constant in b.
        if (left || k == arith) return false;
        value = u.dst;
        run.steps[run.stepCount++] = VMFuseOperand{static_cast<double>(run.consts[u.b].i), -1, VMF_STEP_MODK,
                                                   run.consts[u.c].u};
        continue;
      }
      VMFuseOperand x;
      if (!Leaf(other, &x)) return false;
      value = u.dst;
      if (k == arith) {
        run.compare = x;
        run.compareSlot = u.slot;
        run.compareSwapped = left;
        continue;
      }
      uint8_t base;
      switch (u.code) {
      case VMF_ADD_D: base = left ? VMF_STEP_RADD_K : VMF_STEP_ADD_K; break;
      case VMF_SUB_D: base = left ? VMF_STEP_RSUB_K : VMF_STEP_SUB_K; break;
      case VMF_MUL_D: base = left ? VMF_STEP_RMUL_K : VMF_STEP_MUL_K; break;
      case VMF_DIV_D:
      case VMF_DIVI_D:
      case VMF_MOD_D:
      case VMF_MODI_D: {
        const bool remainder = u.code == VMF_MOD_D || u.code == VMF_MODI_D;
        const bool realDivisor = u.code == VMF_DIV_D || u.code == VMF_MOD_D;
        if (left) {
          // The value so far is the divisor: a real, checked as it comes.
          if (!realDivisor) return false;
          base = remainder ? VMF_STEP_RMOD_K : VMF_STEP_RDIV_K;
        } else {
          // A constant divisor counting as zero always leaves the run: the
          // general form keeps it.
          if (x.var < 0 && (realDivisor ? std::fabs(x.k) < 1e-10 : x.k == 0.0)) return false;
          if (x.var >= 0 && !realDivisor) return false;
          base = remainder ? VMF_STEP_MOD_K : VMF_STEP_DIV_K;
        }
        break;
      }
      default: return false;
      }
      x.code = static_cast<uint8_t>(base + (x.var >= 0 ? 1 : 0));
      run.steps[run.stepCount++] = x;
    }
    return true;
  }
};

// The argument slot a run's variable reads, or -1 for any other variable
// (or one found for another table size than the one of now).
int ArgumentSlotOf(const VMFuseVar &var) {
  if (var.access != VMF_ACCESS_ARGUMENT || var.argTable != g_BuiltinVariableCount) return -1;
  return static_cast<int>(var.argument - g_ArgumentValues);
}

// The test of an argument against a constant at the code's start, one of
// whose ways is the return of an argument (see VMFusedCode::guard).
void FindGuard(VMFusedCode *fused, const VMFuseRun &test) {
  if (test.shape < VMF_SHAPE_CMP_VK_SLT || test.shape > VMF_SHAPE_CMP_VK_SGT || test.varCount != 1) return;
  const int tested = ArgumentSlotOf(test.vars[0]);
  if (tested < 0) return;
  for (int e = 0; e < 2; ++e) {
    const VMFuseRun *ret = test.exitRun[e];
    if (ret == nullptr || ret->shape != VMF_SHAPE_PUSH_RETURN || ret->varCount != 1) continue;
    const int returned = ArgumentSlotOf(ret->vars[0]);
    if (returned < 0) continue;
    fused->guard = &test;
    fused->guardSlot = static_cast<uint8_t>(tested);
    fused->guardReturns = static_cast<uint8_t>(returned);
    fused->guardExit = static_cast<uint8_t>(e);
    fused->guardReach = std::max(tested, returned) + 1;
    fused->guardCompare = static_cast<uint8_t>(VMSLOT_SLT + test.shape - VMF_SHAPE_CMP_VK_SLT);
    return;
  }
}

// The last of the built-in calls of a loop's body from `body` on, as the
// loop makes them (see SpinBuiltin in VM_Exec.cpp): up to three, each but
// the last leaving its value (a string joined with it) for the next, a
// constant step of a value between two allowed.
const VMFuseRun *LastOfCalls(const VMFuseRun *body) {
  const VMFuseRun *last = body;
  for (int calls = 1; calls < 3 && last->builtinAfter != VMF_AFTER_DISCARD; ++calls) {
    const VMFuseRun *next = last->exitRun[0];
    if (next != nullptr && next->shape == VMF_SHAPE_STACK_STEP && last->builtinAfter == VMF_AFTER_NONE)
      next = next->exitRun[0];
    if (next == nullptr || next->shape != VMF_SHAPE_BUILTIN_CALL) break;
    if (!(next->localsOnly || next->varCount == 0) ||
        (last->builtinAfter != VMF_AFTER_NONE && last->builtinAfter < VMF_AFTER_PREPEND))
      break;
    last = next;
  }
  return last;
}

// A test of a call's value (i < ds_list_size(l)) going into a body of
// built-in calls whose value is dropped or stored by an operator, then the
// body's step of a local (i += 1) and the call again: the exit into the
// body, or -2.
int8_t CallTestSpin(const VMFuseRun &test) {
  for (int e = 0; e < 2; ++e) {
    const VMFuseRun *body = test.exitRun[e];
    if (body == nullptr || body->shape != VMF_SHAPE_BUILTIN_CALL || !body->localsOnly) continue;
    const VMFuseRun *last = LastOfCalls(body);
    const VMFuseRun *after = last->exitRun[0];
    const VMFuseRun *counter = nullptr;
    if (last->builtinAfter == VMF_AFTER_DISCARD)
      counter = after;
    else if (last->builtinAfter == VMF_AFTER_NONE && after != nullptr && after->shape == VMF_SHAPE_ARITH_STORE &&
             after->localsOnly)
      counter = after->exitRun[0];
    if (counter == nullptr || counter->shape != VMF_SHAPE_STORE_VK || !counter->localsOnly) continue;
    const VMFuseRun *call = counter->exitRun[0];
    if (call == nullptr || call->shape != VMF_SHAPE_BUILTIN_CALL || !call->localsOnly ||
        call->builtinAfter != VMF_AFTER_NONE || call->exitRun[0] != &test)
      continue;
    return static_cast<int8_t>(e);
  }
  return -2;
}

// The leaf of a script whose code is one chain of its arguments returned as
// it is: the call works it out without a frame (see LeafValue).
void FindLeaf(VMFusedCode *fused, const VMFuseRun &chain) {
  const bool isChain = chain.shape == VMF_SHAPE_CHAIN0 || chain.shape == VMF_SHAPE_CHAIN1 ||
                       chain.shape == VMF_SHAPE_CHAIN2 || chain.shape == VMF_SHAPE_CHAIN3 ||
                       chain.shape == VMF_SHAPE_CHAIN;
  const VMFuseRun *ret = chain.exitRun[0];
  // Every argument's slot is found for the same table, the one of now.
  bool arguments = true;
  fused->leafTable = g_BuiltinVariableCount;
  fused->leafReach = 0;
  for (int v = 0; v < chain.varCount; ++v) {
    const VMFuseVar &var = chain.vars[v];
    arguments = arguments && var.access == VMF_ACCESS_ARGUMENT && var.argTable == fused->leafTable;
    if (!arguments) break;
    const int slot = static_cast<int>(var.argument - g_ArgumentValues);
    fused->leafSlots[v] = static_cast<uint8_t>(slot);
    fused->leafReach = std::max(fused->leafReach, slot + 1);
  }
  if (isChain && arguments && chain.chainEnd == VMF_CHAIN_PUSH_V && chain.testAfter == 0 && chain.target < 0 &&
      ret != nullptr && ret == chain.exitRun[1] && ret->shape == VMF_SHAPE_RETURN)
    fused->leaf = &chain;
}

} // namespace

const VMFusedCode *VM_FusedCode(VMBuffer *buffer) {
  if (buffer->m_fused != nullptr) return static_cast<const VMFusedCode *>(buffer->m_fused);
  if (buffer->m_verified != 1) return nullptr;
  Builder builder;
  builder.code = buffer->GetData();
  builder.length = buffer->GetSize() & ~3;
  builder.blocks = true;
  const int words = (buffer->GetSize() + 3) / 4;
  std::vector<int32_t> runAt(static_cast<size_t>(words), -1);
  std::vector<VMFuseRun> runs;
  std::vector<int32_t> targets;
  for (int32_t pc = 0; pc < builder.length;) {
    const uint32_t word = builder.WordAt(pc);
    if ((VM_Opcode(word) & VMOP_BRANCH) && word < VM_BREAK_WORDS) targets.push_back(pc + VM_BranchOffset(word) * 4);
    pc += VM_InstructionSize(word);
  }
  // Runs along the code, each starting where the previous one ends, and at
  // every branch target.
  for (int32_t pc = 0; pc < builder.length;) {
    if (builder.Build(pc) || builder.BuildSwitch(pc)) {
      runAt[pc / 4] = static_cast<int32_t>(runs.size());
      runs.push_back(builder.run);
      pc = builder.run.endPc;
      continue;
    }
    pc += VM_InstructionSize(builder.WordAt(pc));
  }
  for (int32_t target : targets) {
    if (target < 0 || target >= builder.length || runAt[target / 4] >= 0) continue;
    if (builder.Build(target) || builder.BuildSwitch(target)) {
      runAt[target / 4] = static_cast<int32_t>(runs.size());
      runs.push_back(builder.run);
    }
  }
  // i += 1 going on into i < n: the test is made on the value just stored.
  for (size_t n = 0; n < runs.size(); ++n) {
    VMFuseRun &run = runs[n];
    run.testAfter = 0;
    if (run.shape != VMF_SHAPE_STORE_VK || run.storeSame < 0 || !run.localsOnly) continue;
    const int32_t next = run.target >= 0 ? run.target : run.endPc;
    if (next < 0 || next >= builder.length || (next & 3) != 0 || runAt[next / 4] < 0) continue;
    const VMFuseRun &test = runs[static_cast<size_t>(runAt[next / 4])];
    if (test.shape == VMF_SHAPE_CMP_VK && test.localsOnly && test.vars[0].ref == run.store.ref &&
        VM_Operand16(test.vars[0].word) == VM_Operand16(run.store.word)) {
      run.testAfter = runAt[next / 4] - static_cast<int32_t>(n);
      run.shape = VMF_SHAPE_STEP_TEST;
      run.compare = VMFuseOperand{test.consts[0].d, -1, 0, 0};
      run.compareSlot = test.micro[0].slot;
      run.compareSwapped = test.swapped;
      run.branchOnTrue = test.end == VMF_END_BT;
    }
  }
  const size_t runAtBytes = (sizeof(int32_t) * static_cast<size_t>(words) + 15) & ~size_t(15);
  const size_t runBytes = (sizeof(VMFuseRun) * runs.size() + 15) & ~size_t(15);
  const size_t cacheBytes = sizeof(VMFuseCache) * runs.size();
  const size_t bytes = sizeof(VMFusedCode) + 16 + runAtBytes + runBytes + cacheBytes +
                       sizeof(VMFuseRun *) * static_cast<size_t>(words + 1);
  uint8_t *block = static_cast<uint8_t *>(MemoryManager_Alloc(bytes, VM_MODULE, __LINE__, 0));
  VMFusedCode *fused = reinterpret_cast<VMFusedCode *>(block);
  int32_t *runAtCopy = reinterpret_cast<int32_t *>(block + ((sizeof(VMFusedCode) + 15) & ~size_t(15)));
  VMFuseRun *runsCopy = reinterpret_cast<VMFuseRun *>(reinterpret_cast<uint8_t *>(runAtCopy) + runAtBytes);
  VMFuseCache *caches = reinterpret_cast<VMFuseCache *>(reinterpret_cast<uint8_t *>(runsCopy) + runBytes);
  if (!runs.empty()) memset(static_cast<void *>(caches), 0, sizeof(VMFuseCache) * runs.size());
  if (words > 0) memcpy(runAtCopy, runAt.data(), sizeof(int32_t) * static_cast<size_t>(words));
  if (!runs.empty()) memcpy(static_cast<void *>(runsCopy), runs.data(), sizeof(VMFuseRun) * runs.size());
  const VMFuseRun **runPtr = reinterpret_cast<const VMFuseRun **>(reinterpret_cast<uint8_t *>(caches) + cacheBytes);
  for (size_t n = 0; n < runs.size(); ++n) runsCopy[n].cache = &caches[n];
  for (int w = 0; w < words; ++w)
    runPtr[w] = runAt[static_cast<size_t>(w)] >= 0 ? &runsCopy[runAt[static_cast<size_t>(w)]] : nullptr;
  runPtr[words] = nullptr; // the code's end
  for (size_t n = 0; n < runs.size(); ++n) {
    VMFuseRun &run = runsCopy[n];
    // A step going on into its test leaves where the test leaves.
    const VMFuseRun &last = run.testAfter != 0 ? runsCopy[static_cast<int32_t>(n) + run.testAfter] : run;
    const bool test = last.end == VMF_END_BF || last.end == VMF_END_BT;
    run.exitPc[0] = test ? last.endPc : last.target >= 0 ? last.target : last.endPc;
    run.exitPc[1] = test ? last.target : run.exitPc[0];
    run.finalPc = last.lastPc;
    // A block's variables may be stored only; every other run reads each.
    bool reads = run.stmtCount > 0 ? run.reads : run.varCount > 0;
    for (int m = 0; m < run.microCount; ++m) {
      const uint8_t code = run.micro[m].code;
      reads = reads || code == VMF_ELEMENT || code == VMF_ELEMENT1 || code == VMF_ELEMENT2 ||
              code == VMF_ELEMENT1_ROW || code == VMF_ELEMENT_ROW_AT;
    }
    const bool stores = run.stmtCount > 0 || run.end == VMF_END_STORE || run.end == VMF_END_ELEMENT;
    run.clears = static_cast<uint8_t>((reads ? VARERR_NOT_FOUND : 0) | (reads || stores ? VARERR_INDEX : 0));
    for (int e = 0; e < 2; ++e) {
      const int32_t at = run.exitPc[e];
      run.exitRun[e] = at >= 0 && at < builder.length && (at & 3) == 0 ? runPtr[at / 4] : nullptr;
    }
  }
  for (size_t n = 0; n < runs.size(); ++n) {
    VMFuseRun &run = runsCopy[n];
    run.spinExit = -2;
    if (run.end == VMF_END_SWITCH) run.exitRun[0] = run.exitRun[1] = nullptr; // the code switches
    if (run.shape == VMF_SHAPE_STACK_TEST) run.spinExit = CallTestSpin(run);
    if (run.shape != VMF_SHAPE_STEP_TEST) continue;
    for (int e = 0; e < 2; ++e) {
      const VMFuseRun *body = run.exitRun[e];
      if (body == nullptr || body == &run || !body->localsOnly) continue;
      if (body->shape == VMF_SHAPE_BUILTIN_CALL) {
        // A built-in called and its value dropped, or stored by an operator
        // (s += f(x)), going back into the step; or up to three calls, each
        // but the last leaving its value (a string joined with it) for the
        // next, as the loop makes them (see SpinBuiltin in VM_Exec.cpp).
        const VMFuseRun *last = LastOfCalls(body);
        const VMFuseRun *after = last->exitRun[0];
        const bool drops = last->builtinAfter == VMF_AFTER_DISCARD && after == &run;
        const bool stores = last->builtinAfter == VMF_AFTER_NONE && after != nullptr &&
                            after->shape == VMF_SHAPE_ARITH_STORE && after->localsOnly && after->exitRun[0] == &run;
        if (drops || stores) {
          run.spinExit = static_cast<int8_t>(e);
          break;
        }
        continue;
      }
      if (body->exitRun[0] != &run) continue;
      const bool chain = body->shape == VMF_SHAPE_CHAIN0 || body->shape == VMF_SHAPE_CHAIN1 ||
                         body->shape == VMF_SHAPE_CHAIN2 || body->shape == VMF_SHAPE_CHAIN3 ||
                         body->shape == VMF_SHAPE_CHAIN;
      // A body of the general form that stores and leaves nothing on the
      // stack repeats as well (items of arrays filled or summed).
      const bool general = (body->shape == VMF_SHAPE_GENERIC || body->shape == VMF_SHAPE_BLOCK) &&
                           body->entryCount == 0 && (body->end == VMF_END_STORE || body->end == VMF_END_ELEMENT);
      if (general || (chain && (body->chainEnd == VMF_CHAIN_STORE_SAME || body->chainEnd == VMF_CHAIN_STORE))) {
        run.spinExit = static_cast<int8_t>(e);
        break;
      }
    }
  }
  // Comparisons of a variable and a constant get their operator in the
  // shape, and n - 1 pushed as a call's argument becomes the push and the
  // call in one.
  for (size_t n = 0; n < runs.size(); ++n) {
    VMFuseRun &run = runsCopy[n];
    if (run.shape == VMF_SHAPE_CMP_VK) {
      // k - x is exactly -(x - k): the mirrored comparison of x - k.
      int order = run.micro[0].slot - VMSLOT_SLT;
      if (run.swapped && order != 2 && order != 3) order = 5 - order;
      run.shape = static_cast<uint8_t>(VMF_SHAPE_CMP_VK_SLT + order);
      continue;
    }
    // A call's pc + 8 is inside the code or its end, which the table has.
    if (run.shape == VMF_SHAPE_CALL) run.callReturn = runPtr[(run.callPc + 8) / 4];
    const VMFuseRun *next = run.exitRun[0];
    if (run.target >= 0 || next == nullptr || next->shape != VMF_SHAPE_CALL) continue;
    if (run.shape == VMF_SHAPE_GENERIC) {
      // Pushes of whole values only: each a variable as read or a constant.
      bool pushes = run.microCount == 0 && run.end == VMF_END_PUSH && !run.storeRealSame && run.builtinIndex < 0 &&
                    !VMF_ReadsBuiltins(run);
      for (int e = 0; e < run.entryCount && pushes; ++e) {
        const VMFuseEntry &entry = run.entries[e];
        pushes = entry.type == VMF_V && (entry.var >= 0 || entry.reg < VMF_VAR_REGS);
      }
      if (!pushes) continue;
      run.shape = VMF_SHAPE_PUSH_CALL;
    } else if (run.shape == VMF_SHAPE_PUSH_VK) {
      run.shape = VMF_SHAPE_PUSH_VK_CALL;
    } else {
      continue;
    }
    run.callScript = next->callScript;
    run.callCount = next->callCount;
    run.callPc = next->callPc;
    run.callReturn = runPtr[(next->callPc + 8) / 4];
  }
  // Returns and calls read no cached node (a return's variable is read as the
  // loop's push.v reads it).
  for (size_t n = 0; n < runs.size(); ++n) {
    VMFuseRun &run = runsCopy[n];
    const bool switches = run.end == VMF_END_SWITCH;
    int dispatch = run.shape;
    const uint8_t op = run.micro[0].code;
    if (run.shape == VMF_SHAPE_PUSH_VK_CALL && op != VMF_ADD_D)
      dispatch = op == VMF_SUB_D ? VMF_DISPATCH_PUSH_VK_CALL_SUB : VMF_DISPATCH_PUSH_VK_CALL_MUL;
    else if (run.shape == VMF_SHAPE_ARITH_RETURN && op != VMF_ADD_D)
      dispatch = op == VMF_SUB_D ? VMF_DISPATCH_ARITH_RETURN_SUB : VMF_DISPATCH_ARITH_RETURN_MUL;
    run.dispatch = static_cast<uint8_t>(run.localsOnly && !switches ? dispatch + VMF_DISPATCH_LOCALS : dispatch);
  }
  fused->leaf = nullptr;
  fused->guard = nullptr;
  if (words > 0 && runPtr[0] != nullptr) FindGuard(fused, *runPtr[0]);
  if (words > 0 && runPtr[0] != nullptr) FindLeaf(fused, *runPtr[0]);
  fused->wordCount = words;
  fused->runCount = static_cast<int32_t>(runs.size());
  fused->runAt = runAtCopy;
  fused->runs = runsCopy;
  fused->caches = caches;
  fused->runPtr = runPtr;
  buffer->m_fused = fused;
  return fused;
}
