// Native libraries of the game's own folder: opening them, binding their
// functions by symbol into one process-wide table, and calling a bound
// function with script values through the shape its declared types give.
//
// Native code is only ever loaded from the bundle: a name is one plain file
// name (a leading "assets/" is dropped), never a path, never the save area
// (which the game itself can write) and never a system library.
#pragma once

#include <string>

struct ScriptValue;

constexpr int DLL_MAX_ARGUMENTS = 16;
constexpr int DLL_PATH_CAPACITY = 1024;
constexpr int DLL_TYPE_REAL = 0;
constexpr int DLL_TYPE_TEXT = 1;

using DLLFunction = void (*)();

// One bound function. The binding id is its index in the table.
struct BoundFunction {
  std::string path; // the real path of the bundle's file it was opened from
  void *library;    // null once DLL_Free closed it
  std::string symbol;
  DLLFunction function;
  int callType; // kept with the binding; calls do not depend on it
  int argumentCount;
  int argumentTypes[DLL_MAX_ARGUMENTS + 1];
  int resultType;
};

// The plain bundle file name a game names: true with `out` set (a leading
// "assets/" stripped); false for an empty name, a path or anything with "..".
bool DLL_PlainName(const char *name, std::string *out);
// Binds `symbol` of the library: the binding id, or -1. Tries the Linux
// names of a library named for another platform ("x.dll": x.so, libx.so,
// x_linux.so, libx_linux.so). A symbol containing "RegisterCallbacks" is
// called at once with the four runtime functions for libraries.
int DLL_Define(const char *name, const char *symbol, int callType, int count, const int *types, int resultType);
// Closes the library bound from the bundle's file of that name, once, and
// disables every function bound from it.
void DLL_Free(const char *name);
// Calls the function: the result ends as a real or an owned string. A bad id,
// a freed library, a wrong count or an argument of the wrong kind calls
// nothing and leaves real 0, as does "-ext".
void DLL_Call(int id, int count, const ScriptValue *args, ScriptValue *result);

int DLL_BoundCount();
const BoundFunction *DLL_Bound(int id);

// The runtime functions a library receives through "RegisterCallbacks", in
// the order it gets them. Each checks the map it is given.
void DLL_PostMapEvent(int map, int subtype);
bool DLL_MapAddReal(int map, const char *key, double value);
bool DLL_MapAddText(int map, const char *key, const char *text);
