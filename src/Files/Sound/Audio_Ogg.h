// The Ogg side of the audio engine: whole-sound decoding, sound information,
// the four streaming threads with their channels, and the sync groups, each
// on a thread of its own. The main thread only writes command bytes and
// request flags under a thread's mutex; the threads do all decoding.
#pragma once

#include "Files/Base/Thread.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Audio_OggDecoder.h"

#include <atomic>
#include <cstdint>

constexpr int OGG_THREAD_COUNT = 4;
constexpr int OGG_PCM_BUFFER_BYTES = 65536;
constexpr int OGG_MESSAGE_BYTES = 2048;
constexpr int OGG_INITIAL_SYNC_GROUPS = 8;

// Command bytes of a channel.
constexpr uint8_t OGG_CMD_PLAY = 1;
constexpr uint8_t OGG_CMD_LOOP = 2;
constexpr uint8_t OGG_CMD_START_PAUSED = 4;
constexpr uint8_t OGG_CMD_STOP = 8;
constexpr uint8_t OGG_CMD_POSITION = 16;

enum OggPlayState { OGG_IDLE = 0, OGG_PLAYING_ONCE = 1, OGG_PLAYING_LOOPED = 2, OGG_ENDED = 3 };

// What a channel reads. The main thread copies it out of the sound with the
// play command, so that a sound freed meanwhile is never touched.
struct OggSource {
  char *path = nullptr;          // owned; a stream read from a file
  const uint8_t *data = nullptr; // the Ogg bytes of a kept-compressed sound
  uint32_t length = 0;
  bool fromFile = false;
};

class COggThreadBase;

struct SOggChannel {
  // The decoder context.
  OggDecoder *decoder = nullptr;
  int streamChannels = 1;
  int streamRate = 0;
  OggSource reading;
  uint32_t readPosition = 0;

  // Streaming.
  uint8_t *pcm = nullptr; // two buffers of OGG_PCM_BUFFER_BYTES
  int nextBuffer = 0;
  uint32_t buffers[2] = {0, 0};
  int64_t source = -1; // the OpenAL source, -1 for none
  int poolIndex = -1;
  int state = OGG_IDLE;
  bool buffersMade = false;
  bool startPaused = false;

  // Guarded by the thread's mutex.
  bool busy = false;
  uint8_t command = 0;
  OggSource pending;
  uint32_t playGeneration = 0; // counts play commands
  // Thread side: the generation of the command taken last, the source of the
  // play command taken, and (sync groups) the source kept for later plays.
  uint32_t takenGeneration = 0;
  OggSource next;
  OggSource kept;
  bool hasSound = false;

  // Read by the main thread without the mutex.
  std::atomic<int> buffersConsumed{0};
  std::atomic<float> startSeconds{0.0f};
  int startMs = 0;

  // Sync groups: the gain mixed last, the sound's gain now (written by the
  // main thread every frame) and the stream's length in frames.
  float lastGain = 1.0f;
  std::atomic<float> soundGain{1.0f};
  std::atomic<int64_t> totalFrames{INT64_MAX};
  CAudioSound *sound = nullptr; // main thread only

  SOggChannel();
  ~SOggChannel();
  SOggChannel(const SOggChannel &) = delete;
  SOggChannel &operator=(const SOggChannel &) = delete;

  bool CreateBuffers(int64_t alSource);
  void DeleteBuffers();
  // Opens the decoder over `reading`; failures go to the sink when there is one.
  bool OpenFile(const char *path, COggThreadBase *sink);
  bool OpenMemory(COggThreadBase *sink);
  bool OpenReading(COggThreadBase *sink);
  int FillBuffer(COggThreadBase *thread, uint32_t buffer, bool loop);
  // Decodes up to one PCM buffer into the next PCM buffer; the bytes.
  int Decode(COggThreadBase *thread, bool loop);
  void Start(COggThreadBase *thread, bool loop, int offsetMs);
  void SetPosition(COggThreadBase *thread, int offsetMs);
  void Update(COggThreadBase *thread, bool loop);
  void Close();
  void CloseDecoder();
};

