// Recording through the capture table: a fake device with two microphones
// that capture a known ramp, and OpenAL's own capture on the null device,
// which has no capture device at all.
#include "EngineFixture.h"

#include <cstring>

using namespace audiotest;

namespace {

// Drives the recorder functions against a scripted capture device. SetUp puts seven fake functions
// into g_AudioCapture before a test starts the engine, and each of them counts its call in s_fake,
// the state they share with the tests. A test sets ready, runs a tick, delivers the events and
// compares the buffer with the ramp the fake wrote. The last test installs the OpenAL table
// instead, so the fake plays no part there.
struct FakeCapture {
  // Each name ends in a zero and an empty name ends the list; the literal's own closing zero
  // supplies that end after mic B.
  const char *names = "mic A\0mic B\0";
  bool failOpen = false;
  int opened = 0, closed = 0, started = 0, stopped = 0, calls = 0;
  // Samples waiting in the device: a test sets it, and FakeCaptureSamples takes off what it hands
  // out.
  int ready = 0;
  int16_t next = 0; // the ramp's next sample
} s_fake;

int s_device = 0; // its address is the device handle

const char *FakeNames() {
  ++s_fake.calls;
  return s_fake.names;
}
void *FakeOpen(const char *, uint32_t rate, int format, int samples) {
  ++s_fake.calls;
  // Only this exact request opens the device, so a changed rate, format or buffer size fails the
  // recording tests at their start. 32000 samples at 16000 a second hold two seconds.
  if (s_fake.failOpen || rate != 16000 || format != 0x1101 || samples != 32000) return nullptr;
  ++s_fake.opened;
  return &s_device;
}
void FakeStart(void *) { ++s_fake.calls, ++s_fake.started; }
void FakeStop(void *) { ++s_fake.calls, ++s_fake.stopped; }
void FakeClose(void *) { ++s_fake.calls, ++s_fake.closed; }
int FakeReady(void *) {
  ++s_fake.calls;
  return s_fake.ready;
}
void FakeCaptureSamples(void *, void *out, int samples) {
  ++s_fake.calls;
  auto *p = static_cast<int16_t *>(out);
  // The ramp runs on from one capture to the next, so a lost or repeated sample shows up as a
  // wrong value.
  for (int i = 0; i < samples; ++i) p[i] = s_fake.next++;
  s_fake.ready -= samples;
}

class Recording : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    // s_fake is global and outlives a test, so counts and ramp start again here.
    s_fake = FakeCapture{};
    g_AudioCapture = AudioCaptureApi{FakeNames, FakeOpen,  FakeStart,         FakeStop,
                                     FakeClose, FakeReady, FakeCaptureSamples};
  }
  void Start(bool newAudio = true) {
    StartEngine(newAudio);
    ASSERT_EQ(Audio_GetRecorderCount(), 2);
  }
};

bool FailToOpen() { return false; }
void NothingToClose() {}

} // namespace

TEST_F(Recording, DevicesAreListedAndDescribed) {
  Start();
  MapContents info = ReadMap(Audio_GetRecorderInfo(1), {"name", "index", "data_format", "sample_rate", "channels"});
  ASSERT_TRUE(info.exists);
  EXPECT_EQ(info.texts["name"], "mic B");
  EXPECT_EQ(info.reals["index"], 1);
  EXPECT_EQ(info.reals["data_format"], 4);
  EXPECT_EQ(info.reals["sample_rate"], 16000);
  EXPECT_EQ(info.reals["channels"], 0);
  // With two devices, index 2 equals the count and gets a message of its own; 3 and -1 share the
  // other one.
  struct Case {
    int index;
    const char *message;
  } cases[] = {{2, "audio_get_recorder_info: device 2 no longer attached\n"},
               {3, "audio_get_recorder_info: device 3 not available\n"},
               {-1, "audio_get_recorder_info: device -1 not available\n"}};
  for (const Case &c : cases) {
    TakeConsole();
    EXPECT_EQ(Audio_GetRecorderInfo(c.index), -1) << c.index;
    EXPECT_EQ(TakeConsole(), c.message);
  }
}

TEST_F(Recording, StartRefusals) {
  Start();
  struct Case {
    int index;
    const char *message;
  } cases[] = {{3, "audio_start_recording: device 3 out of range\n"},
               {-1, "audio_start_recording: device -1 out of range\n"},
               {2, "audio_start_recording: device 2 not available\n"}};
  for (const Case &c : cases) {
    TakeConsole();
    EXPECT_EQ(Audio_StartRecording(c.index), -1) << c.index;
    EXPECT_EQ(TakeConsole(), c.message);
  }
  // The answer is the recorder's slot, not the device's index: device 1, started first, gets slot
  // 0.
  EXPECT_EQ(Audio_StartRecording(1), 0);
  TakeConsole();
  EXPECT_EQ(Audio_StartRecording(1), -1);
  EXPECT_EQ(TakeConsole(), "audio_start_recording: device 1 already recording\n");
  EXPECT_EQ(s_fake.opened, 1);

  s_fake.failOpen = true;
  EXPECT_EQ(Audio_StartRecording(0), -1);
  EXPECT_NE(TakeConsole().find("audio_start_recording : Unable to open recording device 'mic A'\n"),
            std::string::npos);
  // Device 1 holds slot 0, so device 0 would have taken slot 1 had it opened.
  EXPECT_EQ(g_AudioRecorders.Get(1), nullptr); // not kept
}

