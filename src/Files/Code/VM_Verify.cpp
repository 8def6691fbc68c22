// One pass over a unit's bytecode before it first runs: decodes every
// instruction, follows every branch, and tracks the kind of each item on the
// value stack, so that the handlers can trust what they pop.
#include "Files/Code/Code_Function.h"
#include "Files/Code/VM_Local.h"
#include "Files/Variable/Variable.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

using State = std::vector<uint8_t>;

// Bytes an item takes on the running value stack. Push sums these for the peak depth, so an open
// with block counts as a whole VMWithRecord and an unknown kind counts as 0.
int ClassBytes(uint8_t item) {
  switch (item) {
  case VMITEM_W4: return 4;
  case VMITEM_W8: return 8;
  case VMITEM_S: return static_cast<int>(sizeof(char *));
  case VMITEM_V: return 16;
  case VMITEM_ENV: return static_cast<int>(sizeof(VMWithRecord));
  default: return 0;
  }
}

// The item a type leaves on the stack; push of type 7 leaves a string.
uint8_t ItemOf(int type) { return VM_TypeInfo(type).item; }

const char *ClassName(uint8_t item) {
  switch (item) {
  case VMITEM_W4: return "a 4-byte number";
  case VMITEM_W8: return "an 8-byte number";
  case VMITEM_S: return "a text";
  case VMITEM_V: return "a value";
  case VMITEM_ENV: return "a with block";
  default: return "nothing";
  }
}

// Runs the bytecode on item kinds instead of values. A State lists the kinds from the bottom of
// the stack to the top, and states holds the one each reached instruction starts with. Merge hands
// a state to a successor and queues it on its first visit, Run empties the queue, and Step applies
// one instruction. message is the caller's buffer, written by Fail.
struct Verifier {
  const uint8_t *code;
  int length;
  std::vector<int> stateOf; // per word: index into states, -1 unvisited, -2 not an instruction start
  std::vector<State> states;
  std::vector<int> work;
  bool haveEnd = false;
  bool endsWithValue = true;
  int maxBytes = 0;
  char *message;
  int messageSize;

  // Returns false in every case, so a check can report and stop with one return statement. Text
  // longer than messageSize is cut off.
  bool Fail(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    vsnprintf(message, static_cast<size_t>(messageSize), format, args);
    va_end(args);
    return false;
  }

  // Both the size scan in Run and the decoding in Step read words through here, so they agree on
  // where each instruction ends.
  uint32_t WordAt(int offset) const {
    uint32_t word = Load<uint32_t>(code + offset);
    return VM_SavedWord(code + offset, word);
  }

  // Passes the stack left by the instruction at from to target. The first arrival fixes the state
  // of the target and later ones must match it, so an instruction is queued at most once and loops
  // end.
  bool Merge(int from, int target, const State &state) {
    if (target == length) {
      // Falling off the end is allowed, with no demand that the paths agree. One path arriving
      // with a value on top and another with an empty stack gives false, because every arrival
      // must have the value.
      endsWithValue = endsWithValue && !state.empty() && state.back() == VMITEM_V;
      haveEnd = true;
      return true;
    }
    // The range and alignment tests come first because they guard the index into stateOf. The -2
    // test then refuses a jump into the operand of an instruction.
    if (target < 0 || target > length || (target & 3) != 0 || stateOf[target / 4] == -2)
      return Fail("branch at %d to %d is not an instruction of the unit", from, target);
    int &slot = stateOf[target / 4];
    if (slot < 0) {
      slot = static_cast<int>(states.size());
      states.push_back(state);
      work.push_back(target);
      return true;
    }
    // Depth and kinds must both match. A loop whose body leaves one extra value comes back with
    // [V] where [] was recorded, and is refused.
    if (states[slot] != state) return Fail("the stack differs where paths meet at %d", target);
    return true;
  }

  // Marks the instruction starts in one linear scan, then follows the paths from offset 0 with an
  // empty stack. The scan must finish first, since Merge needs the marks to judge forward
  // branches. Instructions that no path reaches are only sized, and their operands and stack use
  // go unchecked.
  bool Run() {
    if (length < 0 || (length & 3) != 0) return Fail("code length %d is not a whole number of words", length);
    stateOf.assign(static_cast<size_t>(length / 4) + 1, -2);
    for (int offset = 0; offset < length;) {
      int size = VM_InstructionSize(WordAt(offset));
      if (length - offset < size) return Fail("instruction at %d runs past the end of the code", offset);
      stateOf[offset / 4] = -1;
      offset += size;
    }
    if (length == 0) return true;
    if (!Merge(0, 0, State())) return false;
    while (!work.empty()) {
      int offset = work.back();
      work.pop_back();
      // A copy, because Merge can grow states and move its elements during the step, and the
      // recorded entry state must stay unchanged for later comparisons.
      State state = states[stateOf[offset / 4]];
      if (!Step(offset, state)) return false;
    }
    // endsWithValue starts true and is only ever narrowed by Merge, so it has to be cleared when
    // all paths stop before the end.
    if (!haveEnd) endsWithValue = false;
    return true;
  }

