// The audio engine started as the program starts it, on openal-soft's null
// device or on a loopback device whose output the test renders; the sound
// family's built-ins called by name; asynchronous events and the console kept.
#pragma once

#include "AudioFixture.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Variable/ScriptValue.h"

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace audiotest {

// One delivered asynchronous event: its subtype, the reals and strings of its
// map, and the bytes of the buffer it named while the event ran.
struct SeenEvent {
  int subtype = 0;
  std::vector<std::string> keys; // in the order the map was built
  std::map<std::string, double> reals;
  std::map<std::string, std::string> texts;
  std::vector<uint8_t> bufferBytes;
  int bufferHandle = -1;
};

// The reals and strings of a ds_map, read by key.
struct MapContents {
  bool exists = false;
  std::map<std::string, double> reals;
  std::map<std::string, std::string> texts;
};
MapContents ReadMap(int map, std::initializer_list<const char *> keys);

class EngineTest : public AudioTest {
public:
  static constexpr int kLoopbackRate = 44100;

protected:
  void SetUp() override;
  void TearDown() override;

  // The engine on the loopback device (stereo float output at 44100 Hz).
  void StartOnLoopback();
  // Interleaved stereo samples of the next `frames` frames of output.
  std::vector<float> Render(int frames);
  // The largest absolute sample of a rendering.
  static float Peak(const std::vector<float> &samples, size_t from = 0);

  // A buffer holding exactly these bytes (used size = size).
  int MakeBuffer(const std::vector<uint8_t> &bytes);
  static std::vector<uint8_t> Pcm16(int samples, int16_t value);

  // A sound built-in called through the registry by name.
  ScriptValue Call(const char *name, std::initializer_list<ScriptValue> args = {});
  double Real(const char *name, std::initializer_list<ScriptValue> args = {});
  std::string Text(const char *name, std::initializer_list<ScriptValue> args = {});

  // The console since the last take.
  std::string TakeConsole();
  // Runs the asynchronous dispatch; the events land in m_events.
  void DeliverEvents();

  std::vector<SeenEvent> m_events;
};

} // namespace audiotest
