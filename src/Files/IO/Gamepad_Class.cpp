/*
 * Holds each pad's button and axis values as two sets, the latest and the one before, and answers
 * queries from them. Update moves the latest set back and copies in raw values; a press or release
 * is a crossing of the button threshold between the two sets, so it is reported until the next
 * Update. Flag bits in a query code let an axis answer as a button or a button as an axis, and the
 * X-Box remaps produce such codes. The slot array holds pointers to pads, and SetConnected
 * searches it for the index to report.
 */
#include "Files/IO/Gamepad_Class.h"

#include "Platform/Console.h"
#include "Files/IO/IO_Async.h"
#include "Files/IO/IO_Main.h"
#include "Platform/MemoryManager.h"

#include <cmath>
#include <cstring>

namespace {

const char *const kModule = "Gamepad_Class";

// Null when the count is 0. Entries may be null, and resizing the array never deletes the pads.
CGamepad **g_Pads = nullptr;
int g_PadCount = 0;

float *AllocValues(int count) {
  return static_cast<float *>(
      MemoryManager_Alloc(sizeof(float) * (count > 0 ? count : 0), kModule, __LINE__, MEMORY_ZERO_FILL));
}

void CopyValues(float *to, const float *from, int count) {
  if (to != nullptr && from != nullptr && count > 0) memcpy(to, from, sizeof(float) * count);
}

void ZeroValues(float *values, int count) {
  if (values != nullptr && count > 0) memset(values, 0, sizeof(float) * count);
}

} // namespace

CGamepad::CGamepad(int buttons, int axes)
    : m_connected(false), m_buttonCount(buttons > 0 ? buttons : 0), m_axisCount(axes > 0 ? axes : 0),
      m_buttonThreshold(0.5f), m_axisDeadZone(0.0f), m_vibrationLeft(0.0f), m_vibrationRight(0.0f) {
  m_previousButtons = AllocValues(m_buttonCount);
  m_currentButtons = AllocValues(m_buttonCount);
  m_currentAxes = AllocValues(m_axisCount);
  m_previousAxes = AllocValues(m_axisCount);
  DebugConsole.Output("GAMEPAD: %d axis values (last) at 0x%x\n", m_axisCount,
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_previousAxes)));
  m_description[0] = '\0';
}

CGamepad::~CGamepad() {
  MemoryManager_Free(m_previousButtons);
  MemoryManager_Free(m_currentButtons);
  MemoryManager_Free(m_currentAxes);
  MemoryManager_Free(m_previousAxes);
}

void CGamepad::SetConnected(bool connected) {
  bool changed = connected != m_connected;
  m_connected = connected;
  // Repeating the same state posts no second event.
  if (!changed) return;
  // Stays -1 for a pad that is not in the slot array; its event is posted all the same.
  int index = -1;
  for (int i = 0; i < g_PadCount; ++i)
    if (g_Pads[i] == this) index = i;
  DSMapPair pairs[2] = {{"event_type", 0.0, connected ? "gamepad discovered" : "gamepad lost"},
                        {"pad_index", static_cast<double>(index), nullptr}};
  int map = Async_MapFromPairs(2, pairs);
  if (map >= 0) Async_PostMapEvent(map, ASYNC_EVENT_SYSTEM);
  // Both sets are zeroed, so a plain button held at the moment of loss reads 0 and, with a
  // positive threshold, reports no release.
  if (!connected) ClearValues();
}

void CGamepad::SetDescription(const char *text) {
  if (text == nullptr || strncmp(text, m_description, sizeof(m_description)) == 0) return;
  strncpy(m_description, text, sizeof(m_description) - 1);
  // strncpy writes no terminator when the text fills all 511 bytes.
  m_description[sizeof(m_description) - 1] = '\0';
}

void CGamepad::ClearValues() {
  ZeroValues(m_previousButtons, m_buttonCount);
  ZeroValues(m_currentButtons, m_buttonCount);
  ZeroValues(m_currentAxes, m_axisCount);
  ZeroValues(m_previousAxes, m_axisCount);
}

