// Variable ids, the registry of user variable names and the dumps of
// variable stores by name.
//
// Ids 0..9999 are built-in variables (the index in the built-in table), ids
// from 100000 up are user variables (100000 + position in the registry).
// The registry only grows and lives for the whole process, so an id keeps its
// meaning across a restart of the runtime.
#pragma once

#include "Files/Variable/Variable.h"

#include <cstdint>

class CVariableList;
struct VarNode;
struct tagIConsole;

int FindOrAddVariable(const char *name);
int FindVariable(const char *name);
const char *UserVariableName(int id);
int UserVariableCount();

int VariableIdFromName(const char *name);
const char *VariableNameFromId(int id);

void VariableNames_Init();
void VariableNames_Shutdown();

// "name(id) = value" lines, one variable or a whole store in its order.
void Code_DumpVariable(tagIConsole *console, const VarNode *node);
void Code_DumpVariables(const CVariableList *list, tagIConsole *console);
