// The Linux gamepad slots: one slot per joystick device number, fed from
// the joystick back end (Platform/Linux/Joystick_Linux.h) once a step.
#include "Files/IO/Gamepad_Class.h"

#include "Files/IO/IO_Main.h"
#include "Platform/Console.h"
#include "Platform/Linux/Joystick_Linux.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <ctime>

namespace {

const char *const kModule = "Gamepad_Linux";

// The device side of one slot. A negative fd means no device is open, which is what sends the poll
// into its reopen branch. The raw arrays keep the last reported values between polls, since an
// event carries only one changed control; buttons and axes are their bounds.
struct GamepadSlot {
  int fd;
  float *rawButtons;
  float *rawAxes;
  int buttons;
  int axes;
  int (*buttonRemap)(int);
  int (*axisRemap)(int);
};

GamepadSlot g_Slots[GAMEPAD_SLOTS] = {{-1, nullptr, nullptr, 0, 0, nullptr, nullptr},
                                      {-1, nullptr, nullptr, 0, 0, nullptr, nullptr},
                                      {-1, nullptr, nullptr, 0, 0, nullptr, nullptr},
                                      {-1, nullptr, nullptr, 0, 0, nullptr, nullptr}};
uint32_t g_PollCounter = 0;
// Microseconds on the monotonic clock, with -1 meaning that no hold is being timed.
int64_t g_ExitHoldStart = -1;
int64_t g_ExitHoldNow = -1;
// A printf format that is given the slot number, so slot 2 opens /dev/input/js2 by default.
char g_DevicePattern[256] = "/dev/input/js%d";

bool SlotInRange(int slot) { return slot >= 0 && slot < GAMEPAD_SLOTS; }

void DevicePath(char *out, size_t size, int slot) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(out, size, g_DevicePattern, slot);
#pragma GCC diagnostic pop
}

// The counts go to zero together with the arrays, so the poll's bounds checks reject every event
// until Gamepad_ConfigureSlot allocates again.
void FreeRaw(GamepadSlot &s) {
  MemoryManager_Free(s.rawButtons);
  MemoryManager_Free(s.rawAxes);
  s.rawButtons = s.rawAxes = nullptr;
  s.buttons = s.axes = 0;
}

int64_t MonotonicMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void LauncherExitCheck() {
  bool armed = g_GameLoopHooks.launcherExitArmed != nullptr && g_GameLoopHooks.launcherExitArmed();
  if (!armed) return;
  if (g_Slots[0].fd < 0) return;
  // All four keys must be down at every poll; letting go of one restarts the timing. With a start
  // of 5000000, the game stops at the first poll later than 7000000, two seconds on.
  bool held = IO_KeyDown(54) && IO_KeyDown(55) && IO_KeyDown(56) && IO_KeyDown(57);
  if (!held) {
    g_ExitHoldStart = g_ExitHoldNow = -1;
    return;
  }
  if (g_ExitHoldStart < 0) g_ExitHoldStart = MonotonicMicros();
  g_ExitHoldNow = MonotonicMicros();
  if (g_ExitHoldNow - g_ExitHoldStart > 2000000 && g_GameLoopHooks.stopGame != nullptr) g_GameLoopHooks.stopGame();
}

} // namespace

void Gamepad_SetDevicePattern(const char *pattern) {
  snprintf(g_DevicePattern, sizeof(g_DevicePattern), "%s", pattern ? pattern : "/dev/input/js%d");
}

int Gamepad_GetSlotFd(int slot) { return SlotInRange(slot) ? g_Slots[slot].fd : -1; }

void Gamepad_SetSlotFd(int slot, int fd) {
  if (SlotInRange(slot)) g_Slots[slot].fd = fd;
}

void Gamepad_InitLinux() {
  // A second start (a game loaded again in the same process) first lets go
  // of the pads and devices of the first.
  if (Gamepad_GetSlotCount() > 0) Gamepad_ShutdownLinux();
  DebugConsole.Output("GAMEPAD: Initialising Ubuntu support\n");
  Gamepad_SetSlotCount(GAMEPAD_SLOTS);
  g_PollCounter = 0;
  g_ExitHoldStart = g_ExitHoldNow = -1;
  CGamepad **pads = Gamepad_GetSlots();
  for (int s = 0; s < GAMEPAD_SLOTS; ++s) {
    // These sizes last only until a device is found, when Gamepad_ConfigureSlot resizes the pad to
    // the real counts.
    pads[s] = new CGamepad(16, 4);
    FreeRaw(g_Slots[s]);
    g_Slots[s].fd = -1;
    Gamepad_OpenDevice(s, pads[s]);
  }
}

void Gamepad_OpenDevice(int slot, CGamepad *pad) {
  if (!SlotInRange(slot)) return;
  char path[300];
  DevicePath(path, sizeof(path), slot);
  int fd = Joystick_Open(path);
  // Stored even when the open failed, so the slot stays due for another try, and stored first
  // because Gamepad_EnumerateDevice takes the descriptor from the slot.
  g_Slots[slot].fd = fd;
  if (fd >= 0) Gamepad_EnumerateDevice(slot, pad);
}

