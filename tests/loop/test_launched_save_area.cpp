// A game started with zng_player_run runs in the same process as the game
// that started it, but in its own save area, named after it; the launching
// game finds its own area, and its files as it left them, when it runs again.
#include "ArchiveWriter.h"
#include "Files/Code/Code_Function.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Linux/QuillfireM.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Runner/Runner_Launch.h"
#include "Files/Runner/Runner_Link.h"
#include "Files/Variable/ScriptValue.h"
#include "foundation/save_area_fixture.h"
#include "support/GameFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct LaunchSeen {
  int launcherRuns = 0, launcherSteps = 0, launchedRuns = 0;
};
LaunchSeen g_LaunchSeen;

void WriteSaveAreaFile(const char *name, const char *text) {
  SaveFile(name, reinterpret_cast<const uint8_t *>(text), static_cast<int>(std::strlen(text)));
}

void RunOtherGame(const char *game) {
  int index = -1;
  BuiltinFunction fn = nullptr;
  int count = 0;
  if (!FindFunctionIndex("zng_player_run", &index)) return;
  GetBuiltinInfo(index, nullptr, &fn, &count);
  ScriptValue args[4] = {MakeString(game), MakeString(""), MakeReal(0), MakeReal(0)};
  ScriptValue result = MakeReal(-1);
  fn(result, nullptr, nullptr, 4, args);
  for (ScriptValue &a : args) FreeValue(a);
  FreeValue(result);
}

void OnLauncherCreate(CInstance *, CInstance *) {
  ++g_LaunchSeen.launcherRuns;
  g_LaunchSeen.launcherSteps = 0;
}
void OnLauncherStep(CInstance *, CInstance *) {
  ++g_LaunchSeen.launcherSteps;
  if (g_LaunchSeen.launcherRuns == 1 && g_LaunchSeen.launcherSteps == 2) RunOtherGame("other.unx");
  // Back again, the launcher writes into its own area and ends the process.
  if (g_LaunchSeen.launcherRuns > 1) {
    WriteSaveAreaFile("back.txt", "the launcher is back");
    RoomChangeCode = ROOM_CHANGE_END;
  }
  if (g_LaunchSeen.launcherSteps > 300) RoomChangeCode = ROOM_CHANGE_END;
}
void OnLaunchedStep(CInstance *, CInstance *) {
  ++g_LaunchSeen.launchedRuns;
  WriteSaveAreaFile("note.txt", "written by the launched game");
  RoomChangeCode = ROOM_CHANGE_END;
}

const CompiledCodeEntry kLaunchCode[] = {
    {"none", nullptr},
    {"launchercreate", (void *)&OnLauncherCreate},
    {"launcherstep", (void *)&OnLauncherStep},
    {"launchedstep", (void *)&OnLaunchedStep},
};

bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class LaunchedSaveArea : public qftest::ProgramCycleTest {};

TEST_F(LaunchedSaveArea, LaunchedGameWritesIntoItsOwnSaveArea) {
  g_CompiledGameHooks.linkInit = qftest::LinkCodeTable<kLaunchCode>;
  g_LaunchSeen = LaunchSeen{};
  // The save folders are named by the games' own project names.
  const char *(*projectName)() = g_GameProjectNameHook;
  g_GameProjectNameHook = nullptr;
  Header_Free();
  Platform_ResetSavePrefix();
  void (*exitProcess)(int) = g_RunnerHooks.exitProcess;
  g_RunnerHooks.exitProcess = [](int) {};
  const std::string home = m_home.Path() + "/.config/";
  m_work.Write("game.unx", qftest::ArchiveBytes(qftest::OneObjectGame(
                               "Launcher", "piece", {qftest::GameEvent(0, 0, 1), qftest::GameEvent(3, 0, 2)})));
  // The game to start lies in the launcher's save area, beside the
  // launcher's own note of the same name as the one the started game writes.
  m_home.Write(".config/Launcher/other.unx",
               qftest::ArchiveBytes(qftest::OneObjectGame("Other", "piece", {qftest::GameEvent(3, 0, 3)})));
  m_home.Write(".config/Launcher/note.txt", "the launcher's own note");

  char prog[] = "prog";
  char *argv[] = {prog};
  CommandLine_BuildInitial(1, argv);
  testing::internal::CaptureStdout();
  std::vector<int> codes;
  Run_Restart = true;
  while (Run_Restart && codes.size() < 4) codes.push_back(Run_Cycle());
  const std::string out = testing::internal::GetCapturedStdout();
  g_IsLaunchedGame = false;
  Run_Restart = false;
  g_RunnerHooks.exitProcess = exitProcess;
  g_GameProjectNameHook = projectName;

  // The launcher, the started game, the launcher again.
  ASSERT_EQ(codes, (std::vector<int>{0, 0, 0})) << out;
  EXPECT_EQ(g_LaunchSeen.launcherRuns, 2) << out;
  EXPECT_EQ(g_LaunchSeen.launchedRuns, 1) << out;
  // The started game's file is in its own area; the launcher's note is as
  // it was, and the launcher wrote into its own area again.
  EXPECT_EQ(m_home.Read(".config/Other/note.txt"), "written by the launched game") << out;
  EXPECT_EQ(m_home.Read(".config/Launcher/note.txt"), "the launcher's own note") << out;
  EXPECT_EQ(m_home.Read(".config/Launcher/back.txt"), "the launcher is back") << out;
  EXPECT_FALSE(Exists(home + "Other/back.txt"));
  EXPECT_NE(out.find("SavePrePend " + home + "Other/"), std::string::npos) << out;
}

} // namespace
