/*
 * Drives the networking module from inside one process, with plain loopback sockets standing at
 * the other end. SetUp registers the built-ins and swaps the module's event handler for Record,
 * which copies each event into g_Events and then runs the test's own action. Tests call built-ins
 * by name, then tick the module until the expected events or bytes have arrived, since nothing
 * here ticks it in the background. The recorder, the action and the fake clock are file-wide
 * state, so TearDown has to put the module's handler, clock and filter back.
 */
#include "NetTest.h"

#include "Platform/Console.h"
#include "support/GameFixture.h"
#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Data_Structures.h"
#include "Files/Base/Timing.h"
#include "Files/Networking/Networking_Manager.h"
#include "Files/Networking/znServer.h"
#include "Files/Networking/znSocket.h"
#include "Files/Run/Run_Global.h"
#include "Files/Variable/Variable_BuiltIn.h"
#include "support/BuiltinCall.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace nettest {

namespace {

std::vector<NetEvent> g_Events;
std::function<void(const NetEvent &)> g_During;
int64_t g_FakeNow = 0;
// Read during static initialisation, before a SetUp can install Record, so TearDown has the
// module's own handler to restore.
void (*const g_DefaultHandler)(int) = g_NetworkEventHandler;

// Seventeen significant digits let NetEvent::Num turn the text back into exactly the same double.
// A null string becomes the empty text.
std::string ValueText(const ScriptValue &v) {
  if (KindOf(v) == static_cast<int>(KIND_STRING)) return v.str != nullptr ? v.str : "";
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v.real);
  return text;
}

// Stands in for the module's event handler. It copies the map and the buffer bytes instead of
// keeping pointers, so a test can look at them long after the event is over.
void Record(int type) {
  NetEvent e;
  e.type = type;
  CDS_Map *map = DS_GetMap(AsyncLoadMap);
  if (map != nullptr) {
    for (DS_MapNode *n = map->FirstNode(); n != nullptr; n = map->NextNode(n))
      e.keys[ValueText(n->m_pObj->key)] = ValueText(n->m_pObj->value);
    // Taken from the map itself, because keys that differ only in kind, such as the real 1 and the
    // string "1", share one entry in e.keys.
    e.keyCount = map->Size();
  }
  if (type == NETWORK_EVENT_DATA) {
    IBuffer *b = GetBuffer(static_cast<int>(e.Num("buffer")));
    e.bufferReadable = b != nullptr;
    if (b != nullptr) e.bytes.assign(reinterpret_cast<const char *>(b->Data()), static_cast<size_t>(b->Size()));
  }
  g_Events.push_back(e);
  // The action gets a reference into g_Events, which holds only until another event is recorded.
  if (g_During) g_During(g_Events.back());
}

// Port 0 asks the system for a free port when the address is bound.
sockaddr_in Loopback(int port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// The end of a stream also counts as readable, so callers still have to look at what recv returns.
// A poll error gives false, like a time-out.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) > 0;
}

using Clock = std::chrono::steady_clock;

} // namespace

// Each Arg frees its value, so a copied string needs its own text; sharing the pointer would free
// it twice.
Arg::Arg(const Arg &other) : v(MakeReal(0)) {
  if (KindOf(other.v) == static_cast<int>(KIND_STRING))
    v = MakeString(other.v.str);
  else
    v = other.v;
}

// A missing key gives -12345, a value the tests do not expect, so it cannot pass for a real 0 or
// -1.
double NetEvent::Num(const std::string &key) const {
  auto it = keys.find(key);
  return it == keys.end() ? -12345.0 : std::strtod(it->second.c_str(), nullptr);
}

const std::string &NetEvent::Str(const std::string &key) const {
  static const std::string none = "<missing>";
  auto it = keys.find(key);
  return it == keys.end() ? none : it->second;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Lowest byte first whatever the host's order: 0xDEADC0DE becomes DE C0 AD DE.
std::string U32(uint32_t v) {
  return Bytes({static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF),
                static_cast<int>(v >> 24)});
}

// zlib inverts its result at the end and the complement here undoes that, so an empty range gives
// 0xFFFFFFFF. The offset must not lie beyond the end of the bytes.
uint32_t ReliableCrc(const std::string &bytes, size_t from) {
  uLong c = crc32(0L, reinterpret_cast<const Bytef *>(bytes.data() + from), static_cast<uInt>(bytes.size() - from));
  return ~static_cast<uint32_t>(c);
}

std::string ReliablePacket(uint32_t type, const std::string &rest) {
  std::string body = U32(type) + rest;
  // The zero word only holds the checksum's place, so that offset 4 is where the type begins.
  std::string whole = U32(0) + body;
  return U32(ReliableCrc(whole, 4)) + body;
}

