// Sound chunks and WAV images for the audio tests, and a fixture that puts
// every sound global back after each test.
#pragma once

#include "ArchiveSounds.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Sound_Hardware.h"
#include "Files/Sound/Sound_Main.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class CRoom;

namespace audiotest {

using SoundDesc = qfarchive::SoundAsset;

// A writer-made archive holding "SOND" and "AUDO"; every offset counts from
// the archive's first byte.
struct SoundContainer {
  std::vector<uint8_t> bytes;
  uint32_t sondData = 0, sondSize = 0;
  uint32_t audoData = 0, audoSize = 0;

  const uint8_t *Base() const { return bytes.data(); }
  uint32_t Length() const { return static_cast<uint32_t>(bytes.size()); }
  const uint8_t *Sond() const { return bytes.data() + sondData; }
  const uint8_t *Audo() const { return bytes.data() + audoData; }
};

SoundContainer BuildContainer(const std::vector<SoundDesc> &sounds, const std::vector<std::vector<uint8_t>> &audio);

inline std::vector<uint8_t> MakeWav(int frames, int rate = 22050) { return qfarchive::MakeWavImage(frames, rate); }

class AudioTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the hardware and the engine the way game preparation does.
  void StartEngine(bool newAudio);
  // Reads the container for the audio engine and prepares group 0.
  void LoadForEngine(const SoundContainer &c);
  // Fades time themselves by the current room: none, or one at this speed.
  void UseRoomSpeed(bool room, int speed);
  // The sounds keep pointers into the container, as into an archive image.
  SoundContainer m_engineContainer;

private:
  CRoom *m_fadeRoom = nullptr;
  bool m_roomChanged = false;
};

} // namespace audiotest
