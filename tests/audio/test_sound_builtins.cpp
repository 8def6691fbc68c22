// The sound family's built-ins as game code calls them: the off answers of
// each family, the strict argument checks, rounding and the legacy lookups.
#include "EngineFixture.h"

#include "Files/Code/Code_ArgCheck.h"
#include "Files/Code/Code_Function.h"
#include "support/BuiltinCall.h"

#include <cmath>

using namespace audiotest;

namespace {

// The states the answers depend on. NoAudio is a state of its own, since some built-ins answer
// differently there than under Legacy although the engine reports itself off in both.
enum class Mode { Engine, Legacy, NoAudio };
const char *Name(Mode m) { return m == Mode::Engine ? "engine" : m == Mode::Legacy ? "legacy" : "-noaudio"; }

// This and kMap are markers for the expected columns, not answers. They lie far from the -1, 0 and
// 1 of the table and from the id bases, so a row that wants an exact value is not mistaken for one
// that wants a range.
constexpr double kVoice = -1000; // a voice id: 400000 or more
constexpr double kMap = -2000;   // a ds_map index: 0 or more

class SoundBuiltins : public EngineTest {
protected:
  // The flag is set before the start because the start has to see it. NoAudio asks for the engine
  // just as Engine does, StartEngine(true), yet Audio_IsEngineOn must answer 0; Legacy gets its 0
  // from StartEngine(false).
  void Start(Mode mode) {
    g_NoAudio = mode == Mode::NoAudio;
    StartEngine(mode != Mode::Legacy);
    ASSERT_EQ(Audio_IsEngineOn(), mode == Mode::Engine ? 1 : 0);
  }
  static std::vector<ScriptValue> Reals(const std::vector<double> &args) {
    std::vector<ScriptValue> v;
    for (double d : args) v.push_back(MakeReal(d));
    return v;
  }
  // Finds the built-in in the registry and checks that its registered argument count is the number
  // passed, so a wrong table row fails here. A name that is not found is reported and answers 0
  // without a call.
  double CallReals(const char *name, const std::vector<double> &args) {
    int count = 0;
    BuiltinFunction function = qftest::FindBuiltin(name, &count);
    EXPECT_NE(function, nullptr) << name;
    EXPECT_EQ(count, static_cast<int>(args.size())) << name;
    std::vector<ScriptValue> values = Reals(args);
    ScriptValue result = MakeReal(0);
    if (function) function(result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
    // A string result becomes NAN, which equals nothing, so it fails an exact comparison instead
    // of passing as some number. The value is read before the result is freed.
    double d = KindOf(result) == static_cast<int>(KIND_STRING) ? NAN : result.real;
    FreeValue(result);
    return d;
  }
};

// One call with the answer expected in each of the three modes; a column may hold kVoice or kMap
// where the id itself is not fixed.
struct Row {
  const char *name;
  std::vector<double> args;
  double engine, legacy, noAudio;
};

constexpr double S = AUDIO_BUFFER_SOUND_BASE; // the buffer sound the first row makes
constexpr double Q = AUDIO_QUEUE_BASE;

} // namespace

// Runs one table of calls in all three modes. The rows depend on each other: the first makes the
// buffer sound the later ones use, emitter 0 is made before it is asked about, and the queue and
// the sound are freed at the end. Moving or removing a row can change the answers after it.
TEST_F(SoundBuiltins, EachFamilyGivesItsAnswers) {
  for (Mode mode : {Mode::Engine, Mode::Legacy, Mode::NoAudio}) {
    SCOPED_TRACE(Name(mode));
    Start(mode);
    // 16000 samples at 16000 Hz last one second, which is the 1 expected from audio_sound_length
    // under the engine. The sample value 128 is silence in unsigned 8-bit sound.
    const double B = MakeBuffer(std::vector<uint8_t>(16000, 128)); // a second of u8 mono at 16000 Hz
    const std::vector<Row> rows = {
        {"audio_create_buffer_sound", {B, buffer_u8, 16000, 0, 0, 0}, S, S, -1},
        {"audio_system", {}, 1, 0, 0},
        {"audio_exists", {S}, 0, 0, 0},    // a buffer sound is not an asset
        {"audio_get_type", {S}, 0, 0, -1}, // only "-noaudio" hides the buffer sound made under legacy
        {"audio_sound_get_gain", {S}, 1, 0, 0},
        {"audio_sound_get_pitch", {S}, 1, 1, 1},
        {"audio_sound_length", {S}, 1, -1, -1},
        {"audio_sound_get_track_position", {S}, 0, 0, 0},
        {"audio_play_sound", {S, 1, 1}, kVoice, -1, -1},
        {"audio_is_playing", {S}, 1, 0, 0},
        {"audio_play_sound_at", {S, 0, 0, 0, 100, 300, 1, 0, 1}, kVoice, -1, -1},
        {"audio_emitter_create", {}, 0, -1, -1},
        {"audio_emitter_exists", {0}, 1, 0, 0},
        {"audio_emitter_get_gain", {0}, 1, 0, 0},
        {"audio_emitter_get_pitch", {0}, 1, 1, 1},
        {"audio_emitter_get_listener_mask", {0}, 1, 1, 1},
        {"audio_play_sound_on", {0, S, 0, 1}, kVoice, -1, -1},
        {"audio_listener_get_data", {0}, kMap, -1, -1},
        {"audio_get_master_gain", {0}, 1, 0, 0},
        {"audio_sound_get_listener_mask", {S}, 1, 1, 1},
        {"audio_get_listener_mask", {}, 1, 1, 1},
        {"audio_get_listener_count", {}, 1, 1, 1},
        {"audio_get_listener_info", {0}, kMap, kMap, kMap},
        {"audio_create_play_queue", {buffer_u8, 16000, 0}, Q, Q, Q},
        {"audio_queue_sound", {Q, B, 0, 0}, kVoice, -1, -1},
        {"audio_get_recorder_count", {}, 0, 0, 0},
        {"audio_stop_all", {}, 0, 0, 0},
        {"audio_free_play_queue", {Q}, 1, 1, 1},
        {"audio_free_buffer_sound", {S}, 1, 1, 0},
    };
    for (const Row &r : rows) {
      // Picks the mode's column first, then the kind of check: audio_play_sound wants kVoice under
      // the engine and so any id from AUDIO_VOICE_BASE up, but exactly -1 in the other two modes.
      double want = mode == Mode::Engine ? r.engine : mode == Mode::Legacy ? r.legacy : r.noAudio;
      double got = CallReals(r.name, r.args);
      if (want == kVoice)
        EXPECT_GE(got, AUDIO_VOICE_BASE) << r.name;
      else if (want == kMap)
        EXPECT_GE(got, 0) << r.name;
      else
        EXPECT_EQ(got, want) << r.name;
    }
    // The last row has given the sound up by now, so its id no longer has a name in any mode.
    EXPECT_EQ(Text("audio_get_name", {MakeReal(S)}), "<undefined>");
    // The next mode runs the same table and expects its first emitter to be 0 again, so nothing
    // made here may remain. The flag is cleared because LoadLegacy below starts without setting
    // it.
    Sound_Quit();
    Audio_FreeEmitters();
    g_NoAudio = false;
  }
}

// Three buffer sounds are made and the middle one freed, so neighbouring ids give different
// answers and show which way a half went. With S even, S + 0.5 goes to S and S + 2.5 to S + 2,
// which both exist; rounding halves up would reach S + 1 and S + 3, which do not.
TEST_F(SoundBuiltins, NumbersRoundHalfToEven) {
  Start(Mode::Engine);
  int buffer = MakeBuffer(std::vector<uint8_t>(100, 128));
  for (int i = 0; i < 3; ++i) Audio_CreateBufferSound(buffer, buffer_u8, 8000, 0, 0, 0);
  Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE + 1);
  struct Case {
    double id;
    double type; // 0 for a buffer sound, -1 for none
  } cases[] = {{S + 0.5, 0}, {S + 1, -1}, {S + 1.5, 0}, {S + 2.5, 0}, {S + 3.5, -1}, {S + 0.6, -1}};
  // The message prints the offset from S, as in the table, rather than the full id.
  for (const Case &c : cases) EXPECT_EQ(Real("audio_get_type", {MakeReal(c.id)}), c.type) << c.id - S;
}

