// audio_play_sound's loop flag as heard on the loopback device: a looping
// sound plays on past its length, tick after tick; one played once falls
// silent after its length and its voice ends.
#include "EngineFixture.h"

#include "Files/Sound/Audio_Main.h"

using namespace audiotest;

namespace {

class Looping : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseRoomSpeed(true, 30);
    StartOnLoopback();
  }
  // A tenth of a second of s16 mono at a steady level.
  int ShortSound() {
    return Audio_CreateBufferSound(MakeBuffer(Pcm16(kLoopbackRate / 10, 8000)), buffer_s16, kLoopbackRate, 0, 0, 0);
  }
  // The loudest sample of each tenth of a second over `tenths`, ticking
  // the engine between them as the game's steps would.
  std::vector<float> TenthPeaks(int tenths) {
    std::vector<float> peaks;
    for (int i = 0; i < tenths; ++i) {
      peaks.push_back(Peak(Render(kLoopbackRate / 10)));
      Audio_Tick();
    }
    return peaks;
  }
};

} // namespace

TEST_F(Looping, ALoopingSoundPlaysOnPastItsLengthAndAnOtherEnds) {
  for (const bool loop : {true, false}) {
    SCOPED_TRACE(loop ? "looping" : "once");
    const int sound = ShortSound();
    ASSERT_GE(sound, 0);
    const int voice = static_cast<int>(
        Real("audio_play_sound", {MakeReal(sound), MakeReal(1), MakeReal(loop ? 1 : 0)}));
    ASSERT_GE(voice, AUDIO_VOICE_BASE);
    const std::vector<float> peaks = TenthPeaks(8);
    EXPECT_GT(peaks[0], 0.05f); // heard while it plays
    for (size_t i = 3; i < peaks.size(); ++i) {
      if (loop) {
        EXPECT_GT(peaks[i], 0.05f) << "tenth " << i;
      } else {
        EXPECT_LT(peaks[i], 0.002f) << "tenth " << i;
      }
    }
    EXPECT_EQ(Real("audio_is_playing", {MakeReal(voice)}), loop ? 1.0 : 0.0);
    Call("audio_stop_sound", {MakeReal(voice)});
    Audio_Tick();
    EXPECT_LT(Peak(Render(kLoopbackRate / 20), kLoopbackRate / 40), 0.002f); // stopped: silent again
    Call("audio_free_buffer_sound", {MakeReal(sound)});
  }
}
