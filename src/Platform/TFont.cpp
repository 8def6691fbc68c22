/*
 * Stores a font description as plain values, with the name as its one owned memory-manager block,
 * and returns the font itself from its setters so calls can be chained.
 */
#include "Platform/TFont.h"

#include "Platform/MemoryManager.h"

#include <cstring>

namespace {

const char *const MODULE = "Platform/TFont";

char *Copy(const char *text) {
  const size_t n = std::strlen(text) + 1;
  char *c = static_cast<char *>(MemoryManager_Alloc(n, MODULE, __LINE__, 0));
  std::memcpy(c, text, n);
  return c;
}

} // namespace

TFont::~TFont() {
  if (m_name != nullptr) MemoryManager_Free(m_name);
}

IZNFont *TFont::SetParam(int value) {
  m_param = value;
  return this;
}

char *TFont::GetName() { return m_name != nullptr ? Copy(m_name) : nullptr; }

IZNFont *TFont::SetName(const char *text) {
  if (text == nullptr) {
    if (m_name != nullptr) MemoryManager_Free(m_name);
    m_name = nullptr;
    return this;
  }
  const size_t n = std::strlen(text) + 1;
  // The block's real size decides, so a shorter name leaves room for a longer one later. memmove
  // allows text to point into the current name.
  if (m_name != nullptr && MemoryManager_GetSize(m_name) >= static_cast<int64_t>(n)) {
    std::memmove(m_name, text, n);
    return this;
  }
  // Copied before the old block is freed, since text may lie inside it.
  char *copy = Copy(text);
  if (m_name != nullptr) MemoryManager_Free(m_name);
  m_name = copy;
  return this;
}

IZNFont *TFont::SetSize(int value) {
  m_size = value;
  return this;
}

IZNFont *TFont::SetStyle(int value) {
  m_style = value;
  return this;
}

IZNFont *TFont::Assign(IZNFont *other) {
  if (other == nullptr || other == this) return this;
  m_param = other->GetParam();
  // GetName hands over a fresh copy, so it is freed here once SetName has taken its own.
  char *name = other->GetName();
  SetName(name);
  if (name != nullptr) MemoryManager_Free(name);
  m_size = other->GetSize();
  m_style = other->GetStyle();
  m_param2 = other->GetParam2();
  return this;
}