// Each refused call is told by its report as well as its answer, since the console text shows
// which check stopped it. Every TakeConsole empties the capture, so a report cannot serve two
// calls.
TEST_F(SoundBuiltins, StrictArgumentsAreChecked) {
  Start(Mode::Engine);
  int buffer = MakeBuffer(std::vector<uint8_t>(100, 128));
  TakeConsole();
  // An int32 is refused although its number would do: the argument has to be a real. The next call
  // shows the same for an int64 in the second place.
  EXPECT_EQ(Real("audio_play_sound", {MakeInt32(0), MakeReal(1), MakeReal(0)}), -1);
  EXPECT_NE(TakeConsole().find(kIllegalArgumentType), std::string::npos);
  EXPECT_EQ(Real("audio_play_sound", {MakeReal(0), MakeInt64(1), MakeReal(0)}), -1);
  EXPECT_NE(TakeConsole().find(kIllegalArgumentType), std::string::npos);
  EXPECT_EQ(Real("audio_play_sound", {MakeReal(0), MakeReal(1)}), -1);
  EXPECT_NE(TakeConsole().find(kIllegalArgumentCount), std::string::npos);
  EXPECT_EQ(Real("audio_create_buffer_sound",
                 {MakeReal(buffer), MakeString("u8"), MakeReal(8000), MakeReal(0), MakeReal(0), MakeReal(0)}),
            -1);
  EXPECT_NE(TakeConsole().find(kIllegalArgumentType), std::string::npos);
  // The refused call above made no sound before it gave up.
  EXPECT_EQ(g_AudioBufferSounds.GetLength(), 0);
  // The answer to a refusal depends on the built-in: 0 here, where the calls above gave -1.
  EXPECT_EQ(Real("audio_start_recording", {MakeInt32(0)}), 0);
  EXPECT_NE(TakeConsole().find(kIllegalArgumentType), std::string::npos);
}