// Read callbacks over the bytes of a channel's `reading`.
size_t OggMem_Read(void *destination, size_t size, size_t count, void *context);
int OggMem_Seek(void *context, int64_t offset, int origin);
int OggMem_Close(void *context);
long OggMem_Tell(void *context);

void OggSource_Free(OggSource *s);
// Takes every queued buffer off an OpenAL source (stopped or not).
void Ogg_UnqueueAll(uint32_t source);
// The source of a sound: a copy of its stream path, or its compressed bytes.
OggSource OggSource_Of(const CAudioSound *sound);

// What the streaming threads and the sync groups share: channels, the
// commands, the mutex "OggMutex", the message buffer and the thread.
class COggThreadBase {
public:
  virtual ~COggThreadBase() = default;

  bool active = false;
  int index = -1;
  SOggChannel *channels = nullptr;
  int channelCount = 0;
  uint8_t *snapshot = nullptr;
  Mutex mutex;
  Thread thread;
  bool quit = false; // guarded by the mutex
  std::atomic<bool> suspended{false};

  void AddMessage(const char *format, ...) __attribute__((format(printf, 2, 3)));
  void FlushMessages();
  // Clears busy when the channel's last command taken is the newest one.
  void ClearBusy(SOggChannel *channel);
  bool IsBusy(SOggChannel *channel);
  // Play command as the main thread sends it (under the mutex).
  void Play(int channel, const CAudioSound *sound, bool loop, float offset);
  void Quit();
  // Frees the channels, the commands and the mutex.
  void FreeParts();
  // Copies every command into the snapshot and takes the pending sounds; the
  // quit flag. Called with the mutex held.
  bool TakeCommands();

protected:
  char m_messages[OGG_MESSAGE_BYTES] = {0};
  bool m_messagePending = false;
  void CloseAllForQuit();
};

class COggThread : public COggThreadBase {
public:
  void Stop(int channel);
  void SetPosition(int channel, float seconds);
  void SetStartPaused(int channel, bool paused);
  bool Start(int threadIndex, int stride, int channelCount, const uint32_t *poolSources, int poolSize);

private:
  static int Loop(Thread *thread);
  void Run();
};

class COggSyncThread : public COggThreadBase {
public:
  bool looping = false;
  int soundsAdded = 0;
  std::atomic<int64_t> position{0};
  std::atomic<int64_t> framesMixed{0};
  std::atomic<int> fails{0};
  bool isPlaying = false;                                                                     // guarded
  bool requestStop = false, requestPlay = false, requestPause = false, requestResume = false; // guarded
  std::atomic<bool> running{false};
  uint8_t *mix = nullptr; // two mix buffers of OGG_PCM_BUFFER_BYTES
  uint32_t buffers[2] = {0, 0};
  uint32_t alSource = 0;
  bool alMade = false;
  int nextMix = 0;
  int activeCount = 0;
  int outFormat = 0, outRate = 44100, outChannels = 1;

  ~COggSyncThread() override;
  bool Start(int groupIndex, int channelCount);
  int AddSound(CAudioSound *sound, bool loop, float offset);
  void QuitGroup();

  // Adds one channel's decoded block into the current mix buffer with a
  // linear gain ramp; exposed for the mixer's tests.
  static void MixInto(int16_t *mix, const int16_t *samples, int count, float startGain, float endGain);

private:
  static int Loop(Thread *thread);
  void Run();
  void OpenForPlay(int k);
  void MixBlock();
  int MixChannel(SOggChannel *c);
  int FramesPerBlock() const { return OGG_PCM_BUFFER_BYTES / (outChannels * 2); }
};

class COggAudio {
public:
  COggThread *threads = nullptr;
  int threadCount = 0;
  int channelsPerThread = 0;
  int poolSize = 0;
  uint32_t *poolSources = nullptr;
  COggSyncThread **groups = nullptr;
  int groupCapacity = 0;
  int groupCount = 0;
  int debugGroup = -1;

  void Init(int count, int pool, const uint32_t *sources);
  void Shutdown();
  int PlaySound(int s, CAudioSound *sound, bool loop, float offset, int syncGroup);
  void StopSound(int s);
  void SetPosition(int s, float seconds);
  void PauseSound(int s);
  void ResumeSound(int s);
  SOggChannel *FindChannel(int s, int syncGroup);
  void Tick(cARRAY_CLASS<CAudioVoice> &voices);
  void Suspend();
  void Resume();
  void PauseOrResume(int s, bool pause);
  // The routed thread, started when not active; null when it cannot run.
  COggThread *Route(int s, int *channel);

