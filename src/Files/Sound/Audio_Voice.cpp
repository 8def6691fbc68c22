// Voices: one playing instance of a sound on one source of the pool.
#include "Platform/Console.h"
#include "Files/IO/IO.h"
#include "Files/Variable/Variable.h"
#include "Files/Sound/Audio_Ogg.h"
#include "Platform/MemoryManager.h"

#include <AL/al.h>

namespace {

// Counts up for the whole run; a voice id is never handed out twice.
int32_t s_nextVoiceId = AUDIO_VOICE_BASE;

// A voice stores its index in the source pool, not the OpenAL name, so every AL call on a voice
// goes through this lookup.
ALuint SourceOf(const CAudioVoice *v) { return Audio_SourceName(v->sourceIndex); }

// The state is preset because alGetSourcei writes nothing when it fails; a failed query then reads
// as AL_INITIAL.
ALint SourceState(const CAudioVoice *v) {
  ALint state = AL_INITIAL;
  alGetSourcei(SourceOf(v), AL_SOURCE_STATE, &state);
  return state;
}

// alGetError also clears the error it returns. Calling this before a play therefore keeps an older
// error from being blamed on the new sound. The format must take exactly one int.
void ReportPending(const char *format, int value) {
  ALenum e = alGetError();
  if (e != AL_NO_ERROR) DebugConsole.Output(format, value);
}

void ReportPendingText(const char *text) {
  ALenum e = alGetError();
  if (e != AL_NO_ERROR) DebugConsole.Output("%s", text);
}

// The three plays share these first checks; the result is 1 to go on.
int CheckPlayable(int soundId, int groupFailure, CAudioSound **out) {
  CAudioSound *sound = Audio_GetSound(soundId);
  if (sound == nullptr) {
    DebugConsole.Output("Error: no sound exists for soundid %d\n", soundId);
    return 0;
  }
  if (!Audio_GroupIsLoaded(sound->group)) {
    DebugConsole.Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId), sound->group);
    // Audio_PlaySound passes -1 for this case, while the positioned plays go through TakeVoice and
    // answer 0. A missing sound gives 0 in all three.
    return groupFailure;
  }
  *out = sound;
  return 1;
}

// The positioned plays: the checks, then a voice begun on the sound; 1 to go on,
// else the play's answer.
int TakeVoice(int soundId, bool loop, float priority, CAudioSound **sound, CAudioVoice **voice) {
  int check = CheckPlayable(soundId, 0, sound);
  if (check != 1) return check;
  *voice = Audio_AllocVoice(soundId, priority);
  if (*voice == nullptr) return -1;
  Audio_BeginVoice(*voice, soundId, loop, priority);
  return 1;
}

} // namespace

// Shows the id the next Audio_BeginVoice will give out, without using it up.
int Audio_NextVoiceId() { return s_nextVoiceId; }

// Gives the voice a fresh id and clears gain and fade, so a reused voice does not carry on the
// fade of its last sound. It does not mark the voice active; Audio_StartVoice does that once the
// sound runs.
void Audio_BeginVoice(CAudioVoice *v, int soundId, bool loop, float priority) {
  v->voiceId = s_nextVoiceId++;
  v->soundId = soundId;
  v->loop = loop;
  v->priority = priority;
  v->gain = 1.0f;
  v->fadeStep = 0.0f;
  v->fadeTicks = 0;
}

// A relative source at 0, 0, 0 sits on the listener, so it stays centred wherever the listener
// moves. Position and mode are written on each play because the source may still hold the values
// of an earlier positioned sound.
void Audio_PlaceAtListener(CAudioVoice *v, float gain, float pitch) {
  v->listenerMask = g_AudioListenerMask;
  ALuint source = SourceOf(v);
  alSourcef(source, AL_MAX_DISTANCE, AUDIO_DEFAULT_MAX_DISTANCE);
  alSourcef(source, AL_GAIN, gain);
  alSourcef(source, AL_PITCH, pitch);
  alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
}

bool Audio_GroupIsLoaded(int group) {
  // Group 0 counts as loaded without asking the group table.
  if (group == 0) return true;
  return g_AudioGroups.IsLoaded(group);
}

