// Streamed voices: routing to the four threads, ends, loops without gaps,
// stops and plays that race the threads, and suspension.
#include "OggFixture.h"

#include <AL/al.h>

#include <algorithm>
#include <cmath>

namespace audiotest {
namespace {

class OggStreamTest : public OggTest {
protected:
  CAudioVoice *VoiceOf(int voiceId) { return Audio_FindVoice(voiceId); }
  SOggChannel *ChannelOf(int source) { return g_OggAudio.FindChannel(source, -1); }
  COggThread *ThreadOf(int source) { return &g_OggAudio.threads[source % OGG_THREAD_COUNT]; }
  ALint SourceState(int source) {
    ALint st = 0;
    alGetSourcei(Audio_SourceName(source), AL_SOURCE_STATE, &st);
    return st;
  }
  bool Busy(int source) { return ThreadOf(source)->IsBusy(ChannelOf(source)); }
  int Play(int sound, bool loop) {
    return static_cast<int>(Real("audio_play_sound", {MakeReal(sound), MakeReal(0), MakeReal(loop ? 1 : 0)}));
  }
  // Renders in small steps, leaving the threads time to refill between them.
  std::vector<float> RenderPaced(int frames) {
    std::vector<float> out;
    while (frames > 0) {
      int n = std::min(frames, 2048);
      std::vector<float> part = Render(n);
      out.insert(out.end(), part.begin(), part.end());
      frames -= n;
      Pause(12);
    }
    return out;
  }
  static int LongestQuietRun(const std::vector<float> &stereo, size_t from) {
    int longest = 0, run = 0;
    for (size_t i = from; i < stereo.size(); i += 2) {
      run = std::fabs(stereo[i]) < 0.002f ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    return longest;
  }
};

TEST_F(OggStreamTest, EachSourceHasItsThreadAndChannel) {
  StartEngine(true);
  int channel = -1;
  EXPECT_EQ(g_OggAudio.Route(6, &channel), &g_OggAudio.threads[2]);
  EXPECT_EQ(channel, 1);
  EXPECT_EQ(g_OggAudio.Route(0, &channel), &g_OggAudio.threads[0]);
  EXPECT_EQ(channel, 0);
  EXPECT_EQ(g_OggAudio.channelsPerThread, 32);
  EXPECT_EQ(g_OggAudio.threads[2].channels[1].poolIndex, 6);

  // A pool of 130: 33 channels a thread, the last of threads 2 and 3 bound to none.
  Call("audio_channel_num", {MakeReal(130)});
  EXPECT_EQ(g_OggAudio.channelsPerThread, 33);
  ASSERT_NE(g_OggAudio.Route(2, &channel), nullptr);
  EXPECT_EQ(g_OggAudio.threads[2].channels[32].poolIndex, -1);
  EXPECT_EQ(g_OggAudio.threads[2].channels[32].source, -1);
  EXPECT_EQ(g_OggAudio.Route(130, &channel), nullptr);
}

// One and a half buffers: the stream plays out, the channel lets go, and the
// tick after that frees the voice.
TEST_F(OggStreamTest, AStreamThatEndsFreesItsVoiceATickLater) {
  LoadForEngine(BuildContainer({Sound("half", 102, 0)}, {OggFile("one_and_half.ogg")}));
  int id = Play(0, false);
  ASSERT_GE(id, AUDIO_VOICE_BASE);
  CAudioVoice *v = VoiceOf(id);
  ASSERT_NE(v, nullptr);
  int source = v->sourceIndex;
  EXPECT_TRUE(v->streamed);
  EXPECT_EQ(Real("audio_is_playing", {MakeReal(id)}), 1.0);
  ASSERT_TRUE(TickUntil([&] { return SourceState(source) == AL_PLAYING; }));
  bool letGo = false;
  for (int i = 0; i < 400 && !letGo; ++i) {
    if (!Busy(source)) {
      letGo = true;
      break;
    }
    Pause(10);
  }
  ASSERT_TRUE(letGo);
  EXPECT_TRUE(v->active) << "freed before the tick";
  Audio_Tick();
  EXPECT_FALSE(v->active);
  EXPECT_EQ(Real("audio_is_playing", {MakeReal(id)}), 0.0);
  EXPECT_NE(SourceState(source), AL_PLAYING);
}

// A looping stream shorter than one buffer refills every buffer by wrapping.
TEST_F(OggStreamTest, ALoopingStreamWrapsWithoutAGap) {
  StartOnLoopback();
  LoadForEngine(BuildContainer({Sound("loop", 102, 0)}, {OggFile("mono.ogg")}));
  int id = Play(0, true);
  CAudioVoice *v = VoiceOf(id);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(TickUntil([&] { return SourceState(v->sourceIndex) == AL_PLAYING; }));
  std::vector<float> out = RenderPaced(3 * 32768 + 4000);
  EXPECT_GT(Peak(out, 2000), 0.2f);
  EXPECT_LT(LongestQuietRun(out, 2000), 16);
  // The voice's place is read modulo the sound's length.
  float length = static_cast<float>(Real("audio_sound_length", {MakeReal(0)}));
  float position = static_cast<float>(Real("audio_sound_get_track_position", {MakeReal(id)}));
  EXPECT_GE(position, 0.0f);
  EXPECT_LE(position, length);
  EXPECT_EQ(Real("audio_is_playing", {MakeReal(id)}), 1.0);
}

TEST_F(OggStreamTest, AnEmptyLoopingStreamEnds) {
  LoadForEngine(BuildContainer({Sound("empty", 102, 0)}, {OggFile("empty.ogg")}));
  int id = Play(0, true);
  CAudioVoice *v = VoiceOf(id);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(TickUntil([&] { return !v->active; }, 3000));
}

// Stopped before the thread took the play: the channel never starts.
TEST_F(OggStreamTest, AStopBeforeThePlayIsTakenLeavesTheChannelIdle) {
  LoadForEngine(BuildContainer({Sound("s", 102, 0)}, {OggFile("stereo.ogg")}));
  g_OggSuspend.store(true);
  int id = Play(0, true);
  CAudioVoice *v = VoiceOf(id);
  ASSERT_NE(v, nullptr);
  int source = v->sourceIndex;
  Audio_StopVoice(v, true);
  EXPECT_TRUE(v->active);
  g_OggSuspend.store(false);
  ASSERT_TRUE(TickUntil([&] { return !v->active; }, 3000));
  EXPECT_FALSE(Busy(source));
  ALint queued = -1;
  alGetSourcei(Audio_SourceName(source), AL_BUFFERS_QUEUED, &queued);
  EXPECT_EQ(queued, 0);
}

// The channel's end of an older play never frees the voice of a newer one.
TEST_F(OggStreamTest, OnlyTheNewestPlayCommandClearsBusy) {
  StartEngine(true);
  COggThread t;
  t.channels = new SOggChannel[1];
  t.channelCount = 1;
  t.snapshot = new uint8_t[1]();
  t.mutex.Init("OggMutex");
  CAudioSound sound;
  t.Play(0, &sound, false, 0.0f);
  t.mutex.Lock();
  t.TakeCommands();
  t.mutex.Unlock();
  t.Play(0, &sound, false, 0.0f); // a newer play arrives while the old one ends
  t.ClearBusy(&t.channels[0]);
  EXPECT_TRUE(t.IsBusy(&t.channels[0]));
  t.mutex.Lock();
  t.TakeCommands();
  t.mutex.Unlock();
  t.ClearBusy(&t.channels[0]);
  EXPECT_FALSE(t.IsBusy(&t.channels[0]));
  t.FreeParts();
}

TEST_F(OggStreamTest, AStopThenAPositionInOneFrameStaysAStop) {
  StartEngine(true);
  int channel = 0;
  COggThread *t = g_OggAudio.Route(1, &channel);
  ASSERT_NE(t, nullptr);
  g_OggSuspend.store(true);
  TickUntil([&] { return t->suspended.load(); });
  t->Stop(channel);
  t->SetPosition(channel, 1.0f);
  t->mutex.Lock();
  EXPECT_EQ(t->channels[channel].command, OGG_CMD_STOP);
  t->mutex.Unlock();
  g_OggSuspend.store(false);
}

// Plays and stops in one frame and across frames: the voice stays the owner
// of its source as long as its newest stream plays.
TEST_F(OggStreamTest, StopsAndPlaysNeverLeaveAStreamWithoutItsVoice) {
  LoadForEngine(
      BuildContainer({Sound("a", 102, 0), Sound("b", 102, 1)}, {OggFile("long.ogg"), OggFile("stereo.ogg")}));
  int id = Play(0, true);
  CAudioVoice *v = VoiceOf(id);
  ASSERT_NE(v, nullptr);
  int source = v->sourceIndex;
  ASSERT_TRUE(TickUntil([&] { return SourceState(source) == AL_PLAYING; }));
  for (int round = 0; round < 6; ++round) {
    // In one frame: stop and play again on the same voice.
    Audio_StopVoice(v, true);
    int again = Play(round % 2, true);
    CAudioVoice *w = VoiceOf(again);
    ASSERT_EQ(w, v) << "the stopped streamed voice is reused";
    if (round % 3 == 2) {
      // Across frames: a tick between the stop and the play.
      Audio_StopVoice(v, true);
      Audio_Tick();
      again = Play(0, true);
      ASSERT_NE(VoiceOf(again), nullptr);
      v = VoiceOf(again);
    }
    for (int f = 0; f < 5; ++f) {
      Audio_Tick();
      Pause(8);
      // While the newest stream is busy its voice lives.
      if (Busy(v->sourceIndex)) {
        EXPECT_TRUE(v->active) << "round " << round;
      }
    }
  }
  ASSERT_TRUE(TickUntil([&] { return SourceState(v->sourceIndex) == AL_PLAYING; }));
  EXPECT_TRUE(v->active);
  EXPECT_TRUE(Busy(v->sourceIndex));
  int active = 0;
  for (int i = 0; i < g_AudioVoices.GetLength(); ++i)
    if (g_AudioVoices.Get(i) && g_AudioVoices.Get(i)->active) ++active;
  EXPECT_EQ(active, 1);
}

TEST_F(OggStreamTest, PausingAStreamNotYetStartedStartsItPaused) {
  LoadForEngine(BuildContainer({Sound("s", 102, 0)}, {OggFile("long.ogg")}));
  g_OggSuspend.store(true);
  int id = Play(0, false);
  CAudioVoice *v = VoiceOf(id);
  ASSERT_NE(v, nullptr);
  Call("audio_pause_sound", {MakeReal(id)});
  g_OggSuspend.store(false);
  ASSERT_TRUE(TickUntil([&] { return SourceState(v->sourceIndex) == AL_PAUSED; }));
  Call("audio_resume_sound", {MakeReal(id)});
  EXPECT_EQ(SourceState(v->sourceIndex), AL_PLAYING);
}

TEST_F(OggStreamTest, AStreamedFileWithoutAPathIsRefused) {
  LoadForEngine(BuildContainer({Sound("gone", 100, 0, 0, "nowhere.ogg")}, {{1, 2, 3, 4}}));
  TakeConsole();
  Play(0, false);
  EXPECT_NE(TakeConsole().find("COggAudio::PlaySound- could not find audio file for sound gone\n"),
            std::string::npos);
}

// Messages of a thread wait for the main thread, cut at 2,047 characters.
TEST_F(OggStreamTest, ThreadMessagesArePrintedByTheTickAndCut) {
  StartEngine(true);
  int channel = 0;
  COggThread *t = g_OggAudio.Route(2, &channel);
  ASSERT_NE(t, nullptr);
  std::string chunk(200, 'x');
  for (int i = 0; i < 20; ++i) t->AddMessage("%s", chunk.c_str());
  TakeConsole();
  Audio_Tick();
  std::string console = TakeConsole();
  ASSERT_EQ(console.rfind("(2): ", 0), 0u) << console.substr(0, 20);
  EXPECT_EQ(console.size(), 5u + 2047u);
}

// Quit while suspended returns: shutdown and a new pool size do not hang.
TEST_F(OggStreamTest, QuitWhileSuspendedReturns) {
  LoadForEngine(BuildContainer({Sound("s", 102, 0)}, {OggFile("long.ogg")}));
  Play(0, true);
  Audio_Tick();
  Audio_Suspend();
  EXPECT_NE(TakeConsole().find("Ogg thread 0 suspended\n"), std::string::npos);
  Call("audio_channel_num", {MakeReal(64)});
  EXPECT_EQ(Audio_SourceCount(), 64);
  Play(0, true);
  Audio_Shutdown();
  g_OggSuspend.store(false);
  Audio_Resume();
}

} // namespace
} // namespace audiotest
