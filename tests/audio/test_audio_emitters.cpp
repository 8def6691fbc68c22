// Emitters, the listener and the falloff models of the audio engine.
#include "EngineFixture.h"

#include <AL/al.h>

using namespace audiotest;

namespace {

// Checks how emitters, the single listener and the falloff models shape playing voices, mostly by
// comparing engine calls with what OpenAL reports. A voice started on an emitter is linked both
// ways, through the emitter's voice list and the voice's emitter pointer, until it ends. Some
// settings wait for Audio_Tick, such as the listener's position, while pitch, falloff and master
// gain are read back without a tick. The tests play short generated buffer sounds on the loopback
// device, so Render decides when a sound runs out.
class Emitters : public EngineTest {
protected:
  // A buffer sound of `samples` s16 mono samples at the loopback rate.
  int ShortSound(int samples) {
    int buffer = MakeBuffer(Pcm16(samples, 8000));
    return Audio_CreateBufferSound(buffer, buffer_s16, kLoopbackRate, 0, 0, 0);
  }
  // Answers 0, which is never a valid OpenAL source, when the id finds no voice. A softly stopped
  // voice is no longer found, so ask while it still plays.
  ALuint SourceOfVoice(int voiceId) {
    CAudioVoice *v = Audio_FindVoice(voiceId);
    return v ? Audio_SourceName(v->sourceIndex) : 0;
  }
};

} // namespace

TEST_F(Emitters, FreedEmitterIsReusedWithItsSettings) {
  StartOnLoopback();
  int e = Audio_EmitterCreate();
  ASSERT_EQ(e, 0);
  Audio_EmitterSetPosition(e, 10, 20, 30);
  Audio_EmitterSetFalloff(e, 5, 500, 2);
  Audio_EmitterSetGain(e, 0.25f);
  Audio_EmitterFree(e);
  EXPECT_EQ(Audio_EmitterExists(e), 0);
  // The freed slot is handed out again with its position, falloff and gain untouched, so a caller
  // that wants defaults must set them itself.
  EXPECT_EQ(Audio_EmitterCreate(), e);
  EXPECT_EQ(Audio_EmitterExists(e), 1);
  CAudioEmitter *em = Audio_GetEmitter(e);
  ASSERT_NE(em, nullptr);
  EXPECT_FLOAT_EQ(em->x, 10);
  EXPECT_FLOAT_EQ(em->z, 30);
  EXPECT_FLOAT_EQ(em->refDistance, 5);
  EXPECT_FLOAT_EQ(em->maxDistance, 500);
  EXPECT_FLOAT_EQ(em->factor, 2);
  EXPECT_FLOAT_EQ(Audio_EmitterGetGain(e), 0.25f);
}

TEST_F(Emitters, TheNinthCreateGrowsTheTableByEight) {
  StartOnLoopback();
  for (int i = 0; i < 8; ++i) ASSERT_EQ(Audio_EmitterCreate(), i);
  EXPECT_EQ(g_AudioEmitters.GetLength(), 8);
  EXPECT_EQ(Audio_EmitterCreate(), 8);
  EXPECT_EQ(g_AudioEmitters.GetLength(), 16);
  EXPECT_EQ(g_AudioEmitters.Get(9), nullptr); // filled by a later walk
  // Slot 9 was still null after the growth; this create fills it and answers its index.
  EXPECT_EQ(Audio_EmitterCreate(), 9);
}

TEST_F(Emitters, NegativeGainAndPitchChangeNothingAndDefaultsAnswerOutside) {
  StartOnLoopback();
  int e = Audio_EmitterCreate();
  // Negative values are ignored rather than limited to 0, so both settings keep their default of
  // 1.
  Audio_EmitterSetGain(e, -1);
  Audio_EmitterSetPitch(e, -2);
  EXPECT_FLOAT_EQ(Audio_EmitterGetGain(e), 1);
  EXPECT_FLOAT_EQ(Audio_EmitterGetPitch(e), 1);
  EXPECT_FLOAT_EQ(Audio_EmitterGetGain(42), 0);
  EXPECT_FLOAT_EQ(Audio_EmitterGetPitch(42), 1);
  EXPECT_EQ(Audio_EmitterGetListenerMask(42), 1);
  // Starting from 9 shows that the outputs are written as zeros even for an emitter that does not
  // exist; left alone they would add up to 27.
  float x = 9, y = 9, z = 9;
  Audio_EmitterGetPosition(-1, &x, &y, &z);
  EXPECT_EQ(x + y + z, 0);
  Audio_EmitterSetListenerMask(e, 6);
  EXPECT_EQ(Audio_EmitterGetListenerMask(e), 6);
}

