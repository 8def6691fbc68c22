// Emitters, the listener and the falloff model: where voices sit in the
// space that the one listener hears.
#include "Platform/Console.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Support/Support.h"

#include <AL/al.h>
#include <AL/alc.h>

// Keeps emitters in a table whose index is the emitter's number, beside a single listener. Most
// setters only store values: Audio_EmittersTick sends positions and velocities to the sources of
// the voices on active emitters, and Audio_ApplyListener sends the listener's placement. Emitter
// pitch, falloff and the master gain go to OpenAL at once. An emitter lists its voices and each
// voice points back at its emitter, so joining and leaving have to change both sides. Freeing an
// emitter only marks its slot inactive, and the object waits there to be reused.
cARRAY_CLASS<CAudioEmitter> g_AudioEmitters;

namespace {

constexpr int kEmitterGrowth = 8;

// Owned here: made by Audio_CreateListener, deleted by Audio_FreeEmitters, and null outside that
// span.
CAudioListener *s_listener = nullptr;

// The emitter operations act on an existing slot while the engine is on.
CAudioEmitter *LiveSlot(int index) { return Audio_IsEngineOn() ? Audio_GetEmitter(index) : nullptr; }

// Leaves out a voice whose stop countdown is running, although it is still active, and one with no
// source to address.
bool PlaysOnSource(const CAudioVoice *v) {
  return v != nullptr && v->active && v->stopCountdown == 0 && v->sourceIndex >= 0;
}

// Only listener 0 exists. Any other number, a stopped engine or a listener not yet created gives
// null, which the callers take as nothing to do.
CAudioListener *Listener(int listener) { return (listener == 0 && Audio_IsEngineOn()) ? s_listener : nullptr; }

// Reading the error also clears it, so each report belongs to the calls since the last check. The
// format must take one integer.
void ReportListenerError(const char *format) {
  ALenum e = alGetError();
  if (e != AL_NO_ERROR) DebugConsole.Output(format, e);
}

void ReportEmitterError() {
  if (alGetError() != AL_NO_ERROR) DebugConsole.Output("Error updating emitter\n");
}

} // namespace

// Without an emitter the gain is 1, which leaves the product in Audio_ApplyVoiceGain unchanged.
float Audio_EmitterGainOf(CAudioEmitter *emitter) { return emitter ? emitter->gain : 1.0f; }

void Audio_VoiceLeaveEmitter(CAudioVoice *voice) {
  if (voice != nullptr) Audio_EmitterRemoveVoice(voice->emitter, voice);
}

// The listener mask is copied from the global one at this moment, so a later change of the global
// mask does not reach this emitter. The emitter is left inactive, and Audio_EmitterCreate turns it
// on.
void CAudioEmitter::Reset() {
  x = y = z = 0.0f;
  vx = vy = vz = 0.0f;
  active = false;
  refDistance = 100.0f;
  maxDistance = AUDIO_DEFAULT_MAX_DISTANCE;
  factor = 1.0f;
  gain = 1.0f;
  pitch = 1.0f;
  listenerMask = g_AudioListenerMask;
  voices.SetLength(0);
}

// Does not look at the active flag, so an emitter that was freed is still returned.
CAudioEmitter *Audio_GetEmitter(int index) { return g_AudioEmitters.Get(index); }

// Takes the first slot that is empty or inactive and returns its index, so the number of a freed
// emitter is handed out again. The table grows only when every slot is active.
int Audio_EmitterCreate() {
  if (!Audio_IsEngineOn()) return -1;
  int n = g_AudioEmitters.GetLength();
  for (int i = 0; i < n; ++i) {
    CAudioEmitter *e = g_AudioEmitters.Get(i);
    if (e == nullptr) {
      e = new CAudioEmitter();
      e->Reset();
      g_AudioEmitters.Set(i, e);
    }
    if (!e->active) {
      // An emitter freed earlier keeps its settings.
      e->active = true;
      return i;
    }
  }
  // The new emitter takes the first added slot, at the old length; later calls fill the others.
  g_AudioEmitters.SetLength(n + kEmitterGrowth);
  CAudioEmitter *e = new CAudioEmitter();
  e->Reset();
  e->active = true;
  g_AudioEmitters.Set(n, e);
  return n;
}

