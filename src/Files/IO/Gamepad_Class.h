// Gamepads: one CGamepad per slot keeps the current and previous button and
// axis values; the Linux slots feed them from the joystick devices
// (Platform/Linux/Joystick_Linux.h) once a step.
#pragma once

#include <cstdint>

// Codes: bit 12 reads an axis as a button (bit 13 its negative half, bit 14 a
// trigger) or, for an axis query, a button as an axis; bit 15 negates an axis.
constexpr int GAMEPAD_AXIS_AS_BUTTON = 0x1000;
constexpr int GAMEPAD_NEGATIVE_HALF = 0x2000;
constexpr int GAMEPAD_TRIGGER = 0x4000;
constexpr int GAMEPAD_NEGATE = 0x8000;
constexpr int GAMEPAD_SLOTS = 4;

class CGamepad {
public:
  CGamepad(int buttons, int axes);
  ~CGamepad();
  CGamepad(const CGamepad &) = delete;
  CGamepad &operator=(const CGamepad &) = delete;

  void SetConnected(bool connected);
  bool IsConnected() const { return m_connected; }
  void SetDescription(const char *text);
  const char *GetDescription() const { return m_description; }
  void ClearValues();
  void Resize(int buttons, int axes);
  int GetButtonCount() const { return m_connected ? m_buttonCount : 0; }
  int GetAxisCount() const { return m_connected ? m_axisCount : 0; }
  float AxisAsButton(int code, const float *values) const;
  bool ButtonCheck(int code) const;
  bool ButtonPressed(int code) const;
  bool ButtonReleased(int code) const;
  float ButtonValue(int code) const;
  float AxisValue(int code) const;
  void Update(const float *rawButtons, const float *rawAxes);
  void SetVibration(float left, float right);

  float GetButtonThreshold() const { return m_buttonThreshold; }
  void SetButtonThreshold(float t) { m_buttonThreshold = t; }
  float GetAxisDeadZone() const { return m_axisDeadZone; }
  void SetAxisDeadZone(float dz) { m_axisDeadZone = dz; }
  float GetVibrationLeft() const { return m_vibrationLeft; }
  float GetVibrationRight() const { return m_vibrationRight; }

private:
  float ButtonFrom(int code, const float *buttons, const float *axes) const;

  bool m_connected;
  int32_t m_buttonCount;
  int32_t m_axisCount;
  float *m_previousButtons;
  float *m_currentButtons;
  float *m_currentAxes;
  float *m_previousAxes;
  float m_buttonThreshold;
  float m_axisDeadZone;
  float m_vibrationLeft, m_vibrationRight;
  char m_description[512];
};

// The pad array the built-ins index.
CGamepad **Gamepad_GetSlots();
int Gamepad_GetSlotCount();
void Gamepad_SetSlotCount(int count);

// Linux slots.
void Gamepad_InitLinux();
void Gamepad_OpenDevice(int slot, CGamepad *pad);
void Gamepad_EnumerateDevice(int slot, CGamepad *pad);
// What enumeration does once the device's name and counts are known; a null
// name is a failed name request.
void Gamepad_ConfigureSlot(int slot, CGamepad *pad, const char *name, int buttons, int axes);
void Gamepad_PollLinux();
int Gamepad_RemapButton(int slot, int code);
int Gamepad_RemapAxis(int slot, int code);
void Gamepad_ShutdownLinux();
bool Gamepad_IsXBoxName(const char *name);
int Gamepad_XBoxButtonRemap(int code);
int Gamepad_XBoxAxisRemap(int code);

// Device access for tests: the path pattern ("/dev/input/js%d") and a slot's
// descriptor.
void Gamepad_SetDevicePattern(const char *pattern);
int Gamepad_GetSlotFd(int slot);
void Gamepad_SetSlotFd(int slot, int fd);

// The launcher exit check of the Linux slots runs only when this game
// returns to another; it asks the loop through the window's g_GameLoopHooks.
