// Gains and fades, pitches, lengths and track positions, heard on the
// loopback device where samples matter.
#include "EngineFixture.h"

#include "Files/Sound/Audio_Ogg.h"

#include <AL/al.h>

#include <cmath>

using namespace audiotest;

namespace {

class Gains : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseRoomSpeed(true, 30);
  }
  // A looping buffer sound of one second of s16 mono at `value`.
  int Tone(int16_t value) {
    return Audio_CreateBufferSound(MakeBuffer(Pcm16(kLoopbackRate, value)), buffer_s16, kLoopbackRate, 0, 0, 0);
  }
  float SourceGain(int voiceId) {
    ALfloat gain = -1;
    alGetSourcef(Audio_SourceName(Audio_FindVoice(voiceId)->sourceIndex), AL_GAIN, &gain);
    return gain;
  }
};

} // namespace

TEST_F(Gains, MillisecondsBecomeTicksOfTheRoomSpeed) {
  struct Case {
    int speed;
    bool room;
    int ms, ticks;
  } cases[] = {
      {30, true, 1000, 30},     // 33 ms a tick
      {2000, true, 1000, 1000}, // 1000 / 2000 is 0, raised to 1 ms a tick
      {30, true, 10, 1},        // 10 / 33 is 0, raised to 1 tick
      {60, true, 1000, 62},     // 16 ms a tick
      {0, true, 1000, 1},       // a speed below 1 counts as 1
      {60, false, 1000, 30},    // no room: speed 30
  };
  for (const Case &c : cases) {
    UseRoomSpeed(c.room, c.speed);
    EXPECT_EQ(Audio_FadeTicks(c.ms), c.ticks) << c.speed << " " << c.ms;
  }
}

TEST_F(Gains, SoundFadeRunsInTicksAndStopsAtOne) {
  StartOnLoopback();
  int sound = Tone(1000);
  Audio_SetGain(sound, 0, 1000);
  for (int i = 0; i < 29; ++i) Audio_Tick();
  EXPECT_GT(Audio_GetGain(sound), 0.0f);
  Audio_Tick();
  EXPECT_NEAR(Audio_GetGain(sound), 0.0f, 1e-5);
  EXPECT_EQ(Audio_GetSound(sound)->fadeTicks, 0);

  Audio_SetGain(sound, 1.5f, 0); // a direct set is not limited
  EXPECT_FLOAT_EQ(Audio_GetGain(sound), 1.5f);
  Audio_SetGain(sound, 0.0f, 0);
  Audio_SetGain(sound, 1.5f, 100); // a fade is
  for (int i = 0; i < 10; ++i) Audio_Tick();
  EXPECT_FLOAT_EQ(Audio_GetGain(sound), 1.0f);
}

TEST_F(Gains, VoiceGainIsSoundTimesVoiceTimesEmitter) {
  StartOnLoopback();
  int sound = Tone(1000);
  Audio_SetGain(sound, 0.5f, 0);
  int e = Audio_EmitterCreate();
  Audio_EmitterSetGain(e, 0.5f);
  int voice = Audio_PlaySoundOn(e, sound, true, 1);
  ASSERT_GE(voice, AUDIO_VOICE_BASE);
  Audio_SetGain(voice, 0.8f, 0);
  EXPECT_FLOAT_EQ(Audio_GetGain(voice), 0.8f);
  EXPECT_NEAR(SourceGain(voice), 0.5f * 0.8f * 0.5f, 1e-6);
  Audio_SetGain(sound, 1.0f, 0); // reaches the playing voices at once
  EXPECT_NEAR(SourceGain(voice), 0.8f * 0.5f, 1e-6);
  Audio_EmitterSetGain(e, 1.0f);
  Audio_Tick(); // an emitter's gain is folded in by the tick
  EXPECT_NEAR(SourceGain(voice), 0.8f, 1e-6);
  Audio_SetGain(voice, 0.0f, 1000);
  for (int i = 0; i < 30; ++i) Audio_Tick();
  EXPECT_NEAR(Audio_GetGain(voice), 0.0f, 1e-5);
  EXPECT_NEAR(SourceGain(voice), 0.0f, 1e-5);
  EXPECT_FLOAT_EQ(Audio_GetGain(AUDIO_VOICE_BASE + 9999), 0.0f);
  EXPECT_FLOAT_EQ(Audio_GetGain(12345), 0.0f);
}