// A voice in a soft stop has a nonzero stopCountdown and is no longer found, so its id goes dead
// as soon as the stop is asked for, even though the source has only been silenced.
CAudioVoice *Audio_FindVoice(int voiceId) {
  for (int i = 0; i < g_AudioVoices.GetLength(); ++i) {
    CAudioVoice *v = g_AudioVoices.Get(i);
    if (v != nullptr && v->active && v->stopCountdown == 0 && v->voiceId == voiceId) return v;
  }
  return nullptr;
}

// Unlike Audio_FindVoice this does not ask for an active voice, so a queue gets its earlier voice
// and source back between plays.
CAudioVoice *Audio_FindQueueVoice(int soundId) {
  for (int i = 0; i < g_AudioVoices.GetLength(); ++i) {
    CAudioVoice *v = g_AudioVoices.Get(i);
    if (v != nullptr && v->stopCountdown == 0 && v->soundId == soundId) return v;
  }
  return nullptr;
}

bool Audio_VoiceIsPlaying(CAudioVoice *voice) {
  if (voice == nullptr || !voice->active || Sound_IsSilent()) return false;
  CAudioSound *s = Audio_GetSound(voice->soundId);
  if (s == nullptr) return false;
  // A streamed voice counts as playing for as long as it is active. Its source can report stopped
  // when it runs out of queued buffers, so the source state would not tell. For other sounds a
  // paused source counts as playing too.
  if (s->IsStreamed()) return true;
  ALint state = SourceState(voice);
  return state == AL_PLAYING || state == AL_PAUSED;
}

bool Audio_VoiceIsPaused(CAudioVoice *voice) {
  if (voice == nullptr || !voice->active || Sound_IsSilent()) return false;
  return SourceState(voice) == AL_PAUSED;
}

bool Audio_VoiceIsStreamed(CAudioVoice *voice) {
  if (voice == nullptr) return false;
  CAudioSound *s = Audio_GetSound(voice->soundId);
  return s != nullptr && s->IsStreamed();
}

// Tries, in order, the queue's own voice, a free or finished voice, a new voice on an unused
// source, and last a voice of lower priority. Null means that none could be had. The caller still
// has to call Audio_BeginVoice, since the voice may carry the id and settings of its last sound.
CAudioVoice *Audio_AllocVoice(int soundId, float priority) {
  if (Sound_IsSilent() || !Audio_IsStarted()) return nullptr;
  int n = g_AudioVoices.GetLength();
  CAudioSound *sound = Audio_GetSound(soundId);
  bool newStreamed = sound != nullptr && sound->IsStreamed();

  // The buffers of a queue sit on one particular source, so the queue must go back to that voice.
  if (Audio_IsQueueId(soundId)) {
    CAudioVoice *qv = Audio_FindQueueVoice(soundId);
    if (qv != nullptr) return qv;
  }

  for (int i = 0; i < n; ++i) {
    CAudioVoice *v = g_AudioVoices.Get(i);
    if (v == nullptr) continue;
    // A queue voice with buffers left on its source is kept back even when inactive; giving it
    // away would put another sound on a source that still holds them.
    if (Audio_IsQueueId(v->soundId)) {
      ALint queued = 0;
      alGetSourcei(SourceOf(v), AL_BUFFERS_QUEUED, &queued);
      if (queued > 0) continue;
    }
    if (!v->active) return v;
    // Nothing here clears the active flag when a sample simply runs out, so the source state shows
    // that it has ended. Resetting it takes the old buffer off and removes the voice from its
    // emitter.
    if (!v->streamed) {
      ALint state = SourceState(v);
      if (state == AL_STOPPED || state == AL_INITIAL) {
        Audio_ResetVoice(v);
        return v;
      }
    } else if (v->stopped && newStreamed && v->stopCountdown == 0) {
      // A stopped stream stays active until the streaming tick resets it. Until then only another
      // streamed sound may take it over, as both go through the Ogg player. Audio_ResetVoice is
      // not run on this path, so the emitter has to be left here.
      if (v->emitter != nullptr) Audio_VoiceLeaveEmitter(v);
      return v;
    }
  }

  // Voices are made on demand, one for each source: voice n uses source n and keeps it. Once the
  // table is as long as the pool, only stealing is left.
  if (n < Audio_SourceCount()) {
    CAudioVoice *v = new CAudioVoice();
    v->sourceIndex = n;
    v->listenerMask = g_AudioListenerMask;
    g_AudioVoices.SetLength(n + 1);
    g_AudioVoices.Set(n, v);
    return v;
  }

  // Starting from the new sound's priority means that only a strictly lower one can be stolen. For
  // a new priority of 5 and voices at 5, 3, 1 and 1, the candidate moves from the second to the
  // third and stays there, as the fourth is not below 1. Streamed voices are considered only for a
  // streamed sound.
  float best = priority;
  CAudioVoice *candidate = nullptr;
  for (int i = 0; i < n; ++i) {
    CAudioVoice *v = g_AudioVoices.Get(i);
    if (v == nullptr) continue;
    if (v->priority < best && (!v->streamed || newStreamed)) {
      candidate = v;
      best = v->priority;
    }
  }
  if (candidate == nullptr) return nullptr;
  // The stop has to be immediate because the caller starts a new sound on the voice straight away.
  // A sample voice comes back reset, a streamed one still active with its stopped flag set.
  Audio_StopVoice(candidate, true);
  return candidate;
}

