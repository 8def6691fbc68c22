#include "Files/Script/Script_Main.h"

#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/Runner/Runner.h"
#include "Files/Support/Support.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

CScript **g_Scripts = nullptr;
char **g_ScriptNames = nullptr;
int g_ScriptCount = 0;
int g_ScriptCapacity = 0;

namespace {

const char *const MODULE = "Files/Script/Script_Main";
const char *const UNDEFINED = "<undefined>";
constexpr char kInScript[] = "In script ";

// Script calls keep what the table answered; whatever changes it tells them
// on the way out, whichever way it leaves.
struct TableChange {
  TableChange() = default;
  TableChange(const TableChange &) = delete;
  TableChange &operator=(const TableChange &) = delete;
  ~TableChange() { VM_ScriptTableChanged(); }
};

// The script a failure happened in names itself, ahead of the whole report;
// the scripts that called it pass that on as it is, so that a chain of calls
// does not bury the cause.
void NameFailingScript(int index) {
  if (CompileErrorText != nullptr && std::strncmp(CompileErrorText, kInScript, sizeof kInScript - 1) == 0) return;
  const char *name = Script_GetName(index);
  const char *why = CompileErrorText != nullptr ? CompileErrorText : "";
  const size_t n = std::strlen(kInScript) + std::strlen(name) + 2 + std::strlen(why) + 1;
  char *text = static_cast<char *>(MemoryManager_Alloc(n, MODULE, __LINE__, 0));
  std::snprintf(text, n, "%s%s:\n%s", kInScript, name, why);
  if (CompileErrorText != nullptr) MemoryManager_Free(CompileErrorText);
  CompileErrorText = text;
}

} // namespace

void Script_Clear() {
  TableChange change;
  for (int i = 0; i < g_ScriptCount; ++i) {
    delete g_Scripts[i];
    if (g_ScriptNames[i] != nullptr) MemoryManager_Free(g_ScriptNames[i]);
  }
  if (g_Scripts != nullptr) MemoryManager_Free(g_Scripts);
  if (g_ScriptNames != nullptr) MemoryManager_Free(g_ScriptNames);
  g_Scripts = nullptr;
  g_ScriptNames = nullptr;
  g_ScriptCount = g_ScriptCapacity = 0;
}

void Script_FreeAll() { Script_Clear(); }
void Script_Shutdown() { Script_Clear(); }

bool Script_Load(const uint8_t *data, uint32_t size, uint8_t *image) {
  TableChange change;
  uint32_t count = 0;
  if (!Archive_OffsetList("SCPT", data, size, &count)) return false;
  Script_Clear();
  if (count == 0) return true;
  g_Scripts = static_cast<CScript **>(
      MemoryManager_Alloc(sizeof(CScript *) * count, MODULE, __LINE__, MEMORY_ZERO_FILL));
  g_ScriptNames = static_cast<char **>(
      MemoryManager_Alloc(sizeof(char *) * count, MODULE, __LINE__, MEMORY_ZERO_FILL));
  g_ScriptCount = g_ScriptCapacity = static_cast<int>(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = ArchiveU32(data + 4 + 4 * i);
    if (at == 0) continue;
    const uint8_t *record = Archive_Record("SCPT", at, 8, "a script record");
    if (!record) return false;
    CScript *s = new CScript("");
    g_Scripts[i] = s;
    if (!s->LoadFromChunk(record, image)) return false;
    size_t n = std::strlen(s->GetName()) + 1;
    g_ScriptNames[i] = static_cast<char *>(MemoryManager_Alloc(n, MODULE, __LINE__, 0));
    std::memcpy(g_ScriptNames[i], s->GetName(), n);
  }
  return true;
}

namespace {

// One entry of the stream form: a presence flag, then the script itself.
bool LoadStreamEntry(CMemoryStream *stream, int i) {
  int32_t present = 0;
  if (!StreamReadInt32(stream, &present)) return false;
  if (present == 0) return true;
  CScript *s = new CScript("");
  g_Scripts[i] = s;
  return s->LoadFromStream(stream, &g_ScriptNames[i]);
}

} // namespace

