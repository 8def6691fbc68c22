// Test support shared by the conformance runner and the script benchmark: a
// host for QFL programs with the built-ins and variables set up as the program
// sets them up, the program's script table, and three instances for with
// statements and instance access.
//
// Instances: self (id 100000, object obj_main = 0) and two of object
// obj_other = 1 (ids 100001 and 100002, with x = 1 and 2 set at start). A
// source line "#others N" makes N of obj_other (ids 100001 to 100000 + N,
// each with x = its number), for programs that walk many instances. The
// main program runs with other the self instance, or the one a line
// "#other ID" of the source names.
#pragma once
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Run/Run_Variables.h"

#include "Platform/Console.h"
#include "Files/Code/Code_Compiler.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exec.h"
#include "Files/Code/Code_ExecInline.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Code/Code_Interpret.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Object/Instance_Class.h"
#include "Files/Object/Instance_Lists.h"
#include "Files/Quillfire.h"
#include "Files/Script/Script_Main.h"
#include "Files/Support/Support_Stream.h"
#include "Files/Run/Run_Global.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Run/Run_Score.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "Files/Variable/Variable_Main.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace qfl_host {

struct Script {
  std::string name;
  std::string text;
};
// The scripts of every source compiled so far, in index order: the script
// table is loaded again from all of them, so that units compiled earlier keep
// their indices.
inline std::vector<Script> g_scripts;
inline std::vector<CInstance *> g_instances;
// The instance the main program runs with as other: the self instance unless
// the source names another with a line "#other ID".
inline int g_otherId = 100000;

// The built-in families, registered by the program's own routine. Its trace
// of family names is start-up output, not the program's: it goes nowhere.
inline void RegisterBuiltinFamilies() {
  std::fflush(stdout);
  const int console = dup(STDOUT_FILENO);
  const int nowhere = open("/dev/null", O_WRONLY);
  if (console >= 0 && nowhere >= 0) dup2(nowhere, STDOUT_FILENO);
  if (nowhere >= 0) close(nowhere);
  InitQFLFunctions();
  std::fflush(stdout);
  if (console >= 0) {
    dup2(console, STDOUT_FILENO);
    close(console);
  }
}

inline int FindObject(const char *name) {
  if (std::strcmp(name, "obj_main") == 0) return 0;
  if (std::strcmp(name, "obj_other") == 0) return 1;
  return -1;
}

inline void ForEachActive(InstanceVisitor visit, void *context) {
  for (CInstance *instance : g_instances)
    if (!visit(instance, context)) return;
}

inline bool ForEachOfObject(int objectIndex, InstanceVisitor visit, void *context) {
  if (objectIndex != 0 && objectIndex != 1) return false;
  for (CInstance *instance : g_instances)
    if (instance->GetObjectIndex() == objectIndex && !visit(instance, context)) break;
  return true;
}

inline bool ReadFile(const char *path, std::string *text) {
  FILE *file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text->append(chunk, n);
  std::fclose(file);
  return true;
}

// Adds instances of obj_other up to count, numbered on from the last.
inline void AddOthers(int count) {
  constexpr int kMostOthers = 100000;
  if (count > kMostOthers) count = kMostOthers;
  const int xId = VariableIdFromName("x");
  for (int k = static_cast<int>(g_instances.size()); k <= count; ++k) {
    CInstance *instance = new CInstance(0.0f, 0.0f, 100000 + k, 1, false);
    g_instances.push_back(instance);
    Instance_AddToMap(instance);
    ScriptValue v = MakeReal(k);
    Variable_SetValue(instance, xId, ARRAY_NO_INDEX, &v);
  }
}

// Splits the file into the main program and its scripts.
inline std::string SplitScripts(const std::string &text) {
  std::string main;
  std::string *current = &main;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (line.compare(0, 8, "#script ") == 0) {
      Script script;
      script.name = line.substr(8);
      while (!script.name.empty() && (script.name.back() == '\r' || script.name.back() == ' '))
        script.name.pop_back();
      g_scripts.push_back(script);
      current = &g_scripts.back().text;
    } else if (line.compare(0, 8, "#others ") == 0) {
      AddOthers(std::atoi(line.c_str() + 8));
      *current += '\n'; // the program's lines keep their numbers
    } else if (line.compare(0, 7, "#other ") == 0) {
      g_otherId = std::atoi(line.c_str() + 7);
      *current += '\n'; // the lines after keep their numbers
    } else {
      *current += line;
      *current += '\n';
    }
    pos = end + 1;
  }
  return main;
}