  bool Pop(int at, State &state, uint8_t item) {
    if (item == VMITEM_NONE) return true;
    if (state.empty()) return Fail("stack underflow at %d", at);
    if (state.back() != item)
      return Fail("instruction at %d expects %s on the stack, finds %s", at, ClassName(item),
                  ClassName(state.back()));
    state.pop_back();
    return true;
  }

  // Adds an item and updates maxBytes. Only a push can raise the peak, so Pop leaves it alone. A
  // value with a 4-byte number above it counts 16 + 4 = 20 bytes.
  bool Push(int at, State &state, uint8_t item) {
    if (item == VMITEM_NONE) return true;
    if (static_cast<int>(state.size()) >= VM_MAX_STACK_ITEMS) return Fail("stack too deep at %d", at);
    state.push_back(item);
    int bytes = 0;
    for (uint8_t i : state) bytes += ClassBytes(i);
    if (bytes > maxBytes) maxBytes = bytes;
    return true;
  }

  // Built-in variable ids index the built-in table; 10000 to 99999 name nothing.
  bool CheckVariable(int at, uint32_t ref) {
    // The refused ids run from g_BuiltinVariableCount up to just below VMREF_INSTANCE_BASE.
    int id = static_cast<int>(ref & VMREF_ID_MASK);
    if (id >= VMREF_INSTANCE_BASE || id < g_BuiltinVariableCount) return true;
    return Fail("variable id %d at %d names no variable", id, at);
  }

  bool NeedExtra(int at, uint32_t word) {
    if (!VM_HasExtra(word)) return Fail("instruction at %d lacks its operand", at);
    return true;
  }