TEST_F(Recording, SamplesAreDeliveredPastATenthOfASecond) {
  Start();
  ASSERT_EQ(Audio_StartRecording(0), 0);
  EXPECT_EQ(s_fake.started, 1);
  // 1600 samples at 16000 a second are exactly a tenth of a second, which is not yet enough; 1601
  // is.
  s_fake.ready = 1600;
  Audio_Tick();
  DeliverEvents();
  EXPECT_TRUE(m_events.empty());
  s_fake.ready = 1601;
  Audio_Tick();
  DeliverEvents();
  ASSERT_EQ(m_events.size(), 1u);
  const SeenEvent &e = m_events[0];
  EXPECT_EQ(e.subtype, AUDIO_EVENT_RECORDING);
  EXPECT_EQ(e.reals.at("channel_index"), 0);
  EXPECT_EQ(e.reals.at("data_len"), 3202);
  ASSERT_EQ(e.bufferBytes.size(), 3202u);
  for (int i = 0; i < 1601; ++i) {
    int16_t sample = 0;
    std::memcpy(&sample, &e.bufferBytes[static_cast<size_t>(i) * 2], 2);
    // Sample i equals i only if the tick at 1600 took nothing from the device.
    ASSERT_EQ(sample, i) << i;
  }
  EXPECT_EQ(GetBuffer(e.bufferHandle), nullptr); // freed after the event
  EXPECT_EQ(s_fake.ready, 0);
}

TEST_F(Recording, StopClosesTheDeviceAndTheNextStartOpensItAgain) {
  Start();
  ASSERT_EQ(Audio_StartRecording(0), 0);
  EXPECT_EQ(Audio_StopRecording(0), 0);
  EXPECT_EQ(s_fake.stopped, 1);
  EXPECT_EQ(s_fake.closed, 1);
  TakeConsole();
  EXPECT_EQ(Audio_StopRecording(0), -1);
  EXPECT_EQ(TakeConsole(), "audio_stop_recording : recorder 0 is not currently recording\n");
  // A slot that never recorded gets the same answer as one already stopped.
  EXPECT_EQ(Audio_StopRecording(7), -1);
  EXPECT_EQ(TakeConsole(), "audio_stop_recording : recorder 7 is not currently recording\n");
  // The stopped recorder's slot 0 is used again, with a second open of the device.
  EXPECT_EQ(Audio_StartRecording(0), 0);
  EXPECT_EQ(s_fake.opened, 2);
}

TEST_F(Recording, ShutdownClosesEveryDevice) {
  Start();
  ASSERT_EQ(Audio_StartRecording(0), 0);
  ASSERT_EQ(Audio_StartRecording(1), 1);
  Sound_Quit();
  EXPECT_EQ(s_fake.closed, 2);
  EXPECT_EQ(g_AudioRecorders.GetLength(), 0);
}

TEST_F(Recording, TheLegacyFamilyRecordsInTheSoundTick) {
  Start(false);
  ASSERT_EQ(Audio_IsEngineOn(), 0);
  ASSERT_EQ(Audio_StartRecording(0), 0);
  // 2000 samples are past the 1600 limit, so a single tick delivers them as 4000 bytes.
  s_fake.ready = 2000;
  SoundTick();
  DeliverEvents();
  ASSERT_EQ(m_events.size(), 1u);
  EXPECT_EQ(m_events[0].reals.at("data_len"), 4000);
  Sound_Quit();
  EXPECT_EQ(s_fake.closed, 1);
}

TEST_F(Recording, WithoutADeviceNothingIsCalledAndEveryAnswerIsOff) {
  struct Case {
    const char *what;
    bool noAudio;
  } cases[] = {{"no device", false}, {"-noaudio", true}};
  // Sound_Quit ends each round, so the second case starts its engine afresh.
  for (const Case &c : cases) {
    s_fake = FakeCapture{};
    g_SoundDeviceHooks.open = FailToOpen;
    g_SoundDeviceHooks.close = NothingToClose;
    g_NoAudio = c.noAudio;
    StartEngine(true);
    EXPECT_EQ(Audio_GetRecorderCount(), 0) << c.what;
    EXPECT_EQ(Audio_GetRecorderInfo(0), -1) << c.what;
    EXPECT_EQ(Audio_StartRecording(0), -1) << c.what;
    EXPECT_EQ(Audio_StopRecording(0), -1) << c.what;
    Audio_Tick();
    // Not even the device names are asked for.
    EXPECT_EQ(s_fake.calls, 0) << c.what;
    Sound_Quit();
  }
}

TEST_F(Recording, TheNullDeviceHasNoCaptureDevice) {
  // Replaces the fake from SetUp, and has to come before the engine starts.
  g_AudioCapture = Audio_OpenALCapture();
  StartEngine(true);
  EXPECT_EQ(Audio_GetRecorderCount(), 0);
  TakeConsole();
  EXPECT_EQ(Audio_GetRecorderInfo(0), -1);
  // The count is 0 here, so index 0 equals it and gets the message that index 2 gets with two
  // devices.
  EXPECT_EQ(TakeConsole(), "audio_get_recorder_info: device 0 no longer attached\n");
  EXPECT_EQ(Audio_StartRecording(0), -1);
  EXPECT_EQ(TakeConsole(), "audio_start_recording: device 0 not available\n");
  EXPECT_EQ(Audio_StopRecording(0), -1);
}
