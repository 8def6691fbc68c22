// The audio engine: a fixed pool of sources, the sound and voice tables, the
// id ranges shared by every audio operation, and the per-frame tick.
//
// Nothing here includes the OpenAL headers; only the back-end .cpp files do.
#pragma once

#include "Platform/cARRAY.h"

#include <cstdint>

class SoundHardware;
struct CAudioVoice;
class CAudioEmitter;
class IniFile;

// Id ranges. Below AUDIO_VOICE_BASE an id names a sound.
constexpr int AUDIO_BUFFER_SOUND_BASE = 100000;
constexpr int AUDIO_QUEUE_BASE = 200000;
constexpr int AUDIO_STREAM_BASE = 300000;
constexpr int AUDIO_VOICE_BASE = 400000;

// Other-event subtypes of the asynchronous audio events.
constexpr int AUDIO_EVENT_RECORDING = 73;
constexpr int AUDIO_EVENT_PLAYBACK = 74;

constexpr int AUDIO_DEFAULT_SOURCES = 128;
constexpr float AUDIO_SOFT_STOP_PRIORITY = -1000000000.0f;
constexpr float AUDIO_DEFAULT_MAX_DISTANCE = 100000.0f;

// One record for every sound: asset, buffer sound, play queue or stream.
struct CAudioSound {
  char *fileName = nullptr;
  float gain = 1.0f;
  float pitch = 1.0f;
  const uint8_t *data = nullptr; // "AUDO" entry: u32 length, then the bytes
  int32_t bufferHandle = -1;
  int32_t audioIndex = -1;
  int32_t alBuffer = -1; // -1: none
  float fadeStep = 0.0f;
  int32_t fadeTicks = 0;
  bool streamedFromFile = false;
  bool compressed = false;
  bool decodeAtLoad = false;
  const uint8_t *compressedData = nullptr;
  int32_t compressedLength = 0;
  char *streamPath = nullptr;
  float length = 0.0f;
  int32_t sampleRate = 0;
  int32_t channels = 1;
  int64_t totalFrames = 0; // as the decoder tells it (negative: it could not)
  float startOffset = 0.0f;
  int32_t group = 0;
  int32_t queueBufferType = 0;
  int32_t queueChannels = 0;
  CAudioVoice *queueVoice = nullptr;
  bool isQueue = false;
  // The serial of the buffer behind bufferHandle, so that a later buffer in
  // the same slot is never taken for it.
  uint32_t bufferSerial = 0;

  CAudioSound() = default;
  ~CAudioSound();
  CAudioSound(const CAudioSound &) = delete;
  CAudioSound &operator=(const CAudioSound &) = delete;

  bool IsStreamed() const { return streamedFromFile || compressed; }
};

// One playing instance of a sound; voice i always owns pool source i.
struct CAudioVoice {
  bool loop = false;
  bool active = false;
  int32_t stopCountdown = 0;
  bool streamed = false;
  bool stopped = false;
  int32_t sourceIndex = -1;
  int32_t voiceId = 0;
  int32_t soundId = -1;
  float priority = 0.0f;
  float pitch = 1.0f;
  float gain = 1.0f;
  float fadeStep = 0.0f;
  int32_t fadeTicks = 0;
  int32_t syncGroup = -1;
  int32_t listenerMask = 1;
  CAudioEmitter *emitter = nullptr;
};

// A movable point that voices follow, with its own falloff, gain and pitch.
// It does not own the voices on its list.
class CAudioEmitter {
public:
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float vx = 0.0f, vy = 0.0f, vz = 0.0f;
  bool active = false;
  float refDistance = 100.0f;
  float maxDistance = AUDIO_DEFAULT_MAX_DISTANCE;
  float factor = 1.0f;
  float gain = 1.0f;
  float pitch = 1.0f;
  int32_t listenerMask = 1;
  cARRAY_STRUCTURE<CAudioVoice *> voices;

  void Reset();
};

