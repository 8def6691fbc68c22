#include "Files/Script/Script_Class.h"

#include "Files/Base/Console.h"
#include "Files/Object/Object_Class.h"
#include "Files/Code/Code_Globals.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

CCode *(*g_ScriptCodeFromIndexHook)(int codeIndex) = nullptr;
CCode *(*g_ScriptCodeFromTextHook)(const char *text, const char *unitName, bool *compiled) = nullptr;
void (*g_DeleteCodeHook)(CCode *code) = nullptr;
const CompiledCodeEntry *(*g_CompiledEntryHook)(int codeIndex) = nullptr;

namespace {

const char *const MODULE = "Files/Script/Script_Class";

char *Copy(const char *text) {
  size_t n = std::strlen(text) + 1;
  char *c = static_cast<char *>(MemoryManager_Alloc(n, MODULE, __LINE__, 0));
  std::memcpy(c, text, n);
  return c;
}

} // namespace

CScript::CScript(const char *name) : m_name(name) { Clear(); }

CScript::~CScript() { Clear(); }

void CScript::Clear() {
  // The legacy text stream is never made by this runtime (see GetText).
  m_textStream = nullptr;
  if (m_code != nullptr && g_DeleteCodeHook) g_DeleteCodeHook(m_code);
  m_code = nullptr;
  if (m_text != nullptr) MemoryManager_Free(m_text);
  m_text = nullptr;
}

bool CScript::LoadFromChunk(const uint8_t *record, const uint8_t *) {
  uint32_t at = ArchiveOffsetOf(record);
  if (!Archive_CheckRange("SCPT", at, 8, "a script record")) return false;
  const char *name = nullptr;
  if (!Archive_Text("SCPT", ArchiveU32(record), &name, "script name")) return false;
  m_name = name != nullptr ? name : "";
  Clear();
  if (Runner_CodeIndexMode()) {
    int32_t index = ArchiveI32(record + 4);
    if (!Runner_CheckCodeIndex("SCPT", index, "a script")) return false;
    m_codeIndex = index;
    return true;
  }
  const char *text = nullptr;
  if (!Archive_Text("SCPT", ArchiveU32(record + 4), &text, "script text")) return false;
  if (text != nullptr) m_text = Copy(text);
  return true;
}

bool CScript::Compile() {
  if (g_CompiledBuild) {
    m_compiledEntry = g_CompiledEntryHook ? g_CompiledEntryHook(m_codeIndex) : nullptr;
    return true;
  }
  if (g_ArchiveHasBytecode) {
    if (g_ScriptCodeFromIndexHook) m_code = g_ScriptCodeFromIndexHook(m_codeIndex);
    return true;
  }
  char *text = GetText();
  bool compiled = true;
  char unit[256];
  std::snprintf(unit, sizeof unit, "Script.%s", m_name);
  if (g_ScriptCodeFromTextHook != nullptr) {
    m_code = g_ScriptCodeFromTextHook(text, unit, &compiled);
  } else if (m_text != nullptr) {
    compiled = false; // no compiler in this runtime
  }
  MemoryManager_Free(text);
  return compiled;
}

char *CScript::GetText() const {
  if (m_text != nullptr) return Copy(m_text);
  if (m_textStream != nullptr)
    DebugConsole.Output("Script %s: its text is scrambled by a scheme this runtime does not know\n", m_name);
  return Copy("");
}
