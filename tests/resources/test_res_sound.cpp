// The sound resource built-ins under both values of the new-audio flag: the
// existence and name queries ask the family that is selected, everything
// else works on the legacy table and does nothing while the engine is.
#include "res_fixture.h"

#include "ArchiveSounds.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Sound_Main.h"

#include <gtest/gtest.h>

namespace {

using restest::Arg;
using restest::ResGame;

// Each test here runs twice, once with the new-audio flag off and once with it on, against a small
// game whose archive is written and started in SetUp. The tests call script built-ins by name
// through Real and Text, and pick the expected answer with NewAudio(). The same three-entry sound
// table serves both runs, with a gap at index 1 so that a missing sound inside the table is
// covered as well as one past its end. Sound_Number and the Audio_ functions are called directly
// to see what the built-ins did underneath.
class SoundResources : public ResGame, public ::testing::WithParamInterface<bool> {
protected:
  // Sounds 0 "snd_jump" and 2 "snd_land", no sound 1.
  void SetUp() override {
    ResGame::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the rest would run on a half-prepared game.
    if (HasFatalFailure()) return;
    qfarchive::Game game = BaseGame();
    // The flag travels inside the archive, so it has to be set before the game is written; the
    // assertion after the start checks that it arrived.
    game.options.newAudio = GetParam();
    qfarchive::SoundTables t;
    t.sounds.resize(3);
    t.sounds[0].name = "snd_jump";
    t.sounds[0].fileName = "jump.wav";
    // Read back by sound_get_preload as 1 on the legacy side; sound 2 leaves the field alone and
    // reads 0.
    t.sounds[0].groupOrPreload = 1;
    t.sounds[0].audioIndex = 0;
    t.sounds[1].present = false;
    t.sounds[2].name = "snd_land";
    t.sounds[2].fileName = "land.wav";
    // Audio is numbered apart from sounds: the missing sound 1 has no audio, so sound 2 uses audio
    // 1.
    t.sounds[2].audioIndex = 1;
    t.audio = {qfarchive::MakeWavImage(2205), qfarchive::MakeWavImage(2205)};
    std::string error;
    qfarchive::Written w = qfarchive::WriteArchiveWithSounds(game, t, &error);
    ASSERT_FALSE(w.bytes.empty()) << error;
    StartWritten(w);
    ASSERT_EQ(UseNewAudio, GetParam());
    const std::vector<uint8_t> wav = qfarchive::MakeWavImage(1000);
    // Lies in the save area, where sound_add and sound_replace find it by its bare name.
    WriteSave("added.wav", std::string(wav.begin(), wav.end()));
  }
  void TearDown() override {
    // Playing voices are stopped before the base class takes the game down.
    if (UseNewAudio) Audio_StopAll(true);
    ResGame::TearDown();
  }
  static bool NewAudio() { return GetParam(); }
};

TEST_P(SoundResources, QueriesAskTheSelectedFamily) {
  EXPECT_EQ(Real("sound_exists", {0}), 1);
  EXPECT_EQ(Real("sound_exists", {1}), 0);
  EXPECT_EQ(Real("sound_exists", {2}), 1);
  EXPECT_EQ(Real("sound_exists", {-1}), 0);
  EXPECT_EQ(Text("sound_get_name", {2}), "snd_land");
  EXPECT_EQ(Text("sound_name", {0}), "snd_jump");
  EXPECT_EQ(Text("sound_get_name", {-1}), "<undefined>");
  EXPECT_EQ(Text("sound_get_name", {1}), "<undefined>");
  // Kind and preload come from the legacy table alone.
  EXPECT_EQ(Real("sound_get_kind", {0}), NewAudio() ? -1 : 0);
  EXPECT_EQ(Real("sound_get_preload", {0}), NewAudio() ? -1 : 1);
  EXPECT_EQ(Real("sound_get_preload", {2}), NewAudio() ? -1 : 0);
  EXPECT_EQ(Real("sound_get_kind", {1}), -1);
  // Discard and restore answer 0 for the existing sound 0 and the missing 9 alike, and neither
  // leaves an error.
  EXPECT_EQ(Real("sound_discard", {0}), 0);
  EXPECT_EQ(Real("sound_restore", {0}), 0);
  EXPECT_EQ(Real("sound_discard", {9}), 0);
  EXPECT_EQ(Real("sound_restore", {9}), 0);
  EXPECT_EQ(LastError(), "");
}

TEST_P(SoundResources, AddReplaceAndDeleteWorkOnTheLegacyTableOnly) {
  // The count before the add is also the index the legacy table gives the next sound.
  const int legacy = Sound_Number();
  const double added = Real("sound_add", {"added.wav", 0, 1});
  if (NewAudio()) {
    // This 0 is not an index but the answer of a call that did nothing, as the unchanged count
    // shows.
    EXPECT_EQ(added, 0);
    EXPECT_EQ(Sound_Number(), legacy);
  } else {
    EXPECT_EQ(added, legacy);
    EXPECT_EQ(Text("sound_get_name", {added}), "added.wav");
    EXPECT_EQ(Real("sound_get_preload", {added}), 1);
  }
  // A file that does not load: -1, and the table grew all the same.
  const double failed = Real("sound_add", {"no_such.wav", 0, 0});
  EXPECT_EQ(failed, NewAudio() ? 0 : -1);
  if (!NewAudio()) {
    // The failed add still took the last slot, and sound_exists reports that slot as existing
    // although the script was told -1.
    EXPECT_EQ(Real("sound_exists", {Sound_Number() - 1}), 1);
  }

  struct Row {
    const char *builtin;
    std::vector<Arg> args;
    const char *message;
  };
  const Row rows[] = {
      {"sound_delete", {1}, "Trying to delete non-existing sound."},
      {"sound_replace", {7, "added.wav", 0, 0}, "Trying to replace non-existing sound."},
  };
  // Sound 1 is the gap inside the table; 7 has to stay past its end even after the two adds above.
  for (const Row &r : rows) {
    EXPECT_EQ(Real(r.builtin, r.args), 0) << r.builtin;
    EXPECT_EQ(LastError(), NewAudio() ? "" : r.message) << r.builtin;
  }
  EXPECT_EQ(Real("sound_replace", {2, "added.wav", 0, 1}), NewAudio() ? 0 : 1);
  EXPECT_EQ(Text("sound_get_name", {2}), "snd_land"); // the entry keeps its name
  EXPECT_EQ(Real("sound_delete", {0}), NewAudio() ? 0 : 1);
  // With the engine on, the delete touched nothing and the query asks the engine, so sound 0 is
  // still there.
  EXPECT_EQ(Real("sound_exists", {0}), NewAudio() ? 1 : 0);
}

TEST_P(SoundResources, APlayingVoiceExistsForTheEngine) {
  if (!NewAudio()) {
    // Voice ids name nothing in the legacy table.
    EXPECT_EQ(Real("sound_exists", {AUDIO_VOICE_BASE}), 0);
    EXPECT_EQ(Text("sound_get_name", {AUDIO_VOICE_BASE}), "<undefined>");
    return;
  }
  const int voice = Audio_PlaySound(0, 1.0f, true);
  ASSERT_GE(voice, AUDIO_VOICE_BASE);
  EXPECT_EQ(Real("sound_exists", {voice}), 1);
  // A voice answers with the name of the sound it plays, here sound 0.
  EXPECT_EQ(Text("sound_get_name", {voice}), "snd_jump");
  Audio_StopAll(true);
}

// Bool() supplies false and then true; the lambda turns them into the readable test suffixes
// Legacy and NewAudio.
INSTANTIATE_TEST_SUITE_P(BothFamilies, SoundResources, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? std::string("NewAudio") : std::string("Legacy");
                         });

} // namespace
