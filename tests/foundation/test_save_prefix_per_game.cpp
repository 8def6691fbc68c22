// The save prefix follows the game that is named: a process that runs one
// game after another gives each its own save area.
#include "Files/IO/Linux/LoadSave.h"
#include "save_area_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_PrefixGameName;
const char *PrefixGameName() { return g_PrefixGameName.c_str(); }

class SavePrefixPerGame : public qftest::SaveAreaTest {
protected:
  void SetUp() override {
    qftest::SaveAreaTest::SetUp();
    g_GameProjectNameHook = PrefixGameName;
  }
  std::string AreaOf(const std::string &game) const { return m_home.Path() + "/.config/" + game + "/"; }
  static std::string Prefix(const std::string &game) {
    g_PrefixGameName = game;
    return Platform_GetSavePrefix();
  }
  static std::string Mapped(const char *name) {
    char dst[LOADSAVE_PATH_CAPACITY];
    return SaveAreaPath(dst, sizeof dst, name) ? dst : "<refused>";
  }
};

TEST_F(SavePrefixPerGame, EachNamedGameHasItsOwnArea) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(Prefix("Launcher"), AreaOf("Launcher"));
  EXPECT_EQ(Mapped("note.txt"), AreaOf("Launcher") + "note.txt");
  // Another game: its own area, made and announced as the first was.
  EXPECT_EQ(Prefix("Other"), AreaOf("Other"));
  EXPECT_EQ(Mapped("note.txt"), AreaOf("Other") + "note.txt");
  // Between games no game is named: the last area stays.
  EXPECT_EQ(Prefix(""), AreaOf("Other"));
  // The first game again: its own area back.
  EXPECT_EQ(Prefix("Launcher"), AreaOf("Launcher"));
  EXPECT_EQ(Prefix("Launcher"), AreaOf("Launcher"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "SavePrePend " + AreaOf("Launcher") + " \nSavePrePend " + AreaOf("Other") + " \nSavePrePend " +
                     AreaOf("Launcher") + " \n");
  EXPECT_TRUE(DirectoryExists(AreaOf("Other").c_str()));
}

} // namespace
