// The audio engine core: start-up, the source pool, the tick and shutdown.
#include "Files/Sound/Audio_Main.h"

#include "Platform/Console.h"
#include "Files/Variable/Variable.h"
#include "Files/Graphics/Graphics.h"
#include "Files/Sound/Audio_Ogg.h"
#include "Files/Sound/Sound_Hardware.h"
#include "Platform/MemoryManager.h"

#include <AL/al.h>
#include <AL/alc.h>

// Builds the pool of OpenAL sources, advances fades, stops and play queues once per tick, and
// takes everything down again. Audio_Init creates the pool through Audio_CreateSources, which also
// hands the source array to g_OggAudio; changing the channel count releases that pool and builds
// another. Audio_Tick updates groups, listener and streams first, then steps the fades and sends
// each active voice's gain to its source. The sound and voice tables are shared state, and
// Audio_GetSound maps an id to its record through fixed id ranges. Teardown order matters, because
// streams, emitters and sources refer to one another.
bool UseNewAudio = false;
bool g_NoAudio = false;
bool g_AudioNoDevice = false;

cARRAY_CLASS<CAudioSound> g_AudioAssets;
cARRAY_MEMORY<char *> g_AudioAssetNames;
cARRAY_CLASS<CAudioVoice> g_AudioVoices;
cARRAY_CLASS<CAudioSound> g_AudioBufferSounds;
cARRAY_CLASS<CAudioSound> g_AudioQueues;
cARRAY_CLASS<CAudioSound> g_AudioStreams;
int32_t g_AudioListenerMask = 1;

namespace {

SoundHardware *s_hardware = nullptr;
bool s_suspended = false;
// Doubles as the sign that the engine has started: null means there is no pool.
ALuint *s_sources = nullptr;
// Keeps the last count asked for even after the pool is deleted, while s_allocatedSources drops to
// 0 and bounds every index into the pool.
int s_requestedSources = AUDIO_DEFAULT_SOURCES;
int s_allocatedSources = 0;

void ClampGain(float &gain) {
  if (gain < 0.0f) gain = 0.0f;
  if (gain > 1.0f) gain = 1.0f;
}

void FadeSounds(cARRAY_CLASS<CAudioSound> &table) {
  for (int i = 0; i < table.GetLength(); ++i) {
    CAudioSound *s = table.Get(i);
    if (s == nullptr || s->fadeTicks <= 0) continue;
    // One step per tick: from gain 1.0 with a step of -0.25 and 4 ticks the gain goes 0.75, 0.5,
    // 0.25, 0, and then stays there.
    s->gain += s->fadeStep;
    ClampGain(s->gain);
    --s->fadeTicks;
  }
}

void DeletePool() {
  if (s_sources == nullptr) return;
  // Detaches the buffers first, since OpenAL refuses to delete a buffer that a source still holds.
  for (int i = 0; i < s_requestedSources; ++i) alSourcei(s_sources[i], AL_BUFFER, 0);
  alDeleteSources(s_requestedSources, s_sources);
  MemoryManager_Free(s_sources);
  s_sources = nullptr;
  s_allocatedSources = 0;
}

// Stops every voice and lets go of the pool and the voices on it, so that a
// new pool can be built.
void ReleasePool() {
  Audio_StopAll(true);
  // Emitter lists hold bare voice pointers, so each voice leaves its list before the voice table
  // is emptied below.
  for (int i = 0; i < g_AudioVoices.GetLength(); ++i) {
    CAudioVoice *v = g_AudioVoices.Get(i);
    if (v != nullptr && v->emitter != nullptr) Audio_VoiceLeaveEmitter(v);
  }
  // The streaming side was given the s_sources array, so it must let go before DeletePool frees
  // it.
  g_OggAudio.Shutdown();
  DeletePool();
  g_AudioVoices.SetLength(0);
}

} // namespace

CAudioSound::~CAudioSound() {
  MemoryManager_Free(fileName);
  MemoryManager_Free(streamPath);
  // Deleting a buffer needs a current context; without one the buffer went with the device.
  if (alBuffer > 0 && !Sound_IsSilent() && alcGetCurrentContext() != nullptr &&
      alIsBuffer(static_cast<ALuint>(alBuffer))) {
    ALuint b = static_cast<ALuint>(alBuffer);
    alDeleteBuffers(1, &b);
  }
  queueVoice = nullptr;
}

int Audio_CheckError(const char *label) {
  // Reading the error also clears it, so the code reported may stem from any OpenAL call since the
  // last check, not just the latest one.
  ALenum e = alGetError();
  if (e != AL_NO_ERROR) {
    if (label != nullptr)
      DebugConsole.Output("OpenAL error: %d (%s)\n", e, label);
    else
      DebugConsole.Output("OpenAL error: %d\n", e);
  }
  return e;
}

