// Gains and their fades, pitches, sound lengths and track positions of sounds
// and of voices.
#include "Platform/Console.h"
#include "Files/Sound/Audio_Ogg.h"
#include "Files/Sound/Sound_Hardware.h"

#include <AL/al.h>

#include <cmath>

namespace {

// Audio_SetPitch holds requests between these two limits. The lower one is above zero because
// OpenAL accepts only positive pitches, so a request of 0 becomes 0.0039.
constexpr float kMinPitch = 0.0039f;
constexpr float kMaxPitch = 256.0f;
// The bytes of one streaming buffer of the Ogg channels.
constexpr int kStreamBufferBytes = 65536;

// Voice ids start above the ids of sounds, so this test has to come before an id is looked up as a
// sound.
bool IsVoiceId(int id) { return id >= AUDIO_VOICE_BASE; }

bool OnItsSource(const CAudioVoice *v) {
  return v != nullptr && v->active && v->stopCountdown == 0 && v->sourceIndex >= 0;
}

// A missing voice and a voice whose sound is gone both give null, so callers need one check for
// the two.
CAudioSound *SoundOfVoice(const CAudioVoice *v) { return v ? Audio_GetSound(v->soundId) : nullptr; }

// Works out the seconds from the buffer's size and format, and stores them in the sound only on
// success. For example, 176400 bytes of 16-bit stereo are 44100 frames, one second at 44100 Hz.
// Failure gives -1 and leaves the stored length unknown.
float ReadLengthFromBuffer(CAudioSound *sound) {
  ALuint name = static_cast<ALuint>(sound->alBuffer);
  ALint size = 0, bits = 0, channels = 0, frequency = 0;
  alGetBufferi(name, AL_SIZE, &size);
  alGetBufferi(name, AL_BITS, &bits);
  alGetBufferi(name, AL_CHANNELS, &channels);
  alGetBufferi(name, AL_FREQUENCY, &frequency);
  if (alGetError() != AL_NO_ERROR) return -1.0f;
  // A buffer that reports no format has no length to give.
  int bytesPerSample = bits / 8;
  if (channels == 0 || bytesPerSample == 0 || frequency == 0) return -1.0f;
  int frames = size / channels / bytesPerSample;
  sound->length = static_cast<float>(static_cast<double>(frames) / frequency);
  return sound->length;
}

// A sound's or a voice's gain: a fade over `ticks` when ms is not 0, else set
// at once. True when the gain changed at once, so OpenAL must hear it.
template <class Record> bool FadeOrSet(Record *r, float gain, int ms, int ticks) {
  // The step is the change per tick: from 1.0 to 0.5 over 10 ticks it is -0.05. The target itself
  // is not stored.
  if (ms != 0) {
    r->fadeStep = (gain - r->gain) / static_cast<float>(ticks);
    r->fadeTicks = ticks;
    return false;
  }
  // Setting the gain it already has still counts as a change while a fade runs, because that fade
  // must be cancelled.
  if (gain == r->gain && r->fadeTicks <= 0) return false;
  r->gain = gain;
  r->fadeTicks = 0;
  return true;
}

// The source's offset covers only what is still queued, so the buffers already consumed are added.
// In stereo a buffer holds 65536 / 4 = 16384 frames; 3 buffers and an offset of 22848 make 72000
// frames, 1.5 seconds at 48000 Hz. A start of 2 seconds gives 3.5.
float StreamedPosition(CAudioVoice *v, CAudioSound *sound) {
  if (v->stopped) return 0.0f;
  // The rate is the divisor below. If it is still unknown after this, the result is 0.
  if (sound->sampleRate < 1) COggAudio::GetSoundInfo(sound);
  ALint sampleOffset = 0;
  alGetSourcei(Audio_SourceName(v->sourceIndex), AL_SAMPLE_OFFSET, &sampleOffset);
  Audio_CheckError("Audio_GetTrackPos");
  int consumed = 0;
  float start = 0.0f;
  if (!Audio_OggChannelPosition(v->sourceIndex, v->syncGroup, &consumed, &start) || sound->sampleRate < 1)
    return 0.0f;
  int channels = sound->channels > 0 ? sound->channels : 1;
  int samplesPerBuffer = kStreamBufferBytes / (2 * channels);
  // The product is taken in double so that a long stream cannot overflow an int.
  float position = static_cast<float>(static_cast<double>(consumed) * samplesPerBuffer + sampleOffset) /
                       static_cast<float>(sound->sampleRate) +
                   start;
  // Past the end, a looping voice wraps and another stays at the end: 3.5 seconds into a 3-second
  // sound gives 0.5 or 3.
  if (position > sound->length) {
    // A sound of no length has nothing to wrap around.
    if (v->loop) return sound->length > 0.0f ? std::fmod(position, sound->length) : position;
    return sound->length;
  }
  return position;
}

} // namespace

