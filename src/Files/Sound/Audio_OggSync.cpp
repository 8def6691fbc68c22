// Sync groups: several Ogg sounds decoded and mixed in software on the
// group's own thread into blocks queued on one source, realigned to the
// group's position before every block so they never drift apart.
#include "Files/Sound/Audio_Ogg.h"

#include "Platform/Console.h"
#include "Files/Variable/Variable.h"
#include "Files/Base/Timing.h"
#include "Platform/MemoryManager.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstring>

namespace {

// Plays a group of Ogg sounds as one stream: a thread decodes the channels, adds them into a block
// of 16-bit samples and queues that block on a single OpenAL source with two buffers. The main
// thread sets request flags under the group's mutex; Run copies and clears them in one pass and
// does the work. framesMixed, the count of frames mixed so far, is the shared clock from which
// MixBlock derives each channel's decode position. COggAudio keeps the groups in a table whose
// index is the caller's handle, so slots are emptied and not moved.
constexpr float kSilentGain = 0.01f;

} // namespace

// Adds samples to what the block already holds, with a gain that moves in a straight line. From 0
// to 1 over 4 samples the gains are 0, 0.25, 0.5 and 0.75; the end gain itself is where the next
// block starts. A sum out of range is clamped: 30000 + 10000 * 0.5 gives 35000, stored as 32767. A
// count of 0 never reaches the division.
void COggSyncThread::MixInto(int16_t *mix, const int16_t *samples, int count, float startGain, float endGain) {
  for (int i = 0; i < count; ++i) {
    float g = startGain + (endGain - startGain) * static_cast<float>(i) / static_cast<float>(count);
    float v = static_cast<float>(mix[i]) + static_cast<float>(samples[i]) * g;
    int w = static_cast<int>(v);
    if (w > 32767) w = 32767;
    if (w < -32767) w = -32767;
    mix[i] = static_cast<int16_t>(w);
  }
}

COggSyncThread::~COggSyncThread() {
  // The thread uses the source and the mix memory, so it has to be joined before either is
  // released.
  QuitGroup();
  if (alMade && !Sound_IsSilent() && alcGetCurrentContext() != nullptr) {
    alSourceStop(alSource);
    // Detaching the queue comes before the deletes, because OpenAL refuses to delete a buffer that
    // a source still holds.
    alSourcei(alSource, AL_BUFFER, 0);
    alDeleteSources(1, &alSource);
    alDeleteBuffers(2, buffers);
  }
  alMade = false;
  MemoryManager_Free(mix);
  mix = nullptr;
}

bool COggSyncThread::Start(int groupIndex, int count) {
  index = groupIndex;
  // Two blocks, one behind each OpenAL buffer; nextMix (0 or 1) selects the half being filled.
  mix = static_cast<uint8_t *>(
      MemoryManager_Alloc(2 * OGG_PCM_BUFFER_BYTES, "Files/Sound/Audio_OggSync", __LINE__, MEMORY_ZERO_FILL));
  alGenSources(1, &alSource);
  alSourcef(alSource, AL_GAIN, 0.0f);
  alGenBuffers(2, buffers);
  alMade = true;
  channelCount = count;
  channels = new SOggChannel[count];
  for (int i = 0; i < count; ++i) channels[i].CreateBuffers(-1);
  snapshot = new uint8_t[count]();
  mutex.Init("OggMutex");
  quit = false;
  // Set before the thread starts, because the thread itself stores false when it leaves and a
  // later store here could overwrite that.
  running.store(true);
  if (!thread.Start(Loop, this)) {
    DebugConsole.Output("Error %d creating ogg thread\n", thread.GetLastError());
    running.store(false);
    FreeParts();
    active = false;
    return false;
  }
  active = true;
  return true;
}

// Channels are handed out in order and the number returned is the channel's index in the group.
// The gain is stored before Play, so that OpenForPlay finds the sound's own gain as the start of
// its first ramp.
int COggSyncThread::AddSound(CAudioSound *sound, bool loop, float offset) {
  if (!active) return -1;
  int n = soundsAdded;
  if (n >= channelCount) {
    DebugConsole.Output("Too many sounds added to sync group, not adding this one.\n");
    return -1;
  }
  ++soundsAdded;
  channels[n].sound = sound;
  channels[n].soundGain.store(sound->gain);
  Play(n, sound, loop, offset);
  return n;
}

