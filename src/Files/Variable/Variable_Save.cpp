// The saved-game form of variable stores and of the globals.
#include "Files/Base/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"

void IBuffer_WriteBool(IBuffer *buffer, bool value) {
  FreeValue(buffer->scratch);
  buffer->scratch = MakeReal(value ? 1.0 : 0.0);
  buffer->Write(buffer_s32, buffer->scratch);
}

bool IBuffer_ReadBool(IBuffer *buffer) {
  FreeValue(buffer->scratch);
  buffer->Read(buffer_s32, buffer->scratch);
  return KindOf(buffer->scratch) == KIND_REAL && buffer->scratch.real != 0.0;
}

void CVariableList::Serialise(IBuffer *buffer) const {
  BufferWriteInt32(buffer, m_count);
  CVariableListIterator end = CVariableList_IteratorEnd(this);
  for (CVariableListIterator it = CVariableList_IteratorBegin(this); CVariableList_IteratorNotEqual(it, end);
       CVariableList_IteratorNext(&it)) {
    const VarNode *node = CVariableList_IteratorNode(it);
    BufferWriteString(buffer, VariableNameFromId(node->id));
    WriteValueToBuffer(node->value, buffer);
  }
}

void CVariableList::Deserialise(IBuffer *buffer) {
  Clear();
  int count = BufferReadInt32(buffer);
  for (int i = 0; i < count; ++i) {
    char *name = BufferReadString(buffer);
    int id = name ? FindVariable(name) : -1;
    if (id >= 0) {
      // A name saved twice keeps its last value instead of a second node.
      Declare(id);
      VarNode *node = Find(id);
      FreeValue(node->value);
      node->value = MakeReal(0.0);
      ReadValueFromBuffer(node->value, buffer);
    } else {
      // Read the value anyway so that the entries after it stay in step.
      DebugConsole.Output("WARNING: Load game failed to find variable \"%s\"\n", name ? name : "");
      ScriptValue skipped = MakeReal(0.0);
      ReadValueFromBuffer(skipped, buffer);
      FreeValue(skipped);
    }
    MemoryManager_Free(name);
  }
}

void Variable_SaveGlobals(IBuffer *buffer) {
  if (Variable_GlobalList() == nullptr) Variable_InitGlobals();
  Variable_GlobalList()->Serialise(buffer);
  int count = Variable_DeclaredFlagCount();
  BufferWriteInt32(buffer, count);
  for (int i = 0; i < count; ++i) IBuffer_WriteBool(buffer, Variable_IsGlobalDeclared(VARIABLE_USER_BASE + i));
}

bool Variable_LoadGlobals(IBuffer *buffer) {
  if (Variable_GlobalList() == nullptr) Variable_InitGlobals();
  Variable_GlobalList()->Deserialise(buffer);
  int count = BufferReadInt32(buffer);
  // Every flag takes four bytes: a count the rest of the save cannot hold is a damaged save.
  if (count < 0 || count > (buffer->Size() - buffer->Position()) / 4) return false;
  Variable_SetDeclaredFlagCount(count);
  for (int i = 0; i < count; ++i) Variable_SetDeclaredFlag(i, IBuffer_ReadBool(buffer));
  return true;
}
