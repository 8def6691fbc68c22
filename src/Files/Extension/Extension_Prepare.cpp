// Preparation of the extension packages, their initialisation and
// finalisation at game start and end, and the three roads by which game code
// calls an extension function.
#include "Files/Extension/Extension_DLL.h"
#include "Files/Extension/Extension_Main.h"

#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/Object/Object.h"
#include "Files/Run/Run.h"
#include "Files/Runner/Runner.h"
#include "Files/Script/Script_Main.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

// Compared with the folder name exactly, upper and lower case included.
const char kDroppedFolder[] = "ZunoGames";
constexpr int kMessageCapacity = 1024;

// How one id runs. Ids that no kept function claims (up to the largest) run
// as native functions without a binding: they answer real 0.
struct IdEntry {
  int kind = EXTENSION_KIND_NATIVE;
  int binding = -1;
  CCode *code = nullptr;
  char *text = nullptr; // the copy the unit was made from
};
// Holds only the ids that a kept function claims, so gaps between ids cost nothing. References to
// its entries survive later insertions, but not ClearIds.
std::unordered_map<int, IdEntry> s_ids;
int s_largestId = 0;

const IdEntry kUnclaimed{};

// Hands out a reference, so the answer for an unclaimed id has to be an object that lasts, not a
// temporary.
const IdEntry &Entry(int id) {
  auto it = s_ids.find(id);
  return it != s_ids.end() ? it->second : kUnclaimed;
}
// With no packages the largest id is 0, so id 0 still passes and is answered by the unclaimed
// entry.
bool InRange(int id) { return id >= 0 && id <= s_largestId; }

void ClearIds() {
  // The unit is deleted before the text it was made from, so the text outlives it.
  for (auto &e : s_ids) {
    delete e.second.code;
    if (e.second.text != nullptr) MemoryManager_Free(e.second.text);
  }
  s_ids.clear();
  s_largestId = 0;
}

// Has no early stop: a callback that must end the work, such as the binding pass of
// Extension_Prepare, keeps its own flag and returns at once. Files are not tested for null because
// SetFileCount fills each slot.
template <typename F> void EachKeptFunction(F each) {
  for (int p = 0; p < g_ExtensionCount; ++p) {
    CExtensionPackage *package = g_Extensions[p];
    if (package == nullptr) continue;
    for (int f = 0; f < package->m_fileCount; ++f) {
      CExtensionFile *file = package->m_files[f];
      for (int k = 0; k < file->m_functionCount; ++k) each(package, file, file->m_functions[k]);
    }
  }
}

void BindNative(const CExtensionFile *file, const CExtensionFunction *fn, IdEntry *entry) {
  int types[DLL_MAX_ARGUMENTS + 1] = {};
  // Extension types are 1 for text and 2 for real, those of the library table 1 and 0, so anything
  // that is not text becomes real. The extra last element stays 0.
  for (int i = 0; i < DLL_MAX_ARGUMENTS; ++i)
    types[i] = fn->GetArgumentType(i) == EXTENSION_TYPE_TEXT ? DLL_TYPE_TEXT : DLL_TYPE_REAL;
  int result = fn->m_resultType == EXTENSION_TYPE_TEXT ? DLL_TYPE_TEXT : DLL_TYPE_REAL;
  int callType = fn->m_callType == 12 ? 0 : 1;
  // A binding that fails leaves -1 here and the kind native, so preparation goes on and a later
  // call answers real 0.
  entry->binding = DLL_Define(file->m_name, fn->m_externalName, callType, fn->m_argumentCount, types, result);
  entry->kind = EXTENSION_KIND_NATIVE;
}

bool CompileScript(const CExtensionPackage *package, CExtensionFunction *fn, IdEntry *entry) {
  entry->code = nullptr;
  // A function without code is no error. Its entry stays native without a binding and so answers
  // real 0.
  if (fn->m_codeText == nullptr || fn->m_codeText[0] == '\0') return true;
  // The entry takes its own copy, because the function's text is cleared just below. ClearIds
  // frees the copy and the unit, also after a failed compile.
  entry->text = DupString(fn->m_codeText);
  entry->code = new CCode(entry->text, false);
  fn->SetCodeText(nullptr);
  char name[256];
  std::snprintf(name, sizeof name, "Extension.%s.%s", package->m_name ? package->m_name : "",
                fn->m_name ? fn->m_name : "");
  if (!CCode::Compile(entry->code, name)) {
    char message[kMessageCapacity];
    std::snprintf(message, sizeof message, "COMPILATION ERROR in extension package %s\n%s",
                  package->m_name ? package->m_name : "", CompileErrorText ? CompileErrorText : "");
    ShowErrorMessage(message, true);
    return false;
  }
  // Set only once the unit has compiled, so Extension_Call does not run one that failed.
  entry->kind = EXTENSION_KIND_SCRIPT;
  return true;
}