// Stops the voices still playing, then marks the slot free. The object and its voice list stay.
void Audio_EmitterFree(int index) {
  CAudioEmitter *e = LiveSlot(index);
  if (e == nullptr) return;
  for (int i = 0; i < e->voices.GetLength(); ++i) {
    CAudioVoice *v = e->voices.Get(i);
    if (PlaysOnSource(v)) Audio_StopSound(v->voiceId);
  }
  e->active = false;
}

int Audio_EmitterExists(int index) {
  CAudioEmitter *e = LiveSlot(index);
  return e != nullptr && e->active ? 1 : 0;
}

// Nothing is sent to OpenAL here; playing voices move at the next Audio_EmittersTick.
void Audio_EmitterSetPosition(int index, float x, float y, float z) {
  if (CAudioEmitter *e = LiveSlot(index)) {
    e->x = x;
    e->y = y;
    e->z = z;
  }
}

void Audio_EmitterSetVelocity(int index, float vx, float vy, float vz) {
  if (CAudioEmitter *e = LiveSlot(index)) {
    e->vx = vx;
    e->vy = vy;
    e->vz = vz;
  }
}

void Audio_EmitterGetPosition(int index, float *x, float *y, float *z) {
  CAudioEmitter *e = LiveSlot(index);
  *x = e ? e->x : 0.0f;
  *y = e ? e->y : 0.0f;
  *z = e ? e->z : 0.0f;
}

void Audio_EmitterGetVelocity(int index, float *vx, float *vy, float *vz) {
  CAudioEmitter *e = LiveSlot(index);
  *vx = e ? e->vx : 0.0f;
  *vy = e ? e->vy : 0.0f;
  *vz = e ? e->vz : 0.0f;
}

// A negative gain is ignored and the old one stays. The new value reaches a source when
// Audio_ApplyVoiceGain next runs for its voice.
void Audio_EmitterSetGain(int index, float gain) {
  CAudioEmitter *e = LiveSlot(index);
  if (e != nullptr && gain >= 0.0f) e->gain = gain;
}

float Audio_EmitterGetGain(int index) {
  CAudioEmitter *e = LiveSlot(index);
  return e ? e->gain : 0.0f;
}

// Stores the pitch and updates playing voices at once. The source gets the product of the two
// pitches: a sound at 1.5 on an emitter at 2 plays at 3.
void Audio_EmitterSetPitch(int index, float pitch) {
  CAudioEmitter *e = LiveSlot(index);
  if (e == nullptr || pitch < 0.0f) return;
  e->pitch = pitch;
  for (int i = 0; i < e->voices.GetLength(); ++i) {
    CAudioVoice *v = e->voices.Get(i);
    if (!PlaysOnSource(v)) continue;
    CAudioSound *s = Audio_GetSound(v->soundId);
    // The sound may have been freed while its voice remains, and then there is no pitch to
    // multiply.
    if (s != nullptr) alSourcef(Audio_SourceName(v->sourceIndex), AL_PITCH, s->pitch * e->pitch);
  }
}

float Audio_EmitterGetPitch(int index) {
  CAudioEmitter *e = LiveSlot(index);
  return e ? e->pitch : 1.0f;
}

// The values are kept in the emitter as well as sent, because only voices playing now are updated
// here.
void Audio_EmitterSetFalloff(int index, float refDistance, float maxDistance, float factor) {
  CAudioEmitter *e = LiveSlot(index);
  if (e == nullptr) return;
  e->refDistance = refDistance;
  e->maxDistance = maxDistance;
  e->factor = factor;
  for (int i = 0; i < e->voices.GetLength(); ++i) {
    CAudioVoice *v = e->voices.Get(i);
    if (!Audio_VoiceIsPlaying(v)) continue;
    ALuint source = Audio_SourceName(v->sourceIndex);
    alSourcef(source, AL_MAX_DISTANCE, maxDistance);
    alSourcef(source, AL_REFERENCE_DISTANCE, refDistance);
    alSourcef(source, AL_ROLLOFF_FACTOR, factor);
    ReportEmitterError();
  }
}

// The fallback of 1 is the bit of listener 0, the same mask Audio_GetListenerInfo reports.
int Audio_EmitterGetListenerMask(int index) {
  CAudioEmitter *e = LiveSlot(index);
  return e ? e->listenerMask : 1;
}

