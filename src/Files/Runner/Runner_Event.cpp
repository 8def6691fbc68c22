/*
 * Turns an action list from the archive into one unit of event code. Setup reads the first action
 * record and takes a code index or a source text from it, depending on Runner_CodeIndexMode.
 * Compile comes after it and has work to do for source text alone; a failure there is shown as a
 * runtime error.
 */
#include "Files/Runner/Runner_Event.h"

#include "Files/Code/Code.h"
#include "Files/Runner/Runner_Form.h"

#include <cstdio>

namespace {

constexpr uint32_t ACTION_RECORD_SIZE = 64;

} // namespace

CEvent::~CEvent() { delete m_code; }

bool CEvent::Setup(const uint8_t *actionList, const uint8_t *, const char *chunk) {
  m_text = nullptr;
  delete m_code; // a subtype set up twice: the later entry wins
  m_code = nullptr;
  m_codeIndex = -1;
  if (actionList == nullptr) return true;
  uint32_t listAt = ArchiveOffsetOf(actionList);
  const uint8_t *list = Archive_Record(chunk, listAt, 4, "an action list");
  if (!list) return false;
  int32_t actions = ArchiveI32(list);
  if (actions <= 0) return true; // no action: the event stays absent
  // The check grows to eight bytes only here, because an empty list may end right after its count.
  if (!Archive_CheckRange(chunk, listAt, 8, "an action list")) return false;
  const uint8_t *action = Archive_Record(chunk, ArchiveU32(list + 4), ACTION_RECORD_SIZE, "an action record");
  if (!action) return false;
  if (Runner_CodeIndexMode()) {
    int32_t index = ArchiveI32(action + 32);
    if (!Runner_CheckCodeIndex(chunk, index, "an event")) return false;
    m_codeIndex = index;
    // There is no source text in this mode, but Exists() tests this pointer for null, so the empty
    // string marks the event as present.
    m_text = "";
    m_code = new CCode(index, false);
    return true;
  }
  const char *text = nullptr;
  if (!Archive_Text(chunk, ArchiveU32(action + 60), &text, "event code")) return false;
  m_text = text;
  if (text != nullptr) m_code = new CCode(text, false);
  return true;
}

bool CEvent::Compile() {
  if (Runner_CodeIndexMode()) return true;
  if (m_text == nullptr) return true;
  char name[256];
  const char *eventName = EventShortName(CurrentEvent.type, CurrentEvent.subtype);
  std::snprintf(name, sizeof name, "Object.%s.%s.%d", ReportObjectName(CurrentEvent.objectIndex), eventName,
                CurrentEvent.actionIndex);
  if (m_code == nullptr || CCode::Compile(m_code, name)) return true;
  char report[1024];
  std::snprintf(report, sizeof report, "COMPILATION ERROR in code action\n%s",
                CompileErrorText ? CompileErrorText : "");
  ShowRuntimeError(report, true);
  return false;
}
