/*
 * Holds one script from load to call: a load fills in a code index, a plain text or a compressed
 * text stream, and Compile turns the index or plain text into what Script_Execute runs. The name
 * is borrowed, from the archive or from the script table, so it must outlive the script. Clear
 * drops text and code but leaves the name, code index and compiled entry as they were.
 */
#include "Files/Script/Script_Class.h"

#include "Platform/Console.h"
#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/Runner/Runner.h"
#include "Files/Support/Support.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>

CScript::CScript(const char *name) : m_name(name) { Clear(); }

CScript::~CScript() { Clear(); }

void CScript::Clear() {
  if (m_textStream != nullptr) DeleteStream(m_textStream);
  m_textStream = nullptr;
  // The unit may point into m_text, so it goes before the text is freed; m_plainCode is only an
  // alias of it and is never deleted.
  delete m_code;
  m_code = nullptr;
  m_plainCode = nullptr;
  if (m_text != nullptr) MemoryManager_Free(m_text);
  m_text = nullptr;
}

bool CScript::LoadFromChunk(const uint8_t *record, const uint8_t *) {
  uint32_t at = ArchiveOffsetOf(record);
  // Eight bytes cover the name offset and the second word, which is a code index or a text offset
  // depending on the mode.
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
  if (text != nullptr) m_text = DupString(text);
  return true;
}

bool CScript::LoadFromStream(CMemoryStream *stream, char **name) {
  *name = nullptr;
  Clear();
  if (stream == nullptr || !StreamReadText(stream, name)) return false;
  // The table's name must not be null here: Script_Prepare takes its length when it reports a
  // failure.
  if (*name == nullptr) *name = DupString("");
  m_name = *name;
  int32_t version = 0;
  if (!StreamReadInt32(stream, &version)) return false;
  if (version == 400) {
    // Kept as stored; GetText restores it when asked.
    m_textStream = ZDecompressStream(stream);
    return m_textStream != nullptr;
  }
  if (version == 800) return StreamReadText(stream, &m_text);
  return false;
}

bool CScript::Compile() {
  m_plainCode = nullptr;
  // No unit is made here, and Script_Execute takes a null GetCode as the sign to call the native
  // entry.
  if (g_CompiledBuild) {
    m_compiledEntry = Code_GetCompiledEntry(m_codeIndex);
    return true;
  }
  delete m_code;
  bool ok = true;
  if (g_ArchiveHasBytecode) {
    m_code = new CCode(m_codeIndex, false);
  } else {
    // The unit keeps a pointer to its text: it compiles the script's own copy.
    m_code = new CCode(m_text != nullptr ? m_text : "", false);
    // Without a text nothing is compiled and the script still counts as a success.
    if (m_text != nullptr) {
      char unit[256];
      std::snprintf(unit, sizeof unit, "Script.%s", m_name);
      ok = CCode::Compile(m_code, unit);
    }
  }
  const VMBuffer *bytecode = m_code->GetVMBuffer();
  // Bytecode of size 0 leaves m_plainCode null, so the call goes through Script_Execute, which
  // returns at once.
  if (bytecode == nullptr || bytecode->GetSize() > 0) m_plainCode = m_code;
  return ok;
}

char *CScript::GetText() const {
  if (m_text != nullptr) return DupString(m_text);
  if (m_textStream != nullptr) {
    // Descrambled on a copy: the script keeps its stream as stored.
    CMemoryStream copy;
    copy.WriteBytes(m_textStream->GetData(), m_textStream->GetSize());
    copy.SetPosition(0);
    if (StreamDescramble(&copy, 0, copy.GetSize())) {
      char *text = nullptr;
      copy.ReadString(&text);
      return text != nullptr ? text : DupString("");
    }
    DebugConsole.Output("Script %s: its text is scrambled by a scheme this runtime does not know\n", m_name);
  }
  return DupString("");
}