TEST_F(SoundBuiltins, DeprecatedMusicNamesSaySo) {
  Start(Mode::Engine);
  const char *names[] = {"audio_play_music",   "audio_stop_music",       "audio_pause_music",
                         "audio_resume_music", "audio_music_is_playing", "audio_music_gain"};
  for (const char *name : names) {
    TakeConsole();
    int index = -1;
    ASSERT_TRUE(FindFunctionIndex(name, &index));
    // The names need not take the same number of arguments, so the count comes from the registry
    // and each argument is filled with 1.
    std::vector<double> args(static_cast<size_t>(BuiltinArgCount(index)), 1.0);
    EXPECT_EQ(CallReals(name, args), 0) << name;
    // The whole text is compared, so the notice must be printed once and nothing else with it.
    EXPECT_EQ(TakeConsole(), std::string(name) + " :: deprecated function\n");
  }
}

// ---- The legacy built-ins ----

namespace {

// Sounds 0, 1, 2 and 4 exist and share one wave; 3 is the gap that the rounding test relies on.
SoundContainer FiveLegacySounds() {
  std::vector<SoundDesc> s(5);
  for (int i = 0; i < 5; ++i) {
    s[static_cast<size_t>(i)].name = "snd_" + std::to_string(i);
    s[static_cast<size_t>(i)].kind = 0;
    s[static_cast<size_t>(i)].fileName = "s.wav";
    s[static_cast<size_t>(i)].groupOrPreload = 1;
    s[static_cast<size_t>(i)].audioIndex = 0;
  }
  s[3].present = false;
  return BuildContainer(s, {MakeWav(22050)});
}

class LegacyBuiltins : public SoundBuiltins {
protected:
  SoundContainer m_container;
  // Loads the records and selects the legacy path. It takes the place of Start, which loads no
  // container; a test uses one or the other. The container is kept in the member so that pointers
  // into it outlive this call.
  void LoadLegacy() {
    m_container = FiveLegacySounds();
    const SoundContainer &c = m_container;
    ASSERT_TRUE(Sound_Init(c.Sond(), c.sondSize, c.Base(), c.Length()));
    ASSERT_TRUE(Wave_Init(c.Audo(), c.audoSize, c.Base(), c.Length()));
    StartEngine(false);
    ASSERT_TRUE(Sound_Prepare());
  }
};

} // namespace

