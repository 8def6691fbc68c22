// The audio engine on openal-soft's null device: assets, voices, stealing,
// voice ids, the tick and the off answers.
#include "AudioFixture.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace audiotest;

namespace {

// Four sounds: a WAV, an empty slot, a streamed file and a damaged WAV.
SoundContainer FourSounds() {
  std::vector<SoundDesc> s(5);
  s[0].name = "snd_beep";
  s[0].kind = 0;
  s[0].fileName = "beep.wav";
  s[0].volume = 0.5f;
  s[0].audioIndex = 0;
  s[1].present = false;
  s[2].name = "snd_music";
  s[2].kind = 1;
  s[2].fileName = "Music.OGG";
  s[2].audioIndex = 1;
  s[3].name = "snd_broken";
  s[3].kind = 101;
  s[3].audioIndex = 1;
  s[4].name = "snd_beep";
  s[4].kind = 102;
  s[4].audioIndex = 0;
  std::vector<uint8_t> broken = {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'};
  return BuildContainer(s, {MakeWav(22050 * 2), broken});
}

int PlayLooping(int sound, float priority) { return Audio_PlaySound(sound, priority, true); }

} // namespace

TEST_F(AudioTest, SoundChunkFillsTheAssetTableByKind) {
  SoundContainer c = FourSounds();
  LoadForEngine(c);
  ASSERT_EQ(g_AudioAssets.GetLength(), 5);
  EXPECT_EQ(Audio_GetSound(1), nullptr);
  EXPECT_EQ(Audio_Exists(1), 0);
  CAudioSound *beep = Audio_GetSound(0);
  ASSERT_NE(beep, nullptr);
  EXPECT_STREQ(beep->fileName, "beep.wav");
  EXPECT_FLOAT_EQ(beep->gain, 0.5f);
  EXPECT_FLOAT_EQ(beep->length, -1.0f);
  EXPECT_GT(beep->alBuffer, 0);
  EXPECT_TRUE(alIsBuffer(static_cast<ALuint>(beep->alBuffer)));

  struct KindCase {
    int id;
    bool streamedFromFile, compressed, decodeAtLoad;
    int type;
  } cases[] = {{0, false, false, false, 0},
               {2, true, true, false, 1},
               {3, false, false, false, 0},
               {4, false, true, false, 0}};
  for (const KindCase &k : cases) {
    CAudioSound *s = Audio_GetSound(k.id);
    ASSERT_NE(s, nullptr) << k.id;
    EXPECT_EQ(s->streamedFromFile, k.streamedFromFile) << k.id;
    EXPECT_EQ(s->compressed, k.compressed) << k.id;
    EXPECT_EQ(s->decodeAtLoad, k.decodeAtLoad) << k.id;
    EXPECT_EQ(Audio_GetType(k.id), k.type) << k.id;
  }
  // A damaged image leaves the sound without a buffer; a compressed one keeps its bytes.
  EXPECT_EQ(Audio_GetSound(3)->alBuffer, -1);
  EXPECT_EQ(Audio_GetSound(4)->compressedLength, static_cast<int32_t>(MakeWav(22050 * 2).size()));
  EXPECT_EQ(Audio_GetSound(2)->streamPath, nullptr);

  EXPECT_EQ(Audio_FindSound("snd_beep"), 4); // the later of two equal names
  EXPECT_EQ(Audio_FindSound("snd_music"), 2);
  EXPECT_EQ(Audio_FindSound("nothing"), -1);
  EXPECT_STREQ(Audio_GetName(2), "snd_music");
  EXPECT_STREQ(Audio_GetName(1), "<undefined>");
  for (int id : {5, 6, 99999, -1, 100000, 200000, 300000}) EXPECT_EQ(Audio_GetSound(id), nullptr) << id;
}

TEST_F(AudioTest, DamagedChunksReadAsMissingSounds) {
  SoundContainer c = FourSounds();
  // Record 0 points past the container; the AUDO table claims more entries than it holds.
  std::memcpy(c.bytes.data() + c.sondData + 4, "\xF0\xFF\xFF\x7F", 4);
  uint32_t huge = 1000000;
  std::memcpy(c.bytes.data() + c.audoData, &huge, 4);
  UseNewAudio = true;
  ASSERT_TRUE(Audio_Load(c.Sond(), c.sondSize, c.Base(), c.Length()));
  ASSERT_TRUE(Audio_WAVs(c.Audo(), c.audoSize, c.Base(), c.Length(), 0));
  EXPECT_EQ(Audio_GetSound(0), nullptr);
  ASSERT_NE(Audio_GetSound(2), nullptr);
  EXPECT_NE(Audio_GetSound(2)->data, nullptr);
  // A chunk too short for its count word.
  EXPECT_TRUE(Audio_Load(c.Sond(), 2, c.Base(), c.Length()));
  EXPECT_EQ(g_AudioAssets.GetLength(), 0);
}

TEST_F(AudioTest, SoundPlaysOnAVoiceReportsPlayingAndStops) {
  LoadForEngine(FourSounds());
  ASSERT_EQ(Audio_IsEngineOn(), 1);
  int voice = PlayLooping(0, 1.0f);
  ASSERT_GE(voice, AUDIO_VOICE_BASE);
  EXPECT_EQ(Audio_IsPlaying(voice), 1);
  EXPECT_EQ(Audio_IsPlaying(0), 1);
  EXPECT_EQ(Audio_Exists(voice), 1);
  EXPECT_STREQ(Audio_GetName(voice), "snd_beep");
  CAudioVoice *v = Audio_FindVoice(voice);
  ASSERT_NE(v, nullptr);
  ALint state = 0;
  alGetSourcei(Audio_SourceName(v->sourceIndex), AL_SOURCE_STATE, &state);
  EXPECT_EQ(state, AL_PLAYING);

  Audio_PauseSound(voice);
  EXPECT_EQ(Audio_IsPaused(voice), 1);
  EXPECT_EQ(Audio_IsPlaying(voice), 1);
  Audio_ResumeSound(0);
  EXPECT_EQ(Audio_IsPaused(voice), 0);

  // A soft stop silences at once and stops on the second tick after it.
  Audio_StopSound(0);
  EXPECT_FLOAT_EQ(v->gain, 0.0f);
  EXPECT_EQ(v->stopCountdown, 1);
  EXPECT_EQ(Audio_FindVoice(voice), nullptr);
  SoundTick();
  EXPECT_FALSE(v->active);
  alGetSourcei(Audio_SourceName(v->sourceIndex), AL_SOURCE_STATE, &state);
  EXPECT_EQ(state, AL_STOPPED);
  EXPECT_EQ(Audio_IsPlaying(voice), 0);
  EXPECT_EQ(Audio_IsPlaying(0), 0);
}

TEST_F(AudioTest, PlayFailuresAnswerTheirCodes) {
  LoadForEngine(FourSounds());
  EXPECT_EQ(Audio_PlaySound(1, 1.0f, false), 0);      // empty slot
  EXPECT_EQ(Audio_PlaySound(123456, 1.0f, false), 0); // no such buffer sound
  int before = Audio_NextVoiceId();
  // A sound without a buffer still takes a voice id but plays nothing.
  int silent = Audio_PlaySound(3, 1.0f, false);
  EXPECT_EQ(silent, before);
  EXPECT_EQ(Audio_IsPlaying(silent), 0);
  // No streaming channels yet: a streamed sound starts nothing.
  int streamed = Audio_PlaySound(2, 1.0f, false);
  EXPECT_EQ(Audio_IsPlaying(streamed), 0);
}

TEST_F(AudioTest, FullPoolStealsTheLowestPriorityBelowTheNewSound) {
  LoadForEngine(FourSounds());
  Audio_SetChannelCount(3);
  ASSERT_EQ(Audio_SourceCount(), 3);
  int a = PlayLooping(0, 5.0f), b = PlayLooping(0, 3.0f), c = PlayLooping(0, 3.0f);
  ASSERT_EQ(g_AudioVoices.GetLength(), 3);
  // Nothing strictly below 3: refused.
  EXPECT_EQ(PlayLooping(0, 3.0f), -1);
  EXPECT_EQ(PlayLooping(0, 2.0f), -1);
  // At 4, the first of the two voices at 3 goes.
  int d = PlayLooping(0, 4.0f);
  ASSERT_GE(d, AUDIO_VOICE_BASE);
  EXPECT_EQ(Audio_FindVoice(b), nullptr);
  EXPECT_EQ(Audio_FindVoice(d)->sourceIndex, 1);
  EXPECT_EQ(Audio_IsPlaying(a), 1);
  EXPECT_EQ(Audio_IsPlaying(c), 1);
  // A soft-stopped voice is taken before any other.
  Audio_StopSound(a);
  int e = PlayLooping(0, 3.5f);
  ASSERT_GE(e, AUDIO_VOICE_BASE);
  EXPECT_EQ(Audio_FindVoice(e)->sourceIndex, 0);
  EXPECT_EQ(Audio_IsPlaying(c), 1);
  EXPECT_EQ(Audio_IsPlaying(d), 1);
}

TEST_F(AudioTest, StoppedVoiceIsReusedBeforeThePoolGrows) {
  LoadForEngine(FourSounds());
  int a = PlayLooping(0, 1.0f);
  PlayLooping(0, 1.0f);
  CAudioVoice *first = Audio_FindVoice(a);
  alSourceStop(Audio_SourceName(first->sourceIndex)); // ended by itself
  int c = PlayLooping(0, 1.0f);
  EXPECT_EQ(g_AudioVoices.GetLength(), 2);
  EXPECT_EQ(Audio_FindVoice(c), first);
}

TEST_F(AudioTest, VoiceIdsCountUpAndAreNeverReused) {
  LoadForEngine(FourSounds());
  EXPECT_GE(Audio_NextVoiceId(), AUDIO_VOICE_BASE);
  std::set<int> seen;
  int last = AUDIO_VOICE_BASE - 1;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4; ++i) {
      int id = Audio_PlaySound(0, 1.0f, false);
      ASSERT_GT(id, last);
      EXPECT_TRUE(seen.insert(id).second);
      last = id;
    }
    Audio_StopAll(true);
  }
  // A rebuilt pool keeps counting; old ids find nothing.
  int old = last;
  Audio_SetChannelCount(1);
  EXPECT_EQ(Audio_SourceCount(), 2);
  EXPECT_EQ(g_AudioVoices.GetLength(), 0);
  EXPECT_EQ(Audio_FindVoice(old), nullptr);
  int next = Audio_PlaySound(0, 1.0f, false);
  EXPECT_EQ(next, old + 1);
}

