/*
 * Turns ini text into linked lists of sections and keys, answers look-ups from them and writes
 * them back as text. Opening clears the old contents, copies the text and parses it with one
 * cursor that the reading methods share and move forward; the text is freed once the lists stand.
 * Edits change only the lists and set the dirty flag. Serialise rebuilds the text and, when dirty,
 * passes it to the write-back function; destruction saves nothing, so edits must be flushed before
 * it.
 */
#include "Files/Base/IniFile.h"

#include "Platform/Console.h"
#include "Platform/MemoryManager.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kModule = "Files/Base/IniFile";

char *CopyText(const char *text, size_t length) {
  char *block = static_cast<char *>(MemoryManager_Alloc(length + 1, kModule, __LINE__, MEMORY_ZERO_FILL));
  if (length > 0) std::memcpy(block, text, length);
  block[length] = '\0';
  return block;
}

// A null text becomes an empty string, so a key written with a null value still has a value to
// read.
char *CopyText(const char *text) { return CopyText(text ? text : "", text ? std::strlen(text) : 0); }

bool IsSpaceOrLine(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A key owns its name and value, so both go before the node.
void FreeKey(IniKey *key) {
  MemoryManager_Free(key->name);
  MemoryManager_Free(key->value);
  MemoryManager_Free(key);
}

void FreeSection(IniSection *section) {
  for (IniKey *key = section->keys; key != nullptr;) {
    IniKey *next = key->next;
    FreeKey(key);
    key = next;
  }
  MemoryManager_Free(section->name);
  MemoryManager_Free(section);
}

// The name is a stretch of the text and need not end in NUL. The zero fill leaves next and keys
// null, which the list walks rely on.
IniSection *NewSection(const char *name, size_t length) {
  IniSection *s = static_cast<IniSection *>(
      MemoryManager_Alloc(sizeof(IniSection), kModule, __LINE__, MEMORY_ZERO_FILL));
  s->name = CopyText(name, length);
  return s;
}

IniKey *NewKey(const char *name, size_t nameLength, const char *value, size_t valueLength) {
  IniKey *k = static_cast<IniKey *>(MemoryManager_Alloc(sizeof(IniKey), kModule, __LINE__, MEMORY_ZERO_FILL));
  k->name = CopyText(name, nameLength);
  k->value = CopyText(value, valueLength);
  return k;
}

// Writing this value to this key of this section is a command to save the file; WriteString never
// stores it.
const char *kCommandSection = "SYSTEM_COMMAND";
const char *kFlushKey = "INI_FILE_FLUSH";
const char *kFlushValue = "NOW";

} // namespace

IniFile::IniFile()
    : m_fileName(nullptr), m_writeBack(nullptr), m_textLength(0), m_sections(nullptr), m_cursor(0), m_text(nullptr),
      m_lineCount(0), m_dirty(false) {}

IniFile::~IniFile() { Clear(); }

// Returns the object to its freshly constructed state, so one IniFile can be opened again and
// again; unsaved edits are dropped.
void IniFile::Clear() {
  for (IniSection *s = m_sections; s != nullptr;) {
    IniSection *next = s->next;
    FreeSection(s);
    s = next;
  }
  m_sections = nullptr;
  if (m_fileName) MemoryManager_Free(m_fileName);
  if (m_text) MemoryManager_Free(m_text);
  m_fileName = nullptr;
  m_writeBack = nullptr;
  m_text = nullptr;
  m_textLength = 0;
  m_cursor = 0;
  m_lineCount = 0;
  m_dirty = false;
}

bool IniFile::Open(const char *name, const uint8_t *bytes, int length, bool loadNow, IniWriteBack writeBack) {
  Clear();
  if (name == nullptr) return false;
  m_fileName = CopyText(name);
  m_writeBack = writeBack;
  // Without bytes Parse returns false, but the name and writeBack are already kept, so keys
  // written afterwards can be saved as a new file.
  if (bytes != nullptr) {
    m_text = CopyText(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length));
    m_textLength = length;
    if (loadNow) DebugConsole.Output("%s file contents: %s\n", name, m_text);
  }
  return Parse();
}

// No file name is set, so Serialise only returns the text and clears the dirty flag.
bool IniFile::OpenFromString(const char *text) {
  Clear();
  if (text == nullptr) return false;
  m_textLength = static_cast<int32_t>(std::strlen(text));
  m_text = CopyText(text, static_cast<size_t>(m_textLength));
  return Parse();
}

// Passes blanks and comments, counting line ends.
void IniFile::SkipBlanks() {
  while (!AtEnd()) {
    char c = m_text[m_cursor];
    // A comment is passed up to its line end, not over it, so that the next turn still counts the
    // '\n'.
    if (c == '#' || c == ';') {
      while (!AtEnd() && m_text[m_cursor] != '\r' && m_text[m_cursor] != '\n') ++m_cursor;
    } else if (IsSpaceOrLine(c)) {
      if (c == '\n') ++m_lineCount;
      ++m_cursor;
    } else {
      return;
    }
  }
}

