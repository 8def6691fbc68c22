// Display, GUI, device and OS queries of the platform family. Most read the
// state of the window and input layers, the room drawing and the renderer.
#include "Files/Function/Zuno_Display.h"

#include <clocale>
#include <cmath>
#include <cstring>

#include "Files/Code/Code.h"
#include "Files/Variable/Variable.h"
#include "Files/Function/Function_GraphicsLocal.h"
#include "Files/Graphics/Graphics.h"
#include "Files/IO/IO.h"
#include "Files/Room/Room.h"
#include "Files/Run/Run.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"

using namespace graphics_args;

namespace {

constexpr float kNotGiven = 2147483648.0f;

bool OneReal(int argc, ScriptValue *args) { return argc == 1 && KindOf(args[0]) == KIND_REAL; }

// A GUI change made while the GUI events draw takes effect at once.
void GuiChanged() {
  if (RoomSettings.inGUIPass) Room_SetGUIProjection();
}

void ResetMaximise(bool on) {
  RoomSettings.guiMaximise = on;
  RoomSettings.guiMaximiseOffsetX = RoomSettings.guiMaximiseOffsetY = kNotGiven;
  RoomSettings.guiMaximiseScaleX = RoomSettings.guiMaximiseScaleY = 1.0f;
}

// The device of a truncated argument, or -1 outside the ten devices.
int RawDevice(ScriptValue *args) {
  const int d = Truncated(args, 0);
  return d >= 0 && d < IO_MOUSE_DEVICES ? d : -1;
}

bool DeviceButton(const uint8_t (*buttons)[IO_MOUSE_BUTTONS], ScriptValue *args) {
  return IO_CheckMouseButton(buttons, Rounded(args, 1), Rounded(args, 0));
}

// A raw window position of device d in GUI units across (horizontal) or down.
double MouseToGui(int d, bool horizontal) {
  int left, top, right, bottom;
  Window_GetAspectViewport(&left, &top, &right, &bottom);
  const float offset = static_cast<float>(horizontal ? left : top);
  float W = static_cast<float>(horizontal ? Window_GetWindowWidth() : Window_GetWindowHeight());
  float G = static_cast<float>(horizontal ? RoomSettings.guiWidth : RoomSettings.guiHeight);
  if (G < 0.0f)
    G = W;
  else
    W -= 2.0f * offset;
  const float scale = W != 0.0f ? G / W : 1.0f;
  const float raw = static_cast<float>(horizontal ? IO_State.deviceMouseX[d] : IO_State.deviceMouseY[d]);
  const float position = raw * scale - scale * offset;
  return std::floor(static_cast<double>(position));
}

void MouseToGuiBuiltin(ScriptValue &result, int argc, ScriptValue *args, bool horizontal, const char *message) {
  if (!OneReal(argc, args)) {
    ShowRuntimeError(message, false);
    return;
  }
  const int d = RealToInt(args[0].real);
  if (d < 0 || d >= IO_MOUSE_DEVICES) return;
  SetReal(result, MouseToGui(d, horizontal));
}

// The answer of os_get_language, cached between calls: a failed look-up answers
// what the last one found.
char s_Language[3] = "en";

} // namespace

// ------------------------------------------------------------ OS and display

// Reads the language from the environment's locale, then puts the process
// locale back: the runtime formats and reads its numbers with '.'.
BUILTIN(F_OSGetLanguage) {
  const char *current = std::setlocale(LC_ALL, nullptr);
  char *saved = current != nullptr ? DupString(current) : nullptr;
  if (const char *name = std::setlocale(LC_ALL, "")) {
    s_Language[0] = name[0];
    if (name[0] != '\0') s_Language[1] = name[1];
    s_Language[2] = '\0';
  }
  std::setlocale(LC_ALL, saved != nullptr ? saved : "C");
  if (saved != nullptr) FreeString(saved);
  SetString(result, s_Language);
}
BUILTIN(F_OSGetRegion) { SetString(result, "us"); }
BUILTIN(F_CodeIsCompiled) {
  if (argc != 0) {
    ShowRuntimeError("Illegal argument count", false);
    return;
  }
  SetReal(result, 1.0);
}
BUILTIN(F_DisplayGetDpiX) { SetReal(result, static_cast<double>(DisplayDpiX)); }
BUILTIN(F_DisplayGetDpiY) { SetReal(result, static_cast<double>(DisplayDpiY)); }
BUILTIN(F_WindowHasFocus) { SetReal(result, 1.0); }
BUILTIN(F_OSIsNetworkConnected) { SetReal(result, 1.0); }
// The platform layer has no power saving to switch.
BUILTIN(F_OSPowersaveEnable) {}
// The platform layer cannot lock the orientation; only the argument's kind
// check remains.
BUILTIN(F_OSLockOrientation) { (void)ArgAsInt32(args, 0); }