TEST_F(Emitters, VoiceFollowsItsEmitterAndLeavesTheListWhenItEnds) {
  StartOnLoopback();
  int sound = ShortSound(kLoopbackRate / 10); // a tenth of a second
  ASSERT_GE(sound, AUDIO_BUFFER_SOUND_BASE);
  int e = Audio_EmitterCreate();
  Audio_EmitterSetPosition(e, 1, 2, 3);
  Audio_EmitterSetGain(e, 0.5f);
  int voice = Audio_PlaySoundOn(e, sound, false, 1);
  ASSERT_GE(voice, AUDIO_VOICE_BASE);
  CAudioVoice *v = Audio_FindVoice(voice);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->emitter, Audio_GetEmitter(e));
  ALuint source = SourceOfVoice(voice);

  // The emitter moves while its voice plays; after the tick the source must report the new
  // position, not the one it started with.
  Audio_EmitterSetPosition(e, 40, 50, 60);
  Audio_EmitterSetVelocity(e, 1, 0, 0);
  Audio_Tick();
  ALfloat p[3] = {0, 0, 0};
  alGetSourcefv(source, AL_POSITION, p);
  EXPECT_FLOAT_EQ(p[0], 40);
  EXPECT_FLOAT_EQ(p[1], 50);
  EXPECT_FLOAT_EQ(p[2], 60);
  ALfloat gain = 0;
  alGetSourcef(source, AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.5f); // sound 1 x voice 1 x emitter 0.5
  ASSERT_EQ(Audio_GetEmitter(e)->voices.Get(0), v);

  // Half a second is five times the sound's length, so the source has run out. The next tick
  // notices this and clears the link on both sides.
  Render(kLoopbackRate / 2);
  Audio_Tick();
  EXPECT_EQ(Audio_GetEmitter(e)->voices.Get(0), nullptr);
  EXPECT_EQ(v->emitter, nullptr);
  EXPECT_FALSE(v->active);
}

TEST_F(Emitters, EmitterPitchMultipliesTheSoundPitch) {
  StartOnLoopback();
  int sound = ShortSound(kLoopbackRate);
  Audio_SetPitch(sound, 2);
  int e = Audio_EmitterCreate();
  int voice = Audio_PlaySoundOn(e, sound, true, 1);
  ASSERT_GE(voice, AUDIO_VOICE_BASE);
  // No tick runs before the pitch is read, so the setter must reach the playing voice directly:
  // sound 2 x emitter 0.5 = 1.
  Audio_EmitterSetPitch(e, 0.5f);
  ALfloat pitch = 0;
  alGetSourcef(SourceOfVoice(voice), AL_PITCH, &pitch);
  EXPECT_FLOAT_EQ(pitch, 1.0f);
  Audio_EmitterSetFalloff(e, 7, 70, 0.5f);
  ALfloat ref = 0, max = 0, rolloff = 0;
  alGetSourcef(SourceOfVoice(voice), AL_REFERENCE_DISTANCE, &ref);
  alGetSourcef(SourceOfVoice(voice), AL_MAX_DISTANCE, &max);
  alGetSourcef(SourceOfVoice(voice), AL_ROLLOFF_FACTOR, &rolloff);
  EXPECT_FLOAT_EQ(ref, 7);
  EXPECT_FLOAT_EQ(max, 70);
  EXPECT_FLOAT_EQ(rolloff, 0.5f);
  // Freeing the emitter stops its voices softly.
  CAudioVoice *v = Audio_FindVoice(voice);
  ASSERT_NE(v, nullptr);
  Audio_EmitterFree(e);
  EXPECT_EQ(v->stopCountdown, 1);
  // A voice that is counting down cannot be found by its id, although its object remains; that is
  // why v was fetched before the free.
  EXPECT_EQ(Audio_FindVoice(voice), nullptr);
}

TEST_F(Emitters, PlayOnAnInactiveEmitterFails) {
  StartOnLoopback();
  int sound = ShortSound(100);
  // Index 3 was never created. The case below differs: its emitter still has a slot but was freed,
  // and the message names it.
  EXPECT_EQ(Audio_PlaySoundOn(3, sound, false, 1), -1);
  int e = Audio_EmitterCreate();
  Audio_EmitterFree(e);
  TakeConsole();
  EXPECT_EQ(Audio_PlaySoundOn(e, sound, false, 1), -1);
  EXPECT_NE(TakeConsole().find("inactive emitter 0"), std::string::npos);
}

