// What the input layer takes from its neighbours: the window's key and mouse
// reports, and the options file's virtual buttons.
#include "Files/IO/IO_Main.h"

#include "Files/Base/IniFile.h"
#include "Platform/Linux/TFormM.h"

namespace {

class IniOptions : public IOOptionsSource {
public:
  explicit IniOptions(const IniFile &ini) : m_ini(ini) {}
  int ReadInt(const char *section, const char *key, int defaultValue) const override {
    return m_ini.ReadInt(section, key, defaultValue);
  }
  const char *ReadString(const char *section, const char *key, const char *defaultValue) const override {
    return m_ini.ReadString(section, key, defaultValue);
  }

private:
  const IniFile &m_ini;
};

} // namespace

void IO_LoadVirtualButtonsFromIni(IniFile *ini) {
  if (ini == nullptr) return;
  IO_LoadVirtualButtons(IniOptions(*ini));
}

void IO_Install() {
  WindowEventHooks &window = g_WindowEventHooks;
  window.keyDown = IO_OnKeyDown;
  window.keyUp = IO_OnKeyUp;
  window.keyChar = IO_OnKeyChar;
  window.mouseDown = IO_OnMouseDown;
  window.mouseUp = IO_OnMouseUp;
  window.mouseMoved = IO_SetEventMousePosition;
}
