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

// The process stood in a save area: HOME and the working folder as given,
// the game named by `name` (its name names the save folder), the bundle as
// the working place and an empty white list. Leave puts everything back.
class SavePlace {
public:
  void Enter(const std::string &home, const std::string &work, const char *(*name)()) {
    const char *oldHome = std::getenv("HOME");
    m_hadHome = oldHome != nullptr;
    if (oldHome) m_oldHome = oldHome;
    setenv("HOME", home.c_str(), 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    m_oldCwd = cwd;
    ASSERT_EQ(chdir(work.c_str()), 0);
    m_oldName = g_GameProjectNameHook;
    m_oldWork = Platform_WorkingInBundle();
    m_oldMatch = g_FileWhitelist; // the test starts with an empty white list
    g_GameProjectNameHook = name;
    Platform_SetWorkingInBundle(true);
    g_FileWhitelist = nullptr;
    Platform_ResetSavePrefix();
  }

  void Leave() {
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

private:
  bool m_hadHome = false;
  std::string m_oldHome, m_oldCwd;
  const char *(*m_oldName)() = nullptr;
  bool m_oldWork = false;
  WhitelistEntry *m_oldMatch = nullptr;
};

// The save area and bundle themselves, for fixtures that stand on another
// base: EnterSaveArea at the set-up, LeaveSaveArea at the tear-down.
class SaveArea {
public:
  void EnterSaveArea() { m_place.Enter(m_home.Path(), m_work.Path(), TestGameName); }
  void LeaveSaveArea() { m_place.Leave(); }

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
  SavePlace m_place;
};

class SaveAreaTest : public ::testing::Test, public SaveArea {
protected:
  void SetUp() override { EnterSaveArea(); }
  void TearDown() override { LeaveSaveArea(); }
};

} // namespace qftest
