// Sync groups, streams, audio groups and the music player.
#include "OggFixture.h"

#include "Files/Sound/Sound_Main.h"

#include <AL/al.h>

#include <algorithm>
#include <cmath>

namespace audiotest {
namespace {

// ---- The mixer ----

TEST(OggSyncMixer, SumsClampAndRampTheGain) {
  // At full gain both sums leave the 16-bit range: 30000 + 30000 = 60000 is held at 32767 and
  // -60000 at -32767, so the limits are symmetric about zero. The third sample adds silence and
  // must come through unchanged.
  int16_t mix[4] = {30000, -30000, 100, 0};
  const int16_t loud[4] = {30000, -30000, 0, 0};
  COggSyncThread::MixInto(mix, loud, 4, 1.0f, 1.0f);
  EXPECT_EQ(mix[0], 32767);
  EXPECT_EQ(mix[1], -32767); // never -32,768
  EXPECT_EQ(mix[2], 100);

  // The gain runs from the first value towards the second across the block, so sample i of 4 is
  // scaled by i / 4: 1000 * 0.25 = 250 at index 1. The end gain itself is not reached here; the
  // next block would begin with it.
  int16_t ramp[4] = {0, 0, 0, 0};
  const int16_t ones[4] = {1000, 1000, 1000, 1000};
  COggSyncThread::MixInto(ramp, ones, 4, 0.0f, 1.0f);
  EXPECT_EQ(ramp[0], 0);
  EXPECT_EQ(ramp[1], 250);
  EXPECT_EQ(ramp[2], 500);
  EXPECT_EQ(ramp[3], 750);

  // Sample 1 gets half the gain: -999 * 0.5 = -499.5. The odd negative value tells truncation
  // (-499) from rounding down (-500).
  int16_t down[2] = {0, 0};
  const int16_t neg[2] = {-999, -999};
  COggSyncThread::MixInto(down, neg, 2, 1.0f, 0.0f);
  EXPECT_EQ(down[0], -999);
  EXPECT_EQ(down[1], -499); // truncated toward zero
}

// Adds a loader for archives with audio groups to the Ogg fixture. Tests that need no groups use
// the inherited LoadForEngine or StartEngine instead.
class OggGroupsTest : public OggTest {
protected:
  // The engine with audio groups: "SOND", "AGRP" and "AUDO" read as the loader does.
  void LoadWithGroups(const std::vector<SoundDesc> &sounds, const std::vector<std::vector<uint8_t>> &audio,
                      int groups) {
    // Groups are named by index, "group0", "group1" and so on, so a test can tell from the name
    // which group it was given.
    qfarchive::SoundTables t;
    t.sounds = sounds;
    t.audio = audio;
    t.withGroups = true;
    for (int i = 0; i < groups; ++i) t.groups.push_back("group" + std::to_string(i));
    std::string error;
    qfarchive::Written w = qfarchive::WriteArchiveWithSounds(qfarchive::Game{}, t, &error);
    // An ASSERT that fails in this helper returns from the helper only; the calling test still
    // runs on.
    ASSERT_FALSE(w.bytes.empty()) << error;
    m_archive = w.bytes;
    const qfarchive::ChunkInfo *sond = w.Chunk("SOND"), *agrp = w.Chunk("AGRP"), *audo = w.Chunk("AUDO");
    ASSERT_TRUE(sond && agrp && audo);
    // A chunk's offset is that of its header, so the + 8 in the calls below steps over the
    // four-character name and the 32-bit size to the chunk's data. The sizes passed leave the
    // header out.
    const uint8_t *base = m_archive.data();
    uint32_t length = static_cast<uint32_t>(m_archive.size());
    UseNewAudio = true;
    ASSERT_TRUE(Audio_Load(base + sond->offset + 8, sond->size, base, length));
    ASSERT_TRUE(AudioGroup_Load(base + agrp->offset + 8, agrp->size, base, length));
    ASSERT_TRUE(Audio_WAVs(base + audo->offset + 8, audo->size, base, length, 0));
    Sound_InitHardware();
    Audio_Prepare();
  }
  int Play(int sound, bool loop) {
    return static_cast<int>(Real("audio_play_sound", {MakeReal(sound), MakeReal(0), MakeReal(loop ? 1 : 0)}));
  }
  // The archive is a member, not a local of LoadWithGroups, so that its bytes stay in place
  // through the test body and TearDown for whatever still points into them.
  std::vector<uint8_t> m_archive;
};

// ---- Sync groups ----

TEST_F(OggGroupsTest, AFullSyncGroupRefusesTheNextSound) {
  LoadForEngine(BuildContainer({Sound("s", 102, 0)}, {OggFile("mono.ogg")}));
  int g = static_cast<int>(Real("audio_create_sync_group", {MakeReal(1)}));
  ASSERT_GE(g, 0);
  // Each add returns the sound's index within the group, here 0 to 31, and the same sound may be
  // added many times. 32 is the capacity: the next add gets -1 and leaves soundsAdded as it was.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(Real("audio_play_in_sync_group", {MakeReal(g), MakeReal(0)}), i);
  // Taking the console also empties it, so the check after the next call sees only what that call
  // printed.
  TakeConsole();
  EXPECT_EQ(Real("audio_play_in_sync_group", {MakeReal(g), MakeReal(0)}), -1.0);
  EXPECT_NE(TakeConsole().find("Too many sounds added to sync group, not adding this one.\n"), std::string::npos);
  EXPECT_EQ(g_OggAudio.GetSyncGroup(g)->soundsAdded, 32);
  // The index of a destroyed group may still be asked about: the position is then -1 and the group
  // is not playing.
  Call("audio_destroy_sync_group", {MakeReal(g)});
  EXPECT_EQ(Real("audio_sync_group_get_track_pos", {MakeReal(g)}), -1.0);
  EXPECT_EQ(Real("audio_sync_group_is_playing", {MakeReal(g)}), 0.0);
}

TEST_F(OggGroupsTest, SyncGroupRefusals) {
  // Sound 0 is the WAV, refused for being uncompressed. Sound 1 is one a group accepts, so when
  // the calls below fail with it, the group index alone is the reason.
  LoadForEngine(BuildContainer({Sound("wave", 101, 0), Sound("s", 102, 1)}, {MakeWav(400), OggFile("mono.ogg")}));
  int g = static_cast<int>(Real("audio_create_sync_group", {MakeReal(0)}));
  TakeConsole();
  EXPECT_EQ(Real("audio_play_in_sync_group", {MakeReal(g), MakeReal(0)}), -1.0);
  EXPECT_NE(TakeConsole().find("Error: cannot play uncompressed sounds in a sync group\n"), std::string::npos);
  EXPECT_EQ(Real("audio_play_in_sync_group", {MakeReal(g), MakeReal(77)}), -1.0);
  EXPECT_NE(TakeConsole().find("Error: no sound exists for soundid 77\n"), std::string::npos);
  // No group of that index: nothing is touched.
  EXPECT_EQ(Real("audio_play_in_sync_group", {MakeReal(g + 5), MakeReal(1)}), -1.0);
  EXPECT_EQ(Real("audio_play_in_sync_group", {MakeReal(-3), MakeReal(1)}), -1.0);
  Call("audio_start_sync_group", {MakeReal(g + 5)});
  // A group with no sounds does not start.
  Call("audio_start_sync_group", {MakeReal(g)});
  EXPECT_EQ(Real("audio_sync_group_is_playing", {MakeReal(g)}), 0.0);
  // A destroyed group's index is taken by the next one.
  Call("audio_destroy_sync_group", {MakeReal(g)});
  EXPECT_EQ(Real("audio_create_sync_group", {MakeReal(1)}), g);
}

// Two copies of one sound mixed in a looping group: every block is twice the
// sound, in step, also after one copy was silent for a while.
TEST_F(OggGroupsTest, LoopingSoundsStayAlignedBlockByBlock) {
  StartOnLoopback();
  std::vector<uint8_t> bytes = OggFile("mono.ogg");
  LoadForEngine(BuildContainer({Sound("a", 102, 0), Sound("b", 102, 1)}, {bytes, bytes}));
  // The reference is the same file decoded apart from the engine. It is mono, so one entry is one
  // frame and a looping group's frame i should match ref[i % 12000].
  std::vector<int16_t> ref = DecodeWhole("mono.ogg");
  ASSERT_EQ(ref.size(), 12000u);
  int g = static_cast<int>(Real("audio_create_sync_group", {MakeReal(1)}));
  ASSERT_EQ(Real("audio_play_in_sync_group", {MakeReal(g), MakeReal(0)}), 0.0);
  ASSERT_EQ(Real("audio_play_in_sync_group", {MakeReal(g), MakeReal(1)}), 1.0);
  Call("audio_start_sync_group", {MakeReal(g)});
  EXPECT_EQ(Real("audio_sync_group_is_playing", {MakeReal(g)}), 1.0);
  COggSyncThread *group = g_OggAudio.GetSyncGroup(g);
  // Starting the group only asks for playback. Rendering before the source plays would put silence
  // in front of the sound, and every later sample would be compared with the wrong place in ref.
  ASSERT_TRUE(TickUntil([&] {
    ALint st = 0;
    alGetSourcei(group->alSource, AL_SOURCE_STATE, &st);
    return st == AL_PLAYING;
  }));
  // 32768 frames are about 2.7 passes of the 12000-frame sound, so every block has loop seams
  // inside it and starts at another place of the sound than the block before.
  const int block = 32768;
  std::vector<float> out;
  for (int b = 0; b < 5; ++b) {
    // The second copy is silenced before block 1 and brought back before block 3. It must keep its
    // place while silent, or it would return out of step with the first.
    if (b == 1) Call("audio_sound_gain", {MakeReal(1), MakeReal(0), MakeReal(0)});
    if (b == 3) Call("audio_sound_gain", {MakeReal(1), MakeReal(1), MakeReal(0)});
    // Each step renders 2048 frames, 46 ms of sound, as fast as the machine can. The tick and the
    // real-time pause let the group's mixing keep up, since a source that runs dry would break the
    // alignment.
    for (int done = 0; done < block; done += 2048) {
      Audio_Tick();
      std::vector<float> part = Render(2048);
      out.insert(out.end(), part.begin(), part.end());
      Pause(12);
    }
  }
  // Correlation of each block with the sound at the group's place.
  for (int b = 0; b < 5; ++b) {
    // This is a normalised correlation: output that is any positive multiple of ref gives 1, so
    // one copy or two score the same and only a slip in time or a foreign sound lowers it.
    double xy = 0, xx = 0, yy = 0;
    for (int i = b * block; i < (b + 1) * block; ++i) {
      // The rendered output is interleaved stereo, so i * 2 picks the left sample of frame i.
      // Frame 32768, the first of block 1, is compared with ref[8768].
      double x = out[static_cast<size_t>(i) * 2];
      double y = ref[static_cast<size_t>(i) % ref.size()];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    // A silent block would make the division below 0 / 0, so it is caught first with a message of
    // its own.
    ASSERT_GT(xx, 0.0) << "block " << b << " is silent";
    EXPECT_GT(xy / std::sqrt(xx * yy), 0.98) << "block " << b;
  }
  ALint st = 0;
  Call("audio_pause_sync_group", {MakeReal(g)});
  // Pausing and resuming reach the OpenAL source some time after the call, so the state is polled
  // while ticking and not read at once.
  ASSERT_TRUE(TickUntil([&] {
    alGetSourcei(group->alSource, AL_SOURCE_STATE, &st);
    return st == AL_PAUSED;
  }));
  Call("audio_resume_sync_group", {MakeReal(g)});
  ASSERT_TRUE(TickUntil([&] {
    alGetSourcei(group->alSource, AL_SOURCE_STATE, &st);
    return st == AL_PLAYING;
  }));
  Call("audio_sync_group_debug", {MakeReal(g)});
  EXPECT_EQ(g_OggAudio.debugGroup, g);
  Call("audio_sync_group_debug", {MakeReal(-1)});
  EXPECT_EQ(g_OggAudio.debugGroup, -1);
  // The position may not pass the time rendered: 5 * 32768 / 44100 is about 3.72 seconds, with 0.1
  // second of slack.
  float pos = static_cast<float>(Real("audio_sync_group_get_track_pos", {MakeReal(g)}));
  EXPECT_GT(pos, 0.0f);
  EXPECT_LT(pos, 5.0f * block / 44100.0f + 0.1f);
  Call("audio_stop_sync_group", {MakeReal(g)});
  EXPECT_EQ(Real("audio_sync_group_is_playing", {MakeReal(g)}), 0.0);
  Call("audio_destroy_sync_group", {MakeReal(g)});
}

// ---- Streams ----

TEST_F(OggGroupsTest, StreamsPreferTheSaveArea) {
  StartEngine(true);
  // The two files share a name but not their content: 8000 stereo frames in the save area, 12000
  // mono frames in the bundle. Length and channel count below therefore show which was opened.
  WriteSave("song.ogg", OggFile("stereo.ogg"));
  WriteBundle("song.ogg", OggFile("mono.ogg"));
  TakeConsole();
  int id = static_cast<int>(Real("audio_create_stream", {MakeString("song.ogg")}));
  EXPECT_EQ(id, AUDIO_STREAM_BASE);
  EXPECT_NE(TakeConsole().find("create stream 300000\n"), std::string::npos);
  CAudioSound *s = Audio_GetSound(id);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s->streamPath), SaveDir() + "song.ogg");
  EXPECT_NEAR(Real("audio_sound_length", {MakeReal(id)}), 8000.0 / 44100.0, 1e-5);
  EXPECT_EQ(s->channels, 2);
  EXPECT_EQ(Real("audio_get_type", {MakeReal(id)}), 1.0);

