/*
 * Boots the complete runner on an archive in the save area and takes it down again after the test.
 * SetUp keeps the hooks that the start-up changes, Start writes the archive, StartSavedGame runs
 * the start-up, and TearDown ends the game before putting the hooks back.
 */
#include "support/StartedGame.h"

#include "Files/Base/Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Graphics_API/Graphics_API.h"
#include "Files/Run/Quillfire.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Global.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Room.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/Linux/TFormM.h"
#include "Platform/MemoryManager.h"
#include "support/TestSupport.h"

namespace qftest {

void StartedGameTest::SetUp() {
  SaveAreaTest::SetUp();
  std::string why;
  ASSERT_TRUE(UseTestDisplay(&why)) << why;
  MemoryManager_Init();
  m_hooks = g_RunnerHooks;
  // A call of this hook now returns to the runner instead of ending the whole test program.
  g_RunnerHooks.exitProcess = [](int) {};
  // The start-up joins the message and error boxes to the game's dialog,
  // which outlives the cycle: the tests after these ones get them back as
  // they were.
  m_showMessage = g_ShowMessageHook;
  m_showErrorDialog = g_ShowErrorDialogHook;
  m_ioClear = g_IOClearHook;
}

void StartedGameTest::TearDown() {
  // A test that started no game skips the shutdown, but the command line and hooks below are reset
  // either way.
  if (m_started) {
    ::testing::internal::CaptureStdout();
    EndGame();
    Runner_EndLoop();
    Runner_Shutdown();
    DestroyGLWindow();
    Run_Running = false;
    Run_ResetGlobals();
    ::testing::internal::GetCapturedStdout();
  }
  CommandLine_FreeAll();
  g_CommandLine = CommandLineOptions{};
  g_RunnerHooks = m_hooks;
  g_ShowMessageHook = m_showMessage;
  g_ShowErrorDialogHook = m_showErrorDialog;
  g_IOClearHook = m_ioClear;
  SaveAreaTest::TearDown();
}

void StartedGameTest::Start(const qfarchive::Game &game) {
  std::string error;
  qfarchive::Written w = qfarchive::WriteArchive(game, &error);
  ASSERT_FALSE(w.bytes.empty()) << error;
  // The file name must match the one StartSavedGame puts on the command line. Building the string
  // from a range keeps zero bytes in the archive.
  WriteSave("game.unx", std::string(w.bytes.begin(), w.bytes.end()));
  StartSavedGame();
}

void StartedGameTest::StartSavedGame() {
  CommandLine_Parse("-game game.unx");
  ::testing::internal::CaptureStdout();
  const bool early = Runner_EarlyInit();
  Runner_Init();
  m_log = ::testing::internal::GetCapturedStdout();
  // Set ahead of the checks, so that TearDown also shuts down a start that failed one of them.
  m_started = true;
  ASSERT_TRUE(early);
  ASSERT_TRUE(Run_Running) << m_log;
  ASSERT_TRUE(Graphics::IsReady()) << m_log;
  Run_SpeedSync = false;
}

} // namespace qftest
