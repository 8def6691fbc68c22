// Loads writer-made archives through the real loader, with the callback tables of the
// subsystems this runtime does not hold yet filled by recording stand-ins.
#pragma once

#include "ArchiveWriter.h"

#include "Files/Runner/Runner_Form.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qftest {

struct LoadRecord;
LoadRecord *ArchiveTest_Record();

struct LoadRecord {
  std::vector<int> exits;            // exit codes asked for
  std::vector<uint32_t> roomOrderAt; // room order words handed to the room module
  uint32_t lastInstanceId = 0, lastTileId = 0;
  int texturesMade = 0;
  std::vector<uint32_t> colours; // window colours handed on
};

class ArchiveTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the game, scans and loads it; the result of LoadGameData.
  bool Load(const qfarchive::Game &game);
  // Loads given bytes (copied into a tracked block).
  bool LoadBytes(const std::vector<uint8_t> &bytes);
  qfarchive::Written Write(const qfarchive::Game &game);
  // Registers fillers, then `name` as built-in `index`.
  void RegisterBuiltins(int index, const char *name);

public:
  static LoadRecord *s_record;

protected:
  LoadRecord m_record;
  std::string m_output; // console text of the last load
};

// A fresh working folder holding the bundle folder "assets/", entered while
// the object lives, with the working-directory text set to "assets/", as
// the start-up finds a game.
class BundleFolder {
public:
  BundleFolder();
  ~BundleFolder();
  BundleFolder(const BundleFolder &) = delete;
  BundleFolder &operator=(const BundleFolder &) = delete;

  TempDir dir;

private:
  std::string m_cwd;
  bool m_savedWorkingInBundle = false;
};

} // namespace qftest