// Asks the thread to leave and waits for it. After the join no lock is needed for the messages and
// the parts. An inactive group returns at once, so the destructor can call this after an earlier
// quit or a failed Start.
void COggSyncThread::QuitGroup() {
  if (!active) return;
  mutex.Lock();
  quit = true;
  mutex.Unlock();
  thread.Join();
  if (m_messagePending) DebugConsole.Output("%s", m_messages);
  m_messages[0] = '\0';
  m_messagePending = false;
  FreeParts();
  active = false;
}

int COggSyncThread::Loop(Thread *t) {
  static_cast<COggSyncThread *>(t->GetArgument())->Run();
  return 0;
}

// Opens channel k from its kept source and mixes its first block. The kept source stays untouched,
// so the next play of the group can open the sound again from the start.
void COggSyncThread::OpenForPlay(int k) {
  SOggChannel &c = channels[k];
  c.CloseDecoder();
  c.state = OGG_IDLE;
  c.lastGain = c.soundGain.load();
  c.reading = c.kept;
  // The struct copy shares the path pointer; a duplicate lets the reading and the kept source be
  // freed separately.
  c.reading.path = DupString(c.kept.path);
  if (!c.OpenReading(nullptr)) {
    OggSource_Free(&c.reading);
    ClearBusy(&c);
    return;
  }
  mutex.Lock();
  c.busy = true; // a later play opens the channel again
  mutex.Unlock();
  c.state = OGG_PLAYING_LOOPED;
  c.buffersConsumed.store(0);
  c.totalFrames.store(OggDecoder_PcmTotal(c.decoder));
  c.nextBuffer = 0;
  // A silent channel stays open but undecoded. MixBlock picks it up at the group's position once
  // its gain reaches the threshold.
  if (c.soundGain.load() < kSilentGain) return;
  if (MixChannel(&c) == 0) {
    c.CloseDecoder();
    c.state = OGG_IDLE;
    ClearBusy(&c);
  }
}

// Decodes one block of the channel and adds it to the current mix block. The result is in bytes,
// hence got / 2 samples. Ramping from lastGain to the present gain spreads a volume change over
// the block instead of making a step that clicks.
int COggSyncThread::MixChannel(SOggChannel *c) {
  int got = c->Decode(this, looping);
  if (got > 0) {
    float target = c->soundGain.load();
    MixInto(reinterpret_cast<int16_t *>(mix + nextMix * OGG_PCM_BUFFER_BYTES),
            reinterpret_cast<const int16_t *>(c->pcm + c->nextBuffer * OGG_PCM_BUFFER_BYTES), got / 2, c->lastGain,
            target);
    c->lastGain = target;
  }
  c->nextBuffer ^= 1;
  return got;
}

// Adds every audible channel to block nextMix. The caller must have zeroed that block, and must
// advance framesMixed only afterwards, since the block's start position is read from it.
void COggSyncThread::MixBlock() {
  int64_t start = framesMixed.load();
  for (int k = 0; k < activeCount; ++k) {
    SOggChannel &c = channels[k];
    if (c.state == OGG_IDLE || c.soundGain.load() < kSilentGain || !IsBusy(&c)) continue;
    int64_t target = start;
    int64_t total = c.totalFrames.load();
    // A length of 0 or an error code below 0 cannot be wrapped, so such a channel follows the
    // group's running count as it is.
    if (total > 0) {
      if (looping) {
        // Each sound loops at its own length: with 100000 frames in total and the group at 250000,
        // the target is frame 50000.
        target = start % total;
      } else if (start >= total) {
        // A group that does not loop leaves an ended sound silent.
        c.CloseDecoder();
        c.state = OGG_IDLE;
        ClearBusy(&c);
        continue;
      }
    }
    c.buffersConsumed.fetch_add(1);
    // In steady play the decoder already stands at the target and no seek is made. A channel that
    // was skipped while silent, or that has wrapped, is brought back into line here.
    if (OggDecoder_PcmTell(c.decoder) != target) OggDecoder_PcmSeek(c.decoder, target);
    if (MixChannel(&c) == 0) {
      c.CloseDecoder();
      c.state = OGG_IDLE;
      ClearBusy(&c);
    }
  }
}

