// Shared fixture of the http tests: the local HTTP server's ports, a save
// area in temporary folders, the console captured, the stall limits
// shortened, and every asynchronous event recorded with a copy of its map
// (and of the response headers map it names) as the dispatch hands it over.
#pragma once

#include "foundation/save_area_fixture.h"

#include "Files/Code/Code_Function.h"
#include "Files/Variable/ScriptValue.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace httptest {

// One value of an event map: a string or a real.
struct Entry {
  bool text = false;
  std::string s;
  double r = 0;
};

struct Event {
  int subtype = 0;
  int map = -1;
  std::map<std::string, Entry> values;
  std::map<std::string, std::string> headers; // the "response_headers" map, when there is one
  bool HasHeadersMap = false;

  double Real(const std::string &key) const;
  std::string Text(const std::string &key) const;
  bool Has(const std::string &key) const { return values.count(key) != 0; }
};

// The entries of a live ds_map, strings and reals by string key.
std::map<std::string, Entry> MapEntries(int map);

// An argument or result value that releases itself.
struct Arg {
  ScriptValue v;
  Arg(double d) : v(MakeReal(d)) {}
  Arg(const char *text) : v(MakeString(text)) {}
  Arg(const std::string &text) : v(MakeString(text.c_str())) {}
  explicit Arg(const ScriptValue &take) : v(take) {}
  Arg(const Arg &other);
  Arg &operator=(const Arg &) = delete;
  ~Arg() { FreeValue(v); }
};
Arg Undefined();

using Builtin = BuiltinFunction;

class HttpTest : public qftest::SaveAreaTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Addresses on the local server's plain and TLS ports.
  std::string Url(const std::string &path) const;
  std::string TlsUrl(const std::string &path) const;
  // A port on 127.0.0.1 that refuses connections: bound, then closed.
  static int ClosedPort();

  // Calls a built-in with copies of the arguments; the result stays owned.
  static Arg Call(Builtin f, std::initializer_list<Arg> args);
  static double CallReal(Builtin f, std::initializer_list<Arg> args);

  // Runs dispatch steps (a millisecond apart) until `done` or `seconds`
  // pass; false on time out.
  bool StepUntil(const std::function<bool()> &done, double seconds = 20);
  // Steps until `count` events in all have been recorded.
  bool StepUntilEvents(size_t count, double seconds = 20);
  // The recorded event whose "id" is `id`, or null.
  const Event *EventWithId(int id) const;

  std::string TakeConsole();

  std::vector<Event> m_events;
  // Runs inside each recorded event, after the copy.
  std::function<void(const Event &)> m_during;
  int m_plainPort = 0;
  int m_tlsPort = 0;

private:
  static void Record(int subtype);
};

} // namespace httptest
