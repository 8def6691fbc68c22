// The sound actions on openal-soft's null device: a writer-made WAV played,
// tested and stopped through the legacy records or the audio engine,
// whichever the game selected, and a sound replaced from a file.
#include "EngineFixture.h"

#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Action.h"
#include "Files/IO/Linux/LoadSave.h"
#include "Files/Sound/CSound.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace audiotest;

namespace {

// The save directory's name under .config: the replace test writes its files to .config/G to match
// what the hook returns.
const char *SaveName() { return "G"; }

// Builds three slots of which 0 and 2 exist and 1 is marked absent, so the tests have an index
// inside the range that has no record. Both sounds share audio entry 0, the only wave in the
// container.
SoundContainer TwoSounds() {
  std::vector<SoundDesc> s(3);
  for (size_t i : {0u, 2u}) {
    s[i].name = "snd_" + std::to_string(i);
    s[i].kind = 0;
    s[i].fileName = "s.wav";
    s[i].groupOrPreload = 1;
    s[i].audioIndex = 0;
  }
  s[1].present = false;
  return BuildContainer(s, {MakeWav(22050 * 2)});
}

class SoundActions : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    InitActionFunctions();
    // The text is copied because setenv may invalidate the pointer getenv returned, and a null is
    // turned into the empty string since std::string cannot be built from null.
    const char *home = std::getenv("HOME");
    oldHome = home != nullptr ? home : "";
    setenv("HOME", m_home.Path().c_str(), 1);
    oldName = g_GameProjectNameHook;
    g_GameProjectNameHook = SaveName;
    // The reset follows the changes to HOME and the project name, so a prefix worked out earlier
    // does not carry into the test. TearDown resets again so that this test's directory does not
    // carry out of it.
    Platform_ResetSavePrefix();
  }
  void TearDown() override {
    Platform_ResetSavePrefix();
    g_GameProjectNameHook = oldName;
    setenv("HOME", oldHome.c_str(), 1);
    EngineTest::TearDown();
  }
  // Brings the legacy path up in order: sound records, wave data, start with the engine not
  // selected, then the preparation of the sounds. The container goes into the member first, so the
  // pointers given to both inits stay valid after this method returns.
  void LoadLegacy() {
    m_container = TwoSounds();
    const SoundContainer &c = m_container;
    ASSERT_TRUE(Sound_Init(c.Sond(), c.sondSize, c.Base(), c.Length()));
    ASSERT_TRUE(Wave_Init(c.Audo(), c.audoSize, c.Base(), c.Length()));
    StartEngine(false);
    ASSERT_TRUE(Sound_Prepare());
  }
  double Act(const char *name, std::initializer_list<ScriptValue> args = {}) { return Real(name, args); }
  SoundContainer m_container;
  qftest::TempDir m_home;
  std::string oldHome;
  const char *(*oldName)() = nullptr;
};

TEST_F(SoundActions, LegacySoundPlaysTestsPlayingAndStops) {
  LoadLegacy();
  // Drops whatever the start-up printed, so the later comparison with the empty string covers only
  // the actions.
  TakeConsole();
  EXPECT_EQ(Act("action_if_sound", {MakeReal(0)}), 0);
  Act("action_sound", {MakeReal(0), MakeReal(1)});
  EXPECT_EQ(Act("action_if_sound", {MakeReal(0)}), 1);
  EXPECT_EQ(Act("action_if_sound", {MakeReal(0.4)}), 1); // rounded
  Act("action_end_sound", {MakeReal(0)});
  EXPECT_EQ(Act("action_if_sound", {MakeReal(0)}), 0);
  // The direct functions work on the same records as the built-ins: what one starts or stops, the
  // built-in test sees at once.
  Action_PlaySound(2, false);
  EXPECT_EQ(Act("action_if_sound", {MakeReal(2)}), 1);
  Action_StopSound(2);
  EXPECT_EQ(Act("action_if_sound", {MakeReal(2)}), 0);
  EXPECT_EQ(TakeConsole(), "");
  // A sound without a record: reported by play and stop, quietly 0 by the test.
  Act("action_sound", {MakeReal(1), MakeReal(0)});
  EXPECT_NE(TakeConsole().find("Trying to play non-existing sound."), std::string::npos);
  // Index 7 lies beyond the three slots, where 1 above was inside them but absent; both count as
  // non-existing.
  Act("action_end_sound", {MakeReal(7)});
  EXPECT_NE(TakeConsole().find("Trying to stop non-existing sound."), std::string::npos);
  EXPECT_EQ(Act("action_if_sound", {MakeReal(1)}), 0);
  EXPECT_EQ(TakeConsole(), "");
}