// Runs the initialisation or finalisation function of every file: a game
// script of that name first, else a function of the same package.
bool RunEach(char *CExtensionFile::*which, const char *missing) {
  for (int p = 0; p < g_ExtensionCount; ++p) {
    CExtensionPackage *package = g_Extensions[p];
    if (package == nullptr) continue;
    for (int f = 0; f < package->m_fileCount; ++f) {
      const char *name = package->m_files[f]->*which;
      if (name == nullptr || name[0] == '\0') continue;
      // The instance goes on every way out.
      std::unique_ptr<CInstance> temporary(new CInstance(0, 0, 0, 0, false));
      ScriptValue result = MakeReal(0.0);
      ScriptValue block[VM_ARGUMENT_SLOTS] = {};
      int script = Script_Find(name);
      bool ok = true;
      if (script >= 0) {
        ScriptArgumentList arguments{0, block};
        if (!Script_Execute(script, temporary.get(), temporary.get(), 0, &result, &arguments)) {
          ShowErrorMessage(CompileErrorText ? CompileErrorText : "", true);
          ok = false;
        }
      } else if (const CExtensionFunction *fn = package->FindFunctionByName(name)) {
        // Only functions of the file's own package are looked up, while the script search above
        // covers the whole game.
        Extension_CallById(fn->m_id, 0, block, &result);
      } else {
        char message[kMessageCapacity];
        std::snprintf(message, sizeof message, missing, name);
        ShowErrorMessage(message, true);
        ok = false;
      }
      FreeValue(result);
      if (!ok) return false;
    }
  }
  return true;
}

// Drops the bool of Extension_CallById to fit the registry's hook.
void CallByIdEntry(int id, int count, ScriptValue *args, ScriptValue *result) {
  Extension_CallById(id, count, args, result);
}

} // namespace

bool Extension_Prepare() {
  ClearIds();
  for (int p = 0; p < g_ExtensionCount; ++p) {
    CExtensionPackage *package = g_Extensions[p];
    if (package == nullptr) continue;
    // Dropping comes before the constants and the binding, so a dropped package defines nothing
    // and EachKeptFunction no longer meets it.
    if (package->m_folderName != nullptr && std::strcmp(package->m_folderName, kDroppedFolder) == 0) {
      Extension_DropPackage(p);
      continue;
    }
    for (int f = 0; f < package->m_fileCount; ++f) {
      const CExtensionFile *file = package->m_files[f];
      for (int c = 0; c < file->m_constantCount; ++c)
        Code_Constant_Define(file->m_constants[c]->m_name, file->m_constants[c]->m_value);
    }
  }
  // A pass of its own, so the largest id covers each kept function even when a compile error cuts
  // the binding pass short.
  EachKeptFunction([](CExtensionPackage *, CExtensionFile *, CExtensionFunction *fn) {
    if (fn->m_id > s_largestId) s_largestId = fn->m_id;
  });
  bool ok = true;
  EachKeptFunction([&ok](CExtensionPackage *package, CExtensionFile *file, CExtensionFunction *fn) {
    // A negative id has no place in the per-id tables.
    if (!ok || fn->m_id < 0) return;
    // Creates the entry with its defaults. Kept functions with the same id work on the same entry.
    IdEntry &entry = s_ids[fn->m_id];
    switch (file->m_kind) {
    case EXTENSION_FILE_NATIVE: BindNative(file, fn, &entry); break;
    case EXTENSION_FILE_SCRIPTS: ok = CompileScript(package, fn, &entry); break;
    case EXTENSION_FILE_OTHER_PLATFORM:
      entry.code = nullptr;
      fn->SetCodeText(nullptr);
      entry.kind = EXTENSION_KIND_OTHER_PLATFORM;
      break;
    // A file of unknown kind leaves the default entry: native, no binding, real 0.
    default: break;
    }
  });
  return ok;
}

bool Extension_RunInit() {
  return RunEach(&CExtensionFile::m_initFunction, "Could not locate initialization function %s");
}
bool Extension_RunFinal() {
  return RunEach(&CExtensionFile::m_finalFunction, "Could not locate finalization function %s");
}

// False means that nothing ran and the result is untouched: the id is out of range or belongs to a
// script function, which needs the instances that only Extension_Call receives.
bool Extension_CallById(int id, int count, ScriptValue *args, ScriptValue *result) {
  if (!InRange(id)) return false;
  const IdEntry &e = Entry(id);
  if (e.kind == EXTENSION_KIND_NATIVE) {
    DLL_Call(e.binding, count, args, result);
    return true;
  }
  if (e.kind == EXTENSION_KIND_OTHER_PLATFORM) {
    Extension_CallFromCode(id, count, args, result);
    return true;
  }
  return false;
}