  int CreateSyncGroup(bool loop);
  COggSyncThread *GetSyncGroup(int index);
  void DestroySyncGroup(int index);
  void StartSyncGroup(int index);
  void StopSyncGroup(int index);
  void PauseSyncGroup(int index);
  void ResumeSyncGroup(int index);
  bool IsSyncGroupPlaying(int index);
  float GetSyncGroupPosition(int index);
  // True when a sync group holds a sound of the audio group.
  bool SyncGroupsUseGroup(int audioGroup);
  // Forgets a sound about to be freed (sync groups keep no pointer to it).
  void ForgetSound(CAudioSound *sound);
  void SetDebugSyncGroup(int index) { debugGroup = index; }
  void DrawSyncGroupDebug(const AudioOverlayPen &pen);

  static int DecompressOgg(CAudioSound *sound); // an AL buffer name, or -1
  static void GetSoundInfo(CAudioSound *sound);
};

extern COggAudio g_OggAudio;
// The global suspend flag of every streaming and sync-group thread.
extern std::atomic<bool> g_OggSuspend;

// ---- Audio groups ----
enum AudioGroupState { AUDIOGROUP_UNLOADED = 0, AUDIOGROUP_LOADING, AUDIOGROUP_LOADED, AUDIOGROUP_UNLOADING };
constexpr int AUDIO_EVENT_GROUP_LOADED = 72;

class CAudioGroup {
public:
  int state = AUDIOGROUP_UNLOADED;
  int index = 0;
  int soundCount = 0;
  int soundsListed = 0;
  std::atomic<int> soundsLoaded{0};
  int progress = 0; // guarded by the loader's "TermMutex"
  uint8_t *image = nullptr;
  int imageLength = 0;
  char *name = nullptr;
  Thread *loader = nullptr;
  CAudioSound **sounds = nullptr;

  void SetName(const char *text);
  void SetState(int next);
  void SoundLoaded();
  double GetProgress();
  void JoinLoader();
  void Free();
};

class CAudioGroupManager {
public:
  CAudioGroup *groups = nullptr;
  int count = 0;

  void Create(int n);
  void Destroy();
  CAudioGroup *Get(int index);
  void AssignSounds();
  bool Load(int index);
  bool Unload(int index);
  bool IsLoaded(int index);
  double GetProgress(int index);
  const char *GetName(int index);
  void Tick();
};

extern CAudioGroupManager g_AudioGroups;

// ---- The music player of the legacy family ----
class COggMusicPlayer {
public:
  FILE *file = nullptr;
  int64_t lastUpdateMs = 0;
  int fill = 0;
  bool playing = false;
  bool made = false;
  bool streaming = false;
  bool loop = false;
  float gain = 1.0f;
  OggDecoder *decoder = nullptr;
  int channels = 1, rate = 0;
  uint32_t buffers[2] = {0, 0};
  uint32_t source = 0;
  int format = 0;

  bool Play(const char *name, bool loop);
  bool Open(const char *path, bool loop);
  void Stop();
  void Pause();
  void Resume();
  void SetGain(float g);
  bool IsPlaying() const { return playing; }
  void Update();
  void Shutdown();

  // The file played for a music name (".ogg" in place of the last four
  // characters); false when it does not fit the 1,024-byte path.
  static bool MusicPath(const char *name, char *out, int capacity);

private:
  bool StartStreaming();
  bool Refill(uint32_t buffer);
  void DecodeAhead(int budget);
  void Close();
};

extern COggMusicPlayer g_OggMusic;

// The counters of the streaming channel a streamed voice plays on (false when
// it has none).
bool Audio_OggChannelPosition(int sourceIndex, int syncGroup, int *buffersConsumed, float *startSeconds);
void Audio_SetGroupName(int group, const char *name);
// One more sound of a group is loaded: moves the group's progress on.
void Audio_GroupSoundLoaded(int group);