TEST_F(Gains, HalfTheGainIsHalfTheAmplitude) {
  StartOnLoopback();
  int sound = Tone(16000);
  int voice = Audio_PlaySound(sound, 1, true);
  ASSERT_GE(voice, AUDIO_VOICE_BASE);
  Render(4096); // past the start-up ramp
  float full = Peak(Render(4096));
  ASSERT_GT(full, 0.05f);
  Audio_SetGain(voice, 0.5f, 0);
  Render(4096);
  float half = Peak(Render(4096));
  EXPECT_NEAR(half / full, 0.5f, 0.02f);
}

TEST_F(Gains, PitchIsClampedAndReachesTheSource) {
  StartOnLoopback();
  int sound = Tone(1000);
  int voice = Audio_PlaySound(sound, 1, true);
  ALuint source = Audio_SourceName(Audio_FindVoice(voice)->sourceIndex);
  struct Case {
    float set, want;
  } cases[] = {{0.0f, 0.0039f}, {1000.0f, 256.0f}, {2.0f, 2.0f}, {-1.0f, 0.0039f}};
  for (const Case &c : cases) {
    Audio_SetPitch(sound, c.set);
    EXPECT_FLOAT_EQ(Audio_GetPitch(sound), c.want) << c.set;
    ALfloat pitch = 0;
    alGetSourcef(source, AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, c.want) << c.set;
  }
  Audio_SetPitch(voice, 0.5f);
  EXPECT_FLOAT_EQ(Audio_GetPitch(voice), 0.5f);
  ALfloat pitch = 0;
  alGetSourcef(source, AL_PITCH, &pitch);
  EXPECT_FLOAT_EQ(pitch, 0.5f);
  EXPECT_FLOAT_EQ(Audio_GetPitch(AUDIO_VOICE_BASE + 9999), 1.0f);
}

TEST_F(Gains, LengthsAndPositionsFollowRenderedSamples) {
  StartOnLoopback();
  // 44100 frames of s16 stereo at 44100 Hz.
  int sound = Audio_CreateBufferSound(MakeBuffer(Pcm16(kLoopbackRate * 2, 500)), buffer_s16, kLoopbackRate, 0, 0, 1);
  CAudioSound *s = Audio_GetSound(sound);
  s->length = -1.0f; // let the length be read from the OpenAL buffer
  EXPECT_FLOAT_EQ(Audio_GetSoundLength(sound), 1.0f);
  EXPECT_FLOAT_EQ(s->length, 1.0f);
  int voice = Audio_PlaySound(sound, 1, false);
  EXPECT_FLOAT_EQ(Audio_GetSoundLength(voice), 1.0f);
  Render(kLoopbackRate / 4);
  EXPECT_NEAR(Audio_GetTrackPos(voice), 0.25f, 0.01f);
  Render(kLoopbackRate / 4);
  EXPECT_NEAR(Audio_GetTrackPos(voice), 0.5f, 0.01f);
  Audio_SetTrackPosition(voice, 0.8f);
  Render(kLoopbackRate / 10);
  EXPECT_NEAR(Audio_GetTrackPos(voice), 0.9f, 0.01f);
}