// The one listener: position, velocity, orientation (look-at, then up) and
// the master gain.
struct CAudioListener {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float vx = 0.0f, vy = 0.0f, vz = 0.0f;
  float lookX = 0.0f, lookY = 0.0f, lookZ = -1.0f;
  float upX = 0.0f, upY = 0.0f, upZ = 1.0f;
  float masterGain = 1.0f;
};

// A capture device that records into the engine's recorders.
struct CAudioRecorder {
  int32_t sampleRate = 16000;
  int32_t format = 0x1101; // AL_FORMAT_MONO16
  char *deviceName = nullptr;
  bool recording = false;
  void *device = nullptr; // the capture device handle
};

// ---- Engine state ----
extern bool UseNewAudio;     // the engine is selected (options chunk) and on
extern bool g_NoAudio;       // "-noaudio" on the command line
extern bool g_AudioNoDevice; // the OpenAL device could not be opened

// Every sound operation is off: "-noaudio", or no device to play on.
inline bool Sound_IsSilent() { return g_NoAudio || g_AudioNoDevice; }
// An OpenAL device and context are open (whichever family plays on them).
bool Audio_HasDevice();

extern cARRAY_CLASS<CAudioSound> g_AudioAssets;
extern cARRAY_MEMORY<char *> g_AudioAssetNames;
extern cARRAY_CLASS<CAudioVoice> g_AudioVoices;
extern cARRAY_CLASS<CAudioSound> g_AudioBufferSounds;
extern cARRAY_CLASS<CAudioSound> g_AudioQueues;
extern cARRAY_CLASS<CAudioSound> g_AudioStreams;
extern int32_t g_AudioListenerMask;

// ---- Engine ----
void Audio_Init(SoundHardware *hardware);
void Audio_CreateSources(int count);
void Audio_SetChannelCount(int count);
int Audio_CheckError(const char *label);
void Audio_Tick();
void Audio_StopAll(bool immediate);
void Audio_Shutdown();
void Audio_Suspend();
void Audio_Resume();
CAudioSound *Audio_GetSound(int id);
int Audio_IsEngineOn();
const char *Audio_GetDeviceName();
void Audio_SetDebug(bool on);
void Audio_SetSyncGroupDebug(int group);
void Audio_PauseLegacyMusic();
void Audio_ResumeLegacyMusic();
int Audio_SourceCount();              // the allocated count
uint32_t Audio_SourceName(int index); // 0 outside the pool
bool Audio_IsStarted();               // the pool exists
int Audio_NextVoiceId();              // the id the next voice will get

// ---- Voices ----
inline bool Audio_IsQueueId(int id) {
  return static_cast<uint32_t>(id - AUDIO_QUEUE_BASE) < static_cast<uint32_t>(AUDIO_STREAM_BASE - AUDIO_QUEUE_BASE);
}
// Gives a voice the next voice id and a sound to play, at its own gain 1 with no fade.
void Audio_BeginVoice(CAudioVoice *voice, int soundId, bool loop, float priority);
// An unpositioned voice: at the listener, heard at `gain` and `pitch`.
void Audio_PlaceAtListener(CAudioVoice *voice, float gain, float pitch);
CAudioVoice *Audio_FindVoice(int voiceId);
CAudioVoice *Audio_FindQueueVoice(int soundId);
bool Audio_VoiceIsPlaying(CAudioVoice *voice);
bool Audio_VoiceIsPaused(CAudioVoice *voice);
bool Audio_VoiceIsStreamed(CAudioVoice *voice);
CAudioVoice *Audio_AllocVoice(int soundId, float priority);
bool Audio_StartVoice(CAudioSound *sound, CAudioVoice *voice);
int Audio_PlaySound(int soundId, float priority, bool loop);
int Audio_PlaySoundAt(int soundId, float x, float y, float z, float refDistance, float maxDistance, float factor,
                      bool loop, float priority);
