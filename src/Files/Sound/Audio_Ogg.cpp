// Ogg decoding, sound information and the four streaming threads.
#include "Files/Sound/Audio_Ogg.h"

#include "Platform/Console.h"
#include "Files/Variable/Variable.h"
#include "Files/Base/Timing.h"
#include "Files/IO/IO.h"
#include "Platform/MemoryManager.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

// Decodes Ogg data to 16-bit PCM and feeds it to OpenAL, either as one whole buffer or as a stream
// through two alternating buffers per channel. For streams, the caller's side writes a command
// byte and a copied source under a thread's mutex. The thread's loop takes them in TakeCommands,
// works on the channel without the lock, then refills it on every pass until the stream ends. The
// busy flag, checked against a generation count, carries the end of a stream back to Tick, which
// resets the voice. Init must run before sounds can be routed, and Shutdown joins the threads
// before it frees anything.
COggAudio g_OggAudio;
std::atomic<bool> g_OggSuspend{false};

namespace {

constexpr const char *kModule = "Files/Sound/Audio_Ogg";
constexpr int kPathBytes = 1024;

// Lines of the audio-group loader threads wait here for the main thread.
thread_local bool t_queueLines = false;
// Guards s_lines, which several loader threads may append to while another thread takes the text
// out.
std::mutex s_linesLock;
std::string s_lines;

int AlFormat(int channels) { return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16; }

// Finds the name by comparing pointers along the asset list, so the cost grows with the number of
// sounds. Sounds that are not listed or have no listed name fall back to their file name.
const char *SoundName(const CAudioSound *sound) {
  for (int i = 0; i < g_AudioAssets.GetLength(); ++i)
    if (g_AudioAssets.Get(i) == sound && i < g_AudioAssetNames.GetLength() && g_AudioAssetNames.Get(i) != nullptr)
      return g_AudioAssetNames.Get(i);
  return sound->fileName != nullptr ? sound->fileName : "<undefined>";
}

// Tested before buffers are deleted, because OpenAL calls need a current context and there may be
// none left at shutdown.
bool HasContext() { return !Sound_IsSilent() && alcGetCurrentContext() != nullptr; }

} // namespace

// The count is read once, then that many buffers are taken off one at a time. SetPosition and
// Close stop the source first, since OpenAL gives back only processed buffers and stopping marks
// the whole queue processed.
void Ogg_UnqueueAll(uint32_t source) {
  ALint queued = 0;
  alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
  for (ALint i = 0; i < queued; ++i) {
    ALuint b;
    alSourceUnqueueBuffers(source, 1, &b);
  }
}

// ---- Console lines from any thread ----

void Ogg_Print(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Ogg_Print(const char *format, ...) {
  // Longer lines are cut to 511 characters plus the terminator by vsnprintf.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (t_queueLines) {
    // Lines from different threads join in the order they get the lock, each added whole, so they
    // may interleave by line but not within one.
    std::lock_guard<std::mutex> hold(s_linesLock);
    s_lines += text;
  } else {
    DebugConsole.Output("%s", text);
  }
}

void Ogg_QueueLinesOnThisThread(bool on) { t_queueLines = on; }

void Ogg_FlushQueuedLines() {
  std::string text;
  {
    // Swapping takes all the text in one short step, so the console is written after the lock is
    // released and loader threads do not wait for it.
    std::lock_guard<std::mutex> hold(s_linesLock);
    text.swap(s_lines);
  }
  // The text goes through "%s" because a queued line may itself contain percent signs.
  if (!text.empty()) DebugConsole.Output("%s", text.c_str());
}

// ---- Sources and the memory callbacks ----

void OggSource_Free(OggSource *s) {
  // The path alone is owned. The data bytes belong to the sound and are just forgotten by the
  // reset that follows.
  MemoryManager_Free(s->path);
  *s = OggSource{};
}

OggSource OggSource_Of(const CAudioSound *sound) {
  OggSource s;
  if (sound == nullptr) return s;
  s.fromFile = sound->streamedFromFile;
  if (s.fromFile) {
    // The channel gets its own copy of the path, so the sound may go away before the thread opens
    // the file.
    s.path = DupString(sound->streamPath);
  } else {
    // Compressed bytes are borrowed, not copied, so they must stay in place for as long as a
    // channel reads them.
    s.data = sound->compressedData;
    // A negative length becomes 0 instead of wrapping to a huge unsigned value.
    s.length = sound->compressedLength > 0 ? static_cast<uint32_t>(sound->compressedLength) : 0;
  }
  return s;
}