// Starts the source in one of three ways: a queue plays what is already queued, a streamed sound
// goes to the Ogg player, and a loaded one plays its buffer. A sound with none of these, such as
// one whose alBuffer is not above 0, gives false.
bool Audio_StartVoice(CAudioSound *sound, CAudioVoice *voice) {
  if (Sound_IsSilent() || sound == nullptr || voice == nullptr) return false;
  ALuint source = SourceOf(voice);
  bool started = false;
  if (sound->isQueue) {
    alSourcePlay(source);
    started = true;
  } else if (sound->IsStreamed()) {
    if (sound->streamedFromFile && sound->streamPath == nullptr && sound->fileName != nullptr) {
      char path[1024];
      if (BundlePath(path, sizeof path, sound->fileName) && BundleFileExists(path))
        sound->streamPath = DupString(path);
    }
    // The last -1 means the sound belongs to no sync group. The source index is also how the later
    // stop, pause and resume calls name this stream.
    started = g_OggAudio.PlaySound(voice->sourceIndex, sound, voice->loop, sound->startOffset, -1) != -1;
  } else if (sound->alBuffer > 0) {
    alSourcei(source, AL_BUFFER, sound->alBuffer);
    if (alGetError() != AL_NO_ERROR) DebugConsole.Output("Error setting sample buffer\n");
    alSourcei(source, AL_LOOPING, voice->loop ? AL_TRUE : AL_FALSE);
    // The offset refers to the attached buffer, so it is set after AL_BUFFER; on a source that is
    // not playing it takes effect at the next alSourcePlay.
    if (sound->startOffset > 0.0f) {
      alSourcef(source, AL_SEC_OFFSET, sound->startOffset);
      Audio_CheckError("set track position offset failed");
    }
    alSourcePlay(source);
    started = true;
  }
  // The flags change only after a successful start. Audio_AllocVoice reads them later to decide
  // who may take the voice over.
  if (started) {
    voice->stopped = false;
    voice->streamed = sound->IsStreamed();
    voice->active = true;
  }
  return started;
}

int Audio_PlaySound(int soundId, float priority, bool loop) {
  if (!UseNewAudio || Sound_IsSilent()) return -1;
  CAudioSound *sound = nullptr;
  int check = CheckPlayable(soundId, -1, &sound);
  if (check != 1) return check;
  CAudioVoice *v = Audio_AllocVoice(soundId, priority);
  if (v == nullptr) return -1;
  // A queue gets its own voice back even while it is playing. Refusing here, before
  // Audio_BeginVoice, keeps the running voice's id valid.
  if (Audio_IsQueueId(soundId) && SourceState(v) == AL_PLAYING) return -1;
  ReportPending("Error before playing sample %d\n", soundId);
  Audio_BeginVoice(v, soundId, loop, priority);
  Audio_PlaceAtListener(v, sound->gain, sound->pitch);
  Audio_StartVoice(sound, v);
  ReportPending("Error playing simple sound %d\n", soundId);
  return v->voiceId;
}

