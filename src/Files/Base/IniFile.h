// Ini texts parsed whole into sections and keys. New sections and keys go to
// the head of their lists, so the one added last wins a look-up and writing
// emits them in the reverse of reading order.
#pragma once

#include <cstdint>

struct IniKey {
  IniKey *next;
  char *name;
  char *value;
};

struct IniSection {
  IniSection *next;
  IniKey *keys;
  char *name;
};

// Writes an ini file's text back where the file belongs (the save area): the
// opener hands it over with the file's bytes. False when the write failed.
using IniWriteBack = bool (*)(const char *name, const void *bytes, int count);

class IniFile {
public:
  IniFile();
  ~IniFile();
  IniFile(const IniFile &) = delete;
  IniFile &operator=(const IniFile &) = delete;

  // Parses the named file's bytes (null when there is no such file; the
  // caller keeps them), which flushes write back through writeBack; with
  // loadNow the contents are also traced on the console (start-up), the
  // script built-ins open quietly. False when there was no file.
  bool Open(const char *name, const uint8_t *bytes, int length, bool loadNow, IniWriteBack writeBack);
  bool OpenFromString(const char *text);
  bool Parse();

  IniSection *FindSection(const char *name) const;
  IniKey *FindKey(const char *section, const char *key) const;
  const char *ReadString(const char *section, const char *key, const char *defaultValue) const;
  int ReadInt(const char *section, const char *key, int defaultValue) const;
  float ReadReal(const char *section, const char *key, float defaultValue) const;

  bool WriteString(const char *section, const char *key, const char *value);
  bool DeleteKey(const char *section, const char *key);
  bool DeleteSection(const char *name);

  int TextLength() const;
  // The file's text (the caller frees it); written to the save area when dirty.
  char *Serialise();
  bool WriteFile(const char *text, int length);

  const char *FileName() const { return m_fileName; }
  IniSection *Sections() const { return m_sections; }
  bool IsDirty() const { return m_dirty; }

private:
  void Clear();
  void SkipBlanks();
  bool AtEnd() const { return m_cursor >= m_textLength; }
  IniSection *ReadSection();
  IniKey *ReadKey();

  char *m_fileName;
  IniWriteBack m_writeBack;
  int32_t m_textLength;
  IniSection *m_sections;
  int32_t m_cursor;
  char *m_text;
  int32_t m_lineCount;
  bool m_dirty;
};