TEST_F(Emitters, FalloffModelsSelectTheDistanceModel) {
  StartOnLoopback();
  // Indexed by model number: 0 turns distance off, then inverse, linear and exponent each come as
  // a plain and a clamped model.
  const ALint want[] = {AL_NONE,
                        AL_INVERSE_DISTANCE,
                        AL_INVERSE_DISTANCE_CLAMPED,
                        AL_LINEAR_DISTANCE,
                        AL_LINEAR_DISTANCE_CLAMPED,
                        AL_EXPONENT_DISTANCE,
                        AL_EXPONENT_DISTANCE_CLAMPED};
  EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_INVERSE_DISTANCE); // the start-up model
  for (int model = 0; model <= 6; ++model) {
    Audio_SetFalloffModel(model);
    EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), want[model]) << model;
  }
  TakeConsole();
  // 7 is one past the last model; the refusal must leave model 6 from the loop in force.
  Audio_SetFalloffModel(7);
  EXPECT_EQ(TakeConsole(), "Attempting to set audio falloff to unknown model\n");
  EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_EXPONENT_DISTANCE_CLAMPED);
}

TEST_F(Emitters, ListenerReachesOpenALAtTheTick) {
  StartOnLoopback();
  CAudioListener *l = Audio_GetListener();
  ASSERT_NE(l, nullptr);
  EXPECT_FLOAT_EQ(l->lookZ, 1); // the start-up orientation
  EXPECT_FLOAT_EQ(l->upY, 1);
  Audio_SetListenerPosition(0, 3, 4, 5);
  Audio_SetListenerPosition(1, 99, 99, 99); // only listener 0 exists
  Audio_SetListenerVelocity(0, 1, 1, 1);
  Audio_SetListenerOrientation(0, 1, 0, 0, 0, 0, 1);
  ALfloat p[3] = {0, 0, 0};
  alGetListenerfv(AL_POSITION, p);
  EXPECT_FLOAT_EQ(p[0], 0); // not before the tick
  Audio_Tick();
  alGetListenerfv(AL_POSITION, p);
  EXPECT_FLOAT_EQ(p[0], 3);
  EXPECT_FLOAT_EQ(p[2], 5);
  // OpenAL gives the look direction in the first three values and the up direction in the last
  // three, so o[0] is look x and o[5] is up z.
  ALfloat o[6] = {0, 0, 0, 0, 0, 0};
  alGetListenerfv(AL_ORIENTATION, o);
  EXPECT_FLOAT_EQ(o[0], 1);
  EXPECT_FLOAT_EQ(o[5], 1);

  // The listener's data comes back as a map id, or -1 for a listener that does not exist, as index
  // 1 shows below.
  MapContents data = ReadMap(Audio_GetListenerData(0), {"x", "y", "z", "vx", "lookat_x", "up_z"});
  ASSERT_TRUE(data.exists);
  EXPECT_EQ(data.reals["x"], 3);
  EXPECT_EQ(data.reals["z"], 5);
  EXPECT_EQ(data.reals["vx"], 1);
  EXPECT_EQ(data.reals["lookat_x"], 1);
  EXPECT_EQ(data.reals["up_z"], 1);
  EXPECT_EQ(Audio_GetListenerData(1), -1);

  // Unlike an emitter's gain, a negative master gain is stored as 0.
  Audio_SetMasterGain(0, -3);
  EXPECT_FLOAT_EQ(Audio_GetMasterGain(0), 0);
  Audio_SetMasterGain(0, 0.75f);
  ALfloat gain = 0;
  // Read without a tick in between: master gain goes straight to OpenAL, while the listener's
  // position waited for one.
  alGetListenerf(AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.75f);
  EXPECT_FLOAT_EQ(Audio_GetMasterGain(1), 0);

  MapContents info = ReadMap(Audio_GetListenerInfo(0), {"name", "mask", "index"});
  EXPECT_EQ(info.texts["name"], "default");
  EXPECT_EQ(info.reals["mask"], 1);
  EXPECT_EQ(info.reals["index"], 0);
  EXPECT_EQ(Audio_GetListenerInfo(1), -1);
  EXPECT_EQ(Audio_GetListenerCount(), 1);
}

TEST_F(Emitters, GlobalListenerMaskIsCopiedByNewEmitters) {
  StartOnLoopback();
  EXPECT_EQ(Audio_GetListenerMask(), 1);
  // An emitter takes the global mask when it is created, so the mask has to be set first.
  Audio_SetListenerMask(5);
  int e = Audio_EmitterCreate();
  EXPECT_EQ(Audio_EmitterGetListenerMask(e), 5);
  // The mask is global; putting 1 back keeps this test's value from lingering.
  Audio_SetListenerMask(1);
}