  // Successor handling: every instruction either falls through, branches,
  // or ends (ret, exit, and instructions that always raise an error).
  bool Step(int at, State state) {
    uint32_t word = WordAt(at);
    int next = at + VM_InstructionSize(word);
    int slot = VM_Slot(word), t1 = VM_Type1(word), t2 = VM_Type2(word);
    const uint8_t *operand = code + at + 4;
    // Branch offsets count words from the start of the branch itself, not from the next
    // instruction: an offset of 3 at 20 leads to 32.
    int target = at + VM_BranchOffset(word) * 4;
    switch (slot) {
    case VMSLOT_PUSH:
      if (t1 == VMT_E) {
        if (!Push(at, state, VMITEM_W4)) return false;
        return Merge(at, next, state);
      }
      if (t1 > VMT_DEBUGSTRING) break; // types 8 to 14 push nothing
      if (!NeedExtra(at, word)) return false;
      if (t1 == VMT_S) {
        int index = Load<int32_t>(operand);
        if (index < 0 || index >= VM_StringTable_Count())
          return Fail("string index %d at %d is outside the string table (%d entries)", index, at,
                      VM_StringTable_Count());
        if (!Push(at, state, VMITEM_S)) return false;
        return Merge(at, next, state);
      }
      if (t1 == VMT_DEBUGSTRING) {
        if (!Push(at, state, VMITEM_S)) return false;
        return Merge(at, next, state);
      }
      if (t1 == VMT_V) {
        uint32_t ref = Load<uint32_t>(operand);
        if (!CheckVariable(at, ref)) return false;
        // An array index lies above the designator, so it is popped first. Each is on the stack
        // only when its flag in the reference is clear.
        if ((ref & VMREF_NO_INDEX) == 0 && !Pop(at, state, VMITEM_W4)) return false;
        if ((ref & VMREF_DESIGNATOR_IN_WORD) == 0 && !Pop(at, state, VMITEM_W4)) return false;
        if (!Push(at, state, VMITEM_V)) return false;
        return Merge(at, next, state);
      }
      if (!Push(at, state, ItemOf(t1))) return false;
      return Merge(at, next, state);
    case VMSLOT_POP: {
      if (t1 == VMT_E) {
        int size32 = VM_TypeSize32(t2);
        // Both counts are signed bytes scaled by 4, so a second byte of 0x80 or more makes m
        // negative and is refused. Low bytes 1 and 2 give n = 4 and m = 8, which for a size32 of 4
        // means a pair to swap and two items to drop.
        int n = static_cast<int8_t>(word & 0xFF) * 4;
        int m = static_cast<int8_t>((word >> 8) & 0xFF) * 4;
        if (size32 == 0 || m < 0 || m % size32 != 0 || (n != size32 && n != 0))
          return Fail("unsupported swap form at %d", at);
        uint8_t item = ItemOf(t2);
        // Swapping two items of one kind leaves the list of kinds as it was, so the pair is
        // checked but the state is not edited.
        if (n == size32) {
          if (state.size() < 2) return Fail("stack underflow at %d", at);
          if (state[state.size() - 1] != item || state[state.size() - 2] != item)
            return Fail("instruction at %d expects two of %s on the stack", at, ClassName(item));
        }
        for (int k = 0; k < m / size32; ++k)
          if (!Pop(at, state, item)) return false;
        return Merge(at, next, state);
      }
      // Returning true without a Merge ends the path here, as nothing after an instruction that
      // raises an error is run from it.
      if (t1 != VMT_V && t1 != VMT_I) return true; // raises "Instruction malformed"
      if (t2 == VMT_F || t2 > VMT_S) return true;  // raises "Pop :: Execution Engine"
      if (!NeedExtra(at, word)) return false;
      uint32_t ref = Load<uint32_t>(operand);
      if (!CheckVariable(at, ref)) return false;
      // With first type VMT_I the stored value lies above the index and designator and is popped
      // first. With VMT_V it lies beneath them and is popped last.
      if (t1 == VMT_I && !Pop(at, state, ItemOf(t2))) return false;
      if ((ref & VMREF_NO_INDEX) == 0 && !Pop(at, state, VMITEM_W4)) return false;
      if ((ref & VMREF_DESIGNATOR_IN_WORD) == 0 && !Pop(at, state, VMITEM_W4)) return false;
      if (t1 == VMT_V && !Pop(at, state, ItemOf(t2))) return false;
      return Merge(at, next, state);
    }
    case VMSLOT_DUP: {
      if (((word >> 16) & 0xFF) >= 7) return Merge(at, next, state);
      // The operand is one less than the count, so 2 means n = 3. For a value or text the top item
      // gains three copies, making four; for other types the top three items are repeated as a
      // block, making six.
      int n = static_cast<int>(VM_OperandU16(word)) + 1;
      uint8_t item = ItemOf(t1);
      if (t1 == VMT_V || t1 == VMT_S) {
        if (state.empty() || state.back() != item)
          return Fail("instruction at %d expects %s on the stack", at, ClassName(item));
        for (int k = 0; k < n; ++k)
          if (!Push(at, state, item)) return false;
        return Merge(at, next, state);
      }
      if (static_cast<int>(state.size()) < n) return Fail("stack underflow at %d", at);
      // The depth test above keeps size() - n from wrapping round. All n items must be of one
      // kind, so pushing that kind n times describes the copied block.
      for (size_t k = state.size() - n; k < state.size(); ++k)
        if (state[k] != item) return Fail("instruction at %d expects %s on the stack", at, ClassName(item));
      for (int k = 0; k < n; ++k)
        if (!Push(at, state, item)) return false;
      return Merge(at, next, state);
    }
    case VMSLOT_CONV:
      if (t1 > VMT_S || t2 > VMT_S) return true; // raises "DoConv :: Execution Error"
      if (!Pop(at, state, ItemOf(t1)) || !Push(at, state, ItemOf(t2))) return false;
      return Merge(at, next, state);
    case VMSLOT_MUL:
    case VMSLOT_DIV:
    case VMSLOT_REM:
    case VMSLOT_MOD:
    case VMSLOT_ADD:
    case VMSLOT_SUB:
    case VMSLOT_AND:
    case VMSLOT_OR:
    case VMSLOT_XOR:
    case VMSLOT_SHL:
    case VMSLOT_SHR: {
      uint8_t result;
      if (t1 == VMT_V || t2 == VMT_V) {
        result = VMITEM_V;
      } else {
        // The right operand is on top with type t1 and the left one beneath it with type t2, hence
        // the swapped order in this call and the pop of t1 first.
        int type = VM_BinaryResultType(slot, t2, t1);
        if (type < 0) return true; // raises the operator's error
        result = ItemOf(type);
      }
      if (!Pop(at, state, ItemOf(t1)) || !Pop(at, state, ItemOf(t2)) || !Push(at, state, result)) return false;
      return Merge(at, next, state);
    }
    case VMSLOT_NEG:
    case VMSLOT_NOT:
      if (t1 == VMT_S) return true; // raises the string error
      if (t1 <= VMT_V && (state.empty() || state.back() != ItemOf(t1)))
        return Fail("instruction at %d expects %s on the stack", at, ClassName(ItemOf(t1)));
      return Merge(at, next, state);
    case VMSLOT_B: return Merge(at, target, state);
    case VMSLOT_BT:
    case VMSLOT_BF:
      if (!Pop(at, state, VMITEM_W4)) return false;
      return Merge(at, target, state) && Merge(at, next, state);
    case VMSLOT_CALL: {
      if (t1 != VMT_I) return true; // raises the type error
      if (!NeedExtra(at, word)) return false;
      int32_t index = Load<int32_t>(operand);
      int count = static_cast<int>(VM_OperandU16(word));
      // The script to run is counted among the arguments, so at least one is needed and one more
      // than VM_ARGUMENT_SLOTS is accepted.
      if (index == FUNCTION_INDEX_SCRIPT_EXECUTE && (count < 1 || count - 1 > VM_ARGUMENT_SLOTS))
        return Fail("script_execute at %d with %d arguments", at, count);
      if (index >= FUNCTION_INDEX_SCRIPT && index < FUNCTION_INDEX_SCRIPT_EXECUTE && count > VM_ARGUMENT_SLOTS)
        return Fail("script call at %d with %d arguments (at most %d)", at, count, VM_ARGUMENT_SLOTS);
      for (int k = 0; k < count; ++k)
        if (!Pop(at, state, VMITEM_V)) return false;
      if (!Push(at, state, VMITEM_V)) return false;
      return Merge(at, next, state);
    }
    case VMSLOT_PUSHENV:
      // The designator is replaced by the with record on both paths, so the popenv that a skipped
      // block jumps to still finds a record to close.
      if (!Pop(at, state, VMITEM_W4) || !Push(at, state, VMITEM_ENV)) return false;
      return Merge(at, target, state) && Merge(at, next, state);
    case VMSLOT_POPENV:
      if (((word >> 16) & 0xFF) == 0xF0) {
        // Leaves the innermost with block early, dropping its record and everything above it: [V,
        // ENV, W4] stops at k = 2 and is cut to [V].
        size_t k = state.size();
        while (k > 0 && state[k - 1] != VMITEM_ENV) --k;
        if (k == 0) return Fail("popenv at %d outside a with block", at);
        state.resize(k - 1);
        return Merge(at, next, state);
      }
      if (state.empty() || state.back() != VMITEM_ENV) return Fail("popenv at %d outside a with block", at);
      // The way back into the block keeps the record and only the way out drops it. The body must
      // therefore leave the stack as it found it, or Merge refuses the loop.
      if (!Merge(at, target, state)) return false;
      state.pop_back();
      return Merge(at, next, state);
    // The path ends here, so items left beneath the returned one do not matter.
    case VMSLOT_RET: return t1 > VMT_S || Pop(at, state, ItemOf(t1));
    case VMSLOT_EXIT: return true;
    case VMSLOT_POPZ:
      if (word >= VM_BREAK_WORDS) {
        // The index check reads the index but leaves it on the stack, so its kind is tested
        // without a pop.
        if (VM_Operand16(word) == -1 && (state.empty() || state.back() != VMITEM_W4))
          return Fail("index check at %d without an index on the stack", at);
        return Merge(at, next, state);
      }
      if (!Pop(at, state, ItemOf(t1))) return false;
      return Merge(at, next, state);
    default:                                                                        // the six comparisons
      if (t1 != VMT_V && t2 != VMT_V && !VM_ComparisonDefined(t2, t1)) return true; // raises the error
      if (!Pop(at, state, ItemOf(t1)) || !Pop(at, state, ItemOf(t2)) || !Push(at, state, VMITEM_W4)) return false;
      return Merge(at, next, state);
    }
    // Only the push types that break out above get here, and they go on with the stack unchanged.
    return Merge(at, next, state);
  }
};

} // namespace

