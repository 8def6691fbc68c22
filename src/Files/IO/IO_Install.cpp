// What the input layer takes from its neighbours: the options file's virtual
// buttons, handed over by the loader.
#include "Files/IO/IO_Main.h"

#include "Files/Base/IniFile.h"
#include "Files/Runner/Runner_Form.h"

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

void LoadVirtualButtons(IniFile *ini) {
  if (ini == nullptr) return;
  IO_LoadVirtualButtons(IniOptions(*ini));
}

} // namespace

void IO_Install() {
  g_RunnerHooks.loadVirtualButtons = LoadVirtualButtons;
}