// ------------------------------------------------------------ GUI size

BUILTIN(F_DisplaySetGuiSize) {
  RoomSettings.guiWidth = Truncated(args, 0);
  RoomSettings.guiHeight = Truncated(args, 1);
  ResetMaximise(false);
  GuiChanged();
}
BUILTIN(F_DisplaySetGuiMaximise) {
  ResetMaximise(true);
  RoomSettings.guiWidth = RoomSettings.guiHeight = -1;
  if (argc > 0) RoomSettings.guiMaximiseScaleX = Single(args, 0);
  if (argc > 1) RoomSettings.guiMaximiseScaleY = Single(args, 1);
  if (argc > 2) RoomSettings.guiMaximiseOffsetX = Single(args, 2);
  if (argc > 3) RoomSettings.guiMaximiseOffsetY = Single(args, 3);
  GuiChanged();
}
BUILTIN(F_DisplayGetGuiWidth) {
  SetReal(result, RoomSettings.guiWidth >= 0 ? RoomSettings.guiWidth : Window_GetWindowWidth());
}
BUILTIN(F_DisplayGetGuiHeight) {
  SetReal(result, RoomSettings.guiHeight >= 0 ? RoomSettings.guiHeight : Window_GetWindowHeight());
}

// ------------------------------------------------------------ mouse per device

BUILTIN(F_DeviceMouseX) { SetReal(result, Window_GetDeviceMouseX(Rounded(args, 0))); }
BUILTIN(F_DeviceMouseY) { SetReal(result, Window_GetDeviceMouseY(Rounded(args, 0))); }
BUILTIN(F_DeviceMouseRawX) {
  const int d = RawDevice(args);
  SetReal(result, d >= 0 ? IO_State.deviceMouseX[d] : 0);
}
BUILTIN(F_DeviceMouseRawY) {
  const int d = RawDevice(args);
  SetReal(result, d >= 0 ? IO_State.deviceMouseY[d] : 0);
}
BUILTIN(F_DeviceMouseCheckButton) { SetReal(result, DeviceButton(IO_State.mouseDown, args) ? 1.0 : 0.0); }
BUILTIN(F_DeviceMouseCheckButtonPressed) { SetReal(result, DeviceButton(IO_State.mousePressed, args) ? 1.0 : 0.0); }
BUILTIN(F_DeviceMouseCheckButtonReleased) { SetReal(result, DeviceButton(IO_State.mouseReleased, args) ? 1.0 : 0.0); }
BUILTIN(F_DeviceMouseXToGui) {
  MouseToGuiBuiltin(result, argc, args, true, "Too few arguments to device_mouse_x_to_gui()");
}
BUILTIN(F_DeviceMouseYToGui) {
  MouseToGuiBuiltin(result, argc, args, false, "Too few arguments to device_mouse_y_to_gui()");
}

// ------------------------------------------------------------ application surface

BUILTIN(F_ApplicationSurfaceEnable) { ApplicationSurface_SetEnabled(Above(args, 0)); }
BUILTIN(F_ApplicationSurfaceIsEnabled) { SetReal(result, ApplicationSurface_IsEnabled() ? 1.0 : 0.0); }
BUILTIN(F_ApplicationSurfaceDrawEnable) {
  if (argc != 1) {
    ShowRuntimeError("Illegal argument count", false);
    return;
  }
  if (KindOf(args[0]) != KIND_REAL) {
    ShowRuntimeError("Illegal argument type", false);
    return;
  }
  ApplicationSurface.drawAutomatically = args[0].real > 0.5;
}
BUILTIN(F_ApplicationGetPosition) {
  int left, top, right, bottom;
  Window_GetAspectViewport(&left, &top, &right, &bottom);
  const double values[4] = {static_cast<double>(left), static_cast<double>(top), static_cast<double>(right),
                            static_cast<double>(bottom)};
  MakeRealArrayResult(result, values, 4);
}