bool Script_LoadFromStream(CMemoryStream *stream) {
  TableChange change;
  Script_Clear();
  int32_t version = 0, count = 0;
  if (stream == nullptr || !StreamReadInt32(stream, &version) || (version != 400 && version != 800)) return false;
  if (!StreamReadInt32(stream, &count) || count < 0) return false;
  // Every entry takes at least one int: its flag, or its block's length.
  if (count > (stream->GetSize() - stream->GetPosition()) / 4) return false;
  if (count == 0) return true;
  g_Scripts = static_cast<CScript **>(
      MemoryManager_Alloc(sizeof(CScript *) * count, MODULE, __LINE__, MEMORY_ZERO_FILL));
  g_ScriptNames = static_cast<char **>(
      MemoryManager_Alloc(sizeof(char *) * count, MODULE, __LINE__, MEMORY_ZERO_FILL));
  g_ScriptCount = g_ScriptCapacity = count;
  for (int i = 0; i < count; ++i) {
    bool ok;
    if (version == 800) {
      CMemoryStream *block = ZDecompressStream(stream);
      ok = block != nullptr && LoadStreamEntry(block, i);
      if (block != nullptr) DeleteStream(block);
    } else {
      ok = LoadStreamEntry(stream, i);
    }
    if (!ok) {
      Script_Clear();
      return false;
    }
  }
  return true;
}

bool Script_Prepare() {
  TableChange change;
  for (int i = 0; i < g_ScriptCount; ++i) {
    CScript *s = g_Scripts[i];
    if (s == nullptr || s->Compile()) continue;
    const char *why = CompileErrorText != nullptr ? CompileErrorText : "";
    size_t n = 2 * (std::strlen(g_ScriptNames[i]) + std::strlen(why) + 34);
    char *text = static_cast<char *>(MemoryManager_Alloc(n, MODULE, __LINE__, 0));
    std::snprintf(text, n, "COMPILATION ERROR in Script: %s\n%s", g_ScriptNames[i], why);
    Runner_ShowFatal(text);
    MemoryManager_Free(text);
    return false;
  }
  return true;
}

bool Script_Exists(int index) { return index >= 0 && index < g_ScriptCount && g_Scripts[index] != nullptr; }

const char *Script_GetName(int index) { return Script_Exists(index) ? g_ScriptNames[index] : UNDEFINED; }

int Script_Find(const char *name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < g_ScriptCount; ++i)
    if (g_Scripts[i] != nullptr && g_ScriptNames[i] != nullptr && std::strcmp(g_ScriptNames[i], name) == 0) return i;
  return -1;
}

CScript *Script_Data(int index) { return (index >= 0 && index < g_ScriptCount) ? g_Scripts[index] : nullptr; }

bool Script_Lookup(int index, VMScriptInfo *info) {
  if (!Script_Exists(index)) return false;
  info->name = g_ScriptNames[index];
  info->code = g_Scripts[index]->GetCode();
  info->compiledEntry = g_Scripts[index]->GetCompiledEntry();
  return true;
}