  // The bundle's file when the save area has none.
  WriteBundle("other.ogg", OggFile("mono.ogg"));
  int other = static_cast<int>(Real("audio_create_stream", {MakeString("other.ogg")}));
  EXPECT_EQ(other, AUDIO_STREAM_BASE + 1);
  EXPECT_STREQ(Audio_GetSound(other)->streamPath, "assets/other.ogg");

  EXPECT_EQ(Real("audio_create_stream", {MakeString("none.ogg")}), -1.0);
  EXPECT_NE(TakeConsole().find("audio_create_stream : could not file file 'none.ogg'\n"), std::string::npos);
  EXPECT_EQ(Real("audio_create_stream", {MakeReal(3)}), 0.0); // not a string: the argument check

  // An id below the stream range is reported on the console. A stream id that was already
  // destroyed also returns -1, but silently, as the empty console below checks.
  EXPECT_EQ(Real("audio_destroy_stream", {MakeReal(AUDIO_STREAM_BASE - 1)}), -1.0);
  EXPECT_NE(TakeConsole().find("audio_destroy_stream : Invalid stream id: 299999\n"), std::string::npos);
  EXPECT_EQ(Real("audio_destroy_stream", {MakeReal(id)}), 1.0);
  EXPECT_EQ(Real("audio_destroy_stream", {MakeReal(id)}), -1.0);
  EXPECT_EQ(TakeConsole(), "");
  // The free slot is taken again.
  EXPECT_EQ(Real("audio_create_stream", {MakeString("song.ogg")}), AUDIO_STREAM_BASE);
}

// A stream destroyed while its play waits: the channel reads its own copy.
TEST_F(OggGroupsTest, ADestroyedStreamIsNeverReadByItsChannel) {
  StartEngine(true);
  WriteBundle("song.ogg", OggFile("long.ogg"));
  int id = static_cast<int>(Real("audio_create_stream", {MakeString("song.ogg")}));
  // Suspending before the play and releasing only after the destroy fixes the order: neither the
  // voice nor the sync group gets to the stream while it still exists.
  g_OggSuspend.store(true);
  int voice = Play(id, true);
  ASSERT_GE(voice, AUDIO_VOICE_BASE);
  CAudioVoice *v = Audio_FindVoice(voice);
  ASSERT_NE(v, nullptr);
  int g = static_cast<int>(Real("audio_create_sync_group", {MakeReal(1)}));
  ASSERT_EQ(Real("audio_play_in_sync_group", {MakeReal(g), MakeReal(id)}), 0.0);
  Call("audio_start_sync_group", {MakeReal(g)});
  EXPECT_EQ(Real("audio_destroy_stream", {MakeReal(id)}), 1.0);
  g_OggSuspend.store(false);
  // The voice ends by itself although it was asked to loop. Its CAudioVoice object outlives the
  // play, so v can still be read here.
  EXPECT_TRUE(TickUntil([&] { return !v->active; }, 3000));
  // Some more real time and one more tick let a late access to the destroyed stream happen inside
  // this test, not in a later one.
  Pause(100);
  Audio_Tick();
  EXPECT_EQ(Real("audio_is_playing", {MakeReal(voice)}), 0.0);
  Call("audio_destroy_sync_group", {MakeReal(g)});
}

// ---- Audio groups ----

TEST_F(OggGroupsTest, GroupZeroIsAlwaysLoaded) {
  StartEngine(true);
  // Load returns 0 when it starts nothing, which for group 0 means that it is there already.
  // Unloading group 0 is refused with 0 as well.
  EXPECT_EQ(Real("audio_group_load", {MakeReal(0)}), 0.0);
  EXPECT_EQ(Real("audio_group_is_loaded", {MakeReal(0)}), 1.0);
  EXPECT_EQ(Real("audio_group_load_progress", {MakeReal(0)}), 100.0);
  EXPECT_EQ(Text("audio_group_name", {MakeReal(9)}), "<undefined>");
  EXPECT_EQ(Real("audio_group_load_progress", {MakeReal(9)}), 0.0);
  EXPECT_EQ(Real("audio_group_unload", {MakeReal(0)}), 0.0);
}

TEST_F(OggGroupsTest, AGroupFileMustHoldAudioFirst) {
  // The last argument of Sound is its group, so groups 3 and 2 have one sound each and group 1 has
  // none. The main archive holds just an empty audio entry, since these groups read their audio
  // from files of their own.
  LoadWithGroups({Sound("a", 103, 0, 3), Sound("b", 103, 0, 2)}, {{}}, 4);
  EXPECT_EQ(Text("audio_group_name", {MakeReal(3)}), "group3");
  std::vector<uint8_t> bad = qfarchive::WriteAudioGroupFile({OggFile("mono.ogg")});
  // Bytes 8 to 11 hold the name of the first chunk, after FORM and its length. Changing only that
  // name leaves an otherwise well-formed file that must still be refused.
  std::memcpy(bad.data() + 8, "SOND", 4);
  WriteBundle("audiogroup3.dat", bad);
  TakeConsole();
  EXPECT_EQ(Real("audio_group_load", {MakeReal(3)}), 0.0);
  EXPECT_NE(TakeConsole().find("Format error loading audiogroup3.dat\n"), std::string::npos);
  EXPECT_EQ(Real("audio_group_load", {MakeReal(2)}), 0.0);
  EXPECT_NE(TakeConsole().find("Failed to load audiogroup2.dat\n"), std::string::npos);
  EXPECT_EQ(Real("audio_group_load", {MakeReal(1)}), 0.0); // no sounds
  EXPECT_EQ(Real("audio_group_is_loaded", {MakeReal(3)}), 0.0);
  // A short file is a format error too, not a read past its end.
  WriteBundle("audiogroup3.dat", {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'U', 'D', 'O'});
  // The twelve bytes end right after the AUDO name, before the chunk's size, so the right name
  // alone is not enough.
  EXPECT_EQ(Real("audio_group_load", {MakeReal(3)}), 0.0);
}

TEST_F(OggGroupsTest, ALoadReportsProgressAndEndsWithItsEvent) {
  // Audio indices count within a group's own file: "a" in group 2 and "d" in group 0 both use
  // entry 0, each of a different file.
  LoadWithGroups({Sound("a", 103, 0, 2), Sound("b", 103, 1, 2), Sound("c", 102, 2, 2), Sound("d", 103, 0)},
                 {OggFile("mono.ogg"), {}, {}}, 3);
  EXPECT_GT(Audio_GetSound(3)->alBuffer, 0); // group 0 at start
  EXPECT_EQ(Audio_GetSound(0)->alBuffer, -1);
  EXPECT_EQ(Real("audio_play_sound", {MakeReal(0), MakeReal(0), MakeReal(0)}), -1.0);
  // The gain of every sound of a group.
  Call("audio_group_set_gain", {MakeReal(2), MakeReal(0.25), MakeReal(0)});
  // The gain is stored in the sounds even while their group is not loaded, and the sound of group
  // 0 keeps its 1.0.
  EXPECT_FLOAT_EQ(Audio_GetSound(1)->gain, 0.25f);
  EXPECT_FLOAT_EQ(Audio_GetSound(3)->gain, 1.0f);
  EXPECT_NE(TakeConsole().find("a: Audio Group 2 is not loaded\n"), std::string::npos);

  WriteBundle("audiogroup2.dat", qfarchive::WriteAudioGroupFile(
                                     {OggFile("stereo.ogg"), OggFile("mono.ogg"), OggFile("one_and_half.ogg")}));
  EXPECT_EQ(Real("audio_group_load", {MakeReal(2)}), 1.0);
  EXPECT_EQ(Real("audio_group_load", {MakeReal(2)}), 0.0); // already loading
  ASSERT_TRUE(TickUntil([&] { return Real("audio_group_is_loaded", {MakeReal(2)}) == 1.0; }));
  EXPECT_EQ(Real("audio_group_load_progress", {MakeReal(2)}), 100.0);
  // Each of the three sounds moved the progress on, the last to the whole.
  CAudioGroup *loaded = g_AudioGroups.Get(2);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->soundsLoaded.load(), 3);
  EXPECT_EQ(loaded->progress, 100);
  std::string console = TakeConsole();
  EXPECT_NE(console.find("Audio group 2 -> Loading...\n"), std::string::npos);
  EXPECT_NE(console.find("Decoding ogg a ...\n"), std::string::npos); // the loader's lines, printed by the tick
  EXPECT_NE(console.find("Audio group 2 -> Loaded\n"), std::string::npos);
  // The kind decides what loading leaves behind: "a" (103) is decoded into an OpenAL buffer, while
  // "c" (102) keeps its compressed bytes.
  EXPECT_GT(Audio_GetSound(0)->alBuffer, 0);
  EXPECT_NE(Audio_GetSound(2)->compressedData, nullptr);