size_t OggMem_Read(void *destination, size_t size, size_t count, void *context) {
  auto *c = static_cast<SOggChannel *>(context);
  // Cannot wrap, because the read position is kept at or below the length. With length 100,
  // position 90 and a request for 20 bytes, left is 10, so 10 bytes are copied and the position
  // ends at 100.
  uint32_t left = c->reading.length - c->readPosition;
  // The product is formed in 64 bits, so that a large request cannot overflow a 32-bit size before
  // it is compared with what is left.
  uint64_t want = static_cast<uint64_t>(size) * count;
  uint32_t n = want < left ? static_cast<uint32_t>(want) : left;
  if (n > 0) std::memcpy(destination, c->reading.data + c->readPosition, n);
  c->readPosition += n;
  return n;
}

int OggMem_Seek(void *context, int64_t offset, int origin) {
  auto *c = static_cast<SOggChannel *>(context);
  uint32_t low = static_cast<uint32_t>(offset);
  uint32_t p;
  switch (origin) {
  case 0: p = low; break;
  // Unsigned wrap-around makes negative steps work: position 100 with offset -30 gives 70. A step
  // to before the start wraps to a very large number, which the range check below refuses.
  case 1: p = c->readPosition + low; break;
  case 2: p = c->reading.length - low; break;
  default: return -1;
  }
  // The end itself is a valid position. Beyond it the seek fails, but the position is still moved
  // to the end, so the next read returns 0.
  if (p > c->reading.length) {
    c->readPosition = c->reading.length;
    return -1;
  }
  c->readPosition = p;
  return 0;
}

// Nothing to release: the decoder does not own the bytes it reads through these callbacks.
int OggMem_Close(void *) { return 0; }

long OggMem_Tell(void *context) { return static_cast<long>(static_cast<SOggChannel *>(context)->readPosition); }

// ---- Channels ----

SOggChannel::SOggChannel() = default;

SOggChannel::~SOggChannel() {
  // The stream is closed before its decoder is destroyed, and this also frees the path in reading.
  // The other three sources may still own paths of plays that were waiting or kept.
  CloseDecoder();
  OggDecoder_Destroy(decoder);
  OggSource_Free(&pending);
  OggSource_Free(&next);
  OggSource_Free(&kept);
  DeleteBuffers();
}

// Takes -1 for a channel without a source; its buffers and PCM block are made all the same. The
// block holds two halves of 65,536 bytes, and nextBuffer picks the half to decode into.
bool SOggChannel::CreateBuffers(int64_t alSource) {
  source = alSource;
  Audio_CheckError("SOggChannel before alGenBuffers");
  alGenBuffers(2, buffers);
  Audio_CheckError("SOggChannel alGenBuffers");
  buffersMade = true;
  pcm = static_cast<uint8_t *>(MemoryManager_Alloc(2 * OGG_PCM_BUFFER_BYTES, kModule, __LINE__, MEMORY_ZERO_FILL));
  return true;
}

void SOggChannel::DeleteBuffers() {
  // Without a current context the names are just dropped, while the PCM block is freed in either
  // case.
  if (buffersMade && HasContext()) alDeleteBuffers(2, buffers);
  buffersMade = false;
  MemoryManager_Free(pcm);
  pcm = nullptr;
}

bool SOggChannel::OpenFile(const char *path, COggThreadBase *sink) {
  if (decoder == nullptr) decoder = OggDecoder_Create();
  FILE *f = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (f == nullptr) {
    if (sink) sink->AddMessage("Could not open Ogg file %s\n", path ? path : "");
    return false;
  }
  int r = decoder ? OggDecoder_OpenFile(decoder, f) : -1;
  if (r != 0) {
    // After a failed open the file is still ours to close. After a successful one it stays open,
    // because the decoder goes on reading from it.
    std::fclose(f);
    if (sink) sink->AddMessage("ov_open error %d\n", r);
    return false;
  }
  return true;
}

bool SOggChannel::OpenMemory(COggThreadBase *sink) {
  if (decoder == nullptr) decoder = OggDecoder_Create();
  // The callbacks read from this position, so a reused channel must begin again at the first byte.
  readPosition = 0;
  OggReadCallbacks callbacks{OggMem_Read, OggMem_Seek, OggMem_Close, OggMem_Tell};
  int r = decoder ? OggDecoder_OpenCallbacks(decoder, this, callbacks) : -1;
  if (r != 0) {
    if (sink) sink->AddMessage("ov_open_callbacks error %d\n", r);
    return false;
  }
  return true;
}