IniSection *IniFile::ReadSection() {
  // Anything before the '[' is passed over, so keys ahead of the first section are dropped. A
  // bracket that is never closed gives null.
  SkipBlanks();
  while (!AtEnd() && m_text[m_cursor] != '[') ++m_cursor;
  if (AtEnd()) return nullptr;
  int start = ++m_cursor;
  while (!AtEnd() && m_text[m_cursor] != ']') ++m_cursor;
  if (AtEnd()) return nullptr;
  IniSection *s = NewSection(m_text + start, static_cast<size_t>(m_cursor - start));
  ++m_cursor;
  return s;
}

IniKey *IniFile::ReadKey() {
  SkipBlanks();
  // At a '[' the cursor stays put, which lets Parse see the bracket and open the next section.
  if (AtEnd() || m_text[m_cursor] == '[') return nullptr;
  int start = m_cursor;
  while (!AtEnd() && m_text[m_cursor] != '=') ++m_cursor;
  if (AtEnd()) return nullptr;
  int nameEnd = m_cursor;
  while (nameEnd > start && IsSpaceOrLine(m_text[nameEnd - 1])) --nameEnd;
  ++m_cursor; // past '='

  // A value must start on the line of its '='.
  int lines = m_lineCount;
  int before = m_cursor;
  SkipBlanks();
  // The line count sees only '\n', so the bytes just passed are also searched for a lone CR or a
  // comment. In "a= ;none" the ';' means there is no value: the key is dropped and reading goes on
  // from the new cursor.
  bool crossed = m_lineCount != lines;
  for (int i = before; i < m_cursor && !crossed; ++i)
    if (m_text[i] == '\r' || m_text[i] == '\n' || m_text[i] == '#' || m_text[i] == ';') crossed = true;
  if (crossed) return nullptr;

  int valueStart = m_cursor;
  int valueEnd;
  // A quoted value may hold '#' and ';' and ends at the same kind of quote or at the line end.
  // What follows the closing quote on that line is ignored: a="x;y" z gives x;y.
  if (!AtEnd() && (m_text[m_cursor] == '"' || m_text[m_cursor] == '\'')) {
    char quote = m_text[m_cursor];
    valueStart = ++m_cursor;
    while (!AtEnd() && m_text[m_cursor] != quote && m_text[m_cursor] != '\r' && m_text[m_cursor] != '\n') ++m_cursor;
    valueEnd = m_cursor;
    if (!AtEnd() && m_text[m_cursor] == quote)
      while (!AtEnd() && m_text[m_cursor] != '\r' && m_text[m_cursor] != '\n') ++m_cursor;
  } else {
    while (!AtEnd()) {
      char c = m_text[m_cursor];
      if (c == '\r' || c == '\n' || c == '#' || c == ';') break;
      ++m_cursor;
    }
    valueEnd = m_cursor;
  }
  while (valueEnd > valueStart && (m_text[valueEnd - 1] == ' ' || m_text[valueEnd - 1] == '\t')) --valueEnd;
  return NewKey(m_text + start, static_cast<size_t>(nameEnd - start), m_text + valueStart,
                static_cast<size_t>(valueEnd - valueStart));
}

// True means that there was text, not that it held a section: a text without one gives an empty
// list. The text is freed at the end, so a second call returns false.
bool IniFile::Parse() {
  if (m_text == nullptr) return false;
  m_cursor = 0;
  m_lineCount = 0;
  // The UTF-8 byte order mark is stepped over so that a comment right behind it is still seen as
  // one; otherwise ReadSection would take a '[' inside that comment for a section.
  if (m_textLength > 2 && static_cast<uint8_t>(m_text[0]) == 0xEF && static_cast<uint8_t>(m_text[1]) == 0xBB &&
      static_cast<uint8_t>(m_text[2]) == 0xBF)
    m_cursor = 3;
  IniSection *current = ReadSection();
  if (current != nullptr) {
    current->next = m_sections;
    m_sections = current;
    while (!AtEnd()) {
      if (IniKey *key = ReadKey()) {
        key->next = current->keys;
        current->keys = key;
      } else if (!AtEnd() && m_text[m_cursor] == '[') {
        IniSection *s = ReadSection();
        // An unclosed '[' ends the parse; the sections read so far are kept.
        if (s == nullptr) break;
        s->next = m_sections;
        m_sections = s;
        current = s;
      }
    }
  }
  // Names and values are copies, so nothing in the lists points into the text any more.
  MemoryManager_Free(m_text);
  m_text = nullptr;
  return true;
}

