// A small assembler for bytecode tests. Mnemonics are looked up in the
// machine's opcode table, so tests spell instructions the way the listing
// prints them.
#pragma once

#include "Files/Code/Code_Main.h"
#include "Files/Code/VM_Opcodes.h"
#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vmtest {

// Expands the machine's opcode table into a list of byte and mnemonic pairs and scans it in order.
// An unknown name records a test failure but does not stop the test: 0 is returned and assembly
// goes on with it.
inline uint8_t OpcodeOf(const char *mnemonic) {
  struct Entry {
    uint8_t byte;
    const char *name;
  };
  static const Entry entries[] = {
#define VMTEST_ENTRY(byte, name, text, handler) {byte, text},
      VM_OPCODE_TABLE(VMTEST_ENTRY)
#undef VMTEST_ENTRY
  };
  for (const Entry &e : entries)
    if (strcmp(e.name, mnemonic) == 0) return e.byte;
  ADD_FAILURE() << "no opcode named " << mnemonic;
  return 0;
}

// Reference word of push.v / pop.v.
inline uint32_t Ref(int id, bool designatorInWord, bool noIndex, bool instanceId = false) {
  // The mask drops the bits of the id that lie outside its field, so they cannot spill into the
  // flags.
  return (static_cast<uint32_t>(id) & VMREF_ID_MASK) | (designatorInWord ? VMREF_DESIGNATOR_IN_WORD : 0) |
         (noIndex ? VMREF_NO_INDEX : 0) | (instanceId ? VMREF_INSTANCE_ID : 0);
}

// Builds code as 32-bit words, appended by chained calls. Branches are emitted with a zero offset
// and patched in Bytes(), so a label may be bound before or after its use, but it must be bound
// before Bytes() or Build() runs.
class Asm {
public:
  std::vector<uint32_t> words;

  // Byte offset of the next word: after a single PushI, which takes two words, it is 8.
  int Here() const { return static_cast<int>(words.size() * 4); }

  Asm &Word(uint32_t w) {
    words.push_back(w);
    return *this;
  }
  // Any non-branch instruction without an extra operand.
  Asm &Op(const char *mnemonic, int type1 = 0, int type2 = 0, int operand = 0) {
    return Word(VM_Encode(OpcodeOf(mnemonic), type1, type2, operand));
  }
  Asm &Extra32(uint32_t v) { return Word(v); }
  // The low half goes first, so on a little-endian machine the two words lie in memory as one
  // 64-bit value.
  Asm &Extra64(uint64_t v) {
    Word(static_cast<uint32_t>(v));
    return Word(static_cast<uint32_t>(v >> 32));
  }

  // The value travels inside the instruction word, whereas the pushes below add one or two operand
  // words.
  Asm &PushE(int value) { return Op("push", VMT_E, 0, value); }
  Asm &PushI(int32_t value) { return Op("push", VMT_I).Extra32(static_cast<uint32_t>(value)); }
  Asm &PushB(int32_t value) { return Op("push", VMT_B).Extra32(static_cast<uint32_t>(value)); }
  Asm &PushL(int64_t value) { return Op("push", VMT_L).Extra64(static_cast<uint64_t>(value)); }
  Asm &PushD(double value) {
    uint64_t bits;
    memcpy(&bits, &value, 8);
    return Op("push", VMT_D).Extra64(bits);
  }
  Asm &PushF(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return Op("push", VMT_F).Extra32(bits);
  }
  Asm &PushS(int stringIndex) { return Op("push", VMT_S).Extra32(static_cast<uint32_t>(stringIndex)); }
  // Variable read with the designator in the word, no index.
  Asm &PushVar(int designator, int id) {
    // A designator from VMREF_INSTANCE_BASE up is stored as its distance from that base, with the
    // instance flag set in the reference word: base + 5 is encoded as 5.
    bool instance = designator >= VMREF_INSTANCE_BASE;
    return Op("push", VMT_V, 0, instance ? designator - VMREF_INSTANCE_BASE : designator)
        .Extra32(Ref(id, true, true, instance));
  }
  // Variable read whose designator and index were pushed before (.i each).
  Asm &PushVarIndexed(int id, bool designatorInWord = false, int designator = 0) {
    // Unless designatorInWord is set, the designator passed here is ignored and 0 is encoded.
    return Op("push", VMT_V, 0, designatorInWord ? designator : 0).Extra32(Ref(id, designatorInWord, false));
  }
  Asm &PopVar(int designator, int id, int valueType) {
    bool instance = designator >= VMREF_INSTANCE_BASE;
    return Op("pop", VMT_V, valueType, instance ? designator - VMREF_INSTANCE_BASE : designator)
        .Extra32(Ref(id, true, true, instance));
  }
  Asm &PopVarIndexed(int id, int valueType, bool designatorInWord = false, int designator = 0) {
    return Op("pop", VMT_V, valueType, designatorInWord ? designator : 0).Extra32(Ref(id, designatorInWord, false));
  }
  Asm &Call(int functionIndex, int argc) {
    return Op("call", VMT_I, 0, argc).Extra32(static_cast<uint32_t>(functionIndex));
  }
  Asm &ToValue(int type) { return Op("conv", type, VMT_V); }
  Asm &Ret() { return Op("ret", VMT_V); }

  // Branches to labels; labels may be bound after use.
  int NewLabel() {
    // -1 marks a label that is not bound yet.
    labels.push_back(-1);
    return static_cast<int>(labels.size()) - 1;
  }
  Asm &Bind(int label) {
    labels[label] = Here();
    return *this;
  }
  Asm &Branch(const char *mnemonic, int label) {
    // Recorded before the word is appended, so the index is that of the branch itself.
    fixups.push_back({static_cast<int>(words.size()), label});
    return Word(VM_EncodeBranch(OpcodeOf(mnemonic), 0));
  }

  std::vector<uint8_t> Bytes() {
    // The offset counts words from the branch's own word: a branch at word 2 to a label at byte 20
    // gets (20 - 8) / 4 = 3, and a backward one is negative. The mask keeps the opcode byte and
    // clears the old offset, so calling this again gives the same bytes.
    for (const Fixup &f : fixups) {
      int target = labels[f.label];
      EXPECT_GE(target, 0) << "unbound label";
      words[f.word] = (words[f.word] & 0xFF000000u) | VM_EncodeBranch(0, (target - f.word * 4) / 4);
    }
    std::vector<uint8_t> bytes(words.size() * 4);
    if (!words.empty()) memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
  }

  // A buffer owning a copy of the code.
  VMBuffer *Build() {
    std::vector<uint8_t> bytes = Bytes();
    VMBuffer *buffer = new VMBuffer();
    buffer->m_size = static_cast<int32_t>(bytes.size());
    // Empty code allocates nothing and leaves the data pointer as the constructor set it.
    if (!bytes.empty()) {
      buffer->m_data = static_cast<uint8_t *>(MemoryManager_Alloc(bytes.size(), "tests/script", __LINE__, 0));
      memcpy(buffer->m_data, bytes.data(), bytes.size());
      buffer->m_owned = true;
    }
    return buffer;
  }

private:
  // Here word is an index into words, while the labels list below holds byte offsets.
  struct Fixup {
    int word;
    int label;
  };
  std::vector<int> labels;
  std::vector<Fixup> fixups;
};

} // namespace vmtest
