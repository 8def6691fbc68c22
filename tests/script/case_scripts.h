// The scripts of a running case, as the engines' script hooks answer them:
// their names in index order and the unit each compiled to (null until it
// has one). The hooks are plain functions, so the table is the process's;
// CaseScriptsTest keeps the hooks a test fills and empties the table at its
// end.
#pragma once

#include "compiler_fixture.h"
#include "support/Kept.h"

#include "Files/Code/Code_Function.h"
#include "Files/Code/VM_Exec.h"

#include <deque>
#include <string>
#include <vector>

namespace scripttest {

inline std::deque<std::string> &CaseScriptNames() {
  static std::deque<std::string> names;
  return names;
}
inline std::vector<CCode *> &CaseScriptUnits() {
  static std::vector<CCode *> units;
  return units;
}

// Names a script that has no unit yet; the unit is set once it compiles.
inline void DeclareCaseScript(const char *name) {
  CaseScriptNames().emplace_back(name);
  CaseScriptUnits().push_back(nullptr);
}

inline int FindCaseScript(const char *name) {
  const std::deque<std::string> &names = CaseScriptNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

inline CCode *CaseScriptUnit(int index) {
  const std::vector<CCode *> &units = CaseScriptUnits();
  return index >= 0 && index < static_cast<int>(units.size()) ? units[static_cast<size_t>(index)] : nullptr;
}

// The look-up of the bytecode machine: a script that has a unit.
inline bool LookupCaseScript(int index, VMScriptInfo *info) {
  CCode *unit = CaseScriptUnit(index);
  if (unit == nullptr) return false;
  info->name = CaseScriptNames()[static_cast<size_t>(index)].c_str();
  info->code = unit;
  info->compiledEntry = nullptr;
  return true;
}

inline void ClearCaseScripts() {
  CaseScriptNames().clear();
  CaseScriptUnits().clear();
}

// A script of a case: its name and its text.
struct ScriptText {
  const char *name;
  const char *text; // null, where a case allows it: a script without bytecode
};

// A compiler test whose cases call scripts of their own: the script hooks
// it fills are put back, and the scripts forgotten, at its end.
class CaseScriptsTest : public qftest::CompilerTest {
protected:
  void TearDown() override {
    m_find.Restore();
    m_lookup.Restore();
    m_unit.Restore();
    m_execute.Restore();
    ClearCaseScripts();
    VM_ScriptTableChanged();
    CompilerTest::TearDown();
  }

  // Names every script first, so that each finds the others, then compiles
  // each with compile(script, index); false as soon as one gives no unit.
  template <typename Compile> bool CompileCaseScripts(const std::vector<ScriptText> &scripts, Compile compile) {
    ClearCaseScripts();
    for (const ScriptText &s : scripts) DeclareCaseScript(s.name);
    for (size_t i = 0; i < scripts.size(); ++i) {
      CCode *unit = compile(scripts[i], i);
      if (unit == nullptr) return false;
      CaseScriptUnits()[i] = unit;
    }
    return true;
  }

private:
  qftest::Kept<decltype(CodeCallableHooks::findScript)> m_find{g_CodeCallableHooks.findScript};
  qftest::Kept<decltype(CodeCallableHooks::lookup)> m_lookup{g_CodeCallableHooks.lookup};
  qftest::Kept<decltype(CodeCallableHooks::scriptUnit)> m_unit{g_CodeCallableHooks.scriptUnit};
  qftest::Kept<decltype(CodeCallableHooks::scriptExecute)> m_execute{g_CodeCallableHooks.scriptExecute};
};

} // namespace scripttest