TEST_F(Gains, ASoundsTrackPositionIsWhereNewVoicesStart) {
  StartOnLoopback();
  int sound = Audio_CreateBufferSound(MakeBuffer(Pcm16(kLoopbackRate * 2, 500)), buffer_s16, kLoopbackRate, 0, 0, 0);
  ASSERT_FLOAT_EQ(Audio_GetSoundLength(sound), 2.0f);
  int early = Audio_PlaySound(sound, 1, false);
  Audio_SetTrackPosition(sound, 3.0f); // beyond the length: ignored
  EXPECT_FLOAT_EQ(Audio_GetTrackPos(sound), 0.0f);
  Audio_SetTrackPosition(sound, 1.5f);
  EXPECT_FLOAT_EQ(Audio_GetTrackPos(sound), 1.5f);
  EXPECT_LT(Audio_GetTrackPos(early), 0.1f); // the playing voice stays
  int late = Audio_PlaySound(sound, 1, false);
  EXPECT_NEAR(Audio_GetTrackPos(late), 1.5f, 0.01f);

  int q = Audio_CreatePlayQueue(buffer_s16, kLoopbackRate, 0);
  TakeConsole();
  Audio_SetTrackPosition(q, 1.0f);
  EXPECT_EQ(TakeConsole(), "Error: audio_sound_set_track_position not supported on sound queues.\n");
  EXPECT_FLOAT_EQ(Audio_GetTrackPos(q), 0.0f); // no voice yet
  EXPECT_FLOAT_EQ(Audio_GetTrackPos(AUDIO_VOICE_BASE + 9999), 0.0f);
}

TEST_F(Gains, ABufferWithoutAFormatHasNoLength) {
  StartOnLoopback();
  int sound = Tone(1);
  CAudioSound *s = Audio_GetSound(sound);
  ALuint empty = 0;
  alGenBuffers(1, &empty); // no data: no frequency
  ALuint kept = static_cast<ALuint>(s->alBuffer);
  s->alBuffer = static_cast<int32_t>(empty);
  s->length = -1.0f;
  EXPECT_FLOAT_EQ(Audio_GetSoundLength(sound), -1.0f);
  s->alBuffer = static_cast<int32_t>(kept);
  alDeleteBuffers(1, &empty);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(Gains, StreamedPositionsCountTheChannelsBuffersAndWrapWhenLooping) {
  StartOnLoopback();
  int sound = Tone(1);
  int voice = Audio_PlaySound(sound, 1, true);
  CAudioVoice *v = Audio_FindVoice(voice);
  ASSERT_NE(v, nullptr);
  // The streaming channel of the voice's source (its thread starts on first
  // use), idle, so the thread leaves the counters as set here: one buffer
  // played, started a quarter second in.
  int channelIndex = -1;
  ASSERT_NE(g_OggAudio.Route(v->sourceIndex, &channelIndex), nullptr);
  SOggChannel *channel = g_OggAudio.FindChannel(v->sourceIndex, -1);
  ASSERT_NE(channel, nullptr);
  channel->buffersConsumed.store(1);
  channel->startSeconds.store(0.25f);
  CAudioSound *s = Audio_GetSound(sound);
  s->compressed = true; // from here on it counts as streamed
  s->sampleRate = 32768;
  s->channels = 1; // 32768 samples a streaming buffer
  struct Case {
    const char *what;
    bool loop;
    float length, want;
  } cases[] = {
      {"inside the length", true, 5.0f, 1.25f},
      {"looping wraps", true, 1.0f, 0.25f},
      {"a single play stops at the length", false, 1.0f, 1.0f},
      {"a looping sound of no length", true, 0.0f, 1.25f},
  };
  for (const Case &c : cases) {
    v->loop = c.loop;
    s->length = c.length;
    // Nothing rendered yet: the source's sample offset is 0.
    float got = Audio_GetTrackPos(voice);
    EXPECT_FALSE(std::isnan(got)) << c.what;
    EXPECT_NEAR(got, c.want, 1e-4) << c.what;
  }
  v->stopped = true;
  EXPECT_FLOAT_EQ(Audio_GetTrackPos(voice), 0.0f);
  v->stopped = false;
  s->compressed = false;
  channel->buffersConsumed.store(0);
  channel->startSeconds.store(0.0f);
}