// Sets the process up for running programs in one engine.
inline void Start(bool useVM) {
  InstallCallbacks();
  g_ErrorReportHooks.eventName = nullptr; // no event runs here: error reports name none
  MemoryManager_Init();
  g_UseVM = useVM;
  g_CompiledBuild = false; // the scripts come as texts, compiled here
  g_ErrorDialogsEnabled = false;
  g_HeadlessRun = true;

  Code_Constant_RegisterBuiltins();
  InitVariables();
  Highscore_Init(); // a table of nobodies, as a game starts with
  VM_Init();
  VariableNames_Init();
  Variable_InitGlobals();
  Code_Compiler_Install();
  RegisterBuiltinFamilies();

  // Scripts are found and called through the program's script table, as a
  // game's are: its chunk's clear step points the callback table at it, as
  // every load does first.
  Runner_FindChunkReader("SCPT")->handlers.clear();
  g_ConstantSourceHooks.findAsset[CONST_ASSET_OBJECT] = FindObject;
  g_VariableStoreHooks.forEachActive = ForEachActive;
  g_VariableStoreHooks.forEachOfObject = ForEachOfObject;

  g_instances.push_back(new CInstance(0.0f, 0.0f, 100000, 0, false));
  g_instances.push_back(new CInstance(0.0f, 0.0f, 100001, 1, false));
  g_instances.push_back(new CInstance(0.0f, 0.0f, 100002, 1, false));
  for (CInstance *instance : g_instances) Instance_AddToMap(instance);
  const int xId = VariableIdFromName("x");
  for (int i = 1; i <= 2; ++i) {
    ScriptValue v = MakeReal(i);
    Variable_SetValue(g_instances[i], xId, ARRAY_NO_INDEX, &v);
  }
}

// Loads the script table with every script read so far, as a saved game's
// table is read: a stream of entries, each a present flag, the name, and the
// text form's version and text.
inline bool LoadScriptTable() {
  CMemoryStream stream;
  stream.WriteInt32(400);
  stream.WriteInt32(static_cast<int32_t>(g_scripts.size()));
  for (const Script &script : g_scripts) {
    stream.WriteInt32(1);
    stream.WriteString(script.name.c_str());
    stream.WriteInt32(800);
    stream.WriteString(script.text.c_str());
  }
  stream.SetPosition(0);
  return Script_LoadFromStream(&stream);
}

// Compiles the scripts of a source file and its main program; null (with the
// message written) when something does not compile.
inline CCode *CompileSource(const std::string &source, std::string *mainText) {
  *mainText = SplitScripts(source);
  if (!LoadScriptTable()) {
    DebugConsole.Output("COMPILE ERROR: the script table did not load\n");
    return nullptr;
  }
  // Scripts first, as the game's preparation compiles them: their names
  // resolve through the table while the main program and the other scripts
  // compile.
  for (int i = 0; i < g_ScriptCount; ++i) {
    if (!g_Scripts[i]->Compile()) {
      DebugConsole.Output("COMPILE ERROR in %s: %s\n", g_ScriptNames[i], CompileErrorText ? CompileErrorText : "");
      return nullptr;
    }
  }
  CCode *program = new CCode(mainText->c_str(), false);
  if (!CCode::Compile(program, "main")) {
    DebugConsole.Output("COMPILE ERROR: %s\n", CompileErrorText ? CompileErrorText : "");
    delete program;
    return nullptr;
  }
  return program;
}

// The instance the main program runs with as other.
inline CInstance *MainOther() {
  CInstance *other = Instance_Find(g_otherId);
  return other != nullptr ? other : g_instances[0];
}

inline void Stop() {
  Highscore_Free();
  Script_Clear();
  g_scripts.clear();
  for (CInstance *instance : g_instances) {
    Instance_RemoveFromMap(instance);
    delete instance;
  }
  g_instances.clear();
}

} // namespace qfl_host