void COggSyncThread::Run() {
  for (;;) {
    int64_t began = Timing_Time();
    bool paused = g_OggSuspend.load();
    suspended.store(paused);
    bool play = false, stop = false, pause = false, resume = false;
    mutex.Lock();
    bool leave = quit;
    // While suspended, the requests are left set and take effect in the first pass after the
    // suspension. Otherwise they are copied and cleared in one locked step, so a request made
    // during the pass waits for the next one.
    if (!paused && !leave) {
      play = requestPlay;
      stop = requestStop;
      pause = requestPause;
      resume = requestResume;
      requestPlay = requestStop = requestPause = requestResume = false;
      TakeCommands();
    }
    mutex.Unlock();
    if (leave) {
      alSourceStop(alSource);
      CloseAllForQuit();
      running.store(false);
      return;
    }
    if (!paused) {
      for (int k = 0; k < channelCount; ++k) {
        if (!(snapshot[k] & OGG_CMD_PLAY)) continue;
        // Ownership moves from next to kept. Clearing next afterwards leaves a single owner of the
        // source's data.
        OggSource_Free(&channels[k].kept);
        channels[k].kept = channels[k].next;
        channels[k].next = OggSource{};
        channels[k].hasSound = true;
      }
      ALint st = AL_INITIAL;
      alGetSourcei(alSource, AL_SOURCE_STATE, &st);
      if (play) {
        // A group asked to play while it plays starts over on an empty queue.
        alSourceStop(alSource);
        // OpenAL unqueues only processed buffers, and stopping the source marks them all
        // processed. They must be off the queue before alBufferData can refill them.
        Ogg_UnqueueAll(alSource);
        std::memset(mix, 0, 2 * OGG_PCM_BUFFER_BYTES);
        framesMixed.store(0);
        // One past the highest channel that has a sound: with sounds in 0 and 2 it becomes 3, and
        // channel 1 is passed over.
        activeCount = 0;
        for (int k = 0; k < channelCount; ++k)
          if (channels[k].hasSound) activeCount = k + 1;
        nextMix = 0;
        for (int k = 0; k < activeCount; ++k)
          if (channels[k].hasSound) OpenForPlay(k);
        // Channel 0 decides the format of the whole group, so this has to follow OpenForPlay. If
        // it is idle, the group falls back to mono at 44100.
        outChannels = channels[0].state != OGG_IDLE && channels[0].streamChannels == 1 ? 1 : 2;
        if (channels[0].state == OGG_IDLE) outChannels = 1;
        outFormat = outChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
        outRate = channels[0].state != OGG_IDLE && channels[0].streamRate > 0 ? channels[0].streamRate : 44100;
        alBufferData(buffers[0], outFormat, mix, OGG_PCM_BUFFER_BYTES, outRate);
        // Advanced between the two blocks, so that MixBlock aims at the second block and not at
        // the first again.
        framesMixed.fetch_add(FramesPerBlock());
        nextMix = 1;
        MixBlock();
        alBufferData(buffers[1], outFormat, mix + OGG_PCM_BUFFER_BYTES, OGG_PCM_BUFFER_BYTES, outRate);
        framesMixed.fetch_add(FramesPerBlock());
        alSourceQueueBuffers(alSource, 2, buffers);
        // The position counts the frames played before the queue's head.
        position.store(0);
        alSourcePlay(alSource);
        alSourcef(alSource, AL_GAIN, 1.0f);
        // Buffer 0 finishes first, so its half of the memory is refilled first.
        nextMix = 0;
      }
      if (stop) {
        alSourceStop(alSource);
        Ogg_UnqueueAll(alSource);
        // Without this, later passes would take the stopped source for one that ran out of data.
        activeCount = 0;
      }
      // The state read above is stale in the pass that started the play.
      if (!play && (st == AL_PLAYING || (activeCount > 0 && st == AL_STOPPED))) {
        ALint processed = 0;
        alGetSourcei(alSource, AL_BUFFERS_PROCESSED, &processed);
        // Each finished buffer is taken off, refilled and queued again. position grows by a block
        // as it leaves the queue, while framesMixed grows only after MixBlock has used the old
        // value.
        for (ALint i = 0; i < processed; ++i) {
          ALuint b;
          alSourceUnqueueBuffers(alSource, 1, &b);
          position.fetch_add(FramesPerBlock());
          uint8_t *block = mix + nextMix * OGG_PCM_BUFFER_BYTES;
          std::memset(block, 0, OGG_PCM_BUFFER_BYTES);
          MixBlock();
          alBufferData(b, outFormat, block, OGG_PCM_BUFFER_BYTES, outRate);
          nextMix ^= 1;
          framesMixed.fetch_add(FramesPerBlock());
          alSourceQueueBuffers(alSource, 1, &b);
        }
        // A source stops by itself when its queue runs dry. With fresh blocks queued it is started
        // again, and the gap is counted for the debug display.
        if (st == AL_STOPPED && processed > 0) {
          alSourcePlay(alSource);
          fails.fetch_add(1);
        }
      }
      if (pause && st == AL_PLAYING) alSourcePause(alSource);
      if (resume && st == AL_PAUSED) alSourcePlay(alSource);
    }
    // Microseconds to milliseconds, for a pass about every 16 ms: after 5 ms of work it sleeps 11,
    // after 16 or more not at all.
    int spent = static_cast<int>(static_cast<double>(Timing_Time() - began) * 0.001);
    if (16 - spent > 0) Thread_Sleep(16 - spent);
  }
}

