// The legacy sound family: the table, CSound records and SoundHardware.
#include "AudioFixture.h"

#include "Files/Sound/CSound.h"
#include "Files/Support/Support_Stream.h"
#include "Platform/MemoryManager.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <string>
#include <vector>

using namespace audiotest;

namespace {

// Runs the legacy sound calls over a container built in memory, whose five entries each take a
// different way through preparation. Load reads the sound and wave chunks, starts the engine with
// the new audio off and then prepares the records, in that order. A prepared sound has an id into
// g_SoundSlots, which the play, stop and volume calls take; with audio on, a sample's slot also
// points to a HardwareSound with its buffer and four sources. A new volume for a sound takes
// effect in SoundTick.
SoundContainer LegacySounds() {
  std::vector<SoundDesc> s(5);
  s[0].name = "snd_shot";
  s[0].kind = 0;
  s[0].fileName = "shot.wav";
  s[0].volume = 0.8f;
  s[0].groupOrPreload = 1;
  s[0].audioIndex = 0;
  s[1].name = "snd_theme";
  s[1].kind = 3;
  s[1].extension = ".mid";
  s[1].fileName = "theme.mid";
  s[1].groupOrPreload = 1;
  // The absent entry still takes up index 2, so the next two stay at 3 and 4.
  s[2].present = false;
  s[3].name = "snd_shot";
  s[3].kind = 0;
  s[3].fileName = "lazy.wav";
  s[3].groupOrPreload = 0; // prepared on first use
  s[3].audioIndex = 0;
  s[4].name = "snd_far";
  s[4].kind = 0;
  s[4].audioIndex = 7; // outside the AUDO table
  s[4].groupOrPreload = 1;
  // The one wave serves entries 0 and 3, and makes 0 the only valid audioIndex.
  return BuildContainer(s, {MakeWav(22050 * 2)});
}

class LegacySoundTest : public AudioTest {
protected:
  // The records keep pointers into the container, as into an archive image.
  SoundContainer m_container;
  void Load(const SoundContainer &source) {
    // Callers pass a temporary, so the copy in the fixture has to be made before any pointer into
    // the container is handed out.
    m_container = source;
    const SoundContainer &c = m_container;
    ASSERT_TRUE(Sound_Init(c.Sond(), c.sondSize, c.Base(), c.Length()));
    ASSERT_TRUE(Wave_Init(c.Audo(), c.audoSize, c.Base(), c.Length()));
    StartEngine(false);
    ASSERT_TRUE(Sound_Prepare());
    Audio_Prepare();
  }
  // The caller owns the string from Sound_GetName, so it is copied before being freed. A null name
  // becomes (none), which keeps it apart from the <undefined> of a missing entry.
  static std::string Name(int index) {
    char *n = Sound_GetName(index);
    std::string s = n ? n : "(none)";
    MemoryManager_Free(n);
    return s;
  }
};

} // namespace

TEST_F(LegacySoundTest, SoundChunkFillsTheTableAndPreparesPreloadedSounds) {
  Load(LegacySounds());
  ASSERT_EQ(Sound_Number(), 5);
  EXPECT_TRUE(Sound_Exists(0));
  EXPECT_FALSE(Sound_Exists(2));
  EXPECT_FALSE(Sound_Exists(5));
  EXPECT_EQ(Name(0), "snd_shot");
  EXPECT_EQ(Name(2), "<undefined>");
  EXPECT_EQ(Name(9), "<undefined>");
  EXPECT_EQ(Sound_Find("snd_shot"), 0); // the lower of two equal names
  EXPECT_STREQ(Sound_GetFileName(1), "theme.mid");
  // The volume comes from a float, and 0.8f widened to double differs from the double 0.8, so the
  // expected value is widened too.
  EXPECT_DOUBLE_EQ(Sound_GetVolume(0), static_cast<double>(0.8f));

  CSound *shot = Sound_Get(0);
  ASSERT_GE(shot->hardwareId, 0);
  ASSERT_NE(g_SoundSlots.Get(shot->hardwareId).record, nullptr);
  // Kind 3 is a music slot without sample data.
  CSound *theme = Sound_Get(1);
  ASSERT_GE(theme->hardwareId, 0);
  EXPECT_EQ(g_SoundSlots.Get(theme->hardwareId).kind, 1);
  EXPECT_EQ(g_SoundSlots.Get(theme->hardwareId).record, nullptr);
  // Not preloaded: prepared on first use. No data: never prepared.
  EXPECT_EQ(Sound_Get(3)->hardwareId, -1);
  EXPECT_GE(Sound_Get(3)->GetHardwareId(), 0);
  EXPECT_EQ(Sound_Get(4)->waveData, nullptr);
  EXPECT_EQ(Sound_Get(4)->GetHardwareId(), -1);
}