// Voices copy the mask when they join, so this changes it only for voices added afterwards.
void Audio_EmitterSetListenerMask(int index, int mask) {
  if (CAudioEmitter *e = LiveSlot(index)) e->listenerMask = mask;
}

// Links both sides and gives the voice the emitter's mask. The list of an emitter the voice was on
// before is not touched, so the voice must leave that one first.
void Audio_EmitterAddVoice(CAudioEmitter *emitter, CAudioVoice *voice) {
  if (emitter == nullptr || voice == nullptr) return;
  voice->emitter = emitter;
  voice->listenerMask = emitter->listenerMask;
  for (int i = 0; i < emitter->voices.GetLength(); ++i) {
    CAudioVoice *held = emitter->voices.Get(i);
    // Reusing empty entries and those of ended voices keeps the list from growing with each sound
    // played.
    if (held == nullptr || !held->active) {
      // A voice that is overwritten here is no longer on this emitter.
      if (held != nullptr && held != voice && held->emitter == emitter) held->emitter = nullptr;
      emitter->voices.Set(i, voice);
      return;
    }
  }
  int n = emitter->voices.GetLength();
  emitter->voices.SetLength(n + 1);
  emitter->voices.Set(n, voice);
}

// Leaves a hole instead of closing the gap, so the indexes of a loop over the list stay valid. The
// voice's own pointer is cleared even when no emitter is given or the voice is not in its list.
void Audio_EmitterRemoveVoice(CAudioEmitter *emitter, CAudioVoice *voice) {
  if (voice == nullptr) return;
  if (emitter != nullptr) {
    for (int i = 0; i < emitter->voices.GetLength(); ++i) {
      if (emitter->voices.Get(i) == voice) {
        emitter->voices.Set(i, nullptr);
        break;
      }
    }
  }
  voice->emitter = nullptr;
}

// Must run regularly: it carries emitter movement to the sources and drops voices that have ended.
// Inactive emitters are skipped.
void Audio_EmittersTick() {
  for (int i = 0; i < g_AudioEmitters.GetLength(); ++i) {
    CAudioEmitter *e = g_AudioEmitters.Get(i);
    if (e == nullptr || !e->active) continue;
    for (int j = 0; j < e->voices.GetLength(); ++j) {
      CAudioVoice *v = e->voices.Get(j);
      if (v == nullptr) continue;
      // An ended voice is marked inactive and unlinked on both sides, so neither keeps a pointer
      // to the other.
      if (!Audio_VoiceIsPlaying(v)) {
        v->active = false;
        v->stopCountdown = 0;
        v->stopped = false;
        v->emitter = nullptr;
        e->voices.Set(j, nullptr);
        continue;
      }
      ALuint source = Audio_SourceName(v->sourceIndex);
      alSource3f(source, AL_POSITION, e->x, e->y, e->z);
      alSource3f(source, AL_VELOCITY, e->vx, e->vy, e->vz);
      ReportEmitterError();
    }
  }
}

// Empties only the emitters' side. The voices' own emitter pointers are not changed here, and the
// lists keep their length as empty entries.
void Audio_EmittersDetachAll() {
  for (int i = 0; i < g_AudioEmitters.GetLength(); ++i) {
    CAudioEmitter *e = g_AudioEmitters.Get(i);
    if (e == nullptr) continue;
    for (int j = 0; j < e->voices.GetLength(); ++j) e->voices.Set(j, nullptr);
  }
}

// The voices are still there after the emitters go, so their pointers are cleared before the table
// is emptied.
void Audio_FreeEmitters() {
  for (int i = 0; i < g_AudioVoices.GetLength(); ++i) {
    CAudioVoice *v = g_AudioVoices.Get(i);
    if (v != nullptr) v->emitter = nullptr;
  }
  g_AudioEmitters.SetLength(0);
  delete s_listener;
  s_listener = nullptr;
}

// ---- The listener ----

void Audio_CreateListener() {
  // A second call keeps the existing listener with its settings.
  if (s_listener == nullptr) s_listener = new CAudioListener();
}

// Unlike the lookup by number, this ignores whether the engine is on, and it returns null before
// creation.
CAudioListener *Audio_GetListener() { return s_listener; }

void Audio_SetListenerPosition(int listener, float x, float y, float z) {
  if (CAudioListener *l = Listener(listener)) {
    l->x = x;
    l->y = y;
    l->z = z;
  }
}