// ---- COggAudio: the group table ----

int COggAudio::CreateSyncGroup(bool loop) {
  int slot = -1;
  // The first emptied slot is used again, so the index of a destroyed group can come back for a
  // new one.
  for (int i = 0; i < groupCount; ++i)
    if (groups[i] == nullptr) {
      slot = i;
      break;
    }
  if (slot < 0) {
    if (groupCount == groupCapacity) {
      int grown = groupCapacity + OGG_INITIAL_SYNC_GROUPS;
      // The parentheses zero the new table, and GetSyncGroup relies on unused slots being null.
      auto **table = new COggSyncThread *[grown]();
      for (int i = 0; i < groupCapacity; ++i) table[i] = groups[i];
      delete[] groups;
      groups = table;
      groupCapacity = grown;
    }
    slot = groupCount++;
  }
  auto *g = new COggSyncThread();
  g->looping = loop;
  groups[slot] = g;
  // A group whose thread does not start keeps its slot with active false; AddSound then answers -1
  // and the requests do nothing.
  g->Start(slot, channelsPerThread > 0 ? channelsPerThread : AUDIO_DEFAULT_SOURCES / OGG_THREAD_COUNT);
  return slot;
}

COggSyncThread *COggAudio::GetSyncGroup(int index) {
  if (index < 0 || index >= groupCapacity || groups == nullptr) return nullptr;
  return groups[index];
}

void COggAudio::DestroySyncGroup(int index) {
  COggSyncThread *g = GetSyncGroup(index);
  if (g == nullptr) return;
  // The destructor joins the thread, so this call blocks until the current pass has ended.
  delete g;
  groups[index] = nullptr;
  if (debugGroup == index) debugGroup = -1;
}

namespace {

// The main thread's requests to a running group, under its mutex.
template <class Change> void UnderGroupMutex(COggSyncThread *g, Change change) {
  if (g == nullptr || !g->active) return;
  g->mutex.Lock();
  change(*g);
  g->mutex.Unlock();
}

} // namespace

void COggAudio::StartSyncGroup(int index) {
  UnderGroupMutex(GetSyncGroup(index), [](COggSyncThread &g) {
    // isPlaying changes at once, before the thread has seen the request. A group without sounds
    // ignores it.
    if (g.soundsAdded > 0) g.requestPlay = g.isPlaying = true;
  });
}

void COggAudio::StopSyncGroup(int index) {
  UnderGroupMutex(GetSyncGroup(index), [](COggSyncThread &g) {
    g.requestStop = true;
    g.isPlaying = false;
  });
}

// isPlaying is left alone, so a paused group still counts as playing.
void COggAudio::PauseSyncGroup(int index) {
  UnderGroupMutex(GetSyncGroup(index), [](COggSyncThread &g) { g.requestPause = true; });
}

void COggAudio::ResumeSyncGroup(int index) {
  UnderGroupMutex(GetSyncGroup(index), [](COggSyncThread &g) { g.requestResume = true; });
}

bool COggAudio::IsSyncGroupPlaying(int index) {
  bool playing = false;
  UnderGroupMutex(GetSyncGroup(index), [&playing](COggSyncThread &g) { playing = g.isPlaying; });
  return playing;
}

float COggAudio::GetSyncGroupPosition(int index) {
  COggSyncThread *g = GetSyncGroup(index);
  if (g == nullptr) return -1.0f;
  ALint offset = 0;
  if (g->alMade) alGetSourcei(g->alSource, AL_SAMPLE_OFFSET, &offset);
  int rate = 44100;
  CAudioSound *first = g->active && g->soundsAdded > 0 ? g->channels[0].sound : nullptr;
  if (first != nullptr) {
    if (first->sampleRate < 1) GetSoundInfo(first);
    if (first->sampleRate >= 1) rate = first->sampleRate;
  }
  // position holds the blocks that have left the queue and the offset counts from the queue's
  // head: 44100 + 22050 frames at a rate of 44100 give 1.5 seconds.
  return static_cast<float>(static_cast<double>(g->position.load() + offset) / rate);
}

