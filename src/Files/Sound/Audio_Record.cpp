// Recording: the capture devices, the recorders opened on them, and the
// delivery of captured samples to the game as "Audio Recording" events.
#include "Platform/Console.h"
#include "Files/Buffer/Buffer.h"
#include "Files/Variable/Variable.h"
#include "Files/IO/IO.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Support/Support.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstring>

// Lists capture devices, records from them in 16-bit mono and hands the samples to the game in
// buffers. Audio_EnumerateRecorders fills the list of names that device indexes refer to, so it
// has to run before a recording can start. Audio_StartRecording opens a recorder in a slot, and
// Audio_RecordersTick then polls the devices and passes waiting samples to Deliver, which posts
// the event. Device calls go through the g_AudioCapture table, which starts out empty; until it is
// filled, CanCapture is false and nothing is listed or recorded.
AudioCaptureApi g_AudioCapture = {};
cARRAY_MEMORY<char *> g_AudioCaptureDevices;
cARRAY_CLASS<CAudioRecorder> g_AudioRecorders;

namespace {

constexpr int kCaptureRate = 16000;
constexpr int kCaptureBufferSamples = 32000; // two seconds
constexpr int kBytesPerSample = 2;           // 16-bit mono
constexpr int kRecordedDataFormat = buffer_s16;
constexpr int kRecordedChannels = 0; // audio_mono

// Capture needs the device, and a device handle of the table's.
bool CanCapture() { return Audio_HasDevice() && g_AudioCapture.deviceNames != nullptr; }

// Stops a running device before closing it, and copes with a recorder whose device never opened.
// The slot is set to null and not removed, so the indexes of the other recorders stay valid.
void DestroyRecorder(int slot) {
  CAudioRecorder *r = g_AudioRecorders.Get(slot);
  if (r == nullptr) return;
  if (r->device != nullptr) {
    if (r->recording && g_AudioCapture.stop) g_AudioCapture.stop(r->device);
    if (g_AudioCapture.close) g_AudioCapture.close(r->device);
  }
  MemoryManager_Free(r->deviceName);
  r->deviceName = nullptr;
  delete r;
  g_AudioRecorders.Set(slot, nullptr);
}

// Recorders are matched by name because a device's index can change whenever the list is built
// again. The answer is -1 when none matches.
int RecorderOfDevice(const char *name) {
  for (int i = 0; i < g_AudioRecorders.GetLength(); ++i) {
    CAudioRecorder *r = g_AudioRecorders.Get(i);
    if (r != nullptr && r->deviceName != nullptr && std::strcmp(r->deviceName, name) == 0) return i;
  }
  return -1;
}

// Takes the first empty slot, or grows the array by one: with slots 0 and 1 in use the result is
// 2.
int FreeRecorderSlot() {
  for (int i = 0; i < g_AudioRecorders.GetLength(); ++i)
    if (g_AudioRecorders.Get(i) == nullptr) return i;
  int n = g_AudioRecorders.GetLength();
  g_AudioRecorders.SetLength(n + 1);
  return n;
}

// Moves the waiting samples into a new buffer and posts it: 1601 samples make 3202 bytes.
void Deliver(int slot, CAudioRecorder *r, int samples) {
  int bytes = samples * kBytesPerSample;
  int handle = CreateBuffer(bytes, buffer_fast, 0);
  IBuffer *buffer = GetBuffer(handle);
  if (buffer == nullptr || buffer->Size() < bytes) {
    // Without room the samples stay in the device for a later tick.
    if (buffer != nullptr) DeleteBuffer(handle);
    return;
  }
  // This takes the samples out of the device, so it happens only once the buffer is known to be
  // large enough.
  g_AudioCapture.capture(r->device, buffer->Data(), samples);
  buffer->UpdateUsedSize(bytes, true);
  // channel_index is the recorder's slot, the same number Audio_StartRecording returned, and not
  // the device index.
  int map = DS_MapCreateFromPairs(3, "buffer_id", double(handle), nullptr, "channel_index", double(slot), nullptr,
                                  "data_len", double(bytes), nullptr);
  // The buffer is not deleted here, since the event carries its handle to the game.
  Async_PostMapBufferEvent(map, handle, AUDIO_EVENT_RECORDING);
}

// ---- OpenAL's capture calls ----

const char *ALDeviceNames() { return alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER); }

void *ALOpen(const char *name, uint32_t rate, int format, int bufferSamples) {
  return alcCaptureOpenDevice(name, rate, static_cast<ALCenum>(format), bufferSamples);
}

void ALStart(void *device) { alcCaptureStart(static_cast<ALCdevice *>(device)); }
void ALStop(void *device) { alcCaptureStop(static_cast<ALCdevice *>(device)); }
void ALClose(void *device) { alcCaptureCloseDevice(static_cast<ALCdevice *>(device)); }

int ALSamplesReady(void *device) {
  // Starts at 0 so that a query that writes nothing counts as no samples waiting.
  ALCint samples = 0;
  alcGetIntegerv(static_cast<ALCdevice *>(device), ALC_CAPTURE_SAMPLES, 1, &samples);
  return samples;
}

void ALCapture(void *device, void *out, int samples) {
  alcCaptureSamples(static_cast<ALCdevice *>(device), out, samples);
}

} // namespace

AudioCaptureApi Audio_OpenALCapture() {
  // The entries are matched by position, so their order must follow the members of
  // AudioCaptureApi.
  return AudioCaptureApi{ALDeviceNames, ALOpen, ALStart, ALStop, ALClose, ALSamplesReady, ALCapture};
}

