// Writer-made archives with sound chunks, read through the archive loader.
#include "AudioFixture.h"

#include "ArchiveSounds.h"
#include "Files/Option/Option_Main.h"
#include "Files/Run/Run_CommandLine.h"
#include "Files/Run/Run_Hooks.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Sound/CSound.h"
#include "Platform/MemoryManager.h"
#include "support/ResourceChunks.h"

#include <AL/al.h>

#include <cstring>

using namespace audiotest;

namespace {

// Builds small game archives in memory, loads them through the archive loader and checks which
// sound family receives their sounds. LoadArchive writes the tables, hands the image to the runner
// and reads it; PrepareResources then brings up the sound side, so checks on buffers and playback
// come after it. The newAudio option chooses between the engine's asset table and the legacy
// table. Hooks, chunk readers and the command line are globals, so set-up and tear-down reset them
// around each test.
class AudioArchiveTest : public AudioTest {
protected:
  void SetUp() override {
    AudioTest::SetUp();
    // The hooks are emptied before the two installs, not after, so that anything those register is
    // still there when the test runs.
    g_RunnerHooks = {};
    qftest::InstallResourceChunks();
    Sound_Install();
  }
  void TearDown() override {
    AudioTest::TearDown();
    Runner_FreeArchive();
    Runner_ClearLoadError();
    // Null readers take back the sound chunk registrations, so a later test in the same process
    // does not inherit them.
    Runner_SetChunkReader("SOND", nullptr, nullptr);
    Runner_SetChunkReader("AGRP", nullptr, nullptr);
    Runner_SetChunkReader("AUDO", nullptr, nullptr);
    g_RunnerHooks = {};
    g_FrameStageHooks = {};
    g_CommandLine.noAudio = false;
  }
  bool LoadArchive(bool newAudio, const qfarchive::SoundTables &tables) {
    qfarchive::Game game;
    game.options.newAudio = newAudio;
    std::string error;
    qfarchive::Written w = qfarchive::WriteArchiveWithSounds(game, tables, &error);
    EXPECT_FALSE(w.bytes.empty()) << error;
    // The image needs its own block: the written bytes die with w when this function returns,
    // while the archive globals are still used by the test.
    auto *image = static_cast<uint8_t *>(MemoryManager_Alloc(w.bytes.size(), "tests/audio", __LINE__, 0));
    std::memcpy(image, w.bytes.data(), w.bytes.size());
    Runner_SetArchiveImage(image, static_cast<uint32_t>(w.bytes.size()));
    ScanGameHeader(g_ArchiveImage, g_ArchiveSize);
    bool ok = LoadGameData();
    // A non-fatal check, so a failed load still returns false and also prints the loader's own
    // message.
    EXPECT_STREQ(Runner_LoadError(), "");
    return ok;
  }
  // Three slots with the middle one absent, so ids 0 and 2 exist and id 1 stays empty. The audio
  // indices point into t.audio: sound 2 takes the second image, made at 44100 Hz.
  static qfarchive::SoundTables WavSounds() {
    qfarchive::SoundTables t;
    t.sounds.resize(3);
    t.sounds[0].name = "snd_jump";
    t.sounds[0].fileName = "jump.wav";
    t.sounds[0].kind = 0;
    t.sounds[0].volume = 0.75f;
    t.sounds[0].groupOrPreload = 1;
    t.sounds[0].audioIndex = 0;
    t.sounds[1].present = false;
    t.sounds[2].name = "snd_land";
    t.sounds[2].fileName = "land.wav";
    t.sounds[2].kind = 101;
    t.sounds[2].groupOrPreload = 1;
    t.sounds[2].audioIndex = 1;
    t.audio = {qfarchive::MakeWavImage(22050), qfarchive::MakeWavImage(4410, 44100)};
    return t;
  }
};

} // namespace

