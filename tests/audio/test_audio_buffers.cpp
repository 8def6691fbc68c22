// Buffer sounds made from the game's byte buffers, and play queues that hand
// each played buffer back through the "Audio Playback" event.
#include "EngineFixture.h"

#include <AL/al.h>

using namespace audiotest;

namespace {

// Checks two ways of playing bytes from the game's buffers: sounds made directly from one buffer,
// and queues that take buffers in turn and return each one through an event. The engine runs on a
// loopback device, where playback advances with the samples Render asks for, so the tests control
// time. The buffer's useCount ties it together: a sound or a queue entry raises it, and releasing
// that lowers it. Queue tests render, tick and deliver events in that order, then read what
// arrived in m_events.
class BufferSounds : public EngineTest {};

} // namespace

TEST_F(BufferSounds, RatesLayoutsAndRangesGiveTheirLengths) {
  StartOnLoopback();
  // One second of s16 stereo at 48000 Hz: 192000 bytes.
  const int second = MakeBuffer(std::vector<uint8_t>(192000, 0));
  const int small = MakeBuffer(std::vector<uint8_t>(2000, 0));
  // Channel codes are 0 mono, 1 stereo and 2 for 3d. The length is bytes / bytes per frame / rate:
  // 192000 bytes of s16 stereo at 48000 Hz give 192000 / 4 / 48000 = 1 second, and u8 mono gives
  // 4. Rates are held within 1000 to 48000. A negative offset counts as 0 and length 0 takes what
  // is left, so offset 10 in 2000 bytes leaves 1990, or 1.99 seconds at 1000 Hz.
  struct Case {
    const char *what;
    int buffer, type, rate, offset, length, channels;
    int wantRate;
    float wantLength;
  } cases[] = {
      {"s16 stereo 48000", second, buffer_s16, 48000, 0, 0, 1, 48000, 1.0f},
      {"s16 mono 48000", second, buffer_s16, 48000, 0, 0, 0, 48000, 2.0f},
      {"u8 mono 48000", second, buffer_u8, 48000, 0, 0, 0, 48000, 4.0f},
      {"u8 3d is mono", second, buffer_u8, 48000, 0, 0, 2, 48000, 4.0f},
      {"rate 500 is 1000", small, buffer_u8, 500, 0, 0, 0, 1000, 2.0f},
      {"rate 96000 is 48000", second, buffer_s16, 96000, 0, 0, 1, 48000, 1.0f},
      {"offset -5 is 0", small, buffer_u8, 1000, -5, 1000, 0, 1000, 1.0f},
      {"length 0 takes the rest", small, buffer_u8, 1000, 10, 0, 0, 1000, 1.99f},
  };
  for (const Case &c : cases) {
    int id = Audio_CreateBufferSound(c.buffer, c.type, c.rate, c.offset, c.length, c.channels);
    ASSERT_GE(id, AUDIO_BUFFER_SOUND_BASE) << c.what;
    CAudioSound *s = Audio_GetSound(id);
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(s->sampleRate, c.wantRate) << c.what;
    EXPECT_NEAR(s->length, c.wantLength, 1e-5) << c.what;
    // The argument is a layout code while the field is a channel count: code 1 becomes 2 channels,
    // codes 0 and 2 become 1.
    EXPECT_EQ(s->channels, c.channels == 1 ? 2 : 1) << c.what;
    ALint frequency = 0;
    // Asks OpenAL itself, so the limited rate must have reached the buffer and not just the
    // sound's own field.
    alGetBufferi(static_cast<ALuint>(s->alBuffer), AL_FREQUENCY, &frequency);
    EXPECT_EQ(frequency, c.wantRate) << c.what;
    EXPECT_NEAR(Audio_GetSoundLength(id), c.wantLength, 1e-5) << c.what;
    EXPECT_EQ(Audio_FreeBufferSound(id), 1) << c.what;
  }
  // Each case freed its sound before the next began, so the first slot is empty again and freeing
  // it answers 0.
  EXPECT_EQ(Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE), 0);
}