void Audio_Init(SoundHardware *hardware) {
  // Kept even when the engine is off, because pausing and resuming legacy music goes through it.
  s_hardware = hardware;
  if (Sound_IsSilent()) UseNewAudio = false;
  if (!UseNewAudio) return;
  // The record is kept across restarts; it is made only when there is none.
  Audio_CreateListener();
  // A repeated start-up builds the pool afresh instead of losing the old one.
  if (s_sources != nullptr) ReleasePool();
  Audio_CreateSources(AUDIO_DEFAULT_SOURCES);
  alDistanceModel(AL_INVERSE_DISTANCE);
  // OpenAL hears these at the next tick.
  Audio_SetListenerPosition(0, 0.0f, 0.0f, 0.0f);
  Audio_SetListenerOrientation(0, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
  Audio_CheckError("Audio_Init");
}

// Overwrites s_sources without freeing it, so a caller must release an existing pool first, as
// Audio_Init and Audio_SetChannelCount do.
void Audio_CreateSources(int count) {
  if (Sound_IsSilent()) return;
  s_requestedSources = count;
  s_allocatedSources = count - 1;
  s_sources = MemAllocArray<ALuint>(static_cast<size_t>(count), "Files/Sound/Audio_Main", __LINE__);
  alGenSources(count, s_sources);
  ALenum e = alGetError();
  if (e != AL_NO_ERROR) DebugConsole.Output("Error creating audio sources %d\n", e);
  g_OggAudio.Init(OGG_THREAD_COUNT, count, s_sources);
  s_allocatedSources = count;
  Audio_CheckError("Audio_CreateSources");
}

void Audio_SetChannelCount(int count) {
  if (!UseNewAudio || Sound_IsSilent()) return;
  if (count < 2) count = 2;
  // An unchanged count returns early so that playing voices go on; a real change stops them all.
  if (count == s_requestedSources && s_sources != nullptr) return;
  DebugConsole.Output("Audio setting channel count to %d\n", count);
  ReleasePool();
  Audio_CreateSources(count);
}

void Audio_Tick() {
  if (s_suspended) return;
  if (!UseNewAudio || Sound_IsSilent() || s_sources == nullptr) {
    // Recording needs only the device, so games of the legacy family record too.
    if (Audio_HasDevice()) Audio_RecordersTick();
    return;
  }
  g_AudioGroups.Tick();
  Audio_ApplyListener();
  Audio_CheckError("Audio_Tick Start");
  g_OggAudio.Tick(g_AudioVoices);

  // Sound fades step before the voice loop, so the new gains reach the sources in this same tick.
  FadeSounds(g_AudioAssets);
  FadeSounds(g_AudioBufferSounds);
  FadeSounds(g_AudioQueues);

  for (int i = 0; i < g_AudioVoices.GetLength(); ++i) {
    CAudioVoice *v = g_AudioVoices.Get(i);
    if (v == nullptr || !v->active) continue;
    // A countdown of 1 becomes 2 here and the voice is stopped at once; one still at 2 on the next
    // tick becomes 3 and is cleared to 0. Either way the voice gets no fade or gain in that tick.
    if (v->stopCountdown != 0) {
      ++v->stopCountdown;
      if (v->stopCountdown > 2)
        v->stopCountdown = 0;
      else if (v->stopCountdown == 2)
        Audio_StopVoice(v, true);
      continue;
    }
    if (v->fadeTicks > 0) {
      v->gain += v->fadeStep;
      ClampGain(v->gain);
      --v->fadeTicks;
    }
    if (v->active && v->stopCountdown == 0 && v->sourceIndex >= 0 && v->sourceIndex < s_allocatedSources) {
      CAudioSound *s = Audio_GetSound(v->soundId);
      float soundGain = s ? s->gain : 1.0f;
      float emitterGain = v->emitter ? Audio_EmitterGainOf(v->emitter) : 1.0f;
      // The three gains multiply: sound 0.5, voice 0.8 and emitter 0.5 give 0.2. A missing sound
      // or emitter counts as 1.
      alSourcef(s_sources[v->sourceIndex], AL_GAIN, soundGain * v->gain * emitterGain);
    }
  }

  Audio_EmittersTick();
  Audio_RecordersTick();
  // Finds the voice of each queue by its id, so queue 3 is looked up as 200003. Voices that are
  // already stopping are passed over.
  for (int q = 0; q < g_AudioQueues.GetLength(); ++q) {
    CAudioSound *queue = g_AudioQueues.Get(q);
    if (queue == nullptr) continue;
    CAudioVoice *voice = nullptr;
    for (int i = 0; i < g_AudioVoices.GetLength() && voice == nullptr; ++i) {
      CAudioVoice *v = g_AudioVoices.Get(i);
      if (v != nullptr && v->soundId == AUDIO_QUEUE_BASE + q && v->stopCountdown == 0) voice = v;
    }
    if (voice != nullptr) Audio_DrainQueue(voice, AUDIO_QUEUE_BASE + q, false);
  }
  Audio_CheckError("Audio_Tick End");
}

void Audio_StopAll(bool immediate) {
  if (Sound_IsSilent() || !UseNewAudio) return;
  for (int i = 0; i < g_AudioVoices.GetLength(); ++i) Audio_StopVoice(g_AudioVoices.Get(i), immediate);
}

void Audio_Shutdown() {
  // Capture devices are closed whichever family recorded on them.
  Audio_CloseRecorders();
  if (!UseNewAudio || Sound_IsSilent()) return;
  Audio_StopAll(true);
  g_OggAudio.Shutdown();
  // Waits for running loader threads, which work on sounds in g_AudioAssets, so it comes before
  // that table is emptied.
  g_AudioGroups.Destroy();
  Audio_EmittersDetachAll();
  // Detaches buffers from the sources before the sound tables go, so that the sounds' own OpenAL
  // buffers can be deleted.
  DeletePool();
  Audio_ReleaseBufferSounds();
  g_AudioAssets.SetLength(0);
  g_AudioVoices.SetLength(0);
  g_AudioAssetNames.SetLength(0);
  g_AudioBufferSounds.SetLength(0);
  g_AudioQueues.SetLength(0);
  g_AudioStreams.SetLength(0);
  s_suspended = false;
}

void Audio_Suspend() {
  DebugConsole.Output("Suspending Audio...\n");
  // Makes Audio_Tick return at once, which halts fades, group loading events and recording until
  // Audio_Resume.
  s_suspended = true;
  if (!Sound_IsSilent()) g_OggAudio.Suspend();
  DebugConsole.Output("Audio Suspended\n");
}

void Audio_Resume() {
  if (!s_suspended) return;
  s_suspended = false;
  if (!Sound_IsSilent()) g_OggAudio.Resume();
}

CAudioSound *Audio_GetSound(int id) {
  if (id >= 0 && id <= g_AudioAssets.GetLength()) return g_AudioAssets.Get(id);
  // The unsigned cast lets one comparison cover both ends of the range: id 100002 gives slot 2,
  // while id 5 would wrap to 4294867301 and fail. The queue and stream tests below work the same
  // way.
  uint32_t b = static_cast<uint32_t>(id - AUDIO_BUFFER_SOUND_BASE);
  if (b < static_cast<uint32_t>(g_AudioBufferSounds.GetLength())) return g_AudioBufferSounds.Get(static_cast<int>(b));
  uint32_t q = static_cast<uint32_t>(id - AUDIO_QUEUE_BASE);
  if (q < static_cast<uint32_t>(g_AudioQueues.GetLength())) return g_AudioQueues.Get(static_cast<int>(q));
  uint32_t s = static_cast<uint32_t>(id - AUDIO_STREAM_BASE);
  if (s < static_cast<uint32_t>(g_AudioStreams.GetLength())) return g_AudioStreams.Get(static_cast<int>(s));
  return nullptr;
}

bool Audio_HasDevice() { return !Sound_IsSilent() && Sound_HardwareInitialised(); }

int Audio_IsEngineOn() { return UseNewAudio && !Sound_IsSilent() ? 1 : 0; }

// Gives an empty string, not null, on each failure. A real name belongs to OpenAL and must not be
// freed by the caller.
const char *Audio_GetDeviceName() {
  if (Sound_IsSilent()) return "";
  ALCcontext *context = alcGetCurrentContext();
  if (context == nullptr) return "";
  ALCdevice *device = alcGetContextsDevice(context);
  const ALCchar *name = device ? alcGetString(device, ALC_DEVICE_SPECIFIER) : nullptr;
  return name ? name : "";
}

void Audio_SetDebug(bool on) { DebugOverlayFlags = on ? 16 : 0; }

void Audio_SetSyncGroupDebug(int group) {
  // Assigns the whole flag word, as Audio_SetDebug does, so switching one overlay replaces the
  // other. Group -1 turns it off.
  DebugOverlayFlags = group == -1 ? 0 : 32;
  g_OggAudio.SetDebugSyncGroup(group);
}

void Audio_PauseLegacyMusic() {
  if (!UseNewAudio && !Sound_IsSilent() && s_hardware != nullptr) s_hardware->PauseMusic();
}

void Audio_ResumeLegacyMusic() {
  if (!UseNewAudio && !Sound_IsSilent() && s_hardware != nullptr) s_hardware->ResumeMusic();
}

int Audio_SourceCount() { return s_sources ? s_allocatedSources : 0; }

uint32_t Audio_SourceName(int index) {
  return (s_sources != nullptr && index >= 0 && index < s_allocatedSources) ? s_sources[index] : 0;
}

bool Audio_IsStarted() { return s_sources != nullptr; }

void Audio_DumpOggDebug(const AudioOverlayPen &pen) {
  if (!Sound_IsSilent()) g_OggAudio.DrawSyncGroupDebug(pen);
}
