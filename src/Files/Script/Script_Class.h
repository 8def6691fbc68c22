// CScript: one named, callable unit of game code.
#pragma once

#include <cstdint>

class CCode;
class CMemoryStream;
struct CompiledCodeEntry;

class CScript {
public:
  explicit CScript(const char *name);
  virtual ~CScript();
  CScript(const CScript &) = delete;
  CScript &operator=(const CScript &) = delete;

  void Clear();
  // Reads a "SCPT" record; false (failure recorded) for a damaged one.
  bool LoadFromChunk(const uint8_t *record, const uint8_t *image);
  // Reads one script of the stream form: its name, then its own version
  // (400: a compressed, scrambled text stream; 800: the text). The name is a
  // new string for the caller's table, which the script then names itself by;
  // it is handed over (or none) whether or not the read succeeds.
  bool LoadFromStream(CMemoryStream *stream, char **name);
  bool Compile();
  // The source text: an owned copy the caller frees, "" without one.
  char *GetText() const;
  CCode *GetCode() const { return m_code; }
  // The code a call may run the plain way (Code_CallScriptUnit), known once
  // compiled; null where the call is the table's own: a native script, or
  // empty bytecode, whose call returns at once.
  CCode *GetPlainCode() const { return m_plainCode; }
  const CompiledCodeEntry *GetCompiledEntry() const { return m_compiledEntry; }
  int32_t GetCodeIndex() const { return m_codeIndex; }
  const char *GetName() const { return m_name; }

private:
  CMemoryStream *m_textStream = nullptr; // legacy scrambled text, owned
  CCode *m_code = nullptr;
  CCode *m_plainCode = nullptr; // m_code, or null
  const CompiledCodeEntry *m_compiledEntry = nullptr;
  int32_t m_codeIndex = -1; // code-index form
  char *m_text = nullptr;   // text form, owned
  const char *m_name;
};