// On failure the decoder is left closed but reading keeps its path, which the caller must free, as
// Start does.
bool SOggChannel::OpenReading(COggThreadBase *sink) {
  bool ok = reading.fromFile ? OpenFile(reading.path, sink) : OpenMemory(sink);
  if (ok && !OggDecoder_Info(decoder, &streamChannels, &streamRate)) {
    OggDecoder_Close(decoder);
    ok = false;
  }
  return ok;
}

// Returns fewer bytes than a full buffer at the end of a stream that does not loop. A loop is
// joined inside the buffer without a gap: a stream of 10,000 bytes fills the 65,536 with six full
// passes and the first 5,536 bytes of a seventh.
int SOggChannel::Decode(COggThreadBase *thread, bool loop) {
  char *out = reinterpret_cast<char *>(pcm + nextBuffer * OGG_PCM_BUFFER_BYTES);
  int got = 0;
  int sinceRewind = -1; // bytes since the last rewind, -1 before any
  while (got < OGG_PCM_BUFFER_BYTES) {
    long r = OggDecoder_Read(decoder, out + got, OGG_PCM_BUFFER_BYTES - got);
    if (r > 0) {
      got += static_cast<int>(r);
      if (sinceRewind >= 0) sinceRewind += static_cast<int>(r);
      continue;
    }
    if (r < 0) {
      thread->AddMessage("ov_read error: %d\n", static_cast<int>(r));
      // Bytes already decoded in this call are dropped, so callers see an error in the same way as
      // the end of the stream.
      return 0;
    }
    // A stream that gives nothing after a rewind would spin here for ever.
    if (!loop || sinceRewind == 0) break;
    int s = OggDecoder_RawSeek(decoder, 0);
    if (s != 0) {
      thread->AddMessage("ov_raw_seek error %d\n", s);
      break;
    }
    sinceRewind = 0;
  }
  return got;
}

// The buffer name and the PCM half are chosen separately. OpenAL copies the samples during
// alBufferData, so the half can be decoded over again on a later call. A result of 0 leaves the
// OpenAL buffer untouched, and it must then not be queued.
int SOggChannel::FillBuffer(COggThreadBase *thread, uint32_t buffer, bool loop) {
  int got = Decode(thread, loop);
  if (got > 0)
    alBufferData(buffer, AlFormat(streamChannels), pcm + nextBuffer * OGG_PCM_BUFFER_BYTES, got, streamRate);
  nextBuffer ^= 1;
  return got;
}

namespace {

ALuint Src(const SOggChannel *c) { return static_cast<ALuint>(c->source); }

// Fills one or two buffers from the decoder's place; the count filled.
int FillFirst(SOggChannel *c, COggThreadBase *thread, bool loop) {
  // A fresh start always uses the first PCM half for buffers[0]. A very short sound may fill just
  // one buffer, and then only that one is queued.
  c->nextBuffer = 0;
  if (c->FillBuffer(thread, c->buffers[0], loop) <= 0) return 0;
  return c->FillBuffer(thread, c->buffers[1], loop) > 0 ? 2 : 1;
}

} // namespace

void SOggChannel::Start(COggThreadBase *thread, bool loop, int offsetMs) {
  OggSource_Free(&reading);
  // The path moves from next to reading. Clearing next afterwards keeps a single owner, so the
  // path is not freed twice.
  reading = next;
  next = OggSource{};
  if (!OpenReading(thread)) {
    OggSource_Free(&reading);
    thread->ClearBusy(this);
    return;
  }
  // Set before the first fill, because Close returns at once for an idle channel and would leave
  // the decoder open if the fill yields nothing.
  state = loop ? OGG_PLAYING_LOOPED : OGG_PLAYING_ONCE;
  buffersConsumed.store(0);
  // Detaches whatever buffer the source held before, since OpenAL refuses to queue onto a source
  // that has a static buffer.
  alSourcei(Src(this), AL_BUFFER, 0);
  ALenum e = alGetError();
  if (e != AL_NO_ERROR) thread->AddMessage("AL Error %x detaching buffer", e);
  // Looping is done by rewinding in Decode. With the source itself looping, its queued buffers
  // would never count as processed and Update would get none to refill.
  alSourcei(Src(this), AL_LOOPING, 0);
  e = alGetError();
  if (e != AL_NO_ERROR) thread->AddMessage("AL Error %x set looping to false", e);
  if (offsetMs > 0) OggDecoder_TimeSeek(decoder, offsetMs);
  int filled = FillFirst(this, thread, loop);
  if (filled == 0) {
    Close();
    thread->ClearBusy(this);
    return;
  }
  alSourceQueueBuffers(Src(this), filled, buffers);
  alSourcePlay(Src(this));
  // A voice paused before its stream began waits paused.
  if (startPaused) alSourcePause(Src(this));
}

