/*
 * Calls the sound built-ins against the audio engine and captures the results: rendered samples,
 * console text and asynchronous events. SetUp installs Collect and Watch, free functions that
 * reach the running test only through the file's static variables. A test then starts the engine,
 * makes calls by name, and either renders from the loopback device or delivers events and inspects
 * m_events. TearDown shuts the sound side down before it takes the hooks away.
 */
#include "EngineFixture.h"

#include "Platform/Console.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Function/Function.h"
#include "Files/IO/IO_Async.h"
#include "Files/Run/Run_Async.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Run/Run_Global.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "support/BuiltinCall.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/alut.h>

#include <cmath>
#include <cstring>

namespace audiotest {

namespace {

std::string s_console;
std::vector<SeenEvent> *s_events = nullptr;

ALCdevice *s_loopDevice = nullptr;
ALCcontext *s_loopContext = nullptr;
LPALCRENDERSAMPLESSOFT s_render = nullptr;

bool OpenLoopback() {
  // ALUT is started without a device or context of its own, since both are made below.
  if (!alutInitWithoutContext(nullptr, nullptr)) return false;
  // The loopback calls belong to an OpenAL Soft extension and are looked up at run time, with a
  // null device because none is open yet.
  auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  s_render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (open == nullptr || s_render == nullptr) return false;
  s_loopDevice = open(nullptr);
  if (s_loopDevice == nullptr) return false;
  // Pairs of key and value, ended by 0. Render depends on this format: stereo floats mean two
  // floats for each frame.
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                               ALC_STEREO_SOFT,
                               ALC_FORMAT_TYPE_SOFT,
                               ALC_FLOAT_SOFT,
                               ALC_FREQUENCY,
                               EngineTest::kLoopbackRate,
                               0};
  s_loopContext = alcCreateContext(s_loopDevice, attributes);
  return s_loopContext != nullptr && alcMakeContextCurrent(s_loopContext);
}

void CloseLoopback() {
  // The order matters: a context is released as current before it is destroyed, and a device can
  // be closed only once its contexts are gone. The null checks let this run after an OpenLoopback
  // that stopped halfway.
  alcMakeContextCurrent(nullptr);
  if (s_loopContext) alcDestroyContext(s_loopContext);
  if (s_loopDevice) alcCloseDevice(s_loopDevice);
  s_loopContext = nullptr;
  s_loopDevice = nullptr;
  alutExit();
}

void Collect(const char *text) { s_console += text; }

void ReadInto(int map, SeenEvent *e) {
  CDS_Map *m = DS_GetMap(map);
  if (m == nullptr) return;
  for (DS_MapEntry *entry = m->FindFirst(); entry != nullptr; entry = m->FindNext(&entry->key)) {
    // Entries whose key is not a string are skipped, as SeenEvent files its values by text.
    if (KindOf(entry->key) != static_cast<int>(KIND_STRING)) continue;
    std::string key = entry->key.str;
    e->keys.push_back(key);
    if (KindOf(entry->value) == static_cast<int>(KIND_STRING))
      e->texts[key] = entry->value.str ? entry->value.str : "";
    else
      e->reals[key] = entry->value.real;
  }
}

// Copies the map and the buffer's used bytes during the event, so a test can check them later
// without either still existing.
void Watch(int subtype) {
  SeenEvent e;
  e.subtype = subtype;
  ReadInto(AsyncLoadMap, &e);
  auto id = e.reals.find("buffer_id");
  if (id != e.reals.end()) {
    e.bufferHandle = static_cast<int>(id->second);
    if (IBuffer *b = GetBuffer(e.bufferHandle)) e.bufferBytes.assign(b->Data(), b->Data() + b->UsedSize());
  }
  if (s_events) s_events->push_back(e);
}

} // namespace

MapContents ReadMap(int map, std::initializer_list<const char *> keys) {
  MapContents out;
  CDS_Map *m = DS_GetMap(map);
  if (m == nullptr) return out;
  out.exists = true;
  for (const char *k : keys) {
    ScriptValue key = MakeString(k);
    DS_MapEntry *e = m->Find(&key);
    // The key serves only the lookup, and freeing it before the null check keeps the continue from
    // leaking it. A key that is not found appears in neither result map, which tells it apart from
    // a stored 0.
    FreeValue(key);
    if (e == nullptr) continue;
    if (KindOf(e->value) == static_cast<int>(KIND_STRING))
      out.texts[k] = e->value.str ? e->value.str : "";
    else
      out.reals[k] = e->value.real;
  }
  return out;
}

