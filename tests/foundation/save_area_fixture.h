// A save area and a bundle in temporary folders: HOME points at one folder,
// the working folder is another (holding "assets/"), the game is named "G".
// Everything is put back when the test ends.
#pragma once

#include "Files/IO/IO_Async.h"
#include "Files/IO/Linux/LoadSave.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace qftest {

inline const char *TestGameName() { return "G"; }

// The save area and bundle themselves, for fixtures that stand on another
// base: EnterSaveArea at the set-up, LeaveSaveArea at the tear-down.
class SaveArea {
public:
  void EnterSaveArea() {
    const char *home = std::getenv("HOME");
    m_hadHome = home != nullptr;
    if (home) m_oldHome = home;
    setenv("HOME", m_home.Path().c_str(), 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    m_oldCwd = cwd;
    ASSERT_EQ(chdir(m_work.Path().c_str()), 0);
    m_oldName = g_GameProjectNameHook;
    m_oldWork = Platform_WorkingInBundle();
    m_oldMatch = g_FileWhitelist; // the test starts with an empty white list
    g_GameProjectNameHook = TestGameName;
    Platform_SetWorkingInBundle(true);
    g_FileWhitelist = nullptr;
    Platform_ResetSavePrefix();
  }

  void LeaveSaveArea() {
    Platform_ResetSavePrefix();
    g_GameProjectNameHook = m_oldName;
    Platform_SetWorkingInBundle(m_oldWork);
    Whitelist_Free(&g_FileWhitelist);
    g_FileWhitelist = m_oldMatch;
    if (chdir(m_oldCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << m_oldCwd;
    if (m_hadHome)
      setenv("HOME", m_oldHome.c_str(), 1);
    else
      unsetenv("HOME");
  }

  // The save folder: <HOME>/.config/G/
  std::string SaveDir() const { return m_home.Path() + "/.config/G/"; }
  void WriteSave(const std::string &name, const std::string &bytes) const {
    m_home.Write(".config/G/" + name, bytes);
  }
  std::string ReadSave(const std::string &name) const { return m_home.Read(".config/G/" + name); }
  void WriteBundle(const std::string &name, const std::string &bytes) const { m_work.Write("assets/" + name, bytes); }

  TempDir m_home;
  TempDir m_work;

private:
  bool m_hadHome = false;
  std::string m_oldHome, m_oldCwd;
  const char *(*m_oldName)() = nullptr;
  bool m_oldWork = false;
  WhitelistEntry *m_oldMatch = nullptr;
};

class SaveAreaTest : public ::testing::Test, public SaveArea {
protected:
  void SetUp() override { EnterSaveArea(); }
  void TearDown() override { LeaveSaveArea(); }
};

} // namespace qftest