TEST_F(SoundActions, EngineSoundPlaysTestsPlayingAndStops) {
  LoadForEngine(TwoSounds());
  // Without this check a run that fell back to the legacy path could pass for an engine test.
  ASSERT_EQ(Audio_IsEngineOn(), 1);
  TakeConsole();
  Act("action_sound", {MakeReal(0), MakeReal(1)});
  EXPECT_EQ(Act("action_if_sound", {MakeReal(0)}), 1);
  Act("action_end_sound", {MakeReal(0)});
  // The stop is given three engine ticks before the state is asked for, while the legacy test can
  // ask straight away.
  for (int tick = 0; tick < 3; ++tick) Audio_Tick();
  EXPECT_EQ(Act("action_if_sound", {MakeReal(0)}), 0);
  EXPECT_EQ(TakeConsole(), "");
  // What is not a sound is the engine's to report; the legacy texts never show.
  Act("action_sound", {MakeReal(1), MakeReal(0)});
  const std::string said = TakeConsole();
  EXPECT_EQ(said.find("Trying to play non-existing sound."), std::string::npos);
  EXPECT_EQ(Act("action_if_sound", {MakeReal(1)}), 0);
}

TEST_F(SoundActions, ReplaceSoundReadsAFileOfTheSaveArea) {
  LoadLegacy();
  const std::vector<uint8_t> wav = MakeWav(11025);
  // The action gets the bare name, which resolves to this place below the temporary HOME.
  m_home.Write(".config/G/fresh.wav", std::string(wav.begin(), wav.end()));
  TakeConsole();
  Act("action_replace_sound", {MakeReal(0), MakeString("fresh.wav")});
  // The word "exist" occurs in both "File does not exist." and "non-existing", so one search rules
  // out both reports.
  EXPECT_EQ(TakeConsole().find("exist"), std::string::npos); // neither report
  ASSERT_NE(Sound_Get(0), nullptr);
  EXPECT_STREQ(Sound_Get(0)->fileName, "fresh.wav");
  Act("action_sound", {MakeReal(0), MakeReal(0)});
  EXPECT_EQ(Act("action_if_sound", {MakeReal(0)}), 1);

  // The first three rows fail on the file for a sound that exists; the last two fail on the sound
  // with a file that exists, so each message has a single cause.
  struct Case {
    double sound;
    ScriptValue file;
    const char *message;
  } cases[] = {
      {0, MakeString("missing.wav"), "File does not exist."},
      {0, MakeString(nullptr), "File does not exist."},
      {0, MakeString("../outside.wav"), "File does not exist."},
      {1, MakeString("fresh.wav"), "Trying to replace non-existing resource."},
      {9, MakeString("fresh.wav"), "Trying to replace non-existing resource."},
  };
  // This file really exists one level above the save area, so the report for the "../" row is not
  // explained by a missing file.
  m_home.Write(".config/outside.wav", std::string(wav.begin(), wav.end()));
  for (Case &k : cases) {
    ScriptValue file = k.file;
    Act("action_replace_sound", {MakeReal(k.sound), file});
    EXPECT_NE(TakeConsole().find(k.message), std::string::npos) << k.sound;
  }
  // None of the failing calls touched the record: sound 0 still has the name from the successful
  // replacement.
  EXPECT_STREQ(Sound_Get(0)->fileName, "fresh.wav");
}

} // namespace
