/*
 * Supplies the Ogg tests with encoded files, a reference decode and waits in real time.
 * DecodeWhole runs a file straight through the decoder, without the engine, while TickUntil
 * alternates engine ticks and sleeps until a condition holds. WriteBundle and WriteSave put files
 * into the test's own folders.
 */
#include "OggFixture.h"

#include "support/TestSupport.h"

#include "Files/IO/Linux/LoadSave.h"
#include "Files/Sound/Audio_OggDecoder.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace audiotest {

std::string OggPath(const std::string &name) { return qftest::BinaryDir() + "/ogg-fixtures/" + name; }

std::vector<uint8_t> OggFile(const std::string &name) {
  std::ifstream in(OggPath(name), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << "no test file " << name;
  return bytes;
}

std::vector<int16_t> DecodeWhole(const std::string &name, int *channels) {
  std::vector<int16_t> out;
  FILE *f = std::fopen(OggPath(name).c_str(), "rb");
  if (f == nullptr) return out;
  OggDecoder *d = OggDecoder_Create();
  if (OggDecoder_OpenFile(d, f) != 0) {
    // After a failed open the file is still this function's to close; after a successful one it is
    // left to the decoder.
    std::fclose(f);
    OggDecoder_Destroy(d);
    return out;
  }
  int ch = 1, rate = 0;
  OggDecoder_Info(d, &ch, &rate);
  if (channels) *channels = ch;
  char buffer[8192];
  long n;
  while ((n = OggDecoder_Read(d, buffer, sizeof buffer)) > 0) {
    size_t at = out.size();
    // Read counts bytes, so 4096 bytes add 2048 samples.
    out.resize(at + static_cast<size_t>(n) / 2);
    std::memcpy(out.data() + at, buffer, static_cast<size_t>(n));
  }
  OggDecoder_Destroy(d);
  return out;
}

void OggTest::SetUp() {
  EngineTest::SetUp();
  EnterSaveArea();
}

void OggTest::TearDown() {
  // A test may have left the flag set, so it is cleared before the engine is torn down.
  g_OggSuspend.store(false);
  EngineTest::TearDown();
  LeaveSaveArea();
}

bool OggTest::TickUntil(const std::function<bool()> &test, int ms) {
  // With 5000 ms, waited runs from 0 to 4992, which makes 313 rounds. Only the sleeps are counted,
  // so the real wait can be longer, and the last tick is followed by one more test.
  for (int waited = 0; waited <= ms; waited += 16) {
    if (test()) return true;
    Audio_Tick();
    Pause(16);
  }
  return test();
}

void OggTest::Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void OggTest::WriteBundle(const std::string &name, const std::vector<uint8_t> &bytes) const {
  // Building the string from iterators keeps the zero bytes in the data.
  m_work.Write("assets/" + name, std::string(bytes.begin(), bytes.end()));
}

void OggTest::WriteSave(const std::string &name, const std::vector<uint8_t> &bytes) const {
  m_home.Write(".config/G/" + name, std::string(bytes.begin(), bytes.end()));
}

SoundDesc OggTest::Sound(const std::string &name, int kind, int audioIndex, int group, const std::string &fileName) {
  SoundDesc d;
  d.name = name;
  d.kind = kind;
  d.extension = ".ogg";
  d.fileName = fileName;
  d.groupOrPreload = group;
  d.audioIndex = audioIndex;
  return d;
}

} // namespace audiotest