TEST_F(AudioArchiveTest, ArchiveWithWavSoundsLoadsForTheEngineAndPlays) {
  ASSERT_TRUE(LoadArchive(true, WavSounds()));
  EXPECT_TRUE(UseNewAudio);
  ASSERT_EQ(g_AudioAssets.GetLength(), 3);
  EXPECT_EQ(Sound_Number(), 0); // the legacy table stays empty
  ASSERT_TRUE(PrepareResources());
  EXPECT_TRUE(Audio_IsStarted());
  // The two images differ in rate, so reading the frequency back from OpenAL also proves that each
  // sound got its own image.
  for (int id : {0, 2}) {
    CAudioSound *s = Audio_GetSound(id);
    ASSERT_NE(s, nullptr) << id;
    ASSERT_GT(s->alBuffer, 0) << id;
    ALint frequency = 0;
    alGetBufferi(static_cast<ALuint>(s->alBuffer), AL_FREQUENCY, &frequency);
    EXPECT_EQ(frequency, id == 0 ? 22050 : 44100);
  }
  EXPECT_EQ(Audio_GetSound(1), nullptr);
  EXPECT_EQ(Audio_FindSound("snd_land"), 2);
  EXPECT_FLOAT_EQ(Audio_GetSound(0)->gain, 0.75f);
  // Looping keeps the voice from ending by itself, so only the stop below can end it.
  int voice = Audio_PlaySound(0, 1.0f, true);
  ASSERT_GE(voice, AUDIO_VOICE_BASE);
  EXPECT_EQ(Audio_IsPlaying(voice), 1);
  Audio_StopAll(true);
  EXPECT_EQ(Audio_IsPlaying(voice), 0);
}

TEST_F(AudioArchiveTest, WithoutGroupsEverySoundIsGroupZero) {
  qfarchive::SoundTables t = WavSounds();
  t.sounds[2].groupOrPreload = 3; // an audio group the game does not have
  ASSERT_TRUE(LoadArchive(true, t));
  EXPECT_EQ(Audio_GroupCount(), 0);
  ASSERT_TRUE(PrepareResources());
  // The record says 3, but without a group table the sound falls back to group 0 and gets its
  // buffer at once.
  EXPECT_EQ(Audio_GetSound(2)->group, 0);
  EXPECT_GT(Audio_GetSound(2)->alBuffer, 0);
}

TEST_F(AudioArchiveTest, SoundsInAGroupWaitForTheirGroup) {
  qfarchive::SoundTables t = WavSounds();
  t.withGroups = true;
  t.groups = {"audiogroup_default", "music"};
  t.sounds[0].groupOrPreload = 0;
  t.sounds[2].groupOrPreload = 1;
  ASSERT_TRUE(LoadArchive(true, t));
  EXPECT_EQ(Audio_GroupCount(), 2);
  ASSERT_TRUE(PrepareResources());
  EXPECT_GT(Audio_GetSound(0)->alBuffer, 0);
  EXPECT_EQ(Audio_GetSound(2)->data, nullptr); // attached when its group loads
  EXPECT_EQ(Audio_GetSound(2)->alBuffer, -1);
  EXPECT_EQ(Audio_PlaySound(2, 1.0f, false), -1); // its group is not loaded
}

TEST_F(AudioArchiveTest, ArchiveWithWavSoundsLoadsForTheLegacyFamily) {
  ASSERT_TRUE(LoadArchive(false, WavSounds()));
  EXPECT_FALSE(UseNewAudio);
  EXPECT_EQ(g_AudioAssets.GetLength(), 0);
  // The absent middle slot counts here too, so ids mean the same in both families.
  ASSERT_EQ(Sound_Number(), 3);
  ASSERT_TRUE(PrepareResources());
  EXPECT_FALSE(Audio_IsStarted());
  CSound *jump = Sound_Get(0);
  ASSERT_NE(jump, nullptr);
  EXPECT_STREQ(jump->fileName, "jump.wav");
  int id = jump->hardwareId;
  ASSERT_GE(id, 0);
  Sound_Play(jump->fileName, id, true);
  EXPECT_TRUE(Sound_IsPlaying(jump->fileName, id));
  Sound_StopAll();
  EXPECT_FALSE(Sound_IsPlaying(jump->fileName, id));
  EXPECT_EQ(Audio_PlaySound(0, 1.0f, false), -1); // the engine is not selected
}

TEST_F(AudioArchiveTest, InstalledFrameTickFollowsTheCommandLine) {
  ASSERT_NE(g_FrameStageHooks.soundTick, nullptr);
  ASSERT_TRUE(LoadArchive(true, WavSounds()));
  // Set after the load and before PrepareResources, which is early enough for g_NoAudio to follow
  // it.
  g_CommandLine.noAudio = true;
  ASSERT_TRUE(PrepareResources());
  EXPECT_TRUE(g_NoAudio);
  EXPECT_FALSE(Audio_IsStarted());
  // No device is open at this point, so this call checks that the installed tick copes without
  // one.
  g_FrameStageHooks.soundTick();
  EXPECT_EQ(Audio_PlaySound(0, 1.0f, false), -1);
  g_CommandLine.noAudio = false;
  g_FrameStageHooks = {};
}