int Audio_FadeTicks(int ms) { return Sound_FadeFrames(ms); }

// An unknown sound gives the neutral 1 here, as the result is used as a factor, while
// Audio_GetGain answers 0.
float Audio_GetSoundGain(int soundId) {
  if (g_NoAudio) return 1.0f;
  CAudioSound *s = Audio_GetSound(soundId);
  return s ? s->gain : 1.0f;
}

// The source hears the product of three gains: a sound at 0.5, a voice at 0.8 and an emitter at
// 0.5 give 0.2.
void Audio_ApplyVoiceGain(CAudioVoice *voice) {
  if (!OnItsSource(voice) || Sound_IsSilent()) return;
  float gain = Audio_GetSoundGain(voice->soundId) * voice->gain * Audio_EmitterGainOf(voice->emitter);
  alSourcef(Audio_SourceName(voice->sourceIndex), AL_GAIN, gain);
}

void Audio_ApplySoundGain(int soundId) {
  for (int i = 0; i < g_AudioVoices.GetLength(); ++i) {
    CAudioVoice *v = g_AudioVoices.Get(i);
    if (v != nullptr && v->soundId == soundId) Audio_ApplyVoiceGain(v);
  }
}

// A voice id changes that voice alone, while a sound id changes the factor shared by all voices
// playing the sound. With a fade nothing is sent to OpenAL here.
void Audio_SetGain(int id, float gain, int ms) {
  if (!Audio_IsEngineOn()) return;
  int ticks = Audio_FadeTicks(ms);
  if (IsVoiceId(id)) {
    Audio_SetVoiceGain(Audio_FindVoice(id), gain, ms);
    return;
  }
  CAudioSound *s = Audio_GetSound(id);
  if (s != nullptr && FadeOrSet(s, gain, ms, ticks)) Audio_ApplySoundGain(id);
}

void Audio_SetVoiceGain(CAudioVoice *voice, float gain, int ms) {
  if (voice == nullptr || Sound_IsSilent()) return;
  // The 1 is a filler: with ms at 0 the tick count is not read.
  if (FadeOrSet(voice, gain, ms, ms != 0 ? Audio_FadeTicks(ms) : 1)) Audio_ApplyVoiceGain(voice);
}

// Gives the stored gain of the sound or voice alone, not the product its source plays at.
float Audio_GetGain(int id) {
  if (!Audio_IsEngineOn()) return 0.0f;
  if (IsVoiceId(id)) {
    CAudioVoice *v = Audio_FindVoice(id);
    return v ? v->gain : 0.0f;
  }
  CAudioSound *s = Audio_GetSound(id);
  return s ? s->gain : 0.0f;
}

