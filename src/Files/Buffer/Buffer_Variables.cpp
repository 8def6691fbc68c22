#include "Files/Buffer/Buffer_Variables.h"

#include "Platform/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Platform/MemoryManager.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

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

void Buffer_WriteVariables(IBuffer *buffer, const CVariableList *list) {
  BufferWriteInt32(buffer, list->GetCount());
  CVariableListIterator end = CVariableList_IteratorEnd(list);
  for (CVariableListIterator it = CVariableList_IteratorBegin(list); CVariableList_IteratorNotEqual(it, end);
       CVariableList_IteratorNext(&it)) {
    const VarNode *node = CVariableList_IteratorNode(it);
    BufferWriteString(buffer, VariableNameFromId(node->id));
    WriteValueToBuffer(node->value, buffer);
  }
}

namespace {

// Warnings of a load held back until it is known to succeed: a damaged save
// then fails with its one message, not with one line per bad entry first.
bool g_HoldWarnings = false;
std::vector<std::string> g_HeldWarnings;

} // namespace

void Buffer_LoadWarning(const char *format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (g_HoldWarnings)
    g_HeldWarnings.emplace_back(line);
  else
    DebugConsole.Output("%s", line);
}

void Buffer_HoldLoadWarnings() {
  g_HoldWarnings = true;
  g_HeldWarnings.clear();
}

void Buffer_EndLoadWarnings(bool print) {
  g_HoldWarnings = false;
  if (print)
    for (const std::string &line : g_HeldWarnings) DebugConsole.Output("%s", line.c_str());
  g_HeldWarnings.clear();
}

bool Buffer_ReadVariables(IBuffer *buffer, CVariableList *list) {
  list->Clear();
  buffer->readPastEnd = false;
  const int count = BufferReadInt32(buffer);
  // Every entry takes at least five bytes (the end of its name and a kind
  // word): a count the rest cannot hold is damage, refused before any entry.
  if (buffer->readPastEnd || count < 0 || static_cast<int64_t>(count) * 5 > buffer->BytesLeft()) return false;
  for (int i = 0; i < count; ++i) {
    char *name = BufferReadString(buffer);
    if (buffer->readPastEnd) return false;
    int id = name ? FindVariable(name) : -1;
    bool read;
    if (id >= 0) {
      // A name saved twice keeps its last value instead of a second node.
      list->Declare(id);
      VarNode *node = list->Find(id);
      FreeValue(node->value);
      node->value = MakeReal(0.0);
      read = ReadValueFromBuffer(node->value, buffer);
    } else {
      // Read the value anyway so that the entries after it stay in step.
      Buffer_LoadWarning("WARNING: Load game failed to find variable \"%s\"\n", name ? name : "");
      ScriptValue skipped = MakeReal(0.0);
      read = ReadValueFromBuffer(skipped, buffer);
      FreeValue(skipped);
    }
    MemoryManager_Free(name);
    if (!read) return false;
  }
  return true;
}

void Buffer_WriteGlobals(IBuffer *buffer) {
  if (Variable_GlobalList() == nullptr) Variable_InitGlobals();
  Buffer_WriteVariables(buffer, Variable_GlobalList());
  int count = Variable_DeclaredFlagCount();
  BufferWriteInt32(buffer, count);
  for (int i = 0; i < count; ++i) IBuffer_WriteBool(buffer, Variable_IsGlobalDeclared(VARIABLE_USER_BASE + i));
}

bool Buffer_ReadGlobals(IBuffer *buffer) {
  if (Variable_GlobalList() == nullptr) Variable_InitGlobals();
  if (!Buffer_ReadVariables(buffer, Variable_GlobalList())) return false;
  buffer->readPastEnd = false;
  int count = BufferReadInt32(buffer);
  // Every flag takes four bytes: a count the rest of the save cannot hold is a damaged save.
  if (buffer->readPastEnd || count < 0 || static_cast<int64_t>(count) * 4 > buffer->BytesLeft()) return false;
  Variable_SetDeclaredFlagCount(count);
  for (int i = 0; i < count; ++i) Variable_SetDeclaredFlag(i, IBuffer_ReadBool(buffer));
  return true;
}