void Gamepad_EnumerateDevice(int slot, CGamepad *pad) {
  if (!SlotInRange(slot)) return;
  int fd = g_Slots[slot].fd;
  DebugConsole.Output("GAMEPAD: Enumerating %d\n", fd);
  char name[128] = {0};
  int buttons = 0, axes = 0;
  const bool named = Joystick_Describe(fd, name, sizeof(name), &buttons, &axes);
  Gamepad_ConfigureSlot(slot, pad, named ? name : nullptr, buttons, axes);
}

void Gamepad_ConfigureSlot(int slot, CGamepad *pad, const char *name, int buttons, int axes) {
  if (!SlotInRange(slot)) return;
  GamepadSlot &s = g_Slots[slot];
  // Cleared first, so a pad plugged into this slot later does not inherit the remapping of the one
  // before.
  s.buttonRemap = s.axisRemap = nullptr;
  if (name == nullptr) {
    name = "Unknown";
  } else if (Gamepad_IsXBoxName(name)) {
    s.buttonRemap = Gamepad_XBoxButtonRemap;
    s.axisRemap = Gamepad_XBoxAxisRemap;
  }
  DebugConsole.Output("GAMEPAD: device name %s\n", name);
  // Must come before the counts are set, because it zeroes them.
  FreeRaw(s);
  s.buttons = buttons > 0 ? buttons : 0;
  s.axes = axes > 0 ? axes : 0;
  // Zero fill makes each button read as released and each axis as centred until its first event.
  s.rawButtons = static_cast<float *>(
      MemoryManager_Alloc(sizeof(float) * s.buttons, kModule, __LINE__, MEMORY_ZERO_FILL));
  s.rawAxes = static_cast<float *>(MemoryManager_Alloc(sizeof(float) * s.axes, kModule, __LINE__, MEMORY_ZERO_FILL));
  DebugConsole.Output("GAMEPAD: buttons - %d, axes - %d\n", s.buttons, s.axes);
  if (pad != nullptr) {
    // The pad gets the same sizes as the raw arrays, which the poll hands to Update without their
    // lengths.
    pad->Resize(s.buttons, s.axes);
    pad->SetDescription(name);
    pad->SetConnected(true);
  }
}

void Gamepad_PollLinux() {
  int count = Gamepad_GetSlotCount();
  if (count <= 0) return;
  CGamepad **pads = Gamepad_GetSlots();
  ++g_PollCounter;
  bool activity = false;
  for (int slot = 0; slot < GAMEPAD_SLOTS && slot < count; ++slot) {
    GamepadSlot &s = g_Slots[slot];
    CGamepad *pad = pads[slot];
    if (s.fd < 0) {
      // Spreads the reopening: each closed slot is tried once in four polls, slot 1 at polls 1, 5
      // and 9, slot 0 at 4 and 8. A device opened here is first read at the next poll.
      if (g_PollCounter % 4 == static_cast<uint32_t>(slot)) Gamepad_OpenDevice(slot, pad);
      continue;
    }
    char path[300];
    DevicePath(path, sizeof(path), slot);
    // An unplugged device is closed here, which puts the slot back on the reopen path.
    if (!Joystick_Present(path)) {
      Joystick_Close(s.fd);
      s.fd = -1;
      if (pad != nullptr) pad->SetConnected(false);
      continue;
    }
    GamepadEvent e;
    while (Joystick_ReadEvent(s.fd, &e)) {
      activity = true;
      // The driver marks the starting state it reports after an open with the init flag; without
      // it those events count like ordinary ones.
      uint8_t type = e.type & ~JOYSTICK_EVENT_INIT;
      if (type & JOYSTICK_EVENT_AXIS) {
        // Full deflection, 32767, becomes 1.0, while -32768 lands just below -1.0.
        if (e.number < s.axes) s.rawAxes[e.number] = static_cast<float>(e.value / 32767.0);
      } else if (type & JOYSTICK_EVENT_BUTTON) {
        if (e.number < s.buttons) s.rawButtons[e.number] = static_cast<float>(e.value);
      }
    }
    // Runs even when no event came, with the values kept from earlier polls.
    if (pad != nullptr) pad->Update(s.rawButtons, s.rawAxes);
  }
  if (activity) XWindow_ResetScreenSaver();
  LauncherExitCheck();
}

// Codes pass through unchanged for a slot out of range or a device without a remap table.
int Gamepad_RemapButton(int slot, int code) {
  if (SlotInRange(slot) && g_Slots[slot].buttonRemap != nullptr) return g_Slots[slot].buttonRemap(code);
  return code;
}

int Gamepad_RemapAxis(int slot, int code) {
  if (SlotInRange(slot) && g_Slots[slot].axisRemap != nullptr) return g_Slots[slot].axisRemap(code);
  return code;
}

void Gamepad_ShutdownLinux() {
  CGamepad **pads = Gamepad_GetSlots();
  int count = Gamepad_GetSlotCount();
  for (int i = 0; i < count; ++i) {
    delete pads[i];
    pads[i] = nullptr;
  }
  for (GamepadSlot &s : g_Slots) {
    if (s.fd >= 0) Joystick_Close(s.fd);
    s.fd = -1;
    FreeRaw(s);
    s.buttonRemap = s.axisRemap = nullptr;
  }
  // With the count at zero Gamepad_PollLinux returns at once, and Gamepad_InitLinux sees nothing
  // left to shut down.
  Gamepad_SetSlotCount(0);
}
