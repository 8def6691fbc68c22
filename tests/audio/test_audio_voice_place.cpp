// Where a voice stands: a sound played without a place sits on the listener
// (relative to it, at its origin, not moving); one played at a place stands
// in the world there.
#include "AudioFixture.h"

#include <AL/al.h>

#include <vector>

using namespace audiotest;

namespace {

SoundContainer OneBeep() {
  std::vector<SoundDesc> s(1);
  s[0].name = "snd_place";
  s[0].kind = 0;
  s[0].fileName = "place.wav";
  s[0].audioIndex = 0;
  return BuildContainer(s, {MakeWav(22050)});
}

struct VoicePlace {
  ALint relative;
  ALfloat x, y, z;
};

VoicePlace PlaceOf(int voice) {
  VoicePlace p{-1, -1, -1, -1};
  CAudioVoice *v = Audio_FindVoice(voice);
  if (v == nullptr) return p;
  const ALuint source = Audio_SourceName(v->sourceIndex);
  alGetSourcei(source, AL_SOURCE_RELATIVE, &p.relative);
  alGetSource3f(source, AL_POSITION, &p.x, &p.y, &p.z);
  return p;
}

} // namespace

TEST_F(AudioTest, VoicesWithoutAPlaceSitOnTheListener) {
  LoadForEngine(OneBeep());
  ASSERT_EQ(Audio_IsEngineOn(), 1);
  // In turn: a placed voice, then plain ones that may take its source over.
  for (int round = 0; round < 3; ++round) {
    const int placed = Audio_PlaySoundAt(0, 100, 50, 7, 10, 300, 1, false, 1);
    ASSERT_GE(placed, AUDIO_VOICE_BASE);
    const VoicePlace there = PlaceOf(placed);
    EXPECT_EQ(there.relative, AL_FALSE);
    EXPECT_FLOAT_EQ(there.x, 100);
    EXPECT_FLOAT_EQ(there.y, 50);
    EXPECT_FLOAT_EQ(there.z, 7);
    Audio_StopSound(placed);
    SoundTick();
    SoundTick();
    const int plain = Audio_PlaySound(0, 1, false);
    ASSERT_GE(plain, AUDIO_VOICE_BASE);
    const VoicePlace here = PlaceOf(plain);
    EXPECT_EQ(here.relative, AL_TRUE) << round;
    EXPECT_FLOAT_EQ(here.x, 0);
    EXPECT_FLOAT_EQ(here.y, 0);
    EXPECT_FLOAT_EQ(here.z, 0);
    Audio_StopSound(plain);
    SoundTick();
    SoundTick();
  }
}