  // The load event is queued and reaches the test only on delivery. Exactly one is expected, and
  // its map holds the two keys checked here and no more.
  DeliverEvents();
  ASSERT_EQ(m_events.size(), 1u);
  EXPECT_EQ(m_events[0].subtype, 72);
  EXPECT_EQ(m_events[0].keys.size(), 2u);
  EXPECT_EQ(m_events[0].texts["type"], "audiogroup_load");
  EXPECT_EQ(m_events[0].reals["group_id"], 2.0);
  EXPECT_EQ(Real("audio_group_load", {MakeReal(2)}), 0.0); // loaded
}

// Unloading waits for the group's voices; then its buffers and file are gone.
TEST_F(OggGroupsTest, AnUnloadWaitsForThePlayingVoice) {
  LoadWithGroups({Sound("a", 103, 0, 1), Sound("b", 102, 1, 1)}, {{}}, 2);
  WriteBundle("audiogroup1.dat", qfarchive::WriteAudioGroupFile({OggFile("mono.ogg"), OggFile("long.ogg")}));
  ASSERT_EQ(Real("audio_group_load", {MakeReal(1)}), 1.0);
  ASSERT_TRUE(TickUntil([&] { return Real("audio_group_is_loaded", {MakeReal(1)}) == 1.0; }));
  int voice = Play(1, true);
  ASSERT_GE(voice, AUDIO_VOICE_BASE);
  CAudioVoice *v = Audio_FindVoice(voice);
  // The unload has to meet a voice that is really sounding, so wait until its source plays.
  ASSERT_TRUE(TickUntil([&] {
    ALint st = 0;
    alGetSourcei(Audio_SourceName(v->sourceIndex), AL_SOURCE_STATE, &st);
    return st == AL_PLAYING;
  }));
  EXPECT_EQ(Real("audio_group_unload", {MakeReal(1)}), 1.0);
  EXPECT_EQ(g_AudioGroups.Get(1)->state, AUDIOGROUP_UNLOADING);
  Audio_Tick();
  // The call only marks the group. After one tick the voice is still active, so the group may not
  // let go of the data that voice reads; later ticks end the voice and then finish the unload.
  EXPECT_EQ(g_AudioGroups.Get(1)->state, AUDIOGROUP_UNLOADING);
  EXPECT_TRUE(v->active);
  ASSERT_TRUE(TickUntil([&] { return g_AudioGroups.Get(1)->state == AUDIOGROUP_UNLOADED; }));
  EXPECT_FALSE(v->active);
  EXPECT_EQ(Audio_GetSound(0)->alBuffer, -1);
  EXPECT_EQ(Audio_GetSound(1)->compressedData, nullptr);
  EXPECT_EQ(g_AudioGroups.Get(1)->image, nullptr);
  EXPECT_EQ(Real("audio_group_is_loaded", {MakeReal(1)}), 0.0);
  // Loaded again from its file.
  ASSERT_EQ(Real("audio_group_load", {MakeReal(1)}), 1.0);
  ASSERT_TRUE(TickUntil([&] { return Real("audio_group_is_loaded", {MakeReal(1)}) == 1.0; }));
  EXPECT_GT(Audio_GetSound(0)->alBuffer, 0);
}

