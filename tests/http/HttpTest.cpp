/*
 * Runs HTTP built-ins against a local test server and keeps the async events they raise for a test
 * to inspect. SetUp installs the HTTP functions, short client limits and an event handler; a test
 * then calls a built-in through Call and pumps Async_Tick with StepUntil until the events it
 * expects have come in. The handler copies the contents of the async map into m_events, so checks
 * read plain C++ maps instead of live script containers. TearDown puts the replaced globals back
 * to their defaults.
 */
#include "HttpTest.h"
#include "Files/Run/Run_Async.h"

#include "support/TestSupport.h"

#include "Platform/Console.h"
#include "support/GameFixture.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/IO/IO_Http.h"
#include "Files/Object/Object_EventPasses.h"
#include "Files/Run/Run_Global.h"
#include "Files/Variable/Variable_BuiltIn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace httptest {

namespace {

// The one place the tests shorten the client's waits: connecting gives up
// after a second, and a second without a byte ends a transfer.
constexpr HttpLimits kTestLimits = {1000, 1};

// The event handler receives just a subtype, so it reaches the running fixture through this
// pointer, which is set from SetUp to TearDown.
HttpTest *g_Current = nullptr;

} // namespace

// A missing key and a text value both give -12345, so a failed lookup does not pass for a real 0.
double Event::Real(const std::string &key) const {
  auto it = values.find(key);
  return it != values.end() && !it->second.text ? it->second.r : -12345.0;
}

std::string Event::Text(const std::string &key) const {
  auto it = values.find(key);
  return it != values.end() && it->second.text ? it->second.s : "<no text>";
}

// Entries whose key is not a string are left out, and a handle without a map gives an empty
// result.
std::map<std::string, Entry> MapEntries(int handle) {
  std::map<std::string, Entry> entries;
  CDS_Map *map = DS_GetMap(handle);
  if (map == nullptr) return entries;
  for (DS_MapNode *node = map->FirstNode(); node != nullptr; node = map->NextNode(node)) {
    const ScriptValue &k = node->m_pObj->key, &v = node->m_pObj->value;
    if (KindOf(k) != KIND_STRING) continue;
    Entry e;
    e.text = KindOf(v) == KIND_STRING;
    if (e.text) e.s = v.str != nullptr ? v.str : "";
    if (KindOf(v) == KIND_REAL) e.r = v.real;
    entries[k.str != nullptr ? k.str : ""] = e;
  }
  return entries;
}

// v becomes a real 0 first because AssignValue writes over an existing value.
Arg::Arg(const Arg &other) : v(MakeReal(0)) { AssignValue(v, other.v); }

Arg Undefined() { return Arg(MakeUndefined()); }

void HttpTest::Record(int subtype) {
  HttpTest *t = g_Current;
  Event e;
  e.subtype = subtype;
  e.map = AsyncLoadMap;
  e.values = MapEntries(AsyncLoadMap);
  auto headers = e.values.find("response_headers");
  // The headers arrive as the handle of a second map, which is followed only if it is a number
  // naming an existing map.
  if (headers != e.values.end() && !headers->second.text && DS_GetMap(static_cast<int>(headers->second.r))) {
    e.HasHeadersMap = true;
    for (auto &[key, value] : MapEntries(static_cast<int>(headers->second.r))) e.headers[key] = value.s;
  }
  t->m_events.push_back(e);
  // The hook runs inside the handler, after the event has been stored.
  if (t->m_during) t->m_during(t->m_events.back());
}

void HttpTest::SetUp() {
  SaveAreaTest::SetUp();
  g_Current = this;
  g_HeadlessRun = true;
  HTTP_Install();
  // Every request goes straight to 127.0.0.1, whatever proxy the machine names.
  setenv("no_proxy", "*", 1);
  g_HttpLimits = kTestLimits;
  g_AsyncEventHandler = Record;
  qftest::KeepConsole();
  std::ifstream ports(qftest::BinaryDir() + "/http_server.port");
  ASSERT_TRUE(ports >> m_plainPort >> m_tlsPort) << "the local HTTP server is not running";
}

void HttpTest::TearDown() {
  // The async and HTTP sides stop while Record and g_Current are still in place, so an event
  // raised during shutdown would still find its fixture.
  Async_Shutdown();
  HTTP_Shutdown();
  qftest::DestroyAllContainers();
  g_HttpLimits = HTTP_DEFAULT_LIMITS;
  g_AsyncEventHandler = HandleAsyncEvent;
  qftest::ReleaseConsole();
  g_HeadlessRun = false;
  g_Current = nullptr;
  SaveAreaTest::TearDown();
}

std::string HttpTest::Url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(m_plainPort) + path;
}

std::string HttpTest::TlsUrl(const std::string &path) const {
  return "https://127.0.0.1:" + std::to_string(m_tlsPort) + path;
}

// Binding to port 0 lets the system pick a free port; the socket never listens and is closed
// again, so a connection there should be refused. Failure gives -1.
int HttpTest::ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

Arg HttpTest::Call(Builtin f, std::initializer_list<Arg> args) {
  std::vector<Arg> copies(args);
  std::vector<ScriptValue> values;
  for (Arg &a : copies) values.push_back(a.v);
  Arg result(0.0);
  f(result.v, nullptr, nullptr, static_cast<int>(values.size()), values.data());
  return result;
}

double HttpTest::CallReal(Builtin f, std::initializer_list<Arg> args) {
  Arg result = Call(f, args);
  EXPECT_EQ(KindOf(result.v), static_cast<int>(KIND_REAL));
  return result.v.real;
}

bool HttpTest::StepUntil(const std::function<bool()> &done, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before the clock, so one that already holds returns true without a
  // tick.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Async_Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The count covers all events of the test so far: with 2 recorded, asking for 3 waits for one
// more.
bool HttpTest::StepUntilEvents(size_t count, double seconds) {
  return StepUntil([&] { return m_events.size() >= count; }, seconds);
}

// The pointer leads into m_events and may dangle once another event is recorded.
const Event *HttpTest::EventWithId(int id) const {
  for (const Event &e : m_events)
    if (e.Real("id") == id) return &e;
  return nullptr;
}

std::string HttpTest::TakeConsole() { return qftest::TakeConsole(); }

} // namespace httptest