TEST_F(AudioTest, ChannelCountRequestsBelowTwoMakeTwoAndRepeatsChangeNothing) {
  LoadForEngine(FourSounds());
  EXPECT_EQ(Audio_SourceCount(), AUDIO_DEFAULT_SOURCES);
  for (int asked : {0, 1, 2}) {
    Audio_SetChannelCount(asked);
    EXPECT_EQ(Audio_SourceCount(), 2) << asked;
  }
  uint32_t source = Audio_SourceName(0);
  Audio_SetChannelCount(2);
  EXPECT_EQ(Audio_SourceName(0), source);
}

TEST_F(AudioTest, TickFadesSoundGainsAndClampsThem) {
  LoadForEngine(FourSounds());
  CAudioSound *s = Audio_GetSound(0);
  s->gain = 0.9f;
  s->fadeStep = 0.25f;
  s->fadeTicks = 3;
  SoundTick();
  EXPECT_FLOAT_EQ(s->gain, 1.0f);
  EXPECT_EQ(s->fadeTicks, 2);
  s->fadeStep = -2.0f;
  SoundTick();
  SoundTick();
  EXPECT_FLOAT_EQ(s->gain, 0.0f);
  EXPECT_EQ(s->fadeTicks, 0);
  // The tick sets each voice's gain from its sound and its own gain.
  s->gain = 0.5f;
  int voice = PlayLooping(0, 1.0f);
  CAudioVoice *v = Audio_FindVoice(voice);
  v->gain = 0.5f;
  SoundTick();
  ALfloat gain = 0;
  alGetSourcef(Audio_SourceName(v->sourceIndex), AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.25f);
}