std::string Frame(const std::string &payload) {
  // Three words, 12 bytes, stand before the payload: ten bytes of payload make a frame of 22.
  return U32(0xDEADC0DEu) + U32(12) + U32(static_cast<uint32_t>(payload.size())) + payload;
}

// ---------------------------------------------------------------- peers

Peer::~Peer() { Close(); }

void Peer::Close() {
  if (m_fd >= 0) close(m_fd);
  // Forgetting the number keeps the destructor from closing a descriptor that the system has since
  // given to someone else.
  m_fd = -1;
}

int Peer::Listen() {
  m_fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  // The backlog lets a connect from this same thread finish before Accept is called.
  if (bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(m_fd, 16) != 0) return -1;
  return Port();
}

Peer Peer::Accept(int timeoutMs) {
  // A time-out gives a Peer without a descriptor, which Valid reports as false.
  if (!WaitReadable(m_fd, timeoutMs)) return Peer();
  return Peer(accept(m_fd, nullptr, nullptr));
}

bool Peer::Connect(int port) {
  m_fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(port);
  return connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

int Peer::BindUdp() {
  m_fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = Loopback(0);
  if (bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return -1;
  return Port();
}

int Peer::Port() const {
  sockaddr_in a = {};
  socklen_t n = sizeof a;
  if (getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &n) != 0) return -1;
  return ntohs(a.sin_port);
}

bool Peer::Send(const std::string &bytes) { return qftest::SendAll(m_fd, bytes); }

bool Peer::SendTo(int port, const std::string &bytes) {
  sockaddr_in a = Loopback(port);
  return sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a) ==
         static_cast<ssize_t>(bytes.size());
}

// Returns whatever one read gives, possibly fewer than n bytes. A time-out, an error and a closed
// stream all come back as "".
std::string Peer::Recv(size_t n, int timeoutMs) {
  std::string out(n, '\0');
  if (!WaitReadable(m_fd, timeoutMs)) return "";
  ssize_t got = recv(m_fd, &out[0], n, MSG_DONTWAIT);
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}

std::string Peer::Exactly(size_t n, int timeoutMs) {
  std::string out;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < n && Clock::now() < deadline) {
    // Waiting in slices of 10 ms brings the loop back to its deadline check even when nothing
    // arrives.
    if (!WaitReadable(m_fd, 10)) continue;
    char chunk[4096];
    // Never asks for more than is still wanted, so the bytes of a following frame stay in the
    // socket for the next call.
    ssize_t got = recv(m_fd, chunk, std::min(sizeof chunk, n - out.size()), MSG_DONTWAIT);
    if (got == 0) break;
    if (got > 0) out.append(chunk, static_cast<size_t>(got));
  }
  return out;
}

std::string Peer::RecvFrom(int timeoutMs, int *from) {
  if (!WaitReadable(m_fd, timeoutMs)) return "";
  // Larger than any UDP payload, so a datagram is not cut short. After a time-out *from keeps its
  // old value.
  std::string out(65536, '\0');
  sockaddr_in a = {};
  socklen_t len = sizeof a;
  ssize_t got = recvfrom(m_fd, &out[0], out.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&a), &len);
  if (from != nullptr) *from = ntohs(a.sin_port);
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}

bool Peer::Readable(int timeoutMs) const { return WaitReadable(m_fd, timeoutMs); }

// Reads and drops any data still waiting ahead of the end, so take wanted bytes first. A reset
// connection counts as closed too.
bool Peer::SeesClose(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    if (!WaitReadable(m_fd, 10)) continue;
    char c;
    ssize_t got = recv(m_fd, &c, 1, MSG_DONTWAIT);
    if (got == 0) return true;
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;
  }
  return false;
}

void (*DefaultNetworkEventHandler())(int type) { return g_DefaultHandler; }

// Nothing reserves the port once the listener is closed, so use the number straight away.
int ClosedPort() {
  Peer p;
  int port = p.Listen();
  p.Close();
  return port;
}

// ---------------------------------------------------------------- fixture

void NetTest::SetUp() {
  qftest::BeginScriptRun();
  InitBufferFunctions();
  InitNetworkFunctions();
  Network_ResetSettings();
  // Set after the reset, so that the reset cannot undo it.
  ASSERT_TRUE(Network_SetBindAddress("127.0.0.1"));
  g_Events.clear();
  g_During = nullptr;
  g_NetworkEventHandler = Record;
  qftest::KeepConsole();
}