void CGamepad::Resize(int buttons, int axes) {
  if (buttons < 0) buttons = 0;
  if (axes < 0) axes = 0;
  // An unchanged count keeps its values. A changed one zeroes both sets, since memory added by the
  // reallocation holds nothing usable.
  if (buttons != m_buttonCount) {
    m_previousButtons = static_cast<float *>(
        MemoryManager_Realloc(m_previousButtons, sizeof(float) * buttons, kModule, __LINE__, 0));
    m_currentButtons = static_cast<float *>(
        MemoryManager_Realloc(m_currentButtons, sizeof(float) * buttons, kModule, __LINE__, 0));
    m_buttonCount = buttons;
    ZeroValues(m_previousButtons, buttons);
    ZeroValues(m_currentButtons, buttons);
  }
  if (axes != m_axisCount) {
    m_currentAxes = static_cast<float *>(
        MemoryManager_Realloc(m_currentAxes, sizeof(float) * axes, kModule, __LINE__, 0));
    m_previousAxes = static_cast<float *>(
        MemoryManager_Realloc(m_previousAxes, sizeof(float) * axes, kModule, __LINE__, 0));
    m_axisCount = axes;
    ZeroValues(m_currentAxes, axes);
    ZeroValues(m_previousAxes, axes);
  }
}

// A remapped code may name an axis or button this pad lacks: it reads as 0.
float CGamepad::AxisAsButton(int code, const float *values) const {
  code &= ~GAMEPAD_AXIS_AS_BUTTON;
  // A trigger's range of -1 to 1 becomes 0 to 1, so 0.5 reads as 0.75. The dead zone plays no
  // part. Code 0x5002 arrives here as 0x4002 and reads axis 2.
  if (code & GAMEPAD_TRIGGER) {
    int index = code & ~(GAMEPAD_TRIGGER | GAMEPAD_NEGATIVE_HALF);
    if (index < 0 || index >= m_axisCount || values == nullptr) return 0.0f;
    return (values[index] + 1.0f) / 2.0f;
  }
  // Code 0x3007 reads the negative half of axis 7: with a dead zone of 0.2, -0.6 gives 0.6, while
  // -0.1 and 0.6 both give 0. The value is not rescaled as it is in AxisValue.
  if (code & GAMEPAD_NEGATIVE_HALF) {
    int index = code & ~GAMEPAD_NEGATIVE_HALF;
    if (index < 0 || index >= m_axisCount || values == nullptr) return 0.0f;
    float v = values[index];
    return v < -m_axisDeadZone ? std::fabs(v) : 0.0f;
  }
  if (code < 0 || code >= m_axisCount || values == nullptr) return 0.0f;
  float v = values[code];
  return v > m_axisDeadZone ? v : 0.0f;
}

// The arrays are parameters so that one code can be evaluated against the current and the previous
// set alike.
float CGamepad::ButtonFrom(int code, const float *buttons, const float *axes) const {
  if (code < 0) return 0.0f;
  if (code & GAMEPAD_AXIS_AS_BUTTON) return AxisAsButton(code, axes);
  return code < m_buttonCount ? buttons[code] : 0.0f;
}

bool CGamepad::ButtonCheck(int code) const {
  if (code < 0) return false;
  if (code & GAMEPAD_AXIS_AS_BUTTON) return AxisAsButton(code, m_currentAxes) >= m_buttonThreshold;
  return code < m_buttonCount && m_currentButtons[code] >= m_buttonThreshold;
}

bool CGamepad::ButtonPressed(int code) const {
  if (code < 0 || (!(code & GAMEPAD_AXIS_AS_BUTTON) && code >= m_buttonCount)) return false;
  // With a threshold of 0.5, going from 0.2 to 0.7 is a press, but 0.7 to 0.9 is not.
  // ButtonReleased tests the opposite crossing.
  return ButtonFrom(code, m_currentButtons, m_currentAxes) >= m_buttonThreshold &&
         ButtonFrom(code, m_previousButtons, m_previousAxes) < m_buttonThreshold;
}

bool CGamepad::ButtonReleased(int code) const {
  if (code < 0 || (!(code & GAMEPAD_AXIS_AS_BUTTON) && code >= m_buttonCount)) return false;
  return ButtonFrom(code, m_currentButtons, m_currentAxes) < m_buttonThreshold &&
         ButtonFrom(code, m_previousButtons, m_previousAxes) >= m_buttonThreshold;
}

float CGamepad::ButtonValue(int code) const { return ButtonFrom(code, m_currentButtons, m_currentAxes); }