// The main loop calls SoundTick every frame, stepping or paused; nothing in
// the tick waits for a step, so a soft stop finishes with frames alone.
TEST_F(AudioTest, TickRunsWithoutAStepAndBeforeTheHardwareExists) {
  SoundContainer c = FourSounds();
  UseNewAudio = true;
  ASSERT_TRUE(Audio_Load(c.Sond(), c.sondSize, c.Base(), c.Length()));
  SoundTick(); // no hardware yet: nothing to do, nothing breaks
  EXPECT_FALSE(Audio_IsStarted());
  ASSERT_TRUE(Audio_WAVs(c.Audo(), c.audoSize, c.Base(), c.Length(), 0));
  Sound_InitHardware();
  Audio_Prepare();
  int voice = PlayLooping(0, 1.0f);
  CAudioVoice *v = Audio_FindVoice(voice);
  Audio_StopSound(voice);
  SoundTick();
  EXPECT_FALSE(v->active);
  // Suspended, the tick leaves fades alone.
  CAudioSound *s = Audio_GetSound(0);
  s->fadeStep = -0.1f;
  s->fadeTicks = 2;
  Audio_Suspend();
  SoundTick();
  EXPECT_EQ(s->fadeTicks, 2);
  Audio_Resume();
  SoundTick();
  EXPECT_EQ(s->fadeTicks, 1);
}

