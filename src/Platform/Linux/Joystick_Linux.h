// The Linux joystick devices ("/dev/input/js%d"): opened without blocking,
// asked for their name and counts, and read one 8-byte event at a time. The
// gamepad slots of the input layer drive them.
#pragma once

#include <cstddef>
#include <cstdint>

struct GamepadEvent {
  uint32_t time;
  int16_t value;
  uint8_t type;
  uint8_t number;
};
static_assert(sizeof(GamepadEvent) == 8, "a joystick event is 8 bytes");
constexpr uint8_t JOYSTICK_EVENT_BUTTON = 0x01;
constexpr uint8_t JOYSTICK_EVENT_AXIS = 0x02;
constexpr uint8_t JOYSTICK_EVENT_INIT = 0x80;

// A descriptor, or -1 when the device cannot be opened.
int Joystick_Open(const char *path);
void Joystick_Close(int fd);
// False once the device file is gone (the pad was unplugged).
bool Joystick_Present(const char *path);
// The device's name into name (false when the name request fails) and its
// button and axis counts (0 when a count request fails).
bool Joystick_Describe(int fd, char *name, size_t size, int *buttons, int *axes);
// The next pending event; false when none is waiting.
bool Joystick_ReadEvent(int fd, GamepadEvent *event);