// The pair 2.5 and 3.5 singles out the rule: half to even gives 2 and 4, cutting off gives 2 and
// 3, and halves up give 3 and 4. Either wrong rule would name sound 3, which is missing.
TEST_F(LegacyBuiltins, IndicesRoundHalfToEven) {
  LoadLegacy();
  TakeConsole();
  CallReals("sound_loop", {2.5});
  EXPECT_EQ(CallReals("sound_isplaying", {2}), 1);
  CallReals("sound_loop", {3.5}); // sound 4; sound 3 does not exist
  EXPECT_EQ(CallReals("sound_isplaying", {4}), 1);
  EXPECT_EQ(TakeConsole().find("Sound does not exist."), std::string::npos);
  EXPECT_EQ(CallReals("sound_isplaying", {3}), 0); // no error either
  EXPECT_EQ(TakeConsole().find("Sound does not exist."), std::string::npos);
  // Stopping the missing sound reports it, where asking whether it plays stayed silent; this also
  // shows that the text searched for above is the one really printed.
  CallReals("sound_stop", {3});
  EXPECT_NE(TakeConsole().find("Sound does not exist."), std::string::npos);
  CallReals("sound_stop_all", {});
  EXPECT_EQ(CallReals("sound_isplaying", {2}), 0);
}

// This test loads no container, so sound 0 has no record. Play, volume and position pass without a
// word under the engine, while velocity, distance and cone still look the record up and report it
// missing.
TEST_F(LegacyBuiltins, UnderTheEngineOnlyThreeLookTheSoundUp) {
  Start(Mode::Engine);
  TakeConsole();
  CallReals("sound_play", {0});
  CallReals("sound_volume", {0, 0.5});
  CallReals("sound_3d_set_sound_position", {0, 1, 2, 3});
  EXPECT_EQ(TakeConsole(), "");
  struct Case {
    const char *name;
    std::vector<double> args;
  } cases[] = {{"sound_3d_set_sound_velocity", {0, 1, 2, 3}},
               {"sound_3d_set_sound_distance", {0, 1, 2}},
               {"sound_3d_set_sound_cone", {0, 1, 2, 3, 4, 5, 6}}};
  for (const Case &c : cases) {
    CallReals(c.name, c.args);
    EXPECT_NE(TakeConsole().find("Sound does not exist."), std::string::npos) << c.name;
  }
}

// The answers do not depend on a drive: cd_present says 1 while the counts, states and lengths are
// all 0. CallReals also checks here that cd_track_length is registered with one argument and the
// others with none.
TEST_F(LegacyBuiltins, CdAndMciAnswerFixedValues) {
  Start(Mode::Engine);
  EXPECT_EQ(CallReals("cd_present", {}), 1);
  for (const char *name : {"cd_number", "cd_playing", "cd_paused", "cd_track", "cd_length", "cd_position",
                           "cd_track_position", "cd_init", "cd_stop"})
    EXPECT_EQ(CallReals(name, {}), 0) << name;
  EXPECT_EQ(CallReals("cd_track_length", {1}), 0);
  EXPECT_EQ(Text("MCI_command", {MakeString("play cdaudio")}), "");
}