int Audio_EnumerateRecorders() {
  // Cleared before the test, so that names from an earlier call do not outlive the loss of the
  // device.
  g_AudioCaptureDevices.SetLength(0);
  if (!CanCapture()) return 0;
  const char *names = g_AudioCapture.deviceNames();
  int count = 0;
  // The names lie one after another, each ended by a zero byte, with an empty name closing the
  // list. For "Mic" the next name starts 4 bytes on. A null list gives a count of 0.
  for (const char *p = names; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) {
    g_AudioCaptureDevices.SetLength(count + 1);
    g_AudioCaptureDevices.Set(count, DupString(p));
    ++count;
  }
  return count;
}

// Asking for the count builds the list anew, so device indexes obtained earlier may then mean
// other devices.
int Audio_GetRecorderCount() { return Audio_EnumerateRecorders(); }

int Audio_GetRecorderInfo(int deviceIndex) {
  int count = g_AudioCaptureDevices.GetLength();
  if (deviceIndex < 0 || deviceIndex > count) {
    DebugConsole.Output("audio_get_recorder_info: device %d not available\n", deviceIndex);
    return -1;
  }
  const char *name = g_AudioCaptureDevices.Get(deviceIndex);
  if (name == nullptr) {
    DebugConsole.Output("audio_get_recorder_info: device %d no longer attached\n", deviceIndex);
    return -1;
  }
  // Each entry is a key, a number and a string; the string is null where the number is the value.
  return DS_MapCreateFromPairs(5, "name", 0.0, name, "index", double(deviceIndex), nullptr, "data_format",
                               double(kRecordedDataFormat), nullptr, "sample_rate", double(kCaptureRate), nullptr,
                               "channels", double(kRecordedChannels), nullptr);
}

// Returns the recorder's index, which is what the stop call expects, or -1 on failure. A device
// can have one recorder at a time, found by its name.
int Audio_StartRecording(int deviceIndex) {
  int count = g_AudioCaptureDevices.GetLength();
  if (deviceIndex < 0 || deviceIndex > count) {
    DebugConsole.Output("audio_start_recording: device %d out of range\n", deviceIndex);
    return -1;
  }
  const char *name = g_AudioCaptureDevices.Get(deviceIndex);
  if (name == nullptr || !CanCapture()) {
    DebugConsole.Output("audio_start_recording: device %d not available\n", deviceIndex);
    return -1;
  }
  int slot = RecorderOfDevice(name);
  CAudioRecorder *r = g_AudioRecorders.Get(slot);
  if (r != nullptr) {
    if (r->recording) {
      DebugConsole.Output("audio_start_recording: device %d already recording\n", deviceIndex);
      return -1;
    }
  } else {
    slot = FreeRecorderSlot();
    r = new CAudioRecorder();
    // Stored before the device is opened, so that the failure path can clean up through
    // DestroyRecorder.
    g_AudioRecorders.Set(slot, r);
    r->device = g_AudioCapture.open(name, kCaptureRate, AL_FORMAT_MONO16, kCaptureBufferSamples);
    Audio_CheckError("alcCaptureOpenDevice");
    if (r->device == nullptr) {
      DestroyRecorder(slot);
      DebugConsole.Output("audio_start_recording : Unable to open recording device '%s'\n", name);
      return -1;
    }
    r->sampleRate = kCaptureRate;
    r->format = AL_FORMAT_MONO16;
    r->deviceName = DupString(name);
  }
  g_AudioCapture.start(r->device);
  Audio_CheckError("alcCaptureStart");
  r->recording = true;
  for (int i = 0; i < g_AudioRecorders.GetLength(); ++i)
    if (g_AudioRecorders.Get(i) == r) return i;
  DebugConsole.Output("audio_start_recording: error finding recording device\n");
  return -1;
}

int Audio_StopRecording(int recorderIndex) {
  CAudioRecorder *r = g_AudioRecorders.Get(recorderIndex);
  if (r == nullptr || !r->recording) {
    DebugConsole.Output("audio_stop_recording : recorder %d is not currently recording\n", recorderIndex);
    return -1;
  }
  // The device is closed along with the recorder, so samples not yet delivered are dropped, and
  // the slot can go to a later recording.
  DestroyRecorder(recorderIndex);
  return 0;
}

CAudioRecorder *Audio_GetRecorder(int recorderIndex) { return g_AudioRecorders.Get(recorderIndex); }

// Has to run more often than every two seconds, or the capture buffer fills and sound is lost.
void Audio_RecordersTick() {
  if (!CanCapture()) return;
  for (int i = 0; i < g_AudioRecorders.GetLength(); ++i) {
    CAudioRecorder *r = g_AudioRecorders.Get(i);
    if (r == nullptr || !r->recording || r->device == nullptr) continue;
    int samples = g_AudioCapture.samplesReady(r->device);
    // Waits for more than a tenth of a second, to avoid many tiny events: at 16000 samples a
    // second, 1600 are held back and 1601 are delivered.
    if (static_cast<double>(samples) / r->sampleRate > 0.1) Deliver(i, r, samples);
  }
}

void Audio_CloseRecorders() {
  // The devices must be closed while the slots still point to them, before the array is emptied.
  for (int i = 0; i < g_AudioRecorders.GetLength(); ++i) DestroyRecorder(i);
  g_AudioRecorders.SetLength(0);
  g_AudioCaptureDevices.SetLength(0);
}