TEST_F(AudioTest, StartUpAndShutdownOpenAndCloseTheDeviceOnce) {
  ASSERT_EQ(alcGetCurrentContext(), nullptr);
  StartEngine(true);
  ALCcontext *context = alcGetCurrentContext();
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(Sound_HardwareInitialised());
  EXPECT_STRNE(Audio_GetDeviceName(), "");
  uint32_t firstSource = Audio_SourceName(0);
  EXPECT_TRUE(alIsSource(firstSource));
  // A repeated start-up keeps the device and context it has, and builds the
  // pool afresh (the sanitizer build sees the old one freed).
  Sound_InitHardware();
  EXPECT_EQ(alcGetCurrentContext(), context);
  EXPECT_EQ(Audio_SourceCount(), AUDIO_DEFAULT_SOURCES);
  EXPECT_TRUE(alIsSource(Audio_SourceName(0)));
  Sound_Quit();
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
  EXPECT_FALSE(Sound_HardwareInitialised());
  EXPECT_FALSE(Audio_IsStarted());
  Sound_Quit(); // a second quit finds nothing open
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

TEST_F(AudioTest, RepeatedStartUpGivesTheEarlierPoolBack) {
  LoadForEngine(FourSounds());
  ASSERT_EQ(Audio_SourceCount(), AUDIO_DEFAULT_SOURCES);
  std::vector<uint32_t> first;
  for (int i = 0; i < Audio_SourceCount(); ++i) first.push_back(Audio_SourceName(i));
  const int voice = PlayLooping(0, 1.0f);
  ASSERT_NE(Audio_FindVoice(voice), nullptr);
  Sound_InitHardware();
  ASSERT_EQ(Audio_SourceCount(), AUDIO_DEFAULT_SOURCES);
  std::vector<uint32_t> second;
  for (int i = 0; i < Audio_SourceCount(); ++i) second.push_back(Audio_SourceName(i));
  int kept = 0;
  for (uint32_t source : first)
    if (std::find(second.begin(), second.end(), source) == second.end() && alIsSource(source)) ++kept;
  EXPECT_EQ(kept, 0) << "sources of the first pool still alive";
  EXPECT_EQ(Audio_FindVoice(voice), nullptr); // its voices went with it
  EXPECT_GE(Audio_PlaySound(0, 1.0f, false), 0);
}

TEST_F(AudioTest, NoAudioAnswersOffValuesAndNeverOpensTheDevice) {
  SoundContainer c = FourSounds();
  g_NoAudio = true;
  UseNewAudio = true;
  ASSERT_TRUE(Audio_Load(c.Sond(), c.sondSize, c.Base(), c.Length()));
  ASSERT_TRUE(Audio_WAVs(c.Audo(), c.audoSize, c.Base(), c.Length(), 0));
  EXPECT_EQ(g_AudioAssets.GetLength(), 5); // still read
  Sound_InitHardware();
  Audio_Prepare();
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
  EXPECT_FALSE(UseNewAudio);
  EXPECT_EQ(Audio_IsEngineOn(), 0);
  EXPECT_EQ(Audio_GetSound(0)->alBuffer, -1);
  EXPECT_EQ(Audio_PlaySound(0, 1.0f, false), -1);
  EXPECT_EQ(Audio_PlaySoundAt(0, 1, 2, 3, 10, 100, 1, false, 1), -1);
  EXPECT_EQ(Audio_IsPlaying(0), 0);
  EXPECT_EQ(Audio_IsPaused(0), 0);
  EXPECT_EQ(Audio_Exists(0), 0);
  EXPECT_STREQ(Audio_GetName(0), "<undefined>");
  EXPECT_EQ(Audio_GetType(0), -1);
  EXPECT_EQ(Audio_GetVoiceListenerMask(AUDIO_VOICE_BASE), 1);
  EXPECT_STREQ(Audio_GetDeviceName(), "");
  // Calls that would otherwise reach OpenAL do nothing.
  Audio_SetChannelCount(8);
  Audio_StopAll(true);
  Audio_PauseAll();
  Audio_StopSound(0);
  Audio_FreeSoundBuffer(Audio_GetSound(0));
  SoundTick();
  EXPECT_EQ(Audio_SourceCount(), 0);
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

namespace {

struct OverlayCall {
  float x, y;
  std::string text;
};
std::vector<OverlayCall> g_overlayPrints;

const AudioOverlayPen kOverlayRecorder = {
    [](const char *, int n) { return 10.0f * n; },
    [] { return 12.0f; },
    [](float, float, float, float, uint32_t) {},
    [](float x, float y, uint32_t, uint32_t, const char *text) {
      g_overlayPrints.push_back({x, y, text});
      return 0.0f;
    },
};

} // namespace

TEST_F(AudioTest, DebugOverlayShowsOneRowPerPlayingSource) {
  LoadForEngine(FourSounds());
  g_overlayPrints.clear();
  Audio_DrawDebugOverlay(kOverlayRecorder);
  EXPECT_TRUE(g_overlayPrints.empty());
  int a = PlayLooping(0, 1.0f);
  int b = PlayLooping(0, 1.0f);
  Audio_DrawDebugOverlay(kOverlayRecorder);
  // Two rows in pool order: the source name first, at x 10, one line apart.
  std::vector<OverlayCall> firsts;
  for (const OverlayCall &c : g_overlayPrints)
    if (c.x == 10.0f) firsts.push_back(c);
  ASSERT_EQ(firsts.size(), 2u);
  EXPECT_EQ(firsts[0].text, std::to_string(Audio_SourceName(Audio_FindVoice(a)->sourceIndex)));
  EXPECT_EQ(firsts[1].text, std::to_string(Audio_SourceName(Audio_FindVoice(b)->sourceIndex)));
  EXPECT_FLOAT_EQ(firsts[0].y, 100.0f);
  EXPECT_FLOAT_EQ(firsts[1].y, 112.0f);
}
