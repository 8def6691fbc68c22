// The display, GUI-layer, per-device mouse, application-surface and OS query
// built-ins of the platform family.
#pragma once

#include "Files/Code/Code.h"

// Gives every declaration below the same built-in signature; the macro is undefined at the end so
// that it does not leak into including files.
#define ZUNO_DISPLAY_BUILTIN(name) \
  void name(ScriptValue &result, CInstance *self, CInstance *other, int argc, ScriptValue *args)

ZUNO_DISPLAY_BUILTIN(F_OSGetLanguage);
ZUNO_DISPLAY_BUILTIN(F_OSGetRegion);
ZUNO_DISPLAY_BUILTIN(F_CodeIsCompiled);
ZUNO_DISPLAY_BUILTIN(F_DisplayGetDpiX);
ZUNO_DISPLAY_BUILTIN(F_DisplayGetDpiY);
ZUNO_DISPLAY_BUILTIN(F_DisplaySetGuiSize);
ZUNO_DISPLAY_BUILTIN(F_DisplayGetGuiWidth);
ZUNO_DISPLAY_BUILTIN(F_DisplayGetGuiHeight);
// Sets the GUI width and height to -1, which makes the two getters answer the window's size until
// F_DisplaySetGuiSize gives a size and turns maximising off.
ZUNO_DISPLAY_BUILTIN(F_DisplaySetGuiMaximise);
ZUNO_DISPLAY_BUILTIN(F_DeviceMouseCheckButton);
ZUNO_DISPLAY_BUILTIN(F_DeviceMouseCheckButtonPressed);
ZUNO_DISPLAY_BUILTIN(F_DeviceMouseCheckButtonReleased);
ZUNO_DISPLAY_BUILTIN(F_DeviceMouseX);
ZUNO_DISPLAY_BUILTIN(F_DeviceMouseY);
// The raw reads truncate the device number and answer 0 for a device out of range, where
// F_DeviceMouseX rounds it: 1.6 means device 1 here.
ZUNO_DISPLAY_BUILTIN(F_DeviceMouseRawX);
ZUNO_DISPLAY_BUILTIN(F_DeviceMouseRawY);
ZUNO_DISPLAY_BUILTIN(F_DeviceMouseXToGui);
ZUNO_DISPLAY_BUILTIN(F_DeviceMouseYToGui);
ZUNO_DISPLAY_BUILTIN(F_WindowHasFocus);
ZUNO_DISPLAY_BUILTIN(F_OSIsNetworkConnected);
ZUNO_DISPLAY_BUILTIN(F_OSPowersaveEnable);
ZUNO_DISPLAY_BUILTIN(F_OSLockOrientation);
ZUNO_DISPLAY_BUILTIN(F_ApplicationSurfaceDrawEnable);
ZUNO_DISPLAY_BUILTIN(F_ApplicationGetPosition);
ZUNO_DISPLAY_BUILTIN(F_ApplicationSurfaceEnable);
ZUNO_DISPLAY_BUILTIN(F_ApplicationSurfaceIsEnabled);

#undef ZUNO_DISPLAY_BUILTIN