bool COggAudio::SyncGroupsUseGroup(int audioGroup) {
  for (int i = 0; i < groupCapacity; ++i) {
    COggSyncThread *g = groups[i];
    if (g == nullptr || !g->active) continue;
    for (int k = 0; k < g->soundsAdded && k < g->channelCount; ++k)
      if (g->channels[k].sound != nullptr && g->channels[k].sound->group == audioGroup) return true;
  }
  return false;
}

void COggAudio::ForgetSound(CAudioSound *sound) {
  for (int i = 0; i < groupCapacity; ++i) {
    COggSyncThread *g = groups[i];
    if (g == nullptr || !g->active) continue;
    // Only the pointer is cleared. The channel stays taken, and code that reads it has to test for
    // null.
    for (int k = 0; k < g->channelCount; ++k)
      if (g->channels[k].sound == sound) g->channels[k].sound = nullptr;
  }
}

void COggAudio::DrawSyncGroupDebug(const AudioOverlayPen &pen) {
  COggSyncThread *g = GetSyncGroup(debugGroup);
  if (g == nullptr || !g->active || pen.printOutlined == nullptr || pen.fillRect == nullptr) return;
  const uint32_t white = 0xffffffffu, black = 0xff000000u;
  float y = 100.0f;
  char line[512];
  std::snprintf(line, sizeof line, "Audio Sync Debug %d, %d channels, %d fails", g->index, g->soundsAdded,
                g->fails.load());
  pen.printOutlined(10.0f, y, black, white, line);
  y += 28.0f;
  ALint queued = 0, offset = 0, state = AL_INITIAL;
  alGetSourcei(g->alSource, AL_BUFFERS_QUEUED, &queued);
  alGetSourcei(g->alSource, AL_SAMPLE_OFFSET, &offset);
  alGetSourcei(g->alSource, AL_SOURCE_STATE, &state);
  CAudioSound *first = g->soundsAdded > 0 ? g->channels[0].sound : nullptr;
  int channels = first != nullptr && first->channels > 0 ? first->channels : 1;
  for (ALint k = 0; k < queued; ++k) {
    float x = 10.0f + 105.0f * static_cast<float>(k);
    pen.fillRect(x, y, 100.0f, 14.0f, white);
    // The cursor is the offset in bytes, with 65536 bytes to a full bar: 16384 mono frames are
    // 32768 bytes, or 50 of the 100 units.
    if (k == 0)
      pen.fillRect(10.0f + 100.0f * static_cast<float>(offset) * 2.0f * channels / 65536.0f, y, 1.0f, 14.0f,
                   0xffff0000u);
  }
  std::snprintf(line, sizeof line, "%d buffers queued", queued);
  pen.printOutlined(10.0f, y, black, white, line);
  y += 28.0f;
  for (int k = 0; k < g->soundsAdded && k < g->channelCount; ++k) {
    SOggChannel &c = g->channels[k];
    CAudioSound *s = c.sound;
    if (s != nullptr && s->sampleRate < 1) GetSoundInfo(s);
    uint32_t colour = state == AL_INITIAL   ? 0xffffff00u
                      : state == AL_PAUSED  ? 0xff0000ffu
                      : state == AL_STOPPED ? 0xffff00ffu
                                            : (c.soundGain.load() > 0.01f ? 0xff00ff00u : 0xffff0000u);
    // INT64_MAX is shown as 0, and a total of 0 also keeps the line below from taking a remainder
    // by zero.
    long long total = c.totalFrames.load() == INT64_MAX ? 0 : c.totalFrames.load();
    long long mixed = g->framesMixed.load();
    std::snprintf(line, sizeof line, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", k,
                  s != nullptr ? (s->fileName ? s->fileName : "NULL") : "NULL", state == AL_INITIAL ? 0LL : total,
                  s ? s->channels : 1, s ? s->sampleRate : 44100, total > 0 ? mixed % total : mixed, total);
    pen.printOutlined(10.0f, y, black, colour, line);
    y += 14.0f;
  }
}