float CGamepad::AxisValue(int code) const {
  if (code < 0) return 0.0f;
  // Code 0x1003 gives the stored value of button 3, with neither threshold nor dead zone applied.
  if (code & GAMEPAD_AXIS_AS_BUTTON) {
    int index = code & ~GAMEPAD_AXIS_AS_BUTTON;
    return index < m_buttonCount ? m_currentButtons[index] : 0.0f;
  }
  bool negate = (code & GAMEPAD_NEGATE) != 0;
  int index = code & ~GAMEPAD_NEGATE;
  if (index >= m_axisCount) return 0.0f;
  float v = m_currentAxes[index];
  float dz = m_axisDeadZone;
  // What lies beyond the dead zone is stretched over the full range, so the value grows from 0 at
  // its edge instead of jumping. With a zone of 0.2, -0.6 becomes -(0.4 / 0.8) = -0.5, and 1 stays
  // 1.
  if (dz > 0.0f) {
    float a = std::fabs(v);
    if (a < dz)
      v = 0.0f;
    else
      v = std::copysign((a - dz) / (1.0f - dz), v);
  }
  return negate ? -v : v;
}

void CGamepad::Update(const float *rawButtons, const float *rawAxes) {
  // The old values must move before the raw ones overwrite them. A null raw array leaves the
  // current values in place, which ends any press or release; otherwise it must hold as many
  // floats as the pad's count.
  CopyValues(m_previousButtons, m_currentButtons, m_buttonCount);
  if (m_axisCount > 0) CopyValues(m_previousAxes, m_currentAxes, m_axisCount);
  CopyValues(m_currentButtons, rawButtons, m_buttonCount);
  if (m_axisCount > 0) CopyValues(m_currentAxes, rawAxes, m_axisCount);
}

void CGamepad::SetVibration(float left, float right) {
  // Only stores the strengths, held to the range 0 to 1.
  m_vibrationLeft = left < 0.0f ? 0.0f : (left > 1.0f ? 1.0f : left);
  m_vibrationRight = right < 0.0f ? 0.0f : (right > 1.0f ? 1.0f : right);
}

// ---- The pad array ----

CGamepad **Gamepad_GetSlots() { return g_Pads; }
int Gamepad_GetSlotCount() { return g_PadCount; }

void Gamepad_SetSlotCount(int count) {
  if (count < 0) count = 0;
  if (count == 0) {
    MemoryManager_Free(g_Pads);
    g_Pads = nullptr;
  } else {
    CGamepad **grown = static_cast<CGamepad **>(
        MemoryManager_Alloc(sizeof(CGamepad *) * count, kModule, __LINE__, MEMORY_ZERO_FILL));
    // Added slots stay null from the zero fill. Shrinking drops the pointers past the new count
    // without deleting their pads, and an array obtained earlier from Gamepad_GetSlots is no
    // longer valid.
    for (int i = 0; i < g_PadCount && i < count; ++i) grown[i] = g_Pads[i];
    MemoryManager_Free(g_Pads);
    g_Pads = grown;
  }
  g_PadCount = count;
}

// ---- X-Box remaps ----

bool Gamepad_IsXBoxName(const char *name) {
  if (name == nullptr) return false;
  return strcmp(name, "Microsoft X-Box 360 pad") == 0 || strcmp(name, "Generic X-Box pad") == 0 ||
         strstr(name, "X-Box") != nullptr || strstr(name, "XBox") != nullptr || strstr(name, "xbox") != nullptr ||
         strstr(name, "x-box") != nullptr;
}

// Some results are plain button numbers, others axis codes: 0x3007 and 0x1007 are the two halves
// of axis 7, so one axis serves two buttons. Codes not listed pass through unchanged.
int Gamepad_XBoxButtonRemap(int code) {
  switch (code) {
  case 0x8001: return 0;
  case 0x8002: return 1;
  case 0x8003: return 2;
  case 0x8004: return 3;
  case 0x8005: return 4;
  case 0x8006: return 5;
  case 0x8007: return 0x5002;
  case 0x8008: return 0x5005;
  case 0x8009: return 6;
  case 0x800A: return 7;
  case 0x800B: return 9;
  case 0x800C: return 10;
  case 0x800D: return 0x3007;
  case 0x800E: return 0x1007;
  case 0x800F: return 0x3006;
  case 0x8010: return 0x1006;
  default: return code;
  }
}

// Axes 2 and 5 are absent here because the button remap reads them as triggers.
int Gamepad_XBoxAxisRemap(int code) {
  switch (code) {
  case 0x8011: return 0;
  case 0x8012: return 1;
  case 0x8013: return 3;
  case 0x8014: return 4;
  default: return code;
  }
}