void Audio_StopVoice(CAudioVoice *voice, bool immediate);
void Audio_ResetVoice(CAudioVoice *voice);
void Audio_StopSound(int id);
void Audio_PauseVoice(CAudioVoice *voice);
void Audio_ResumeVoice(CAudioVoice *voice);
void Audio_PauseSound(int id);
void Audio_ResumeSound(int id);
void Audio_PauseAll();
void Audio_ResumeAll();
int Audio_IsPlaying(int id);
int Audio_IsPaused(int id);
int Audio_Exists(int id);
const char *Audio_GetName(int id);
int Audio_GetType(int id);
int Audio_GetVoiceListenerMask(int id);
void Audio_SetVoiceListenerMask(int id, int mask);
int Audio_PlaySoundOn(int emitterIndex, int soundId, bool loop, float priority);
bool Audio_GroupIsLoaded(int group); // group 0 always is

// ---- Emitters, listener and falloff ----
extern cARRAY_CLASS<CAudioEmitter> g_AudioEmitters;
CAudioEmitter *Audio_GetEmitter(int index); // null outside the table or for an empty slot
int Audio_EmitterCreate();
void Audio_EmitterFree(int index);
int Audio_EmitterExists(int index);
void Audio_EmitterSetPosition(int index, float x, float y, float z);
void Audio_EmitterSetVelocity(int index, float vx, float vy, float vz);
void Audio_EmitterGetPosition(int index, float *x, float *y, float *z);
void Audio_EmitterGetVelocity(int index, float *vx, float *vy, float *vz);
void Audio_EmitterSetGain(int index, float gain);
float Audio_EmitterGetGain(int index);
void Audio_EmitterSetPitch(int index, float pitch);
float Audio_EmitterGetPitch(int index);
void Audio_EmitterSetFalloff(int index, float refDistance, float maxDistance, float factor);
int Audio_EmitterGetListenerMask(int index);
void Audio_EmitterSetListenerMask(int index, int mask);
void Audio_EmitterAddVoice(CAudioEmitter *emitter, CAudioVoice *voice);
void Audio_EmitterRemoveVoice(CAudioEmitter *emitter, CAudioVoice *voice);
float Audio_EmitterGainOf(CAudioEmitter *emitter); // 1 without an emitter
void Audio_VoiceLeaveEmitter(CAudioVoice *voice);  // off the list of the emitter it is on
void Audio_EmittersTick();
void Audio_EmittersDetachAll();
void Audio_CreateListener();
CAudioListener *Audio_GetListener(); // null before the engine first starts
void Audio_SetListenerPosition(int listener, float x, float y, float z);
void Audio_SetListenerVelocity(int listener, float vx, float vy, float vz);
void Audio_SetListenerOrientation(int listener, float lookX, float lookY, float lookZ, float upX, float upY,
                                  float upZ);
int Audio_GetListenerData(int listener);
void Audio_SetMasterGain(int listener, float gain);
float Audio_GetMasterGain(int listener);
void Audio_ApplyListener();
int Audio_GetListenerMask();
void Audio_SetListenerMask(int mask);
int Audio_GetListenerInfo(int listener);
int Audio_GetListenerCount();
void Audio_SetFalloffModel(int model);
// Destroys every emitter and the listener record (the next engine start
// makes a new listener).
void Audio_FreeEmitters();

// ---- Buffer sounds and play queues ----
int Audio_CreateBufferSound(int bufferHandle, int type, int rate, int offset, int length, int channels);
int Audio_FreeBufferSound(int id);
int Audio_CreatePlayQueue(int type, int rate, int channels);
int Audio_FreePlayQueue(int id);
int Audio_QueueSound(int queueId, int bufferHandle, int offset, int length);
void Audio_DrainQueue(CAudioVoice *voice, int queueId, bool shutdown);
// At shutdown, before the tables go: gives every buffer sound's buffer its use
// back and deletes the OpenAL buffers of sounds freed while a queue held them.
void Audio_ReleaseBufferSounds();

// ---- Gain, pitch, fades, track position and length ----
int Audio_FadeTicks(int ms);
void Audio_SetGain(int id, float gain, int ms);
float Audio_GetGain(int id);
void Audio_SetVoiceGain(CAudioVoice *voice, float gain, int ms);
float Audio_GetSoundGain(int soundId);
void Audio_ApplyVoiceGain(CAudioVoice *voice);
void Audio_ApplySoundGain(int soundId);
void Audio_SetPitch(int id, float pitch);
float Audio_GetPitch(int id);
float Audio_GetSoundLength(int id);
void Audio_SetTrackPosition(int id, float seconds);
float Audio_GetTrackPos(int id);

