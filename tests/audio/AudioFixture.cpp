#include "AudioFixture.h"

#include <cstdlib>
#include <cstring>

namespace audiotest {

namespace {

// The CTest property list hands a test only its first environment variable,
// so the null device is asked for here as well (an explicit choice wins).
const bool s_nullDevice = [] { return setenv("ALSOFT_DRIVERS", "null", 0) == 0; }();

void PutU32(std::vector<uint8_t> &b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void AppendU32(std::vector<uint8_t> &b, uint32_t v) {
  b.resize(b.size() + 4);
  PutU32(b, static_cast<uint32_t>(b.size() - 4), v);
}
void AppendTag(std::vector<uint8_t> &b, const char *tag) { b.insert(b.end(), tag, tag + 4); }
uint32_t AppendText(std::vector<uint8_t> &b, const std::string &text) {
  uint32_t at = static_cast<uint32_t>(b.size());
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  return at;
}

} // namespace

SoundContainer BuildContainer(const std::vector<SoundDesc> &sounds, const std::vector<std::vector<uint8_t>> &audio) {
  SoundContainer c;
  std::vector<uint8_t> &b = c.bytes;
  AppendTag(b, "FORM");
  AppendU32(b, 0);

  AppendTag(b, "SOND");
  uint32_t sondSizeAt = static_cast<uint32_t>(b.size());
  AppendU32(b, 0);
  c.sondData = static_cast<uint32_t>(b.size());
  AppendU32(b, static_cast<uint32_t>(sounds.size()));
  uint32_t table = static_cast<uint32_t>(b.size());
  b.resize(b.size() + 4 * sounds.size());
  for (size_t i = 0; i < sounds.size(); ++i) {
    const SoundDesc &s = sounds[i];
    if (!s.present) continue;
    uint32_t name = AppendText(b, s.name);
    uint32_t ext = AppendText(b, s.extension);
    uint32_t file = s.fileName.empty() ? 0 : AppendText(b, s.fileName);
    uint32_t rec = static_cast<uint32_t>(b.size());
    PutU32(b, table + 4 * static_cast<uint32_t>(i), rec);
    AppendU32(b, name);
    AppendU32(b, static_cast<uint32_t>(s.kind));
    AppendU32(b, ext);
    AppendU32(b, file);
    AppendU32(b, static_cast<uint32_t>(s.effects));
    uint32_t f;
    std::memcpy(&f, &s.volume, 4);
    AppendU32(b, f);
    std::memcpy(&f, &s.pan, 4);
    AppendU32(b, f);
    AppendU32(b, static_cast<uint32_t>(s.groupOrPreload));
    AppendU32(b, static_cast<uint32_t>(s.audioIndex));
  }
  c.sondSize = static_cast<uint32_t>(b.size()) - c.sondData;
  PutU32(b, sondSizeAt, c.sondSize);

  AppendTag(b, "AUDO");
  uint32_t audoSizeAt = static_cast<uint32_t>(b.size());
  AppendU32(b, 0);
  c.audoData = static_cast<uint32_t>(b.size());
  AppendU32(b, static_cast<uint32_t>(audio.size()));
  table = static_cast<uint32_t>(b.size());
  b.resize(b.size() + 4 * audio.size());
  for (size_t i = 0; i < audio.size(); ++i) {
    if (audio[i].empty()) continue;
    PutU32(b, table + 4 * static_cast<uint32_t>(i), static_cast<uint32_t>(b.size()));
    AppendU32(b, static_cast<uint32_t>(audio[i].size()));
    b.insert(b.end(), audio[i].begin(), audio[i].end());
  }
  c.audoSize = static_cast<uint32_t>(b.size()) - c.audoData;
  PutU32(b, audoSizeAt, c.audoSize);
  PutU32(b, 4, static_cast<uint32_t>(b.size() - 8));
  return c;
}

std::vector<uint8_t> MakeWav(int frames, int rate) {
  std::vector<uint8_t> w;
  uint32_t dataBytes = static_cast<uint32_t>(frames) * 2;
  AppendTag(w, "RIFF");
  AppendU32(w, 36 + dataBytes);
  AppendTag(w, "WAVE");
  AppendTag(w, "fmt ");
  AppendU32(w, 16);
  AppendU32(w, 1 | (1u << 16)); // PCM, mono
  AppendU32(w, static_cast<uint32_t>(rate));
  AppendU32(w, static_cast<uint32_t>(rate) * 2);
  AppendU32(w, 2 | (16u << 16)); // block align 2, 16 bits
  AppendTag(w, "data");
  AppendU32(w, dataBytes);
  for (int i = 0; i < frames; ++i) {
    int16_t v = (i / 50) % 2 ? 8000 : -8000;
    w.push_back(static_cast<uint8_t>(v & 0xFF));
    w.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return w;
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
  g_SoundRoomSpeedHook = nullptr;
  g_MusicPlayerHooks = MusicPlayerHooks{};
}

void AudioTest::StartEngine(bool newAudio) {
  UseNewAudio = newAudio;
  Sound_InitHardware();
}

void AudioTest::LoadForEngine(const SoundContainer &source) {
  m_engineContainer = source;
  const SoundContainer &c = m_engineContainer;
  UseNewAudio = true;
  ASSERT_TRUE(Audio_Load(c.Sond(), c.sondSize, c.Base(), c.Length()));
  ASSERT_TRUE(Audio_WAVs(c.Audo(), c.audoSize, c.Base(), c.Length(), 0));
  Sound_InitHardware();
  ASSERT_TRUE(Sound_Prepare());
  Audio_Prepare();
}

} // namespace audiotest