// Replaces the queue with sound from the new place. The queued buffers still hold the old place,
// so they are thrown away before the decoder moves, and a source that was paused is paused again
// at the end.
void SOggChannel::SetPosition(COggThreadBase *thread, int offsetMs) {
  if (state == OGG_IDLE) return;
  ALint st = AL_INITIAL;
  alGetSourcei(Src(this), AL_SOURCE_STATE, &st);
  bool paused = st == AL_PAUSED;
  alSourceStop(Src(this));
  Ogg_UnqueueAll(Src(this));
  buffersConsumed.store(0);
  OggDecoder_TimeSeek(decoder, offsetMs);
  int filled = FillFirst(this, thread, state == OGG_PLAYING_LOOPED);
  if (filled == 0) {
    Close();
    thread->ClearBusy(this);
    return;
  }
  alSourceQueueBuffers(Src(this), filled, buffers);
  alSourcePlay(Src(this));
  alSourcei(Src(this), AL_SAMPLE_OFFSET, 0);
  if (paused) alSourcePause(Src(this));
}

// At 44,100 Hz stereo a full buffer lasts 65,536 / 176,400, about 0.37 seconds, so the two
// together leave plenty of time between passes of the thread.
void SOggChannel::Update(COggThreadBase *thread, bool loop) {
  ALint processed = 0;
  alGetSourcei(Src(this), AL_BUFFERS_PROCESSED, &processed);
  for (ALint i = 0; i < processed; ++i) {
    ALuint b;
    alSourceUnqueueBuffers(Src(this), 1, &b);
    buffersConsumed.fetch_add(1);
    // An empty refill marks the end, but the other buffer may still be playing. The channel
    // therefore stays open until the source has stopped by itself.
    if (FillBuffer(thread, b, loop) == 0)
      state = OGG_ENDED;
    else
      alSourceQueueBuffers(Src(this), 1, &b);
  }
  ALint st = AL_INITIAL;
  alGetSourcei(Src(this), AL_SOURCE_STATE, &st);
  if (st != AL_STOPPED) return;
  if (state == OGG_ENDED) {
    Close();
    thread->ClearBusy(this);
  } else {
    alSourcePlay(Src(this)); // ran dry before the refill
  }
}

void SOggChannel::Close() {
  // Makes a second call harmless, but also means that cleanup relies on state having been set when
  // the stream was opened.
  if (state == OGG_IDLE) return;
  if (source >= 0) {
    alSourceStop(Src(this));
    Ogg_UnqueueAll(Src(this));
  }
  CloseDecoder();
  state = OGG_IDLE;
  buffersConsumed.store(0);
}

void SOggChannel::CloseDecoder() {
  // The decoder goes first, because it may still read through reading until it is closed.
  OggDecoder_Close(decoder);
  OggSource_Free(&reading);
}

// ---- What the threads share ----

void COggThreadBase::AddMessage(const char *format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Taken after formatting, to hold the lock briefly. As the lock is taken here, callers report
  // messages while not holding the mutex themselves.
  mutex.Lock();
  size_t have = std::strlen(m_messages);
  // Text that does not fit is cut, and one byte stays reserved for the terminator. With 2,000
  // characters waiting, room is 2048 - 1 - 2000 = 47.
  size_t room = OGG_MESSAGE_BYTES - 1 - have;
  size_t n = std::strlen(text);
  if (n > room) n = room;
  std::memcpy(m_messages + have, text, n);
  m_messages[have + n] = '\0';
  m_messagePending = true;
  mutex.Unlock();
}

void COggThreadBase::FlushMessages() {
  mutex.Lock();
  if (m_messagePending) {
    DebugConsole.Output("(%d): ", index);
    DebugConsole.Output("%s", m_messages);
    m_messages[0] = '\0';
    m_messagePending = false;
  }
  mutex.Unlock();
}

void COggThreadBase::ClearBusy(SOggChannel *c) {
  mutex.Lock();
  // If play 4 was sent while the thread was still ending play 3, the numbers differ and busy stays
  // set. Without this test the end of the old sound would make Tick reset the voice of the new
  // one.
  if (c->takenGeneration == c->playGeneration) c->busy = false;
  mutex.Unlock();
}

bool COggThreadBase::IsBusy(SOggChannel *c) {
  mutex.Lock();
  bool b = c->busy;
  mutex.Unlock();
  return b;
}