bool Script_Execute(int index, CInstance *self, CInstance *other, int count, ScriptValue *result,
                    const ScriptArgumentList *arguments) {
  if (!Script_Exists(index)) return false;
  CScript *script = g_Scripts[index];
  CCode *code = script->GetCode();
  if (code != nullptr && code->GetVMBuffer() != nullptr && code->GetVMBuffer()->GetSize() == 0) return true;
  if (count < 0) count = 0;
  if (count > VM_ARGUMENT_SLOTS) count = VM_ARGUMENT_SLOTS;
  // The caller's slots come back untouched: a raw copy is kept and put back.
  // Slots past those in use and past the arguments already hold real 0 and
  // are neither kept nor cleared.
  const int inUse = g_ArgumentSlotsInUse;
  const int saved = count > inUse ? count : inUse;
  ScriptValue kept[VM_ARGUMENT_SLOTS];
  for (int i = 0; i < saved; ++i) {
    kept[i] = g_ArgumentValues[i];
    g_ArgumentValues[i] = MakeReal(0);
  }
  for (int i = 0; i < count && arguments != nullptr && i < arguments->count; ++i)
    CopyValueShared(g_ArgumentValues[i], arguments->values[i]);
  // Native code gets the addresses of all 16 slots and may write any of them.
  g_ArgumentSlotsInUse = code == nullptr ? VM_ARGUMENT_SLOTS : count;
  // argument_count is the callee's for the call, the caller's after it.
  const int callerCount = g_ArgumentCount;
  g_ArgumentCount = count;
  bool outcome = true;
  if (code == nullptr) {
    const CompiledCodeEntry *entry = script->GetCompiledEntry();
    if (entry != nullptr && entry->function != nullptr) {
      ScriptValue *slots[VM_ARGUMENT_SLOTS];
      for (int i = 0; i < VM_ARGUMENT_SLOTS; ++i) slots[i] = &g_ArgumentValues[i];
      reinterpret_cast<CompiledScriptFn>(entry->function)(self, other, *result, count, slots);
    }
  } else {
    outcome = Code_ExecuteValue(self, other, code, result);
    if (!outcome) NameFailingScript(index);
  }
  // What the callee left in its arguments and in any slot it wrote past
  // them goes before the caller's values come back.
  const int used = g_ArgumentSlotsInUse;
  const int written = used > count ? used : count;
  for (int i = 0; i < written; ++i) FreeValue(g_ArgumentValues[i]);
  for (int i = 0; i < saved; ++i) g_ArgumentValues[i] = kept[i];
  for (int i = saved; i < written; ++i) g_ArgumentValues[i] = MakeReal(0);
  g_ArgumentSlotsInUse = inUse;
  g_ArgumentCount = callerCount;
  return outcome;
}

namespace {

// The tree interpreter's script call: the arguments come as a plain array and
// a missing script must leave a message for the interpreter's report.
bool InterpreterScriptCall(int scriptIndex, CInstance *self, CInstance *other, int argc, ScriptValue *result,
                           ScriptValue *args) {
  if (!Script_Exists(scriptIndex)) {
    char message[64];
    std::snprintf(message, sizeof message, "Script %d does not exist.", scriptIndex);
    ReportCompileErrorText(nullptr, CODE_KIND_PROGRAM, 0, message);
    return false;
  }
  ScriptArgumentList list = {argc, args};
  return Script_Execute(scriptIndex, self, other, argc, result, &list);
}

// The unit of a script the interpreter may call the plain way itself. A
// native script, and one whose bytecode is empty (its call returns at once,
// leaving even argument_count alone), take Script_Execute. This runs on every
// call: one unsigned comparison for both ends, and what the script worked out
// when it compiled.
CCode *PlainScriptUnit(int scriptIndex) {
  if (static_cast<unsigned>(scriptIndex) >= static_cast<unsigned>(g_ScriptCount)) return nullptr;
  const CScript *script = g_Scripts[scriptIndex];
  return script != nullptr ? script->GetPlainCode() : nullptr;
}

} // namespace

void TimelineScriptCall(int scriptIndex, CInstance *self, CInstance *other) {
  ScriptValue scratch = MakeReal(0);
  Script_Execute(scriptIndex, self, other, 0, &scratch, nullptr);
  FreeValue(scratch);
}

void Script_Install() {
  g_CodeCallableHooks.scriptExecute = InterpreterScriptCall;
  g_CodeCallableHooks.scriptUnit = PlainScriptUnit;
  g_CodeCallableHooks.scriptFailed = NameFailingScript;
  Script_InstallChunk();
}

// Before every load the registry and the machine learn again where scripts
// are found: a test, or a game run before, may have pointed them elsewhere.
static void ClearScripts() {
  g_CodeCallableHooks.findScript = Script_Find;
  g_CodeCallableHooks.lookup = Script_Lookup;
  Script_Clear();
}

// The scripts' chunk and the names constants resolve to.
void Script_InstallChunk() {
  Runner_RegisterChunk("SCPT", {Script_Load, nullptr, ClearScripts, Script_Prepare});
  g_ConstantSourceHooks.findAsset[CONST_ASSET_SCRIPT] = Script_Find;
}