TEST_F(OggGroupsTest, StopAllOfAGroupStopsItsStreamedVoices) {
  LoadForEngine(BuildContainer({Sound("s", 102, 0)}, {OggFile("long.ogg")}));
  int voice = Play(0, true);
  CAudioVoice *v = Audio_FindVoice(voice);
  ASSERT_NE(v, nullptr);
  Call("audio_group_stop_all", {MakeReal(0)});
  // Stopping a streamed voice is not immediate: the call sets a countdown and later ticks end the
  // voice.
  EXPECT_NE(v->stopCountdown, 0);
  EXPECT_TRUE(TickUntil([&] { return !v->active; }));
}

TEST_F(OggGroupsTest, AnUnloadWaitsForASyncGroupHoldingItsSound) {
  LoadWithGroups({Sound("b", 102, 0, 1)}, {{}}, 2);
  WriteBundle("audiogroup1.dat", qfarchive::WriteAudioGroupFile({OggFile("long.ogg")}));
  ASSERT_EQ(Real("audio_group_load", {MakeReal(1)}), 1.0);
  ASSERT_TRUE(TickUntil([&] { return Real("audio_group_is_loaded", {MakeReal(1)}) == 1.0; }));
  int g = static_cast<int>(Real("audio_create_sync_group", {MakeReal(1)}));
  ASSERT_EQ(Real("audio_play_in_sync_group", {MakeReal(g), MakeReal(0)}), 0.0);
  Call("audio_start_sync_group", {MakeReal(g)});
  EXPECT_EQ(Real("audio_group_unload", {MakeReal(1)}), 1.0);
  // No number of ticks would free the group here, as a looping sync group does not end by itself.
  // Once it is destroyed, a single tick finishes the unload.
  for (int i = 0; i < 10; ++i) Audio_Tick();
  EXPECT_EQ(g_AudioGroups.Get(1)->state, AUDIOGROUP_UNLOADING);
  Call("audio_destroy_sync_group", {MakeReal(g)});
  Audio_Tick();
  EXPECT_EQ(g_AudioGroups.Get(1)->state, AUDIOGROUP_UNLOADED);
}

