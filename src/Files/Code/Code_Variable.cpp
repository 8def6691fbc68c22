/*
 * Gives each user variable name a lasting id and turns ids back into names, with built-in
 * variables handled by their own table. Lookups go through a name index and fall back to a plain
 * walk of the name array. Both ways see the same array and count, which only FindOrAddVariable
 * changes.
 */
#include "Files/Code/Code_Variable.h"

#include "Files/Variable/Variable.h"
#include "Platform/Console.h"
#include "Platform/MemoryManager.h"
#include "Platform/NameIndex.h"

#include <cstring>

namespace {

const char *const kModule = "Files/Code/Code_Variable";

// Process-wide: never emptied, not even by a restart of the runtime.
char **g_UserNames = nullptr;
int g_UserNameCount = 0;

// Names to their places: a game's code names thousands of variables, and
// the compiler asks for every word it meets.
NameIndex<false> g_userIndex;

const char *UserName(int index) { return g_UserNames[index]; }

} // namespace

int FindVariable(const char *name) {
  const int found = g_userIndex.Find(name, g_UserNameCount, UserName);
  if (found >= 0) return VARIABLE_USER_BASE + found;
  // -1 is a definite miss; only another negative result goes on to the walk.
  if (found == -1) return -1;
  // No index could be made: the names are walked.
  for (int i = 0; i < g_UserNameCount; ++i) {
    if (std::strcmp(g_UserNames[i], name) == 0) return VARIABLE_USER_BASE + i;
  }
  return -1;
}

// The position in the array is the id, so entries must not be moved or removed. The third name
// added gets VARIABLE_USER_BASE + 2.
int FindOrAddVariable(const char *name) {
  int id = FindVariable(name);
  if (id >= 0) return id;
  ++g_UserNameCount;
  g_UserNames = static_cast<char **>(
      MemoryManager_Realloc(g_UserNames, sizeof(char *) * g_UserNameCount, kModule, __LINE__, MEMORY_ZERO_FILL));
  size_t length = std::strlen(name) + 1;
  char *copy = static_cast<char *>(MemoryManager_Alloc(length, kModule, __LINE__, MEMORY_ZERO_FILL));
  // The registry keeps its own copy, so the caller's text may go away afterwards.
  std::memcpy(copy, name, length);
  g_UserNames[g_UserNameCount - 1] = copy;
  return VARIABLE_USER_BASE + g_UserNameCount - 1;
}

const char *UserVariableName(int id) {
  int slot = id - VARIABLE_USER_BASE;
  // Covers ids below the user range as well, whose slot is negative.
  if (slot < 0 || slot >= g_UserNameCount) return "<unknown variable>";
  return g_UserNames[slot];
}

int UserVariableCount() { return g_UserNameCount; }

int VariableIdFromName(const char *name) {
  // Built-in names win, so a built-in name is not registered as a user variable by this route.
  int builtin = Variable_BuiltinFind(name);
  if (builtin >= 0) return builtin;
  return FindOrAddVariable(name);
}

const char *VariableNameFromId(int id) {
  if (id < VARIABLE_USER_BASE) return Variable_BuiltinName(id);
  return UserVariableName(id);
}

void Code_DumpVariable(tagIConsole *console, const VarNode *node) {
  console->Output("%s(%d) = ", VariableNameFromId(node->id), node->id);
  WriteValueText(console, &node->value);
  console->Output("\n");
}

void Code_DumpVariables(const CVariableList *list, tagIConsole *console) {
  CVariableListIterator end = CVariableList_IteratorEnd(list);
  for (CVariableListIterator it = CVariableList_IteratorBegin(list); CVariableList_IteratorNotEqual(it, end);
       CVariableList_IteratorNext(&it)) {
    Code_DumpVariable(console, CVariableList_IteratorNode(it));
  }
}

void VariableNames_Init() {}
void VariableNames_Shutdown() {}