// ---- Recording ----
// The capture calls, one table: OpenAL's in the program, a fake device in tests.
struct AudioCaptureApi {
  // The device names, each ended by a NUL and the list by an empty name; null for none.
  const char *(*deviceNames)();
  void *(*open)(const char *name, uint32_t rate, int format, int bufferSamples); // null when it fails
  void (*start)(void *device);
  void (*stop)(void *device);
  void (*close)(void *device);
  int (*samplesReady)(void *device);
  void (*capture)(void *device, void *out, int samples);
};
extern AudioCaptureApi g_AudioCapture;
AudioCaptureApi Audio_OpenALCapture();
extern cARRAY_MEMORY<char *> g_AudioCaptureDevices;
extern cARRAY_CLASS<CAudioRecorder> g_AudioRecorders;
int Audio_EnumerateRecorders();
int Audio_GetRecorderCount();
int Audio_GetRecorderInfo(int deviceIndex);
int Audio_StartRecording(int deviceIndex);
int Audio_StopRecording(int recorderIndex);
CAudioRecorder *Audio_GetRecorder(int recorderIndex);
void Audio_RecordersTick();
void Audio_CloseRecorders();

// ---- Sound assets and their chunks ----
// Offsets inside the chunks count from `base`, whose `baseLength` bytes hold
// the container; anything pointing outside it counts as missing.
bool Audio_Load(const uint8_t *chunk, uint32_t length, const uint8_t *base, uint32_t baseLength);
bool AudioGroup_Load(const uint8_t *chunk, uint32_t length, const uint8_t *base, uint32_t baseLength);
bool Audio_WAVs(const uint8_t *chunk, uint32_t length, const uint8_t *base, uint32_t baseLength, int group);
void Audio_Prepare();
void Audio_PrepareSound(CAudioSound *sound, int group);
void Audio_PrepareGroup(int group);
void Audio_FreeSoundBuffer(CAudioSound *sound);
bool Audio_GroupIsIdle(int group);
void Audio_GroupStopAll(int group);
void Audio_GroupSetGain(int group, float gain, int ms);
int Audio_FindSound(const char *name);
int Audio_GroupCount(); // 0: the game has no audio groups
void Audio_ClearAssets();

// ---- Streams and sync groups ----
int Audio_CreateStream(const char *name);
int Audio_DestroyStream(int id);
bool Audio_IsStreamId(int id);
int Audio_CreateSyncGroup(bool looping);
void Audio_DestroySyncGroup(int group);
void Audio_StartSyncGroup(int group);
void Audio_StopSyncGroup(int group);
void Audio_PauseSyncGroup(int group);
void Audio_ResumeSyncGroup(int group);
int Audio_SyncGroupIsPlaying(int group);
float Audio_SyncGroupGetTrackPos(int group);
int Audio_PlayInSyncGroup(int group, int soundId);

// ---- Audio groups ----
bool Audio_GroupLoad(int group);
bool Audio_GroupUnload(int group);
double Audio_GroupProgress(int group);
const char *Audio_GroupName(int group);

// ---- Debug overlay ----
// What the audio tables draw with: the debug overlay's font and boxes, or a
// test's recorder. A pen missing a member draws nothing.
struct AudioOverlayPen {
  float (*textWidth)(const char *text, int maxLength);
  float (*lineHeight)();
  void (*fillRect)(float x, float y, float w, float h, uint32_t colour);
  float (*printOutlined)(float x, float y, uint32_t outline, uint32_t colour, const char *text);
};
const AudioOverlayPen &Audio_DebugFontPen();
// The table of playing pool sources, and the lines of the watched sync group.
void Audio_DrawDebugOverlay(const AudioOverlayPen &pen = Audio_DebugFontPen());
void Audio_DumpOggDebug(const AudioOverlayPen &pen = Audio_DebugFontPen());