// Plays at a fixed point. Position and distance values are written before the start, so that the
// sound is heard from the right place from its first sample.
int Audio_PlaySoundAt(int soundId, float x, float y, float z, float refDistance, float maxDistance, float factor,
                      bool loop, float priority) {
  if (!UseNewAudio || Sound_IsSilent()) return -1;
  CAudioSound *sound = nullptr;
  CAudioVoice *v = nullptr;
  int check = TakeVoice(soundId, loop, priority, &sound, &v);
  if (check != 1) return check;
  ReportPendingText("Error prior to playing sample\n");
  ALuint source = SourceOf(v);
  // The source may have been left relative to the listener by Audio_PlaceAtListener, which would
  // turn x, y, z into an offset from the listener.
  alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
  alSourcef(source, AL_GAIN, sound->gain);
  alSourcef(source, AL_PITCH, sound->pitch);
  ReportPendingText("Error setting sample buffer\n");
  alSourcef(source, AL_MAX_DISTANCE, maxDistance);
  ReportPendingText("Error playing sample\n");
  alSourcef(source, AL_REFERENCE_DISTANCE, refDistance);
  alSourcef(source, AL_ROLLOFF_FACTOR, factor);
  alSource3f(source, AL_POSITION, x, y, z);
  alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
  ReportPendingText("Error updating sample position\n");
  Audio_StartVoice(sound, v);
  return v->voiceId;
}

int Audio_PlaySoundOn(int emitterIndex, int soundId, bool loop, float priority) {
  if (!UseNewAudio || Sound_IsSilent()) return -1;
  ReportPending("Error prior to playing sample 2 %d\n", soundId);
  if (emitterIndex < 0 || emitterIndex >= g_AudioEmitters.GetLength()) return -1;
  CAudioEmitter *emitter = g_AudioEmitters.Get(emitterIndex);
  if (emitter == nullptr || !emitter->active) {
    DebugConsole.Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitterIndex);
    return -1;
  }
  CAudioSound *sound = nullptr;
  CAudioVoice *v = nullptr;
  int check = TakeVoice(soundId, loop, priority, &sound, &v);
  if (check != 1) return check;
  // From here the voice belongs to the emitter; Audio_ResetVoice, or Audio_AllocVoice when it
  // hands over a stopped stream, takes it out again.
  Audio_EmitterAddVoice(emitter, v);
  ReportPending("Error prior to playing sample %d\n", soundId);
  ALuint source = SourceOf(v);
  alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
  alSourcef(source, AL_MAX_DISTANCE, emitter->maxDistance);
  // Gain and pitch of sound and emitter multiply: a sound at 0.5 on an emitter at 0.8 plays at
  // 0.4.
  alSourcef(source, AL_GAIN, sound->gain * emitter->gain);
  alSourcef(source, AL_PITCH, emitter->pitch * sound->pitch);
  alSourcef(source, AL_REFERENCE_DISTANCE, emitter->refDistance);
  alSourcef(source, AL_ROLLOFF_FACTOR, emitter->factor);
  alSource3f(source, AL_POSITION, emitter->x, emitter->y, emitter->z);
  alSource3f(source, AL_VELOCITY, emitter->vx, emitter->vy, emitter->vz);
  Audio_StartVoice(sound, v);
  ReportPending("Error playing sample %d\n", soundId);
  return v->voiceId;
}

// An immediate stop ends the source now, or asks the Ogg player to. A soft stop only silences it
// and starts the countdown, leaving the source running for the moment.
void Audio_StopVoice(CAudioVoice *voice, bool immediate) {
  if (Sound_IsSilent() || voice == nullptr) return;
  // Queue voices pass even when inactive, because their source can still hold buffers that the
  // reset has to drain.
  if (!voice->active && !Audio_IsQueueId(voice->soundId)) return;
  if (immediate) {
    voice->stopped = true;
    CAudioSound *s = Audio_GetSound(voice->soundId);
    if (s != nullptr && s->IsStreamed()) {
      // The streaming tick resets the voice once its channel has let go.
      g_OggAudio.StopSound(voice->sourceIndex);
      return;
    }
    alSourceStop(SourceOf(voice));
    ALenum e = alGetError();
    if (e != AL_NO_ERROR) DebugConsole.Output("Error stopping sound %d error code %d\n", voice->soundId, e);
    Audio_ResetVoice(voice);
    return;
  }
  // A second soft stop must not start the countdown again.
  if (voice->stopCountdown != 0) return;
  voice->stopCountdown = 1;
  voice->gain = 0.0f;
  // Replaces the priority the sound was played with, and Audio_AllocVoice compares this value when
  // it looks for a voice to steal.
  voice->priority = AUDIO_SOFT_STOP_PRIORITY;
  alSourcef(SourceOf(voice), AL_GAIN, 0.0f);
}