TEST_F(OggGroupsTest, ShutdownDuringALoadWaitsForTheLoader) {
  std::vector<SoundDesc> sounds;
  // The eight sounds take entries 0 and 1 in turn, which gives the loader several long decodes.
  // Shutdown follows the load without a tick between, so the load has not been completed by one.
  for (int i = 0; i < 8; ++i) sounds.push_back(Sound("s" + std::to_string(i), 103, i % 2, 1));
  LoadWithGroups(sounds, {{}}, 2);
  WriteBundle("audiogroup1.dat", qfarchive::WriteAudioGroupFile({OggFile("truncated.ogg"), OggFile("long.ogg")}));
  ASSERT_EQ(Real("audio_group_load", {MakeReal(1)}), 1.0);
  Audio_Shutdown();
  EXPECT_EQ(g_AudioGroups.count, 0);
}

// ---- The music player ----

TEST(OggMusicPath, TheOggFileOfAMusicName) {
  // A relative name is lower-cased and put under assets/, while one starting with a slash or
  // backslash keeps its case and place. The last four characters give way to ".ogg": "song.midi"
  // loses "midi" and keeps its dot. "/ab" is too short for that and stays whole.
  struct Case {
    const char *name, *path;
  } cases[] = {
      {"Music/Theme.MP3", "assets/music/theme.ogg"},
      {"/tmp/A.mp3", "/tmp/A.ogg"},
      {"\\B.mid", "\\B.ogg"},
      {"song.midi", "assets/song..ogg"}, // the last four characters, whatever they are
      {"/ab", "/ab"},
  };
  char out[1024];
  for (const Case &c : cases) {
    ASSERT_TRUE(COggMusicPlayer::MusicPath(c.name, out, sizeof out)) << c.name;
    EXPECT_STREQ(out, c.path) << c.name;
  }
  // The name is 1105 characters long and cannot fit in the 1024 bytes of out. It is refused, not
  // cut short to a path of some other file.
  std::string longName = "/" + std::string(1100, 'a') + ".mp3";
  EXPECT_FALSE(COggMusicPlayer::MusicPath(longName.c_str(), out, sizeof out));
}