void Audio_SetListenerVelocity(int listener, float vx, float vy, float vz) {
  if (CAudioListener *l = Listener(listener)) {
    l->vx = vx;
    l->vy = vy;
    l->vz = vz;
  }
}

void Audio_SetListenerOrientation(int listener, float lookX, float lookY, float lookZ, float upX, float upY,
                                  float upZ) {
  if (CAudioListener *l = Listener(listener)) {
    l->lookX = lookX;
    l->lookY = lookY;
    l->lookZ = lookZ;
    l->upX = upX;
    l->upY = upY;
    l->upZ = upZ;
  }
}

// Returns a map of the stored values, or -1 without a listener. The leading 12 must match the
// number of key, number and string groups that follow.
int Audio_GetListenerData(int listener) {
  CAudioListener *l = Listener(listener);
  if (l == nullptr) return -1;
  return DS_MapCreateFromPairs(12, "x", double(l->x), nullptr, "y", double(l->y), nullptr, "z", double(l->z), nullptr,
                               "vx", double(l->vx), nullptr, "vy", double(l->vy), nullptr, "vz", double(l->vz),
                               nullptr, "lookat_x", double(l->lookX), nullptr, "lookat_y", double(l->lookY), nullptr,
                               "lookat_z", double(l->lookZ), nullptr, "up_x", double(l->upX), nullptr, "up_y",
                               double(l->upY), nullptr, "up_z", double(l->upZ), nullptr);
}

void Audio_SetMasterGain(int listener, float gain) {
  CAudioListener *l = Listener(listener);
  if (l == nullptr) return;
  // OpenAL rejects a negative gain, so -0.5 is stored and sent as 0.
  if (gain < 0.0f) gain = 0.0f;
  l->masterGain = gain;
  alListenerf(AL_GAIN, gain);
}

float Audio_GetMasterGain(int listener) {
  CAudioListener *l = Listener(listener);
  return l ? l->masterGain : 0.0f;
}

// Does nothing without a current context, since the listener calls act on that context.
void Audio_ApplyListener() {
  if (s_listener == nullptr || !Audio_HasDevice() || alcGetCurrentContext() == nullptr) return;
  const CAudioListener &l = *s_listener;
  alListener3f(AL_POSITION, l.x, l.y, l.z);
  ReportListenerError("Error setting listener position %d\n");
  alListener3f(AL_VELOCITY, l.vx, l.vy, l.vz);
  ReportListenerError("Error setting listener velocity %d\n");
  // OpenAL expects the look direction first and the up vector after it.
  const ALfloat orientation[6] = {l.lookX, l.lookY, l.lookZ, l.upX, l.upY, l.upZ};
  alListenerfv(AL_ORIENTATION, orientation);
  ReportListenerError("Error setting listener orientation %d\n");
}

int Audio_GetListenerMask() { return g_AudioListenerMask; }
// Emitters pick this mask up when they are reset, so existing ones keep theirs.
void Audio_SetListenerMask(int mask) { g_AudioListenerMask = mask; }

int Audio_GetListenerInfo(int listener) {
  if (listener != 0) return -1;
  return DS_MapCreateFromPairs(3, "name", 0.0, "default", "mask", double(1 << listener), nullptr, "index",
                               double(listener), nullptr);
}

int Audio_GetListenerCount() { return 1; }

// The model number indexes the table directly, so the order of entries matters: 2 selects
// AL_INVERSE_DISTANCE_CLAMPED. The model applies to the whole context, not to one emitter.
void Audio_SetFalloffModel(int model) {
  static const ALenum kModels[] = {AL_NONE,
                                   AL_INVERSE_DISTANCE,
                                   AL_INVERSE_DISTANCE_CLAMPED,
                                   AL_LINEAR_DISTANCE,
                                   AL_LINEAR_DISTANCE_CLAMPED,
                                   AL_EXPONENT_DISTANCE,
                                   AL_EXPONENT_DISTANCE_CLAMPED};
  if (g_NoAudio) return;
  if (model < 0 || model > 6) {
    DebugConsole.Output("Attempting to set audio falloff to unknown model\n");
    return;
  }
  // Without a device the choice is dropped, not remembered for later.
  if (Audio_HasDevice()) alDistanceModel(kModels[model]);
}