TEST_F(BufferSounds, RefusalsAnswerMinusOneWithTheirMessage) {
  StartOnLoopback();
  const int buffer = MakeBuffer(std::vector<uint8_t>(100, 0));
  const int empty = MakeBuffer({});
  // Each message is a fragment looked up in the console text. "Past the end" is one byte too many:
  // 50 + 51 = 101 of 100. In "no overflow" the sum 0x7fffff00 + 0x7fffff00 is 0xfffffe00, which is
  // -512 in signed 32 bits, so a plain check of offset + length against the size would let it
  // through.
  struct Case {
    const char *what;
    int buffer, type, offset, length, channels;
    const char *message;
  } cases[] = {
      {"bad type", buffer, 2, 0, 0, 0, "unsupported format (use buffer_u8,buffer_s16)"},
      {"no buffer", 999, buffer_u8, 0, 0, 0, "Invalid buffer id: 999"},
      {"empty", empty, buffer_u8, 0, 0, 0, "is empty"},
      {"bad channels", buffer, buffer_u8, 0, 0, 3, "channels should be audio_mono, audio_stereo, or audio_3d"},
      {"past the end", buffer, buffer_u8, 50, 51, 0,
       "not enough data in buffer to create sound with offset 50 length 51"},
      {"negative length", buffer, buffer_u8, 10, -5, 0,
       "not enough data in buffer to create sound with offset 10 length -5"},
      {"no overflow", buffer, buffer_u8, 0x7fffff00, 0x7fffff00, 0, "not enough data"},
  };
  for (const Case &c : cases) {
    // Drops earlier output, so the search below sees only the message of this case.
    TakeConsole();
    EXPECT_EQ(Audio_CreateBufferSound(c.buffer, c.type, 44100, c.offset, c.length, c.channels), -1) << c.what;
    EXPECT_NE(TakeConsole().find(c.message), std::string::npos) << c.what;
  }
  // A refused creation must not leave a use behind, since a buffer in use cannot be deleted.
  EXPECT_EQ(GetBuffer(buffer)->useCount, 0);
}

TEST_F(BufferSounds, SlotsGrowBySixteenAndAFreedSlotIsReused) {
  StartOnLoopback();
  const int buffer = MakeBuffer(std::vector<uint8_t>(64, 0));
  std::vector<int> ids;
  for (int i = 0; i < 16; ++i) ids.push_back(Audio_CreateBufferSound(buffer, buffer_u8, 8000, 0, 0, 0));
  // An id is the base plus the slot index, so filling sixteen slots in order gives sixteen
  // consecutive ids.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ids[static_cast<size_t>(i)], AUDIO_BUFFER_SOUND_BASE + i);
  EXPECT_EQ(g_AudioBufferSounds.GetLength(), 16);
  EXPECT_EQ(GetBuffer(buffer)->useCount, 16);
  EXPECT_EQ(Audio_FreeBufferSound(ids[5]), 1);
  // The hole at slot 5 is taken first. The next creation finds all 16 slots full, grows the table
  // to 32 and lands in slot 16.
  EXPECT_EQ(Audio_CreateBufferSound(buffer, buffer_u8, 8000, 0, 0, 0), ids[5]);
  EXPECT_EQ(Audio_CreateBufferSound(buffer, buffer_u8, 8000, 0, 0, 0), AUDIO_BUFFER_SOUND_BASE + 16);
  EXPECT_EQ(g_AudioBufferSounds.GetLength(), 32);
}

TEST_F(BufferSounds, BufferDeleteIsRefusedWhileASoundUsesIt) {
  StartOnLoopback();
  InitBufferFunctions();
  const int buffer = MakeBuffer(std::vector<uint8_t>(64, 0));
  int id = Audio_CreateBufferSound(buffer, buffer_u8, 8000, 0, 0, 0);
  ASSERT_GE(id, 0);
  TakeConsole();
  // The refused delete prints its message and leaves the buffer in place; the same call works once
  // freeing the sound has brought useCount back to 0.
  Call("buffer_delete", {MakeReal(buffer)});
  EXPECT_NE(GetBuffer(buffer), nullptr);
  EXPECT_NE(TakeConsole().find("Cannot delete buffer, it's in use"), std::string::npos);
  EXPECT_EQ(Audio_FreeBufferSound(id), 1);
  EXPECT_EQ(GetBuffer(buffer)->useCount, 0);
  Call("buffer_delete", {MakeReal(buffer)});
  EXPECT_EQ(GetBuffer(buffer), nullptr);
}