// Names match exactly, upper and lower case being different.
IniSection *IniFile::FindSection(const char *name) const {
  if (name == nullptr) return nullptr;
  for (IniSection *s = m_sections; s != nullptr; s = s->next)
    if (std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}

IniKey *IniFile::FindKey(const char *section, const char *key) const {
  IniSection *s = FindSection(section);
  if (s == nullptr || key == nullptr) return nullptr;
  for (IniKey *k = s->keys; k != nullptr; k = k->next)
    if (std::strcmp(k->name, key) == 0) return k;
  return nullptr;
}

// The result still belongs to the key: it lasts until that key is rewritten or deleted or the file
// is cleared. The default is returned as passed.
const char *IniFile::ReadString(const char *section, const char *key, const char *defaultValue) const {
  IniKey *k = FindKey(section, key);
  return k ? k->value : defaultValue;
}

// The default covers only a missing key. A value is read as far as it is a number, so "12px" gives
// 12 and "abc" gives 0.
int IniFile::ReadInt(const char *section, const char *key, int defaultValue) const {
  IniKey *k = FindKey(section, key);
  return k ? std::atoi(k->value) : defaultValue;
}

float IniFile::ReadReal(const char *section, const char *key, float defaultValue) const {
  IniKey *k = FindKey(section, key);
  return k ? static_cast<float>(std::atof(k->value)) : defaultValue;
}

bool IniFile::WriteString(const char *section, const char *key, const char *value) {
  m_dirty = true;
  // Nothing written to the command section is stored. The dirty flag is already set, so a flush
  // attempts the write even without other edits, and the text it returns is freed unused.
  if (section != nullptr && std::strcmp(section, kCommandSection) == 0) {
    if (key != nullptr && value != nullptr && std::strcmp(key, kFlushKey) == 0 &&
        std::strcmp(value, kFlushValue) == 0)
      MemoryManager_Free(Serialise());
    return true;
  }
  if (section == nullptr || key == nullptr) return false;
  IniSection *s = FindSection(section);
  if (s == nullptr) {
    s = NewSection(section, std::strlen(section));
    s->next = m_sections;
    m_sections = s;
  }
  IniKey *k = nullptr;
  for (IniKey *p = s->keys; p != nullptr; p = p->next)
    if (std::strcmp(p->name, key) == 0) {
      k = p;
      break;
    }
  if (k == nullptr) {
    // The new key starts with an empty value, so that new and existing keys share the replacement
    // below.
    k = NewKey(key, std::strlen(key), "", 0);
    k->next = s->keys;
    s->keys = k;
  }
  MemoryManager_Free(k->value);
  k->value = CopyText(value);
  return true;
}

bool IniFile::DeleteKey(const char *section, const char *key) {
  m_dirty = true;
  IniSection *s = FindSection(section);
  if (s == nullptr || key == nullptr) return false;
  // Walking the links rather than the nodes lets the first key be unhooked like the others. Only
  // the match nearest the head goes, so an earlier duplicate in the text is found from then on.
  for (IniKey **link = &s->keys; *link != nullptr; link = &(*link)->next)
    if (std::strcmp((*link)->name, key) == 0) {
      IniKey *k = *link;
      *link = k->next;
      FreeKey(k);
      return true;
    }
  return false;
}

bool IniFile::DeleteSection(const char *name) {
  m_dirty = true;
  if (name == nullptr) return false;
  for (IniSection **link = &m_sections; *link != nullptr; link = &(*link)->next)
    if (std::strcmp((*link)->name, name) == 0) {
      IniSection *s = *link;
      *link = s->next;
      FreeSection(s);
      return true;
    }
  return false;
}

// Must count exactly what Serialise writes, which fills its block without checking the room. A
// section adds 4 for the brackets and CR LF, a key 5 for '=', two quotes and CR LF: section "a"
// with b = 1 takes 5 + 7 = 12 bytes.
int IniFile::TextLength() const {
  int total = 0;
  for (IniSection *s = m_sections; s != nullptr; s = s->next) {
    total += static_cast<int>(std::strlen(s->name)) + 4;
    for (IniKey *k = s->keys; k != nullptr; k = k->next)
      total += static_cast<int>(std::strlen(k->name) + std::strlen(k->value)) + 5;
  }
  return total;
}

char *IniFile::Serialise() {
  int length = TextLength();
  char *text = static_cast<char *>(
      MemoryManager_Alloc(static_cast<size_t>(length) + 1, kModule, __LINE__, MEMORY_ZERO_FILL));
  char *out = text;
  auto put = [&out](const char *s) {
    size_t n = std::strlen(s);
    std::memcpy(out, s, n);
    out += n;
  };
  for (IniSection *s = m_sections; s != nullptr; s = s->next) {
    put("[");
    put(s->name);
    put("]\r\n");
    for (IniKey *k = s->keys; k != nullptr; k = k->next) {
      put(k->name);
      put("=\"");
      put(k->value);
      put("\"\r\n");
    }
  }
  *out = '\0';
  // The folders are made by SaveFile under the save area, never beside the
  // unmapped name in the working folder.
  // A failed write keeps the file dirty, so the next flush tries again.
  if (m_dirty && m_fileName != nullptr)
    m_dirty = !WriteFile(text, length);
  else
    m_dirty = false;
  return text;
}

// Without a write-back function this counts as a failed write, so Serialise leaves the dirty flag
// set.
bool IniFile::WriteFile(const char *text, int length) {
  return m_writeBack != nullptr && m_writeBack(m_fileName, text, length);
}