void COggThreadBase::Play(int channel, const CAudioSound *sound, bool loop, float offset) {
  SOggChannel &c = channels[channel];
  mutex.Lock();
  // Overwrites any command still waiting, including a stop. A looped play from 1.5 seconds gives 1
  // + 2 + 16 = 19.
  c.command = loop ? (OGG_CMD_PLAY | OGG_CMD_LOOP) : OGG_CMD_PLAY;
  if (offset > 0.0f) {
    c.startSeconds.store(offset);
    c.command |= OGG_CMD_POSITION;
  } else {
    c.startSeconds.store(0.0f);
  }
  // A play the thread has not taken yet is replaced, so its copied path is freed here.
  OggSource_Free(&c.pending);
  c.pending = OggSource_Of(sound);
  ++c.playGeneration;
  c.busy = true;
  // Cleared at once, so a reader does not combine the new start offset with the count of the
  // previous stream.
  c.buffersConsumed.store(0);
  mutex.Unlock();
}

bool COggThreadBase::TakeCommands() {
  for (int i = 0; i < channelCount; ++i) {
    SOggChannel &c = channels[i];
    snapshot[i] = c.command;
    // Any command marks the newest play as seen, including a stop that replaced a play before the
    // thread took it. That lets ClearBusy release the channel.
    if (c.command != 0) c.takenGeneration = c.playGeneration;
    if (c.command & OGG_CMD_PLAY) {
      OggSource_Free(&c.next);
      // Ownership moves from the shared pending slot to next, which the thread can use after the
      // mutex is released.
      c.next = c.pending;
      c.pending = OggSource{};
      c.startPaused = (c.command & OGG_CMD_START_PAUSED) != 0;
    }
    c.startMs = static_cast<int>(c.startSeconds.load() * 1000.0f);
    c.command = 0;
  }
  return quit;
}

void COggThreadBase::CloseAllForQuit() {
  for (int i = 0; i < channelCount; ++i) {
    SOggChannel &c = channels[i];
    mutex.Lock();
    if (c.state != OGG_IDLE) c.Close();
    // Cleared without comparing generations, because this thread will take no further plays.
    c.busy = false;
    mutex.Unlock();
  }
}

// Must run when the thread has been joined or never started, since the loop uses the channels, the
// snapshot and the mutex.
void COggThreadBase::FreeParts() {
  delete[] channels;
  channels = nullptr;
  channelCount = 0;
  delete[] snapshot;
  snapshot = nullptr;
  mutex.Destroy();
}

void COggThreadBase::Quit() {
  if (!active) return;
  mutex.Lock();
  quit = true;
  // Released before the join, because the loop needs the mutex to see quit and would otherwise
  // never end.
  mutex.Unlock();
  thread.Join();
  FreeParts();
  active = false;
}

// ---- Streaming threads ----

void COggThread::Stop(int channel) {
  mutex.Lock();
  // Replaces a play still waiting, so that sound never starts. Busy stays set until the thread has
  // carried out the stop.
  channels[channel].command = OGG_CMD_STOP;
  mutex.Unlock();
}

void COggThread::SetPosition(int channel, float seconds) {
  mutex.Lock();
  SOggChannel &c = channels[channel];
  // A stop sent in the same frame stays a stop.
  if (c.command != OGG_CMD_STOP) {
    c.command |= OGG_CMD_POSITION;
    c.startSeconds.store(seconds);
  }
  mutex.Unlock();
}

void COggThread::SetStartPaused(int channel, bool paused) {
  mutex.Lock();
  SOggChannel &c = channels[channel];
  // Matters just for a play not yet taken; at other times the flag is left alone and the source
  // itself is paused or resumed.
  if (c.command & OGG_CMD_PLAY) {
    if (paused)
      c.command |= OGG_CMD_START_PAUSED;
    else
      c.command &= static_cast<uint8_t>(~OGG_CMD_START_PAUSED);
  }
  mutex.Unlock();
}

bool COggThread::Start(int threadIndex, int stride, int count, const uint32_t *poolSources, int pool) {
  index = threadIndex;
  channelCount = count;
  channels = new SOggChannel[count];
  for (int i = 0; i < count; ++i) {
    // Pool sources are dealt out in turn: with a stride of 4, thread 2 owns sources 2, 6, 10 and
    // so on. This must stay the inverse of the division in Route. Channels beyond the pool get no
    // source.
    int p = threadIndex + stride * i;
    bool inPool = p < pool;
    channels[i].CreateBuffers(inPool ? static_cast<int64_t>(poolSources[p]) : -1);
    channels[i].poolIndex = inPool ? p : -1;
  }
  snapshot = new uint8_t[count]();
  mutex.Init("OggMutex");
  quit = false;
  if (!thread.Start(Loop, this)) {
    DebugConsole.Output("Error %d creating ogg thread\n", thread.GetLastError());
    // No loop is running, so everything is released here. As active stays false, the next Route
    // tries to start the thread again.
    FreeParts();
    active = false;
    return false;
  }
  active = true;
  return true;
}