TEST_F(OggGroupsTest, ALegacyMidiSoundPlaysItsOgg) {
  StartEngine(false);
  WriteBundle("song.ogg", OggFile("stereo.ogg"));
  TakeConsole();
  Sound_Play("Song.mid", -1, false);
  EXPECT_TRUE(OpenAL_IsMP3Playing());
  EXPECT_NE(TakeConsole().find("playing assets/song.ogg\n"), std::string::npos);
  // A short file that does not loop ends.
  EXPECT_TRUE(TickUntil([] {
    OpenAL_TickMP3();
    return !OpenAL_IsMP3Playing();
  }));
  // A missing file plays nothing, and a long name is refused.
  g_OggMusic.Play("nothing.mp3", false);
  EXPECT_FALSE(OpenAL_IsMP3Playing());
  std::string longName = "/" + std::string(1100, 'a') + ".mp3";
  EXPECT_FALSE(g_OggMusic.Play(longName.c_str(), false));
  // Something that is no Ogg stream.
  WriteBundle("bad.ogg", std::vector<uint8_t>(300, 7));
  TakeConsole();
  EXPECT_FALSE(g_OggMusic.Play("bad.mp3", false));
  EXPECT_NE(TakeConsole().find("Could not open Ogg stream: Error "), std::string::npos);
}

