// CEvent, one unit of event code, as the archive loader builds it from the
// action lists of objects and of timeline moments.
#pragma once

#include <cstdint>

class CCode;

// One event of an object or of a timeline moment.
class CEvent {
public:
  CEvent() = default;
  virtual ~CEvent(); // frees its code unit
  CEvent(const CEvent &) = delete;
  CEvent &operator=(const CEvent &) = delete;

  // Sets the event up from an action list in the archive (none: an event
  // without code). False, with the failure recorded, for a damaged list.
  bool Setup(const uint8_t *actionList, const uint8_t *image, const char *chunk);
  // Compiles the code under the unit name of the running event (the
  // object or timeline index, the event and the action).
  bool Compile();

  CCode *GetCode() const { return m_code; }
  const char *GetText() const { return m_text; }
  int32_t GetCodeIndex() const { return m_codeIndex; }
  bool Exists() const { return m_text != nullptr; }

  CCode *m_code = nullptr;      // owned
  const char *m_text = nullptr; // in the archive, or "" in code-index mode; none: no event
  int32_t m_codeIndex = -1;
};
