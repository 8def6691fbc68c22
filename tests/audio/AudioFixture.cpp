/*
 * Builds a sound archive in memory and brings the sound runtime up and down around each test.
 * BuildContainer writes the archive and notes where its two chunks lie; LoadForEngine keeps a
 * copy, loads both chunks from it and only then starts the hardware. TearDown empties the runtime
 * and undoes what UseRoomSpeed changed.
 */
#include "AudioFixture.h"

#include "Files/Room/Room_Class.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Global.h"

#include <cstdlib>
#include <cstring>

namespace audiotest {

namespace {

// The CTest property list hands a test only its first environment variable,
// so the null device is asked for here as well (an explicit choice wins).
const bool s_nullDevice = [] { return setenv("ALSOFT_DRIVERS", "null", 0) == 0; }();

} // namespace

SoundContainer BuildContainer(const std::vector<SoundDesc> &sounds, const std::vector<std::vector<uint8_t>> &audio) {
  qfarchive::SoundTables tables;
  tables.sounds = sounds;
  tables.audio = audio;
  std::string error;
  qfarchive::Written w = qfarchive::WriteArchiveWithSounds(qfarchive::Game{}, tables, &error);
  // An ASSERT cannot be used in a function that returns a value, so a failed write is reported and
  // the function goes on.
  EXPECT_FALSE(w.bytes.empty()) << error;
  SoundContainer c;
  c.bytes = w.bytes;
  if (const qfarchive::ChunkInfo *sond = w.Chunk("SOND")) {
    // The data starts 8 bytes past the chunk's offset, so offset 100 gives 108. Without the chunk
    // both fields stay 0.
    c.sondData = sond->offset + 8;
    c.sondSize = sond->size;
  }
  if (const qfarchive::ChunkInfo *audo = w.Chunk("AUDO")) {
    c.audoData = audo->offset + 8;
    c.audoSize = audo->size;
  }
  return c;
}

void AudioTest::SetUp() {
  ASSERT_TRUE(s_nullDevice);
  g_NoAudio = false;
  UseNewAudio = false;
}

void AudioTest::TearDown() {
  Sound_ClearTable();
  Sound_Quit();
  Audio_ClearAssets();
  g_NoAudio = false;
  UseNewAudio = false;
  if (m_roomChanged) {
    // The current room is cleared before m_fadeRoom is deleted, so it never points at a freed
    // room.
    Room_SetCurrent(nullptr);
    Run_SetCurrentRoomIndex(-1);
    m_roomChanged = false;
  }
  delete m_fadeRoom;
  m_fadeRoom = nullptr;
}

void AudioTest::UseRoomSpeed(bool room, int speed) {
  m_roomChanged = true;
  if (m_fadeRoom == nullptr) m_fadeRoom = new CRoom();
  m_fadeRoom->SetSpeed(speed);
  Room_SetCurrent(room ? m_fadeRoom : nullptr);
  Run_SetCurrentRoomIndex(room ? 0 : -1);
}

void AudioTest::StartEngine(bool newAudio) {
  UseNewAudio = newAudio;
  Sound_InitHardware();
}

void AudioTest::LoadForEngine(const SoundContainer &source) {
  m_engineContainer = source;
  // Loading reads the member copy, because source may be gone while the sounds still point into
  // the bytes.
  const SoundContainer &c = m_engineContainer;
  UseNewAudio = true;
  ASSERT_TRUE(Audio_Load(c.Sond(), c.sondSize, c.Base(), c.Length()));
  ASSERT_TRUE(Audio_WAVs(c.Audo(), c.audoSize, c.Base(), c.Length(), 0));
  Sound_InitHardware();
  ASSERT_TRUE(Sound_Prepare());
  Audio_Prepare();
}

} // namespace audiotest