TEST_F(LegacySoundTest, SamplePlaysLoopsStopsAndCyclesItsFourSources) {
  Load(LegacySounds());
  CSound *shot = Sound_Get(0);
  int id = shot->GetHardwareId();
  HardwareSound *r = g_SoundSlots.Get(id).record;
  ASSERT_NE(r, nullptr);
  SoundTick(); // the record's volume arrives with the first tick
  Sound_Play(shot->fileName, id, true);
  EXPECT_TRUE(Sound_IsPlaying(shot->fileName, id));
  ALfloat gain = 0;
  alGetSourcef(r->sources[0], AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.8f);
  // With the play above this makes four, one for each source, and nextSource wraps from 3 to 0.
  for (int i = 0; i < 3; ++i) Sound_Play(shot->fileName, id, true);
  EXPECT_EQ(r->nextSource, 0);
  for (ALuint s : r->sources) {
    ALint state = 0;
    alGetSourcei(s, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
  }
  Sound_Play(shot->fileName, id, true); // the fifth play restarts the first source
  EXPECT_EQ(r->nextSource, 1);
  // One stop by id is enough for Sound_IsPlaying to turn false, though several loops were started.
  Sound_Stop(shot->fileName, id);
  EXPECT_FALSE(Sound_IsPlaying(shot->fileName, id));
  // Ids outside the table are ignored.
  Sound_Play("x.wav", 999, false);
  EXPECT_FALSE(Sound_IsPlaying("x.wav", 999));
}

TEST_F(LegacySoundTest, FadeFramesFollowTheRoomSpeed) {
  // The counts fit whole-number division: at speed 60 a frame is 1000 / 60 = 16 ms, and 1000 / 16
  // gives 62 frames, not 60. Without a room the result is that of speed 30. Very short fades still
  // take one frame, and a negative speed gives one frame per millisecond.
  struct Case {
    bool room;
    int speed, ms, frames;
  } cases[] = {{true, 30, 1000, 30}, {true, 60, 1000, 62}, {true, -5, 1000, 1000}, {false, 0, 1000, 30},
               {true, 0, 1000, 1},   {true, 30, 0, 1},     {true, 30, 1, 1}};
  for (const Case &c : cases) {
    UseRoomSpeed(c.room, c.speed);
    EXPECT_EQ(Sound_FadeFrames(c.ms), c.frames) << c.speed << " " << c.ms;
  }
}

TEST_F(LegacySoundTest, VolumeFadesClampSamplesButNotMusic) {
  Load(LegacySounds());
  int id = Sound_Get(0)->hardwareId;
  HardwareSound *r = g_SoundSlots.Get(id).record;
  // A fade of 0 ms lasts one frame, so the next tick completes it.
  Sound_SetVolume(id, 2.0, 0);
  SoundTick();
  EXPECT_FLOAT_EQ(r->volume, 1.0f);
  Sound_SetVolume(Sound_Get(1)->hardwareId, 2.0, 0);
  SoundTick();
  EXPECT_FLOAT_EQ(Sound_MusicVolume(), 2.0f);
  // The master volume reaches a playing sound only at its next play or fade step.
  Sound_Play("shot.wav", id, true);
  Sound_SetMasterVolume(0.5);
  ALfloat gain = 0;
  alGetSourcef(r->sources[0], AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 1.0f);
  // The sound's volume is 1.0 already; the call is made for its fade step, which brings in the
  // master volume: 1.0 * 0.5 = 0.5.
  Sound_SetVolume(id, 1.0, 0);
  SoundTick();
  alGetSourcef(r->sources[0], AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.5f);
}

TEST_F(LegacySoundTest, DeletingASoundGivesItsSourcesBack) {
  Load(LegacySounds());
  CSound *shot = Sound_Get(0);
  int id = shot->hardwareId;
  // A copy, so that the source and buffer names can still be checked once the sound is deleted.
  HardwareSound r = *g_SoundSlots.Get(id).record;
  ASSERT_TRUE(alIsSource(r.sources[0]));
  ASSERT_TRUE(Sound_Delete(0));
  EXPECT_FALSE(Sound_Exists(0));
  // Deleting does not move the other entries: the second snd_shot is found at its old index.
  EXPECT_EQ(Sound_Find("snd_shot"), 3);
  for (ALuint s : r.sources) EXPECT_FALSE(alIsSource(s));
  EXPECT_FALSE(alIsBuffer(r.buffer));
  EXPECT_TRUE(g_SoundSlots.Get(id).inUse); // the id is never handed out again
  EXPECT_FALSE(Sound_Delete(0));
  // Preparing twice gives two ids.
  CSound *lazy = Sound_Get(3);
  int first = lazy->GetHardwareId();
  lazy->Prepare();
  EXPECT_NE(lazy->hardwareId, first);
  // 800 sources over the device's 256: only a record that gives its
  // sources back can be prepared this often.
  for (int i = 0; i < 200; ++i) {
    lazy->Prepare();
    ASSERT_NE(g_SoundSlots.Get(lazy->hardwareId).record, nullptr) << i;
  }
}

TEST_F(LegacySoundTest, AddReplaceAndDeleteKeepTheTableRules) {
  Load(LegacySounds());
  int n = Sound_Number();
  EXPECT_EQ(Sound_Add("missing/thing.wav", 0, true), -1);
  EXPECT_EQ(Sound_Number(), n + 1);
  EXPECT_TRUE(Sound_Exists(n)); // a failed add still leaves a named entry
  EXPECT_EQ(Name(n), "missing/thing.wav");
  EXPECT_EQ(Sound_Get(n)->kind, -1);
  // A replace that fails leaves the old name in place.
  EXPECT_FALSE(Sound_Replace(n, "still/missing.wav", 0, true));
  EXPECT_EQ(Name(n), "missing/thing.wav");
  EXPECT_FALSE(Sound_Replace(n + 5, "x.wav", 0, true));
  ASSERT_TRUE(Sound_Delete(n));
  EXPECT_EQ(Sound_Add(nullptr, 0, true), -1);
  // The deleted index is not used again: five entries grow to six with the first add and to seven
  // with this one.
  EXPECT_EQ(Sound_Number(), n + 2);
  EXPECT_EQ(Name(n + 1), "(none)");
}

TEST_F(LegacySoundTest, StreamFormReadsVersions600And800) {
  // All three versions get the same bytes. 600 must read past the three data bytes too, since
  // effects after them comes out as 2, but it keeps no data; 700 is refused.
  for (int version : {600, 800, 700}) {
    CMemoryStream s(0);
    s.WriteInt32(version);
    s.WriteInt32(0);
    s.WriteString(".wav");
    s.WriteString("boom.wav");
    s.WriteInt32(1);
    s.WriteInt32(3);
    s.WriteBytes("abc", 3);
    s.WriteInt32(2);
    s.WriteReal(0.25);
    s.WriteReal(-1.0);
    s.WriteInt32(0);
    // Writing left the position at the end, so reading needs it set back.
    s.SetPosition(0);
    CSound record;
    bool ok = record.LoadFromStream(&s);
    if (version == 700) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(record.kind, -1);
      continue;
    }
    ASSERT_TRUE(ok) << version;
    EXPECT_STREQ(record.fileName, "boom.wav");
    EXPECT_EQ(record.effects, 2);
    EXPECT_DOUBLE_EQ(record.volume, 0.25);
    EXPECT_DOUBLE_EQ(record.pan, -1.0);
    EXPECT_FALSE(record.preload);
    if (version == 800) {
      ASSERT_NE(record.data, nullptr);
      EXPECT_EQ(record.data->GetSize(), 3);
    } else {
      EXPECT_EQ(record.data, nullptr);
    }
  }
}

TEST_F(LegacySoundTest, NoAudioLegacyCallsDoNothing) {
  // Has to be set before Load, which starts the engine.
  g_NoAudio = true;
  SoundContainer c = LegacySounds();
  Load(c);
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
  int id = Sound_Get(0)->hardwareId;
  // There is no record behind the id, so the calls below have no sources to work on.
  EXPECT_EQ(g_SoundSlots.Get(id).record, nullptr);
  Sound_Play("shot.wav", id, true);
  EXPECT_FALSE(Sound_IsPlaying("shot.wav", id));
  Sound_SetVolume(id, 0.5, 100);
  Sound_StopAll();
  SoundTick();
  // Neither the calls nor the tick created a context later on.
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
}