// Checks a unit once and stores the verdict in the buffer. On failure message tells why; a unit
// already passed returns at once and leaves message untouched.
bool VM_VerifyCode(VMBuffer *buffer, char *message, int messageSize) {
  // String operands were checked against the table as it stood, so a new table generation calls
  // for a new pass. A unit marked -1 is checked again on each call, which also writes its message
  // anew.
  if (buffer->m_verified == 1 && buffer->m_verifiedStrings == VM_StringTable_Generation()) return true;
  Verifier verifier;
  verifier.code = buffer->GetData();
  verifier.length = buffer->GetSize();
  verifier.message = message;
  verifier.messageSize = messageSize;
  if (messageSize > 0) message[0] = 0;
  if (verifier.code == nullptr && verifier.length != 0) {
    snprintf(message, static_cast<size_t>(messageSize), "the unit has no code bytes");
    buffer->m_verified = -1;
    return false;
  }
  if (!verifier.Run()) {
    buffer->m_verified = -1;
    return false;
  }
  // The results are stored only after a full pass. After a failure m_endsWithValue and
  // m_maxStackBytes keep whatever they held before, so read them only while m_verified is 1.
  buffer->m_verified = 1;
  buffer->m_endsWithValue = verifier.endsWithValue;
  buffer->m_maxStackBytes = verifier.maxBytes;
  buffer->m_verifiedStrings = VM_StringTable_Generation();
  return true;
}
