// Sound chunks and WAV images for the audio tests, and a fixture that puts
// every sound global back after each test.
#pragma once

#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Sound_Hardware.h"
#include "Files/Sound/Sound_Main.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace audiotest {

struct SoundDesc {
  bool present = true;
  std::string name;
  int32_t kind = 0;
  std::string extension = ".wav";
  std::string fileName;
  int32_t effects = 0;
  float volume = 1.0f;
  float pan = 0.0f;
  int32_t groupOrPreload = 0;
  int32_t audioIndex = 0;
};

// A "FORM" container holding "SOND" then "AUDO"; every offset counts from
// the container's first byte, as in a game archive.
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

// A mono 16-bit PCM WAV image of `frames` samples of a square wave.
std::vector<uint8_t> MakeWav(int frames, int rate = 22050);

class AudioTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the hardware and the engine the way game preparation does.
  void StartEngine(bool newAudio);
  // Reads the container for the audio engine and prepares group 0.
  void LoadForEngine(const SoundContainer &c);
  // The sounds keep pointers into the container, as into an archive image.
  SoundContainer m_engineContainer;
};

} // namespace audiotest
