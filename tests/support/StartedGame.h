// A game made with the archive writer, written to the save area and started
// the way the program starts it (window, graphics, chunk pass, first room);
// the test's end ends it as the program does.
#pragma once

#include "ArchiveWriter.h"
#include "Files/Runner/Runner_Form.h"
#include "foundation/save_area_fixture.h"

#include <string>

namespace qftest {

class StartedGameTest : public SaveAreaTest {
protected:
  void SetUp() override;
  void TearDown() override;
  // Writes the game and starts it; the start-up's console output is kept in m_log.
  void Start(const qfarchive::Game &game);
  // Starts the archive already written to the save area as "game.unx".
  void StartSavedGame();

  RunnerHooks m_hooks;
  bool (*m_showMessage)(const char *) = nullptr;
  int (*m_showErrorDialog)(const char *, bool) = nullptr;
  void (*m_ioClear)() = nullptr;
  bool m_started = false;
  std::string m_log;
};

} // namespace qftest