void Audio_SetPitch(int id, float pitch) {
  if (!Audio_IsEngineOn()) return;
  if (pitch < kMinPitch) pitch = kMinPitch;
  if (pitch > kMaxPitch) pitch = kMaxPitch;
  if (IsVoiceId(id)) {
    CAudioVoice *v = Audio_FindVoice(id);
    if (v == nullptr) return;
    v->pitch = pitch;
    if (v->sourceIndex >= 0) alSourcef(Audio_SourceName(v->sourceIndex), AL_PITCH, pitch);
    return;
  }
  CAudioSound *s = Audio_GetSound(id);
  if (s == nullptr) return;
  s->pitch = pitch;
  for (int i = 0; i < g_AudioVoices.GetLength(); ++i) {
    CAudioVoice *v = g_AudioVoices.Get(i);
    if (v == nullptr || v->soundId != id || !OnItsSource(v)) continue;
    float emitterPitch = v->emitter ? v->emitter->pitch : 1.0f;
    // The same product Audio_EmitterSetPitch sends, so the order of the two calls does not matter.
    alSourcef(Audio_SourceName(v->sourceIndex), AL_PITCH, pitch * emitterPitch);
  }
}

float Audio_GetPitch(int id) {
  if (!Audio_IsEngineOn()) return 1.0f;
  if (IsVoiceId(id)) {
    CAudioVoice *v = Audio_FindVoice(id);
    return v ? v->pitch : 1.0f;
  }
  CAudioSound *s = Audio_GetSound(id);
  return s ? s->pitch : 1.0f;
}

// A negative length means not known yet, and is worked out on the first request. Streamed sounds
// ask the Ogg reader, others read their OpenAL buffer. A play queue is created with length 0 and
// so returns 0.
float Audio_GetSoundLength(int id) {
  if (!Audio_IsEngineOn()) return -1.0f;
  CAudioSound *s = IsVoiceId(id) ? SoundOfVoice(Audio_FindVoice(id)) : Audio_GetSound(id);
  if (s == nullptr) return -1.0f;
  if (s->length >= 0.0f) return s->length;
  if (s->IsStreamed()) {
    COggAudio::GetSoundInfo(s);
    return s->length;
  }
  // -1 marks a sound without a buffer, and it must not be cast to a buffer name.
  if (s->alBuffer == -1) return s->length;
  return ReadLengthFromBuffer(s);
}

// For a voice this moves what is playing; for a sound it stores where to start, which
// Audio_GetTrackPos then returns. Negative times become 0.
void Audio_SetTrackPosition(int id, float seconds) {
  if (seconds < 0.0f) seconds = 0.0f;
  if (IsVoiceId(id)) {
    CAudioVoice *v = Audio_FindVoice(id);
    CAudioSound *s = SoundOfVoice(v);
    if (s == nullptr || !Audio_HasDevice()) return;
    if (s->IsStreamed()) {
      // The Ogg channel has the same index as the voice's source.
      g_OggAudio.SetPosition(v->sourceIndex, seconds);
    } else if (Audio_VoiceIsPlaying(v)) {
      alSourcef(Audio_SourceName(v->sourceIndex), AL_SEC_OFFSET, seconds);
      Audio_CheckError("Set track position failed");
    }
    return;
  }
  if (Audio_IsQueueId(id)) {
    DebugConsole.Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
    return;
  }
  CAudioSound *s = id >= 0 ? Audio_GetSound(id) : nullptr;
  // A position at or past the end is ignored. So is any position when the length is unknown,
  // because -1 is below every allowed value.
  if (s != nullptr && seconds < Audio_GetSoundLength(id)) s->startOffset = seconds;
}

// A queue id is answered through the voice that plays the queue. A sound id has no playing
// position, so it gives the stored start offset.
float Audio_GetTrackPos(int id) {
  CAudioVoice *v = nullptr;
  if (IsVoiceId(id)) {
    v = Audio_FindVoice(id);
  } else if (Audio_IsQueueId(id)) {
    v = Audio_FindQueueVoice(id);
  } else {
    CAudioSound *s = id >= 0 ? Audio_GetSound(id) : nullptr;
    return s ? s->startOffset : 0.0f;
  }
  CAudioSound *sound = SoundOfVoice(v);
  if (sound == nullptr || !Audio_HasDevice()) return 0.0f;
  if (!sound->IsStreamed()) {
    ALfloat seconds = 0.0f;
    alGetSourcef(Audio_SourceName(v->sourceIndex), AL_SEC_OFFSET, &seconds);
    return seconds;
  }
  return StreamedPosition(v, sound);
}
