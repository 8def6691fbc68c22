// What the input layer takes from its neighbours: the options file's virtual
// buttons, handed over by the loader, and the built-in constants their key
// and button names are looked up in.
#include "Files/IO/IO_Main.h"

#include "Files/Base/IniFile.h"
#include "Files/Code/Code_Constant.h"
#include "Files/Code/ScriptValue.h"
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

const double *ConstantValue(const char *name) {
  const ScriptValue *value = Code_Constant_FindNoCase(name);
  return value != nullptr && KindOf(*value) == KIND_REAL ? &value->real : nullptr;
}

void LoadVirtualButtons(IniFile *ini) {
  if (ini == nullptr) return;
  IO_LoadVirtualButtons(IniOptions(*ini));
}

} // namespace

void IO_Install() {
  g_IOConstantLookupHook = ConstantValue;
  g_RunnerHooks.loadVirtualButtons = LoadVirtualButtons;
}
