// Variable ids and the registry of user variable names.
//
// Ids 0..9999 are built-in variables (the index in the built-in table), ids
// from 100000 up are user variables (100000 + position in the registry).
// The registry only grows and lives for the whole process, so an id keeps its
// meaning across a restart of the runtime.
#pragma once

#include <cstdint>

constexpr int VARIABLE_BUILTIN_LIMIT = 10000;
constexpr int VARIABLE_USER_BASE = 100000;

int FindOrAddVariable(const char *name);
int FindVariable(const char *name);
const char *UserVariableName(int id);
int UserVariableCount();

int VariableIdFromName(const char *name);
const char *VariableNameFromId(int id);

void VariableNames_Init();
void VariableNames_Shutdown();