void EngineTest::SetUp() {
  AudioTest::SetUp();
  g_HeadlessRun = true;
  Sound_Install();
  // The registry is emptied first, so it holds what InitSoundFunctions registers and nothing left
  // from an earlier test.
  FreeBuiltins();
  InitSoundFunctions();
  s_console.clear();
  g_DebugAppendOutputHook = Collect;
  DebugOutputWanted = true;
  s_events = &m_events;
  g_AsyncEventHandler = Watch;
}

void EngineTest::TearDown() {
  // The base runs Sound_Quit while the device hooks of StartOnLoopback are still set; they are
  // reset at the very end.
  AudioTest::TearDown();
  Audio_FreeEmitters();
  Async_Shutdown();
  g_AsyncEventHandler = HandleAsyncEvent;
  s_events = nullptr;
  DebugOutputWanted = false;
  g_DebugAppendOutputHook = nullptr;
  FreeBuiltins();
  g_SoundDeviceHooks = SoundDeviceHooks{};
}

void EngineTest::StartOnLoopback() {
  // The hooks must be in place before StartEngine, which initialises the hardware. A null
  // s_loopDevice afterwards shows that no loopback device was opened.
  g_SoundDeviceHooks.open = OpenLoopback;
  g_SoundDeviceHooks.close = CloseLoopback;
  StartEngine(true);
  ASSERT_NE(s_loopDevice, nullptr) << "no loopback device";
  ASSERT_EQ(Audio_IsEngineOn(), 1);
}

std::vector<float> EngineTest::Render(int frames) {
  // 441 frames give 882 floats, or 10 ms of sound. Without a loopback device the zeros are
  // returned as they are, which reads as silence.
  std::vector<float> out(static_cast<size_t>(frames) * 2);
  if (s_loopDevice && s_render) s_render(s_loopDevice, out.data(), frames);
  return out;
}

float EngineTest::Peak(const std::vector<float> &samples, size_t from) {
  float peak = 0.0f;
  // The start index counts floats, not frames, so skipping 100 stereo frames takes a from of 200.
  for (size_t i = from; i < samples.size(); ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

int EngineTest::MakeBuffer(const std::vector<uint8_t> &bytes) {
  int handle = CreateBuffer(static_cast<int>(bytes.size()), buffer_fixed, 1);
  IBuffer *b = GetBuffer(handle);
  if (b == nullptr) return -1;
  if (!bytes.empty()) std::memcpy(b->Data(), bytes.data(), bytes.size());
  // The memcpy bypasses the buffer's own bookkeeping, so the used size has to be set by hand.
  b->UpdateUsedSize(static_cast<int>(bytes.size()), true);
  return handle;
}

std::vector<uint8_t> EngineTest::Pcm16(int samples, int16_t value) {
  std::vector<uint8_t> bytes(static_cast<size_t>(samples) * 2);
  for (int i = 0; i < samples; ++i) std::memcpy(&bytes[static_cast<size_t>(i) * 2], &value, 2);
  return bytes;
}

ScriptValue EngineTest::Call(const char *name, std::initializer_list<ScriptValue> args) {
  int index = -1;
  EXPECT_TRUE(FindFunctionIndex(name, &index)) << name;
  ScriptValue result = MakeReal(0);
  if (index < 0) return result;
  BuiltinFunction function = qftest::FindBuiltin(name);
  EXPECT_FALSE(IsBuiltinPlaceholder(index)) << name;
  std::vector<ScriptValue> values(args);
  if (function) function(result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
  // Call consumes its arguments, so the caller must not free them. The result belongs to the
  // caller, and Real and Text free it after reading.
  for (ScriptValue &v : values) FreeValue(v);
  return result;
}

double EngineTest::Real(const char *name, std::initializer_list<ScriptValue> args) {
  ScriptValue r = Call(name, args);
  // NaN equals nothing, so a string result cannot pass for an expected number.
  double d = KindOf(r) == static_cast<int>(KIND_STRING) ? NAN : r.real;
  FreeValue(r);
  return d;
}

std::string EngineTest::Text(const char *name, std::initializer_list<ScriptValue> args) {
  ScriptValue r = Call(name, args);
  std::string s = KindOf(r) == static_cast<int>(KIND_STRING) && r.str ? r.str : "<not a text>";
  FreeValue(r);
  return s;
}

std::string EngineTest::TakeConsole() {
  std::string s;
  // Swapping with an empty string hands over the text and clears the console in one step.
  s.swap(s_console);
  return s;
}

void EngineTest::DeliverEvents() { Async_Tick(); }

} // namespace audiotest