// MIDI names play the MP3 of the same name, which plays its Ogg file; an
// upper-case MP3 is no music.
TEST_F(OggGroupsTest, MusicNamesGoToTheMusicChannel) {
  StartEngine(false);
  for (const char *file : {"theme.ogg", "intro.ogg", "song.ogg"}) WriteBundle(file, OggFile("stereo.ogg"));
  struct Case {
    const char *name, *played, *path;
  } cases[] = {{"theme.mid", "theme.mp3", "assets/theme.ogg"},
               {"intro.midi", "intro.mp3", "assets/intro.ogg"},
               {"song.mp3", "song.mp3", "assets/song.ogg"}};
  for (const Case &c : cases) {
    TakeConsole();
    Sound_Play(c.name, -1, false);
    // The whole console text is compared, so a second attempt to play or any further message fails
    // the test.
    EXPECT_EQ(TakeConsole(), "OpenAL_PlayMP3: " + std::string(c.played) + "\nplaying " + c.path + "\n") << c.name;
    EXPECT_STREQ(Sound_CurrentMusicFile(), c.played);
    // The question is asked with the name the game used, so "theme.mid" has to count as playing
    // although the current file is "theme.mp3".
    EXPECT_TRUE(Sound_IsPlaying(c.name, -1)) << c.name;
  }
  TakeConsole();
  // The last case left song.mp3 playing. The upper-case name must neither start music nor stop
  // that song.
  Sound_Play("LOUD.MP3", -1, false);
  EXPECT_EQ(TakeConsole(), "");
  EXPECT_TRUE(OpenAL_IsMP3Playing()) << "the song plays on";
  Sound_Stop("song.mp3", -1);
  EXPECT_FALSE(OpenAL_IsMP3Playing());
  EXPECT_STREQ(Sound_CurrentMusicFile(), "");
}