int COggThread::Loop(Thread *t) {
  static_cast<COggThread *>(t->GetArgument())->Run();
  return 0;
}

void COggThread::Run() {
  for (;;) {
    int64_t began = Timing_Time();
    bool paused = g_OggSuspend.load();
    suspended.store(paused);
    mutex.Lock();
    // Read even while suspended, so a suspended thread can still be joined. Waiting commands are
    // left in place until the thread resumes.
    bool leave = quit;
    if (!paused && !leave) TakeCommands();
    mutex.Unlock();
    if (leave) {
      CloseAllForQuit();
      return;
    }
    if (!paused) {
      for (int i = 0; i < channelCount; ++i) {
        SOggChannel &c = channels[i];
        uint8_t cmd = snapshot[i];
        if (cmd == 0 && c.state == OGG_IDLE) continue;
        if ((cmd & OGG_CMD_PLAY) || cmd == OGG_CMD_STOP) {
          // A new play also closes the old stream first, since Start expects an idle channel.
          if (c.state != OGG_IDLE) c.Close();
          if (cmd == OGG_CMD_STOP) ClearBusy(&c);
        }
        if (cmd & OGG_CMD_PLAY)
          c.Start(this, (cmd & OGG_CMD_LOOP) != 0, (cmd & OGG_CMD_POSITION) ? c.startMs : 0);
        else if (cmd & OGG_CMD_POSITION)
          c.SetPosition(this, c.startMs);
        // Runs in the same pass as a start or a seek, and is skipped when that step ended with the
        // channel closed.
        if (c.state != OGG_IDLE) c.Update(this, c.state == OGG_PLAYING_LOOPED);
      }
    }
    int spent = static_cast<int>(static_cast<double>(Timing_Time() - began) * 0.001);
    // Aims at one pass every 16 ms: after 5 ms of work it sleeps 11 ms, and after 16 ms or more it
    // goes straight on.
    if (16 - spent > 0) Thread_Sleep(16 - spent);
  }
}

// ---- COggAudio: the streaming side ----

void COggAudio::Init(int count, int pool, const uint32_t *sources) {
  // Ends an earlier setup first, so Init may be called again. The threads are created here but do
  // not start until Route first needs them.
  Shutdown();
  threadCount = count;
  poolSize = pool;
  // Rounds up so that every source has a channel: 10 sources on 4 threads give 13 / 4 = 3 channels
  // each, two of them without a source.
  channelsPerThread = (pool + count - 1) / count;
  poolSources = new uint32_t[pool > 0 ? pool : 1]();
  for (int i = 0; i < pool; ++i) poolSources[i] = sources != nullptr ? sources[i] : 0;
  threads = new COggThread[count];
}

void COggAudio::Shutdown() {
  // Each thread is joined before the array holding its mutex and channels is deleted.
  for (int i = 0; i < threadCount; ++i) threads[i].Quit();
  delete[] threads;
  threads = nullptr;
  threadCount = 0;
  delete[] poolSources;
  poolSources = nullptr;
  for (int i = 0; i < groupCapacity; ++i) DestroySyncGroup(i);
  delete[] groups;
  groups = nullptr;
  groupCapacity = 0;
  groupCount = 0;
}

COggThread *COggAudio::Route(int s, int *channel) {
  // Source 6 with 4 threads goes to thread 2, channel 1. Calls other than a play also come through
  // here, so a stop can start a thread too.
  if (threads == nullptr || threadCount <= 0 || s < 0 || s >= poolSize) return nullptr;
  COggThread *t = &threads[s % threadCount];
  *channel = s / threadCount;
  if (!t->active) t->Start(s % threadCount, threadCount, channelsPerThread, poolSources, poolSize);
  return t->active ? t : nullptr;
}

int COggAudio::PlaySound(int s, CAudioSound *sound, bool loop, float offset, int syncGroup) {
  if (sound == nullptr) return -1;
  if (sound->streamedFromFile && sound->streamPath == nullptr) {
    DebugConsole.Output("COggAudio::PlaySound- could not find audio file for sound %s\n", SoundName(sound));
    return -1;
  }
  // In a sync group the sound's place comes from the group, so s is not used and the result is
  // whatever AddSound returns.
  if (syncGroup != -1) {
    COggSyncThread *g = GetSyncGroup(syncGroup);
    return g != nullptr ? g->AddSound(sound, loop, offset) : -1;
  }
  int channel = 0;
  COggThread *t = Route(s, &channel);
  if (t == nullptr) return -1;
  t->Play(channel, sound, loop, offset);
  return channel;
}