void NetTest::TearDown() {
  // Runs while Record is still installed, so an event raised by the shutdown does not reach the
  // module's own handler.
  Network_Shutdown();
  g_NetworkEventHandler = g_DefaultHandler;
  g_NetworkClock = Timing_Time;
  g_NetworkDatagramFilter = nullptr;
  g_During = nullptr;
  qftest::EndScriptRun();
  FreeBuiltins();
}

// An unknown name fails the test and answers real 0 without a call. The caller owns the result and
// has to free it, as Real and Text do.
ScriptValue NetTest::Call(const char *name, std::initializer_list<Arg> args) {
  BuiltinFunction function = qftest::FindBuiltin(name);
  EXPECT_NE(function, nullptr) << name;
  ScriptValue result = MakeReal(0);
  if (function == nullptr) return result;
  // The copies own the strings and free them on return; values only borrows from them, so its
  // entries must not be freed.
  std::vector<Arg> copies(args);
  std::vector<ScriptValue> values;
  for (Arg &a : copies) values.push_back(a.v);
  function(result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
  return result;
}

double NetTest::Real(const char *name, std::initializer_list<Arg> args) {
  ScriptValue r = Call(name, args);
  EXPECT_EQ(KindOf(r), static_cast<int>(KIND_REAL)) << name;
  double d = KindOf(r) == static_cast<int>(KIND_REAL) ? r.real : -12345.0;
  FreeValue(r);
  return d;
}

std::string NetTest::Text(const char *name, std::initializer_list<Arg> args) {
  ScriptValue r = Call(name, args);
  EXPECT_EQ(KindOf(r), static_cast<int>(KIND_STRING)) << name;
  std::string s = KindOf(r) == static_cast<int>(KIND_STRING) && r.str != nullptr ? r.str : "";
  FreeValue(r);
  return s;
}

int NetTest::BufferOf(const std::string &bytes) {
  int id = CreateBuffer(static_cast<int>(bytes.size()), buffer_fixed, 1);
  // An empty string skips the copy, so the new buffer's data pointer is not touched.
  if (!bytes.empty()) std::memcpy(GetBuffer(id)->Data(), bytes.data(), bytes.size());
  return id;
}

// Looks straight into the table and gives null for an id out of range or a slot not in use.
znSocket *NetTest::SocketOf(int id) {
  return id >= 0 && id < NETWORK_SLOTS && g_NetworkSlots[id].used ? g_NetworkSlots[id].socket : nullptr;
}

znServer *NetTest::ServerOf(int id) {
  return id >= 0 && id < NETWORK_SLOTS && g_NetworkSlots[id].used ? g_NetworkSlots[id].server : nullptr;
}

int NetTest::BoundPort(int id) {
  znSocket *s = Network_SlotSocket(id);
  return s != nullptr ? s->BoundPort() : -1;
}

int NetTest::ReliableSocket(int *port) {
  const int id = static_cast<int>(Real("network_create_socket_ext", {1, 0}));
  EXPECT_GE(id, 0);
  EXPECT_EQ(Real("network_set_config", {2, id}), 0);
  *port = BoundPort(id);
  return id;
}

void NetTest::Tick(int times) {
  for (int i = 0; i < times; ++i) Network_Tick();
}

bool NetTest::TickUntil(const std::function<bool()> &done, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tested before the first tick, so one that already holds costs no tick. The
  // deadline runs on the steady clock and still works under the fake one.
  while (!done()) {
    if (Clock::now() > deadline) return false;
    Network_Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool NetTest::WaitBytes(int id, int n, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Looked up once, which is enough because nothing ticks here. Null, for a slot without a socket,
  // gives false.
  znSocket *s = Network_SlotSocket(id);
  while (s != nullptr && s->BytesWaiting() < n) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return s != nullptr;
}

bool NetTest::TickForEvents(size_t n, int timeoutMs) {
  // Counts all events still in the list, not just new ones: after two events, waiting for one more
  // means n = 3.
  return TickUntil([n] { return g_Events.size() >= n; }, timeoutMs);
}

std::string NetTest::TakeConsole() { return qftest::TakeConsole(); }

bool NetTest::Saw(const std::string &line) { return qftest::ConsoleSaw(line); }

std::vector<NetEvent> &NetTest::Events() { return g_Events; }

void NetTest::During(std::function<void(const NetEvent &)> action) { g_During = std::move(action); }

// Module time stands still until Advance is called. The value is file-wide because the lambda has
// no capture.
void NetTest::UseFakeClock(int64_t start) {
  g_FakeNow = start;
  g_NetworkClock = [] { return g_FakeNow; };
}

void NetTest::Advance(int64_t microseconds) { g_FakeNow += microseconds; }

} // namespace nettest