TEST_F(OggGroupsTest, MusicShorterThanTheStagingBufferLoopsWithoutAGap) {
  StartOnLoopback();
  // Set before anything plays, the gain must be kept and given to the source when Play starts it.
  g_OggMusic.SetGain(0.5f);
  ASSERT_TRUE(g_OggMusic.Play(OggPath("mono.ogg").c_str(), true));
  ALfloat gain = 0;
  alGetSourcef(g_OggMusic.source, AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.5f);
  g_OggMusic.SetGain(1.0f);
  std::vector<float> out;
  // 48000 frames are four passes of the 12000-frame file, so the seams near frames 12000, 24000
  // and 36000 are all rendered. Update after each 1024 frames is what refills the source.
  for (int done = 0; done < 4 * 12000; done += 1024) {
    std::vector<float> part = Render(1024);
    out.insert(out.end(), part.begin(), part.end());
    g_OggMusic.Update();
  }
  EXPECT_TRUE(g_OggMusic.IsPlaying());
  int longest = 0, run = 0;
  // Index 1000 is frame 500, past the start of playback, and the step of 2 stays on the left
  // channel. Zero crossings give short quiet runs; 16 quiet frames in a row, about 0.36 ms, count
  // as a gap.
  for (size_t i = 1000; i < out.size(); i += 2) {
    run = std::fabs(out[i]) < 0.002f ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_LT(longest, 16);
  // Unlike a sync group, the music player changes its source within the call, so the state is read
  // straight away.
  g_OggMusic.Pause();
  ALint st = 0;
  alGetSourcei(g_OggMusic.source, AL_SOURCE_STATE, &st);
  EXPECT_EQ(st, AL_PAUSED);
  g_OggMusic.Resume();
  alGetSourcei(g_OggMusic.source, AL_SOURCE_STATE, &st);
  EXPECT_EQ(st, AL_PLAYING);
  g_OggMusic.Stop();
  EXPECT_FALSE(g_OggMusic.IsPlaying());
}

} // namespace
} // namespace audiotest

// The progress of a loading group after each of its three sounds, as the loader
// thread reports them: whole percents, rounded down.
TEST(OggGroupProgress, EachLoadedSoundMovesTheProgressOnInWholePercents) {
  Thread loader;
  Thread_Init(&loader);
  // The group is filled in by hand and is not in g_AudioGroups, and SoundLoaded is called from the
  // test itself, so each step can be read without racing a real loader. One of three is 33.3
  // percent, reported as 33; two are 66.7, reported as 66.
  CAudioGroup group;
  group.soundCount = 3;
  group.state = AUDIOGROUP_LOADING;
  group.loader = &loader;
  std::vector<double> seen;
  for (int i = 0; i < 3; ++i) {
    group.SoundLoaded();
    seen.push_back(group.GetProgress());
  }
  EXPECT_EQ(seen, (std::vector<double>{33.0, 66.0, 100.0}));
  // The group lets go of the thread object before it is destroyed, so it never holds a pointer to
  // a dead one.
  group.loader = nullptr;
  Thread_Destroy(&loader);
}