void COggAudio::StopSound(int s) {
  int channel = 0;
  if (COggThread *t = Route(s, &channel)) t->Stop(channel);
}

void COggAudio::SetPosition(int s, float seconds) {
  int channel = 0;
  if (COggThread *t = Route(s, &channel)) t->SetPosition(channel, seconds);
}

// A playing source is paused (a paused one resumed) at once; a stream whose
// play still waits is marked to start paused or not.
void COggAudio::PauseOrResume(int s, bool pause) {
  ALuint src = Audio_SourceName(s);
  ALint st = AL_INITIAL;
  alGetSourcei(src, AL_SOURCE_STATE, &st);
  ALint running = pause ? AL_PLAYING : AL_PAUSED;
  ALint done = pause ? AL_PAUSED : AL_PLAYING;
  if (st == running) {
    if (pause)
      alSourcePause(src);
    else
      alSourcePlay(src);
  } else if (st != done) {
    // The source is neither playing nor paused here, so its stream may still be waiting for the
    // thread.
    int channel = 0;
    if (COggThread *t = Route(s, &channel)) t->SetStartPaused(channel, pause);
  }
}

void COggAudio::PauseSound(int s) { PauseOrResume(s, true); }
void COggAudio::ResumeSound(int s) { PauseOrResume(s, false); }

SOggChannel *COggAudio::FindChannel(int s, int syncGroup) {
  if (syncGroup == -1) {
    // Checks the same bounds as Route but does not start an inactive thread, so a query has no
    // side effect.
    if (threads == nullptr || threadCount <= 0 || s < 0 || s >= poolSize) return nullptr;
    COggThread &t = threads[s % threadCount];
    return t.active ? &t.channels[s / threadCount] : nullptr;
  }
  COggSyncThread *g = GetSyncGroup(syncGroup);
  if (g == nullptr || !g->active) return nullptr;
  for (int i = 0; i < g->soundsAdded && i < g->channelCount; ++i)
    if (g->channels[i].poolIndex == s) return &g->channels[i];
  return nullptr;
}

void COggAudio::Tick(cARRAY_CLASS<CAudioVoice> &voices) {
  for (int i = 0; i < threadCount; ++i) {
    COggThread &t = threads[i];
    if (!t.active) continue;
    t.FlushMessages();
    for (int k = 0; k < t.channelCount; ++k) {
      SOggChannel &c = t.channels[k];
      int v = c.poolIndex;
      // Pool indexes rise along a thread's channels, with the ones outside the pool at the end, so
      // the rest can be skipped.
      if (v < 0 || v >= voices.GetLength()) break;
      CAudioVoice *voice = voices.Get(v);
      // Play sets busy when the command is sent, so a streamed voice is not taken for finished
      // while its play still waits.
      if (voice != nullptr && voice->active && voice->streamed && !t.IsBusy(&c)) Audio_ResetVoice(voice);
    }
  }
  // The group threads read the sounds' gains from here, never the sounds.
  for (int g = 0; g < groupCapacity; ++g) {
    COggSyncThread *group = groups[g];
    if (group == nullptr || !group->active) continue;
    for (int k = 0; k < group->soundsAdded && k < group->channelCount; ++k)
      if (group->channels[k].sound != nullptr) group->channels[k].soundGain.store(group->channels[k].sound->gain);
  }
}

void COggAudio::Suspend() {
  // Threads see the flag at the start of their next pass, and the loop below waits for each active
  // streaming thread to confirm it. Refilling stops, but the sources themselves are not paused
  // here.
  g_OggSuspend.store(true);
  for (int i = 0; i < threadCount; ++i) {
    if (!threads[i].active) continue;
    while (!threads[i].suspended.load()) Thread_Sleep(1);
    DebugConsole.Output("Ogg thread %d suspended\n", i);
  }
}

void COggAudio::Resume() { g_OggSuspend.store(false); }

// ---- Whole-sound decoding and sound information ----