// Makes the voice free for Audio_AllocVoice. The flags and the emitter link are cleared even when
// sound is silent; only the calls on the source are skipped then.
void Audio_ResetVoice(CAudioVoice *voice) {
  if (voice == nullptr) return;
  voice->active = false;
  voice->stopCountdown = 0;
  voice->stopped = false;
  if (voice->emitter != nullptr) Audio_VoiceLeaveEmitter(voice);
  voice->emitter = nullptr;
  if (Sound_IsSilent()) return;
  // The queue is drained while its buffers are still on the source, before AL_BUFFER is cleared
  // below.
  if (Audio_IsQueueId(voice->soundId)) {
    CAudioSound *queue = Audio_GetSound(voice->soundId);
    if (queue != nullptr) Audio_DrainQueue(voice, voice->soundId, true);
  }
  // OpenAL rejects this on a playing or paused source, which is why Audio_StopVoice stops the
  // source first. Once detached, the buffer can be deleted by Audio_FreeSoundBuffer.
  alSourcei(SourceOf(voice), AL_BUFFER, 0);
}

// Ids from AUDIO_VOICE_BASE up name one voice; lower ones name a sound and reach all of its
// voices. Either way the stop is the soft one.
void Audio_StopSound(int id) {
  if (!UseNewAudio || Sound_IsSilent()) return;
  if (id >= AUDIO_VOICE_BASE) {
    CAudioVoice *v = Audio_FindVoice(id);
    if (v != nullptr) Audio_StopVoice(v, false);
    return;
  }
  for (int i = 0; i < g_AudioVoices.GetLength(); ++i) {
    CAudioVoice *v = g_AudioVoices.Get(i);
    if (v != nullptr && v->soundId == id && !v->stopped) Audio_StopVoice(v, false);
  }
}

void Audio_PauseVoice(CAudioVoice *voice) {
  if (Sound_IsSilent() || voice == nullptr || !voice->active) return;
  CAudioSound *s = Audio_GetSound(voice->soundId);
  if (s == nullptr) return;
  if (s->IsStreamed()) {
    g_OggAudio.PauseSound(voice->sourceIndex);
    return;
  }
  if (SourceState(voice) != AL_PLAYING) return;
  alSourcePause(SourceOf(voice));
  ALenum e = alGetError();
  if (e != AL_NO_ERROR) DebugConsole.Output("Error pausing sound %d error code %d\n", voice->soundId, e);
}

// Streamed sounds resume through the Ogg player, others directly on their source.
void Audio_ResumeVoice(CAudioVoice *voice) {
  if (Sound_IsSilent() || voice == nullptr || !voice->active) return;
  CAudioSound *s = Audio_GetSound(voice->soundId);
  if (s == nullptr) return;
  if (s->IsStreamed()) {
    g_OggAudio.ResumeSound(voice->sourceIndex);
    return;
  }
  // alSourcePlay on a source that is already playing or has stopped would start it from the
  // beginning, so only a paused one is resumed.
  if (SourceState(voice) != AL_PAUSED) return;
  alSourcePlay(SourceOf(voice));
  ALenum e = alGetError();
  if (e != AL_NO_ERROR) DebugConsole.Output("Error resuming sound %d error code %d\n", voice->soundId, e);
}