// Makes the same choice as Extension_CallById but reports nothing; for an id out of range or a
// script function the result keeps what the caller put there.
void Extension_CallFromCodeEntry(int id, int count, ScriptValue *args, ScriptValue *result) {
  if (!InRange(id)) return;
  const IdEntry &e = Entry(id);
  if (e.kind == EXTENSION_KIND_NATIVE)
    DLL_Call(e.binding, count, args, result);
  else if (e.kind == EXTENSION_KIND_OTHER_PLATFORM)
    Extension_CallFromCode(id, count, args, result);
}

void Extension_CallFromCode(int, int, ScriptValue *, ScriptValue *) {}

// Runs a script function with the global argument slots filled from `args`, then puts the caller's
// slots back. `args` must not lie in g_ArgumentValues, whose slots are overwritten before args[i]
// is read.
bool Extension_Call(int id, CInstance *self, CInstance *other, int count, ScriptValue *args, ScriptValue *result) {
  if (!InRange(id)) return false;
  const IdEntry &e = Entry(id);
  if (e.kind != EXTENSION_KIND_SCRIPT) return Extension_CallById(id, count, args, result);
  if (e.code == nullptr) return false;
  ScriptValue kept[VM_ARGUMENT_SLOTS];
  // A plain move of the values: `kept` now owns them, so the slots can be overwritten without
  // FreeValue.
  for (int i = 0; i < VM_ARGUMENT_SLOTS; ++i) kept[i] = g_ArgumentValues[i];
  for (int i = 0; i < VM_ARGUMENT_SLOTS; ++i) {
    // Each slot first gets a plain real for the copy to land on. With a count of 2, slots 0 and 1
    // hold the arguments and the rest read as real 0; arguments beyond the last slot are ignored.
    g_ArgumentValues[i] = MakeReal(0.0);
    if (i < count) CopyValueShared(g_ArgumentValues[i], args[i]);
  }
  VM_NoteArgumentSlot(VM_ARGUMENT_SLOTS - 1);
  bool ok = Code_ExecuteValue(self, other, e.code, result);
  if (!ok) {
    char *name = Extension_GetFunctionName(id);
    // The new message quotes the old error text, so it is built before that text is freed and
    // replaced.
    char message[kMessageCapacity];
    std::snprintf(message, sizeof message, "In extension function %s: \n%s", name ? name : "",
                  CompileErrorText ? CompileErrorText : "");
    if (name != nullptr) MemoryManager_Free(name);
    if (CompileErrorText != nullptr) MemoryManager_Free(CompileErrorText);
    CompileErrorText = DupString(message);
  }
  // Also done after a failed run: what the script left in the slots is freed before the kept
  // values return, or the caller would lose its own arguments.
  for (int i = 0; i < VM_ARGUMENT_SLOTS; ++i) {
    FreeValue(g_ArgumentValues[i]);
    g_ArgumentValues[i] = kept[i];
  }
  return ok;
}

int Extension_GetKind(int id) { return Entry(id).kind; }
int Extension_GetBinding(int id) { return Entry(id).binding; }
CCode *Extension_GetCode(int id) { return Entry(id).code; }
int Extension_LargestId() { return s_largestId; }

void Extension_Clear() {
  ClearIds();
  Extension_ClearPackages();
}

void ExternalCalls_Settle() {
  // Any one of the three is enough to lock, and the constants follow the opposite value.
  ExternalCallsLocked = g_CommandLine.noExternalCalls || g_ExternalCallsDisabled || g_IsLaunchedGame;
  Code_Constant_SetExternalCallConstants(!ExternalCallsLocked);
}

void Extension_Install() {
  Runner_RegisterChunk("EXTN", {Extension_Load, nullptr, nullptr, Extension_Prepare});
  // A stand-in already in place (a test's probe of the game's start or end) is kept.
  if (g_GameStageHooks.extensionRunInit == nullptr) g_GameStageHooks.extensionRunInit = Extension_RunInit;
  if (g_GameStageHooks.extensionRunFinal == nullptr) g_GameStageHooks.extensionRunFinal = Extension_RunFinal;
  // Unlike the two stage hooks above, these are set whatever they held before.
  g_CodeCallableHooks.findExtension = Extension_FindFunction;
  g_CodeCallableHooks.extensionArgCount = Extension_GetArgCount;
  g_CodeCallableHooks.extensionCallById = CallByIdEntry;
  g_CodeCallableHooks.extensionCallFromCode = Extension_CallFromCodeEntry;
  g_CodeCallableHooks.extensionCall = Extension_Call;
}