int COggAudio::DecompressOgg(CAudioSound *sound) {
  if (sound == nullptr || sound->compressedData == nullptr || sound->compressedLength == 0) return -1;
  const char *name = SoundName(sound);
  // Uses Ogg_Print instead of the console, so that decoding may also run on a loader thread that
  // queues its lines.
  Ogg_Print("Decoding ogg %s ...\n", name);
  SOggChannel context;
  context.reading.data = sound->compressedData;
  context.reading.length = static_cast<uint32_t>(sound->compressedLength);
  context.decoder = OggDecoder_Create();
  OggReadCallbacks callbacks{OggMem_Read, OggMem_Seek, OggMem_Close, OggMem_Tell};
  int r = context.decoder ? OggDecoder_OpenCallbacks(context.decoder, &context, callbacks) : -1;
  if (r != 0) {
    Ogg_Print("Error %d opening ogg stream for %s\n", r, name);
    // The bytes are still the sound's, so the borrowed view is dropped before the context is
    // destroyed.
    context.reading = OggSource{};
    return -1;
  }
  int channels = 1, rate = 0;
  OggDecoder_Info(context.decoder, &channels, &rate);
  int format = AlFormat(channels);
  int64_t frameBytes = channels == 1 ? 2 : 4;
  int64_t total = OggDecoder_PcmTotal(context.decoder);
  // One second of 44,100 Hz stereo is 44,100 x 4 = 176,400 bytes.
  int64_t expected = total * frameBytes;
  // A bad length, or one no upload can take, is refused like a failed allocation.
  uint8_t *block = nullptr;
  if (total >= 0 && expected <= INT32_MAX)
    block = static_cast<uint8_t *>(
        MemoryManager_Alloc(static_cast<size_t>(expected), kModule, __LINE__, MEMORY_ZERO_FILL | MEMORY_MAY_FAIL));
  if (block == nullptr) {
    Ogg_Print("ERROR: failed to allocate buffer of %d bytes for sound %s\n", static_cast<int>(expected), name);
    context.reading = OggSource{};
    return -1;
  }
  int64_t done = 0;
  // The decoder hands out the sound in pieces, so reading goes on until the block is full, the
  // stream ends or an error occurs.
  while (done < expected) {
    long got = OggDecoder_Read(context.decoder, reinterpret_cast<char *>(block + done),
                               static_cast<int>(expected - done));
    if (got > 0) {
      done += got;
    } else {
      if (got < 0) Ogg_Print("ov_read error: %d\n", static_cast<int>(got));
      break;
    }
  }
  if (done != expected)
    Ogg_Print("Ogg unexpected decompressed size: %d (expected: %d)\n", static_cast<int>(done),
              static_cast<int>(expected));
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  // Uploads the bytes really decoded, so a stream that ends early does not gain silence from the
  // zero-filled rest.
  alBufferData(buffer, format, block, static_cast<ALsizei>(done), rate);
  ALenum e = alGetError();
  if (e != AL_NO_ERROR) Ogg_Print("OpenAL error: %d (%s)\n", e, "DecompressOgg: alBufferData");
  // OpenAL has its own copy by now, so the block is no longer needed.
  MemoryManager_Free(block);
  OggDecoder_Close(context.decoder);
  context.reading = OggSource{};
  return buffer != 0 ? static_cast<int>(buffer) : -1;
}

void COggAudio::GetSoundInfo(CAudioSound *sound) {
  if (sound == nullptr) return;
  char path[kPathBytes] = {0};
  // The path is looked up once and stays with the sound. PlaySound refuses a streamed sound that
  // has none.
  if (sound->streamedFromFile && sound->streamPath == nullptr) {
    if (BundlePath(path, sizeof path, sound->fileName) && BundleFileExists(path)) {
      sound->streamPath = static_cast<char *>(MemoryManager_Alloc(std::strlen(path) + 1, kModule, __LINE__, 0));
      std::memcpy(sound->streamPath, path, std::strlen(path) + 1);
    }
  }
  SOggChannel context;
  bool opened;
  if (!sound->streamedFromFile) {
    context.reading.data = sound->compressedData;
    context.reading.length = sound->compressedLength > 0 ? static_cast<uint32_t>(sound->compressedLength) : 0;
    // No thread is involved, so there is no sink and a failed open is silent. The sound's fields
    // then keep their earlier values.
    opened = context.reading.data != nullptr && context.OpenMemory(nullptr);
  } else if (sound->streamPath == nullptr) {
    DebugConsole.Output("can't find file for %s at %s\n", SoundName(sound), path);
    return;
  } else {
    opened = context.OpenFile(sound->streamPath, nullptr);
  }
  // The length is frames divided by rate: 88,200 frames at 44,100 Hz give 2.0 seconds.
  if (opened) {
    int channels = 1, rate = 0;
    OggDecoder_Info(context.decoder, &channels, &rate);
    int64_t total = OggDecoder_PcmTotal(context.decoder);
    // A length the decoder cannot tell, or a rate that cannot divide, is 0.
    sound->length = (total < 0 || rate < 1) ? 0.0f : static_cast<float>(total) / static_cast<float>(rate);
    sound->sampleRate = rate;
    sound->channels = channels;
    sound->totalFrames = total;
    OggDecoder_Close(context.decoder);
  }
  context.reading = OggSource{};
}
