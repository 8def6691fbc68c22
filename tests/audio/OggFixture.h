// The Ogg tests: encoded test files from the fixture's folder, a bundle and a
// save area of the test's own, and waits that tick the engine as frames do.
#pragma once

#include "EngineFixture.h"
#include "Files/Sound/Audio_Ogg.h"
#include "foundation/save_area_fixture.h"
#include "support/TestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace audiotest {

// The bytes of a file the fixture encoded (mono.ogg, stereo.ogg, ...).
std::vector<uint8_t> OggFile(const std::string &name);
std::string OggPath(const std::string &name);
// 16-bit samples of a whole file, decoded by the runtime's decoder.
std::vector<int16_t> DecodeWhole(const std::string &name, int *channels = nullptr);

class OggTest : public EngineTest, protected qftest::SaveArea {
protected:
  void SetUp() override;
  void TearDown() override;

  // Runs frames (the audio tick, 16 ms apart) until the test holds; false
  // when it did not within the time.
  bool TickUntil(const std::function<bool()> &test, int ms = 5000);
  // Sleeps the streaming threads' pace without a tick.
  static void Pause(int ms);

  void WriteBundle(const std::string &name, const std::vector<uint8_t> &bytes) const;
  void WriteSave(const std::string &name, const std::vector<uint8_t> &bytes) const;

  // Sounds of one kind, each with its Ogg bytes as its audio entry.
  static SoundDesc Sound(const std::string &name, int kind, int audioIndex, int group = 0,
                         const std::string &fileName = "");
};

} // namespace audiotest
