// Buffer sounds (OpenAL buffers filled from the game's byte buffers) and play
// queues, which play buffer sounds one after another on one voice and tell the
// game through the "Audio Playback" event when each has been played.
#include "Platform/Console.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Code/Code.h"
#include "Files/IO/IO.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Support/Support.h"

#include <AL/al.h>

namespace {

constexpr int kBufferSoundGrowth = 16;
constexpr float kQueuePriority = 10.0f;

// The OpenAL buffers sitting in a play queue's source. A buffer sound freed
// while its buffer sits there leaves the buffer as an orphan, deleted once the
// queue hands it back: OpenAL cannot delete a queued buffer.
struct QueuedBuffer {
  ALuint name;
  bool orphan;
};
cARRAY_STRUCTURE<QueuedBuffer> s_queued;

int QueuedIndex(ALuint name) {
  for (int i = 0; i < s_queued.GetLength(); ++i)
    if (s_queued.Get(i).name == name) return i;
  return -1;
}

void RemoveQueued(int index) {
  int last = s_queued.GetLength() - 1;
  s_queued.Set(index, s_queued.Get(last));
  s_queued.SetLength(last);
}

void AddQueued(ALuint name) {
  int n = s_queued.GetLength();
  s_queued.SetLength(n + 1);
  s_queued.Set(n, QueuedBuffer{name, false});
}

// OpenAL's format for a data type and a channel layout, and the bytes of one sample frame.
ALenum FormatOf(int type, int channels, int *frameBytes) {
  bool stereo = channels == 1;
  if (type == buffer_u8) {
    *frameBytes = stereo ? 2 : 1;
    return stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
  }
  *frameBytes = stereo ? 4 : 2;
  return stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

int ClampRate(int rate) { return rate < 1000 ? 1000 : (rate > 48000 ? 48000 : rate); }

bool ValidChannels(int channels) { return channels >= 0 && channels <= 2; }

int FreeSlotOrGrow(cARRAY_CLASS<CAudioSound> &table, int growth) {
  for (int i = 0; i < table.GetLength(); ++i)
    if (table.Get(i) == nullptr) return i;
  int n = table.GetLength();
  table.SetLength(n + growth);
  return n;
}

// The slot of the buffer sound playing this OpenAL buffer, or -1.
int BufferSoundOf(ALuint name) {
  for (int i = 0; i < g_AudioBufferSounds.GetLength(); ++i) {
    CAudioSound *s = g_AudioBufferSounds.Get(i);
    if (s != nullptr && s->alBuffer > 0 && static_cast<ALuint>(s->alBuffer) == name) return i;
  }
  return -1;
}

void ReleaseBufferUse(const CAudioSound *sound) {
  IBuffer *b = GetBuffer(sound->bufferHandle);
  if (b != nullptr && BufferSerial(sound->bufferHandle) == sound->bufferSerial && b->useCount > 0) --b->useCount;
}

void PostPlayback(int queueId, int bufferHandle, bool shutdown) {
  int map = DS_MapCreateFromPairs(3, "queue_id", double(queueId), nullptr, "buffer_id", double(bufferHandle), nullptr,
                                  "queue_shutdown", shutdown ? 1.0 : 0.0, nullptr);
  Async_PostMapEvent(map, AUDIO_EVENT_PLAYBACK);
}

} // namespace

int Audio_CreateBufferSound(int bufferHandle, int type, int rate, int offset, int length, int channels) {
  if (type != buffer_u8 && type != buffer_s16) {
    ShowErrorMessage("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)", false);
    return -1;
  }
  IBuffer *buffer = GetBuffer(bufferHandle);
  if (buffer == nullptr) {
    DebugConsole.Output("audio_create_buffer_sound: Invalid buffer id: %d\n", bufferHandle);
    return -1;
  }
  const int used = buffer->UsedSize();
  if (used == 0) {
    DebugConsole.Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", bufferHandle);
    return -1;
  }
  rate = ClampRate(rate);
  if (!ValidChannels(channels)) {
    ShowErrorMessage("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d", false);
    return -1;
  }
  if (offset < 0) offset = 0;
  // A negative length is as short of data as a range past the end; the sum is
  // taken wide so that it cannot wrap.
  if (length < 0 || static_cast<int64_t>(used) < static_cast<int64_t>(offset) + length) {
    DebugConsole.Output(
        "audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d", offset,
        length);
    return -1;
  }
  if (length == 0) length = used - offset;
  if (!Audio_HasDevice()) return -1;

  int slot = FreeSlotOrGrow(g_AudioBufferSounds, kBufferSoundGrowth);
  CAudioSound *sound = new CAudioSound();
  g_AudioBufferSounds.Set(slot, sound);
  ALuint name = 0;
  alGenBuffers(1, &name);
  Audio_CheckError("Audio_CreateBufferSound(1)");
  int frameBytes = 1;
  ALenum format = FormatOf(type, channels, &frameBytes);
  alBufferData(name, format, buffer->Data() + offset, length, rate);
  Audio_CheckError("Audio_CreateBufferSound(2)");
  sound->alBuffer = static_cast<int32_t>(name);
  sound->channels = channels == 1 ? 2 : 1;
  sound->sampleRate = rate;
  sound->length = static_cast<float>(length) / static_cast<float>(rate * frameBytes);
  sound->bufferHandle = bufferHandle;
  sound->bufferSerial = BufferSerial(bufferHandle);
  ++buffer->useCount;
  return AUDIO_BUFFER_SOUND_BASE + slot;
}

int Audio_FreeBufferSound(int id) {
  int slot = id - AUDIO_BUFFER_SOUND_BASE;
  CAudioSound *sound = (id >= AUDIO_BUFFER_SOUND_BASE) ? g_AudioBufferSounds.Get(slot) : nullptr;
  if (sound == nullptr) return 0;
  for (int i = 0; i < g_AudioVoices.GetLength(); ++i) {
    CAudioVoice *v = g_AudioVoices.Get(i);
    if (v == nullptr || v->soundId != id) continue;
    Audio_StopVoice(v, true);
    // A voice that ended by itself still holds the buffer, which OpenAL would
    // then refuse to delete.
    if (Audio_HasDevice() && sound->alBuffer > 0) {
      ALuint source = Audio_SourceName(v->sourceIndex);
      ALint held = 0;
      alGetSourcei(source, AL_BUFFER, &held);
      if (held == sound->alBuffer) alSourcei(source, AL_BUFFER, 0);
    }
  }
  ReleaseBufferUse(sound);
  if (sound->alBuffer > 0) {
    int queued = QueuedIndex(static_cast<ALuint>(sound->alBuffer));
    if (queued >= 0) {
      QueuedBuffer q = s_queued.Get(queued);
      q.orphan = true;
      s_queued.Set(queued, q);
      sound->alBuffer = -1; // the queue hands it back later
    }
  }
  delete sound;
  g_AudioBufferSounds.Set(slot, nullptr);
  return 1;
}

int Audio_CreatePlayQueue(int type, int rate, int channels) {
  if (!ValidChannels(channels)) {
    ShowErrorMessage("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d", false);
    return -1;
  }
  if (rate < 1000) rate = 1000;
  if (type != buffer_u8 && type != buffer_s16) {
    ShowErrorMessage("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)", false);
    return -1;
  }
  int slot = FreeSlotOrGrow(g_AudioQueues, 1);
  CAudioSound *queue = new CAudioSound();
  queue->alBuffer = 0;
  queue->channels = 1;
  queue->length = 0.0f;
  queue->sampleRate = ClampRate(rate);
  queue->queueBufferType = type;
  queue->queueChannels = channels;
  queue->isQueue = true;
  g_AudioQueues.Set(slot, queue);
  int id = AUDIO_QUEUE_BASE + slot;
  DebugConsole.Output("create queue %d\n", id);
  return id;
}

int Audio_FreePlayQueue(int id) {
  int slot = id - AUDIO_QUEUE_BASE;
  CAudioSound *queue = Audio_IsQueueId(id) ? g_AudioQueues.Get(slot) : nullptr;
  if (queue == nullptr) return 0;
  // A voice that another sound took since is no longer the queue's.
  CAudioVoice *voice = queue->queueVoice;
  if (voice != nullptr && voice->soundId == id && Audio_HasDevice()) {
    ALuint source = Audio_SourceName(voice->sourceIndex);
    // Playing and stopping marks every queued buffer processed.
    alSourcePlay(source);
    alSourceStop(source);
    Audio_DrainQueue(voice, id, true);
    Audio_StopVoice(voice, true);
  }
  delete queue;
  g_AudioQueues.Set(slot, nullptr);
  return 1;
}

int Audio_QueueSound(int queueId, int bufferHandle, int offset, int length) {
  if (!Audio_IsEngineOn()) return -1;
  CAudioSound *queue = Audio_IsQueueId(queueId) ? Audio_GetSound(queueId) : nullptr;
  if (queue == nullptr) {
    DebugConsole.Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queueId);
    return -1;
  }
  int soundId = Audio_CreateBufferSound(bufferHandle, queue->queueBufferType, queue->sampleRate, offset, length,
                                        queue->queueChannels);
  CAudioSound *sound = soundId >= AUDIO_BUFFER_SOUND_BASE ? Audio_GetSound(soundId) : nullptr;
  if (sound == nullptr) {
    DebugConsole.Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", soundId);
    return -1;
  }
  CAudioVoice *voice = queue->queueVoice;
  if (voice == nullptr || voice->soundId != queueId) {
    voice = Audio_AllocVoice(queueId, kQueuePriority);
    if (voice == nullptr) {
      // Nothing will play it: keeping it would hold its buffer in use for good.
      Audio_FreeBufferSound(soundId);
      return -1;
    }
    Audio_BeginVoice(voice, queueId, false, kQueuePriority);
    ALuint source = Audio_SourceName(voice->sourceIndex);
    // A source left holding one buffer (a voice that ended on an emitter) cannot queue.
    ALint type = 0;
    alGetSourcei(source, AL_SOURCE_TYPE, &type);
    if (type == AL_STATIC) alSourcei(source, AL_BUFFER, 0);
    Audio_PlaceAtListener(voice, queue->gain, queue->pitch);
    queue->queueVoice = voice;
  }
  ALuint source = Audio_SourceName(voice->sourceIndex);
  if (sound->alBuffer != 0) {
    ALuint name = static_cast<ALuint>(sound->alBuffer);
    alSourceQueueBuffers(source, 1, &name);
    if (alGetError() != AL_NO_ERROR)
      DebugConsole.Output("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
    else
      AddQueued(name);
    alSourcei(source, AL_LOOPING, AL_FALSE);
  }
  if (alGetError() != AL_NO_ERROR)
    DebugConsole.Output("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
  return voice->voiceId;
}

void Audio_DrainQueue(CAudioVoice *voice, int queueId, bool shutdown) {
  if (voice == nullptr || !Audio_HasDevice()) return;
  ALuint source = Audio_SourceName(voice->sourceIndex);
  ALint processed = 0;
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  for (ALint i = 0; i < processed; ++i) {
    ALuint name = 0;
    alSourceUnqueueBuffers(source, 1, &name);
    bool orphan = false;
    int queued = QueuedIndex(name);
    if (queued >= 0) {
      orphan = s_queued.Get(queued).orphan;
      RemoveQueued(queued);
    }
    int handle = -1;
    int slot = BufferSoundOf(name);
    if (slot >= 0) {
      handle = g_AudioBufferSounds.Get(slot)->bufferHandle;
      Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE + slot);
    } else if (orphan && alIsBuffer(name)) {
      alDeleteBuffers(1, &name);
    }
    if (Audio_IsQueueId(voice->soundId)) PostPlayback(queueId, handle, shutdown);
  }
}

void Audio_ReleaseBufferSounds() {
  for (int i = 0; i < g_AudioBufferSounds.GetLength(); ++i) {
    CAudioSound *s = g_AudioBufferSounds.Get(i);
    if (s != nullptr) ReleaseBufferUse(s);
  }
  // The pool is gone by now, so no source holds these any more.
  for (int i = 0; i < s_queued.GetLength(); ++i) {
    ALuint name = s_queued.Get(i).name;
    if (s_queued.Get(i).orphan && Audio_HasDevice() && alIsBuffer(name)) alDeleteBuffers(1, &name);
  }
  s_queued.SetLength(0);
}