TEST_F(BufferSounds, APlayingBufferSoundStopsWhenFreed) {
  StartOnLoopback();
  int id = Audio_CreateBufferSound(MakeBuffer(Pcm16(kLoopbackRate, 1000)), buffer_s16, kLoopbackRate, 0, 0, 0);
  // Looped, so the voice cannot run out by itself and the stop must come from freeing the sound.
  int voice = Audio_PlaySound(id, 1, true);
  ASSERT_GE(voice, AUDIO_VOICE_BASE);
  EXPECT_EQ(Audio_IsPlaying(voice), 1);
  EXPECT_EQ(Audio_FreeBufferSound(id), 1);
  EXPECT_EQ(Audio_IsPlaying(voice), 0);
  // OpenAL reports an error when a buffer still attached to a source is deleted, so the voice has
  // to let go of it first.
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// ---- Play queues ----

namespace {

class PlayQueues : public EngineTest {
protected:
  // A tenth of a second of s16 mono at the loopback rate.
  int Chunk() { return MakeBuffer(Pcm16(kLoopbackRate / 10, 4000)); }
  // Plays on, tick after tick, until the queue's buffers are all handed back.
  void PlayOut(int ticks) {
    // Each round renders a twentieth of a second, half a Chunk. The tick comes before the delivery
    // so that buffers it finds played reach m_events in the same round. Twelve rounds cover 0.6
    // seconds, enough for three chunks; six cover 0.3, enough for one.
    for (int i = 0; i < ticks; ++i) {
      Render(kLoopbackRate / 20);
      Audio_Tick();
      DeliverEvents();
    }
  }
};

} // namespace

TEST_F(PlayQueues, CreationChecksAndIds) {
  StartOnLoopback();
  TakeConsole();
  EXPECT_EQ(Audio_CreatePlayQueue(buffer_s16, 44100, 3), -1);
  EXPECT_NE(TakeConsole().find("audio_create_play_queue: channels should be"), std::string::npos);
  EXPECT_EQ(Audio_CreatePlayQueue(2, 44100, 0), -1);
  EXPECT_NE(TakeConsole().find("audio_create_play_queue: unsupported format"), std::string::npos);
  int q = Audio_CreatePlayQueue(buffer_s16, 500, 1);
  EXPECT_EQ(q, AUDIO_QUEUE_BASE);
  // Compares the whole console text, so any extra line printed during creation fails here.
  EXPECT_EQ(TakeConsole(), "create queue 200000\n");
  EXPECT_EQ(Audio_GetSound(q)->sampleRate, 1000);
  EXPECT_EQ(Audio_GetSound(Audio_CreatePlayQueue(buffer_u8, 96000, 0))->sampleRate, 48000);
  // 12 is not a queue id; the call answers -1 and the message names the bad id.
  EXPECT_EQ(Audio_QueueSound(12, Chunk(), 0, 0), -1);
  EXPECT_NE(TakeConsole().find("audio_queue_buffer_sound : Invalid queue id: 12"), std::string::npos);
  EXPECT_EQ(Audio_FreePlayQueue(q), 1);
  EXPECT_EQ(Audio_FreePlayQueue(q), 0);
}

TEST_F(PlayQueues, PlayedBuffersComeBackInOrder) {
  StartOnLoopback();
  int q = Audio_CreatePlayQueue(buffer_s16, kLoopbackRate, 0);
  int buffers[3] = {Chunk(), Chunk(), Chunk()};
  int voice = -1;
  // Queueing answers a voice id even before the queue is played.
  for (int b : buffers) voice = Audio_QueueSound(q, b, 0, 0);
  ASSERT_GE(voice, AUDIO_VOICE_BASE);
  for (int b : buffers) EXPECT_EQ(GetBuffer(b)->useCount, 1);
  int played = Audio_PlaySound(q, 0, false);
  EXPECT_GT(played, voice); // playing starts the queue's voice afresh
  PlayOut(12);
  ASSERT_EQ(m_events.size(), 3u);
  // Events must arrive in the order of queueing. The key count is exact, so a field added to the
  // event also fails here, and a queue_shutdown of 0 marks a buffer that was played rather than
  // dropped.
  for (int i = 0; i < 3; ++i) {
    const SeenEvent &e = m_events[static_cast<size_t>(i)];
    EXPECT_EQ(e.subtype, AUDIO_EVENT_PLAYBACK);
    EXPECT_EQ(e.keys.size(), 3u);
    EXPECT_EQ(e.reals.at("queue_id"), q);
    EXPECT_EQ(e.reals.at("buffer_id"), buffers[i]);
    EXPECT_EQ(e.reals.at("queue_shutdown"), 0);
  }
  for (int b : buffers) EXPECT_EQ(GetBuffer(b)->useCount, 0);
  // The queue made a buffer sound for each entry; handing the buffer back must also empty that
  // sound's slot.
  for (int i = 0; i < g_AudioBufferSounds.GetLength(); ++i) EXPECT_EQ(g_AudioBufferSounds.Get(i), nullptr);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(PlayQueues, FreeingAQueueHandsBackEveryBuffer) {
  StartOnLoopback();
  int q = Audio_CreatePlayQueue(buffer_s16, kLoopbackRate, 0);
  for (int i = 0; i < 3; ++i) Audio_QueueSound(q, Chunk(), 0, 0);
  Audio_PlaySound(q, 0, false);
  // Nothing has been rendered, so no chunk can have finished: the three events come from the free
  // itself and carry queue_shutdown 1.
  EXPECT_EQ(Audio_FreePlayQueue(q), 1);
  DeliverEvents();
  ASSERT_EQ(m_events.size(), 3u);
  for (const SeenEvent &e : m_events) {
    EXPECT_EQ(e.reals.at("queue_id"), q);
    EXPECT_EQ(e.reals.at("queue_shutdown"), 1);
  }
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(PlayQueues, AQueuedBufferSoundFreedEarlyIsDeletedOnlyWhenHandedBack) {
  StartOnLoopback();
  int q = Audio_CreatePlayQueue(buffer_s16, kLoopbackRate, 0);
  int buffer = Chunk();
  Audio_QueueSound(q, buffer, 0, 0);
  int sound = AUDIO_BUFFER_SOUND_BASE; // the queue's first buffer sound
  // The OpenAL name is saved now because the sound can no longer be asked for it after the free.
  ALuint name = static_cast<ALuint>(Audio_GetSound(sound)->alBuffer);
  EXPECT_EQ(Audio_FreeBufferSound(sound), 1);
  // The game's buffer is released at once, while the OpenAL buffer has to outlive the sound until
  // the queue is done with it.
  EXPECT_EQ(GetBuffer(buffer)->useCount, 0);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  EXPECT_TRUE(alIsBuffer(name)); // still queued
  Audio_PlaySound(q, 0, false);
  PlayOut(6);
  ASSERT_EQ(m_events.size(), 1u);
  // Freeing the sound cut its link to the game's buffer, so the event still comes but names no
  // buffer.
  EXPECT_EQ(m_events[0].reals.at("buffer_id"), -1);
  EXPECT_FALSE(alIsBuffer(name));
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(PlayQueues, AStolenQueueVoiceIsReplacedAtTheNextQueue) {
  StartOnLoopback();
  Audio_SetChannelCount(2);
  int q = Audio_CreatePlayQueue(buffer_s16, kLoopbackRate, 0);
  int first = Audio_QueueSound(q, Chunk(), 0, 0);
  Audio_PlaySound(q, 0, false);
  PlayOut(6); // the queue ran dry: its voice may be taken
  int sound = Audio_CreateBufferSound(MakeBuffer(Pcm16(kLoopbackRate, 10)), buffer_s16, kLoopbackRate, 0, 0, 0);
  // With two channels, two looping sounds at priority 50 need the whole pool, so the queue's idle
  // voice at priority 0 must give way.
  ASSERT_GE(Audio_PlaySound(sound, 50, true), AUDIO_VOICE_BASE);
  ASSERT_GE(Audio_PlaySound(sound, 50, true), AUDIO_VOICE_BASE);
  EXPECT_EQ(Audio_FindQueueVoice(q), nullptr);
  // This is a soft stop, which needs ticks to finish; the two below free the voices for the queue.
  Audio_StopSound(sound);
  Audio_Tick();
  Audio_Tick();
  int again = Audio_QueueSound(q, Chunk(), 0, 0);
  ASSERT_GE(again, AUDIO_VOICE_BASE);
  EXPECT_NE(again, first);
  // The link must hold both ways: the queue points at its new voice, and that voice names the
  // queue as its sound.
  CAudioVoice *v = Audio_GetSound(q)->queueVoice;
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->soundId, q);
  // Drops the event of the first chunk, so the count below covers only the chunk queued after the
  // theft.
  m_events.clear();
  Audio_PlaySound(q, 0, false);
  PlayOut(6);
  ASSERT_EQ(m_events.size(), 1u);
  EXPECT_EQ(m_events[0].reals.at("queue_shutdown"), 0);
}