namespace {

// The action is called with null when no voice has the id, so it must accept null, as the pause
// and resume functions do. For a sound id it is also called on inactive voices and has to check
// for them itself.
void ForSoundOrVoice(int id, void (*action)(CAudioVoice *)) {
  if (!UseNewAudio || Sound_IsSilent()) return;
  if (id >= AUDIO_VOICE_BASE) {
    action(Audio_FindVoice(id));
    return;
  }
  for (int i = 0; i < g_AudioVoices.GetLength(); ++i) {
    CAudioVoice *v = g_AudioVoices.Get(i);
    if (v != nullptr && v->soundId == id) action(v);
  }
}

void ForActive(void (*action)(CAudioVoice *)) {
  if (!UseNewAudio || Sound_IsSilent()) return;
  for (int i = 0; i < g_AudioVoices.GetLength(); ++i) {
    CAudioVoice *v = g_AudioVoices.Get(i);
    if (v != nullptr && v->active) action(v);
  }
}

// Like ForSoundOrVoice this may hand null to the test. For a sound id one matching voice is
// enough, so a sound with one paused and one playing voice reports both paused and playing.
int AnyVoice(int id, bool (*test)(CAudioVoice *)) {
  if (!UseNewAudio || Sound_IsSilent()) return 0;
  if (id >= AUDIO_VOICE_BASE) return test(Audio_FindVoice(id)) ? 1 : 0;
  for (int i = 0; i < g_AudioVoices.GetLength(); ++i) {
    CAudioVoice *v = g_AudioVoices.Get(i);
    if (v != nullptr && v->soundId == id && test(v)) return 1;
  }
  return 0;
}

} // namespace

void Audio_PauseSound(int id) { ForSoundOrVoice(id, Audio_PauseVoice); }
void Audio_ResumeSound(int id) { ForSoundOrVoice(id, Audio_ResumeVoice); }
void Audio_PauseAll() { ForActive(Audio_PauseVoice); }
void Audio_ResumeAll() { ForActive(Audio_ResumeVoice); }
int Audio_IsPlaying(int id) { return AnyVoice(id, Audio_VoiceIsPlaying); }
int Audio_IsPaused(int id) { return AnyVoice(id, Audio_VoiceIsPaused); }

int Audio_Exists(int id) {
  if (!UseNewAudio || Sound_IsSilent()) return 0;
  // A voice exists while Audio_VoiceIsPlaying holds, so a paused voice does and one in a soft stop
  // does not. Lower ids are checked against the asset table alone.
  if (id >= AUDIO_VOICE_BASE) return Audio_VoiceIsPlaying(Audio_FindVoice(id)) ? 1 : 0;
  return (id >= 0 && id < g_AudioAssets.GetLength() && g_AudioAssets.Get(id) != nullptr) ? 1 : 0;
}

// Does not return null, so callers can print the result with %s as it is. A voice id is first
// turned into its sound id; if the voice is gone, id becomes -1 and falls through to the
// placeholder.
const char *Audio_GetName(int id) {
  static const char undefinedName[] = "<undefined>";
  if (!UseNewAudio || Sound_IsSilent()) return undefinedName;
  if (id >= AUDIO_VOICE_BASE) {
    CAudioVoice *v = Audio_FindVoice(id);
    id = v ? v->soundId : -1;
  }
  if (id >= 0 && id < g_AudioAssetNames.GetLength() && g_AudioAssets.Get(id) != nullptr) {
    const char *name = g_AudioAssetNames.Get(id);
    if (name != nullptr) return name;
  }
  return undefinedName;
}

// 1 for a sound streamed from a file, 0 for one held in memory, compressed or not, and -1 for a
// voice id or an unknown sound.
int Audio_GetType(int id) {
  if (Sound_IsSilent()) return -1;
  if (id >= AUDIO_VOICE_BASE) return -1;
  CAudioSound *s = Audio_GetSound(id);
  if (s == nullptr) return -1;
  return s->streamedFromFile ? 1 : 0;
}

// Answers 1 whenever there is no voice to ask: wrong kind of id, voice gone or stopping, or sound
// switched off.
int Audio_GetVoiceListenerMask(int id) {
  if (!UseNewAudio || Sound_IsSilent() || id < AUDIO_VOICE_BASE) return 1;
  CAudioVoice *v = Audio_FindVoice(id);
  return v ? v->listenerMask : 1;
}

void Audio_SetVoiceListenerMask(int id, int mask) {
  if (!UseNewAudio || Sound_IsSilent() || id < AUDIO_VOICE_BASE) return;
  CAudioVoice *v = Audio_FindVoice(id);
  if (v != nullptr) v->listenerMask = mask;
}
